#include "commands/directories.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "outcome.h"
#include "support/temp_tree.h"

namespace brelq::commands {
namespace {

using test::TempDir;
using testing::Err;
using testing::Ok;
using testing::Outcome;
using testing::outcome_of;

// `text` with every "{T}" replaced by `root`.
std::string with_root(std::string text, const std::string& root) {
    for (auto at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at))
        text.replace(at, 3, root);
    return text;
}

const AppIdentity kApp{"BRELQ", "app.test.desktop"};

// ---------------------------------------------------------------------------
// Directory kinds

TEST(CommandsDirectoryKind, OneToTwentyThreeAreKinds) {
    for (std::uint16_t n = 1; n <= 23; ++n) {
        const auto kind = directory_kind_from_number(n);
        ASSERT_TRUE(kind) << n;
        EXPECT_EQ(static_cast<std::uint16_t>(*kind), n);
    }
}

const char* const kKindList =
    "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
    "21, 22, or 23";

TEST(CommandsDirectoryKind, OthersAreRejectedWithTheListOfKinds) {
    for (std::uint16_t n : {0, 24, 100, 65535}) {
        const auto kind = directory_kind_from_number(n);
        ASSERT_FALSE(kind) << n;
        EXPECT_EQ(kind.error(), "invalid value: " + std::to_string(n) + ", " + kKindList);
    }
}

// ---------------------------------------------------------------------------
// Base directories, one environment per case. "{T}" stands for a temporary
// tree holding $HOME ({T}/home) with a user-dirs.dirs in {T}/home/.config and
// another in {T}/xdg-config.

struct DirectoryCase {
    const char* label;
    std::vector<std::pair<const char*, const char*>> variables;
    std::optional<const char*> password_home;
    DirectoryKind kind;
    Outcome expected;
};
void PrintTo(const DirectoryCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_base_directory : public ::testing::TestWithParam<DirectoryCase> {
  protected:
    void SetUp() override {
        tree_.write("home/.config/user-dirs.dirs",
                    "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                    "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
                    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                    "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n");
        tree_.write("xdg-config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/xdg/downloads\"\n");
    }

    PathEnvironment environment() const {
        PathEnvironment environment;
        for (const auto& [name, value] : GetParam().variables)
            environment.variables.emplace(name, with_root(value, root()));
        if (GetParam().password_home)
            environment.password_home = with_root(*GetParam().password_home, root());
        environment.executable = tree_.path("usr/bin/brelq-desktop");
        return environment;
    }
    std::string root() const { return tree_.path().string(); }

  private:
    TempDir tree_ = TempDir::create("brelq-commands").value();
};

TEST_P(commands_base_directory, Resolves) {
    Outcome expected = GetParam().expected;
    expected.text = with_root(expected.text, root());
    EXPECT_EQ(outcome_of(resolve_directory(GetParam().kind, std::nullopt, environment(), kApp)),
              expected);
}

using K = DirectoryKind;
using Vars = std::vector<std::pair<const char*, const char*>>;
const Vars kHomeOnly{{"HOME", "{T}/home"}};
const Vars kAllSet{{"HOME", "{T}/home"},
                   {"XDG_CONFIG_HOME", "{T}/xdg-config"},
                   {"XDG_DATA_HOME", "/xdg/data"},
                   {"XDG_CACHE_HOME", "/xdg/cache"},
                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                   {"XDG_BIN_HOME", "/xdg/bin"},
                   {"TMPDIR", "/var/tmp"}};
const Vars kRelative{{"HOME", "{T}/home"},       {"XDG_CONFIG_HOME", "xdg-config"},
                     {"XDG_DATA_HOME", "data"},  {"XDG_CACHE_HOME", "./cache"},
                     {"XDG_RUNTIME_DIR", "run"}, {"XDG_BIN_HOME", "bin"}};
const Vars kEmpty{{"HOME", ""},           {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""},
                  {"XDG_CACHE_HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", ""}};
const char* const kUnknown = "unknown path";

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_base_directory,
    ::testing::Values(
        // HOME only: the XDG defaults under it.
        DirectoryCase{"audio", kHomeOnly, {}, K::audio, Ok("{T}/home/Music")},
        DirectoryCase{"cache", kHomeOnly, {}, K::cache, Ok("{T}/home/.cache")},
        DirectoryCase{"config", kHomeOnly, {}, K::config, Ok("{T}/home/.config")},
        DirectoryCase{"data", kHomeOnly, {}, K::data, Ok("{T}/home/.local/share")},
        DirectoryCase{"local_data", kHomeOnly, {}, K::local_data, Ok("{T}/home/.local/share")},
        DirectoryCase{"document_absolute", kHomeOnly, {}, K::document, Ok("/srv/docs")},
        DirectoryCase{"download", kHomeOnly, {}, K::download, Ok("{T}/home/Downloads")},
        DirectoryCase{"picture", kHomeOnly, {}, K::picture, Ok("{T}/home/Pictures")},
        DirectoryCase{"public_share_disabled", kHomeOnly, {}, K::public_share, Err(kUnknown)},
        DirectoryCase{"video_not_defined", kHomeOnly, {}, K::video, Err(kUnknown)},
        DirectoryCase{"resource_default", kHomeOnly, {}, K::resource, Ok("/usr/lib/BRELQ")},
        DirectoryCase{"temp_default", kHomeOnly, {}, K::temp, Ok("/tmp")},
        DirectoryCase{
            "app_config", kHomeOnly, {}, K::app_config, Ok("{T}/home/.config/app.test.desktop")},
        DirectoryCase{
            "app_data", kHomeOnly, {}, K::app_data, Ok("{T}/home/.local/share/app.test.desktop")},
        DirectoryCase{"app_local_data",
                      kHomeOnly,
                      {},
                      K::app_local_data,
                      Ok("{T}/home/.local/share/app.test.desktop")},
        DirectoryCase{
            "app_cache", kHomeOnly, {}, K::app_cache, Ok("{T}/home/.cache/app.test.desktop")},
        DirectoryCase{"app_log",
                      kHomeOnly,
                      {},
                      K::app_log,
                      Ok("{T}/home/.local/share/app.test.desktop/logs")},
        DirectoryCase{"desktop", kHomeOnly, {}, K::desktop, Ok("{T}/home/Desktop")},
        DirectoryCase{"executable", kHomeOnly, {}, K::executable, Ok("{T}/home/.local/bin")},
        DirectoryCase{"font", kHomeOnly, {}, K::font, Ok("{T}/home/.local/share/fonts")},
        DirectoryCase{"home", kHomeOnly, {}, K::home, Ok("{T}/home")},
        DirectoryCase{"runtime_unset", kHomeOnly, {}, K::runtime, Err(kUnknown)},
        DirectoryCase{"template", kHomeOnly, {}, K::template_, Ok("{T}/home/Templates")},
        // Absolute XDG variables win, and the user-dirs file moves with the
        // configuration home.
        DirectoryCase{"xdg_cache", kAllSet, {}, K::cache, Ok("/xdg/cache")},
        DirectoryCase{"xdg_config", kAllSet, {}, K::config, Ok("{T}/xdg-config")},
        DirectoryCase{"xdg_data", kAllSet, {}, K::data, Ok("/xdg/data")},
        DirectoryCase{"xdg_download", kAllSet, {}, K::download, Ok("/xdg/downloads")},
        DirectoryCase{"xdg_music_not_in_that_file", kAllSet, {}, K::audio, Err(kUnknown)},
        DirectoryCase{"xdg_temp", kAllSet, {}, K::temp, Ok("/var/tmp")},
        DirectoryCase{
            "xdg_app_config", kAllSet, {}, K::app_config, Ok("{T}/xdg-config/app.test.desktop")},
        DirectoryCase{
            "xdg_app_cache", kAllSet, {}, K::app_cache, Ok("/xdg/cache/app.test.desktop")},
        DirectoryCase{
            "xdg_app_log", kAllSet, {}, K::app_log, Ok("/xdg/data/app.test.desktop/logs")},
        DirectoryCase{"xdg_bin", kAllSet, {}, K::executable, Ok("/xdg/bin")},
        DirectoryCase{"xdg_font", kAllSet, {}, K::font, Ok("/xdg/data/fonts")},
        DirectoryCase{"xdg_runtime", kAllSet, {}, K::runtime, Ok("/run/user/1000")},
        DirectoryCase{"xdg_home_unchanged", kAllSet, {}, K::home, Ok("{T}/home")},
        // Relative XDG variables are ignored.
        DirectoryCase{"relative_config", kRelative, {}, K::config, Ok("{T}/home/.config")},
        DirectoryCase{"relative_data", kRelative, {}, K::data, Ok("{T}/home/.local/share")},
        DirectoryCase{"relative_cache", kRelative, {}, K::cache, Ok("{T}/home/.cache")},
        DirectoryCase{"relative_runtime", kRelative, {}, K::runtime, Err(kUnknown)},
        DirectoryCase{"relative_bin", kRelative, {}, K::executable, Ok("{T}/home/.local/bin")},
        DirectoryCase{"relative_config_user_dirs_from_home",
                      kRelative,
                      {},
                      K::download,
                      Ok("{T}/home/Downloads")},
        // Empty variables: HOME falls back to the password database, TMPDIR
        // counts because it is set.
        DirectoryCase{"empty_home_uses_password_home", kEmpty, "/pw/home", K::home, Ok("/pw/home")},
        DirectoryCase{"empty_xdg_cache", kEmpty, "/pw/home", K::cache, Ok("/pw/home/.cache")},
        DirectoryCase{"empty_runtime", kEmpty, "/pw/home", K::runtime, Err(kUnknown)},
        DirectoryCase{"empty_tmpdir_is_set", kEmpty, "/pw/home", K::temp, Ok("")},
        DirectoryCase{
            "unset_home_uses_password_home", {}, "/pw/home", K::data, Ok("/pw/home/.local/share")},
        // No home at all.
        DirectoryCase{"no_home", {}, std::nullopt, K::home, Err(kUnknown)},
        DirectoryCase{"no_home_cache", {}, std::nullopt, K::cache, Err(kUnknown)},
        DirectoryCase{"no_home_app_log", {}, std::nullopt, K::app_log, Err(kUnknown)},
        DirectoryCase{"no_home_user_dir", {}, std::nullopt, K::download, Err(kUnknown)},
        DirectoryCase{"no_home_executable", {}, std::nullopt, K::executable, Err(kUnknown)},
        DirectoryCase{"no_home_xdg_variables_still_count",
                      {{"XDG_DATA_HOME", "/xdg/data"}, {"XDG_BIN_HOME", "/xdg/bin"}},
                      std::nullopt,
                      K::app_data,
                      Ok("/xdg/data/app.test.desktop")},
        DirectoryCase{"no_home_user_dir_absolute_in_xdg_config",
                      {{"XDG_CONFIG_HOME", "{T}/xdg-config"}},
                      std::nullopt,
                      K::download,
                      Ok("/xdg/downloads")},
        DirectoryCase{"no_home_temp", {}, std::nullopt, K::temp, Ok("/tmp")},
        DirectoryCase{
            "no_user_dirs_file", {{"HOME", "{T}/nowhere"}}, {}, K::download, Err(kUnknown)}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// The resource directory, on a temporary tree.

class CommandsResourceDir : public ::testing::Test {
  protected:
    PathEnvironment with_executable(std::string_view relative) const {
        PathEnvironment environment;
        environment.executable = tree_.path(relative);
        return environment;
    }
    std::optional<std::string> resource(const PathEnvironment& environment) const {
        return resource_dir(environment, "BRELQ");
    }

    TempDir tree_ = TempDir::create("brelq-commands").value();
};

TEST_F(CommandsResourceDir, DevelopmentTreeUnderTarget) {
    tree_.write("target/debug/.brelq-build.lock", "");
    EXPECT_EQ(resource(with_executable("target/debug/brelq-desktop")), tree_.path("target/debug"));
}

TEST_F(CommandsResourceDir, DevelopmentTreeTwoLevelsUnderTarget) {
    tree_.write("target/debug/deps/.brelq-build.lock", "");
    EXPECT_EQ(resource(with_executable("target/debug/deps/brelq-desktop")),
              tree_.path("target/debug/deps"));
}

TEST_F(CommandsResourceDir, TargetWithoutLockFileIsNotADevelopmentTree) {
    tree_.make_dir("target/debug");
    EXPECT_EQ(resource(with_executable("target/debug/brelq-desktop")), "/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, LockFileOutsideTargetIsNotADevelopmentTree) {
    tree_.write("build/debug/.brelq-build.lock", "");
    EXPECT_EQ(resource(with_executable("build/debug/brelq-desktop")), "/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, TargetThreeLevelsUpDoesNotCount) {
    tree_.write("target/a/b/c/.brelq-build.lock", "");
    EXPECT_EQ(resource(with_executable("target/a/b/c/brelq-desktop")), "/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, LibDirectoryNextToTheExecutable) {
    tree_.make_dir("opt/brelq/bin");
    tree_.make_dir("opt/brelq/lib/BRELQ");
    EXPECT_EQ(resource(with_executable("opt/brelq/bin/brelq-desktop")),
              tree_.path("opt/brelq/lib/BRELQ"));
}

TEST_F(CommandsResourceDir, LibDirectoryIsCanonicalised) {
    tree_.make_dir("opt/brelq/bin");
    tree_.make_dir("real/resources");
    tree_.make_dir("opt/brelq/lib");
    std::filesystem::create_directory_symlink(tree_.path() / "real/resources",
                                              tree_.path() / "opt/brelq/lib/BRELQ");
    EXPECT_EQ(resource(with_executable("opt/brelq/bin/brelq-desktop")),
              tree_.path("real/resources"));
}

TEST_F(CommandsResourceDir, LibDirectoryOfAnotherProductDoesNotCount) {
    tree_.make_dir("opt/brelq/bin");
    tree_.make_dir("opt/brelq/lib/OTHER");
    EXPECT_EQ(resource(with_executable("opt/brelq/bin/brelq-desktop")), "/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, AppImageMountDirectory) {
    auto environment = with_executable("mnt/usr/bin/brelq-desktop");
    environment.appimage = {"/home/u/BRELQ.AppImage", "/tmp/.mount_BRELQx"};
    EXPECT_EQ(resource(environment), "/tmp/.mount_BRELQx/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, AppDirWithoutAppImageIsNotAnAppImage) {
    auto environment = with_executable("mnt/usr/bin/brelq-desktop");
    environment.appimage = {std::nullopt, "/tmp/.mount_BRELQx"};
    EXPECT_EQ(resource(environment), "/usr/lib/BRELQ");
}

TEST_F(CommandsResourceDir, LibDirectoryBeatsAppImage) {
    tree_.make_dir("mnt/usr/bin");
    tree_.make_dir("mnt/usr/lib/BRELQ");
    auto environment = with_executable("mnt/usr/bin/brelq-desktop");
    environment.appimage = {"/home/u/BRELQ.AppImage", "/elsewhere"};
    EXPECT_EQ(resource(environment), tree_.path("mnt/usr/lib/BRELQ"));
}

TEST_F(CommandsResourceDir, UnknownExecutable) {
    EXPECT_EQ(resource(PathEnvironment{}), std::nullopt);
    EXPECT_EQ(outcome_of(resolve_directory(DirectoryKind::resource, "x", PathEnvironment{}, kApp)),
              Err("unknown path"));
}

// ---------------------------------------------------------------------------
// resolve_directory with a path

struct AppendCase {
    const char* label;
    DirectoryKind kind;
    const char* path;
    Outcome expected;
};
void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_resolve_directory_path : public ::testing::TestWithParam<AppendCase> {};

TEST_P(commands_resolve_directory_path, Appends) {
    PathEnvironment environment;
    environment.variables = {{"HOME", "/home/u"}};
    environment.appimage = {"/a.AppImage", "/mnt"};  // resource directory /mnt/usr/lib/BRELQ
    environment.executable = "/nonexistent/bin/brelq-desktop";
    EXPECT_EQ(outcome_of(resolve_directory(GetParam().kind, GetParam().path, environment, kApp)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_resolve_directory_path,
    ::testing::Values(
        AppendCase{"resource_parent_becomes_up", K::resource, "../x",
                   Ok("/mnt/usr/lib/BRELQ/_up_/x")},
        AppendCase{"resource_root_becomes_root", K::resource, "/etc/passwd",
                   Ok("/mnt/usr/lib/BRELQ/_root_/etc/passwd")},
        AppendCase{"resource_current_dropped", K::resource, "./a/./b",
                   Ok("/mnt/usr/lib/BRELQ/a/b")},
        AppendCase{"resource_empty_path", K::resource, "", Ok("/mnt/usr/lib/BRELQ")},
        AppendCase{"resource_trailing_slash_dropped", K::resource, "img/",
                   Ok("/mnt/usr/lib/BRELQ/img")},
        AppendCase{"relative_appended", K::data, "x/y", Ok("/home/u/.local/share/x/y")},
        AppendCase{"absolute_replaces", K::data, "/abs", Ok("/abs")},
        AppendCase{"parent_not_normalised", K::data, "../x", Ok("/home/u/.local/share/../x")},
        AppendCase{"empty_adds_a_slash", K::home, "", Ok("/home/u/")},
        AppendCase{"runtime_unknown_even_with_path", K::runtime, "x", Err("unknown path")}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Reading the process's environment

class CommandsPathEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "APPIMAGE"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(CommandsPathEnvironment, ReadsTheVariablesAndTheExecutable) {
    ::setenv("HOME", "/test/home", 1);
    ::setenv("XDG_RUNTIME_DIR", "/test/run", 1);
    const auto environment = PathEnvironment::current({});
    EXPECT_EQ(environment.variable("HOME"), "/test/home");
    EXPECT_EQ(environment.variable("XDG_RUNTIME_DIR"), "/test/run");
    EXPECT_EQ(environment.password_home, std::nullopt);  // not needed with HOME set
    ASSERT_TRUE(environment.executable);
    EXPECT_EQ(std::filesystem::path(*environment.executable).filename(),
              "commands_directories_test");
}

TEST_F(CommandsPathEnvironment, UnsetHomeReadsThePasswordDatabase) {
    ::unsetenv("HOME");
    const auto environment = PathEnvironment::current({});
    EXPECT_EQ(environment.variable("HOME"), std::nullopt);
    EXPECT_EQ(environment.password_home, password_database_home());
    EXPECT_TRUE(environment.password_home.has_value()) << "the test user has no password entry";
}

TEST_F(CommandsPathEnvironment, AppImageRecordIsTheOneCapturedAtStartUp) {
    ::setenv("APPIMAGE", "/now.AppImage", 1);
    const auto environment = PathEnvironment::current({"/then.AppImage", "/then"});
    EXPECT_EQ(environment.appimage.appimage, "/then.AppImage");
    EXPECT_EQ(AppImageRecord::capture().appimage, "/now.AppImage");
}

}  // namespace
}  // namespace brelq::commands
