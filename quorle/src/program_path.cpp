// Program lookup on PATH.
#include "program_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fs.hpp"

namespace quorle {
namespace {

// 0 when `path` may be executed, else why not, as exec would say it.
int execute_error(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EACCES;
    // The effective ids decide, as they do for the exec that would follow.
    if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

const char* path_variable() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "";
}

}  // namespace

bool is_executable(const std::string& path) {
    return execute_error(path) == 0;
}

Result<std::string> locate_program(std::string_view name, std::string_view path_value) {
    if (name.empty()) return fail_os(ENOENT);
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (const int error = execute_error(path); error != 0) return fail_os(error);
        return path;
    }
    // As the shell does: a name found only where it may not be run is refused as such, since
    // "not found" would send the user looking for it.
    int error = ENOENT;
    while (true) {
        const auto colon = path_value.find(':');
        const std::string_view dir = path_value.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate = join_path(dir, name);
            const int found = execute_error(candidate);
            if (found == 0) return candidate;
            if (found == EACCES) error = EACCES;
        }
        if (colon == std::string_view::npos) return fail_os(error);
        path_value.remove_prefix(colon + 1);
    }
}

Result<std::string> locate_program(std::string_view name) {
    return locate_program(name, path_variable());
}

std::optional<std::string> find_program(std::string_view name, std::string_view path_value) {
    auto found = locate_program(name, path_value);
    if (!found) return std::nullopt;
    return std::move(*found);
}

std::optional<std::string> find_program(std::string_view name) {
    return find_program(name, path_variable());
}

}  // namespace quorle
