// Window mode against a fake vorn: loading the window list, the entries it makes, and focusing
// a chosen window on a connection of its own.
#include "modes/window.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <quorle_testing/wait.hpp>

#include "entry_support.hpp"
#include "fake_vorn.hpp"
#include "logging.hpp"
#include "quorle_testing/log_capture.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

using namespace std::chrono_literals;
using quorle::testing::FakeReply;
using quorle::testing::FakeVornTest;
using quorle_testing::LoggerCapture;
using quorle_testing::LogLine;
using quorle_testing::wait_until;
using Json = nlohmann::json;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

// Serves both to pick the logger to capture and as the target expected in each captured line, so
// it has to match the name the mode logs under.
constexpr const char* target = "quorle::modes::window";

// Only data differs between callers. The id stays "1" while the tests expect focus requests for 42
// and others, which shows that activation takes the window from data and not from the item's id.
Item window_item(Json data) {
    return Item{.id = "1", .name = "t", .description = "d", .icon = std::nullopt, .data = data};
}

// The action expected whenever activation succeeds, including when vorn is gone or the focusing
// itself failed.
Action none() {
    return Action{Action::None{}};
}

// The instance is added only when it differs from the class, and the comparison is case-sensitive.
// Without a class the text falls back to the window's number even if the instance is known: id 9
// with instance "term" on workspace 0 gives "Window 9 [WS 0]".
TEST(WindowText, DescribesClassInstanceAndWorkspace) {
    struct Case {
        ipc::WindowInfo window;
        std::string text;
    };
    const Case cases[] = {
        {{77, "Shell", "Term", std::nullopt, 2, false}, "Term [WS 2]"},
        {{3, "a", "editor", "editor", 1, false}, "editor [WS 1]"},
        {{3, "a", "Main", "editor", 1, false}, "Main - editor [WS 1]"},
        {{3, "a", "Editor", "editor", 1, false}, "Editor - editor [WS 1]"},  // byte-for-byte
        {{9, "a", std::nullopt, std::nullopt, 4, false}, "Window 9 [WS 4]"},
        {{9, "a", std::nullopt, "term", 0, true}, "Window 9 [WS 0]"},
        {{4294967295u, "a", std::nullopt, std::nullopt, 4294967295u, false},
         "Window 4294967295 [WS 4294967295]"},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowMode::window_text(c.window), c.text);
}

TEST(WindowEntry, CarriesTheWindowInItsData) {
    const Item item = WindowMode::entry({77, "Shell", "Term", std::nullopt, 2, true});
    EXPECT_EQ(item, (Item{.id = "77",
                          .name = "Shell",
                          .description = "Term [WS 2]",
                          .icon = std::nullopt,
                          .data = Json{{"window_id", 77u}, {"workspace", 2u}, {"focused", true}}}));
    // nlohmann::json sorts object keys, so the dump starts with focused whatever order the entry
    // was built in. It also shows that the id is kept as a number here, while the item's own id is
    // text.
    EXPECT_EQ(item.data.dump(), R"({"focused":true,"window_id":77,"workspace":2})");
}

class WindowModeTest : public FakeVornTest {
  protected:
    // Made with the fixture, before the test body runs, so it catches everything the mode logs
    // from its construction on. Each test has its own fixture and so starts with no lines.
    LoggerCapture log_{logging::logger(target)};
};

TEST_F(WindowModeTest, WithoutVornItLoadsNothingAndWarns) {
    // No vorn is started, so there is no socket at all. That counts as a successful load with a
    // warning, unlike a socket that exists but does not work, which fails the load.
    WindowMode mode;
    ASSERT_TRUE(mode.load());
    EXPECT_TRUE(mode.entries().empty());
    EXPECT_EQ(
        log_.lines(),
        (std::vector<LogLine>{{target, warn, "vorn is not running, window mode unavailable"}}));
}

TEST_F(WindowModeTest, ListsEveryWindowInVornsOrder) {
    auto& vorn = start_vorn();
    vorn.on(
        "get_windows",
        FakeReply::line(
            R"({"success":true,"data":[)"
            R"({"id":77,"title":"Shell","class":"Term","workspace":2,"focused":false},)"
            R"({"id":5,"title":"Notes","class":"Main","instance":"editor","workspace":1,"focused":true},)"
            R"({"id":6,"title":"Mail","instance":"mail","workspace":3,"focused":false}]})"));
    WindowMode mode;
    ASSERT_TRUE(mode.load());
    const std::vector<std::string> names = {"Shell", "Notes", "Mail"};
    // The third window has an instance but no class, hence the fallback to its number.
    const std::vector<std::string> descriptions = {"Term [WS 2]", "Main - editor [WS 1]",
                                                   "Window 6 [WS 3]"};
    // Fatal on purpose: the loop and the checks after it index up to the third item, which must
    // exist.
    ASSERT_EQ(mode.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(testing::items_of(mode)[i].name, names[i]);
        EXPECT_EQ(testing::items_of(mode)[i].description, descriptions[i]);
        EXPECT_EQ(testing::items_of(mode)[i].icon, std::nullopt);
    }
    EXPECT_EQ(testing::items_of(mode)[1].id, "5");
    EXPECT_EQ(testing::items_of(mode)[1].data,
              (Json{{"window_id", 5u}, {"workspace", 1u}, {"focused", true}}));
    EXPECT_EQ(log_.lines(), (std::vector<LogLine>{{target, info, "Loaded 3 windows"}}));
    EXPECT_EQ(vorn.requests(), std::vector<std::string>{"{\"command\":\"get_windows\"}\n"});
    // The mode keeps its connection until it is released.
    EXPECT_EQ(vorn.closed_by_client(), 0);
}

TEST_F(WindowModeTest, ReleasingTheModeClosesItsConnection) {
    auto& vorn = start_vorn();
    {
        // The block ends the mode's life, and its destructor is what has to close the connection.
        // The fake notices that in its own time, so the check after the block waits for it.
        WindowMode mode;
        ASSERT_TRUE(mode.load());
        ASSERT_TRUE(wait_until([&] { return vorn.accepted() == 1; }, 30s));
        EXPECT_EQ(vorn.closed_by_client(), 0);
    }
    EXPECT_TRUE(wait_until([&] { return vorn.closed_by_client() == 1; }, 30s));
}

TEST_F(WindowModeTest, AnEmptyListLoadsNoEntries) {
    auto& vorn = start_vorn();
    vorn.on("get_windows", FakeReply::line(R"({"success":true,"data":[]})"));
    WindowMode mode;
    ASSERT_TRUE(mode.load());
    EXPECT_TRUE(mode.entries().empty());
    // An empty list is a normal result, logged at info level like any other count and not as a
    // warning.
    EXPECT_EQ(log_.lines(), (std::vector<LogLine>{{target, info, "Loaded 0 windows"}}));
}

TEST_F(WindowModeTest, AVornThatIsThereButBrokenFailsTheLoad) {
    struct Case {
        std::optional<FakeReply> reply;  // none: the socket is left with nobody listening
        std::string message;
    };
    const std::string path = quorle::quoted(socket_path().string());
    const Case cases[] = {
        {std::nullopt, "Failed to connect to vorn at " + path},
        {FakeReply::line(R"({"success":false,"error":"busy"})"), "vorn error: busy"},
        {FakeReply::line(
             R"({"success":true,"data":[{"id":-1,"title":"t","workspace":1,"focused":true}]})"),
         "Failed to parse window list"},
        {FakeReply::close(), "Failed to parse vorn response: \"\""},
    };
    for (const Case& c : cases) {
        auto& vorn = start_vorn();
        if (c.reply) {
            vorn.on("get_windows", *c.reply);
        } else {
            // Stopping leaves the socket file in place, so the mode finds something at the path
            // and the refused connection fails the load. With the file gone it would load nothing
            // and only warn.
            vorn.stop();
        }
        WindowMode mode;
        const auto loaded = mode.load();
        ASSERT_FALSE(loaded) << c.message;
        // Only the outermost message is compared, so the connect case does not list the refusal
        // beneath it.
        EXPECT_EQ(loaded.error().message(), c.message);
        EXPECT_TRUE(mode.entries().empty());
    }
    // Covers all the cases together: a failed load hands its error to the caller and logs nothing
    // itself, so the caller has to report it.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(WindowModeTest, SilenceFailsTheLoadAfterTheTimeOut) {
    auto& vorn = start_vorn();
    vorn.on("get_windows", FakeReply::silent());
    // The limit given to the mode also applies to its own connection, so the load gives up after
    // 300ms.
    WindowMode mode(300ms);
    const auto loaded = mode.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), Error::os(EAGAIN).message());
}

TEST_F(WindowModeTest, ActivationFocusesOnAFreshConnection) {
    auto& vorn = start_vorn();
    vorn.on(
        "get_windows",
        FakeReply::line(
            R"({"success":true,"data":[{"id":42,"title":"t","workspace":1,"focused":false}]})"));
    WindowMode mode;
    ASSERT_TRUE(mode.load());
    ASSERT_EQ(mode.entries().size(), 1u);
    const auto action = mode.activate(testing::items_of(mode)[0]);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, none());
    EXPECT_EQ(vorn.requests(), (std::vector<std::string>{
                                   "{\"command\":\"get_windows\"}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":42}}\n",
                               }));
    // Its own connection, closed again; the mode's stays open.
    EXPECT_EQ(vorn.accepted(), 2);
    // Exactly one of the two connections is closed, the one made for focusing, so activation must
    // not reuse or drop the one that load opened.
    EXPECT_TRUE(wait_until([&] { return vorn.closed_by_client() == 1; }, 30s));
    EXPECT_EQ(log_.lines(), (std::vector<LogLine>{{target, info, "Loaded 1 windows"}}));
}

TEST_F(WindowModeTest, ActivationNeedsAWindowIdFrom0To4294967295) {
    auto& vorn = start_vorn();
    // Nothing is converted to make an id fit: 2.5 is not rounded, "42" is not parsed, and
    // 4294967296, one past the largest 32-bit value, does not wrap round to 0. Data that is null
    // or an array has no window_id to look up and must give the same error instead of throwing.
    const Json bad[] = {
        Json{{"window_id", -5}},
        Json{{"window_id", 2.5}},
        Json{{"window_id", "42"}},
        Json{{"window_id", nullptr}},
        Json{{"window_id", 4294967296u}},
        Json{{"id", 42}},
        Json(nullptr),
        Json::array({42}),
    };
    // The mode is const and never loaded, so activation depends on nothing but the item it is
    // given.
    const WindowMode mode;
    for (const Json& data : bad) {
        const auto action = mode.activate(window_item(data));
        ASSERT_FALSE(action) << data.dump();
        EXPECT_EQ(action.error().message(), "Invalid window ID") << data.dump();
    }
    // The id is checked before anything is opened, so a bad item never reaches vorn.
    EXPECT_EQ(vorn.accepted(), 0);
    // Zero and the largest id are fine, whether written signed or unsigned.
    for (const Json& id : {Json(0), Json(4294967295u), Json(static_cast<std::int64_t>(7))}) {
        EXPECT_TRUE(mode.activate(window_item(Json{{"window_id", id}}))) << id.dump();
    }
    EXPECT_EQ(vorn.requests(), (std::vector<std::string>{
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":0}}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":4294967295}}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":7}}\n",
                               }));
}

TEST_F(WindowModeTest, ActivationAfterVornWentAwayClosesSilently) {
    const Item item = window_item(Json{{"window_id", 42}});
    struct Case {
        const char* what;
        bool remove_socket;
    };
    for (const Case c : {Case{"socket left behind", false}, Case{"socket removed", true}}) {
        // Started and then stopped so that a real socket file is left behind; the second case also
        // deletes it. Failing to connect in either way still gives a successful activation and
        // leaves the log empty, unlike a focus request that fails once connected.
        auto& vorn = start_vorn();
        vorn.stop();
        if (c.remove_socket) std::filesystem::remove(socket_path());
        const WindowMode mode;
        const auto action = mode.activate(item);
        ASSERT_TRUE(action) << c.what;
        EXPECT_EQ(*action, none()) << c.what;
    }
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(WindowModeTest, AFailedFocusIsLoggedAndClosesThePopup) {
    struct Case {
        FakeReply reply;
        std::string logged;
    };
    const Case cases[] = {
        {FakeReply::line(R"({"success":false,"error":"no such window"})"),
         "Failed to focus window 42: vorn error: no such window"},
        {FakeReply::close(), "Failed to focus window 42: Failed to parse vorn response: \"\""},
        {FakeReply::silent(), "Failed to focus window 42: " + Error::os(EAGAIN).message()},
    };
    // One mode serves every case although vorn is started anew each time, which works because each
    // activation opens its own connection. The short limit keeps the silent case quick.
    const WindowMode mode(300ms);
    for (const Case& c : cases) {
        auto& vorn = start_vorn();
        vorn.on("focus_window", c.reply);
        // A capture for this case alone, so the lines compared below hold just its one error and
        // none from the cases before.
        const LoggerCapture log(logging::logger(target));
        const auto action = mode.activate(window_item(Json{{"window_id", 42}}));
        ASSERT_TRUE(action) << c.logged;
        EXPECT_EQ(*action, none());
        // The line holds the window's number and the outermost message only; for the closed
        // connection the JSON parser's own cause is left out.
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{target, err, c.logged}}));
    }
}

}  // namespace
}  // namespace quorle::modes
