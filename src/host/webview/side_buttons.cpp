/*
 * Replays the mouse's side buttons in the page as script instead of letting WebKit act on them. A
 * press or release goes through side_button_event, which updates the held flags and builds the DOM
 * fields; side_button_script renders these into the embedded template, and on_button runs the
 * result in the view. Events of other buttons go on to WebKit.
 */
#include "host/webview/side_buttons.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string_view>

#include "base/main_thread.h"
#include "base/signal_data.h"
#include "bridge/script_template.h"

namespace brelq::webview {

// side_button_event.js, embedded at build time.
std::string_view side_button_script_template();

namespace {

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Converting a double outside int's range is undefined in C++, so the ends are clamped: 12.9 gives
// 12, -0.5 gives 0, 1e12 gives INT_MAX, and NaN or an infinity gives 0.
int truncate_to_int(double v) {
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    if (t <= double(INT_MIN))
        return INT_MIN;
    if (t >= double(INT_MAX))
        return INT_MAX;
    return int(t);
}

const char* js_bool(bool v) {
    return v ? "true" : "false";
}

using SharedSideButtonState = std::shared_ptr<SideButtonState>;

gboolean on_button(GtkWidget* widget, GdkEventButton* event,
                   SharedSideButtonState* state) noexcept {
    guint count = 0;
    std::optional<guint> click_count;
    // GDK has a click count only for presses, so a release leaves this empty and its detail
    // becomes 1.
    if (gdk_event_get_click_count(reinterpret_cast<GdkEvent*>(event), &count))
        click_count = count;
    // GDK's double and triple press types also count as presses here.
    const std::optional<SideButtonEvent> page_event =
        side_button_event(**state, event->type != GDK_BUTTON_RELEASE, event->button, event->x,
                          event->y, GdkModifierType(event->state), click_count);
    if (!page_event)
        return FALSE;
    const std::string script = side_button_script(*page_event);
    // Nothing waits for the script: without a callback its result and errors are not seen here.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(),
                                        gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return TRUE;  // WebKit's own back/forward handling must not run as well
}

}  // namespace

std::optional<SideButtonEvent> side_button_event(SideButtonState& state, bool press, guint button,
                                                 double x, double y, GdkModifierType modifiers,
                                                 std::optional<guint> click_count) {
    if (button != kBackButton && button != kForwardButton)
        return std::nullopt;
    (button == kBackButton ? state.back_held : state.forward_held) = press;

    SideButtonEvent e;
    e.press = press;
    e.button = button == kBackButton ? 3 : 4;
    e.x = truncate_to_int(x);
    e.y = truncate_to_int(y);
    // DOM gives the right button 2 and the middle one 4, while GDK numbers the middle button 2 and
    // the right one 3, so the masks cross over. GDK has no masks for buttons 8 and 9, hence the
    // held flags, already updated above: pressing back with the left button down gives 1 + 8 = 9,
    // and releasing it gives 1.
    e.buttons = ((modifiers & GDK_BUTTON1_MASK) ? 1 : 0) +
                ((modifiers & GDK_BUTTON3_MASK) ? 2 : 0) +
                ((modifiers & GDK_BUTTON2_MASK) ? 4 : 0) + (state.back_held ? 8 : 0) +
                (state.forward_held ? 16 : 0);
    e.detail = click_count.value_or(1);
    e.ctrl_key = modifiers & GDK_CONTROL_MASK;
    e.meta_key = modifiers & GDK_SUPER_MASK;
    e.shift_key = modifiers & GDK_SHIFT_MASK;
    e.alt_key = modifiers & GDK_MOD1_MASK;
    return e;
}

std::string side_button_script(const SideButtonEvent& e) {
    using bridge::TemplateField;
    // Raw values land in the script as they stand, so each must be a complete JavaScript literal;
    // the type therefore brings its own quotes.
    const TemplateField fields[] = {
        TemplateField::raw("type", e.press ? "'mousedown'" : "'mouseup'"),
        TemplateField::raw("button", std::to_string(e.button)),
        TemplateField::raw("x", std::to_string(e.x)),
        TemplateField::raw("y", std::to_string(e.y)),
        TemplateField::raw("buttons", std::to_string(e.buttons)),
        TemplateField::raw("detail", std::to_string(e.detail)),
        TemplateField::raw("ctrl_key", js_bool(e.ctrl_key)),
        TemplateField::raw("meta_key", js_bool(e.meta_key)),
        TemplateField::raw("shift_key", js_bool(e.shift_key)),
        TemplateField::raw("alt_key", js_bool(e.alt_key)),
    };
    return bridge::render_template(side_button_script_template(), fields);
}

void connect_side_buttons(WebKitWebView* view) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Both connections share one state, because the release must clear the flag that the press
    // set.
    auto state = std::make_shared<SideButtonState>();
    connect_with_data(view, "button-press-event", G_CALLBACK(on_button), state);
    connect_with_data(view, "button-release-event", G_CALLBACK(on_button), state);
}

}  // namespace brelq::webview
