// Event names and targets as the event commands read them, and payloads as
// the shell emits them. An input is the arguments object of listen / emit_to
// ({"event": ..., "target": ...}); its raw bytes are also checked as an event
// name, and as a text from the desktop (a dropped file's path, a title, a
// monitor name: any bytes) inside the payload of an event delivered to a
// listening page and of a command result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "bridge/callback_script.h"
#include "bridge/command_set.h"
#include "bridge/events.h"
#include "bridge/json_reader.h"

#include "one_page_gate.h"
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

// UTF-8, NUL characters included (g_utf8_validate refuses those).
bool is_utf8(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t nul = std::min(text.find('\0', start), text.size());
        const std::string_view piece = text.substr(start, nul - start);
        if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr))
            return false;
        start = nul + 1;
    }
    return true;
}

// A text of the payload as the page reads it: the same text when it was
// UTF-8, otherwise UTF-8 with U+FFFD where bytes could not be read.
void check_text_arrived(const nlohmann::json& value, std::string_view sent) {
    FUZZ_REQUIRE(value.is_string());
    const std::string& text = value.get_ref<const std::string&>();
    FUZZ_REQUIRE(is_utf8(text));
    if (is_utf8(sent))
        FUZZ_REQUIRE(text == sent);
    else
        FUZZ_REQUIRE(text.find("\xEF\xBF\xBD") != std::string::npos);
}

// `text` as a dropped file's path and a window's title in an event delivered
// to the one listener of a page: exactly one delivery script, of the
// documented form, whose payload is JSON the page can read.
void check_desktop_text(std::string_view text) {
    const std::string sent(text);
    const nlohmann::json payload = {{"paths", {sent, "/tmp/plain.txt"}},
                                    {"position", {{"x", 1.0}, {"y", 2.0}}},
                                    {"title", sent}};
    auto page = std::make_shared<brelq::fuzz::OnePage>();
    EventHub hub(page);
    const EventId id = hub.listen("main", page->document("main"), "quarn://drag-drop",
                                  EventTarget::window("main"), 7);
    page->scripts.clear();
    hub.emit_to(EventTarget::window("main"), "quarn://drag-drop", payload);
    FUZZ_REQUIRE(page->scripts.size() == 1);
    const std::string& script = page->scripts.front();
    const std::string head = "(function () { const fn = window['" +
                             std::string(kListenersFunction) +
                             "']; fn && fn({event: 'quarn://drag-drop', payload: ";
    const std::string tail = "}, [" + std::to_string(id) + "]) })()";
    FUZZ_REQUIRE(script.starts_with(head) && script.ends_with(tail));
    FUZZ_REQUIRE(is_utf8(script));
    const std::string_view body =
        std::string_view(script).substr(head.size(), script.size() - head.size() - tail.size());
    const auto read = json_reader::parse(body);
    FUZZ_REQUIRE(read && read->is_object());
    check_text_arrived((*read)["paths"][0], text);
    check_text_arrived((*read)["title"], text);
    FUZZ_REQUIRE((*read)["paths"][1] == "/tmp/plain.txt");

    // The same text as a command's result reaches the page's callback.
    const ResultBody result = json_result(payload);
    const auto* json = std::get_if<JsonText>(&result);
    FUZZ_REQUIRE(json);
    FUZZ_REQUIRE(callback_script(3, json->text).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_name(text);
    check_desktop_text(text);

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
