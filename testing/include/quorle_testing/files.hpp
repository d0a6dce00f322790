// Scratch directories and files for programs under test, and reading back what they wrote.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorle_testing {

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

/// The whole content of the file at `path`; empty when it does not exist or cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Leaves a socket file at `path` that nobody listens on, as a daemon that died does. False when
/// it cannot be made.
bool bind_and_abandon(const std::string& path);

}  // namespace quorle_testing
