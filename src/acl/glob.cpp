/*
 * Matches labels against glob patterns in one iterative scan, and checks patterns beforehand for
 * bracket sets that never close. The matcher and the checker read a set through the same helper,
 * so they agree on where it ends and on what counts as unterminated. No state outlives a call.
 */
#include "acl/glob.h"

#include <optional>
#include <string>

namespace brelq::acl {
namespace {

struct BracketMatch {
    bool matched;
    std::size_t end;  // index just past the closing "]"
};

// Matches `c` against the bracket set that opens at pattern[open]; nothing when
// the set is unterminated. A "]" right after "[" or "[!" belongs to the set.
std::optional<BracketMatch> match_bracket(std::string_view pattern, std::size_t open, char c) {
    std::size_t i = open + 1;
    bool negated = false;
    if (i < pattern.size() && pattern[i] == '!') {
        negated = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    // `first` lets a leading "]" be a member: "[]a]" holds "]" and "a", while "[]" runs off the
    // end and counts as unterminated.
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const auto lo = static_cast<unsigned char>(pattern[i]);
        // A range needs a character other than "]" after the "-", so in "[a-]" the "-" is a plain
        // member. A reversed range such as "[z-a]" matches nothing.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const auto hi = static_cast<unsigned char>(pattern[i + 2]);
            const auto uc = static_cast<unsigned char>(c);
            if (lo <= uc && uc <= hi) {
                matched = true;
            }
            i += 3;
        } else {
            if (static_cast<unsigned char>(c) == lo) {
                matched = true;
            }
            ++i;
        }
    }
    if (i >= pattern.size()) {
        return std::nullopt;
    }
    return BracketMatch{matched != negated, i + 1};
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view label) {
    // Iterative matching with one backtrack point: the most recent "*".
    std::size_t p = 0;
    std::size_t s = 0;
    std::optional<std::size_t> star_p;
    std::size_t star_s = 0;
    while (s < label.size()) {
        bool advanced = false;
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                // The star starts with an empty run. Overwriting an earlier star loses nothing,
                // since the later one can absorb whatever the earlier one could have taken.
                star_p = p++;
                star_s = s;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++s;
                advanced = true;
            } else if (pc == '[') {
                if (auto bracket = match_bracket(pattern, p, label[s])) {
                    if (bracket->matched) {
                        p = bracket->end;
                        ++s;
                        advanced = true;
                    }
                } else if (label[s] == '[') {
                    ++p;
                    ++s;
                    advanced = true;
                }
            } else if (pc == label[s]) {
                ++p;
                ++s;
                advanced = true;
            }
        }
        if (advanced) {
            continue;
        }
        if (!star_p) {
            return false;
        }
        // Widens the last star by one byte and retries behind it. "*ab" on "aab" first fails at
        // index 1, then restarts there and matches.
        p = *star_p + 1;
        s = ++star_s;
    }
    // The label is used up, and only stars can stand for nothing: "a*" matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

Status<> check_glob(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '[') {
            continue;
        }
        // The tested character is irrelevant here; only the end of the set counts.
        auto bracket = match_bracket(pattern, i, '\0');
        if (!bracket) {
            return unexpected("unterminated bracket set in label pattern \"" +
                              std::string(pattern) + "\"");
        }
        // The loop's increment then lands just past the "]", so a "[" inside a set is not taken
        // for a new one.
        i = bracket->end - 1;
    }
    return ok();
}

}  // namespace brelq::acl
