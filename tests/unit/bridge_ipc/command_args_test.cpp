// Argument reading with its three failure forms, channel arguments, channels
// and the one-answer rule of responders.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_set.h"
#include "fake_webviews.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// The labels and the command name are fixed, which is why the expected error texts in this suite
// name `greet`. With the two defaults the channel route holds null pointers; that is enough for
// cases that read plain arguments, while the channel tests pass their own fakes.
CommandCall call_with(InvokeBody body, std::shared_ptr<testing::FakeWebviews> webviews = nullptr,
                      std::shared_ptr<DataQueue> data = nullptr) {
    CommandCall call;
    call.webview_label = "main";
    call.window_label = "main";
    call.command = "greet";
    call.body = std::move(body);
    // The members go in by position: webviews, data queue, then the label of the webview that
    // channel scripts are evaluated in.
    call.channels = {std::move(webviews), std::move(data), "main"};
    return call;
}

// Reads key `key` of `body` as the argument type the case names; the
// outcome as text: the value's JSON, or "error: <text>".
struct ArgumentCase {
    const char* name;
    // Hides the argument type, so that one table can mix strings, integers, booleans and raw JSON.
    // The lambda in the case fixes both the type and the key.
    std::function<std::string(const CommandArgs&)> read;
    InvokeBody body;
    std::string outcome;
};

// The value goes back through JSON, so the outcome shows its type as well as its content: a string
// comes out quoted, and the integer 3 read as a double comes out as `3.0`.
template <class T>
std::string required(const CommandArgs& args, const char* key) {
    auto value = args.required<T>(key);
    return value ? json(*value).dump() : "error: " + value.error();
}

// The result has two layers. The outer one tells whether reading failed, the inner one whether a
// value was there. The word "none" can't be mistaken for a string argument, because that would be
// dumped with quotes around it.
template <class T>
std::string optional(const CommandArgs& args, const char* key) {
    auto value = args.optional<T>(key);
    if (!value)
        return "error: " + value.error();
    return *value ? json(**value).dump() : "none";
}

// Presence is settled before type. A missing key, and a body that is an array, both give "missing
// required key"; a null is present and fails as a wrong type when required, but reads as "none"
// when optional. A bytes payload, even an empty one, fails a required read and yields "none" for
// an optional one. The i32 case uses -2147483649, one below the smallest 32-bit value.
const ArgumentCase kArguments[] = {
    {"string_present", [](auto& a) { return required<std::string>(a, "name"); },
     json{{"name", "Ada"}}, R"("Ada")"},
    {"missing_required_key", [](auto& a) { return required<std::string>(a, "name"); },
     json::object(),
     "error: invalid args `name` for command `greet`: command greet missing required key name"},
    {"bytes_payload", [](auto& a) { return required<std::string>(a, "name"); }, RawBytes{1, 2},
     "error: invalid args `name` for command `greet`: command greet expected a value for key name "
     "but "
     "the IPC call used a bytes payload"},
    {"wrong_type", [](auto& a) { return required<std::uint32_t>(a, "count"); },
     json{{"count", "x"}},
     "error: invalid args `count` for command `greet`: invalid type: string \"x\", expected u32"},
    {"negative_u32", [](auto& a) { return required<std::uint32_t>(a, "count"); },
     json{{"count", -1}},
     "error: invalid args `count` for command `greet`: invalid value: integer `-1`, expected u32"},
    {"null_for_required", [](auto& a) { return required<bool>(a, "flag"); },
     json{{"flag", nullptr}},
     "error: invalid args `flag` for command `greet`: invalid type: null, expected a boolean"},
    {"body_not_an_object", [](auto& a) { return required<double>(a, "x"); }, json::array({1}),
     "error: invalid args `x` for command `greet`: command greet missing required key x"},
    {"i32_below_range", [](auto& a) { return required<std::int32_t>(a, "x"); },
     json{{"x", -2147483649LL}},
     "error: invalid args `x` for command `greet`: invalid value: integer `-2147483649`, expected "
     "i32"},
    {"f64_from_integer", [](auto& a) { return required<double>(a, "x"); }, json{{"x", 3}}, "3.0"},
    {"any_json", [](auto& a) { return required<json>(a, "x"); }, json{{"x", {1, "a"}}},
     R"([1,"a"])"},
    {"optional_absent", [](auto& a) { return optional<std::string>(a, "name"); }, json::object(),
     "none"},
    {"optional_null", [](auto& a) { return optional<std::string>(a, "name"); },
     json{{"name", nullptr}}, "none"},
    {"optional_from_bytes", [](auto& a) { return optional<std::string>(a, "name"); }, RawBytes{},
     "none"},
    {"optional_wrong_type", [](auto& a) { return optional<bool>(a, "flag"); },
     json{{"flag", "yes"}},
     "error: invalid args `flag` for command `greet`: invalid type: string \"yes\", expected a "
     "boolean"},
};

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// The call is a named local because the argument reader is built on it and must not outlive it.
TEST_P(Arguments, ReadOrFailInTheirForm) {
    const CommandCall call = call_with(GetParam().body);
    EXPECT_EQ(GetParam().read(CommandArgs(call)), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, Arguments, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChannelIdCase {
    const char* name;
    const char* text;
    // Empty means that parsing must fail with the text in `failure`; when it is set, `failure` is
    // not looked at.
    std::optional<std::uint32_t> id;
    const char* failure;
};

// Two texts separate the failures: a prefix that doesn't match exactly, including its case, is an
// invalid string, while anything wrong after the prefix is an invalid ID. The number has to fill
// the rest of the text, so `5x` is refused rather than read as 5. 4294967295 is the largest 32-bit
// value and passes; one more is refused.
const ChannelIdCase kChannelIds[] = {
    {"plain", "__CHANNEL__:5", 5u, ""},
    {"with_plus", "__CHANNEL__:+5", 5u, ""},
    {"largest", "__CHANNEL__:4294967295", 4294967295u, ""},
    {"other_prefix", "channel:5", std::nullopt, "invalid channel string"},
    {"prefix_in_other_case", "__channel__:5", std::nullopt, "invalid channel string"},
    {"negative", "__CHANNEL__:-1", std::nullopt, "invalid channel ID"},
    {"too_large", "__CHANNEL__:4294967296", std::nullopt, "invalid channel ID"},
    {"no_number", "__CHANNEL__:", std::nullopt, "invalid channel ID"},
    {"trailing_text", "__CHANNEL__:5x", std::nullopt, "invalid channel ID"},
};

class ChannelIds : public ::testing::TestWithParam<ChannelIdCase> {};

TEST_P(ChannelIds, Parse) {
    const auto id = parse_channel_id(GetParam().text);
    if (GetParam().id) {
        // Stops the case here on failure, so that the next line doesn't dereference a result
        // holding an error.
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, *GetParam().id);
    } else {
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), GetParam().failure);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelIds, ::testing::ValuesIn(kChannelIds),
                         [](const auto& info) { return std::string(info.param.name); });

class Channels : public ::testing::Test {
  protected:
    // Builds the expected script text. For example, `run(7, "{ end: true, index: 1 }")` gives
    // `window.__QUARN_INTERNALS__.runCallback(7, { end: true, index: 1 })`.
    std::string run(std::uint32_t id, const std::string& argument) {
        return "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument +
               ")";
    }

    // Shared with the channels under test, so the fixture can still read the recorded scripts and
    // queued data after a channel is gone.
    std::shared_ptr<testing::FakeWebviews> webviews_ = std::make_shared<testing::FakeWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
};

TEST_F(Channels, ThreeMessagesThenTheEnd) {
    const CommandCall call = call_with(json{{"onEvent", "__CHANNEL__:42"}}, webviews_, data_);
    {
        // The inner block ends the channel's life before the scripts are compared. Its destruction
        // is what sends the closing `end` message, which takes the next free index, here 3.
        auto channel = CommandArgs(call).channel("onEvent");
        ASSERT_TRUE(channel) << channel.error();
        EXPECT_TRUE(channel->send_json("a"));
        // `send_json` above serializes a value, whereas `send` with `JsonText` puts the given text
        // into the script unchanged.
        EXPECT_TRUE(channel->send(JsonText{"{\"b\":1}"}));
        EXPECT_TRUE(channel->send(RawBytes{1, 2}));
    }
    EXPECT_EQ(webviews_->scripts(),
              (std::vector<std::string>{
                  run(42, R"({ message: "a", index: 0 })"),
                  run(42, R"({ message: {"b":1}, index: 1 })"),
                  run(42, "{ message: new Uint8Array([1,2]).buffer, index: 2 }"),
                  run(42, "{ end: true, index: 3 }"),
              }));
    // The scripts must be evaluated in the webview that made the call, not merely have the right
    // text.
    for (const auto& [label, script] : webviews_->evaluated())
        EXPECT_EQ(label, "main");
}

TEST_F(Channels, NothingReachesTheDocumentThatReplacedTheOpener) {
    webviews_->add("main", "http://127.0.0.1/");
    {
        // The fourth member ties the channel to the document open at this moment. After the
        // navigation below, `main` shows another document, so later messages and the final `end`
        // are withheld although the label still matches.
        Channel channel(7, {webviews_, data_, "main", webviews_->document("main")});
        EXPECT_TRUE(channel.send_json(1));
        webviews_->navigate("main", "http://localhost/");
        // Sending to a replaced document still reports success; the message is simply not
        // evaluated. The 4096-byte message after it covers the size that otherwise goes through
        // the queue.
        EXPECT_TRUE(channel.send_json(2));
        EXPECT_TRUE(channel.send(RawBytes(4096, 1)));
    }
    EXPECT_EQ(webviews_->scripts(), (std::vector<std::string>{run(7, "{ message: 1, index: 0 }")}));
}

TEST_F(Channels, MovingKeepsOneEnd) {
    {
        Channel first(7, {webviews_, data_, "main"});
        // Both objects are destroyed at the end of the block, yet one `end` may appear. The
        // moved-from channel has to stay silent, and the new one carries on with the same ID and
        // numbering.
        Channel second(std::move(first));
        EXPECT_TRUE(second.send_json(1));
    }
    EXPECT_EQ(webviews_->scripts(), (std::vector<std::string>{run(7, "{ message: 1, index: 0 }"),
                                                              run(7, "{ end: true, index: 1 }")}));
}

TEST_F(Channels, InvalidJsonTakesNoIndex) {
    {
        Channel channel(7, {webviews_, data_, "main"});
        // The text is checked before an index is given out. Were an index used up here, the next
        // message would carry 1 and leave a gap at 0.
        EXPECT_FALSE(channel.send(JsonText{"{oops"}));
        EXPECT_TRUE(channel.send_json(true));
    }
    EXPECT_EQ(webviews_->scripts(), (std::vector<std::string>{run(7, "{ message: true, index: 0 }"),
                                                              run(7, "{ end: true, index: 1 }")}));
}

TEST_F(Channels, LargeMessageGoesThroughTheQueue) {
    {
        Channel channel(7, {webviews_, data_, "main"});
        // Unlike the two-byte message in the first channel test, which is written into the script
        // itself, 4096 bytes are stored in the queue and the script fetches them.
        EXPECT_TRUE(channel.send(RawBytes(4096, 1)));
    }
    // Nothing runs the script in this test, so the stored entry is still waiting here.
    EXPECT_EQ(data_->size(), 1u);
    const auto scripts = webviews_->scripts();
    // One script for the message and one for the end; the check also guards the indexing below.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("'Quarn-Channel-Id'"), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[0].find("{ message: response, index: 0 }"), std::string::npos) << scripts[0];
}

struct ChannelArgumentCase {
    const char* name;
    json body;
    const char* failure;
};

// The texts from parsing a channel ID reappear here behind the prefix that names the argument and
// the command. A value that isn't a string fails by type before its text is parsed.
const ChannelArgumentCase kChannelArguments[] = {
    {"bad_prefix",
     {{"onEvent", "x:1"}},
     "invalid args `onEvent` for command `greet`: invalid channel string"},
    {"bad_number",
     {{"onEvent", "__CHANNEL__:x"}},
     "invalid args `onEvent` for command `greet`: invalid channel ID"},
    {"not_text",
     {{"onEvent", 5}},
     "invalid args `onEvent` for command `greet`: invalid type: integer `5`, expected a string"},
    {"absent", json::object(),
     "invalid args `onEvent` for command `greet`: command greet missing required key onEvent"},
};

// `Channels` already derives from `::testing::Test`, so the parameter is added through
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class ChannelArguments : public Channels,
                         public ::testing::WithParamInterface<ChannelArgumentCase> {};

TEST_P(ChannelArguments, FailWrapped) {
    const CommandCall call = call_with(GetParam().body, webviews_, data_);
    auto channel = CommandArgs(call).channel("onEvent");
    ASSERT_FALSE(channel);
    EXPECT_EQ(channel.error(), GetParam().failure);
    // A failed read creates no channel, so there must be no `end` message either.
    EXPECT_TRUE(webviews_->scripts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelArguments, ::testing::ValuesIn(kChannelArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandCompletion, TurnsResultsIntoResponses) {
    std::vector<InvokeResponse> answers;
    // A responder takes one answer, so each completion below gets a fresh one. All of them append
    // to the same list, which keeps the answers in call order.
    auto responder = [&] {
        return InvokeResponder("c", [&](InvokeResponse r) { answers.push_back(std::move(r)); });
    };
    CommandCompletion(responder()).succeed(json{{"a", 1}});
    CommandCompletion(responder()).complete(ResultBody(RawBytes{3}));
    CommandCompletion(responder()).fail("no");
    // The error side of a result becomes a failure with its JSON value intact, just as `fail`
    // wraps plain text in a JSON string.
    CommandCompletion(responder()).complete(unexpected(json{{"code", 2}}));
    EXPECT_EQ(answers, (std::vector<InvokeResponse>{JsonText{R"({"a":1})"}, RawBytes{3},
                                                    InvokeFailure{json("no")},
                                                    InvokeFailure{json{{"code", 2}}}}));
}

TEST(CommandRegistry, KeepsRegistrationOrder) {
    CommandRegistry registry;
    registry.add({"path", {}});
    registry.add({"__QUARN_CHANNEL__", {}});
    EXPECT_EQ(registry.plugin_names(), (std::vector<std::string>{"path", "__QUARN_CHANNEL__"}));
    EXPECT_TRUE(registry.find_plugin("path"));
    // Plugin names are matched with regard to case.
    EXPECT_FALSE(registry.find_plugin("Path"));
    // This checks the shared order constant and not the registry built above: the channel plugin
    // must stay last in it.
    EXPECT_EQ(kCommandSetOrder.back(), "__QUARN_CHANNEL__");
}

// `EXPECT_DEATH` runs the block in a child process and matches its error output, so the abort
// doesn't end the test run. Commas in the block must stay inside parentheses, or the preprocessor
// would split the macro's arguments there.
TEST(InvokeResponderDeathTest, AnsweringTwiceAborts) {
    EXPECT_DEATH(
        {
            InvokeResponder responder("plugin:a|b", [](InvokeResponse) {});
            responder.respond(JsonText{"1"});
            responder.respond(JsonText{"2"});
        },
        "after it answered");
}

TEST(InvokeResponder, LeftUnansweredOnPurposeSaysNothing) {
    bool called = false;
    {
        InvokeResponder responder("plugin:a|b", [&](InvokeResponse) { called = true; });
        // Gives up the right to answer, so the destructor at the end of the block doesn't call the
        // handler, in contrast to the forgotten answer in the next test.
        responder.leave_unanswered();
        EXPECT_FALSE(responder.can_respond());
    }
    EXPECT_FALSE(called);
}

TEST(InvokeResponder, ForgottenAnswerIsReportedAndAnswered) {
    // Warnings are fatal in tests; this one is the point of the case.
    const GLogLevelFlags fatal =
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
    std::vector<std::string> warnings;
    // The handler catches warnings of this one log domain and gets `warnings` as its user data, so
    // it has to be removed before that vector goes away.
    const guint handler = g_log_set_handler(
        "brelq-ipc", G_LOG_LEVEL_WARNING,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &warnings);
    // Declared outside the block because it is the responder's destructor that fills it.
    std::optional<InvokeResponse> answer;
    {
        InvokeResponder responder("plugin:a|b", [&](InvokeResponse r) { answer = std::move(r); });
    }
    // The handler and the fatal mask are put back before the expectations, so later tests run
    // under the original settings. `g_log_set_always_fatal` returned the former mask above.
    g_log_remove_handler("brelq-ipc", handler);
    g_log_set_always_fatal(fatal);
    EXPECT_EQ(warnings, std::vector<std::string>{"plugin:a|b was dropped without an answer"});
    EXPECT_EQ(answer, refusal("Command plugin:a|b did not answer"));
}

}  // namespace
}  // namespace brelq::bridge
