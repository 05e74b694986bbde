// Semantic versions: "MAJOR.MINOR.PATCH", an optional pre-release after "-"
// and optional build metadata after "+".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace brelq::config {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, empty when none
    std::string build;        // dot-separated identifiers, empty when none

    // The text form; parse_semver(to_string()) gives the same version back.
    std::string to_string() const;

    bool operator==(const SemVer&) const = default;
};

// Strict: numbers without leading zeros that fit 64 bits, identifiers made of
// ASCII letters, digits and "-", no empty identifier, no surrounding spaces.
Expected<SemVer> parse_semver(std::string_view text);

}  // namespace brelq::config
