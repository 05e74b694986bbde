/*
 * Runs queued tasks on detached worker threads, with a separate queue and set of workers for each
 * lane. spawn() finds the lane's pool, which is built on first use, and pushes the task; a waiting
 * worker wakes, takes the oldest task and runs it. Both pools take their size from worker_count(),
 * computed once per process, and each worker records its lane in a thread-local that
 * current_lane() reads.
 */
#include "base/task_runtime.h"

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brelq::tasks {
namespace {

// Returns 0 for no limit, also when the file cannot be read. A fractional quota rounds up: "150000
// 100000" is 1.5 processors and gives 2.
std::size_t cgroup_cpu_limit() {
    // cgroup v2: "max 100000" (no quota) or "<quota> <period>".
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    const double cpus = std::stod(quota) / static_cast<double>(period);
    return cpus > 0 ? static_cast<std::size_t>(std::ceil(cpus)) : 0;
}

std::size_t compute_worker_count() {
    if (const char* v = std::getenv("BRELQ_WORKER_THREADS")) {
        // Text without a leading number parses as 0 and is ignored like zero or a negative; a
        // positive value skips the affinity and quota checks.
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0)
            return static_cast<std::size_t>(n);
    }
    std::size_t n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = static_cast<std::size_t>(CPU_COUNT(&set));
    if (n == 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    // The quota can only lower the count: 8 usable processors with a limit of 2 give 2 workers.
    if (const std::size_t limit = cgroup_cpu_limit(); limit > 0 && limit < n)
        n = limit;
    return n;
}

thread_local std::optional<Lane> this_threads_lane;

class WorkerPool {
  public:
    WorkerPool(Lane lane, std::size_t workers, const char* thread_name) {
        for (std::size_t i = 0; i < workers; ++i) {
            threads_.emplace_back([this, lane] {
                // Set before the loop starts, so that the first task already sees its lane.
                this_threads_lane = lane;
                work();
            });
            // Naming must come before detach(), after which the thread object no longer holds a
            // handle. Linux limits names to 15 characters.
            pthread_setname_np(threads_.back().native_handle(), thread_name);
        }
        // Workers live as long as the process; the process ends with exit()
        // while they wait or work. They own nothing, and the process-wide
        // data they read is never destroyed (base/no_destructor.h).
        for (auto& t : threads_)
            t.detach();
    }

    void push(Task task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                // The predicate is checked again under the lock, which covers spurious wakeups and
                // tasks pushed before this worker began to wait.
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs with the mutex released, so other workers can take tasks meanwhile and a task
            // may itself call spawn().
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    std::vector<std::thread> threads_;
};

// Created on first use; intentionally never destroyed (see above).
WorkerPool& pool(Lane lane) {
    switch (lane) {
        case Lane::commands: {
            static WorkerPool* commands = new WorkerPool(lane, worker_count(), "brelq-command");
            return *commands;
        }
        case Lane::general:
            break;
    }
    static WorkerPool* general = new WorkerPool(Lane::general, worker_count(), "brelq-worker");
    return *general;
}

}  // namespace

std::size_t worker_count() {
    static const std::size_t n = compute_worker_count();
    return n;
}

void spawn(Task task, Lane lane) {
    pool(lane).push(std::move(task));
}

std::optional<Lane> current_lane() {
    return this_threads_lane;
}

}  // namespace brelq::tasks
