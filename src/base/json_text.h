// The JSON text of values that reach a page: command results, event payloads,
// callback and delivery scripts. Texts from the desktop (file names and
// paths, window titles, monitor names) need not be UTF-8, and nlohmann's
// strict writer throws on them; here every invalid sequence becomes U+FFFD
// and the value still arrives.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace brelq {

// Compact JSON text of `value` (nlohmann::json or nlohmann::ordered_json).
// Never throws for text that is not UTF-8.
template <class Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brelq
