// The scheme transport without WebKit: a SchemeRequest becomes an invoke
// request (every failure text, in order), and answers carry their headers.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acl/authority.h"
#include "bridge/channel_command.h"
#include "bridge/ipc_scheme.h"
#include "fake_webviews.h"
#include "granted_events.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The path is percent-encoded: %3A is ':' and %7C is '|', so the command decodes to
// plugin:window|start_dragging, the name the complete_json_request case expects.
constexpr const char* kUri = "ipc://localhost/plugin%3Awindow%7Cstart_dragging";

// A POST as the page's request sender makes it, minus what a case removes.
SchemeRequest post(std::string body = "{}") {
    // Exactly five headers are set, and complete_json_request counts them, so a header added here
    // must be added to that count too. Callback 11 and error 12 differ so that a parse which
    // swapped them would fail.
    SchemeRequest request;
    request.method = "POST";
    request.uri = kUri;
    add_request_header(request.headers, "Content-Type", "application/json");
    add_request_header(request.headers, "Quarn-Invoke-Key", "key");
    add_request_header(request.headers, "Origin", "http://127.0.0.1:8080");
    add_request_header(request.headers, "Quarn-Callback", "11");
    add_request_header(request.headers, "Quarn-Error", "12");
    // The bytes go straight into body. The test that counts reads clears them again and supplies
    // unread_body instead.
    request.body.assign(body.begin(), body.end());
    return request;
}

// The body as the command will get it.
json body_value(const InvokeRequest& r) {
    // A JSON body arrives as checked text and is only turned into a value here. If reading fails,
    // the null returned makes the caller's comparison fail too, instead of dereferencing an empty
    // result.
    auto body = read_body(r.body);
    EXPECT_TRUE(body);
    return body ? std::get<json>(*body) : json();
}

struct ParseCase {
    const char* name;
    // Applied to a fresh, valid post() before the parse, so a row states only what differs from a
    // good request.
    std::function<void(SchemeRequest&)> change;
    // The failure text, or nothing when the parse succeeds.
    std::optional<std::string> failure;
    // Rows that expect success must set this, because the test asserts that it is callable.
    // Failure rows leave it null, as the test returns before using it.
    std::function<void(const InvokeRequest&)> check = nullptr;
};

// Replaces the value post() set, under the lower-case key the header map uses. Adding a second
// entry under the mixed-case name would leave the original value in place.
void set_header(SchemeRequest& r, const char* name, std::string value) {
    r.headers.insert_or_assign(to_lower_ascii(name), std::move(value));
}
// Erasing by key does nothing when the header is absent, so the name must match one that post()
// sets for the case to mean anything.
void drop_header(SchemeRequest& r, const char* name) {
    r.headers.erase(to_lower_ascii(name));
}
// Changes the bytes only. The Content-Type stays as it was, so by default the new body is still
// checked as JSON.
void set_body(SchemeRequest& r, std::string_view body) {
    r.body.assign(body.begin(), body.end());
}

// Many failure rows break one thing, and the rows about order break two, where the text expected
// shows which check runs first. The number rows sit on the edges of an unsigned 32-bit value:
// 4294967295 is accepted, 4294967296 is not.
const ParseCase kParseCases[] = {
    {"complete_json_request", [](SchemeRequest&) {}, std::nullopt,
     [](const InvokeRequest& r) {
         EXPECT_EQ(r.webview_label, "main");
         EXPECT_EQ(r.cmd, "plugin:window|start_dragging");
         EXPECT_EQ(r.callback, 11u);
         EXPECT_EQ(r.error, 12u);
         EXPECT_EQ(r.url.text, "http://127.0.0.1:8080");
         EXPECT_EQ(r.invoke_key, "key");
         // An object is expected because post() sends "{}"; body_value parses the text that the
         // request carries.
         EXPECT_EQ(body_value(r), json::object());
         // Every request header travels with the request.
         EXPECT_EQ(r.headers.size(), 5u);
         EXPECT_EQ(r.headers.at("quarn-callback"), "11");
     }},
    {"key_is_checked_before_origin",
     [](SchemeRequest& r) {
         // Key and origin are both missing, so either check could fail. Getting the key's text
         // proves that it runs before the origin's.
         drop_header(r, "Quarn-Invoke-Key");
         drop_header(r, "Origin");
     },
     "missing Quarn-Invoke-Key header"},
    {"key_not_plain_ascii",
     [](SchemeRequest& r) { set_header(r, "Quarn-Invoke-Key", "k\xc3\xa9y"); },
     "Quarn invoke key header value must be a string"},
    {"missing_origin", [](SchemeRequest& r) { drop_header(r, "Origin"); }, "missing Origin header"},
    {"origin_not_plain_ascii",
     [](SchemeRequest& r) { set_header(r, "Origin", "http://b\xc3\xa9.test"); },
     "Origin header value must be a string"},
    {"opaque_origin_is_not_a_url", [](SchemeRequest& r) { set_header(r, "Origin", "null"); },
     "Origin header is not a valid URL"},
    {"http_origin_without_host", [](SchemeRequest& r) { set_header(r, "Origin", "http://"); },
     "Origin header is not a valid URL"},
    {"missing_callback", [](SchemeRequest& r) { drop_header(r, "Quarn-Callback"); },
     "missing Quarn-Callback header"},
    {"callback_not_plain_ascii",
     [](SchemeRequest& r) { set_header(r, "Quarn-Callback", "\xc3\xa9"); },
     "Quarn callback header value must be a string"},
    {"callback_negative", [](SchemeRequest& r) { set_header(r, "Quarn-Callback", "-1"); },
     "Quarn callback header value must be a numeric string"},
    {"callback_one_past_u32",
     [](SchemeRequest& r) { set_header(r, "Quarn-Callback", "4294967296"); },
     "Quarn callback header value must be a numeric string"},
    {"callback_empty", [](SchemeRequest& r) { set_header(r, "Quarn-Callback", ""); },
     "Quarn callback header value must be a numeric string"},
    {"callback_with_plus", [](SchemeRequest& r) { set_header(r, "Quarn-Callback", "+7"); },
     std::nullopt, [](const InvokeRequest& r) { EXPECT_EQ(r.callback, 7u); }},
    {"callback_largest_u32",
     [](SchemeRequest& r) { set_header(r, "Quarn-Callback", "4294967295"); }, std::nullopt,
     [](const InvokeRequest& r) { EXPECT_EQ(r.callback, 4294967295u); }},
    {"callback_checked_before_error",
     [](SchemeRequest& r) {
         // With both numbers missing, the failure names the callback, which fixes the order of the
         // two checks.
         drop_header(r, "Quarn-Callback");
         drop_header(r, "Quarn-Error");
     },
     "missing Quarn-Callback header"},
    {"missing_error", [](SchemeRequest& r) { drop_header(r, "Quarn-Error"); },
     "missing Quarn-Error header"},
    {"error_not_plain_ascii", [](SchemeRequest& r) { set_header(r, "Quarn-Error", "\x80"); },
     "Quarn error header value must be a string"},
    {"error_not_a_number", [](SchemeRequest& r) { set_header(r, "Quarn-Error", "1e3"); },
     "Quarn error header value must be a numeric string"},
    {"json_with_charset_is_not_implemented",
     [](SchemeRequest& r) { set_header(r, "Content-Type", "application/json; charset=utf-8"); },
     "content type application/json; charset=utf-8 is not implemented"},
    {"any_type_is_a_media_type_but_not_implemented",
     [](SchemeRequest& r) { set_header(r, "Content-Type", "*/*"); },
     "content type */* is not implemented"},
    {"text_plain_is_not_implemented",
     [](SchemeRequest& r) { set_header(r, "Content-Type", "text/plain"); },
     "content type text/plain is not implemented"},
    {"unparsable_content_type", [](SchemeRequest& r) { set_header(r, "Content-Type", "json"); },
     "unknown content type"},
    {"content_type_is_checked_before_the_key",
     [](SchemeRequest& r) {
         // "application/" has no subtype and so is no media type. The key is missing as well, yet
         // the content type is what gets reported.
         set_header(r, "Content-Type", "application/");
         drop_header(r, "Quarn-Invoke-Key");
     },
     "unknown content type"},
    {"no_content_type_means_raw_bytes",
     [](SchemeRequest& r) {
         // The body is malformed JSON on purpose: if a missing type were treated as JSON, this
         // parse would fail instead of returning the bytes.
         drop_header(r, "Content-Type");
         set_body(r, "{not json");
     },
     std::nullopt,
     [](const InvokeRequest& r) {
         // std::get throws if the body holds another alternative, so this line checks the kind of
         // body as well as its nine bytes.
         EXPECT_EQ(std::get<RawBytes>(r.body),
                   RawBytes({'{', 'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}));
     }},
    {"non_ascii_content_type_means_raw_bytes",
     [](SchemeRequest& r) { set_header(r, "Content-Type", "application/j\xc3\xa9son"); },
     std::nullopt,
     [](const InvokeRequest& r) { EXPECT_TRUE(std::holds_alternative<RawBytes>(r.body)); }},
    {"octet_stream_keeps_the_bytes",
     [](SchemeRequest& r) {
         // 0 would end a C string and 255 never occurs in UTF-8, so a detour through text would be
         // likely to damage these three bytes.
         set_header(r, "Content-Type", "application/octet-stream");
         r.body = {0, 255, 7};
     },
     std::nullopt,
     [](const InvokeRequest& r) {
         EXPECT_EQ(std::get<RawBytes>(r.body), RawBytes({0, 255, 7}));
     }},
    {"empty_json_body_is_an_empty_object", [](SchemeRequest& r) { r.body.clear(); }, std::nullopt,
     [](const InvokeRequest& r) { EXPECT_EQ(std::get<json>(r.body), json::object()); }},
    {"json_body_is_checked_and_read_later",
     [](SchemeRequest& r) { set_body(r, R"({"a":[1,"b"]})"); }, std::nullopt,
     [](const InvokeRequest& r) {
         // The request keeps the original bytes as CheckedJsonText, and the value is built only
         // when read_body is called. Both halves are checked: the text is unchanged, and it parses
         // to the same value.
         const std::string text = R"({"a":[1,"b"]})";
         EXPECT_EQ(std::get<CheckedJsonText>(r.body).text, RawBytes(text.begin(), text.end()));
         EXPECT_EQ(body_value(r), json::parse(text));
     }},
    {"json_parse_error_has_its_position",
     [](SchemeRequest& r) { set_body(r, "{\n  \"a\": tru }"); },
     "syntax error while parsing value - invalid literal; last read: '\"a\": tru ' at line 2 "
     "column 11"},
    {"media_type_compares_without_case",
     [](SchemeRequest& r) { set_header(r, "Content-Type", "Application/JSON"); }, std::nullopt,
     [](const InvokeRequest& r) { EXPECT_TRUE(std::holds_alternative<CheckedJsonText>(r.body)); }},
    {"command_ignores_query_and_decodes_bad_utf8",
     [](SchemeRequest& r) { r.uri = "ipc://localhost/a%FFb%2?x=%41"; }, std::nullopt,
     [](const InvokeRequest& r) {
         // %FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The cut-off escape %2
         // stays as written and the query is dropped. The literal is split because a 'b' directly
         // after \xbd would be read as another hex digit.
         EXPECT_EQ(r.cmd,
                   "a\xef\xbf\xbd"
                   "b%2");
     }},
    {"header_names_in_any_case",
     [](SchemeRequest& r) {
         // The original value 12 is removed first, so the 3 that is checked can only come from the
         // upper-case name.
         drop_header(r, "Quarn-Error");
         add_request_header(r.headers, "QUARN-ERROR", "3");
     },
     std::nullopt, [](const InvokeRequest& r) { EXPECT_EQ(r.error, 3u); }},
};

// Holds no state of its own: each case builds its request inside the test body.
class SchemeRequestParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SchemeRequestParse, GivesTheRequestOrTheFirstFailure) {
    const ParseCase& c = GetParam();
    // A new request for each case keeps one row's changes from reaching the next, and the parse
    // consumes it by move.
    SchemeRequest request = post();
    c.change(request);
    auto parsed = parse_scheme_request("main", std::move(request));
    // The whole text is compared, not a part of it, since the handler sends these texts to the
    // page as the body of a 500 answer.
    if (c.failure) {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), *c.failure);
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    // Calling an empty std::function throws. Asserting first turns a success row that lacks a
    // check into a plain test failure.
    ASSERT_TRUE(c.check);
    c.check(*parsed);
}

// The row's name becomes part of the test's name, so names must be unique within the table and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SchemeRequestParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records only whether the text parses. What a request does with a parsed type is covered by
// kParseCases.
struct MediaTypeCase {
    const char* name;
    const char* text;
    bool parses;
};

const MediaTypeCase kMediaTypes[] = {
    {"plain", "application/json", true},
    {"any", "*/*", true},
    {"parameter", "application/json; charset=utf-8", true},
    {"quoted_parameter", "text/plain;a=\"x;y\"", true},
    {"empty_parameter", "application/json;", true},
    {"no_slash", "json", false},
    {"empty_subtype", "application/", false},
    {"space_in_type", "appli cation/json", false},
    {"parameter_without_value", "text/plain; charset", false},
    {"unterminated_quote", "text/plain; a=\"x", false},
};

class MediaTypes : public ::testing::TestWithParam<MediaTypeCase> {};

TEST_P(MediaTypes, ParseOrNot) {
    EXPECT_EQ(parse_media_type(GetParam().text).has_value(), GetParam().parses);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaTypes, ::testing::ValuesIn(kMediaTypes),
                         [](const auto& info) { return std::string(info.param.name); });

// Copying into a vector keeps the order of iteration, so comparisons cover the order and number of
// headers as well as their values.
Headers headers_of(const SchemeResponse& response) {
    return Headers(response.headers.begin(), response.headers.end());
}

std::string body_of(const SchemeResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

// The answer is made by a function so that it is built while the test runs, not when the static
// table is initialized.
struct AnswerCase {
    const char* name;
    std::function<SchemeResponse()> make;
    std::uint16_t status;
    Headers headers;
    std::string body;
};

// Answers to an invoke have status 200 whether the command succeeded or failed; quarn-response
// tells the two apart. Text and OPTIONS answers carry no quarn-response, and every row expects the
// same two CORS headers at the end.
const AnswerCase kAnswers[] = {
    {"success_with_json_text",
     [] { return invoke_answer(JsonText{R"({"a":1})"}); },
     200,
     {{"quarn-response", "ok"},
      {"content-type", "application/json"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     R"({"a":1})"},
    {"success_with_raw_bytes",
     [] {
         // The kind of result selects the content type: RawBytes gives application/octet-stream
         // and the bytes unquoted, JsonText gives application/json.
         return invoke_answer(RawBytes{'r', 'a', 'w'});
     },
     200,
     {{"quarn-response", "ok"},
      {"content-type", "application/octet-stream"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     "raw"},
    {"refusal_is_a_json_string",
     [] {
         // A refusal's text is encoded as a JSON string, which is why the expected body includes
         // the quotation marks.
         return invoke_answer(refusal("Command plugin:window|start_dragging not allowed by ACL"));
     },
     200,
     {{"quarn-response", "error"},
      {"content-type", "application/json"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     R"("Command plugin:window|start_dragging not allowed by ACL")"},
    {"failure_with_an_object",
     [] {
         // The inner braces are one key and value pair, which nlohmann::json reads as the object
         // {"code":3} and not as an array.
         return invoke_answer(InvokeFailure{json{{"code", 3}}});
     },
     200,
     {{"quarn-response", "error"},
      {"content-type", "application/json"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     R"({"code":3})"},
    {"options",
     [] { return options_answer(); },
     200,
     {{"access-control-allow-headers", "*"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     ""},
    {"text_failure",
     [] { return text_answer(500, "missing Origin header"); },
     500,
     {{"content-type", "text/plain"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     "missing Origin header"},
    {"cors_headers_replace_earlier_values",
     [] {
         // Both CORS names are already present, in different letter case, with X-Other between
         // them. Afterwards each appears once with its new value and x-other comes first, so the
         // old entries are gone and the new ones stand at the end.
         SchemeResponse r;
         r.headers.insert("Access-Control-Allow-Origin", "https://brelq.app");
         r.headers.insert("X-Other", "1");
         r.headers.insert("access-control-expose-headers", "X-Other");
         set_cors_headers(r);
         return r;
     },
     200,
     {{"x-other", "1"},
      {"access-control-allow-origin", "*"},
      {"access-control-expose-headers", "Quarn-Response"}},
     ""},
};

// Stateless as well: each row makes its own response.
class SchemeAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SchemeAnswers, CarryStatusHeadersAndBody) {
    const SchemeResponse response = GetParam().make();
    EXPECT_EQ(response.status, GetParam().status);
    // An exact comparison of lists: a missing, extra, repeated or reordered header fails the case.
    EXPECT_EQ(headers_of(response), GetParam().headers);
    EXPECT_EQ(body_of(response), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemeAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler's own steps, with a gate whose authority grants nothing.
class SchemeHandling : public ::testing::Test {
  protected:
    // The default member initializers have run by now, so webviews_ and data_ exist before they
    // are handed out. The key given to the gate must equal the one post() sends, or requests from
    // these tests would be dropped without an answer.
    SchemeHandling() {
        webviews_->add("main", "https://brelq.app/app/");
        auto commands = std::make_shared<CommandRegistry>();
        // The channel commands and the fixture share one DataQueue, so a test can push data
        // directly and then fetch it through a request.
        commands->add(channel_command_set(data_));
        gate_ =
            std::make_unique<Gate>(Gate::Setup{"key", &authority_, commands, webviews_, data_, {}});
    }

    // The answers given for `request`, in order.
    std::vector<SchemeResponse> serve(std::string label, SchemeRequest request) {
        // The callback captures this local by reference, so it has to run before serve returns.
        // Collecting into a vector lets a test tell no answer from one, and one from several.
        std::vector<SchemeResponse> answers;
        serve_ipc_scheme_request(*gate_, std::move(label), std::move(request),
                                 [&](SchemeResponse r) { answers.push_back(std::move(r)); });
        return answers;
    }

    // The gate is given a plain pointer to authority_. Members are destroyed in reverse order, so
    // gate_ must stay declared after authority_.
    acl::Authority authority_{acl::ResolvedTables{}};
    std::shared_ptr<testing::FakeWebviews> webviews_ = std::make_shared<testing::FakeWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
    std::unique_ptr<Gate> gate_;
};

struct HandlingCase {
    const char* name;
    const char* method;
    const char* label;
    std::function<void(SchemeRequest&)> change;
    std::uint16_t status;
    // Empty means the header must be absent, not that its value is ignored.
    std::optional<std::string> quarn_response;
    std::string body;
};

// Requests that fail before the gate get 405 or 500 with plain text and no Quarn-Response; the
// gate's and the command's own failures come as 200 with "error". In channel_fetch_is_exempt the
// authority grants nothing, yet the text is about the missing channel id and not about the ACL, so
// the command was reached.
const HandlingCase kHandling[] = {
    {"options_needs_nothing_else", "OPTIONS", "", [](SchemeRequest& r) { r.headers.clear(); }, 200,
     std::nullopt, ""},
    {"get_is_refused", "GET", "main", [](SchemeRequest&) {}, 405, std::nullopt,
     "only POST and OPTIONS are allowed"},
    {"put_is_refused", "PUT", "main", [](SchemeRequest&) {}, 405, std::nullopt,
     "only POST and OPTIONS are allowed"},
    {"unknown_web_view", "POST", "ghost", [](SchemeRequest&) {}, 500, std::nullopt,
     "failed to acquire webview reference"},
    {"untagged_web_view", "POST", "", [](SchemeRequest&) {}, 500, std::nullopt,
     "failed to acquire webview reference"},
    {"parse_failure", "POST", "main", [](SchemeRequest& r) { r.headers.clear(); }, 500,
     std::nullopt, "missing Quarn-Invoke-Key header"},
    {"refused_by_the_gate", "POST", "main", [](SchemeRequest&) {}, 200, "error",
     R"("Command plugin:window|start_dragging not allowed by ACL")"},
    {"channel_fetch_is_exempt", "POST", "main",
     [](SchemeRequest& r) { r.uri = "ipc://localhost/plugin%3A__QUARN_CHANNEL__%7Cfetch"; }, 200,
     "error", R"("missing channel id header")"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one SchemeHandling already has.
class SchemeHandlingCases : public SchemeHandling,
                            public ::testing::WithParamInterface<HandlingCase> {};

TEST_P(SchemeHandlingCases, AnswersOnce) {
    const HandlingCase& c = GetParam();
    SchemeRequest request = post();
    // The method is set before change runs, so a row's function sees the request as it will be
    // sent, apart from its own edits.
    request.method = c.method;
    c.change(request);
    const auto answers = serve(c.label, std::move(request));
    // Stops here when the count is wrong, because the lines below index the first answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_EQ(body_of(answers[0]), c.body);
    // get returns a null pointer for an absent header. Mapping that to an empty optional lets one
    // comparison cover both absence and value.
    const std::string* quarn = answers[0].headers.get("Quarn-Response");
    EXPECT_EQ(quarn ? std::optional<std::string>(*quarn) : std::nullopt, c.quarn_response);
    // values lists every entry under the name, so a duplicated header fails here; browsers reject
    // more than one allowed origin.
    EXPECT_EQ(answers[0].headers.values("Access-Control-Allow-Origin"),
              std::vector<std::string_view>{"*"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemeHandlingCases, ::testing::ValuesIn(kHandling),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemeHandling, WrongInvokeKeyIsNeverAnswered) {
    SchemeRequest request = post();
    // Everything else in the request is valid, so the key alone decides. The page gets neither a
    // refusal nor an error text, just an empty list of answers.
    set_header(request, "Quarn-Invoke-Key", "not-the-key");
    EXPECT_TRUE(serve("main", std::move(request)).empty());
}

// The body waits in WebKit's stream until the parse reaches it: a request
// refused on its headers, or dropped for a wrong key, is never read (a page
// could send hundreds of megabytes with it). With the right key the body is
// read once, and answered as before.
TEST_F(SchemeHandling, TheBodyIsReadOnlyForARequestThatGetsThatFar) {
    const struct {
        const char* name;
        const char* key;
        std::function<void(SchemeRequest&)> change;
        std::string body;
        // How often unread_body must be called: 0 when the headers or the key settle the matter, 1
        // when the parse gets to the body.
        std::size_t reads;
        std::optional<std::string> answer;  // none: no answer at all
    } cases[] = {
        {"wrong key", "not-the-key", [](SchemeRequest&) {}, "{}", 0, std::nullopt},
        {"wrong key, malformed body", "not-the-key", [](SchemeRequest&) {}, "{not json", 0,
         std::nullopt},
        {"wrong key, large raw body", "not-the-key",
         [](SchemeRequest& r) { set_header(r, "Content-Type", "application/octet-stream"); },
         std::string(1 << 20, 'x'), 0, std::nullopt},
        {"wrong key, missing origin: the headers come first", "not-the-key",
         [](SchemeRequest& r) { drop_header(r, "Origin"); }, "{}", 0, "missing Origin header"},
        {"wrong key, type not implemented: the headers come first", "not-the-key",
         [](SchemeRequest& r) { set_header(r, "Content-Type", "text/plain"); }, "{}", 0,
         "content type text/plain is not implemented"},
        {"right key, missing callback", "key",
         [](SchemeRequest& r) { drop_header(r, "Quarn-Callback"); }, "{}", 0,
         "missing Quarn-Callback header"},
        {"right key", "key", [](SchemeRequest&) {}, "{}", 1,
         R"("Command plugin:window|start_dragging not allowed by ACL")"},
        {"right key, malformed body", "key", [](SchemeRequest&) {}, "{not json", 1,
         "syntax error while parsing object key - invalid literal; last read: '{no'; expected "
         "string literal at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRequest request = post();
        // Emptied so that the bytes can reach the parse only through unread_body, where each read
        // is counted.
        request.body.clear();
        // Set before change, so a row could still override it.
        set_header(request, "Quarn-Invoke-Key", c.key);
        c.change(request);
        std::size_t reads = 0;
        // The counter is captured by reference to be read after serve returns, while the body is
        // copied into the function.
        request.unread_body = [&reads, body = c.body] {
            ++reads;
            return std::vector<std::uint8_t>(body.begin(), body.end());
        };
        const auto answers = serve("main", std::move(request));
        // Checked before the branch below, so that requests without an answer also prove that
        // their body was left unread.
        EXPECT_EQ(reads, c.reads);
        if (!c.answer) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(body_of(answers[0]), *c.answer);
    }
}

TEST_F(SchemeHandling, QueuedDataIsFetchedOnceAsStored) {
    const std::uint32_t id = data_->push(RawBytes{1, 2, 3});
    // Builds the request anew on each call because serve consumes it. The id travels in the
    // Quarn-Channel-Id header, not in the body.
    auto fetch = [&] {
        SchemeRequest request = post("null");
        request.uri = "ipc://localhost/plugin%3A__QUARN_CHANNEL__%7Cfetch";
        set_header(request, "Quarn-Channel-Id", std::to_string(id));
        return serve("main", std::move(request));
    };
    const auto first = fetch();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(*first[0].headers.get("quarn-response"), "ok");
    // The data was pushed as RawBytes, so it comes back as an octet stream and not as a JSON array
    // of numbers.
    EXPECT_EQ(*first[0].headers.get("content-type"), "application/octet-stream");
    EXPECT_EQ(first[0].body, RawBytes({1, 2, 3}));
    // The same id again: the first fetch took the entry out of the queue, so this one gets an
    // error as a JSON string.
    const auto second = fetch();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(body_of(second[0]), R"("data not found")");
}

// A body nested deeper than 128 levels is malformed and answered like any
// other: a payload that reached a command would be copied and written out by
// recursion, so a page could otherwise overflow the shell's stack with one
// emit.
struct BodyNestingCase {
    const char* name;
    std::size_t payload_arrays;  // around the event's payload
    bool accepted;
};

// GoogleTest finds this by the argument's type. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const BodyNestingCase& c, std::ostream* os) {
    *os << c.name;
}

// The command's arguments are one level already.
const BodyNestingCase kBodyNesting[] = {
    {"deepest_accepted", 127, true},
    {"one_level_too_deep", 128, false},
    {"hundred_thousand_levels", 100000, false},
};

// GrantedEvents provides a gate through which the ping event can be emitted, unlike
// SchemeHandling, whose authority grants nothing.
class NestedBodies : public testing::GrantedEvents,
                     public ::testing::TestWithParam<BodyNestingCase> {};

TEST_P(NestedBodies, BeyondTheLimitAreMalformedBodies) {
    const BodyNestingCase& c = GetParam();
    // The opening brace is level one, so 127 arrays reach exactly 128 levels and pass, while 128
    // arrays make 129 and fail.
    const std::string head = R"({"event":"ping","payload":)";
    const std::string payload = testing::nested_arrays(c.payload_arrays);
    SchemeRequest request = post(head + payload + "}");
    // Decodes to plugin:event|emit.
    request.uri = "ipc://localhost/plugin%3Aevent%7Cemit";
    set_header(request, "Origin", "https://brelq.app");
    std::vector<SchemeResponse> answers;
    serve_ipc_scheme_request(*gate_, "main", std::move(request),
                             [&](SchemeResponse r) { answers.push_back(std::move(r)); });
    ASSERT_EQ(answers.size(), 1u);
    if (c.accepted) {
        EXPECT_EQ(answers[0].status, 200);
        EXPECT_EQ(body_of(answers[0]), "null");
        // Exactly one script was run, and it equals the one built from the same payload, so the
        // nesting survived delivery.
        EXPECT_EQ(webviews_->scripts(), std::vector<std::string>{ping_delivery(payload)});
    } else {
        // Too much nesting counts as a parse failure, so the answer is a plain text 500. head is
        // 26 characters long, so the error is at column 26 + 128 = 154 for both rejected rows: the
        // parser stops there however many levels follow.
        EXPECT_EQ(answers[0].status, 500);
        EXPECT_EQ(*answers[0].headers.get("content-type"), "text/plain");
        // The 129th opening bracket is the 128th of the payload.
        EXPECT_EQ(body_of(answers[0]),
                  "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 128));
        // No script ran, so the event was not delivered.
        EXPECT_TRUE(webviews_->scripts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NestedBodies, ::testing::ValuesIn(kBodyNesting),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::bridge
