// The shared test helpers themselves: child processes, waiting, environment scopes, the log
// capture, private Xvfb servers and the independent X client.
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/process.hpp"
#include "quorle_testing/wait.hpp"
#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb.hpp"
#include "quorle_testing/xvfb_client.hpp"

namespace quorle_testing {
namespace {

using namespace std::chrono_literals;

// Exercises the test helpers against real child processes, real X servers and this process's own
// environment. Children are described by ProcessOptions, mostly built by shell(), and run either
// in one blocking run_process call or through a Process handle that is polled, signalled and
// waited on. The X cases open client connections to servers started by the case itself or supplied
// by a fixture, then check what one side did from the other. Log capture is installed here during
// static initialisation; the logging case calls install() again and clears the record before
// counting.
const auto& kCapture = LogCapture::install();

// The script is a single argument after -c, so sh itself interprets its quotes, redirections and
// semicolons.
ProcessOptions shell(std::string script) {
    return ProcessOptions{{"sh", "-c", std::move(script)}};
}

TEST(RunProcess, CapturesStreamsAndExitStatus) {
    auto r = run_process(shell("echo out; echo err >&2; exit 3"), 10s);
    // A non-zero exit still yields a value; the error side is for a child that could not be
    // started.
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->signal, 0);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->out, "out\n");
    EXPECT_EQ(r->err, "err\n");
}

TEST(RunProcess, EnvironmentStdinAndWorkingDirectory) {
    ::setenv("QUORLE_TESTING_GONE", "present", 1);
    // The :- form prints "unset" when the variable is absent, so a value inherited from the parent
    // would show up in the output. cat copies stdin until end of file, so pwd runs only once the
    // input has been closed.
    ProcessOptions options = shell("echo \"$GREETING ${QUORLE_TESTING_GONE:-unset}\"; cat; pwd");
    options.env = {{"GREETING", "hello"}};
    options.unset_env = {"QUORLE_TESTING_GONE"};
    options.stdin_data = "fed\n";
    options.cwd = "/";
    auto r = run_process(options, 10s);
    ::unsetenv("QUORLE_TESTING_GONE");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->out, "hello unset\nfed\n/\n");
    EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, ClearedEnvironmentKeepsOnlyWhatIsGiven) {
    // env is run directly by absolute path: a shell in between could add variables such as PWD and
    // spoil the exact comparison.
    ProcessOptions options{{"/usr/bin/env"}};
    options.clear_env = true;
    options.env = {{"ONLY", "1"}};
    auto r = run_process(options, 10s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->out, "ONLY=1\n");
}

TEST(RunProcess, DeadlineKillsTheChild) {
    // exec makes sleep take over the shell's pid, so the kill hits the sleeping process itself and
    // leaves no grandchild holding the output pipes open.
    auto r = run_process(shell("exec sleep 30"), 200ms);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->signal, SIGKILL);
    // A child ended by a signal has no exit status, hence -1 beside the signal number.
    EXPECT_EQ(r->exit_code, -1);
}

TEST(RunProcess, MissingProgramIsAnError) {
    auto r = run_process(ProcessOptions{{"/nonexistent/quorle-no-such-program"}}, 1s);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("cannot start"), std::string::npos) << r.error();
    // An empty argument list names no program and is reported as an error too.
    EXPECT_FALSE(run_process(ProcessOptions{}, 1s).has_value());
}

TEST(Process, OutputIsReadableWhileTheChildRuns) {
    auto p = Process::spawn(shell("echo ready; exec sleep 30"));
    ASSERT_TRUE(p.has_value()) << p.error();
    // Output arrives some time after spawn returns, so it is polled for rather than read once.
    EXPECT_TRUE(wait_until([&] { return p->out_so_far() == "ready\n"; }, 10s));
    EXPECT_TRUE(p->running());
    p->signal(SIGTERM);
    const ProcessResult r = p->wait(10s);
    // Tells the SIGTERM sent above apart from a kill at the deadline.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_FALSE(p->running());
}

TEST(Process, WaitsForTextOnEitherStream) {
    auto p = Process::spawn(shell("echo on out; echo on err >&2; exec sleep 30"));
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_TRUE(p->wait_for_output("on out", 10s));
    EXPECT_TRUE(p->wait_for_output("on err", 10s));
    // The child is still asleep here, so this wait can end only by running out its 100 ms.
    EXPECT_FALSE(p->wait_for_output("never written", 100ms));
}

TEST(Process, ReleaseKillsARunningChild) {
    pid_t pid = -1;
    {
        auto p = Process::spawn(shell("exec sleep 30"));
        ASSERT_TRUE(p.has_value());
        pid = p->pid();
        // Ownership passes to `moved`, which is destroyed before `p` at the end of the block; the
        // child must survive the move and be released with its new owner.
        Process moved = std::move(*p);
        EXPECT_EQ(moved.pid(), pid);
    }
    // Reaped: the pid no longer names a child of ours.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(WaitUntil, ReturnsAsSoonAsTheConditionHolds) {
    int calls = 0;
    // The condition is false on calls 1 and 2 and true on call 3; the count staying at 3 shows
    // that it is not evaluated again after success.
    EXPECT_TRUE(wait_until([&] { return ++calls == 3; }, 10s, 1ms));
    EXPECT_EQ(calls, 3);
    calls = 0;
    // Never true, so the wait lasts its full 30 ms; two or more calls prove repeated polling.
    EXPECT_FALSE(wait_until([&] { return ++calls < 0; }, 30ms, 1ms));
    EXPECT_GE(calls, 2);
}

TEST(ScopedEnv, SetsUnsetsAndRestores) {
    ::setenv("QUORLE_SCOPED", "before", 1);
    {
        ScopedEnv unset("QUORLE_SCOPED", std::nullopt);
        EXPECT_EQ(std::getenv("QUORLE_SCOPED"), nullptr);
        {
            ScopedEnv set("QUORLE_SCOPED", "inner");
            EXPECT_STREQ(std::getenv("QUORLE_SCOPED"), "inner");
        }
        // The inner scope found the variable absent, so restoring means removing it again, not
        // leaving it empty.
        EXPECT_EQ(std::getenv("QUORLE_SCOPED"), nullptr);
    }
    EXPECT_STREQ(std::getenv("QUORLE_SCOPED"), "before");
    ::unsetenv("QUORLE_SCOPED");
}

TEST(LogCapture, RecordsClonedLoggersWithTheirTargets) {
    auto& capture = LogCapture::install();
    capture.clear();
    // A spdlog clone shares the sinks of the logger it is made from, so its lines reach the
    // capture under the new name.
    const auto log = spdlog::default_logger()->clone("quorle_testing::demo");
    log->debug("first {}", 1);
    log->warn("second");
    EXPECT_EQ(capture.count("quorle_testing::demo", spdlog::level::debug, "first 1"), 1U);
    EXPECT_EQ(capture.count("quorle_testing::demo", spdlog::level::warn, "second"), 1U);
    EXPECT_EQ(capture.count("quorle_testing::demo", spdlog::level::info, "second"), 0U);
    int hooked = 0;
    capture.set_hook([&](const LogLine&) { ++hooked; });
    log->info("third");
    // Removed before `hooked`, which the hook holds by reference, goes out of scope.
    capture.set_hook({});
    log->info("fourth");
    EXPECT_EQ(hooked, 1);
    // Debug, warn and two info lines: the hooked line is recorded as well.
    EXPECT_EQ(capture.lines().size(), 4U);
}

TEST(Xvfb, TwoServersRunSideBySideAndStop) {
    auto a = Xvfb::start();
    auto b = Xvfb::start({.screen = "640x480x24"});
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_NE(a->number(), b->number());
    auto ca = XClient::open(a->display());
    auto cb = XClient::open(b->display());
    ASSERT_TRUE(ca.has_value());
    ASSERT_TRUE(cb.has_value());
    EXPECT_EQ(cb->geometry(cb->root())->width, 640U);
    EXPECT_EQ(ca->geometry(ca->root())->width, 1920U);

    // Copied so that the name can still be tried after the server has stopped.
    const std::string display = b->display();
    b->stop();
    EXPECT_FALSE(XClient::open(display).has_value());
    EXPECT_TRUE(XClient::open(a->display()).has_value());
}

class SharedServer : public XvfbTest {};

TEST_F(SharedServer, ExportsDisplayForChildren) {
    EXPECT_STREQ(std::getenv("DISPLAY"), display().c_str());
    // A real X tool started as a child reaches the private server.
    auto r = run_process(ProcessOptions{{"xdotool", "getdisplaygeometry"}}, 20s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->out, "1920 1080\n");
}

TEST_F(SharedServer, ClientFindsWindowsAndReadsPixelsAndFocus) {
    auto c = XClient::open(display());
    ASSERT_TRUE(c.has_value());
    const xcb_window_t w = xcb_generate_id(c->raw());
    // X reads these in ascending order of the mask bits: background pixel first, then event mask.
    const std::uint32_t values[] = {0x00336699, XCB_EVENT_MASK_KEY_PRESS};
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c->raw())).data;
    xcb_create_window(c->raw(), XCB_COPY_FROM_PARENT, w, c->root(), 10, 20, 30, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::string title = "quorle-testing-probe";
    xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(c->raw(), w);
    // X refuses focus to a window that is not viewable, so the mapping request must come first.
    xcb_set_input_focus(c->raw(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    c->sync();

    EXPECT_EQ(c->windows_named(title), std::vector<xcb_window_t>{w});
    EXPECT_TRUE(c->viewable(w));
    EXPECT_EQ(c->focus(), w);
    auto g = c->geometry(w);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->x, 10);
    EXPECT_EQ(g->height, 40U);
    auto img = c->image(w, 0, 0, 30, 40);
    ASSERT_TRUE(img.has_value()) << img.error();
    // (29, 39) is the last pixel of the 30 by 40 window; the mask drops the byte above the 24
    // colour bits.
    EXPECT_EQ(img->pixel(29, 39) & 0xFFFFFF, 0x336699U);

    c->tap(38);
    c->sync();
    bool pressed = false;
    // The queue is drained once without waiting, so the sync before it matters. Each event is
    // heap-allocated by xcb and must be freed.
    while (auto* e = xcb_poll_for_event(c->raw())) {
        // The top bit marks events sent by another client, so it is masked off before comparing
        // types.
        if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
            pressed = reinterpret_cast<xcb_key_press_event_t*>(e)->detail == 38;
        }
        std::free(e);
    }
    EXPECT_TRUE(pressed);
    xcb_destroy_window(c->raw(), w);
    c->sync();
    EXPECT_TRUE(c->windows_named(title).empty());
}

class SharedServerClient : public XvfbClientTest {};

// The fixture's connection and xdotool reach the same server: a key xdotool types arrives at the
// fixture's focused window.
TEST_F(SharedServerClient, ConnectionAndXdotoolShareTheServer) {
    ASSERT_TRUE(x_.has_value());
    const xcb_window_t w = x_->focused_window(XCB_EVENT_MASK_KEY_PRESS);
    // The helper's assertion returns only from the helper; a failed run is recorded, but this test
    // carries on.
    xdotool({"key", "a"});
    bool pressed = false;
    // The key comes through another client's connection, so its arrival time is unknown and the
    // queue is polled.
    EXPECT_TRUE(wait_until(
        [&] {
            while (auto* e = xcb_poll_for_event(x_->raw())) {
                if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
                    // The || keeps an earlier match while the rest of the queue is emptied.
                    pressed = pressed || reinterpret_cast<xcb_key_press_event_t*>(e)->event == w;
                }
                std::free(e);
            }
            return pressed;
        },
        30s));
    xcb_destroy_window(x_->raw(), w);
    x_->sync();
}

}  // namespace
}  // namespace quorle_testing
