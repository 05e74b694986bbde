// The web data directory unusable: read-only, on a full file system, or a
// file where the directory should be. The shell says so on standard error,
// and the cookie file an earlier run left is never cut short or lost. And
// usable: it is the user's own, and so is the cookie file with the sign-in.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "e2e/faults/fault_shell.h"

namespace brelq::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A mount over a directory of a test's tree, taken away when it goes.
class Mount {
  public:
    // The directory bound onto itself, read-only.
    static Expected<std::unique_ptr<Mount>> read_only(const fs::path& dir) {
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return unexpected(std::string(std::strerror(errno)));
        std::unique_ptr<Mount> mounted(new Mount(dir));
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return unexpected(std::string(std::strerror(errno)));
        return mounted;
    }

    // A tmpfs of `megabytes` over the directory, holding a copy of what the
    // directory held, the rest taken up by a filler file.
    static Expected<std::unique_ptr<Mount>> full(const fs::path& dir, int megabytes) {
        const fs::path aside = dir.string() + ".before";
        fs::rename(dir, aside);
        fs::create_directory(dir);
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return unexpected(std::string(std::strerror(errno)));
        std::unique_ptr<Mount> mounted(new Mount(dir));
        fs::copy(aside, dir, fs::copy_options::recursive);
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
        return mounted;
    }

    ~Mount() { ::umount2(dir_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

  private:
    explicit Mount(fs::path dir) : dir_(std::move(dir)) {}
    fs::path dir_;
};

// The shell on a desktop whose HOME is `home`.
Expected<std::unique_ptr<FaultShell>> start_in(const std::shared_ptr<TempTree>& home) {
    ShellEnvOptions env_options;
    env_options.home = home;
    auto env = ShellEnv::create(env_options);
    if (!env)
        return unexpected(env.error());
    FaultShellOptions options;
    options.env = std::move(*env);
    return FaultShell::start(std::move(options));
}

// Sets (or replaces) a cookie of the page and answers document.cookie.
std::string set_cookie(FaultShell& shell, const std::string& cookie) {
    auto set = shell.session().session().execute_sync(
        "document.cookie = arguments[0] + '; max-age=86400'; return document.cookie;", {cookie});
    return set && set->is_string() ? set->get<std::string>() : std::string();
}

class UnusableDataDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        auto home = TempTree::create();
        ASSERT_TRUE(home) << home.error();
        home_ = std::move(*home);
        data_dir_ = home_->data_home() / "app.brelq.desktop";
        // An earlier run that signed in: two cookies in WebKit's own file.
        auto shell = start_in(home_);
        ASSERT_TRUE(shell) << shell.error();
        ASSERT_EQ((*shell)->load("store"), "store");
        set_cookie(**shell, "session=signed-in");
        EXPECT_EQ(set_cookie(**shell, "theme=dark"), "session=signed-in; theme=dark");
        const auto status = (*shell)->close_window();
        ASSERT_TRUE(status && *status == 0);
        cookies_before_ = read_file(data_dir_ / "cookies");
        ASSERT_NE(cookies_before_.find("signed-in"), std::string::npos) << cookies_before_;
        ASSERT_NE(cookies_before_.find("dark"), std::string::npos) << cookies_before_;
    }

    // Runs the shell on the unusable directory: the page loads, sees the
    // cookies of the earlier run when the shell could read them, and
    // replaces one; the window closes with status 0. Answers the shell's
    // standard error.
    std::string run_and_change_a_cookie(bool earlier_cookies_seen) {
        auto started = start_in(home_);
        EXPECT_TRUE(started) << started.error();
        if (!started)
            return {};
        FaultShell& shell = **started;
        EXPECT_EQ(shell.load("store"), "store");
        EXPECT_EQ(set_cookie(shell, "theme=light"),
                  earlier_cookies_seen ? "session=signed-in; theme=light" : "theme=light");
        const auto status = shell.close_window();
        EXPECT_TRUE(status) << "still running after the close request";
        EXPECT_EQ(status.value_or(-1), 0) << shell.launcher().shell_stderr();
        return shell.launcher().shell_stderr();
    }

    std::shared_ptr<TempTree> home_;
    fs::path data_dir_;
    std::string cookies_before_;
};

TEST_F(UnusableDataDirectory, ReadOnlyIsReportedAndTheCookieFileStays) {
    auto mounted = Mount::read_only(data_dir_);
    if (!mounted)
        GTEST_SKIP() << "cannot mount here (" << mounted.error()
                     << "): a read-only data directory needs a read-only mount, since root "
                        "writes through file modes";
    const std::string err = run_and_change_a_cookie(true);
    EXPECT_NE(err.find("brelq-desktop: the web data directory " + data_dir_.string() +
                       " is not writable (Read-only file system)"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(data_dir_ / "cookies"), cookies_before_);
}

TEST_F(UnusableDataDirectory, FullFileSystemIsReportedAndTheCookieFileStays) {
    auto mounted = Mount::full(data_dir_, 16);
    if (!mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << mounted.error() << ")";
    const std::string err = run_and_change_a_cookie(false);
    EXPECT_NE(err.find("brelq-desktop: no space left for web data in " + data_dir_.string()),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(data_dir_ / "cookies"), cookies_before_);

    // With room again, the next start has the earlier run's cookies.
    fs::remove(data_dir_ / "filler");
    auto again = start_in(home_);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->load("store"), "store");
    auto cookie = (*again)->session().session().execute_sync("return document.cookie;");
    EXPECT_EQ(cookie ? *cookie : nlohmann::json(), "session=signed-in; theme=dark");
    EXPECT_EQ((*again)->launcher().shell_stderr(), "");
    const auto status = (*again)->close_window();
    EXPECT_EQ(status.value_or(-1), 0);
}

// Where the directory should be there is a file: the web view cannot be
// built, which is a start-up fault with its report, and the file stays.
TEST_F(UnusableDataDirectory, AFileInItsPlaceIsAStartUpFault) {
    const fs::path kept = data_dir_.string() + ".before";
    fs::rename(data_dir_, kept);
    {
        std::ofstream file(data_dir_);
        file << "not a directory\n";
    }
    ShellEnvOptions env_options;
    env_options.home = home_;
    auto env = ShellEnv::create(env_options);
    ASSERT_TRUE(env) << env.error();
    auto shell = (*env)->launch({BRELQ_SHELL_PATH});
    ASSERT_TRUE(shell) << shell.error();
    const auto status = shell->wait_exit(20s);
    ASSERT_TRUE(status) << shell->describe();
    EXPECT_EQ(status->signal, SIGABRT) << status->describe();
    const std::string err = shell->stderr_text();
    EXPECT_NE(err.find("\nFailed to setup app: failed to create webview: failed to create data "
                       "directory " +
                       data_dir_.string() + ": Not a directory\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(data_dir_), "not a directory\n");
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The same earlier run, its directory and cookie file then opened to others
// (as builds before this one left them); the next start makes them private
// again and keeps the sign-in.
class WebDataDirectory : public UnusableDataDirectory {};

TEST_F(WebDataDirectory, IsPrivateToTheUserAndKeepsItsCookies) {
    EXPECT_EQ(mode_of(data_dir_), 0700u) << "as the first start made it";
    chmod(data_dir_.c_str(), 0755);
    chmod((data_dir_ / "cookies").c_str(), 0644);

    auto again = start_in(home_);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->load("store"), "store");
    EXPECT_EQ(mode_of(data_dir_), 0700u);
    EXPECT_EQ(mode_of(data_dir_ / "cookies"), 0600u);
    auto cookie = (*again)->session().session().execute_sync("return document.cookie;");
    EXPECT_EQ(cookie ? *cookie : nlohmann::json(), "session=signed-in; theme=dark");
    EXPECT_EQ(read_file(data_dir_ / "cookies"), cookies_before_);
    const auto status = (*again)->close_window();
    EXPECT_EQ(status.value_or(-1), 0);
    EXPECT_EQ((*again)->launcher().shell_stderr(), "");
}

}  // namespace
}  // namespace brelq::test
