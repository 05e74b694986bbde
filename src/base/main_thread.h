// The GTK main thread owns GTK, GDK, WebKit and libsoup objects. Code bound to
// it asserts so.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>

namespace brelq {

// The process's main thread is the one whose thread id equals the process id.
inline bool on_main_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

#define BRELQ_ASSERT_MAIN_THREAD() assert(::brelq::on_main_thread())

}  // namespace brelq
