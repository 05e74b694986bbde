// The GTK main thread owns GTK, GDK, WebKit and libsoup objects. Code bound to
// it checks so, in every build: a call from another thread is a programming
// error that ends the process with the fault report.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "base/fault.h"

namespace brelq {

// The process's main thread is the one whose thread id equals the process id.
// Each thread asks the kernel once: the checks sit on every main-thread path,
// and the answer cannot change for a thread.
inline bool on_main_thread() {
    static thread_local const bool main = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return main;
}

// A macro, so that the report names the position of the check.
#define BRELQ_ASSERT_MAIN_THREAD()                                      \
    do {                                                                \
        if (!::brelq::on_main_thread())                                 \
            ::brelq::fault(                                             \
                "called off the main thread: this code belongs to the " \
                "GTK main thread");                                     \
    } while (false)

}  // namespace brelq
