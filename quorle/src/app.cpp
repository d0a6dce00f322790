// The state of one open popup.
#include "app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <numeric>

#include "base/utf8.hpp"
#include "keys.hpp"
#include "icons/theme_choice.hpp"
#include "icons/xsettings.hpp"
#include "logging.hpp"
#include "modes/script.hpp"
#include "text.hpp"
#include "toolkit_error.hpp"
#include "vorntk_render/text.hpp"
#include "vorntk_x11/monitor.hpp"
#include "vorntk_x11/resources.hpp"
#include "vorntk_x11/server_keymap.hpp"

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
                                               const modes::DrunOptions& drun,
                                               const ListOptions& list = {}) {
    auto mode = modes::create_mode_with_source(name, source, drun, list);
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

// The popup sits centred horizontally at a third of the monitor's height, or at its bottom, as
// dmenu's -b asks (it is never larger than the monitor).
std::pair<std::int32_t, std::int32_t> popup_position(const vorntk_x11::Monitor& monitor,
                                                     std::uint32_t popup_width,
                                                     std::uint32_t popup_height,
                                                     bool bottom = false) {
    const auto width = static_cast<std::int32_t>(popup_width);
    const auto height = static_cast<std::int32_t>(popup_height);
    const auto room = static_cast<std::int32_t>(monitor.height) - height;
    return {monitor.x + (static_cast<std::int32_t>(monitor.width) - width) / 2,
            monitor.y + (bottom ? room : room / 3)};
}

// The monitor list mode's -m asks for (dmenu's number, or a name) over the configured one; one
// that names no monitor at all is reported and the configured one kept.
vorntk_x11::MonitorChoice monitor_wanted(const config::PopupConfig& popup, const ListOptions& list) {
    if (!list.monitor) return popup.monitor;
    auto wanted = config::monitor_choice(*list.monitor);
    if (!wanted) {
        logging::logger("quorle")->warn("-m {}: {}; the configured monitor is used",
                                        quorle::quoted(*list.monitor), wanted.error());
        return popup.monitor;
    }
    return *wanted;
}

// dmenu's font and colours over the theme. A font is "Family", fontconfig's "Family:size=12"
// (or pixelsize=16), old Xft's "Family-12" or pango's "Family 12"; a colour is #RGB or #RRGGBB
// (X's colour names are not known: such a colour is reported and the theme's kept).
void apply_list_look(vorntk_core::Theme& theme, const ListOptions& list) {
    static const auto log = logging::logger("quorle");
    if (list.font) {
        std::string_view font = *list.font;
        std::optional<double> size;
        const auto read_number = [](std::string_view text) -> std::optional<double> {
            double value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || value <= 0) return {};
            return value;
        };
        if (const std::size_t colon = font.find(':'); colon != std::string_view::npos) {
            std::string_view properties = font.substr(colon + 1);
            font = font.substr(0, colon);
            while (!properties.empty()) {
                const std::size_t next = properties.find(':');
                const std::string_view property = properties.substr(0, next);
                if (property.starts_with("size=")) size = read_number(property.substr(5));
                if (property.starts_with("pixelsize=")) {
                    if (auto pixels = read_number(property.substr(10))) size = *pixels * 0.75;
                }
                properties = next == std::string_view::npos ? "" : properties.substr(next + 1);
            }
        } else if (const std::size_t cut = font.find_last_of(" -"); cut != std::string_view::npos) {
            if (auto points = read_number(font.substr(cut + 1))) {
                size = points;
                font = font.substr(0, cut);
            }
        }
        if (!font.empty()) theme.font_family = std::string(font);
        if (size) theme.font_size = *size;
    }
    const auto colour = [&](const std::optional<std::string>& text, std::string_view flag,
                            std::initializer_list<vorntk_core::Color*> fields) {
        if (!text) return;
        const auto parsed = text->starts_with('#') ? vorntk_core::Color::from_hex(*text)
                                                   : std::unexpected(vorntk_core::ColorError{});
        if (!parsed) {
            log->warn("{} {}: not a colour in #RGB or #RRGGBB; the theme's is kept", flag,
                      quorle::quoted(*text));
            return;
        }
        for (vorntk_core::Color* field : fields) *field = *parsed;
    };
    colour(list.normal_background, "-nb", {&theme.background, &theme.input_background});
    colour(list.normal_foreground, "-nf",
           {&theme.foreground, &theme.item_text, &theme.input_text});
    colour(list.selected_background, "-sb", {&theme.selected_background, &theme.border});
    colour(list.selected_foreground, "-sf", {&theme.selected_text});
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

// The family drawn instead of the popup's font family when no installed font is that one.
std::optional<std::string> substituted_family(const ui::Popup& popup) {
    // The font the first frame draws its text in, loaded a little earlier.
    const auto& renderer = popup.renderer();
    auto substitute = renderer.substitute_family(renderer.default_style());
    if (!substitute) return std::nullopt;
    return std::move(*substitute);
}

// What only the popup can tell about the configuration and list mode's flags: whether the rows
// asked for fit its height, and whether the font family asked for is installed. Reported as the
// problems of the file are, when the file set them; a font that -fn named (which the file's
// gives way to) with a warning, as its colours are.
void check_against_popup(config::Config& config, const ui::Popup& popup, std::size_t fit,
                         const ListOptions& list) {
    if (const auto line = config.line_of("popup", "rows"); line && config.popup.rows > fit) {
        config::report(config, {line, fmt::format("rows in [popup]: {} rows do not fit the "
                                                  "popup's height; {} are shown",
                                                  config.popup.rows, fit)});
    }
    if (list.font) {
        if (const auto substitute = substituted_family(popup)) {
            logging::logger("quorle")->warn(
                "-fn {}: no installed font is {}; {} is drawn instead",
                quorle::quoted_excerpt(*list.font),
                quorle::quoted_excerpt(popup.renderer().default_style().font_family),
                quorle::quoted(*substitute));
        }
    } else if (const auto line = config.line_of("theme", "font_family")) {
        if (const auto substitute = substituted_family(popup)) {
            config::report(config,
                           {line, fmt::format("font_family in [theme]: no installed font is {}; "
                                              "{} is drawn instead",
                                              quorle::quoted_excerpt(config.theme.font_family),
                                              quorle::quoted(*substitute))});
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
    state_.show(*mode, history_order());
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
                                         history::Options history_options,
                                         const ListOptions& list) {
    return build(mode_name, prompt, source, config, history_options, list, Start::Now, {});
}

Result<std::unique_ptr<App>> App::prepare(const std::string& mode_name,
                                          const config::Config& config,
                                          const std::function<bool()>& asked) {
    auto app = build(mode_name, std::nullopt, std::nullopt, config, {}, {}, Start::OnShow, asked);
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
    // As `build` does for a popup made at once: the keyboard and the pointer first, the focus
    // meanwhile. Grabs asked for while the popup was being made are already on their way.
    Result<Grabs> grabs = early_grabs_ ? std::move(*early_grabs_) : start_grabs(connection);
    early_grabs_.reset();
    if (!grabs) return std::unexpected(grabs.error());
    if (auto mapped = window.map(); !mapped) return std::unexpected(from_x11(mapped.error()));
    if (auto focused = window.take_focus(); !focused) {
        return std::unexpected(from_x11(focused.error()));
    }
    if (auto grabbed = finish_grabs(connection, std::move(*grabs)); !grabbed) return grabbed;
    return popup->present();
}

Result<App::Grabs> App::start_grabs(const vorntk_x11::Connection& connection) {
    auto keyboard = vorntk_x11::Window::start_keyboard_grab(connection, connection.root());
    if (!keyboard) return std::unexpected(from_x11(keyboard.error()));
    auto pointer = vorntk_x11::Window::start_pointer_grab(connection, connection.root());
    if (!pointer) return std::unexpected(from_x11(pointer.error()));
    return Grabs{std::move(*keyboard), std::move(*pointer)};
}

Result<void> App::finish_grabs(const vorntk_x11::Connection& connection, Grabs grabs) {
    static const auto log = logging::logger("quorle");
    if (auto grabbed = vorntk_x11::Window::finish_keyboard_grab_within(
            connection, connection.root(), std::move(grabs.keyboard), grab_budget, grab_interval);
        !grabbed) {
        return std::unexpected(from_x11(grabbed.error()));
    }
    log->debug("Keyboard grabbed");
    // Clicks anywhere come to the popup, so that one beside it closes it. A pointer someone
    // else holds only costs that.
    if (auto grabbed = vorntk_x11::Window::finish_pointer_grab(std::move(grabs.pointer))) {
        log->debug("Pointer grabbed");
    } else if (grabbed.error().kind == vorntk_x11::X11ErrorKind::PointerGrabFailed) {
        log->debug("The pointer is held elsewhere: a click beside the popup does not close it");
    } else {
        return std::unexpected(from_x11(grabbed.error()));
    }
    return {};
}

Result<std::unique_ptr<App>> App::build(const std::string& mode_name,
                                        const std::optional<std::string>& prompt,
                                        const std::optional<std::string>& source,
                                        const config::Config& config,
                                        history::Options history_options,
                                        const ListOptions& list, Start start,
                                        const std::function<bool()>& asked) {
    history_options.enabled = history_options.enabled || config.history.enabled;
    auto connection = vorntk_x11::Connection::connect();
    if (!connection) return std::unexpected(from_x11(connection.error()));
    const bool now = start == Start::Now;
    // The keyboard and the pointer before anything else: keys typed and clicks made from here
    // on are held in this connection and applied once the first frame is up, in the order they
    // came, so a click the moment the popup appears is the popup's too. The popup's window
    // does not exist yet, and a grab needs a viewable window: the root window is one (what is
    // reported there reaches only this connection), and the server answers at once, where a
    // grab of a new window waits for the server to set that window up.
    // Keys typed ahead wait in the connection: with the session's layout they are read with
    // the group their events carry, which the server only reports once asked.
    if (config.keyboard_layout == config::KeyboardLayout::Server) {
        (void)vorntk_x11::ServerKeymap::report_groups(*connection);
    }
    std::optional<Grabs> grabs;
    if (now || (asked && asked())) {
        auto started = start_grabs(*connection);
        if (!started) return std::unexpected(started.error());
        grabs.emplace(std::move(*started));
    }
    auto monitor = vorntk_x11::choose_monitor(*connection, monitor_wanted(config.popup, list));
    if (!monitor) return std::unexpected(from_x11(monitor.error()));

    const double scale = popup_scale(config.popup, *connection);
    vorntk_x11::WindowConfig window_config;
    window_config.title = "quorle";
    window_config.class_name = "quorle";
    // A popup larger than its monitor would hang over its edges, half out of sight.
    window_config.width = std::min(scaled_size(config.popup.width, scale), monitor->width);
    window_config.height = std::min(scaled_size(config.popup.height, scale), monitor->height);
    window_config.position =
        popup_position(*monitor, window_config.width, window_config.height, list.bottom);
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
        if (auto grabbed = finish_grabs(*connection, std::move(*grabs)); !grabbed) {
            return std::unexpected(grabbed.error());
        }
    }

    // The text library reads the font configuration on a loader thread of its own, so it is
    // started now, to run alongside the entry loading rather than delay the first frame. Not
    // earlier: the window set-up above is a ping-pong with the X server, which then needs the
    // other processor itself. Entries that come from reading files are loaded meanwhile; a
    // script is a user program, so it starts only once the view is ready.
    vorntk_render::TextRenderer::prepare_fonts();
    std::optional<Result<std::unique_ptr<modes::Mode>>> early;
    if (loads_from_files(mode_name)) early = load_mode(mode_name, source, config.drun, list);
    auto history = history::History::for_popup(history_options, mode_name, source, list);

    static const auto log = logging::logger("quorle");
    vorntk_core::Theme theme = config.theme;
    if (config.highlight) theme.match_text = *config.highlight;
    apply_list_look(theme, list);
    auto view = ui::Popup::create(std::move(*window), prompt,
                                  ui::Appearance{std::move(theme), scale, config.notice(),
                                                 list.message, config.popup.icons});
    if (!view) return std::unexpected(view.error());
    log->debug("Popup view ready");

    // A script starts here and runs while the popup is open: its entries come through the
    // event loop.
    auto loaded = early ? std::move(*early) : load_mode(mode_name, source, config.drun, list);
    if (!loaded) return std::unexpected(loaded.error());

    auto app = std::make_unique<App>(std::move(*loaded), std::move(history));
    app->config = config;
    // More rows than the popup's height holds would let the highlight move out of sight.
    auto fit = view->rows_that_fit();
    if (!fit) return std::unexpected(fit.error());
    // dmenu's -l 0 is its one-line menu: the configured rows stand in for it.
    const std::size_t rows = list.lines.value_or(0) > 0 ? *list.lines : config.popup.rows;
    app->state_.set_max_visible(std::min(rows, *fit));
    const std::size_t known_problems = app->config.problems.size();
    check_against_popup(app->config, *view, *fit, list);
    if (app->config.problems.size() != known_problems) view->set_notice(app->config.notice());
    app->popup = std::make_unique<ui::Popup>(std::move(*view));
    app->monitor_ = *monitor;
    if (!now) app->early_grabs_ = std::move(grabs);
    if (app->listing()) app->set_list_options(list);
    return app;
}

bool App::on_chosen_monitor() const {
    if (!popup) return false;
    const auto monitor =
        vorntk_x11::choose_monitor(popup->window().connection(), config.popup.monitor);
    return monitor && *monitor == monitor_;
}

void App::set_list_options(ListOptions options) {
    list_ = std::move(options);
    if (list_.ignore_case) state_.set_ignore_case(true);
    if (list_.filter) {
        state_.set_query(*list_.filter);
    } else if (list_.ignore_case) {
        state_.rank();
    }
    if (list_.select) {
        for (std::size_t row = 0; row < state_.rows(); ++row) {
            const auto entry = state_.entry_at(row);
            if (entry && entries().name(*entry).find(*list_.select) != std::string_view::npos) {
                state_.select(row);
                break;
            }
        }
    } else if (list_.selected_row) {
        state_.select(*list_.selected_row);
    }
    auto_select();
}

bool App::list_key(const vorntk_x11::KeyEvent& event) {
    if (!listing()) return false;
    for (std::size_t n = 0; n < list_.custom_keys.size(); ++n) {
        const auto& chords = list_.custom_keys[n];
        if (std::none_of(chords.begin(), chords.end(),
                         [&](const KeyChord& chord) { return chord.matches(event); })) {
            continue;
        }
        exit_status = static_cast<int>(n) + 10;
        activate();
        if (!should_quit) exit_status.reset();
        return true;
    }
    if (list_.multi_select && event.key.kind == KeyKind::Return && event.modifiers.shift) {
        if (const auto chosen = state_.selected_entry()) {
            const auto it = std::find(marked_.begin(), marked_.end(), *chosen);
            if (it == marked_.end()) {
                marked_.push_back(*chosen);
            } else {
                marked_.erase(it);
            }
            state_.move_down();
        }
        return true;
    }
    return false;
}

void App::auto_select() {
    if (!list_.auto_select || !listing() || should_quit || mode->pending_fd() >= 0 ||
        filtered_items().size() != 1) {
        return;
    }
    activate();
}

modes::Action App::formatted(modes::Action action, std::optional<std::uint32_t> index) const {
    auto* print = std::get_if<modes::Action::Print>(&action.kind);
    if (!print || !listing() || list_.format == "s") return action;
    print->bytes = format_choice(list_.format, print->bytes, index, state_.query());
    return action;
}

void App::handle_key(const vorntk_x11::KeyEvent& event) {
    if (list_key(event)) return;
    switch (command_of(event)) {
        case Command::None:
            break;
        case Command::Type:
            state_.type(event.key.kind == KeyKind::Space ? std::string(" ")
                                                         : base::utf8::encode(event.key.character));
            break;
        case Command::Dismiss:
            should_quit = true;
            dismissed = true;
            break;
        case Command::Accept:
            activate();
            break;
        case Command::AcceptTyped:
            accept_query();
            break;
        case Command::Complete:
            complete();
            break;
        case Command::EraseBefore:
            state_.erase_before();
            break;
        case Command::EraseAfter:
            state_.erase_after();
            break;
        case Command::EraseToStart:
            state_.erase_to_start();
            break;
        case Command::EraseToEnd:
            state_.erase_to_end();
            break;
        case Command::EraseWord:
            state_.erase_word_before();
            break;
        case Command::Start:
            state_.cursor_home();
            break;
        case Command::End:
            state_.cursor_end();
            break;
        case Command::Left:
            state_.cursor_left();
            break;
        case Command::Right:
            state_.cursor_right();
            break;
        case Command::WordLeft:
            state_.cursor_word_left();
            break;
        case Command::WordRight:
            state_.cursor_word_right();
            break;
        case Command::Up:
            state_.move_up();
            break;
        case Command::Down:
            state_.move_down();
            break;
        case Command::PageUp:
            state_.page_up();
            break;
        case Command::PageDown:
            state_.page_down();
            break;
    }
    auto_select();
}

void App::complete() {
    // On the query's own row, the best match below it: Tab reaches the ranked entries as it
    // would without that row.
    const auto chosen = state_.query_row() && state_.selected() == 0 ? state_.entry_at(1)
                                                                      : state_.selected_entry();
    if (!chosen) return;
    const std::string_view name = entries().name(*chosen);
    if (name == state_.query()) return;
    state_.set_query(name);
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
        state_.show(*mode, history_order());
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
    if (!awaiting_list()) auto_select();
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
        const auto entry = state_.entry_at(k);
        if (!entry) {
            // The query as the mode takes it, marked with the mode's word.
            visible.rows.push_back(
                ui::Row{.name = state_.query(), .description = state_.query_row()});
            continue;
        }
        const std::uint32_t index = *entry;
        ui::Row row = ui::Row::of(entries(), index);
        row.name_ellipsis = ellipsis;
        row.matched = state_.matched_bytes(row.name);
        if (row_in(list_.urgent, index, entries().size())) {
            row.tone = ui::Row::Tone::urgent;
        } else if (row_in(list_.active, index, entries().size())) {
            row.tone = ui::Row::Tone::active;
        }
        row.marked = std::find(marked_.begin(), marked_.end(), index) != marked_.end();
        row.icon = icon_of(index);
        visible.rows.push_back(std::move(row));
    }
    return visible;
}

void App::accept_query() {
    // A list that refuses typed text waits for a query that matches.
    if (listing() && list_.no_custom) return;
    if (auto action = mode->activate_query(state_.query())) {
        result_action = formatted(std::move(*action), std::nullopt);
        should_quit = true;
    }
}

namespace {

// The theme the desktop announces through XSETTINGS; nothing when it announces none or cannot
// be read (then GTK's settings file or hicolor serve).
std::optional<std::string> announced_icon_theme(const vorntk_x11::Connection& connection) {
    static const auto log = logging::logger("quorle::icons");
    const auto property = vorntk_x11::xsettings_property(connection);
    if (!property) {
        log->debug("Cannot read the desktop's settings: {}", property.error().message());
        return std::nullopt;
    }
    if (!*property) return std::nullopt;
    auto theme = icons::xsettings_string(**property, icons::xsettings_icon_theme);
    if (!theme) {
        log->debug("The desktop's settings do not parse: {}", theme.error().message());
        return std::nullopt;
    }
    return *theme;
}

}  // namespace

void App::start_icons() {
    if (!popup || icons_ || !config.popup.icons) return;
    static const auto log = logging::logger("quorle::icons");
    const auto& configured = config.popup.icon_theme;
    icons::SearchPaths paths = icons::SearchPaths::from_environment();
    const icons::ThemeChoice theme = icons::choose_theme(
        configured.empty() ? std::nullopt : std::optional<std::string>(configured),
        configured.empty() ? announced_icon_theme(popup->window().connection()) : std::nullopt,
        paths);
    log->debug("Icon theme {} ({})", quorle::quoted(theme.name), icons::describe(theme.source));
    auto started =
        icons::IconImages::start({theme.name, std::move(paths), icons::default_cache_file()});
    if (!started) {
        log->warn("Icons are not drawn: {}", started.error().one_line());
        return;
    }
    icons_ = std::move(*started);
}

icons::ImageRequest App::icon_request(std::string_view name) const {
    // Icon themes serve whole scales: a fractional one looks up the next whole scale's icons
    // and draws them down to the size in pixels.
    const std::uint32_t pixels = popup->icon_pixels();
    const int scale = std::max(1, static_cast<int>(std::ceil(popup->scale() - 1e-6)));
    const int size =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) / scale)));
    return {{std::string(name), size, scale}, pixels};
}

const vorntk_render::Surface* App::icon_of(std::size_t index) {
    if (!icons_ || !popup || popup->icon_pixels() == 0) return nullptr;
    const auto ready = [](const icons::Image& image) {
        return image.state == icons::Image::State::Ready ? image.surface.get() : nullptr;
    };
    const auto note = [&](const icons::Image& image) {
        icons_awaited_ = icons_awaited_ || image.state == icons::Image::State::Pending;
        return ready(image);
    };
    if (const auto own = entries().icon(index); own && !own->empty()) {
        const icons::Image& image = icons_->get(icon_request(*own));
        // Nothing while it is looked for, so a row never shows the fallback and then its own.
        if (image.state != icons::Image::State::Missing) return note(image);
    }
    if (config.popup.fallback_icon.empty()) return nullptr;
    return note(icons_->get(icon_request(config.popup.fallback_icon)));
}

void App::activate() {
    const auto chosen = state_.selected_entry();
    if (!chosen) {
        // The query's own row, or nothing matches: a mode may take the query itself as the
        // choice.
        accept_query();
        return;
    }
    if (!marked_.empty()) {
        // Every marked row, one per line, in the list's order.
        std::sort(marked_.begin(), marked_.end());
        std::string bytes;
        for (const std::uint32_t index : marked_) {
            auto action = mode->activate_entry(index);
            if (!action) return;
            const modes::Action one = formatted(std::move(*action), index);
            const auto* print = std::get_if<modes::Action::Print>(&one.kind);
            if (!print) return;
            if (!bytes.empty()) bytes += '\n';
            bytes += print->bytes;
        }
        result_action = modes::Action{modes::Action::Print{std::move(bytes)}};
        should_quit = true;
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
                result_action = formatted(std::move(*action), *chosen);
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
    state_.show_anew(*mode, history_order());
}

bool App::outside_popup(std::int32_t x, std::int32_t y) const {
    if (!popup) return false;
    const auto& window = popup->window();
    return x < 0 || y < 0 || x >= static_cast<std::int64_t>(window.width()) ||
           y >= static_cast<std::int64_t>(window.height());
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

bool App::on_event(const vorntk_x11::Event& event) {
    if (event.kind == vorntk_x11::EventKind::Key && event.key.pressed) {
        // What the user typed before the list came applies to it as if it had been there: a
        // choice waits, and the keys after it wait behind it to keep their order.
        const Command command = command_of(event.key);
        if (command != Command::Dismiss && awaiting_list() &&
            (!held_keys.empty() || needs_list(command))) {
            held_keys.push_back(event.key);
            return false;
        }
        handle_key(event.key);
        return true;
    }
    if (event.kind == vorntk_x11::EventKind::Scroll) {
        // The wheel turned over another window (the pointer is the popup's) is not meant for it.
        if (outside_popup(event.scroll.x, event.scroll.y)) return false;
        if (event.scroll.delta_y > 0) state_.move_down();
        if (event.scroll.delta_y < 0) state_.move_up();
        return event.scroll.delta_y != 0;
    }
    if (event.kind == vorntk_x11::EventKind::ButtonPress) {
        if (outside_popup(event.mouse.x, event.mouse.y)) {
            // A click elsewhere on the screen: the user has moved on, as with Escape.
            should_quit = true;
            dismissed = true;
            return false;
        }
        return click(event.mouse);
    }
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
    icons_awaited_ = false;
    const VisibleRows visible = visible_rows();
    Result<void> drawn;
    if (list_.password && listing()) {
        // A bullet per character typed: the query itself never reaches the view.
        const auto bullets = [](std::string_view text) {
            std::string out;
            for (std::size_t at = 0; at < text.size(); at = base::utf8::next_boundary(text, at)) {
                out += "\u2022";
            }
            return out;
        };
        const std::string_view query = state_.query();
        drawn = popup->render(bullets(query), bullets(query.substr(0, state_.cursor())).size(),
                              visible.rows, visible.selected_row, state_.rows());
    } else {
        drawn = popup->render(state_.query(), state_.cursor(), visible.rows, visible.selected_row,
                              state_.rows());
    }
    if (drawn && icons_ && !icons_awaited_ && !std::exchange(icons_complete_logged_, true)) {
        logging::logger("quorle::icons")->debug("Every visible row's icon drawn");
    }
    return drawn;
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
    if (auto drawn = render(); !drawn) return drawn;
    logging::logger("quorle")->debug("First frame drawn");
    // The loop only now: reading and compiling the server's keyboard map takes some
    // milliseconds the first frame need not wait for. Keys typed meanwhile wait in the
    // connection and are read with the modifiers and group they were typed with.
    auto loop = vorntk_x11::EventLoop::create(popup->window(), frames_per_second, false,
                                              config.keyboard_layout);
    if (!loop) return std::unexpected(from_x11(loop.error()));
    // Only now: the frame above never waits for the theme to be chosen or an icon to be found.
    // Drawing again asks for the icons of the rows on screen; they change nothing until they
    // arrive, so nothing is sent yet.
    start_icons();
    if (icons_) (void)on_render();
    if (auto ran = loop->run(*this); !ran) return std::unexpected(from_x11(ran.error()));
    if (auto released = popup->window().ungrab_pointer(); !released) {
        return std::unexpected(from_x11(released.error()));
    }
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
