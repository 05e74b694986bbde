// Ownership of libdbus objects: connections, messages and errors.
#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>
#include <utility>

#include "base/gobject_ptr.h"

namespace brelq::window {

// A private bus connection (dbus_bus_get_private): it must be closed before
// its last reference goes, which the deleter does.
struct PrivateConnectionDeleter {
    void operator()(DBusConnection* connection) const {
        if (connection) {
            dbus_connection_close(connection);
            Owned<DBusConnection, dbus_connection_unref> last(connection);
        }
    }
};
using PrivateConnection = std::unique_ptr<DBusConnection, PrivateConnectionDeleter>;

// Takes over a message reference the caller owns (transfer full).
using Message = Owned<DBusMessage, dbus_message_unref>;

// A DBusError that frees itself; `get()` for the `DBusError*` arguments.
class BusError {
  public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    DBusError* get() { return &error_; }
    bool is_set() const { return dbus_error_is_set(&error_); }
    // "name: message", for error values.
    std::string text() const {
        if (!is_set())
            return "unknown D-Bus error";
        return std::string(error_.name ? error_.name : "") + ": " +
               (error_.message ? error_.message : "");
    }

  private:
    DBusError error_;
};

}  // namespace brelq::window
