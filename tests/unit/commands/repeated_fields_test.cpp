// A field given twice in a request body, as the gate hands the body to the
// real window, web view and menu sets: the window record and the menu item
// payloads refuse it, every other argument takes the last one given. The
// sets run on a shell without a loop; a call whose arguments pass answers
// with the shell's closed-loop text, or the menu set's unknown-id text.
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "../bridge_ipc/fake_webviews.h"
#include "acl/authority.h"
#include "bridge/gate.h"
#include "commands/command_sets.h"
#include "detached_shell.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::detached_shell;

// Given both to the gate and to each request, so the two always match here.
constexpr const char* kKey = "0123456789abcdefghij";
// Serves as the address of the request and as the page of the fake web view "main"; the two uses
// belong together.
constexpr const char* kPage = "quarn://localhost/index.html";

// One request and the refusal it must produce. Even the accepted bodies end in an error, because
// the shell behind the commands has no loop, so one text field is enough for both groups.
struct RepeatCase {
    const char* label;
    const char* cmd;
    // Kept as text because building a JSON object would already merge the repeated members, and
    // the gate would never see the repetition.
    const char* body;  // as the page sent it
    std::string error;
};
void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.label;
}

// Builds the argument error from the bare command name, without the plugin prefix: "append",
// "items" and "duplicate field `text`" give "invalid args `items` for command `append`: duplicate
// field `text`".
std::string refused(const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}
// Getting this text, or the web view one below, means that the arguments were read without
// complaint and the command failed only when it turned to the shell.
const std::string kReachedWindow = "the event loop has been closed";
const std::string kReachedWebview = "failed to send message to the webview";

class commands_repeated_fields : public ::testing::TestWithParam<RepeatCase> {
  protected:
    // The answer to one request whose body is checked JSON text, as the
    // scheme transport leaves it for the gate.
    static bridge::InvokeResponse send(const std::string& cmd, const std::string& body) {
        // Built at the first call and shared by all rows of both groups, so anything a command
        // stored in the tables would still be there for later rows.
        static const Fixture fixture;
        bridge::InvokeRequest request;
        request.webview_label = "main";
        request.cmd = cmd;
        request.url = *bridge::parse_page_url(kPage);
        request.body = bridge::CheckedJsonText{bridge::RawBytes(body.begin(), body.end())};
        request.invoke_key = kKey;
        // The promise is shared because it cannot be copied, while the callback may need to be.
        // The callback's own reference also keeps it alive if the answer comes after the wait
        // below has given up.
        auto answered = std::make_shared<std::promise<bridge::InvokeResponse>>();
        auto answer = answered->get_future();
        fixture.gate->handle(std::move(request),
                             bridge::InvokeResponder(cmd, [answered](bridge::InvokeResponse r) {
                                 // A second answer to the same request would make set_value throw,
                                 // since a promise can be fulfilled only once.
                                 answered->set_value(std::move(r));
                             }));
        // The limit turns a command that never answers into a failed test instead of a hanging
        // run. The placeholder response then fails the comparison in the test body as well.
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << cmd << " did not answer";
            return bridge::refusal("no answer");
        }
        return answer.get();
    }

  private:
    // Every command of the three sets granted to the local page.
    struct Fixture {
        // Wires the real command sets to a gate with a fake web view. The window and menu sets
        // receive the same resource tables.
        Fixture() {
            auto tables = std::make_shared<ResourceTables>();
            auto commands = std::make_shared<bridge::CommandRegistry>();
            commands->add(window_command_set(detached_shell(), tables, "BRELQ.desktop"));
            commands->add(webview_command_set(detached_shell()));
            commands->add(menu_command_set(detached_shell(), tables, "BRELQ", "0.0.0"));
            acl::CommandTable allowed;
            // The grants are derived from the registry, under keys such as "plugin:menu|append",
            // so a command added to one of these sets is allowed here without further edits and a
            // row tests its arguments rather than its permission.
            for (const std::string& plugin : commands->plugin_names()) {
                for (const auto& [name, handler] : commands->find_plugin(plugin)->commands)
                    allowed["plugin:" + plugin + "|" + name] = {
                        acl::ResolvedEntry{acl::ExecutionContext::local(), {"*"}, {}, {}}};
            }
            authority = std::make_unique<acl::Authority>(
                acl::ResolvedTables{std::move(allowed), {}, {}, {}});
            auto webviews = std::make_shared<bridge::testing::FakeWebviews>();
            // The label has to equal the webview_label that send puts into the request.
            webviews->add("main", kPage);
            gate = std::make_unique<bridge::Gate>(
                bridge::Gate::Setup{kKey,
                                    authority.get(),
                                    commands,
                                    webviews,
                                    std::make_shared<bridge::DataQueue>(),
                                    {}});
        }
        // The gate keeps a plain pointer to the authority. Members are destroyed in reverse order,
        // so declaring the authority first makes it outlive the gate.
        std::unique_ptr<acl::Authority> authority;
        std::unique_ptr<bridge::Gate> gate;
    };
};

TEST_P(commands_repeated_fields, Answer) {
    const RepeatCase& c = GetParam();
    // Compares the whole response, so an accepted call that succeeded would fail the test just as
    // a different error text would.
    EXPECT_EQ(send(c.cmd, c.body), bridge::refusal(c.error));
}

// Repeated fields that must stop the call while its arguments are read. The item payload is
// checked wherever it appears, in "items" directly or inside the options of "new". In
// window_record_alias the page writes "min-width" twice, but the error names the field as
// "minWidth".
INSTANTIATE_TEST_SUITE_P(
    Refused, commands_repeated_fields,
    ::testing::Values(
        RepeatCase{"menu_item_payload", "plugin:menu|append",
                   R"({"rid": 1, "kind": "Menu", "items": [{"text": "a", "text": "b"}]})",
                   refused("append", "items", "duplicate field `text`")},
        RepeatCase{"check_item_payload", "plugin:menu|prepend",
                   R"({"rid": 1, "kind": "Menu",
                       "items": [{"text": "a", "checked": true, "checked": false}]})",
                   refused("prepend", "items", "duplicate field `checked`")},
        RepeatCase{
            "payload_in_new_options", "plugin:menu|new",
            R"({"kind": "Menu", "options": {"items": [{"text": "x", "id": "1", "id": "2"}]}})",
            refused("new", "options", "duplicate field `id`")},
        RepeatCase{"window_record", "plugin:window|create",
                   R"({"options": {"label": "two", "title": "T", "label": "three"}})",
                   refused("create", "options", "duplicate field `label`")},
        RepeatCase{"window_record_alias", "plugin:window|create",
                   R"({"options": {"min-width": 1, "min-width": 2}})",
                   refused("create", "options", "duplicate field `minWidth`")},
        RepeatCase{"webview_window_record", "plugin:webview|create_webview_window",
                   R"({"options": {"title": "a", "title": "b"}})",
                   refused("create_webview_window", "options", "duplicate field `title`")}),
    [](const auto& info) { return std::string(info.param.label); });

// Repeated members that must not stop the call. The first row gets past its items and fails only
// at resource id 1, which no table holds. The second uses "text" twice, as the refused
// menu_item_payload row does, but in the options of a MenuItem, which are not read as an item
// payload.
INSTANTIATE_TEST_SUITE_P(
    LastOneTaken, commands_repeated_fields,
    ::testing::Values(
        // Not a field of any payload form: ignored, as unknown members are.
        RepeatCase{"unknown_payload_member", "plugin:menu|append",
                   R"({"rid": 1, "kind": "Menu", "items": [{"text": "a", "n": 1, "n": 2}]})",
                   "The resource id 1 is invalid."},
        RepeatCase{"options_of_new_are_not_a_payload", "plugin:menu|new",
                   R"({"kind": "MenuItem", "options": {"text": "a", "text": "b"}})",
                   kReachedWindow},
        RepeatCase{"argument_given_twice", "plugin:window|set_title",
                   R"({"value": "a", "value": "b"})", kReachedWindow},
        RepeatCase{"size_member_given_twice", "plugin:window|set_size",
                   R"({"value": {"Logical": {"width": 1, "width": 2, "height": 3}}})",
                   kReachedWindow},
        RepeatCase{"webview_size", "plugin:webview|set_webview_size",
                   R"({"value": {"Physical": {"width": 1, "height": 2, "height": 3}}})",
                   kReachedWebview}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::commands
