// The shipped shell under faults, observed from outside: through the page
// (WebKitWebDriver), the X server, the test's HTTP server, /proc and the
// shell's exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <thread>

#include "e2e/faults/fault_shell.h"
#include "support/wait.h"

namespace brelq::test {
namespace {

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The page keeps asking the server for "/tick" and goes to "/after" when
// the answer says so: it shows from outside whether the page still runs and
// whether it can still load anything.
const char* const kTickingPage = R"(
    let n = 0;
    setInterval(async () => {
        try {
            const answer = await fetch('/tick?' + n++, {cache: 'no-store'});
            if (await answer.text() === 'navigate')
                location.assign('/after');
        } catch (e) {}
    }, 100);)";

// A WebKit helper process killed from outside: the shell stays up and does
// not reload the page itself (WebKit's own behaviour applies), and it still
// ends with status 0 when its window is closed. A killed web process takes
// the page with it and nothing starts another; a killed network process is
// replaced by WebKit at the next load, and the page goes on.
struct KilledHelper {
    const char* name;
    const char* executable;
    bool page_goes_on;
};

void PrintTo(const KilledHelper& helper, std::ostream* out) {
    *out << helper.name;
}

class KilledWebKitProcess : public ::testing::TestWithParam<KilledHelper> {};

TEST_P(KilledWebKitProcess, ShellStaysUpAndClosesCleanly) {
    const KilledHelper& helper = GetParam();
    auto started = FaultShell::start();
    ASSERT_TRUE(started) << started.error();
    FaultShell& shell = **started;
    std::atomic<bool> navigate{false};
    shell.server().add_handler("/tick", [&](const HttpRequest&) {
        return HttpResponse{200, navigate ? "navigate" : "stay"};
    });
    shell.server().add_page("/after", "<!doctype html><title>after</title>");
    ASSERT_EQ(shell.load("ticking", kTickingPage), "ticking");
    ASSERT_TRUE(shell.server().wait_for_request("/tick", 10s));
    const pid_t ui = shell.shell_pid();
    ASSERT_NE(ui, 0);
    const auto victims = shell.webkit_processes(helper.executable);
    ASSERT_FALSE(victims.empty()) << "no " << helper.executable;
    const std::size_t loads_before = shell.server().requests_for("/ticking").size();

    for (pid_t pid : victims)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t pid : victims)
                if (alive(pid))
                    return false;
            return true;
        },
        10s));
    const std::size_t ticks_at_kill = shell.server().requests_for("/tick").size();
    // An observation window: a shell that reloaded on its own would ask the
    // server for the page again within it.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(alive(ui)) << "the shell went with its helper";
    EXPECT_EQ(shell.server().requests_for("/ticking").size(), loads_before)
        << "the page was loaded again without a navigation";
    const std::size_t ticks = shell.server().requests_for("/tick").size() - ticks_at_kill;
    const auto replacements = shell.webkit_processes(helper.executable);
    navigate = true;
    if (helper.page_goes_on) {
        EXPECT_GT(ticks, 0u) << "the page stopped";
        EXPECT_EQ(replacements.size(), 1u);
        EXPECT_TRUE(shell.server().wait_for_request("/after", 10s))
            << "a navigation after the kill did not load";
    } else {
        // One request already on its way when the page died may still land.
        EXPECT_LE(ticks, 1u) << "the page still runs";
        EXPECT_TRUE(replacements.empty()) << "something started another " << helper.executable;
        EXPECT_FALSE(shell.server().wait_for_request("/after", 2s));
    }

    const auto status = shell.close_window();
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << shell.launcher().shell_stderr();
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledWebKitProcess,
                         ::testing::Values(KilledHelper{"WebProcess", "WebKitWebProcess", false},
                                           KilledHelper{"NetworkProcess", "WebKitNetworkProcess",
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedStandardStreams, ShellStartsLoadsAndExitsCleanly) {
    FaultShellOptions options;
    options.streams = Streams::closed;
    auto started = FaultShell::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    FaultShell& shell = **started;
    EXPECT_EQ(shell.load("streams"), "streams");
    const pid_t ui = shell.shell_pid();
    ASSERT_NE(ui, 0);
    // What the shell put in their place before anything else could take
    // those numbers.
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(ui) + "/fd/" + std::to_string(fd), error);
        EXPECT_EQ(target.string(), "/dev/null") << "fd " << fd;
    }
    const auto status = shell.close_window();
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0);
}

// The shell has no handler for SIGTERM: the signal ends it at once. WebKit's
// network process, which holds the page's storage, outlives it long enough to
// write what the page stored just before, so the next start finds it.
TEST(Sigterm, EndsTheShellAndAWriteJustBeforeSurvivesTheNextStart) {
    auto started = FaultShell::start();
    ASSERT_TRUE(started) << started.error();
    FaultShell& shell = **started;
    ASSERT_EQ(shell.load("store"), "store");
    const std::string value = "written-" + std::to_string(::getpid());
    auto wrote = shell.session().session().execute_sync(
        "document.cookie = 'kept=' + arguments[0] + '; max-age=86400';"
        " localStorage.setItem('kept', arguments[0]); return localStorage.getItem('kept');",
        {value});
    ASSERT_TRUE(wrote) << wrote.error().describe();
    ASSERT_EQ(*wrote, value);
    const pid_t ui = shell.shell_pid();
    ASSERT_NE(ui, 0);
    ASSERT_EQ(::kill(ui, SIGTERM), 0);

    const auto status = shell.launcher().wait_exit(20s);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_EQ(*status, 128 + SIGTERM) << "not ended by the signal's default action";
    ASSERT_TRUE(shell.session().driver().wait_for_no_browser(10s))
        << "WebKit's processes outlived the shell";

    auto restarted = shell.session().restart();
    ASSERT_TRUE(restarted) << restarted.error();
    ASSERT_EQ(shell.load("store"), "store");
    auto read = shell.session().session().execute_sync(
        "return [document.cookie, localStorage.getItem('kept')];");
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(*read, nlohmann::json({"kept=" + value, value}));
    const auto closed = shell.close_window();
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 0);
}

// The desktop portal and the session bus missing or broken: window creation
// waits for the portal's answer at most 5 s, then goes on without the
// desktop's preference. The window appears, the page loads and closing the
// window ends the shell with status 0.
enum class BusAddress { bus, unset, missing_socket };

struct PortalFault {
    const char* name;
    bool session_bus;     // a private bus of the test's own
    bool hanging_portal;  // on it, a portal that never answers Read
    BusAddress address;   // DBUS_SESSION_BUS_ADDRESS as the shell sees it
};

void PrintTo(const PortalFault& fault, std::ostream* out) {
    *out << fault.name;
}

class BrokenPortal : public ::testing::TestWithParam<PortalFault> {};

// The number of Read calls the fake portal has had, from its control
// interface; nothing when it cannot be asked.
std::optional<unsigned> portal_reads(const std::string& bus_address) {
    auto call = Process::spawn(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
         "/org/freedesktop/portal/desktop", "app.brelq.test.PortalControl.ReadCount"},
        with_overrides(current_environment(), {{"DBUS_SESSION_BUS_ADDRESS", bus_address}}));
    if (!call || !call->wait_exit(10s))
        return std::nullopt;
    const std::string reply = call->stdout_text();
    const auto at = reply.find("uint32 ");
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(reply.substr(at + 7)));
}

TEST_P(BrokenPortal, WindowAppearsPageLoadsAndClosesCleanly) {
    const PortalFault& fault = GetParam();
    ShellEnvOptions env_options;
    env_options.session_bus = fault.session_bus;
    auto env = ShellEnv::create(env_options);
    ASSERT_TRUE(env) << env.error();

    std::optional<Process> portal;
    if (fault.hanging_portal) {
        auto started =
            Process::spawn({BRELQ_FAKE_PORTAL_PATH, "--silent"},
                           with_overrides(current_environment(),
                                          {{"DBUS_SESSION_BUS_ADDRESS", (*env)->bus_address()}}));
        ASSERT_TRUE(started) << started.error();
        portal.emplace(std::move(*started));
        ASSERT_TRUE(wait_until([&] { return portal->stdout_text() == "ready\n"; }, 10s))
            << portal->describe();
    }
    auto missing = TempDir::create("brelq-nobus");
    ASSERT_TRUE(missing) << missing.error();

    FaultShellOptions options;
    options.env = std::move(*env);
    if (fault.address == BusAddress::unset)
        options.unset = {"DBUS_SESSION_BUS_ADDRESS"};
    if (fault.address == BusAddress::missing_socket)
        options.more = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + missing->path("bus")}};
    const std::string bus_address = options.env->bus_address();
    auto started = FaultShell::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    FaultShell& shell = **started;

    if (fault.hanging_portal) {
        const auto reads = portal_reads(bus_address);
        ASSERT_TRUE(reads) << "the fake portal does not answer its control interface";
        EXPECT_GE(*reads, 1u) << "the shell never asked the portal";
    }
    EXPECT_EQ(shell.load("portal"), "portal");
    const auto status = shell.close_window();
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << shell.launcher().shell_stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenPortal,
    ::testing::Values(PortalFault{"NoPortalOnTheBus", true, false, BusAddress::bus},
                      PortalFault{"PortalNeverAnswers", true, true, BusAddress::bus},
                      PortalFault{"NoBusAddress", false, false, BusAddress::unset},
                      PortalFault{"BusSocketMissing", false, false, BusAddress::missing_socket}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::test
