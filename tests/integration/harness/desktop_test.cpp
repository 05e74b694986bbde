// The hermetic desktop: temporary HOME, Xvfb, private bus, and the
// environment ShellEnv builds from them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/in_process_desktop.h"
#include "support/shell_env.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

// The inner block bounds the TempDir's life, so the last check sees the disk after its destructor
// has run. The path is copied to root beforehand, because dir no longer exists by then.
TEST(TempDir, IsCanonicalAndHoldsWhatATestWrites) {
    std::filesystem::path root;
    {
        auto dir = TempDir::create("brelq-selftest");
        ASSERT_TRUE(dir) << dir.error();
        root = dir->path();
        // canonical() resolves symlinks and throws for a path that does not exist, so equality
        // shows that the directory is there and that its path contains no link.
        EXPECT_EQ(root, std::filesystem::canonical(root));
        dir->make_dir("a/b");
        // Nothing has made "c" before this, so write() has to create the missing parent itself.
        dir->write("c/d.txt", "text");
        EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
        EXPECT_EQ(dir->path("c/d.txt"), (root / "c" / "d.txt").string());
        std::ifstream written(dir->path("c/d.txt"));
        std::string content;
        std::getline(written, content);
        EXPECT_EQ(content, "text");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
}

// GTK and WebKit in the test's own process see the desktop through the
// environment; ending the helpers leaves the desktop's servers running.
TEST(InProcessDesktop, PointsTheProcessAtItAndEndsOnlyHelpers) {
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    auto desktop = InProcessDesktop::start();
    ASSERT_TRUE(desktop) << desktop.error();
    ASSERT_NE((*desktop)->bus(), nullptr);
    ASSERT_NE((*desktop)->home(), nullptr);
    // Read back from the process after start(), since GTK and WebKit look there too. A variable
    // that is missing makes at() throw, which fails the test.
    const Environment env = current_environment();
    EXPECT_EQ(env.at("DISPLAY"), (*desktop)->display());
    EXPECT_EQ(env.at("DBUS_SESSION_BUS_ADDRESS"), (*desktop)->bus()->address());
    EXPECT_EQ(env.at("HOME"), (*desktop)->home()->home().string());
    EXPECT_EQ(env.at("XDG_RUNTIME_DIR"), (*desktop)->home()->runtime_dir().string());
    EXPECT_EQ(env.at("NO_AT_BRIDGE"), "1");
    EXPECT_EQ(env.count("WAYLAND_DISPLAY"), 0u);

    // The sleep far outlasts the test, so a helper found dead right after end_helper_processes()
    // was ended by it and did not just finish.
    auto helper = Process::spawn({"sleep", "60"}, env);
    ASSERT_TRUE(helper) << helper.error();
    (*desktop)->end_helper_processes();
    EXPECT_FALSE(helper->is_running());
    EXPECT_TRUE((*desktop)->bus()->is_running());
    EXPECT_TRUE(Xvfb::shared().value()->is_running());

    // Started while the first desktop is still alive: its bus setting must replace the first one's
    // address in the process environment.
    auto without = InProcessDesktop::start({.session_bus = false, .temporary_home = false});
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ(current_environment().at("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    EXPECT_EQ((*without)->home(), nullptr);
}

TEST(TempTree, LaysOutHomeAndXdgDirectoriesAndRemovesThem) {
    std::filesystem::path root;
    {
        auto tree = TempTree::create();
        ASSERT_TRUE(tree) << tree.error();
        root = (*tree)->root();
        Environment env = (*tree)->environment();
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            // Checked before env[name] is used, because operator[] would insert an empty string
            // for a missing variable.
            ASSERT_TRUE(env.count(name)) << name;
            std::filesystem::path path = env[name];
            EXPECT_TRUE(path.is_absolute()) << name;
            EXPECT_TRUE(std::filesystem::is_directory(path)) << name;
            // rfind with position 0 can match only at the start, so this is a prefix test: with
            // root /tmp/t, /tmp/t/home gives 0 and /var/t gives npos.
            EXPECT_EQ(path.string().rfind(root.string(), 0), 0u) << name << " outside the tree";
        }
        struct stat st {};
        ASSERT_EQ(::stat(env["XDG_RUNTIME_DIR"].c_str(), &st), 0);
        // The mask drops the file type bits, so a directory's 040700 becomes 0700: access for the
        // owner alone, as the XDG rules ask of a runtime directory.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Leaves nested content behind, so that removing the tree has to be recursive.
        std::filesystem::create_directories((*tree)->data_home() / "app" / "deep");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(Xvfb, AnswersXOpenDisplayAndEndsWithItsOwner) {
    pid_t pid = 0;
    {
        auto xvfb = Xvfb::start();
        ASSERT_TRUE(xvfb) << xvfb.error();
        pid = (*xvfb)->process().pid();
        // An X server for display N listens on the socket XN in this directory, so number 7 means
        // X7.
        EXPECT_TRUE(
            std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string((*xvfb)->number())));
        // A socket file does not prove that the server answers; a connection does. Declared after
        // xvfb, display is destroyed first, while the server still runs.
        auto display = X11Display::open((*xvfb)->display());
        ASSERT_TRUE(display) << display.error();
        EXPECT_TRUE((*display)->client_windows().empty());
    }
    // The pid serves as a group id here, which relies on the server leading its own process group.
    // The check then covers its children as well.
    EXPECT_TRUE(processes_in_group(pid).empty());
}

TEST(Xvfb, SharedServerIsStartedOnceAndReused) {
    auto first = Xvfb::shared();
    ASSERT_TRUE(first) << first.error();
    auto second = Xvfb::shared();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(first->get(), second->get());
    auto display = X11Display::open((*first)->display());
    EXPECT_TRUE(display) << display.error();
}

TEST(DbusSession, AnswersOnItsPrivateAddress) {
    pid_t pid = 0;
    {
        auto bus = DbusSession::start();
        ASSERT_TRUE(bus) << bus.error();
        pid = (*bus)->process().pid();
        EXPECT_EQ((*bus)->address().rfind("unix:path=", 0), 0u) << (*bus)->address();
        // dbus-send --session finds its bus through DBUS_SESSION_BUS_ADDRESS, so the override is
        // what points it at this bus. With --print-reply it waits for the answer, so a successful
        // exit means a full round trip.
        auto send = Process::spawn(
            {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"},
            with_overrides(current_environment(),
                           {{"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()}}));
        ASSERT_TRUE(send) << send.error();
        auto status = send->wait_exit(10s);
        ASSERT_TRUE(status) << send->describe();
        EXPECT_TRUE(status->success()) << send->describe();
        EXPECT_NE(send->stdout_text().find("\"org.freedesktop.DBus\""), std::string::npos)
            << send->stdout_text();
    }
    EXPECT_TRUE(processes_in_group(pid).empty());
}

TEST(ShellEnv, BuildsAHermeticEnvironment) {
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    // WAYLAND_DISPLAY is set only around create() and is removed before the first assertion, so an
    // early return cannot leave it to later tests.
    auto env = ShellEnv::create({.extra = {{"QUARN_WEBVIEW_AUTOMATION", "true"}}});
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(env) << env.error();
    Environment vars = (*env)->environment({{"BRELQ_MORE", "1"}});

    EXPECT_EQ(vars["DISPLAY"], (*env)->display());
    EXPECT_EQ(vars["DBUS_SESSION_BUS_ADDRESS"], (*env)->bus_address());
    // operator[] yields an empty string for a missing variable, so the comparison above would also
    // pass with both sides empty. This rules that out.
    EXPECT_FALSE((*env)->bus_address().empty());
    EXPECT_EQ(vars["HOME"], (*env)->home().home().string());
    EXPECT_EQ(vars["XDG_DATA_HOME"], (*env)->home().data_home().string());
    EXPECT_EQ(vars["XDG_CONFIG_HOME"], (*env)->home().config_home().string());
    EXPECT_EQ(vars["XDG_CACHE_HOME"], (*env)->home().cache_home().string());
    EXPECT_EQ(vars["XDG_RUNTIME_DIR"], (*env)->home().runtime_dir().string());
    EXPECT_EQ(vars["NO_AT_BRIDGE"], "1");
    EXPECT_EQ(vars["QUARN_WEBVIEW_AUTOMATION"], "true");
    EXPECT_EQ(vars["BRELQ_MORE"], "1");
    EXPECT_EQ(vars.count("WAYLAND_DISPLAY"), 0u);
    EXPECT_EQ(vars["PATH"], ::getenv("PATH"));

    // A launched program sees the same.
    auto shell = (*env)->launch(
        {"sh", "-c", "printf '%s|%s|%s' \"$DISPLAY\" \"$HOME\" \"${WAYLAND_DISPLAY-unset}\""});
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(shell->wait_exit(10s));
    // The shell's ${VAR-unset} gives "unset" only when the variable is absent; one set to nothing
    // would print nothing.
    EXPECT_EQ(shell->stdout_text(), vars["DISPLAY"] + "|" + vars["HOME"] + "|unset");
}

TEST(ShellEnv, SharesTheDisplayButNotTheBusOrHome) {
    auto a = ShellEnv::create();
    ASSERT_TRUE(a) << a.error();
    auto b = ShellEnv::create();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ((*a)->display(), (*b)->display());
    EXPECT_NE((*a)->bus_address(), (*b)->bus_address());
    EXPECT_NE((*a)->home().home(), (*b)->home().home());
}

TEST(ShellEnv, KeepsOneHomeAcrossTwoLaunches) {
    auto first = ShellEnv::create();
    ASSERT_TRUE(first) << first.error();
    auto writer = (*first)->launch({"sh", "-c", "echo kept > \"$XDG_DATA_HOME/marker\""});
    ASSERT_TRUE(writer) << writer.error();
    // The marker must be completely written before the second desktop reads it.
    ASSERT_TRUE(writer->wait_exit(10s));

    // A second desktop, as for a restart, over the same HOME.
    auto second = ShellEnv::create({.home = (*first)->shared_home()});
    ASSERT_TRUE(second) << second.error();
    // Drops the first desktop before the reader runs: the home has to live on through the share
    // that the second one holds.
    first->reset();
    auto reader = (*second)->launch({"sh", "-c", "cat \"$XDG_DATA_HOME/marker\""});
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_TRUE(reader->wait_exit(10s));
    EXPECT_EQ(reader->stdout_text(), "kept\n");
}

TEST(ShellEnv, WithoutABusDisablesIt) {
    auto env = ShellEnv::create({.session_bus = false});
    ASSERT_TRUE(env) << env.error();
    EXPECT_EQ((*env)->environment()["DBUS_SESSION_BUS_ADDRESS"], "disabled:");
    EXPECT_EQ((*env)->bus(), nullptr);
}

TEST(ShellEnv, LeavesNoProcessBehind) {
    std::vector<pid_t> groups;
    {
        // With its own display, the X server ends with this object. The shared one would keep
        // running and fail the last check.
        auto env = ShellEnv::create({.own_display = true});
        ASSERT_TRUE(env) << env.error();
        groups = {(*env)->xvfb().process().pgid(), (*env)->bus()->process().pgid()};
        // Without this, the check after the block would also pass for groups that never had a
        // process.
        for (pid_t pgid : groups)
            EXPECT_FALSE(processes_in_group(pgid).empty());
    }
    for (pid_t pgid : groups)
        EXPECT_TRUE(processes_in_group(pgid).empty()) << pgid;
}

}  // namespace
}  // namespace brelq::test
