// Tables of argument-reader cases: each case reads a JSON text as one
// argument type and states the outcome, the read value given as a one-line
// summary.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/command_set.h"
#include "outcome.h"

namespace brelq::commands::testing {

using Reader = std::function<Outcome(const nlohmann::json&)>;

// Reads a value as a command argument of type T, summarised by `summary`.
template <class T, class Summary>
Reader reader_of(Summary summary) {
    return [summary](const nlohmann::json& value) -> Outcome {
        auto read = bridge::ArgumentReader<T>::read(value);
        if (!read)
            return Err(read.error());
        return Ok(summary(*read));
    };
}

struct ArgumentCase {
    const char* label;
    Reader read;
    const char* json_text;
    Outcome expected;
};

inline void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.label;
}

inline std::string case_name(const ::testing::TestParamInfo<ArgumentCase>& info) {
    return info.param.label;
}

inline void expect_case(const ArgumentCase& c) {
    EXPECT_EQ(c.read(nlohmann::json::parse(c.json_text)), c.expected);
}

}  // namespace brelq::commands::testing
