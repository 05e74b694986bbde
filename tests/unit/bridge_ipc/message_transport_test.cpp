// The message transport without WebKit: the posted JSON text, its failures
// with positions, the reply scripts and the handling of one message.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acl/authority.h"
#include "bridge/callback_script.h"
#include "bridge/channel_command.h"
#include "bridge/ipc_message.h"
#include "fake_webviews.h"
#include "granted_events.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// A row states either a failure or a check: where failure is empty the body must parse, and check
// then inspects the message that came out.
struct MessageCase {
    const char* name;
    std::string body;
    // The whole error text, position included, is compared, so a change of wording or of column
    // fails the row.
    std::optional<std::string> failure;
    std::function<void(const IpcMessage&)> check = nullptr;
};

// Has to be defined above kMessages, which copies it: globals with dynamic initialization in one
// source file are set up in order of definition. The raw string keeps the backslash, so the value
// of X-Tab holds the JSON escape \t, and the parser turns it into a tab.
const std::string kComplete =
    R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":{"a":1},)"
    R"("options":{"headers":{"Quarn-Channel-Id":"5","X-Tab":"a\tb"},"customProtocolIpcBlocked":true},)"
    R"("__QUARN_INVOKE_KEY__":"key"})";

// Columns count bytes from 1 and name the last byte read. A wrong value outside options is
// reported at its own end: in callback_negative the text up to the colon takes 22 bytes and -1
// ends at 24, or at 27 behind the three bytes of a byte order mark. A missing field is reported at
// the closing brace of the message. A fault in the members of options is reported at the closing
// brace of options: with headers as [] the array ends at 69 and the failure says 70.
const MessageCase kMessages[] = {
    {"complete", kComplete, std::nullopt,
     [](const IpcMessage& m) {
         EXPECT_EQ(m.cmd, "plugin:window|title");
         EXPECT_EQ(m.callback, 1u);
         EXPECT_EQ(m.error, 2u);
         EXPECT_EQ(m.payload, json({{"a", 1}}));
         // Names come out in lower case, whatever the page wrote. A tab is accepted inside a
         // value, while the line feed in header_value_with_line_feed is refused.
         EXPECT_EQ(m.headers, (RequestHeaders{{"quarn-channel-id", "5"}, {"x-tab", "a\tb"}}));
         EXPECT_TRUE(m.custom_protocol_ipc_blocked);
         EXPECT_EQ(m.invoke_key, "key");
     }},
    {"options_absent",
     R"({"cmd":"c","callback":1,"error":2,"payload":null,"__QUARN_INVOKE_KEY__":"k"})",
     std::nullopt,
     [](const IpcMessage& m) {
         // Leaving options out gives the defaults, no headers and an unset flag, instead of a
         // missing field.
         EXPECT_TRUE(m.headers.empty());
         EXPECT_FALSE(m.custom_protocol_ipc_blocked);
         // A payload of null counts as present; leaving the member out is a failure, as
         // missing_payload shows.
         EXPECT_TRUE(m.payload.is_null());
     }},
    {"options_null",
     R"({"cmd":"c","callback":1,"error":2,"payload":[],"options":null,"__QUARN_INVOKE_KEY__":"k"})",
     std::nullopt, [](const IpcMessage& m) { EXPECT_TRUE(m.headers.empty()); }},
    // Repeats inside the payload go with it; the envelope's stay behind.
    {"payload_repeats",
     R"({"cmd":"c","cmd":"c","callback":1,"error":2,"payload":{"a":{"t":1,"u":0,"t":2}},)"
     R"("__QUARN_INVOKE_KEY__":"k"})",
     std::nullopt,
     [](const IpcMessage& m) {
         // The record is looked up by the object itself, so it must still match after the payload
         // has become part of the message. Here t occurs twice in the inner object and u once,
         // which leaves just t.
         const auto inner = m.payload_repeated_keys.of(m.payload["a"]);
         EXPECT_EQ(std::vector<std::string>(inner.begin(), inner.end()),
                   std::vector<std::string>{"t"});
         // The payload has the single member a, so it repeats nothing, and the doubled cmd of the
         // envelope must not be attributed to it.
         EXPECT_TRUE(m.payload_repeated_keys.of(m.payload).empty());
     }},
    {"largest_ids",
     R"({"cmd":"c","callback":4294967295,"error":0,"payload":1,"__QUARN_INVOKE_KEY__":"k"})",
     std::nullopt, [](const IpcMessage& m) { EXPECT_EQ(m.callback, 4294967295u); }},
    {"not_json", "{\"cmd\":",
     "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
     "at line 1 column 7"},
    {"empty", "",
     "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
     "at line 1 column 0"},
    {"not_an_object", "[1, 2]",
     "invalid type: sequence, expected struct Message at line 1 column 6"},
    {"missing_cmd", R"({"callback":1,"error":2,"payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "missing field `cmd` at line 1 column 63"},
    {"cmd_not_text", "{\n  \"cmd\": 5,\n  \"callback\": 1}",
     "invalid type: integer `5`, expected a string at line 2 column 10"},
    {"callback_negative",
     R"({"cmd":"c","callback":-1,"error":2,"payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "invalid value: integer `-1`, expected u32 at line 1 column 24"},
    {"callback_negative_after_byte_order_mark",
     "\xEF\xBB\xBF"
     R"({"cmd":"c","callback":-1,"error":2,"payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "invalid value: integer `-1`, expected u32 at line 1 column 27"},
    {"callback_too_large",
     R"({"cmd":"c","callback":4294967296,"error":2,"payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
    {"callback_fraction",
     R"({"cmd":"c","callback":1.5,"error":2,"payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
    {"error_as_text",
     R"({"cmd":"c","callback":1,"error":"2","payload":0,"__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: string \"2\", expected u32 at line 1 column 35"},
    {"missing_payload", R"({"cmd":"c","callback":1,"error":2,"__QUARN_INVOKE_KEY__":"k"})",
     "missing field `payload` at line 1 column 61"},
    {"options_not_an_object",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":"x","__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: string \"x\", expected struct Options at line 1 column 59"},
    {"headers_not_a_map",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":{"headers":[]},"__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: sequence, expected a map at line 1 column 70"},
    {"header_value_not_text",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":{"headers":{"a":1}},"__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: integer `1`, expected a string at line 1 column 75"},
    {"header_name_invalid",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":{"headers":{"bad name":"v"}},"__QUARN_INVOKE_KEY__":"k"})",
     "invalid header `bad name` `v` at line 1 column 84"},
    {"header_value_with_line_feed",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":{"headers":{"a":"x\ny"}},"__QUARN_INVOKE_KEY__":"k"})",
     "invalid header `a` `x\ny` at line 1 column 80"},
    {"blocked_flag_not_boolean",
     R"({"cmd":"c","callback":1,"error":2,"payload":0,"options":{"customProtocolIpcBlocked":1},"__QUARN_INVOKE_KEY__":"k"})",
     "invalid type: integer `1`, expected a boolean at line 1 column 86"},
    {"missing_key", R"({"cmd":"c","callback":1,"error":2,"payload":0})",
     "missing field `__QUARN_INVOKE_KEY__` at line 1 column 46"},
};

// The leading :: is needed: within brelq::bridge a plain testing finds brelq::bridge::testing, the
// namespace of the fakes, before GoogleTest's.
class MessageParse : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageParse, GivesTheMessageOrThePositionedFailure) {
    const MessageCase& c = GetParam();
    auto parsed = parse_ipc_message(c.body);
    // Failing rows end here, since a result that holds an error has no message to hand to a check.
    if (c.failure) {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), *c.failure);
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    // Calling an empty std::function throws, so a row with neither a failure nor a check is
    // stopped here with a plain assertion.
    ASSERT_TRUE(c.check);
    c.check(*parsed);
}

// The row's name becomes part of the test's name, so names must be unique in the table and use
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MessageParse, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// The size must be at least 8, because the subtraction is unsigned and would wrap around below
// that. A size of 100 gives 92 filler characters.
std::string object_of_size(std::size_t size) {
    // {"a":"xxx..."}: 8 bytes of frame around the filler.
    return R"({"a":")" + std::string(size - 8, 'x') + R"("})";
}

struct ReplyCase {
    const char* name;
    // A function, so that each test builds its own response and hands it over as a temporary.
    std::function<InvokeResponse()> response;
    // Whether the reply may use the quick ways: bytes as an ArrayBuffer, and large data left in
    // the queue for the page to fetch.
    bool direct;
    // The expected script, with DATA standing for the id the queue chose.
    std::string script;
    // Set exactly where the script contains DATA; the test then expects one entry in the queue,
    // and otherwise none.
    bool queued = false;
};

// The sizes bracket the limits without naming them. With direct set, an object of 100 bytes is
// written inline and one of 9000 is queued, as are 1024 raw bytes. Without it nothing is queued:
// 9000 bytes stay a plain literal and 10241 go through JSON.parse. Text that is not JSON must not
// get into the script as code, so its parse error goes to the error id instead.
const ReplyCase kReplies[] = {
    {"failure_calls_the_error_id", [] { return refusal("Command x not allowed by ACL"); }, true,
     R"(window.__QUARN_INTERNALS__.runCallback(2, "Command x not allowed by ACL"))"},
    {"small_object_inline_through_the_channel", [] { return JsonText{object_of_size(100)}; }, true,
     "window.__QUARN_INTERNALS__.runCallback(1, " + object_of_size(100) + ")"},
    {"large_object_through_the_queue", [] { return JsonText{object_of_size(9000)}; }, true,
     "window.__QUARN_INTERNALS__.invoke(\"plugin:__QUARN_CHANNEL__|fetch\", null, { headers: { "
     "'Quarn-Channel-Id': 'DATA' } }).then((response) => window.__QUARN_INTERNALS__.runCallback(1, "
     "response)).catch((e) => console.error(e))",
     true},
    {"number_is_always_inline", [] { return JsonText{"5"}; }, true,
     "window.__QUARN_INTERNALS__.runCallback(1, 5)"},
    {"large_object_not_direct_uses_json_parse", [] { return JsonText{object_of_size(10241)}; },
     false,
     "window.__QUARN_INTERNALS__.runCallback(1, JSON.parse('" + object_of_size(10241) + "'))"},
    {"object_not_direct_stays_plain", [] { return JsonText{object_of_size(9000)}; }, false,
     "window.__QUARN_INTERNALS__.runCallback(1, " + object_of_size(9000) + ")"},
    {"raw_direct_inline",
     [] {
         // The value 250 lies above the signed range of a byte and must still be written as 250,
         // not as a negative number.
         return RawBytes{1, 2, 250};
     },
     true, "window.__QUARN_INTERNALS__.runCallback(1, new Uint8Array([1,2,250]).buffer)"},
    {"raw_direct_large_through_the_queue", [] { return RawBytes(1024, 7); }, true,
     "window.__QUARN_INTERNALS__.invoke(\"plugin:__QUARN_CHANNEL__|fetch\", null, { headers: { "
     "'Quarn-Channel-Id': 'DATA' } }).then((response) => window.__QUARN_INTERNALS__.runCallback(1, "
     "response)).catch((e) => console.error(e))",
     true},
    {"raw_not_direct_as_numbers",
     [] {
         return RawBytes{1, 2, 3};
     },
     false, "window.__QUARN_INTERNALS__.runCallback(1, [1,2,3])"},
    {"text_that_is_not_json_goes_to_the_error_id", [] { return JsonText{"alert(1)"}; }, false,
     "window.__QUARN_INTERNALS__.runCallback(2, \"syntax error while parsing value - invalid "
     "literal; "
     "last read: 'a' at line 1 column 1\")"},
    {"object_that_is_not_json_goes_to_the_error_id", [] { return JsonText{"{a:1}"}; }, true,
     "window.__QUARN_INTERNALS__.runCallback(2, \"syntax error while parsing object key - invalid "
     "literal; last read: '{a'; expected string literal at line 1 column 2\")"},
};

class ReplyScripts : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyScripts, FollowTheDirectRule) {
    const ReplyCase& c = GetParam();
    DataQueue queue;
    // Drawing an id here tells which one comes next: if this call returns 7, the queued reply gets
    // 8. That holds as long as nothing else draws an id before the script is built.
    const std::uint32_t before = next_data_id();
    // The ids 1 and 2 are the success and the error callback that the expected scripts name.
    const std::string script = message_reply_script(c.response(), 1, 2, c.direct, queue);
    std::string expected = c.script;
    if (c.queued) {
        // Asserted, because the steps below rely on a reply having been queued under the predicted
        // id.
        ASSERT_EQ(queue.size(), 1u);
        const std::uint32_t id = before + 1;
        // Replaces the four letters of DATA with the id. A queued row whose script lacks them
        // would make replace throw, since find then returns npos.
        expected.replace(expected.find("DATA"), 4, std::to_string(id));
        // Proves that the id written into the script is the one the data is stored under;
        // otherwise the page's fetch would miss it.
        EXPECT_TRUE(queue.take(id).has_value());
    } else {
        EXPECT_EQ(queue.size(), 0u);
    }
    EXPECT_EQ(script, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyScripts, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A queued reply makes the page invoke the channel fetch. Were that fetch direct as well, a large
// answer to it would be queued again and ask for yet another fetch.
TEST(DirectRule, ChannelFetchAndFallenBackPagesAreNotDirect) {
    EXPECT_TRUE(is_direct("plugin:window|title", false));
    EXPECT_FALSE(is_direct("plugin:window|title", true));
    EXPECT_FALSE(is_direct("plugin:__QUARN_CHANNEL__|fetch", false));
}

// A message as the page's sender posts it.
std::string posted(const std::string& cmd, const std::string& key = "key") {
    // The callback ids are fixed at 1 and 2, so a refusal shows up as runCallback(2, ...) in the
    // expected scripts.
    return json{{"cmd", cmd},
                {"callback", 1},
                {"error", 2},
                {"payload", json::object()},
                {"__QUARN_INVOKE_KEY__", key}}
        .dump();
}

// One message through the gate, with web views that exist or not.
class MessageHandling : public ::testing::Test {
  protected:
    // No web view is added here; each case adds its own or leaves it out. The key given to the
    // gate is the default key of posted().
    MessageHandling() {
        auto commands = std::make_shared<CommandRegistry>();
        // The channel commands and the gate share one queue, so a fetch looks where the gate's
        // replies are put.
        commands->add(channel_command_set(data_));
        gate_ =
            std::make_unique<Gate>(Gate::Setup{"key", &authority_, commands, webviews_, data_, {}});
    }

    // Empty tables grant nothing, which is why the window commands are refused while the channel
    // fetch still runs. The gate is given a plain pointer to this member, so it is declared before
    // gate_ and destroyed after it.
    acl::Authority authority_{acl::ResolvedTables{}};
    std::shared_ptr<testing::FakeWebviews> webviews_ = std::make_shared<testing::FakeWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
    std::unique_ptr<Gate> gate_;
};

struct HandlingCase {
    const char* name;
    // Three states: no web view, a web view without an address, and one with an address. The
    // spelling in the table matters: std::nullopt empties the outer optional, while
    // std::optional<std::string>() fills it with an empty inner one.
    std::optional<std::optional<std::string>> view_uri;  // outer null: no such web view
    std::string body;
    // An empty list means that the page and its console get nothing at all.
    std::vector<std::string> scripts;
    // The address of the document that posted it.
    std::string sender = "https://brelq.app/app/";
};

// Several dropped rows post "{}" on purpose: that body is reported to the console when the sender
// is accepted, so the absence of a script shows that the message was dropped before its failure
// was reported.
const HandlingCase kHandling[] = {
    {"refusal_reaches_the_error_callback",
     std::optional<std::string>("https://brelq.app/app/"),
     posted("plugin:window|start_dragging"),
     {R"(window.__QUARN_INTERNALS__.runCallback(2, "Command plugin:window|start_dragging not allowed by ACL"))"}},
    {"fetch_is_exempt",
     std::optional<std::string>("https://brelq.app/app/"),
     posted("plugin:__QUARN_CHANNEL__|fetch"),
     {R"(window.__QUARN_INTERNALS__.runCallback(2, "missing channel id header"))"}},
    {"malformed_goes_to_the_console",
     std::optional<std::string>("https://brelq.app/app/"),
     "{}",
     {R"(console.error("missing field `cmd` at line 1 column 2"))"}},
    {"unknown_web_view_is_dropped", std::nullopt, posted("plugin:window|x"), {}},
    // The web view has moved on to another origin since the sender posted.
    {"sender_of_another_origin_is_dropped",
     std::optional<std::string>("https://brelq.app/app/"),
     posted("plugin:window|start_dragging"),
     {},
     "http://127.0.0.1:8080/"},
    {"sender_on_another_port_is_dropped",
     std::optional<std::string>("http://127.0.0.1:8080/a"),
     "{}",
     {},
     "http://127.0.0.1:8081/a"},
    {"unparsable_sender_is_dropped",
     std::optional<std::string>("https://brelq.app/app/"),
     "{}",
     {},
     "not a url"},
    // Same origin: another path, a default port written out, a fragment.
    {"same_origin_sender_is_judged_by_its_own_address",
     std::optional<std::string>("https://brelq.app/other#x"),
     posted("plugin:window|start_dragging"),
     {R"(window.__QUARN_INTERNALS__.runCallback(2, "Command plugin:window|start_dragging not allowed by ACL"))"},
     "https://brelq.app:443/app/"},
    {"web_view_without_uri_is_dropped", std::optional<std::string>(), "{}", {}},
    {"unparsable_uri_is_dropped", std::optional<std::string>("not a url"), "{}", {}},
    {"wrong_key_gets_nothing",
     std::optional<std::string>("https://brelq.app/app/"),
     posted("plugin:window|x", "other"),
     {}},
};

// MessageHandling is already a GoogleTest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MessageHandlingCases : public MessageHandling,
                             public ::testing::WithParamInterface<HandlingCase> {};

TEST_P(MessageHandlingCases, EvaluateTheExpectedScripts) {
    const HandlingCase& c = GetParam();
    // The gate was built with this same FakeWebviews object, so a view added now is known to it.
    if (c.view_uri)
        webviews_->add("main", *c.view_uri);
    // The sender's address is passed apart from the view's current one, which lets a case set the
    // two at odds.
    handle_ipc_message(*gate_, "main", c.sender, c.body);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& script : c.scripts)
        expected.emplace_back("main", script);
    // Compares count, order and target as well as text, so an extra script fails the case too.
    EXPECT_EQ(webviews_->evaluated(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageHandlingCases, ::testing::ValuesIn(kHandling),
                         [](const auto& info) { return std::string(info.param.name); });

// A message nested deeper than 128 levels is malformed and reported like any
// other: a payload that reached a command would be copied and written out by
// recursion, so a page could otherwise overflow the shell's stack with one
// emit.
struct MessageNestingCase {
    const char* name;
    // Two levels surround these arrays, so 126 reach the limit of 128 exactly and 127 open a 129th
    // level.
    std::size_t payload_arrays;  // around the event's payload
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct, the pointer included.
void PrintTo(const MessageNestingCase& c, std::ostream* os) {
    *os << c.name;
}

// The message object and the command's arguments are two levels already.
const MessageNestingCase kMessageNesting[] = {
    {"deepest_accepted", 126, true},
    {"one_level_too_deep", 127, false},
    {"hundred_thousand_levels", 100000, false},
};

// GrantedEvents is no GoogleTest fixture, so here TestWithParam supplies the Test base as well as
// the parameter.
class NestedMessages : public testing::GrantedEvents,
                       public ::testing::TestWithParam<MessageNestingCase> {};

TEST_P(NestedMessages, BeyondTheLimitGoToTheConsole) {
    const MessageNestingCase& c = GetParam();
    // The nested payload comes last, so its n-th bracket stands at column head.size() + n. The two
    // braces opened in this text are the first two levels.
    const std::string head =
        R"({"cmd":"plugin:event|emit","callback":1,"error":2,"__QUARN_INVOKE_KEY__":"key",)"
        R"("payload":{"event":"ping","payload":)";
    const std::string payload = testing::nested_arrays(c.payload_arrays);
    // The two braces close the command's arguments and the message.
    handle_ipc_message(*gate_, "main", "https://brelq.app/app/", head + payload + "}}");
    using Scripts = std::vector<std::pair<std::string, std::string>>;
    // An accepted emit yields two scripts in this order: the delivery to the listener, then the
    // reply with null. A refused message reaches neither callback, as it is not parsed to the end.
    // The head is 115 bytes long, so both refused rows report column 242, however many brackets
    // follow.
    if (c.accepted) {
        EXPECT_EQ(webviews_->evaluated(),
                  (Scripts{{"main", ping_delivery(payload)},
                           {"main", "window.__QUARN_INTERNALS__.runCallback(1, null)"}}));
    } else {
        // The 129th opening bracket is the 127th of the payload.
        EXPECT_EQ(
            webviews_->evaluated(),
            (Scripts{{"main", console_error_script("recursion limit exceeded at line 1 column " +
                                                   std::to_string(head.size() + 127))}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NestedMessages, ::testing::ValuesIn(kMessageNesting),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::bridge
