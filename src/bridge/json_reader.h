// The JSON reader of the bridge: nlohmann::json, with failure descriptions in
// the form pages see ("<what went wrong> at line L column C") and the value
// descriptions (shared with the window record's reader) that argument and
// message readers put into their errors.
//
// Values come from nlohmann::json; validation (is_valid, check) from a
// one-pass validator of our own that takes exactly the texts the parser
// takes. Speed, measured on the 2-core CI machine (nlohmann 3.11.2, -O2):
// parsing 10 MiB of small records takes 130-135 ms (more the first time in
// the process, and double with other builds running); validating it takes
// 8-15 ms, against 50-55 for nlohmann's own accept. Parsing runs on the main
// thread, like the gate, so a command that receives megabytes of JSON stalls
// the UI for that long; the scheme transport therefore only validates a body
// and leaves the parse to the gate, for requests it lets through. Large
// binary data should go as an ArrayBuffer, which travels as raw bytes and is
// never parsed.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/json_errors.h"

namespace brelq::bridge::json_reader {

using nlohmann::json;

// Line (from 1) and column (bytes of that line consumed, from 0) after the
// first `consumed` bytes of `text`.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    bool operator==(const TextPosition&) const = default;
};
TextPosition position_after(std::string_view text, std::size_t consumed);

// "<message> at line L column C".
std::string at_position(std::string_view message, TextPosition position);

// How deep arrays and objects may nest in a text, as common JSON readers
// allow. nlohmann copies, compares and writes values by recursion, so a page
// that sent a value nested 100 000 levels deep would overflow the stack of
// whatever touched it next; a deeper text fails like any malformed one, with
// "recursion limit exceeded" where its 129th level opens.
inline constexpr std::size_t kMaxNesting = 128;

// The member names that objects of a parsed text gave more than once. The
// value keeps only the last of them, so readers of records that refuse a
// repeated field ask here. An object is known by its member map, which
// stays with the value when the value is moved (not when it is copied):
// the record holds for the parsed value and values moved out of it, as long
// as they live.
class RepeatedKeys {
  public:
    // The names `object` repeats, in the order of their second appearance;
    // empty for any other value.
    std::span<const std::string> of(const json& object) const;
    bool empty() const { return objects_.empty(); }

    // The entries for objects inside `value` (itself included) only, for a
    // part moved out of a larger parsed value.
    RepeatedKeys within(const json& value) const;

    // While parsing: `object` gives `key` again; `replaced` is the value the
    // repeat replaces, whose objects go.
    void add(const json::object_t& object, const std::string& key, const json& replaced);

  private:
    void forget(const json& value);

    std::map<const json::object_t*, std::vector<std::string>> objects_;
};

// The value of `text`, or "<what the reader expected> at line L column C".
// Text that is not valid UTF-8 inside strings is a parse error, and so is
// nesting deeper than kMaxNesting. With `repeated`, it becomes the record of
// the member names that the value's objects repeat (empty on failure).
Expected<json> parse(std::string_view text, RepeatedKeys* repeated = nullptr);

// Whether `text` is one valid JSON text, by the same rules as parse(); no
// value is built (10 MiB of small records: some 15 ms against 130).
bool is_valid(std::string_view text);

// Nothing when `text` is one valid JSON text, otherwise the failure that
// parse() gives for it. Checked with is_valid(); only a text that fails is
// read a second time, by the parser, for the description.
Status<> check(std::string_view text);

// Values are described as every JSON reader of the shell describes them
// ("invalid type: string \"x\", expected u32").
using json_errors::describe;
using json_errors::invalid_type;
using json_errors::invalid_value;

// A JSON integer from 0 to 4294967295, or the invalid type/value text
// ("expected u32").
Expected<std::uint32_t> read_u32(const json& value);

// Where the members of a top-level JSON object end, for error positions:
// the byte offset just after each member's value (the last duplicate wins)
// and just after the closing brace. Null when `text` is not a valid JSON
// object text.
struct ObjectLayout {
    std::map<std::string, std::size_t, std::less<>> value_ends;
    std::size_t end = 0;
};
std::optional<ObjectLayout> object_layout(std::string_view text);

}  // namespace brelq::bridge::json_reader
