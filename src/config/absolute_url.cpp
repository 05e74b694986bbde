/*
 * Decides whether a text is an absolute URL and, if so, returns its lower-case scheme with the
 * tidied text. `parse_absolute_url` trims the ends, drops tabs and line breaks, and reads the
 * scheme up to its colon; for the web, WebSocket and FTP schemes it then has `valid_authority`
 * check host and port. Other schemes are accepted whatever follows the colon. The returned text is
 * not normalised further: its scheme keeps the letter case it was given in.
 */
#include "config/absolute_url.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace brelq::config {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
// Without the cast, bytes of 0x80 and above would be negative where `char` is signed and would
// count as control characters, so non-ASCII text would be trimmed away.
bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_scheme_char(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Schemes whose URLs always have a host ("file" is special too, but may have
// an empty one).
bool requires_host(std::string_view scheme) {
    constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "ws", "wss", "ftp"};
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

bool is_forbidden_host_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) {
        return true;
    }
    constexpr std::string_view kForbidden = "#/:<>?@[\\]^|";
    return kForbidden.find(c) != std::string_view::npos;
}

bool valid_port(std::string_view port) {
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) {
        return false;
    }
    // Leading zeros are allowed; only the value counts.
    uint32_t value = 0;
    for (char c : port) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Tested after each digit, so `value` is at most 65535 before the next multiplication and
        // cannot overflow however long the text is. "00080" counts as 80, and "65536" is refused
        // at its last digit.
        if (value > 65535) {
            return false;
        }
    }
    return true;
}

bool valid_ipv6_literal(std::string_view inner) {
    if (inner.empty()) {
        return false;
    }
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return is_ascii_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f') || c == ':' ||
               c == '.';
    });
}

// The part after "scheme:" of a URL whose scheme requires a host.
bool valid_authority(std::string_view rest) {
    size_t start = 0;
    while (start < rest.size() && (rest[start] == '/' || rest[start] == '\\')) {
        ++start;
    }
    rest.remove_prefix(start);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // Cuts at the last '@', because the user part may contain one itself: "a@b@host" leaves
    // "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Brackets are handled first, as the colons inside them would otherwise be taken for the
    // port's. In "[::1]:8080" `close` is 4, the literal is "::1" and the port "8080".
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos ||
            !valid_ipv6_literal(authority.substr(1, close - 1))) {
            return false;
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else {
        // Splits at the first colon. A second one lands in the port and fails its digit check, as
        // in "a:b:80".
        if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
            return false;
        }
    }
    return !host.empty() && valid_port(port);
}

}  // namespace

std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text) {
    while (!text.empty() && is_c0_or_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_c0_or_space(text.back())) {
        text.remove_suffix(1);
    }
    // Removes these characters from the middle too, so a URL broken across lines is joined again
    // before the scheme is read.
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned.push_back(c);
        }
    }

    if (cleaned.empty() || !is_ascii_alpha(cleaned.front())) {
        return std::nullopt;
    }
    // Starts at 1 because the first character was just checked, and more strictly: a scheme must
    // begin with a letter.
    size_t colon = 1;
    while (colon < cleaned.size() && is_scheme_char(cleaned[colon])) {
        ++colon;
    }
    // Either the text ended or another character came before a colon, as in "path/file", so there
    // is no scheme and the text is not absolute.
    if (colon == cleaned.size() || cleaned[colon] != ':') {
        return std::nullopt;
    }
    std::string scheme;
    scheme.reserve(colon);
    for (size_t i = 0; i < colon; ++i) {
        scheme.push_back(to_lower(cleaned[i]));
    }
    if (requires_host(scheme) && !valid_authority(std::string_view(cleaned).substr(colon + 1))) {
        return std::nullopt;
    }
    return AbsoluteUrl{std::move(scheme), std::move(cleaned)};
}

}  // namespace brelq::config
