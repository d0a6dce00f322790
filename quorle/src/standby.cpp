// The standby popup's side: preparing, sleeping on the daemon's descriptor, showing.
#include "standby.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "app.hpp"
#include "config.hpp"
#include "fs.hpp"
#include "history.hpp"
#include "logging.hpp"
#include "modes/drun.hpp"
#include "oneshot.hpp"
#include "signals.hpp"
#include "text.hpp"

namespace quorle {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::standby");
    return logger;
}

// As deep as drun looks for desktop files below each of its directories.
constexpr int desktop_subdirectory_depth = 2;

// `dir` and its real subdirectories (never links), down to `depth` levels below it.
void directory_tree(const std::string& dir, int depth, std::vector<std::string>& out) {
    out.push_back(dir);
    if (depth == 0) return;
    const DirPtr handle(::opendir(dir.c_str()));
    if (!handle) return;
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string path = join_path(dir, name);
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            directory = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (directory) directory_tree(path, depth - 1, out);
    }
}

// The directories `mode` reads its entries from.
std::vector<std::string> entry_directories(const std::string& mode) {
    std::vector<std::string> dirs;
    if (mode == "run") {
        const char* path = std::getenv("PATH");
        std::string_view rest = path != nullptr ? path : "";
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // An empty element is the working directory, as for the shell.
            dirs.emplace_back(dir.empty() ? "." : dir);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else if (mode == "drun") {
        for (const std::string& dir : modes::application_directories(std::getenv("XDG_DATA_HOME"),
                                                                     modes::home_directory())) {
            directory_tree(dir, desktop_subdirectory_depth, dirs);
        }
    }
    return dirs;
}

// What woke a standby up.
enum class Call { Show, Leave };

// Sleeps until the daemon writes to `channel` or closes it, a signal of `signals` comes, or the
// X server closes the connection `x_fd`. Nothing else wakes it: no timer, no X event (the
// connection is watched for its end only).
Result<Call> wait_for_call(int channel, int x_fd, const SignalDescriptor& signals) {
    while (true) {
        pollfd fds[] = {{.fd = channel, .events = POLLIN, .revents = 0},
                        {.fd = x_fd, .events = 0, .revents = 0},
                        {.fd = signals.fd(), .events = POLLIN, .revents = 0}};
        if (::poll(fds, std::size(fds), -1) < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        // A signal first: a popup handed over while still being made and closed again before
        // it was ready (a hide, a toggle) has both waiting, and must not come on screen.
        if (fds[2].revents != 0) {
            if (const auto signal = signals.next()) {
                log()->info("Received {}, leaving", signal_name(*signal));
                return Call::Leave;
            }
        }
        if (fds[0].revents != 0) {
            char byte = 0;
            const ssize_t n = ::read(channel, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n == 1 && byte == standby_show) return Call::Show;
            if (n == 1) continue;  // nothing else is spoken
            log()->debug("The daemon has gone; leaving");
            return Call::Leave;
        }
        if (fds[1].revents != 0) return fail("the X server closed the connection");
    }
}

// Whether the daemon has asked for the popup already, while it is still being made: its byte is
// waiting on `channel` (looked at, not taken; `wait_for_call` takes it).
bool asked_already(int channel) {
    pollfd fd{.fd = channel, .events = POLLIN, .revents = 0};
    if (::poll(&fd, 1, 0) != 1 || (fd.revents & POLLIN) == 0) return false;
    char byte = 0;
    return ::recv(channel, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && byte == standby_show;
}

}  // namespace

Freshness::Stamp Freshness::stamp(std::string path) {
    Stamp stamp{.path = std::move(path)};
    struct stat st {};
    if (::stat(stamp.path.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.modified = st.st_mtim;
    }
    return stamp;
}

Freshness Freshness::of(const std::string& mode,
                        const std::optional<std::filesystem::path>& config) {
    Freshness freshness;
    for (std::string& dir : entry_directories(mode)) {
        freshness.stamps_.push_back(stamp(std::move(dir)));
    }
    if (const auto history = history::default_file()) {
        freshness.stamps_.push_back(stamp(history->string()));
    }
    if (const auto file = config ? config : config::default_path()) {
        freshness.stamps_.push_back(stamp(file->string()));
    }
    return freshness;
}

bool Freshness::stale() const {
    for (const Stamp& then : stamps_) {
        const Stamp now = stamp(then.path);
        if (now.exists != then.exists || now.modified.tv_sec != then.modified.tv_sec ||
            now.modified.tv_nsec != then.modified.tv_nsec) {
            log()->debug("{} changed since the popup was loaded", quorle::quoted(then.path));
            return true;
        }
    }
    return false;
}

std::vector<std::string> Freshness::paths() const {
    std::vector<std::string> paths;
    paths.reserve(stamps_.size());
    for (const Stamp& stamp : stamps_) paths.push_back(stamp.path);
    return paths;
}

Result<int> run_standby(const std::string& mode, int channel,
                        const std::optional<std::filesystem::path>& config_path) {
    // Taken before anything else, as a one-shot popup takes them: a standby asked to go before it
    // has been shown just leaves, and one on screen closes as on Escape.
    const auto signals = SignalDescriptor::open({SIGTERM, SIGINT, SIGHUP});
    if (!signals) return std::unexpected(signals.error());
    bool called = false;
    while (true) {
        // Before reading: a change made while the popup loads counts as one made after.
        const Freshness freshness = Freshness::of(mode, config_path);
        auto config = config::load(config_path);
        if (!config) return std::unexpected(config.error());
        // A show that comes while the popup is being made (the daemon hands over a standby
        // that is not ready yet rather than start another popup from nothing) takes the
        // keyboard as soon as the connection is up, as a popup started by a show does.
        auto app = App::prepare(mode, *config, [&] {
            const bool asked = called || asked_already(channel);
            if (asked) log()->debug("Asked to be shown already; taking the keyboard now");
            return asked;
        });
        if (!app) return std::unexpected(app.error());
        if (!called) {
            if (auto told = write_fully(channel, std::string_view(&standby_ready, 1)); !told) {
                log()->debug("The daemon has gone; leaving");
                return 0;
            }
            log()->debug("Ready to be shown");
            const int x_fd = xcb_get_file_descriptor((*app)->popup->window().connection().raw());
            auto call = wait_for_call(channel, x_fd, *signals);
            if (!call) return std::unexpected(call.error());
            if (*call == Call::Leave) return 0;
            called = true;
            if (freshness.stale()) {
                log()->info("What the popup shows has changed since it was loaded; reloading");
                continue;
            }
            if (!(*app)->on_chosen_monitor()) {
                log()->debug("The popup belongs on another monitor now; placing it anew");
                continue;
            }
        }
        if (auto shown = (*app)->show(); !shown) return std::unexpected(shown.error());
        return run_shown_popup(std::move(*app), *signals);
    }
}

}  // namespace quorle
