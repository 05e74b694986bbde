/*
 * Checks that the invoke key is random bytes written as Z85 text, and that a failure to draw them
 * reaches the caller as an error. The bytes come from a callable that draw_invoke_key can be
 * given, so the tests put fixed, idle or failing sources in place of the default one. Z85 turns
 * four bytes into five characters, so sixteen bytes make a key of twenty. The process-wide key is
 * drawn once and shared; the system source is tested on its own with a large buffer.
 */
#include "bridge/invoke_key.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/z85.h"

namespace brelq::bridge {
namespace {

bool all_in_alphabet(const std::string& key) {
    return key.find_first_not_of(kZ85Alphabet) == std::string::npos;
}

// `draw` is a function, so the key is drawn inside the test body and not while the table is built
// before main.
struct KeySource {
    const char* name;
    std::function<Expected<std::string>()> draw;
};

void PrintTo(const KeySource& c, std::ostream* os) {
    *os << c.name;
}

class InvokeKeyShape : public testing::TestWithParam<KeySource> {};

// Length, alphabet and the way back through z85_decode are checked for random and for extreme
// bytes. With all bits set, a group of four bytes is 4294967295, whose first base-85 digit is 82,
// still inside the 85 symbols.
TEST_P(InvokeKeyShape, IsTwentyZ85CharactersSafeInQuotes) {
    auto key = GetParam().draw();
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key->size(), kInvokeKeyLength);
    EXPECT_TRUE(all_in_alphabet(*key)) << *key;
    // The key is embedded in script text between quotes.
    EXPECT_EQ(key->find_first_of("'\"\\"), std::string::npos) << *key;
    auto bytes = z85_decode(*key);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->size(), kInvokeKeyBytes);
}

const KeySource kSources[] = {
    {"FreshDraw", [] { return draw_invoke_key(); }},
    {"ProcessKey", [] { return process_invoke_key(); }},
    {"AllZeroBytes",
     [] {
         return draw_invoke_key([](std::span<std::uint8_t> out) -> Status<> {
             std::fill(out.begin(), out.end(), std::uint8_t{0});
             return ok();
         });
     }},
    {"AllOneBytes",
     [] {
         return draw_invoke_key([](std::span<std::uint8_t> out) -> Status<> {
             std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
             return ok();
         });
     }},
};

INSTANTIATE_TEST_SUITE_P(Sources, InvokeKeyShape, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InvokeKey, TwoDrawsDiffer) {
    auto first = draw_invoke_key();
    auto second = draw_invoke_key();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(*first, *second);
}

// The addresses are compared, since equal texts alone would not show that both calls refer to one
// stored result.
TEST(InvokeKey, ProcessKeyIsDrawnOnce) {
    const auto& first = process_invoke_key();
    const auto& second = process_invoke_key();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(*first, *second);
}

// The eight-byte pattern gives HelloWorld, so twice the pattern gives it twice; the direct
// encoding and the full draw must agree.
TEST(InvokeKey, IsTheZ85TextOfTheBytes) {
    const std::array<std::uint8_t, kInvokeKeyBytes> bytes = {
        0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
        0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
    };
    EXPECT_EQ(invoke_key_from_bytes(bytes), "HelloWorldHelloWorld");
    auto drawn = draw_invoke_key([&bytes](std::span<std::uint8_t> out) -> Status<> {
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return ok();
    });
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    EXPECT_EQ(*drawn, "HelloWorldHelloWorld");
}

TEST(InvokeKey, AskingForSixteenBytes) {
    std::size_t asked = 0;
    auto drawn = draw_invoke_key([&asked](std::span<std::uint8_t> out) -> Status<> {
        asked = out.size();
        return ok();
    });
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    EXPECT_EQ(asked, kInvokeKeyBytes);
}

// The source's message is kept whole behind a prefix that names the failed step.
TEST(InvokeKey, FailingRandomSourceIsAnError) {
    auto drawn = draw_invoke_key([](std::span<std::uint8_t>) -> Status<> {
        return unexpected(std::string("getrandom: Function not implemented"));
    });
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error(), "failed to draw the invoke key: getrandom: Function not implemented");
}

TEST(SystemRandom, FillsLargeRequests) {
    // getrandom may answer a request over 256 bytes in part; the loop has
    // to complete it.
    std::vector<std::uint8_t> bytes(1 << 20, 0);
    // The buffer is 1048576 bytes, 4096 times the 256-byte limit.
    auto filled = system_random(bytes);
    ASSERT_TRUE(filled.has_value()) << filled.error();
    // All-zero output of this size from a working source is not credible.
    EXPECT_NE(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}),
              static_cast<std::ptrdiff_t>(bytes.size()));
}

}  // namespace
}  // namespace brelq::bridge
