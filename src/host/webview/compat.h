// Calls into WebKitGTK that its newer releases deprecate but the shell still
// makes, kept in one place with a note on when each can go.
#pragma once

#include <webkit2/webkit2.h>

namespace brelq::webview::compat {

// Deprecated since WebKitGTK 2.46, where it no longer has an effect. Debian 12
// started on 2.40, where it draws the GTK theme's scrollbars inside pages;
// the shell turns that off. Drop when the oldest supported WebKitGTK is 2.46.
inline void disable_system_scrollbars(WebKitWebContext* context) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    webkit_web_context_set_use_system_appearance_for_scrollbars(context, FALSE);
#pragma GCC diagnostic pop
}

}  // namespace brelq::webview::compat
