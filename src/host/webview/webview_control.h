// Typed requests on one web view: what the web view commands read and
// change, in device pixels wherever pages see pixels. Main thread only; a
// handle is made for one main-thread task and does not outlive the view.
#pragma once

#include <optional>

#include "base/geometry.h"

typedef struct _WebKitWebView WebKitWebView;

namespace brelq::webview {

class WebviewControl {
  public:
    explicit WebviewControl(WebKitWebView* view);

    // Inside its window's client area.
    PhysicalPosition position() const;
    PhysicalSize size() const;

    // A page's value goes through device pixels at the view's scale. Given a
    // size or a position, the view keeps it while the window changes, until
    // it follows its window again (webview_placement.h).
    void set_size(const Size& size);
    void set_position(const Position& position);
    void set_auto_resize(bool follow_window);

    void set_zoom(double factor);
    // None is WebKit's own opaque white.
    void set_background_color(const std::optional<Rgba>& color);

    void show();
    void hide();
    void focus();

    // Everything WebKit keeps for the view's context, whatever its age; not
    // waited for.
    void clear_browsing_data();

    // Runs the print dialog, which runs a nested main loop until the user
    // closes it; returns then.
    void run_print_dialog();

  private:
    int scale_factor() const;

    WebKitWebView* view_;
};

}  // namespace brelq::webview
