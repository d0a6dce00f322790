// The standby popup's side: preparing, sleeping on the daemon's descriptor, showing.
#include "standby.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <string_view>

#include "app.hpp"
#include "config.hpp"
#include "freshness.hpp"
#include "fs.hpp"
#include "logging.hpp"
#include "oneshot.hpp"
#include "signals.hpp"

namespace quorle {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::standby");
    return logger;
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

Result<int> run_standby(const std::string& mode, int channel,
                        const std::optional<std::filesystem::path>& config_path) {
    // Taken before anything else, as a one-shot popup takes them: a standby asked to go before it
    // has been shown just leaves, and one on screen closes as on Escape.
    const auto signals = SignalDescriptor::open({SIGTERM, SIGINT, SIGHUP});
    if (!signals) return std::unexpected(signals.error());
    bool called = false;
    while (true) {
        // Before reading: a change made while the popup loads counts as one made after.
        Freshness freshness = Freshness::of(mode, config_path);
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
