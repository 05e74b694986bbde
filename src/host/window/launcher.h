// The desktop launcher's progress bar and badge count through libunity,
// loaded with dlopen on the first request and silently off when the library
// or one of its entry points is missing, or when Unity is not running.
// Requests arrive on the main thread in the event loop's order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brelq::window {

enum class ProgressStatus { None, Normal, Indeterminate, Paused, Error };

struct ProgressRequest {
    std::optional<ProgressStatus> status;
    std::optional<uint64_t> progress;  // percent; above 100 shows a full bar
    std::optional<std::string> desktop_file_id;
};

struct BadgeRequest {
    std::optional<int64_t> count;  // none hides the badge
    std::optional<std::string> desktop_file_id;
};

// How libunity is found: dlopen and dlsym by default, a fake in tests.
struct LibraryLoader {
    std::function<void*(const char* soname)> open;                   // null when absent
    std::function<void*(void* library, const char* symbol)> symbol;  // null when absent
    static LibraryLoader system();
};

class Launcher {
  public:
    enum class State {
        Unloaded,  // no request yet
        Off,       // libunity or one of its entry points is missing: off for the run
        Loaded,    // libunity and its inspector are there
    };

    explicit Launcher(LibraryLoader loader = LibraryLoader::system());

    // Neither fails: whatever is missing, the request does nothing.
    void set_progress(const ProgressRequest& request);
    void set_badge(const BadgeRequest& request);

    State state() const { return state_; }
    // The sonames tried, in order; the first that opens is kept.
    static constexpr const char* kSonames[] = {"libunity.so.4", "libunity.so.6", "libunity.so.9"};

  private:
    // The launcher entry when libunity is loaded, Unity runs and an entry is
    // known (looked up once found no more); null otherwise.
    void* entry(const std::optional<std::string>& desktop_file_id);
    void load();

    using GetEntry = void* (*)(const char*);
    using GetInspector = void* (*)();
    using UnityRunning = int (*)(void*);
    using SetDouble = void (*)(void*, double);
    using SetBool = void (*)(void*, int);
    using SetCount = void (*)(void*, int64_t);

    LibraryLoader loader_;
    State state_ = State::Unloaded;
    std::optional<std::string> desktop_file_id_;
    void* inspector_ = nullptr;
    void* entry_ = nullptr;
    GetEntry get_entry_ = nullptr;
    UnityRunning unity_running_ = nullptr;
    SetDouble set_progress_ = nullptr;
    SetBool set_progress_visible_ = nullptr;
    SetCount set_count_ = nullptr;
    SetBool set_count_visible_ = nullptr;
};

}  // namespace brelq::window
