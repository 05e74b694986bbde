/*
 * Reads a window record from JSON through one table, kFields, that ties each accepted key to a
 * setter for its WindowConfig member. Both window_config_from_json overloads reduce their input to
 * a list of key and value pairs, and read_members applies that list to a default-constructed
 * WindowConfig, stopping at the first error. The text overload parses with MemberCollector so that
 * repeated keys survive long enough to be rejected. The public key list and the spellings in error
 * messages are derived from the same table at compile time.
 */
#include "config/window_config.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/absolute_url.h"
#include "config/json_read.h"
#include "config/window_config_values.h"

namespace brelq::config {

WebviewUrl classify_webview_url(std::string_view text) {
    if (auto url = parse_absolute_url(text)) {
        bool web = url->scheme == "http" || url->scheme == "https";
        return {web ? WebviewUrl::Kind::External : WebviewUrl::Kind::CustomProtocol,
                std::move(url->text)};
    }
    return {WebviewUrl::Kind::App, std::string(text)};
}

namespace {

using json_read::json;
using json_read::read_bool;
using json_read::read_f64;
using json_read::read_optional;
using json_read::read_string;
using json_read::store;
using namespace window_values;

// --- The key table ---------------------------------------------------------

using Setter = Status<> (*)(WindowConfig&, const json&);

// Each pair of member and reader instantiates its own function, which is what lets the table hold
// plain function pointers. store deduces one type from both the reader's result and the member, so
// a reader of the wrong type does not compile. On a read error the member keeps its default.
template <auto member, auto read>
Status<> assign(WindowConfig& config, const json& value) {
    return store(read(value), config.*member);
}

struct FieldRule {
    WindowConfigKey key;
    Setter set;
};

// Shorthands for the common readers. The plain ones reject JSON null as a wrong type; the optional
// ones take null as "no value" and clear the member.
template <auto member>
constexpr Setter flag = assign<member, read_bool>;
template <auto member>
constexpr Setter string_field = assign<member, read_string>;
template <auto member>
constexpr Setter optional_string = assign<member, read_optional<read_string>>;
template <auto member>
constexpr Setter optional_f64 = assign<member, read_optional<read_f64>>;

using W = WindowConfig;

// Every element spelled out: value-initialised string_views in a constant
// aggregate trip up GCC 12's constant evaluation.
constexpr WindowConfigKey key(std::string_view name, std::string_view alias = std::string_view(""),
                              std::string_view second_alias = std::string_view("")) {
    // Unused alias slots hold empty strings, which is why the code that walks aliases has to skip
    // or guard against them.
    return WindowConfigKey{name, {alias, second_alias}};
}

// The order is part of the unknown-field message.
constexpr FieldRule kFields[] = {
    {key("label"), string_field<&W::label>},
    {key("create"), flag<&W::create>},
    {key("url"), assign<&W::url, read_webview_url>},
    {key("userAgent", "user-agent"), optional_string<&W::user_agent>},
    {key("dragDropEnabled", "drag-drop-enabled"), flag<&W::drag_drop_enabled>},
    {key("center"), flag<&W::center>},
    {key("x"), optional_f64<&W::x>},
    {key("y"), optional_f64<&W::y>},
    {key("width"), assign<&W::width, read_f64>},
    {key("height"), assign<&W::height, read_f64>},
    {key("minWidth", "min-width"), optional_f64<&W::min_width>},
    {key("minHeight", "min-height"), optional_f64<&W::min_height>},
    {key("maxWidth", "max-width"), optional_f64<&W::max_width>},
    {key("maxHeight", "max-height"), optional_f64<&W::max_height>},
    {key("preventOverflow", "prevent-overflow"),
     assign<&W::prevent_overflow, read_optional<read_prevent_overflow>>},
    {key("resizable"), flag<&W::resizable>},
    {key("maximizable"), flag<&W::maximizable>},
    {key("minimizable"), flag<&W::minimizable>},
    {key("closable"), flag<&W::closable>},
    {key("title"), string_field<&W::title>},
    {key("fullscreen"), flag<&W::fullscreen>},
    {key("focus"), flag<&W::focus>},
    {key("focusable"), flag<&W::focusable>},
    {key("transparent"), flag<&W::transparent>},
    {key("maximized"), flag<&W::maximized>},
    {key("visible"), flag<&W::visible>},
    {key("decorations"), flag<&W::decorations>},
    {key("alwaysOnBottom", "always-on-bottom"), flag<&W::always_on_bottom>},
    {key("alwaysOnTop", "always-on-top"), flag<&W::always_on_top>},
    {key("visibleOnAllWorkspaces", "visible-on-all-workspaces"),
     flag<&W::visible_on_all_workspaces>},
    {key("contentProtected", "content-protected"), flag<&W::content_protected>},
    {key("skipTaskbar", "skip-taskbar"), flag<&W::skip_taskbar>},
    {key("windowClassname"), optional_string<&W::window_classname>},
    {key("theme"), assign<&W::theme, read_theme>},
    {key("titleBarStyle", "title-bar-style"), assign<&W::title_bar_style, read_title_bar_style>},
    {key("trafficLightPosition", "traffic-light-position"),
     assign<&W::traffic_light_position, read_optional<read_traffic_light_position>>},
    {key("hiddenTitle", "hidden-title"), flag<&W::hidden_title>},
    {key("acceptFirstMouse", "accept-first-mouse"), flag<&W::accept_first_mouse>},
    {key("tabbingIdentifier", "tabbing-identifier"), optional_string<&W::tabbing_identifier>},
    {key("additionalBrowserArgs", "additional-browser-args"),
     optional_string<&W::additional_browser_args>},
    {key("shadow"), flag<&W::shadow>},
    {key("windowEffects", "window-effects"),
     assign<&W::window_effects, read_optional<read_window_effects>>},
    {key("incognito"), flag<&W::incognito>},
    {key("parent"), optional_string<&W::parent>},
    {key("proxyUrl", "proxy-url"), assign<&W::proxy_url, read_optional<read_absolute_url>>},
    {key("zoomHotkeysEnabled", "zoom-hotkeys-enabled"), flag<&W::zoom_hotkeys_enabled>},
    {key("browserExtensionsEnabled", "browser-extensions-enabled"),
     flag<&W::browser_extensions_enabled>},
    {key("useHttpsScheme", "use-https-scheme"), flag<&W::use_https_scheme>},
    {key("devtools"), assign<&W::devtools, read_optional<read_bool>>},
    {key("backgroundColor", "background-color"),
     assign<&W::background_color, read_optional<read_color>>},
    {key("backgroundThrottling", "background-throttling"),
     assign<&W::background_throttling, read_optional<read_background_throttling>>},
    {key("javascriptDisabled", "javascript-disabled"), flag<&W::javascript_disabled>},
    {key("allowLinkPreview", "allow-link-preview"), flag<&W::allow_link_preview>},
    {key("disableInputAccessoryView", "disable-input-accessory-view",
         "disable_input_accessory_view"),
     flag<&W::disable_input_accessory_view>},
    {key("dataDirectory", "data-directory"), optional_string<&W::data_directory>},
    {key("dataStoreIdentifier", "data-store-identifier"),
     assign<&W::data_store_identifier, read_optional<read_data_store_identifier>>},
    {key("scrollBarStyle", "scroll-bar-style"),
     assign<&W::scroll_bar_style, read_scroll_bar_style>},
    {key("activityName", "activity-name"), optional_string<&W::activity_name>},
    {key("createdByActivityName", "created-by-activity-name"),
     optional_string<&W::created_by_activity_name>},
    {key("requestedBySceneIdentifier", "requested-by-scene-identifier"),
     optional_string<&W::requested_by_scene_identifier>},
    {key("generalAutofillEnabled", "general-autofill-enabled"), flag<&W::general_autofill_enabled>},
};

// A field's position in the table is also its bit in the duplicate check in read_members.
constexpr size_t kFieldCount = std::size(kFields);

// Counts each key plus its non-empty aliases: "x" adds 1, "userAgent" with "user-agent" adds 2,
// and "disableInputAccessoryView" with its two aliases adds 3. The total sizes kSpellings, which
// must match it exactly.
constexpr size_t count_spellings() {
    size_t count = 0;
    for (const FieldRule& field : kFields) {
        count += 1;
        for (std::string_view alias : field.key.aliases) {
            count += alias.empty() ? 0 : 1;
        }
    }
    return count;
}

constexpr size_t kSpellingCount = count_spellings();

// Both totals need updating when a setting or alias is added or removed, so that no row changes
// unnoticed.
static_assert(kFieldCount == 61, "the window record has 61 settings");
static_assert(kSpellingCount == 97, "the window record accepts 97 key spellings");

// Copies the keys without their setters, so that window_config_keys can expose them while the
// setters stay private to this file.
constexpr auto kKeys = [] {
    std::array<WindowConfigKey, kFieldCount> keys{};
    for (size_t i = 0; i < kFieldCount; ++i) {
        keys[i] = kFields[i].key;
    }
    return keys;
}();

// Every spelling in table order, each key followed by its aliases.
constexpr auto kSpellings = [] {
    std::array<std::string_view, kSpellingCount> spellings{};
    size_t next = 0;
    for (const FieldRule& field : kFields) {
        spellings[next++] = field.key.name;
        for (std::string_view alias : field.key.aliases) {
            if (!alias.empty()) {
                spellings[next++] = alias;
            }
        }
    }
    return spellings;
}();

// Matches exactly and with case, trying the main name and the aliases of each row in turn. The
// result is an index into kFields, the same for all spellings of one setting.
std::optional<size_t> find_field(std::string_view spelling) {
    if (spelling.empty()) {  // would match the empty slots of keys without aliases
        return std::nullopt;
    }
    for (size_t i = 0; i < kFieldCount; ++i) {
        const WindowConfigKey& key = kFields[i].key;
        if (key.name == spelling ||
            std::find(key.aliases.begin(), key.aliases.end(), spelling) != key.aliases.end()) {
            return i;
        }
    }
    return std::nullopt;
}

// --- Reading a whole record ----------------------------------------------

struct Member {
    // Both fields borrow from the caller's document, which must outlive the list.
    std::string_view key;
    const json* value;
};

// Members in the order they were given; the first problem wins.
Expected<WindowConfig> read_members(std::span<const Member> members) {
    WindowConfig config;
    std::bitset<kFieldCount> seen;
    for (const Member& member : members) {
        std::optional<size_t> index = find_field(member.key);
        // Unknown keys are errors, not ignored, so a misspelt setting cannot silently leave its
        // default in place.
        if (!index) {
            return unexpected(json_read::unknown_field(member.key, kSpellings));
        }
        const FieldRule& field = kFields[*index];
        // The check goes by table row, not by spelling: "minWidth" together with "min-width" is a
        // duplicate too, and the message gives the main name "minWidth" whichever spelling came
        // second.
        if (seen.test(*index)) {
            return unexpected("duplicate field `" + std::string(field.key.name) + "`");
        }
        seen.set(*index);
        // Settings absent from the input are never touched and keep the defaults of WindowConfig.
        Status<> status = field.set(config, *member.value);
        if (!status) {
            return unexpected(std::move(status).error());
        }
    }
    return config;
}

constexpr std::string_view kRecordName = "struct WindowConfig";

// Builds the document from parser events like nlohmann's own DOM builder, except
// that the members of the outermost object are kept as a list: in document
// order, and with repeated keys kept so that they can be rejected.
class MemberCollector : public nlohmann::json_sax<json> {
  public:
    std::vector<std::pair<std::string, json>> members;
    // For an object this ends up as an empty object, because the contents went to members.
    json root;  // the document itself when it is not an object
    bool root_is_object = false;
    std::string parse_error_text;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool value) override { return put(json(value)); }
    bool number_integer(number_integer_t value) override { return put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
    bool string(string_t& value) override { return put(json(std::move(value))); }
    bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        // An empty stack means no container is open yet, so this object is the document itself. An
        // object inside a top-level array does not set the flag.
        if (stack_.empty()) {
            root_is_object = true;
        }
        stack_.push_back({json::object(), {}});
        return true;
    }
    bool key(string_t& value) override {
        // The parser reports a key before its value, so it waits here until put stores the
        // finished value. Each open object has its own slot, so nested keys do not overwrite the
        // outer one.
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        stack_.push_back({json::array(), {}});
        return true;
    }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        parse_error_text = error.what();
        // Returning false makes sax_parse return false, and the caller then reports the saved
        // text.
        return false;
    }

  private:
    struct Open {
        json value;       // the container being filled
        std::string key;  // the key of the member being read, for objects
    };
    // Innermost container last; empty before the first container opens and again after the
    // outermost closes.
    std::vector<Open> stack_;

    // The container is popped before it is passed on, so that put sees its parent on top, or an
    // empty stack for the outermost one. Otherwise it would be added to itself.
    bool close() {
        json value = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(value));
    }

    // Every finished value, scalar or container, comes through here. For {"x": 1, "windowEffects":
    // {"radius": 2}}, 1 goes to members under "x", 2 goes into the nested object, and that object
    // goes to members when it closes.
    bool put(json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return true;
        }
        Open& open = stack_.back();
        // Arrays must be tested first: a top-level array also has a stack size of 1, but its
        // elements have no key.
        if (open.value.is_array()) {
            open.value.push_back(std::move(value));
        } else if (stack_.size() == 1) {
            // Only the outermost object is open, so its member is appended and an earlier one with
            // the same key stays.
            members.emplace_back(std::move(open.key), std::move(value));
        } else {
            // Deeper objects are ordinary JSON objects, where a repeated key overwrites the
            // earlier value.
            open.value[open.key] = std::move(value);
        }
        return true;
    }
};

}  // namespace

std::span<const WindowConfigKey> window_config_keys() {
    // The span refers to a constant with static storage, so it stays valid until exit.
    return kKeys;
}

// A parsed json object holds each key once, so the duplicate check can only fire here for two
// spellings of one setting. nlohmann::json iterates its keys in sorted order, so with several
// problems the first by key is reported, not the first written.
Expected<WindowConfig> window_config_from_json(const nlohmann::json& value) {
    if (!value.is_object()) {
        return unexpected(json_read::invalid_type(value, kRecordName));
    }
    std::vector<Member> members;
    members.reserve(value.size());
    for (const auto& [key, member] : value.items()) {
        members.push_back({key, &member});
    }
    return read_members(members);
}

// Unlike the overload above, this one sees the document's own order and repeated keys: {"x": 1,
// "x": 2} fails with a duplicate field error.
Expected<WindowConfig> window_config_from_json(std::string_view text) {
    MemberCollector collector;
    if (!json::sax_parse(text, &collector)) {
        return unexpected(std::move(collector.parse_error_text));
    }
    // Valid JSON of another kind, such as an array or a number, gets the same type error as in the
    // other overload.
    if (!collector.root_is_object) {
        return unexpected(json_read::invalid_type(collector.root, kRecordName));
    }
    std::vector<Member> members;
    members.reserve(collector.members.size());
    // Pointers are taken only now that parsing is over, since growth of the collector's vector
    // would have moved the values. The collector lives until read_members returns.
    for (const auto& [key, member] : collector.members) {
        members.push_back({key, &member});
    }
    return read_members(members);
}

}  // namespace brelq::config
