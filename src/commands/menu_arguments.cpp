/*
 * Reads the JSON arguments of the menu commands into typed values, or into an error text. Each
 * record is described by a table of fields that pairs a member name with a target and a reader;
 * read_record walks the table, and the readers call each other for nested values, so a submenu's
 * items come back to the payload reader. Item payloads are matched by trying one form after
 * another and dropping the failures, which makes the order of the forms part of the result. The
 * other records report the failure of the member that stopped them.
 */
#include "commands/menu_arguments.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/json_reader.h"
#include "commands/argument_forms.h"
#include "commands/argument_readers.h"

namespace brelq::bridge {
namespace {

using argument_forms::Field;
using argument_forms::into;
using argument_forms::into_optional;
using argument_forms::read_integer;
using argument_forms::read_record;
using argument_forms::read_tagged;
using argument_forms::variant_index;
using json_reader::invalid_type;
using nlohmann::json;

using commands::kNoIconForm;
using commands::kNoPayloadForm;
// The fields of every payload form.
constexpr std::array<std::string_view, 9> kPayloadFields = {
    "handler", "id", "text", "enabled", "checked", "accelerator", "item", "items", "icon"};

Expected<std::string> read_string(const json& value) {
    return ArgumentReader<std::string>::read(value);
}

Expected<bool> read_bool(const json& value) {
    return ArgumentReader<bool>::read(value);
}

// Stops at the first element that is not a string and returns that element's error alone. An empty
// array is valid and gives an empty vector.
Expected<std::vector<std::string>> read_strings(const json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> strings;
    for (const auto& element : value) {
        auto text = read_string(element);
        if (!text)
            return unexpected(std::move(text).error());
        strings.push_back(std::move(*text));
    }
    return strings;
}

// A channel argument, as the bridge reads one, down to its id.
Expected<std::uint32_t> read_handler(const json& value) {
    auto text = read_string(value);
    if (!text)
        return unexpected(std::move(text).error());
    // The text is only known to be a string here; parse_channel_id decides whether it names a
    // channel, and its error is returned as it is.
    return parse_channel_id(*text);
}

// Wraps the reader of T in a plain function, so that it can be called directly and also be named
// as the reader of a Field.
template <class T>
Expected<T> read_as(const json& value) {
    return ArgumentReader<T>::read(value);
}

// A predefined name; About alone may carry its record as content.
struct PredefinedChoice {
    // Only a starting value: where a PredefinedChoice is used, a successful read has replaced it.
    commands::PredefinedItem item = commands::PredefinedItem::Separator;
    std::optional<commands::AboutMetadata> about;
};

// Takes both a bare name and a one-member object, which read_tagged splits into name and content.
// One JSON value thus yields two results, the item and its About record, which is why the callers
// read into a PredefinedChoice and spread it over their own fields afterwards.
Expected<PredefinedChoice> read_predefined(const json& value) {
    auto tagged = read_tagged(value);
    if (!tagged)
        return unexpected(std::move(tagged).error());
    auto index = variant_index(tagged->name, commands::predefined_item_names());
    if (!index)
        return unexpected(std::move(index).error());
    // The index becomes the enum value directly, so predefined_item_names() must list the names in
    // the order of the PredefinedItem enumerators.
    PredefinedChoice choice{static_cast<commands::PredefinedItem>(*index), std::nullopt};
    // Null content counts as none, so {"Copy": null} reads the same as "Copy".
    if (!tagged->content || tagged->content->is_null())
        return choice;
    // Content that is not null belongs to About alone: {"Copy": {}} fails here, before any attempt
    // to read it as a record.
    if (choice.item != commands::PredefinedItem::About)
        return unexpected(invalid_type(*tagged->content, "unit"));
    auto about = read_as<commands::AboutMetadata>(*tagged->content);
    if (!about)
        return unexpected(std::move(about).error());
    choice.about = std::move(*about);
    return choice;
}

// The first payload that fits no form fails the whole list. For a submenu this means that the
// submenu form as a whole does not match, and the payload reader goes on to the later forms.
Expected<std::vector<commands::MenuItemPayload>> read_payloads(const json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    std::vector<commands::MenuItemPayload> payloads;
    payloads.reserve(value.size());
    for (const auto& element : value) {
        auto payload = read_as<commands::MenuItemPayload>(element);
        if (!payload)
            return unexpected(std::move(payload).error());
        payloads.push_back(std::move(*payload));
    }
    return payloads;
}

// The record forms of a payload, each the record alone or nothing.
std::optional<commands::PredefinedPayload> predefined_form(const json& value) {
    // A field has a single target, but "item" fills two members of the payload. It is read into
    // `choice` and moved over once the record has matched.
    PredefinedChoice choice;
    commands::PredefinedPayload payload;
    // The fields of this and the following forms write into locals declared before them. Their
    // order is the order of the array form, so moving one changes what an array means. A final
    // `true` marks a member that may be absent.
    const std::array<Field, 2> fields = {
        Field{"item", into<PredefinedChoice>(choice, read_predefined)},
        Field{"text", into_optional<std::string>(payload.text, read_string), true},
    };
    // The error is dropped, since a mismatch only means that the next form is tried. A payload
    // filled halfway is discarded with it.
    if (!read_record(value, "PredefinedMenuItemPayload", fields))
        return std::nullopt;
    payload.item = choice.item;
    payload.about = std::move(choice.about);
    return payload;
}

// "text" and "checked" are both required, and "checked" is what tells this form from a plain item.
// An object that also has "items" or "icon" still ends here, as this form is tried before those.
std::optional<commands::CheckPayload> check_form(const json& value) {
    commands::CheckPayload payload;
    const std::array<Field, 6> fields = {
        Field{"handler", into_optional<std::uint32_t>(payload.handler, read_handler), true},
        Field{"id", into_optional<std::string>(payload.id, read_string), true},
        Field{"text", into<std::string>(payload.text, read_string)},
        Field{"enabled", into_optional<bool>(payload.enabled, read_bool), true},
        Field{"checked", into<bool>(payload.checked, read_bool)},
        Field{"accelerator", into_optional<std::string>(payload.accelerator, read_string), true},
    };
    if (!read_record(value, "CheckMenuItemPayload", fields))
        return std::nullopt;
    return payload;
}

// Recursive through read_payloads, so submenus nest as deep as the JSON does. An empty "items"
// array is enough to match. The optional "icon" is read here because an object with both "items"
// and "icon" must become a submenu with an icon, not an icon item.
std::optional<commands::SubmenuPayload> submenu_form(const json& value) {
    commands::SubmenuPayload payload;
    const std::array<Field, 5> fields = {
        Field{"id", into_optional<std::string>(payload.id, read_string), true},
        Field{"text", into<std::string>(payload.text, read_string)},
        Field{"enabled", into_optional<bool>(payload.enabled, read_bool), true},
        Field{"items", into<std::vector<commands::MenuItemPayload>>(payload.items, read_payloads)},
        Field{"icon", into_optional<commands::MenuIcon>(payload.icon, read_as<commands::MenuIcon>),
              true},
    };
    if (!read_record(value, "SubmenuPayload", fields))
        return std::nullopt;
    return payload;
}

// Differs from the plain form by the required "icon". If the icon cannot be read, this form fails
// and the same object can still become a plain item without one.
std::optional<commands::IconPayload> icon_form(const json& value) {
    commands::IconPayload payload;
    const std::array<Field, 6> fields = {
        Field{"handler", into_optional<std::uint32_t>(payload.handler, read_handler), true},
        Field{"id", into_optional<std::string>(payload.id, read_string), true},
        Field{"text", into<std::string>(payload.text, read_string)},
        Field{"enabled", into_optional<bool>(payload.enabled, read_bool), true},
        Field{"icon", into<commands::MenuIcon>(payload.icon, read_as<commands::MenuIcon>)},
        Field{"accelerator", into_optional<std::string>(payload.accelerator, read_string), true},
    };
    if (!read_record(value, "IconMenuItemPayload", fields))
        return std::nullopt;
    return payload;
}

// Has to be tried last: it requires only "text" and ignores what it does not know, so earlier on
// it would swallow check, submenu and icon objects and lose their extra members.
std::optional<commands::PlainPayload> plain_form(const json& value) {
    commands::PlainPayload payload;
    const std::array<Field, 5> fields = {
        Field{"handler", into_optional<std::uint32_t>(payload.handler, read_handler), true},
        Field{"id", into_optional<std::string>(payload.id, read_string), true},
        Field{"text", into<std::string>(payload.text, read_string)},
        Field{"enabled", into_optional<bool>(payload.enabled, read_bool), true},
        Field{"accelerator", into_optional<std::string>(payload.accelerator, read_string), true},
    };
    if (!read_record(value, "MenuItemPayload", fields))
        return std::nullopt;
    return payload;
}

}  // namespace

Expected<commands::MenuKind> ArgumentReader<commands::MenuKind>::read(const json& value) {
    auto index = argument_forms::read_unit_variant(value, commands::menu_kind_names());
    if (!index)
        return unexpected(std::move(index).error());
    // As with the predefined items, the position in menu_kind_names() is the enum value, so the
    // two must keep the same order.
    return static_cast<commands::MenuKind>(*index);
}

// The checks run in the order a reader going through the array would meet them: too short, the id,
// the kind, and last too long. So [7, "Menu", 1] reports invalid length 3, but ["x", "Menu", 1]
// reports the bad id.
Expected<commands::ItemRef> ArgumentReader<commands::ItemRef>::read(const json& value) {
    constexpr std::string_view kTuple = "a tuple of size 2";
    if (!value.is_array())
        return unexpected(invalid_type(value, kTuple));
    if (value.size() < 2)
        return unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                          std::string(kTuple));
    auto rid = read_integer<std::uint32_t>(value[0], "u32");
    if (!rid)
        return unexpected(std::move(rid).error());
    auto kind = read_as<commands::MenuKind>(value[1]);
    if (!kind)
        return unexpected(std::move(kind).error());
    if (value.size() > 2)
        return unexpected("invalid length " + std::to_string(value.size()) +
                          ", expected fewer elements in array");
    return commands::ItemRef{*rid, *kind};
}

Expected<commands::AboutMetadata> ArgumentReader<commands::AboutMetadata>::read(const json& value) {
    commands::AboutMetadata about;
    // The order here is the order of the array form. "authors" is the one list of strings; "icon"
    // accepts the forms of a JsImage but no native icon names.
    const std::array<Field, 11> fields = {
        Field{"name", into_optional<std::string>(about.name, read_string), true},
        Field{"version", into_optional<std::string>(about.version, read_string), true},
        Field{"shortVersion", into_optional<std::string>(about.short_version, read_string), true},
        Field{"authors", into_optional<std::vector<std::string>>(about.authors, read_strings),
              true},
        Field{"comments", into_optional<std::string>(about.comments, read_string), true},
        Field{"copyright", into_optional<std::string>(about.copyright, read_string), true},
        Field{"license", into_optional<std::string>(about.license, read_string), true},
        Field{"website", into_optional<std::string>(about.website, read_string), true},
        Field{"websiteLabel", into_optional<std::string>(about.website_label, read_string), true},
        Field{"credits", into_optional<std::string>(about.credits, read_string), true},
        Field{"icon", into_optional<commands::JsImage>(about.icon, read_as<commands::JsImage>),
              true},
    };
    // Unlike the payload forms, this record passes its error on. When it is read inside a payload,
    // predefined_form drops the error again.
    if (auto status = read_record(value, "AboutMetadata", fields); !status)
        return unexpected(std::move(status).error());
    return about;
}

Expected<commands::MenuIcon> ArgumentReader<commands::MenuIcon>::read(const json& value) {
    // Native names come first because every string is also a valid image path; the other way
    // round, no name would ever be recognised. The type test must precede get_ref, which throws on
    // a value that is not a string.
    if (value.is_string() && commands::is_native_icon_name(value.get_ref<const std::string&>()))
        return commands::MenuIcon(commands::NativeIcon{value.get<std::string>()});
    auto image = read_as<commands::JsImage>(value);
    // The image reader's own error is replaced, so the message speaks of icons whichever form was
    // meant.
    if (!image)
        return unexpected(std::string(kNoIconForm));
    return commands::MenuIcon(std::move(*image));
}

Expected<commands::MenuItemPayload> ArgumentReader<commands::MenuItemPayload>::read(
    const json& value) {
    // The parsed value keeps only the last of a repeated member; a payload
    // that repeats one of its fields is refused whichever form it has.
    for (const std::string& repeated : repeated_keys_of(value)) {
        // Only names in kPayloadFields count, and the list covers all forms together: a repeated
        // "checked" is refused even in an object that would have become a predefined item, where
        // that member is otherwise ignored.
        if (std::find(kPayloadFields.begin(), kPayloadFields.end(), repeated) !=
            kPayloadFields.end())
            return unexpected("duplicate field `" + repeated + "`");
    }
    // An array can fit several forms, so the pair goes first: [7, "Check"] is an existing item,
    // while ["Copy", null] fails here on its first element and matches the predefined form next.
    if (auto item = read_as<commands::ItemRef>(value))
        return commands::MenuItemPayload{*item};
    if (auto predefined = predefined_form(value))
        return commands::MenuItemPayload{std::move(*predefined)};
    if (auto check = check_form(value))
        return commands::MenuItemPayload{std::move(*check)};
    if (auto submenu = submenu_form(value))
        return commands::MenuItemPayload{std::move(*submenu)};
    if (auto icon = icon_form(value))
        return commands::MenuItemPayload{std::move(*icon)};
    if (auto plain = plain_form(value))
        return commands::MenuItemPayload{std::move(*plain)};
    return unexpected(std::string(kNoPayloadForm));
}

Expected<commands::NewOptions> ArgumentReader<commands::NewOptions>::read(const json& value) {
    commands::NewOptions options;
    // Kept apart from `options`, as this one member supplies both `item` and `about`.
    std::optional<PredefinedChoice> item;
    const std::array<Field, 8> fields = {
        Field{"id", into_optional<std::string>(options.id, read_string), true},
        Field{"text", into_optional<std::string>(options.text, read_string), true},
        Field{"enabled", into_optional<bool>(options.enabled, read_bool), true},
        Field{"checked", into_optional<bool>(options.checked, read_bool), true},
        Field{"accelerator", into_optional<std::string>(options.accelerator, read_string), true},
        Field{"item", into_optional<PredefinedChoice>(item, read_predefined), true},
        Field{"icon", into_optional<commands::MenuIcon>(options.icon, read_as<commands::MenuIcon>),
              true},
        Field{"items",
              into_optional<std::vector<commands::MenuItemPayload>>(options.items, read_payloads),
              true},
    };
    if (auto status = read_record(value, "NewOptions", fields); !status)
        return unexpected(std::move(status).error());
    // Without an "item" member both targets keep their defaults. The About record is moved along
    // with its item, so it is set only when "item" carried one.
    if (item) {
        options.item = item->item;
        options.about = std::move(item->about);
    }
    return options;
}

}  // namespace brelq::bridge
