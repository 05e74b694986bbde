#include "commands/image.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

using nlohmann::json;

// One line per parsed form: "path <p>", "bytes <n>", "resource <id>",
// "rgba <w>x<h> <n>", or "error <message>".
std::string summary(const Expected<JsImage>& parsed) {
    if (!parsed)
        return "error " + parsed.error();
    struct Visitor {
        std::string operator()(const JsImagePath& p) const { return "path " + p.path; }
        std::string operator()(const JsImageBytes& b) const {
            return "bytes " + std::to_string(b.bytes.size());
        }
        std::string operator()(const JsImageResource& r) const {
            return "resource " + std::to_string(r.id);
        }
        std::string operator()(const JsImageRgba& r) const {
            return "rgba " + std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                   std::to_string(r.rgba.size());
        }
    };
    return std::visit(Visitor{}, *parsed);
}

struct JsImageCase {
    const char* label;
    const char* json_text;
    std::string expected;
};
void PrintTo(const JsImageCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_js_image : public ::testing::TestWithParam<JsImageCase> {};

TEST_P(commands_js_image, Parses) {
    EXPECT_EQ(summary(parse_js_image(json::parse(GetParam().json_text))), GetParam().expected);
}

const std::string kNoVariant = "error data did not match any variant of untagged enum JsImage";

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_js_image,
    ::testing::Values(
        JsImageCase{"string_is_a_path", R"("icons/app.png")", "path icons/app.png"},
        JsImageCase{"empty_string_is_a_path", R"("")", "path "},
        JsImageCase{"byte_array", "[137, 80, 78, 71]", "bytes 4"},
        JsImageCase{"empty_array_is_bytes", "[]", "bytes 0"},
        JsImageCase{"array_element_256", "[1, 256]", kNoVariant},
        JsImageCase{"array_element_negative", "[-1]", kNoVariant},
        JsImageCase{"array_element_fraction", "[1.5]", kNoVariant},
        JsImageCase{"array_element_string", R"(["a"])", kNoVariant},
        JsImageCase{"object_form_as_an_array_is_not_accepted", "[[255, 0, 0, 255], 1, 1]",
                    kNoVariant},
        JsImageCase{"number_is_a_resource_id", "42", "resource 42"},
        JsImageCase{"resource_id_zero", "0", "resource 0"},
        JsImageCase{"largest_resource_id", "4294967295", "resource 4294967295"},
        JsImageCase{"resource_id_too_large", "4294967296", kNoVariant},
        JsImageCase{"negative_number", "-1", kNoVariant},
        JsImageCase{"fractional_number", "1.0", kNoVariant},
        JsImageCase{"raw_pixels", R"({"rgba": [255, 0, 0, 255], "width": 1, "height": 1})",
                    "rgba 1x1 4"},
        JsImageCase{"raw_pixels_extra_member_ignored",
                    R"({"height": 2, "rgba": [], "width": 3, "extra": true})", "rgba 3x2 0"},
        JsImageCase{"raw_pixels_length_not_checked", R"({"rgba": [1], "width": 9, "height": 9})",
                    "rgba 9x9 1"},
        JsImageCase{"raw_pixels_missing_height", R"({"rgba": [], "width": 1})", kNoVariant},
        JsImageCase{"raw_pixels_element_256", R"({"rgba": [256], "width": 1, "height": 1})",
                    kNoVariant},
        JsImageCase{"raw_pixels_negative_width", R"({"rgba": [], "width": -1, "height": 1})",
                    kNoVariant},
        JsImageCase{"raw_pixels_width_as_string", R"({"rgba": [], "width": "1", "height": 1})",
                    kNoVariant},
        JsImageCase{"raw_pixels_rgba_not_an_array", R"({"rgba": "ff0000ff", "width": 1,
                    "height": 1})",
                    kNoVariant},
        JsImageCase{"empty_object", "{}", kNoVariant}, JsImageCase{"null", "null", kNoVariant},
        JsImageCase{"boolean", "true", kNoVariant}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// From argument to image

class MenuStandIn : public Resource {
  public:
    ResourceKind kind() const override { return ResourceKind::menu; }
};

class CommandsImageFromJs : public ::testing::Test {
  protected:
    Expected<std::shared_ptr<const Image>> image(const char* json_text) {
        auto parsed = parse_js_image(json::parse(json_text));
        EXPECT_TRUE(parsed) << json_text;
        return image_from_js(*parsed, table_);
    }
    ResourceTable table_;
};

TEST_F(CommandsImageFromJs, FilePathIsNotDecoded) {
    const auto result = image(R"("icon.png")");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "expected RGBA image data, found a file path");
}

TEST_F(CommandsImageFromJs, EncodedBytesAreNotDecoded) {
    const auto result = image("[137, 80, 78, 71]");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "expected RGBA image data, found raw bytes");
}

TEST_F(CommandsImageFromJs, RawPixelsMakeAnImage) {
    const auto result = image(R"({"rgba": [255, 0, 0, 255], "width": 1, "height": 1})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(std::vector<std::uint8_t>((*result)->rgba().begin(), (*result)->rgba().end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ((*result)->width(), 1u);
    EXPECT_EQ((*result)->height(), 1u);
}

TEST_F(CommandsImageFromJs, ResourceIdSharesTheStoredImage) {
    auto stored = std::make_shared<Image>(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1);
    const ResourceId id = table_.add(stored);
    const auto result = image(std::to_string(id).c_str());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get(), stored.get());
}

TEST_F(CommandsImageFromJs, ResourceIdOfAnotherKindIsInvalid) {
    const ResourceId id = table_.add(std::make_shared<MenuStandIn>());
    const auto result = image(std::to_string(id).c_str());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The resource id " + std::to_string(id) + " is invalid.");
}

TEST_F(CommandsImageFromJs, AbsentResourceIdIsInvalid) {
    const auto result = image("12");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The resource id 12 is invalid.");
}

// ---------------------------------------------------------------------------
// Results of the image commands

TEST(CommandsImageResults, SizeKeysInOrder) {
    EXPECT_EQ(image_size_json(Image({255, 0, 0, 255}, 1, 1)), R"({"width":1,"height":1})");
    EXPECT_EQ(image_size_json(Image({}, 4294967295u, 2)), R"({"width":4294967295,"height":2})");
}

TEST(CommandsImageResults, RgbaAsAnArrayOfIntegers) {
    EXPECT_EQ(image_rgba_json(Image({255, 0, 0, 255}, 1, 1)).dump(), "[255,0,0,255]");
    EXPECT_EQ(image_rgba_json(Image({}, 0, 0)).dump(), "[]");
}

struct BytesCase {
    const char* label;
    json value;
    std::optional<std::vector<std::uint8_t>> expected;
};
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_json_bytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(commands_json_bytes, Reads) {
    EXPECT_EQ(json_bytes(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_json_bytes,
    ::testing::Values(
        BytesCase{"bounds", json::parse("[0, 255]"), std::vector<std::uint8_t>{0, 255}},
        // Values built in code hold small numbers as signed integers.
        BytesCase{"signed_integers", json::array({1, 2}), std::vector<std::uint8_t>{1, 2}},
        BytesCase{"over_255", json::parse("[255, 256]"), std::nullopt},
        BytesCase{"negative", json::array({-1}), std::nullopt},
        BytesCase{"not_an_array", json::parse("{}"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::commands
