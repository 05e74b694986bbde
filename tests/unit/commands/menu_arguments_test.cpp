/*
 * Checks how JSON arguments for menu commands are read into typed values. Each table row pairs a
 * JSON text with a reader for one type and the outcome it should give, and one parameterized test
 * body handles the rows of all the tables. A value that was read is turned back into a line of
 * text by the summary overloads, which call one another along the nesting of the types, so a wrong
 * member deep inside a submenu still shows in the compared line. The wording of a summary and the
 * rows that expect it have to change together.
 */
#include "commands/menu_arguments.h"

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "argument_cases.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::ArgumentCase;
using testing::case_name;
using testing::Err;
using testing::Ok;
using testing::Outcome;

// One line per value read, so that a table states what each form gives.
template <class T>
std::string optional_text(const std::optional<T>& value) {
    // An absent value prints as "-" and an empty string prints as nothing, so a row can tell the
    // two apart. A row should not use "-" as a member's own text, since it would read the same as
    // absent.
    if (!value)
        return "-";
    // The branch is chosen at compile time because the returns do not all compile for one T:
    // std::to_string takes no string, and neither a number nor a bool converts to the returned
    // std::string. A type other than bool and std::uint32_t lands in the last branch and has to
    // convert to std::string by itself.
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return std::to_string(*value);
    else
        return *value;
}

std::string summary(MenuKind kind) {
    return std::string(menu_kind_name(kind));
}
// The kind goes through the MenuKind overload, so the pair [12, "Check"] reads as "ref 12 Check".
std::string summary(const ItemRef& item) {
    return "ref " + std::to_string(item.rid) + " " + summary(item.kind);
}
// The first word or the unit tells which alternative was held. Bytes are shown by their count and
// pixels by their dimensions, so a row does not check the contents: [1, 2, 3] gives just "3
// bytes".
std::string summary(const JsImage& image) {
    if (const auto* path = std::get_if<JsImagePath>(&image))
        return "path " + path->path;
    if (const auto* bytes = std::get_if<JsImageBytes>(&image))
        return std::to_string(bytes->bytes.size()) + " bytes";
    if (const auto* resource = std::get_if<JsImageResource>(&image))
        return "image " + std::to_string(resource->id);
    // Taken as the one alternative left after the tests above. If the variant gains another one,
    // std::get throws std::bad_variant_access here until a branch is added for it.
    const auto& rgba = std::get<JsImageRgba>(image);
    return "rgba " + std::to_string(rgba.width) + "x" + std::to_string(rgba.height);
}
// A native icon gets its own leading word, which keeps "native Add" distinct from "path add", the
// image path read from the string "add". Other icons pass on the JsImage text unchanged.
std::string summary(const MenuIcon& icon) {
    if (const auto* native = std::get_if<NativeIcon>(&icon))
        return "native " + native->name;
    return summary(std::get<JsImage>(icon));
}
// Absent members are printed too, in a fixed order, so a row states what was not given as well as
// what was.
std::string summary(const AboutMetadata& about) {
    std::string text = "about name " + optional_text(about.name) + " version " +
                       optional_text(about.version) + " short " +
                       optional_text(about.short_version) + " authors";
    // The else belongs to this if, not to the loop. A list such as ["Ann", "Bo"] gives "authors
    // Ann Bo"; an empty list adds nothing after the word, while an absent one adds " -", so the
    // two stay distinct.
    if (about.authors)
        for (const auto& author : *about.authors)
            text += " " + author;
    else
        text += " -";
    text += " comments " + optional_text(about.comments) + " copyright " +
            optional_text(about.copyright) + " license " + optional_text(about.license) +
            " website " + optional_text(about.website) + " label " +
            optional_text(about.website_label) + " credits " + optional_text(about.credits) +
            " icon " + (about.icon ? summary(*about.icon) : "-");
    return text;
}
// Serves the forms that carry an id, a text and an enabled flag, whatever their type. The text is
// appended directly because these forms hold it as a plain string; the predefined form has an
// optional text and is therefore printed without this helper.
std::string common(const auto& payload) {
    return "id " + optional_text(payload.id) + " text " + payload.text + " enabled " +
           optional_text(payload.enabled);
}
// Declared ahead because the list overload and the payload overload call each other: a submenu
// prints its items, and an item may itself be a submenu. The list overload is not a template, so
// it sees only what is declared above it.
std::string summary(const MenuItemPayload& payload);
// The brackets show where a nested list ends. The separator goes before each item but the first,
// so no items give "[]" and two give "[a; b]".
std::string summary(const std::vector<MenuItemPayload>& payloads) {
    std::string text = "[";
    for (std::size_t i = 0; i < payloads.size(); ++i)
        text += (i ? "; " : "") + summary(payloads[i]);
    return text + "]";
}
std::string summary(const MenuItemPayload& payload) {
    // The visitor runs with the alternative the payload holds, and if constexpr drops the branches
    // that would touch members this form lacks. The leading word names the form that was picked,
    // which is what the rows on precedence and fallback depend on. The return type is spelled out
    // because std::visit needs the same one for all alternatives.
    return std::visit(
        [](const auto& form) -> std::string {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, ItemRef>) {
                return summary(form);
            } else if constexpr (std::is_same_v<Form, PredefinedPayload>) {
                // The About record is added only when there is one, with no "-" in its place:
                // {"item": "About"} ends after "text -".
                return "predefined " + std::string(predefined_item_name(form.item)) + " text " +
                       optional_text(form.text) + (form.about ? " " + summary(*form.about) : "");
            } else if constexpr (std::is_same_v<Form, CheckPayload>) {
                return "check handler " + optional_text(form.handler) + " " + common(form) +
                       " checked " + (form.checked ? "true" : "false") + " accel " +
                       optional_text(form.accelerator);
            } else if constexpr (std::is_same_v<Form, SubmenuPayload>) {
                // The items go through the list overload, which comes back to this visitor for
                // each of them, so the depth of the text follows the depth of the menu.
                return "submenu " + common(form) + " icon " +
                       (form.icon ? summary(*form.icon) : "-") + " items " + summary(form.items);
            } else if constexpr (std::is_same_v<Form, IconPayload>) {
                return "icon handler " + optional_text(form.handler) + " " + common(form) +
                       " icon " + summary(form.icon) + " accel " + optional_text(form.accelerator);
            } else {
                // Takes the plain item, and also any form that has no branch above. A new form
                // with the same members would compile and print as "item", so it needs its own
                // branch to be told apart.
                return "item handler " + optional_text(form.handler) + " " + common(form) +
                       " accel " + optional_text(form.accelerator);
            }
        },
        payload.form);
}
// The text is optional here, unlike in the item forms, so the members are printed one by one
// instead of through common. An About record is inserted between the item and the icon; it ends
// with an icon of its own, which is why the row about_record expects "icon -" twice in succession.
std::string summary(const NewOptions& options) {
    return "id " + optional_text(options.id) + " text " + optional_text(options.text) +
           " enabled " + optional_text(options.enabled) + " checked " +
           optional_text(options.checked) + " accel " + optional_text(options.accelerator) +
           " item " +
           (options.item ? std::string(predefined_item_name(*options.item)) : std::string("-")) +
           (options.about ? " " + summary(*options.about) : "") + " icon " +
           (options.icon ? summary(*options.icon) : "-") + " items " +
           (options.items ? summary(*options.items) : "-");
}

// Reads a value as a command argument of type T.
template <class T>
testing::Reader as() {
    // The lambda lets overload resolution pick the summary for T. The bare name of an overloaded
    // function could not be passed here, as a template parameter cannot be deduced from it.
    return testing::reader_of<T>([](const T& value) { return summary(value); });
}

// One fixture takes the rows of all the tables below. The first macro argument of each table, such
// as Kind or Payload, becomes the prefix of its test names and has to be unique for this fixture.
class commands_menu_arguments : public ::testing::TestWithParam<testing::ArgumentCase> {};

TEST_P(commands_menu_arguments, Reads) {
    testing::expect_case(GetParam());
}

// A payload that fits no form gives this one message whatever the cause: a missing text, an
// unknown predefined item and a reference of length 1 all end here, without the reason of the
// single member.
const std::string kNoPayload =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
const std::string kNoIcon = "data did not match any variant of untagged enum Icon";
// Only the tail of a message. The rows put the refused name in front of it, as in "unknown variant
// `Tray`, ".
const std::string kKinds =
    "expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";

// A kind may be a plain string or the key of an object whose content is null, so {"Icon": null}
// gives Icon while {"Menu": 1} is refused for its content. Case matters: "menu" is an unknown
// name, not Menu.
INSTANTIATE_TEST_SUITE_P(
    Kind, commands_menu_arguments,
    ::testing::Values(ArgumentCase{"menu", as<MenuKind>(), R"("Menu")", Ok("Menu")},
                      ArgumentCase{"check", as<MenuKind>(), R"("Check")", Ok("Check")},
                      ArgumentCase{"name_as_key", as<MenuKind>(), R"({"Icon": null})", Ok("Icon")},
                      ArgumentCase{"unknown", as<MenuKind>(), R"("menu")",
                                   Err("unknown variant `menu`, " + kKinds)},
                      ArgumentCase{"number", as<MenuKind>(), "3",
                                   Err("invalid type: integer `3`, expected string or map")},
                      ArgumentCase{"content", as<MenuKind>(), R"({"Menu": 1})",
                                   Err("invalid type: integer `1`, expected unit")}),
    case_name);

// The ids sit at the edges of the unsigned 32-bit range: 4294967295 is 2^32 - 1, the largest that
// fits, and -1 is just below zero. Arrays of the wrong length fail with different messages: [1] is
// measured against a tuple of size 2, while a third element is reported as one too many.
INSTANTIATE_TEST_SUITE_P(
    ItemRef, commands_menu_arguments,
    ::testing::Values(ArgumentCase{"pair", as<ItemRef>(), R"([4294967295, "Submenu"])",
                                   Ok("ref 4294967295 Submenu")},
                      ArgumentCase{"short", as<ItemRef>(), "[1]",
                                   Err("invalid length 1, expected a tuple of size 2")},
                      ArgumentCase{"long", as<ItemRef>(), R"([1, "Menu", 2])",
                                   Err("invalid length 3, expected fewer elements in array")},
                      ArgumentCase{"object", as<ItemRef>(), R"({"rid": 1})",
                                   Err("invalid type: map, expected a tuple of size 2")},
                      ArgumentCase{"negative_id", as<ItemRef>(), R"([-1, "Menu"])",
                                   Err("invalid value: integer `-1`, expected u32")},
                      ArgumentCase{"bad_kind", as<ItemRef>(), R"([1, "Tray"])",
                                   Err("unknown variant `Tray`, " + kKinds)}),
    case_name);

// The JSON type narrows the choice: a string is a native name or a path, an array of numbers is
// image bytes, a number is a resource id, and an object has to bring pixels. The pixel row holds 1
// x 1 pixel of 4 bytes, hence the four numbers. {"name": "Add"} is refused although Add is a
// native name, since the name is looked for in a string and not in an object.
INSTANTIATE_TEST_SUITE_P(
    Icon, commands_menu_arguments,
    ::testing::Values(
        ArgumentCase{"native_name", as<MenuIcon>(), R"("Add")", Ok("native Add")},
        // Native names are exact; any other string is an image path.
        ArgumentCase{"other_string_is_a_path", as<MenuIcon>(), R"("add")", Ok("path add")},
        ArgumentCase{"bytes", as<MenuIcon>(), "[1, 2, 3]", Ok("3 bytes")},
        ArgumentCase{"image_resource", as<MenuIcon>(), "7", Ok("image 7")},
        ArgumentCase{"rgba", as<MenuIcon>(), R"({"rgba": [0, 0, 0, 255], "width": 1, "height": 1})",
                     Ok("rgba 1x1")},
        ArgumentCase{"boolean", as<MenuIcon>(), "true", Err(kNoIcon)},
        ArgumentCase{"object_without_pixels", as<MenuIcon>(), R"({"name": "Add"})", Err(kNoIcon)}),
    case_name);

// A missing member and a null one read alike, so the first and third rows expect the same text. A
// wrong element inside authors fails the whole record, and the message speaks of that element: the
// number 1 is reported, not the list. The keys are in camel case, so shortVersion and websiteLabel
// are the ones printed as "short" and "label".
INSTANTIATE_TEST_SUITE_P(
    About, commands_menu_arguments,
    ::testing::Values(
        ArgumentCase{"empty", as<AboutMetadata>(), "{}",
                     Ok("about name - version - short - authors - comments - copyright - "
                        "license - website - label - credits - icon -")},
        ArgumentCase{"every_member", as<AboutMetadata>(),
                     R"({"name": "BRELQ", "version": "1.2.3", "shortVersion": "1.2",
                         "authors": ["Ann", "Bo"], "comments": "c", "copyright": "2026 B",
                         "license": "MIT", "website": "https://x", "websiteLabel": "x",
                         "credits": "all", "icon": 9})",
                     Ok("about name BRELQ version 1.2.3 short 1.2 authors Ann Bo comments c "
                        "copyright 2026 B license MIT website https://x label x credits all icon "
                        "image 9")},
        ArgumentCase{"nulls_are_absent", as<AboutMetadata>(), R"({"name": null, "icon": null})",
                     Ok("about name - version - short - authors - comments - copyright - "
                        "license - website - label - credits - icon -")},
        ArgumentCase{"author_not_string", as<AboutMetadata>(), R"({"authors": ["a", 1]})",
                     Err("invalid type: integer `1`, expected a string")},
        ArgumentCase{"not_a_record", as<AboutMetadata>(), R"("BRELQ")",
                     Err("invalid type: string \"BRELQ\", expected struct AboutMetadata")}),
    case_name);

// The rows follow the order in which the forms are tried; the first that fits wins. Order matters
// because a plain item ignores members it does not know: tried earlier, it would swallow check,
// submenu and icon items, which all have a text. The same leniency explains the fallbacks, where
// {"text": "T", "checked": "yes"} ends as a plain item. A malformed handler has no such way out,
// since the plain form reads it too. It is the number after the prefix, "+7" giving 7; 4294967296
// is 2^32, one more than fits.
INSTANTIATE_TEST_SUITE_P(
    Payload, commands_menu_arguments,
    ::testing::Values(
        // 1. An existing item.
        ArgumentCase{"existing_item", as<MenuItemPayload>(), R"([12, "Check"])",
                     Ok("ref 12 Check")},
        // 2. Predefined items, with About's record under its name.
        ArgumentCase{"predefined", as<MenuItemPayload>(), R"({"item": "Copy"})",
                     Ok("predefined Copy text -")},
        ArgumentCase{"predefined_with_text", as<MenuItemPayload>(),
                     R"({"item": "Quit", "text": "Leave"})", Ok("predefined Quit text Leave")},
        ArgumentCase{"predefined_about_plain", as<MenuItemPayload>(), R"({"item": "About"})",
                     Ok("predefined About text -")},
        ArgumentCase{"predefined_about_record", as<MenuItemPayload>(),
                     R"({"item": {"About": {"name": "BRELQ", "version": "2"}}})",
                     Ok("predefined About text - about name BRELQ version 2 short - authors - "
                        "comments - copyright - license - website - label - credits - icon -")},
        // The predefined form is tried before the item forms, whatever
        // else the object holds.
        ArgumentCase{"item_wins_over_text", as<MenuItemPayload>(),
                     R"({"item": "Separator", "text": "x", "checked": true})",
                     Ok("predefined Separator text x")},
        // 3. Check items: "checked" decides.
        ArgumentCase{"check", as<MenuItemPayload>(),
                     R"({"handler": "__CHANNEL__:42", "id": "wrap", "text": "Wrap",
                         "enabled": false, "checked": true, "accelerator": "Alt+Z"})",
                     Ok("check handler 42 id wrap text Wrap enabled false checked true "
                        "accel Alt+Z")},
        ArgumentCase{"check_wins_over_submenu_and_icon", as<MenuItemPayload>(),
                     R"({"text": "T", "checked": false, "items": [], "icon": "Add"})",
                     Ok("check handler - id - text T enabled - checked false accel -")},
        // 4. Submenus: "items" decides, and nests.
        ArgumentCase{"submenu", as<MenuItemPayload>(),
                     R"({"id": "file", "text": "&File", "items": [
                           {"text": "Open"}, {"item": "Separator"},
                           {"text": "Recent", "items": [[3, "MenuItem"]]}]})",
                     Ok("submenu id file text &File enabled - icon - items [item handler - id - "
                        "text Open enabled - accel -; predefined Separator text -; submenu id - "
                        "text Recent enabled - icon - items [ref 3 MenuItem]]")},
        ArgumentCase{"submenu_with_icon", as<MenuItemPayload>(),
                     R"({"text": "S", "items": [], "icon": "Folder"})",
                     Ok("submenu id - text S enabled - icon native Folder items []")},
        // 5. Icon items: "icon" decides.
        ArgumentCase{"icon_item", as<MenuItemPayload>(),
                     R"({"handler": "__CHANNEL__:+7", "text": "Pic", "icon": [137, 80],
                         "accelerator": "F2"})",
                     Ok("icon handler 7 id - text Pic enabled - icon 2 bytes accel F2")},
        // Records also come as arrays of their members in order.
        ArgumentCase{"predefined_as_array", as<MenuItemPayload>(), R"(["Cut", "Snip"])",
                     Ok("predefined Cut text Snip")},
        ArgumentCase{"plain_as_array", as<MenuItemPayload>(),
                     R"([null, "o", "Open", true, "Ctrl+O"])",
                     Ok("item handler - id o text Open enabled true accel Ctrl+O")},
        // 6. Plain items.
        ArgumentCase{"plain", as<MenuItemPayload>(),
                     R"({"id": "open", "text": "Open", "enabled": true})",
                     Ok("item handler - id open text Open enabled true accel -")},
        ArgumentCase{"plain_ignores_unknown_members", as<MenuItemPayload>(),
                     R"({"text": "Open", "colour": "red"})",
                     Ok("item handler - id - text Open enabled - accel -")},
        ArgumentCase{"nulls_are_absent", as<MenuItemPayload>(),
                     R"({"text": "Open", "handler": null, "id": null, "accelerator": null})",
                     Ok("item handler - id - text Open enabled - accel -")},
        // A form whose own member is malformed is passed over for a later one.
        ArgumentCase{"bad_checked_falls_to_plain", as<MenuItemPayload>(),
                     R"({"text": "T", "checked": "yes"})",
                     Ok("item handler - id - text T enabled - accel -")},
        ArgumentCase{"bad_items_falls_to_plain", as<MenuItemPayload>(),
                     R"({"text": "T", "items": "none"})",
                     Ok("item handler - id - text T enabled - accel -")},
        ArgumentCase{"bad_icon_falls_to_plain", as<MenuItemPayload>(),
                     R"({"text": "T", "icon": true})",
                     Ok("item handler - id - text T enabled - accel -")},
        // Fitting none of the forms.
        ArgumentCase{"empty_object", as<MenuItemPayload>(), "{}", Err(kNoPayload)},
        ArgumentCase{"no_text", as<MenuItemPayload>(), R"({"id": "x", "checked": true})",
                     Err(kNoPayload)},
        ArgumentCase{"text_not_string", as<MenuItemPayload>(), R"({"text": 5})", Err(kNoPayload)},
        ArgumentCase{"null_text", as<MenuItemPayload>(), R"({"text": null})", Err(kNoPayload)},
        ArgumentCase{"unknown_predefined", as<MenuItemPayload>(), R"({"item": "Print"})",
                     Err(kNoPayload)},
        ArgumentCase{"record_on_other_predefined", as<MenuItemPayload>(),
                     R"({"item": {"Copy": {"name": "x"}}})", Err(kNoPayload)},
        ArgumentCase{"handler_without_prefix", as<MenuItemPayload>(),
                     R"({"text": "T", "handler": "42"})", Err(kNoPayload)},
        ArgumentCase{"handler_not_u32", as<MenuItemPayload>(),
                     R"({"text": "T", "handler": "__CHANNEL__:4294967296"})", Err(kNoPayload)},
        // Even through a nested item: the submenu becomes a plain item.
        ArgumentCase{"bad_nested_item_falls_to_plain", as<MenuItemPayload>(),
                     R"({"text": "S", "items": [{"id": "x"}]})",
                     Ok("item handler - id - text S enabled - accel -")},
        ArgumentCase{"bad_nested_item", as<MenuItemPayload>(),
                     R"({"id": "s", "items": [{"id": "x"}]})", Err(kNoPayload)},
        ArgumentCase{"short_reference", as<MenuItemPayload>(), "[1]", Err(kNoPayload)},
        ArgumentCase{"string", as<MenuItemPayload>(), R"("Copy")", Err(kNoPayload)},
        ArgumentCase{"null", as<MenuItemPayload>(), "null", Err(kNoPayload)}),
    case_name);

// There is no other form to fall back to here, so {"text": 1} reports the wrong type, whereas a
// number as text in a payload gives only the general message. Icon and the elements of items are
// themselves choices between forms and keep their general messages. No member is required, so {}
// reads with each of them absent, and an object with only unknown members gives the same result.
INSTANTIATE_TEST_SUITE_P(
    NewOptions, commands_menu_arguments,
    ::testing::Values(
        ArgumentCase{"empty", as<NewOptions>(), "{}",
                     Ok("id - text - enabled - checked - accel - item - icon - items -")},
        ArgumentCase{"item_options", as<NewOptions>(),
                     R"({"id": "open", "text": "Open", "enabled": true, "checked": false,
                         "accelerator": "Ctrl+O", "icon": "Folder"})",
                     Ok("id open text Open enabled true checked false accel Ctrl+O item - "
                        "icon native Folder items -")},
        ArgumentCase{"predefined", as<NewOptions>(), R"({"item": "Paste", "text": "Put"})",
                     Ok("id - text Put enabled - checked - accel - item Paste icon - items -")},
        ArgumentCase{"about_record", as<NewOptions>(), R"({"item": {"About": {"name": "B"}}})",
                     Ok("id - text - enabled - checked - accel - item About about name B "
                        "version - short - authors - comments - copyright - license - website - "
                        "label - credits - icon - icon - items -")},
        ArgumentCase{"items", as<NewOptions>(), R"({"items": [{"text": "A"}, [5, "Menu"]]})",
                     Ok("id - text - enabled - checked - accel - item - icon - items [item "
                        "handler - id - text A enabled - accel -; ref 5 Menu]")},
        ArgumentCase{"unknown_member_ignored", as<NewOptions>(), R"({"colour": 1})",
                     Ok("id - text - enabled - checked - accel - item - icon - items -")},
        // Outside a payload, each member reports its own failure.
        ArgumentCase{"bad_text", as<NewOptions>(), R"({"text": 1})",
                     Err("invalid type: integer `1`, expected a string")},
        ArgumentCase{"bad_enabled", as<NewOptions>(), R"({"enabled": "yes"})",
                     Err("invalid type: string \"yes\", expected a boolean")},
        ArgumentCase{"unknown_item", as<NewOptions>(), R"({"item": "Print"})",
                     Err("unknown variant `Print`, expected one of `Separator`, `Copy`, `Cut`, "
                         "`Paste`, `SelectAll`, `Undo`, `Redo`, `Minimize`, `Maximize`, "
                         "`Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, `CloseWindow`, `Quit`, "
                         "`About`, `Services`, `BringAllToFront`")},
        ArgumentCase{"bad_icon", as<NewOptions>(), R"({"icon": false})", Err(kNoIcon)},
        ArgumentCase{"bad_payload", as<NewOptions>(), R"({"items": [{}]})", Err(kNoPayload)},
        ArgumentCase{"items_not_array", as<NewOptions>(), R"({"items": {}})",
                     Err("invalid type: map, expected a sequence")},
        ArgumentCase{"not_a_record", as<NewOptions>(), "true",
                     Err("invalid type: boolean `true`, expected struct NewOptions")}),
    case_name);

}  // namespace
}  // namespace brelq::commands
