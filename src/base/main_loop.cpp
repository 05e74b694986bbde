#include "base/main_loop.h"

#include <glib.h>

#include <utility>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/priorities.h"

namespace brelq {
namespace {

using Job = std::function<void()>;

void free_job(gpointer data) noexcept {
    delete static_cast<Job*>(data);
}

gboolean run_job(gpointer data) noexcept {
    auto* job = static_cast<Job*>(data);
    if (!on_main_thread()) {
        // g_main_context_invoke_full runs the job on the calling thread when
        // that thread can acquire the default context, which another thread
        // can do whenever the main thread is not inside its loop. Send it on.
        queue_on_main_thread(std::move(*job));
        return G_SOURCE_REMOVE;
    }
    (*job)();
    return G_SOURCE_REMOVE;
}

}  // namespace

void invoke_on_main_thread(std::function<void()> job) {
    g_main_context_invoke_full(nullptr, priority::kMainThreadTask, run_job, new Job(std::move(job)),
                               free_job);
}

void queue_on_main_thread(std::function<void()> job) {
    GUnique<GSource> source(g_idle_source_new());
    g_source_set_priority(source.get(), priority::kMainThreadTask);
    g_source_set_callback(source.get(), run_job, new Job(std::move(job)), free_job);
    g_source_attach(source.get(), nullptr);
}

}  // namespace brelq
