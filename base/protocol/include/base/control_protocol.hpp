// The launcher's control protocol, shared by the daemon and quorlectl: where the socket lives,
// the request and reply records, and how each is read from and written to its one line.
//
// One connection carries one exchange: the client writes a JSON object and a newline, the
// daemon answers with one compact JSON object and a newline, then closes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace base::control {

/// The control socket: "quorle.sock" in XDG_RUNTIME_DIR (when set and valid UTF-8), else in
/// /tmp. Computed afresh at every call.
std::string socket_path();

/// The longest request line the daemon reads, newline included; a longer one is refused with
/// `request_too_long_error` instead of being held in memory.
inline constexpr std::size_t max_request_bytes = 64 * 1024;

/// The reply's error for a request line longer than `max_request_bytes`.
inline constexpr std::string_view request_too_long_error = "Invalid request: request line too long";

/// The longest reply line a client reads, newline included; a longer one fails instead of
/// growing without bound.
inline constexpr std::size_t max_reply_bytes = std::size_t{16} << 20;

/// One request: the command name and its arguments (null when the member was absent).
struct Request {
    std::string command;
    nlohmann::json args;

    /// The "mode" argument when "args" is an object holding it as a string, else "drun".
    std::string mode() const;

    /// The "source" argument when "args" is an object holding it as a string, else nothing.
    std::optional<std::string> source() const;

    /// The wire form: compact JSON with the members in name order ("args" left out when null),
    /// then the newline, e.g. {"args":{"mode":"drun","source":null},"command":"show"}.
    std::string to_line() const;

    bool operator==(const Request&) const = default;
};

/// Reads one request line (the JSON object with optional whitespace around it, the newline
/// included). Fails on anything that is not exactly one object with a string "command", on a
/// duplicated member anywhere and on trailing text, with the reader's positioned fault such as
/// "missing field `command` at line 1 column 2".
std::expected<Request, json::JsonError> parse_request(std::string_view line);

/// One reply. Absent members are left out of the wire form, never written as null.
struct Response {
    bool success = true;
    std::optional<nlohmann::json> data;
    std::optional<std::string> error;

    /// `{"success":true}`.
    static Response ok();
    /// `{"success":true,"data":DATA}`.
    static Response with_data(nlohmann::json data);
    /// `{"success":false,"error":MESSAGE}`.
    static Response failure(std::string message);

    /// The compact wire form with the members in the order success, data, error, and the
    /// newline that ends the line.
    std::string to_line() const;

    bool operator==(const Response&) const = default;
};

}  // namespace base::control
