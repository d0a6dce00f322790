// The state of one open popup.
#include "app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/utf8.hpp"
#include "logging.hpp"
#include "modes/script.hpp"
#include "text.hpp"
#include "toolkit_error.hpp"
#include "vorntk_render/text.hpp"
#include "vorntk_x11/monitor.hpp"
#include "vorntk_x11/resources.hpp"

namespace quorle {
namespace {

using vorntk_x11::KeyKind;

// A hotkey daemon holds the keyboard until its hotkey is released, while the user may already be
// typing: the grab is asked for again every millisecond, so those keys come to the popup, and
// given up after half a second, when the keyboard is clearly someone else's.
constexpr std::chrono::milliseconds grab_budget{500};
constexpr std::chrono::milliseconds grab_interval{1};
constexpr std::uint32_t frames_per_second = 60;

// How much of the arriving entries one pass of the event loop reads before it looks at the
// keys again: a few milliseconds of work.
constexpr std::size_t read_bytes_per_pass = 512 * 1024;

// A new mode for `name`, loaded.
Result<std::unique_ptr<modes::Mode>> load_mode(const std::string& name,
                                               const std::optional<std::string>& source,
                                               const modes::DrunOptions& drun) {
    auto mode = modes::create_mode_with_source(name, source, drun);
    if (!mode) return mode;
    if (auto ok = (*mode)->load(); !ok) return std::unexpected(ok.error());
    return mode;
}

// Modes whose loading only reads the file system (or what is already waiting on standard
// input, never waiting for more), so it can happen before the keyboard grab is confirmed: if
// the grab fails, nothing happened that anyone could notice.
bool loads_from_files(const std::string& name) {
    return name == "run" || name == "drun" || name == "dmenu";
}

// The popup sits centred horizontally at a third of the monitor's height; on a monitor smaller
// than the popup the offsets go negative and the popup overhangs.
std::pair<std::int32_t, std::int32_t> popup_position(const vorntk_x11::Monitor& monitor,
                                                     std::uint32_t popup_width,
                                                     std::uint32_t popup_height) {
    const auto width = static_cast<std::int32_t>(popup_width);
    const auto height = static_cast<std::int32_t>(popup_height);
    return {monitor.x + (static_cast<std::int32_t>(monitor.width) - width) / 2,
            monitor.y + (static_cast<std::int32_t>(monitor.height) - height) / 3};
}

// The factor the popup's sizes and fonts are multiplied by: the configured one, or with
// `scale = auto` the server's Xft.dpi over the 96 dpi the sizes are meant for (1 when the
// server publishes none, or its value is absurd).
double popup_scale(const config::PopupConfig& popup, const vorntk_x11::Connection& connection) {
    if (!popup.scale_auto) return popup.scale;
    static const auto log = logging::logger("quorle");
    const auto dpi = vorntk_x11::xft_dpi(connection);
    if (!dpi) {
        log->warn("Cannot read the resource database ({}); scale 1 is used", dpi.error().message());
        return 1.0;
    }
    if (!*dpi) return 1.0;
    const double scale = std::clamp(**dpi / 96.0, 0.25, 4.0);
    log->debug("Xft.dpi {}: scale {}", **dpi, scale);
    return scale;
}

// What only the popup can tell about the configuration: whether the rows asked for fit its
// height, and whether the font family asked for is installed. Reported as the problems of the
// file are, when the file set them.
void check_against_popup(config::Config& config, const ui::Popup& popup, std::size_t fit) {
    if (const auto line = config.line_of("popup", "rows"); line && config.popup.rows > fit) {
        config::report(config, {line, fmt::format("rows in [popup]: {} rows do not fit the "
                                                  "popup's height; {} are shown",
                                                  config.popup.rows, fit)});
    }
    if (const auto line = config.line_of("theme", "font_family")) {
        // The font the first frame draws its text in, loaded a little earlier.
        const auto& renderer = popup.renderer();
        const auto substitute = renderer.substitute_family(renderer.default_style());
        if (substitute && *substitute) {
            config::report(config,
                           {line, fmt::format("font_family in [theme]: no installed font is {}; "
                                              "{} is drawn instead",
                                              quorle::quoted_excerpt(config.theme.font_family),
                                              quorle::quoted(**substitute))});
        }
    }
}

// A configured size in pixels at `scale`, within what X allows a window.
std::uint32_t scaled_size(std::uint32_t size, double scale) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(size * scale), 1L, 32767L));
}

}  // namespace

App::App(std::unique_ptr<modes::Mode> loaded, history::History used)
        : mode(std::move(loaded)), history(std::move(used)), state_(PopupState::threads_for(*mode)) {
    state_.show(entries(), history_order());
}

App::~App() {
    // The mode goes first (a script process is stopped), then the window and the connection.
    mode.reset();
    popup.reset();
}

Result<std::unique_ptr<App>> App::create(const std::string& mode_name,
                                         const std::optional<std::string>& prompt,
                                         const std::optional<std::string>& source,
                                         const config::Config& config,
                                         history::Options history_options) {
    return build(mode_name, prompt, source, config, history_options, Start::Now);
}

Result<std::unique_ptr<App>> App::prepare(const std::string& mode_name,
                                          const config::Config& config) {
    auto app = build(mode_name, std::nullopt, std::nullopt, config, {}, Start::OnShow);
    if (!app) return app;
    // Drawn into the image now; the window is unmapped, so the server keeps none of it and
    // `show` sends it whole.
    if (auto drawn = (*app)->render(); !drawn) return std::unexpected(drawn.error());
    return app;
}

Result<void> App::show() {
    if (!popup) return fail("the popup has no view");
    auto& window = popup->window();
    const auto& connection = window.connection();
    // As `build` does for a popup made at once: the keyboard first, the focus meanwhile.
    auto grab = vorntk_x11::Window::start_keyboard_grab(connection, connection.root());
    if (!grab) return std::unexpected(from_x11(grab.error()));
    if (auto mapped = window.map(); !mapped) return std::unexpected(from_x11(mapped.error()));
    if (auto focused = window.take_focus(); !focused) {
        return std::unexpected(from_x11(focused.error()));
    }
    if (auto grabbed = vorntk_x11::Window::finish_keyboard_grab_within(
            connection, connection.root(), std::move(*grab), grab_budget, grab_interval);
        !grabbed) {
        return std::unexpected(from_x11(grabbed.error()));
    }
    logging::logger("quorle")->debug("Keyboard grabbed");
    return popup->present();
}

Result<std::unique_ptr<App>> App::build(const std::string& mode_name,
                                        const std::optional<std::string>& prompt,
                                        const std::optional<std::string>& source,
                                        const config::Config& config,
                                        history::Options history_options, Start start) {
    history_options.enabled = history_options.enabled || config.history.enabled;
    auto connection = vorntk_x11::Connection::connect();
    if (!connection) return std::unexpected(from_x11(connection.error()));
    const bool now = start == Start::Now;
    // The keyboard before anything else: keys typed from here on are held in this connection
    // and applied once the first frame is up, in the order they came. The popup's window does
    // not exist yet, and a grab needs a viewable window: the root window is one (keys reported
    // there reach only this connection), and the server answers at once, where a grab of a new
    // window waits for the server to set that window up.
    std::optional<vorntk_x11::PendingGrab> grab;
    if (now) {
        auto started = vorntk_x11::Window::start_keyboard_grab(*connection, connection->root());
        if (!started) return std::unexpected(from_x11(started.error()));
        grab.emplace(std::move(*started));
    }
    auto monitor = vorntk_x11::primary_monitor(*connection);
    if (!monitor) return std::unexpected(from_x11(monitor.error()));

    const double scale = popup_scale(config.popup, *connection);
    vorntk_x11::WindowConfig window_config;
    window_config.title = "quorle";
    window_config.class_name = "quorle";
    window_config.width = scaled_size(config.popup.width, scale);
    window_config.height = scaled_size(config.popup.height, scale);
    window_config.position = popup_position(*monitor, window_config.width, window_config.height);
    window_config.transparent = true;
    window_config.map_on_create = now;
    auto window = vorntk_x11::Window::create(connection->clone(), window_config);
    if (!window) return std::unexpected(from_x11(window.error()));
    // Whoever had the focus gets it back when the popup closes (or fails from here on: the
    // window gives it back when it is released).
    if (now) {
        if (auto focused = window->take_focus(); !focused) {
            return std::unexpected(from_x11(focused.error()));
        }
        // Read only now: while another client holds the keyboard (a hotkey daemon, until the
        // hotkey is released), keys typed between its release and our next attempt go to the
        // focus, which is the popup's by now.
        if (auto grabbed = vorntk_x11::Window::finish_keyboard_grab_within(
                *connection, connection->root(), std::move(*grab), grab_budget, grab_interval);
            !grabbed) {
            return std::unexpected(from_x11(grabbed.error()));
        }
        logging::logger("quorle")->debug("Keyboard grabbed");
    }

    // The text library reads the font configuration on a loader thread of its own, so it is
    // started now, to run alongside the entry loading rather than delay the first frame. Not
    // earlier: the window set-up above is a ping-pong with the X server, which then needs the
    // other processor itself. Entries that come from reading files are loaded meanwhile; a
    // script is a user program, so it starts only once the view is ready.
    vorntk_render::TextRenderer::prepare_fonts();
    std::optional<Result<std::unique_ptr<modes::Mode>>> early;
    if (loads_from_files(mode_name)) early = load_mode(mode_name, source, config.drun);
    auto history = history::History::open(history_options, history::scope_of(mode_name, source));

    static const auto log = logging::logger("quorle");
    vorntk_core::Theme theme = config.theme;
    if (config.highlight) theme.match_text = *config.highlight;
    auto view = ui::Popup::create(std::move(*window), prompt,
                                  ui::Appearance{std::move(theme), scale, config.notice()});
    if (!view) return std::unexpected(view.error());
    log->debug("Popup view ready");

    // A script starts here and runs while the popup is open: its entries come through the
    // event loop.
    auto loaded = early ? std::move(*early) : load_mode(mode_name, source, config.drun);
    if (!loaded) return std::unexpected(loaded.error());

    auto app = std::make_unique<App>(std::move(*loaded), std::move(history));
    app->config = config;
    // More rows than the popup's height holds would let the highlight move out of sight.
    auto fit = view->rows_that_fit();
    if (!fit) return std::unexpected(fit.error());
    app->state_.set_max_visible(std::min(config.popup.rows, *fit));
    const std::size_t known_problems = app->config.problems.size();
    check_against_popup(app->config, *view, *fit);
    if (app->config.problems.size() != known_problems) view->set_notice(app->config.notice());
    app->popup = std::make_unique<ui::Popup>(std::move(*view));
    return app;
}

void App::handle_key(const vorntk_x11::KeyEvent& event) {
    switch (event.key.kind) {
        case KeyKind::Escape:
            should_quit = true;
            dismissed = true;
            break;
        case KeyKind::Return:
            activate();
            break;
        case KeyKind::Backspace:
            state_.erase_before();
            break;
        case KeyKind::Delete:
            state_.erase_after();
            break;
        case KeyKind::Home:
            state_.cursor_home();
            break;
        case KeyKind::End:
            state_.cursor_end();
            break;
        case KeyKind::Left:
            state_.cursor_left();
            break;
        case KeyKind::Right:
            state_.cursor_right();
            break;
        case KeyKind::Up:
            state_.move_up();
            break;
        case KeyKind::Down:
            state_.move_down();
            break;
        case KeyKind::PageUp:
            state_.page_up();
            break;
        case KeyKind::PageDown:
            state_.page_down();
            break;
        case KeyKind::Space:
            state_.type(" ");
            break;
        case KeyKind::Char:
            state_.type(base::utf8::encode(event.key.character));
            break;
        default:  // Tab, Insert, F1 to F12, Unknown
            break;
    }
}

history::History::Order App::history_order() const {
    return history.order(mode->name(), entries());
}

bool App::take_new_entries() {
    if (entries().size() == state_.covered()) return false;
    if (state_.covered() == 0) {
        // The first entries of a list that came after the popup opened (a script's, say): the
        // history orders them as it would have from the start. The list was empty, so there
        // was no selection to keep.
        state_.show(entries(), history_order());
        return true;
    }
    return state_.take_new_entries();
}

void App::on_fd_ready() {
    auto read = mode->read_pending(read_bytes_per_pass);
    if (read) return;
    if (mode->loads_whole()) {
        // Nothing of such a list can be shown: the popup ends as if its load had failed before
        // it opened.
        failure = read.error();
        should_quit = true;
        return;
    }
    // A failed read ends the input; what arrived before it stays listed.
    logging::logger("quorle")->warn("{}", read.error().report());
}

void App::on_interrupt() {
    if (!close_signals) return;
    while (const auto signal = close_signals->next()) {
        logging::logger("quorle")->info("Received {}, closing the popup", signal_name(*signal));
        should_quit = true;
        dismissed = true;
    }
}

bool App::on_frame() {
    bool changed = take_new_entries();
    if (!held_keys.empty() && !awaiting_list()) {
        logging::logger("quorle")->debug("Applying {} held keys to the entries that came",
                                         held_keys.size());
        for (const vorntk_x11::KeyEvent& key : std::exchange(held_keys, {})) {
            if (should_quit) break;
            handle_key(key);
        }
        changed = true;
    }
    return changed;
}

VisibleRows App::visible_rows() {
    const auto [first, count] = state_.visible();
    const std::size_t selected = state_.selected();
    const std::size_t scroll = state_.scroll_offset();
    VisibleRows visible{{}, selected >= scroll ? selected - scroll : 0};
    visible.rows.reserve(count);
    const auto ellipsis = mode->names_keep_their_end() ? vorntk_render::Ellipsize::middle
                                                       : vorntk_render::Ellipsize::end;
    for (std::size_t k = first; k < first + count; ++k) {
        ui::Row row = ui::Row::of(entries(), filtered_items()[k]);
        row.name_ellipsis = ellipsis;
        row.matched = state_.matched_bytes(row.name);
        visible.rows.push_back(std::move(row));
    }
    return visible;
}

void App::activate() {
    const auto chosen = state_.selected_entry();
    if (!chosen) {
        // Nothing matches: a mode may take the query itself as the choice.
        if (auto action = mode->activate_query(state_.query())) {
            result_action = std::move(*action);
            should_quit = true;
        }
        return;
    }
    // A failed activation leaves the popup open as it was.
    auto action = mode->activate_entry(*chosen);
    if (!action) return;
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, modes::Action::SwitchMode>) {
                switch_mode(kind.mode);
                return;
            }
            activation = history.activation(mode->name(), entries(), *chosen);
            if constexpr (!std::is_same_v<Kind, modes::Action::None>) {
                result_action = std::move(*action);
            }
            should_quit = true;
        },
        action->kind);
}

void App::switch_mode(const std::string& name) {
    // A mode that cannot be made or loaded is dropped silently; the current one stays.
    auto next = modes::create_mode(name, config.drun);
    if (!next || !(*next)->load()) return;
    mode = std::move(*next);
    if (history.enabled()) history = history.reopened(std::string(mode->name()));
    state_.show_anew(entries(), history_order());
}

bool App::click(const vorntk_x11::MouseEvent& event) {
    if (!popup || !event.button || event.button->kind != vorntk_x11::MouseButtonKind::Left) {
        return false;
    }
    // The loop draws after every event that changes anything, so the rows on screen are the
    // ones the view last drew from this scroll position.
    const auto row = popup->row_at(event.x, event.y);
    if (!row || !state_.select(state_.scroll_offset() + *row)) return false;
    activate();
    return true;
}

namespace {

// Keys that mean nothing without the list.
bool needs_list(KeyKind kind) {
    return kind == KeyKind::Return || kind == KeyKind::Up || kind == KeyKind::Down ||
           kind == KeyKind::PageUp || kind == KeyKind::PageDown;
}

}  // namespace

bool App::on_event(const vorntk_x11::Event& event) {
    if (event.kind == vorntk_x11::EventKind::Key && event.key.pressed) {
        // What the user typed before the list came applies to it as if it had been there: a
        // choice waits, and the keys after it wait behind it to keep their order.
        if (event.key.key.kind != KeyKind::Escape && awaiting_list() &&
            (!held_keys.empty() || needs_list(event.key.key.kind))) {
            held_keys.push_back(event.key);
            return false;
        }
        handle_key(event.key);
        return true;
    }
    if (event.kind == vorntk_x11::EventKind::Scroll) {
        if (event.scroll.delta_y > 0) state_.move_down();
        if (event.scroll.delta_y < 0) state_.move_up();
        return event.scroll.delta_y != 0;
    }
    if (event.kind == vorntk_x11::EventKind::ButtonPress) return click(event.mouse);
    if (event.kind == vorntk_x11::EventKind::CloseRequested) {
        should_quit = true;
        dismissed = true;
    }
    // The server kept nothing of what was covered; the loop draws again after an Expose.
    if (event.kind == vorntk_x11::EventKind::Expose && popup) popup->invalidate();
    return false;
}

Result<void> App::render() {
    if (!popup) return fail("the popup has no view");
    const VisibleRows visible = visible_rows();
    return popup->render(state_.query(), state_.cursor(), visible.rows, visible.selected_row,
                         filtered_items().size());
}

bool App::on_render() {
    auto drawn = render();
    if (!drawn) {
        logging::logger("quorle")->error("Cannot draw the popup: {}", drawn.error().one_line());
    }
    return drawn.has_value();
}

Result<void> App::run() {
    if (!popup) return fail("the popup has no view");
    auto loop = vorntk_x11::EventLoop::create(popup->window(), frames_per_second, false,
                                              config.keyboard_layout);
    if (!loop) return std::unexpected(from_x11(loop.error()));
    if (auto drawn = render(); !drawn) return drawn;
    logging::logger("quorle")->debug("First frame drawn");
    if (auto ran = loop->run(*this); !ran) return std::unexpected(from_x11(ran.error()));
    if (auto released = popup->window().ungrab_keyboard(); !released) {
        return std::unexpected(from_x11(released.error()));
    }
    // Before anything is launched: a program that maps a window of its own then gets the focus
    // from the window manager as usual, and keys typed after a dismissal go where they went
    // before the popup.
    if (auto returned = popup->window().give_back_focus(); !returned) {
        return std::unexpected(from_x11(returned.error()));
    }
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace quorle
