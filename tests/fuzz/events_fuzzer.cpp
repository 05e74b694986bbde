// Event names and targets as the event commands read them. An input is the
// arguments object of listen / emit_to ({"event": ..., "target": ...}); its
// raw bytes are also checked as an event name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "bridge/json_reader.h"

#include "require.h"

namespace {

using namespace brelq::bridge;

// A name that passed validation goes into single-quoted script strings
// unescaped: nothing in it may end such a string or the line.
void check_name(std::string_view name) {
    const auto valid = validate_event_name(name);
    if (!valid) {
        FUZZ_REQUIRE(valid.error() == kEventNameRule);
        return;
    }
    for (const std::string_view breaking : {"'", "\\", "\n", "\r", "\u2028", "\u2029"})
        FUZZ_REQUIRE(name.find(breaking) == std::string_view::npos);
    const std::string script = listen_script(name, to_json(EventTarget::any()), 1, 2);
    FUZZ_REQUIRE(script.find("['" + std::string(name) + "']") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_name(text);

    const auto args = json_reader::parse(text);
    if (!args || !args->is_object())
        return 0;
    if (const auto event = args->find("event"); event != args->end()) {
        const auto name = ArgumentReader<EventName>::read(*event);
        if (name)
            check_name(name->value);
    }
    const auto target_value = args->find("target");
    const auto target =
        ArgumentReader<EventTarget>::read(target_value == args->end() ? *args : *target_value);
    if (!target)
        return 0;
    // A target reads back from what it writes, and hears what is sent to it.
    const auto again = ArgumentReader<EventTarget>::read(to_json(*target));
    FUZZ_REQUIRE(again && *again == *target);
    FUZZ_REQUIRE(target_passes(*target, *target));
    FUZZ_REQUIRE(target_passes(EventTarget::any(), *target));
    FUZZ_REQUIRE(target_passes(*target, EventTarget::any()));
    return 0;
}
