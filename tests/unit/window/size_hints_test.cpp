/*
 * Checks how size limits given in logical or physical pixels become GTK geometry hints.
 * `with_size_constraints` replaces all four limits at once, while `with_size_limit` changes the
 * minimum or the maximum and keeps the other. Each case starts from existing hints, applies one of
 * the two and compares the limits and the mask as text.
 */
#include "host/window/size_hints.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace brelq::window {
namespace {

constexpr GdkWindowHints kMin = GDK_HINT_MIN_SIZE;
constexpr GdkWindowHints kMax = GDK_HINT_MAX_SIZE;

// In C++ the built-in `|` on two C enum values gives an int, which does not convert back to
// `GdkWindowHints` by itself.
GdkWindowHints operator|(GdkWindowHints a, GdkWindowHints b) {
    return GdkWindowHints(int(a) | int(b));
}

struct Limits {
    int min_width, min_height, max_width, max_height;
};

SizeHints hints_of(Limits l, GdkWindowHints mask);

// `GdkGeometry` is a C struct without `==`, so results are compared as text, which also makes
// failures readable: minimum 100 by 50 and maximum 900 by 700 give "100 50 900 700 mask 6". Its
// other fields are not compared.
std::string describe(const SizeHints& h) {
    return std::to_string(h.geometry.min_width) + " " + std::to_string(h.geometry.min_height) +
           " " + std::to_string(h.geometry.max_width) + " " +
           std::to_string(h.geometry.max_height) + " mask " + std::to_string(int(h.mask));
}

std::string describe(Limits l, GdkWindowHints mask) {
    return describe(hints_of(l, mask));
}

SizeHints hints_of(Limits l, GdkWindowHints mask) {
    SizeHints h;
    h.geometry.min_width = l.min_width;
    h.geometry.min_height = l.min_height;
    h.geometry.max_width = l.max_width;
    h.geometry.max_height = l.max_height;
    h.mask = mask;
    return h;
}

struct ConstraintCase {
    const char* name;
    SizeHints before;
    SizeConstraints constraints;
    int scale;
    Limits limits;
    GdkWindowHints mask;
};

// A missing side becomes INT_MIN or INT_MAX, and one given side is enough to set the hint of its
// pair. At scale 2, 1801 is 900.5 and becomes 901, and -601 is -300.5 and becomes -301. A logical
// 100.4 is rounded directly to 100; by way of device pixels it would be 201, then 100.5, then 101.
TEST(SizeHints, ConstraintsSetBothLimitsAndLeaveMissingSidesUnbounded) {
    const ConstraintCase cases[] = {
        {"none at creation", {}, {}, 1, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, GdkWindowHints(0)},
        {"one side gives the hint",
         {},
         {LogicalPixels{100.4}, std::nullopt, std::nullopt, std::nullopt},
         2,
         {100, INT_MIN, INT_MAX, INT_MAX},
         kMin},
        {"physical pixels at scale 2, halves away from zero",
         {},
         {std::nullopt, PhysicalPixels{1801}, PhysicalPixels{-601}, std::nullopt},
         2,
         {INT_MIN, 901, -301, INT_MAX},
         kMin | kMax},
        {"other hints stay, earlier limits go",
         hints_of({10, 10, 20, 20}, kMin | kMax | GDK_HINT_POS),
         {std::nullopt, std::nullopt, std::nullopt, LogicalPixels{640}},
         1,
         {INT_MIN, INT_MIN, INT_MAX, 640},
         kMax | GDK_HINT_POS},
    };
    for (const ConstraintCase& c : cases)
        EXPECT_EQ(describe(with_size_constraints(c.before, c.constraints, c.scale)),
                  describe(c.limits, c.mask))
            << c.name;
}

struct LimitCase {
    const char* name;
    SizeHints before;
    GdkWindowHints which;
    std::optional<Size> size;
    int scale;
    Limits limits;
    GdkWindowHints mask;
};

// Clearing a limit removes its bit from the mask but leaves the old 900 by 700 in the geometry,
// where it has no effect without the bit.
TEST(SizeHints, OneLimitChangesAndTheOtherStays) {
    const SizeHints both = hints_of({100, 50, 900, 700}, kMin | kMax);
    const LimitCase cases[] = {
        // 300.25 is 600.5, so 601 device pixels, so 300.5 rounded away.
        {"min through device pixels",
         both,
         kMin,
         Size(LogicalSize{300.25, 200}),
         2,
         {301, 200, 900, 700},
         kMin | kMax},
        {"max in physical pixels",
         hints_of({100, 50, 0, 0}, kMin),
         kMax,
         Size(PhysicalSize{1001, 801}),
         2,
         {100, 50, 501, 401},
         kMin | kMax},
        {"none clears only its hint", both, kMax, std::nullopt, 1, {100, 50, 900, 700}, kMin},
    };
    for (const LimitCase& c : cases)
        EXPECT_EQ(describe(with_size_limit(c.before, c.which, c.size, c.scale)),
                  describe(c.limits, c.mask))
            << c.name;
}

}  // namespace
}  // namespace brelq::window
