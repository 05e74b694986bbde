// Argument readers for the values of the menu commands (menu_values.h), in
// the bridge's reader form: the error is the description that CommandArgs
// wraps into "invalid args `<key>` for command `<command>`: <description>".
//
// Records are read as objects, whose unknown members are ignored and whose
// null members count as absent, or as arrays of their members in order, as
// the window readers read theirs. A member given twice in a request body is
// merged by the JSON parser (the last one wins); only item payloads refuse
// it, from the record of repeated keys (bridge::repeated_keys_of).
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/command_set.h"
#include "commands/menu_values.h"

namespace brelq::commands {

// What a value of none of the item payload, or icon, forms fails with; a
// payload object that repeats one of its fields fails with kDuplicateField.
inline constexpr std::string_view kNoPayloadForm =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
inline constexpr std::string_view kNoIconForm =
    "data did not match any variant of untagged enum Icon";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";

}  // namespace brelq::commands

namespace brelq::bridge {

// "Menu", "MenuItem", "Predefined", "Submenu", "Check" or "Icon" (or that
// name as a key whose value is null); otherwise "unknown variant `X`,
// expected one of `Menu`, ...".
template <>
struct ArgumentReader<commands::MenuKind> {
    static constexpr std::string_view kForm =
        "\"Menu\" | \"MenuItem\" | \"Predefined\" | \"Submenu\" | \"Check\" | \"Icon\"";
    static Expected<commands::MenuKind> read(const nlohmann::json& value);
};

// [resource id (0-4294967295), kind]: "invalid length 1, expected a tuple
// of size 2" for a shorter array.
template <>
struct ArgumentReader<commands::ItemRef> {
    static constexpr std::string_view kForm = "[rid, kind]";
    static Expected<commands::ItemRef> read(const nlohmann::json& value);
};

// {"name", "version", "shortVersion", "authors" (array of strings),
//  "comments", "copyright", "license", "website", "websiteLabel",
//  "credits", "icon" (JsImage)}, all optional.
template <>
struct ArgumentReader<commands::AboutMetadata> {
    static constexpr std::string_view kForm =
        "About record: {\"name\", \"version\", \"shortVersion\", \"authors\", \"comments\", "
        "\"copyright\", \"license\", \"website\", \"websiteLabel\", \"credits\", \"icon\"}, all "
        "optional";
    static Expected<commands::AboutMetadata> read(const nlohmann::json& value);
};

// A native icon name (exactly as native_icon_names() lists it) or, failing
// that, a JsImage; a string that is not a native name is thus an image
// path. Otherwise "data did not match any variant of untagged enum Icon".
template <>
struct ArgumentReader<commands::MenuIcon> {
    static constexpr std::array<std::string_view, 1> kReasons = {commands::kNoIconForm};
    static constexpr std::string_view kForm = "Icon: a native icon name or an Image";
    static Expected<commands::MenuIcon> read(const nlohmann::json& value);
};

// The first of these forms that the value fits; "data did not match any
// variant of untagged enum MenuItemPayloadKind" when it fits none (the
// reasons of the single forms are not reported):
//   1. an existing item: [resource id, kind];
//   2. a predefined item: {"item", "text"?}, where "item" is a predefined
//      name, and About may carry its record as {"About": record} (or
//      {"About": null} for none);
//   3. a check item: {"handler"?, "id"?, "text", "enabled"?, "checked",
//      "accelerator"?};
//   4. a submenu: {"id"?, "text", "enabled"?, "items", "icon"?}, "items"
//      being an array of these payloads;
//   5. an icon item: {"handler"?, "id"?, "text", "enabled"?, "icon",
//      "accelerator"?};
//   6. a plain item: {"handler"?, "id"?, "text", "enabled"?,
//      "accelerator"?}.
// An object that repeats one of these fields fails with "duplicate field
// `<name>`"; repeated members of no form are ignored like the others.
// Members beyond a form's own are ignored, so an object with "checked" is a
// check item, one with "items" a submenu and one with "icon" an icon item.
// For the same reason a member that spoils an earlier form does not stop a
// later one: {"text": "T", "items": [{}]} is a plain item, its "items"
// ignored. Each form may also come as an array of its members in the order
// listed, as records may elsewhere (["Copy", null] is a predefined item).
// "handler" is a channel argument ("__CHANNEL__:<id>"), kept as its id; the
// accelerator is kept as text, for the GTK side to parse.
template <>
struct ArgumentReader<commands::MenuItemPayload> {
    static constexpr std::array<std::string_view, 2> kReasons = {commands::kNoPayloadForm,
                                                                 commands::kDuplicateField};
    static constexpr std::string_view kForm =
        "item payload: [rid, kind], a predefined item {\"item\", \"text\"?}, or a check, submenu, "
        "icon or plain item object";
    static Expected<commands::MenuItemPayload> read(const nlohmann::json& value);
};

// {"id", "text", "enabled", "checked", "accelerator", "item", "icon",
//  "items"}, all optional: "item" as in a predefined payload (its About
// record goes to NewOptions::about), "icon" as MenuIcon, "items" an array
// of item payloads. Each member's own failure is reported.
template <>
struct ArgumentReader<commands::NewOptions> {
    static constexpr std::string_view kForm =
        "{\"id\", \"text\", \"enabled\", \"checked\", \"accelerator\", \"item\", \"icon\", "
        "\"items\"}, all optional";
    static Expected<commands::NewOptions> read(const nlohmann::json& value);
};

}  // namespace brelq::bridge
