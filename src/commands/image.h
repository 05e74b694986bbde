// The image resource, the `JsImage` argument that the window, menu and tray
// commands accept, and the pure parts of the `image` command set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "commands/resource_table.h"

namespace brelq::commands {

// RGBA pixels, 4 bytes per pixel, rows top to bottom, not premultiplied.
// Stored as given: nothing compares the byte count with width * height * 4.
// Immutable, so it is shared between threads and native users freely.
class Image final : public Resource {
  public:
    Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
        : rgba_(std::move(rgba)), width_(width), height_(height) {}

    ResourceKind kind() const override { return ResourceKind::image; }

    std::span<const std::uint8_t> rgba() const { return rgba_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    std::vector<std::uint8_t> rgba_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// The four forms of an image argument, in the order they are tried.
struct JsImagePath {
    std::string path;
};
struct JsImageBytes {
    std::vector<std::uint8_t> bytes;
};
struct JsImageResource {
    ResourceId id;
};
struct JsImageRgba {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};
using JsImage = std::variant<JsImagePath, JsImageBytes, JsImageResource, JsImageRgba>;

// A string; an array of integers 0-255; an integer 0-4294967295; an object
// with "rgba" (integers 0-255), "width" and "height" (0-4294967295), other
// members ignored. Anything else: "data did not match any variant of untagged
// enum JsImage".
Expected<JsImage> parse_js_image(const nlohmann::json& value);

// The image an argument stands for. Only raw pixels and image resources of
// `table` produce one: "expected RGBA image data, found a file path" / "...
// found raw bytes"; an id that `table` does not hold as an image gives
// "The resource id <id> is invalid.".
Expected<std::shared_ptr<const Image>> image_from_js(const JsImage& image,
                                                     const ResourceTable& table);

// Whether `image` can become a native icon: at least one pixel, and at
// least width * height * 4 bytes (more are ignored). Otherwise "the image
// has no pixels (W x H)" or "the image has N bytes of RGBA data, but W x H
// pixels need M".
Status<> check_icon_pixels(const Image& image);

// An array of integers 0-255, or nothing.
std::optional<std::vector<std::uint8_t>> json_bytes(const nlohmann::json& value);

// The failures of `from_bytes` and `from_path`: this build decodes no images.
inline constexpr std::string_view kFromBytesNotEnabled =
    "creating an image from encoded bytes is not enabled in this build";
inline constexpr std::string_view kFromPathNotEnabled =
    "creating an image from a file path is not enabled in this build";

// What a value of none of the JsImage forms fails with.
inline constexpr std::string_view kNoJsImageForm =
    "data did not match any variant of untagged enum JsImage";

// The failures of a JsImage that must be pixels (image_from_js) and of
// pixels that must fill the image (check_icon_pixels); {} stands for a
// number or a size.
inline constexpr std::string_view kImageIsPath = "expected RGBA image data, found a file path";
inline constexpr std::string_view kImageIsBytes = "expected RGBA image data, found raw bytes";
inline constexpr std::string_view kImageWithoutPixels = "the image has no pixels ({})";
inline constexpr std::string_view kImageTooShort =
    "the image has {} bytes of RGBA data, but {} pixels need {}";

// The `size` result as JSON text: {"width":W,"height":H}, keys in that order.
std::string image_size_json(const Image& image);

// The `rgba` result: the pixel bytes as an array of integers.
nlohmann::json image_rgba_json(const Image& image);

}  // namespace brelq::commands
