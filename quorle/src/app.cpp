// The state of one open popup.
#include "app.hpp"

#include <numeric>

#include "base/utf8.hpp"
#include "logging.hpp"
#include "modes/script.hpp"
#include "toolkit_error.hpp"
#include "vorntk_render/text.hpp"
#include "vorntk_x11/monitor.hpp"

namespace quorle {
namespace {

using vorntk_x11::KeyKind;

constexpr std::uint32_t popup_width = 600;
constexpr std::uint32_t popup_height = 400;
constexpr std::uint32_t grab_attempts = 10;
constexpr std::uint64_t grab_interval_ms = 50;
constexpr std::uint32_t frames_per_second = 60;

Result<std::unique_ptr<modes::Mode>> make_mode(const std::string& name,
                                               const std::optional<std::string>& source) {
    if (name != "script") return modes::create_mode(name);
    if (!source) return fail("Script mode requires source");
    return modes::create_script_mode(*source);
}

// A new mode for `name`, loaded.
Result<std::unique_ptr<modes::Mode>> load_mode(const std::string& name,
                                               const std::optional<std::string>& source) {
    auto mode = make_mode(name, source);
    if (!mode) return mode;
    if (auto ok = (*mode)->load(); !ok) return std::unexpected(ok.error());
    return mode;
}

// Modes whose loading only reads the file system, so it can happen before the keyboard grab is
// confirmed: if the grab fails, nothing happened that anyone could notice.
bool loads_from_files(const std::string& name) {
    return name == "run" || name == "drun";
}

// The popup sits centred horizontally at a third of the monitor's height; on a monitor smaller
// than the popup the offsets go negative and the popup overhangs.
std::pair<std::int32_t, std::int32_t> popup_position(const vorntk_x11::Monitor& monitor) {
    const auto width = static_cast<std::int32_t>(popup_width);
    const auto height = static_cast<std::int32_t>(popup_height);
    return {monitor.x + (static_cast<std::int32_t>(monitor.width) - width) / 2,
            monitor.y + (static_cast<std::int32_t>(monitor.height) - height) / 3};
}

}  // namespace

App::App(std::unique_ptr<modes::Mode> loaded) : mode(std::move(loaded)) {
    filter_items();
}

App::~App() {
    // The mode goes first (a script process is stopped), then the window and the connection.
    mode.reset();
    popup.reset();
}

Result<std::unique_ptr<App>> App::create(const std::string& mode_name,
                                         const std::optional<std::string>& prompt,
                                         const std::optional<std::string>& source) {
    auto connection = vorntk_x11::Connection::connect();
    if (!connection) return std::unexpected(from_x11(connection.error()));
    auto monitor = vorntk_x11::primary_monitor(*connection);
    if (!monitor) return std::unexpected(from_x11(monitor.error()));

    vorntk_x11::WindowConfig config;
    config.title = "quorle";
    config.class_name = "quorle";
    config.width = popup_width;
    config.height = popup_height;
    config.position = popup_position(*monitor);
    config.transparent = true;
    auto window = vorntk_x11::Window::create(connection->clone(), config);
    if (!window) return std::unexpected(from_x11(window.error()));
    if (auto focused = window->focus(); !focused) return std::unexpected(from_x11(focused.error()));

    // The first grab attempt goes out now and is answered after the server has dealt with the
    // new window, which on a server that has not shown a translucent window since it last reset
    // takes it well over 10 ms. Entries that come from reading files are loaded meanwhile; a
    // script is a user program, so it runs only once the keyboard is ours, as before.
    auto grab = window->start_keyboard_grab();
    if (!grab) return std::unexpected(from_x11(grab.error()));
    // The text library reads the font configuration on a loader thread of its own, so it is
    // started now, to run alongside the entry loading rather than delay the first frame. Not
    // earlier: the window set-up above is a ping-pong with the X server, which then needs the
    // other processor itself.
    vorntk_render::TextRenderer::prepare_fonts();
    std::optional<Result<std::unique_ptr<modes::Mode>>> early;
    if (loads_from_files(mode_name)) early = load_mode(mode_name, source);
    if (auto grabbed =
            window->finish_keyboard_grab(std::move(*grab), grab_attempts, grab_interval_ms);
        !grabbed) {
        return std::unexpected(from_x11(grabbed.error()));
    }

    static const auto log = logging::logger("quorle");
    log->debug("Keyboard grabbed");
    auto view = ui::Popup::create(std::move(*window), prompt);
    if (!view) return std::unexpected(view.error());
    log->debug("Popup view ready");

    // The window is on screen and holds the keyboard while a script mode loads.
    auto loaded = early ? std::move(*early) : load_mode(mode_name, source);
    if (!loaded) return std::unexpected(loaded.error());

    auto app = std::make_unique<App>(std::move(*loaded));
    app->popup = std::make_unique<ui::Popup>(std::move(*view));
    return app;
}

void App::handle_key(const vorntk_x11::KeyEvent& event) {
    switch (event.key.kind) {
        case KeyKind::Escape:
            should_quit = true;
            break;
        case KeyKind::Return:
            activate();
            break;
        case KeyKind::Backspace:
            if (cursor > 0) {
                const std::size_t start = base::utf8::previous_boundary(query, cursor);
                query.erase(start, cursor - start);
                cursor = start;
                filter_items();
            }
            break;
        case KeyKind::Delete:
            if (cursor < query.size()) {
                query.erase(cursor, base::utf8::next_boundary(query, cursor) - cursor);
                filter_items();
            }
            break;
        case KeyKind::Home:
            cursor = 0;
            break;
        case KeyKind::End:
            cursor = query.size();
            break;
        case KeyKind::Left:
            if (cursor > 0) cursor = base::utf8::previous_boundary(query, cursor);
            break;
        case KeyKind::Right:
            if (cursor < query.size()) cursor = base::utf8::next_boundary(query, cursor);
            break;
        case KeyKind::Up:
            move_up();
            break;
        case KeyKind::Down:
            move_down();
            break;
        case KeyKind::PageUp:
            for (std::size_t i = 0; i < max_visible; ++i) move_up();
            break;
        case KeyKind::PageDown:
            for (std::size_t i = 0; i < max_visible; ++i) move_down();
            break;
        case KeyKind::Space:
            insert(" ");
            break;
        case KeyKind::Char:
            insert(base::utf8::encode(event.key.character));
            break;
        default:  // Tab, Insert, F1 to F12, Unknown
            break;
    }
}

void App::insert(std::string_view text) {
    query.insert(cursor, text);
    cursor += text.size();
    filter_items();
}

void App::move_up() {
    if (selected == 0) return;
    --selected;
    if (selected < scroll_offset) scroll_offset = selected;
}

void App::move_down() {
    if (selected + 1 >= filtered_items.size()) return;
    ++selected;
    if (selected >= scroll_offset + max_visible) scroll_offset = selected + 1 - max_visible;
}

void App::filter_items() {
    if (query.empty()) {
        // Everything, in the mode's order: no pass needed.
        filtered_items.resize(entries().size());
        std::iota(filtered_items.begin(), filtered_items.end(), std::uint32_t{0});
    } else {
        matcher.filter_indices(entries(), query, filtered_items);
    }
    selected = 0;
    scroll_offset = 0;
}

VisibleRows App::visible_rows() const {
    const std::size_t start = std::min(scroll_offset, filtered_items.size());
    const std::size_t count = std::min(max_visible, filtered_items.size() - start);
    VisibleRows visible{{}, selected >= scroll_offset ? selected - scroll_offset : 0};
    visible.rows.reserve(count);
    for (std::size_t k = start; k < start + count; ++k) {
        visible.rows.push_back(ui::Row::of(entries(), filtered_items[k]));
    }
    return visible;
}

void App::activate() {
    if (selected >= filtered_items.size()) return;
    // A failed activation leaves the popup open as it was.
    auto action = mode->activate(filtered_item(selected));
    if (!action) return;
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, modes::Action::None>) {
                should_quit = true;
            } else if constexpr (std::is_same_v<Kind, modes::Action::SwitchMode>) {
                switch_mode(kind.mode);
            } else {
                result_action = std::move(*action);
                should_quit = true;
            }
        },
        action->kind);
}

void App::switch_mode(const std::string& name) {
    // A mode that cannot be made or loaded is dropped silently; the current one stays.
    auto next = modes::create_mode(name);
    if (!next || !(*next)->load()) return;
    mode = std::move(*next);
    query.clear();
    cursor = 0;
    filter_items();
}

bool App::on_event(const vorntk_x11::Event& event) {
    if (event.kind == vorntk_x11::EventKind::Key && event.key.pressed) {
        handle_key(event.key);
        return true;
    }
    if (event.kind == vorntk_x11::EventKind::CloseRequested) should_quit = true;
    // The server kept nothing of what was covered; the loop draws again after an Expose.
    if (event.kind == vorntk_x11::EventKind::Expose && popup) popup->invalidate();
    return false;
}

Result<void> App::render() {
    if (!popup) return fail("the popup has no view");
    const VisibleRows visible = visible_rows();
    return popup->render(query, cursor, visible.rows, visible.selected_row, filtered_items.size());
}

Result<void> App::run() {
    if (!popup) return fail("the popup has no view");
    auto loop = vorntk_x11::EventLoop::create(popup->window(), frames_per_second, false);
    if (!loop) return std::unexpected(from_x11(loop.error()));
    if (auto drawn = render(); !drawn) return drawn;
    logging::logger("quorle")->debug("First frame drawn");
    if (auto ran = loop->run(*this); !ran) return std::unexpected(from_x11(ran.error()));
    if (auto released = popup->window().ungrab_keyboard(); !released) {
        return std::unexpected(from_x11(released.error()));
    }
    return {};
}

}  // namespace quorle
