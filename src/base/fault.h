// Unrecoverable faults: a short report on standard error, then SIGABRT.
// There is no unwinding and no cleanup.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace brelq {

// Where a fault was raised. std::source_location where the standard library
// offers it; clang before 15 with libstdc++ (the fuzzing build) lacks the
// builtin it needs, so the same fields come from the older builtins there.
#if defined(__cpp_lib_source_location)
using SourcePosition = std::source_location;
#else
struct SourcePosition {
    static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) {
        SourcePosition position;
        position.file_ = file;
        position.line_ = line;
        position.column_ = column;
        return position;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr std::uint_least32_t line() const { return line_; }
    constexpr std::uint_least32_t column() const { return column_; }

  private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
#endif

// Writes the report (a header line naming the thread, its id and the source
// position; the message line; a note on getting a backtrace) and aborts.
[[noreturn]] void fault(std::string_view message, SourcePosition where = SourcePosition::current());

}  // namespace brelq
