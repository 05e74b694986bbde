/*
 * Matches emitted events to page listeners and turns both registration and delivery into
 * JavaScript text evaluated in a document. A listen call takes an id, sends the registration
 * script and then records the id under its web view and event. An emit collects the matching ids
 * per document under the mutex, releases it, and sends each of those documents one delivery
 * script. The argument readers check names and targets before a command reaches the hub, and the
 * script builders rely on that because they paste event names in unescaped.
 */
#include "bridge/events.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/json_text.h"

namespace brelq::bridge {
namespace {

using Kind = EventTarget::Kind;

// Ties a kind to its JSON spelling and to whether it carries a label, so reading and writing a
// target follow the same table.
struct KindName {
    Kind kind;
    std::string_view name;
    bool has_label;
};

// Lookups go by content, so order matters only for the first row, which kind_entry() falls back
// to. A new kind needs a row here and its name in the EventTarget reader's error text, which
// repeats the list by hand.
constexpr std::array<KindName, 6> kKinds = {{
    {Kind::Any, "Any", false},
    {Kind::AnyLabel, "AnyLabel", true},
    {Kind::App, "App", false},
    {Kind::Window, "Window", true},
    {Kind::Webview, "Webview", true},
    {Kind::WebviewWindow, "WebviewWindow", true},
}};

const KindName& kind_entry(Kind kind) {
    for (const KindName& entry : kKinds)
        if (entry.kind == kind)
            return entry;
    // Reached only by a kind value with no row; it is then written as Any, without a label.
    return kKinds[0];
}

// The switch adds the three Unicode number classes to GLib's letter test, so ½ (other number) and
// Ⅷ (letter number) pass as well as 7. Spaces and combining marks fail.
bool alphanumeric(gunichar c) {
    if (g_unichar_isalpha(c))
        return true;
    switch (g_unichar_type(c)) {
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A name that passes holds no quote, backslash or line break, which is what lets the script
// builders put it between single quotes as it is.
Status<> validate_event_name(std::string_view name) {
    // The decoding calls in the loop are defined only for valid UTF-8, so this check has to come
    // first. Given an explicit length, it also refuses embedded zero bytes.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return unexpected(std::string(kEventNameRule));
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char(p);
        if (!(alphanumeric(c) || c == '-' || c == '/' || c == ':' || c == '_'))
            return unexpected(std::string(kEventNameRule));
        p = g_utf8_next_char(p);
    }
    return {};
}

// For Any and App the label is left out even if the field holds text.
nlohmann::json to_json(const EventTarget& target) {
    const KindName& entry = kind_entry(target.kind);
    nlohmann::json out = {{"kind", entry.name}};
    if (entry.has_label)
        out["label"] = target.label;
    return out;
}

// Works from the widest rule to the narrowest. Emitted to Window "main", an event is heard by
// listeners on Any, AnyLabel "main" and Window "main", but not by Webview "main" or App. Emitted
// to AnyLabel "main", it also reaches Webview and WebviewWindow "main".
bool target_passes(const EventTarget& emitted, const EventTarget& listener) {
    if (listener.kind == Kind::Any || emitted.kind == Kind::Any)
        return true;
    if (emitted.kind == Kind::App)
        return listener.kind == Kind::App;
    // App needs its own test: its label is normally empty and would otherwise equal the label of
    // an event emitted to AnyLabel with an empty label.
    if (listener.kind == Kind::App || listener.label != emitted.label)
        return false;
    // Same label from here on.
    return emitted.kind == Kind::AnyLabel || listener.kind == Kind::AnyLabel ||
           listener.kind == emitted.kind;
}

// Builds a self-contained function that creates the registry and the event's slot on first use,
// then adds the listener under its id. Running it for further listeners of the same event leaves
// the earlier ones in place.
std::string listen_script(std::string_view event, const nlohmann::json& target,
                          std::uint32_t handler, EventId id) {
    const std::string registry = "window['" + std::string(kListenersObject) + "']";
    const std::string entry = registry + "['" + std::string(event) + "']";
    std::string s;
    s += "(function () {\n";
    s += "  if (" + registry + " === void 0) {\n";
    // An object without a prototype has no inherited members, so an event named "constructor" is
    // still undefined at the next test and gets a slot of its own.
    s += "    Object.defineProperty(window, '" + std::string(kListenersObject) +
         "', { value: Object.create(null) });\n";
    s += "  }\n";
    s += "  if (" + entry + " === void 0) {\n";
    s += "    Object.defineProperty(" + registry + ", '" + std::string(event) +
         "', { value: Object.create(null) });\n";
    s += "  }\n";
    s += "  const eventListeners = " + entry + ";\n";
    // The target's label is free text, so it goes in through the JSON serializer, which does the
    // quoting.
    s += "  const listener = { target: " + json_text(target) +
         ", handlerId: " + std::to_string(handler) + " };\n";
    // Marked configurable so that the page can delete this one entry later; the registry and the
    // event slots are defined without it and cannot be deleted.
    s += "  Object.defineProperty(eventListeners, '" + std::to_string(id) +
         "', { value: listener, configurable: true });\n";
    s += "})()\n";
    return s;
}

// For event "saved", payload 1 and ids 3 and 5, the page function is called with ({event: 'saved',
// payload: 1}, [3,5]). The name is not escaped, so it must be one that validate_event_name
// accepts.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            std::span<const EventId> ids) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            list += ',';
        list += std::to_string(ids[i]);
    }
    list += ']';
    // The fn test turns the delivery into a no-op in a page that has not defined the function.
    std::string s = "(function () { const fn = window['";
    s += kListenersFunction;
    s += "']; fn && fn({event: '";
    s += event;
    s += "', payload: ";
    s += payload_json;
    s += "}, ";
    s += list;
    s += ") })()";
    return s;
}

EventId EventHub::listen(const std::string& webview, DocumentId document, const std::string& event,
                         const EventTarget& target, std::uint32_t handler) {
    // Relaxed order is enough because the counter only has to give distinct ids; the registry
    // itself is guarded by the mutex.
    const EventId id = next_id_.fetch_add(1, std::memory_order_relaxed);
    // Sent before the id is recorded, so no delivery script can name this listener ahead of the
    // script that registers it. It also keeps the call into the directory outside the lock.
    webviews_->evaluate_in(webview, document, listen_script(event, to_json(target), handler, id));
    std::lock_guard lock(mutex_);
    listeners_[webview][event].push_back({target, id, document});
    return id;
}

// Compares against the new document instead of clearing the web view, so listeners that the new
// document has already registered survive.
void EventHub::document_committed(const std::string& webview, DocumentId document) {
    std::lock_guard lock(mutex_);
    const auto view = listeners_.find(webview);
    if (view == listeners_.end())
        return;
    EventMap& events = view->second;
    for (auto it = events.begin(); it != events.end();) {
        std::erase_if(it->second, [document](const Listener& l) { return l.document != document; });
        // erase() returns the following iterator, so the loop advances exactly once whether or not
        // the event's list became empty.
        it = it->second.empty() ? events.erase(it) : std::next(it);
    }
    if (events.empty())
        listeners_.erase(view);
}

void EventHub::unlisten(const std::string& event, EventId id) {
    std::lock_guard lock(mutex_);
    for (auto& [label, events] : listeners_) {
        const auto it = events.find(event);
        if (it == events.end())
            continue;
        std::erase_if(it->second, [id](const Listener& l) { return l.id == id; });
        if (it->second.empty())
            events.erase(it);
    }
}

// A null target selects every listener of the event. The result holds copies, so it stays usable
// after the lock is released.
std::vector<EventHub::Recipient> EventHub::recipients(std::string_view event,
                                                      const EventTarget* target) const {
    std::vector<Recipient> out;
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : listeners_) {
        const auto it = events.find(event);
        if (it == events.end())
            continue;
        // One script per document; listeners of a document that has just
        // been replaced may still be here until document_committed().
        const std::size_t first = out.size();
        for (const Listener& l : it->second) {
            // The search starts at this web view's first recipient, so documents of different web
            // views are never merged into one.
            auto to = std::find_if(out.begin() + std::ptrdiff_t(first), out.end(),
                                   [&](const Recipient& r) { return r.document == l.document; });
            // The recipient is added before the target test, so a document that listens for the
            // event but has no matching target stays in the result with an empty id list.
            if (to == out.end())
                to = out.insert(out.end(), Recipient{label, l.document, {}});
            if (!target || target_passes(*target, l.target))
                to->ids.push_back(l.id);
        }
    }
    return out;
}

void EventHub::deliver(std::string_view event, const nlohmann::json& payload,
                       const EventTarget* target) {
    auto to = recipients(event, target);
    if (to.empty())
        return;
    // Serialized once for all recipients, outside the lock, and not at all when no document
    // listens.
    const std::string payload_json = json_text(payload);
    for (const Recipient& r : to)
        webviews_->evaluate_in(r.webview, r.document, delivery_script(event, payload_json, r.ids));
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload) {
    deliver(event, payload, nullptr);
}

void EventHub::emit_to(const EventTarget& target, std::string_view event,
                       const nlohmann::json& payload) {
    // Any matches every listener, so it becomes the null target and skips the comparison per
    // listener.
    deliver(event, payload, target.kind == Kind::Any ? nullptr : &target);
}

// Looks through the listeners of all web views, since a page in one may watch a window of another
// label. Targets of kind Any, AnyLabel, App and Webview do not count, even with an equal label.
bool EventHub::has_window_listener(const std::string& window_label, std::string_view event) const {
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : listeners_) {
        const auto it = events.find(event);
        if (it == events.end())
            continue;
        for (const Listener& l : it->second)
            if ((l.target.kind == Kind::Window || l.target.kind == Kind::WebviewWindow) &&
                l.target.label == window_label)
                return true;
    }
    return false;
}

// Checks the type first and the characters second, so a command handler receives only names that
// fit into the scripts.
Expected<EventName> ArgumentReader<EventName>::read(const nlohmann::json& value) {
    auto text = ArgumentReader<std::string>::read(value);
    if (!text)
        return unexpected(std::move(text).error());
    if (auto valid = validate_event_name(*text); !valid)
        return unexpected(std::move(valid).error());
    return EventName{std::move(*text)};
}

Expected<EventTarget> ArgumentReader<EventTarget>::read(const nlohmann::json& value) {
    if (!value.is_object())
        return unexpected(json_reader::invalid_type(value, "internally tagged enum EventTarget"));
    const auto kind = value.find("kind");
    if (kind == value.end())
        return unexpected(std::string("missing field `kind`"));
    if (!kind->is_string())
        return unexpected(json_reader::invalid_type(*kind, "variant identifier"));
    const std::string& name = kind->get_ref<const std::string&>();
    for (const KindName& entry : kKinds) {
        if (entry.name != name)
            continue;
        EventTarget target{entry.kind, {}};
        // A label sent with Any or App is ignored, while the other kinds fail without one. An
        // empty label string is not refused here.
        if (entry.has_label) {
            const auto label = value.find("label");
            if (label == value.end())
                return unexpected(std::string("missing field `label`"));
            auto text = ArgumentReader<std::string>::read(*label);
            if (!text)
                return unexpected(std::move(text).error());
            target.label = std::move(*text);
        }
        return target;
    }
    return unexpected(
        "unknown variant `" + name +
        "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

// Each handler captures its own shared pointer, which keeps the hub alive as long as the command
// set. The argument names are listed in the order of the Args types and handler parameters, so the
// three must change together.
CommandSet event_command_set(std::shared_ptr<EventHub> hub) {
    CommandSet set{"event", {}};
    set.add("listen", Args<EventName, EventTarget, std::uint32_t>{"event", "target", "handler"},
            Runs::immediately,
            [hub](const CommandCall& call, const EventName& event, const EventTarget& target,
                  std::uint32_t handler) -> CommandResult {
                // The web view and document come from the call itself, not from page arguments, so
                // a page registers listeners only for itself.
                return json_result(hub->listen(call.webview_label, call.channels.document,
                                               event.value, target, handler));
            })
        .answers("the new event id (u32)");
    set.add("unlisten", Args<EventName, std::uint32_t>{"event", "eventId"}, Runs::immediately,
            [hub](const CommandCall&, const EventName& event, std::uint32_t id) -> CommandResult {
                hub->unlisten(event.value, id);
                return json_result(nullptr);
            })
        .answers("null");
    set.add("emit", Args<EventName, std::optional<nlohmann::json>>{"event", "payload"},
            Runs::immediately,
            [hub](const CommandCall&, const EventName& event,
                  std::optional<nlohmann::json> payload) -> CommandResult {
                hub->emit(event.value, std::move(payload).value_or(nullptr));
                return json_result(nullptr);
            })
        .answers("null; the event (payload null when absent) reaches every listener");
    set.add("emit_to",
            Args<EventTarget, EventName, std::optional<nlohmann::json>>{"target", "event",
                                                                        "payload"},
            Runs::immediately,
            [hub](const CommandCall&, const EventTarget& target, const EventName& event,
                  std::optional<nlohmann::json> payload) -> CommandResult {
                hub->emit_to(target, event.value, std::move(payload).value_or(nullptr));
                return json_result(nullptr);
            })
        .answers(
            "null; the event (payload null when absent) reaches the listeners whose target "
            "matches");
    return set;
}

}  // namespace brelq::bridge
