// Temporary directories for hermetic tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "support/process.h"

namespace brelq::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Its path is canonical, so that paths that went
// through canonicalisation compare equal to ones built from it. Move-only.
class TempDir {
  public:
    static Expected<TempDir> create(std::string_view prefix = "brelq-test");

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // `relative` inside the directory, as text.
    std::string path(std::string_view relative) const { return (path_ / relative).string(); }

    // Creates `relative` and its parents.
    void make_dir(std::string_view relative) const;
    // Writes `content` to the file `relative`, creating its parents.
    void write(std::string_view relative, std::string_view content) const;

  private:
    TempDir() = default;
    void remove();

    std::filesystem::path path_;
};

// A temporary HOME with its XDG base directories inside it:
//   <root>/home, <root>/home/.local/share, <root>/home/.config,
//   <root>/home/.cache and <root>/run (mode 0700) for XDG_RUNTIME_DIR.
// To keep one HOME across two launches of a program in a test, keep the
// TempTree (or share it: ShellEnv takes a shared_ptr) alive across both.
class TempTree {
  public:
    static Expected<std::shared_ptr<TempTree>> create();

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path data_home() const { return home() / ".local" / "share"; }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path runtime_dir() const { return root() / "run"; }

    // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR.
    Environment environment() const;

  private:
    explicit TempTree(TempDir dir) : dir_(std::move(dir)) {}

    TempDir dir_;
};

}  // namespace brelq::test
