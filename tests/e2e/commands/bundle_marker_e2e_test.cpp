// The packaging step's marker rewrite, on a copy of the test shell: the copy
// reports the package kind it was given, the original stays a "deb".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/shell_session.h"
#include "support/temp_tree.h"

namespace brelq::test {
namespace {

namespace fs = std::filesystem;

TEST(BundleMarker, ARewrittenCopyReportsItsPackageKind) {
    auto tree = TempTree::create();
    ASSERT_TRUE(tree) << tree.error();
    const fs::path copy = (*tree)->root() / "brelq-desktop-granted";
    fs::copy_file(BRELQ_GRANTED_SHELL_PATH, copy);
    const std::string script = BRELQ_BUNDLE_MARKER_SCRIPT;
    ASSERT_EQ(std::system((script + " set '" + copy.string() + "' RPM").c_str()), 0);

    const struct {
        std::string binary;
        nlohmann::json kind;
    } shells[] = {{copy.string(), "rpm"}, {BRELQ_GRANTED_SHELL_PATH, "deb"}};
    for (const auto& s : shells) {
        auto shell = ShellSession::start(s.binary);
        ASSERT_TRUE(shell) << shell.error();
        EXPECT_EQ((*shell)->invoke("plugin:app|bundle_type"), ok(s.kind)) << s.binary;
    }
}

}  // namespace
}  // namespace brelq::test
