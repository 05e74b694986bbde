// Process-wide preparation before the application starts.
#include "app/process_setup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/webview/web_context_store.h"

namespace brelq::app {
namespace {

// Opens fds 0-2 on /dev/null when they are closed, so that nothing the shell
// opens later lands on them by accident.
void reopen_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd)
                std::abort();
        }
    }
}

uintptr_t g_stack_guard_low = 0;
uintptr_t g_stack_guard_high = 0;

void on_segv(int, siginfo_t* info, void*) {
    const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (addr >= g_stack_guard_low && addr < g_stack_guard_high) {
        static const char msg[] =
            "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        signal(SIGABRT, SIG_DFL);
        abort();
    }
    // Not a stack overflow: let the default action happen when the faulting
    // instruction runs again.
    signal(SIGSEGV, SIG_DFL);
}

// Reports a main-thread stack overflow instead of a bare segmentation fault.
void install_stack_overflow_detection() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* stack_addr = nullptr;
    size_t stack_size = 0;
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    const uintptr_t low = reinterpret_cast<uintptr_t>(stack_addr);
    const long page = sysconf(_SC_PAGESIZE);
    g_stack_guard_low = low - 16 * page;
    g_stack_guard_high = low + page;

    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_segv;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
}

}  // namespace

void prepare_process(RemoteInspector inspector) {
    reopen_standard_fds();
    signal(SIGPIPE, SIG_IGN);
    install_stack_overflow_detection();
    // WebKit starts its inspector server when the first web context reads
    // these, and its own processes inherit them.
    if (inspector == RemoteInspector::off) {
        unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
        if (!webview::automation_requested())
            unsetenv("WEBKIT_INSPECTOR_SERVER");
    }
}

}  // namespace brelq::app
