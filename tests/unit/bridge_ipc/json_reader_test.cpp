// The JSON reader's check must agree with its parser on every text: the
// scheme transport checks a body before the gate and the gate parses it only
// afterwards, so a text the check passes and the parser refuses would reach
// a command as a refusal instead of failing the request.
#include <gtest/gtest.h>

#include <string>

#include "bridge/json_reader.h"

namespace brelq::bridge::json_reader {
namespace {

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

class CheckAgreesWithParse : public testing::TestWithParam<std::string> {};

TEST_P(CheckAgreesWithParse, SameVerdictAndSameDescription) {
    const std::string& text = GetParam();
    const auto checked = check(text);
    const auto parsed = parse(text);
    ASSERT_EQ(checked.has_value(), parsed.has_value()) << testing::PrintToString(text);
    if (!parsed) {
        EXPECT_EQ(checked.error(), parsed.error());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckAgreesWithParse,
    testing::Values(
        // Valid JSON, the unusual corners included: numbers beyond 64 bits,
        // deep nesting, a byte order mark, a duplicate member.
        "{}", "[]", "0", "-0", "\"s\"", " [1, 2.5e3, -7, true, false, null]\n",
        R"({"a":{"b":[]},"a":1})", "\"\\ud83d\\ude00\"", "\"\xc3\xa9\"", "\"\\u0000\"",
        "18446744073709551615", "-9223372036854775809", "123456789012345678901234567890",
        "[1e400]", nested_arrays(1100), std::string("\xef\xbb\xbf{}"),
        // Not JSON.
        "", " ", "{", "[1,]", "{\"a\" 1}", "tru", "[1] 2", std::string("[1]\0", 4), "01", "-",
        "1.", ".5", "+1", "[\"\\x\"]", "NaN", "{'a':1}", "\"\\ud800\"", "\"\\udc00\"",
        "\"\\ud800\\u0041\"", "\"a\x01\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "[1]\xff", "{\"a\":1}}"));

TEST(JsonReaderCheck, DescribesTheFailureWithItsPosition) {
    const auto checked = check("{\n  \"a\": tru }");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "syntax error while parsing value - invalid literal; last read: '\"a\": tru ' at "
              "line 2 column 11");
}

}  // namespace
}  // namespace brelq::bridge::json_reader
