// Reading Xft.dpi from the server's resource database.
#include "vorntk_x11/resources.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vorntk_x11 {
namespace {

constexpr std::string_view blanks = " \t";

// Returns a view into the given text, so that text must outlive the result. Text made only of
// blanks gives an empty view. A carriage return is not a blank here and stays in place.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Resource databases are far below this; a property that is larger is not one.
constexpr std::uint32_t max_database_words = 1U << 20;

}  // namespace

// The last Xft.dpi line decides, even when it is invalid: 96 followed by 120 gives 120, but 96
// followed by "abc" gives nothing. The resource name must match exactly, so wildcard entries are
// not considered.
std::optional<double> parse_xft_dpi(std::string_view database) {
    std::optional<double> dpi;
    while (!database.empty()) {
        const auto end = database.find('\n');
        // On a last line without a newline, end is npos: substr then takes all that is left, and
        // the next statement empties database, which ends the loop.
        const std::string_view line = database.substr(0, end);
        database = end == std::string_view::npos ? std::string_view{} : database.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        // strtod wants a terminated string; the value is short.
        const std::string value(trim(line.substr(colon + 1)));
        char* rest = nullptr;
        const double parsed = std::strtod(value.c_str(), &rest);
        // strtod stops at the first character it cannot use, so "96dpi" leaves rest at 'd' and is
        // refused. It also accepts "inf" and "nan", which the finite test turns away.
        if (value.empty() || *rest != '\0' || !std::isfinite(parsed) || parsed <= 0.0) {
            dpi.reset();
            continue;
        }
        dpi = parsed;
    }
    return dpi;
}

// An error means that the request failed; an empty optional means that the database is absent, of
// an unexpected type, or without a usable Xft.dpi.
std::expected<std::optional<double>, X11Error> xft_dpi(const Connection& conn) {
    // The length limit counts 32-bit words, so 1 << 20 of them allow 4 MiB.
    const auto cookie = xcb_get_property(conn.raw(), 0, conn.root(), XCB_ATOM_RESOURCE_MANAGER,
                                         XCB_ATOM_STRING, 0, max_database_words);
    XcbPtr<xcb_generic_error_t> error;
    auto reply = base::x::reply_of(conn.raw(), xcb_get_property_reply, cookie, &error);
    if (!reply) return std::unexpected(error_from_reply(conn, error.get()));
    // A property that does not exist still gets a reply, with type None and format 0, and so ends
    // here as absent.
    if (reply->type != XCB_ATOM_STRING || reply->format != 8) return std::optional<double>();
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    // The value has no terminator, so it is passed with its length. The view is valid only while
    // the reply lives, which is enough because the parser returns a number.
    return parse_xft_dpi({static_cast<const char*>(xcb_get_property_value(reply.get())), length});
}

}  // namespace vorntk_x11

namespace vorntk_x11 {
namespace {

// A settings property of a few hundred settings is a few kilobytes; one far larger is not one.
constexpr std::uint32_t max_settings_words = 1U << 18;

}  // namespace

// Goes from the atoms to the selection's owner, then to the property on the owner's window. Having
// no manager or no usable property gives an empty optional, other failures an error. The bytes are
// returned undecoded.
std::expected<std::optional<std::vector<std::uint8_t>>, X11Error> xsettings_property(
    const Connection& conn) {
    // The selection is per screen: screen 0 gives _XSETTINGS_S0.
    const std::string selection = "_XSETTINGS_S" + std::to_string(conn.screen_number());
    // Without the atoms no manager has ever run on this server.
    const auto selection_atom = conn.intern_atom(selection, true);
    const auto property_atom = conn.intern_atom("_XSETTINGS_SETTINGS", true);
    for (const auto* atom : {&selection_atom, &property_atom}) {
        if (*atom) continue;
        if (atom->error().kind == X11ErrorKind::AtomNotFound) {
            return std::optional<std::vector<std::uint8_t>>();
        }
        return std::unexpected(atom->error());
    }
    XcbPtr<xcb_generic_error_t> error;
    const auto owner =
        base::x::reply_of(conn.raw(), xcb_get_selection_owner_reply,
                          xcb_get_selection_owner(conn.raw(), *selection_atom), &error);
    if (!owner) return std::unexpected(error_from_reply(conn, error.get()));
    // The atoms outlive the manager that made them, so their existence does not show that one is
    // running now; the owner does.
    if (owner->owner == XCB_WINDOW_NONE) return std::optional<std::vector<std::uint8_t>>();
    const auto reply =
        base::x::reply_of(conn.raw(), xcb_get_property_reply,
                          xcb_get_property(conn.raw(), 0, owner->owner, *property_atom,
                                           *property_atom, 0, max_settings_words),
                          &error);
    // The manager may have gone between the two requests: its window is then no more.
    if (!reply) {
        // XCB_WINDOW is the core error code for a bad window id. Other errors are still reported
        // to the caller.
        if (error && error->error_code == XCB_WINDOW) {
            return std::optional<std::vector<std::uint8_t>>();
        }
        return std::unexpected(error_from_reply(conn, error.get()));
    }
    if (reply->type != *property_atom || reply->format != 8) {
        return std::optional<std::vector<std::uint8_t>>();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    // The bytes are copied because they belong to the reply, which is freed on return.
    return std::optional<std::vector<std::uint8_t>>(std::in_place, bytes, bytes + length);
}

}  // namespace vorntk_x11
