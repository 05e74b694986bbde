/*
 * Finds the desktop's light or dark preference in two ways: read_theme() asks the portal and
 * blocks for the reply, and theme_from_setting_changed() decodes a signal that has already
 * arrived. Both unwrap the value with innermost_uint32() and map it with
 * theme_from_color_scheme(), so a reply and a signal with the same number give the same theme. A
 * failed read carries an error text, whereas a signal that does not fit gives none.
 */
#include "host/window/portal.h"

#include <cstring>

namespace brelq::window::portal {
namespace {

// The uint32 inside however many variants wrap it, or none for any other
// type. D-Bus limits nesting to 64 levels, which bounds the recursion.
std::optional<uint32_t> innermost_uint32(DBusMessageIter* iter) {
    const int type = dbus_message_iter_get_arg_type(iter);
    // Each level steps into one variant: a uint32 1 inside two variants takes two recursions and
    // comes back as 1.
    if (type == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        return innermost_uint32(&inner);
    }
    if (type != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(iter, &value);
    return uint32_t(value);
}

// The string at `iter`, or null when it holds something else.
const char* string_at(DBusMessageIter* iter) {
    // The type is checked first because get_basic writes whatever basic value is there into the
    // pointer. The text belongs to the message and must not be freed or used after it.
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING)
        return nullptr;
    const char* text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    return text;
}

}  // namespace

Theme theme_from_color_scheme(uint32_t color_scheme) {
    return color_scheme == 1 ? Theme::Dark : Theme::Light;
}

Expected<PrivateConnection> open_session_bus() {
    BusError error;
    PrivateConnection connection(dbus_bus_get_private(DBUS_BUS_SESSION, error.get()));
    if (!connection)
        return unexpected(error.text());
    // libdbus turns exit-on-disconnect on for connections it makes this way, so it has to be
    // switched off here, before the connection is handed out.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    return connection;
}

Expected<Theme> theme_from_read_reply(DBusMessage* reply) {
    DBusMessageIter iter;
    // The init fails on a reply without arguments, so an empty answer ends in the same error as
    // one of another type.
    if (!dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return unexpected(std::string("the portal's answer is not a variant"));
    const std::optional<uint32_t> value = innermost_uint32(&iter);
    if (!value)
        return unexpected(std::string("the portal's colour scheme is not a uint32"));
    return theme_from_color_scheme(*value);
}

Expected<Theme> read_theme() {
    Expected<PrivateConnection> bus = open_session_bus();
    if (!bus)
        return unexpected(bus.error());
    Message call(dbus_message_new_method_call(kBusName, kObjectPath, kInterface, kReadMethod));
    // libdbus takes the address of a string pointer for each string argument, so the constants
    // need local variables.
    const char* name_space = kNamespace;
    const char* key = kKey;
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name_space,
                                           DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID))
        return unexpected(std::string("out of memory"));
    BusError error;
    Message reply(
        dbus_connection_send_with_reply_and_block(bus->get(), call.get(), kTimeoutMs, error.get()));
    // An error reply from the portal also ends up here: libdbus turns it into a null reply with
    // the error set, as it does for a timeout.
    if (!reply)
        return unexpected(error.text());
    return theme_from_read_reply(reply.get());
}

std::optional<Theme> theme_from_setting_changed(DBusMessage* message) {
    if (!dbus_message_is_signal(message, kInterface, kChangedSignal))
        return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter))
        return std::nullopt;
    const char* name_space = string_at(&iter);
    // The order matters: null is ruled out before strcmp, and the iterator moves on only after a
    // match. The move fails when no argument follows, which rejects a signal that is too short.
    if (!name_space || std::strcmp(name_space, kNamespace) != 0 || !dbus_message_iter_next(&iter))
        return std::nullopt;
    const char* key = string_at(&iter);
    if (!key || std::strcmp(key, kKey) != 0 || !dbus_message_iter_next(&iter))
        return std::nullopt;
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    const std::optional<uint32_t> value = innermost_uint32(&iter);
    if (!value)
        return std::nullopt;
    return theme_from_color_scheme(*value);
}

// Wider than what theme_from_setting_changed() accepts: changes of other settings match this rule
// too, and the namespace and key checks there drop them.
std::string setting_changed_rule() {
    return std::string("type='signal',interface='") + kInterface + "',member='" + kChangedSignal +
           "'";
}

}  // namespace brelq::window::portal
