// The mouse's side buttons (8 back, 9 forward) over a web view: each press
// and release is replayed in the page as a DOM MouseEvent, and a release the
// page does not cancel steps back or forward in its history. WebKit's own
// handling of these buttons never runs. Main thread only.
#pragma once

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace brelq::webview {

// Which side buttons are held, per web view.
struct SideButtonState {
    bool back_held = false;
    bool forward_held = false;
};

// What the page's MouseEvent carries.
struct SideButtonEvent {
    bool press = true;  // "mousedown", else "mouseup"
    int button = 3;     // 3 back, 4 forward
    int x = 0, y = 0;   // in the view, truncated toward zero
    int buttons = 0;
    unsigned detail = 1;
    bool ctrl_key = false, meta_key = false, shift_key = false, alt_key = false;
};

// For a press or release of GDK button 8 or 9: updates the held flags and
// returns the event for the page. Other buttons: none, flags untouched.
// `click_count` is none when GDK gives none.
std::optional<SideButtonEvent> side_button_event(SideButtonState& state, bool press, guint button,
                                                 double x, double y, GdkModifierType modifiers,
                                                 std::optional<guint> click_count);

// The script that dispatches `event` at its position and, for an uncancelled
// mouseup, steps through the history.
std::string side_button_script(const SideButtonEvent& event);

// Connects "button-press-event" and "button-release-event" on the view.
void connect_side_buttons(WebKitWebView* view);

}  // namespace brelq::webview
