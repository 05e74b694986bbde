// The "resources" command set.
#include <memory>
#include <utility>

#include "commands/command_sets.h"

namespace brelq::commands {

bridge::CommandSet resources_command_set(std::shared_ptr<ResourceTables> tables) {
    bridge::CommandTable commands;
    commands.emplace(
        "close",
        bridge::immediate([tables](const bridge::CommandCall& call) -> bridge::CommandResult {
            auto rid = bridge::CommandArgs(call).required<std::uint32_t>("rid");
            if (!rid)
                return bridge::command_error(std::move(rid).error());
            auto closed = tables->close(call.webview_label, call.window_label, *rid);
            if (!closed)
                return bridge::command_error(std::move(closed).error());
            return bridge::json_result(nullptr);
        }));
    return {"resources", std::move(commands)};
}

}  // namespace brelq::commands
