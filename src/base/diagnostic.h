// Diagnostics on standard error: the shell keeps no log file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace brelq {

// Writes `text` (normally one line ending in a newline) to standard error
// with plain write calls, retrying short writes. A failure is ignored: there
// is nothing sensible left to do with a diagnostic that cannot be written.
void write_diagnostic(std::string_view text);

// Writes a line that a page's request caused (a wrong invoke key, say)
// through the process's one DiagnosticLimiter: a page can send thousands of
// requests a second, and standard error must not become its megaphone. Any
// thread. A count still held back when the process exits is written then.
void write_request_diagnostic(std::string_view line);

// Keeps a flood of lines down to a trickle. A line is written as it is when
// none was written within the interval; the lines that follow it within the
// interval are held back and counted. The first line that comes once the
// interval has passed writes one summary line saying how many were held
// back: while the flood goes on it is counted in that summary itself, after
// a quiet interval it is written after the summary. So a steady flood writes
// its first line and then at most one summary line per interval, and every
// line is either written or counted. Any thread.
class DiagnosticLimiter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Writer = std::function<void(std::string_view)>;

    // `clock` and `write` stand in for the steady clock and standard error
    // in tests.
    explicit DiagnosticLimiter(
        Clock clock = &std::chrono::steady_clock::now, Writer write = &write_diagnostic,
        std::chrono::steady_clock::duration interval = std::chrono::seconds(1));

    void write(std::string_view line);
    // Writes the summary of what is held back, if anything is.
    void flush();
    // Whether anything is held back.
    bool holding() const;

    // "brelq-desktop: 41 more lines about requests were held back in the
    // last 1.0 s\n" (`elapsed` in tenths of a second, cut short).
    static std::string summary(std::uint64_t count, std::chrono::steady_clock::duration elapsed);

  private:
    void write_summary_locked(std::chrono::steady_clock::time_point now);

    Clock clock_;
    Writer write_;
    std::chrono::steady_clock::duration interval_;
    mutable std::mutex mutex_;
    bool started_ = false;
    // The last line or summary written, and the last line held back.
    std::chrono::steady_clock::time_point since_{};
    std::chrono::steady_clock::time_point last_held_{};
    std::uint64_t held_ = 0;
};

}  // namespace brelq
