/*
 * Checks the pixel arithmetic behind window placement: rounding doubles to 32-bit integers,
 * scaling between logical and physical units, and centring a rectangle in a work area. The plain
 * conversions are tested first with direct calls, then the same conversions through Position and
 * Size values that may hold either unit, and last the centring. The rules repeat throughout:
 * halves round away from zero, results outside the integer range clamp to its ends, NaN becomes 0,
 * and an unusable scale factor ends the process.
 */
#include "base/geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace brelq {
namespace {

// Serves each suite whose case type has a label. The label becomes part of the test's name, so it
// must be unique within its table and made of letters, digits and underscores.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// std::nan is an ordinary library function, so this one is const where its neighbours are
// constexpr.
const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Rounding and the plain conversions

struct RoundCase {
    const char* name;
    double value;
    int32_t as_i32;
    uint32_t as_u32;
};

// Each value goes through both conversions, which differ below zero: -2.5 rounds to -3 as signed
// but clamps to 0 as unsigned. The edge value 4294967295.4 rounds down to the largest uint32_t,
// while the signed result clamps.
TEST(Units, RoundsHalfAwayFromZeroThenClamps) {
    const RoundCase cases[] = {
        {"zero", 0.0, 0, 0},
        {"half up", 2.5, 3, 3},
        {"just below half", 2.4999, 2, 2},
        {"negative half", -2.5, -3, 0},
        {"negative small", -0.4, 0, 0},
        {"nan", kNaN, 0, 0},
        {"huge", 1e12, std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max()},
        {"huge negative", -1e12, std::numeric_limits<int32_t>::min(), 0},
        {"infinity", kInf, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<uint32_t>::max()},
        {"u32 edge", 4294967295.4, std::numeric_limits<int32_t>::max(), 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to_i32(c.value), c.as_i32) << c.name;
        EXPECT_EQ(round_to_u32(c.value), c.as_u32) << c.name;
    }
}

TEST(Units, ConvertsBetweenLogicalAndPhysical) {
    EXPECT_EQ(to_physical(LogicalSize{1280, 840}, 2), (PhysicalSize{2560, 1680}));
    EXPECT_EQ(to_physical(LogicalSize{1280, 840}, 1), (PhysicalSize{1280, 840}));
    // Scaling comes before rounding: -10.25 times 2 is -20.5, which rounds to -21, whereas
    // rounding first would give -20.
    EXPECT_EQ(to_physical(LogicalPosition{-10.25, 3.5}, 2), (PhysicalPosition{-21, 7}));
    EXPECT_EQ(to_physical(LogicalSize{-5, 1.25}, 2), (PhysicalSize{0, 3}));
    const LogicalSize back = to_logical(PhysicalSize{2561, 1680}, 2);
    // Going back to logical units keeps the fraction, so 2561 physical pixels at scale 2 are
    // 1280.5.
    EXPECT_DOUBLE_EQ(back.width, 1280.5);
    EXPECT_DOUBLE_EQ(back.height, 840);
    // A physical limit is divided by the scale and then rounded, 1801 / 2 = 900.5 to 901; a
    // logical limit is already in the right unit and ignores the scale.
    EXPECT_EQ(limit_to_logical_int(PhysicalPixels{1801}, 2), 901);
    EXPECT_EQ(limit_to_logical_int(LogicalPixels{900}, 2), 900);
}

TEST(UnitsDeathTest, BadScaleFactorIsFatal) {
    // The threadsafe style starts the test binary afresh for each death check instead of
    // continuing in a forked copy, which is more dependable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(to_physical(LogicalSize{1, 1}, -1), "invalid scale factor");
    EXPECT_DEATH(to_physical(LogicalSize{1, 1}, kNaN), "invalid scale factor");
    EXPECT_DEATH(to_physical(LogicalPosition{1, 1}, kInf), "invalid scale factor");
}

// ---------------------------------------------------------------------------
// Logical to device pixels

struct PositionCase {
    const char* label;
    // Holds a logical or a physical position; the scale affects only the logical kind.
    Position position;
    double scale;
    PhysicalPosition expected;
};
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.label;
}

class geometry_position_to_physical : public ::testing::TestWithParam<PositionCase> {};

TEST_P(geometry_position_to_physical, Converts) {
    EXPECT_EQ(to_physical(GetParam().position, GetParam().scale), GetParam().expected);
}

// The halves appear only after scaling in the quarters row: 1.25 times 2 is 2.5, which gives 3. In
// the clamping row 1.5e9 fits an int32_t by itself, but doubled to 3e9 it does not, so the limit
// has to be applied to the product.
INSTANTIATE_TEST_SUITE_P(
    Cases, geometry_position_to_physical,
    ::testing::Values(
        PositionCase{"whole_at_scale_1", LogicalPosition{100, -40}, 1, {100, -40}},
        PositionCase{"whole_at_scale_2", LogicalPosition{100, -40}, 2, {200, -80}},
        PositionCase{"halves_round_away_from_zero", LogicalPosition{0.5, -0.5}, 1, {1, -1}},
        PositionCase{"quarters_doubled_are_halves", LogicalPosition{1.25, -1.25}, 2, {3, -3}},
        PositionCase{"below_half_rounds_toward_zero", LogicalPosition{1.49, -1.49}, 1, {1, -1}},
        PositionCase{
            "beyond_32_bits_clamps", LogicalPosition{1.5e9, -1.5e9}, 2, {kI32Max, kI32Min}},
        PositionCase{"nan_is_zero", LogicalPosition{kNaN, kNaN}, 2, {0, 0}},
        PositionCase{"physical_passes_unchanged", PhysicalPosition{7, -7}, 2, {7, -7}}),
    case_name<PositionCase>);

struct SizeCase {
    const char* label;
    Size size;
    double scale;
    PhysicalSize expected;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.label;
}

class geometry_size_to_physical : public ::testing::TestWithParam<SizeCase> {};

TEST_P(geometry_size_to_physical, Converts) {
    EXPECT_EQ(to_physical(GetParam().size, GetParam().scale), GetParam().expected);
}

// Width and height are converted separately, so a NaN width becomes 0 and leaves the height at 10.
// In the clamping row 3e9 doubled is beyond the range, while 2147483647.5 doubled is exactly the
// largest uint32_t and needs no clamping.
INSTANTIATE_TEST_SUITE_P(
    Cases, geometry_size_to_physical,
    ::testing::Values(
        SizeCase{"whole_at_scale_1", LogicalSize{800, 600}, 1, {800, 600}},
        SizeCase{"whole_at_scale_2", LogicalSize{800, 600}, 2, {1600, 1200}},
        SizeCase{"halves_round_up", LogicalSize{0.5, 1.5}, 1, {1, 2}},
        SizeCase{"quarters_doubled_are_halves", LogicalSize{0.25, 100.75}, 2, {1, 202}},
        SizeCase{"negative_clamps_to_zero", LogicalSize{-3, -0.4}, 2, {0, 0}},
        SizeCase{"beyond_32_bits_clamps", LogicalSize{3e9, 2147483647.5}, 2, {kU32Max, kU32Max}},
        SizeCase{"nan_is_zero", LogicalSize{kNaN, 10}, 1, {0, 10}},
        SizeCase{"physical_passes_unchanged", PhysicalSize{5, kU32Max}, 2, {5, kU32Max}}),
    case_name<SizeCase>);

// The bad scale must be fatal through the Size and Position wrappers too, not only for the bare
// logical types tested above.
TEST(geometry_units, ScaleThatGtkCannotGiveStopsTheShell) {
    EXPECT_DEATH(to_physical(Size(LogicalSize{1, 1}), -1), "invalid scale factor");
    EXPECT_DEATH(to_physical(Position(LogicalPosition{1, 1}), kNaN), "invalid scale factor");
}

// ---------------------------------------------------------------------------
// Centring in a work area

struct CentreCase {
    const char* label;
    WorkArea area;
    PhysicalSize outer;
    PhysicalPosition expected;
};
void PrintTo(const CentreCase& c, std::ostream* os) {
    *os << c.label;
}

class geometry_centre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(geometry_centre, Places) {
    EXPECT_EQ(centred_in(GetParam().area, GetParam().outer), GetParam().expected);
}

// The expected corner is the area's corner plus half the difference in size. For the odd margins,
// (1920 - 1001) / 2 is 459 and (1056 - 801) / 2 is 127, each added to the area's offset. In the
// last row both sums leave the 32-bit range, one upwards and one downwards, so the difference and
// the sum need wider arithmetic before the clamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, geometry_centre,
    ::testing::Values(
        CentreCase{"even_margins", {{0, 0}, {1920, 1080}}, {1280, 840}, {320, 120}},
        CentreCase{"odd_margin_drops_the_half",
                   {{1920, 24}, {1920, 1056}},
                   {1001, 801},
                   {1920 + 459, 24 + 127}},
        CentreCase{"fills_the_area", {{-1280, 0}, {1280, 1024}}, {1280, 1024}, {-1280, 0}},
        // (800 - 1001) / 2 is -100, not -101: the division truncates.
        CentreCase{"larger_than_the_area", {{0, 0}, {800, 600}}, {1001, 601}, {-100, 0}},
        CentreCase{"beyond_32_bits_clamps",
                   {{kI32Max - 10, kI32Min + 10}, {kU32Max, 0}},
                   {0, kU32Max},
                   {kI32Max, kI32Min}}),
    case_name<CentreCase>);

}  // namespace
}  // namespace brelq
