/*
 * Exercises the table that keeps shared resources under drawn ids, the drawing of those ids, and
 * the group of tables held per web view, per window and for the application. Scripted or constant
 * id sources make collisions and error texts predictable; the other tests use the default source
 * and rely on the id that add returns. A counting resource records its close actions, and the
 * tests keep their own shared pointer to it so that the count can be read after the table has let
 * go. The group's close searches web view, window and application in that order and stops at the
 * first match.
 */
#include "commands/resource_table.h"

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

// A resource that counts how often its close action ran.
class CountingResource : public Resource {
  public:
    explicit CountingResource(ResourceKind kind = ResourceKind::menu) : kind_(kind) {}
    ResourceKind kind() const override { return kind_; }
    void close() override { ++closed; }
    // A plain integer is enough because these resources are closed on the test's own thread.
    int closed = 0;

  private:
    ResourceKind kind_;
};

// Differs from CountingResource in type and kind, which makes it the wrong type to ask for in the
// lookup test. It keeps the base class's close action.
class OtherResource : public Resource {
  public:
    ResourceKind kind() const override { return ResourceKind::tray_icon; }
};

// Hands out the ids in `script` in order and counts the draws.
struct ScriptedIds {
    std::vector<ResourceId> script;
    // Shared rather than copied, so draws made through the source held by a table show up in the
    // test's own object.
    std::shared_ptr<std::size_t> draws = std::make_shared<std::size_t>(0);
    ResourceIdSource source() const {
        // at() throws once the script is used up, so a table that draws more often than planned
        // fails the test instead of reading past the end.
        return [script = script, draws = draws] { return script.at((*draws)++); };
    }
};

TEST(CommandsResourceTable, StoresUnderTheDrawnId) {
    ScriptedIds ids{{7}};
    ResourceTable table(ids.source());
    auto resource = std::make_shared<CountingResource>();
    EXPECT_EQ(table.add(resource), 7u);
    EXPECT_EQ(table.get(7), resource);
    EXPECT_EQ(table.get(8), nullptr);
}

// The first add takes 7. The second draws 7 twice, finds it occupied both times and settles on 9,
// which makes four draws for two entries.
TEST(CommandsResourceTable, RedrawsOnCollision) {
    ScriptedIds ids{{7, 7, 7, 9}};
    ResourceTable table(ids.source());
    EXPECT_EQ(table.add(std::make_shared<CountingResource>()), 7u);
    EXPECT_EQ(table.add(std::make_shared<CountingResource>()), 9u);
    EXPECT_EQ(*ids.draws, 4u);
    EXPECT_EQ(table.size(), 2u);
}

TEST(CommandsResourceTable, GetAsChecksTheKind) {
    ScriptedIds ids{{7}};
    ResourceTable table(ids.source());
    table.add(std::make_shared<CountingResource>());
    EXPECT_TRUE(table.get_as<CountingResource>(7));
    // Id 7 exists but holds another type. The caller gets the same message as for an unknown id,
    // so the text does not reveal which of the two happened.
    const auto wrong_kind = table.get_as<OtherResource>(7);
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error(), "The resource id 7 is invalid.");
    // The largest 32-bit value, which would come out as -1 if the message were built from a signed
    // number.
    const auto absent = table.get_as<CountingResource>(4294967295u);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "The resource id 4294967295 is invalid.");
}

TEST(CommandsResourceTable, CloseRunsTheCloseActionOnce) {
    ResourceTable table;
    auto resource = std::make_shared<CountingResource>();
    const ResourceId id = table.add(resource);
    EXPECT_TRUE(table.close(id));
    // The first close already removed the entry, so the second finds nothing and must not run the
    // action again.
    EXPECT_FALSE(table.close(id));
    EXPECT_EQ(resource->closed, 1);
    EXPECT_EQ(table.get(id), nullptr);
}

TEST(CommandsResourceTable, ClosedResourceStaysAliveForItsOtherUsers) {
    ResourceTable table;
    auto user = std::make_shared<CountingResource>();
    const std::weak_ptr<CountingResource> watch = user;
    // Moving the pointer in leaves the table as sole owner; the weak pointer was taken beforehand
    // because the moved-from one is empty. get then raises the count to 2, and close brings it
    // down to 1, held by still_used.
    const ResourceId id = table.add(std::move(user));
    const auto still_used = table.get(id);  // e.g. an icon set on a window
    table.close(id);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(still_used.use_count(), 1);
}

// A close action that uses its own table would deadlock if it ran under the
// table's lock.
class ReentrantResource : public Resource {
  public:
    explicit ReentrantResource(ResourceTable& table) : table_(table) {}
    ResourceKind kind() const override { return ResourceKind::submenu; }
    // Keeps the id of the new entry so the test can look it up once the outer close has returned.
    void close() override { added = table_.add(std::make_shared<OtherResource>()); }
    ResourceId added = 0;

  private:
    ResourceTable& table_;
};

// Finding the entry added during close shows that the nested call completed and that the outer
// close did not drop it.
TEST(CommandsResourceTable, CloseActionRunsOutsideTheLock) {
    ResourceTable table;
    auto resource = std::make_shared<ReentrantResource>(table);
    table.close(table.add(resource));
    EXPECT_NE(table.get(resource->added), nullptr);
}

TEST(CommandsResourceTable, ClearClosesEverything) {
    ResourceTable table;
    auto a = std::make_shared<CountingResource>();
    auto b = std::make_shared<CountingResource>();
    table.add(a);
    table.add(b);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(a->closed, 1);
    EXPECT_EQ(b->closed, 1);
}

TEST(CommandsResourceTable, ConcurrentAddsGetDistinctIds) {
    ResourceTable table;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own list.
    std::vector<std::vector<ResourceId>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(table.add(std::make_shared<OtherResource>()));
        });
    }
    // All threads must be finished before their lists are read without a lock.
    for (auto& thread : threads)
        thread.join();
    std::set<ResourceId> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    // Four threads with 500 adds each make 2000 ids. A repeated id would shrink the set, and a
    // lost or overwritten entry would make the table smaller than the set.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(table.size(), distinct.size());
}

// ---------------------------------------------------------------------------
// Ids

TEST(CommandsResourceId, NativeByteOrderOfFourBytes) {
    const RandomFill fixed = [](std::span<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i + 1);
        return true;
    };
    const std::uint8_t expected_bytes[4] = {1, 2, 3, 4};
    ResourceId expected;
    // Copying the bytes gives the expected number on any machine: 1, 2, 3, 4 read as 67305985 on a
    // little-endian one.
    std::memcpy(&expected, expected_bytes, 4);
    EXPECT_EQ(random_resource_id(fixed), expected);
}

TEST(CommandsResourceId, FailingRandomSourceEndsTheProcess) {
    // Starts the test program anew for the child process instead of continuing from a bare fork,
    // which would carry over locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RandomFill failing = [](std::span<std::uint8_t>) { return false; };
    EXPECT_DEATH(random_resource_id(failing), "failed to get random bytes");
}

TEST(CommandsResourceId, TheSystemSourceFillsFourBytes) {
    std::uint8_t bytes[4] = {};
    // Only the success result is checked, since any byte values, zeros included, are valid random
    // output.
    EXPECT_TRUE(getrandom_fill(bytes));
}

// ---------------------------------------------------------------------------
// The tables of web views, windows and the application

class CommandsResourceTables : public ::testing::Test {
  protected:
    ResourceTables tables_;
};

TEST_F(CommandsResourceTables, OneTablePerLabel) {
    EXPECT_EQ(tables_.webview("main"), tables_.webview("main"));
    EXPECT_NE(tables_.webview("main"), tables_.webview("other"));
    // Web views and windows have separate sets of tables, so an equal label does not make them
    // share one.
    EXPECT_NE(tables_.webview("main"), tables_.window("main"));
}

TEST_F(CommandsResourceTables, CloseLooksInTheWebViewFirst) {
    auto in_webview = std::make_shared<CountingResource>();
    const ResourceId id = tables_.webview("main")->add(in_webview);
    EXPECT_TRUE(tables_.close("main", "main", id));
    EXPECT_EQ(in_webview->closed, 1);
}

TEST_F(CommandsResourceTables, CloseFallsBackToTheWindowThenTheApplication) {
    auto in_window = std::make_shared<CountingResource>();
    auto in_application = std::make_shared<CountingResource>();
    const ResourceId window_id = tables_.window("main")->add(in_window);
    const ResourceId application_id = tables_.application().add(in_application);
    EXPECT_TRUE(tables_.close("main", "main", window_id));
    EXPECT_TRUE(tables_.close("main", "main", application_id));
    EXPECT_EQ(in_window->closed, 1);
    EXPECT_EQ(in_application->closed, 1);
}

// The id exists, but under a label that was not named in the call, and is reported exactly like an
// unknown one.
TEST_F(CommandsResourceTables, CloseDoesNotReachAnotherWebViewsTable) {
    const ResourceId id = tables_.webview("other")->add(std::make_shared<CountingResource>());
    const auto closed = tables_.close("main", "main", id);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "The resource id " + std::to_string(id) + " is invalid.");
}

TEST_F(CommandsResourceTables, CloseTwiceFailsTheSecondTime) {
    const ResourceId id = tables_.webview("main")->add(std::make_shared<CountingResource>());
    EXPECT_TRUE(tables_.close("main", "main", id));
    const auto second = tables_.close("main", "main", id);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "The resource id " + std::to_string(id) + " is invalid.");
}

// Ids are unique within one table only.
TEST(CommandsResourceTablesSameId, ClosesTheWebViewsResourceFirst) {
    // Every table draws 7, so each may receive only one resource here: a second add to the same
    // table would keep drawing an occupied id without end.
    ResourceTables tables([] { return ResourceId{7}; });
    auto in_webview = std::make_shared<CountingResource>();
    auto in_application = std::make_shared<CountingResource>();
    ASSERT_EQ(tables.webview("main")->add(in_webview), 7u);
    ASSERT_EQ(tables.application().add(in_application), 7u);
    EXPECT_TRUE(tables.close("main", "main", 7));
    EXPECT_EQ(in_webview->closed, 1);
    EXPECT_EQ(in_application->closed, 0);
    // The web view no longer holds 7, so the same call now passes on to the application's table.
    EXPECT_TRUE(tables.close("main", "main", 7));
    EXPECT_EQ(in_application->closed, 1);
}

TEST_F(CommandsResourceTables, ClearEmptiesEveryTable) {
    auto a = std::make_shared<CountingResource>();
    auto b = std::make_shared<CountingResource>();
    auto c = std::make_shared<CountingResource>();
    tables_.webview("main")->add(a);
    tables_.window("main")->add(b);
    tables_.application().add(c);
    tables_.clear();
    EXPECT_EQ(tables_.webview("main")->size(), 0u);
    EXPECT_EQ(tables_.window("main")->size(), 0u);
    EXPECT_EQ(tables_.application().size(), 0u);
    EXPECT_EQ(a->closed + b->closed + c->closed, 3);
}

TEST_F(CommandsResourceTables, RemovingAWebViewEmptiesItsTable) {
    auto resource = std::make_shared<CountingResource>();
    // Holding the old table keeps its address in use, so the final comparison cannot be fooled by
    // a new table allocated at the same place.
    const auto table = tables_.webview("gone");
    table->add(resource);
    tables_.remove_webview("gone");
    EXPECT_EQ(resource->closed, 1);
    EXPECT_NE(tables_.webview("gone"), table);
}

}  // namespace
}  // namespace brelq::commands
