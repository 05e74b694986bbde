// Events: named notifications with a JSON payload, delivered to the page
// listeners that match them. The page keeps its listeners in a registry
// object that the listen script fills; the shell keeps, per web view, which
// listener ids exist for which event and target, and evaluates a delivery
// script naming the ids that should hear an event.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/command_set.h"
#include "bridge/webview_directory.h"

namespace brelq::bridge {

inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The page globals the scripts meet at.
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";

// ASCII or other Unicode letters and digits, "-", "/", ":" and "_"; the empty
// name passes. The error is kEventNameRule.
Status<> validate_event_name(std::string_view name);

// A checked event name, as command arguments carry it.
struct EventName {
    std::string value;
};

struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

    bool operator==(const EventTarget&) const = default;

    static EventTarget any() { return {Kind::Any, {}}; }
    static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
};

// {"kind": ...} with "label" where the kind has one.
nlohmann::json to_json(const EventTarget& target);

// Whether a listener registered with `listener` hears an event emitted to
// `emitted`.
bool target_passes(const EventTarget& emitted, const EventTarget& listener);

using EventId = std::uint32_t;

// The script that records listener `id` (target written as JSON, page
// callback `handler`) in the page registry under `event`. `event` must have
// passed validate_event_name.
std::string listen_script(std::string_view event, const nlohmann::json& target,
                          std::uint32_t handler, EventId id);

// The script that hands the envelope {event, payload} to the listeners
// `ids`, in that order. `payload_json` is JSON text.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            std::span<const EventId> ids);

// The shell's registry of page listeners and the emit operations. Any
// thread: the registry is read and changed under its mutex, and scripts go
// through the web view directory, which queues them to the main thread.
class EventHub {
  public:
    explicit EventHub(std::shared_ptr<WebviewDirectory> webviews)
        : webviews_(std::move(webviews)) {}

    // Takes the next id, evaluates the listen script in `webview`'s document
    // `document` and records the listener for that document. Returns the id.
    EventId listen(const std::string& webview, DocumentId document, const std::string& event,
                   const EventTarget& target, std::uint32_t handler);
    // A new document committed in `webview`: the listeners of the documents
    // before it hear nothing more (the new page registers its own).
    void document_committed(const std::string& webview, DocumentId document);
    // Forgets listener `id` of `event` in every web view.
    void unlisten(const std::string& event, EventId id);

    // Delivers to every listener of `event`.
    void emit(std::string_view event, const nlohmann::json& payload);
    // Delivers to the listeners of `event` whose target matches `target`.
    void emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload);

    // Whether some page listens for `event` with a window or window-with-web-
    // view target carrying `window_label` (what holds a close).
    bool has_window_listener(const std::string& window_label, std::string_view event) const;

  private:
    struct Listener {
        EventTarget target;
        EventId id;
        DocumentId document;
    };
    using EventMap = std::map<std::string, std::vector<Listener>, std::less<>>;

    // One delivery script's addressee: a document of a web view and the ids
    // to deliver to there.
    struct Recipient {
        std::string webview;
        DocumentId document;
        std::vector<EventId> ids;
    };
    // Collected under the lock.
    std::vector<Recipient> recipients(std::string_view event, const EventTarget* target) const;
    void deliver(std::string_view event, const nlohmann::json& payload, const EventTarget* target);

    std::shared_ptr<WebviewDirectory> webviews_;
    std::atomic<EventId> next_id_{0};
    mutable std::mutex mutex_;
    std::map<std::string, EventMap, std::less<>> listeners_;  // by web view label
};

// The "event" command set: listen, unlisten, emit, emit_to.
CommandSet event_command_set(std::shared_ptr<EventHub> hub);

template <>
struct ArgumentReader<EventName> {
    static constexpr std::array<std::string_view, 1> kReasons = {kEventNameRule};
    static constexpr std::string_view kForm = "event name (letters, digits, `-`, `/`, `:`, `_`)";
    static Expected<EventName> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<EventTarget> {
    static constexpr std::string_view kForm =
        "EventTarget: {\"kind\": \"Any\" | \"App\"} or {\"kind\": \"AnyLabel\" | \"Window\" | "
        "\"Webview\" | \"WebviewWindow\", \"label\": string}";
    static Expected<EventTarget> read(const nlohmann::json& value);
};

}  // namespace brelq::bridge
