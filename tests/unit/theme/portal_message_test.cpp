// What the shell reads from the portal's messages, built in memory: the
// colour-scheme mapping, Read replies and SettingChanged signals.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "host/window/dbus_handle.h"
#include "host/window/portal.h"

namespace brelq::window {
namespace {

// Appends one value as the message's next argument.
using Writer = std::function<void(DBusMessageIter*)>;

// The closure holds its own copy of the number and hands libdbus the address of a local of the
// exact wire type, since the append call reads the value through a pointer.
Writer u32(uint32_t value) {
    return [value](DBusMessageIter* iter) {
        dbus_uint32_t v = value;
        dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, &v);
    };
}

Writer i32(int32_t value) {
    return [value](DBusMessageIter* iter) {
        dbus_int32_t v = value;
        dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &v);
    };
}

// For a string libdbus wants the address of the `const char*`, not the pointer itself. It copies
// the text into the message, so `text` only has to live for the call.
Writer str(std::string value) {
    return [value](DBusMessageIter* iter) {
        const char* text = value.c_str();
        dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text);
    };
}

// A variant around `inner`; its signature is given, as D-Bus needs it up front.
Writer variant(const char* signature, Writer inner) {
    // Only the pointer to the signature is captured, so it must outlive the writer; the string
    // literals used here do.
    return [signature, inner](DBusMessageIter* iter) {
        DBusMessageIter sub;
        // The signature must match what `inner` appends: `variant("v", variant("u", u32(1)))`
        // opens the outer container with "v", the inner one with "u" and then appends 1. Until
        // `sub` is closed, nothing may be appended through `iter`.
        dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &sub);
        inner(&sub);
        dbus_message_iter_close_container(iter, &sub);
    };
}

// A single iterator serves all writers, so their order in the list is the argument order. An empty
// list gives a message without arguments.
Message with_args(DBusMessage* message, const std::vector<Writer>& args) {
    Message owned(message);
    DBusMessageIter iter;
    dbus_message_iter_init_append(owned.get(), &iter);
    for (const Writer& write : args)
        write(&iter);
    return owned;
}

// The defaults give the interface and member that are accepted, so a case overrides just the one
// it wants to be wrong.
Message setting_changed(const std::vector<Writer>& args, const char* interface = portal::kInterface,
                        const char* member = portal::kChangedSignal) {
    return with_args(dbus_message_new_signal(portal::kObjectPath, interface, member), args);
}

// Built without a call to answer, the reply has no reply serial; the tests use only its arguments.
Message read_reply(const std::vector<Writer>& args) {
    return with_args(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN), args);
}

// Dark needs exactly 1: the values 3 and 0xFFFFFFFF would expose a test for "not zero" or "at
// least 1".
TEST(PortalMessages, ColorSchemeOneIsDarkAndAnythingElseLight) {
    struct Case {
        const char* name;
        uint32_t color_scheme;
        Theme theme;
    } cases[] = {
        {"no preference", 0, Theme::Light},
        {"dark", 1, Theme::Dark},
        {"light", 2, Theme::Light},
        {"a value the portal does not define", 3, Theme::Light},
        {"the largest uint32", 0xFFFFFFFFu, Theme::Light},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portal::theme_from_color_scheme(c.color_scheme), c.theme) << c.name;
}

// The depth of nesting is free, from one variant to three in these cases, but there must be at
// least one, and the innermost value must be a uint32. The type decides, not the number: an int32
// 1 fails just as the string "1" does.
TEST(PortalMessages, ReadRepliesAreUnwrappedToTheirInnermostValue) {
    struct Case {
        const char* name;
        std::vector<Writer> args;
        std::optional<Theme> theme;  // none: a failure
    } cases[] = {
        {"variant of variant of 1, as the portal sends it",
         {variant("v", variant("u", u32(1)))},
         Theme::Dark},
        {"variant of variant of 0", {variant("v", variant("u", u32(0)))}, Theme::Light},
        {"variant of variant of 2", {variant("v", variant("u", u32(2)))}, Theme::Light},
        {"a single variant of 1", {variant("u", u32(1))}, Theme::Dark},
        {"three variants deep", {variant("v", variant("v", variant("u", u32(1))))}, Theme::Dark},
        {"an int32 inside", {variant("v", variant("i", i32(1)))}, std::nullopt},
        {"a string inside", {variant("v", variant("s", str("1")))}, std::nullopt},
        {"a bare uint32, no variant", {u32(1)}, std::nullopt},
        {"no argument at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Message reply = read_reply(c.args);
        Expected<Theme> theme = portal::theme_from_read_reply(reply.get());
        // This asks whether a theme is expected at all, so Light takes this branch too. The ASSERT
        // keeps `*theme` from being read after a failure, and it ends the whole test, so later
        // cases do not run.
        if (c.theme) {
            ASSERT_TRUE(theme) << c.name << ": " << theme.error();
            EXPECT_EQ(*theme, *c.theme) << c.name;
        } else {
            EXPECT_FALSE(theme) << c.name;
        }
    }
}

// The ignored signals that carry all three arguments differ from the accepted "dark" one in a
// single respect, so each pins one condition. Namespace and key must match whole and in the same
// case: a longer namespace or "Color-Scheme" does not count.
TEST(PortalMessages, OnlyTheAppearanceColorSchemeChangeCounts) {
    struct Case {
        const char* name;
        Message message;
        std::optional<Theme> theme;  // none: ignored
    };
    Case cases[] = {
        {"dark",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("u", u32(1))}),
         Theme::Dark},
        {"light",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("u", u32(2))}),
         Theme::Light},
        {"no preference",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("u", u32(0))}),
         Theme::Light},
        {"a nested variant",
         setting_changed(
             {str(portal::kNamespace), str(portal::kKey), variant("v", variant("u", u32(1)))}),
         Theme::Dark},
        {"another key of the namespace",
         setting_changed({str(portal::kNamespace), str("accent-color"), variant("u", u32(1))}),
         std::nullopt},
        {"the key in another namespace",
         setting_changed(
             {str("org.gnome.desktop.interface"), str(portal::kKey), variant("u", u32(1))}),
         std::nullopt},
        {"a namespace that only starts the same",
         setting_changed(
             {str("org.freedesktop.appearance.extra"), str(portal::kKey), variant("u", u32(1))}),
         std::nullopt},
        {"a key in another case",
         setting_changed({str(portal::kNamespace), str("Color-Scheme"), variant("u", u32(1))}),
         std::nullopt},
        {"a string value",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("s", str("1"))}),
         std::nullopt},
        {"an int32 value",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("i", i32(1))}),
         std::nullopt},
        {"a bare value, no variant",
         setting_changed({str(portal::kNamespace), str(portal::kKey), u32(1)}), std::nullopt},
        {"no value", setting_changed({str(portal::kNamespace), str(portal::kKey)}), std::nullopt},
        {"no arguments", setting_changed({}), std::nullopt},
        {"another member",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("u", u32(1))},
                         portal::kInterface, "SettingsChanged"),
         std::nullopt},
        {"another interface",
         setting_changed({str(portal::kNamespace), str(portal::kKey), variant("u", u32(1))},
                         "org.freedesktop.portal.Other", portal::kChangedSignal),
         std::nullopt},
        {"a method call, not a signal",
         with_args(dbus_message_new_method_call(portal::kBusName, portal::kObjectPath,
                                                portal::kInterface, portal::kChangedSignal),
                   {str(portal::kNamespace), str(portal::kKey), variant("u", u32(1))}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.message) << c.name;
        // Whole optionals are compared, which keeps "light" apart from "ignored": a value of 2
        // must give Light, while a string value must give nothing.
        EXPECT_EQ(portal::theme_from_setting_changed(c.message.get()), c.theme) << c.name;
    }
}

// The rule has no argument match, so the bus also delivers changes of other namespaces and keys,
// and `theme_from_setting_changed` has to sort them out. The names are spelled out here, so a
// changed constant fails the test.
TEST(PortalMessages, TheMatchRuleNamesTheSignalOnly) {
    EXPECT_EQ(portal::setting_changed_rule(),
              "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'");
}

}  // namespace
}  // namespace brelq::window
