// Lines read as they arrive.
#include "line_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorle {
namespace {

// A pipe's capacity: one read takes whatever a writer has managed to put in.
constexpr std::size_t block_size = 64 * 1024;

}  // namespace

LineInput::LineInput(int fd, char separator) : fd_(fd), separator_(separator), buffer_(block_size) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;  // found out by the first read
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // Only there: a terminal's flags are shared with the shell that started us.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
            ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) {
            restore_flags_ = flags;
        }
    }
}

LineInput::~LineInput() {
    if (restore_flags_) static_cast<void>(::fcntl(fd_, F_SETFL, *restore_flags_));
}

Result<std::optional<std::string_view>> LineInput::read_block() {
    if (!restore_flags_) {
        // Not switched to non-blocking: read only what poll() says is there.
        pollfd p{fd_, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return std::nullopt;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) return std::string_view(buffer_.data(), static_cast<std::size_t>(n));
        if (n == 0) {
            at_end_ = true;
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        const int err = errno;
        at_end_ = true;
        return std::unexpected(Error::os(err).context("Failed to read standard input"));
    }
}

}  // namespace quorle
