/*
 * Turns the embedded .js templates and one PageScriptInputs into the ordered list of scripts for a
 * web view. page_script_inputs() gathers the settings, then build_page_scripts() calls one builder
 * per script; a builder looks its file up with embedded_script() and has render() fill the
 * placeholders. Values go in as JSON literals, while nested script texts go in raw, as code. No
 * state is kept between calls, so equal inputs give equal lists.
 */
#include "bridge/page_scripts.h"

#include <cassert>

#include <nlohmann/json.hpp>

#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

// The platform name the scripts branch on.
constexpr std::string_view kOsName = "linux";
// The only way this shell exposes the bridge to pages: no isolation frame.
constexpr std::string_view kPattern = "brownfield";

// Path constants as seen by pages on this platform.
constexpr std::string_view kPathSeparator = "/";
constexpr std::string_view kPathDelimiter = ":";

// The span only borrows the caller's braced list, which lives until the end of the calling
// expression. That is long enough because the filled text comes back as a string of its own.
std::string render(std::string_view file_name, std::initializer_list<TemplateField> fields) {
    return render_template(embedded_script(file_name),
                           std::span<const TemplateField>(fields.begin(), fields.size()));
}

// Scripts 6 to 8 run inside a function of their own so that their locals do
// not leak into the page.
std::string wrap_in_function(std::string script) {
    // The closing text lands on the script's last line, so a script ending in a // comment without
    // a line break would swallow it.
    return "(function () { " + std::move(script) + " })();";
}

// The label as a JSON string literal. Escaping non-ASCII keeps the literal
// valid in any script parser, whatever a label holds.
std::string label_literal(const std::string& label) {
    return nlohmann::json(label).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string request_sender_script(const PageScriptInputs& inputs) {
    return render("ipc_protocol.js",
                  {
                      TemplateField::raw("process_ipc_message_fn",
                                         std::string(embedded_script("process_ipc_message.js"))),
                      TemplateField::json("os_name", kOsName),
                      TemplateField::json("fetch_channel_data_command", kFetchChannelDataCommand),
                      TemplateField::json("invoke_key", inputs.invoke_key),
                  });
}

// The labels are passed raw because label_literal() has already quoted and escaped them.
std::string metadata_script(const PageScriptInputs& inputs) {
    return render(
        "metadata.js",
        {
            TemplateField::raw("current_window_label", label_literal(inputs.window_label)),
            TemplateField::raw("current_webview_label", label_literal(inputs.webview_label)),
        });
}

std::string core_script(const PageScriptInputs& inputs) {
    const std::string_view protocol_scheme = inputs.use_https_scheme ? "https" : "http";

    // Stays empty when the switch is off; the field is still handed to init.js, so its placeholder
    // is replaced by nothing.
    std::string freeze_prototype;
    if (inputs.freeze_prototype)
        freeze_prototype = std::string(embedded_script("freeze_prototype.js"));

    std::string pattern =
        render("pattern.js", {
                                 TemplateField::json("pattern", {{"pattern", kPattern}}),
                             });
    std::string ipc = render("ipc_access.js", {
                                                  TemplateField::json("isolation_origin", ""),
                                              });
    // The invoke key is deliberately not offered to the core: only the request
    // sender's closure holds a copy.
    std::string core =
        render("core.js", {
                              TemplateField::json("os_name", kOsName),
                              TemplateField::json("protocol_scheme", protocol_scheme),
                          });
    std::string events(embedded_script("event_initialization.js"));

    // Second stage of the filling: the parts rendered above are finished code by now, so they are
    // inserted raw.
    return render("init.js",
                  {
                      TemplateField::raw("pattern_script", std::move(pattern)),
                      TemplateField::raw("ipc_script", std::move(ipc)),
                      TemplateField::raw("core_script", std::move(core)),
                      TemplateField::raw("event_initialization_script", std::move(events)),
                      TemplateField::raw("freeze_prototype", std::move(freeze_prototype)),
                  });
}

std::string path_script() {
    return wrap_in_function(render("path.js", {
                                                  TemplateField::json("sep", kPathSeparator),
                                                  TemplateField::json("delimiter", kPathDelimiter),
                                              }));
}

// The listener helper is spliced in as source before wrapping, so what it declares with var or
// function stays local to the wrapper.
std::string event_plugin_script() {
    return wrap_in_function(
        render("event_plugin.js",
               {
                   TemplateField::raw("unregister_listener_function",
                                      std::string(embedded_script("unregister_listener.js"))),
               }));
}

std::string drag_region_script() {
    return wrap_in_function(render("drag.js", {TemplateField::json("os_name", kOsName)}));
}

}  // namespace

// Leaves initialization_scripts empty; a caller that has some must add them to the result before
// build_page_scripts().
PageScriptInputs page_script_inputs(std::string invoke_key, const config::WindowConfig& window,
                                    const config::Config& app) {
    PageScriptInputs inputs;
    inputs.invoke_key = std::move(invoke_key);
    inputs.window_label = window.label;
    inputs.webview_label = window.label;
    inputs.use_https_scheme = window.use_https_scheme;
    inputs.zoom_hotkeys_enabled = window.zoom_hotkeys_enabled;
    inputs.freeze_prototype = app.freeze_prototype;
    return inputs;
}

// The seven fixed scripts come first. With two initialization scripts and zoom hotkeys on, the
// list has 7 + 2 + 1 = 10 entries. The three wrapped scripts are 5 to 7 here, and 6 to 8 once
// ipc_shim_script() stands in front.
PageScripts build_page_scripts(const PageScriptInputs& inputs) {
    PageScripts scripts;
    const auto add = [&scripts](std::string source) {
        scripts.push_back({std::move(source), true});
    };
    add(std::string(embedded_script("bridge_root.js")));
    add(request_sender_script(inputs));
    add(metadata_script(inputs));
    add(core_script(inputs));
    add(path_script());
    add(event_plugin_script());
    add(drag_region_script());
    // Copied in directly instead of through add(), which would overwrite each script's own frame
    // flag with true.
    scripts.insert(scripts.end(), inputs.initialization_scripts.begin(),
                   inputs.initialization_scripts.end());
    if (inputs.zoom_hotkeys_enabled)
        add(std::string(embedded_script("zoom_hotkeys.js")));
    return scripts;
}

// No placeholders are filled here, so a view of the embedded text is enough and nothing is copied.
std::string_view ipc_shim_script() {
    return embedded_script("ipc_shim.js");
}

std::string_view ipc_world_script() {
    return embedded_script("ipc_world.js");
}

// Scans linearly for an exact, case-sensitive match, extension included.
std::string_view embedded_script(std::string_view file_name) {
    for (const EmbeddedScript& script : embedded_scripts()) {
        if (script.file_name == file_name)
            return script.source;
    }
    // With NDEBUG defined the assert vanishes, and a misspelt name silently yields an empty
    // script.
    assert(false && "no such embedded page script");
    return {};
}

}  // namespace brelq::bridge
