/*
 * Turns GTK's drag signals on a web view into Enter, Over, Leave and Drop reports. Received URI
 * data starts the drag, motion then reports positions, and a leave is held back in an idle source
 * so that a drop right after it can claim the drag instead. All handlers work on one shared
 * DragState, whose phase decides what each signal means.
 */
#include "host/webview/drag_drop.h"

#include <memory>
#include <optional>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/percent_decode.h"
#include "base/priorities.h"
#include "base/signal_data.h"

namespace brelq::webview {
namespace {

// The phase goes from Idle to Entered when URI data arrives, to Leaving on "drag-leave", and back
// to Idle through the idle callback or the drop.
struct DragState {
    enum class Phase { Idle, Entered, Leaving } phase = Phase::Idle;
    int x = 0, y = 0;  // the last "drag-motion" position
    std::optional<std::vector<std::string>> paths;
    DragDropHandler report;
};

using SharedDragState = std::shared_ptr<DragState>;

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint,
                        SharedDragState* shared) noexcept {
    DragState& state = **shared;
    if (state.phase == DragState::Phase::Entered) {
        state.report({DragEvent::Kind::Over, {}, double(x), double(y)});
    } else {
        // No Enter has been reported yet, so the position is kept for that report: the data
        // signal's own coordinates are not used.
        state.x = x;
        state.y = y;
    }
    // FALSE lets WebKit's own motion handling run as well.
    return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                           guint info, guint, SharedDragState* shared) noexcept {
    if (info != kUriListTargetInfo)
        return;
    DragState& state = **shared;
    std::vector<std::string> paths;
    GUnique<gchar*> uris(data ? gtk_selection_data_get_uris(data) : nullptr);
    for (gchar** uri = uris.get(); uri && *uri; ++uri)
        paths.push_back(path_from_uri(*uri));
    state.phase = DragState::Phase::Entered;
    // The event copies the list, so this must come before the move below.
    state.report({DragEvent::Kind::Enter, paths, double(state.x), double(state.y)});
    state.paths = std::move(paths);
}

gboolean on_leave_idle(gpointer data) noexcept {
    DragState& state = **static_cast<SharedDragState*>(data);
    // A drop has set Idle by now, or new data has set Entered; either way the leave is out of
    // date.
    if (state.phase == DragState::Phase::Leaving) {
        state.phase = DragState::Phase::Idle;
        state.report({DragEvent::Kind::Leave, {}, 0, 0});
    }
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, SharedDragState* shared) noexcept {
    DragState& state = **shared;
    if (state.phase == DragState::Phase::Idle)
        return;
    // The idle source below owns a reference of its own, so the state stays alive if the view goes
    // first.
    state.phase = DragState::Phase::Leaving;
    // GTK sends "drag-leave" just before "drag-drop": the leave is only
    // reported when no drop follows before the idle runs.
    g_idle_add_full(priority::kDragIdle, &on_leave_idle, new SharedDragState(*shared),
                    [](gpointer p) { delete static_cast<SharedDragState*>(p); });
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                      SharedDragState* shared) noexcept {
    DragState& state = **shared;
    // Without a leave just before it, or without stored paths, the drop is left to WebKit.
    if (state.phase != DragState::Phase::Leaving || !state.paths)
        return FALSE;
    std::vector<std::string> paths = std::move(*state.paths);
    // A moved-from vector would leave the optional engaged; the reset marks the paths as used.
    state.paths.reset();
    gdk_drop_finish(context, TRUE, time);
    // Makes the pending on_leave_idle do nothing, so no Leave follows the Drop.
    state.phase = DragState::Phase::Idle;
    return state.report({DragEvent::Kind::Drop, std::move(paths), double(x), double(y)});
}

}  // namespace

std::string path_from_uri(std::string_view uri) {
    constexpr std::string_view kFileScheme = "file://";
    if (uri.substr(0, kFileScheme.size()) == kFileScheme)
        uri.remove_prefix(kFileScheme.size());
    return percent_decode(uri);
}

void connect_drag_drop(WebKitWebView* view, DragDropHandler handler) {
    BRELQ_ASSERT_MAIN_THREAD();
    auto state = std::make_shared<DragState>();
    state->report = std::move(handler);
    connect_with_data(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
    connect_with_data(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
    connect_with_data(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
    connect_with_data(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
}

}  // namespace brelq::webview
