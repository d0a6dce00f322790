// quorlectl's side of the control protocol (base/control_protocol.hpp): the request each
// subcommand sends, and the one exchange with the daemon.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "args.hpp"
#include "base/error.hpp"

namespace quorlectl {

/// The request line for `command`: compact JSON with members in key order, then a newline,
/// e.g. {"args":{"mode":"drun","source":null},"command":"show"}.
std::string request_line(const ControlCommand& command);

/// Connects to the control socket at `path`, checks that the process behind it runs as this
/// user or as root (the socket may sit in a directory anyone can write), writes `request_line`,
/// and reads and parses one reply line (up to and including the first newline, or to the end of
/// the stream) as a JSON value of any kind. No time-outs: a server that never answers keeps us
/// waiting. A socket failure carries the system's error number (ENOENT or ECONNREFUSED when no
/// daemon listens); a reply that does not parse fails with the reader's positioned fault.
base::Result<nlohmann::json> send_request(const std::string& path, std::string_view request_line);

/// Whether a failed exchange means that no daemon runs: the socket file is missing (ENOENT) or
/// nobody listens on it (ECONNREFUSED). Decided on the system's error number, never on the
/// wording of a message.
bool no_daemon(const base::Error& failure);

}  // namespace quorlectl
