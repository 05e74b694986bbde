// Glob patterns for window and web view labels: "*" (any run of characters),
// "?" (one character), bracket sets "[abc]", ranges "[a-z]" and negated sets
// "[!x]". A pattern matches the whole label, byte by byte.
#pragma once

#include <string_view>

#include "base/expected.h"

namespace brelq::acl {

// Whether `label` matches `pattern` as a whole. An unterminated "[" stands for
// itself (resolution refuses such patterns, so the tables never hold one).
bool glob_matches(std::string_view pattern, std::string_view label);

// Refuses a pattern with an unterminated bracket set, naming the pattern.
Status<> check_glob(std::string_view pattern);

}  // namespace brelq::acl
