// The bridge's JSON reader against nlohmann's own parser: the validator, the
// value builder and nlohmann must agree on every text (the same texts
// accepted, the same values built), apart from the reader's nesting limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/json_reader.h"

#include "require.h"

namespace {

namespace reader = brelq::bridge::json_reader;
using nlohmann::json;

// Arrays and objects nested inside each other, the value itself counting.
std::size_t depth(const json& value) {
    if (!value.is_structured())
        return 0;
    std::size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, depth(element));
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool accepted = json::accept(text);
    const bool valid = reader::is_valid(text);
    const auto parsed = reader::parse(text);
    const auto checked = reader::check(text);

    // The reader's own two passes agree, and check() reports parse()'s failure.
    FUZZ_REQUIRE(valid == parsed.has_value());
    FUZZ_REQUIRE(checked.has_value() == valid);
    if (!valid)
        FUZZ_REQUIRE(checked.error() == parsed.error());
    if (!parsed)
        FUZZ_REQUIRE(parsed.error().find(" at line ") != std::string::npos);

    if (!accepted) {
        FUZZ_REQUIRE(!valid);
        return 0;
    }
    // nlohmann accepts: the reader does too unless the text nests too deep,
    // and then builds the very value nlohmann builds.
    const json expected = json::parse(text);
    if (depth(expected) > reader::kMaxNesting) {
        FUZZ_REQUIRE(!valid);
        FUZZ_REQUIRE(parsed.error().starts_with("recursion limit exceeded at line "));
        return 0;
    }
    FUZZ_REQUIRE(valid);
    FUZZ_REQUIRE(*parsed == expected);

    // The member ends of an object text lie inside the text, one per key.
    const auto layout = reader::object_layout(text);
    FUZZ_REQUIRE(layout.has_value() == expected.is_object());
    if (layout) {
        FUZZ_REQUIRE(layout->value_ends.size() == expected.size());
        for (const auto& [key, end] : layout->value_ends) {
            FUZZ_REQUIRE(expected.contains(key));
            FUZZ_REQUIRE(end <= layout->end);
        }
        FUZZ_REQUIRE(layout->end <= text.size());
    }
    return 0;
}
