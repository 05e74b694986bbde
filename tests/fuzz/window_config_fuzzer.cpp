// The window record's JSON reader. The text reader (which also refuses keys
// given twice) and the value reader must agree: a record the text reader
// takes reads the same from the parsed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/window_config.h"

#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = brelq::config::window_config_from_json(text);
    if (!from_text) {
        FUZZ_REQUIRE(!from_text.error().empty());
        return 0;
    }
    const auto value = nlohmann::json::parse(text, nullptr, false);
    FUZZ_REQUIRE(!value.is_discarded());
    const auto from_value = brelq::config::window_config_from_json(value);
    FUZZ_REQUIRE(from_value.has_value());
    FUZZ_REQUIRE(*from_value == *from_text);
    return 0;
}
