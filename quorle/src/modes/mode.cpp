// Entries, actions and the mode factory.
#include "modes/mode.hpp"

#include "logging.hpp"
#include "modes/drun.hpp"
#include "modes/run.hpp"
#include "modes/window.hpp"
#include "spawn.hpp"

namespace quorle::modes {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json Item::to_json() const {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"description", optional_text(description)},
                          {"icon", optional_text(icon)},
                          {"data", data}};
}

Result<void> Action::execute() const {
    static const auto log = logging::logger("quorle::modes");
    if (const auto* launch = std::get_if<Launch>(&kind)) {
        log->info("Launching: {}", launch->command);
        // Not waited for: the program outlives the popup, and in a session of its own it also
        // outlives the terminal the launcher may have been started from.
        auto pid = spawn_process({"sh", "-c", launch->command}, SpawnOptions{.new_session = true});
        if (!pid) return std::unexpected(pid.error());
        return {};
    }
    if (const auto* custom = std::get_if<Custom>(&kind)) {
        log->info("Custom action: {}", custom->value.dump());
    }
    return {};
}

Result<std::unique_ptr<Mode>> create_mode(std::string_view name, const config::Config& config) {
    if (name == "run") return std::make_unique<RunMode>();
    if (name == "drun") return std::make_unique<DrunMode>(config.drun);
    if (name == "window") return std::make_unique<WindowMode>();
    return fail("Unknown mode: " + std::string(name));
}

}  // namespace quorle::modes
