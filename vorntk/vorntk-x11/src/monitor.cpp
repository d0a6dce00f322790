// Monitor detection through RandR: the server's monitors (RandR 1.5, which include those a user
// set up; every connected output with an enabled CRTC before that), primary first, then left to
// right; the whole screen when RandR reports none. And the choice of one of them for a window.
#include "vorntk_x11/monitor.hpp"

#include <spdlog/spdlog.h>
#include <xcb/randr.h>

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"

namespace vorntk_x11 {
namespace {

// The clone is made on first use and then kept, so a default logger installed later is not picked
// up here.
const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = spdlog::default_logger()->clone("vorntk_x11::monitor");
    return log;
}

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// Each failure here, a broken connection included, is reported as RandRNotAvailable, so callers
// cannot tell the causes apart by the error kind.
std::expected<Version, X11Error> query_version(const Connection& conn) {
    if (!conn.check()) return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    // The extension data is cached by xcb and belongs to the connection, so it must not be freed.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.raw(), &xcb_randr_id);
    if (ext == nullptr || ext->present == 0) {
        return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    }
    // 1.5 is the newest version this code makes use of. The version in the reply, not the one
    // asked for, decides which requests detect_monitors may send.
    auto reply = base::x::reply_of(conn.raw(), xcb_randr_query_version_reply,
                                   xcb_randr_query_version(conn.raw(), 1, 5));
    if (!reply) return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    logger()->debug("RandR version: {}.{}", reply->major_version, reply->minor_version);
    return Version{reply->major_version, reply->minor_version};
}

// The major number is compared first, so 2.0 passes although its minor number is below 5; 1.4 does
// not pass.
bool has_monitors(Version v) {
    return v.major > 1 || (v.major == 1 && v.minor >= 5);
}

// Reads the answer to a request sent earlier. A failed reply gives an empty name instead of an
// error, so a monitor is not lost for want of its name; server_monitors checks the connection
// afterwards to catch a real break.
std::string atom_name(const Connection& conn, xcb_get_atom_name_cookie_t cookie) {
    auto reply = base::x::reply_of(conn.raw(), xcb_get_atom_name_reply, cookie);
    if (!reply) return {};
    return decode_output_name(
        reinterpret_cast<const std::uint8_t*>(xcb_get_atom_name_name(reply.get())),
        static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

/// The server's active monitors (RandR 1.5), those without a size left out. Their names are
/// asked for all at once, then read.
std::expected<std::vector<Monitor>, X11Error> server_monitors(const Connection& conn) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    XcbPtr<xcb_generic_error_t> error;
    auto reply = base::x::reply_of(conn.raw(), xcb_randr_get_monitors_reply,
                                   xcb_randr_get_monitors(conn.raw(), conn.root(), 1), &error);
    if (!reply) return std::unexpected(error_from_reply(conn, error.get()));
    std::vector<Monitor> monitors;
    // Runs parallel to the monitors vector: names[i] is the request for monitors[i]. Anything that
    // skips a monitor must do so before both push_back calls, as the size test does, or names
    // would land on the wrong monitors.
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        names.push_back(xcb_get_atom_name(conn.raw(), info.name));
        monitors.push_back(Monitor{{},
                                   info.x,
                                   info.y,
                                   info.width,
                                   info.height,
                                   info.width_in_millimeters,
                                   info.height_in_millimeters,
                                   info.primary != 0});
    }
    // Waiting only starts here, after the last request went out, so several names cost about one
    // round trip rather than one each. Each cookie is redeemed exactly once.
    for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i].name = atom_name(conn, names[i]);
    // atom_name hides its failures, so without this check a connection lost during the loop would
    // pass for a good list of nameless monitors.
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    return monitors;
}

// A failed request and a server without a primary output look the same to the caller. In both
// cases monitor_of flags no monitor as primary and the order falls back to the x position.
std::optional<xcb_randr_output_t> primary_output(const Connection& conn) {
    auto reply = base::x::reply_of(conn.raw(), xcb_randr_get_output_primary_reply,
                                   xcb_randr_get_output_primary(conn.raw(), conn.root()));
    if (!reply || reply->output == XCB_NONE) return std::nullopt;
    return reply->output;
}

/// The monitor of one output: absent when the output is skipped (error reply, disconnected,
/// no CRTC, disabled CRTC); an error only when the connection broke.
std::expected<std::optional<Monitor>, X11Error> monitor_of(
    const Connection& conn, xcb_randr_output_t output, xcb_timestamp_t config_time,
    std::optional<xcb_randr_output_t> primary) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    XcbPtr<xcb_generic_error_t> error;
    auto info = base::x::reply_of(conn.raw(), xcb_randr_get_output_info_reply,
                           xcb_randr_get_output_info(conn.raw(), output, config_time), &error);
    if (!info) {
        // No reply and no error object means the server never answered, so the connection is gone
        // and the whole detection stops. An error object means the server refused this one output,
        // which may have vanished since the list was read, so only that output is skipped.
        if (!error) return std::unexpected(error_from_reply(conn, nullptr));
        return std::optional<Monitor>();
    }
    if (info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE) {
        return std::optional<Monitor>();
    }
    auto crtc = base::x::reply_of(conn.raw(), xcb_randr_get_crtc_info_reply,
                           xcb_randr_get_crtc_info(conn.raw(), info->crtc, config_time), &error);
    if (!crtc) {
        if (!error) return std::unexpected(error_from_reply(conn, nullptr));
        return std::optional<Monitor>();
    }
    // A CRTC that drives no mode reports a size of zero.
    if (crtc->width == 0 || crtc->height == 0) return std::optional<Monitor>();
    const auto name_len =
        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get()));
    // Position and pixel size come from the CRTC, in root window coordinates; the name and the
    // size in millimetres come from the output. Mirrored outputs share a CRTC, so each yields its
    // own monitor at the same place.
    return Monitor{decode_output_name(xcb_randr_get_output_info_name(info.get()), name_len),
                   crtc->x,
                   crtc->y,
                   crtc->width,
                   crtc->height,
                   info->mm_width,
                   info->mm_height,
                   primary.has_value() && *primary == output};
}

// Flagged as primary so that primary_monitor finds it on its first pass. The physical size is left
// at 0, so a density worked out from it has to guard against dividing by zero.
Monitor whole_screen(const Connection& conn) {
    return Monitor{"default", 0, 0, conn.screen_width(), conn.screen_height(), 0, 0, true};
}

/// Every connected output with an enabled CRTC, for servers before RandR 1.5.
std::expected<std::vector<Monitor>, X11Error> output_monitors(const Connection& conn) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    XcbPtr<xcb_generic_error_t> error;
    auto resources = base::x::reply_of(conn.raw(), xcb_randr_get_screen_resources_reply,
                                xcb_randr_get_screen_resources(conn.raw(), conn.root()), &error);
    if (!resources) return std::unexpected(error_from_reply(conn, error.get()));

    // Asked once and handed to each monitor_of call, which compares it with its own output.
    const auto primary = primary_output(conn);
    // This array lies inside the resources reply, which therefore has to stay alive until the loop
    // is done.
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_outputs_length(resources.get());
    std::vector<Monitor> monitors;
    for (int i = 0; i < count; ++i) {
        auto monitor = monitor_of(conn, outputs[i], resources->config_timestamp, primary);
        if (!monitor) return std::unexpected(monitor.error());
        if (*monitor) monitors.push_back(std::move(**monitor));
    }
    return monitors;
}

}  // namespace

// Atom names and output names both arrive as bytes with a length and no terminator, so the length
// must be passed along. X does not promise that they are valid UTF-8.
std::string decode_output_name(const std::uint8_t* bytes, std::size_t length) {
    return base::utf8::lossy(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// The primary goes first wherever it stands: monitors at x 0, 1920 (primary) and 3840 come out as
// 1920, 0, 3840. The stable sort keeps the server's order for equal x, as with monitors stacked
// vertically. MonitorChoice indexes count in this order, so changing it changes which monitor an
// index selects.
void sort_monitors(std::vector<Monitor>& monitors) {
    std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
        if (a.primary != b.primary) return a.primary;
        return a.x < b.x;
    });
}

// A successful result holds at least one monitor. The whole-screen fallback covers only a RandR
// that answers with an empty list; a missing RandR or a failed request is returned as an error.
std::expected<std::vector<Monitor>, X11Error> detect_monitors(const Connection& conn) {
    const auto version = query_version(conn);
    if (!version) return std::unexpected(version.error());
    auto found = has_monitors(*version) ? server_monitors(conn) : output_monitors(conn);
    if (!found) return std::unexpected(found.error());
    std::vector<Monitor> monitors = std::move(*found);
    sort_monitors(monitors);
    if (monitors.empty()) {
        logger()->warn("No monitors detected via RandR, using screen dimensions");
        monitors.push_back(whole_screen(conn));
    }
    return monitors;
}

// When no monitor is flagged, the first of a fresh detection is used, which is the leftmost
// because sort_monitors then orders by x alone. A failure of that second detection is reported as
// NoScreens.
std::expected<Monitor, X11Error> primary_monitor(const Connection& conn) {
    auto monitors = detect_monitors(conn);
    if (!monitors) return std::unexpected(monitors.error());
    for (const Monitor& m : *monitors) {
        if (m.primary) return m;
    }
    auto again = detect_monitors(conn);
    if (!again || again->empty()) return std::unexpected(X11Error::of(X11ErrorKind::NoScreens));
    return again->front();
}

// Where monitors overlap or mirror each other, the first match wins, which in a list from
// detect_monitors favours the primary.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, std::int32_t x,
                                  std::int32_t y) {
    for (const Monitor& m : monitors) {
        // The right and bottom edges are exclusive: a monitor at x 0 with width 1920 holds 1919,
        // while 1920 belongs to its neighbour. Subtracting in 64 bits keeps far-apart coordinates
        // from overflowing.
        if (x >= m.x && y >= m.y && std::int64_t{x} - m.x < std::int64_t{m.width} &&
            std::int64_t{y} - m.y < std::int64_t{m.height}) {
            return m;
        }
    }
    return std::nullopt;
}

namespace {

using Point = std::pair<std::int32_t, std::int32_t>;

// The result is in root coordinates, the same space as a Monitor's x and y, so it can go straight
// to monitor_at.
std::expected<Point, X11Error> pointer_position(const Connection& conn) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    XcbPtr<xcb_generic_error_t> error;
    auto reply = base::x::reply_of(conn.raw(), xcb_query_pointer_reply,
                                   xcb_query_pointer(conn.raw(), conn.root()), &error);
    if (!reply) return std::unexpected(error_from_reply(conn, error.get()));
    return Point{reply->root_x, reply->root_y};
}

/// The centre of the active window in root coordinates; absent when the window manager names
/// none or the window it names is gone.
std::expected<std::optional<Point>, X11Error> active_window_centre(const Connection& conn) {
    // An atom that does not exist means no client has ever named this property, so there is no
    // active window to find; that is an ordinary outcome and not an error.
    const auto atom = conn.intern_atom("_NET_ACTIVE_WINDOW", true);
    if (!atom) {
        if (atom.error().kind == X11ErrorKind::AtomNotFound) return std::optional<Point>();
        return std::unexpected(atom.error());
    }
    // One 32-bit word is requested, enough for a single window id. The error reply is not kept: if
    // the connection still works, a failure counts as having no active window.
    auto property = base::x::reply_of(
        conn.raw(), xcb_get_property_reply,
        xcb_get_property(conn.raw(), 0, conn.root(), *atom, XCB_ATOM_WINDOW, 0, 1));
    if (!property) {
        if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
        return std::optional<Point>();
    }
    // A missing property has format 0 and one of another type returns no bytes. Both stop here,
    // before the value is read as a window id.
    if (property->format != 32 || xcb_get_property_value_length(property.get()) < 4) {
        return std::optional<Point>();
    }
    const xcb_window_t window =
        *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    if (window == XCB_NONE) return std::optional<Point>();
    // Both asked before either answer is read.
    const auto geometry_cookie = xcb_get_geometry(conn.raw(), window);
    // The geometry's own x and y are relative to the parent, which is often a frame added by the
    // window manager, so the window's corner (0, 0) is translated to the root instead.
    const auto origin_cookie = xcb_translate_coordinates(conn.raw(), window, conn.root(), 0, 0);
    auto geometry = base::x::reply_of(conn.raw(), xcb_get_geometry_reply, geometry_cookie);
    auto origin = base::x::reply_of(conn.raw(), xcb_translate_coordinates_reply, origin_cookie);
    // The window can close after the property was read, which makes these requests fail on a
    // healthy connection; only a broken connection is an error.
    if (!geometry || !origin) {
        if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
        return std::optional<Point>();
    }
    // An origin of (1920, 100) and a size of 800x601 give (2320, 400), the odd pixel being dropped
    // by the integer division.
    return Point{origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2};
}

// Used for the log line in choose_monitor. The switch has no default, so compilers can warn when a
// new kind is not handled; the final return serves values outside the enum.
const char* kind_name(MonitorChoice::Kind kind) {
    switch (kind) {
        case MonitorChoice::Kind::Primary:
            return "primary";
        case MonitorChoice::Kind::Focused:
            return "focused";
        case MonitorChoice::Kind::Pointer:
            return "pointer";
        case MonitorChoice::Kind::Index:
            return "index";
        case MonitorChoice::Kind::Name:
            return "name";
    }
    return "?";
}

}  // namespace

// A choice that matches nothing is not an error: it ends at the primary monitor. Errors come only
// from detection or from the X requests. Focused tries the active window, then the pointer, then
// the primary.
std::expected<Monitor, X11Error> choose_monitor(const Connection& conn,
                                                const MonitorChoice& choice) {
    if (choice.kind == MonitorChoice::Kind::Primary) return primary_monitor(conn);
    auto monitors = detect_monitors(conn);
    if (!monitors) return std::unexpected(monitors.error());
    std::optional<Monitor> chosen;
    switch (choice.kind) {
        case MonitorChoice::Kind::Focused:
        case MonitorChoice::Kind::Pointer: {
            std::optional<Point> point;
            if (choice.kind == MonitorChoice::Kind::Focused) {
                auto centre = active_window_centre(conn);
                if (!centre) return std::unexpected(centre.error());
                point = *centre;
                if (!point) logger()->debug("No active window: the pointer's monitor is used");
            }
            if (!point) {
                auto pointer = pointer_position(conn);
                if (!pointer) return std::unexpected(pointer.error());
                point = *pointer;
            }
            // The point may lie on no monitor, for instance in the gap beside a shorter one or
            // when a window's centre is off screen. chosen then stays empty and the primary is
            // used.
            chosen = monitor_at(*monitors, point->first, point->second);
            break;
        }
        case MonitorChoice::Kind::Index:
            // The index starts at 0 and follows the order of sort_monitors, so 0 is the primary
            // when there is one. With two monitors found, 1 is the last valid index and 2 falls
            // back.
            if (choice.index < monitors->size()) {
                chosen = (*monitors)[choice.index];
            } else {
                logger()->warn("No monitor {} ({} found): the primary monitor is used",
                               choice.index, monitors->size());
            }
            break;
        case MonitorChoice::Kind::Name: {
            // The comparison is exact, case included, and the first monitor in sorted order wins
            // if two share a name.
            const auto named =
                std::find_if(monitors->begin(), monitors->end(),
                             [&](const Monitor& m) { return m.name == choice.name; });
            if (named != monitors->end()) {
                chosen = *named;
            } else {
                logger()->warn("No monitor is named {}: the primary monitor is used", choice.name);
            }
            break;
        }
        // Primary has already returned at the top; the case is here so that the switch names each
        // kind.
        case MonitorChoice::Kind::Primary:
            break;
    }
    // primary_monitor runs its own detection, so its answer may reflect a layout newer than the
    // list searched above.
    if (!chosen) return primary_monitor(conn);
    logger()->debug("Monitor {} chosen ({}): {}x{}+{}+{}", chosen->name, kind_name(choice.kind),
                    chosen->width, chosen->height, chosen->x, chosen->y);
    return *chosen;
}

}  // namespace vorntk_x11
