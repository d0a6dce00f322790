// The one-shot path.
#include "oneshot.hpp"

#include "app.hpp"
#include "logging.hpp"

namespace quorle {

Result<int> run_oneshot(const std::string& mode, const std::optional<std::string>& prompt,
                        const std::optional<std::string>& source, const config::Config& config) {
    auto app = App::create(mode, prompt, source, config);
    if (!app) return std::unexpected(app.error());
    if (auto ran = (*app)->run(); !ran) return std::unexpected(ran.error());
    auto activation = std::exchange((*app)->activation, std::nullopt);
    // Executed while the window still exists; the App is released afterwards.
    if (auto action = (*app)->take_result_action()) {
        if (auto done = action->execute(); !done) return std::unexpected(done.error());
    }
    const int status = (*app)->dismissed ? (*app)->mode->dismissed_status() : 0;
    // The history is written once the popup has gone: syncing the file to disk takes a moment
    // nobody should see. Failing to write it is no reason to fail the launch.
    app->reset();
    if (activation) {
        if (auto written = activation->write(); !written) {
            std::string reason = written.error().message();
            for (const auto& cause : written.error().causes()) reason += ": " + cause;
            logging::logger("quorle::history")->warn("Cannot record the activation: {}", reason);
        }
    }
    return status;
}

}  // namespace quorle
