/*
 * Puts the host together in two stages, then builds windows on it. The constructor makes what
 * needs no event loop; attach makes the loop, the request queue, the theme watch and the window
 * host, each after the parts it is handed. Once run drives the loop, on_ready builds the
 * configured windows through build_window, and create_window ends in the same place after checking
 * labels. The registry says which window holds which web view, so building, closing, moving and
 * window destruction all have to keep it in step.
 */
#include "host/shell/shell.h"

#include <set>
#include <string_view>
#include <utility>

#include "assets/default_icon.h"
#include "assets/window_origin.h"
#include "base/fault.h"
#include "bridge/asset_scheme.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme.h"
#include "host/webview/data_directory.h"
#include "host/webview/webview_builder.h"
#include "host/webview/webview_placement.h"
#include "host/window/hub_page_events.h"
#include "host/window/window_attributes.h"

namespace brelq::shell {
namespace {

// `form` with its "{}" replaced by `value`.
std::string filled(std::string_view form, std::string_view value) {
    // `form` must contain "{}": without it find gives npos and replace throws. Only the first "{}"
    // is replaced, so "{}" inside `value` stays as it is.
    std::string text(form);
    return text.replace(text.find("{}"), 2, value);
}

window::DragDrop to_window_event(const webview::DragEvent& e) {
    using Kind = window::DragDrop::Kind;
    // Only Enter and Drop carry the paths. Leave shares the return after the switch, with no paths
    // and position 0, 0.
    switch (e.kind) {
        case webview::DragEvent::Kind::Enter:
            return {Kind::Enter, e.paths, e.x, e.y};
        case webview::DragEvent::Kind::Over:
            return {Kind::Over, {}, e.x, e.y};
        case webview::DragEvent::Kind::Drop:
            return {Kind::Drop, e.paths, e.x, e.y};
        case webview::DragEvent::Kind::Leave:
            break;
    }
    return {Kind::Leave, {}, 0, 0};
}

std::string start_url(const config::WebviewUrl& url) {
    switch (url.kind) {
        case config::WebviewUrl::Kind::App:
            return "quarn://localhost/" + url.value;
        case config::WebviewUrl::Kind::External:
        case config::WebviewUrl::Kind::CustomProtocol:
            break;
    }
    return url.value;
}

}  // namespace

// Members initialize in declaration order, so the registry exists before the hub that takes it,
// and the hub before the page sink. The context is kept by reference and must outlive the shell.
Shell::Shell(const config::Context& context, std::string invoke_key)
    : context_(context),
      invoke_key_(std::move(invoke_key)),
      asset_options_(assets::asset_options(context.config())),
      webviews_(std::make_shared<WebviewRegistry>()),
      events_(std::make_shared<bridge::EventHub>(webviews_)),
      pages_(std::make_unique<window::HubPageEvents>(events_)) {}

// Members go in reverse declaration order: the window host first, then the request queue, the
// theme and the loop. The window host holds a reference to the queue and raw pointers to the loop
// and the page sink, so keep that order in the header.
Shell::~Shell() = default;

void Shell::attach(std::shared_ptr<const bridge::Gate> gate, ShellHooks hooks) {
    BRELQ_ASSERT_MAIN_THREAD();
    gate_ = std::move(gate);
    hooks_ = std::move(hooks);
    auto loop = EventLoop::create();
    if (!loop)
        fault("Failed to initialize gtk backend!: " + loop.error());
    loop_ = std::move(loop.value());
    // The window host takes this queue by reference, so the queue comes first. Its handler reads
    // windows_ when a request is dispatched, so no request may be dispatched before attach has set
    // windows_.
    requests_ = std::make_unique<window::WindowRequestQueue>(
        loop_->context(),
        [this](window::WindowId id, window::WindowRequestQueue::Request& request) {
            windows_->dispatch_request(id, request);
        });
    // Without a bus the shell only sees the desktop's preference at window
    // creation, so a failed watch is not a fault.
    theme_ = std::make_unique<window::DesktopTheme>(*loop_);
    (void)theme_->watch(loop_->context());
    window::WindowHostHooks window_hooks;
    window_hooks.events = loop_.get();
    window_hooks.pages = pages_.get();
    window_hooks.on_last_window_destroyed = [this] { loop_->request_exit(0); };
    // The window took its web views with it.
    window_hooks.window_destroyed = [this](const std::string& label) {
        // The entries go before the hook runs, so the hook is given labels the registry no longer
        // knows. They follow the current holder: a web view moved into this window is among them,
        // one moved out is not.
        const std::vector<std::string> gone = webviews_->remove_window(label);
        if (hooks_.window_destroyed)
            hooks_.window_destroyed(label, gone);
    };
    window_hooks.apply_desktop_theme = [this](GtkWindow*) { theme_->apply_desktop_preference(); };
    windows_ = std::make_unique<window::WindowHost>(loop_->application(), *requests_,
                                                    std::move(window_hooks));
}

void Shell::request_exit(int code) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Before attach there is no loop, and the request is dropped.
    if (loop_)
        loop_->request_exit(code);
}

// Needs attach first: unlike post and request_exit, it uses loop_ and windows_ without a null
// check.
int Shell::run() {
    return loop_->run(*this, *windows_);
}

window::WindowHost& Shell::windows() {
    BRELQ_ASSERT_MAIN_THREAD();
    return *windows_;
}

window::DesktopTheme& Shell::theme() {
    BRELQ_ASSERT_MAIN_THREAD();
    return *theme_;
}

window::Theme Shell::query_theme() const {
    return theme_->query_theme();
}

Status<> Shell::post(std::function<void(Shell&)> task) {
    // This covers the time before attach; afterwards the result is whatever send returns.
    if (!loop_)
        return unexpected(std::string(kLoopClosed));
    // The message captures the shell itself and is run by on_user_message, so the shell must
    // outlive the queued tasks.
    return loop_->send(UserMessage{[this, task = std::move(task)] { task(*this); }});
}

// Turns the config into window attributes and web view attributes, then has the window host make
// the window and call back to fill it. Registration, the created event and the watchers come only
// after success, so a failed build leaves no registry entry. The label is not checked for
// duplicates here; create_window does that.
Expected<window::WindowRecord*> Shell::build_window(const config::WindowConfig& config) {
    BRELQ_ASSERT_MAIN_THREAD();
    window::WindowAttributes attributes = window::attributes_from_config(config);
    const assets::DefaultIcon icon = assets::default_icon();
    attributes.icon = window::IconView{icon.width, icon.height, icon.rgba};

    webview::WebviewAttributes view = {};
    view.label = config.label;
    view.url = start_url(config.url);
    view.user_agent = config.user_agent;
    view.focused = config.focus;
    view.visible = config.visible;
    view.transparent = config.transparent;
    if (config.background_color)
        view.background_color =
            webview::Rgba{config.background_color->r, config.background_color->g,
                          config.background_color->b, config.background_color->a};
    view.incognito = config.incognito;
    view.javascript_disabled = config.javascript_disabled;
    view.proxy_url = config.proxy_url;
    view.ipc_script = std::string(bridge::ipc_shim_script());
    view.ipc_world = bridge::kBridgeWorld;
    view.ipc_world_script = std::string(bridge::ipc_world_script());
    // What the page before asked for stops at the new document.
    view.on_document_committed = [events = events_, label = config.label](std::uint64_t document) {
        events->document_committed(label, document);
    };
    for (bridge::PageScript& script : bridge::build_page_scripts(
             bridge::page_script_inputs(invoke_key_, config, context_.config())))
        view.init_scripts.push_back({std::move(script.source), script.main_frame_only});
    // view.url was set above, so the empty fallback is not used. The origin is captured by value,
    // which ties the asset handler to the start URL and not to later navigation.
    const std::string origin = assets::window_origin(view.url.value_or(""));
    view.register_schemes = [this, origin](WebKitWebContext* context,
                                           std::set<std::string>& registered) {
        bridge::SchemeList schemes;
        schemes.emplace_back("quarn", bridge::asset_scheme_handler(origin, asset_options_));
        schemes.emplace_back("ipc", bridge::ipc_scheme_handler(gate_));
        return bridge::register_schemes(context, registered, std::move(schemes));
    };
    view.on_ipc_message = bridge::ipc_message_handler(gate_);
    // No navigation check of the application or the command sets refuses
    // anything.
    view.on_navigation = [](const std::string&) { return true; };
    // The page bridge has nothing to do at a page load.
    view.on_page_load = [](const std::string&, webview::PageLoad) {};
    // An incognito web view gets no data directory at all. Otherwise the window's own setting wins
    // over the default derived from the application identifier.
    if (!config.incognito)
        view.data_directory = config.data_directory
                                  ? *config.data_directory
                                  : webview::default_data_directory(context_.config().identifier);

    // The callback borrows `view` and `config` by reference, so it may run only while
    // create_window does. With drag_drop_enabled off, on_drag_drop stays unset.
    auto built = windows_->create_window(
        config.label, attributes, [&](window::WindowRecord& record) -> Expected<GtkWidget*> {
            // Drops are the window's that holds the web view at the time, which
            // changes when the web view is moved to another window.
            if (config.drag_drop_enabled)
                view.on_drag_drop = [this, label = config.label](const webview::DragEvent& e) {
                    // Until the web view is registered, window_label answers the label itself,
                    // which is also this window's label. If no window is found the event is
                    // dropped, and the callback still returns true.
                    if (window::WindowRecord* holder =
                            windows_->find_by_label(webviews_->window_label(label)))
                        loop_->post_window_event(holder->id, to_window_event(e));
                    return true;
                };
            auto widget = webview::build_webview(view, GTK_WIDGET(record.content_box), contexts_);
            if (!widget)
                return unexpected(widget.error());
            return GTK_WIDGET(*widget);
        });
    if (!built)
        return built;
    window::WindowRecord* record = *built;
    // Registered before the event goes out and the watchers run, so that a look-up by this label
    // from either finds the web view.
    webviews_->add(config.label, record->label, WEBKIT_WEB_VIEW(record->webview.get()));
    events_->emit(window::kWebviewCreated, {{"label", config.label}});
    // A watcher must not call watch_windows from here: the push_back could reallocate the vector
    // under this loop.
    for (const auto& watcher : window_watchers_)
        watcher(*record);
    return record;
}

void Shell::watch_windows(std::function<void(window::WindowRecord&)> observer) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Observers are never removed, so what they capture must stay valid as long as windows can be
    // built.
    window_watchers_.push_back(std::move(observer));
}

// Nothing is built until all three checks pass, and the first to fail picks the error: a label
// held by both a window and a web view gives kWindowExists.
Expected<window::WindowRecord*> Shell::create_window(const config::WindowConfig& config) {
    BRELQ_ASSERT_MAIN_THREAD();
    // A page names a window by a non-empty label: an empty one means the
    // caller's own.
    if (config.label.empty())
        return unexpected(std::string(kEmptyWindowLabel));
    if (windows_->find_by_label(config.label))
        return unexpected(filled(kWindowExists, config.label));
    // A web view moved away keeps its label after its first window has gone.
    if (webviews_->find(config.label))
        return unexpected(filled(kWebviewExists, config.label));
    return build_window(config);
}

void Shell::close_webview(const std::string& label) {
    BRELQ_ASSERT_MAIN_THREAD();
    WebKitWebView* view = webviews_->find(label);
    if (!view)
        return;
    // The order matters to the hook: when it runs, the widget is destroyed and the registry no
    // longer lists the label.
    webview::destroy_webview(GTK_WIDGET(view));
    webviews_->remove(label);
    if (hooks_.webview_closed)
        hooks_.webview_closed(label);
}

// Both look-ups come before the first change, so a failure leaves the web view where it was.
Status<> Shell::reparent_webview(const std::string& label, const std::string& window_label) {
    BRELQ_ASSERT_MAIN_THREAD();
    WebKitWebView* view = webviews_->find(label);
    if (!view)
        return unexpected(std::string("webview not found"));
    window::WindowRecord* target = windows_->find_by_label(window_label);
    if (!target)
        return unexpected(std::string("window not found"));
    // Read before set_window overwrites it; the window left behind is found by this label further
    // down.
    const std::string from = webviews_->window_label(label);
    webview::move_webview(GTK_WIDGET(view), GTK_WIDGET(target->content_box));
    webviews_->set_window(label, window_label);
    // A window's own web view (what its edit items act on) is the one it
    // holds now: the moved one in its new window, another one or none in
    // the window it left.
    target->webview.set(GTK_WIDGET(view));
    // With "a" and "b" in window "one", moving "a" to "two" makes "b" the web view of "one"; had
    // "a" been alone, "one" would get null. A move within the same window, or of a web view that
    // was not the window's own, changes nothing here.
    if (window::WindowRecord* source = windows_->find_by_label(from);
        source && source != target && source->webview.get() == GTK_WIDGET(view)) {
        // Has to follow set_window, or the moved web view would still be listed under the old
        // window.
        const std::vector<std::string> left = webviews_->labels_in(from);
        WebKitWebView* other = left.empty() ? nullptr : webviews_->find(left.front());
        source->webview.set(other ? GTK_WIDGET(other) : nullptr);
    }
    return ok();
}

void Shell::on_ready() {
    setup_done_ = true;
    for (const config::WindowConfig& config : context_.config().windows) {
        if (!config.create)
            continue;
        // Start-up calls build_window directly, without create_window's label checks, and a
        // failure ends in a fault instead of an error for a caller.
        if (auto built = build_window(config); !built)
            fault("Failed to setup app: " + built.error());
    }
}

void Shell::on_user_message(UserMessage& message) {
    // Calling an empty std::function would throw, so an empty message is passed over.
    if (message.run)
        message.run();
}

void Shell::on_exit() {
    if (hooks_.exiting)
        hooks_.exiting();
}

}  // namespace brelq::shell
