// The launcher's client for the socket of the window manager vorn: one JSON request line out and
// one reply line back per call, for listing the open windows and focusing one of them.
//
// vorn is not ours. Its socket may sit in /tmp, which everybody can write, so a peer running as
// another user is refused, a reply line has a length cap, and a reply must arrive whole within
// the time-out however slowly its bytes trickle in (the popup holds the keyboard meanwhile).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "fs.hpp"

namespace quorle::ipc {

/// How long vorn may take to accept a request line, and to send its whole reply line.
inline constexpr std::chrono::milliseconds default_vorn_timeout{5000};

/// The longest reply line read; a longer one is an error rather than unbounded memory.
inline constexpr std::size_t max_vorn_reply_bytes = std::size_t{16} << 20;

/// A reply as vorn sends it: {"success": bool, "data"?: any, "error"?: string}.
struct VornResponse {
    bool success = false;
    std::optional<nlohmann::json> data;  ///< absent when missing or null
    std::optional<std::string> error;    ///< absent when missing or null

    bool operator==(const VornResponse&) const = default;
};

/// One window as vorn reports it.
struct WindowInfo {
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::string> class_name;  ///< the "class" member
    std::optional<std::string> instance;
    std::uint32_t workspace = 0;
    bool focused = false;

    bool operator==(const WindowInfo&) const = default;
};

/// A client holding at most one connection to vorn. It never connects by itself; every request
/// needs an earlier successful `connect`. Used from one thread at a time.
class VornClient {
  public:
    /// An unconnected client whose connection will allow `timeout` for each request line to be
    /// written and for each whole reply line to arrive.
    explicit VornClient(std::chrono::milliseconds timeout = default_vorn_timeout)
        : timeout_(timeout) {}

    /// vorn's socket: "vorn.sock" in XDG_RUNTIME_DIR when that is set and valid UTF-8, else in
    /// /tmp. Computed afresh at every call.
    static std::string socket_path();

    /// Whether something exists at `socket_path()` (following symbolic links). Does not connect.
    static bool is_available();

    /// Connects to `socket_path()`, replacing (and closing) the connection held before; a failed
    /// connect keeps the earlier one. Errors: "vorn socket not found at " + quoted path when
    /// nothing is there; "Failed to connect to vorn at " + quoted path, caused by the system
    /// error or by the peer being another user (root excepted); the system error when the
    /// time-outs cannot be set.
    Result<void> connect();

    /// Whether a connection is held.
    bool connected() const { return connection_.get() >= 0; }

    /// Sends {"command": COMMAND, "args": ARGS} (no "args" when absent) as one compact line and
    /// reads one reply line. Errors: "Not connected to vorn"; the system error of a write or
    /// read (a time-out gives EAGAIN's message); a reply that is not valid UTF-8 or is longer
    /// than `max_vorn_reply_bytes`; "Failed to parse vorn response: " + the line as read,
    /// caused by the reader's fault; "vorn error: " + the text when "success" is false and an
    /// "error" text is given. A reply with "success" false and no error text is returned. The
    /// connection stays open, whatever the outcome.
    Result<VornResponse> request(std::string_view command,
                                 const std::optional<nlohmann::json>& args = std::nullopt);

    /// The open windows in vorn's order; none when the reply has no "data". Fails as `request`
    /// does, or with "Failed to parse window list" (caused by the reader's fault) when "data" is
    /// not a list of windows.
    Result<std::vector<WindowInfo>> get_windows();

    /// Asks vorn to focus window `id`. Fails as `request` does; the reply is not looked at.
    Result<void> focus_window(std::uint32_t id);

  private:
    // Sends the request and reads the reply line (newline included), checking nothing else.
    Result<std::string> exchange(std::string_view command,
                                 const std::optional<nlohmann::json>& args);

    std::chrono::milliseconds timeout_;
    Fd connection_;
};

/// Reads vorn's reply `line` (as read, newline included) as `VornClient::request` does, with
/// the same errors from invalid UTF-8 on.
Result<VornResponse> read_vorn_reply(std::string_view line);

/// Reads vorn's reply `line` (as read) to a get_windows request as `VornClient::get_windows`
/// does, with the same errors from invalid UTF-8 on.
Result<std::vector<WindowInfo>> read_window_list(std::string_view line);

/// The request line for `command` and `args`, without its newline: members in the order
/// "command", "args", compact.
std::string vorn_request_line(std::string_view command, const std::optional<nlohmann::json>& args);

}  // namespace quorle::ipc
