// The task runtime keeps its lanes apart: work that fills every worker of one
// lane (commands waiting for a busy main thread) leaves the other lane's
// workers free, and a worker knows which lane it serves.
#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brelq::tasks {
namespace {

using namespace std::chrono_literals;

// Liveness bound only: a free worker takes a task in microseconds.
constexpr auto kPatience = 20s;

struct LaneCase {
    const char* name;
    Lane filled;  // every worker of this lane waits until released
    Lane free;
};

void PrintTo(const LaneCase& c, std::ostream* out) {
    *out << c.name;
}

class TaskRuntimeLanes : public ::testing::TestWithParam<LaneCase> {};

// What the test and the workers share; held by every task, so that a task
// that runs late finds it still there.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t waiting = 0;
    bool released = false;
    std::optional<std::optional<Lane>> free_lane_seen;
    std::vector<std::optional<Lane>> filled_lanes_seen;
};

TEST_P(TaskRuntimeLanes, AFullLaneLeavesTheOtherLanesWorkersFree) {
    const LaneCase& c = GetParam();
    auto board = std::make_shared<Board>();
    for (std::size_t i = 0; i < worker_count(); ++i)
        spawn(
            [board] {
                std::unique_lock lock(board->mutex);
                board->filled_lanes_seen.push_back(current_lane());
                ++board->waiting;
                board->changed.notify_all();
                board->changed.wait(lock, [&] { return board->released; });
                --board->waiting;
                board->changed.notify_all();
            },
            c.filled);

    std::unique_lock lock(board->mutex);
    const bool full =
        board->changed.wait_for(lock, kPatience, [&] { return board->waiting == worker_count(); });
    EXPECT_TRUE(full) << "the lane's workers did not all take a task";
    lock.unlock();
    spawn(
        [board] {
            std::lock_guard lock(board->mutex);
            board->free_lane_seen = current_lane();
            board->changed.notify_all();
        },
        c.free);
    lock.lock();
    const bool ran =
        board->changed.wait_for(lock, kPatience, [&] { return board->free_lane_seen.has_value(); });
    board->released = true;
    board->changed.notify_all();
    EXPECT_TRUE(board->changed.wait_for(lock, kPatience, [&] { return board->waiting == 0; }));

    EXPECT_TRUE(ran) << "the free lane's task waited for the full lane";
    if (ran) {
        EXPECT_EQ(*board->free_lane_seen, std::optional<Lane>(c.free));
    }
    EXPECT_EQ(board->filled_lanes_seen,
              std::vector<std::optional<Lane>>(worker_count(), std::optional<Lane>(c.filled)));
}

INSTANTIATE_TEST_SUITE_P(
    TaskRuntime, TaskRuntimeLanes,
    ::testing::Values(LaneCase{"CommandsFullGeneralFree", Lane::commands, Lane::general},
                      LaneCase{"GeneralFullCommandsFree", Lane::general, Lane::commands}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskRuntime, OtherThreadsServeNoLane) {
    EXPECT_EQ(current_lane(), std::nullopt);
}

}  // namespace
}  // namespace brelq::tasks
