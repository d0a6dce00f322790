// The rounded-rectangle outline and the meeting of two rectangles.
#include "vorntk_render/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vorntk_render {

// Computes the overlap of two pixel rectangles and builds rounded outlines as cairo paths. Both
// work on geometry alone: colour, filling and stroking are left to the caller.
Rect intersect(const Rect& a, const Rect& b) {
    // 64-bit sums, since `x` plus an unsigned width can pass the 32-bit range.
    const auto right = [](const Rect& r) { return std::int64_t{r.x} + r.width; };
    const auto bottom = [](const Rect& r) { return std::int64_t{r.y} + r.height; };
    const std::int32_t x = std::max(a.x, b.x);
    const std::int32_t y = std::max(a.y, b.y);
    const std::int64_t width = std::min(right(a), right(b)) - x;
    const std::int64_t height = std::min(bottom(a), bottom(b)) - y;
    // Edges that only touch do not meet: x 0 with width 10 against x 10 gives 0. A positive result
    // is no larger than either side, so the casts below fit.
    if (width <= 0 || height <= 0) return Rect{a.x, a.y, 0, 0};
    return Rect{x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

void rounded_rect_path(cairo_t* context, const Rect& rect, double radius) {
    const double x = rect.x;
    const double y = rect.y;
    const double w = rect.width;
    const double h = rect.height;
    // NaN is tested first because std::min would pass it through. A 100 by 20 rectangle with
    // radius 30 gets 10.
    const double r = std::min(std::isnan(radius) ? w / 2 : std::min(radius, w / 2), h / 2);
    if (r <= 0) {
        cairo_rectangle(context, x, y, w, h);
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_new_path(context);
    // Clockwise from the top right; cairo_arc joins each arc to the last with a straight edge, and
    // closing adds the left one.
    cairo_arc(context, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(context, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(context, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(context, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(context);
}

}  // namespace vorntk_render
