/*
 * Pins the configuration compiled into this build, then exercises the parsers and value types
 * around it: semantic versions, content security policies, the guard over policy changes, and
 * extra asset headers. The first group reads one shared object through compiled_context() and does
 * not change it, so those tests can run in any order. Some of its expected values come from build
 * macros and the others are literals. The remaining tests build their own values, and most compare
 * the written-out text, because that shows both content and order.
 */
#include "config/context.h"

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/package_info.h"
#include "config/security.h"
#include "config/version.h"

namespace brelq::config {
namespace {

// ---------------------------------------------------------------------------
// The compiled context of this build.

TEST(ConfigCompiledContext, IsCreatedOnce) {
    // Compares addresses, not contents: a fresh but equal object on each call would fail. Callers
    // may therefore keep a reference to the result.
    EXPECT_EQ(&compiled_context(), &compiled_context());
}

// The expected text follows the build macro, but the shape does not: an overriding identifier must
// still have two dots and end in ".desktop" to pass.
TEST(ConfigCompiledContext, IdentifierIsTheBuildSetting) {
    const std::string& identifier = compiled_context().config().identifier;
    EXPECT_EQ(identifier, TEST_BRELQ_IDENTIFIER);
    // Reverse-domain, three labels, the last "desktop": it names directories.
    ASSERT_EQ(std::count(identifier.begin(), identifier.end(), '.'), 2);
    EXPECT_TRUE(identifier.ends_with(".desktop"));
}

TEST(ConfigCompiledContext, ShippedIdentifierAndStartUrl) {
    // Either macro differing is enough to skip, as the literals below describe just the one pair.
    // Wrapping the macros in string_view makes the comparison one of text instead of pointers.
    if (std::string_view(TEST_BRELQ_IDENTIFIER) != "app.brelq.desktop" ||
        std::string_view(TEST_BRELQ_START_URL) != "https://brelq.app/app/") {
        GTEST_SKIP() << "this build points BRELQ_IDENTIFIER/BRELQ_START_URL elsewhere";
    }
    const Config& config = compiled_context().config();
    EXPECT_EQ(config.identifier, "app.brelq.desktop");
    EXPECT_EQ(config.windows.at(0).url.value, "https://brelq.app/app/");
}

TEST(ConfigCompiledContext, MainWindowDiffersFromDefaultsOnlyWhereConfigured) {
    const Config& config = compiled_context().config();
    ASSERT_EQ(config.windows.size(), 1u);

    // Starts from the defaults and changes only what the build configures, so the comparison of
    // whole records also catches a field that was set by accident.
    WindowConfig expected;
    expected.label = "main";
    expected.url = {WebviewUrl::Kind::External, TEST_BRELQ_START_URL};
    expected.title = "BRELQ";
    expected.width = 1280;
    expected.height = 840;
    expected.min_width = 900;
    expected.min_height = 600;
    const WindowConfig& main = config.windows[0];
    EXPECT_TRUE(main == expected);
    EXPECT_EQ(main.url.kind, WebviewUrl::Kind::External);
    // The comparison above cannot notice a changed default, since both sides would move together.
    // These lines state the inherited values outright.
    EXPECT_TRUE(main.create);
    EXPECT_FALSE(main.max_width.has_value());
    EXPECT_FALSE(main.center);
}

TEST(ConfigCompiledContext, ApplicationSettings) {
    const Context& context = compiled_context();
    const Config& config = context.config();
    EXPECT_EQ(config.product_name, std::optional<std::string>("BRELQ"));
    EXPECT_EQ(config.version, std::optional<std::string>("1.0.0"));
    EXPECT_FALSE(config.use_identifier_as_application_id);
    EXPECT_FALSE(config.global_api_object);
    EXPECT_FALSE(config.private_platform_api);
    // The optional itself must be empty: no policy at all is a different state from a policy with
    // empty text.
    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_TRUE(config.asset_headers.empty());
    EXPECT_FALSE(config.freeze_prototype);
    EXPECT_TRUE(config.capabilities.empty());
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(config.command_sets.empty());
    EXPECT_EQ(context.pattern(), "brownfield");
    EXPECT_FALSE(context.global_api_script().has_value());
}

TEST(ConfigCompiledContext, PackageInfo) {
    const PackageInfo& info = compiled_context().package_info();
    EXPECT_EQ(info.name, "BRELQ");
    EXPECT_EQ(info.version, (SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(info.version.to_string(), "1.0.0");
    EXPECT_EQ(info.authors, "BRELQ");
    // The escapes are the three UTF-8 bytes of an em dash. The space after them matters, because a
    // hex escape swallows any hex digit that follows it.
    EXPECT_EQ(info.description, "BRELQ \xE2\x80\x94 your whole stack in one native app");
    EXPECT_EQ(info.package_name, "brelq-desktop");
}

// ---------------------------------------------------------------------------
// Semantic versions.

struct VersionCase {
    const char* name;
    const char* text;
    std::optional<SemVer> version;  // none: refused
    // Read only for refused text; accepted rows leave it at the default.
    const char* error = "";
};

// GoogleTest finds this through the argument's namespace, so it must stay beside VersionCase.
// Without it a failing case would not be shown by its name.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigSemVer : public testing::TestWithParam<VersionCase> {};

TEST_P(ConfigSemVer, Parses) {
    const VersionCase& c = GetParam();
    auto result = parse_semver(c.text);
    if (c.version) {
        // Stops before the dereferences below, and prints the parser's message when valid text was
        // refused.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.version);
        // Accepted text must survive the round trip unchanged, including pre-release and build
        // parts.
        EXPECT_EQ(result->to_string(), c.text);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// The number limits are 2^64 - 1, accepted, and one more, refused as overflow. Leading zeros are
// refused in the three version numbers and in an all-digit pre-release segment such as "01", but
// "0a" passes because it holds a letter, and build metadata may be "001". "1.0" and "1.0." give
// different messages: the first ends after the minor number, the second where the patch number
// should begin.
const VersionCase kVersions[] = {
    {"Plain", "1.0.0", SemVer{1, 0, 0, "", ""}},
    {"Zeros", "0.0.0", SemVer{0, 0, 0, "", ""}},
    {"PreRelease", "1.2.3-alpha.1", SemVer{1, 2, 3, "alpha.1", ""}},
    {"Build", "1.2.3+build.5", SemVer{1, 2, 3, "", "build.5"}},
    {"PreReleaseAndBuild", "1.0.0-rc.1+exp.sha.5114f85",
     SemVer{1, 0, 0, "rc.1", "exp.sha.5114f85"}},
    {"HyphenInPreRelease", "1.0.0-x-y-z.--", SemVer{1, 0, 0, "x-y-z.--", ""}},
    {"BuildMayHaveLeadingZeros", "1.0.0+001", SemVer{1, 0, 0, "", "001"}},
    {"AlphanumericWithLeadingZero", "1.0.0-0a", SemVer{1, 0, 0, "0a", ""}},
    {"LargestNumber", "18446744073709551615.0.0", SemVer{18446744073709551615ull, 0, 0, "", ""}},
    {"Empty", "", std::nullopt, "empty string, expected a semantic version"},
    {"MajorOnly", "1", std::nullopt, "unexpected end of input after major version number"},
    {"NoPatch", "1.0", std::nullopt, "unexpected end of input after minor version number"},
    {"EmptyPatch", "1.0.", std::nullopt,
     "unexpected end of input while parsing patch version number"},
    {"LeadingV", "v1.0.0", std::nullopt,
     "unexpected character 'v' while parsing major version number"},
    {"LeadingZero", "01.0.0", std::nullopt, "invalid leading zero in major version number"},
    {"Overflow", "18446744073709551616.0.0", std::nullopt,
     "value of major version number exceeds 64 bits"},
    {"Comma", "1,0.0", std::nullopt, "unexpected character ',' after major version number"},
    {"TrailingSpace", "1.0.0 ", std::nullopt,
     "unexpected character ' ' after patch version number"},
    {"EmptyPreRelease", "1.0.0-", std::nullopt,
     "empty identifier segment in pre-release identifier"},
    {"EmptyPreReleaseSegment", "1.0.0-a..b", std::nullopt,
     "empty identifier segment in pre-release identifier"},
    {"NumericPreReleaseLeadingZero", "1.0.0-01", std::nullopt,
     "invalid leading zero in pre-release identifier"},
    {"UnderscoreInPreRelease", "1.0.0-a_b", std::nullopt,
     "unexpected character '_' in pre-release identifier"},
    {"EmptyBuild", "1.0.0+", std::nullopt, "empty identifier segment in build metadata"},
    {"SecondPlus", "1.0.0+a+b", std::nullopt, "unexpected character '+' in build metadata"},
};

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigSemVer, testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The security section: what asset serving builds its headers from.

TEST(ConfigContentSecurityPolicy, ParsesAndWritesBackNormalised) {
    // The empty piece between the two semicolons yields no directive, and runs of spaces collapse.
    // Three directives remain, the last with no sources.
    auto policy =
        ContentSecurityPolicy::parse("default-src 'self';  img-src  https: data: ;;script-src");
    ASSERT_EQ(policy.directives().size(), 3u);
    EXPECT_EQ(policy.directives()[1].name, "img-src");
    EXPECT_EQ(*policy.sources("img-src"), (std::vector<std::string>{"https:", "data:"}));
    // Present without sources gives a pointer to an empty list; the absent style-src below gives
    // null. Callers have to tell the two apart.
    EXPECT_TRUE(policy.sources("script-src")->empty());
    EXPECT_EQ(policy.sources("style-src"), nullptr);
    EXPECT_EQ(policy.to_header_value(), "default-src 'self'; img-src https: data:; script-src");
}

TEST(ConfigContentSecurityPolicy, AddingSourcesKeepsDirectiveOrder) {
    auto policy = ContentSecurityPolicy::parse("script-src 'self'; default-src 'none'");
    // An existing directive gets the source at the end of its list and keeps its place. The
    // missing style-src is added after the others, holding just the new source and nothing copied
    // from default-src.
    policy.add_source("script-src", "'nonce-42'");
    policy.add_source("style-src", "'nonce-7'");
    EXPECT_EQ(policy.to_header_value(),
              "script-src 'self' 'nonce-42'; default-src 'none'; style-src 'nonce-7'");
}

TEST(ConfigCspModificationGuard, NoneAllOrNamed) {
    CspModificationGuard none;
    EXPECT_TRUE(none.may_modify("script-src"));
    CspModificationGuard all{true};
    EXPECT_FALSE(all.may_modify("style-src"));
    // The list names the directives that are locked, not those that may change: style-src is
    // refused while script-src stays open.
    CspModificationGuard named{std::vector<std::string>{"style-src"}};
    EXPECT_TRUE(named.may_modify("script-src"));
    EXPECT_FALSE(named.may_modify("style-src"));
}

TEST(ConfigExtraAssetHeaders, RenderedInFixedOrder) {
    ExtraAssetHeaders headers;
    EXPECT_TRUE(headers.empty());
    // Set first but expected last below, which shows that the output order does not depend on the
    // order of the calls.
    headers.set(SecurityHeader::XContentTypeOptions, std::string("nosniff"));
    headers.set(SecurityHeader::AccessControlAllowMethods, std::vector<std::string>{"GET", "POST"});
    // The value's type decides its text: a list is joined with ", ", while pairs become "key
    // value" joined with "; ".
    headers.set(SecurityHeader::PermissionPolicy, std::vector<std::pair<std::string, std::string>>{
                                                      {"camera", "()"}, {"geolocation", "(self)"}});
    EXPECT_FALSE(headers.empty());
    using Rendered = std::vector<std::pair<std::string_view, std::string>>;
    EXPECT_EQ(headers.rendered(), (Rendered{{"Access-Control-Allow-Methods", "GET, POST"},
                                            {"Permission-Policy", "camera (); geolocation (self)"},
                                            {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(security_header_name(SecurityHeader::QuarnCustomHeader), "Quarn-Custom-Header");
}

}  // namespace
}  // namespace brelq::config
