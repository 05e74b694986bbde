// The dispatch's two readers over libsoup and GIO objects, without WebKit's
// web views: header collection from SoupMessageHeaders and the body loop.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/scheme.h"

namespace brelq::bridge {
namespace {

// A body stream whose reads follow a script: each step returns that many
// bytes (at most what was asked) or, when empty, fails. Past the script,
// reads return 0.
struct ReadScript {
    // Consumed from the front, one step per read, so the test has to pass in a copy if it needs
    // the steps again.
    std::deque<std::optional<gsize>> steps;
    std::vector<gsize> requested;  // what each read asked for
};

}  // namespace
}  // namespace brelq::bridge

// The GObject macros declare C-style names such as scripted_stream_get_type, so the type sits in
// the global namespace and the surrounding one is closed and reopened around it.
G_BEGIN_DECLS
#define SCRIPTED_TYPE_STREAM (scripted_stream_get_type())
G_DECLARE_FINAL_TYPE(ScriptedStream, scripted_stream, SCRIPTED, STREAM, GInputStream)
G_END_DECLS

struct _ScriptedStream {
    // Must stay the first member: GObject casts between the parent and the derived type rely on
    // both starting at the same address.
    GInputStream parent;
    // Borrowed, not owned. GObject zero-fills a new instance, so this is null until the test sets
    // it, which must happen before the first read.
    brelq::bridge::ReadScript* script;
};

// Defines scripted_stream_get_type and refers to the class_init and init functions below by name,
// so both must exist.
G_DEFINE_TYPE(ScriptedStream, scripted_stream, G_TYPE_INPUT_STREAM)

static gssize scripted_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                                   GError** error) {
    auto& script = *SCRIPTED_STREAM(stream)->script;
    // Recorded before the check for an empty script, so the final read that returns 0 is counted
    // too.
    script.requested.push_back(count);
    if (script.steps.empty())
        return 0;
    // Copied, not referenced, because the next line removes the element.
    const std::optional<gsize> step = script.steps.front();
    script.steps.pop_front();
    if (!step) {
        // A GIO read reports failure by returning -1 with the error set.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "scripted read failure");
        return -1;
    }
    // Limited to count, as a larger step would write past the caller's buffer.
    const gsize n = std::min(*step, count);
    std::memset(buffer, 'x', n);
    return static_cast<gssize>(n);
}

static void scripted_stream_class_init(ScriptedStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = scripted_stream_read;
}

// Has nothing to set up, but G_DEFINE_TYPE requires it.
static void scripted_stream_init(ScriptedStream*) {}

namespace brelq::bridge {
namespace {

// The values repeat every 251 bytes, which does not divide 1024, so a chunk that is lost, repeated
// or swapped changes the result: byte 0 is 7 while byte 1024 is 125.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + 7) % 251);
    return bytes;
}

TEST(SchemeRequestBody, MemoryStreamDeliveredWhole) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"empty", 0},
        {"one byte", 1},
        {"one short of a read", 1023},
        {"exactly one read, ended by a read of zero", 1024},
        {"one past a read", 1025},
        {"reads of 1024, 1024 and 452", 2500},
        {"large, no upper limit", 3 * 1024 * 1024 + 17},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> sent = pattern(c.size);
        GUnique<GBytes> bytes(g_bytes_new(sent.data(), sent.size()));
        // adopt takes over the reference that the constructor returned, without adding another.
        auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        EXPECT_EQ(read_request_body(stream.get()), sent) << c.name;
    }
}

TEST(SchemeRequestBody, ReadsOneKilobyteAtATimeUntilTheEnd) {
    struct Case {
        const char* name;
        std::deque<std::optional<gsize>> steps;
        std::size_t body_size;
        std::size_t reads;
    };
    // The read count includes the one that ends the loop: 1024 + 10 + 1024 gives 2058 bytes in
    // three reads, and a fourth returns 0. After a failure no further read is made, so the last
    // 1024 of the two-full-reads row is never requested.
    const std::vector<Case> cases = {
        // A stream may return less than asked before its end: nothing is lost.
        {"short read then more data", {1024, 10, 1024}, 2058, 4},
        {"short first read", {300, 300, 0}, 600, 3},
        {"full reads then a zero read", {1024, 1024, 0}, 2048, 3},
        {"failure after a full read keeps the bytes before it", {1024, std::nullopt}, 1024, 2},
        {"failure after two full reads keeps both", {1024, 1024, std::nullopt, 1024}, 2048, 3},
        {"failure on the first read gives an empty body", {std::nullopt}, 0, 1},
        {"no data at all", {}, 0, 1},
    };
    for (const auto& c : cases) {
        // Declared before the stream, so it is destroyed after the stream that points to it.
        ReadScript script{c.steps, {}};
        auto stream = GRef<ScriptedStream>::adopt(
            static_cast<ScriptedStream*>(g_object_new(SCRIPTED_TYPE_STREAM, nullptr)));
        stream->script = &script;
        const auto body = read_request_body(G_INPUT_STREAM(stream.get()));
        EXPECT_EQ(body.size(), c.body_size) << c.name;
        EXPECT_EQ(script.requested.size(), c.reads) << c.name;
        // Even after a short read the next one asks for the full 1024, not for the rest of the
        // chunk.
        for (gsize asked : script.requested)
            EXPECT_EQ(asked, 1024u) << c.name;
    }
}

TEST(SchemeRequestHeaders, CollectedFromSoupHeaders) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Pairs appended;
        RequestHeaders expected;
    };
    // An unacceptable name or value drops that one header and keeps the others, as X-Ok shows.
    // Bytes above 0x7F are allowed here.
    const std::vector<Case> cases = {
        {"two same-named headers: the last value wins",
         {{"X-Dup", "1"}, {"X-Dup", "2"}},
         {{"x-dup", "2"}}},
        {"same name in different case: the last value wins",
         {{"X-Dup", "1"}, {"x-dup", "2"}},
         {{"x-dup", "2"}}},
        {"well-known header lower-cased",
         {{"Content-Type", "application/json"}},
         {{"content-type", "application/json"}}},
        {"bridge headers lower-cased",
         {{"Quarn-Callback", "1"}, {"Quarn-Error", "2"}, {"Quarn-Invoke-Key", "k"}},
         {{"quarn-callback", "1"}, {"quarn-error", "2"}, {"quarn-invoke-key", "k"}}},
        {"control byte in value dropped", {{"X-Ctl", "a\x01"}, {"X-Ok", "1"}}, {{"x-ok", "1"}}},
        {"DEL in value dropped", {{"X-Del", "a\x7f"}}, {}},
        {"UTF-8 value delivered unchanged",
         {{"X-Name", "caf\xc3\xa9"}},
         {{"x-name", "caf\xc3\xa9"}}},
        {"name that is no token dropped", {{"x(y)", "1"}}, {}},
    };
    for (const auto& c : cases) {
        Owned<SoupMessageHeaders, soup_message_headers_unref> headers(
            soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST));
        // Appending keeps an earlier header of the same name, so duplicates really reach
        // collect_request_headers and it has to choose between them.
        for (const auto& [name, value] : c.appended)
            soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
        EXPECT_EQ(collect_request_headers(headers.get()), c.expected) << c.name;
    }
}

TEST(SchemeRequestHeaders, NoHeadersObjectGivesNone) {
    EXPECT_TRUE(collect_request_headers(nullptr).empty());
}

}  // namespace
}  // namespace brelq::bridge
