// The "path" command set through the handler contract: argument reading and
// the answers pages receive.
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_sets.h"
#include "invoke_harness.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::invoke;

// One row of the table below. The label becomes part of the test's name, so it has to be unique in
// the table and made of letters, digits and underscores.
struct CommandCase {
    const char* label;
    const char* command;
    // Holds either a JSON value or raw bytes; join_bytes_payload uses the second form to reach the
    // refusal for calls without named arguments.
    bridge::InvokeBody body;
    // "ok " or "error " followed by the answer as JSON text, so a string keeps its quotes (ok
    // "gz") while a boolean has none (ok true).
    std::string outcome;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Failures then show the label instead of a dump of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

// The variables the cases depend on, set for each case and restored after.
class PathCommandsTest {
  protected:
    // Applies the pairs in order; a null value removes the variable. Each change is recorded
    // first, so the method may be called several times in one test, provided restore_environment
    // runs at the end. The environment belongs to the whole process, so no other thread may use it
    // meanwhile.
    void set_environment(std::vector<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The old value is copied because the pointer from getenv may become invalid at the
            // next setenv. An empty optional means "was not set", which differs from an empty
            // string. The name is kept as a bare pointer and must live until the restore, as
            // string literals do.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    // Undoes the changes from last to first, which matters when a name was set twice. With TMPDIR
    // set to "/first" and then removed, the records are the original and "/first"; going backwards
    // writes "/first" and then the original, while going forwards would leave "/first" behind.
    void restore_environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
        // Without this, a later restore would replay old records over newer values.
        saved_.clear();
    }

    // The test executable lies in no development tree and has no lib/BRELQ
    // beside it, so the AppImage record decides the resource directory.
    const bridge::CommandSet set_ = path_command_set(AppImageRecord{"/a/BRELQ.AppImage", "/mnt"},
                                                     {"BRELQ", "app.test.desktop"});

  private:
    // In the order of the changes, with one entry per change rather than per name.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Runs each table row in a fresh fixture. The command set is a member, so it is built before SetUp
// changes the environment; the directory answers therefore depend on the handlers reading the
// variables when called.
class commands_path_set : public ::testing::TestWithParam<CommandCase>, public PathCommandsTest {
  protected:
    void SetUp() override {
        // Fixes what the directory rows rely on: HOME gives "/test/home", the missing
        // XDG_DATA_HOME makes app_data fall back to .local/share below it, the missing
        // XDG_RUNTIME_DIR makes runtime_unset fail, and the configuration directory is one where
        // no user directory file is expected.
        set_environment({{"HOME", "/test/home"},
                         {"XDG_RUNTIME_DIR", nullptr},
                         {"XDG_DATA_HOME", nullptr},
                         {"XDG_CONFIG_HOME", "/nonexistent/config"}});
    }
    // GoogleTest calls this after a failed assertion too, so a failing row does not leak its
    // variables into the next.
    void TearDown() override { restore_environment(); }
};

TEST_P(commands_path_set, Answers) {
    EXPECT_EQ(invoke(set_, GetParam().command, GetParam().body).outcome, GetParam().outcome);
}

// Ends the message for a number that fits u16 but names no directory, such as 0 or 24. Numbers
// outside u16, such as 70000 or -1, are refused earlier with a different text.
const std::string kKinds =
    "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, "
    "22, or 23";

// Some rows pin down results that are easy to change by accident. join treats "/b" as a plain
// part, so "a" and "/b" give "a/b", whereas resolve works through "/x", "y" and "../z" to "/x/z".
// normalize keeps a trailing slash and turns "/" into "//". For a resource path, ".." becomes
// "_up_", so "../x" stays below the resource directory. A null optional argument counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_path_set,
    ::testing::Values(
        CommandCase{"normalize", "normalize", json{{"path", "a//b/"}}, R"(ok "a/b/")"},
        CommandCase{"normalize_root", "normalize", json{{"path", "/"}}, R"(ok "//")"},
        CommandCase{"normalize_missing_path", "normalize", json::object(),
                    R"(error "invalid args `path` for command `normalize`: command normalize )"
                    R"(missing required key path")"},
        CommandCase{"normalize_number", "normalize", json{{"path", 1}},
                    R"(error "invalid args `path` for command `normalize`: invalid type: )"
                    R"(integer `1`, expected a string")"},
        CommandCase{"join", "join", json{{"paths", {"a", "/b"}}}, R"(ok "a/b")"},
        CommandCase{"join_nothing", "join", json{{"paths", json::array()}}, R"(ok ".")"},
        CommandCase{"join_not_an_array", "join", json{{"paths", "a"}},
                    R"(error "invalid args `paths` for command `join`: invalid type: string )"
                    R"(\"a\", expected a sequence")"},
        CommandCase{"join_element_not_a_string", "join", json{{"paths", {"a", 2}}},
                    R"(error "invalid args `paths` for command `join`: invalid type: integer )"
                    R"(`2`, expected a string")"},
        CommandCase{"join_bytes_payload", "join", bridge::RawBytes{1},
                    R"(error "invalid args `paths` for command `join`: command join expected a )"
                    R"(value for key paths but the IPC call used a bytes payload")"},
        CommandCase{"resolve", "resolve", json{{"paths", {"/x", "y", "../z"}}}, R"(ok "/x/z")"},
        CommandCase{"dirname", "dirname", json{{"path", "a"}}, R"(ok "")"},
        CommandCase{"dirname_root", "dirname", json{{"path", "/"}},
                    R"(error "path does not have a parent")"},
        CommandCase{"extname", "extname", json{{"path", "archive.tar.gz"}}, R"(ok "gz")"},
        CommandCase{"extname_none", "extname", json{{"path", ".bashrc"}},
                    R"(error "path does not have an extension")"},
        CommandCase{"basename_ext", "basename", json{{"path", "/a/b.txt"}, {"ext", ".txt"}},
                    R"(ok "b")"},
        CommandCase{"basename_ext_null", "basename", json{{"path", "/a/b.txt"}, {"ext", nullptr}},
                    R"(ok "b.txt")"},
        CommandCase{"basename_root", "basename", json{{"path", "/"}},
                    R"(error "path does not have a basename")"},
        CommandCase{"is_absolute", "is_absolute", json{{"path", "/a"}}, "ok true"},
        CommandCase{"is_relative", "is_absolute", json{{"path", "a"}}, "ok false"},
        CommandCase{"home", "resolve_directory", json{{"directory", 21}}, R"(ok "/test/home")"},
        CommandCase{"home_with_path", "resolve_directory", json{{"directory", 21}, {"path", "x"}},
                    R"(ok "/test/home/x")"},
        CommandCase{"null_path_is_absent", "resolve_directory",
                    json{{"directory", 21}, {"path", nullptr}}, R"(ok "/test/home")"},
        CommandCase{"app_data", "resolve_directory", json{{"directory", 14}},
                    R"(ok "/test/home/.local/share/app.test.desktop")"},
        CommandCase{"resource_stays_inside", "resolve_directory",
                    json{{"directory", 11}, {"path", "../x"}}, R"(ok "/mnt/usr/lib/BRELQ/_up_/x")"},
        CommandCase{"runtime_unset", "resolve_directory", json{{"directory", 22}},
                    R"(error "unknown path")"},
        CommandCase{"user_dir_without_file", "resolve_directory", json{{"directory", 7}},
                    R"(error "unknown path")"},
        CommandCase{"directory_zero", "resolve_directory", json{{"directory", 0}},
                    "error \"invalid args `directory` for command `resolve_directory`: invalid "
                    "value: 0, " +
                        kKinds + "\""},
        CommandCase{"directory_24", "resolve_directory", json{{"directory", 24}},
                    "error \"invalid args `directory` for command `resolve_directory`: invalid "
                    "value: 24, " +
                        kKinds + "\""},
        CommandCase{"directory_beyond_u16", "resolve_directory", json{{"directory", 70000}},
                    R"(error "invalid args `directory` for command `resolve_directory`: invalid )"
                    R"(value: integer `70000`, expected u16")"},
        CommandCase{"directory_negative", "resolve_directory", json{{"directory", -1}},
                    R"(error "invalid args `directory` for command `resolve_directory`: invalid )"
                    R"(value: integer `-1`, expected u16")"},
        CommandCase{"directory_as_string", "resolve_directory", json{{"directory", "21"}},
                    R"(error "invalid args `directory` for command `resolve_directory`: invalid )"
                    R"(type: string \"21\", expected u16")"}),
    [](const auto& info) { return std::string(info.param.label); });

// For tests that choose their own variables and change them between calls; there is no SetUp, so
// whatever a test does not set comes from the surrounding process.
class CommandsPathSetEnvironment : public ::testing::Test, public PathCommandsTest {
  protected:
    void TearDown() override { restore_environment(); }
};

// A relative value is treated like a missing one, and the same command set accepts the absolute
// value right after.
TEST_F(CommandsPathSetEnvironment, RuntimeDirectoryOnlyWhenAbsolute) {
    set_environment({{"XDG_RUNTIME_DIR", "run/user"}});
    EXPECT_EQ(invoke(set_, "resolve_directory", json{{"directory", 22}}).outcome,
              R"(error "unknown path")");
    set_environment({{"XDG_RUNTIME_DIR", "/run/user/1000"}});
    EXPECT_EQ(invoke(set_, "resolve_directory", json{{"directory", 22}}).outcome,
              R"(ok "/run/user/1000")");
}

TEST_F(CommandsPathSetEnvironment, EnvironmentIsReadAtEachCall) {
    set_environment({{"TMPDIR", "/first"}});
    EXPECT_EQ(invoke(set_, "resolve_directory", json{{"directory", 12}}).outcome, R"(ok "/first")");
    // Removing the variable must bring back the "/tmp" default; a value remembered from the first
    // call would still answer "/first".
    set_environment({{"TMPDIR", nullptr}});
    EXPECT_EQ(invoke(set_, "resolve_directory", json{{"directory", 12}}).outcome, R"(ok "/tmp")");
}

TEST(CommandsPathSet, HasTheEightCommands) {
    const auto set = path_command_set({}, {"BRELQ", "app.test.desktop"});
    EXPECT_EQ(set.plugin, "path");
    std::vector<std::string> names;
    // The names are compared in the order the set yields them, so a new command also needs its
    // alphabetical place in the expected list.
    for (const auto& [name, handler] : set.commands)
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"basename", "dirname", "extname", "is_absolute", "join",
                                        "normalize", "resolve", "resolve_directory"}));
}

TEST(CommandsPathSet, AnswersOnTheDispatchingThread) {
    const auto set = path_command_set({}, {"BRELQ", "app.test.desktop"});
    // The handler must answer on the thread that called invoke, not hand the work to another one.
    EXPECT_EQ(invoke(set, "join", json{{"paths", {"a"}}}).thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace brelq::commands
