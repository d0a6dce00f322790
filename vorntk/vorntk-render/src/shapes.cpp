// The rounded-rectangle outline.
#include "vorntk_render/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorntk_render {

void rounded_rect_path(cairo_t* context, const Rect& rect, double radius) {
    const double x = rect.x;
    const double y = rect.y;
    const double w = rect.width;
    const double h = rect.height;
    const double r = std::min(std::isnan(radius) ? w / 2 : std::min(radius, w / 2), h / 2);
    if (r <= 0) {
        cairo_rectangle(context, x, y, w, h);
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_new_path(context);
    cairo_arc(context, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(context, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(context, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(context, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(context);
}

}  // namespace vorntk_render
