/*
 * Decides which scheme-request headers are kept, how names are compared and which response values
 * may go out. Request names are lower-cased on the way into a map, so a lookup folds the asked
 * name the same way. Response headers keep a vector instead, which preserves insertion order and
 * repeated names. The byte predicates are shared: the token test covers both methods and header
 * names, and the visible-ASCII test covers sent values and the content type.
 */
#include "bridge/scheme_request.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace brelq::bridge {
namespace {

// GLib's ASCII classification ignores the locale, so a byte from 0x80 up is never a letter here.
bool is_tchar(unsigned char c) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return g_ascii_isalnum(static_cast<char>(c)) ||
           (kSymbols.find(static_cast<char>(c)) != kSymbols.npos);
}

// The size test must come first: std::equal reads as many characters from `b` as `a` has.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

}  // namespace

void SchemeRequest::read_body() {
    if (!unread_body)
        return;
    // The reader is cleared before it runs, so a second call, or one made from within it, returns
    // at the check above and leaves `body` alone.
    const auto read = std::exchange(unread_body, nullptr);
    body = read();
}

// Finds keys stored in lower case, as add_request_header stores them; a key put into the map
// directly with capitals would be missed.
const std::string* SchemeRequest::header(std::string_view name) const {
    const auto it = headers.find(to_lower_ascii(name));
    return it == headers.end() ? nullptr : &it->second;
}

void ResponseHeaders::insert(std::string_view name, std::string value) {
    entries_.emplace_back(to_lower_ascii(name), std::move(value));
}

const std::string* ResponseHeaders::get(std::string_view name) const {
    for (const auto& [n, v] : entries_) {
        if (equals_ignoring_ascii_case(n, name))
            return &v;
    }
    return nullptr;
}

// The views point into the stored strings, so an insert can leave them dangling.
std::vector<std::string_view> ResponseHeaders::values(std::string_view name) const {
    std::vector<std::string_view> found;
    for (const auto& [n, v] : entries_) {
        if (equals_ignoring_ascii_case(n, name))
            found.emplace_back(v);
    }
    return found;
}

bool is_http_token(std::string_view text) {
    // all_of is true for an empty range, hence the separate test that refuses empty text.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_tchar(static_cast<unsigned char>(c));
    });
}

bool is_acceptable_request_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

bool is_plain_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = g_ascii_tolower(c);
    return lower;
}

bool add_request_header(RequestHeaders& headers, std::string_view name, std::string_view value) {
    // Checked before the map is touched, so a refused pair leaves an earlier value of the same
    // name in place.
    if (!is_http_token(name) || !is_acceptable_request_header_value(value))
        return false;
    headers.insert_or_assign(to_lower_ascii(name), std::string(value));
    return true;
}

// The result is a view of the caller's text and must not outlive it.
std::string_view response_header_value_to_send(std::string_view value) {
    return is_plain_visible_ascii(value) ? value : std::string_view();
}

std::optional<std::string_view> response_content_type(const ResponseHeaders& headers) {
    // Only the first entry is considered: if it is not plain, a later plain content-type is not
    // used instead.
    const std::string* value = headers.get("content-type");
    if (!value || !is_plain_visible_ascii(*value))
        return std::nullopt;
    return std::string_view(*value);
}

// The NUL test guards the c_str() call, which would otherwise show GLib just the part before the
// first NUL.
bool is_well_formed(const SchemeRequest& request) {
    // WebKit hands over URLs it has already parsed; the relaxed GLib parse
    // accepts everything it produces (a stray '%' included) and still
    // refuses text without a scheme. The escapes are left encoded: what they
    // decode to (bytes that are not UTF-8, NUL) is for the handler to read,
    // and the ipc handler reads such a command name with U+FFFD.
    return is_http_token(request.method) && request.uri.find('\0') == std::string::npos &&
           g_uri_is_valid(request.uri.c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED),
                          nullptr);
}

}  // namespace brelq::bridge
