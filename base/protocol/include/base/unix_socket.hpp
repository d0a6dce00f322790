// Unix-domain stream sockets as both programs' socket peers use them: where a per-user socket
// lives, connecting by path, knowing who is on the other end, and exchanging newline-terminated
// lines with a cap on their length and, where a peer may dawdle, one deadline for the whole line.
//
// The sockets may live in a directory other users can write (/tmp when XDG_RUNTIME_DIR is
// unset), so whoever serves or connects is checked against our own user. Failures carry the
// system's error number (`Error::code`): callers tell a missing socket (ENOENT) from one nobody
// listens on (ECONNREFUSED) by it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace base {

using Deadline = std::chrono::steady_clock::time_point;

/// Where a per-user socket named `file_name` lives: in XDG_RUNTIME_DIR when that is set and valid
/// UTF-8, else in /tmp. A separator is added unless the directory ends with one; an empty
/// XDG_RUNTIME_DIR gives the bare file name (relative to the working directory). Computed afresh
/// at every call.
std::string runtime_socket_path(std::string_view file_name);

/// Connects a Unix-domain stream socket (close-on-exec) to `path`. Fails with the system error
/// (ENOENT: no socket file; ECONNREFUSED: a socket file nobody listens on; ENAMETOOLONG when the
/// path does not fit a socket address).
Result<Fd> connect_unix(const std::string& path);

/// The user id of the process at the other end of the connected socket `fd` (SO_PEERCRED).
Result<uid_t> peer_uid(int fd);

/// Whether a peer running as `uid` may be spoken to: our own effective user, or root (who can
/// read our files anyway).
bool is_trusted_peer(uid_t uid);

/// The message of a refused peer, given its user id.
using RefusalMessage = std::string (*)(uid_t uid);

/// "the socket belongs to user N, not to us".
std::string socket_of_another_user(uid_t uid);

/// Fails unless the peer of `fd` is trusted, with `refusal`'s message (no system error number);
/// fails with the system error when the peer cannot be asked.
Result<void> require_trusted_peer(int fd, RefusalMessage refusal = socket_of_another_user);

/// `connect_unix`, then `require_trusted_peer`: a connection to a server of our own user or
/// root, closed again when the server is anybody else's.
Result<Fd> connect_trusted(const std::string& path,
                           RefusalMessage refusal = socket_of_another_user);

/// What one line read gave.
struct Line {
    std::string bytes;      ///< up to and including the first newline, or to the end of stream
    bool too_long = false;  ///< no newline within the byte limit; `bytes` holds what was read
};

/// Reads one line from `fd`: bytes up to and including the first newline, or up to the end of
/// the stream. Reads in blocks of 8 KiB; bytes after the newline in the last block are dropped
/// (one connection carries one line each way). Stops with `too_long` once more than `max_bytes`
/// arrived without a newline. With a `deadline`, the whole line must arrive before it, however
/// the bytes trickle in; past it the read fails with EAGAIN, as a socket time-out does. Other
/// failures are the system error.
Result<Line> read_line(int fd, std::size_t max_bytes, std::optional<Deadline> deadline = {});

/// Fails with "stream did not contain valid UTF-8" unless `bytes` (a line as read) is valid
/// UTF-8: the protocols carry text.
Result<void> require_utf8(std::string_view bytes);

/// Writes all of `bytes` to the socket `fd` (a peer that has gone is an error, EPIPE, not a
/// signal).
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace base
