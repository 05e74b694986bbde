#include "commands/argument_readers.h"

#include <cmath>
#include <limits>

#include "bridge/json_reader.h"

namespace brelq::bridge {
namespace {

using json_reader::invalid_type;
using json_reader::invalid_value;

// An unsigned integer no larger than `max`, with the reader's texts naming
// `type`.
Expected<std::uint64_t> read_unsigned(const nlohmann::json& value, std::uint64_t max,
                                      std::string_view type) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max)
            return unexpected(invalid_value(value, type));
        return n;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max)
            return unexpected(invalid_value(value, type));
        return static_cast<std::uint64_t>(n);
    }
    return unexpected(invalid_type(value, type));
}

Expected<std::vector<std::uint8_t>> read_bytes(const nlohmann::json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = read_unsigned(element, 255, "u8");
        if (!byte)
            return unexpected(std::move(byte).error());
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
}

}  // namespace

Expected<commands::DirectoryKind> ArgumentReader<commands::DirectoryKind>::read(
    const nlohmann::json& value) {
    auto number = read_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!number)
        return unexpected(std::move(number).error());
    return commands::directory_kind_from_number(static_cast<std::uint16_t>(*number));
}

Expected<commands::PathList> ArgumentReader<commands::PathList>::read(const nlohmann::json& value) {
    if (!value.is_array())
        return unexpected(invalid_type(value, "a sequence"));
    commands::PathList list;
    for (const auto& element : value) {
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
    if (value.is_array() && value.size() != kLength)
        return unexpected("invalid length " + std::to_string(value.size()) +
                          ", expected an array of length 16");
    auto bytes = read_bytes(value);
    if (!bytes)
        return unexpected(std::move(bytes).error());
    commands::Uuid uuid{};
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
