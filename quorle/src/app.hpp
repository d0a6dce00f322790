// The state of one open popup and its reactions to keys: query editing, filtering, selection,
// scrolling and activation; with a display, also the window, the view and the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "error.hpp"
#include "history.hpp"
#include "list_options.hpp"
#include "icons/images.hpp"
#include "modes/mode.hpp"
#include "popup_state.hpp"
#include "signals.hpp"
#include "ui/popup.hpp"
#include "vorntk_x11/event_loop.hpp"
#include "vorntk_x11/input.hpp"
#include "vorntk_x11/keyboard.hpp"

namespace quorle {

/// The rows on screen: a window of the state's rows, as views of the mode's own texts and the
/// query (valid until the next key, mode switch or change to the mode's list), and the
/// highlighted one among them.
struct VisibleRows {
    std::vector<ui::Row> rows;
    std::size_t selected_row = 0;
};

/// One open popup. Without a view (`App(mode)`) it is pure state, driven by `handle_key`; with
/// one (`App::create`) it also owns the window and runs the event loop. Releasing it releases
/// the mode first (a script is stopped), then the view (window destroyed, connection closed).
class App final : public vorntk_x11::EventHandler {
  public:
    /// A popup without a display over an already loaded `mode`, its entries ordered by
    /// `history` (off by default: the mode's order).
    explicit App(std::unique_ptr<modes::Mode> mode, history::History history = {});

    /// Connects to the X server, grabs the keyboard and the pointer (on the root window, before
    /// anything else, so that no key typed and no click made meanwhile goes elsewhere; keys that
    /// come before the first frame are applied after it, in order), opens the popup window on the
    /// monitor `config` names (or list mode's `-m`; shrunk to it when it does not fit) and focuses
    /// it (noting whose focus it took over, given back when the popup closes), then creates and
    /// loads the mode ("script" needs `source`). The size, scale, rows and theme come from
    /// `config`, whose problems the popup shows; the mode's history is read when `config` switches
    /// it on. List mode follows `list` (dmenu's and rofi's flags): the monitor, the look, the rows,
    /// the initial query and selection.
    static Result<std::unique_ptr<App>> create(const std::string& mode,
                                               const std::optional<std::string>& prompt,
                                               const std::optional<std::string>& source,
                                               const config::Config& config = {},
                                               history::Options history = {},
                                               const ListOptions& list = {});

    /// A popup made ahead of time for `mode`, as `create` makes one but without taking the
    /// focus, the keyboard or the pointer, its window unmapped and its first frame drawn into the
    /// view's image: `show` then puts it on screen. `asked`, called once the connection is up,
    /// says whether the popup is wanted on screen already: the keyboard and the pointer are then
    /// asked for at once, as `create` does, so that keys typed while it is still being made come
    /// to it.
    static Result<std::unique_ptr<App>> prepare(const std::string& mode,
                                                const config::Config& config,
                                                const std::function<bool()>& asked = {});

    /// Puts a prepared popup on screen: grabs the keyboard (asking again every millisecond for
    /// half a second while it is held elsewhere) and the pointer, maps and focuses the window and
    /// sends it the frame drawn ahead.
    Result<void> show();

    /// Whether the monitor the popup was placed on is still the one the configuration names
    /// (`focused` and `pointer` follow the user between `prepare` and `show`).
    bool on_chosen_monitor() const;

    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Applies one key press: list mode's own keys first (custom keys, Shift+Enter marking a
    /// row), then the binding `command_of` gives.
    void handle_key(const vorntk_x11::KeyEvent& event);

    /// Takes list mode's flags that act on the state: the case of letters, the initial query
    /// and highlighted row, and the choice of a single match at once.
    void set_list_options(ListOptions options);

    /// Ranks the entries for the query anew and returns the selection to the top.
    void filter_items() { state_.rank(); }

    /// The mode's entries, in its order.
    const modes::Entries& entries() const { return mode->entries(); }

    /// The query, the ranked entries and the selection, changed through its verbs.
    const PopupState& state() const { return state_; }
    PopupState& state() { return state_; }

    /// The matching entries, best first, as positions in `entries()`: the entries themselves stay
    /// with the mode, so a key costs the filter pass and not a copy of what it keeps.
    const std::vector<std::uint32_t>& filtered_items() const { return state_.order(); }

    /// The `k`th matching entry (k < filtered_items().size()) as a whole item, its data built.
    modes::Item filtered_item(std::size_t k) const { return mode->item(filtered_items()[k]); }

    /// The rows on screen: the entries, each with the bytes of its name that the query matched
    /// (found now, for these rows only, with the pattern the ranking parsed), and the query's
    /// own row as typed, described by the mode's word for it.
    VisibleRows visible_rows();

    /// Draws once, then makes the event loop and runs it at 60 frames per second until the
    /// popup closes (with the pointer held, a click outside the popup closes it), releases the
    /// pointer and the keyboard grab and gives the input focus back to the window it came from
    /// (unless someone else has moved it meanwhile), both settled on the server when it returns.
    /// Fails with `failure` when the list failed to come.
    Result<void> run();

    /// Hands the visible state to the view.
    Result<void> render();

    /// The stored activation result, taken out.
    std::optional<modes::Action> take_result_action() { return std::exchange(result_action, {}); }

    // The event loop's side. Besides keys: the wheel moves the highlight a row per notch, as Up
    // and Down do; a left click on a row activates that row, as Enter does; a click of any
    // button outside the popup closes it as Escape does; other buttons, clicks beside the rows,
    // the wheel outside the popup and pointer motion change nothing.
    bool on_event(const vorntk_x11::Event& event) override;
    /// Draws; a failure is logged (at ERROR, with its cause) and the loop goes on.
    bool on_render() override;
    bool quit_requested() const override { return should_quit; }
    /// Where the mode's entries are still arriving (list mode's standard input, a script's
    /// output), or -1.
    int watched_fd() const override { return mode->pending_fd(); }
    /// Reads a bounded piece of the arriving entries into the mode. When a list that comes whole
    /// fails to come, the popup closes with that failure.
    void on_fd_ready() override;
    /// The descriptor of `close_signals`, or -1.
    int interrupt_fd() const override { return close_signals ? close_signals->fd() : -1; }
    /// A signal from `close_signals` closes the popup as Escape does.
    void on_interrupt() override;
    /// The icon worker's descriptor while icons are on and started (see `start_icons`), or -1.
    int worker_fd() const override { return icons_ ? icons_->ready_fd() : -1; }
    /// Takes the icons that are ready; true when any arrived, so the rows are drawn again.
    bool on_worker_ready() override { return icons_ && icons_->take(); }
    /// Shows the entries read since the last frame: ranks them into the list for the current
    /// query (the selection stays where it is), then applies the keys held until the list
    /// arrived. True when anything changed.
    bool on_frame() override;

    /// With `[popup] icons` on and a view, starts the icon worker (the theme chosen from the
    /// configuration, the desktop's XSETTINGS, GTK's settings or hicolor): from then on the
    /// visible rows' icons are asked for as they are drawn, and drawn as they arrive. `run`
    /// calls it once the first frame is out, which therefore never waits for an icon. A
    /// worker that cannot start leaves the rows without icons (a WARN line says why).
    void start_icons();

    /// Takes the entries that arrived since the last call into `filtered_items()`.
    bool take_new_entries();

    /// Whether the mode's list comes whole and has not come yet.
    bool awaiting_list() const { return mode->loads_whole() && mode->pending_fd() >= 0; }

    std::unique_ptr<modes::Mode> mode;
    std::optional<modes::Action> result_action;
    /// The exit status of a choice made by a custom key; none for Enter.
    std::optional<int> exit_status;
    bool should_quit = false;
    bool dismissed = false;  ///< closed by Escape, a close request or a signal, without a choice
    /// Signals that close the popup (SIGTERM and the like), taken while the event loop runs;
    /// none when absent.
    const SignalDescriptor* close_signals = nullptr;
    std::unique_ptr<ui::Popup> popup;  ///< absent without a display
    config::Config config;             ///< the user's configuration (defaults without a file)
    /// What the user launched before in this mode (read once per popup and mode, so a key costs
    /// no look-up; the order it gives the entries is the state's).
    history::History history;
    /// The activation to write into the history once the popup has closed.
    std::optional<history::Activation> activation;
    /// Keys pressed while the list was awaited, from the first one that needs the list (Enter,
    /// moving the highlight) on: applied in order once it has come. Keys before that one edit
    /// the query at once; Escape (and the other keys that dismiss) always acts at once.
    std::vector<vorntk_x11::KeyEvent> held_keys;
    /// Why the popup closed without a result when its list failed to come; `run` returns it.
    std::optional<Error> failure;

  private:
    /// List mode's own keys: custom keys and marking rows; true when `event` was one.
    bool list_key(const vorntk_x11::KeyEvent& event);
    /// Chooses the one matching entry once the whole input is listed, with -auto-select.
    void auto_select();
    /// A printed choice as list mode's format says (entry `index`, or the query for none).
    modes::Action formatted(modes::Action action, std::optional<std::uint32_t> index) const;
    bool listing() const { return mode->name() == "dmenu"; }
    /// Whether the popup takes the keyboard and comes on screen as it is made, or later.
    enum class Start { Now, OnShow };
    static Result<std::unique_ptr<App>> build(const std::string& mode,
                                              const std::optional<std::string>& prompt,
                                              const std::optional<std::string>& source,
                                              const config::Config& config,
                                              history::Options history, const ListOptions& list,
                                              Start start, const std::function<bool()>& asked);
    bool click(const vorntk_x11::MouseEvent& event);
    /// Whether (x, y), relative to the popup's window, lies outside it.
    bool outside_popup(std::int32_t x, std::int32_t y) const;
    void activate();
    /// The query as typed is the choice, when the mode takes typed text (list mode prints it,
    /// run mode runs it); otherwise nothing happens.
    void accept_query();
    /// The query becomes the highlighted entry's name (Tab).
    void complete();
    void switch_mode(const std::string& name);
    /// The history's order of the mode's entries.
    history::History::Order history_order() const;
    /// The icon drawn for entry `index` of the mode's list: its own once ready, the fallback
    /// icon when its own is absent or found nowhere, else none (yet).
    const vorntk_render::Surface* icon_of(std::size_t index);
    /// The lookup of icon `name` at the view's icon size and scale.
    icons::ImageRequest icon_request(std::string_view name) const;

    /// The keyboard and the pointer, asked for on the root window together, before the window is
    /// on screen, and answered later.
    struct Grabs {
        vorntk_x11::PendingGrab keyboard;
        vorntk_x11::PendingGrab pointer;
    };
    static Result<Grabs> start_grabs(const vorntk_x11::Connection& connection);
    /// Reads the answers: the keyboard asked for again every millisecond for half a second while
    /// another client holds it, then a failure; a pointer held elsewhere is no failure (clicks
    /// beside the popup then go where they went before).
    static Result<void> finish_grabs(const vorntk_x11::Connection& connection, Grabs grabs);

    /// The grabs a prepared popup asked for while it was being made, finished by `show`.
    std::optional<Grabs> early_grabs_;
    std::unique_ptr<icons::IconImages> icons_;
    /// Some row of the last frame still waits for its icon; the first frame without one says
    /// so in the log (a DEBUG line the benchmarks time).
    bool icons_awaited_ = false;
    bool icons_complete_logged_ = false;
    PopupState state_;
    ListOptions list_;
    /// The monitor the popup was placed on.
    vorntk_x11::Monitor monitor_;
    /// Rows marked with Shift+Enter (positions in the entries).
    std::vector<std::uint32_t> marked_;
};

}  // namespace quorle
