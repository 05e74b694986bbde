/*
 * Turns page-supplied JSON into image values and image values back into JSON, and checks that
 * pixels can fill an icon. An argument passes two stages: parse_js_image decides its form by shape
 * alone, without a resource table, and image_from_js then resolves that form, which succeeds only
 * for raw pixels and for ids of the table. The byte count is not compared with the size on that
 * path; check_icon_pixels does it separately. No state is kept between calls.
 */
#include "commands/image.h"

#include <limits>
#include <string>

#include "base/json_integer.h"
#include "base/json_text.h"

namespace brelq::commands {
namespace {

// Inherits the call operator of every lambda it is built from, so std::visit picks one by the type
// the variant holds. With no generic lambda among them, a new JsImage form does not compile until
// it gets its own.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Status<> check_icon_pixels(const Image& image) {
    const std::string size = std::to_string(image.width()) + " x " + std::to_string(image.height());
    // Without this test an empty image would pass below, since 0 pixels need 0 bytes.
    if (image.width() == 0 || image.height() == 0)
        return unexpected("the image has no pixels (" + size + ")");
    // Counted in pixels, which cannot overflow 64 bits.
    const std::uint64_t pixels = std::uint64_t(image.width()) * image.height();
    // Dividing the byte count instead of multiplying the pixels avoids overflow: 2 x 2 with 15
    // bytes gives 15 / 4 = 3 < 4 and fails, while 16 bytes give 4 and pass.
    if (image.rgba().size() / 4 < pixels) {
        // Four times the pixels can overflow at the largest sizes; the message then spells out the
        // product as W x H x 4.
        const bool countable = pixels <= std::numeric_limits<std::uint64_t>::max() / 4;
        return unexpected("the image has " + std::to_string(image.rgba().size()) +
                          " bytes of RGBA data, but " + size + " pixels need " +
                          (countable ? std::to_string(pixels * 4) : size + " x 4"));
    }
    return ok();
}

std::optional<std::vector<std::uint8_t>> json_bytes(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        const auto n = json_integer<std::uint8_t>(element);
        // One bad element spoils the whole array: [1, 256] gives nothing, not [1].
        if (!n)
            return std::nullopt;
        bytes.push_back(*n);
    }
    return bytes;
}

Expected<JsImage> parse_js_image(const nlohmann::json& value) {
    if (value.is_string())
        return JsImage(JsImagePath{value.get<std::string>()});
    if (auto bytes = json_bytes(value))
        return JsImage(JsImageBytes{std::move(*bytes)});
    if (auto id = json_integer<std::uint32_t>(value))
        return JsImage(JsImageResource{*id});
    if (value.is_object()) {
        const auto rgba = value.find("rgba");
        const auto width = value.find("width");
        const auto height = value.find("height");
        if (rgba != value.end() && width != value.end() && height != value.end()) {
            auto bytes = json_bytes(*rgba);
            const auto w = json_integer<std::uint32_t>(*width);
            const auto h = json_integer<std::uint32_t>(*height);
            if (bytes && w && h)
                return JsImage(JsImageRgba{std::move(*bytes), *w, *h});
        }
    }
    return unexpected(std::string(kNoJsImageForm));
}

Expected<std::shared_ptr<const Image>> image_from_js(const JsImage& image,
                                                     const ResourceTable& table) {
    using Result = Expected<std::shared_ptr<const Image>>;
    return std::visit(
        Overloaded{
            [](const JsImagePath&) -> Result { return unexpected(std::string(kImageIsPath)); },
            [](const JsImageBytes&) -> Result { return unexpected(std::string(kImageIsBytes)); },
            [&table](const JsImageResource& resource) -> Result {
                auto found = table.get_as<Image>(resource.id);
                if (!found)
                    return unexpected(std::move(found).error());
                return std::shared_ptr<const Image>(std::move(*found));
            },
            [](const JsImageRgba& rgba) -> Result {
                // The argument is const, so its bytes are copied. The new image is in no table and
                // lives as long as its holders.
                return std::shared_ptr<const Image>(
                    std::make_shared<Image>(rgba.rgba, rgba.width, rgba.height));
            },
        },
        image);
}

// A plain nlohmann::json sorts its keys and would put height first; ordered_json keeps the order
// given.
std::string image_size_json(const Image& image) {
    return json_text(nlohmann::ordered_json{{"width", image.width()}, {"height", image.height()}});
}

nlohmann::json image_rgba_json(const Image& image) {
    return nlohmann::json(std::vector<std::uint8_t>(image.rgba().begin(), image.rgba().end()));
}

}  // namespace brelq::commands
