/*
 * Turns one JSON value at a time into a typed window setting, or into an error text when its type,
 * name or length does not fit. Settings written as objects go through read_record, which checks
 * the member names and hands each member to a callback by its index in a name table; the caller
 * then checks that required members were present. Settings chosen by name are looked up in a table
 * or compared in lower case. The readers keep no state between calls, so their order does not
 * matter, and a failed read returns only the error, without a partly filled value.
 */
#include "config/window_config_values.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <utility>

#include "config/absolute_url.h"

namespace brelq::config::window_values {

using json_read::read_bool;
using json_read::read_f64;
using json_read::read_optional;
using json_read::read_string;
using json_read::store;

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char comes first because tolower is undefined for negative values,
        // which a plain char holding a non-ASCII byte can have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Reads the members of a small JSON object record. `on_member` gets the index
// of the member's name in `names`; unknown members are rejected.
template <class OnMember>
Status<> read_record(const json& value, std::string_view record,
                     std::span<const std::string_view> names, OnMember&& on_member) {
    if (!value.is_object()) {
        return unexpected(json_read::invalid_type(value, "struct " + std::string(record)));
    }
    for (const auto& [key, member] : value.items()) {
        // The index passed on is the position in `names`, so the order of a caller's name table
        // must match the indexes its callback tests.
        auto found = std::find(names.begin(), names.end(), key);
        if (found == names.end()) {
            return unexpected(json_read::unknown_field(key, names));
        }
        // The first member that fails ends the walk, and its error is returned unchanged.
        Status<> status = on_member(static_cast<size_t>(found - names.begin()), member);
        if (!status) {
            return status;
        }
    }
    return ok();
}

std::string missing_field(std::string_view name) {
    return "missing field `" + std::string(name) + "`";
}

// Both members are required. For {"width": 4} only bit 0 of `seen` is set, so the check after the
// walk stops at index 1 and reports "missing field `height`".
Expected<Margin> read_margin(const json& value) {
    static constexpr std::string_view kNames[] = {"width", "height"};
    Margin margin;
    std::bitset<2> seen;
    Status<> status = read_record(value, "Margin", kNames, [&](size_t index, const json& member) {
        seen.set(index);
        // Both branches are int32_t lvalues of `margin`, so the conditional picks the field itself
        // and the value is written there, not into a copy.
        return store(json_read::read_i32(member), index == 0 ? margin.width : margin.height);
    });
    if (!status) {
        return unexpected(std::move(status).error());
    }
    // Runs in table order, so an empty object reports `width` first.
    for (size_t i = 0; i < 2; ++i) {
        if (!seen.test(i)) {
            return unexpected(missing_field(kNames[i]));
        }
    }
    return margin;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') {
        // For 'C', lowered to 'c', this is 2 + 10 = 12.
        return c - 'a' + 10;
    }
    return -1;
}

std::optional<Color> parse_hex_color(std::string_view text) {
    if (text.empty() || text.front() != '#') {
        return std::nullopt;
    }
    // With the '#' gone, the sizes in the switch count digits only.
    text.remove_prefix(1);
    // Checking every character up front means hex_digit cannot return -1 in the arithmetic below.
    // A lone "#" passes here, as there is nothing to test, and is turned away by the switch as
    // size 0.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return hex_digit(c) >= 0; })) {
        return std::nullopt;
    }
    // Alpha starts at 255 and is overwritten only by the four- and eight-digit forms.
    std::array<uint8_t, 4> channels = {0, 0, 0, 255};
    switch (text.size()) {
        case 3:
        case 4:  // one digit per channel, doubled: "#0c1" is "#00cc11"
            for (size_t i = 0; i < text.size(); ++i) {
                // Multiplying by 17 repeats the digit: c is 12, and 12 * 17 = 204 = 0xcc.
                channels[i] = static_cast<uint8_t>(hex_digit(text[i]) * 17);
            }
            break;
        case 6:
        case 8:
            for (size_t i = 0; i < text.size() / 2; ++i) {
                // Two digits make one channel, high digit first: "1a" gives 1 * 16 + 10 = 26.
                channels[i] =
                    static_cast<uint8_t>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
            }
            break;
        default:
            return std::nullopt;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

Expected<WindowEffectState> read_window_effect_state(const json& value) {
    static constexpr std::string_view kNames[] = {"followsWindowActiveState", "active", "inactive"};
    // Parallel to kNames: the index found there selects the state here, so both tables must change
    // together and stay in the same order.
    static constexpr WindowEffectState kStates[] = {WindowEffectState::FollowsWindowActiveState,
                                                    WindowEffectState::Active,
                                                    WindowEffectState::Inactive};
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    // The match is exact, so "Active" with a capital is an unknown variant, unlike the theme and
    // title bar style.
    auto found = std::find(std::begin(kNames), std::end(kNames), *text);
    if (found == std::end(kNames)) {
        return unexpected(json_read::unknown_variant(*text, kNames));
    }
    return kStates[found - std::begin(kNames)];
}

// An empty array gives an empty list; one item that is not a string fails the whole list.
Expected<std::vector<std::string>> read_string_list(const json& value) {
    if (!value.is_array()) {
        return unexpected(json_read::invalid_type(value, "a sequence"));
    }
    std::vector<std::string> list;
    for (const json& item : value) {
        auto text = read_string(item);
        if (!text) {
            return unexpected(std::move(text).error());
        }
        list.push_back(std::move(*text));
    }
    return list;
}

}  // namespace

Expected<WebviewUrl> read_webview_url(const json& value) {
    // The type is the only thing that can fail here, because classify_webview_url has a kind for
    // every string.
    if (!value.is_string()) {
        return unexpected(
            std::string("data did not match any variant of untagged enum WebviewUrlDeserializer"));
    }
    return classify_webview_url(value.get_ref<const std::string&>());
}

Expected<std::optional<Theme>> read_theme(const json& value) {
    if (value.is_null()) {
        return std::optional<Theme>{};
    }
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    // Any string other than "dark" counts as light, so "DARK" gives Dark while "blue" gives Light
    // without an error.
    return std::optional<Theme>(ascii_lower(*text) == "dark" ? Theme::Dark : Theme::Light);
}

Expected<TitleBarStyle> read_title_bar_style(const json& value) {
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    std::string style = ascii_lower(*text);
    if (style == "transparent") {
        return TitleBarStyle::Transparent;
    }
    if (style == "overlay") {
        return TitleBarStyle::Overlay;
    }
    // Reached by "visible" itself as well as by names that match nothing.
    return TitleBarStyle::Visible;
}

// Untagged: a flag or a margin, and nothing says which was meant, so a
// malformed margin reports the same error as any other wrong value.
Expected<PreventOverflow> read_prevent_overflow(const json& value) {
    if (value.is_boolean()) {
        return PreventOverflow(value.get<bool>());
    }
    // Null ends up here too and fails, being neither a flag nor an object.
    if (auto margin = read_margin(value)) {
        return PreventOverflow(*margin);
    }
    return unexpected(
        std::string("data did not match any variant of untagged enum PreventOverflow"));
}

Expected<Color> read_color(const json& value) {
    if (value.is_string()) {
        if (auto color = parse_hex_color(value.get_ref<const std::string&>())) {
            return *color;
        }
        // A missing '#', a bad digit and a wrong digit count all end in this one error, since
        // parse_hex_color only says that it failed.
        return unexpected(json_read::invalid_value(
            value, "a colour as \"#RGB\", \"#RGBA\", \"#RRGGBB\" or \"#RRGGBBAA\""));
    }
    if (value.is_array()) {
        // The length is settled before the loop, which would otherwise write past the four
        // channels for a longer array.
        if (value.size() != 3 && value.size() != 4) {
            return unexpected("invalid length " + std::to_string(value.size()) +
                              ", expected an array of 3 or 4 bytes");
        }
        // A three-element array leaves the last entry alone, so [10, 20, 30] becomes an opaque
        // colour with alpha 255.
        std::array<uint8_t, 4> channels = {0, 0, 0, 255};
        for (size_t i = 0; i < value.size(); ++i) {
            Status<> status = store(json_read::read_u8(value[i]), channels[i]);
            if (!status) {
                return unexpected(std::move(status).error());
            }
        }
        return Color{channels[0], channels[1], channels[2], channels[3]};
    }
    return unexpected(
        json_read::invalid_type(value, "a colour string or an array of 3 or 4 bytes"));
}

// Works as read_margin does, with both coordinates required: {"y": 5} sets only bit 1, so the
// final loop reports "missing field `x`".
Expected<TrafficLightPosition> read_traffic_light_position(const json& value) {
    static constexpr std::string_view kNames[] = {"x", "y"};
    TrafficLightPosition position;
    std::bitset<2> seen;
    Status<> status =
        read_record(value, "TrafficLightPosition", kNames, [&](size_t index, const json& member) {
            seen.set(index);
            return store(read_f64(member), index == 0 ? position.x : position.y);
        });
    if (!status) {
        return unexpected(std::move(status).error());
    }
    for (size_t i = 0; i < 2; ++i) {
        if (!seen.test(i)) {
            return unexpected(missing_field(kNames[i]));
        }
    }
    return position;
}

// No `seen` set is kept because every member may be absent; an empty object gives an empty effect
// list and no state, radius or colour.
Expected<WindowEffects> read_window_effects(const json& value) {
    static constexpr std::string_view kNames[] = {"effects", "state", "radius", "color"};
    WindowEffects effects;
    Status<> status =
        read_record(value, "WindowEffects", kNames, [&](size_t index, const json& member) {
            // The case numbers are positions in kNames. read_record rejects other names, so the
            // default branch can only mean "color".
            switch (index) {
                case 0:
                    // The list is not wrapped in read_optional like the other three, so "effects":
                    // null fails as not being a sequence.
                    return store(read_string_list(member), effects.effects);
                case 1:
                    return store(read_optional<read_window_effect_state>(member), effects.state);
                case 2:
                    return store(read_optional<read_f64>(member), effects.radius);
                default:
                    return store(read_optional<read_color>(member), effects.color);
            }
        });
    if (!status) {
        return unexpected(std::move(status).error());
    }
    return effects;
}

Expected<BackgroundThrottling> read_background_throttling(const json& value) {
    static constexpr std::string_view kNames[] = {"disabled", "suspend", "throttle"};
    // Indexed by the position found in kNames, so the two tables must keep the same order.
    static constexpr BackgroundThrottling kPolicies[] = {BackgroundThrottling::Disabled,
                                                         BackgroundThrottling::Suspend,
                                                         BackgroundThrottling::Throttle};
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    auto found = std::find(std::begin(kNames), std::end(kNames), *text);
    if (found == std::end(kNames)) {
        return unexpected(json_read::unknown_variant(*text, kNames));
    }
    return kPolicies[found - std::begin(kNames)];
}

Expected<DataStoreIdentifier> read_data_store_identifier(const json& value) {
    if (!value.is_array()) {
        return unexpected(json_read::invalid_type(value, "an array of 16 bytes"));
    }
    DataStoreIdentifier id{};
    // Equal sizes are what let the loop below index both the JSON array and `id` with one counter.
    // Fifteen items fail with "invalid length 15", before any item is read.
    if (value.size() != id.size()) {
        return unexpected("invalid length " + std::to_string(value.size()) +
                          ", expected an array of 16 bytes");
    }
    for (size_t i = 0; i < id.size(); ++i) {
        Status<> status = store(json_read::read_u8(value[i]), id[i]);
        if (!status) {
            return unexpected(std::move(status).error());
        }
    }
    return id;
}

Expected<ScrollBarStyle> read_scroll_bar_style(const json& value) {
    // Serves both the comparisons below, by index, and the list of accepted names in the error.
    static constexpr std::string_view kNames[] = {"default", "fluentOverlay"};
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    if (*text == kNames[0]) {
        return ScrollBarStyle::Default;
    }
    if (*text == kNames[1]) {
        return ScrollBarStyle::FluentOverlay;
    }
    return unexpected(json_read::unknown_variant(*text, kNames));
}

Expected<std::string> read_absolute_url(const json& value) {
    auto text = read_string(value);
    if (!text) {
        return unexpected(std::move(text).error());
    }
    auto url = parse_absolute_url(*text);
    if (!url) {
        return unexpected(json_read::invalid_value(value, "an absolute URL"));
    }
    // Returns the text held by the parse result, not the input string. The explicit move avoids a
    // copy, because a member of a local is not moved implicitly on return.
    return std::move(url->text);
}

}  // namespace brelq::config::window_values
