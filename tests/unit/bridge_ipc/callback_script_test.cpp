// Callback scripts, callback-channel and channel-message forms at their
// size boundaries, and the data queue.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/callback_script.h"
#include "bridge/data_queue.h"
#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

// A JSON text of exactly `size` bytes beginning with `first` ('{', '[' or '"').
std::string json_of_size(char first, std::size_t size) {
    // Each branch subtracts the length of its own frame: 8 for the object, 4 for the array, 2 for
    // the string. A size below that would wrap around as an unsigned number and make the string
    // constructor throw.
    switch (first) {
        case '{':
            return R"({"a":")" + std::string(size - 8, 'x') + R"("})";
        case '[':
            return R"([")" + std::string(size - 4, 'x') + R"("])";
        default:
            return '"' + std::string(size - 2, 'x') + '"';
    }
}

// Builds the expected callback call. The argument is pasted in as JavaScript source, so it can be
// a JSON text, an expression or an object literal.
std::string run(std::uint32_t id, const std::string& argument) {
    return "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument + ")";
}

struct CallbackCase {
    const char* name;
    std::string text;
    bool json_parse;
};

// Only objects and arrays longer than 10240 bytes go through JSON.parse; a long string stays
// plain. The last case has 10300 bytes of padding to pass that threshold, so its quotes,
// backslashes and apostrophe meet the escaping.
const CallbackCase kCallbacks[] = {
    {"object_of_10240_bytes_plain", json_of_size('{', 10240), false},
    {"object_of_10241_bytes_json_parse", json_of_size('{', 10241), true},
    {"array_of_10241_bytes_json_parse", json_of_size('[', 10241), true},
    {"string_of_10241_bytes_plain", json_of_size('"', 10241), false},
    {"small_number_plain", "42", false},
    {"escapes_in_json_parse", R"({"q":"it's \"a\\b\"","pad":")" + std::string(10300, 'p') + R"("})",
     true},
};

class CallbackScripts : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackScripts, TakeTheirForm) {
    const CallbackCase& c = GetParam();
    const auto script = callback_script(9, c.text);
    ASSERT_TRUE(script) << script.error();
    // The expected expression comes from the library's own builder, so this test settles which
    // form is chosen rather than how the text is escaped.
    const std::string argument = c.json_parse ? json_parse_expression_from_text(c.text) : c.text;
    EXPECT_EQ(*script, run(9, argument));
    // The predicted size must equal the length really built, because the choice of form can then
    // rest on a count without building the expression.
    EXPECT_EQ(json_parse_expression_size(c.text), json_parse_expression_from_text(c.text).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackScripts, ::testing::ValuesIn(kCallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// The JSON.parse expression must stay under 2^30 - 2 bytes; checked on sizes,
// without building a gigabyte of text.
struct LimitCase {
    const char* name;
    char first;
    std::size_t text_size;
    std::size_t expression_size;
    CallbackArgumentForm form;
};

// The limit is exclusive: an expression of 1073741821 bytes is parsed and one of 1073741822 stays
// plain. The threshold on the text is exclusive too, with 10240 plain and 10241 parsed. The sizes
// are just numbers handed to the function, so they need not match a real text.
const LimitCase kLimits[] = {
    {"expression_one_under_the_limit", '{', 1073741000, 1073741821,
     CallbackArgumentForm::JsonParse},
    {"expression_at_the_limit", '{', 1073741000, 1073741822, CallbackArgumentForm::Plain},
    {"expression_over_the_limit", '[', 1073741900, 1073741900 + 14, CallbackArgumentForm::Plain},
    {"text_at_the_threshold", '{', 10240, 10254, CallbackArgumentForm::Plain},
    {"text_over_the_threshold", '[', 10241, 10255, CallbackArgumentForm::JsonParse},
    {"string_over_the_threshold", '"', 20000, 20014, CallbackArgumentForm::Plain},
};

class CallbackLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CallbackLimits, DecideOnSizes) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(callback_argument_form(c.first, c.text_size, c.expression_size), c.form);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackLimits, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample has six characters, two of them backslashes and two apostrophes, which gives the 6
// and the 4 in the sum of 24. It is not valid JSON, as the size is a plain count.
TEST(CallbackScript, ExpressionSizeCountsEveryEscape) {
    // The frame "JSON.parse('" + "')" is 14 bytes; every backslash and
    // apostrophe gains one.
    EXPECT_EQ(json_parse_expression_size(R"(['\\'])"), 14u + 6u + 4u);
    EXPECT_EQ(kJsonParseExpressionLimit, 1073741822u);
}

// Pasted into the call unchecked, this text would close the parenthesis and add a second
// statement. The error has to give the position at which parsing failed.
TEST(CallbackScript, RefusesTextThatIsNotJson) {
    const auto script = callback_script(1, "1); alert(2");
    ASSERT_FALSE(script);
    EXPECT_NE(script.error().find(" at line 1 column "), std::string::npos) << script.error();
}

// Builds the script expected for a queued body: it fetches the data by its id in a header and runs
// the callback once the response arrives. The value is an expression that may refer to response.
std::string fetch_script(std::uint32_t data_id, std::uint32_t callback, const std::string& value) {
    return "window.__QUARN_INTERNALS__.invoke(\"plugin:__QUARN_CHANNEL__|fetch\", null, { headers: "
           "{ "
           "'Quarn-Channel-Id': '" +
           std::to_string(data_id) + "' } }).then((response) => " + run(callback, value) +
           ").catch((e) => console.error(e))";
}

struct DeliveryCase {
    const char* name;
    // A factory rather than a value, so that one fresh body can be handed over and another
    // compared with what the queue stored.
    std::function<ResultBody()> body;
    // Inline argument; empty when the body goes through the data queue.
    std::string inline_value;
};

// Writes the inline form of a raw body whose bytes are all 5, the value the delivery cases use.
std::string uint8(std::size_t size) {
    std::string list = "[";
    for (std::size_t i = 0; i < size; ++i)
        list += (i ? ",5" : "5");
    return "new Uint8Array(" + list + "]).buffer";
}

// Both limits are exclusive and depend on the kind of body: JSON is inlined below 8192 bytes and
// raw bytes below 1024. An empty raw body is still inlined, as an empty array.
const DeliveryCase kDeliveries[] = {
    {"json_of_8191_bytes_inline", [] { return JsonText{json_of_size('{', 8191)}; },
     json_of_size('{', 8191)},
    {"json_of_8192_bytes_queued", [] { return JsonText{json_of_size('{', 8192)}; }, ""},
    {"raw_of_1023_bytes_inline", [] { return RawBytes(1023, 5); }, uint8(1023)},
    {"raw_of_1024_bytes_queued", [] { return RawBytes(1024, 5); }, ""},
    {"empty_raw_inline", [] { return RawBytes{}; }, "new Uint8Array([]).buffer"},
};

class CallbackChannel : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(CallbackChannel, InlinesSmallAndQueuesLarge) {
    const DeliveryCase& c = GetParam();
    DataQueue queue;
    // Asking for an id uses one up, so the script under test should get the one after it. This
    // holds only while no other thread draws ids in between.
    const std::uint32_t next = next_data_id() + 1;
    const auto script = callback_channel_script(3, c.body(), queue);
    ASSERT_TRUE(script) << script.error();
    if (!c.inline_value.empty()) {
        EXPECT_EQ(*script, run(3, c.inline_value));
        EXPECT_EQ(queue.size(), 0u);
        return;
    }
    EXPECT_EQ(*script, fetch_script(next, 3, "response"));
    // Taking the entry under the predicted id shows that the id in the script and the id in the
    // queue agree.
    const auto stored = queue.take(next);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.body());
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackChannel, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

class ChannelMessages : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(ChannelMessages, WrapMessageAndIndex) {
    const DeliveryCase& c = GetParam();
    DataQueue queue;
    const std::uint32_t next = next_data_id() + 1;
    const auto script = channel_message_script(3, 17, c.body(), queue);
    ASSERT_TRUE(script) << script.error();
    if (!c.inline_value.empty()) {
        // The message is wrapped together with its index, 17, inside the callback's single
        // argument. For a queued body the same object is built around response once the data has
        // arrived.
        EXPECT_EQ(*script, run(3, "{ message: " + c.inline_value + ", index: 17 }"));
        return;
    }
    EXPECT_EQ(*script, fetch_script(next, 3, "{ message: response, index: 17 }"));
    EXPECT_TRUE(queue.take(next));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelMessages, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelMessages, EndCarriesTheCount) {
    EXPECT_EQ(channel_end_script(3, 4), run(3, "{ end: true, index: 4 }"));
}

TEST(ConsoleError, QuotesTheMessage) {
    // The message is quoted as a JavaScript string: the inner quotes gain backslashes and the
    // newline becomes a backslash and an n, which keeps the script on one line.
    EXPECT_EQ(console_error_script("bad \"x\"\n"), R"(console.error("bad \"x\"\n"))");
}

TEST(DataQueue, EntryIsTakenOnce) {
    DataQueue queue;
    const std::uint32_t a = queue.push(JsonText{"[1]"});
    const std::uint32_t b = queue.push(RawBytes{9});
    // Ids are consecutive as long as nothing else draws one between the two pushes.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.take(a), ResultBody(JsonText{"[1]"}));
    EXPECT_FALSE(queue.take(a));
    EXPECT_EQ(queue.take(b), ResultBody(RawBytes{9}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(DataQueue, StoreReplacesAnEntryOfTheSameId) {
    DataQueue queue;
    queue.store(7, JsonText{"1"});
    queue.store(7, JsonText{"2"});
    EXPECT_EQ(queue.take(7), ResultBody(JsonText{"2"}));
}

// An entry may wait until exit: it holds its bytes and no spare capacity
// left over from the buffer it was built in.
TEST(DataQueue, EntryKeepsOnlyItsBytes) {
    const std::string text = json_of_size('[', 20000);
    const RawBytes bytes(20000, 7);
    // Both buffers get room for four times their content. Moving them would normally carry that
    // capacity along, so the queue has to trim what it stores. At 20000 characters the text is
    // well past any small-string buffer, which lets capacity equal size.
    JsonText roomy_text{text};
    roomy_text.text.reserve(4 * text.size());
    RawBytes roomy_bytes = bytes;
    roomy_bytes.reserve(4 * bytes.size());

    DataQueue queue;
    const std::uint32_t json_id = queue.push(std::move(roomy_text));
    const std::uint32_t raw_id = queue.push(std::move(roomy_bytes));

    auto json = queue.take(json_id);
    ASSERT_TRUE(json && std::holds_alternative<JsonText>(*json));
    EXPECT_EQ(std::get<JsonText>(*json).text, text);
    EXPECT_EQ(std::get<JsonText>(*json).text.capacity(), text.size());
    auto raw = queue.take(raw_id);
    ASSERT_TRUE(raw && std::holds_alternative<RawBytes>(*raw));
    EXPECT_EQ(std::get<RawBytes>(*raw), bytes);
    EXPECT_EQ(std::get<RawBytes>(*raw).capacity(), bytes.size());
}

TEST(DataQueue, IdsAreUniqueAcrossThreads) {
    DataQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Sized before the threads start, and each thread appends only to its own list, so the lists
    // need no lock. The index t is captured by value because the loop goes on changing it.
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(queue.push(RawBytes{static_cast<std::uint8_t>(t)}));
        });
    // The lists may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();
    // The set drops duplicates, so 4 x 500 pushes must leave 2000 ids. The queue's size is a
    // second check, since two entries under one id would leave fewer.
    std::set<std::uint32_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace brelq::bridge
