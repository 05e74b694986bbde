/*
 * Builds the whole report in memory, writes it to standard error and aborts, so no destructors or
 * atexit handlers run.
 */
#include "base/fault.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brelq {

void fault(std::string_view message, SourcePosition where) {
    // Linux thread names take at most 16 bytes with their terminator, so this has room.
    char name[32] = "unnamed";
    pthread_getname_np(pthread_self(), name, sizeof name);
    // On Linux the main thread's id equals the process id.
    const bool is_main = syscall(SYS_gettid) == getpid();
    std::string report;
    report += "\nthread '";
    report += is_main ? "main" : name;
    report += "' (" + std::to_string(syscall(SYS_gettid)) + ") faulted at ";
    report += where.file_name();
    report += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
    report += message;
    report +=
        "\nnote: run the program under gdb (`gdb -ex run --args brelq-desktop`) for a backtrace\n";
    // One write, so that the report is not interleaved with other output.
    (void)!write(STDERR_FILENO, report.data(), report.size());
    std::abort();
}

}  // namespace brelq
