// Unrecoverable faults: a short report on standard error, then SIGABRT.
// There is no unwinding and no cleanup.
#pragma once

#include <source_location>
#include <string_view>

namespace brelq {

// Writes the report (a header line naming the thread, its id and the source
// position; the message line; a note on getting a backtrace) and aborts.
[[noreturn]] void fault(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace brelq
