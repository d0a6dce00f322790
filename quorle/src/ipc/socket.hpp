// Unix-domain stream sockets as the launcher's two socket peers use them: connecting by path,
// knowing who is on the other end, and exchanging newline-terminated lines with a cap on their
// length and, where a peer may dawdle, one deadline for the whole line.
//
// Both sockets may live in a directory other users can write (/tmp when XDG_RUNTIME_DIR is
// unset), so whoever serves or connects is checked against our own user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "fs.hpp"

namespace quorle::ipc {

using Deadline = std::chrono::steady_clock::time_point;

/// Where a per-user socket named `file_name` lives: in XDG_RUNTIME_DIR when that is set and valid
/// UTF-8, else in /tmp. A separator is added unless the directory ends with one; an empty
/// XDG_RUNTIME_DIR gives the bare file name (relative to the working directory). Computed afresh
/// at every call.
std::string runtime_socket_path(std::string_view file_name);

/// Connects a Unix-domain stream socket (close-on-exec) to `path`. Fails with the system error
/// (ENAMETOOLONG when the path does not fit a socket address).
Result<Fd> connect_unix(const std::string& path);

/// `connect_unix` for callers that tell the failures apart: the error is the errno value
/// (ECONNREFUSED: a socket file nobody listens on).
std::expected<Fd, int> try_connect_unix(const std::string& path);

/// The user id of the process at the other end of the connected socket `fd` (SO_PEERCRED).
Result<uid_t> peer_uid(int fd);

/// Whether a peer running as `uid` may be spoken to: our own effective user, or root (who can
/// read our files anyway).
bool is_trusted_peer(uid_t uid);

/// Fails unless the peer of `fd` is trusted: "the socket belongs to user N, not to us".
Result<void> require_trusted_peer(int fd);

/// What one line read gave.
struct Line {
    std::string bytes;      ///< up to and including the first newline, or to the end of stream
    bool too_long = false;  ///< no newline within the byte limit; `bytes` holds what was read
};

/// Reads one line from `fd`: bytes up to and including the first newline, or up to the end of
/// the stream. Reads in blocks of 8 KiB; bytes after the newline in the last block are dropped
/// (one connection carries one line each way). Stops with `too_long` once more than `max_bytes`
/// arrived without a newline. With a `deadline`, the whole line must arrive before it, however
/// the bytes trickle in; past it the read fails with EAGAIN's message, as a socket time-out
/// does. Other failures are the system error.
Result<Line> read_line(int fd, std::size_t max_bytes, std::optional<Deadline> deadline = {});

/// Writes all of `bytes` to the socket `fd` (a peer that has gone is an error, not a signal).
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace quorle::ipc
