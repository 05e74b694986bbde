// Where a web view's persistent data lives.
#pragma once

#include <string>

#include "base/expected.h"

namespace brelq::webview {

// The user's local data directory: $XDG_DATA_HOME when it holds an absolute
// path, otherwise $HOME/.local/share.
std::string user_data_directory();

// The default web data directory: the identifier joined to the user's local
// data directory.
std::string default_data_directory(const std::string& identifier);

// Creates `path` with all missing parents (mode 0777 before the umask).
// Fails with the I/O error's text.
Status<> ensure_directory(const std::string& path);

}  // namespace brelq::webview
