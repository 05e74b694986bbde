// The byte rules of the custom-scheme records: which request headers reach a
// handler and under which name, and what of a response reaches WebKit.
#include "bridge/scheme_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelq::bridge {
namespace {

using namespace std::string_literals;

// `text` is a std::string and not a C string, because some rows hold a NUL byte. Those rows use
// the s suffix, which keeps the literal's full length: "a\0b"s is three bytes, while the same
// literal without the suffix would end after the a.
struct TextCase {
    const char* name;
    std::string text;
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.name;
}

// A token has to hold at least one byte, so the empty text is refused. The NUL row shows that the
// whole length is read: a check that stopped at the NUL would see just the a and accept it.
TEST(SchemeRequestRules, HttpToken) {
    const std::vector<TextCase> cases = {
        {"header name with dashes", "Quarn-Invoke-Key", true},
        {"lower case", "content-type", true},
        {"method", "POST", true},
        {"every tchar symbol", "!#$%&'*+-.^_`|~", true},
        {"digits only", "123", true},
        {"empty", "", false},
        {"space inside", "X Header", false},
        {"colon", "x:y", false},
        {"parenthesis", "x(y)", false},
        {"slash", "a/b", false},
        {"double quote", "a\"b", false},
        {"tab", "a\tb", false},
        {"DEL", "a\x7f", false},
        {"NUL", "a\0b"s, false},
        {"UTF-8 letter", "caf\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_http_token(c.text), c.accepted) << c;
}

// Looser than the token rule: the empty text, the tab and bytes from 0x80 up are accepted. The
// rule looks at single bytes and not at the encoding, since a lone 0x80 passes although it is not
// valid UTF-8. Line feed and carriage return are refused, as they end a header line in HTTP/1.
TEST(SchemeRequestRules, RequestHeaderValue) {
    const std::vector<TextCase> cases = {
        {"plain text", "application/json", true},
        {"empty", "", true},
        {"tab", "a\tb", true},
        {"UTF-8 bytes above 0x7F", "caf\xc3\xa9", true},
        {"lone byte 0x80", "\x80", true},
        {"byte 0xFF", "\xff", true},
        {"line feed", "a\nb", false},
        {"carriage return", "a\rb", false},
        {"NUL", "a\0b"s, false},
        {"unit separator 0x1F", "a\x1f", false},
        {"DEL", "a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_acceptable_request_header_value(c.text), c.accepted) << c;
}

// Differs from the request value rule in the bytes above 0x7F, which are refused here. The row
// with a space and a tilde covers both ends of the printable range, 0x20 and 0x7E.
TEST(SchemeRequestRules, PlainVisibleAscii) {
    const std::vector<TextCase> cases = {
        {"media type", "application/json", true},
        {"media type with charset", "text/html; charset=utf-8", true},
        {"tab", "a\tb", true},
        {"space and tilde", " ~", true},
        {"empty", "", true},
        {"UTF-8 letter", "caf\xc3\xa9", false},
        {"line feed", "a\nb", false},
        {"NUL", "a\0b"s, false},
        {"DEL", "a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_plain_visible_ascii(c.text), c.accepted) << c;
}

// A value with a forbidden byte is replaced as a whole by the empty string; nothing is cut out or
// escaped. So a, line feed, b gives an empty value and not ab.
TEST(SchemeRequestRules, ResponseHeaderValueSent) {
    struct Case {
        const char* name;
        std::string value;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"plain value unchanged", "*", "*"},
        {"value with tab unchanged", "a\tb", "a\tb"},
        {"non-ASCII letter sent empty", "caf\xc3\xa9", ""},
        {"control byte sent empty", "a\x01", ""},
        {"line feed sent empty", "a\nb", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(response_header_value_to_send(c.value), c.sent) << c.name;
}

// In the second string É is the bytes C3 89 and stays so, though its lower-case form é is C3 A9.
// The X and the T around it change.
TEST(SchemeRequestRules, LowerAscii) {
    EXPECT_EQ(to_lower_ascii("Access-Control-Allow-Origin"), "access-control-allow-origin");
    // Only ASCII letters change; other bytes pass as they are.
    EXPECT_EQ(to_lower_ascii("X-\xc3\x89T\xc3\xa9"), "x-\xc3\x89t\xc3\xa9");
}

// Each row feeds its headers in order through add_request_header. A refused header leaves an
// earlier one alone: X-A with 1, then x-a with a line feed in the value, ends as x-a with 1. Two
// good headers of one name leave just the later value.
TEST(SchemeRequestRules, RequestHeaderCollection) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Pairs received;
        RequestHeaders expected;
    };
    const std::vector<Case> cases = {
        {"names lower-cased",
         {{"Content-Type", "application/json"}, {"Quarn-Callback", "12"}},
         {{"content-type", "application/json"}, {"quarn-callback", "12"}}},
        {"last of two same-named headers wins", {{"X-Dup", "1"}, {"X-Dup", "2"}}, {{"x-dup", "2"}}},
        {"names compared without case", {{"x-dup", "1"}, {"X-DUP", "2"}}, {{"x-dup", "2"}}},
        {"line-feed value dropped, earlier value kept",
         {{"X-A", "1"}, {"x-a", "bad\nvalue"}},
         {{"x-a", "1"}}},
        {"line-feed value dropped", {{"X-A", "bad\nvalue"}}, {}},
        {"DEL value dropped", {{"X-A", "a\x7f"}}, {}},
        {"UTF-8 value delivered unchanged",
         {{"X-Name", "caf\xc3\xa9"}},
         {{"x-name", "caf\xc3\xa9"}}},
        {"tab in value delivered", {{"X-T", "a\tb"}}, {{"x-t", "a\tb"}}},
        {"invalid name dropped", {{"x(y)", "1"}, {"", "2"}, {"X-Ok", "3"}}, {{"x-ok", "3"}}},
        {"empty value delivered", {{"X-Empty", ""}}, {{"x-empty", ""}}},
    };
    for (const auto& c : cases) {
        // A new collection for each row, as a header left over from the row before would break the
        // whole-collection comparison below.
        RequestHeaders headers;
        for (const auto& [name, value] : c.received)
            add_request_header(headers, name, value);
        EXPECT_EQ(headers, c.expected) << c.name;
    }
}

// The two refusals test the halves apart: a space in the name with a good value, then a good name
// with a line break in the value.
TEST(SchemeRequestRules, AddRequestHeaderReportsWhetherKept) {
    RequestHeaders headers;
    EXPECT_TRUE(add_request_header(headers, "X-A", "1"));
    EXPECT_FALSE(add_request_header(headers, "X A", "1"));
    EXPECT_FALSE(add_request_header(headers, "X-B", "a\r\nb"));
}

// The lookup answers with a pointer, and null means that no such header was kept. ASSERT_NE ends
// the test on null, so the next line does not dereference it.
TEST(SchemeRequestRules, RequestHeaderLookupIgnoresCase) {
    SchemeRequest request;
    add_request_header(request.headers, "Quarn-Invoke-Key", "k");
    ASSERT_NE(request.header("QUARN-INVOKE-KEY"), nullptr);
    EXPECT_EQ(*request.header("quarn-invoke-key"), "k");
    EXPECT_EQ(request.header("quarn-callback"), nullptr);
}

// Unlike request headers, response headers of one name do not replace each other. X-Multi and
// x-MULTI become two x-multi entries at their own places, third and fifth, with quarn-response
// between them. get answers with the first value, a, and values with both in insertion order.
TEST(SchemeResponseHeaders, MixedCaseInsertionsKeepLowerCaseNamesInOrder) {
    ResponseHeaders headers;
    headers.insert("Access-Control-Allow-Origin", "*");
    headers.insert("Content-Type", "application/json");
    headers.insert("X-Multi", "a");
    headers.insert("Quarn-Response", "ok");
    headers.insert("x-MULTI", "b");

    const std::vector<ResponseHeaders::Entry> expected = {{"access-control-allow-origin", "*"},
                                                          {"content-type", "application/json"},
                                                          {"x-multi", "a"},
                                                          {"quarn-response", "ok"},
                                                          {"x-multi", "b"}};
    EXPECT_EQ(std::vector<ResponseHeaders::Entry>(headers.begin(), headers.end()), expected);
    EXPECT_EQ(headers.size(), 5u);

    ASSERT_NE(headers.get("X-MULTI"), nullptr);
    EXPECT_EQ(*headers.get("X-MULTI"), "a");
    EXPECT_EQ(headers.values("X-Multi"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(headers.get("missing"), nullptr);
    EXPECT_TRUE(headers.values("missing").empty());
}

// A content type with a forbidden byte counts as absent, where ResponseHeaderValueSent has an
// empty string for such a value. With several entries the first inserted one is taken, whatever
// the case of its name.
TEST(SchemeResponseHeaders, ContentTypeHandedToWebKit) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> inserted;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"absent", {{"X-Other", "1"}}, std::nullopt},
        {"media type", {{"Content-Type", "application/json"}}, "application/json"},
        {"media type with charset passed unchanged",
         {{"content-type", "text/html; charset=utf-8"}},
         "text/html; charset=utf-8"},
        {"first of several",
         {{"Content-Type", "text/plain"}, {"CONTENT-TYPE", "text/html"}},
         "text/plain"},
        {"non-ASCII not set", {{"Content-Type", "text/caf\xc3\xa9"}}, std::nullopt},
        {"control byte not set", {{"Content-Type", "text/plain\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        ResponseHeaders headers;
        for (const auto& [name, value] : c.inserted)
            headers.insert(name, value);
        const auto got = response_content_type(headers);
        // The result is copied into an owned string, so that both sides have the type of
        // `expected`; an empty optional stays empty.
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected)
            << c.name;
    }
}

// The check needs a scheme in the URI, no raw NUL byte and a method that is a token. Percent
// escapes are not decoded: %00 passes as three plain characters, while a real NUL byte in the URI
// is refused.
TEST(SchemeRequestRules, WellFormedRequest) {
    struct Case {
        const char* name;
        std::string uri;
        std::string method;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"bridge command address", "ipc://localhost/plugin%3Awindow%7Cstart_dragging", "POST",
         true},
        {"asset root", "quarn://localhost/", "GET", true},
        {"asset with query and fragment", "quarn://localhost/index.html?x=1#top", "GET", true},
        {"stray percent sign kept as WebKit sends it", "ipc://localhost/a%zz", "POST", true},
        // Well-formed escapes are the handler's to decode, whatever they decode to.
        {"escape of a byte that is not UTF-8", "ipc://localhost/%FF", "POST", true},
        {"escapes of an invalid UTF-8 sequence", "ipc://localhost/plugin%3Aa%7C%C3%28", "POST",
         true},
        {"escape of NUL", "ipc://localhost/%00", "POST", true},
        {"undecodable escapes in query and fragment", "quarn://localhost/a?x=%FF#%00", "GET", true},
        {"custom method token", "ipc://localhost/x", "PATCH", true},
        {"no scheme", "localhost/index.html", "GET", false},
        {"relative path", "/index.html", "GET", false},
        {"empty URI", "", "GET", false},
        {"NUL inside URI", "ipc://localhost/a\0b"s, "GET", false},
        {"method with a space", "ipc://localhost/x", "GE T", false},
        {"empty method", "ipc://localhost/x", "", false},
    };
    for (const auto& c : cases) {
        SchemeRequest request;
        request.uri = c.uri;
        request.method = c.method;
        EXPECT_EQ(is_well_formed(request), c.accepted) << c.name;
    }
}

// A request on which only the URI is set therefore counts as a GET with no headers and no body.
TEST(SchemeRequestRules, NewRequestDefaultsToGetWithNothingElse) {
    const SchemeRequest request;
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.body.empty());
}

}  // namespace
}  // namespace brelq::bridge
