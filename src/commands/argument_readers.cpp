/*
 * Turns one JSON argument of a command into a typed value, or into an error text saying what was
 * wrong with it. Readers of arrays check the JSON type first and stop at the first element that
 * fails, so a caller gets a whole value or none. The two byte types share one element loop, and
 * the numeric readers lean on a general number reader before they apply their own range.
 */
#include "commands/argument_readers.h"

#include <cmath>

#include "base/json_integer.h"
#include "bridge/json_reader.h"

namespace brelq::bridge {
namespace {

using json_reader::invalid_type;
using json_reader::invalid_value;

// An empty array gives an empty vector; a caller that needs a certain length checks it itself.
Expected<std::vector<std::uint8_t>> read_bytes(const nlohmann::json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = read_json_integer<std::uint8_t>(element, "u8");
        if (!byte)
            return unexpected(std::move(byte).error());
        bytes.push_back(*byte);
    }
    return bytes;
}

}  // namespace

Expected<commands::DirectoryKind> ArgumentReader<commands::DirectoryKind>::read(
    const nlohmann::json& value) {
    // Two ranges apply in turn: 70000 does not fit 16 bits and fails here, while 24 fits and is
    // refused by directory_kind_from_number with the list of kinds.
    auto number = read_json_integer<std::uint16_t>(value, "u16");
    if (!number)
        return unexpected(std::move(number).error());
    return commands::directory_kind_from_number(*number);
}

Expected<commands::PathList> ArgumentReader<commands::PathList>::read(const nlohmann::json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    commands::PathList list;
    for (const auto& element : value) {
        // Tested before get<std::string>(), which throws on any other JSON type.
        if (!element.is_string())
            return unexpected(invalid_type(element, "a string"));
        list.paths.push_back(element.get<std::string>());
    }
    return list;
}

Expected<commands::ByteArray> ArgumentReader<commands::ByteArray>::read(
    const nlohmann::json& value) {
    auto bytes = read_bytes(value);
    if (!bytes)
        return unexpected(std::move(bytes).error());
    return commands::ByteArray{std::move(*bytes)};
}

Expected<commands::Uuid> ArgumentReader<commands::Uuid>::read(const nlohmann::json& value) {
    constexpr std::size_t kLength = 16;
    // Only arrays are measured, since size() also answers for other JSON types; those go on to
    // read_bytes for its type error.
    if (value.is_array() && value.size() != kLength)
        return unexpected("invalid length " + std::to_string(value.size()) +
                          ", expected an array of length 16");
    auto bytes = read_bytes(value);
    if (!bytes)
        return unexpected(std::move(bytes).error());
    commands::Uuid uuid{};
    // std::copy does not check its destination: the length check above, with one byte per element,
    // keeps it within the 16 bytes.
    std::copy(bytes->begin(), bytes->end(), uuid.bytes.begin());
    return uuid;
}

Expected<commands::ZoomFactor> ArgumentReader<commands::ZoomFactor>::read(
    const nlohmann::json& value) {
    auto number = ArgumentReader<double>::read(value);
    if (!number)
        return unexpected(std::move(number).error());
    // WebKit takes any double, but lays the page out at absurd widths for
    // these (a zero zoom gives an innerWidth of -2147483648).
    if (!std::isfinite(*number) || *number <= 0)
        return unexpected(invalid_value(value, "a finite zoom factor greater than 0"));
    return commands::ZoomFactor{*number};
}

Expected<commands::AppTheme> ArgumentReader<commands::AppTheme>::read(const nlohmann::json& value) {
    if (!value.is_string())
        return unexpected(invalid_type(value, "a string"));
    // Borrows the string inside `value` without a copy; get_ref throws on another type, hence the
    // check above. The match is exact, so "Dark" is an unknown variant.
    const auto& text = value.get_ref<const std::string&>();
    if (text == "light")
        return commands::AppTheme::light;
    if (text == "dark")
        return commands::AppTheme::dark;
    return unexpected("unknown variant `" + text + "`, expected `light` or `dark`");
}

Expected<commands::JsImage> ArgumentReader<commands::JsImage>::read(const nlohmann::json& value) {
    return commands::parse_js_image(value);
}

}  // namespace brelq::bridge
