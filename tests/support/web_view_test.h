// In-process web view tests: script evaluation and calls in a page, and
// waiting for a load, on top of the GTK test helpers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/gobject_ptr.h"
#include "support/display_test.h"

namespace brelq::test {

// The JSON text of `script`'s result ("undefined" when it has none, "error:
// ..." when it throws).
inline std::string eval(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string json;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* result = static_cast<Result*>(data);
            GUnique<GError> error;
            GRef<JSCValue> value = adopt_ref(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), res, out(error)));
            if (value && !jsc_value_is_undefined(value.get())) {
                GUnique<gchar> text(jsc_value_to_json(value.get(), 0));
                result->json = text ? text.get() : "null";
            } else {
                result->json = error ? std::string("error: ") + error->message : "undefined";
            }
            result->done = true;
        },
        &result);
    run_until([&] { return result.done; });
    return result.json;
}

// Runs `body` as the body of an async function with one argument, `spec`
// (the JSON text of `spec`); the function returns a JSON text, which comes
// back parsed. Null when the call failed or timed out.
inline std::optional<nlohmann::json> call_function(
    WebKitWebView* view, const std::string& body,
    const nlohmann::json& spec = nlohmann::json::object(),
    std::chrono::milliseconds timeout = 20s) {
    // Shared with the callback, which may come after a timeout.
    struct Call {
        bool done = false;
        std::optional<std::string> text;
    };
    auto call = std::make_shared<Call>();
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "spec", "s", spec.dump().c_str());
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> owner(static_cast<std::shared_ptr<Call>*>(data));
            GUnique<GError> error;
            auto value =
                GRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, out(error)));
            if (value && jsc_value_is_string(value.get())) {
                GUnique<char> text(jsc_value_to_string(value.get()));
                (*owner)->text = text.get();
            }
            (*owner)->done = true;
        },
        new std::shared_ptr<Call>(call));
    if (!run_until([&] { return call->done; }, timeout) || !call->text)
        return std::nullopt;
    return nlohmann::json::parse(*call->text, nullptr, false);
}

inline std::string current_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// Waits until `uri` (any, when empty) has finished loading in the view.
inline bool wait_loaded(WebKitWebView* view, const std::string& uri = "") {
    return run_until([&] {
        return !webkit_web_view_is_loading(view) && !current_uri(view).empty() &&
               (uri.empty() || current_uri(view) == uri);
    });
}

// Shows a top-level window of `width` x `height` at the screen's origin,
// holding a vertical box (the container a test builds its web views into,
// returned through `box`); the window.
inline GtkWidget* show_window_with_box(int width, int height, GtkWidget** box) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), *box);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    gtk_widget_show_all(window);
    return window;
}

}  // namespace brelq::test
