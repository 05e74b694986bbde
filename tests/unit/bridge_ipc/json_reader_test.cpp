// The JSON reader's validator must take exactly the texts its parser takes:
// the scheme transport checks a body before the gate and the gate parses it
// only afterwards, so a text the check passes and the parser refuses would
// reach a command as a refusal instead of failing the request, and one the
// check refuses wrongly would never reach its command at all. Both take what
// nlohmann's parser takes, nested at most 128 levels deep.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bridge/json_reader.h"

namespace brelq::bridge::json_reader {
namespace {

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// {"a":{"a":...{}...}}, `depth` objects.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(static_cast<std::size_t>(depth - 1), '}');
}

// nlohmann's grammar, nested at most 128 levels deep: what the reader takes.
class NestingLimit final : public nlohmann::json_sax<json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth_ <= 128; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_ <= 128; }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    int depth_ = 0;
};

bool reader_takes(const std::string& text) {
    NestingLimit limit;
    return json::sax_parse(text, &limit);
}

class CheckAgreesWithParse : public testing::TestWithParam<std::string> {};

TEST_P(CheckAgreesWithParse, SameVerdictAndSameDescription) {
    const std::string& text = GetParam();
    EXPECT_EQ(is_valid(text), reader_takes(text)) << testing::PrintToString(text);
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
        // the deepest nesting, a byte order mark, a duplicate member.
        "{}", "[]", "0", "-0", "\"s\"", " [1, 2.5e3, -7, true, false, null]\n",
        R"({"a":{"b":[]},"a":1})", "\"\\ud83d\\ude00\"", "\"\xc3\xa9\"", "\"\\u0000\"",
        "18446744073709551615", "-9223372036854775809", "123456789012345678901234567890", "1e-400",
        "-0.0000e99999", "1.7976931348623157e308", "0.00001e310", "\"\\uD834\\uDD1e\"", "\"\x7f\"",
        "\"\xf0\x9f\x98\x80\xef\xbf\xbf\"", nested_arrays(128), nested_objects(128),
        "{\"a\":" + nested_arrays(127) + "}", std::string("\xef\xbb\xbf{}"),
        // A NUL byte outside a string ends the input for the parser.
        std::string("[1]\0", 4), std::string("[1] \0garbage", 13),
        // Nested too deeply, also where the text goes wrong further on.
        nested_arrays(129), nested_objects(129), nested_arrays(1100), std::string(129, '['),
        std::string(128, '[') + "{}" + std::string(128, ']'), nested_arrays(129) + "x",
        // Not JSON.
        "", " ", "{", "[1,]", "{\"a\" 1}", "tru", "[1] 2", std::string("\0", 1),
        std::string("[1,\0]", 5), std::string("\"a\0\"", 4), "01", "-", "1e400", "-1e400",
        "[1e309]", "1" + std::string(400, '0'), "0.1e310", std::string("\xef\xbb"),
        std::string("\xef\xbb\xbf\xef\xbb\xbf{}"), "\"\\uZZZZ\"", "\"\\u12\"", "\"\\ud800\\\"",
        "{\"a\":}", "{\"a\"}", "{1:2}", "[}", "{]", "truex", "nul", "[,1]", "{,}", "[1 2]",
        "\"\t\"", "1.", ".5", "+1", "[\"\\x\"]", "NaN", "{'a':1}", "\"\\ud800\"", "\"\\udc00\"",
        "\"\\ud800\\u0041\"", "\"a\x01\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "[1]\xff", "{\"a\":1}}"));

// Random texts near JSON (token soup and mutated documents) against the
// parser's verdict; the seed is fixed so that a failure repeats.
TEST(JsonReaderValidator, AgreesWithTheParserOnRandomTexts) {
    const std::vector<std::string> tokens = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             " ",
                                             "\n",
                                             "\"a\"",
                                             "\"",
                                             "\\",
                                             "\\u",
                                             "d800",
                                             "dc00",
                                             "DFFF",
                                             "0",
                                             "-",
                                             "1",
                                             "9",
                                             ".",
                                             "e",
                                             "E",
                                             "+",
                                             "e400",
                                             "true",
                                             "fals",
                                             "null",
                                             "n",
                                             std::string("\0", 1),
                                             "\xef\xbb\xbf",
                                             "\xc3",
                                             "\xa9",
                                             "\xed\xa0",
                                             "\x80",
                                             "\xff",
                                             "\t",
                                             "\x01",
                                             "x",
                                             "\"k\":",
                                             "\"\\n\"",
                                             "\"\\ud83d\\ude00\""};
    const std::vector<std::string> documents = {
        R"({"records":[{"id":0,"name":"item-0","tags":["alpha","beta"],"value":0.25,"active":true}]})",
        R"([1,-2.5e-3,"\u00e9\ud83d\ude00",null,{"a":{"b":[[],{}]}}])", "\"caf\xc3\xa9\"",
        "-0.0E+12"};
    const std::string bytes("{}[],:\"\\.-+eE0159tfnul \n\t\x00\x01\x7f\x80\xbf\xc3\xed\xef\xf4\xff",
                            36);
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
                    case 0:
                        text.insert(at, 1, byte);
                        break;
                    case 1:
                        if (at < text.size())
                            text.erase(at, 1);
                        break;
                    default:
                        if (at < text.size())
                            text[at] = byte;
                        break;
                }
            }
        }
        const bool expected = reader_takes(text);
        accepted += expected;
        ASSERT_EQ(is_valid(text), expected) << testing::PrintToString(text);
    }
    // The texts exercise both verdicts.
    EXPECT_GT(accepted, 500);
    EXPECT_LT(accepted, 19500);
}

// Nesting deeper than 128 levels fails where the 129th level opens: pages
// must not make the shell recurse without bound (nlohmann copies and writes
// values by recursion).
TEST(JsonReaderParse, RefusesNestingBeyond128Levels) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> failure;
    } cases[] = {
        {"arrays_128", nested_arrays(128), std::nullopt},
        {"objects_128", nested_objects(128), std::nullopt},
        {"arrays_129", nested_arrays(129), "recursion limit exceeded at line 1 column 129"},
        {"objects_129", nested_objects(129), "recursion limit exceeded at line 1 column 641"},
        {"empty_at_129", std::string(128, '[') + "{}" + std::string(128, ']'),
         "recursion limit exceeded at line 1 column 129"},
        {"lines", "[\n" + nested_arrays(128) + "\n]",
         "recursion limit exceeded at line 2 column 128"},
        {"strings_do_not_count", "[\"" + std::string(200, '[') + "\"]", std::nullopt},
        {"siblings_do_not_add_up", "[" + nested_arrays(127) + "," + nested_arrays(127) + "]",
         std::nullopt},
        {"arrays_100000", nested_arrays(100000), "recursion limit exceeded at line 1 column 129"},
        {"earlier_syntax_error_first", "[1 2" + nested_arrays(200) + "]",
         "syntax error while parsing array - unexpected number literal; expected ']' at line 1 "
         "column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse(c.text);
        const auto checked = check(c.text);
        EXPECT_EQ(is_valid(c.text), !c.failure);
        if (c.failure) {
            EXPECT_EQ(parsed ? "parsed" : parsed.error(), *c.failure);
            EXPECT_EQ(checked ? "passed" : checked.error(), *c.failure);
        } else {
            EXPECT_TRUE(parsed && checked);
        }
    }
}

TEST(JsonReaderCheck, DescribesTheFailureWithItsPosition) {
    const auto checked = check("{\n  \"a\": tru }");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "syntax error while parsing value - invalid literal; last read: '\"a\": tru ' at "
              "line 2 column 11");
}

// The member names an object repeats, by JSON pointer to the object: the
// parsed value itself keeps only the last of them.
struct RepeatCase {
    const char* name;
    const char* text;
    // Each object of the text that repeats something, with what it repeats;
    // every other object repeats nothing.
    std::vector<std::pair<std::string, std::vector<std::string>>> repeats;
};

const RepeatCase kRepeats[] = {
    {"none", R"({"a": 1, "b": {"a": 2}})", {}},
    {"top_level", R"({"a": 1, "a": 2})", {{"", {"a"}}}},
    {"each_name_once_in_order",
     R"({"x": {"t": 1, "u": 2, "u": 3, "t": 4, "t": 5}})",
     {{"/x", {"u", "t"}}}},
    {"inside_arrays",
     R"([{"t": 1}, {"t": 1, "t": 2}, [{"v": 0, "v": 0}]])",
     {{"/1", {"t"}}, {"/2/0", {"v"}}}},
    {"escaped_spellings_are_one_name", R"({"t": 1, "\u0074": 2})", {{"", {"t"}}}},
    // The first object under "a" is gone; the one that replaced it repeats
    // nothing.
    {"replaced_object_forgotten",
     R"({"a": {"t": 1, "t": 2}, "a": {"u": [{"w": 1}]}})",
     {{"", {"a"}}}},
};

class JsonReaderRepeats : public ::testing::TestWithParam<RepeatCase> {};

// Every object of `value` with its JSON pointer.
void objects_of(const json& value, const std::string& pointer,
                std::vector<std::pair<std::string, const json*>>& out) {
    if (value.is_object())
        out.emplace_back(pointer, &value);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            objects_of(member, pointer + "/" + key, out);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            objects_of(value[i], pointer + "/" + std::to_string(i), out);
    }
}

TEST_P(JsonReaderRepeats, AreRecordedForTheirObjects) {
    const RepeatCase& c = GetParam();
    RepeatedKeys repeated;
    auto value = parse(c.text, &repeated);
    ASSERT_TRUE(value) << value.error();
    // Moved, as the transports move a body: the record still holds.
    const json moved = std::move(*value);
    std::vector<std::pair<std::string, const json*>> objects;
    objects_of(moved, "", objects);
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto& [pointer, object] : objects) {
        const auto names = repeated.of(*object);
        if (!names.empty())
            seen.emplace_back(pointer, std::vector<std::string>(names.begin(), names.end()));
    }
    EXPECT_EQ(seen, c.repeats);
    EXPECT_EQ(repeated.empty(), c.repeats.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderRepeats, ::testing::ValuesIn(kRepeats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReaderRepeats, WithinKeepsOnlyThePartsObjects) {
    RepeatedKeys repeated;
    auto value = parse(R"({"cmd": 1, "cmd": 2, "payload": {"a": {"t": 1, "t": 2}}})", &repeated);
    ASSERT_TRUE(value);
    const json payload = std::move((*value)["payload"]);
    const RepeatedKeys inside = repeated.within(payload);
    EXPECT_EQ(
        std::vector<std::string>(inside.of(payload["a"]).begin(), inside.of(payload["a"]).end()),
        std::vector<std::string>{"t"});
    EXPECT_TRUE(inside.of(*value).empty());
    EXPECT_FALSE(repeated.of(*value).empty());
}

TEST(JsonReaderRepeats, AFailedParseRecordsNothing) {
    RepeatedKeys repeated;
    ASSERT_TRUE(parse(R"({"a": 1, "a": 2})", &repeated));
    EXPECT_FALSE(repeated.empty());
    EXPECT_FALSE(parse(R"({"a": 1, "a": 2)", &repeated));
    EXPECT_TRUE(repeated.empty());
}

}  // namespace
}  // namespace brelq::bridge::json_reader
