// The state of one open popup and its reactions to keys: query editing, filtering, selection,
// scrolling and activation; with a display, also the window, the view and the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "modes/mode.hpp"
#include "search.hpp"
#include "ui/popup.hpp"
#include "vorntk_x11/event_loop.hpp"
#include "vorntk_x11/input.hpp"

namespace quorle {

/// The rows on screen: a window of the filtered entries, as views of the mode's own texts (valid
/// until the next key, mode switch or change to the mode's list), and the highlighted one among
/// them.
struct VisibleRows {
    std::vector<ui::Row> rows;
    std::size_t selected_row = 0;
};

/// One open popup. Without a view (`App(mode)`) it is pure state, driven by `handle_key`; with
/// one (`App::create`) it also owns the window and runs the event loop. Releasing it releases
/// the mode first (a script is stopped), then the view (window destroyed, connection closed).
class App final : public vorntk_x11::EventHandler {
  public:
    /// Rows shown at once.
    static constexpr std::size_t default_max_visible = 10;

    /// A popup without a display over an already loaded `mode`.
    explicit App(std::unique_ptr<modes::Mode> mode);

    /// Connects to the X server, opens the popup window on the primary monitor, focuses it and
    /// grabs the keyboard, then creates and loads the mode ("script" needs `source`).
    static Result<std::unique_ptr<App>> create(const std::string& mode,
                                               const std::optional<std::string>& prompt,
                                               const std::optional<std::string>& source);

    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Applies one key press (modifiers are not consulted).
    void handle_key(const vorntk_x11::KeyEvent& event);

    /// Recomputes `filtered_items` from `query` and returns the selection to the top.
    void filter_items();

    /// The mode's entries, in its order.
    const modes::Entries& entries() const { return mode->entries(); }

    /// The `k`th matching entry (k < filtered_items.size()) as a whole item, its data built.
    modes::Item filtered_item(std::size_t k) const { return mode->item(filtered_items[k]); }

    /// The entries from `scroll_offset` on, at most `max_visible` of them.
    VisibleRows visible_rows() const;

    /// Draws once, then runs the event loop at 60 frames per second until the popup closes, and
    /// releases the keyboard grab.
    Result<void> run();

    /// Hands the visible state to the view.
    Result<void> render();

    /// The stored activation result, taken out.
    std::optional<modes::Action> take_result_action() { return std::exchange(result_action, {}); }

    // The event loop's side.
    bool on_event(const vorntk_x11::Event& event) override;
    bool on_render() override { return render().has_value(); }
    bool quit_requested() const override { return should_quit; }

    std::string query;
    std::size_t cursor = 0;  ///< byte offset into `query`, on a character boundary
    /// The matching entries, best first, as positions in `entries()`: the entries themselves stay
    /// with the mode, so a key costs the filter pass and not a copy of what it keeps.
    std::vector<std::uint32_t> filtered_items;
    search::FuzzyMatcher matcher;
    std::unique_ptr<modes::Mode> mode;
    std::size_t selected = 0;
    std::size_t scroll_offset = 0;
    std::size_t max_visible = default_max_visible;
    std::optional<modes::Action> result_action;
    bool should_quit = false;
    std::unique_ptr<ui::Popup> popup;  ///< absent without a display

  private:
    void activate();
    void switch_mode(const std::string& name);
    void move_up();
    void move_down();
    void insert(std::string_view text);
};

}  // namespace quorle
