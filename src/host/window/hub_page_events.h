// The window host's page events, delivered by the bridge's event hub: every
// event a window emits goes to the window target of its label.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "host/window/page_events.h"

namespace brelq::window {

class HubPageEvents final : public PageEventSink {
  public:
    explicit HubPageEvents(std::shared_ptr<bridge::EventHub> hub) : hub_(std::move(hub)) {}

    void emit_to_window(const std::string& label, std::string_view event,
                        const nlohmann::json& payload) override {
        hub_->emit_to(bridge::EventTarget::window(label), event, payload);
    }
    void emit_to_all(std::string_view event, const nlohmann::json& payload) override {
        hub_->emit(event, payload);
    }
    bool has_window_listener(const std::string& label, std::string_view event) override {
        return hub_->has_window_listener(label, event);
    }

  private:
    std::shared_ptr<bridge::EventHub> hub_;
};

}  // namespace brelq::window
