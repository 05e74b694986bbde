/*
 * Sends progress and badge requests to libunity through function pointers looked up at run time.
 * Each request first calls entry(), which remembers the desktop file id, loads the library the
 * first time and hands back the entry or null; on null the request ends there. The load runs once,
 * and the outcome it leaves in state_ holds for the run.
 */
#include "host/window/launcher.h"

#include <dlfcn.h>

#include <algorithm>

#include "base/main_thread.h"

namespace brelq::window {

LibraryLoader LibraryLoader::system() {
    return {
        // Never closed: libunity stays loaded for the rest of the run.
        [](const char* soname) { return dlopen(soname, RTLD_LAZY); },
        [](void* library, const char* symbol) { return dlsym(library, symbol); },
    };
}

Launcher::Launcher(LibraryLoader loader) : loader_(std::move(loader)) {}

void Launcher::load() {
    // Set before anything can fail, so every early return below leaves Off and no later request
    // tries the load again.
    state_ = State::Off;
    void* library = nullptr;
    for (const char* soname : kSonames)
        if ((library = loader_.open(soname)))
            break;
    if (!library)
        return;
    auto resolve = [&](const char* name) { return loader_.symbol(library, name); };
    void* get_entry = resolve("unity_launcher_entry_get_for_desktop_id");
    void* get_inspector = resolve("unity_inspector_get_default");
    void* unity_running = resolve("unity_inspector_get_unity_running");
    void* set_progress = resolve("unity_launcher_entry_set_progress");
    void* set_progress_visible = resolve("unity_launcher_entry_set_progress_visible");
    void* set_count = resolve("unity_launcher_entry_set_count");
    void* set_count_visible = resolve("unity_launcher_entry_set_count_visible");
    if (!get_entry || !get_inspector || !unity_running || !set_progress || !set_progress_visible ||
        !set_count || !set_count_visible)
        return;
    // Stored only once all seven symbols are found, so Loaded means that none of the pointers
    // called later is null.
    get_entry_ = reinterpret_cast<GetEntry>(get_entry);
    unity_running_ = reinterpret_cast<UnityRunning>(unity_running);
    set_progress_ = reinterpret_cast<SetDouble>(set_progress);
    set_progress_visible_ = reinterpret_cast<SetBool>(set_progress_visible);
    set_count_ = reinterpret_cast<SetCount>(set_count);
    set_count_visible_ = reinterpret_cast<SetBool>(set_count_visible);
    inspector_ = reinterpret_cast<GetInspector>(get_inspector)();
    if (inspector_)
        state_ = State::Loaded;
}

void* Launcher::entry(const std::optional<std::string>& desktop_file_id) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (desktop_file_id)
        desktop_file_id_ = desktop_file_id;
    if (state_ == State::Unloaded)
        load();
    // Asked on every request, so Unity may start or stop during the run; a no here leaves state_
    // at Loaded.
    if (state_ != State::Loaded || !unity_running_(inspector_))
        return nullptr;
    // libunity looks entries up by id; with no id known yet there is nothing
    // to look up.
    if (!entry_ && desktop_file_id_)
        entry_ = get_entry_(desktop_file_id_->c_str());
    return entry_;
}

void Launcher::set_progress(const ProgressRequest& request) {
    void* launcher_entry = entry(request.desktop_file_id);
    if (!launcher_entry)
        return;
    // Capped as an integer before the division: 42 gives 0.42 and 250 gives 1.0. An absent field
    // leaves what was set before.
    if (request.progress)
        set_progress_(launcher_entry, double(std::min<uint64_t>(*request.progress, 100)) / 100.0);
    if (request.status)
        set_progress_visible_(launcher_entry, *request.status != ProgressStatus::None);
}

void Launcher::set_badge(const BadgeRequest& request) {
    void* launcher_entry = entry(request.desktop_file_id);
    if (!launcher_entry)
        return;
    // No count sends 0 and hides the badge, while a count of 0 stays visible as 0.
    set_count_(launcher_entry, request.count.value_or(0));
    set_count_visible_(launcher_entry, request.count.has_value());
}

}  // namespace brelq::window
