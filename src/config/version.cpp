/*
 * Parses and prints semantic versions. parse_semver works through one string_view from the left:
 * take_number and expect_dot each check the front and remove what they accepted, so the next step
 * always sees the unread rest. The suffixes are cut out and validated by check_identifiers. The
 * first failure ends the parse with a message naming the part concerned.
 */
#include "config/version.h"

#include <algorithm>
#include <limits>

namespace brelq::config {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string describe_char(char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        return "control character";
    }
    return "character '" + std::string(1, c) + "'";
}

// Reads one numeric part from the front of `text`, which then starts after it.
Expected<uint64_t> take_number(std::string_view& text, std::string_view what) {
    size_t length = 0;
    while (length < text.size() && is_digit(text[length])) {
        ++length;
    }
    if (length == 0) {
        if (text.empty()) {
            return unexpected("unexpected end of input while parsing " + std::string(what));
        }
        return unexpected("unexpected " + describe_char(text.front()) + " while parsing " +
                          std::string(what));
    }
    // A lone "0" is valid, while "01" is not.
    if (length > 1 && text.front() == '0') {
        return unexpected("invalid leading zero in " + std::string(what));
    }
    uint64_t value = 0;
    for (char c : text.substr(0, length)) {
        auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
        // 1844674407370955161 read so far, a next digit of 5 gives exactly the 64-bit maximum and
        // passes; for 6 the limit drops to 1844674407370955160 and the number is rejected.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return unexpected("value of " + std::string(what) + " exceeds 64 bits");
        }
        value = value * 10 + digit;
    }
    // The view moves only on success; on an error it still starts at the rejected part.
    text.remove_prefix(length);
    return value;
}

Status<> expect_dot(std::string_view& text, std::string_view after) {
    if (text.empty()) {
        return unexpected("unexpected end of input after " + std::string(after));
    }
    if (text.front() != '.') {
        return unexpected("unexpected " + describe_char(text.front()) + " after " +
                          std::string(after));
    }
    text.remove_prefix(1);
    return ok();
}

// Pre-release identifiers that are all digits are numbers and may not have a
// leading zero; build identifiers may.
Status<> check_identifiers(std::string_view text, std::string_view what, bool numeric_rules) {
    while (true) {
        size_t end = text.find('.');
        std::string_view identifier = text.substr(0, end);
        // Catches an empty text, a leading dot and a double dot. A trailing dot is caught as well:
        // "rc." leaves an empty rest for the next round.
        if (identifier.empty()) {
            return unexpected("empty identifier segment in " + std::string(what));
        }
        auto bad = std::find_if_not(identifier.begin(), identifier.end(), is_identifier_char);
        if (bad != identifier.end()) {
            return unexpected("unexpected " + describe_char(*bad) + " in " + std::string(what));
        }
        // Applies to purely numeric identifiers only: with numeric_rules, "01" fails while "0" and
        // "0a1" pass.
        if (numeric_rules && identifier.size() > 1 && identifier.front() == '0' &&
            std::all_of(identifier.begin(), identifier.end(), is_digit)) {
            return unexpected("invalid leading zero in " + std::string(what));
        }
        if (end == std::string_view::npos) {
            return ok();
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// The separators appear only with their part: 1.2.3 with pre-release "rc.1" and build "5" gives
// "1.2.3-rc.1+5".
std::string SemVer::to_string() const {
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        text += "-" + pre_release;
    }
    if (!build.empty()) {
        text += "+" + build;
    }
    return text;
}

Expected<SemVer> parse_semver(std::string_view text) {
    if (text.empty()) {
        return unexpected(std::string("empty string, expected a semantic version"));
    }
    SemVer version;
    auto major = take_number(text, "major version number");
    if (!major) {
        return unexpected(std::move(major).error());
    }
    if (auto dot = expect_dot(text, "major version number"); !dot) {
        return unexpected(std::move(dot).error());
    }
    auto minor = take_number(text, "minor version number");
    if (!minor) {
        return unexpected(std::move(minor).error());
    }
    if (auto dot = expect_dot(text, "minor version number"); !dot) {
        return unexpected(std::move(dot).error());
    }
    auto patch = take_number(text, "patch version number");
    if (!patch) {
        return unexpected(std::move(patch).error());
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;

    // Pre-release comes before build because a "-" after "+" belongs to the build text:
    // "1.0.0+a-b" has no pre-release and the build "a-b".
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        // Without a "+", find returns npos and substr takes the whole rest. In "1.2.3-rc.1+5" this
        // is "rc.1", leaving "+5" for the next step.
        std::string_view pre = text.substr(0, text.find('+'));
        if (auto status = check_identifiers(pre, "pre-release identifier", true); !status) {
            return unexpected(std::move(status).error());
        }
        version.pre_release = std::string(pre);
        text.remove_prefix(pre.size());
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Takes everything that is left, so a second "+" is reported as an unexpected character.
        if (auto status = check_identifiers(text, "build metadata", false); !status) {
            return unexpected(std::move(status).error());
        }
        version.build = std::string(text);
        text = {};
    }
    if (!text.empty()) {
        return unexpected("unexpected " + describe_char(text.front()) +
                          " after patch version number");
    }
    return version;
}

}  // namespace brelq::config
