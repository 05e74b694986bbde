// How window events reach pages. The event system implements it; tests
// implement it to observe what a window emits.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brelq::window {

// The events the shell emits to pages, with whom they go to and what they
// carry. Positions and sizes are in device pixels.
inline constexpr std::string_view kWindowCreated = "quarn://window-created";
inline constexpr std::string_view kWebviewCreated = "quarn://webview-created";
inline constexpr std::string_view kResize = "quarn://resize";
inline constexpr std::string_view kMove = "quarn://move";
inline constexpr std::string_view kCloseRequested = "quarn://close-requested";
inline constexpr std::string_view kDestroyed = "quarn://destroyed";
inline constexpr std::string_view kBlur = "quarn://blur";
inline constexpr std::string_view kFocus = "quarn://focus";
inline constexpr std::string_view kThemeChanged = "quarn://theme-changed";
inline constexpr std::string_view kDragEnter = "quarn://drag-enter";
inline constexpr std::string_view kDragOver = "quarn://drag-over";
inline constexpr std::string_view kDragDrop = "quarn://drag-drop";
inline constexpr std::string_view kDragLeave = "quarn://drag-leave";

struct ShellEvent {
    std::string_view name;
    std::string_view occasion;
    std::string_view target;
    std::string_view payload;
};

inline constexpr ShellEvent kShellEvents[] = {
    {kWindowCreated, "a window was created", "every listener", R"({"label": string})"},
    {kWebviewCreated, "a web view was created", "every listener", R"({"label": string})"},
    {kResize, "a window changed size", "the window", R"({"width": u32, "height": u32})"},
    {kMove, "a window moved", "the window", R"({"x": i32, "y": i32})"},
    {kCloseRequested,
     "closing a window was requested; a page listening for it with a window target keeps the "
     "window open",
     "the window", "null"},
    {kDestroyed, "a window was destroyed", "the window", "null"},
    {kBlur, "a window lost the focus", "the window", "null"},
    {kFocus, "a window gained the focus", "the window", "null"},
    {kThemeChanged, "the theme of a window changed", "the window", R"("light" or "dark")"},
    {kDragEnter, "a drag of files entered a web view", "the window",
     R"({"paths": array of strings, "position": {"x": f64, "y": f64}})"},
    {kDragOver, "a drag of files moved over a web view", "the window",
     R"({"position": {"x": f64, "y": f64}})"},
    {kDragDrop, "files were dropped on a web view", "the window",
     R"({"paths": array of strings, "position": {"x": f64, "y": f64}})"},
    {kDragLeave, "a drag of files left a web view", "the window", "null"},
};

class PageEventSink {
  public:
    virtual ~PageEventSink() = default;
    // Emits `event` with `payload` to the window target `label`.
    virtual void emit_to_window(const std::string& label, std::string_view event,
                                const nlohmann::json& payload) = 0;
    // Emits `event` with `payload` to every listener.
    virtual void emit_to_all(std::string_view event, const nlohmann::json& payload) = 0;
    // Whether a page listens for `event` with a target naming window `label`
    // (a window target, or a web-view-window target carrying that label).
    virtual bool has_window_listener(const std::string& label, std::string_view event) = 0;
};

// Emits nothing and hears no listener: for callers with no pages to reach,
// such as tests of window construction.
class NullPageEventSink final : public PageEventSink {
  public:
    void emit_to_window(const std::string&, std::string_view, const nlohmann::json&) override {}
    void emit_to_all(std::string_view, const nlohmann::json&) override {}
    bool has_window_listener(const std::string&, std::string_view) override { return false; }
};

}  // namespace brelq::window
