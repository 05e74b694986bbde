// The product's compiled authority: nothing is granted, to any page.
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "acl/authority.h"
#include "acl/capabilities.h"

namespace brelq::acl {
namespace {

TEST(acl_shipped, CapabilityListIsEmpty) {
    EXPECT_EQ(compiled_capabilities_json(), "[]");
}

TEST(acl_shipped, NoApplicationManifest) {
    EXPECT_FALSE(compiled_authority().has_app_manifest());
}

struct RefusalCase {
    const char* label;
    std::string_view command;
    RequestOrigin origin;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_shipped_refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(acl_shipped_refusals, NoAccessAndNoEntries) {
    const Authority& authority = compiled_authority();
    EXPECT_FALSE(authority.resolve_access(GetParam().command, GetParam().origin, "main", "main")
                     .has_value());
    EXPECT_FALSE(authority.allowed_entries(GetParam().command).has_value());
    EXPECT_FALSE(authority.denied_entries(GetParam().command).has_value());
}

const RequestOrigin kLocal{RequestOrigin::Kind::Local, ""};
const RequestOrigin kServicePage{RequestOrigin::Kind::Remote, "https://brelq.app/app/"};
const RequestOrigin kLoopback{RequestOrigin::Kind::Remote, "http://127.0.0.1:4000/x"};

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_shipped_refusals,
    ::testing::Values(RefusalCase{"start_dragging_remote", "plugin:window|start_dragging",
                                  kServicePage},
                      RefusalCase{"toggle_maximize_remote",
                                  "plugin:window|internal_toggle_maximize", kServicePage},
                      RefusalCase{"listen_remote", "plugin:event|listen", kServicePage},
                      RefusalCase{"app_version_remote", "plugin:app|version", kServicePage},
                      RefusalCase{"app_version_local", "plugin:app|version", kLocal},
                      RefusalCase{"minimize_local", "plugin:window|minimize", kLocal},
                      RefusalCase{"title_loopback", "plugin:window|title", kLoopback},
                      RefusalCase{"tray_local", "plugin:tray|set_title", kLocal},
                      RefusalCase{"app_command_remote", "greet", kServicePage}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::acl
