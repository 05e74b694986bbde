/*
 * Reduces paired runs to medians, quartiles and ratios, treating a missing value as absent rather
 * than as zero, and formats the results for printing.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace brelq::bench {

// For {10, 20, 40, 50} and q = 0.25 the position is 0.75, so the result lies three quarters of the
// way from 10 to 20: 17.5. Expects q from 0 to 1.
std::optional<double> quantile(std::vector<double> values, double q) {
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    // Keeps the upper index inside the vector at q = 1 or with a single value.
    const auto above = std::min(below + 1, values.size() - 1);
    const double fraction = position - double(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

std::optional<double> Pair::ratio() const {
    // A zero or negative reference gives no ratio, which also avoids dividing by zero.
    if (!shell || !reference || *reference <= 0)
        return std::nullopt;
    return *shell / *reference;
}

Comparison compare(const std::vector<Pair>& pairs) {
    std::vector<double> shell, reference, ratios;
    for (const Pair& p : pairs) {
        if (p.shell)
            shell.push_back(*p.shell);
        if (p.reference)
            reference.push_back(*p.reference);
        // Only complete pairs count here, so ratios can be shorter than either side's list.
        if (auto r = p.ratio())
            ratios.push_back(*r);
    }
    Comparison c;
    c.shell_median = median(shell);
    c.reference_median = median(reference);
    c.median_ratio = median(ratios);
    c.ratio_q1 = quantile(ratios, 0.25);
    c.ratio_q3 = quantile(ratios, 0.75);
    c.complete_pairs = static_cast<int>(ratios.size());
    return c;
}

std::string format(std::optional<double> value, int decimals) {
    if (!value)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace brelq::bench
