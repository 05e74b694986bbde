// The "resources" command set.
#include <cstdint>
#include <memory>
#include <utility>

#include "commands/command_sets.h"

namespace brelq::commands {

// The handler shares ownership of the tables, which therefore live at least as long as it does. A
// page passes only the id; the labels that select the tables come from the call itself, and the
// application's table is tried last.
bridge::CommandSet resources_command_set(std::shared_ptr<ResourceTables> tables) {
    bridge::CommandSet set{"resources", {}};
    set.add("close", bridge::Args<std::uint32_t>{"rid"}, bridge::Runs::immediately,
            [tables](const bridge::CommandCall& call, std::uint32_t rid) -> bridge::CommandResult {
                auto closed = tables->close(call.webview_label, call.window_label, rid);
                if (!closed)
                    return bridge::command_error(std::move(closed).error());
                return bridge::json_result(nullptr);
            })
        .answers(
            "null; the resource is closed and gone from the web view's, the window's or the "
            "application's table")
        .fails_with({kInvalidResourceId});
    return set;
}

}  // namespace brelq::commands
