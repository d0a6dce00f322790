// Program lookup on PATH.
#include "program_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fs.hpp"

namespace quorle {

bool is_executable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // The effective ids decide, as they do for the exec that would follow.
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> find_program(std::string_view name, std::string_view path_value) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (is_executable(path)) return path;
        return std::nullopt;
    }
    while (true) {
        const auto colon = path_value.find(':');
        const std::string_view dir = path_value.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate = join_path(dir, name);
            if (is_executable(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_value.remove_prefix(colon + 1);
    }
}

std::optional<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path != nullptr ? path : "");
}

}  // namespace quorle
