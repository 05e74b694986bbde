// Every registered command set answers exactly the commands its permission
// manifest names, apart from the ones it deliberately leaves to the gate's
// "Command ... not found".
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge_ipc/fake_webviews.h"
#include "acl/manifest.h"
#include "bridge/events.h"
#include "commands/command_sets.h"
#include "detached_shell.h"

namespace brelq::commands {
namespace {

// One row of the table. The set is held as a function, not as a finished object, so nothing is
// built until the test for that row runs.
struct SetCase {
    const char* manifest;  // "core:<set>"
    std::function<bridge::CommandSet()> build;
    // Manifest commands the set does not register on this platform.
    std::vector<std::string> answered_as_missing;
};
// GoogleTest finds this by argument-dependent lookup and prints the manifest name; without it a
// failing row would show as raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.manifest;
}

// Fresh tables on each call, so rows never share resources.
std::shared_ptr<ResourceTables> tables() {
    return std::make_shared<ResourceTables>();
}

using testing::detached_shell;

const SetCase kSets[] = {
    {"core:path",
     [] {
         return path_command_set({}, {"BRELQ", "app.test.desktop"});
     },
     {}},
    {"core:event",
     [] {
         return bridge::event_command_set(
             std::make_shared<bridge::EventHub>(std::make_shared<bridge::testing::FakeWebviews>()));
     },
     {}},
    {"core:window",
     [] { return window_command_set(detached_shell(), tables(), "BRELQ.desktop"); },
     {"activity_name", "scene_identifier", "set_badge_label", "set_overlay_icon"}},
    {"core:webview",
     [] { return webview_command_set(detached_shell()); },
     {"internal_toggle_devtools"}},
    {"core:menu",
     [] { return menu_command_set(detached_shell(), tables(), "BRELQ", "0.0.0"); },
     {}},
    {"core:app",
     [] { return app_command_set(config::compiled_context(), tables(), AppCommandHost{}); },
     {"register_listener", "remove_listener"}},
    {"core:resources", [] { return resources_command_set(tables()); }, {}},
    {"core:image", [] { return image_command_set(tables()); }, {}},
};

// An unknown manifest records a failure and yields an empty list. The failure is not fatal, so the
// caller goes on to its comparisons.
std::vector<std::string> manifest_commands_of(std::string_view manifest) {
    for (const acl::ManifestCommands& entry : acl::manifest_commands()) {
        if (entry.manifest == manifest)
            return {entry.commands.begin(), entry.commands.end()};
    }
    ADD_FAILURE() << "no manifest " << manifest;
    return {};
}

class CommandSetManifests : public ::testing::TestWithParam<SetCase> {};

TEST_P(CommandSetManifests, HandlersAreTheManifestCommands) {
    const bridge::CommandSet set = GetParam().build();
    // The set must also carry the plugin name that its manifest identifier stands for, not just
    // the right commands.
    EXPECT_EQ(set.plugin, acl::command_set_of(GetParam().manifest));

    std::vector<std::string> declared = manifest_commands_of(GetParam().manifest);
    // std::includes and std::set_difference both need sorted ranges, so neither the manifest's
    // order nor the row's order matters.
    std::sort(declared.begin(), declared.end());
    std::vector<std::string> missing = GetParam().answered_as_missing;
    std::sort(missing.begin(), missing.end());
    // An exception must name a manifest command, or it hides nothing.
    EXPECT_TRUE(std::includes(declared.begin(), declared.end(), missing.begin(), missing.end()));

    // What remains after the exceptions are taken out. For core:app, register_listener and
    // remove_listener are dropped and every other manifest command must have a handler.
    std::vector<std::string> expected;
    std::set_difference(declared.begin(), declared.end(), missing.begin(), missing.end(),
                        std::back_inserter(expected));
    std::vector<std::string> registered;
    for (const auto& [name, handler] : set.commands)
        registered.push_back(name);  // the table is ordered by name
    // Comparing whole lists catches both directions: a manifest command without a handler, and a
    // handler that the manifest does not name or that the row lists as missing.
    EXPECT_EQ(registered, expected);
}

INSTANTIATE_TEST_SUITE_P(Sets, CommandSetManifests, ::testing::ValuesIn(kSets),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // full identifier with its colon cannot be used.
                             return std::string(acl::command_set_of(info.param.manifest));
                         });

}  // namespace
}  // namespace brelq::commands
