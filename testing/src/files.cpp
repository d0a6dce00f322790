// Reading whole files.
#include "quorle_testing/files.hpp"

#include <fstream>
#include <sstream>

namespace quorle_testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace quorle_testing
