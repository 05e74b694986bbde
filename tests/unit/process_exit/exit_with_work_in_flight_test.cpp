// The shell ends with exit() from the main thread while workers of the task
// runtime may be in the middle of a request: atexit handlers and static
// destructors run, the workers keep going until the process is gone. What
// they read (the asset table, the context, the permission data) must still
// be there. Under AddressSanitizer a worker that reads a destroyed table
// turns the clean exit into an error report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "acl/authority.h"
#include "acl/manifest.h"
#include "assets/asset_table.h"
#include "base/task_runtime.h"
#include "config/context.h"

namespace brelq {
namespace {

std::atomic<int> busy_workers{0};

// What an asset request and a bridge request read, over and over.
[[noreturn]] void read_shared_data_forever() {
    busy_workers.fetch_add(1);
    for (;;) {
        const auto& assets = assets::embedded_asset_table();
        volatile bool found =
            assets.contains("index.html") && !assets.compressed("index.html").empty();
        const auto& context = config::compiled_context();
        volatile std::size_t label = context.config().windows.at(0).label.size();
        volatile bool denied =
            !acl::compiled_authority().allowed_entries("plugin:window|start_dragging");
        volatile std::size_t manifests = acl::builtin_manifests().size();
        (void)found, (void)label, (void)denied, (void)manifests;
    }
}

void exit_while_workers_read() {
    // Registered before the shared data is built, so it runs after any
    // destructor of that data: it stands for the rest of a real exit (other
    // handlers, flushing) and gives a worker that read freed memory the time
    // to finish its sanitizer report before the process is gone.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    setenv("BRELQ_WORKER_THREADS", "4", 1);
    for (std::size_t i = 0; i < tasks::worker_count(); ++i)
        tasks::spawn(read_shared_data_forever);
    while (busy_workers.load() < static_cast<int>(tasks::worker_count()))
        std::this_thread::yield();
    std::exit(0);
}

TEST(ProcessExit, WorkersReadingSharedDataDoNotOutliveIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 2; ++round)
        EXPECT_EXIT(exit_while_workers_read(), ::testing::ExitedWithCode(0), "")
            << "round " << round;
}

}  // namespace
}  // namespace brelq
