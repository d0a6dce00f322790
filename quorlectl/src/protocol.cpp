// quorlectl's requests and its exchange with the daemon.
#include "protocol.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/control_protocol.hpp"
#include "base/json.hpp"
#include "base/unix_socket.hpp"

namespace quorlectl {
namespace {

using Json = nlohmann::json;

// Turns a parsed subcommand into one JSON request line, and separately carries such a line over
// one connection: connect, write, read a line, check it, parse it. The first step that fails ends
// the exchange with its error. The caller passes that error to no_daemon, which tells an absent
// daemon from other faults by the error number.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

base::control::Request request(const ControlCommand& command) {
    // There is no catch-all lambda, so a new kind of command does not compile until it has its own
    // request here.
    return std::visit(
        Overloaded{
            [](const Show& show) {
                // Without a source the member is still sent, as null rather than left out.
                Json source = nullptr;
                if (show.source) source = *show.source;
                return base::control::Request{
                    "show", Json{{"mode", show.mode}, {"source", std::move(source)}}};
            },
            [](const Hide&) { return base::control::Request{"hide", nullptr}; },
            [](const Toggle& toggle) {
                return base::control::Request{"toggle", Json{{"mode", toggle.mode}}};
            },
            [](const Status&) { return base::control::Request{"status", nullptr}; },
        },
        command);
}

std::string served_by_another_user(uid_t uid) {
    return fmt::format(
        "the control socket is served by a process of another user (uid {}); refusing to use it",
        uid);
}

}  // namespace

std::string request_line(const ControlCommand& command) {
    return request(command).to_line();
}

base::Result<Json> send_request(const std::string& path, std::string_view request_line) {
    auto socket = base::connect_trusted(path, served_by_another_user);
    if (!socket) return std::unexpected(socket.error());
    if (auto sent = base::write_all(socket->get(), request_line); !sent) {
        return std::unexpected(sent.error());
    }
    auto line = base::read_line(socket->get(), base::control::max_reply_bytes);
    if (!line) return std::unexpected(line.error());
    // Checked before parsing, so that a cut-off line is reported as too long and not as broken
    // JSON.
    if (line->too_long) {
        return base::fail(
            fmt::format("the reply is longer than {} bytes", base::control::max_reply_bytes));
    }
    if (auto text = base::require_utf8(line->bytes); !text) return std::unexpected(text.error());
    auto reply = base::json::parse(line->bytes);
    if (!reply) return base::fail(reply.error().to_string());
    return std::move(*reply);
}

bool no_daemon(const base::Error& failure) {
    return failure.code() == ENOENT || failure.code() == ECONNREFUSED;
}

}  // namespace quorlectl
