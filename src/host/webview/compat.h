// Calls into WebKitGTK that its newer releases deprecate but the shell still
// makes, kept in one place with a note on when each can go.
#pragma once

#include <webkit2/webkit2.h>

#include <cstring>
#include <initializer_list>
#include <memory>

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

// Composited rendering only when the page needs it, not for every page.
// WebKitGTK 2.50 forces compositing mode on every page (the
// hardware-acceleration policy "on demand" no longer has an effect). Without
// the force, a page that needs no compositing layer is drawn without them,
// and WebKit enters compositing mode as soon as a layer needs it (3D
// transforms, WebGL, video, accelerated animations), as it did by default
// before: what the page shows is the same, and for a page that never needs it
// the web process skips the GL compositor (about 60 MiB of anonymous memory,
// and its start-up with software GL). A view whose background is not opaque
// keeps compositing forced: only the compositor lets the window show through
// the page. Where the feature list lacks the switch, compositing stays forced.
//
// Threaded scrolling goes with the force: in WebKitGTK 2.50 a page drawn
// without compositing layers never scrolls by the mouse wheel while it is on
// (the keyboard still scrolls it), so without the force the page scrolls on
// the web process's main thread, as it does when threaded scrolling is off.
inline void set_force_compositing(WebKitSettings* settings, bool force) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    const std::unique_ptr<WebKitFeatureList, decltype(&webkit_feature_list_unref)> features(
        webkit_settings_get_all_features(), &webkit_feature_list_unref);
    WebKitFeature* compositing = nullptr;
    WebKitFeature* threaded_scrolling = nullptr;
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        const char* identifier = webkit_feature_get_identifier(feature);
        if (std::strcmp(identifier, "ForceCompositingMode") == 0)
            compositing = feature;
        else if (std::strcmp(identifier, "ThreadedScrolling") == 0)
            threaded_scrolling = feature;
    }
    if (!compositing)
        return;
    for (WebKitFeature* feature : {compositing, threaded_scrolling})
        if (feature && bool(webkit_settings_get_feature_enabled(settings, feature)) != force)
            webkit_settings_set_feature_enabled(settings, feature, force);
#else
    (void)settings;
    (void)force;
#endif
}

}  // namespace brelq::webview::compat
