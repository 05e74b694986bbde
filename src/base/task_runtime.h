// The task runtime: a pool of worker threads, created on first use, that runs
// asynchronous work (asset requests, IPC handling, asynchronous commands).
#pragma once

#include <cstddef>
#include <functional>

namespace brelq::tasks {

using Task = std::function<void()>;

// Queues `task` on the worker pool. Thread-safe; never blocks on the task.
// Tasks must not throw.
void spawn(Task task);

// Workers the pool has (or will have): one per available processor, limited
// by a cgroup CPU quota when one is set; BRELQ_WORKER_THREADS overrides.
std::size_t worker_count();

}  // namespace brelq::tasks
