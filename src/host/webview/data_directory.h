// Where a web view's persistent data lives.
#pragma once

#include <cstddef>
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

// Makes the web data in `directory` the user's own: the directory mode 0700
// and the cookie file "cookies" in it, which holds the user's sign-ins, mode
// 0600, for what is there already (WebKit creates the cookie file later,
// inside the private directory). Contents are not touched. A cookie file
// that is a symbolic link or not a regular file is left alone, and so is
// what cannot be changed (a read-only mount, someone else's file): the data
// room check reports a directory the shell cannot use.
void make_web_data_private(const std::string& directory);

// Whether WebKit can keep its data in an existing directory.
enum class DataRoom {
    writable,
    not_writable,  // read-only file system, no permission, ...: nothing is written
    full,          // files can be created but not filled
};

struct DataRoomCheck {
    DataRoom room = DataRoom::writable;
    int error = 0;  // the errno of the step that failed
};

// Writes `bytes` to a new file in `directory` and removes it again.
DataRoomCheck check_data_room(const std::string& directory, std::size_t bytes);

// The line (with its newline) the shell writes on standard error about the
// web data directory `directory`; empty when it is writable.
std::string data_room_warning(const std::string& directory, const DataRoomCheck& check);

}  // namespace brelq::webview
