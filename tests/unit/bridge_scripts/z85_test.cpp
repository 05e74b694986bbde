/*
 * Checks Z85 encoding and decoding, which map each four bytes to five printable characters. Known
 * vectors are run in both directions, longer byte patterns are encoded and decoded back, and
 * malformed input must be refused. Both functions return either a result or an error text, so the
 * tests assert which one is present before reading it. Error checks look for a fragment of the
 * message, which leaves the rest of the wording free to change.
 */
#include "bridge/z85.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncodeCase {
    const char* name;
    Bytes bytes;
    const char* text;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Z85Known : public testing::TestWithParam<EncodeCase> {};

TEST_P(Z85Known, Encodes) {
    auto text = z85_encode(GetParam().bytes);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, GetParam().text);
}

TEST_P(Z85Known, Decodes) {
    auto bytes = z85_decode(GetParam().text);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, GetParam().bytes);
}

// A group is read as one big-endian 32-bit number and written as five base-85 digits. EightyFive
// is the first value to carry into the second digit: 85 is 1 * 85 + 0, hence 00010.
const EncodeCase kKnown[] = {
    // The test vector of ZeroMQ RFC 32.
    {"RfcHelloWorld", {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
    {"Empty", {}, ""},
    {"AllZero", {0, 0, 0, 0}, "00000"},
    // The largest group value.
    {"AllOnes", {0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
    {"One", {0, 0, 0, 1}, "00001"},
    {"EightyFive", {0, 0, 0, 85}, "00010"},
};

INSTANTIATE_TEST_SUITE_P(Vectors, Z85Known, testing::ValuesIn(kKnown),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
    const char* name;
    Bytes bytes;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class Z85RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Z85RoundTrip, DecodeGivesBackTheBytes) {
    const Bytes& bytes = GetParam().bytes;
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text.has_value()) << text.error();
    // Four bytes give five characters with no padding, so 256 bytes give 320.
    EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
    for (char c : *text)
        EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << c;
    auto back = z85_decode(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, bytes);
}

// Fills n bytes by adding step each time, wrapping modulo 256: start 0xF0 with step 0x11 gives F0,
// 01, 12 and so on. The addition is done in int, so the cast is what wraps it.
Bytes counting(std::size_t n, std::uint8_t start, std::uint8_t step) {
    Bytes bytes(n);
    std::uint8_t value = start;
    for (auto& b : bytes) {
        b = value;
        value = static_cast<std::uint8_t>(value + step);
    }
    return bytes;
}

// Lengths here must be multiples of four, or z85_encode refuses them. The odd step 31 runs through
// all 256 byte values before it repeats.
const RoundTripCase kRoundTrips[] = {
    {"EveryByteValue", counting(256, 0, 1)},
    {"KeySized", counting(16, 0xF0, 0x11)},
    {"HighBytes", Bytes(32, 0xFE)},
    {"Alternating", {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00}},
    {"LongOddPattern", counting(4096, 7, 31)},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Z85RoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Z85Encode, RefusesLengthThatIsNotAMultipleOfFour) {
    for (std::size_t n : {1u, 2u, 3u, 5u, 17u}) {
        auto text = z85_encode(Bytes(n, 1));
        ASSERT_FALSE(text.has_value()) << n;
        EXPECT_NE(text.error().find("multiple of 4"), std::string::npos) << text.error();
    }
}

// The text is a std::string because one case holds a NUL byte, where a plain C string would end
// early.
struct BadTextCase {
    const char* name;
    std::string text;
    const char* error_part;
};

void PrintTo(const BadTextCase& c, std::ostream* os) {
    *os << c.name;
}

class Z85BadText : public testing::TestWithParam<BadTextCase> {};

TEST_P(Z85BadText, IsRefused) {
    auto bytes = z85_decode(GetParam().text);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_NE(bytes.error().find(GetParam().error_part), std::string::npos) << bytes.error();
}

// The length is judged before the characters: "Hello World" has 11 characters and is reported for
// its length, not for the space. The cases meant to fail on a character are therefore exactly five
// bytes long. "%nSc1" is one more than the largest group "%nSc0", and "#####" is 85^5 - 1 =
// 4437053124, also above 4294967295.
const BadTextCase kBadTexts[] = {
    {"ShortGroup", "Hell", "multiple of 5"},
    {"Apostrophe", "Hell'", "invalid Z85 character"},
    {"Backslash", "Hel\\o", "invalid Z85 character"},
    {"DoubleQuote", "\"ello", "invalid Z85 character"},
    {"Space", "Hello World", "multiple of 5"},
    {"NulByte", std::string("Hel\0o", 5), "invalid Z85 character"},
    {"NonAscii", "Hel\xC3\xA9", "invalid Z85 character"},
    {"GroupAbove32Bits", "%nSc1", "exceeds 32 bits"},
    {"LargestDigits", "#####", "exceeds 32 bits"},
};

INSTANTIATE_TEST_SUITE_P(Texts, Z85BadText, testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::bridge
