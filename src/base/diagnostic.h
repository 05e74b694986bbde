// Diagnostics on standard error: the shell keeps no log file.
#pragma once

#include <string_view>

namespace brelq {

// Writes `text` (normally one line ending in a newline) to standard error
// with plain write calls, retrying short writes. A failure is ignored: there
// is nothing sensible left to do with a diagnostic that cannot be written.
void write_diagnostic(std::string_view text);

}  // namespace brelq
