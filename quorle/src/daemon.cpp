// The daemon loop.
#include "daemon.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>
#include <vector>

#include "fs.hpp"
#include "ipc/server.hpp"
#include "logging.hpp"
#include "signals.hpp"
#include "spawn.hpp"
#include "text.hpp"

namespace quorle {
namespace {

// The popup this daemon started last, while it runs: a show finds it on screen instead of
// starting a second one that could not have the keyboard, and hide and toggle close it. Its
// number stays ours until it is reaped here, so a signal to it cannot reach a stranger.
class OpenPopup {
  public:
    // Reaps every child that has finished, so none stays a zombie, and forgets the popup when
    // it is one of them. An exited popup stays a zombie until reaped here, so after this call
    // `is_open` is exact even when its SIGCHLD has not been read yet.
    void reap() {
        int status = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid != pid_) continue;
            spdlog::default_logger()->debug("The popup (process {}) has exited", pid);
            pid_ = -1;
        }
    }

    bool is_open() {
        reap();
        return pid_ > 0;
    }

    void started(pid_t pid) { pid_ = pid; }

    // SIGTERM closes a popup as Escape does, giving the keyboard and the focus back. From then
    // on it counts as closed: what follows (a show, say) must not wait for it to finish.
    void close() {
        if (!is_open()) return;
        spdlog::default_logger()->info("Closing the popup (process {})", pid_);
        ::kill(pid_, SIGTERM);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// What woke the loop up.
enum class Wake { Work, Stop };

// How long to wait before accepting again after an accept failed: the pending connection keeps
// the listener readable, and retrying at once would spin.
constexpr int accept_retry_ms = 50;

// Sleeps until a connection is pending, a command may be queued or a signal came in. Reaps
// finished children on the way; Stop when asked to stop.
Result<Wake> wait_for_work(const ipc::IpcServer& server, const SignalDescriptor& signals,
                           OpenPopup& popup) {
    const bool accept_failing = server.accept_failing();
    pollfd fds[] = {
        // A negative descriptor is left out of the wait.
        {.fd = accept_failing ? -1 : server.listener_fd(), .events = POLLIN, .revents = 0},
        {.fd = server.receiver().ready_fd(), .events = POLLIN, .revents = 0},
        {.fd = signals.fd(), .events = POLLIN, .revents = 0},
    };
    if (::poll(fds, std::size(fds), accept_failing ? accept_retry_ms : -1) < 0) {
        if (errno == EINTR) return Wake::Work;
        return fail_os(errno);
    }
    if (fds[1].revents != 0) server.receiver().clear_ready();
    if (fds[2].revents == 0) return Wake::Work;
    Wake wake = Wake::Work;
    while (const auto signal = signals.next()) {
        if (*signal == SIGCHLD) {
            popup.reap();
        } else if (wake == Wake::Work) {
            spdlog::default_logger()->info("Received {}, shutting down", signal_name(*signal));
            wake = Wake::Stop;
        }
    }
    return wake;
}

// Starts a popup of this program for `mode` (and `source`), reading `config` when given, unless
// one is open already. Only a missing executable path is an error; a popup that cannot be
// started is logged with its cause and the daemon serves on, since the next request may well
// succeed.
Result<void> show_popup(const std::string& mode, const std::optional<std::string>& source,
                        const std::optional<std::filesystem::path>& config, OpenPopup& popup) {
    if (popup.is_open()) {
        spdlog::default_logger()->info("A popup is open already; starting no other");
        return {};
    }
    auto exe = current_executable();
    if (!exe) return std::unexpected(exe.error());
    std::vector<std::string> argv{*exe, "--mode", mode};
    if (config) {
        argv.emplace_back("--config");
        argv.push_back(config->string());
    }
    if (source) {
        argv.emplace_back("--source");
        argv.push_back(*source);
    }
    auto spawned = spawn_process(argv);
    if (!spawned) {
        spdlog::default_logger()->error("Failed to start a popup of {}: {}", quorle::quoted(*exe),
                                        spawned.error().one_line());
        return {};
    }
    popup.started(*spawned);
    return {};
}

Result<void> handle(const ipc::IpcCommand& command,
                    const std::optional<std::filesystem::path>& config, OpenPopup& popup) {
    using ipc::IpcCommand;
    if (const auto* show = std::get_if<IpcCommand::Show>(&command.kind)) {
        return show_popup(show->mode, show->source, config, popup);
    }
    if (const auto* toggle = std::get_if<IpcCommand::Toggle>(&command.kind)) {
        if (popup.is_open()) {
            popup.close();
            return {};
        }
        return show_popup(toggle->mode, std::nullopt, config, popup);
    }
    if (std::holds_alternative<IpcCommand::Hide>(command.kind)) popup.close();
    return {};
}

}  // namespace

Result<std::string> current_executable() {
    std::string path(256, '\0');
    while (true) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return fail_os(errno);
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

Result<void> run_daemon(const std::optional<std::filesystem::path>& config) {
    const auto& log = spdlog::default_logger();
    log->info("Running in daemon mode");

    // A finished popup to reap, and a request to stop.
    const auto signals = SignalDescriptor::open({SIGCHLD, SIGTERM, SIGINT});
    if (!signals) return std::unexpected(signals.error());

    auto server = ipc::IpcServer::create();
    if (!server) return std::unexpected(server.error());
    log->info("Daemon listening on {}", quorle::quoted(ipc::socket_path()));
    OpenPopup popup;

    // One accept attempt and at most one command per pass, in that order; the loop sleeps only
    // when the queue was empty, and then only until there is something to do.
    while (true) {
        if (auto polled = server->poll(); !polled) return polled;
        auto taken = server->receiver().try_recv();
        if (taken) {
            log->info("Received command: {}", taken->to_string());
            if (auto handled = handle(*taken, config, popup); !handled) return handled;
            continue;
        }
        if (taken.error() == ipc::TryRecvError::Disconnected) {
            log->error("Command channel disconnected");
            return {};
        }
        auto wake = wait_for_work(*server, *signals, popup);
        if (!wake) return std::unexpected(wake.error());
        if (*wake == Wake::Stop) return {};
    }
}

}  // namespace quorle
