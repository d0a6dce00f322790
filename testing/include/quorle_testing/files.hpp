// Reading back what a program under test wrote to a file.
#pragma once

#include <filesystem>
#include <string>

namespace quorle_testing {

/// The whole content of the file at `path`; empty when it does not exist or cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace quorle_testing
