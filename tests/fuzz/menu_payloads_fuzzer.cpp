// The menu commands' payloads: the value of a `new` options object, an item
// payload (nested submenus included), a kind, an item reference, an about
// record or an icon. The texts and accelerators of what reads are then put
// to use as the GTK side uses them (mnemonic text, accelerator parse).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/command_set.h"
#include "bridge/json_reader.h"
#include "commands/menu_arguments.h"
#include "commands/menu_values.h"
#include "host/menu/menu_values.h"

#include "require.h"

namespace {

using namespace brelq::commands;
using brelq::bridge::ArgumentReader;
using brelq::menu::gtk_mnemonic_text;
using brelq::menu::parse_accelerator;
using nlohmann::json;

void use_text(std::string_view text) {
    const std::string shown = gtk_mnemonic_text(text);
    // Text without markers is shown as it is.
    if (text.find_first_of("&_") == std::string_view::npos)
        FUZZ_REQUIRE(shown == text);
}

void use_accelerator(const std::optional<std::string>& text) {
    if (!text)
        return;
    const auto accelerator = parse_accelerator(*text);
    if (accelerator) {
        FUZZ_REQUIRE(!accelerator->key.empty());
        FUZZ_REQUIRE(accelerator->modifiers < 16);
    } else {
        FUZZ_REQUIRE(accelerator.error().starts_with("Invalid accelerator format: "));
    }
}

void use(const MenuItemPayload& payload) {
    std::visit(
        [](const auto& form) {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, ItemRef>) {
                FUZZ_REQUIRE(menu_kind_name(form.kind).size() > 0);
            } else if constexpr (std::is_same_v<Form, PredefinedPayload>) {
                FUZZ_REQUIRE(!predefined_item_name(form.item).empty());
                if (form.text)
                    use_text(*form.text);
            } else {
                use_text(form.text);
                if constexpr (std::is_same_v<Form, SubmenuPayload>) {
                    for (const MenuItemPayload& item : form.items)
                        use(item);
                } else {
                    use_accelerator(form.accelerator);
                }
            }
        },
        payload.form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = brelq::bridge::json_reader::parse(text);
    if (!parsed) {
        // A bare accelerator or menu text, as the GTK side takes them.
        use_text(text);
        use_accelerator(std::string(text));
        return 0;
    }
    const json& value = *parsed;
    if (value.is_string()) {
        use_text(value.get_ref<const std::string&>());
        use_accelerator(value.get<std::string>());
    }

    (void)ArgumentReader<MenuKind>::read(value);
    (void)ArgumentReader<ItemRef>::read(value);
    (void)ArgumentReader<AboutMetadata>::read(value);
    if (const auto icon = ArgumentReader<MenuIcon>::read(value)) {
        if (const auto* native = std::get_if<NativeIcon>(&*icon))
            FUZZ_REQUIRE(value.is_string());
    }
    if (const auto payload = ArgumentReader<MenuItemPayload>::read(value))
        use(*payload);
    else
        FUZZ_REQUIRE(!payload.error().empty());
    if (const auto options = ArgumentReader<NewOptions>::read(value)) {
        if (options->text)
            use_text(*options->text);
        use_accelerator(options->accelerator);
        if (options->items)
            for (const MenuItemPayload& item : *options->items)
                use(item);
    }
    return 0;
}
