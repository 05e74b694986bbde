// The desktop's light/dark preference as the XDG desktop portal publishes it
// on the session bus. No GTK here: these calls only talk to the bus.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.h"
#include "host/window/dbus_handle.h"
#include "host/window/window_event.h"

namespace brelq::window::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kReadMethod = "Read";
inline constexpr const char* kChangedSignal = "SettingChanged";
inline constexpr const char* kNamespace = "org.freedesktop.appearance";
inline constexpr const char* kKey = "color-scheme";
// Every call to the bus waits at most this long for its answer.
inline constexpr int kTimeoutMs = 5000;

// 1 means dark; anything else (0 no preference, 2 light, ...) light.
Theme theme_from_color_scheme(uint32_t color_scheme);

// A private connection to the session bus that does not end the process
// when the bus goes away. Fails with the bus error's text.
Expected<PrivateConnection> open_session_bus();

// Asks the portal for the colour scheme over a private connection of its
// own; blocks for at most kTimeoutMs. Fails when there is no bus, no portal,
// no answer in time or an answer of another type.
Expected<Theme> read_theme();

// The theme in a Read reply: a variant holding a variant holding a uint32
// (however deeply the variants nest, the innermost value counts).
Expected<Theme> theme_from_read_reply(DBusMessage* reply);

// The theme a SettingChanged signal announces, or none when the message is
// not a SettingChanged for org.freedesktop.appearance / color-scheme with a
// uint32 value.
std::optional<Theme> theme_from_setting_changed(DBusMessage* message);

// The match rule that lets SettingChanged signals reach a connection.
std::string setting_changed_rule();

}  // namespace brelq::window::portal
