// One exchange with the launcher daemon over its control socket: connect, make sure the server
// is ours, send the request line, read one reply line and parse it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace quorlectl {

/// The reply line is read through a buffer of this size.
inline constexpr std::size_t reply_buffer_size = 8 * 1024;

/// A reply line longer than this fails instead of growing without bound.
inline constexpr std::size_t max_reply_size = 16 * 1024 * 1024;

/// Connects to the socket at `path`, checks that the process behind it runs as this user or as
/// root (the socket may sit in a directory anyone can write), writes `request_line`, and reads
/// and parses one reply line (up to and including the first newline, or to the end of the
/// stream). No time-outs: a server that never answers keeps us waiting. Each step's failure is
/// one message: the system's for socket errors (such as "No such file or directory (os error
/// 2)"), the JSON reader's for a reply that does not parse.
Result<nlohmann::json> send_request(const std::filesystem::path& path,
                                    std::string_view request_line);

}  // namespace quorlectl
