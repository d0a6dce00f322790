// Window mode: the open windows as the window manager vorn reports them; choosing one asks vorn
// to focus it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/vorn_client.hpp"
#include "modes/mode.hpp"

namespace quorle::modes {

/// Lists vorn's windows, one entry each: id = the window id in decimal, name = the title,
/// description = the window text, data = {"focused", "window_id", "workspace"}.
class WindowMode final : public Mode {
  public:
    /// A mode whose calls to vorn each wait at most `timeout` (see VornClient).
    explicit WindowMode(std::chrono::milliseconds timeout = ipc::default_vorn_timeout)
        : timeout_(timeout), client_(timeout) {}

    std::string_view name() const override { return "window"; }

    /// Without a vorn socket: logs the WARN "vorn is not running, window mode unavailable" and
    /// succeeds with the list unchanged. Otherwise connects the mode's own client (which stays
    /// connected), asks for the windows and replaces the list with them, in vorn's order; the
    /// client's errors are returned unchanged.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Asks vorn, on a fresh connection, to focus the window of the entry's "window_id" and gives
    /// Action::None. Fails with "Invalid window ID" when "window_id" is not an integer from 0 to
    /// 4294967295. A failed connect is silent; a failed focus is logged as an ERROR.
    Result<Action> activate(const Item& item) const override;

    /// The entry for `window`.
    static Item entry(const ipc::WindowInfo& window);

    /// The text describing `window` under its title: class, instance (when it differs from the
    /// class) and workspace, or "Window ID" when there is no class.
    static std::string window_text(const ipc::WindowInfo& window);

  private:
    std::chrono::milliseconds timeout_;
    ipc::VornClient client_;
    Entries entries_;
};

}  // namespace quorle::modes
