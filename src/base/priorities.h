// Main-loop priorities used by the shell, in one place. Lower runs first.
#pragma once

#include <glib.h>

namespace brelq::priority {

// The event loop's queue: window events, the ready event and messages for
// the main thread from any thread, one per turn. It may recurse, so a nested
// loop (a modal dialog) serves it too.
inline constexpr int kLoopEvents = G_PRIORITY_DEFAULT;  // 0
// Window requests queued by the shell itself (event wiring after construction,
// skip-taskbar, background colour, window commands).
inline constexpr int kWindowRequests = G_PRIORITY_DEFAULT;  // 0
// The maximize-at-creation sequence: after pending requests, before redraws.
inline constexpr int kMaximizeSequence = G_PRIORITY_HIGH_IDLE;  // 100
// The maximize command's sequence: behind the requests already queued, so a
// page's earlier changes are in place before the window maximizes.
inline constexpr int kMaximizeCommand = G_PRIORITY_DEFAULT_IDLE;  // 200
// Work posted from other threads for the main thread: scheme responses,
// objects handed back for destruction, themes from the portal watcher.
inline constexpr int kMainThreadTask = G_PRIORITY_DEFAULT_IDLE;  // 200
// The drag-and-drop state machine's idle source.
inline constexpr int kDragIdle = G_PRIORITY_DEFAULT_IDLE;  // 200

}  // namespace brelq::priority
