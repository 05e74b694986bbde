// Path-string arithmetic for the `path` command set: POSIX components, the
// two normalisations, and the string operations pages call. Pure C++; every
// function works on the text it is given and touches no file system, except
// `resolve`, which reads the current working directory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace brelq::commands {

enum class ComponentKind { root, current, parent, name };

struct PathComponent {
    ComponentKind kind;
    std::string_view text;  // a view into the parsed path
    std::size_t end;        // offset just after the component in the parsed path
};

// A leading "/" is the root; the rest is split at "/"; empty and "." parts are
// dropped, except a leading "." of a relative path (current directory); ".."
// is a parent; anything else a name.
std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a name.
std::optional<std::string_view> file_name(std::string_view path);

// The text up to the last component (a prefix of `path`); none for "/" and
// for a path without components; empty for a single relative component.
std::optional<std::string_view> parent_path(std::string_view path);

// Appends `piece` as a path: an absolute piece replaces `base`, otherwise a
// "/" separates it from a non-empty base that does not end with one.
void push_path(std::string& base, std::string_view piece);

// The `normalize` command: plain normalisation, "." and ".." kept when they
// normalise to nothing, a trailing "/" or "\" of the input kept as one "/".
std::string normalize(std::string_view path);

// The `join` command: the elements joined with "/" and normalised plainly;
// "." when that leaves nothing. An absolute element does not restart the path.
std::string join(std::span<const std::string> paths);

// The `resolve` command from a given working directory: each element pushed
// onto `working_directory`, then normalised absolutely.
std::string resolve_from(std::string_view working_directory, std::span<const std::string> paths);

// The failure texts of the path commands ({} stands for the system's reason).
inline constexpr std::string_view kNoCurrentDir = "failed to read current dir: {}";
inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";

// The process's working directory, or "failed to read current dir: <reason>".
Expected<std::string> current_dir();

// The `resolve` command: resolve_from(current_dir(), paths).
Expected<std::string> resolve(std::span<const std::string> paths);

// The `dirname` command; "path does not have a parent".
Expected<std::string> dirname(std::string_view path);

// The `extname` command: what follows the last "." of the file name;
// "path does not have an extension" when there is none or it is not UTF-8.
Expected<std::string> extname(std::string_view path);

// The `basename` command: the file name, with `ext` removed once from its end
// when it ends with it; "path does not have a basename".
Expected<std::string> basename(std::string_view path, std::optional<std::string_view> ext);

// The `is_absolute` command.
bool is_absolute(std::string_view path);

}  // namespace brelq::commands
