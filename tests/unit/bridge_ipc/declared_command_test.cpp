// Declared commands: arguments read in their listed order with the argument
// readers' failure texts, the channel argument, and one answer in each of
// the places a body can run.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/command_set.h"
#include "fake_webviews.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// Every answer a handler gave, with the thread it gave it on.
struct Answers {
    // Guards both lists, since a body on a worker may answer while the test thread is polling.
    std::mutex mutex;
    std::vector<std::string> outcomes;  // "ok <JSON text>" or "error <JSON value>"
    // Runs parallel to `outcomes`: the entries at one index belong to the same answer, because
    // both are appended under one lock.
    std::vector<std::thread::id> threads;

    // Takes the lock itself, so it must not be called while the caller holds `mutex`; `std::mutex`
    // is not recursive.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return outcomes.size();
    }
};

// JSON text passes through unchanged, while a failure's value is dumped, so an error string shows
// up quoted: `error "invalid args ..."`. For bytes the content is dropped.
std::string outcome_text(const InvokeResponse& response) {
    if (const auto* text = std::get_if<JsonText>(&response))
        return "ok " + text->text;
    if (const auto* failure = std::get_if<InvokeFailure>(&response))
        return "error " + failure->value.dump();
    return "bytes";
}

// Calls `command` of `set` as the gate would; the answer lands in `answers`.
void dispatch(const CommandSet& set, const std::string& command, InvokeBody body,
              std::shared_ptr<Answers> answers, ChannelRoute channels = {}) {
    CommandCall call;
    call.webview_label = "main";
    call.window_label = "main";
    call.command = command;
    // As the wire delivers it: non-negative integers parse as unsigned.
    if (auto* value = std::get_if<json>(&body))
        *value = json::parse(value->dump());
    call.body = std::move(body);
    call.channels = std::move(channels);
    // The handler keeps its own shared pointer to `answers`, so an answer that arrives late from
    // another thread still has a live place to go.
    InvokeResponder responder("plugin:test|" + command, [answers](InvokeResponse response) {
        std::lock_guard lock(answers->mutex);
        answers->outcomes.push_back(outcome_text(response));
        answers->threads.push_back(std::this_thread::get_id());
    });
    // `at` throws for a name that isn't in the set, so a misspelled command fails the test instead
    // of passing without an answer.
    set.commands.at(command)(std::move(call), CommandCompletion(std::move(responder)));
}

// Three arguments, the first optional; the body answers their values.
CommandSet recording_set(std::shared_ptr<int> body_runs) {
    // The counter is a plain int; that works because the command runs immediately, on the thread
    // that dispatches it.
    CommandSet set{"test", {}};
    // Types and keys pair up by position: `name` is the optional string, `count` the u32 and
    // `flag` the boolean. The body's parameters follow the same order.
    set.add("mixed", Args<std::optional<std::string>, std::uint32_t, bool>{"name", "count", "flag"},
            Runs::immediately,
            [body_runs](const CommandCall&, std::optional<std::string> name, std::uint32_t count,
                        bool flag) -> CommandResult {
                ++*body_runs;
                // An absent name is answered as null, so `count` 1 and `flag` false without a name
                // give `[null,1,false]`.
                return json_result(json::array({name ? json(*name) : json(nullptr), count, flag}));
            });
    return set;
}

struct OrderCase {
    const char* name;
    InvokeBody body;
    std::string outcome;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

// Several bodies hold more than one mistake, to show which is reported. In
// `optional_wrong_type_reported_first`, `name` is 5, `count` is text and `flag` is missing, yet
// the answer speaks of `name` alone. Being optional excuses absence and null, not a wrong type.
const OrderCase kOrderCases[] = {
    {"all_present", json{{"name", "x"}, {"count", 1}, {"flag", true}}, R"(ok ["x",1,true])"},
    {"optional_absent", json{{"count", 1}, {"flag", false}}, "ok [null,1,false]"},
    {"optional_null", json{{"name", nullptr}, {"count", 1}, {"flag", false}}, "ok [null,1,false]"},
    {"optional_wrong_type_reported_first", json{{"name", 5}, {"count", "x"}},
     R"(error "invalid args `name` for command `mixed`: invalid type: integer `5`, expected a string")"},
    {"first_failing_required_wins", json{{"count", "x"}, {"flag", "y"}},
     R"(error "invalid args `count` for command `mixed`: invalid type: string \"x\", expected u32")"},
    {"missing_after_valid", json{{"count", 1}},
     R"(error "invalid args `flag` for command `mixed`: command mixed missing required key flag")"},
    // The optional first argument reads as absent; the required one after it
    // cannot be read from bytes.
    {"raw_bytes_body", RawBytes{1, 2},
     R"(error "invalid args `count` for command `mixed`: command mixed expected a value for key )"
     R"(count but the IPC call used a bytes payload")"},
    {"body_not_an_object", json::array({1}),
     R"(error "invalid args `count` for command `mixed`: command mixed missing required key count")"},
};

class DeclaredArguments : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DeclaredArguments, ReadInOrderAndStopAtTheFirstFailure) {
    auto body_runs = std::make_shared<int>(0);
    const CommandSet set = recording_set(body_runs);
    auto answers = std::make_shared<Answers>();
    dispatch(set, "mixed", GetParam().body, answers);
    EXPECT_EQ(answers->outcomes, std::vector<std::string>{GetParam().outcome});
    // The body runs once when all arguments convert and not at all after a failure.
    EXPECT_EQ(*body_runs, GetParam().outcome.starts_with("ok ") ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredArguments, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChannelCase {
    const char* name;
    json body;
    std::string outcome;
    // Stays empty for the failing cases: without a converted channel there is neither a message
    // nor an `end`.
    std::vector<std::string> scripts;
};
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

// With `count` 2 the body sends 0 and 1 at indices 0 and 1, and the end follows at index 2. The
// text `9` fails for want of the `__CHANNEL__:` prefix, although it is a valid number.
const ChannelCase kChannelCases[] = {
    {"sends_then_ends",
     {{"onEvent", "__CHANNEL__:9"}, {"count", 2}},
     "ok null",
     {"window.__QUARN_INTERNALS__.runCallback(9, { message: 0, index: 0 })",
      "window.__QUARN_INTERNALS__.runCallback(9, { message: 1, index: 1 })",
      "window.__QUARN_INTERNALS__.runCallback(9, { end: true, index: 2 })"}},
    {"bad_channel_text",
     {{"onEvent", "9"}, {"count", 2}},
     R"(error "invalid args `onEvent` for command `stream`: invalid channel string")",
     {}},
    {"channel_absent",
     {{"count", 2}},
     R"(error "invalid args `onEvent` for command `stream`: command stream missing required key onEvent")",
     {}},
};

class DeclaredChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(DeclaredChannel, DeliversToTheCallingWebview) {
    CommandSet set{"test", {}};
    // The body takes the channel by value and so owns it; letting go of it after the loop is what
    // sends the `end` script.
    set.add("stream", Args<Channel, std::uint32_t>{"onEvent", "count"}, Runs::immediately,
            [](const CommandCall&, Channel channel, std::uint32_t count) -> CommandResult {
                for (std::uint32_t i = 0; i < count; ++i)
                    channel.send_json(i);
                return json_result(nullptr);
            });
    auto webviews = std::make_shared<testing::FakeWebviews>();
    auto answers = std::make_shared<Answers>();
    // The route carries the label `main` and the same fake webviews that are inspected below, so
    // the scripts can be read after the channel has closed.
    dispatch(set, "stream", GetParam().body, answers,
             {webviews, std::make_shared<DataQueue>(), "main"});
    EXPECT_EQ(answers->outcomes, std::vector<std::string>{GetParam().outcome});
    EXPECT_EQ(webviews->scripts(), GetParam().scripts);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredChannel, ::testing::ValuesIn(kChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where each kind of declared body runs, and that it answers exactly once.
class DeclaredRuns : public ::testing::Test {
  protected:
    DeclaredRuns() {
        for (const Runs runs : {Runs::immediately, Runs::on_task_runtime, Runs::on_main_thread}) {
            // One body is registered under three names, so the tests differ in where it runs and
            // in nothing else. It captures a copy of the `ran_on_` pointer rather than `this`, so
            // a body on a worker doesn't depend on the fixture being alive.
            set_.add(name_of(runs), Args<std::uint32_t>{"n"}, runs,
                     [ran_on = ran_on_](const CommandCall&, std::uint32_t n) -> CommandResult {
                         std::lock_guard lock(ran_on->mutex);
                         ran_on->threads.push_back(std::this_thread::get_id());
                         // Answering `n + 1` shows that the argument reached the body: 1 in gives
                         // `ok 2` out.
                         return json_result(n + 1);
                     });
        }
    }

    // These texts serve as command names in the set, so they have to differ: registering a name
    // twice aborts.
    static std::string name_of(Runs runs) {
        switch (runs) {
            case Runs::immediately:
                return "immediately";
            case Runs::on_task_runtime:
                return "on_task_runtime";
            case Runs::on_main_thread:
                return "on_main_thread";
        }
        return "";
    }

    // Iterates the default main context until `answers` holds `count`
    // answers or five seconds pass; then a little longer, so that a second
    // answer would have time to show.
    static void iterate_until(Answers& answers, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // With a `count` of 0 this loop is skipped at once, and just the extra rounds below are
        // run.
        while (answers.count() < count && std::chrono::steady_clock::now() < deadline) {
            // The iteration doesn't block, so the deadline is checked regularly; the short sleep
            // keeps the loop from spinning while nothing is ready.
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Twenty rounds with a pause of at least one millisecond, each first draining whatever the
        // main context has ready.
        for (int i = 0; i < 20; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Records where bodies ran, apart from `Answers`, which records where the answers were given.
    // The tests compare the two.
    struct Threads {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
    };

    std::shared_ptr<Threads> ran_on_ = std::make_shared<Threads>();
    CommandSet set_{"test", {}};
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
    // Taken while the fixture is built, on the thread that also runs the test body and iterates
    // the main context. It therefore stands for the main thread in the comparisons.
    const std::thread::id test_thread_ = std::this_thread::get_id();
};

TEST_F(DeclaredRuns, ImmediatelyAnswersBeforeTheHandlerReturns) {
    dispatch(set_, "immediately", json{{"n", 1}}, answers_);
    // Read straight after the dispatch, with no loop iteration in between, so a postponed answer
    // would show up as an empty list.
    EXPECT_EQ(answers_->outcomes, std::vector<std::string>{"ok 2"});
    EXPECT_EQ(ran_on_->threads, std::vector<std::thread::id>{test_thread_});
}

TEST_F(DeclaredRuns, OnTaskRuntimeAnswersOnceFromAWorker) {
    dispatch(set_, "on_task_runtime", json{{"n", 1}}, answers_);
    iterate_until(*answers_, 1);
    // Held to the end of the test, so the lists are read directly here; calling `count()` would
    // lock the same mutex again.
    std::lock_guard lock(answers_->mutex);
    EXPECT_EQ(answers_->outcomes, std::vector<std::string>{"ok 2"});
    ASSERT_EQ(ran_on_->threads.size(), 1u);
    // The body ran off the test thread, and the next check shows that the answer was given on that
    // same worker instead of being handed back to the main loop.
    EXPECT_NE(ran_on_->threads[0], test_thread_);
    EXPECT_EQ(answers_->threads, ran_on_->threads);
}

TEST_F(DeclaredRuns, OnMainThreadFromAnotherThreadWaitsForTheLoop) {
    std::thread dispatcher([this] { dispatch(set_, "on_main_thread", json{{"n", 1}}, answers_); });
    // Once joined, the handler has returned. The body can then only be waiting for the main
    // context, which nobody has iterated yet.
    dispatcher.join();
    EXPECT_EQ(answers_->count(), 0u) << "answered before the main loop ran";
    iterate_until(*answers_, 1);
    std::lock_guard lock(answers_->mutex);
    EXPECT_EQ(answers_->outcomes, std::vector<std::string>{"ok 2"});
    // Iterating the context on the test thread is what runs the body, so both the body and its
    // answer belong to that thread and not to the dispatcher.
    EXPECT_EQ(ran_on_->threads, std::vector<std::thread::id>{test_thread_});
    EXPECT_EQ(answers_->threads, std::vector<std::thread::id>{test_thread_});
}

TEST_F(DeclaredRuns, OnMainThreadDispatchedThereRunsInline) {
    dispatch(set_, "on_main_thread", json{{"n", 1}}, answers_);
    // Checked before the loop is touched, which proves that the body ran inside the dispatch.
    EXPECT_EQ(answers_->outcomes, std::vector<std::string>{"ok 2"});
    // The answer is already there, so this just gives a wrongly queued second run the time to
    // appear before the count is checked again.
    iterate_until(*answers_, 1);
    EXPECT_EQ(answers_->count(), 1u);
}

// A conversion failure never reaches the body, whatever its kind, and is
// answered on the dispatching thread before the handler returns.
TEST_F(DeclaredRuns, ArgumentFailuresAnswerAtOnce) {
    for (const Runs runs : {Runs::immediately, Runs::on_task_runtime, Runs::on_main_thread}) {
        // A fresh record for each kind, so an answer can't be mistaken for one from an earlier
        // round.
        auto answers = std::make_shared<Answers>();
        std::thread::id dispatched_on;
        std::thread dispatcher([&] {
            dispatched_on = std::this_thread::get_id();
            dispatch(set_, name_of(runs), json{{"n", "one"}}, answers);
        });
        dispatcher.join();
        // The main context hasn't been iterated since the dispatch, so an answer that waited for
        // the loop would be missing here, even for the main-thread kind.
        EXPECT_EQ(
            answers->outcomes,
            std::vector<std::string>{"error \"invalid args `n` for command `" + name_of(runs) +
                                     "`: invalid type: string \\\"one\\\", expected u32\""})
            << name_of(runs);
        // The failure is answered on the dispatching thread for all three kinds, including the two
        // whose bodies would have run elsewhere.
        EXPECT_EQ(answers->threads, std::vector<std::thread::id>{dispatched_on}) << name_of(runs);
    }
    // No dispatch here writes to `answers_`, and a count of 0 skips the wait. What remains are the
    // extra rounds, in which a body queued by mistake would run and leave its thread in `ran_on_`.
    iterate_until(*answers_, 0);
    EXPECT_TRUE(ran_on_->threads.empty());
}

// Kept as a function because the bare comma in `set{"test", {}}` would split the arguments of
// `EXPECT_DEATH`.
void add_twice(const std::string& name) {
    CommandSet set{"test", {}};
    for (int i = 0; i < 2; ++i)
        set.add(name, Runs::immediately,
                [](const CommandCall&) -> CommandResult { return json_result(nullptr); });
}

// What a declaration tells the bridge reference: its keys in order with
// their readers' forms and how each must be given, where it runs, and what
// the command adds about itself.
TEST(CommandDeclarations, RecordTheDeclaredArgumentsAndWhatTheCommandAdds) {
    CommandSet set{"test", {}};
    // `std::optional` and `Nullable` both reach the body as a `std::optional`, but they are
    // declared differently: the first as optional, the second as nullable. `add` returns something
    // that the answer and error texts can be chained onto.
    set.add("stream",
            Args<std::optional<std::string>, Nullable<std::uint32_t>, Channel, bool>{
                "name", "limit", "onEvent", "flag"},
            Runs::on_task_runtime,
            [](const CommandCall&, std::optional<std::string>, std::optional<std::uint32_t>,
               const Channel&, bool) -> CommandResult { return json_result(nullptr); })
        .answers("null")
        .fails_with({"first", "second"});
    // A ready-made handler comes without an `Args` list, so the set can't know its keys.
    set.add("by_hand",
            immediate([](const CommandCall&) -> CommandResult { return json_result(nullptr); }));

    const CommandDeclaration& stream = set.declarations.at("stream");
    EXPECT_TRUE(stream.arguments_declared);
    EXPECT_EQ(stream.runs, Runs::on_task_runtime);
    // Must hold before the loop and the checks below index the arguments.
    ASSERT_EQ(stream.arguments.size(), 4U);
    const struct {
        std::string_view key, form;
        Presence presence;
    } expected[] = {{"name", "string", Presence::optional},
                    {"limit", "u32", Presence::nullable},
                    {"onEvent", "channel", Presence::required},
                    {"flag", "boolean", Presence::required}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stream.arguments[i].key, expected[i].key) << i;
        EXPECT_EQ(stream.arguments[i].form, expected[i].form) << i;
        EXPECT_EQ(stream.arguments[i].presence, expected[i].presence) << i;
    }
    // A reader's own fixed texts go with its argument: the channel's here,
    // none for the plain readers.
    EXPECT_EQ(std::vector<std::string_view>(stream.arguments[2].reasons.begin(),
                                            stream.arguments[2].reasons.end()),
              (std::vector<std::string_view>{"invalid channel string", "invalid channel ID"}));
    EXPECT_TRUE(stream.arguments[0].reasons.empty());
    EXPECT_EQ(stream.answer, "null");
    EXPECT_EQ(stream.errors, (std::vector<std::string>{"first", "second"}));

    const CommandDeclaration& by_hand = set.declarations.at("by_hand");
    // This flag separates a command whose arguments are unknown from one declared to take none;
    // the empty list alone couldn't tell them apart.
    EXPECT_FALSE(by_hand.arguments_declared);
    EXPECT_TRUE(by_hand.arguments.empty());
    // Commands added by hand get a declaration too, so the two maps stay equal in size.
    EXPECT_EQ(set.declarations.size(), set.commands.size());
}

TEST(DeclaredCommandDeathTest, ACommandNameTwiceAborts) {
    // The message names both the command and its set, so the duplicate can be found from the abort
    // alone.
    EXPECT_DEATH(add_twice("a"), "The command a of the set test is registered twice");
}

}  // namespace
}  // namespace brelq::bridge
