// Monitor detection through RandR, with the whole screen as the fallback monitor, and the
// choice of one monitor: the primary one, the one holding the active window or the pointer, or
// one named by its place in the list or its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// One monitor: a RandR monitor (an output and its CRTC, or one a user set up with
/// `xrandr --setmonitor`).
struct Monitor {
    /// RandR monitor or output name (invalid UTF-8 replaced); "default" for the fallback
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t width_mm = 0;
    std::uint32_t height_mm = 0;
    bool primary = false;

    bool operator==(const Monitor&) const = default;
};

/// Every active RandR monitor (RandR 1.5: the server's monitors, those a user defined included;
/// before 1.5: every connected output with an enabled CRTC), ordered by `sort_monitors`. When
/// none is usable, a single "default" monitor covering the screen (primary, 0 x 0 mm). Fails
/// with RandRNotAvailable, Connection or Reply.
std::expected<std::vector<Monitor>, X11Error> detect_monitors(const Connection& conn);

/// The first primary monitor; when none is primary, the first monitor of a second detection.
/// NoScreens when that second detection fails or finds nothing.
std::expected<Monitor, X11Error> primary_monitor(const Connection& conn);

/// Stable sort: primary monitors first, then ascending x; equal keys keep their order.
void sort_monitors(std::vector<Monitor>& monitors);

/// Which monitor a window goes to.
struct MonitorChoice {
    enum class Kind : std::uint8_t {
        Primary,  ///< `primary_monitor`
        Focused,  ///< the one holding the active window (_NET_ACTIVE_WINDOW), else Pointer's
        Pointer,  ///< the one holding the pointer
        Index,    ///< `index` in the list `detect_monitors` gives
        Name,     ///< the one called `name`
    };
    Kind kind = Kind::Primary;
    std::size_t index = 0;
    std::string name;

    static MonitorChoice at_index(std::size_t i) { return {Kind::Index, i, {}}; }
    static MonitorChoice named(std::string n) { return {Kind::Name, 0, std::move(n)}; }

    bool operator==(const MonitorChoice&) const = default;
};

/// The first monitor of `monitors` that holds the point (x, y) of the root window; absent when
/// none does.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, std::int32_t x,
                                  std::int32_t y);

/// The monitor `choice` names. What cannot be found falls back: a focused choice without an
/// active window (none set, or one gone) to the pointer's monitor; a pointer between monitors,
/// an index past the list or a name no monitor has to the primary monitor, with a WARN line
/// for the index and the name. Fails as `detect_monitors` and `primary_monitor` do, or with
/// Connection when a query of the pointer or the active window cannot be sent.
std::expected<Monitor, X11Error> choose_monitor(const Connection& conn,
                                                const MonitorChoice& choice);

/// Decodes an output name as UTF-8, replacing each invalid sequence with U+FFFD.
std::string decode_output_name(const std::uint8_t* bytes, std::size_t length);

}  // namespace vorntk_x11
