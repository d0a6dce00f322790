// The window manager's client against a fake vorn on a real Unix socket.
#include "ipc/vorn_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <quorle_testing/files.hpp>
#include <quorle_testing/wait.hpp>

#include "fake_vorn.hpp"
#include "text.hpp"

namespace quorle::ipc {
namespace {

using namespace std::chrono_literals;
using quorle::testing::FakeReply;
using quorle::testing::FakeVornTest;
using quorle_testing::ScopedEnv;
using quorle_testing::wait_until;
using quorle_testing::write_file;
using Json = nlohmann::json;

// Short enough for tests that wait for a time-out; only used where vorn never answers in time.
constexpr auto short_timeout = 300ms;

// The message followed by its causes, outermost first.
std::vector<std::string> chain(const Error& error) {
    // The outermost message goes first and its causes follow, so comparing the whole list also
    // catches a cause that was added, lost or reordered.
    std::vector<std::string> all{error.message()};
    for (auto& cause : error.causes()) all.push_back(cause);
    return all;
}

// Leaves a socket file behind with nobody listening on it, as a window manager that died does.
void stale_socket(const std::filesystem::path& path) {
    // bind alone creates the socket file. Since listen is never called, a connect to it is
    // refused, and nothing here unlinks the file, so it outlives this function.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied, and the address was zeroed above, so the
    // path always ends in a zero byte. A path too long for sun_path would be cut and the file made
    // under another name.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A fatal gtest assertion needs a function returning void and leaves only this helper, so the
    // calling test would carry on after a failure.
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

TEST(VornSocketPath, FollowsTheRuntimeDirectoryOrTmp) {
    {
        const ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(VornClient::socket_path(), "/run/user/1000/vorn.sock");
    }
    // With the variable unset the path falls back to /tmp. The first ScopedEnv sits in a block of
    // its own so that its value is gone before this one takes effect.
    const ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(VornClient::socket_path(), "/tmp/vorn.sock");
}

TEST(VornRequestLine, WritesCommandThenArgsCompactly) {
    // The expected text puts command before args, an order that a plain nlohmann::json object
    // would not give, as it sorts its keys and would write args first. Without args the key is
    // left out, not written as null.
    EXPECT_EQ(vorn_request_line("get_windows", std::nullopt), R"({"command":"get_windows"})");
    EXPECT_EQ(vorn_request_line("focus_window", Json{{"id", 42u}}),
              R"({"command":"focus_window","args":{"id":42}})");
    // The command goes through JSON escaping like any other string, and args may be any JSON
    // value, here an array, not just an object.
    EXPECT_EQ(vorn_request_line("say \"hi\"", Json::array({1, "x", nullptr})),
              R"({"command":"say \"hi\"","args":[1,"x",null]})");
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class VornClientTest : public FakeVornTest {};

// Availability means no more than that the path exists once links are followed: an empty plain
// file counts although nobody could answer there. Whether a peer really listens shows only in
// connect.
TEST_F(VornClientTest, IsAvailableWhenSomethingIsAtThePathFollowingLinks) {
    EXPECT_FALSE(VornClient::is_available());
    std::filesystem::create_symlink(runtime_ / "elsewhere", socket_path());
    EXPECT_FALSE(VornClient::is_available());  // dangling link
    write_file(runtime_ / "elsewhere", "");
    EXPECT_TRUE(VornClient::is_available());
    // remove takes away the link itself and not the file it points to, which frees the path for a
    // real socket.
    std::filesystem::remove(socket_path());
    start_vorn();
    EXPECT_TRUE(VornClient::is_available());
}

TEST_F(VornClientTest, ConnectFailures) {
    const std::string quoted_path = quorle::quoted(socket_path().string());
    // The expected text is built from the errno value, so the test does not depend on how the C
    // library words the error.
    const std::string refused = Error::os(ECONNREFUSED).message();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the socket path
        // reaches them as an argument.
        void (*prepare)(const std::filesystem::path&);
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"no socket",
         [](const std::filesystem::path&) {},
         {"vorn socket not found at " + quoted_path}},
        {"nobody listening",
         [](const std::filesystem::path& p) { stale_socket(p); },
         {"Failed to connect to vorn at " + quoted_path, refused}},
        {"a plain file",
         [](const std::filesystem::path& p) { write_file(p, ""); },
         {"Failed to connect to vorn at " + quoted_path, refused}},
    };
    for (const Case& c : cases) {
        // Removing a path that does not exist is not an error, so the first case passes here too.
        // The later cases need the path free: the plain file could not be written over the socket
        // file that the case before it leaves.
        std::filesystem::remove(socket_path());
        c.prepare(socket_path());
        // A new client for each case, so that connected() can only reflect this one failed
        // attempt.
        VornClient client;
        const auto connected = client.connect();
        ASSERT_FALSE(connected) << c.what;
        EXPECT_EQ(chain(connected.error()), c.chain) << c.what;
        EXPECT_FALSE(client.connected()) << c.what;
    }
}

TEST_F(VornClientTest, APeerRunningAsAnotherUserIsRefused) {
    // Only root can run the fake vorn under another user id; for anyone else the skip ends the
    // test here.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // The number also appears in the expected cause below, so the two have to change together.
    constexpr uid_t nobody = 65534;
    auto& vorn = start_vorn(nobody);
    VornClient client;
    const auto connected = client.connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(chain(connected.error()),
              (std::vector<std::string>{
                  "Failed to connect to vorn at " + quorle::quoted(socket_path().string()),
                  "the socket belongs to user 65534, not to us"}));
    EXPECT_FALSE(client.connected());
    // Nothing was sent to it; the refused connection was closed.
    EXPECT_TRUE(wait_until([&] { return vorn.closed_by_client() == 1; }, 30s));
    // Read after the close was seen: the end of a stream comes behind any bytes sent before it, so
    // a request that had slipped out would not be missed by looking too early.
    EXPECT_TRUE(vorn.requests().empty());
}

TEST_F(VornClientTest, RequestBeforeConnectFails) {
    // A vorn is listening, so the failure can only come from the missing connect call. The client
    // does not connect by itself, and get_windows and focus_window fail in the same way as
    // request.
    start_vorn();
    VornClient client;
    const auto reply = client.request("get_windows");
    ASSERT_FALSE(reply);
    EXPECT_EQ(chain(reply.error()), std::vector<std::string>{"Not connected to vorn"});
    EXPECT_FALSE(client.get_windows());
    EXPECT_FALSE(client.focus_window(1));
}

TEST_F(VornClientTest, SendsExactlyTheseRequestLines) {
    auto& vorn = start_vorn();
    VornClient client;
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.get_windows());
    ASSERT_TRUE(client.focus_window(42));
    // The largest 32-bit id, 2^32 - 1. It has to appear as 4294967295 in the request; handled as a
    // signed 32-bit number it would come out as -1.
    ASSERT_TRUE(client.focus_window(4294967295u));
    // No wait is needed before reading the requests, because each client call returned only after
    // a reply to its own line. The comparison includes the newline that ends every request.
    EXPECT_EQ(vorn.requests(), (std::vector<std::string>{
                                   "{\"command\":\"get_windows\"}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":42}}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":4294967295}}\n",
                               }));
    // All of it on the one connection.
    EXPECT_EQ(vorn.accepted(), 1);
}

TEST_F(VornClientTest, ReadsReplies) {
    struct Case {
        FakeReply reply;
        VornResponse response;
    };
    // A null data or error reads the same as a missing one, so callers see std::nullopt for both.
    // Unknown fields are ignored and the order of the fields is free.
    const Case cases[] = {
        {FakeReply::line(R"({"success":true})"), {true, std::nullopt, std::nullopt}},
        {FakeReply::line(R"({"success":true,"data":null,"error":null})"),
         {true, std::nullopt, std::nullopt}},
        {FakeReply::line(R"({"extra":{"a":1},"data":[1,"x"],"success":true})"),
         {true, Json::array({1, "x"}), std::nullopt}},
        // Failure without a reason is a reply, not an error.
        {FakeReply::line(R"({"success":false})"), {false, std::nullopt, std::nullopt}},
        {FakeReply::line(R"({"success":false,"error":null,"data":7})"),
         {false, Json(7), std::nullopt}},
        // Only the first line counts; what follows it is dropped.
        {FakeReply::raw("{\"success\":true}\n{\"success\":false}\n"),
         {true, std::nullopt, std::nullopt}},
        // The end of the stream ends the line too.
        {FakeReply::hang_up_after(R"({"success":true,"data":1})"), {true, Json(1), std::nullopt}},
    };
    for (const Case& c : cases) {
        // Each case gets its own vorn and client. One case leaves a second line behind and another
        // ends the connection, and either would spoil the next case on a shared connection.
        auto& vorn = start_vorn();
        vorn.on("anything", c.reply);
        VornClient client;
        ASSERT_TRUE(client.connect());
        const auto reply = client.request("anything");
        // error() may be called here because gtest evaluates the streamed operands only when the
        // assertion fails, which is when there is an error to read.
        ASSERT_TRUE(reply) << c.reply.bytes << ": " << reply.error().report();
        EXPECT_EQ(*reply, c.response) << c.reply.bytes;
    }
}

// An error string in the reply makes the request fail even when the string is empty, whereas
// success being false without one does not. Malformed replies instead give a message quoting the
// line, newline included, with the exact fault as its cause.
TEST_F(VornClientTest, ReplyFailures) {
    struct Case {
        FakeReply reply;
        std::vector<std::string> chain;
    };
    // The columns in the causes count from 1 within the reply line. For
    // {"success":true,"success":true} the second key spans columns 17 to 25, so the duplicate is
    // reported at 25, the key's closing quote. The long reply counts 100001 bytes because its
    // newline is included.
    const std::string parse = "Failed to parse vorn response: ";
    const Case cases[] = {
        {FakeReply::line(R"({"success":false,"error":"no such window"})"),
         {"vorn error: no such window"}},
        {FakeReply::line(R"({"success":false,"error":""})"), {"vorn error: "}},
        {FakeReply::line("not json"),
         {parse + quorle::quoted("not json\n"), "expected ident at line 1 column 2"}},
        // A reply of any length is quoted by its start.
        {FakeReply::line(std::string(100000, 'n')),
         {parse + "\"" + std::string(base::excerpt_bytes, 'n') + "\"... (100001 bytes)",
          "expected ident at line 1 column 2"}},
        {FakeReply::line(R"({"data":[]})"),
         {parse + quorle::quoted("{\"data\":[]}\n"),
          "missing field `success` at line 1 column 11"}},
        {FakeReply::line(R"({"success":"yes"})"),
         {parse + quorle::quoted("{\"success\":\"yes\"}\n"),
          "invalid type: string \"yes\", expected a boolean at line 1 column 16"}},
        {FakeReply::line(R"({"success":true,"success":true})"),
         {parse + quorle::quoted("{\"success\":true,\"success\":true}\n"),
          "duplicate field `success` at line 1 column 25"}},
        {FakeReply::line(R"({"success":false,"error":5})"),
         {parse + quorle::quoted("{\"success\":false,\"error\":5}\n"),
          "invalid type: integer `5`, expected a string at line 1 column 26"}},
        {FakeReply::line("[true]"),
         {parse + quorle::quoted("[true]\n"),
          "invalid type: sequence, expected struct VornResponse at line 1 column 6"}},
        // Closed before a reply: an empty line, which is not JSON.
        {FakeReply::close(), {parse + "\"\"", "EOF while parsing a value at line 1 column 0"}},
        {FakeReply::line("{\"success\":true,\"error\":\"\xff\"}"),
         {"stream did not contain valid UTF-8"}},
    };
    for (const Case& c : cases) {
        auto& vorn = start_vorn();
        vorn.on("get_windows", c.reply);
        VornClient client;
        ASSERT_TRUE(client.connect());
        const auto reply = client.request("get_windows");
        ASSERT_FALSE(reply) << c.reply.bytes;
        EXPECT_EQ(chain(reply.error()), c.chain) << c.reply.bytes;
        // get_windows fails the same way.
        if (c.reply.kind != FakeReply::Kind::Close) {
            // Asked on the same client, so a bad reply must have been consumed to its end and the
            // connection left usable. The Close case is left out because its connection is gone
            // and a second request would not fail in the same way.
            const auto windows = client.get_windows();
            ASSERT_FALSE(windows) << c.reply.bytes;
            EXPECT_EQ(chain(windows.error()), c.chain) << c.reply.bytes;
        }
    }
}

TEST_F(VornClientTest, AReplyLongerThanTheCapIsAnError) {
    auto& vorn = start_vorn();
    // Ten bytes over the cap before the newline comes. The text is not JSON either, so getting the
    // length message shows that the cap is applied before any parsing. The number in that message
    // is max_vorn_reply_bytes written out, 16 * 1024 * 1024.
    vorn.on("get_windows", FakeReply::raw(std::string(max_vorn_reply_bytes + 10, 'x') + "\n"));
    VornClient client;
    ASSERT_TRUE(client.connect());
    const auto reply = client.request("get_windows");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "vorn reply is longer than 16777216 bytes");
}

TEST_F(VornClientTest, ListsWindowsInVornsOrder) {
    // The ids come as 77, 4294967295 and 0 and the focused window is first, so sorting by id in
    // either direction would be noticed. The second window also has an unknown field, a null class
    // that becomes std::nullopt, and an empty title that is kept.
    auto& vorn = start_vorn();
    vorn.on(
        "get_windows",
        FakeReply::line(
            R"({"success":true,"data":[)"
            R"({"id":77,"title":"Shell","class":"Term","workspace":2,"focused":true},)"
            R"({"id":4294967295,"title":"","class":null,"instance":"i","workspace":0,"focused":false,"pid":5},)"
            R"({"focused":false,"workspace":1,"instance":"editor","class":"Main","title":"Notes","id":0}]})"));
    VornClient client;
    ASSERT_TRUE(client.connect());
    const auto windows = client.get_windows();
    ASSERT_TRUE(windows) << windows.error().report();
    const std::vector<WindowInfo> expected = {
        {77, "Shell", "Term", std::nullopt, 2, true},
        {4294967295u, "", std::nullopt, "i", 0, false},
        {0, "Notes", "Main", "editor", 1, false},
    };
    EXPECT_EQ(*windows, expected);
}

// Even a reply with success false gives an empty list as long as it names no error, so an empty
// result does not prove that vorn has no windows.
TEST_F(VornClientTest, NoDataIsAnEmptyList) {
    for (const char* line : {R"({"success":true})", R"({"success":true,"data":null})",
                             R"({"success":true,"data":[]})", R"({"success":false})"}) {
        auto& vorn = start_vorn();
        vorn.on("get_windows", FakeReply::line(line));
        VornClient client;
        ASSERT_TRUE(client.connect());
        const auto windows = client.get_windows();
        ASSERT_TRUE(windows) << line << ": " << windows.error().report();
        EXPECT_TRUE(windows->empty()) << line;
    }
}

TEST_F(VornClientTest, AnyBadWindowFailsTheWholeList) {
    // One valid window of 50 characters. Placed before a bad element, it shows that windows
    // already read are not returned when a later one fails.
    const std::string good = R"({"id":1,"title":"t","workspace":1,"focused":false})";
    struct Case {
        std::string data;
        std::string fault;  // placed just after the offending value (or the object missing one)
    };
    const Case cases[] = {
        {R"([{"id":1,"title":"t","focused":false}])",
         "missing field `workspace` at line 1 column 60"},
        {"[" + good + R"(,{"id":-1,"title":"t","workspace":1,"focused":false}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 83"},
        {R"([{"id":4294967296,"title":"t","workspace":1,"focused":false}])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
        {R"([{"id":2.5,"title":"t","workspace":1,"focused":false}])",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 33"},
        {R"([{"id":1,"title":"t","workspace":-3,"focused":false}])",
         "invalid value: integer `-3`, expected u32 at line 1 column 58"},
        {R"([{"id":1,"title":null,"workspace":1,"focused":false}])",
         "invalid type: null, expected a string at line 1 column 44"},
        {R"([{"id":1,"title":"t","class":5,"workspace":1,"focused":false}])",
         "invalid type: integer `5`, expected a string at line 1 column 53"},
        {R"([{"id":1,"title":"t","workspace":1}])", "missing field `focused` at line 1 column 58"},
        {R"([{"id":1,"title":"t","workspace":1,"focused":"yes"}])",
         "invalid type: string \"yes\", expected a boolean at line 1 column 73"},
        {R"({"id":1})", "invalid type: map, expected a sequence at line 1 column 31"},
        {"[" + good + ",7]",
         "invalid type: integer `7`, expected struct WindowInfo at line 1 column 76"},
    };
    for (const Case& c : cases) {
        auto& vorn = start_vorn();
        // The text before the data is 23 characters long, and fault columns count from the start
        // of the whole reply, so the data begins at column 24. For {"id":1} the closing brace is
        // its eighth character, which gives the expected column 31.
        vorn.on("get_windows", FakeReply::line(R"({"success":true,"data":)" + c.data + "}"));
        VornClient client;
        ASSERT_TRUE(client.connect());
        const auto windows = client.get_windows();
        ASSERT_FALSE(windows) << c.data;
        // The reply itself is well formed, so the outer message speaks of the window list and not
        // of the vorn response, and the reply is not quoted.
        EXPECT_EQ(chain(windows.error()),
                  (std::vector<std::string>{"Failed to parse window list", c.fault}))
            << c.data;
    }
}

TEST_F(VornClientTest, SilenceTimesOutAndTheConnectionStaysHeld) {
    auto& vorn = start_vorn();
    // No byte of a reply is ever sent, so nothing can arrive late and be taken for the answer to
    // the next request on this connection.
    vorn.on("get_windows", FakeReply::silent());
    VornClient client(short_timeout);
    ASSERT_TRUE(client.connect());
    const auto windows = client.get_windows();
    ASSERT_FALSE(windows);
    // The time-out is reported as the bare EAGAIN error, without a message wrapped around it.
    EXPECT_EQ(chain(windows.error()), std::vector<std::string>{Error::os(EAGAIN).message()});
    // The same connection serves the next request.
    EXPECT_TRUE(client.focus_window(3)) << client.focus_window(3).error().report();
    EXPECT_EQ(vorn.accepted(), 1);
}

TEST_F(VornClientTest, AReplyTricklingInTimesOutAsAWhole) {
    // Every byte comes well within the time-out of a single read; the line as a whole does not.
    auto& vorn = start_vorn();
    // The reply has 26 characters, so at 50ms each it needs about 1.3 seconds against a limit of
    // 300ms. A limit that started again with every read would never expire here; the client has to
    // hold one deadline for the whole line.
    vorn.on("get_windows", FakeReply::trickle(R"({"success":true,"data":[]})", 50ms));
    VornClient client(short_timeout);
    ASSERT_TRUE(client.connect());
    const auto windows = client.get_windows();
    ASSERT_FALSE(windows);
    EXPECT_EQ(chain(windows.error()), std::vector<std::string>{Error::os(EAGAIN).message()});
}

TEST_F(VornClientTest, ASecondConnectClosesTheFirst) {
    auto& vorn = start_vorn();
    VornClient client;
    ASSERT_TRUE(client.connect());
    // On a Unix socket connect can return while the connection still waits in the listener's
    // queue. Waiting here makes sure that the fake has taken the first connection before the
    // second one replaces it.
    ASSERT_TRUE(wait_until([&] { return vorn.accepted() == 1; }, 30s));
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(wait_until([&] { return vorn.closed_by_client() == 1; }, 30s));
    EXPECT_TRUE(client.focus_window(5));
    // Needs no wait, since the focus request was just answered over the second connection. The
    // close count staying at 1 shows that only the first was dropped.
    EXPECT_EQ(vorn.accepted(), 2);
    EXPECT_EQ(vorn.closed_by_client(), 1);
}

TEST_F(VornClientTest, AFailedConnectKeepsTheEarlierConnection) {
    auto& vorn = start_vorn();
    VornClient client;
    ASSERT_TRUE(client.connect());
    // This removes only the name in the file system. A connection that is already open does not
    // depend on it, so the next connect fails while the old connection still works.
    std::filesystem::remove(socket_path());
    const auto again = client.connect();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "vorn socket not found at " + quorle::quoted(socket_path().string()));
    EXPECT_TRUE(client.focus_window(8));
    EXPECT_EQ(vorn.requests(),
              std::vector<std::string>{"{\"command\":\"focus_window\",\"args\":{\"id\":8}}\n"});
    // A failed connect must not drop the connection already held, so the client may let go of the
    // old one only once the new one stands.
    EXPECT_EQ(vorn.closed_by_client(), 0);
}

TEST_F(VornClientTest, FocusIgnoresTheReplyButNotAFailure) {
    auto& vorn = start_vorn();
    vorn.on("focus_window", FakeReply::line(R"({"success":false,"data":{"odd":true}})"));
    VornClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(client.focus_window(1));
    // Replaces the reply on the same connection. What makes focusing fail is the error text, not
    // success being false, which both replies have in common.
    vorn.on("focus_window", FakeReply::line(R"({"success":false,"error":"gone"})"));
    const auto focused = client.focus_window(1);
    ASSERT_FALSE(focused);
    EXPECT_EQ(focused.error().message(), "vorn error: gone");
}

}  // namespace
}  // namespace quorle::ipc
