/*
 * Creates temporary directories and deletes them together with the object that owns them. TempDir
 * holds one path, and an empty path means that it owns nothing, the state a move leaves behind.
 * TempTree lays out a home inside one TempDir and offers its paths as environment variables.
 */
#include "support/temp_tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace brelq::test {

Expected<TempDir> TempDir::create(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so from here `templ` is the real path.
    if (!::mkdtemp(templ.data()))
        return unexpected(std::string("mkdtemp ") + templ + ": " + std::strerror(errno));
    TempDir dir;
    std::error_code ec;
    // The directory exists by now, so if resolving fails the plain path is kept and the destructor
    // can still delete it.
    dir.path_ = std::filesystem::canonical(templ, ec);
    if (ec)
        dir.path_ = templ;
    return dir;
}

void TempDir::make_dir(std::string_view relative) const {
    std::filesystem::create_directories(path_ / relative);
}

void TempDir::write(std::string_view relative, std::string_view content) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// The source must end up empty, which a plain move does not promise: otherwise its destructor
// could delete the directory just handed over.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() {
    remove();
}

void TempDir::remove() {
    if (path_.empty())
        return;
    // The error_code overload reports failures without throwing a filesystem error, as this runs
    // in the destructor and in a noexcept assignment.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

Expected<std::shared_ptr<TempTree>> TempTree::create() {
    auto dir = TempDir::create("brelq-home");
    if (!dir)
        return unexpected(dir.error());
    // From here on an early return drops the tree and so deletes what was created.
    std::shared_ptr<TempTree> tree(new TempTree(std::move(*dir)));
    std::error_code ec;
    for (const auto& path :
         {tree->data_home(), tree->config_home(), tree->cache_home(), tree->runtime_dir()}) {
        std::filesystem::create_directories(path, ec);
        if (ec)
            return unexpected("create " + path.string() + ": " + ec.message());
    }
    // Programs refuse a runtime directory that others can enter.
    if (::chmod(tree->runtime_dir().c_str(), 0700) != 0)
        return unexpected(std::string("chmod runtime dir: ") + std::strerror(errno));
    return tree;
}

Environment TempTree::environment() const {
    return {
        {"HOME", home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"XDG_CONFIG_HOME", config_home().string()},
        {"XDG_CACHE_HOME", cache_home().string()},
        {"XDG_RUNTIME_DIR", runtime_dir().string()},
    };
}

}  // namespace brelq::test
