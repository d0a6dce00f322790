// Monitor detection against Xvfb's RandR: its single output, the primary output, monitors set up
// with xrandr --setmonitor and the choice among them, the whole-screen fallback when no CRTC is
// enabled, and a server without RandR.
#include <gtest/gtest.h>
#include <xcb/randr.h>

#include "quorle_testing/process.hpp"
#include "vorntk_x11/monitor.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

// Runs monitor detection against live Xvfb servers. Tests on the MonitorTest fixture use its
// shared server, with `conn` as the toolkit's connection under test and `client` as an independent
// one that prepares and reads back the server's state. Tests that redefine monitors, switch off
// CRTCs or drop the extension start a server of their own. Captured log lines serve as evidence of
// how often a detection ran and whether it fell back. The capture is installed here during static
// initialisation, before the first test runs.
const auto& kCapture = quorle_testing::LogCapture::install();

template <class T>
using Reply = XcbPtr<T>;

/// The server's RandR view, read independently of the code under test.
struct RandrState {
    Reply<xcb_randr_get_screen_resources_reply_t> resources;

    // A failed request leaves `resources` null, and both accessors below need it to be set.
    static RandrState read(const quorle_testing::XClient& c) {
        return RandrState{
            Reply<xcb_randr_get_screen_resources_reply_t>(xcb_randr_get_screen_resources_reply(
                c.raw(), xcb_randr_get_screen_resources(c.raw(), c.root()), nullptr))};
    }
    // The accessor points into the reply's own memory. Copying the range into a vector lets the
    // result outlive the reply.
    [[nodiscard]] std::vector<xcb_randr_output_t> outputs() const {
        const auto* o = xcb_randr_get_screen_resources_outputs(resources.get());
        return {o, o + xcb_randr_get_screen_resources_outputs_length(resources.get())};
    }
    [[nodiscard]] std::vector<xcb_randr_crtc_t> crtcs() const {
        const auto* o = xcb_randr_get_screen_resources_crtcs(resources.get());
        return {o, o + xcb_randr_get_screen_resources_crtcs_length(resources.get())};
    }
};

// The name in the reply is not NUL-terminated, so the string is built from pointer and length, and
// it is copied before the reply goes out of scope. `when` is the configuration timestamp of the
// resources reply that listed the output.
std::string output_name(const quorle_testing::XClient& c, xcb_randr_output_t output,
                        xcb_timestamp_t when) {
    Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c.raw(), xcb_randr_get_output_info(c.raw(), output, when), nullptr));
    const auto* name = xcb_randr_get_output_info_name(info.get());
    return {reinterpret_cast<const char*>(name),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get()))};
}

class MonitorTest : public X11Test {
  protected:
    // Each detection logs its RandR version once, so this count tells how many detections a call
    // made.
    std::size_t version_lines() const {
        return logs().count("vorntk_x11::monitor", spdlog::level::debug, "RandR version: 1.");
    }
};

TEST_F(MonitorTest, XvfbHasOneMonitorCoveringTheScreen) {
    const RandrState state = RandrState::read(*client);
    ASSERT_TRUE(state.resources);
    ASSERT_EQ(state.outputs().size(), 1U);
    // The expected name is asked from the server and not written down, so the test does not depend
    // on what Xvfb calls its output.
    const std::string name =
        output_name(*client, state.outputs()[0], state.resources->config_timestamp);

    auto monitors = detect_monitors(*conn);
    ASSERT_TRUE(monitors.has_value()) << monitors.error().message();
    ASSERT_EQ(monitors->size(), 1U);
    const Monitor& m = monitors->front();
    EXPECT_EQ(m.name, name);
    // "default" is the name of the whole-screen fallback, so this rules out that the fallback
    // produced the matching size.
    EXPECT_NE(m.name, "default");
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 0);
    EXPECT_EQ(m.width, 1920U);
    EXPECT_EQ(m.height, 1080U);
    EXPECT_FALSE(m.primary);
    EXPECT_EQ(version_lines(), 1U);
    EXPECT_EQ(logs().count("vorntk_x11::monitor", spdlog::level::warn, "No monitors"), 0U);
}

TEST_F(MonitorTest, WithoutAPrimaryOutputDetectsTwiceAndTakesTheFirst) {
    auto monitor = primary_monitor(*conn);
    ASSERT_TRUE(monitor.has_value()) << monitor.error().message();
    EXPECT_FALSE(monitor->primary);
    EXPECT_EQ(monitor->width, 1920U);
    // One call leaves two version lines: the search for a primary monitor comes up empty, and a
    // second detection supplies the first monitor of the list. Reusing the first list would change
    // this count.
    EXPECT_EQ(version_lines(), 2U);
}

TEST_F(MonitorTest, PrimaryOutputIsMarkedAndFoundInOneDetection) {
    const RandrState state = RandrState::read(*client);
    ASSERT_EQ(state.outputs().size(), 1U);
    xcb_randr_set_output_primary(client->raw(), client->root(), state.outputs()[0]);
    // The server keeps no order between requests of different connections, so the change has to be
    // processed before `conn` asks.
    client->sync();

    auto monitor = primary_monitor(*conn);
    ASSERT_TRUE(monitor.has_value()) << monitor.error().message();
    EXPECT_TRUE(monitor->primary);
    EXPECT_EQ(monitor->x, 0);
    EXPECT_EQ(monitor->width, 1920U);
    EXPECT_EQ(version_lines(), 1U);
    // Leave the shared server as it was for the tests that follow in this process.
    xcb_randr_set_output_primary(client->raw(), client->root(), XCB_NONE);
    client->sync();
}

// Monitors a user set up (one taking over Xvfb's output, one of no output, the primary) are
// the server's monitors, with their names; an index, a name and the pointer choose among them.
TEST(UserMonitors, AreDetectedByNameAndChosenAmong) {
    auto server = quorle_testing::Xvfb::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    auto client = quorle_testing::XClient::open(server->display());
    ASSERT_TRUE(client.has_value());
    // ASSERT macros return without a value, so this lambda has to return void. A failure in it
    // ends the lambda, not the test.
    const auto xrandr = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"xrandr", "-display", server->display(), "--setmonitor"});
        auto ran = quorle_testing::run_process({.argv = args}, std::chrono::seconds(60));
        ASSERT_TRUE(ran.has_value()) << ran.error();
        ASSERT_EQ(ran->exit_code, 0) << ran->err;
    };
    // The geometry is width in pixels/millimetres, x, height in pixels/millimetres, then the
    // offset: 960 pixels on 254 mm by 1080 pixels on 286 mm at 0,0.
    xrandr({"Left", "960/254x1080/286+0+0", "screen"});
    // The asterisk marks the monitor as primary and is not part of its name. Left ends at column
    // 959 and this one starts at 1000, which leaves a gap that the pointer test below uses.
    xrandr({"*Right", "900/254x1000/286+1000+80", "none"});
    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());

    auto monitors = detect_monitors(*c);
    ASSERT_TRUE(monitors.has_value()) << monitors.error().message();
    // Right comes first although its x is larger, because the primary monitor leads the list.
    EXPECT_EQ(*monitors, (std::vector<Monitor>{{"Right", 1000, 80, 900, 1000, 254, 286, true},
                                               {"Left", 0, 0, 960, 1080, 254, 286, false}}));
    const auto chosen = [&](const MonitorChoice& choice) {
        auto m = choose_monitor(*c, choice);
        EXPECT_TRUE(m.has_value()) << m.error().message();
        return m ? m->name : std::string();
    };
    EXPECT_EQ(chosen({}), "Right");
    EXPECT_EQ(chosen(MonitorChoice::at_index(1)), "Left");
    EXPECT_EQ(chosen(MonitorChoice::at_index(2)), "Right");
    EXPECT_EQ(chosen(MonitorChoice::named("Left")), "Left");
    // Names are compared with case, so "left" matches nothing and the choice falls back to the
    // primary monitor.
    EXPECT_EQ(chosen(MonitorChoice::named("left")), "Right");
    client->move_pointer(10, 10);
    client->sync();
    EXPECT_EQ(chosen({MonitorChoice::Kind::Pointer, 0, {}}), "Left");
    // Between the two no monitor holds the pointer: the primary one is taken.
    client->move_pointer(980, 10);
    client->sync();
    EXPECT_EQ(chosen({MonitorChoice::Kind::Pointer, 0, {}}), "Right");
    // No window manager names an active window: the pointer's monitor.
    client->move_pointer(10, 10);
    client->sync();
    EXPECT_EQ(chosen({MonitorChoice::Kind::Focused, 0, {}}), "Left");
}

TEST(MonitorFallback, NoEnabledCrtcGivesTheDefaultMonitor) {
    auto& logs = quorle_testing::LogCapture::install();
    // The size differs from the 1920x1080 of the shared server, so the expected monitor has to
    // come from this server's own screen.
    auto server = quorle_testing::Xvfb::start({.screen = "1280x720x24"});
    ASSERT_TRUE(server.has_value()) << server.error();
    auto client = quorle_testing::XClient::open(server->display());
    ASSERT_TRUE(client.has_value());
    const RandrState state = RandrState::read(*client);
    ASSERT_FALSE(state.crtcs().empty());
    // A configuration with no mode and no outputs switches a CRTC off. Each one has to go, since
    // one left enabled could still yield a monitor.
    for (xcb_randr_crtc_t crtc : state.crtcs()) {
        Reply<xcb_randr_set_crtc_config_reply_t> done(xcb_randr_set_crtc_config_reply(
            client->raw(),
            xcb_randr_set_crtc_config(client->raw(), crtc, XCB_CURRENT_TIME,
                                      state.resources->config_timestamp, 0, 0, XCB_NONE,
                                      XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
        // A null reply means the request failed with an X error. The status is checked as well,
        // because the server can answer and still refuse the change.
        ASSERT_TRUE(done);
        ASSERT_EQ(done->status, XCB_RANDR_SET_CONFIG_SUCCESS);
    }

    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());
    // Dropping earlier lines makes the warning count below cover this detection alone.
    logs.clear();
    auto monitors = detect_monitors(*c);
    ASSERT_TRUE(monitors.has_value()) << monitors.error().message();
    // The fallback has the screen's pixel size, a physical size of zero and the primary flag set,
    // so code that uses the millimetres has to expect 0.
    EXPECT_EQ(*monitors, (std::vector<Monitor>{{"default", 0, 0, 1280, 720, 0, 0, true}}));
    EXPECT_EQ(logs.count("vorntk_x11::monitor", spdlog::level::warn,
                         "No monitors detected via RandR, using screen dimensions"),
              1U);
    auto primary = primary_monitor(*c);
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->name, "default");
}

TEST(MonitorWithoutRandr, FailsAndLeavesTheConnectionUsable) {
    // These arguments start Xvfb with the RandR extension switched off.
    auto server = quorle_testing::Xvfb::start({.extra_args = {"-extension", "RANDR"}});
    ASSERT_TRUE(server.has_value()) << server.error();
    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());

    auto monitors = detect_monitors(*c);
    ASSERT_FALSE(monitors.has_value());
    EXPECT_EQ(monitors.error().kind, X11ErrorKind::RandRNotAvailable);
    auto primary = primary_monitor(*c);
    ASSERT_FALSE(primary.has_value());
    EXPECT_EQ(primary.error().message(), "RandR extension not available");
    // xcb shuts a connection down when a request of an absent extension is sent on it. WM_NAME is
    // a predefined atom, so this lookup succeeds as long as the connection is still alive.
    EXPECT_TRUE(c->intern_atom("WM_NAME", true).has_value());
}

}  // namespace
}  // namespace vorntk_x11
