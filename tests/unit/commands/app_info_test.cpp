#include "commands/app_info.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

TEST(CommandsAppInfo, QuarnVersion) {
    EXPECT_EQ(kQuarnVersion, "2.11.5");
}

TEST(CommandsAppInfo, FactsOfTheCompiledContext) {
    const AppFacts facts = app_facts(config::compiled_context());
    EXPECT_EQ(facts.name, "BRELQ");
    EXPECT_EQ(facts.version, "1.0.0");
    EXPECT_EQ(facts.identifier, TEST_BRELQ_IDENTIFIER);
}

TEST(CommandsAppInfo, FactsComeFromPackageInformationNotTheCarriedConfigFields) {
    config::Config configuration;
    configuration.product_name = "Carried Name";
    configuration.version = "9.9.9";
    configuration.identifier = "org.example.test";
    config::PackageInfo package;
    package.name = "Package Name";
    package.version = config::SemVer{2, 3, 4, "beta.1", ""};
    const AppFacts facts = app_facts(config::Context(configuration, package));
    EXPECT_EQ(facts.name, "Package Name");
    EXPECT_EQ(facts.version, "2.3.4-beta.1");
    EXPECT_EQ(facts.identifier, "org.example.test");
}

// ---------------------------------------------------------------------------
// Bundle marker

struct MarkerCase {
    const char* label;
    std::string marker;
    std::optional<std::string_view> kind;
};
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_bundle_marker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(commands_bundle_marker, Kind) {
    const auto type = bundle_type_from_marker(GetParam().marker);
    EXPECT_EQ(type ? std::optional<std::string_view>(bundle_type_name(*type)) : std::nullopt,
              GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_bundle_marker,
    ::testing::Values(MarkerCase{"deb", "__QUARN_BUNDLE_TYPE_VAR_DEB", "deb"},
                      MarkerCase{"rpm", "__QUARN_BUNDLE_TYPE_VAR_RPM", "rpm"},
                      MarkerCase{"appimage", "__QUARN_BUNDLE_TYPE_VAR_APP", "appimage"},
                      MarkerCase{"msi", "__QUARN_BUNDLE_TYPE_VAR_MSI", "msi"},
                      MarkerCase{"nsis", "__QUARN_BUNDLE_TYPE_VAR_NSS", "nsis"},
                      MarkerCase{"dmg_has_no_code", "__QUARN_BUNDLE_TYPE_VAR_DMG", std::nullopt},
                      MarkerCase{"unknown_code", "__QUARN_BUNDLE_TYPE_VAR_UNK", std::nullopt},
                      MarkerCase{"lower_case_code", "__QUARN_BUNDLE_TYPE_VAR_deb", std::nullopt},
                      MarkerCase{"shorter", "__QUARN_BUNDLE_TYPE_VAR_DE", std::nullopt},
                      MarkerCase{"longer", "__QUARN_BUNDLE_TYPE_VAR_DEBX", std::nullopt},
                      MarkerCase{"other_prefix", "__QUARN_BUNDLE_KIND_VAR_DEB", std::nullopt},
                      MarkerCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandsBundleMarker, ThisExecutableReportsDeb) {
    EXPECT_EQ(executable_bundle_marker(), "__QUARN_BUNDLE_TYPE_VAR_DEB");
    ASSERT_TRUE(executable_bundle_type());
    EXPECT_EQ(bundle_type_name(*executable_bundle_type()), "deb");
}

// A packaging step rewrites the marker in the file, so its bytes must be
// there as written.
TEST(CommandsBundleMarker, BytesAreInTheExecutableFile) {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string marker{"__QUARN_BUNDLE_TYPE_VAR_DEB", kBundleMarkerLength + 1};
    EXPECT_NE(image.find(marker), std::string::npos);
}

TEST(CommandsBundleMarker, KindNames) {
    EXPECT_EQ(bundle_type_name(BundleType::app), "app");
    EXPECT_EQ(bundle_type_name(BundleType::dmg), "dmg");
}

// ---------------------------------------------------------------------------
// Default window icon

TEST(CommandsDefaultIcon, ImageCopiesTheEmbeddedIcon) {
    const auto icon = assets::default_icon();
    const auto image = image_from_icon(icon);
    EXPECT_EQ(image->width(), 32u);
    EXPECT_EQ(image->height(), 32u);
    ASSERT_EQ(image->rgba().size(), 32u * 32u * 4u);
    EXPECT_TRUE(std::equal(image->rgba().begin(), image->rgba().end(), icon.rgba.begin()));
    EXPECT_NE(image->rgba().data(), icon.rgba.data());
}

TEST(CommandsDefaultIcon, EachCallMakesANewImage) {
    const auto icon = assets::default_icon();
    EXPECT_NE(image_from_icon(icon), image_from_icon(icon));
}

}  // namespace
}  // namespace brelq::commands
