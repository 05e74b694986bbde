// Every reader that takes JSON from outside names a value the same way in its
// failures. The readers live in different layers (the window record's in
// config, the page message's and the command arguments' in the bridge), so
// each of them is asked for a type the value does not have, and its failure
// is checked against one table of descriptions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/json_errors.h"
#include "base/json_integer.h"
#include "bridge/command_set.h"
#include "bridge/ipc_message.h"
#include "config/window_config.h"

namespace brelq {
namespace {

using nlohmann::json;

struct Described {
    const char* name;
    json value;
    std::string description;
};

void PrintTo(const Described& row, std::ostream* os) {
    *os << row.name;
}

// Values with a JSON text of their own (all but binary and discarded values
// and strings that are not UTF-8) are also read from text by the message
// reader.
const Described kValues[] = {
    {"null", nullptr, "null"},
    {"true", true, "boolean `true`"},
    {"false", false, "boolean `false`"},
    {"zero", 0, "integer `0`"},
    {"negative", -3, "integer `-3`"},
    {"largest_unsigned", 18446744073709551615u, "integer `18446744073709551615`"},
    {"fraction", 1.5, "floating point `1.5`"},
    {"whole_float", 2.0, "floating point `2.0`"},
    {"huge_float", 1e300, "floating point `1e+300`"},
    {"string", "x", "string \"x\""},
    {"string_with_escapes", "a\"b\n", R"(string "a\"b\n")"},
    {"string_not_utf8", "\xff", "string \"\xef\xbf\xbd\""},
    {"empty_array", json::array(), "sequence"},
    {"array", json::array({1, "a"}), "sequence"},
    {"empty_object", json::object(), "map"},
    {"object", json{{"a", 1}}, "map"},
    {"binary", json::binary({1, 2}), "byte array"},
    {"discarded", json(json::value_t::discarded), "unexpected value"},
};

bool has_text(const json& value) {
    if (value.is_binary() || value.is_discarded())
        return false;
    try {
        value.dump();
        return true;
    } catch (const json::type_error&) {
        return false;  // a string that is not UTF-8
    }
}

// What a reader said when it was given a value of the wrong type, and what it
// should have said, given the value's description. Nothing when the reader
// cannot be given that value.
struct Refusal {
    std::string said;
    std::string wanted;
};
using Reader = std::optional<Refusal> (*)(const json& value, const std::string& description);

std::string invalid_type_text(const std::string& description, std::string_view expected) {
    return "invalid type: " + description + ", expected " + std::string(expected);
}

std::optional<Refusal> shared_functions(const json& value, const std::string& description) {
    EXPECT_EQ(json_errors::invalid_value(value, "u8"),
              "invalid value: " + description + ", expected u8");
    return Refusal{json_errors::invalid_type(value, "a string"),
                   invalid_type_text(description, "a string")};
}

std::optional<Refusal> window_record(const json& value, const std::string& description) {
    // A flag where the value is not one, a text where it is.
    const bool flag = value.is_boolean();
    const auto read = config::window_config_from_json(json{{flag ? "title" : "resizable", value}});
    return Refusal{read ? "accepted" : read.error(),
                   invalid_type_text(description, flag ? "a string" : "a boolean")};
}

std::string argument_failure(const json& value, bool flag) {
    bridge::CommandCall call;
    call.command = "greet";
    call.body = json{{"arg", value}};
    const bridge::CommandArgs args(call);
    if (flag) {
        const auto read = args.required<std::string>("arg");
        return read ? "accepted" : read.error();
    }
    const auto read = args.required<bool>("arg");
    return read ? "accepted" : read.error();
}

std::optional<Refusal> command_argument(const json& value, const std::string& description) {
    const bool flag = value.is_boolean();
    return Refusal{argument_failure(value, flag),
                   "invalid args `arg` for command `greet`: " +
                       invalid_type_text(description, flag ? "a string" : "a boolean")};
}

std::optional<Refusal> page_message(const json& value, const std::string& description) {
    if (!has_text(value))
        return std::nullopt;
    // A command name where the value is not text, a callback id where it is;
    // the failure is placed where the value ends.
    const bool text = value.is_string();
    const std::string head = text ? R"({"cmd":"c","callback":)" : R"({"cmd":)";
    const std::string body = head + value.dump() + "}";
    const auto read = bridge::parse_ipc_message(body);
    return Refusal{read ? "accepted" : read.error(),
                   invalid_type_text(description, text ? "u32" : "a string") +
                       " at line 1 column " + std::to_string(head.size() + value.dump().size())};
}

struct NamedReader {
    const char* name;
    Reader read;
};

void PrintTo(const NamedReader& reader, std::ostream* os) {
    *os << reader.name;
}

const NamedReader kReaders[] = {
    {"shared_functions", shared_functions},
    {"window_record", window_record},
    {"command_argument", command_argument},
    {"page_message", page_message},
};

class WrongType : public testing::TestWithParam<std::tuple<NamedReader, Described>> {};

TEST_P(WrongType, NamesTheValueAsTheTableDoes) {
    const auto& [reader, row] = GetParam();
    const std::optional<Refusal> refusal = reader.read(row.value, row.description);
    // The message reader reads text only: a value without a JSON text is
    // named by the other readers.
    if (!refusal)
        return;
    EXPECT_EQ(refusal->said, refusal->wanted);
}

INSTANTIATE_TEST_SUITE_P(Readers, WrongType,
                         testing::Combine(testing::ValuesIn(kReaders), testing::ValuesIn(kValues)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Integers outside the range a reader wants are invalid values rather than
// invalid types, named as in the table above.
const Described kOutOfRange[] = {
    {"above_u32", 4294967296u, "integer `4294967296`"},
    {"below_i32", -2147483649LL, "integer `-2147483649`"},
    {"largest_unsigned", 18446744073709551615u, "integer `18446744073709551615`"},
};

class OutOfRange : public testing::TestWithParam<Described> {};

TEST_P(OutOfRange, IsAnInvalidValueInEveryReader) {
    const Described& row = GetParam();
    auto invalid_value = [&](std::string_view expected) {
        return "invalid value: " + row.description + ", expected " + std::string(expected);
    };

    const auto window =
        config::window_config_from_json(json{{"backgroundColor", {row.value, 0, 0}}});
    EXPECT_EQ(window ? "accepted" : window.error(), invalid_value("u8"));

    bridge::CommandCall call;
    call.command = "greet";
    call.body = json{{"x", row.value}};
    const auto argument = bridge::CommandArgs(call).required<std::int32_t>("x");
    EXPECT_EQ(argument ? "accepted" : argument.error(),
              "invalid args `x` for command `greet`: " + invalid_value("i32"));

    const std::string head = R"({"cmd":"c","callback":)";
    const auto message = bridge::parse_ipc_message(head + row.value.dump() + "}");
    EXPECT_EQ(message ? "accepted" : message.error(),
              invalid_value("u32") + " at line 1 column " +
                  std::to_string(head.size() + row.value.dump().size()));
}

INSTANTIATE_TEST_SUITE_P(Integers, OutOfRange, testing::ValuesIn(kOutOfRange),
                         [](const auto& info) { return std::string(info.param.name); });

// The one integer read behind every reader: a value that is no integer, one
// that fits, and one that does not, whether parsed (non-negative numbers
// unsigned) or built in code (signed).
struct IntegerCase {
    const char* name;
    json value;
    std::optional<std::int64_t> as_i32;  // nothing: out of range or no integer
    std::optional<std::int64_t> as_u8;
    bool integer;
};

void PrintTo(const IntegerCase& row, std::ostream* os) {
    *os << row.name;
}

const IntegerCase kIntegers[] = {
    {"zero", 0u, 0, 0, true},
    {"u8_top", 255u, 255, 255, true},
    {"above_u8", 256u, 256, std::nullopt, true},
    {"i32_top", 2147483647u, 2147483647, std::nullopt, true},
    {"above_i32", 2147483648u, std::nullopt, std::nullopt, true},
    {"signed_above_i32", std::int64_t{2147483648}, std::nullopt, std::nullopt, true},
    {"signed_small", std::int64_t{7}, 7, 7, true},
    {"minus_one", -1, -1, std::nullopt, true},
    {"i32_bottom", std::int64_t{-2147483648LL}, -2147483648LL, std::nullopt, true},
    {"below_i32", std::int64_t{-2147483649LL}, std::nullopt, std::nullopt, true},
    {"largest_unsigned", 18446744073709551615u, std::nullopt, std::nullopt, true},
    {"whole_float", 2.0, std::nullopt, std::nullopt, false},
    {"string", "1", std::nullopt, std::nullopt, false},
    {"boolean", true, std::nullopt, std::nullopt, false},
    {"null", nullptr, std::nullopt, std::nullopt, false},
};

template <class Int>
void expect_integer(const IntegerCase& row, std::optional<std::int64_t> wanted,
                    std::string_view name) {
    const auto read = json_integer<Int>(row.value);
    const auto text = read_json_integer<Int>(row.value, name);
    if (wanted) {
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, *wanted);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, *wanted);
        return;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              row.integer ? JsonIntegerFault::out_of_range : JsonIntegerFault::not_an_integer);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), row.integer ? json_errors::invalid_value(row.value, name)
                                        : json_errors::invalid_type(row.value, name));
}

class Integer : public testing::TestWithParam<IntegerCase> {};

TEST_P(Integer, FitsTheTypeOrSaysWhyNot) {
    expect_integer<std::int32_t>(GetParam(), GetParam().as_i32, "i32");
    expect_integer<std::uint8_t>(GetParam(), GetParam().as_u8, "u8");
}

INSTANTIATE_TEST_SUITE_P(Values, Integer, testing::ValuesIn(kIntegers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq
