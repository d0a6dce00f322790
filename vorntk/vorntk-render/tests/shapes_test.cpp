// The rounded-rectangle outline: radius clamping, the plain-rectangle case, and filled pixels.
#include "vorntk_render/shapes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "pixels.hpp"
#include "vorntk_render/renderer.hpp"

namespace vorntk_render {
namespace {

using testing::opaque_pixel;
using testing::pixel_at;

struct PathElement {
    cairo_path_data_type_t type;
    std::vector<std::pair<double, double>> points;
};

// The context's current path, element by element.
std::vector<PathElement> path_of(cairo_t* cr) {
    cairo_path_t* path = cairo_copy_path(cr);
    std::vector<PathElement> out;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* data = &path->data[i];
        PathElement element{data->header.type, {}};
        for (int p = 1; p < data->header.length; ++p) {
            element.points.emplace_back(data[p].point.x, data[p].point.y);
        }
        out.push_back(element);
    }
    cairo_path_destroy(path);
    return out;
}

struct PathFixture : ::testing::Test {
    void SetUp() override {
        auto created = Surface::create(200, 200);
        ASSERT_TRUE(created);
        surface.emplace(std::move(*created));
        auto opened = surface->context();
        ASSERT_TRUE(opened);
        context = std::move(*opened);
    }
    std::optional<Surface> surface;
    ContextPtr context;
};

struct ClampCase {
    Rect rect;
    double radius;
    double used;  // the radius the outline should be drawn with
};

using RoundedRectPath = PathFixture;

TEST_F(RoundedRectPath, ClampsTheRadiusToHalfTheSmallerSide) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ClampCase> cases = {
        {{10, 20, 100, 20}, 50.0, 10.0},  // a stadium
        {{10, 20, 100, 20}, 4.0, 4.0},
        {{10, 20, 20, 100}, 50.0, 10.0},  // tall: clamped by the width
        {{10, 20, 100, 20}, inf, 10.0},
        {{10, 20, 100, 20}, nan, 10.0},  // NaN counts as half the width, then half the height
        {{10, 20, 40, 40}, nan, 20.0},   // a circle
        {{-5, -7, 30, 30}, 3.0, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rect.width << "x" << c.rect.height << " r=" << c.radius);
        cairo_t* cr = context.get();
        cairo_rectangle(cr, 0, 0, 1, 1);  // a rounded outline starts a path of its own
        rounded_rect_path(cr, c.rect, c.radius);
        const auto path = path_of(cr);
        const double x = c.rect.x, y = c.rect.y, w = c.rect.width, h = c.rect.height;
        ASSERT_FALSE(path.empty());
        // The first arc begins at the top edge, `used` left of the right edge.
        EXPECT_EQ(path[0].type, CAIRO_PATH_MOVE_TO);
        EXPECT_NEAR(path[0].points[0].first, x + w - c.used, 1e-9);
        EXPECT_NEAR(path[0].points[0].second, y, 1e-9);
        int moves = 0;
        int curves = 0;
        for (const auto& element : path) {
            moves += element.type == CAIRO_PATH_MOVE_TO;
            curves += element.type == CAIRO_PATH_CURVE_TO;
        }
        EXPECT_GE(curves, 4);
        EXPECT_EQ(path[path.size() - 2].type, CAIRO_PATH_CLOSE_PATH);
        EXPECT_EQ(moves, 2);  // the opening move and the one cairo adds after closing
        double x1, y1, x2, y2;
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        EXPECT_NEAR(x1, x, 1e-6);
        EXPECT_NEAR(y1, y, 1e-6);
        EXPECT_NEAR(x2, x + w, 1e-6);
        EXPECT_NEAR(y2, y + h, 1e-6);
        cairo_new_path(cr);
    }
}

TEST_F(RoundedRectPath, NonPositiveRadiusAddsAPlainRectangleToTheCurrentPath) {
    for (const double radius : {0.0, -3.0}) {
        SCOPED_TRACE(radius);
        cairo_t* cr = context.get();
        cairo_rectangle(cr, 0, 0, 1, 1);
        rounded_rect_path(cr, {10, 20, 100, 20}, radius);
        const auto path = path_of(cr);
        // The earlier rectangle is still there: no new path was started.
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path[0].type, CAIRO_PATH_MOVE_TO);
        EXPECT_EQ(path[0].points[0], std::make_pair(0.0, 0.0));
        std::vector<std::pair<double, double>> corners;
        for (std::size_t i = 5; i < path.size(); ++i) {
            EXPECT_NE(path[i].type, CAIRO_PATH_CURVE_TO);
            if (path[i].type != CAIRO_PATH_CLOSE_PATH) corners.push_back(path[i].points[0]);
        }
        const std::vector<std::pair<double, double>> expected = {
            {10, 20}, {110, 20}, {110, 40}, {10, 40}, {10, 20}};
        EXPECT_EQ(corners, expected);
        cairo_new_path(cr);
    }
}

TEST_F(RoundedRectPath, EmptyRectangleIsAPlainRectangle) {
    cairo_t* cr = context.get();
    rounded_rect_path(cr, {5, 5, 0, 20}, 4.0);
    for (const auto& element : path_of(cr)) EXPECT_NE(element.type, CAIRO_PATH_CURVE_TO);
}

struct IntersectCase {
    Rect a, b, expected;
};

TEST(Intersect, KeepsWhatBothCover) {
    const std::vector<IntersectCase> cases = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},          // one inside the other
        {{-5, -5, 10, 10}, {0, 0, 600, 400}, {0, 0, 5, 5}},   // reaching past the origin
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},        // touching: nothing shared
        {{3, 4, 10, 10}, {50, 50, 5, 5}, {3, 4, 0, 0}},       // apart: empty at a's corner
        {{0, 0, 4294967295u, 10}, {1, 1, 5, 5}, {1, 1, 5, 5}},  // sizes past 32 bits added
    };
    for (const IntersectCase& c : cases) {
        EXPECT_EQ(intersect(c.a, c.b), c.expected);
        EXPECT_EQ(intersect(c.b, c.a).width, c.expected.width);
    }
}

struct FillCase {
    double radius;
    int x, y;
    bool filled;
};

TEST(FillRoundedRect, FillsAStadiumWhenTheRadiusIsTooLarge) {
    const vorntk_core::Color red{1.0, 0.0, 0.0, 1.0};
    const vorntk_core::Color black{0.0, 0.0, 0.0, 1.0};
    // A 100 × 20 rectangle at (10, 10); pixels named by their top-left corner.
    const std::vector<FillCase> cases = {
        {50.0, 10, 10, false},  // corner cut off by the r = 10 arc
        {50.0, 11, 19, true},   // inside the left cap
        {50.0, 108, 20, true},  // inside the right cap
        {50.0, 60, 10, true},   // top edge is straight between the caps
        {50.0, 60, 29, true},  {50.0, 109, 29, false},
        {0.0, 10, 10, true},  // radius 0: square corners
        {0.0, 109, 29, true},  {0.0, 9, 10, false},
        {0.0, 110, 29, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "r=" << c.radius << " at " << c.x << "," << c.y);
        auto renderer = Renderer::with_theme(120, 40, vorntk_core::Theme::dark());
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(renderer->surface().clear(black));
        ASSERT_TRUE(renderer->fill_rounded_rect({10, 10, 100, 20}, red, c.radius));
        const auto bytes = renderer->surface().data();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(pixel_at(*bytes, renderer->surface().stride(), c.x, c.y),
                  opaque_pixel(c.filled ? red : black));
    }
}

}  // namespace
}  // namespace vorntk_render
