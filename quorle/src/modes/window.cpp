// Window mode.
#include "modes/window.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "logging.hpp"

namespace quorle::modes {
namespace {

// Turns the window manager's windows into entries and, when one is chosen, sends a focus request
// for the id stored in that entry's data. The id makes a round trip through JSON: entry writes it
// under "window_id", and window_id reads it back and checks its range again before activate uses
// it. load goes through the member client_, while activate is const and opens a client of its own,
// sharing only timeout_ with the rest.
const auto& mode_log() {
    static const auto logger = logging::logger("quorle::modes::window");
    return logger;
}

// The entry's window id: a JSON integer from 0 up. Window ids are 32-bit, so a larger number
// cannot name a window either.
std::optional<std::uint32_t> window_id(const nlohmann::json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find("window_id");
    if (it == data.end()) return std::nullopt;
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // The unsigned test comes first because nlohmann's is_number_integer is true for unsigned
    // numbers too. 4294967296 passes the type test, fails the range and falls through to nullopt.
    if (it->is_number_unsigned()) {
        const auto id = it->get<nlohmann::json::number_unsigned_t>();
        if (id <= max) return static_cast<std::uint32_t>(id);
    } else if (it->is_number_integer()) {
        const auto id = it->get<nlohmann::json::number_integer_t>();
        if (id >= 0 && id <= max) return static_cast<std::uint32_t>(id);
    }
    return std::nullopt;
}

}  // namespace

std::string WindowMode::window_text(const ipc::WindowInfo& window) {
    const std::string workspace = fmt::format(" [WS {}]", window.workspace);
    if (!window.class_name) return fmt::format("Window {}{}", window.id, workspace);
    // Class "firefox" with instance "Navigator" on workspace 2 gives "firefox - Navigator [WS 2]";
    // with the instance missing or equal to the class it gives "firefox [WS 2]".
    if (!window.instance || *window.instance == *window.class_name) {
        return *window.class_name + workspace;
    }
    return *window.class_name + " - " + *window.instance + workspace;
}

Item WindowMode::entry(const ipc::WindowInfo& window) {
    return Item{.id = std::to_string(window.id),
                .name = window.title,
                .description = window_text(window),
                .icon = std::nullopt,
                .data = nlohmann::json{{"window_id", window.id},
                                       {"workspace", window.workspace},
                                       {"focused", window.focused}}};
}

Result<void> WindowMode::load() {
    if (!ipc::VornClient::is_available()) {
        mode_log()->warn("vorn is not running, window mode unavailable");
        return {};
    }
    if (auto connected = client_.connect(); !connected) return connected;
    auto windows = client_.get_windows();
    if (!windows) return std::unexpected(windows.error());
    // Built aside and moved in at the end, so a failed connect or request above leaves the earlier
    // list in place.
    Entries entries;
    for (const auto& window : *windows) entries.add(entry(window));
    entries_ = std::move(entries);
    mode_log()->info("Loaded {} windows", entries_.size());
    return {};
}

Result<Action> WindowMode::activate(const Item& item) const {
    const auto id = window_id(item.data);
    if (!id) return fail("Invalid window ID");
    ipc::VornClient client(timeout_);
    // vorn gone since the list was loaded: the popup just closes.
    if (!client.connect()) return Action{Action::None{}};
    if (auto focused = client.focus_window(*id); !focused) {
        mode_log()->error("Failed to focus window {}: {}", *id, focused.error().message());
    }
    return Action{Action::None{}};
}

}  // namespace quorle::modes
