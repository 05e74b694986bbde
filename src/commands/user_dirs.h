// The xdg-user-dirs file ("user-dirs.dirs"): which line names a user
// directory such as DOWNLOAD or MUSIC, and what its value means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelq::commands {

// The directory that `file_text` gives for NAME (as in "XDG_NAME_DIR").
// Lines are split at the first "="; the key, with spaces and tabs around it
// removed, must be exactly "XDG_" NAME "_DIR"; the value, likewise trimmed,
// must be in double quotes. Inside the quotes "$HOME/" alone disables the
// directory (later lines for it do not count), "$HOME/rest" is `home` joined
// with rest, "/..." is taken as it is, anything else is ignored; a backslash
// makes the next character literal. The first line that matches and has a
// usable value (or disables) wins. A "$HOME/rest" value is not usable when
// `home` is absent.
std::optional<std::string> find_user_dir(std::string_view file_text, std::string_view name,
                                         const std::optional<std::string>& home);

}  // namespace brelq::commands
