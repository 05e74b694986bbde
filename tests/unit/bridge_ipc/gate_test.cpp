// The gate with a permission authority built from test tables: origin,
// invoke key, access, the permission test with its one exemption, dispatch
// and completion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acl/authority.h"
#include "bridge/channel_command.h"
#include "bridge/gate.h"
#include "fake_webviews.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// The gate under test is built with this key, and GateCase sends it by default, so that only the
// rows about the key have to spell out another.
constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kRemote = "http://127.0.0.1:8080/app/";
constexpr const char* kLocal = "quarn://localhost/index.html";

// Builds a grant or denial for pages whose URL matches the pattern. By default it covers every
// window through `*` and lists no web view. The table kCases calls this during static
// initialisation, before any fixture exists.
acl::ResolvedEntry remote(const char* pattern, std::vector<std::string> windows = {"*"},
                          std::vector<std::string> webviews = {}) {
    auto parsed = acl::UrlPattern::parse(pattern);
    EXPECT_TRUE(parsed) << parsed.error();
    return {acl::ExecutionContext::remote(*parsed), std::move(windows), std::move(webviews),
            std::nullopt};
}

acl::ResolvedEntry local(std::vector<std::string> windows = {"*"}) {
    return {acl::ExecutionContext::local(), std::move(windows), {}, std::nullopt};
}

// What came back for one request.
struct Outcome {
    // Kept apart from the response so that a test can tell silence from an answer.
    bool answered = false;
    std::optional<InvokeResponse> response;
};

// The rows fill this by position, so a new field belongs at the end with a default value, as `key`
// does, or every row has to change.
struct GateCase {
    const char* name;
    std::string url;
    std::string cmd;
    // Both tables are keyed by the full command name, such as `plugin:window|minimize`, and not by
    // the short name that the command itself sees.
    acl::CommandTable allowed;
    acl::CommandTable denied;
    // When set, application commands need a grant even from a local page. When not set, a local
    // page may run them without one.
    bool app_manifest = false;
    bool app_greet = false;  // the application has a command "greet"
    // The expected answer; nothing: the request must stay unanswered.
    std::optional<InvokeResponse> answer;
    std::string key = kKey;
};

// The commands in run() answer with a JSON string that names who ran, so a row can prove which
// command was reached and with which label.
InvokeResponse ran(const std::string& what) {
    return JsonText{json(what).dump()};
}

// The rows also pin the order of the checks. A bad key is met with silence even where a grant
// exists, a refusal comes before the plugin is looked up, and only a granted name can learn that a
// plugin or command does not exist. The exempt channel fetch shows it got past the permission test
// by failing later, on its own missing header. `plugin:window` has no command part, hence the two
// spaces in `Command  not found`.
const GateCase kCases[] = {
    {"remote_plugin_command_without_grant_is_refused",
     kRemote,
     "plugin:window|start_dragging",
     {},
     {},
     false,
     false,
     refusal("Command plugin:window|start_dragging not allowed by ACL")},
    {"granted_remote_command_runs",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {remote("http://127.0.0.1:*/*")}}},
     {},
     false,
     false,
     ran("window minimize main")},
    {"denied_entry_wins_over_a_grant",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {remote("http://127.0.0.1:*/*")}}},
     {{"plugin:window|minimize", {remote("http://127.0.0.1:*/*")}}},
     false,
     false,
     refusal("Command plugin:window|minimize not allowed by ACL")},
    {"remote_denial_does_not_refuse_a_local_page",
     kLocal,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {local()}}},
     {{"plugin:window|minimize", {remote("https://*/*")}}},
     false,
     false,
     ran("window minimize main")},
    {"grant_for_another_url_does_not_apply",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {remote("https://brelq.app/*")}}},
     {},
     false,
     false,
     refusal("Command plugin:window|minimize not allowed by ACL")},
    {"grant_for_another_window_does_not_apply",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {remote("http://127.0.0.1:*/*", {"settings"})}}},
     {},
     false,
     false,
     refusal("Command plugin:window|minimize not allowed by ACL")},
    {"local_grant_does_not_reach_a_remote_page",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {local()}}},
     {},
     false,
     false,
     refusal("Command plugin:window|minimize not allowed by ACL")},
    {"local_plugin_command_without_grant_is_refused",
     kLocal,
     "plugin:window|minimize",
     {},
     {},
     false,
     false,
     refusal("Command plugin:window|minimize not allowed by ACL")},
    {"channel_fetch_is_exempt",
     kRemote,
     "plugin:__QUARN_CHANNEL__|fetch",
     {},
     {},
     false,
     false,
     refusal("missing channel id header")},
    {"exemption_is_for_the_exact_name_only",
     kRemote,
     "plugin:__QUARN_CHANNEL__|fetch|x",
     {},
     {},
     false,
     false,
     refusal("Command plugin:__QUARN_CHANNEL__|fetch|x not allowed by ACL")},
    {"refusal_comes_before_plugin_lookup",
     kRemote,
     "plugin:nothing|x",
     {},
     {},
     false,
     false,
     refusal("Command plugin:nothing|x not allowed by ACL")},
    {"granted_unknown_plugin",
     kRemote,
     "plugin:nothing|x",
     {{"plugin:nothing|x", {remote("http://127.0.0.1:*/*")}}},
     {},
     false,
     false,
     refusal("plugin nothing not found")},
    {"granted_unknown_command",
     kRemote,
     "plugin:window|fly",
     {{"plugin:window|fly", {remote("http://127.0.0.1:*/*")}}},
     {},
     false,
     false,
     refusal("Command fly not found")},
    {"plugin_name_without_bar",
     kLocal,
     "plugin:window",
     {{"plugin:window", {local()}}},
     {},
     false,
     false,
     refusal("Command  not found")},
    {"local_application_command_skips_the_test",
     kLocal,
     "greet",
     {},
     {},
     false,
     false,
     refusal("Command greet not found")},
    {"local_application_command_runs", kLocal, "greet", {}, {}, false, true, ran("app greet main")},
    {"remote_application_command_is_refused",
     kRemote,
     "greet",
     {},
     {},
     false,
     true,
     refusal("Command greet not allowed by ACL")},
    {"application_manifest_tests_local_commands",
     kLocal,
     "greet",
     {},
     {},
     true,
     true,
     refusal("Command greet not allowed by ACL")},
    {"asset_scheme_on_another_host_is_remote",
     "quarn://example/",
     "greet",
     {},
     {},
     false,
     true,
     refusal("Command greet not allowed by ACL")},
    {"wrong_invoke_key_is_not_answered",
     kRemote,
     "plugin:window|minimize",
     {{"plugin:window|minimize", {remote("http://127.0.0.1:*/*")}}},
     {},
     false,
     false,
     std::nullopt,
     "0123456789abcdefghiX"},
    {"short_invoke_key_is_not_answered",
     kLocal,
     "greet",
     {},
     {},
     false,
     true,
     std::nullopt,
     "0123"},
};

class GateCases : public ::testing::TestWithParam<GateCase> {
  protected:
    Outcome run(const GateCase& c) {
        auto commands = std::make_shared<CommandRegistry>();
        CommandSet window{"window", {}};
        window.commands.emplace(
            "minimize", immediate([](const CommandCall& call) {
                return json_result("window " + call.command + " " + call.window_label);
            }));
        commands->add(std::move(window));
        // The exempt fetch command needs a real command set behind it. It shares data_ with the
        // gate built below.
        commands->add(channel_command_set(data_));
        if (c.app_greet) {
            CommandTable app;
            app.emplace("greet", immediate([](const CommandCall& call) {
                            return json_result("app " + call.command + " " + call.webview_label);
                        }));
            commands->set_application_commands(std::move(app));
        }
        // The gate gets a plain pointer to this object, so it must be declared first: locals are
        // destroyed in reverse order, and the authority then outlives the gate.
        acl::Authority authority(acl::ResolvedTables{c.allowed, c.denied, {}, {}}, c.app_manifest);
        // The page is registered under the same URL that the request claims, so the two agree in
        // every row.
        webviews_->add("main", c.url);
        Gate gate({kKey, &authority, commands, webviews_, data_, {}});

        InvokeRequest request;
        request.webview_label = "main";
        request.cmd = c.cmd;
        // The result is dereferenced without a test, so the URL of each row has to be one that
        // parse_page_url accepts.
        request.url = *parse_page_url(c.url);
        request.body = json::object();
        request.invoke_key = c.key;
        Outcome outcome;
        // The callback writes to a local variable, so an answer counts only if it arrives before
        // run() returns. The commands registered above are built with immediate() for this use.
        gate.handle(std::move(request), InvokeResponder(c.cmd, [&](InvokeResponse r) {
                        outcome.answered = true;
                        outcome.response = std::move(r);
                    }));
        return outcome;
    }

    std::shared_ptr<testing::FakeWebviews> webviews_ = std::make_shared<testing::FakeWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
};

TEST_P(GateCases, AnswerAsExpected) {
    const GateCase& c = GetParam();
    const Outcome outcome = run(c);
    EXPECT_EQ(outcome.answered, c.answer.has_value());
    // For a row that expects silence both sides are empty, and two empty optionals compare equal.
    EXPECT_EQ(outcome.response, c.answer);
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GateCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two entries are granted, but the request comes from the loopback page, so only the first
// applies. The command must receive that entry alone, along with its labels, headers and parsed
// body.
TEST(Gate, GrantedEntriesAndLabelsReachTheCommand) {
    auto webviews = std::make_shared<testing::FakeWebviews>();
    webviews->add("main", kRemote);
    auto data = std::make_shared<DataQueue>();
    auto commands = std::make_shared<CommandRegistry>();
    std::optional<CommandCall> seen;
    CommandSet window{"window", {}};
    window.commands.emplace("title", [&](CommandCall call, CommandCompletion done) {
        seen = std::move(call);
        done.succeed("ok");
    });
    commands->add(std::move(window));
    acl::Authority authority(acl::ResolvedTables{
        {{"plugin:window|title",
          {remote("http://127.0.0.1:*/*", {}, {"ma?n"}), remote("https://x/*")}}},
        {},
        {},
        {}});
    Gate gate({kKey, &authority, commands, webviews, data, {}});

    InvokeRequest request;
    request.webview_label = "main";
    request.cmd = "plugin:window|title";
    request.url = *parse_page_url(kRemote);
    // As the scheme transport leaves it: checked text, read by the gate.
    const std::string text = R"({"title":"t"})";
    request.body = CheckedJsonText{RawBytes(text.begin(), text.end())};
    request.headers = {{"x-extra", "1"}};
    request.invoke_key = kKey;
    std::optional<InvokeResponse> answer;
    gate.handle(std::move(request),
                InvokeResponder("title", [&](InvokeResponse r) { answer = std::move(r); }));

    // Stops here if the command was never run, as the lines below read through the optional.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->command, "title");
    EXPECT_EQ(seen->webview_label, "main");
    EXPECT_EQ(seen->window_label, "main");
    // std::get throws if the body still holds the checked text, so this also proves that the gate
    // parsed it before the dispatch.
    EXPECT_EQ(std::get<json>(seen->body), json({{"title", "t"}}));
    EXPECT_EQ(seen->headers.at("x-extra"), "1");
    ASSERT_EQ(seen->access.size(), 1u);
    // `?` stands for one character, so `ma?n` matches "main". The entry lists no windows at all,
    // which shows that a matching web view is enough for a grant.
    EXPECT_EQ(seen->access[0].webviews, std::vector<std::string>{"ma?n"});
    EXPECT_EQ(answer, InvokeResponse(JsonText{"\"ok\""}));
}

struct OriginCase {
    const char* name;
    const char* url;
    acl::RequestOrigin::Kind kind;
};

const OriginCase kOrigins[] = {
    {"asset_scheme_localhost", "quarn://localhost/index.html", acl::RequestOrigin::Kind::Local},
    {"asset_scheme_upper_case_scheme", "QUARN://localhost/", acl::RequestOrigin::Kind::Local},
    {"asset_scheme_other_host", "quarn://brelq.app/", acl::RequestOrigin::Kind::Remote},
    {"service_page", "https://brelq.app/app/", acl::RequestOrigin::Kind::Remote},
    {"loopback_page", "http://127.0.0.1:9/", acl::RequestOrigin::Kind::Remote},
    {"ipc_scheme_does_not_count", "ipc://localhost/", acl::RequestOrigin::Kind::Remote},
    {"application_scheme", "myapp://anything/", acl::RequestOrigin::Kind::Local},
};

class Origins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origins, AreClassified) {
    const std::vector<std::string> application_schemes = {"myapp"};
    const auto url = parse_page_url(GetParam().url);
    ASSERT_TRUE(url);
    const acl::RequestOrigin origin = classify_origin(*url, application_schemes);
    EXPECT_EQ(origin.kind, GetParam().kind);
    // The URL is kept only for remote origins, where patterns are matched against it. A local
    // origin leaves it empty.
    EXPECT_EQ(origin.url, origin.kind == acl::RequestOrigin::Kind::Remote ? url->text : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Origins, ::testing::ValuesIn(kOrigins),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    const char* full;
    CommandName split;
};

// The name is cut at the prefix and then at the bars: `plugin:a|b|c` gives plugin "a" and command
// "b", and "c" is dropped. Without the exact lower-case prefix the whole text is an application
// command, bars included. Empty parts are passed on and not rejected at this stage.
const NameCase kNames[] = {
    {"plugin_command", "plugin:window|start_dragging", {true, "window", "start_dragging"}},
    {"further_parts_ignored", "plugin:a|b|c", {true, "a", "b"}},
    {"no_bar", "plugin:window", {true, "window", ""}},
    {"empty_plugin", "plugin:|x", {true, "", "x"}},
    {"application_command", "greet", {false, "", "greet"}},
    {"prefix_is_case_sensitive", "Plugin:window|x", {false, "", "Plugin:window|x"}},
};

class CommandNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CommandNames, Split) {
    EXPECT_EQ(split_command_name(GetParam().full), GetParam().split);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InvalidKeyLine, IsOneLineNamingTheCommandOnly) {
    const std::string line = invalid_invoke_key_line("plugin:a|b\nforged line");
    // The first line break found must be the last character. A break copied from the command name
    // would be found earlier and fail this, because one name could then write two log lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_NE(line.find("invalid invoke key"), std::string::npos);
    // The break in the name has to appear as a backslash followed by the letter n, so the name
    // stays readable within the one line.
    EXPECT_NE(line.find("plugin:a|b\\nforged line"), std::string::npos) << line;
}

}  // namespace
}  // namespace brelq::bridge
