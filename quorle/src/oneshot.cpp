// The one-shot path.
#include "oneshot.hpp"

#include "app.hpp"

namespace quorle {

Result<void> run_oneshot(const std::string& mode, const std::optional<std::string>& prompt,
                         const std::optional<std::string>& source, const config::Config& config) {
    auto app = App::create(mode, prompt, source, config);
    if (!app) return std::unexpected(app.error());
    if (auto ran = (*app)->run(); !ran) return ran;
    // Executed while the window still exists; the App is released afterwards.
    if (auto action = (*app)->take_result_action()) {
        if (auto done = action->execute(); !done) return done;
    }
    return {};
}

}  // namespace quorle
