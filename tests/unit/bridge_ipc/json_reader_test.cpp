// The JSON reader's validator must take exactly the texts its parser takes:
// the scheme transport checks a body before the gate and the gate parses it
// only afterwards, so a text the check passes and the parser refuses would
// reach a command as a refusal instead of failing the request, and one the
// check refuses wrongly would never reach its command at all.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
    EXPECT_EQ(is_valid(text), json::accept(text)) << testing::PrintToString(text);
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
        "1e-400", "-0.0000e99999", "1.7976931348623157e308", "0.00001e310",
        "\"\\uD834\\uDD1e\"", "\"\x7f\"", "\"\xf0\x9f\x98\x80\xef\xbf\xbf\"",
        nested_arrays(1100), std::string("\xef\xbb\xbf{}"),
        // A NUL byte outside a string ends the input for the parser.
        std::string("[1]\0", 4), std::string("[1] \0garbage", 13),
        // Not JSON.
        "", " ", "{", "[1,]", "{\"a\" 1}", "tru", "[1] 2", std::string("\0", 1),
        std::string("[1,\0]", 5), std::string("\"a\0\"", 4), "01", "-", "1e400", "-1e400",
        "[1e309]", "1" + std::string(400, '0'), "0.1e310", std::string("\xef\xbb"),
        std::string("\xef\xbb\xbf\xef\xbb\xbf{}"), "\"\\uZZZZ\"", "\"\\u12\"",
        "\"\\ud800\\\"", "{\"a\":}", "{\"a\"}", "{1:2}", "[}", "{]", "truex", "nul", "[,1]",
        "{,}", "[1 2]", "\"\t\"",
        "1.", ".5", "+1", "[\"\\x\"]", "NaN", "{'a':1}", "\"\\ud800\"", "\"\\udc00\"",
        "\"\\ud800\\u0041\"", "\"a\x01\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "[1]\xff", "{\"a\":1}}"));

// Random texts near JSON (token soup and mutated documents) against the
// parser's verdict; the seed is fixed so that a failure repeats.
TEST(JsonReaderValidator, AgreesWithTheParserOnRandomTexts) {
    const std::vector<std::string> tokens = {
        "{", "}", "[", "]", ",", ":", " ", "\n", "\"a\"", "\"", "\\", "\\u", "d800", "dc00",
        "DFFF", "0", "-", "1", "9", ".", "e", "E", "+", "e400", "true", "fals", "null", "n",
        std::string("\0", 1), "\xef\xbb\xbf", "\xc3", "\xa9", "\xed\xa0", "\x80", "\xff", "\t",
        "\x01", "x", "\"k\":", "\"\\n\"", "\"\\ud83d\\ude00\""};
    const std::vector<std::string> documents = {
        R"({"records":[{"id":0,"name":"item-0","tags":["alpha","beta"],"value":0.25,"active":true}]})",
        R"([1,-2.5e-3,"\u00e9\ud83d\ude00",null,{"a":{"b":[[],{}]}}])", "\"caf\xc3\xa9\"",
        "-0.0E+12"};
    const std::string bytes("{}[],:\"\\.-+eE0159tfnul \n\t\x00\x01\x7f\x80\xbf\xc3\xed\xef\xf4\xff", 36);
    std::mt19937 random(20261215);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            for (std::size_t n = 1 + pick(10); n > 0; --n)
                text += tokens[pick(tokens.size())];
        } else {
            text = documents[pick(documents.size())];
            for (std::size_t n = 1 + pick(3); n > 0; --n) {
                const std::size_t at = pick(text.size() + 1);
                const char byte = bytes[pick(bytes.size())];
                switch (pick(3)) {
                    case 0: text.insert(at, 1, byte); break;
                    case 1: if (at < text.size()) text.erase(at, 1); break;
                    default: if (at < text.size()) text[at] = byte; break;
                }
            }
        }
        const bool expected = json::accept(text);
        accepted += expected;
        ASSERT_EQ(is_valid(text), expected) << testing::PrintToString(text);
    }
    // The texts exercise both verdicts.
    EXPECT_GT(accepted, 500);
    EXPECT_LT(accepted, 19500);
}

TEST(JsonReaderCheck, DescribesTheFailureWithItsPosition) {
    const auto checked = check("{\n  \"a\": tru }");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "syntax error while parsing value - invalid literal; last read: '\"a\": tru ' at "
              "line 2 column 11");
}

}  // namespace
}  // namespace brelq::bridge::json_reader
