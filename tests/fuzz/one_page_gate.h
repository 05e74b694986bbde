// The shell's gate as a page meets it, without WebKit: one web view, "main",
// showing the service's page, the permission tables of this build (which
// grant nothing), the channel command set and the invoke key "k". The
// scripts the shell would evaluate in the page are kept for the harness.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acl/authority.h"
#include "bridge/channel_command.h"
#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "bridge/gate.h"
#include "bridge/webview_directory.h"

namespace brelq::fuzz {

class OnePage final : public bridge::WebviewDirectory {
  public:
    bool exists(const std::string& label) override { return label == "main"; }
    std::optional<std::string> current_uri(const std::string& label) override {
        if (!exists(label))
            return std::nullopt;
        return std::string("https://brelq.app/app/");
    }
    std::string window_label(const std::string& webview_label) override { return webview_label; }
    void evaluate(const std::string&, std::string script) override {
        scripts.push_back(std::move(script));
    }

    std::vector<std::string> scripts;
};

struct OnePageGate {
    OnePageGate() {
        auto commands = std::make_shared<bridge::CommandRegistry>();
        commands->add(bridge::channel_command_set(data));
        gate = std::make_unique<bridge::Gate>(
            bridge::Gate::Setup{"k", &authority, commands, page, data, {}});
    }

    acl::Authority authority{acl::ResolvedTables{}};
    std::shared_ptr<OnePage> page = std::make_shared<OnePage>();
    std::shared_ptr<bridge::DataQueue> data = std::make_shared<bridge::DataQueue>();
    std::unique_ptr<bridge::Gate> gate;
};

}  // namespace brelq::fuzz
