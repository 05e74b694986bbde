#include "app/application.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <string>
#include <vector>

#include "acl/authority.h"
#include "app/event_loop.h"
#include "base/fault.h"
#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/priorities.h"
#include "config/context.h"
#include "host/window/page_events.h"
#include "host/window/theme.h"
#include "host/window/window_attributes.h"
#include "host/window/window_host.h"
#include "host/window/window_request_queue.h"
#include "assets/asset_response.h"
#include "assets/default_icon.h"
#include "assets/window_origin.h"
#include "bridge/asset_scheme.h"
#include "bridge/channel_command.h"
#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "bridge/events.h"
#include "bridge/gate.h"
#include "bridge/invoke_key.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme.h"
#include "bridge/webview_directory.h"
#include "commands/command_sets.h"
#include "commands/path_environment.h"
#include "commands/resource_table.h"
#include "host/webview/data_directory.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"

namespace brelq::app {
namespace {

// Captured once at construction; later changes to the environment do not
// reach the running shell.
struct EnvironmentRecord {
    std::vector<std::string> args;
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;
};

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

window::DragDrop to_window_event(const webview::DragEvent& e) {
    using Kind = window::DragDrop::Kind;
    switch (e.kind) {
        case webview::DragEvent::Kind::Enter: return {Kind::Enter, e.paths, e.x, e.y};
        case webview::DragEvent::Kind::Over: return {Kind::Over, {}, e.x, e.y};
        case webview::DragEvent::Kind::Drop: return {Kind::Drop, e.paths, e.x, e.y};
        case webview::DragEvent::Kind::Leave: break;
    }
    return {Kind::Leave, {}, 0, 0};
}

// The bridge's view of the shell's web views, through the window registry (a
// window and its web view share the label).
class ShellWebviews final : public bridge::WebviewDirectory {
public:
    explicit ShellWebviews(const std::unique_ptr<window::WindowHost>& windows) : windows_(windows) {}

    bool exists(const std::string& label) override { return find(label) != nullptr; }

    std::optional<std::string> current_uri(const std::string& label) override {
        WebKitWebView* view = find(label);
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri ? std::optional<std::string>(uri) : std::nullopt;
    }

    std::string window_label(const std::string& webview_label) override { return webview_label; }

    void evaluate(const std::string& label, std::string script) override {
        if (on_main_thread()) {
            if (WebKitWebView* view = find(label))
                webview::evaluate_script(view, std::move(script));
            return;
        }
        g_main_context_invoke_full(nullptr, priority::kMainThreadTask, run_job,
                                   new Job{this, label, std::move(script)}, free_job);
    }

private:
    struct Job {
        ShellWebviews* self;
        std::string label;
        std::string script;
    };

    static gboolean run_job(gpointer data) noexcept {
        auto* job = static_cast<Job*>(data);
        if (!on_main_thread()) {
            // The calling thread could take the default context for a moment;
            // send the job on to the main thread's loop.
            GUnique<GSource> source(g_idle_source_new());
            g_source_set_priority(source.get(), priority::kMainThreadTask);
            g_source_set_callback(source.get(), run_job, new Job(std::move(*job)), free_job);
            g_source_attach(source.get(), nullptr);
            return G_SOURCE_REMOVE;
        }
        job->self->evaluate(job->label, std::move(job->script));
        return G_SOURCE_REMOVE;
    }

    static void free_job(gpointer data) noexcept { delete static_cast<Job*>(data); }

    WebKitWebView* find(const std::string& label) const {
        BRELQ_ASSERT_MAIN_THREAD();
        window::WindowRecord* record = windows_ ? windows_->find_by_label(label) : nullptr;
        return record && record->webview ? WEBKIT_WEB_VIEW(record->webview.get()) : nullptr;
    }

    const std::unique_ptr<window::WindowHost>& windows_;
};

// Window events reach pages through the event hub: the shell's page events
// all go to the window target of the window's label.
class PageEvents final : public window::PageEventSink {
public:
    explicit PageEvents(std::shared_ptr<bridge::EventHub> hub) : hub_(std::move(hub)) {}

    void emit_to_window(const std::string& label, std::string_view event, const nlohmann::json& payload) override {
        hub_->emit_to(bridge::EventTarget::window(label), event, payload);
    }
    void emit_to_all(std::string_view event, const nlohmann::json& payload) override { hub_->emit(event, payload); }
    bool has_window_listener(const std::string& label, std::string_view event) override {
        return hub_->has_window_listener(label, event);
    }

private:
    std::shared_ptr<bridge::EventHub> hub_;
};

// What the command sets share with the application.
struct CommandState {
    std::shared_ptr<bridge::WebviewDirectory> webviews;
    std::shared_ptr<bridge::EventHub> events;
    std::shared_ptr<commands::ResourceTables> resources;
};

// The IPC gate with the command sets of this shell, registered in the order
// of bridge::kCommandSetOrder; the window, web view and menu sets are not
// part of this build, so their slots stay empty.
std::shared_ptr<const bridge::Gate> make_gate(const config::Context& context, std::string invoke_key,
                                              const CommandState& state, commands::AppCommandHost app_host,
                                              bridge::CommandTable application_commands) {
    auto data = std::make_shared<bridge::DataQueue>();
    auto registry = std::make_shared<bridge::CommandRegistry>();
    const config::Config& config = context.config();
    registry->add(commands::path_command_set(commands::AppImageRecord::capture(),
                                             commands::AppIdentity{config.product_name.value_or(""), config.identifier}));
    registry->add(bridge::event_command_set(state.events));
    registry->add(commands::app_command_set(context, state.resources, std::move(app_host)));
    registry->add(commands::resources_command_set(state.resources));
    registry->add(commands::image_command_set(state.resources));
    registry->add(bridge::channel_command_set(data));
    registry->set_application_commands(std::move(application_commands));
    return std::make_shared<const bridge::Gate>(bridge::Gate::Setup{std::move(invoke_key),
                                                                    &acl::compiled_authority(), std::move(registry),
                                                                    state.webviews, std::move(data), {}});
}

class Application final : public LoopHandler {
public:
    Application(const config::Context& context, std::string invoke_key, bridge::CommandTable application_commands)
        : context_(context), invoke_key_(std::move(invoke_key)),
          asset_options_(assets::asset_options(context.config())), commands_(command_state(windows_)),
          pages_(commands_.events), gate_(make_gate(context, invoke_key_, commands_, app_host(), std::move(application_commands))) {}

    void create_loop() {
        auto loop = EventLoop::create();
        if (!loop)
            fault("Failed to initialize gtk backend!: " + loop.error());
        loop_ = std::move(loop.value());
        requests_ = std::make_unique<window::WindowRequestQueue>(
            loop_->context(), [this](window::WindowId id, window::WindowRequestQueue::Request& request) {
                windows_->dispatch_request(id, request);
            });
        // Without a bus the shell only sees the desktop's preference at
        // window creation, so a failed watch is not a fault.
        theme_ = std::make_unique<window::DesktopTheme>(*loop_);
        (void)theme_->watch(loop_->context());
        window::WindowHostHooks hooks;
        hooks.events = loop_.get();
        hooks.pages = &pages_;
        hooks.on_last_window_destroyed = [this] { loop_->request_exit(0); };
        hooks.apply_desktop_theme = [this](GtkWindow*) { theme_->apply_desktop_preference(); };
        windows_ = std::make_unique<window::WindowHost>(loop_->application(), *requests_, std::move(hooks));
    }

    void capture_environment(int argc, char** argv) {
        env_.args.assign(argv, argv + argc);
        env_.appimage = env_value("APPIMAGE");
        env_.appdir = env_value("APPDIR");
    }

    int run() { return loop_->run(*this); }

    static CommandState command_state(const std::unique_ptr<window::WindowHost>& windows) {
        CommandState state;
        state.webviews = std::make_shared<ShellWebviews>(windows);
        state.events = std::make_shared<bridge::EventHub>(state.webviews);
        state.resources = std::make_shared<commands::ResourceTables>();
        return state;
    }

    // The app set's theme command runs on a worker; the theme belongs to the
    // main thread.
    commands::AppCommandHost app_host() {
        commands::AppCommandHost host;
        host.set_app_theme = [this](std::optional<commands::AppTheme> theme) {
            std::optional<window::Theme> applied;
            if (theme)
                applied = *theme == commands::AppTheme::dark ? window::Theme::Dark : window::Theme::Light;
            loop_->send(UserMessage{[this, applied] { theme_->set_application_theme(applied); }});
        };
        return host;
    }

    void on_ready() override {
        setup_done_ = true;
        for (const config::WindowConfig& config : context_.config().windows) {
            if (!config.create)
                continue;
            window::WindowAttributes attributes = window::attributes_from_config(config);
            const assets::DefaultIcon icon = assets::default_icon();
            attributes.icon = window::IconView{icon.width, icon.height, icon.rgba};
            auto built = windows_->create_window(
                config.label, attributes,
                [this, &config](window::WindowRecord& record) -> Expected<GtkWidget*> {
                    webview::WebviewAttributes view_attributes = webview_attributes(config);
                    if (config.drag_drop_enabled)
                        view_attributes.on_drag_drop = [this, id = record.id](const webview::DragEvent& e) {
                            loop_->post_window_event(id, to_window_event(e));
                            return true;
                        };
                    auto view = webview::build_webview(view_attributes, GTK_WIDGET(record.content_box), contexts_);
                    if (!view)
                        return unexpected(view.error());
                    return GTK_WIDGET(*view);
                });
            if (!built)
                fault("Failed to setup app: " + built.error());
            commands_.events->emit("quarn://webview-created", {{"label", config.label}});
        }
    }

    webview::WebviewAttributes webview_attributes(const config::WindowConfig& config) const {
        webview::WebviewAttributes a;
        a.label = config.label;
        switch (config.url.kind) {
            case config::WebviewUrl::Kind::App: a.url = "quarn://localhost/" + config.url.value; break;
            case config::WebviewUrl::Kind::External:
            case config::WebviewUrl::Kind::CustomProtocol: a.url = config.url.value; break;
        }
        a.user_agent = config.user_agent;
        a.focused = config.focus;
        a.visible = config.visible;
        a.transparent = config.transparent;
        if (config.background_color)
            a.background_color = webview::Rgba{config.background_color->r, config.background_color->g,
                                               config.background_color->b, config.background_color->a};
        a.incognito = config.incognito;
        a.javascript_disabled = config.javascript_disabled;
        a.proxy_url = config.proxy_url;
        a.ipc_script = std::string(bridge::ipc_shim_script());
        for (bridge::PageScript& script :
             bridge::build_page_scripts(bridge::page_script_inputs(invoke_key_, config, context_.config())))
            a.init_scripts.push_back({std::move(script.source), script.main_frame_only});
        const std::string origin = assets::window_origin(a.url.value_or(""));
        a.register_schemes = [this, origin](WebKitWebContext* context, std::set<std::string>& registered) {
            bridge::SchemeList schemes;
            schemes.emplace_back("quarn", bridge::asset_scheme_handler(origin, asset_options_));
            schemes.emplace_back("ipc", bridge::ipc_scheme_handler(gate_));
            return bridge::register_schemes(context, registered, std::move(schemes));
        };
        a.on_ipc_message = bridge::ipc_message_handler(gate_);
        // No navigation check of the application or the command sets refuses
        // anything in this build.
        a.on_navigation = [](const std::string&) { return true; };
        // The page bridge has nothing to do at a page load in this build.
        a.on_page_load = [](const std::string&, webview::PageLoad) {};
        if (!config.incognito)
            a.data_directory = config.data_directory
                                   ? *config.data_directory
                                   : webview::default_data_directory(context_.config().identifier);
        return a;
    }

    void on_window_event(window::WindowId id, const window::WindowEvent& event) override {
        std::optional<std::string> destroyed;
        if (std::holds_alternative<window::Destroyed>(event))
            if (window::WindowRecord* record = windows_->find(id))
                destroyed = record->label;
        windows_->handle_event(id, event);
        // The window and its web view took their resources with them.
        if (destroyed) {
            commands_.resources->remove_webview(*destroyed);
            commands_.resources->remove_window(*destroyed);
        }
    }

    void on_user_message(UserMessage& message) override {
        if (message.run)
            message.run();
    }

    void on_exit() override { commands_.resources->clear(); }

private:
    const config::Context& context_;
    const std::string invoke_key_;
    const assets::AssetOptions asset_options_;
    EnvironmentRecord env_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<window::DesktopTheme> theme_;
    std::unique_ptr<window::WindowRequestQueue> requests_;
    std::unique_ptr<window::WindowHost> windows_;
    const CommandState commands_;
    PageEvents pages_;
    const std::shared_ptr<const bridge::Gate> gate_;
    webview::WebContextStore contexts_;
    bool setup_done_ = false;
};

}  // namespace

int run(int argc, char** argv, bridge::CommandTable application_commands) {
    const Expected<std::string>& invoke_key = bridge::process_invoke_key();
    if (!invoke_key)
        fault("failed to draw the invoke key: " + invoke_key.error());
    const config::Context& context = config::compiled_context();
    // Lives until the process exits: the process ends with exit(), not by
    // unwinding, so nothing here is torn down.
    static Application* application = new Application(context, *invoke_key, std::move(application_commands));
    application->create_loop();
    application->capture_environment(argc, argv);
    return application->run();
}

}  // namespace brelq::app
