// Order statistics and the pairing of interleaved runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brelq::bench {

// Linear interpolation between order statistics; nullopt for no values.
std::optional<double> quantile(std::vector<double> values, double q);
inline std::optional<double> median(std::vector<double> values) {
    return quantile(std::move(values), 0.5);
}

// One interleaved pair: the shell's figure and the reference's figure of the
// same round; either is missing when that run failed.
struct Pair {
    std::optional<double> shell;
    std::optional<double> reference;
    std::optional<double> ratio() const;  // shell / reference
};

struct Comparison {
    std::optional<double> shell_median;
    std::optional<double> reference_median;
    std::optional<double> median_ratio;  // median of the paired ratios
    std::optional<double> ratio_q1, ratio_q3;
    int complete_pairs = 0;
};

Comparison compare(const std::vector<Pair>& pairs);

// "1.047" or "-" for a missing value.
std::string format(std::optional<double> value, int decimals);

// "0.52 0.61 0.70" from /proc/loadavg.
std::string load_average();

}  // namespace brelq::bench
