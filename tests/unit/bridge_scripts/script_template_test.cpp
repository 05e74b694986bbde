/*
 * Checks that values and raw text placed into a script template come out as the JavaScript a page
 * needs. json_parse_expression turns a JSON value into a JSON.parse call on a single-quoted
 * literal, and the small reader below undoes that step by step so that a test can compare the
 * value itself. Cases with fixed text then pin the exact escaping, and render_template is run on
 * whole templates to show which markers are replaced and which stay. The cases sit in constant
 * tables that feed parameterized suites.
 */
#include "bridge/script_template.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brelq::bridge {
namespace {

using nlohmann::json;

// Reads the body of a single-quoted JavaScript string literal as a script
// parser would, for the only escapes the template writes (\\ and \'). Fails
// on anything that would end the literal early or break its parse: a bare
// apostrophe, a line feed or carriage return, another escape.
std::optional<std::string> read_single_quoted_body(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // The separators U+2028 and U+2029 pass as ordinary UTF-8 bytes, since ECMAScript 2019 and
        // later allow them inside a string literal.
        if (c == '\'' || c == '\n' || c == '\r')
            return std::nullopt;
        if (c == '\\') {
            // A backslash in last place would escape the closing apostrophe of the literal.
            // Testing for it first also keeps the ++i below inside the body.
            if (i + 1 == body.size())
                return std::nullopt;
            const char next = body[++i];
            if (next != '\\' && next != '\'')
                return std::nullopt;
            out.push_back(next);
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// What JSON.parse('...') would give for the expression, or nothing when the
// expression is not a well-formed call on one literal.
std::optional<json> evaluate_json_parse(std::string_view expression) {
    constexpr std::string_view kPrefix = "JSON.parse('";
    constexpr std::string_view kSuffix = "')";
    if (!expression.starts_with(kPrefix) || !expression.ends_with(kSuffix))
        return std::nullopt;
    auto body = read_single_quoted_body(
        expression.substr(kPrefix.size(), expression.size() - kPrefix.size() - kSuffix.size()));
    if (!body)
        return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value. A caller can thus tell a
    // broken literal (nullopt) from a sound literal that holds broken JSON (discarded).
    return json::parse(*body, nullptr, false);
}

// The name becomes part of the test name, so GoogleTest needs it to be unique within its table and
// made of ASCII letters, digits and underscores.
struct ValueCase {
    const char* name;
    json value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonParseExpression : public testing::TestWithParam<ValueCase> {};

// Compares parsed values instead of text, so another spelling of the same JSON would still pass.
// The two assertions come before the last dereference because an empty or discarded result has
// nothing to compare.
TEST_P(JsonParseExpression, PageReadsBackTheValue) {
    const std::string expression = json_parse_expression(GetParam().value);
    auto read = evaluate_json_parse(expression);
    ASSERT_TRUE(read.has_value()) << expression;
    ASSERT_FALSE(read->is_discarded()) << expression;
    EXPECT_EQ(*read, GetParam().value) << expression;
}

TEST_P(JsonParseExpression, TemplateMarkerBecomesTheExpression) {
    const TemplateField field = TemplateField::json("value", GetParam().value);
    EXPECT_EQ(field.marker, "__TEMPLATE_value__");
    const TemplateField fields[] = {field};
    // The expected text is built with json_parse_expression, so this checks only where the
    // expression lands; its content is checked by the test above.
    EXPECT_EQ(render_template("const v = __TEMPLATE_value__;", fields),
              "const v = " + json_parse_expression(GetParam().value) + ";");
}

// Each entry aims at one layer of quoting. The explicit length 11 in TabsAndControls takes in the
// ten written characters plus the literal's terminating NUL, so U+0000 is tested as well. The
// value in Backslashes ends in a backslash, which would swallow a closing quote if either layer
// left it single.
const ValueCase kValues[] = {
    {"PlainString", "linux"},
    {"EmptyString", ""},
    {"Apostrophes", "it's 'quoted'"},
    {"Backslashes", "C:\\path\\to\\file \\\\ end\\"},
    {"BackslashBeforeApostrophe", "\\'"},
    {"DoubleQuotes", "say \"hi\""},
    {"Newlines", "line one\nline two\r\nline three"},
    {"TabsAndControls", std::string("tab\there\x01\x1f", 11)},
    {"LineAndParagraphSeparators", "a\u2028b\u2029c"},
    {"ScriptEndTag", "</script><script>alert(1)</script>"},
    {"MarkerLookalike", "__TEMPLATE_other__ __RAW_other__"},
    {"NonAscii", "Zürich — 東京 — 🙂"},
    {"Number", 3.5},
    {"Null", nullptr},
    {"Boolean", true},
    {"PatternObject", {{"pattern", "brownfield"}}},
    {"NestedAwkward",
     {{"it's", {"\\", "'", "\"", "\n", "\u2028", "</script>"}}, {"k\\ey", {{"x", nullptr}}}}},
};

INSTANTIATE_TEST_SUITE_P(Values, JsonParseExpression, testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Two layers of escaping add up here. JSON leaves an apostrophe alone, so it gains one backslash
// from the literal; a backslash is doubled by JSON and doubled again by the literal, so a\b ends
// up with four.
TEST(JsonParseExpressionText, StringIsItsJsonTextEscaped) {
    EXPECT_EQ(json_parse_expression(json("brownfield")), R"(JSON.parse('"brownfield"'))");
    EXPECT_EQ(json_parse_expression(json("it's")), R"(JSON.parse('"it\'s"'))");
    EXPECT_EQ(json_parse_expression(json("a\\b")), R"(JSON.parse('"a\\\\b"'))");
    EXPECT_EQ(json_parse_expression(json{{"pattern", "brownfield"}}),
              R"(JSON.parse('{"pattern":"brownfield"}'))");
}

// The byte 0xFF never occurs in UTF-8, and a default nlohmann dump throws on it. The expected
// bytes EF BF BD are U+FFFD, the replacement character. The literals are split before the b
// because a hex escape would otherwise take it as a further digit.
TEST(JsonText, InvalidUtf8IsReplacedNotThrown) {
    EXPECT_EQ(json_text(json(std::string("a\xFF"
                                         "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

struct EscapeCase {
    const char* name;
    const char* text;
    const char* escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeForSingleQuotes : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForSingleQuotes, DoublesBackslashesAndEscapesApostrophes) {
    EXPECT_EQ(escape_for_single_quotes(GetParam().text), GetParam().escaped);
}

const EscapeCase kEscapes[] = {
    {"Nothing", "plain text", "plain text"},
    {"Apostrophe", "'", "\\'"},
    {"Backslash", "\\", "\\\\"},
    {"EscapedQuoteInJson", R"("a\"b")", R"("a\\"b")"},
    {"DoubleQuoteUntouched", "\"", "\""},
    {"Mixed", R"(\'\)", R"(\\\'\\)"},
};

INSTANTIATE_TEST_SUITE_P(Texts, EscapeForSingleQuotes, testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

struct RenderCase {
    const char* name;
    std::string text;
    std::vector<TemplateField> fields;
    std::string expected;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderTemplate : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTemplate, ReplacesMarkers) {
    EXPECT_EQ(render_template(GetParam().text, GetParam().fields), GetParam().expected);
}

// ReplacementIsNotSearchedAgain rules out replacing field by field: that would turn the inserted
// __RAW_b__ into B and give "B B". JsonAndRawTogether lists its fields in the reverse of their
// order in the text, so field order must not matter there. In AdjacentMarkers the four underscores
// in the middle are the end of one marker and the start of the next.
const RenderCase kRenders[] = {
    {"RawIsVerbatim",
     "a(__RAW_fn__);",
     {TemplateField::raw("fn", "function () { return '\\'; }")},
     "a(function () { return '\\'; });"},
    {"EveryOccurrence",
     "__RAW_x__ + __RAW_x__ + __RAW_x__",
     {TemplateField::raw("x", "1")},
     "1 + 1 + 1"},
    {"JsonAndRawTogether",
     "const os = __TEMPLATE_os__; const f = __RAW_f__;",
     {TemplateField::raw("f", "() => 1"), TemplateField::json("os", "linux")},
     R"(const os = JSON.parse('"linux"'); const f = () => 1;)"},
    {"UnknownMarkersStay",
     "__TEMPLATE_missing__ __RAW_missing__",
     {TemplateField::raw("other", "x")},
     "__TEMPLATE_missing__ __RAW_missing__"},
    {"ReplacementIsNotSearchedAgain",
     "__RAW_a__ __RAW_b__",
     {TemplateField::raw("a", "__RAW_b__"), TemplateField::raw("b", "B")},
     "__RAW_b__ B"},
    {"SameNameDifferentKind",
     "__TEMPLATE_v__ __RAW_v__",
     {TemplateField::json("v", 1), TemplateField::raw("v", "one")},
     "JSON.parse('1') one"},
    {"EmptyReplacement", "[__RAW_gone__]", {TemplateField::raw("gone", "")}, "[]"},
    {"NoFields", "nothing __RAW_here__", {}, "nothing __RAW_here__"},
    {"AdjacentMarkers", "__RAW_a____RAW_a__", {TemplateField::raw("a", "x")}, "xx"},
    {"AwkwardRawText",
     "s = __RAW_s__;",
     {TemplateField::raw("s", "'</script>\u2028\\n\"")},
     "s = '</script>\u2028\\n\";"},
};

INSTANTIATE_TEST_SUITE_P(Templates, RenderTemplate, testing::ValuesIn(kRenders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::bridge
