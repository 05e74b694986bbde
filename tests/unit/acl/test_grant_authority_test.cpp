// The compiled authority of test executables: the core default sets, the
// default window icon and every window, web view and menu command, for local pages and for
// pages served from the loopback address, nothing else.
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "acl/authority.h"
#include "acl/capabilities.h"
#include "acl/capability.h"

namespace brelq::acl {
namespace {

struct GrantCase {
    const char* label;
    std::string_view command;
    RequestOrigin origin;
    std::string_view window;
    bool granted;
};

void PrintTo(const GrantCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_test_grant : public ::testing::TestWithParam<GrantCase> {};

TEST_P(acl_test_grant, ResolveAccess) {
    const GrantCase& c = GetParam();
    const auto entries =
        compiled_authority().resolve_access(c.command, c.origin, c.window, c.window);
    EXPECT_EQ(entries.has_value(), c.granted);
}

RequestOrigin remote(std::string url) {
    return {RequestOrigin::Kind::Remote, std::move(url)};
}
const RequestOrigin kLocal{RequestOrigin::Kind::Local, ""};

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_test_grant,
    ::testing::Values(GrantCase{"title_loopback", "plugin:window|title",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      GrantCase{"title_loopback_origin_header", "plugin:window|title",
                                remote("http://127.0.0.1:4000"), "main", true},
                      GrantCase{"title_localhost", "plugin:window|title",
                                remote("http://localhost:5173/"), "main", true},
                      GrantCase{"title_local", "plugin:window|title", kLocal, "main", true},
                      GrantCase{"title_any_window", "plugin:window|title", kLocal, "settings",
                                true},
                      GrantCase{"listen_loopback", "plugin:event|listen",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      // Every window command, not only the default set's queries.
                      GrantCase{"set_title_loopback", "plugin:window|set_title",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      GrantCase{"set_title_local", "plugin:window|set_title", kLocal, "main", true},
                      GrantCase{"start_dragging_loopback", "plugin:window|start_dragging",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      GrantCase{"create_webview_loopback", "plugin:webview|create_webview",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      GrantCase{"reparent_local", "plugin:webview|reparent", kLocal, "main", true},
                      GrantCase{"menu_append_loopback", "plugin:menu|append",
                                remote("http://127.0.0.1:4000/x"), "main", true},
                      GrantCase{"set_title_service_page", "plugin:window|set_title",
                                remote("https://brelq.app/app/"), "main", false},
                      // Outside the default sets and the grant's additions.
                      GrantCase{"app_show_loopback", "plugin:app|app_show",
                                remote("http://127.0.0.1:4000/x"), "main", false},
                      GrantCase{"app_show_local", "plugin:app|app_show", kLocal, "main", false},
                      GrantCase{"title_service_page", "plugin:window|title",
                                remote("https://brelq.app/app/"), "main", false},
                      GrantCase{"title_https_loopback", "plugin:window|title",
                                remote("https://127.0.0.1:4000/x"), "main", false},
                      GrantCase{"title_other_address", "plugin:window|title",
                                remote("http://10.0.0.1:4000/x"), "main", false},
                      GrantCase{"app_command_local", "greet", kLocal, "main", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(acl_test_grant_tables, NothingForTheServicePage) {
    // Every command the grant names, asked for by the hosted service's page.
    const auto capabilities = parse_capabilities(compiled_capabilities_json());
    ASSERT_TRUE(capabilities.has_value()) << capabilities.error();
    const auto tables = resolve_capabilities(*capabilities);
    ASSERT_TRUE(tables.has_value()) << tables.error();
    ASSERT_FALSE(tables->allowed_commands.empty());
    const RequestOrigin service{RequestOrigin::Kind::Remote, "https://brelq.app/app/"};
    for (const auto& [command, entries] : tables->allowed_commands) {
        EXPECT_FALSE(compiled_authority().resolve_access(command, service, "main", "main"))
            << command;
        EXPECT_TRUE(compiled_authority().resolve_access(command, kLocal, "main", "main"))
            << command;
    }
}

TEST(acl_test_grant_tables, LocalAndTwoLoopbackEntriesPerCommand) {
    const auto entries = compiled_authority().allowed_entries("plugin:window|title");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].context.kind, ExecutionContext::Kind::Local);
    EXPECT_EQ((*entries)[1].context.url->text(), "http://127.0.0.1:*/*");
    EXPECT_EQ((*entries)[2].context.url->text(), "http://localhost:*/*");
    EXPECT_FALSE(compiled_authority().denied_entries("plugin:window|title").has_value());
}

}  // namespace
}  // namespace brelq::acl
