// The path commands' string arithmetic. An input is a list of paths
// separated by NUL bytes: the first is the `path` argument of normalize,
// dirname, extname and basename, the whole list the `paths` of join and
// resolve.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/path_arithmetic.h"

#include "require.h"

namespace {

using namespace brelq::commands;

std::vector<std::string> split_at_nul(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t nul = text.find('\0');
        pieces.emplace_back(text.substr(0, nul));
        if (nul == text.npos)
            return pieces;
        text.remove_prefix(nul + 1);
    }
}

// Components are views into the path, in order, each ending where it says.
void check_components(std::string_view path) {
    std::size_t previous_end = 0;
    for (const PathComponent& component : path_components(path)) {
        FUZZ_REQUIRE(component.end > previous_end);
        FUZZ_REQUIRE(component.end <= path.size());
        FUZZ_REQUIRE(component.text.size() <= component.end);
        FUZZ_REQUIRE(path.substr(component.end - component.text.size(), component.text.size()) ==
                     component.text);
        previous_end = component.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> paths =
        split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string& path = paths.front();

    check_components(path);
    if (const auto parent = parent_path(path))
        FUZZ_REQUIRE(path.starts_with(*parent) && parent->size() < path.size());

    // A normalised path normalises to itself, except where the trailing
    // separator of the input is kept as one "/" more: "/" alone becomes "//",
    // and a result that ends with a backslash ("a\\/." gives "a\\") gets a
    // "/" the second time.
    const std::string normal = normalize(path);
    const std::string again = normalize(normal);
    if (normal == "/")
        FUZZ_REQUIRE(again == "//");
    else if (normal.ends_with('\\'))
        FUZZ_REQUIRE(again == normal + "/");
    else
        FUZZ_REQUIRE(again == normal);

    const std::string joined = join(paths);
    FUZZ_REQUIRE(!joined.empty());
    FUZZ_REQUIRE(join(std::vector<std::string>{joined}) == joined);

    // Resolved paths are absolute, hold only names, and resolve to themselves.
    const std::string resolved = resolve_from("/work/dir", paths);
    FUZZ_REQUIRE(is_absolute(resolved));
    const auto components = path_components(resolved);
    for (std::size_t i = 1; i < components.size(); ++i)
        FUZZ_REQUIRE(components[i].kind == ComponentKind::name);
    FUZZ_REQUIRE(resolve_from("/elsewhere", std::vector<std::string>{resolved}) == resolved);

    if (const auto dir = dirname(path))
        FUZZ_REQUIRE(path.starts_with(*dir));
    const auto extension = extname(path);
    const auto base = basename(path, std::nullopt);
    if (extension)
        FUZZ_REQUIRE(base.has_value());
    if (base && extension)
        FUZZ_REQUIRE(basename(path, "." + *extension).has_value());
    return 0;
}
