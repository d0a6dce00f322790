// Monitor detection through RandR: every connected output with an enabled CRTC, primary first,
// then left to right; the whole screen when RandR reports no usable output.
#include "vorntk_x11/monitor.hpp"

#include <spdlog/spdlog.h>
#include <xcb/randr.h>

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"

namespace vorntk_x11 {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = spdlog::default_logger()->clone("vorntk_x11::monitor");
    return log;
}

std::expected<void, X11Error> query_version(const Connection& conn) {
    if (!conn.check()) return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.raw(), &xcb_randr_id);
    if (ext == nullptr || ext->present == 0) {
        return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    }
    auto reply = base::x::reply_of(conn.raw(), xcb_randr_query_version_reply,
                                   xcb_randr_query_version(conn.raw(), 1, 5));
    if (!reply) return std::unexpected(X11Error::of(X11ErrorKind::RandRNotAvailable));
    logger()->debug("RandR version: {}.{}", reply->major_version, reply->minor_version);
    return {};
}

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
    if (crtc->width == 0 || crtc->height == 0) return std::optional<Monitor>();
    const auto name_len =
        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get()));
    return Monitor{decode_output_name(xcb_randr_get_output_info_name(info.get()), name_len),
                   crtc->x,
                   crtc->y,
                   crtc->width,
                   crtc->height,
                   info->mm_width,
                   info->mm_height,
                   primary.has_value() && *primary == output};
}

Monitor whole_screen(const Connection& conn) {
    return Monitor{"default", 0, 0, conn.screen_width(), conn.screen_height(), 0, 0, true};
}

}  // namespace

std::string decode_output_name(const std::uint8_t* bytes, std::size_t length) {
    return base::utf8::lossy(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void sort_monitors(std::vector<Monitor>& monitors) {
    std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
        if (a.primary != b.primary) return a.primary;
        return a.x < b.x;
    });
}

std::expected<std::vector<Monitor>, X11Error> detect_monitors(const Connection& conn) {
    if (auto ok = query_version(conn); !ok) return std::unexpected(ok.error());

    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    XcbPtr<xcb_generic_error_t> error;
    auto resources = base::x::reply_of(conn.raw(), xcb_randr_get_screen_resources_reply,
                                xcb_randr_get_screen_resources(conn.raw(), conn.root()), &error);
    if (!resources) return std::unexpected(error_from_reply(conn, error.get()));

    const auto primary = primary_output(conn);
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_outputs_length(resources.get());
    std::vector<Monitor> monitors;
    for (int i = 0; i < count; ++i) {
        auto monitor = monitor_of(conn, outputs[i], resources->config_timestamp, primary);
        if (!monitor) return std::unexpected(monitor.error());
        if (*monitor) monitors.push_back(std::move(**monitor));
    }
    sort_monitors(monitors);
    if (monitors.empty()) {
        logger()->warn("No monitors detected via RandR, using screen dimensions");
        monitors.push_back(whole_screen(conn));
    }
    return monitors;
}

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

}  // namespace vorntk_x11
