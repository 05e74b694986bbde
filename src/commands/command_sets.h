// The built-in command sets of this layer, as the bridge registers them:
// "path", "window", "webview", "app", "image", "resources" and "menu". Each
// is a thin adapter: it reads the arguments with the bridge's readers and
// calls the pure code of this layer, or, for "window", "webview" and "menu",
// the host's typed API, reached through the shell's lane. The
// application registers them in its order, next to the other sets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command_set.h"
#include "commands/argument_readers.h"
#include "commands/directories.h"
#include "commands/path_environment.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/host_lane.h"

namespace brelq::commands {

// "path": resolve_directory, resolve, normalize, join, dirname, extname,
// basename, is_absolute. All answer on the dispatching thread. The
// environment is read at each call; `appimage` is the record captured at
// start-up.
bridge::CommandSet path_command_set(AppImageRecord appimage, AppIdentity app);

// What the "app" set needs from the layers above it.
struct AppCommandHost {
    // Hands the application theme (none: follow the desktop) to the GTK main
    // thread through the event loop and returns without waiting. Called on a
    // worker thread.
    std::function<void(std::optional<AppTheme>)> set_app_theme;
};

// "app": version, name, quarn_version, identifier, bundle_type,
// supports_multiple_windows, app_show, app_hide, default_window_icon,
// set_app_theme, fetch_data_store_identifiers, remove_data_store,
// set_dock_visibility. The last four run on the task runtime. The
// default-icon image goes into the calling web view's table.
bridge::CommandSet app_command_set(const config::Context& context,
                                   std::shared_ptr<ResourceTables> tables, AppCommandHost host);

// "window": the state of the shell's windows, read and changed on the main
// thread through `host`, whose shell must outlive the set. Every command runs on
// the task runtime. Images for set_icon come from the calling web view's
// table; `launcher_id` is the desktop file id of the launcher entry that
// set_progress_bar and set_badge_count update.
bridge::CommandSet window_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                      std::string launcher_id);

// "webview": the shell's web views, read and changed on the main thread
// through `host`, whose shell must outlive the set. Every command but
// create_webview (never enabled in this build) runs on the task runtime.
bridge::CommandSet webview_command_set(shell::HostLane host);

// "image": new, from_bytes, from_path, rgba, size, on the calling web view's
// table.
bridge::CommandSet image_command_set(std::shared_ptr<ResourceTables> tables);

// "menu": native menus and their items as resources of the calling web
// view's table, shown as window menu bars or popped-up menus on the main
// thread through `host`, whose shell must outlive the set. Every command runs on
// the task runtime. The default menu's About item names the application
// `app_name`, version `app_version`.
bridge::CommandSet menu_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                    std::string app_name, std::string app_version);

// "resources": close, from the web view's, then the window's, then the
// application's table.
bridge::CommandSet resources_command_set(std::shared_ptr<ResourceTables> tables);

}  // namespace brelq::commands
