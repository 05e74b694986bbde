// A page that is granted the event commands: the remote page
// https://brelq.app/app/ in the web view "main", which listens for "ping"
// (listener id 0, any target), behind a gate that lets it emit. Page input
// reaches a command here, so what the transports refuse matters.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "acl/authority.h"
#include "bridge/events.h"
#include "bridge/gate.h"
#include "fake_webviews.h"

namespace brelq::bridge::testing {

inline acl::ResolvedTables event_grant() {
    acl::ResolvedTables tables;
    for (const char* command : {"plugin:event|emit", "plugin:event|emit_to"}) {
        auto pattern = acl::UrlPattern::parse("https://brelq.app/*");
        tables.allowed_commands[command].push_back(
            {acl::ExecutionContext::remote(*pattern), {"*"}, {"*"}, std::nullopt});
    }
    return tables;
}

// `depth` arrays, each holding the next: "[[[]]]" for 3.
inline std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

class GrantedEvents {
  protected:
    GrantedEvents() {
        webviews_->add("main", "https://brelq.app/app/");
        auto commands = std::make_shared<CommandRegistry>();
        commands->add(event_command_set(hub_));
        gate_ =
            std::make_unique<Gate>(Gate::Setup{"key", &authority_, commands, webviews_, data_, {}});
        hub_->listen("main", webviews_->document("main"), "ping", EventTarget::any(), 9);
        webviews_->clear();
    }

    // What the listener would be handed for a "ping" whose payload is `payload_json`.
    static std::string ping_delivery(std::string_view payload_json) {
        const EventId ids[] = {0};
        return delivery_script("ping", payload_json, ids);
    }

    acl::Authority authority_{event_grant()};
    std::shared_ptr<FakeWebviews> webviews_ = std::make_shared<FakeWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
    std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(webviews_);
    std::unique_ptr<Gate> gate_;
};

}  // namespace brelq::bridge::testing
