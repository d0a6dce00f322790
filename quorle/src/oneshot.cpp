// The one-shot path.
#include "oneshot.hpp"

#include <signal.h>

#include "app.hpp"
#include "logging.hpp"
#include "signals.hpp"

namespace quorle {

Result<int> run_oneshot(const std::string& mode, const std::optional<std::string>& prompt,
                        const std::optional<std::string>& source, const config::Config& config,
                        const ListOptions& list) {
    // Taken from here on, before the popup takes the focus and the keyboard and before any
    // thread starts: killed the default way, the popup would leave the focus on a window that
    // vanishes. Instead they close it as Escape does, once the event loop runs. A signal that
    // arrives after the popup has closed ends the process the default way once this is
    // released.
    const auto signals = SignalDescriptor::open({SIGTERM, SIGINT, SIGHUP});
    if (!signals) return std::unexpected(signals.error());
    auto app = App::create(mode, prompt, source, config, {}, list);
    if (!app) return std::unexpected(app.error());
    return run_shown_popup(std::move(*app), *signals);
}

Result<int> run_shown_popup(std::unique_ptr<App> app, const SignalDescriptor& signals) {
    app->close_signals = &signals;
    if (auto ran = app->run(); !ran) return std::unexpected(ran.error());
    auto activation = std::exchange(app->activation, std::nullopt);
    // Executed while the window still exists; the App is released afterwards.
    if (app->result_action) {
        if (auto done = app->result_action->execute(); !done) {
            return std::unexpected(done.error());
        }
    }
    const int status =
        app->dismissed ? app->mode->dismissed_status() : app->exit_status.value_or(0);
    // The history is written once the popup has gone: syncing the file to disk takes a moment
    // nobody should see. Failing to write it is no reason to fail the launch.
    app.reset();
    if (activation) {
        if (auto written = activation->write(); !written) {
            logging::logger("quorle::history")
                ->warn("Cannot record the activation: {}", written.error().one_line());
        }
    }
    return status;
}

}  // namespace quorle
