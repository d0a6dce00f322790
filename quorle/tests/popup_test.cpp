// The popup view drawn into a real window on a private Xvfb and read back with GetImage.
// Checks compare colours at computed positions, never glyph shapes.
#include "ui/popup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "base/x_lookup.hpp"
#include "entry_support.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"
#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb.hpp"
#include "support.hpp"
#include "toolkit_error.hpp"
#include "vorntk_core/theme.hpp"
#include "vorntk_render/renderer.hpp"
#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/window.hpp"

// fontconfig keeps its font patterns in process-wide caches that are never freed; the leak
// checker would report them at exit of every test that lays out text.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace quorle::ui {
namespace {

using namespace std::chrono_literals;
using modes::Item;
using quorle_testing::Image;
using quorle_testing::wait_until;
using vorntk_core::Color;
using vorntk_core::Theme;

const Theme theme = Theme::dark();

std::uint32_t rgb(const Color& c) {
    const auto channel = [](double v) { return static_cast<std::uint32_t>(v * 255.0 + 0.5); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

Item item(std::string name, std::optional<std::string> description = std::nullopt) {
    return Item{.id = name,
                .name = name,
                .description = std::move(description),
                .icon = {},
                .data = nullptr};
}

std::vector<Item> items(std::size_t count) {
    std::vector<Item> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(item("Entry " + std::to_string(i)));
    return out;
}

// Layout values of the dark theme on a 600 × 400 window.
constexpr int W = 600;
constexpr int H = 400;
constexpr int P = 12;
constexpr int S = 8;
constexpr int IH = 30;
constexpr int RH = 30;
constexpr double secondary_size = 14.0 * 0.85;

class PopupTest : public quorle_testing::XvfbTest {
  protected:
    // The launcher's popup window at (100, 100) on a connection of its own, and its view.
    static Result<Popup> make_popup(std::optional<std::string> prompt, bool transparent,
                                    Appearance appearance = {}) {
        auto connection = vorntk_x11::Connection::connect();
        if (!connection) return std::unexpected(from_x11(connection.error()));
        vorntk_x11::WindowConfig config;
        config.title = "quorle";
        config.class_name = "quorle";
        config.width = W;
        config.height = H;
        config.position = std::pair{100, 100};
        config.transparent = transparent;
        auto window = vorntk_x11::Window::create(connection->clone(), config);
        if (!window) return std::unexpected(from_x11(window.error()));
        return Popup::create(std::move(*window), std::move(prompt), std::move(appearance));
    }

    void open(std::optional<std::string> prompt = std::nullopt, bool transparent = true,
              Appearance appearance = {}) {
        auto popup = make_popup(std::move(prompt), transparent, std::move(appearance));
        ASSERT_TRUE(popup) << popup.error().report();
        popup_.emplace(std::move(*popup));
        auto client = quorle_testing::XClient::open(display());
        ASSERT_TRUE(client) << client.error();
        client_.emplace(std::move(*client));
        auto measurer = vorntk_render::Renderer::with_theme(W, H, theme);
        ASSERT_TRUE(measurer);
        measurer_.emplace(std::move(*measurer));
    }

    void render(std::string_view query, std::size_t cursor, const std::vector<Item>& rows,
                std::size_t selected, std::size_t total) {
        const auto rendered = popup_->render(query, cursor, rows, selected, total);
        ASSERT_TRUE(rendered) << rendered.error().report();
        read_back();
    }

    // Waits until the server has processed the popup's requests, then reads the window.
    void read_back() {
        base::x::round_trip(popup_->window().connection().raw());
        auto image = client_->image(popup_->window().id(), 0, 0, W, H);
        ASSERT_TRUE(image) << image.error();
        image_ = std::move(*image);
    }

    std::uint32_t at(int x, int y) const { return image_.pixel(x, y) & 0xffffff; }

    // Every pixel of [x0, x1) × [y0, y1) that does not have colour `expected`.
    int count_other(int x0, int y0, int x1, int y1, const Color& expected) const {
        int others = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) others += at(x, y) != rgb(expected);
        }
        return others;
    }

    vorntk_render::TextSize measure(std::string_view text, double size = 14.0) const {
        vorntk_render::TextStyle style = measurer_->default_style();
        style.size = size;
        return measurer_->measure_text(text, style).value_or(vorntk_render::TextSize{-1, -1});
    }

    // The x of the cursor bar for a prompt and the query part before the cursor.
    int cursor_x(std::string_view prompt, std::string_view before) const {
        return P + S + measure(prompt).width + 12 + (before.empty() ? 0 : measure(before).width);
    }

    // The column where the cursor bar starts: the first whose pixels from the bar's top to its
    // bottom are all the cursor's colour; -1 when none is.
    int cursor_column() const {
        for (int x = 0; x < W; ++x) {
            bool bar = true;
            for (int y = P + 6; y < P + IH - 6 && bar; ++y) {
                bar = at(x, y) == rgb(theme.input_cursor);
            }
            if (bar) return x;
        }
        return -1;
    }

    void expect_cursor_at(int x) const {
        for (const int y : {P + 6, P + 15, P + IH - 7}) {
            EXPECT_EQ(at(x, y), rgb(theme.input_cursor)) << x << "," << y;
            EXPECT_EQ(at(x + 1, y), rgb(theme.input_cursor)) << x + 1 << "," << y;
        }
    }

    // The pixels `popup` last drew, read through a private copy of its image, as the popup
    // itself reads them.
    static std::vector<std::uint8_t> surface_bytes(const Popup& popup) {
        auto copy = vorntk_render::Surface::create(W, H);
        if (!copy) return {};
        {
            auto context = copy->context();
            if (!context) return {};
            cairo_set_source_surface(context->get(), popup.renderer().surface().raw(), 0, 0);
            cairo_paint(context->get());
        }
        auto bytes = copy->data();
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    }

    // The window of `popup` as the server holds it, once it has dealt with the popup's requests.
    Image window_image(const Popup& popup) const {
        base::x::round_trip(popup.window().connection().raw());
        auto image = client_->image(popup.window().id(), 0, 0, W, H);
        return image ? std::move(*image) : Image{};
    }

    std::optional<Popup> popup_;
    std::optional<quorle_testing::XClient> client_;
    std::optional<vorntk_render::Renderer> measurer_;
    Image image_;
};

class PopupDepthTest : public PopupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PopupDepthTest, DrawsBackgroundBorderInputBoxAndCursor) {
    const bool transparent = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt, transparent));
    EXPECT_EQ(popup_->window().depth(), transparent ? 32 : 24);
    ASSERT_NO_FATAL_FAILURE(render("", 0, {}, 0, 0));
    EXPECT_EQ(rgb(theme.background), 0x1e1e2eu);

    // The background, and the border: a 2-pixel line inside the window's edge.
    EXPECT_EQ(at(300, 200), rgb(theme.background));
    for (const auto& [x, y] : {std::pair{0, 200}, {W - 1, 200}, {300, 0}, {300, H - 1},
                               {1, 200}, {W - 2, 200}, {300, 1}, {300, H - 2}}) {
        EXPECT_EQ(at(x, y), rgb(theme.border)) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{2, 200}, {W - 3, 200}, {300, 2}, {300, H - 3}}) {
        EXPECT_EQ(at(x, y), rgb(theme.background)) << x << "," << y;
    }
    EXPECT_EQ(at(0, 0), rgb(theme.background));  // outside the rounded corner

    // The input box spans (12, 12) to (588, 42).
    for (const auto& [x, y] :
         {std::pair{560, P}, {560, 27}, {560, P + IH - 1}, {P, 27}, {W - P - 1, 27}}) {
        EXPECT_EQ(at(x, y), rgb(theme.input_background)) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{560, P - 1}, {560, P + IH}, {P - 1, 27}, {W - P, 27}}) {
        EXPECT_EQ(at(x, y), rgb(theme.background)) << x << "," << y;
    }

    // The cursor bar: 2 pixels wide, from y = 18 to 36, 12 pixels after the prompt.
    const int x = cursor_x("Search:", "");
    expect_cursor_at(x);
    for (const auto& [cx, cy] : {std::pair{x - 1, 27}, {x + 2, 27}, {x, P + 5}, {x, P + IH - 6}}) {
        EXPECT_EQ(at(cx, cy), rgb(theme.input_background)) << cx << "," << cy;
    }

    // No rows: nothing at all between the input box and the count.
    EXPECT_EQ(count_other(P, 54, W - P, 354, theme.background), 0);
}

INSTANTIATE_TEST_SUITE_P(Visuals, PopupDepthTest, ::testing::Values(true, false),
                         [](const auto& param_info) {
                             return param_info.param ? "Argb32" : "RootDepth";
                         });

TEST_F(PopupTest, WindowShowsExactlyTheRenderedImage) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<Item> rows = {item("Terminal", "Use the command line"), item("Files")};
    ASSERT_NO_FATAL_FAILURE(render("te", 2, rows, 1, 2));
    const auto bytes = surface_bytes(*popup_);
    ASSERT_EQ(bytes.size(), std::size_t{W} * H * 4);
    int mismatches = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            std::uint32_t word = 0;
            std::memcpy(&word, bytes.data() + (y * W + x) * 4, 4);
            mismatches += (word & 0xffffff) != at(x, y);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct SelectionCase {
    std::size_t selected;
    int top;  // the selected row's first pixel row
};

TEST_F(PopupTest, SelectedRowIsFilled) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<SelectionCase> cases = {{0, 54}, {1, 84}, {2, 114}};
    const std::vector<Item> rows = items(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        ASSERT_NO_FATAL_FAILURE(render("", 0, rows, c.selected, 3));
        for (const int y : {c.top, c.top + 15, c.top + RH - 1}) {
            EXPECT_EQ(at(560, y), rgb(theme.selected_background)) << y;
            EXPECT_EQ(at(300, y), rgb(theme.selected_background)) << y;
        }
        EXPECT_EQ(at(560, c.top - 1), rgb(theme.background));
        EXPECT_EQ(at(560, c.top + RH), rgb(theme.background));
        EXPECT_EQ(at(P - 1, c.top + 15), rgb(theme.background));
        EXPECT_EQ(at(W - P, c.top + 15), rgb(theme.background));
        // Every other row has no fill.
        for (int k = 0; k < 3; ++k) {
            if (k == static_cast<int>(c.selected)) continue;
            EXPECT_EQ(at(560, 54 + k * RH + 15), rgb(theme.background)) << "row " << k;
        }
    }
}

// Pixels only the match colour gives: of the theme's colours it alone has more red than blue,
// and blended over a row's background (selected or not) with a sixth or more coverage it keeps
// that, where every blend of the other colours has more blue.
int count_accented(const Image& image, int x0, int y0, int x1, int y1) {
    int accented = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = image.pixel(x, y);
            accented += ((p >> 16) & 0xff) > (p & 0xff);
        }
    }
    return accented;
}

TEST_F(PopupTest, MatchedCharactersCarryTheAccentColour) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(rgb(theme.match_text), 0xfab387u);
    const std::string name = "nnnnhhhhnnnn";
    const std::string other = "hhhhhhhh";
    // Row 0 plain, row 1 selected, both with "hhhh" matched; row 2 has nothing matched.
    const std::vector<Row> rows = {
        {name, std::nullopt, {{4, 8}}}, {name, "hhhh", {{4, 8}}}, {other, std::nullopt, {}}};
    const auto drawn = popup_->render("'hhhh", 5, rows, 1, 3);
    ASSERT_TRUE(drawn) << drawn.error().report();
    ASSERT_NO_FATAL_FAILURE(read_back());
    const int start = P + S + measure("nnnn").width;
    const int end = P + S + measure("nnnnhhhh").width;
    const int name_end = P + S + measure(name).width;
    for (const int k : {0, 1}) {
        SCOPED_TRACE(k);
        const int top = 54 + k * RH;
        EXPECT_GT(count_accented(image_, start + 1, top, end - 1, top + RH), 20);
        EXPECT_EQ(count_accented(image_, P, top, start - 1, top + RH), 0);
        EXPECT_EQ(count_accented(image_, end + 1, top, W - P, top + RH), 0);
        // The stems of the matched letters are drawn in the colour itself.
        int exact = 0;
        for (int y = top; y < top + RH; ++y) {
            for (int x = start; x < end; ++x) exact += at(x, y) == rgb(theme.match_text);
        }
        EXPECT_GT(exact, 0);
        // The rest of the name is still drawn.
        EXPECT_GT(count_other(end + 1, top + 1, name_end, top + RH - 1,
                              k == 1 ? theme.selected_background : theme.background),
                  0);
    }
    EXPECT_EQ(count_accented(image_, P, 54 + 2 * RH, W - P, 54 + 3 * RH), 0);
}

TEST_F(PopupTest, TenRowsEndAboveTheCount) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(render("", 0, items(10), 9, 57));
    EXPECT_EQ(at(560, 353), rgb(theme.selected_background));
    EXPECT_EQ(at(560, 324), rgb(theme.selected_background));
    EXPECT_EQ(at(560, 354), rgb(theme.background));
    EXPECT_EQ(at(560, 323), rgb(theme.background));
    const auto count = measure("10/57", secondary_size);
    EXPECT_GE(H - P - count.height, 354);
}

TEST_F(PopupTest, RowsBelowTheWindowAreSkipped) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(render("", 0, items(40), 39, 40));
    // Row 39 would start at y = 1224: nothing of it shows, and the rows that fit are drawn.
    EXPECT_EQ(count_other(300, 54, W - P, 354, theme.background), 0);
    EXPECT_GT(count_other(P + S, 54, 200, 84, theme.background), 0);
}

struct CursorCase {
    std::string query;
    std::size_t cursor;
    std::string before;  // the part of the query left of the bar
};

TEST_F(PopupTest, CursorBarSitsAfterTheTextBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<CursorCase> cases = {
        {"firefox", 0, ""},
        {"firefox", 4, "fire"},
        {"firefox", 7, "firefox"},
        {"firefox", 99, "firefox"},    // past the end: at the end
        {"\xc3\xa9t\xc3\xa9", 1, ""},  // inside 'é': at its start
        {"\xc3\xa9t\xc3\xa9", 3, "\xc3\xa9t"},
        {"\xc3\xa9t\xc3\xa9", 4, "\xc3\xa9t"},
        {"\xc3\xa9t\xc3\xa9", 5, "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.query << " @" << c.cursor);
        ASSERT_NO_FATAL_FAILURE(render(c.query, c.cursor, {}, 0, 0));
        expect_cursor_at(cursor_x("Search:", c.before));
    }
}

struct PromptCase {
    std::optional<std::string> given;
    std::string shown;
};

TEST_F(PopupTest, PromptDefaultsToSearch) {
    const std::vector<PromptCase> cases = {
        {std::nullopt, "Search:"}, {"", ""}, {"Run a program:", "Run a program:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_NO_FATAL_FAILURE(open(c.given));
        EXPECT_EQ(popup_->prompt(), c.shown);
        ASSERT_NO_FATAL_FAILURE(render("", 0, {}, 0, 0));
        const int x = cursor_x(c.shown, "");
        expect_cursor_at(x);
        // The prompt's pixels lie left of the 12-pixel gap; an empty prompt draws nothing.
        const int drawn = count_other(P + S, P + 1, x - 12, P + IH - 1, theme.input_background);
        if (c.shown.empty()) {
            EXPECT_EQ(x, P + S + 12);
            EXPECT_EQ(count_other(P + S, P + 1, x, P + IH - 1, theme.input_background), 0);
        } else {
            EXPECT_GT(drawn, 0);
        }
        popup_.reset();
    }
}

// However wide the border, all of it lies inside the window: a line centred on the edge would
// lose half of itself outside.
TEST_F(PopupTest, TheBorderShowsItsWholeWidth) {
    for (const std::uint32_t width : {1u, 2u, 10u}) {
        SCOPED_TRACE(width);
        Theme bordered = Theme::dark();
        bordered.border_width = width;
        ASSERT_NO_FATAL_FAILURE(open(std::nullopt, true, Appearance{.theme = bordered}));
        ASSERT_NO_FATAL_FAILURE(render("", 0, {}, 0, 0));
        // Pixel k counted inwards from the middle of the left, right, top and bottom edge.
        const auto inwards = [&](int side, int k) {
            switch (side) {
                case 0: return at(k, H / 2);
                case 1: return at(W - 1 - k, H / 2);
                case 2: return at(W / 2, k);
                default: return at(W / 2, H - 1 - k);
            }
        };
        const int b = static_cast<int>(width);
        for (int side = 0; side < 4; ++side) {
            for (int k = 0; k < b; ++k) {
                EXPECT_EQ(inwards(side, k), rgb(theme.border)) << "side " << side << ", " << k;
            }
            EXPECT_EQ(inwards(side, b), rgb(theme.background)) << "side " << side;
        }
        EXPECT_EQ(at(0, 0), rgb(theme.background));  // outside the rounded corner
        popup_.reset();
    }
}

// An 83-character prompt is cut with an ellipsis at two fifths of the line, and the query and
// its cursor show after it.
TEST_F(PopupTest, ALongPromptLeavesTheQueryItsRoom) {
    const std::string prompt =
        "Choose the configuration profile that should be applied to every workstation today:";
    ASSERT_EQ(prompt.size(), 83u);
    ASSERT_NO_FATAL_FAILURE(open(prompt));
    ASSERT_NO_FATAL_FAILURE(render("firefox", 7, {}, 0, 0));
    vorntk_render::TextStyle cut = measurer_->default_style();
    cut.max_width = (W - 2 * P - 2 * S) * 2 / 5;
    cut.ellipsize = vorntk_render::Ellipsize::end;
    const int prompt_width = measurer_->measure_text(prompt, cut).value().width;
    EXPECT_LE(prompt_width, *cut.max_width);
    EXPECT_GT(prompt_width, *cut.max_width - 20);
    const int query_x = P + S + prompt_width + 12;
    expect_cursor_at(query_x + measure("firefox").width);
    // The prompt ends at its share, and the query is drawn.
    EXPECT_EQ(count_other(P + S + prompt_width + 1, P + 1, query_x, P + IH - 1,
                          theme.input_background),
              0);
    EXPECT_GT(count_other(query_x, P + 1, query_x + measure("firefox").width, P + IH - 1,
                          theme.input_background),
              0);
}

struct ScrollStep {
    const char* what;
    std::size_t cursor;
    int column;  // of the cursor bar
};

// A query longer than its room scrolls only as far as the cursor needs: the bar stays in the
// box at the start, in the middle and at the end, moving back and forth.
TEST_F(PopupTest, ALongQueryScrollsToKeepTheCursorInTheBox) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string query =
        "the quick brown fox jumps over the lazy dog while the cursor keeps moving along the line";
    const auto width = [&](std::size_t bytes) {
        return bytes == 0 ? 0 : measure(query.substr(0, bytes)).width;
    };
    const int query_x = cursor_x("Search:", "");
    const int text_right = W - P - S;
    const int last = text_right - 2;  // the last column the 2-pixel bar starts in
    const int room = text_right - query_x;
    const std::size_t end = query.size();
    const std::size_t far = end - 5;
    ASSERT_GT(width(end), room + 100);
    ASSERT_LT(width(end) - width(end - 10), room);
    ASSERT_LT(width(20), room);
    const std::vector<ScrollStep> steps = {
        {"at the end", end, last},
        {"back, still in sight", end - 10, last - (width(end) - width(end - 10))},
        {"at the start", 0, query_x},
        {"forward, still in sight", 20, query_x + width(20)},
        {"forward past the room", far, last},
        {"back a little", far - 3, last - (width(far) - width(far - 3))},
        {"at the end again", end, last},
    };
    const int prompt_end = P + S + measure("Search:").width;
    for (const ScrollStep& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(render(query, step.cursor, {}, 0, 0));
        EXPECT_EQ(cursor_column(), step.column);
        expect_cursor_at(step.column);
        // The query shows only in its room: nothing in the gap after the prompt or in the box's
        // right spacing.
        EXPECT_EQ(count_other(prompt_end + 2, P + 1, query_x, P + IH - 1, theme.input_background),
                  0);
        EXPECT_EQ(count_other(text_right, P + 4, W - P - 1, P + IH - 4, theme.input_background),
                  0);
        // The bands sent for this frame leave the window as a whole frame draws it.
        const Image sent = image_;
        popup_->invalidate();
        ASSERT_NO_FATAL_FAILURE(render(query, step.cursor, {}, 0, 0));
        EXPECT_TRUE(sent.data == image_.data);
    }
}

// An entry holding line breaks (list mode's -sep) is drawn as one line in its own row, its
// breaks shown as marks: the input line and the rows around it are drawn as if it had none.
TEST_F(PopupTest, ARowWithLineBreaksStaysInItsRow) {
    ASSERT_NO_FATAL_FAILURE(open());
    const auto inside_rows = [](int x, int y) {
        return x >= P && x < W - P && ((y >= 54 && y < 84) || (y >= 114 && y < 144));
    };
    for (const std::string brk : {"\n", "\r\n", "\r", "\v", "\f", "\u0085", "\u2028",
                                  "\u2029"}) {
        SCOPED_TRACE(::testing::PrintToString(brk));
        const std::string name = "first" + brk + "second" + brk + "third";
        const std::string description = "one" + brk + "two";
        const std::vector<Row> broken = {
            {name, std::nullopt}, {"middle", std::nullopt}, {name, description}};
        const std::vector<Row> plain = {
            {"first", std::nullopt}, {"middle", std::nullopt}, {"first", "one"}};
        ASSERT_TRUE(popup_->render("", 0, plain, 1, 3));
        ASSERT_NO_FATAL_FAILURE(read_back());
        const Image expected = image_;
        ASSERT_TRUE(popup_->render("", 0, broken, 1, 3));
        ASSERT_NO_FATAL_FAILURE(read_back());
        int differ = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (inside_rows(x, y)) continue;
                const auto before = expected.pixel(static_cast<std::uint32_t>(x),
                                                   static_cast<std::uint32_t>(y));
                differ += at(x, y) != (before & 0xffffff);
            }
        }
        EXPECT_EQ(differ, 0);
        // The rest of the name follows on the same line.
        EXPECT_GT(count_other(P + S + measure("first").width + 12, 54, W / 2, 84,
                              theme.background),
                  0);
    }
}

TEST_F(PopupTest, LongDescriptionIsCutAt280Pixels) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string description(200, 'x');
    const std::vector<Item> rows = {item("Editor", "Edit " + description), item("Plain")};
    ASSERT_NO_FATAL_FAILURE(render("", 0, rows, 5, 2));  // no row selected
    const int description_x = P + S + measure("Editor").width + 16;
    // Row 0: description pixels up to 280 wide, nothing after.
    EXPECT_GT(count_other(description_x, 54, description_x + 280, 84, theme.background), 0);
    EXPECT_EQ(count_other(description_x + 281, 54, W - P, 84, theme.background), 0);
    // Row 1 has no description: nothing right of its name.
    EXPECT_EQ(count_other(P + S + measure("Plain").width + 2, 84, W - P, 114, theme.background), 0);
}

// A name gets the row's width less what its description takes, and loses characters where its
// row says when it is longer: nothing reaches past the row's text, and the border stays whole,
// however long the name.
TEST_F(PopupTest, LongNamesStayWithinTheirRow) {
    ASSERT_NO_FATAL_FAILURE(open());
    using vorntk_render::Ellipsize;
    const std::string wide(120, 'W');
    const std::string huge(std::size_t{1} << 20, 'W');
    const std::string description = "pushed away";
    const std::string long_description(300, 'x');
    const std::vector<Row> rows = {
        {wide, description},
        {wide, std::nullopt, {}, Ellipsize::middle},
        {huge, std::nullopt, {{0, 1}, {huge.size() - 1, huge.size()}}, Ellipsize::middle},
        {huge, long_description, {}, Ellipsize::end},
    };
    const auto drawn = popup_->render("", 0, rows, 9, rows.size());
    ASSERT_TRUE(drawn) << drawn.error().report();
    ASSERT_NO_FATAL_FAILURE(read_back());
    const int text_end = W - P - S;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const int top = 54 + static_cast<int>(k) * RH;
        EXPECT_GT(count_other(P + S, top, P + S + 100, top + RH, theme.background), 0);
        // Glyphs may reach a pixel past their box.
        EXPECT_EQ(count_other(text_end + 2, top, W - 2, top + RH, theme.background), 0);
        for (int y = top; y < top + RH; ++y) EXPECT_EQ(at(W - 1, y), rgb(theme.border)) << y;
    }
    // The description still shows, at the end of the row's text.
    const int description_width = measure(description, secondary_size).width;
    EXPECT_GT(count_other(text_end - description_width, 54, text_end, 84, theme.background), 0);
    // Both ends of the huge name are drawn, the start and the end matched.
    EXPECT_GT(count_accented(image_, P, 54 + 2 * RH, P + S + 20, 54 + 3 * RH), 0);
    EXPECT_GT(count_accented(image_, text_end - 20, 54 + 2 * RH, W - P, 54 + 3 * RH), 0);
}

TEST_F(PopupTest, CountSitsAtTheBottomRight) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(render("", 0, items(3), 0, 57));
    const auto size = measure("3/57", secondary_size);
    const int left = W - P - size.width;
    const int top = H - P - size.height;
    const std::uint32_t bg = rgb(theme.background);
    const std::uint32_t fg = rgb(theme.secondary_text);
    int inked = 0;
    for (int y = top; y < H - P; ++y) {
        for (int x = left; x < W - P; ++x) {
            const std::uint32_t p = at(x, y);
            if (p == bg) continue;
            ++inked;
            // Every inked pixel lies between the background and the text colour.
            for (const int shift : {16, 8, 0}) {
                const auto channel = [shift](std::uint32_t v) { return (v >> shift) & 0xff; };
                EXPECT_GE(channel(p), std::min(channel(bg), channel(fg))) << x << "," << y;
                EXPECT_LE(channel(p), std::max(channel(bg), channel(fg))) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inked, 0);
    // Nothing around it: left of it, above it, and in the padding.
    EXPECT_EQ(count_other(left - 40, top, left - 1, H - P, theme.background), 0);
    EXPECT_EQ(count_other(left, top - 20, W - P, top - 1, theme.background), 0);
    EXPECT_EQ(count_other(left, H - P + 1, W - P, H - 2, theme.background), 0);
}

TEST_F(PopupTest, ReleasingThePopupDestroysTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    const xcb_window_t id = popup_->window().id();
    EXPECT_TRUE(client_->viewable(id));
    popup_.reset();
    // The popup held the last handle on its connection, so there is none left to sync on: the
    // server handles the destruction in its own time.
    EXPECT_TRUE(wait_until([&] { return !client_->geometry(id).has_value(); }, 30s));
}

TEST_F(PopupTest, MoveAssignmentReleasesTheOldPopupFirst) {
    ASSERT_NO_FATAL_FAILURE(open());
    const xcb_window_t old_id = popup_->window().id();
    auto next = make_popup("Next:", true);
    ASSERT_TRUE(next) << next.error().report();
    const xcb_window_t new_id = next->window().id();
    // The old popup held the last handle on its connection: its window must go before that
    // connection closes.
    *popup_ = std::move(*next);
    EXPECT_TRUE(wait_until([&] { return !client_->geometry(old_id).has_value(); }, 30s));
    EXPECT_TRUE(client_->viewable(new_id));
    EXPECT_EQ(popup_->prompt(), "Next:");
    ASSERT_NO_FATAL_FAILURE(render("", 0, {}, 0, 0));
    expect_cursor_at(cursor_x("Next:", ""));
}

TEST_F(PopupTest, WritesAScreenshot) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<Item> rows = {
        item("Firefox", "Web Browser"),
        item("Terminal", "Use the command line"),
        item("Text Editor", "Edit text files"),
        item("Files", "Access and organize files"),
        item("Settings", "Change system settings such as appearance, displays, keyboard layouts"),
        item("Calculator"),
    };
    ASSERT_NO_FATAL_FAILURE(render("te", 2, rows, 1, 42));

    const char* build_dir = std::getenv("QUORLE_BUILD_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(build_dir ? build_dir : ::testing::TempDir()) / "screenshots";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "popup.png";

    vorntk_render::SurfacePtr shot(cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H));
    ASSERT_EQ(cairo_surface_status(shot.get()), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(shot.get());
    unsigned char* data = cairo_image_surface_get_data(shot.get());
    const int stride = cairo_image_surface_get_stride(shot.get());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::uint32_t word = at(x, y);
            std::memcpy(data + y * stride + x * 4, &word, 4);
        }
    }
    cairo_surface_mark_dirty(shot.get());
    ASSERT_EQ(cairo_surface_write_to_png(shot.get(), path.c_str()), CAIRO_STATUS_SUCCESS);

    vorntk_render::SurfacePtr loaded(cairo_image_surface_create_from_png(path.c_str()));
    ASSERT_EQ(cairo_surface_status(loaded.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(loaded.get()), W);
    EXPECT_EQ(cairo_image_surface_get_height(loaded.get()), H);
    std::cout << "screenshot: " << path.string() << "\n";
}

// A list of entries that activates nothing, for driving the popup's state with keys.
class ListMode final : public modes::Mode {
  public:
    explicit ListMode(const std::vector<Item>& items, std::string name = "list")
        : entries_(testing::entries_of(items)), name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Result<void> load() override { return {}; }
    const modes::Entries& entries() const override { return entries_; }
    Result<modes::Action> activate(const Item&) const override {
        return modes::Action{modes::Action::None{}};
    }

  private:
    modes::Entries entries_;
    std::string name_;
};

TEST_F(PopupTest, FramesDrawnOverThePreviousOneMatchAFullRedraw) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<Item> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(i % 3 == 0 ? item(fmt::format("firefox-{}", i),
                                            fmt::format("Browse the web, window {}", i))
                                     : item(fmt::format("tool{}-gjpqy", i)));
    }
    App app(std::make_unique<ListMode>(std::move(entries)));
    using vorntk_x11::Key;
    using vorntk_x11::KeyEvent;
    using vorntk_x11::KeyKind;
    const auto named = [](KeyKind kind) {
        return KeyEvent{.key = Key::named(kind), .pressed = true};
    };
    const auto typed = [](char32_t c) {
        return KeyEvent{.key = Key::from_char(c), .pressed = true};
    };
    struct Step {
        const char* what;
        std::vector<KeyEvent> keys;
    };
    const std::vector<Step> steps = {
        {"first frame", {}},
        {"Down", {named(KeyKind::Down)}},
        {"Down again", {named(KeyKind::Down)}},
        {"Up", {named(KeyKind::Up)}},
        {"PageDown scrolls", {named(KeyKind::PageDown)}},
        {"PageDown again", {named(KeyKind::PageDown)}},
        {"typing filters", {typed('f')}},
        {"typing more", {typed('i')}},
        {"Down in the filtered list", {named(KeyKind::Down)}},
        {"Backspace", {named(KeyKind::Backspace)}},
        {"cursor left", {named(KeyKind::Left)}},
        {"cursor back to the end", {named(KeyKind::End)}},
        {"a query that empties the list", {typed('q'), typed('q'), typed('q')}},
        {"back to a match", {named(KeyKind::Backspace), named(KeyKind::Backspace)}},
        {"empty query", {named(KeyKind::Backspace), named(KeyKind::Backspace)}},
        {"PageDown to the end",
         {named(KeyKind::PageDown), named(KeyKind::PageDown), named(KeyKind::PageDown),
          named(KeyKind::PageDown)}},
        {"PageUp", {named(KeyKind::PageUp)}},
    };
    for (const auto& step : steps) {
        for (const auto& key : step.keys) app.handle_key(key);
        const VisibleRows visible = app.visible_rows();
        const auto drawn = popup_->render(app.state().query(), app.state().cursor(), visible.rows, visible.selected_row,
                                          app.filtered_items().size());
        ASSERT_TRUE(drawn) << step.what << ": " << drawn.error().report();

        auto fresh = make_popup(std::nullopt, true);
        ASSERT_TRUE(fresh) << fresh.error().report();
        const auto full = fresh->render(app.state().query(), app.state().cursor(), visible.rows, visible.selected_row,
                                        app.filtered_items().size());
        ASSERT_TRUE(full) << step.what << ": " << full.error().report();

        const auto ours = surface_bytes(*popup_);
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == surface_bytes(*fresh)) << step.what;
        const Image shown = window_image(*popup_);
        const Image expected = window_image(*fresh);
        ASSERT_FALSE(shown.data.empty());
        EXPECT_TRUE(shown.data == expected.data) << step.what;
    }
}

TEST_F(PopupTest, AfterInvalidateAnUnchangedFrameRestoresTheWholeWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<Item> rows = {item("Terminal", "Use the command line"), item("Files")};
    ASSERT_NO_FATAL_FAILURE(render("te", 2, rows, 1, 2));
    const Image drawn = window_image(*popup_);
    // Another client paints over the whole window, as a server does nothing to keep what was
    // covered.
    xcb_connection_t* c = client_->raw();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t white = 0xffffffff;
    xcb_create_gc(c, gc, popup_->window().id(), XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t all{0, 0, W, H};
    xcb_poly_fill_rectangle(c, popup_->window().id(), gc, 1, &all);
    xcb_free_gc(c, gc);
    base::x::round_trip(c);
    ASSERT_FALSE(window_image(*popup_).data == drawn.data);

    popup_->invalidate();
    ASSERT_NO_FATAL_FAILURE(render("te", 2, rows, 1, 2));
    EXPECT_TRUE(window_image(*popup_).data == drawn.data);
}

// List mode's flags on screen: -password draws the query as bullets, so two queries of one
// length look the same (and two plain ones do not).
TEST_F(PopupTest, APasswordIsDrawnAsBullets) {
    using vorntk_x11::Key;
    using vorntk_x11::KeyEvent;
    const auto typed = [](char32_t c) { return KeyEvent{.key = Key::from_char(c), .pressed = true}; };
    const auto backspace = KeyEvent{.key = Key::named(vorntk_x11::KeyKind::Backspace), .pressed = true};
    for (const bool password : {true, false}) {
        SCOPED_TRACE(password);
        App app(std::make_unique<ListMode>(items(3), "dmenu"));
        app.set_list_options(ListOptions{.password = password});
        auto view = make_popup(std::nullopt, true);
        ASSERT_TRUE(view) << view.error().report();
        app.popup = std::make_unique<Popup>(std::move(*view));
        std::vector<std::vector<std::uint8_t>> frames;
        for (const std::u32string word : {U"abcd", U"wxyz"}) {
            while (!app.state().query().empty()) app.handle_key(backspace);
            for (const char32_t c : word) app.handle_key(typed(c));
            ASSERT_TRUE(app.render());
            frames.push_back(surface_bytes(*app.popup));
        }
        EXPECT_EQ(frames[0] == frames[1], password);
    }
}

// -mesg puts a line under the input and the rows below it; -a and -u colour a row's name.
TEST_F(PopupTest, AMessageLineAndActiveAndUrgentRows) {
    open(std::nullopt, true, Appearance{.message = "A message line"});
    if (HasFatalFailure()) return;

    const std::string name = "mmmmmmmm";
    std::vector<Row> rows = {{name, std::nullopt}, {name, std::nullopt}, {name, std::nullopt}};
    rows[1].tone = Row::Tone::active;
    rows[2].tone = Row::Tone::urgent;
    const auto drawn = popup_->render("", 0, rows, 0, 3);
    ASSERT_TRUE(drawn) << drawn.error().report();
    ASSERT_NO_FATAL_FAILURE(read_back());
    const int message_h = measure("Mg", secondary_size).height + S;
    const int first = 54 + message_h;
    // The highlighted first row starts below the message, which is drawn where it would be.
    EXPECT_EQ(at(560, first), rgb(theme.selected_background));
    EXPECT_EQ(at(560, first - 1), rgb(theme.background));
    EXPECT_GT(count_other(P + S, 54, P + S + 100, first - S, theme.background), 0);
    // Names: blue stands out only in the active row, red only in the urgent one.
    const auto count = [&](int row, auto&& test) {
        int found = 0;
        for (int y = first + row * RH; y < first + (row + 1) * RH; ++y) {
            for (int x = P + S; x < P + S + measure(name).width; ++x) {
                const std::uint32_t p = at(x, y);
                found += test(static_cast<int>((p >> 16) & 0xff), static_cast<int>(p & 0xff));
            }
        }
        return found;
    };
    const auto blue = [](int r, int b) { return b - r > 0x50; };
    const auto red = [](int r, int b) { return r > b; };
    EXPECT_EQ(count(0, blue), 0);
    EXPECT_GT(count(1, blue), 0);
    EXPECT_EQ(count(1, red), 0);
    EXPECT_GT(count(2, red), 0);
    EXPECT_EQ(count(0, red), 0);
}

}  // namespace
}  // namespace quorle::ui
