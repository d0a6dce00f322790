// Rectangles, where two meet, and the rounded-rectangle outline shared by fills and strokes.
// Geometry is integral; cairo receives it as doubles.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace vorntk_render {

/// A rectangle in pixels.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const Rect&) const = default;
};

/// The part of `a` that lies in `b`: an empty rectangle (at `a`'s corner) when they do not meet.
Rect intersect(const Rect& a, const Rect& b);

/// Adds the outline of `rect` with corners of `radius` to the context's path. The radius is
/// clamped to half the smaller side (NaN counts as half the width), so an over-large radius gives
/// a stadium or circle. A radius of 0 or less adds a plain rectangle to the current path; any
/// other radius starts a new path.
void rounded_rect_path(cairo_t* context, const Rect& rect, double radius);

}  // namespace vorntk_render
