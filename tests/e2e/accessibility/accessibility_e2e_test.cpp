// The test shell as a screen reader meets it. The desktop has its own
// session bus and, on it, the accessibility bus of at-spi2-core
// (at-spi-bus-launcher, which starts the bus daemon and, on demand, the
// registry); the shell runs with its accessibility bridge on. An AT-SPI
// client (atspi_tree.py, on pyatspi) walks the tree from the desktop down,
// child by child, as a screen reader does: the frame named "BRELQ", the
// window's menu bar with its menus and items, and the page's document with
// its headings, links and buttons. Keys typed through the X server (F10, the
// menus' mnemonics) must reach the menu bar, which the client sees as the
// menu selected and its items showing.
//
// The walked tree is written to the test's output.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/shell_env.h"
#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;

constexpr const char* kPage = R"(<!doctype html>
<html lang="en">
<title>Dashboard</title>
<h1>Your stack</h1>
<p>Everything you run, in one place.</p>
<h2>Projects</h2>
<p><a href="#docs">Read the docs</a> or see <a href="#pricing">Pricing</a>.</p>
<button>Sign in</button>
<button aria-label="Close notice">&times;</button>
</html>)";

// The menu bar the page puts into the window: &-marked mnemonics, a
// predefined item with its default text.
constexpr const char* kMenuScript = R"(
    const I = window.__QUARN_INTERNALS__;
    const items = [
        { text: '&File', items: [{ text: '&Open', id: 'open' }, { text: '&Save', id: 'save' }] },
        { text: '&Edit', items: [{ item: 'Copy' }, { item: 'Paste' }] },
        { text: '&Help', items: [{ text: '&About BRELQ', id: 'about' }] },
    ];
    return I.invoke('plugin:menu|new', { kind: 'Menu', options: { items } })
        .then((menu) => I.invoke('plugin:menu|set_as_window_menu', { rid: menu[0] }))
        .then(() => true, (e) => String(e));)";

json node_condition(const std::string& role, const std::string& name,
                    const std::string& state = "") {
    json condition = {{"role", role}, {"name", name}};
    if (!state.empty())
        condition["state"] = state;
    return condition;
}

// Depth first, in the order a screen reader reads; null when absent.
const json* find(const json& node, const std::function<bool(const json&)>& match) {
    if (match(node))
        return &node;
    for (const json& child : node["children"])
        if (const json* found = find(child, match))
            return found;
    return nullptr;
}

const json* find(const json& node, const std::string& role, const std::string& name) {
    return find(node, [&](const json& n) { return n["role"] == role && n["name"] == name; });
}

const json* find_role(const json& node, const std::string& role) {
    return find(node, [&](const json& n) { return n["role"] == role; });
}

bool has_state(const json& node, const std::string& state) {
    for (const json& s : node["states"])
        if (s == state)
            return true;
    return false;
}

// [role] "name", one node a line, indented by depth.
void describe(const json& node, int depth, std::string& out) {
    out += std::string(2 * depth, ' ') + "[" + node["role"].get<std::string>() + "]";
    if (!node["name"].get<std::string>().empty())
        out += " \"" + node["name"].get<std::string>() + "\"";
    out += "\n";
    for (const json& child : node["children"])
        describe(child, depth + 1, out);
}

// The names of a node's children of one role, in order.
std::vector<std::string> child_names(const json& node, const std::string& role) {
    std::vector<std::string> names;
    for (const json& child : node["children"])
        if (child["role"] == role)
            names.push_back(child["name"]);
    return names;
}

class ScreenReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A display of its own: the bus launcher names its bus on the root
        // window.
        auto env = ShellEnv::create({.own_display = true});
        ASSERT_TRUE(env) << env.error();
        // The launcher is started by hand: the test's bus activates nothing.
        auto launcher = Process::spawn({BRELQ_AT_SPI_BUS_LAUNCHER, "--launch-immediately"},
                                       (*env)->environment());
        ASSERT_TRUE(launcher) << launcher.error();
        launcher_ = std::make_unique<Process>(std::move(*launcher));
        const Environment client_env = (*env)->environment();
        ASSERT_TRUE(wait_until(
            [&] {
                auto ask = Process::spawn(
                    {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                    client_env);
                if (!ask)
                    return false;
                auto status = ask->wait_exit(5s);
                return status && status->success();
            },
            15s))
            << "no accessibility bus: " << launcher_->describe();

        // The bridge on: the harness turns it off everywhere else.
        auto shell =
            ShellSession::start_on(std::move(*env), BRELQ_GRANTED_SHELL_PATH, {"NO_AT_BRIDGE"});
        ASSERT_TRUE(shell) << shell.error();
        shell_ = std::move(*shell);
        shell_->server().add_page("/page", kPage);
        auto loaded = shell_->session().navigate(shell_->server().url("/page"));
        ASSERT_TRUE(loaded) << loaded.error().describe();
        ASSERT_EQ(shell_->run(kMenuScript), json(true));
    }

    static void TearDownTestSuite() {
        // The shell leaves while the accessibility bus is still there.
        shell_.reset();
        launcher_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(shell_);
        ASSERT_TRUE(launcher_);
    }

    // The tree under the frame "BRELQ" (with its application on top) once
    // every condition holds, or as it was when `timeout` ran out; null when
    // no such frame was found.
    static json walk(const std::vector<json>& until, std::chrono::seconds timeout = 30s) {
        std::vector<std::string> argv{BRELQ_SYSTEM_PYTHON, BRELQ_ATSPI_TREE_SCRIPT,
                                      "--frame",           "BRELQ",
                                      "--timeout",         std::to_string(timeout.count())};
        for (const json& condition : until) {
            argv.emplace_back("--until");
            argv.push_back(condition.dump());
        }
        auto client = Process::spawn(argv, shell_->env().environment());
        EXPECT_TRUE(client) << client.error();
        if (!client)
            return json();
        auto status = client->wait_exit(timeout + 30s);
        EXPECT_TRUE(status && status->success()) << client->describe();
        json tree = json::parse(client->stdout_text(), nullptr, false);
        EXPECT_FALSE(tree.is_discarded()) << client->stdout_text() << client->describe();
        return tree.is_discarded() ? json() : tree;
    }

    // Keys typed at the focused window through the X server (XTEST).
    static void keys(const std::vector<std::string>& names) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
        argv.insert(argv.end(), names.begin(), names.end());
        auto xdotool = Process::spawn(
            argv, with_overrides(current_environment(), {{"DISPLAY", shell_->env().display()}}));
        ASSERT_TRUE(xdotool) << xdotool.error();
        auto status = xdotool->wait_exit(10s);
        ASSERT_TRUE(status && status->success()) << xdotool->describe();
    }

    static inline std::unique_ptr<Process> launcher_;
    static inline std::unique_ptr<ShellSession> shell_;
};

TEST_F(ScreenReader, SeesTheWindowItsMenuBarAndThePage) {
    const json tree = walk({node_condition("frame", "BRELQ"), node_condition("menu bar", ""),
                            node_condition("heading", "Your stack"),
                            node_condition("push button", "Close notice")});
    ASSERT_FALSE(tree.is_null()) << "no frame named BRELQ on the accessibility bus";
    std::string text;
    describe(tree, 0, text);
    std::cout << "The accessibility tree as the client walked it:\n" << text << std::flush;

    EXPECT_EQ(tree["role"], "application");
    ASSERT_EQ(tree["children"].size(), 1u);
    const json& frame = tree["children"][0];
    EXPECT_EQ(frame["role"], "frame");
    EXPECT_EQ(frame["name"], "BRELQ");

    const json* bar = find_role(frame, "menu bar");
    ASSERT_NE(bar, nullptr);
    // Mnemonic marks are not part of the names.
    EXPECT_EQ(child_names(*bar, "menu"), (std::vector<std::string>{"File", "Edit", "Help"}));
    const struct {
        const char* menu;
        std::vector<std::string> items;
    } menus[] = {
        {"File", {"Open", "Save"}},
        {"Edit", {"Copy", "Paste"}},
        {"Help", {"About BRELQ"}},
    };
    for (const auto& m : menus) {
        const json* menu = find(*bar, "menu", m.menu);
        ASSERT_NE(menu, nullptr) << m.menu;
        EXPECT_EQ(child_names(*menu, "menu item"), m.items) << m.menu;
    }

    const json* document = find_role(frame, "document web");
    ASSERT_NE(document, nullptr);
    const std::pair<const char*, const char*> page_nodes[] = {
        {"heading", "Your stack"}, {"heading", "Projects"},    {"link", "Read the docs"},
        {"link", "Pricing"},       {"push button", "Sign in"}, {"push button", "Close notice"},
    };
    for (const auto& [role, name] : page_nodes)
        EXPECT_NE(find(*document, role, name), nullptr) << role << " " << name;
    // The menu bar is read before the page.
    const json* first = find(frame, [](const json& n) {
        return n["role"] == "menu bar" || n["role"] == "document web";
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)["role"], "menu bar");
}

TEST_F(ScreenReader, F10AndTheMnemonicsReachTheMenuBar) {
    auto x = X11Display::open(shell_->env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window("BRELQ", 10000ms);
    ASSERT_TRUE(window);
    ASSERT_FALSE(walk({node_condition("menu bar", "")}).is_null());
    // The keyboard goes to the page: a click on an empty part of it.
    ASSERT_TRUE((*x)->click(window->id, window->width / 2, window->height - 40));

    const struct {
        std::vector<std::string> keys;
        const char* menu;
        const char* first_item;
    } cases[] = {
        {{"F10"}, "File", "Open"},
        {{"alt+e"}, "Edit", "Copy"},
        {{"alt+h"}, "Help", "About BRELQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.front());
        ASSERT_NO_FATAL_FAILURE(keys(c.keys));
        const json tree = walk({node_condition("menu", c.menu, "selected"),
                                node_condition("menu item", c.first_item, "showing")},
                               10s);
        ASSERT_FALSE(tree.is_null());
        const json* menu = find(tree, "menu", c.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(has_state(*menu, "selected")) << (*menu)["states"].dump();
        const json* item = find(*menu, "menu item", c.first_item);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(has_state(*item, "showing")) << (*item)["states"].dump();

        // Escape closes the menu and leaves the bar: no menu stays selected.
        ASSERT_NO_FATAL_FAILURE(keys({"Escape", "Escape"}));
        json closed;
        EXPECT_TRUE(wait_until(
            [&] {
                closed = walk({}, 5s);
                const json* bar = closed.is_null() ? nullptr : find_role(closed, "menu bar");
                return bar && !find(*bar, [](const json& n) {
                           return n["role"] == "menu" && has_state(n, "selected");
                       });
            },
            10000ms))
            << closed.dump();
    }
}

}  // namespace
}  // namespace brelq::test
