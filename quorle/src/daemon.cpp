// The daemon loop.
#include "daemon.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "fs.hpp"
#include "ipc/server.hpp"
#include "logging.hpp"
#include "modes/mode.hpp"
#include "signals.hpp"
#include "spawn.hpp"
#include "standby.hpp"
#include "standby_restart.hpp"
#include "text.hpp"

namespace quorle {
namespace {

using Clock = RestartDelay::Clock;

// Starts a popup process of this program with `args`, then "--config" and `config` when given,
// then `more`, given `options`. Only a missing executable path is an error; a popup that cannot
// be started is logged with its cause and gives nothing, since the next attempt may well
// succeed.
Result<std::optional<pid_t>> start_popup(std::vector<std::string> args,
                                         const std::optional<std::filesystem::path>& config,
                                         const std::vector<std::string>& more = {},
                                         const SpawnOptions& options = {}) {
    auto exe = current_executable();
    if (!exe) return std::unexpected(exe.error());
    args.insert(args.begin(), *exe);
    if (config) {
        args.emplace_back("--config");
        args.push_back(config->string());
    }
    args.insert(args.end(), more.begin(), more.end());
    auto spawned = spawn_process(args, options);
    if (!spawned) {
        spdlog::default_logger()->error("Failed to start a popup of {}: {}", quorle::quoted(*exe),
                                        spawned.error().one_line());
        return std::nullopt;
    }
    return *spawned;
}

// The standby popups: one per mode of the `[daemon] standby` setting, each a process of this
// program started ahead of time, its window unmapped and its first frame drawn, asleep on its
// end of a socket pair until the daemon writes there. Started only while no popup is on screen
// (it would compete with the one taking keys), and after one that died, only once its restart
// delay has passed.
class Standbys {
  public:
    Standbys(const std::vector<std::string>& modes, std::optional<std::filesystem::path> config)
        : config_(std::move(config)) {
        for (const std::string& mode : modes) slots_.push_back(Slot{.mode = mode});
    }

    // Starts every standby that is missing and due. Fails only without an executable path.
    Result<void> top_up(bool popup_open, Clock::time_point now) {
        if (popup_open) return {};
        for (Slot& slot : slots_) {
            if (slot.pid > 0 || now < slot.restart.next_start()) continue;
            if (auto started = start(slot, now); !started) return started;
        }
        return {};
    }

    // Milliseconds until the next standby is due, or -1 when none waits for its time (all run,
    // or a popup is open and the next start waits for it to close).
    [[nodiscard]] int wait_ms(bool popup_open, Clock::time_point now) const {
        if (popup_open) return -1;
        std::optional<Clock::time_point> due;
        for (const Slot& slot : slots_) {
            if (slot.pid > 0) continue;
            due = std::min(due.value_or(Clock::time_point::max()), slot.restart.next_start());
        }
        if (!due) return -1;
        if (*due <= now) return 0;
        return static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(*due - now).count());
    }

    // The descriptors to watch: the channels of the standbys not yet ready.
    void watch(std::vector<pollfd>& fds) const {
        for (const Slot& slot : slots_) {
            if (slot.pid > 0 && !slot.ready && slot.channel.get() >= 0) {
                fds.push_back({.fd = slot.channel.get(), .events = POLLIN, .revents = 0});
            }
        }
    }

    // Reads what the watched channels in `fds` brought: a standby that says it is ready is.
    void read(const std::vector<pollfd>& fds) {
        for (const pollfd& fd : fds) {
            if (fd.revents == 0) continue;
            for (Slot& slot : slots_) {
                if (slot.channel.get() != fd.fd || slot.ready) continue;
                char byte = 0;
                const ssize_t n = ::read(fd.fd, &byte, 1);
                if (n == 1 && byte == standby_ready) {
                    slot.ready = true;
                    spdlog::default_logger()->info("The {} standby (process {}) is ready",
                                                    slot.mode, slot.pid);
                } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    // It is ending; its exit is reaped on its own. Not watched any more.
                    slot.channel.reset();
                }
            }
        }
    }

    // A child ended: forgets it when it was a standby, which is then started again once its
    // restart delay has passed.
    void ended(pid_t pid, int status, Clock::time_point now) {
        for (Slot& slot : slots_) {
            if (slot.pid != pid) continue;
            slot.restart.ended(now);
            spdlog::default_logger()->info(
                "The {} standby (process {}) has ended ({}); the next starts in {} ms", slot.mode,
                pid, describe_exit(status), slot.restart.delay().count());
            slot.pid = -1;
            slot.ready = false;
            slot.channel.reset();
        }
    }

    // A standby handed over: from now on the popup on screen.
    struct HandedOver {
        pid_t pid;
        // Ours, for as long as the popup runs: a standby still being made reads the call only
        // once it is ready, and writes that it is first; with this end closed, that write would
        // tell it the daemon had gone.
        Fd channel;
    };

    // Hands `mode`'s standby over, also one still being made: it has been started already, so it
    // comes on screen sooner than a popup started now would, and it takes the keyboard as soon
    // as it is connected. Nothing when there is none (or it has just ended).
    std::optional<HandedOver> hand_over(const std::string& mode) {
        for (Slot& slot : slots_) {
            if (slot.mode != mode || slot.pid <= 0 || slot.channel.get() < 0) continue;
            if (!write_fully(slot.channel.get(), std::string_view(&standby_show, 1))) {
                return std::nullopt;  // it has just ended; reaped on its own
            }
            HandedOver handed{.pid = std::exchange(slot.pid, -1), .channel = std::move(slot.channel)};
            spdlog::default_logger()->info("Showing the {} standby (process {}){}", mode,
                                           handed.pid, slot.ready ? "" : " once it is ready");
            slot.ready = false;
            slot.restart.handed_over();
            return handed;
        }
        return std::nullopt;
    }

  private:
    struct Slot {
        std::string mode;
        pid_t pid = -1;
        Fd channel;  // ours; the standby has the other end
        bool ready = false;
        RestartDelay restart;
    };

    Result<void> start(Slot& slot, Clock::time_point now) {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            spdlog::default_logger()->error("Cannot start a standby: {}",
                                            Error::os(errno).one_line());
            slot.restart.started(now);
            slot.restart.ended(now);
            return {};
        }
        Fd ours(pair[0]);
        const Fd theirs(pair[1]);
        slot.restart.started(now);
        auto pid = start_popup({"--mode", slot.mode}, config_,
                               {"--standby-fd", std::to_string(passed_fd)},
                               SpawnOptions{.pass_fd = theirs.get()});
        if (!pid) return std::unexpected(pid.error());
        if (!*pid) {
            slot.restart.ended(now);
            return {};
        }
        spdlog::default_logger()->debug("Started the {} standby (process {})", slot.mode, **pid);
        slot.pid = **pid;
        slot.channel = std::move(ours);
        slot.ready = false;
        return {};
    }

    std::optional<std::filesystem::path> config_;
    std::vector<Slot> slots_;
};

// The popup on screen, started by this daemon or handed over by a standby, while it runs: a
// show finds it on screen instead of starting a second one that could not have the keyboard,
// and hide and toggle close it. Its number stays ours until it is reaped here, so a signal to it
// cannot reach a stranger.
class OpenPopup {
  public:
    explicit OpenPopup(Standbys& standbys) : standbys_(standbys) {}

    // Reaps every child that has finished, so none stays a zombie, and forgets the popup or the
    // standby among them. An exited popup stays a zombie until reaped here, so after this call
    // `is_open` is exact even when its SIGCHLD has not been read yet.
    void reap() {
        int status = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid != pid_) {
                standbys_.ended(pid, status, Clock::now());
                continue;
            }
            spdlog::default_logger()->debug("The popup (process {}) has exited", pid);
            pid_ = -1;
            channel_.reset();
        }
    }

    bool is_open() {
        reap();
        return pid_ > 0;
    }

    // `channel`: a handed-over standby's, kept open while it runs.
    void started(pid_t pid, Fd channel = {}) {
        pid_ = pid;
        channel_ = std::move(channel);
    }

    // SIGTERM closes a popup as Escape does, giving the keyboard and the focus back. From then
    // on it counts as closed: what follows (a show, say) must not wait for it to finish.
    void close() {
        if (!is_open()) return;
        spdlog::default_logger()->info("Closing the popup (process {})", pid_);
        ::kill(pid_, SIGTERM);
        pid_ = -1;
        channel_.reset();
    }

  private:
    Standbys& standbys_;
    pid_t pid_ = -1;
    Fd channel_;
};

// What woke the loop up.
enum class Wake { Work, Stop };

// How long to wait before accepting again after an accept failed: the pending connection keeps
// the listener readable, and retrying at once would spin.
constexpr int accept_retry_ms = 50;

// Sleeps until a connection is pending, a command may be queued, a signal came in, a standby
// said it is ready or the next standby is due. Reaps finished children on the way; Stop when
// asked to stop.
Result<Wake> wait_for_work(const ipc::IpcServer& server, const SignalDescriptor& signals,
                           OpenPopup& popup, Standbys& standbys) {
    const bool accept_failing = server.accept_failing();
    std::vector<pollfd> fds = {
        // A negative descriptor is left out of the wait.
        {.fd = accept_failing ? -1 : server.listener_fd(), .events = POLLIN, .revents = 0},
        {.fd = server.receiver().ready_fd(), .events = POLLIN, .revents = 0},
        {.fd = signals.fd(), .events = POLLIN, .revents = 0},
    };
    standbys.watch(fds);
    int timeout = standbys.wait_ms(popup.is_open(), Clock::now());
    if (accept_failing && (timeout < 0 || timeout > accept_retry_ms)) timeout = accept_retry_ms;
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) return Wake::Work;
        return fail_os(errno);
    }
    if (fds[1].revents != 0) server.receiver().clear_ready();
    standbys.read(fds);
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

// Shows a popup for `mode` (and `source`), reading `config` when given, unless one is open
// already: the mode's standby when one runs and no source is asked for, else a popup started
// now. Only a missing executable path is an error.
Result<void> show_popup(const std::string& mode, const std::optional<std::string>& source,
                        const std::optional<std::filesystem::path>& config, OpenPopup& popup,
                        Standbys& standbys) {
    if (popup.is_open()) {
        spdlog::default_logger()->info("A popup is open already; starting no other");
        return {};
    }
    if (!source) {
        if (auto standby = standbys.hand_over(mode)) {
            popup.started(standby->pid, std::move(standby->channel));
            return {};
        }
    }
    std::vector<std::string> more;
    if (source) more = {"--source", *source};
    auto started = start_popup({"--mode", mode}, config, more);
    if (!started) return std::unexpected(started.error());
    if (*started) popup.started(**started);
    return {};
}

// A show or toggle must name a popup that can open: the one who asked hears why not, where a
// popup that failed later would tell only this daemon's log. A toggle is checked even when it
// would close the open popup, so that its answer does not depend on what is on screen.
Result<void> check_command(const ipc::IpcCommand& command) {
    using ipc::IpcCommand;
    if (const auto* show = std::get_if<IpcCommand::Show>(&command.kind)) {
        return modes::check_mode(show->mode, show->source);
    }
    if (const auto* toggle = std::get_if<IpcCommand::Toggle>(&command.kind)) {
        return modes::check_mode(toggle->mode, std::nullopt);
    }
    return {};
}

Result<void> handle(const ipc::IpcCommand& command,
                    const std::optional<std::filesystem::path>& config, OpenPopup& popup,
                    Standbys& standbys) {
    using ipc::IpcCommand;
    if (const auto* show = std::get_if<IpcCommand::Show>(&command.kind)) {
        return show_popup(show->mode, show->source, config, popup, standbys);
    }
    if (const auto* toggle = std::get_if<IpcCommand::Toggle>(&command.kind)) {
        if (popup.is_open()) {
            popup.close();
            return {};
        }
        return show_popup(toggle->mode, std::nullopt, config, popup, standbys);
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

Result<void> run_daemon(const std::optional<std::filesystem::path>& config,
                        const std::vector<std::string>& standby_modes) {
    const auto& log = spdlog::default_logger();
    log->info("Running in daemon mode");

    // A finished popup to reap, and a request to stop.
    const auto signals = SignalDescriptor::open({SIGCHLD, SIGTERM, SIGINT});
    if (!signals) return std::unexpected(signals.error());

    auto server = ipc::IpcServer::create(check_command);
    if (!server) return std::unexpected(server.error());
    log->info("Daemon listening on {}", quorle::quoted(ipc::socket_path()));
    // Without a display no popup can open, and a standby would fail, again and again.
    const char* display = std::getenv("DISPLAY");
    const bool has_display = display != nullptr && *display != '\0';
    if (!has_display && !standby_modes.empty()) {
        log->info("DISPLAY is not set; no popup is kept ready");
    }
    // Released after the popup's record and before the server: closing their channels tells
    // the standbys that the daemon has gone.
    Standbys standbys(has_display ? standby_modes : std::vector<std::string>{}, config);
    OpenPopup popup(standbys);

    // One accept attempt and at most one command per pass, in that order; the loop sleeps only
    // when the queue was empty, and then only until there is something to do.
    while (true) {
        if (auto polled = server->poll(); !polled) return polled;
        auto taken = server->receiver().try_recv();
        if (taken) {
            log->info("Received command: {}", taken->to_string());
            if (auto handled = handle(*taken, config, popup, standbys); !handled) return handled;
            continue;
        }
        if (taken.error() == ipc::TryRecvError::Disconnected) {
            log->error("Command channel disconnected");
            return {};
        }
        if (auto topped = standbys.top_up(popup.is_open(), Clock::now()); !topped) return topped;
        auto wake = wait_for_work(*server, *signals, popup, standbys);
        if (!wake) return std::unexpected(wake.error());
        if (*wake == Wake::Stop) return {};
    }
}

}  // namespace quorle
