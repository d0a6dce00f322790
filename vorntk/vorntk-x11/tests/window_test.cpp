// Windows on a real server: properties read back with GetProperty, visual and depth,
// placement, mapping, focus, images, destruction and the keyboard grab.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "vorntk_x11/window.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

// Exercises Window on real X servers. Most tests act through the toolkit's connection `conn` and
// verify the outcome through `client`, a separate connection that also plays the other program
// holding the focus, the keyboard or the pointer. Since the server does not order requests across
// connections, one side is synced before the other looks. Tables cover properties, placement and
// giving back the focus, while the grab tests also count captured log lines, because each refused
// attempt logs one. The capture is installed before the first test runs.
const auto& kCapture = quorle_testing::LogCapture::install();

class WindowTest : public X11Test {
  protected:
    // The window gets a clone, so `conn` stays with the fixture and is still usable after the
    // window is gone. The sync makes sure that the server has processed the creation, the
    // properties and any mapping before a test asks through `client`.
    Window make(const WindowConfig& config) {
        auto w = Window::create(conn->clone(), config);
        EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
        sync_toolkit();
        return std::move(*w);
    }
};

struct PropertyRow {
    const char* label;
    std::string title;
    std::string class_name;
    WindowType type;
    const char* type_atom;
};

void PrintTo(const PropertyRow& row, std::ostream* os) {
    *os << row.label;
}

// WindowTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class WindowProperties : public WindowTest, public ::testing::WithParamInterface<PropertyRow> {};

TEST_P(WindowProperties, ReadBackFromTheServer) {
    const PropertyRow& row = GetParam();
    WindowConfig config;
    config.title = row.title;
    config.class_name = row.class_name;
    config.window_type = row.type;
    Window w = make(config);

    auto wm_name = client->property(w.id(), XCB_ATOM_WM_NAME);
    ASSERT_TRUE(wm_name.has_value());
    // The type stays STRING even for the UTF-8 title, and the bytes are the same as in
    // _NET_WM_NAME.
    EXPECT_EQ(wm_name->type, XCB_ATOM_STRING);
    EXPECT_EQ(wm_name->format, 8);
    EXPECT_EQ(wm_name->text(), row.title);

    auto net_name = client->property(w.id(), client->atom("_NET_WM_NAME"));
    ASSERT_TRUE(net_name.has_value());
    EXPECT_EQ(net_name->type, client->atom("UTF8_STRING"));
    EXPECT_EQ(net_name->format, 8);
    EXPECT_EQ(net_name->text(), row.title);

    auto wm_class = client->property(w.id(), XCB_ATOM_WM_CLASS);
    // An empty class name leaves WM_CLASS unset instead of storing two empty strings.
    if (row.class_name.empty()) {
        EXPECT_FALSE(wm_class.has_value());
    } else {
        ASSERT_TRUE(wm_class.has_value());
        EXPECT_EQ(wm_class->type, XCB_ATOM_STRING);
        EXPECT_EQ(wm_class->format, 8);
        // WM_CLASS holds the instance and the class, each ended by a NUL, and both are set to the
        // same name. For "quorle" that makes 6 + 1 + 6 + 1 = 14 bytes. The NULs are added as
        // characters, since appending the literal "\0" would add nothing.
        EXPECT_EQ(wm_class->text(), row.class_name + '\0' + row.class_name + '\0');
    }

    auto type = client->property(w.id(), client->atom("_NET_WM_WINDOW_TYPE"));
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(type->type, XCB_ATOM_ATOM);
    EXPECT_EQ(type->format, 32);
    // Atoms are numbered per server, not per connection, so the value that `client` looks up can
    // be compared with the one the toolkit stored.
    EXPECT_EQ(type->values32(), std::vector<std::uint32_t>{client->atom(row.type_atom)});

    auto protocols = client->property(w.id(), client->atom("WM_PROTOCOLS"));
    ASSERT_TRUE(protocols.has_value());
    EXPECT_EQ(protocols->type, XCB_ATOM_ATOM);
    EXPECT_EQ(protocols->format, 32);
    // The comparison covers the order too: WM_DELETE_WINDOW comes before WM_TAKE_FOCUS.
    EXPECT_EQ(protocols->values32(), (std::vector<std::uint32_t>{client->atom("WM_DELETE_WINDOW"),
                                                                 client->atom("WM_TAKE_FOCUS")}));
}

INSTANTIATE_TEST_SUITE_P(
    Configs, WindowProperties,
    ::testing::Values(
        PropertyRow{"popup", "quorle", "quorle", WindowType::PopupMenu,
                    "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
        PropertyRow{"no_class", "untitled", "", WindowType::Normal, "_NET_WM_WINDOW_TYPE_NORMAL"},
        PropertyRow{"empty_title", "", "cls", WindowType::Dialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        PropertyRow{"utf8_title", "caf\xC3\xA9 \xE2\x86\x92", "x", WindowType::Utility,
                    "_NET_WM_WINDOW_TYPE_UTILITY"},
        PropertyRow{"splash", "s", "", WindowType::Splash, "_NET_WM_WINDOW_TYPE_SPLASH"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(WindowTest, OverrideRedirectFollowsTheConfig) {
    // Both values are tried, so an attribute stuck at either one would fail.
    for (bool flag : {true, false}) {
        WindowConfig config;
        config.override_redirect = flag;
        Window w = make(config);
        EXPECT_EQ(client->override_redirect(w.id()), flag);
    }
}

TEST_F(WindowTest, TransparentGetsDepth32WithItsOwnColormap) {
    WindowConfig config;
    config.transparent = true;
    Window w = make(config);
    EXPECT_EQ(w.depth(), 32);
    EXPECT_NE(w.visual(), conn->root_visual());
    // X refuses to create a window whose visual differs from its parent's unless it has a colormap
    // made for that visual, so a transparent window must carry its own.
    ASSERT_TRUE(w.colormap().has_value());
    // Stays false if the window's visual is not in the server's list at all, so the check below
    // also catches an unknown id.
    bool true_color_32 = false;
    for (const AllowedDepth& d : conn->allowed_depths()) {
        for (const VisualType& v : d.visuals) {
            if (v.id == w.visual()) {
                true_color_32 = d.depth == 32 && v.visual_class == XCB_VISUAL_CLASS_TRUE_COLOR;
            }
        }
    }
    EXPECT_TRUE(true_color_32);
    auto geometry = client->geometry(w.id());
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->depth, 32);
    // The warning belongs to the fallback to the root visual, so its absence shows that the 32-bit
    // visual was really found.
    EXPECT_EQ(logs().count("vorntk_x11::window", spdlog::level::warn, "No ARGB visual"), 0U);
}

TEST_F(WindowTest, OpaqueUsesTheRootVisualWithoutColormap) {
    Window w = make(WindowConfig{});
    EXPECT_EQ(w.depth(), conn->root_depth());
    EXPECT_EQ(w.visual(), conn->root_visual());
    EXPECT_FALSE(w.colormap().has_value());
    EXPECT_EQ(client->geometry(w.id())->depth, 24);
}

TEST(WindowWithoutArgbVisual, FallsBackToTheRootVisualWithAWarning) {
    auto& logs = quorle_testing::LogCapture::install();
    // A 16-bit screen without the compositing extension offers no 32-bit visual.
    auto server = quorle_testing::Xvfb::start(
        {.screen = "800x600x16", .extra_args = {"-extension", "Composite"}});
    ASSERT_TRUE(server.has_value()) << server.error();
    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());
    // The test proves something only on a server without a 32-bit visual, so that is checked
    // first. A depth of 32 that lists no visuals is fine, because a window needs a visual.
    for (const AllowedDepth& d : c->allowed_depths()) {
        ASSERT_TRUE(d.depth != 32 || d.visuals.empty()) << "the server offers a 32-bit visual";
    }
    logs.clear();
    WindowConfig config;
    config.transparent = true;
    auto w = Window::create(c->clone(), config);
    // The missing visual must not fail the creation: the window is opaque, but it exists.
    ASSERT_TRUE(w.has_value()) << w.error().message();
    EXPECT_EQ(w->depth(), c->root_depth());
    EXPECT_EQ(w->visual(), c->root_visual());
    EXPECT_FALSE(w->colormap().has_value());
    EXPECT_EQ(logs.count("vorntk_x11::window", spdlog::level::warn,
                         "No ARGB visual found, falling back to default"),
              1U);
}

struct PlacementRow {
    const char* label;
    std::uint32_t width;
    std::uint32_t height;
    // Without a position the window is centred on the screen.
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::int32_t x;
    std::int32_t y;
};

void PrintTo(const PlacementRow& row, std::ostream* os) {
    *os << row.label;
}

class WindowPlacement : public WindowTest, public ::testing::WithParamInterface<PlacementRow> {};

TEST_P(WindowPlacement, PositionAndSize) {
    const PlacementRow& row = GetParam();
    WindowConfig config;
    config.width = row.width;
    config.height = row.height;
    config.position = row.position;
    Window w = make(config);
    // The window's own record and the server's geometry are both checked, since the two could
    // drift apart.
    EXPECT_EQ(w.x(), row.x);
    EXPECT_EQ(w.y(), row.y);
    EXPECT_EQ(w.width(), row.width);
    EXPECT_EQ(w.height(), row.height);
    auto geometry = client->geometry(w.id());
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->x, row.x);
    EXPECT_EQ(geometry->y, row.y);
    EXPECT_EQ(geometry->width, row.width);
    EXPECT_EQ(geometry->height, row.height);
}

// On the 1920x1080 screen the centred x is half of the width left over: (1920 - 400) / 2 = 760.
// Odd remainders truncate towards zero, so 1319 / 2 gives 659. For a window larger than the screen
// -81 / 2 gives -40, where rounding down would give -41. The subtraction has to be signed, or it
// would wrap around for such windows. Explicit positions are taken as they are, negative ones
// included.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacement,
    ::testing::Values(PlacementRow{"default_size_centred", 400, 300, std::nullopt, 760, 390},
                      PlacementRow{"odd_remainder_truncates", 601, 401, std::nullopt, 659, 339},
                      PlacementRow{"larger_than_screen", 2001, 1201, std::nullopt, -40, -60},
                      PlacementRow{"explicit", 600, 400, std::pair{660, 226}, 660, 226},
                      PlacementRow{"explicit_negative", 100, 100, std::pair{-30, -5}, -30, -5}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(WindowTest, MapOnCreateAndMapLater) {
    Window shown = make(WindowConfig{});
    EXPECT_TRUE(client->viewable(shown.id()));

    WindowConfig config;
    config.map_on_create = false;
    Window hidden = make(config);
    // The window exists on the server but stays hidden until map() is called.
    EXPECT_FALSE(client->viewable(hidden.id()));
    ASSERT_TRUE(hidden.map().has_value());
    sync_toolkit();
    EXPECT_TRUE(client->viewable(hidden.id()));
}

TEST_F(WindowTest, BackgroundPixelPaintsTheWindow) {
    WindowConfig config;
    config.background = 0x00FF8000;
    config.width = 20;
    config.height = 10;
    Window w = make(config);
    auto image = client->image(w.id(), 0, 0, 20, 10);
    ASSERT_TRUE(image.has_value()) << image.error();
    // The top byte is masked off because it carries no colour here. The three colour bytes differ
    // from each other, so swapped channels would show.
    EXPECT_EQ(image->pixel(5, 5) & 0x00FFFFFF, 0x00FF8000U);
}

TEST_F(WindowTest, PutImageShowsTheWholeImage) {
    WindowConfig config;
    config.transparent = true;
    config.width = 600;
    config.height = 400;
    Window w = make(config);
    // 960000 bytes: more than a core request may carry. Every row differs, so a band sent to
    // the wrong place would show.
    std::vector<std::uint32_t> pixels(600 * 400);
    for (std::uint32_t y = 0; y < 400; ++y) {
        // The row number starts at bit 8 and the column modulo 256 fills the lowest byte. Row 399
        // is 0x18F and so reaches into the red byte: column 300 of that row becomes 0xFF018F2C.
        // The top byte is full alpha, which the comparison below includes.
        for (std::uint32_t x = 0; x < 600; ++x) pixels[y * 600 + x] = 0xFF000000 | y << 8 | x % 256;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                              pixels.size() * 4);
    // The second argument is the length of a row in bytes, not in pixels: 600 * 4 = 2400.
    ASSERT_TRUE(w.put_image(bytes, 600 * 4).has_value());
    sync_toolkit();
    // PutImage has no reply, so a refused band would come back just as an X error. Hence the
    // connection is checked after the sync.
    ASSERT_TRUE(conn->check().has_value());
    auto image = client->image(w.id(), 0, 0, 600, 400);
    ASSERT_TRUE(image.has_value()) << image.error();
    // Mismatches are counted and checked once, so a broken image gives one failure and not up to
    // 240000.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < 400; ++y) {
        for (std::uint32_t x = 0; x < 600; ++x)
            mismatches += image->pixel(x, y) != pixels[y * 600 + x];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(WindowTest, PutImageSendsOnlyTheRowsItIsGiven) {
    WindowConfig config;
    config.background = 0x00000000;
    config.width = 20;
    config.height = 10;
    Window w = make(config);
    // Four full rows and part of a fifth.
    const std::vector<std::uint32_t> pixels(20 * 4 + 7, 0x00FF8000);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                              pixels.size() * 4);
    // The 87 pixels are 348 bytes, which at 80 bytes a row makes 4 whole rows and 28 bytes over.
    // The incomplete row is not sent.
    ASSERT_TRUE(w.put_image(bytes, 20 * 4).has_value());
    sync_toolkit();
    ASSERT_TRUE(conn->check().has_value());
    auto image = client->image(w.id(), 0, 0, 20, 10);
    ASSERT_TRUE(image.has_value()) << image.error();
    // Pixel 19,3 is the last one of the fourth row and must be painted. Pixel 0,4 would be the
    // first of the incomplete row and must still show the background.
    EXPECT_EQ(image->pixel(19, 3) & 0x00FFFFFF, 0x00FF8000U);
    EXPECT_EQ(image->pixel(0, 4) & 0x00FFFFFF, 0U);
}

struct BandCase {
    std::uint64_t max_bytes;
    std::uint32_t stride;
    std::uint32_t height;
    std::uint32_t rows;
};

TEST(PutImageBands, WholeImageWhenItFitsElseAsManyRowsAsFit) {
    // A band has to leave room for the 24 bytes of the request header. With 262140 bytes, 262116 /
    // 2400 gives 109 rows, and one byte short of the whole image gives 399. A limit of 10 is
    // smaller than the header itself, so the subtraction must not wrap, and the result is still
    // one row. An image without rows gives 0, despite the minimum of one.
    const std::vector<BandCase> cases = {
        {16777212, 2400, 400, 400},  // BIG-REQUESTS: the whole 960000-byte image at once
        {24 + 960000, 2400, 400, 400},
        {24 + 959999, 2400, 400, 399},
        {262140, 2400, 400, 109},  // core protocol limit: 65535 four-byte units
        {100, 2400, 400, 1},       // never less than one row
        {10, 2400, 400, 1},
        {262140, 2400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.max_bytes << " " << c.height);
        EXPECT_EQ(put_image_band_rows(c.max_bytes, c.stride, c.height), c.rows);
    }
}

TEST_F(WindowTest, ReleaseDestroysTheWindowAndMovesTransferOwnership) {
    xcb_window_t id = 0;
    {
        WindowConfig config;
        // A transparent window has a colormap of its own, so its release is covered along with the
        // window's.
        config.transparent = true;
        Window first = make(config);
        id = first.id();
        // The move carries the id over. The moved-from object goes at the same closing brace and
        // no longer owns the window.
        Window moved = std::move(first);
        EXPECT_EQ(moved.id(), id);
        EXPECT_TRUE(client->geometry(id).has_value());
    }
    // `conn` keeps the connection open, so nothing but the release itself can have sent the
    // destruction; the server gets to it in its own time.
    EXPECT_TRUE(quorle_testing::wait_until([&] { return !client->geometry(id).has_value(); },
                                           std::chrono::seconds(30)));
}

TEST_F(WindowTest, FocusMovesTheInputFocus) {
    Window w = make(WindowConfig{});
    // X refuses to focus a window that is not viewable. The default configuration maps the window,
    // and make() has already synced, so the request can succeed.
    ASSERT_TRUE(w.focus().has_value());
    sync_toolkit();
    EXPECT_EQ(client->focus(), w.id());
}

// ---- The focus a window takes over and gives back ----

// Where the focus is before a toolkit window takes it, what happens to the former owner while
// the window holds it, and where the focus is once the window has given it back.
enum class FocusBefore { OwnWindow, PointerRoot, None };
// A destroyed and an unmapped owner are separate cases because the server answers them with
// different errors, BadWindow and BadMatch.
enum class Meanwhile { Nothing, OwnerDestroyed, OwnerUnmapped, FocusMovedElsewhere };
// Holder is the outcome when the former owner can no longer take the focus: it stays with the
// toolkit window.
enum class FocusAfter { Owner, PointerRoot, None, Holder, Elsewhere };

struct GiveBackRow {
    const char* label;
    FocusBefore before;
    Meanwhile meanwhile;
    FocusAfter after;
};

void PrintTo(const GiveBackRow& row, std::ostream* os) {
    *os << row.label;
}

class FocusTest : public WindowTest {
  protected:
    // A mapped window of the test client's own, as another program's.
    xcb_window_t client_window() const {
        const xcb_window_t w = xcb_generate_id(client->raw());
        xcb_create_window(client->raw(), XCB_COPY_FROM_PARENT, w, client->root(), 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(client->raw(), w);
        // The window has to be viewable before its id is returned, because callers put the focus
        // on it at once.
        client->sync();
        return w;
    }

    // Puts the focus on `w` (a window, PointerRoot or None) from the test client.
    void focus_from_client(xcb_window_t w, std::uint8_t revert_to) const {
        // xcb takes the revert-to value before the window, the other way round from this helper.
        xcb_set_input_focus(client->raw(), revert_to, w, XCB_CURRENT_TIME);
        client->sync();
    }

    // Where the focus was before `w` took it over; absent after it was given back.
    static std::optional<InputFocus> taken_over(Window& w) {
        auto taken = w.focus_taken_over();
        EXPECT_TRUE(taken.has_value()) << taken.error().message();
        // A failed read has been reported by the check above and is then returned as absent, which
        // keeps the callers' comparisons simple.
        return taken.value_or(std::nullopt);
    }

    // Whether an X error waits in the toolkit connection's event queue.
    bool error_queued() const {
        // The loop ends when the queue is empty. An event with response type 0 is an X error.
        // Polling removes events from the queue, so those looked at here are gone for later
        // readers.
        while (auto event = conn->poll_event()) {
            if (!event->has_value()) return false;
            if ((**event)->response_type == 0) return true;
        }
        return false;
    }
};

class GiveBackFocus : public FocusTest, public ::testing::WithParamInterface<GiveBackRow> {};

TEST_P(GiveBackFocus, ReturnsItToTheFormerOwnerUnlessThatOrTheFocusMoved) {
    const GiveBackRow& row = GetParam();
    const xcb_window_t owner = client_window();
    const xcb_window_t elsewhere = client_window();
    switch (row.before) {
        case FocusBefore::OwnWindow:
            focus_from_client(owner, XCB_INPUT_FOCUS_PARENT);
            break;
        case FocusBefore::PointerRoot:
            focus_from_client(XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT);
            break;
        case FocusBefore::None:
            focus_from_client(XCB_NONE, XCB_INPUT_FOCUS_NONE);
            break;
    }
    // Read back from the server, so one comparison below serves a window as well as the special
    // values PointerRoot and None.
    const xcb_window_t focus_before = client->focus();

    Window holder = make(WindowConfig{});
    ASSERT_TRUE(holder.take_focus().has_value());
    sync_toolkit();
    // Giving the focus back can be judged only if the window really had it, so a failure here ends
    // the test.
    ASSERT_EQ(client->focus(), holder.id());
    const auto taken = taken_over(holder);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->window, focus_before);

    switch (row.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::OwnerDestroyed:
            xcb_destroy_window(client->raw(), owner);
            break;
        case Meanwhile::OwnerUnmapped:
            xcb_unmap_window(client->raw(), owner);
            break;
        case Meanwhile::FocusMovedElsewhere:
            xcb_set_input_focus(client->raw(), XCB_INPUT_FOCUS_PARENT, elsewhere, XCB_CURRENT_TIME);
            break;
    }
    // The change to the owner or the focus must have reached the server before the window decides
    // where the focus goes.
    client->sync();

    ASSERT_TRUE(holder.give_back_focus().has_value());
    // Settled on the server: no sync needed before asking from another connection.
    const xcb_window_t expected = [&] {
        // The lambda's return type is deduced, so each branch must yield the same type. That is
        // why the enum constants are converted to xcb_window_t.
        switch (row.after) {
            case FocusAfter::Owner:
                return owner;
            case FocusAfter::PointerRoot:
                return xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT};
            case FocusAfter::None:
                return xcb_window_t{XCB_NONE};
            case FocusAfter::Holder:
                return holder.id();
            case FocusAfter::Elsewhere:
                return elsewhere;
        }
        return xcb_window_t{XCB_NONE};
    }();
    EXPECT_EQ(client->focus(), expected);
    // The record is cleared in each case, even when the focus stayed with the holder or had moved
    // elsewhere.
    EXPECT_EQ(taken_over(holder), std::nullopt);
    // A former owner that is gone is an answer, not an error left for an event loop.
    EXPECT_FALSE(error_queued());
    // Given back once: a second call changes nothing.
    focus_from_client(elsewhere, XCB_INPUT_FOCUS_PARENT);
    ASSERT_TRUE(holder.give_back_focus().has_value());
    sync_toolkit();
    EXPECT_EQ(client->focus(), elsewhere);
}

// The focus goes back only while the holder still has it and the owner can still take it. If
// another window got it in the meantime, giving it back would steal it from there.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiveBackFocus,
    ::testing::Values(
        GiveBackRow{"to_a_window", FocusBefore::OwnWindow, Meanwhile::Nothing, FocusAfter::Owner},
        GiveBackRow{"to_pointer_root", FocusBefore::PointerRoot, Meanwhile::Nothing,
                    FocusAfter::PointerRoot},
        GiveBackRow{"to_none", FocusBefore::None, Meanwhile::Nothing, FocusAfter::None},
        GiveBackRow{"owner_destroyed", FocusBefore::OwnWindow, Meanwhile::OwnerDestroyed,
                    FocusAfter::Holder},
        GiveBackRow{"owner_unmapped", FocusBefore::OwnWindow, Meanwhile::OwnerUnmapped,
                    FocusAfter::Holder},
        GiveBackRow{"moved_elsewhere", FocusBefore::OwnWindow, Meanwhile::FocusMovedElsewhere,
                    FocusAfter::Elsewhere}),
    [](const auto& row) { return std::string(row.param.label); });

// Released without give_back_focus (a popup failing after it opened), the window gives the
// focus back before it goes, with the owner's own revert-to; taking the focus twice keeps the
// first owner.
TEST_F(FocusTest, ReleaseGivesTheFocusBackToTheFirstOwner) {
    const xcb_window_t owner = client_window();
    focus_from_client(owner, XCB_INPUT_FOCUS_PARENT);
    {
        Window holder = make(WindowConfig{});
        ASSERT_TRUE(holder.take_focus().has_value());
        // At this second call the focus is already on the window itself. Recording that would lose
        // the owner and make the window give the focus back to itself.
        ASSERT_TRUE(holder.take_focus().has_value());
        Window moved = std::move(holder);
        // The move takes the record along, so the moved-from window gives nothing back when it is
        // released.
        EXPECT_EQ(taken_over(holder), std::nullopt);
        EXPECT_EQ(taken_over(moved), (InputFocus{owner, XCB_INPUT_FOCUS_PARENT}));
        sync_toolkit();
        ASSERT_EQ(client->focus(), moved.id());
    }
    sync_toolkit();
    auto focus = input_focus(*conn);
    ASSERT_TRUE(focus.has_value());
    // The comparison includes the revert-to value, so restoring the right window with another one
    // would fail.
    EXPECT_EQ(*focus, (InputFocus{owner, XCB_INPUT_FOCUS_PARENT}));
}

TEST_F(WindowTest, GrabSucceedsAndBlocksOtherClientsUntilReleased) {
    Window w = make(WindowConfig{});
    // Ten attempts at most with 50 ms between them. The keyboard is free here, so the first one
    // should do.
    ASSERT_TRUE(w.grab_keyboard_with_retry(10, 50).has_value());
    // The server refuses a grab while another client holds the keyboard, so a refusal here proves
    // that the toolkit has it.
    EXPECT_FALSE(client->grab_keyboard());
    // The keyboard is free as soon as the ungrab returns.
    ASSERT_TRUE(w.ungrab_keyboard().has_value());
    EXPECT_TRUE(client->grab_keyboard());
    client->ungrab_keyboard();
}

TEST_F(WindowTest, GrabFailsAfterEveryAttemptWhileAnotherClientHoldsTheKeyboard) {
    Window w = make(WindowConfig{});
    ASSERT_TRUE(client->grab_keyboard());
    // A steady clock is not affected by changes of the system time. Only a lower bound is checked
    // below, because a busy machine can stretch the pauses.
    const auto start = std::chrono::steady_clock::now();
    auto grabbed = w.grab_keyboard_with_retry(4, 20);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(grabbed.has_value());
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::KeyboardGrabFailed);
    EXPECT_EQ(grabbed.error().message(), "failed to grab keyboard");
    EXPECT_EQ(logs().count("vorntk_x11::window", spdlog::level::debug, "Keyboard grab attempt"),
              4U);
    // Three pauses between four attempts, none after the last.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    client->ungrab_keyboard();
}

TEST_F(WindowTest, GrabSucceedsOnTheThirdAttemptOnceTheHolderLetsGo) {
    Window w = make(WindowConfig{});
    ASSERT_TRUE(client->grab_keyboard());
    int failures = 0;
    // The other client lets go as soon as the second attempt has been refused.
    logs().set_hook([&](const quorle_testing::LogLine& line) {
        if (line.message.find("Keyboard grab attempt") == std::string::npos) return;
        // The hook runs while the refusal is being logged, between two attempts, so the keyboard
        // is free before the third request goes out. That request succeeds and logs nothing, which
        // leaves the count at 2.
        if (++failures == 2) client->ungrab_keyboard();
    });
    auto grabbed = w.grab_keyboard_with_retry(10, 5);
    // The hook refers to the local counter and must be removed before that goes out of scope.
    logs().set_hook({});
    EXPECT_TRUE(grabbed.has_value());
    EXPECT_EQ(failures, 2);
    EXPECT_FALSE(client->grab_keyboard());
}

TEST_F(WindowTest, AStartedGrabHoldsTheKeyboardOnceFinished) {
    Window w = make(WindowConfig{});
    // This only sends the request. The answer is read by finish_keyboard_grab, which takes the
    // pending request over and repeats it if it was refused.
    auto pending = w.start_keyboard_grab();
    ASSERT_TRUE(pending.has_value());
    // Other requests may go out before the answer is read.
    ASSERT_TRUE(w.focus().has_value());
    ASSERT_TRUE(w.finish_keyboard_grab(std::move(*pending), 10, 50).has_value());
    EXPECT_FALSE(client->grab_keyboard());
    ASSERT_TRUE(w.ungrab_keyboard().has_value());
    sync_toolkit();
    EXPECT_TRUE(client->grab_keyboard());
    client->ungrab_keyboard();
}

TEST_F(WindowTest, AStartedGrabIsRetriedWhileAnotherClientHoldsTheKeyboard) {
    Window w = make(WindowConfig{});
    ASSERT_TRUE(client->grab_keyboard());
    auto pending = w.start_keyboard_grab();
    ASSERT_TRUE(pending.has_value());
    // Three attempts in all, 1 ms apart, none of which can succeed, as `client` keeps the keyboard
    // throughout.
    auto grabbed = w.finish_keyboard_grab(std::move(*pending), 3, 1);
    ASSERT_FALSE(grabbed.has_value());
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::KeyboardGrabFailed);
    // The pending request counts as the first of the three attempts.
    EXPECT_EQ(logs().count("vorntk_x11::window", spdlog::level::debug, "Keyboard grab attempt"),
              3U);
    client->ungrab_keyboard();
}

// Within a budget, the grab is asked for every interval for as long as the budget lasts: far
// more often than a few times, and it gets the keyboard as soon as the holder lets go.
TEST_F(WindowTest, AGrabWithinABudgetIsRetriedUntilTheHolderLetsGo) {
    Window w = make(WindowConfig{});
    ASSERT_TRUE(client->grab_keyboard());
    int failures = 0;
    logs().set_hook([&](const quorle_testing::LogLine& line) {
        if (line.message.find("Keyboard grab attempt") == std::string::npos) return;
        // The twelfth refusal frees the keyboard, so the thirteenth request succeeds. A limit on
        // the number of attempts below 13 would fail this test.
        if (++failures == 12) client->ungrab_keyboard();
    });
    auto pending = w.start_keyboard_grab();
    ASSERT_TRUE(pending.has_value());
    // The 30 seconds are only an upper limit: the call returns as soon as the grab succeeds, here
    // after some 12 pauses of 1 ms.
    auto grabbed = w.finish_keyboard_grab_within(std::move(*pending), std::chrono::seconds(30),
                                                 std::chrono::milliseconds(1));
    logs().set_hook({});
    EXPECT_TRUE(grabbed.has_value());
    EXPECT_EQ(failures, 12);
    // Attempts within a budget are logged at trace level, whereas those with a fixed number of
    // attempts are logged at debug level.
    EXPECT_EQ(logs().count("vorntk_x11::window", spdlog::level::trace, "Keyboard grab attempt"),
              12U);
    EXPECT_FALSE(client->grab_keyboard());
}

TEST_F(WindowTest, AGrabWithinABudgetFailsOnceTheBudgetIsSpent) {
    Window w = make(WindowConfig{});
    ASSERT_TRUE(client->grab_keyboard());
    // Taken before the request is sent, so the measured time covers the whole budget wherever its
    // clock starts.
    const auto start = std::chrono::steady_clock::now();
    auto pending = w.start_keyboard_grab();
    ASSERT_TRUE(pending.has_value());
    auto grabbed = w.finish_keyboard_grab_within(std::move(*pending), std::chrono::milliseconds(60),
                                                 std::chrono::milliseconds(1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(grabbed.has_value());
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::KeyboardGrabFailed);
    EXPECT_EQ(grabbed.error().message(), "failed to grab keyboard");
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    // How many attempts fit into 60 ms depends on the machine. The number is therefore taken from
    // the log and compared with the one in the closing debug line.
    const auto attempts =
        logs().count("vorntk_x11::window", spdlog::level::trace, "Keyboard grab attempt");
    EXPECT_EQ(logs().count(
                  "vorntk_x11::window", spdlog::level::debug,
                  "Keyboard still held elsewhere after " + std::to_string(attempts) + " attempts"),
              1U);
    client->ungrab_keyboard();
}

TEST_F(WindowTest, AnUnfinishedGrabLeavesTheConnectionUsable) {
    Window w = make(WindowConfig{});
    {
        auto pending = w.start_keyboard_grab();
        ASSERT_TRUE(pending.has_value());
    }  // released unread: its reply is discarded when it arrives
    // The server may already have granted the abandoned request. A client that holds the keyboard
    // can grab it again, so a single attempt is enough, and as grabs do not nest, one ungrab
    // releases it.
    ASSERT_TRUE(w.grab_keyboard_with_retry(1, 1).has_value());
    ASSERT_TRUE(w.ungrab_keyboard().has_value());
    sync_toolkit();
}

TEST_F(WindowTest, ZeroAttemptsFailWithoutAGrabRequest) {
    Window w = make(WindowConfig{});
    // Zero attempts end in the same error as a series of refusals, so callers need no special case
    // for it.
    auto grabbed = w.grab_keyboard_with_retry(0, 1000);
    ASSERT_FALSE(grabbed.has_value());
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::KeyboardGrabFailed);
    // Had a request gone out it would have succeeded: the keyboard is free.
    EXPECT_TRUE(client->grab_keyboard());
    client->ungrab_keyboard();
}

// The pointer is asked for once, on the root window before the window is viewable or on the
// window itself, and the answer read later: held elsewhere, it is refused; asked for again by
// the holder, the grab moves; released, it is free again.
TEST_F(WindowTest, APointerGrabIsAnsweredLaterAndRefusedWhileHeldElsewhere) {
    Window w = make(WindowConfig{});
    // The root window is always viewable, so the pointer can be grabbed on it before the toolkit's
    // own window is shown.
    auto on_root = Window::start_pointer_grab(*conn, conn->root());
    ASSERT_TRUE(on_root.has_value());
    ASSERT_TRUE(Window::finish_pointer_grab(std::move(*on_root)).has_value());
    EXPECT_FALSE(client->grab_pointer());
    // Grabbing again from the same connection is allowed and moves the grab to the window without
    // freeing the pointer in between.
    auto moved = Window::start_pointer_grab(*conn, w.id());
    ASSERT_TRUE(moved.has_value());
    ASSERT_TRUE(Window::finish_pointer_grab(std::move(*moved)).has_value());
    EXPECT_FALSE(client->grab_pointer());
    ASSERT_TRUE(w.ungrab_pointer().has_value());
    // Here the toolkit side is synced before the other client asks, so the release is sure to have
    // been processed.
    sync_toolkit();
    ASSERT_TRUE(client->grab_pointer());

    auto refused = Window::start_pointer_grab(*conn, conn->root());
    ASSERT_TRUE(refused.has_value());
    const auto grabbed = Window::finish_pointer_grab(std::move(*refused));
    ASSERT_FALSE(grabbed.has_value());
    // A refusal is a status in a regular reply and has its own error kind. The destroyed window
    // further down causes an X error instead, which is reported as Reply.
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::PointerGrabFailed);
    EXPECT_EQ(grabbed.error().message(), "failed to grab pointer");
    client->ungrab_pointer();

    xcb_destroy_window(client->raw(), w.id());
    client->sync();
    auto gone = Window::start_pointer_grab(*conn, w.id());
    // Starting succeeds even for a destroyed window, since the request is only sent. The error
    // appears when the answer is read.
    ASSERT_TRUE(gone.has_value());
    const auto on_nothing = Window::finish_pointer_grab(std::move(*gone));
    ASSERT_FALSE(on_nothing.has_value());
    EXPECT_EQ(on_nothing.error().kind, X11ErrorKind::Reply);
    EXPECT_NE(on_nothing.error().message().find("BadWindow"), std::string::npos)
        << on_nothing.error().message();
}

TEST_F(WindowTest, GrabOnADestroyedWindowIsAReplyError) {
    WindowConfig config;
    Window w = make(config);
    // The window is destroyed behind the toolkit's back, so `w` still carries the id of a window
    // that no longer exists.
    xcb_destroy_window(client->raw(), w.id());
    client->sync();
    auto grabbed = w.grab_keyboard_with_retry(3, 1);
    ASSERT_FALSE(grabbed.has_value());
    // Reply, and not KeyboardGrabFailed, tells a caller that the window is gone and not that
    // another client holds the keyboard.
    EXPECT_EQ(grabbed.error().kind, X11ErrorKind::Reply);
    EXPECT_NE(grabbed.error().message().find("BadWindow"), std::string::npos)
        << grabbed.error().message();
}

}  // namespace
}  // namespace vorntk_x11
