// Expected results written in tables: Ok("text") or Err("message").
#pragma once

#include <ostream>
#include <string>

#include "base/expected.h"

namespace brelq::commands::testing {

// Turns results into plain values that a table can compare: Ok and Err build the expected side,
// outcome_of brings an Expected to the same shape, and PrintTo, which GoogleTest finds through the
// namespace, makes a mismatch readable.
struct Outcome {
    bool ok;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

inline Outcome Ok(std::string value) {
    return {true, std::move(value)};
}
inline Outcome Err(std::string message) {
    return {false, std::move(message)};
}

template <class T>
Outcome outcome_of(const Expected<T>& result) {
    if (result)
        return Ok(std::string(*result));
    return Err(result.error());
}

inline void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << (outcome.ok ? "Ok(\"" : "Err(\"") << outcome.text << "\")";
}

}  // namespace brelq::commands::testing
