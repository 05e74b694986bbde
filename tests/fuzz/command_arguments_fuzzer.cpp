// The argument readers of the path, image, window and app commands, and the
// channel argument, each given the same JSON value: the value of an argument
// as a page sends it. What reads is then put to use as the commands use it
// (device pixels at the usual scales, an image from raw pixels).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/command_set.h"
#include "bridge/json_reader.h"
#include "commands/argument_readers.h"
#include "commands/image.h"
#include "commands/resource_table.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "config/window_config.h"

#include "require.h"

namespace {

using namespace brelq;
using bridge::ArgumentReader;
using nlohmann::json;

// Reads `value` as a T; a refusal must say why.
template <class T>
Expected<T> read(const json& value) {
    auto result = ArgumentReader<T>::read(value);
    if (!result)
        FUZZ_REQUIRE(!result.error().empty());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto id = bridge::parse_channel_id(text))
        FUZZ_REQUIRE(text.find_first_not_of("+0123456789", text.find(':') + 1) == text.npos);
    const auto parsed = bridge::json_reader::parse(text);
    if (!parsed)
        return 0;
    const json& value = *parsed;

    (void)read<commands::DirectoryKind>(value);
    if (const auto list = read<commands::PathList>(value))
        FUZZ_REQUIRE(list->paths.size() == value.size());
    if (const auto bytes = read<commands::ByteArray>(value))
        FUZZ_REQUIRE(bytes->bytes.size() == value.size());
    if (const auto uuid = read<commands::Uuid>(value))
        FUZZ_REQUIRE(value.size() == 16);
    (void)read<commands::AppTheme>(value);
    (void)read<std::string>(value);
    (void)read<std::uint32_t>(value);
    (void)read<std::int32_t>(value);
    (void)read<double>(value);
    (void)read<bool>(value);

    if (const auto image = read<commands::JsImage>(value)) {
        commands::ResourceTable table([] { return commands::ResourceId{7}; });
        const auto made = commands::image_from_js(*image, table);
        if (made)
            FUZZ_REQUIRE(std::holds_alternative<commands::JsImageRgba>(*image));
    }

    for (const double scale : {1.0, 2.0, 3.0}) {
        if (const auto position = read<commands::Position>(value))
            (void)commands::to_physical(*position, scale);
        if (const auto size = read<commands::Size>(value))
            (void)commands::to_physical(*size, scale);
    }
    (void)read<commands::UserAttentionType>(value);
    if (const auto progress = read<commands::ProgressBarState>(value)) {
        const auto shown = commands::merge_progress({}, *progress);
        FUZZ_REQUIRE(shown.fraction >= 0 && shown.fraction <= 1);
    }
    (void)read<commands::ResizeDirection>(value);
    if (const auto cursor = read<commands::CursorIcon>(value))
        FUZZ_REQUIRE(commands::cursor_icon_named(cursor->name) == *cursor);
    (void)read<commands::WindowSizeConstraints>(value);
    (void)read<commands::BadgeCount>(value);
    (void)read<config::Color>(value);
    (void)read<config::WindowEffects>(value);
    (void)read<config::TitleBarStyle>(value);
    (void)read<config::WindowConfig>(value);
    return 0;
}
