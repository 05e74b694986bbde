// The scripts that every page of a shell web view receives before any script
// of its own: the page side of the bridge (the `__QUARN_INTERNALS__` global,
// the request sender, callbacks, event delivery, path constants, drag regions
// and, when enabled, zoom hotkeys).
//
// The script texts are the .js files under bridge/scripts/, built into the
// executable; this file fills their templates. Nothing here touches WebKit:
// the web view layer turns each PageScript into a user script injected at
// document start.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.h"
#include "config/window_config.h"

namespace brelq::bridge {

// Page globals that the shell's own generated scripts (listen and delivery
// scripts of the event system) refer to by name.
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";

// The command through which a page pulls a queued result.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__QUARN_CHANNEL__|fetch";

// One script to inject: its text, and whether it goes to the top frame only
// (set) or to every frame (clear).
struct PageScript {
    std::string source;
    bool main_frame_only = true;

    bool operator==(const PageScript&) const = default;
};
using PageScripts = std::vector<PageScript>;

// Everything the script texts depend on.
struct PageScriptInputs {
    // The process's invoke key (process_invoke_key()).
    std::string invoke_key;
    std::string window_label;
    std::string webview_label;
    // The web view's use-HTTPS-scheme setting: the scheme that convertFileSrc
    // would use on platforms that address custom schemes as http(s) hosts.
    bool use_https_scheme = false;
    // The web view's zoom-hotkeys setting: adds the zoom script at the end.
    bool zoom_hotkeys_enabled = false;
    // The application's freeze-prototype switch.
    bool freeze_prototype = false;
    // The web view's own initialization scripts, injected after the bridge's
    // and before the zoom script, each with its own frame flag.
    std::vector<PageScript> initialization_scripts;
};

// The inputs for a window's web view from the configuration: both labels are
// the window's (a window and its web view share the label), the frame
// settings are the window record's, the freeze switch is the application's.
// The window record has no initialization scripts of its own.
PageScriptInputs page_script_inputs(std::string invoke_key, const config::WindowConfig& window,
                                    const config::Config& app);

// The bridge scripts in injection order, templates filled; every bridge
// entry is top frame only. A pure function of `inputs`. The message-handler shim is
// not part of the list: the web view layer puts ipc_shim_script() in front
// of it.
PageScripts build_page_scripts(const PageScriptInputs& inputs);

// The script world that alone holds the "ipc" script message handler: the
// page's scripts and its subframes run elsewhere and cannot reach it.
inline constexpr const char* kBridgeWorld = "brelq-bridge";

// The script that defines the frozen `window.ipc` object, whose postMessage
// hands its argument, as text, to the bridge world. It must be the first
// user script of every web view. The text lives as long as the process.
std::string_view ipc_shim_script();

// The script for the bridge world, top frame only, at document start: it
// passes what window.ipc hands over to the "ipc" script message handler as
// {url, message}, url being the sending document's address.
std::string_view ipc_world_script();

// A .js file of bridge/scripts/ as built into the executable.
struct EmbeddedScript {
    std::string_view file_name;  // e.g. "core.js"
    std::string_view source;     // the file's bytes, unchanged
};

// Every embedded script file, sorted by file name. Defined by the source that
// the build generates from the .js files.
std::span<const EmbeddedScript> embedded_scripts();

// The embedded file of that name; an unknown name is a programming error
// (asserted) and gives an empty text.
std::string_view embedded_script(std::string_view file_name);

}  // namespace brelq::bridge
