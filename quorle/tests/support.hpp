// Where the launcher's tests find the programs the build made (scratch directories and files
// are in quorle_testing/files.hpp).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorle::testing {

/// Where the build put its programs (set by CTest for every test).
inline std::filesystem::path build_dir() {
    const char* dir = std::getenv("QUORLE_BUILD_DIR");
    return dir != nullptr ? dir : ".";
}

/// The launcher the build made.
inline std::string quorle_program() {
    return (build_dir() / "bin/quorle").string();
}

}  // namespace quorle::testing
