// The task runtime: pools of worker threads, each created on first use, that
// run asynchronous work (asset requests, IPC handling, asynchronous commands).
//
// Work is kept in lanes by purpose, each with workers of its own, so that
// work that waits for the main thread never takes a worker from work that
// does not: while a modal dialog or a slow call holds the main thread,
// waiting commands fill only their own lane and asset requests go on.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace brelq::tasks {

using Task = std::function<void()>;

enum class Lane {
    // Work that never waits for the main thread: asset requests.
    general,
    // Commands, which may wait for the main thread's answer (getters).
    commands,
};

// Queues `task` on the lane's workers. Thread-safe; never blocks on the task.
// Tasks must not throw.
void spawn(Task task, Lane lane = Lane::general);

// Workers each lane has (or will have): one per available processor, limited
// by a cgroup CPU quota when one is set; BRELQ_WORKER_THREADS overrides.
std::size_t worker_count();

// The lane whose worker runs the calling thread; nothing on any other thread.
std::optional<Lane> current_lane();

}  // namespace brelq::tasks
