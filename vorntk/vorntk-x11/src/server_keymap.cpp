// The server's keyboard map through xkbcommon-x11.
#include "vorntk_x11/server_keymap.hpp"

// xcb's XKB header names a structure member `explicit`, a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <spdlog/spdlog.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "base/x_reply.hpp"

namespace vorntk_x11 {
namespace {

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateFree {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
struct ComposeTableFree {
    void operator()(xkb_compose_table* t) const { xkb_compose_table_unref(t); }
};
struct ComposeStateFree {
    void operator()(xkb_compose_state* s) const { xkb_compose_state_unref(s); }
};
using ContextPtr = std::unique_ptr<xkb_context, ContextFree>;
using ComposeTablePtr = std::unique_ptr<xkb_compose_table, ComposeTableFree>;
using ComposeStatePtr = std::unique_ptr<xkb_compose_state, ComposeStateFree>;
using KeymapPtr = std::unique_ptr<xkb_keymap, KeymapFree>;
using StatePtr = std::unique_ptr<xkb_state, StateFree>;

// The notifications that change what a key types. The modifiers and the group come with each
// key event, so the keyboard's state needs no notifications of its own.
constexpr std::uint16_t selected_events =
    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
constexpr std::uint16_t new_keyboard_details = XCB_XKB_NKN_DETAIL_KEYCODES;
constexpr std::uint16_t map_parts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
    XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;

// The header every XKB event starts with; the kind is in the byte after the response type.
struct XkbEventHeader {
    std::uint8_t response_type;
    std::uint8_t xkb_type;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t device_id;
};

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = spdlog::default_logger()->clone("vorntk_x11::keymap");
    return log;
}

// The character a keysym types, if it types a printable one.
std::optional<char32_t> printable(xkb_keysym_t sym) {
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(c);
}

std::optional<KeyKind> named_key(xkb_keysym_t sym) {
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
        return static_cast<KeyKind>(static_cast<int>(KeyKind::F1) +
                                    static_cast<int>(sym - XKB_KEY_F1));
    }
    switch (sym) {
        case XKB_KEY_Escape:
            return KeyKind::Escape;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_ISO_Enter:
            return KeyKind::Return;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab:
        case XKB_KEY_KP_Tab:
            return KeyKind::Tab;
        case XKB_KEY_BackSpace:
            return KeyKind::Backspace;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete:
            return KeyKind::Delete;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert:
            return KeyKind::Insert;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home:
            return KeyKind::Home;
        case XKB_KEY_End:
        case XKB_KEY_KP_End:
            return KeyKind::End;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior:
            return KeyKind::PageUp;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next:
            return KeyKind::PageDown;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left:
            return KeyKind::Left;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right:
            return KeyKind::Right;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up:
            return KeyKind::Up;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down:
            return KeyKind::Down;
        case XKB_KEY_space:
        case XKB_KEY_KP_Space:
            return KeyKind::Space;
        default:
            return std::nullopt;
    }
}

}  // namespace

struct ServerKeymap::State {
    Connection conn;
    ContextPtr context;
    std::int32_t device = -1;
    std::uint8_t first_event = 0;
    KeymapPtr keymap;
    StatePtr state;  ///< set from each key event's own modifiers and group
    ComposeTablePtr compose_table;
    ComposeStatePtr compose;  ///< absent without a table

    // Reads the keyboard's keymap from the server; on failure the old one stays.
    bool reload() {
        KeymapPtr fresh(xkb_x11_keymap_new_from_device(context.get(), conn.raw(), device,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!fresh) return false;
        StatePtr fresh_state(xkb_state_new(fresh.get()));
        if (!fresh_state) return false;
        keymap = std::move(fresh);
        state = std::move(fresh_state);
        return true;
    }

    // The keysym of `keycode` with the modifiers and group of `core_state`, a key event's state
    // field: the real modifiers in its low byte and, for a client that has set up XKB, the
    // group in bits 13 and 14. The event's own state rather than the keyboard's as it is now:
    // keys typed before the window came wait in the connection, and Shift may be up by the
    // time they are read.
    xkb_keysym_t sym(std::uint8_t keycode, std::uint16_t core_state) {
        xkb_state_update_mask(state.get(), core_state & 0xFFU, 0, 0, 0, 0,
                              static_cast<xkb_layout_index_t>((core_state >> 13) & 0x3U));
        return xkb_state_key_get_one_sym(state.get(), keycode);
    }
};

ServerKeymap::ServerKeymap(std::unique_ptr<State> state) : state_(std::move(state)) {}
ServerKeymap::ServerKeymap(ServerKeymap&&) noexcept = default;
ServerKeymap& ServerKeymap::operator=(ServerKeymap&&) noexcept = default;
ServerKeymap::~ServerKeymap() = default;

bool ServerKeymap::report_groups(const Connection& conn) {
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(conn.raw(), &xcb_xkb_id);
    if (xkb == nullptr || xkb->present == 0) return false;
    xcb_discard_reply(conn.raw(), xcb_xkb_use_extension(conn.raw(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                        XKB_X11_MIN_MINOR_XKB_VERSION)
                                      .sequence);
    return true;
}

std::expected<ServerKeymap, std::string> ServerKeymap::create(const Connection& conn) {
    auto s = std::make_unique<State>(State{conn.clone(), {}, -1, 0, {}, {}, {}, {}});
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint8_t first_error = 0;
    if (xkb_x11_setup_xkb_extension(conn.raw(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor,
                                    &s->first_event, &first_error) == 0) {
        return std::unexpected("the server has no usable XKB extension");
    }
    s->device = xkb_x11_get_core_keyboard_device_id(conn.raw());
    if (s->device < 0) return std::unexpected("the server reports no core keyboard");
    s->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!s->context) return std::unexpected("cannot set up the keymap compiler");
    if (!s->reload()) return std::unexpected("cannot read the server's keyboard map");
    const std::string locale = compose_locale();
    s->compose_table.reset(xkb_compose_table_new_from_locale(s->context.get(), locale.c_str(),
                                                             XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (s->compose_table) {
        s->compose.reset(xkb_compose_state_new(s->compose_table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    }
    if (!s->compose) {
        logger()->debug("No compose table for the locale {}: keys compose nothing", locale);
    }

    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = new_keyboard_details;
    details.newKeyboardDetails = new_keyboard_details;
    const auto cookie =
        xcb_xkb_select_events_aux_checked(conn.raw(), static_cast<xcb_xkb_device_spec_t>(s->device),
                                          selected_events, 0, 0, map_parts, map_parts, &details);
    const base::x::Reply<xcb_generic_error_t> error(xcb_request_check(conn.raw(), cookie));
    if (error) return std::unexpected("the server refused the keyboard notifications");
    return ServerKeymap(std::move(s));
}

bool ServerKeymap::handle_event(const xcb_generic_event_t& event) {
    State& s = *state_;
    if ((event.response_type & 0x7F) != s.first_event) return false;
    const auto& header = *reinterpret_cast<const XkbEventHeader*>(&event);
    if (header.device_id != s.device) return true;
    switch (header.xkb_type) {
        // A new keyboard description (setxkbmap loads one, with the same keycodes) or a changed
        // map: either can change what every key types.
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY:
            (void)s.reload();
            break;
        default:
            break;
    }
    return true;
}

Key ServerKeymap::key(std::uint8_t keycode, std::uint16_t state) {
    return key_of(keycode, state_->sym(keycode, state));
}

Key ServerKeymap::key_of(std::uint8_t keycode, std::uint32_t sym) {
    if (const auto named = named_key(sym)) return Key::named(*named);
    // From the keysym rather than the state, so that Control leaves the character as it is.
    const auto c = printable(sym);
    return c ? Key::from_char(*c) : Key::unknown(keycode);
}

Key ServerKeymap::press(std::uint8_t keycode, std::uint16_t state) {
    const xkb_keysym_t sym = state_->sym(keycode, state);
    xkb_compose_state* compose = state_->compose.get();
    if (compose == nullptr) return key_of(keycode, sym);
    // Modifier keys are ignored: Shift may be pressed in the middle of a sequence.
    if (xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_IGNORED) {
        return key_of(keycode, sym);
    }
    switch (xkb_compose_state_get_status(compose)) {
        case XKB_COMPOSE_COMPOSING:
            return Key::unknown(keycode);
        case XKB_COMPOSE_COMPOSED: {
            std::optional<char32_t> c = printable(xkb_compose_state_get_one_sym(compose));
            if (!c) {
                // A result without a keysym of its own: its text, when that is one character.
                char text[16] = {};
                const int length = xkb_compose_state_get_utf8(compose, text, sizeof text);
                if (length > 0) {
                    const std::string_view bytes(text, static_cast<std::size_t>(length));
                    const auto decoded = base::utf8::decode(bytes);
                    if (decoded.valid && decoded.length == bytes.size() && decoded.scalar >= 0x20) {
                        c = decoded.scalar;
                    }
                }
            }
            xkb_compose_state_reset(compose);
            return c ? Key::from_char(*c) : Key::unknown(keycode);
        }
        case XKB_COMPOSE_CANCELLED: {
            xkb_compose_state_reset(compose);
            const Key pressed = key_of(keycode, sym);
            return pressed.kind == KeyKind::Char ? Key::unknown(keycode) : pressed;
        }
        case XKB_COMPOSE_NOTHING:
            break;
    }
    return key_of(keycode, sym);
}

std::string ServerKeymap::compose_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

}  // namespace vorntk_x11
