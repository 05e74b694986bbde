/*
 * Reads a start URL by hand and rebuilds its origin from scheme, host and port. window_origin
 * works on a cleaned copy and narrows a view of it step by step: scheme, slashes, authority,
 * credentials, then the split at the port colon. A step that cannot go on returns "null". Whether
 * the scheme is in kSpecialSchemes decides how slashes are read, whether the host is lower-cased
 * and which port is left out.
 */
#include "assets/window_origin.h"

#include <algorithm>
#include <optional>

namespace brelq::assets {

namespace {

constexpr std::string_view kNull = "null";

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

// The schemes whose URLs always have a host, with their default ports.
// (file: URLs are read like any other scheme: "file:///x" has no host.)
struct SpecialScheme {
    std::string_view name;
    unsigned default_port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
};

const SpecialScheme* special_scheme(std::string_view scheme) {
    for (const SpecialScheme& special : kSpecialSchemes) {
        if (special.name == scheme) {
            return &special;
        }
    }
    return nullptr;
}

// Leading and trailing C0 controls and spaces are not part of a URL, and tabs
// and newlines inside it are ignored.
std::string cleaned(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // trimmed like controls.
    const auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_edge(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_edge(text.back()))
        text.remove_suffix(1);
    std::string out;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            out.push_back(c);
    }
    return out;
}

// Empty text gives 0, which window_origin tells apart by looking at port_text. Testing the limit
// after each digit keeps port from wrapping, however long the text is.
std::optional<unsigned> parse_port(std::string_view text) {
    unsigned port = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
        if (port > 65535)
            return std::nullopt;
    }
    return port;
}

}  // namespace

std::string window_origin(std::string_view start_url) {
    // Must outlive rest, authority and host, which are views into it.
    const std::string url = cleaned(start_url);
    std::string_view rest = url;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest.front())) {
        return std::string(kNull);
    }
    for (char c : rest.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::string(kNull);
        }
    }
    const std::string scheme = lowered(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
    if (scheme == "data") {
        return std::string(kNull);
    }

    // The table is compared exactly, so scheme has to be lower-cased before this.
    const SpecialScheme* special = special_scheme(scheme);
    if (special) {
        // The web's schemes take any run of slashes, backslashes included.
        const size_t start = rest.find_first_not_of("/\\");
        rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
    } else {
        return std::string(kNull);  // "mailto:x", "about:blank": no authority
    }

    std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#"));
    // The last "@" ends the credentials, so "user:p@ss@host" leaves "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port_text;
    // Starting the colon search at the bracket skips the colons inside an IPv6 literal:
    // "[::1]:8080" has "]" at 4 and its port colon at 5. Other hosts are searched from 0.
    const size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
    if (host_end == std::string_view::npos) {
        return std::string(kNull);  // unclosed IPv6 literal
    }
    if (size_t port_colon = authority.find(':', host_end); port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
    }
    if (host.empty()) {
        return std::string(kNull);
    }
    const std::optional<unsigned> port = parse_port(port_text);
    if (!port) {
        return std::string(kNull);
    }

    std::string origin = scheme + "://" + (special ? lowered(host) : std::string(host));
    const bool names_port = !port_text.empty() && !(special && *port == special->default_port);
    if (names_port) {
        origin += ':' + std::to_string(*port);
    }
    return origin;
}

}  // namespace brelq::assets
