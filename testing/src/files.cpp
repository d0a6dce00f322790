// Reading whole files, and files left behind as a dead program leaves them.
#include "quorle_testing/files.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorle_testing {

// Reads a file's bytes in one go, giving an empty string when it cannot be opened, and leaves
// behind a Unix socket file that nothing listens on.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool bind_and_abandon(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // On Linux sun_path holds 108 bytes, so 107 characters fit beside the terminating zero.
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind creates the socket file, and closing the descriptor does not unlink it.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace quorle_testing
