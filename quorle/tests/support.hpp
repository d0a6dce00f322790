// Small helpers for the launcher's tests: scratch directories, files and running our programs.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorle::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorle-test-XXXXXX");
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

/// Writes `content` to `path` (creating parent directories) and sets its permission bits.
inline void write_file(const std::filesystem::path& path, const std::string& content,
                       mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
}

/// Where the build put its programs (set by CTest for every test).
inline std::filesystem::path build_dir() {
    const char* dir = std::getenv("QUORLE_BUILD_DIR");
    return dir != nullptr ? dir : ".";
}

}  // namespace quorle::testing
