// quorlectl: the command-line client of the launcher daemon's control socket. One subcommand
// becomes one request; the reply decides what is printed and the exit status. When no daemon
// listens, show and toggle start the launcher themselves.
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "args.hpp"
#include "base/control_protocol.hpp"
#include "launcher.hpp"
#include "protocol.hpp"

namespace {

using quorlectl::ControlCommand;

// Writes all of `text`; false when the stream failed (closed pipe, full disk).
bool write_text(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

int report_error(const std::string& message) {
    write_text(stderr, "Error: " + message + "\n");
    return 1;
}

// What the reply carries: its "error" text, else its "data", else nothing. "success" is not
// looked at.
int handle_reply(const nlohmann::json& reply) {
    if (reply.is_object()) {
        if (const auto error = reply.find("error"); error != reply.end() && error->is_string()) {
            return report_error(error->get<std::string>());
        }
        if (const auto data = reply.find("data"); data != reply.end()) {
            const std::string pretty =
                data->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
            if (!write_text(stdout, pretty + "\n")) {
                return report_error("cannot write to standard output");
            }
        }
    }
    return 0;
}

// The exchange failed: with no daemon there at all, show and toggle start the launcher.
int handle_failure(const ControlCommand& command, const base::Error& failure) {
    if (!quorlectl::no_daemon(failure)) return report_error(failure.message());

    base::Result<void> started;
    if (const auto* show = std::get_if<quorlectl::Show>(&command)) {
        started = quorlectl::start_launcher(show->mode, show->source);
    } else if (const auto* toggle = std::get_if<quorlectl::Toggle>(&command)) {
        started = quorlectl::start_launcher(toggle->mode, std::nullopt);
    } else {
        write_text(stderr, "quorle daemon not running\n");
        return 1;
    }
    if (!started) return report_error(started.error().message());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must be an error value, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto parsed = quorlectl::parse_args(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* exit = std::get_if<quorlectl::ParseExit>(&parsed)) {
        write_text(stdout, exit->out);
        write_text(stderr, exit->err);
        return exit->status;
    }
    // The daemon runs the source from its own working directory, not ours.
    const auto command = quorlectl::with_absolute_source(std::get<quorlectl::Args>(parsed).command);
    if (!command) return report_error(command.error().message());

    auto reply = quorlectl::send_request(base::control::socket_path(),
                                         quorlectl::request_line(*command));
    if (!reply) return handle_failure(*command, reply.error());
    return handle_reply(*reply);
}
