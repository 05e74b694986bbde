// The installed package as a desktop uses it: its desktop entry's Exec line
// starts the shell, whose window carries the class the entry names and the
// icon, and which closes with status 0. Run by scripts/check-package.sh once
// the package is installed; not part of the ctest suite, which must not
// depend on what the machine has installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_env.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

namespace fs = std::filesystem;

const fs::path kEntry = "/usr/share/applications/BRELQ.desktop";

// The [Desktop Entry] group's keys.
std::map<std::string, std::string> read_entry(const fs::path& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> keys;
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (in_group && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Exec without field codes; our entry quotes nothing.
std::vector<std::string> exec_argv(const std::string& exec) {
    std::vector<std::string> argv;
    std::istringstream words(exec);
    std::string word;
    while (words >> word)
        if (!(word.size() == 2 && word[0] == '%'))
            argv.push_back(word);
    return argv;
}

TEST(InstalledPackage, StartsFromItsDesktopEntryWithItsIdentity) {
    ASSERT_TRUE(fs::exists(kEntry)) << "the package is not installed";
    const auto entry = read_entry(kEntry);
    ASSERT_TRUE(entry.count("Exec") && entry.count("StartupWMClass") && entry.count("Icon"));
    for (const char* size : {"32x32", "128x128", "256x256"})
        EXPECT_TRUE(fs::exists(fs::path("/usr/share/icons/hicolor") / size / "apps" /
                               (entry.at("Icon") + ".png")))
            << size;
    EXPECT_TRUE(fs::is_directory("/usr/lib/BRELQ"));

    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    auto shell = (*env)->launch(exec_argv(entry.at("Exec")));
    ASSERT_TRUE(shell) << shell.error();
    auto x = X11Display::open((*env)->display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window(shell->pid(), 30s);
    ASSERT_TRUE(window) << shell->describe();

    const auto wm_class = (*x)->wm_class(window->id);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->second, entry.at("StartupWMClass"));
    EXPECT_EQ(wm_class->first, "BRELQ");
    EXPECT_EQ(window->title, "BRELQ");
    // The window can be mapped a moment before its icon property is set.
    auto icons = (*x)->icons(window->id);
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         icons.empty() && std::chrono::steady_clock::now() < until;
         icons = (*x)->icons(window->id)) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(icons.empty()) << "no _NET_WM_ICON";

    ASSERT_TRUE((*x)->send_delete_window(window->id));
    const auto status = shell->wait_exit(20s);
    ASSERT_TRUE(status) << shell->describe();
    EXPECT_TRUE(status->success()) << shell->describe();
}

}  // namespace
}  // namespace brelq::test
