// The one way other code posts work to the GTK main thread's loop.
#pragma once

#include <functional>

namespace brelq {

// Runs `job` on the main thread: at once when the calling thread already owns
// the default main context on the main thread (a handler answering inside a
// dispatch), otherwise from the main loop at priority::kMainThreadTask. Any
// thread. A job posted after the loop has stopped iterating never runs and is
// destroyed with the context.
void invoke_on_main_thread(std::function<void()> job);

// Always from the main loop, never inline, at priority::kMainThreadTask.
// Any thread.
void queue_on_main_thread(std::function<void()> job);

}  // namespace brelq
