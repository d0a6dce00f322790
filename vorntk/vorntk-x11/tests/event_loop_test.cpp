// The event loop on a real server: XTEST key and button input, client messages from another
// connection, redraw requests, and translation of crafted events for the whole table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "vorntk_x11/event_loop.hpp"
#include "recorder.hpp"
#include "vorntk_x11/window.hpp"
#include "watchdog.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

// Installed during static initialisation, so it is in place before the first test body creates a
// connection or a loop.
const auto& kCapture = quorle_testing::LogCapture::install();

// These are X keycodes, which lie 8 above the Linux key codes: Escape is 1 there and 9 here, A is
// 30 and 38, left Shift is 42 and 50.
constexpr std::uint8_t kEscape = 9;
constexpr std::uint8_t kA = 38;
constexpr std::uint8_t kOne = 10;
constexpr std::uint8_t kShiftL = 50;
constexpr std::uint8_t kCapsLock = 66;

// Gives each test a window that already has the keyboard focus. Tests then queue input through the
// client and start a loop, which finds the events waiting.
class EventLoopTest : public X11Test {
  protected:
    void SetUp() override {
        X11Test::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the code below would go on to use a connection that may not exist.
        if (HasFatalFailure()) return;
        // The window gets its own share of the connection, and the fixture keeps conn for its own
        // checks.
        auto w = Window::create(conn->clone(), WindowConfig{});
        ASSERT_TRUE(w.has_value()) << w.error().message();
        window.emplace(std::move(*w));
        // The server sends key events to the focused window, so without this step typed keys would
        // not reach the loop.
        ASSERT_TRUE(window->focus().has_value());
        // The server keeps no order between two connections. This round trip makes sure it has
        // handled the window and focus requests before the client sends any input.
        sync_toolkit();
    }

    /// Runs a fresh loop until the recorder quits; the watchdog guards against a hang.
    void run_loop(Recorder& recorder, bool continuous = false) {
        auto loop = EventLoop::create(*window, 60, continuous);
        ASSERT_TRUE(loop.has_value());
        // Has to be running before run(), which blocks this thread until the loop ends.
        Watchdog watchdog(display(), window->id());
        auto result = loop->run(recorder);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        EXPECT_FALSE(watchdog.fired()) << "the loop did not end by itself";
        // However the loop ended, it must no longer call itself running; EndedLoopReturnsAtOnce
        // builds on that.
        EXPECT_FALSE(loop->running());
    }

    // Optional because it can be built only once SetUp has a connection. As a member of the
    // derived fixture it is destroyed before the members of X11Test.
    std::optional<Window> window;
};

TEST_F(EventLoopTest, CreateTakesFpsAndWindow) {
    // With this loop there are three holders of the connection, as the last check counts: the
    // fixture's handle, the window's clone and the loop's share.
    auto loop = EventLoop::create(*window, 60, false);
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(loop->window(), window->id());
    EXPECT_EQ(loop->fps(), 60U);
    EXPECT_FALSE(loop->continuous());
    EXPECT_TRUE(loop->running());
    // A new loop starts with a redraw pending, before any event has come in.
    EXPECT_TRUE(loop->needs_redraw());
    // One second is 1000000000 ns; divided by 60 that is 16666666.67, and the fraction is cut off.
    EXPECT_EQ(loop->frame_duration(), std::chrono::nanoseconds(16666666));
    EXPECT_EQ(loop->atoms(), window->atoms());
    // The loop holds its own share of the window's connection.
    EXPECT_EQ(conn->use_count(), 3);
}

struct TypingRow {
    const char* label;
    std::vector<std::uint8_t> held;  ///< keys held down around the tapped one
    bool caps_lock;
    std::uint8_t keycode;
    Key expected;
};

// Lets GoogleTest name the row by its label in failure output.
void PrintTo(const TypingRow& row, std::ostream* os) {
    *os << row.label;
}

class TypedKeys : public EventLoopTest, public ::testing::WithParamInterface<TypingRow> {};

// All input is queued before the loop exists, and the window's connection holds it until run()
// reads it. For "shift_caps_a" the order is: tap Caps Lock, press Shift, tap A, release Shift, tap
// Caps Lock, tap Escape.
TEST_P(TypedKeys, TranslatesRealKeyPresses) {
    const TypingRow& row = GetParam();
    if (row.caps_lock) client->tap(kCapsLock);
    for (auto k : row.held) client->key(k, true);
    client->tap(row.keycode);
    for (auto k : row.held) client->key(k, false);
    // The second tap turns the lock off again. Caps Lock is state of the server, not of this
    // test's connection, and would otherwise still be on afterwards.
    if (row.caps_lock) client->tap(kCapsLock);
    // The Escape press makes the recorder quit. It is typed last so that everything before it is
    // delivered first.
    client->tap(kEscape);
    client->sync();

    Recorder recorder;
    run_loop(recorder);
    const std::vector<KeyEvent> events = recorder.key_events();
    ASSERT_FALSE(events.empty());
    std::vector<KeyEvent> presses;
    std::vector<KeyEvent> releases;
    for (const KeyEvent& k : events) {
        // Leaves out the Shift, Caps Lock and Escape events, so that the counts below concern the
        // tapped key alone.
        if (k.keycode != row.keycode) continue;
        (k.pressed ? presses : releases).push_back(k);
    }
    ASSERT_EQ(presses.size(), 1U);
    ASSERT_EQ(releases.size(), 1U);
    EXPECT_EQ(presses[0].key, row.expected);
    // The held keys are let go after the tap, so the release happens under the same modifiers as
    // the press and must give the same key.
    EXPECT_EQ(releases[0].key, row.expected);
    EXPECT_EQ(presses[0].modifiers.caps_lock, row.caps_lock);
    // Works because Shift is the only key that the rows hold down; a row holding some other key
    // would need its own expectation.
    EXPECT_EQ(presses[0].modifiers.shift, !row.held.empty());
    const KeyEvent& last = events.back();
    EXPECT_EQ(last.key, Key::named(KeyKind::Escape));
    // The loop ends on the press, so the release of Escape is not delivered.
    EXPECT_TRUE(last.pressed);
}

// Shift and Caps Lock cancel each other for letters, giving 'a'. Caps Lock leaves digits alone, so
// 1 stays '1', while Shift turns it into '!'. Space has a named key and not a character, and left
// Ctrl, which has neither, comes back as unknown with its keycode.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypedKeys,
    ::testing::Values(TypingRow{"a", {}, false, kA, Key::from_char(U'a')},
                      TypingRow{"shift_a", {kShiftL}, false, kA, Key::from_char(U'A')},
                      TypingRow{"caps_a", {}, true, kA, Key::from_char(U'A')},
                      TypingRow{"shift_caps_a", {kShiftL}, true, kA, Key::from_char(U'a')},
                      TypingRow{"caps_1", {}, true, kOne, Key::from_char(U'1')},
                      TypingRow{"shift_1", {kShiftL}, false, kOne, Key::from_char(U'!')},
                      TypingRow{"space", {}, false, 65, Key::named(KeyKind::Space)},
                      TypingRow{"left_ctrl", {}, false, 37, Key::unknown(37)}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(EventLoopTest, BurstOfKeysIsDeliveredInOrderEachFollowedByARender) {
    // The doubled 32 checks that two equal presses in a row stay two events.
    const std::vector<std::uint8_t> word = {42, 32, 32, 58, 40};  // g o o m d
    for (auto k : word) client->tap(k);
    client->tap(kEscape);
    client->sync();
    Recorder recorder;
    run_loop(recorder);
    std::string typed;
    for (const auto& e : recorder.entries) {
        // Releases are skipped, since they need not be followed by a render.
        if (e.event.kind != EventKind::Key || !e.event.key.pressed) continue;
        EXPECT_TRUE(e.rendered);
        // Escape is a press too but not a character, so it is checked for its render and stays out
        // of the typed text. The other letters are plain ASCII, so the cast to char loses nothing.
        if (e.event.key.key.kind == KeyKind::Char) {
            typed.push_back(static_cast<char>(e.event.key.key.character));
        }
    }
    EXPECT_EQ(typed, "goomd");
}

TEST_F(EventLoopTest, RedrawsFollowPressesExposeAndResizeButNotReleases) {
    client->tap(kA);
    const std::uint32_t size[] = {500, 350};
    xcb_configure_window(client->raw(), window->id(),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    // Makes the server handle the key and the new size before the close message goes out, so that
    // the close comes last in the queue.
    client->sync();
    client->send_protocol_message(window->id(), "WM_DELETE_WINDOW");
    client->sync();

    Recorder recorder;
    run_loop(recorder);
    // Mapping the window exposed it.
    ASSERT_FALSE(recorder.of_kind(EventKind::Expose).empty());
    for (const auto& e : recorder.of_kind(EventKind::Expose)) EXPECT_TRUE(e.rendered);
    auto resizes = recorder.of_kind(EventKind::Resize);
    // The resize must be reported once, with the new size; no other size change may show up as a
    // resize.
    ASSERT_EQ(resizes.size(), 1U);
    EXPECT_EQ(resizes[0].event.width, 500U);
    EXPECT_EQ(resizes[0].event.height, 350U);
    EXPECT_TRUE(resizes[0].rendered);
    for (const auto& e : recorder.of_kind(EventKind::Key)) {
        // Within one tap the press must be rendered and the release must not.
        EXPECT_EQ(e.rendered, e.event.key.pressed) << "pressed " << e.event.key.pressed;
    }
    auto closes = recorder.of_kind(EventKind::CloseRequested);
    ASSERT_EQ(closes.size(), 1U);
    // The close request ends the loop and is not followed by another render.
    EXPECT_FALSE(closes[0].rendered);
    EXPECT_EQ(recorder.entries.back().event.kind, EventKind::CloseRequested);
}

TEST_F(EventLoopTest, ContinuousRendersAfterEveryEventAndRenderFailuresAreIgnored) {
    client->tap(kA);
    client->tap(kEscape);
    client->sync();
    Recorder recorder;
    // Makes the recorder's renders report failure. run_loop still expects a successful end, so a
    // failed render must not stop the loop or turn into its result.
    recorder.render_succeeds = false;
    run_loop(recorder, true);
    // The press and release of A and the press of Escape give three entries; the others come from
    // putting the window on screen and focusing it.
    ASSERT_GE(recorder.entries.size(), 5U);
    for (const auto& e : recorder.entries) EXPECT_TRUE(e.rendered);
    // One render per entry, with no extra and no skipped one, even though each render reported
    // failure.
    EXPECT_EQ(recorder.renders, static_cast<int>(recorder.entries.size()));
}

/// A recorder that also watches a pipe: each readiness reads at most `bite` bytes (0: reads
/// nothing, so the pipe stays readable), and each frame call notes what had been read by then.
class PipeRecorder : public Recorder {
  public:
    PipeRecorder(int fd, std::size_t bite) : fd_(fd), bite_(bite) {}

    // A pipe whose write end is closed stays readable for ever. Returning -1 once the end is seen
    // takes it out of the watch, so that the loop does not keep calling on_fd_ready.
    int watched_fd() const override { return at_end ? -1 : fd_; }
    void on_fd_ready() override {
        // The counter goes up before the test, so the callback runs in the first call and in no
        // later one, even when the bite is 0 and nothing is read.
        if (++ready_calls == 1 && on_first_ready) on_first_ready();
        if (bite_ == 0) return;
        char buffer[64];
        // The smaller of bite and buffer limits the read, so a large bite cannot overrun the 64
        // bytes.
        const ssize_t n = ::read(fd_, buffer, std::min(bite_, sizeof buffer));
        if (n > 0) {
            read.append(buffer, static_cast<std::size_t>(n));
        } else {
            // Reached when read returns 0 at the end of the pipe, and also when it fails, so an
            // error ends the watching as well.
            at_end = true;
        }
    }
    // Stores a copy of all text read so far, which lets a test see what each frame could have
    // drawn.
    bool on_frame() override {
        frames.push_back(read);
        // Quits once the pipe has been read to its end and a frame has seen everything.
        if (at_end) quit = true;
        return false;
    }

    // Inside the class this member hides the system call of the same name, which is why the call
    // is written ::read.
    std::string read;
    std::vector<std::string> frames;
    int ready_calls = 0;
    bool at_end = false;
    /// Runs inside the first readiness call, while the loop is already watching.
    std::function<void()> on_first_ready;

  private:
    // Borrowed: the test that made the pipe closes it after the loop has ended.
    int fd_;
    std::size_t bite_;
};

TEST_F(EventLoopTest, AWatchedDescriptorIsReadInBitesAndEachFrameSeesWhatArrived) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string sent = "one\ntwo\nthree and more than one bite\n";
    // The text is far smaller than a pipe's buffer, so the write finishes although nobody is
    // reading yet. Closing the write end right after it is what lets the reader reach the end.
    ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::close(fds[1]);
    // The text has 37 bytes, so bites of five make seven full reads and one of two bytes. One more
    // call reads 0 and finds the end, which makes nine calls; the formula below gives (37 + 4) / 5
    // + 1 = 9.
    PipeRecorder recorder(fds[0], 5);
    run_loop(recorder);
    ::close(fds[0]);
    EXPECT_EQ(recorder.read, sent);
    // Bites of five bytes, then the end: one readiness call each.
    EXPECT_EQ(recorder.ready_calls, static_cast<int>((sent.size() + 4) / 5) + 1);
    ASSERT_FALSE(recorder.frames.empty());
    // The last frame has to come after the last read, otherwise the tail of the text would never
    // be drawn.
    EXPECT_EQ(recorder.frames.back(), sent);
}

TEST_F(EventLoopTest, KeysAreDeliveredWhileAWatchedDescriptorStaysReadable) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // The handler never reads, so the descriptor is ready on every pass of the loop; the keys
    // are typed once the loop has seen it ready.
    PipeRecorder recorder(fds[0], 0);
    // Runs on the loop's own thread from within on_fd_ready. The sync makes the server handle the
    // taps before the loop goes on.
    recorder.on_first_ready = [&] {
        client->tap(kA);
        client->tap(kEscape);
        client->sync();
    };
    run_loop(recorder);
    ::close(fds[0]);
    ::close(fds[1]);
    const auto keys = recorder.key_events();
    ASSERT_FALSE(keys.empty());
    // The A press has to get through although the pipe is ready on each pass; a loop that served
    // the descriptor first and started over would never reach it.
    EXPECT_EQ(keys.front().key, Key::from_char(U'a'));
    EXPECT_TRUE(recorder.quit);
    EXPECT_GT(recorder.ready_calls, 0);
}

/// A recorder with an interrupt descriptor (a pipe standing in for a signal descriptor): each
/// interrupt reads one byte; the first `ignored` interrupts send another byte and carry on, the
/// next one asks to quit.
class InterruptRecorder : public Recorder {
  public:
    InterruptRecorder(int read_fd, int write_fd, int ignored)
        : read_fd_(read_fd), write_fd_(write_fd), ignored_(ignored) {}

    int interrupt_fd() const override { return read_fd_; }
    void on_interrupt() override {
        char byte = 0;
        // Reads a single byte per call, so each byte written to the pipe counts as one interrupt.
        ASSERT_EQ(::read(read_fd_, &byte, 1), 1);
        // With ignored_ at 2, calls one and two get past this test and the third quits. With 0,
        // the first call quits.
        if (++interrupts > ignored_) {
            quit = true;
            return;
        }
        // Makes the pipe readable again, so a loop that carries on correctly gets the next
        // interrupt without outside help.
        ASSERT_EQ(::write(write_fd_, "i", 1), 1);
    }

    int interrupts = 0;

  private:
    // Both descriptors are borrowed; the test closes them.
    int read_fd_;
    int write_fd_;
    int ignored_;
};

// An interrupt that arrived before the loop started ends it once the handler asks to, without
// a key; one the handler lets pass leaves the loop running.
TEST_F(EventLoopTest, AnInterruptEndsTheLoopWhenTheHandlerAsksToQuit) {
    // Zero ends the loop at the first interrupt, after one call. Two checks that the loop survives
    // interrupts that are let pass, and ends after three calls.
    for (const int ignored : {0, 2}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Written before the loop starts, so the interrupt is already waiting at the first pass.
        ASSERT_EQ(::write(fds[1], "i", 1), 1);
        InterruptRecorder recorder(fds[0], fds[1], ignored);
        run_loop(recorder);
        ::close(fds[0]);
        ::close(fds[1]);
        EXPECT_TRUE(recorder.quit);
        EXPECT_EQ(recorder.interrupts, ignored + 1);
        // No key was typed, so the interrupt alone must have ended the loop.
        EXPECT_TRUE(recorder.key_events().empty());
        EXPECT_TRUE(recorder.of_kind(EventKind::CloseRequested).empty())
            << "the watchdog ended the loop";
    }
}

// A handler whose worker reports through a pipe: the first frame starts the work, whose
// result, taken when the pipe is readable, asks for a redraw, and that redraw ends the loop.
class WorkerRecorder : public Recorder {
  public:
    WorkerRecorder(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}

    int worker_fd() const override { return read_fd_; }
    bool on_worker_ready() override {
        char byte = 0;
        // A fatal assertion returns without a value and does not compile in a function returning
        // bool, so the checks in this class are EXPECT ones.
        EXPECT_EQ(::read(read_fd_, &byte, 1), 1);
        ++results;
        return true;
    }
    bool on_render() override {
        // The base class counts the render, so renders is 1 in the first call and the test below
        // depends on this call coming first.
        Recorder::on_render();
        if (renders == 1) {
            // Plays the part of the worker: the byte in the pipe is its finished result, written
            // on the loop's own thread.
            EXPECT_EQ(::write(write_fd_, "r", 1), 1);
        } else {
            quit = true;
        }
        return true;
    }

    int results = 0;

  private:
    int read_fd_;
    int write_fd_;
};

TEST_F(EventLoopTest, AWorkersResultIsTakenWhenItArrivesAndDrawn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    WorkerRecorder recorder(fds[0], fds[1]);
    run_loop(recorder);
    ::close(fds[0]);
    ::close(fds[1]);
    // The expected course is render one, result, render two, quit. One result with two renders
    // shows that the result was taken once and led to exactly one more frame.
    EXPECT_EQ(recorder.results, 1);
    EXPECT_EQ(recorder.renders, 2);
    EXPECT_TRUE(recorder.of_kind(EventKind::CloseRequested).empty())
        << "the watchdog ended the loop";
}

TEST_F(EventLoopTest, TakeFocusIsDroppedDeleteWindowCloses) {
    // Sent ahead of the close message, so the loop meets it while still running and has to pass
    // over it.
    client->send_protocol_message(window->id(), "WM_TAKE_FOCUS");
    client->send_protocol_message(window->id(), "WM_DELETE_WINDOW");
    client->sync();
    Recorder recorder;
    run_loop(recorder);
    EXPECT_EQ(recorder.of_kind(EventKind::CloseRequested).size(), 1U);
    EXPECT_EQ(recorder.entries.back().event.kind, EventKind::CloseRequested);
}

TEST_F(EventLoopTest, EventsForAnotherWindowAreDropped) {
    // Both windows use the same connection, so their events arrive in one queue and the loop has
    // to sort them by window.
    auto other = Window::create(conn->clone(), WindowConfig{.position = std::pair{0, 0}});
    ASSERT_TRUE(other.has_value());
    // Moves the keyboard focus away from the loop's window, so the key typed below is reported for
    // the other one.
    ASSERT_TRUE(other->focus().has_value());
    sync_toolkit();
    client->tap(kA);  // goes to the other window, which selected key events on this connection
    client->sync();
    // Queued before the message to the loop's own window, so the loop reads this one first.
    client->send_protocol_message(other->id(), "WM_DELETE_WINDOW");
    client->send_protocol_message(window->id(), "WM_DELETE_WINDOW");
    client->sync();
    Recorder recorder;
    run_loop(recorder);
    EXPECT_TRUE(recorder.key_events().empty());
    EXPECT_EQ(recorder.of_kind(EventKind::CloseRequested).size(), 1U);
}

TEST_F(EventLoopTest, PointerButtonsAndWheel) {
    // The window is centred: (760, 390) to (1160, 690).
    client->move_pointer(800, 400);
    // The pointer is at (800, 400) on the screen and the window's corner at (760, 390), which
    // gives the (40, 10) expected below.
    client->button(1, true);
    client->button(1, false);
    // Buttons 4 to 7 are the X wheel: 4 scrolls up and 7 to the right. Each step comes as a press
    // and a release.
    client->button(4, true);
    client->button(4, false);
    client->button(7, true);
    client->button(7, false);
    client->button(8, true);
    client->button(8, false);
    client->sync();
    client->send_protocol_message(window->id(), "WM_DELETE_WINDOW");
    client->sync();
    Recorder recorder;
    run_loop(recorder);

    auto presses = recorder.of_kind(EventKind::ButtonPress);
    auto releases = recorder.of_kind(EventKind::ButtonRelease);
    auto scrolls = recorder.of_kind(EventKind::Scroll);
    // Buttons 1 and 8 make the two presses and two releases. The wheel buttons appear as two
    // scrolls and not four, because their releases give no event.
    ASSERT_EQ(presses.size(), 2U);
    ASSERT_EQ(releases.size(), 2U);
    ASSERT_EQ(scrolls.size(), 2U);
    EXPECT_EQ(presses[0].event.mouse,
              (MouseEvent{40, 10, MouseButton{MouseButtonKind::Left, 0}, Modifiers{}}));
    EXPECT_EQ(presses[1].event.mouse.button, (MouseButton{MouseButtonKind::Back, 0}));
    EXPECT_EQ(releases[0].event.mouse.button, (MouseButton{MouseButtonKind::Left, 0}));
    // Button 1 is held while it is released.
    EXPECT_EQ(releases[0].event.mouse.x, 40);
    EXPECT_EQ(scrolls[0].event.scroll, (ScrollEvent{40, 10, 0, -1, Modifiers{}}));
    EXPECT_EQ(scrolls[1].event.scroll, (ScrollEvent{40, 10, 1, 0, Modifiers{}}));
    // Moving the pointer into the window reports the entry before any button is pressed.
    ASSERT_FALSE(recorder.of_kind(EventKind::MouseEnter).empty());
}

TEST_F(EventLoopTest, ProtocolErrorsAreLogged) {
    // A request without a reply on the loop's connection, about a window that does not exist.
    xcb_map_window(conn->raw(), window->id() + 1000);
    // The round trip puts the error in the connection's queue before the key arrives.
    sync_toolkit();
    // Ends the loop after the error has been read, as the error is already in the queue.
    client->tap(kEscape);
    client->sync();

    Recorder recorder;
    run_loop(recorder);
    // The kind, the error code 3 and the request 8.0 must all be in the text: 8 is the major
    // opcode of MapWindow, and 0 the minor one, which core requests do not use. The error is
    // logged and the loop still ends normally.
    EXPECT_EQ(logs().count("vorntk_x11::event_loop", spdlog::level::warn,
                           "X error: BadWindow (error 3) for request 8.0"),
              1U);
}

TEST_F(EventLoopTest, EndedLoopReturnsAtOnce) {
    client->tap(kEscape);
    client->sync();
    // Made here and not through run_loop, because the same loop has to be run twice.
    auto loop = EventLoop::create(*window, 60, false);
    ASSERT_TRUE(loop.has_value());
    Recorder recorder;
    ASSERT_TRUE(loop->run(recorder).has_value());
    const auto delivered = recorder.entries.size();
    // Leaves new input waiting, so the second run has something that it could deliver by mistake.
    client->tap(kA);
    client->sync();
    EXPECT_TRUE(loop->run(recorder).has_value());
    // The same number of entries means that the second run delivered nothing.
    EXPECT_EQ(recorder.entries.size(), delivered);
}

// Has its own server, which it stops. The window and the loop are made while the server still
// answers, so the failure has to come from run() itself.
TEST(EventLoopLost, ServerGoneEndsTheLoopWithAConnectionError) {
    auto server = quorle_testing::Xvfb::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());
    auto w = Window::create(c->clone(), WindowConfig{});
    ASSERT_TRUE(w.has_value());
    auto loop = EventLoop::create(*w, 60, false);
    ASSERT_TRUE(loop.has_value());
    server->stop();
    Recorder recorder;
    auto result = loop->run(recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, X11ErrorKind::Connection);
}

// Translation of crafted events: the whole table, and the window filter.

class TranslateTest : public EventLoopTest {
  protected:
    // The loop is created but not run, so tests can hand events to translate_event one at a time.
    void SetUp() override {
        EventLoopTest::SetUp();
        if (HasFatalFailure()) return;
        auto l = EventLoop::create(*window, 60, false);
        ASSERT_TRUE(l.has_value());
        loop.emplace(std::move(*l));
    }

    template <class T>
    std::optional<Event> translate(const T& event) {
        // X events of every kind start with the response_type byte, which tells what the rest
        // holds. That is why each crafted struct can be passed as a generic event, as XCB itself
        // delivers them.
        return loop->translate_event(*reinterpret_cast<const xcb_generic_event_t*>(&event));
    }

    // Serves presses and releases alike, since XCB uses one struct for both and type tells them
    // apart. state is the X modifier mask: 1 for Shift, 4 for Control, 8 for Mod1.
    xcb_key_press_event_t key(std::uint8_t type, xcb_window_t w, std::uint8_t code,
                              std::uint16_t state) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.event = w;
        e.detail = code;
        e.state = state;
        return e;
    }
    xcb_button_press_event_t button(std::uint8_t type, xcb_window_t w, std::uint8_t b) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.event = w;
        e.detail = b;
        // A negative x is valid: during a grab the pointer can be left of the window. State 4 is
        // Control, so every button event made here is expected with ctrl set.
        e.event_x = -5;
        e.event_y = 300;
        e.state = 4;
        return e;
    }
    /// A ConfigureNotify reported to the loop's window about window `w`.
    xcb_configure_notify_event_t configure(xcb_window_t w, std::int16_t x, std::int16_t y,
                                           std::uint16_t width, std::uint16_t height) {
        xcb_configure_notify_event_t e{};
        e.response_type = XCB_CONFIGURE_NOTIFY;
        // event names the window that gets the report and window the one it is about. Keeping
        // event fixed lets a test check that the loop goes by the second.
        e.event = window->id();
        e.window = w;
        e.x = x;
        e.y = y;
        e.width = width;
        e.height = height;
        return e;
    }
    // With format 32 the data is read as 32-bit words; for a WM_PROTOCOLS message the first word
    // is the atom of the protocol.
    xcb_client_message_event_t message(xcb_window_t w, xcb_atom_t type, xcb_atom_t first) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = w;
        e.format = 32;
        e.type = type;
        e.data.data32[0] = first;
        return e;
    }

    // Declared after the fixture's window and in the derived class, so it is destroyed before the
    // window it works on.
    std::optional<EventLoop> loop;
};

TEST_F(TranslateTest, KeysWithModifiers) {
    const xcb_window_t me = window->id();
    Modifiers shift_ctrl;
    shift_ctrl.shift = true;
    shift_ctrl.ctrl = true;
    // State 1 | 4 is Shift and Control. Shift makes the letter a capital, while Control is
    // reported as a modifier and does not change the character.
    EXPECT_EQ(translate(key(XCB_KEY_PRESS, me, kA, 1 | 4)),
              Event::key_event(KeyEvent{Key::from_char(U'A'), kA, shift_ctrl, true}));
    EXPECT_EQ(translate(key(XCB_KEY_RELEASE, me, kA, 0)),
              Event::key_event(KeyEvent{Key::from_char(U'a'), kA, Modifiers{}, false}));
    // Sent by another client (SendEvent bit set): translated the same way.
    EXPECT_EQ(translate(key(XCB_KEY_PRESS | 0x80, me, 9, 0)),
              Event::key_event(KeyEvent{Key::named(KeyKind::Escape), 9, Modifiers{}, true}));
}

TEST_F(TranslateTest, ButtonsWheelAndMotion) {
    const xcb_window_t me = window->id();
    Modifiers ctrl;
    ctrl.ctrl = true;
    // An empty press or release means that the translation must yield no event.
    struct Row {
        std::uint8_t button;
        std::optional<Event> press;
        std::optional<Event> release;
    };
    auto mouse = [&](MouseButton b) { return MouseEvent{-5, 300, b, ctrl}; };
    auto scroll = [&](int dx, int dy) {
        return Event::scroll_event(ScrollEvent{-5, 300, dx, dy, ctrl});
    };
    // Wheel steps come from the press alone, with negative values for up and left. Buttons that
    // have a kind of their own carry 0 as their number; button 12 has none and keeps its number
    // under Other.
    const std::vector<Row> rows = {
        {1, Event::button_press(mouse({MouseButtonKind::Left, 0})),
         Event::button_release(mouse({MouseButtonKind::Left, 0}))},
        {2, Event::button_press(mouse({MouseButtonKind::Middle, 0})),
         Event::button_release(mouse({MouseButtonKind::Middle, 0}))},
        {3, Event::button_press(mouse({MouseButtonKind::Right, 0})),
         Event::button_release(mouse({MouseButtonKind::Right, 0}))},
        {4, scroll(0, -1), std::nullopt},
        {5, scroll(0, 1), std::nullopt},
        {6, scroll(-1, 0), std::nullopt},
        {7, scroll(1, 0), std::nullopt},
        {8, Event::button_press(mouse({MouseButtonKind::Back, 0})),
         Event::button_release(mouse({MouseButtonKind::Back, 0}))},
        {9, Event::button_press(mouse({MouseButtonKind::Forward, 0})),
         Event::button_release(mouse({MouseButtonKind::Forward, 0}))},
        {12, Event::button_press(mouse({MouseButtonKind::Other, 12})),
         Event::button_release(mouse({MouseButtonKind::Other, 12}))},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(translate(button(XCB_BUTTON_PRESS, me, row.button)), row.press)
            << "button " << int{row.button};
        EXPECT_EQ(translate(button(XCB_BUTTON_RELEASE, me, row.button)), row.release)
            << "button " << int{row.button};
    }
    // The free function is checked directly too, as it takes the button struct without going
    // through a loop.
    EXPECT_EQ(mouse_event_from_x11(button(XCB_BUTTON_PRESS, me, 3)),
              mouse({MouseButtonKind::Right, 0}));

    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.event = me;
    motion.event_x = 12;
    motion.event_y = -1;
    // State 8 is Mod1, reported as alt. A motion carries no button, hence the empty optional in
    // the expected event.
    motion.state = 8;
    Modifiers alt;
    alt.alt = true;
    EXPECT_EQ(translate(motion), Event::mouse_move(MouseEvent{12, -1, std::nullopt, alt}));

    xcb_enter_notify_event_t crossing{};
    crossing.response_type = XCB_ENTER_NOTIFY;
    crossing.event = me;
    crossing.event_x = 3;
    crossing.event_y = 4;
    EXPECT_EQ(translate(crossing), Event::mouse_enter(3, 4));
    // Enter and leave share one struct, so changing the type is enough. The position is still
    // filled in but is not part of the leave event.
    crossing.response_type = XCB_LEAVE_NOTIFY;
    EXPECT_EQ(translate(crossing), Event::of(EventKind::MouseLeave));
}

// Buttons reported on the root window come from a pointer grab held there: outside the window
// they count at their place relative to it; within its bounds they came before the window was
// on screen (on screen, it takes its own clicks) and count for nothing. The place follows the
// window's ConfigureNotify.
TEST_F(TranslateTest, ButtonsReportedOnTheRootCountOutsideTheWindowOnly) {
    const xcb_window_t root = client->root();
    Modifiers ctrl;
    ctrl.ctrl = true;
    const auto on_root = [&](std::uint8_t type, std::uint8_t b, std::int16_t x, std::int16_t y) {
        xcb_button_press_event_t e = button(type, root, b);
        // For an event reported on the root window both pairs of coordinates are the same, so both
        // are set, replacing the fixed position that button() puts in.
        e.root_x = e.event_x = x;
        e.root_y = e.event_y = y;
        return translate(e);
    };
    const auto left = [&](std::int32_t x, std::int32_t y) {
        return MouseEvent{x, y, MouseButton{MouseButtonKind::Left, 0}, ctrl};
    };
    struct Row {
        const char* label;
        std::uint8_t type;
        std::uint8_t button;
        std::int16_t x, y;  ///< on the root
        std::optional<Event> event;
    };
    // The window is centred: (760, 390) to (1160, 690).
    const std::vector<Row> rows = {
        {"far away", XCB_BUTTON_PRESS, 1, 100, 50, Event::button_press(left(-660, -340))},
        {"released far away", XCB_BUTTON_RELEASE, 1, 100, 50,
         Event::button_release(left(-660, -340))},
        {"just above and left", XCB_BUTTON_PRESS, 1, 759, 389, Event::button_press(left(-1, -1))},
        {"just right", XCB_BUTTON_PRESS, 1, 1160, 500, Event::button_press(left(400, 110))},
        {"just below", XCB_BUTTON_PRESS, 1, 800, 690, Event::button_press(left(40, 300))},
        {"the wheel far away", XCB_BUTTON_PRESS, 4, 100, 50,
         Event::scroll_event(ScrollEvent{-660, -340, 0, -1, ctrl})},
        {"the wheel released", XCB_BUTTON_RELEASE, 4, 100, 50, std::nullopt},
        {"top left corner within", XCB_BUTTON_PRESS, 1, 760, 390, std::nullopt},
        {"bottom right corner within", XCB_BUTTON_PRESS, 1, 1159, 689, std::nullopt},
        {"released within", XCB_BUTTON_RELEASE, 1, 900, 500, std::nullopt},
        {"the wheel within", XCB_BUTTON_PRESS, 5, 900, 500, std::nullopt},
    };
    // The place is the root position minus the window's corner: (100, 50) minus (760, 390) is
    // (-660, -340). The right and bottom edges do not belong to the window, so x = 1160 counts as
    // outside at 400, while (1159, 689) is the last point within.
    for (const Row& row : rows) {
        EXPECT_EQ(on_root(row.type, row.button, row.x, row.y), row.event) << row.label;
    }

    // The window now covers x from 10 to 109 and y from 20 to 69. So (100, 50), outside before, is
    // within, and (800, 400), within before, is outside at (800 - 10, 400 - 20) = (790, 380).
    ASSERT_TRUE(translate(configure(window->id(), 10, 20, 100, 50)));
    EXPECT_FALSE(on_root(XCB_BUTTON_PRESS, 1, 100, 50)) << "within, once moved";
    EXPECT_EQ(on_root(XCB_BUTTON_PRESS, 1, 800, 400), Event::button_press(left(790, 380)))
        << "beside, once moved";
}

TEST_F(TranslateTest, ExposeAndConfigureMarkARedraw) {
    Recorder idle;
    // Clear the initial pending redraw by delivering one event through a finished run.
    EXPECT_TRUE(loop->needs_redraw());
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.event = window->id();
    EXPECT_EQ(translate(focus), Event::of(EventKind::FocusIn));
    focus.response_type = XCB_FOCUS_OUT;
    EXPECT_EQ(translate(focus), Event::of(EventKind::FocusOut));

    client->tap(kEscape);
    client->sync();
    // The run has to draw the pending frame and the one for the Escape press, which leaves the
    // flag clear for the Expose check.
    ASSERT_TRUE(loop->run(idle).has_value());
    EXPECT_FALSE(loop->needs_redraw());

    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = window->id();
    EXPECT_EQ(translate(expose), Event::of(EventKind::Expose));
    // Translating the event is enough to set the flag; no run is needed.
    EXPECT_TRUE(loop->needs_redraw());

    Recorder again;
    // A second loop is needed because the first has ended and would not run again to clear its
    // flag.
    auto second = EventLoop::create(*window, 60, false);
    ASSERT_TRUE(second.has_value());
    client->tap(kEscape);
    client->sync();
    ASSERT_TRUE(second->run(again).has_value());
    EXPECT_FALSE(second->needs_redraw());
    const auto resized = configure(window->id(), 0, 0, 640, 480);
    // Written out because the translate helper works on the fixture's loop and not on this one.
    // 640 by 480 differs from the window's 400 by 300, so it counts as a resize.
    EXPECT_EQ(second->translate_event(*reinterpret_cast<const xcb_generic_event_t*>(&resized)),
              Event::resize(640, 480));
    EXPECT_TRUE(second->needs_redraw());
}

TEST_F(TranslateTest, OtherWindowsErrorsAndUnknownKindsYieldNothing) {
    const xcb_window_t other = client->root();
    // Keys reported on the root window are the popup's (its grab may be there); those of a
    // window neither ours nor the root are not.
    const xcb_window_t stranger = xcb_generate_id(client->raw());
    EXPECT_FALSE(translate(key(XCB_KEY_PRESS, stranger, kA, 0)));
    EXPECT_FALSE(translate(key(XCB_KEY_RELEASE, stranger, kA, 0)));
    // The contrast to the two checks above: the same key is accepted when it is reported on the
    // root.
    EXPECT_TRUE(translate(key(XCB_KEY_PRESS, other, kA, 0)));
    EXPECT_FALSE(translate(button(XCB_BUTTON_PRESS, stranger, 1)));
    EXPECT_FALSE(translate(button(XCB_BUTTON_PRESS, stranger, 4)));
    EXPECT_FALSE(translate(button(XCB_BUTTON_RELEASE, stranger, 1)));

    // Unlike keys and buttons, motion, crossing and focus events on the root are dropped.
    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.event = other;
    EXPECT_FALSE(translate(motion));
    xcb_enter_notify_event_t crossing{};
    crossing.response_type = XCB_ENTER_NOTIFY;
    crossing.event = other;
    EXPECT_FALSE(translate(crossing));
    crossing.response_type = XCB_LEAVE_NOTIFY;
    EXPECT_FALSE(translate(crossing));
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.event = other;
    EXPECT_FALSE(translate(focus));

    const bool pending_before = loop->needs_redraw();
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = other;
    EXPECT_FALSE(translate(expose));
    // A ConfigureNotify about another window, even when reported to ours, is not ours.
    EXPECT_FALSE(translate(configure(other, 0, 0, 0, 0)));
    EXPECT_EQ(loop->needs_redraw(), pending_before);

    const Atoms& atoms = loop->atoms();
    // Each of the three rejected messages differs from the accepted one below in a single point:
    // the window, the protocol atom or the message type.
    EXPECT_FALSE(translate(message(other, atoms.wm_protocols, atoms.wm_delete_window)));
    EXPECT_FALSE(translate(message(window->id(), atoms.wm_protocols, atoms.wm_take_focus)));
    EXPECT_FALSE(translate(message(window->id(), atoms.net_wm_state, atoms.wm_delete_window)));
    EXPECT_EQ(translate(message(window->id(), atoms.wm_protocols, atoms.wm_delete_window)),
              Event::of(EventKind::CloseRequested));

    // A response type of 0 marks an error in place of an event, so it must yield nothing for the
    // handler.
    xcb_generic_error_t error{};
    error.response_type = 0;
    error.error_code = XCB_WINDOW;
    EXPECT_FALSE(translate(error));
    // About the loop's own window, so it is the kind of event and not the window filter that makes
    // it yield nothing.
    xcb_map_notify_event_t map{};
    map.response_type = XCB_MAP_NOTIFY;
    map.event = window->id();
    map.window = window->id();
    EXPECT_FALSE(translate(map));
}

}  // namespace
}  // namespace vorntk_x11
