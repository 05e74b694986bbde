// A temporary directory tree for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brelq::commands::testing {

class TempTree {
  public:
    TempTree() {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a writable
        // string; afterwards it holds the real directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "brelq-commands-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        // Canonical, so that results that went through canonicalisation compare equal.
        root_ = std::filesystem::canonical(pattern);
    }
    ~TempTree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object still uses it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path(std::string_view relative) const { return (root_ / relative).string(); }

    void make_dir(std::string_view relative) const {
        std::filesystem::create_directories(root_ / relative);
    }
    void write(std::string_view relative, std::string_view content) const {
        const auto file = root_ / relative;
        // An ofstream does not create directories, so the parents of a nested file come first.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

  private:
    std::filesystem::path root_;
};

// `text` with every "{T}" replaced by `root`.
inline std::string with_root(std::string text, const std::string& root) {
    // The search resumes at the start of the inserted text, so root must not contain "{T}" itself.
    // With root "/tmp/x", "{T}/a:{T}/b" becomes "/tmp/x/a:/tmp/x/b".
    for (auto at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at))
        text.replace(at, 3, root);
    return text;
}

}  // namespace brelq::commands::testing
