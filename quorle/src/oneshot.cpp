// The one-shot path.
#include "oneshot.hpp"

#include "app.hpp"

namespace quorle {

Result<int> run_oneshot(const std::string& mode, const std::optional<std::string>& prompt,
                        const std::optional<std::string>& source) {
    auto app = App::create(mode, prompt, source);
    if (!app) return std::unexpected(app.error());
    if (auto ran = (*app)->run(); !ran) return std::unexpected(ran.error());
    // Executed while the window still exists; the App is released afterwards.
    if (auto action = (*app)->take_result_action()) {
        if (auto done = action->execute(); !done) return std::unexpected(done.error());
    }
    return (*app)->dismissed ? (*app)->mode->dismissed_status() : 0;
}

}  // namespace quorle
