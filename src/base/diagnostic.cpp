/*
 * Writes diagnostics straight to standard error and thins out those caused by requests.
 * write_request_diagnostic feeds one process-wide DiagnosticLimiter, whose default writer is
 * write_diagnostic. Under its mutex the limiter either passes a line on or counts it, and a later
 * line or the flush at exit turns the count into a summary.
 */
#include "base/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/no_destructor.h"

namespace brelq {
namespace {

DiagnosticLimiter& request_limiter() {
    // Never destroyed: workers may still write while the process exits.
    static NoDestructor<DiagnosticLimiter> limiter;
    return *limiter;
}

void flush_request_limiter() {
    request_limiter().flush();
}

}  // namespace

void write_diagnostic(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_request_diagnostic(std::string_view line) {
    // The static's initialiser runs once, on the first call from whichever thread, so the flush is
    // registered a single time.
    static const bool flushed_at_exit = std::atexit(&flush_request_limiter) == 0;
    (void)flushed_at_exit;
    request_limiter().write(line);
}

DiagnosticLimiter::DiagnosticLimiter(Clock clock, Writer write,
                                     std::chrono::steady_clock::duration interval)
    : clock_(std::move(clock)), write_(std::move(write)), interval_(interval) {}

void DiagnosticLimiter::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (started_ && now - since_ < interval_) {
        ++held_;
        last_held_ = now;
        return;
    }
    started_ = true;
    if (held_ > 0) {
        // With a 1 s interval and lines at 0.0, 0.2 and 0.9, two are held. A next line at 1.1
        // comes 0.2 after the last, so the summary says 3 in 1.1 s. A next line at 2.5 instead
        // brings a summary of 2 in 0.9 s and is then written itself.
        if (now - last_held_ < interval_) {
            // Still a flood: this line is counted with the others.
            ++held_;
            write_summary_locked(now);
            return;
        }
        // The flood is over: its count, then this line.
        write_summary_locked(last_held_);
    }
    since_ = now;
    write_(line);
}

void DiagnosticLimiter::flush() {
    std::lock_guard lock(mutex_);
    if (held_ > 0)
        write_summary_locked(clock_());
}

bool DiagnosticLimiter::holding() const {
    std::lock_guard lock(mutex_);
    return held_ > 0;
}

// Call with mutex_ held. Moving since_ makes the summary open a new interval, in which further
// lines are held again.
void DiagnosticLimiter::write_summary_locked(std::chrono::steady_clock::time_point now) {
    write_(summary(held_, now - since_));
    held_ = 0;
    since_ = now;
}

std::string DiagnosticLimiter::summary(std::uint64_t count,
                                       std::chrono::steady_clock::duration elapsed) {
    // Tenths of a second, written without the locale's decimal separator.
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    return "brelq-desktop: " + std::to_string(count) +
           (count == 1 ? " more line about requests was" : " more lines about requests were") +
           " held back in the last " + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + " s\n";
}

}  // namespace brelq
