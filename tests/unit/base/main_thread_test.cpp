// Main-thread checks stop the process with the fault report in every build,
// not only where assert() is compiled in.
#include "base/main_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace brelq {
namespace {

void check_on_a_thread_named(const char* name) {
    std::thread worker([name] {
        pthread_setname_np(pthread_self(), name);
        BRELQ_ASSERT_MAIN_THREAD();
    });
    worker.join();
}

TEST(MainThreadCheck, PassesOnTheMainThread) {
    EXPECT_TRUE(on_main_thread());
    BRELQ_ASSERT_MAIN_THREAD();
}

TEST(MainThreadCheck, OffTheMainThreadWritesTheFaultReportAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The header names the thread and the check's position; the message line
    // says what went wrong.
    EXPECT_EXIT(
        check_on_a_thread_named("off-main"), ::testing::KilledBySignal(SIGABRT),
        "thread 'off-main' \\([0-9]+\\) faulted at [^\n]*main_thread_test\\.cpp:[0-9]+:[0-9]+:\n"
        "[^\n]*main thread");
}

}  // namespace
}  // namespace brelq
