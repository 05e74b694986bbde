/*
 * Finds one user directory in the text it is given, in a single pass over the lines. A line is cut
 * at its "=", compared by key, stripped of its quotes and then judged by the prefix of its value;
 * one that fails a step is skipped, not reported. Unescaping comes last, so prefixes are matched
 * on the raw text.
 */
#include "commands/user_dirs.h"

#include "commands/path_arithmetic.h"

namespace brelq::commands {
namespace {

std::string_view trim_blank(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The file is written by a tool that escapes with backslashes; a backslash at
// the very end escapes nothing and is dropped.
std::string shell_unescape(std::string_view escaped) {
    std::string result;
    result.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\') {
            if (++i < escaped.size())
                result += escaped[i];
        } else {
            result += escaped[i];
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> find_user_dir(std::string_view file_text, std::string_view name,
                                         const std::optional<std::string>& home) {
    const std::string wanted_key = "XDG_" + std::string(name) + "_DIR";
    constexpr std::string_view kHomePrefix = "$HOME/";
    std::size_t line_start = 0;
    // The inclusive bound adds an empty line after a final newline, which has no "=" and is
    // skipped. After the last line `line_start` is size + 1, which ends the loop.
    while (line_start <= file_text.size()) {
        std::size_t line_end = file_text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = file_text.size();
        const std::string_view line = file_text.substr(line_start, line_end - line_start);
        // Must come before the checks below, whose `continue` would otherwise read the same line
        // for ever.
        line_start = line_end + 1;

        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (trim_blank(line.substr(0, equals)) != wanted_key)
            continue;
        const std::string_view quoted = trim_blank(line.substr(equals + 1));
        // A lone quote both starts and ends with a quote; without the size check, `size() - 2`
        // would wrap round.
        if (quoted.size() < 2 || !quoted.starts_with('"') || !quoted.ends_with('"'))
            continue;
        const std::string_view value = quoted.substr(1, quoted.size() - 2);

        if (value == kHomePrefix)
            return std::nullopt;  // the xdg-user-dirs way of disabling a directory
        if (value.starts_with(kHomePrefix)) {
            if (!home)
                continue;
            std::string path = *home;
            push_path(path, shell_unescape(value.substr(kHomePrefix.size())));
            return path;
        }
        if (value.starts_with('/'))
            return shell_unescape(value);
    }
    // The caller cannot tell this from a disabled directory.
    return std::nullopt;
}

}  // namespace brelq::commands
