// How window events reach pages. The event system implements it; tests
// implement it to observe what a window emits.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brelq::window {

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
