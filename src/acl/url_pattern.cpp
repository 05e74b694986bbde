/*
 * Decides whether an absolute URL falls under a pattern. Parsing splits a pattern into scheme,
 * host, port and path once; matching splits the URL likewise and compares part by part, so a "*"
 * in the host cannot run on into the path. Both sides share the host and port splitter but differ
 * in strictness: user info, a query or a fragment makes a pattern invalid, while in a URL they are
 * dropped. Scheme and host are lower-cased on both sides; the path stays case-sensitive.
 */
#include "acl/url_pattern.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brelq::acl {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "*" stands for any run of characters, everything else for itself.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t s = 0;
    std::size_t star_p = std::string_view::npos;
    std::size_t star_s = 0;
    while (s < text.size()) {
        // Tested before the literal comparison, so that a "*" occurring in the text does not use
        // up the pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = p++;
            star_s = s;
        } else if (p < pattern.size() && pattern[p] == text[s]) {
            ++p;
            ++s;
        } else if (star_p != std::string_view::npos) {
            // On a mismatch the latest star takes one more byte. For "*.brelq.app" on
            // "a.b.brelq.app" it grows until it holds "a.b"; "brelq.app" alone fails because the
            // leading dot is missing.
            p = star_p + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    // With no default port, a pattern without a port matches such a scheme only when the URL names
    // no port either.
    return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    // Five digits suffice for 65535 and keep the value below 100000, so it cannot overflow.
    // Leading zeros count: "00080" is 80, "000080" is refused.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit without an error, so the end check is what refuses
    // "80a".
    if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

struct Authority {
    // Both members view the text given to split_host_port. A trailing ":" yields a port that is
    // present but empty, which the callers treat differently.
    std::string_view host;
    std::optional<std::string_view> port;  // the text after ":", when there is one
};

// Splits host[:port], with IPv6 literals in brackets; nothing when malformed.
std::optional<Authority> split_host_port(std::string_view authority) {
    std::size_t host_end = 0;
    if (!authority.empty() && authority.front() == '[') {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos) {
            return std::nullopt;
        }
        // The brackets stay in the host: "[::1]:8080" gives "[::1]" and "8080". Searching for the
        // first ":" would cut the address apart.
        ++host_end;
    } else {
        host_end = std::min(authority.find(':'), authority.size());
    }
    Authority out{authority.substr(0, host_end), std::nullopt};
    if (host_end < authority.size()) {
        // Only a bracketed host can get here with something else, as in "[::1]x".
        if (authority[host_end] != ':') {
            return std::nullopt;
        }
        out.port = authority.substr(host_end + 1);
    }
    if (out.host.empty()) {
        return std::nullopt;
    }
    return out;
}

// The parts of a request URL the patterns look at.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;  // nothing: the URL names no port
    // Views the URL given to split_url, or a literal "/", so it must not be used after that URL is
    // gone.
    std::string_view path;
};

std::optional<UrlParts> split_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    // An empty URL has no colon and stops here before front() is called.
    if (colon == 0 || colon == std::string_view::npos ||
        !std::isalpha(static_cast<unsigned char>(url.front())) ||
        !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon),
                     is_scheme_char)) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const auto host_port = split_host_port(authority);
    if (!host_port) {
        return std::nullopt;
    }
    parts.host = lower(host_port->host);
    // "host:" counts as naming no port, but a malformed port rejects the whole URL rather than
    // passing as absent.
    if (host_port->port && !host_port->port->empty()) {
        parts.port = parse_port(*host_port->port);
        if (!parts.port) {
            return std::nullopt;
        }
    }
    rest.remove_prefix(authority_end);
    parts.path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    if (parts.path.empty()) {
        parts.path = "/";
    }
    return parts;
}

}  // namespace

Expected<UrlPattern> UrlPattern::parse(std::string_view text) {
    const auto fail = [&](std::string_view why) {
        return unexpected("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
    };
    UrlPattern pattern;
    pattern.text_ = std::string(text);

    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) {
        return fail("expected scheme \"://\" host");
    }
    const std::string_view scheme = text.substr(0, separator);
    if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(),
                                       [](char c) { return is_scheme_char(c) || c == '*'; })) {
        return fail(
            "the scheme is empty or holds other characters than letters, digits, "
            "\"+\", \"-\", \".\" and \"*\"");
    }
    pattern.scheme_ = lower(scheme);

    std::string_view rest = text.substr(separator + 3);
    // Matching cuts both off the URL, so a pattern path holding "?" or "#" could never match.
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return fail("a pattern has no query or fragment");
    }
    const std::size_t authority_end = std::min(rest.find('/'), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos) {
        return fail("a pattern has no user name or password");
    }
    const auto host_port = split_host_port(authority);
    if (!host_port) {
        return fail("expected a host, optionally followed by \":\" and a port");
    }
    pattern.host_ = lower(host_port->host);
    if (host_port->port) {
        if (*host_port->port != "*" && !parse_port(*host_port->port)) {
            return fail("the port is neither \"*\" nor a number from 0 to 65535");
        }
        pattern.port_ = std::string(*host_port->port);
    }
    // Without a path the pattern covers every path of the host.
    const std::string_view path = rest.substr(authority_end);
    pattern.path_ = path.empty() ? std::string("/*") : std::string(path);
    return pattern;
}

bool UrlPattern::matches(std::string_view url) const {
    const auto parts = split_url(url);
    if (!parts || !wildcard_matches(scheme_, parts->scheme) ||
        !wildcard_matches(host_, parts->host) || !wildcard_matches(path_, parts->path)) {
        return false;
    }
    // Taken from the URL's scheme, because the pattern's may hold "*": "*://brelq.app" accepts
    // port 80 for http and 443 for https.
    const std::optional<std::uint16_t> scheme_default = default_port(parts->scheme);
    if (!port_) {
        // The scheme's default port only: written out or left implicit.
        return !parts->port || parts->port == scheme_default;
    }
    if (*port_ == "*") {
        return true;
    }
    const std::optional<std::uint16_t> effective = parts->port ? parts->port : scheme_default;
    return effective && effective == parse_port(*port_);
}

}  // namespace brelq::acl
