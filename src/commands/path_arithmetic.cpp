/*
 * Splits POSIX path text into components and builds the path operations on that one split.
 * path_components gives views and end offsets; file_name and parent_path read its last entries,
 * and normalize_with replays it into a new string. The two normalisations differ only in how a
 * name is appended: normalize and join add it as text, resolve_from goes through push_path. Views
 * handed out point into the caller's text, which must outlive them.
 */
#include "commands/path_arithmetic.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "assets/text.h"

namespace brelq::commands {
namespace {

// The backslash counts as an ending here although path_components splits only at "/", so plain
// normalisation turns `a\/b` into `a\b`.
bool ends_with_separator_or_backslash(std::string_view text) {
    return text.ends_with('/') || text.ends_with('\\');
}

// Walks the components of `path`; `append_name` adds a name to the result.
template <class AppendName>
std::string normalize_with(std::string_view path, AppendName append_name) {
    std::string result;
    for (const PathComponent& component : path_components(path)) {
        switch (component.kind) {
            case ComponentKind::root:
                result = "/";
                break;
            case ComponentKind::current:
                break;
            case ComponentKind::parent:
                // The parent is a prefix of `result`, so cutting to its size drops the last
                // component. An empty result or "/" has no parent and ".." vanishes: "/../a" gives
                // "/a" and "../a" gives "a".
                if (auto parent = parent_path(result))
                    result.resize(parent->size());
                break;
            case ComponentKind::name:
                append_name(result, component.text);
                break;
        }
    }
    return result;
}

// Plain normalisation: names are appended as text, so an absolute piece in
// the middle never restarts the path.
std::string normalize_plain(std::string_view path) {
    return normalize_with(path, [](std::string& result, std::string_view name) {
        // After the root the result already ends with "/", so a second one would make "//a".
        if (!result.empty() && !ends_with_separator_or_backslash(result))
            result += '/';
        result += name;
    });
}

// Absolute normalisation: names are pushed as path components.
std::string normalize_absolute(std::string_view path) {
    // A name from path_components holds no "/", so push_path never replaces the result here. Only
    // "/" counts as an ending for it: `/a\/b` keeps its "/", unlike in the plain form.
    return normalize_with(
        path, [](std::string& result, std::string_view name) { push_path(result, name); });
}

}  // namespace

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> components;
    std::size_t body = 0;
    if (path.starts_with('/')) {
        components.push_back({ComponentKind::root, path.substr(0, 1), 1});
        body = 1;
    } else if (path == "." || path.starts_with("./")) {
        components.push_back({ComponentKind::current, path.substr(0, 1), 1});
        body = 1;
    }
    // "/a//b/.." yields root, "a", "b" and ".." with ends 1, 2, 5 and 8; the empty part at 3 is
    // dropped. For "./a" the scan starts on the "/", which gives one more empty part to drop.
    while (body < path.size()) {
        std::size_t stop = path.find('/', body);
        if (stop == std::string_view::npos)
            stop = path.size();
        const std::string_view part = path.substr(body, stop - body);
        if (part == "..")
            components.push_back({ComponentKind::parent, part, stop});
        else if (!part.empty() && part != ".")
            components.push_back({ComponentKind::name, part, stop});
        body = stop + 1;
    }
    return components;
}

std::optional<std::string_view> file_name(std::string_view path) {
    const auto components = path_components(path);
    // "a/" still has the name "a", while "/", "." and "a/.." have none.
    if (components.empty() || components.back().kind != ComponentKind::name)
        return std::nullopt;
    return components.back().text;
}

std::optional<std::string_view> parent_path(std::string_view path) {
    const auto components = path_components(path);
    if (components.empty() || components.back().kind == ComponentKind::root)
        return std::nullopt;
    // The parent of "a" is an empty text, not none; this lets normalize_with shrink "a/.." to
    // nothing.
    if (components.size() == 1)
        return path.substr(0, 0);
    // Whatever lies between the two last components ("//", "/./") goes with
    // the last one.
    return path.substr(0, components[components.size() - 2].end);
}

void push_path(std::string& base, std::string_view piece) {
    if (piece.starts_with('/')) {
        base.assign(piece);
        return;
    }
    // An empty base gets no "/", which would make a relative piece absolute.
    if (!base.empty() && !base.ends_with('/'))
        base += '/';
    base += piece;
}

std::string normalize(std::string_view path) {
    std::string result = assets::utf8_lossy(normalize_plain(path));
    // These two inputs normalise to nothing, so the input itself is the answer.
    if (result.empty() && (path == "." || path == ".."))
        return std::string(path);
    // Normalising drops a final "/", so it is put back here: "a/b/" becomes "a/b" and then "a/b/"
    // again.
    if (ends_with_separator_or_backslash(path))
        result += '/';
    return result;
}

// The separators are added first and normalising removes the surplus: ["a", "/b", "..", "c"]
// becomes "a//b/../c/" and then "a/c".
std::string join(std::span<const std::string> paths) {
    std::string joined;
    for (const std::string& piece : paths) {
        joined += piece;
        // An empty element adds nothing, so [""] joins to "." and not to "/".
        if (!piece.empty() && !ends_with_separator_or_backslash(piece))
            joined += '/';
    }
    std::string result = assets::utf8_lossy(normalize_plain(joined));
    if (result.empty())
        return ".";
    return result;
}

// An absolute piece discards what came before it: from "/w", ["a", "/b", "../c"] goes through
// "/w/a", "/b" and "/b/../c" to "/c". With no pieces the answer is the normalised working
// directory.
std::string resolve_from(std::string_view working_directory, std::span<const std::string> paths) {
    std::string path(working_directory);
    for (const std::string& piece : paths)
        push_path(path, piece);
    return normalize_absolute(path);
}

Expected<std::string> current_dir() {
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    // glibc sizes the buffer itself when given none.
    std::unique_ptr<char, FreeDeleter> buffer(::getcwd(nullptr, 0));
    if (!buffer) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        return unexpected("failed to read current dir: " +
                          std::error_code(error, std::generic_category()).message() +
                          " (os error " + std::to_string(error) + ")");
    }
    return std::string(buffer.get());
}

Expected<std::string> resolve(std::span<const std::string> paths) {
    // Read even when an absolute element would replace it, so a failure here fails the command for
    // such paths too.
    auto working_directory = current_dir();
    if (!working_directory)
        return unexpected(std::move(working_directory).error());
    return resolve_from(*working_directory, paths);
}

Expected<std::string> dirname(std::string_view path) {
    auto parent = parent_path(path);
    if (!parent)
        return unexpected(std::string(kNoParent));
    return std::string(*parent);
}

Expected<std::string> extname(std::string_view path) {
    const auto name = file_name(path);
    // A path without a file name is treated like a name without a dot. In "a.tar.gz" the last dot
    // counts, giving "gz".
    const std::size_t dot = name ? name->rfind('.') : std::string_view::npos;
    // No dot, or only a leading one (".bashrc"): no extension.
    if (dot == std::string_view::npos || dot == 0)
        return unexpected(std::string(kNoExtension));
    const std::string_view extension = name->substr(dot + 1);
    if (assets::utf8_lossy(extension) != extension)
        return unexpected(std::string(kNoExtension));
    return std::string(extension);
}

Expected<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
    const auto name = file_name(path);
    if (!name)
        return unexpected(std::string(kNoBasename));
    std::string result = assets::utf8_lossy(*name);
    // `ext` is matched as plain text, dot included: "a.txt" loses ".txt" to become "a", but loses
    // "txt" to become "a.". The test also keeps the subtraction from going below zero.
    if (ext && result.ends_with(*ext))
        result.resize(result.size() - ext->size());
    return result;
}

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

}  // namespace brelq::commands
