// A stand-in for the XDG desktop portal on a test's private session bus. It
// owns org.freedesktop.portal.Desktop and answers Settings.Read for
// org.freedesktop.appearance / color-scheme; the test steers it through a
// control interface of its own on the same object.
//
//   brelq-fake-portal [--color-scheme N] [--silent]
//
// --silent: Read calls are never answered (a portal that hangs).
// It prints "ready" once the bus name is its own.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves a settings object and a control object at one path, with a single handler for both, so
// that a test can change what the first reports through the second. The main function fills one
// Portal from the command line, exports both interfaces on the session bus, claims the name and
// runs the loop. Method calls are then handled one at a time in that loop, so the shared Portal
// needs no lock. The process runs until it is killed or loses the name. GDBus checks incoming
// arguments against this XML, so the handler can unpack them by the signatures given here.
constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.portal.Settings'>
    <method name='Read'>
      <arg type='s' name='namespace' direction='in'/>
      <arg type='s' name='key' direction='in'/>
      <arg type='v' name='value' direction='out'/>
    </method>
    <signal name='SettingChanged'>
      <arg type='s' name='namespace'/>
      <arg type='s' name='key'/>
      <arg type='v' name='value'/>
    </signal>
  </interface>
  <interface name='app.brelq.test.PortalControl'>
    <method name='EmitSettingChanged'>
      <arg type='s' name='namespace' direction='in'/>
      <arg type='s' name='key' direction='in'/>
      <arg type='v' name='value' direction='in'/>
    </method>
    <method name='ReadCount'>
      <arg type='u' name='count' direction='out'/>
    </method>
  </interface>
</node>)";

// Used both to export the interfaces and to emit the signal. Callers have to address this same
// path.
constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// Lives in main() for the whole run and reaches the callbacks as user data. color_scheme starts
// from the command line and follows the emitted changes, and reads grows with each Read call.
struct Portal {
    guint32 color_scheme = 0;
    bool silent = false;
    guint32 reads = 0;
    GMainLoop* loop = nullptr;
};

// Chooses by method name alone, which works because the two interfaces share no method name. Apart
// from a silent Read, each path completes the invocation exactly once.
void on_method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar* interface,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    if (std::strcmp(method, "Read") == 0) {
        // Counted before anything is decided, so unanswered reads and reads of unknown settings
        // count too.
        ++portal->reads;
        if (portal->silent) {
            g_object_ref(invocation);  // kept, never answered
            return;
        }
        const gchar* name_space = nullptr;
        const gchar* key = nullptr;
        // The & in the format borrows the strings from parameters, so they are not freed and are
        // valid only as long as it is.
        g_variant_get(parameters, "(&s&s)", &name_space, &key);
        if (std::strcmp(name_space, kAppearance) != 0 || std::strcmp(key, kColorScheme) != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return;
        }
        // As the portal answers Read: the value wrapped in one more variant.
        GVariant* value = g_variant_new_variant(g_variant_new_uint32(portal->color_scheme));
        // A scheme of 1 leaves as (<<uint32 1>>), so a reader has to unwrap two variants. The
        // signal below carries only one.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (std::strcmp(method, "EmitSettingChanged") == 0) {
        const gchar* name_space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // Here v takes the value out of its variant and returns a new reference, which is released
        // below once the signal has been built.
        g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
        // Stored before the signal goes out, so a Read prompted by the signal gets the new value.
        // The type check keeps a string "1" from being stored, though it is still emitted as
        // given.
        if (std::strcmp(name_space, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0 &&
            g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            portal->color_scheme = g_variant_get_uint32(value);
        GError* error = nullptr;
        // No destination means a broadcast to every subscriber on the bus.
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath,
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", name_space, key, value), &error);
        g_variant_unref(value);
        if (error) {
            g_dbus_method_invocation_return_gerror(invocation, error);
            g_error_free(error);
            return;
        }
        // Sent after the signal on the same connection, so the signal is already on its way when
        // the caller gets the empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (std::strcmp(method, "ReadCount") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", portal->reads));
    } else {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", interface);
    }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    // Standard output to a pipe is buffered in full, so without the flush a parent would not see
    // the line.
    std::fflush(stdout);
}

// Also called when the name could not be had in the first place. Quitting the loop makes main()
// return 1.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    std::fprintf(stderr, "lost or could not own %s\n", name);
    g_main_loop_quit(static_cast<Portal*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
    Portal portal;
    for (int i = 1; i < argc; ++i) {
        // A trailing --color-scheme without a number falls through to the usage message and status
        // 2. The number is not limited to defined values, so a test can pass 7.
        if (std::strcmp(argv[i], "--color-scheme") == 0 && i + 1 < argc) {
            portal.color_scheme = guint32(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--silent") == 0) {
            portal.silent = true;
        } else {
            std::fprintf(stderr, "usage: %s [--color-scheme N] [--silent]\n", argv[0]);
            return 2;
        }
    }

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) {
        std::fprintf(stderr, "bad introspection data: %s\n", error->message);
        return 1;
    }
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // Both interfaces get the same Portal, which is how the control calls see and change what Read
    // uses. The array ends with a null entry.
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface) {
        if (!g_dbus_connection_register_object(bus, kObjectPath, *interface, &vtable, &portal,
                                               nullptr, &error)) {
            std::fprintf(stderr, "cannot export the portal: %s\n", error->message);
            return 1;
        }
    }
    // Created before the name is requested, because on_name_lost quits this loop.
    portal.loop = g_main_loop_new(nullptr, FALSE);
    // Requested only after both interfaces are exported, so a client that sees the name can call
    // them at once. Without queueing, a name that is already taken is reported as lost straight
    // away.
    g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                 on_name_lost, &portal, nullptr);
    g_main_loop_run(portal.loop);
    // The loop ends only through on_name_lost, so getting here is a failure.
    return 1;
}
