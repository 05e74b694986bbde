// The launcher entry: libunity found through a loader, with a fake library
// standing in for it, and the system's loader on a machine without it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/window/launcher.h"

namespace brelq::window {
namespace {

// What the fake libunity was asked, in order.
struct FakeUnity {
    std::vector<std::string> opened;        // sonames tried
    std::set<std::string> present_sonames;  // those that open
    // Names the loader denies although the table of fakes has them, to imitate a library that
    // lacks an entry point.
    std::set<std::string> missing_symbols;
    bool running = true;
    bool entry_exists = true;
    int inspectors_created = 0;
    std::vector<std::string> lookups;  // desktop ids looked up
    std::vector<std::string> calls;    // "progress 0.42", "progress_visible 1", ...
};

// The fakes are plain functions with no room for a context argument, so they reach the current
// record through this pointer. It is set only between SetUp and TearDown.
FakeUnity* fake = nullptr;

// The values are never read. Distinct addresses let the fakes notice when an inspector, an entry
// or a library is passed in place of another.
int kInspector, kEntry, kLibrary;  // addresses stand for the objects

// The id is recorded before the answer is chosen, so failed lookups show up in the record too.
void* get_entry(const char* id) {
    fake->lookups.push_back(id);
    return fake->entry_exists ? &kEntry : nullptr;
}
void* get_inspector() {
    ++fake->inspectors_created;
    return &kInspector;
}
int unity_running(void* inspector) {
    EXPECT_EQ(inspector, &kInspector);
    return fake->running;
}
// std::to_string writes six decimals, so 0.42 is recorded as "progress 0.420000".
void set_progress(void* entry, double progress) {
    EXPECT_EQ(entry, &kEntry);
    fake->calls.push_back("progress " + std::to_string(progress));
}
void set_progress_visible(void*, int visible) {
    fake->calls.push_back("progress_visible " + std::to_string(visible));
}
void set_count(void*, int64_t count) {
    fake->calls.push_back("count " + std::to_string(count));
}
void set_count_visible(void*, int visible) {
    fake->calls.push_back("count_visible " + std::to_string(visible));
}

// Stands in for the system's loader with one function that opens a library and one that finds a
// symbol in it. Neither lambda captures anything; both work through the global record.
LibraryLoader fake_loader() {
    return {
        [](const char* soname) -> void* {
            // Failed attempts are recorded as well, which lets the tests check the order of the
            // names and that a load is not repeated.
            fake->opened.push_back(soname);
            return fake->present_sonames.count(soname) ? &kLibrary : nullptr;
        },
        [](void* library, const char* name) -> void* {
            EXPECT_EQ(library, &kLibrary);
            // Checked ahead of the table, so a name listed as missing yields null even though a
            // fake exists for it.
            if (fake->missing_symbols.count(name))
                return nullptr;
            static const std::map<std::string, void*> symbols = {
                {"unity_launcher_entry_get_for_desktop_id", reinterpret_cast<void*>(&get_entry)},
                {"unity_inspector_get_default", reinterpret_cast<void*>(&get_inspector)},
                {"unity_inspector_get_unity_running", reinterpret_cast<void*>(&unity_running)},
                {"unity_launcher_entry_set_progress", reinterpret_cast<void*>(&set_progress)},
                {"unity_launcher_entry_set_progress_visible",
                 reinterpret_cast<void*>(&set_progress_visible)},
                {"unity_launcher_entry_set_count", reinterpret_cast<void*>(&set_count)},
                {"unity_launcher_entry_set_count_visible",
                 reinterpret_cast<void*>(&set_count_visible)},
            };
            auto found = symbols.find(name);
            return found == symbols.end() ? nullptr : found->second;
        },
    };
}

class LauncherWithFakeUnity : public ::testing::Test {
  protected:
    // Tests with several cases also call this by hand to clear the record between cases. Only the
    // last of the three sonames opens by default, so an ordinary load has to walk through the
    // whole list.
    void SetUp() override {
        unity_ = FakeUnity{};
        unity_.present_sonames = {"libunity.so.9"};
        fake = &unity_;
    }
    void TearDown() override { fake = nullptr; }

    FakeUnity unity_;
};

// Progress is a percentage turned into a fraction and capped at 1, so 42 gives 0.42 and 250 gives
// 1.0. The value is set before the visibility. A progress without a status leaves the visibility
// alone, a status without a progress leaves the value alone, and an empty request sets nothing.
TEST_F(LauncherWithFakeUnity, ProgressRequests) {
    struct Case {
        const char* name;
        std::optional<ProgressStatus> status;
        std::optional<uint64_t> progress;
        std::vector<std::string> calls;
    } cases[] = {
        {"a progress inside the range",
         ProgressStatus::Normal,
         42,
         {"progress 0.420000", "progress_visible 1"}},
        {"250 shows a full bar",
         ProgressStatus::Normal,
         250,
         {"progress 1.000000", "progress_visible 1"}},
        {"exactly 100", std::nullopt, 100, {"progress 1.000000"}},
        {"zero", std::nullopt, 0, {"progress 0.000000"}},
        {"status none hides the bar", ProgressStatus::None, std::nullopt, {"progress_visible 0"}},
        {"indeterminate shows it",
         ProgressStatus::Indeterminate,
         std::nullopt,
         {"progress_visible 1"}},
        {"paused shows it", ProgressStatus::Paused, std::nullopt, {"progress_visible 1"}},
        {"error shows it", ProgressStatus::Error, std::nullopt, {"progress_visible 1"}},
        {"nothing given", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        // A new launcher for each case, because one keeps its library and entry and would carry
        // them over.
        Launcher launcher(fake_loader());
        ProgressRequest request;
        request.status = c.status;
        request.progress = c.progress;
        request.desktop_file_id = "brelq.desktop";
        launcher.set_progress(request);
        EXPECT_EQ(unity_.calls, c.calls) << c.name;
        EXPECT_EQ(launcher.state(), Launcher::State::Loaded) << c.name;
    }
}

// Zero and no count both send "count 0"; only the visibility call tells them apart.
TEST_F(LauncherWithFakeUnity, BadgeRequests) {
    struct Case {
        const char* name;
        std::optional<int64_t> count;
        std::vector<std::string> calls;
    } cases[] = {
        {"a count shows the badge", 5, {"count 5", "count_visible 1"}},
        {"zero is still a count", 0, {"count 0", "count_visible 1"}},
        {"no count hides it", std::nullopt, {"count 0", "count_visible 0"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Launcher launcher(fake_loader());
        BadgeRequest request;
        request.count = c.count;
        request.desktop_file_id = "brelq.desktop";
        launcher.set_badge(request);
        EXPECT_EQ(unity_.calls, c.calls) << c.name;
    }
}

TEST_F(LauncherWithFakeUnity, LibraryIsLoadedOnceTryingTheSonamesInOrder) {
    Launcher launcher(fake_loader());
    EXPECT_EQ(launcher.state(), Launcher::State::Unloaded);
    EXPECT_TRUE(unity_.opened.empty()) << "nothing is loaded before the first request";
    launcher.set_progress({ProgressStatus::Normal, 10, "brelq.desktop"});
    // Carries no id and relies on the one from the progress request. Being a second request, it
    // also shows that the load is shared by both kinds: three names are recorded rather than six.
    launcher.set_badge({3, std::nullopt});
    EXPECT_EQ(unity_.opened,
              (std::vector<std::string>{"libunity.so.4", "libunity.so.6", "libunity.so.9"}));
    EXPECT_EQ(unity_.inspectors_created, 1);

    // Clears the record and makes the first name open, so the search must end after a single
    // attempt.
    SetUp();
    unity_.present_sonames = {"libunity.so.4"};
    Launcher first(fake_loader());
    first.set_badge({1, "brelq.desktop"});
    EXPECT_EQ(unity_.opened, (std::vector<std::string>{"libunity.so.4"}))
        << "the first soname that opens is kept";
}

// Follows one launcher through its lookups. A failed lookup is not remembered, so the next request
// tries again with its own id; after a success the entry is kept and later ids are ignored.
TEST_F(LauncherWithFakeUnity, TheEntryIsLookedUpByTheLastIdUntilFoundThenKept) {
    Launcher launcher(fake_loader());
    unity_.entry_exists = false;
    launcher.set_badge({1, std::nullopt});
    EXPECT_TRUE(unity_.lookups.empty()) << "no id known yet: nothing to look up";
    launcher.set_badge({1, "first.desktop"});
    EXPECT_EQ(unity_.lookups, (std::vector<std::string>{"first.desktop"}));
    EXPECT_TRUE(unity_.calls.empty()) << "no entry: nothing set";

    unity_.entry_exists = true;
    launcher.set_badge({2, "second.desktop"});
    // Without an id, and then with a new one, the counts 3 and 4 still reach the entry found for
    // "second.desktop".
    launcher.set_badge({3, std::nullopt});
    launcher.set_badge({4, "third.desktop"});
    EXPECT_EQ(unity_.lookups, (std::vector<std::string>{"first.desktop", "second.desktop"}))
        << "once found, the entry stays in use";
    EXPECT_EQ(unity_.calls,
              (std::vector<std::string>{"count 2", "count_visible 1", "count 3", "count_visible 1",
                                        "count 4", "count_visible 1"}));
}

// A single missing entry point turns the whole launcher off, even for requests that don't need it:
// without the count-visible function, progress isn't set either. When Unity isn't running the
// library still counts as loaded, but no entry is looked up.
TEST_F(LauncherWithFakeUnity, SilentlyOffWhenSomethingIsMissing) {
    struct Case {
        const char* name;
        std::set<std::string> sonames;
        std::set<std::string> missing_symbols;
        bool running;
        Launcher::State state;
    } cases[] = {
        {"no library", {}, {}, true, Launcher::State::Off},
        {"no inspector entry point",
         {"libunity.so.6"},
         {"unity_inspector_get_default"},
         true,
         Launcher::State::Off},
        {"no count-visible entry point",
         {"libunity.so.6"},
         {"unity_launcher_entry_set_count_visible"},
         true,
         Launcher::State::Off},
        {"no lookup entry point",
         {"libunity.so.6"},
         {"unity_launcher_entry_get_for_desktop_id"},
         true,
         Launcher::State::Off},
        {"Unity not running", {"libunity.so.6"}, {}, false, Launcher::State::Loaded},
    };
    for (const Case& c : cases) {
        SetUp();
        unity_.present_sonames = c.sonames;
        unity_.missing_symbols = c.missing_symbols;
        unity_.running = c.running;
        Launcher launcher(fake_loader());
        launcher.set_progress({ProgressStatus::Normal, 50, "brelq.desktop"});
        launcher.set_badge({7, "brelq.desktop"});
        EXPECT_EQ(launcher.state(), c.state) << c.name;
        EXPECT_TRUE(unity_.calls.empty()) << c.name;
        EXPECT_TRUE(unity_.lookups.empty()) << c.name;
        // Taken after two requests, so the third must add no attempt. With no library at all, the
        // three names are tried once and the number stays at 3.
        const size_t tried = unity_.opened.size();
        launcher.set_badge({8, "brelq.desktop"});
        EXPECT_EQ(unity_.opened.size(), tried) << c.name << ": a failed load is not retried";
    }
}

TEST(LauncherOnThisSystem, WithoutLibunityRequestsDoNothing) {
    // Probes the real system for the names the launcher would try. If one opens, the handle is
    // closed again and the test ends as skipped, since the requests below could then reach a real
    // library.
    for (const char* soname : Launcher::kSonames) {
        if (void* library = dlopen(soname, RTLD_LAZY)) {
            dlclose(library);
            GTEST_SKIP() << soname
                         << " is installed here; this case is about a system without libunity";
        }
    }
    // Built without a fake, so it goes through the system's loader.
    Launcher launcher;
    launcher.set_progress({ProgressStatus::Normal, 250, "app.brelq.desktop"});
    launcher.set_progress({ProgressStatus::None, std::nullopt, std::nullopt});
    launcher.set_badge({12, "app.brelq.desktop"});
    launcher.set_badge({std::nullopt, std::nullopt});
    // Off rather than Unloaded shows that a load was attempted and failed, and that the requests,
    // including the empty ones, passed without effect.
    EXPECT_EQ(launcher.state(), Launcher::State::Off);
}

}  // namespace
}  // namespace brelq::window
