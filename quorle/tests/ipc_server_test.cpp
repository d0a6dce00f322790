// The control protocol's records, the command queue and the server, in this process on real
// Unix sockets in a private runtime directory.
#include "ipc/server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/quoted.hpp"
#include "base/control_protocol.hpp"
#include "base/unix_socket.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/wait.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::ipc {
namespace {

using namespace std::chrono_literals;
using quorle_testing::LogCapture;
using quorle_testing::wait_until;

// The server's logger is made from the default one at its first line: capture before that.
LogCapture& capture = LogCapture::install();

// The longest a wait may last before its test fails. The waits poll for their condition, so a
// passing run ends them early and only a broken one takes the full 30 seconds.
constexpr auto patience = 30s;

// Leaving out the source gives nullopt, the value a parsed request has when it names none, so the
// expected and the received commands compare equal.
IpcCommand show(std::string mode, std::optional<std::string> source = std::nullopt) {
    return IpcCommand{IpcCommand::Show{std::move(mode), std::move(source)}};
}
IpcCommand toggle(std::string mode) {
    return IpcCommand{IpcCommand::Toggle{std::move(mode)}};
}
const IpcCommand hide{IpcCommand::Hide{}};
const IpcCommand status{IpcCommand::Status{}};

// A zero timeout makes this a look at the present state that never blocks. poll also reports a
// hang-up or an error without being asked, so true means that the descriptor has something to
// report, not strictly that bytes are waiting.
bool readable(int fd) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 0) == 1;
}

// Everything the peer writes until it closes the connection.
std::string read_to_end(const Fd& fd) {
    // A read error and the end of the stream both end the loop, and what came before is returned,
    // so a caller can't tell them apart. The lines keep their newline, which is why they are
    // joined without adding one and why an empty line from the peer would not pass for the end.
    std::string all;
    while (true) {
        auto line = base::read_line(fd.get(), 1 << 20);
        if (!line || line->bytes.empty()) return all;
        all += line->bytes;
    }
}

// ---- Protocol records ------------------------------------------------------------------------

TEST(Response, WireFormsAreCompactWithMembersInOrderAndNoNulls) {
    struct Case {
        Response response;
        std::string line;
    };
    const Case cases[] = {
        {Response::ok(), "{\"success\":true}\n"},
        {Response::with_data({{"running", true}}),
         "{\"success\":true,\"data\":{\"running\":true}}\n"},
        {Response::failure("Unknown command: Show"),
         "{\"success\":false,\"error\":\"Unknown command: Show\"}\n"},
        {Response::failure("a\"b\\c\nd\x01\xc3\xa9"),
         "{\"success\":false,\"error\":\"a\\\"b\\\\c\\nd\\u0001\xc3\xa9\"}\n"},
        {Response{.success = false, .data = nlohmann::json::array({1, "x"}), .error = "e"},
         "{\"success\":false,\"data\":[1,\"x\"],\"error\":\"e\"}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.response.to_line(), c.line);
}

TEST(Request, ArgumentsFallBackToTheirDefaults) {
    struct Case {
        std::string line;
        std::string mode;
        std::optional<std::string> source;
    };
    // A value of the wrong type counts as a missing one: a mode of 5 gives "drun" and a source of
    // 1 gives none. The same holds when args is no object at all. An empty string is still a
    // string, so a mode of "" stays empty and does not become "drun".
    const Case cases[] = {
        {R"({"command":"show"})", "drun", std::nullopt},
        {R"({"command":"show","args":{"mode":"run"}})", "run", std::nullopt},
        {R"({"args":{"source":"/s","mode":"script"},"command":"show"})", "script", "/s"},
        {R"({"command":"show","args":{"mode":5,"source":1}})", "drun", std::nullopt},
        {R"({"command":"show","args":{"mode":null,"source":null}})", "drun", std::nullopt},
        {R"({"command":"show","args":["run","/s"]})", "drun", std::nullopt},
        {R"({"command":"show","args":"run"})", "drun", std::nullopt},
        {R"({"command":"show","args":null})", "drun", std::nullopt},
        {R"({"command":"show","args":{"mode":""}})", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto request = parse_request(c.line);
        // Has to be an ASSERT: the lines below dereference the request, which must not happen when
        // parsing failed.
        ASSERT_TRUE(request.has_value()) << c.line << ": " << request.error().to_string();
        EXPECT_EQ(request->command, "show");
        EXPECT_EQ(request->mode(), c.mode) << c.line;
        EXPECT_EQ(request->source(), c.source) << c.line;
    }
}

TEST(Dispatch, MapsCommandsExactlyAndLeavesUnknownOnesUnqueued) {
    struct Case {
        std::string line;
        std::optional<IpcCommand> command;
        std::string reply;
    };
    const std::string ok = "{\"success\":true}\n";
    // Arguments a command has no use for are dropped without an error: toggle loses its source and
    // hide its mode. Names match byte for byte, so "Show" and " show" are unknown, and the reply
    // repeats the name unchanged, which gives the two spaces in "Unknown command:  show".
    const Case cases[] = {
        {R"({"command":"show"})", show("drun"), ok},
        {R"({"command":"show","args":{"mode":"run"}})", show("run"), ok},
        {R"({"command":"show","args":{"mode":"script","source":"x"}})", show("script", "x"), ok},
        {R"({"command":"toggle","args":{"mode":"window","source":"x"}})", toggle("window"), ok},
        {R"({"command":"toggle"})", toggle("drun"), ok},
        {R"({"command":"hide","args":{"mode":"run"}})", hide, ok},
        {R"({"command":"status"})", status, "{\"success\":true,\"data\":{\"running\":true}}\n"},
        {R"({"command":"Show"})", std::nullopt,
         "{\"success\":false,\"error\":\"Unknown command: Show\"}\n"},
        {R"({"command":" show"})", std::nullopt,
         "{\"success\":false,\"error\":\"Unknown command:  show\"}\n"},
        {R"({"command":""})", std::nullopt,
         "{\"success\":false,\"error\":\"Unknown command: \"}\n"},
    };
    for (const Case& c : cases) {
        const auto request = parse_request(c.line);
        ASSERT_TRUE(request.has_value()) << c.line;
        // dispatch only works out the command and the reply. It needs neither a queue nor a
        // server, so an unknown command shows here as a reply with no command beside it.
        const Dispatch d = dispatch(*request);
        EXPECT_EQ(d.command, c.command) << c.line;
        EXPECT_EQ(d.reply.to_line(), c.reply) << c.line;
    }
}

TEST(IpcCommand, PrintableForms) {
    struct Case {
        IpcCommand command;
        std::string text;
    };
    // Quotes, backslashes and newlines in a text are escaped, so a command prints on one line. A
    // text that is cut short is followed by its full length: 300 times 'm' prints the first
    // excerpt_bytes of them and then "... (300 bytes)".
    const Case cases[] = {
        {show("drun"), R"(Show { mode: "drun", source: None })"},
        {show("run", "x"), R"(Show { mode: "run", source: Some("x") })"},
        {show("a\"b", "c\\d\n"), R"(Show { mode: "a\"b", source: Some("c\\d\n") })"},
        {toggle("window"), R"(Toggle { mode: "window" })"},
        // A request may carry up to 64 KiB; the daemon's log line quotes texts by their start.
        {show("run", std::string(60000, 's')), R"(Show { mode: "run", source: Some(")" +
                                                   std::string(base::excerpt_bytes, 's') +
                                                   R"("... (60000 bytes)) })"},
        {toggle(std::string(300, 'm')),
         R"(Toggle { mode: ")" + std::string(base::excerpt_bytes, 'm') + R"("... (300 bytes) })"},
        {hide, "Hide"},
        {status, "Status"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.command.to_string(), c.text);
}

// ---- The command queue -----------------------------------------------------------------------

TEST(CommandQueue, ConcurrentSendersKeepTheirOwnOrder) {
    auto queue = command_queue();
    ASSERT_TRUE(queue.has_value());
    // These are references into the pair, so the original sender lives until the test ends, beside
    // the copies the threads take.
    auto& [sender, receiver] = *queue;
    constexpr int senders = 4;
    constexpr int per_sender = 500;
    // Holds the threads until all four have arrived, so that their sends overlap instead of one
    // thread finishing before the next has started.
    std::barrier start(senders);
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        // s is captured by value because the loop goes on changing it while the threads run. The
        // sender is copied here, in the starting thread, so each thread sends through a copy of
        // its own.
        threads.emplace_back([&, s, mine = sender] {
            start.arrive_and_wait();
            for (int i = 0; i < per_sender; ++i) {
                ASSERT_TRUE(mine.send(toggle(fmt::format("{}:{}", s, i))).has_value());
            }
        });
    }
    for (auto& t : threads) t.join();
    // next[s] is the number expected next from sender s. Commands of different senders may mix in
    // any way, but "2:1" must not come before "2:0".
    std::vector<int> next(senders, 0);
    // The threads are joined, so all 2000 commands are already queued and try_recv needs no
    // waiting.
    for (int n = 0; n < senders * per_sender; ++n) {
        auto taken = receiver.try_recv();
        ASSERT_TRUE(taken.has_value()) << n;
        const auto& mode = std::get<IpcCommand::Toggle>(taken->kind).mode;
        // Reads the sender from the first character alone, '3' in "3:17", so it holds only while
        // there are at most ten senders.
        const int s = mode[0] - '0';
        EXPECT_EQ(mode, fmt::format("{}:{}", s, next[s]));
        ++next[s];
    }
    // Empty and not Disconnected, because the original sender still exists although the threads'
    // copies are gone.
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);
}

TEST(CommandQueue, ClosedOnlyOnceEverySenderIsGoneAndQueuedCommandsComeFirst) {
    auto queue = command_queue();
    ASSERT_TRUE(queue.has_value());
    auto receiver = std::move(queue->second);
    // The pair in queue outlives both optionals, so the Disconnected at the end also depends on a
    // moved-from sender no longer counting as a sender.
    std::optional<CommandSender> first = std::move(queue->first);
    std::optional<CommandSender> second = *first;
    // Starts from a quiet descriptor, so that the readiness seen after the first send comes from
    // that send.
    receiver.clear_ready();
    EXPECT_FALSE(readable(receiver.ready_fd()));
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);

    ASSERT_TRUE(first->send(hide).has_value());
    EXPECT_TRUE(readable(receiver.ready_fd()));
    // Dropping a sender must not take the command it queued along: hide is still received next.
    first.reset();
    EXPECT_EQ(receiver.try_recv(), hide);
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);  // `second` still exists

    // Clears what the first send left, or the check below would pass without the second send.
    receiver.clear_ready();
    ASSERT_TRUE(second->send(status).has_value());
    second.reset();
    // Either the send or the last sender's going could have caused this; the next test looks at
    // the going alone.
    EXPECT_TRUE(readable(receiver.ready_fd()));
    EXPECT_EQ(receiver.try_recv(), status);
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Disconnected);
}

TEST(CommandQueue, TheLastSenderGoingWakesTheReceiver) {
    auto queue = command_queue();
    ASSERT_TRUE(queue.has_value());
    // With the descriptor cleared and nothing ever sent, only the destruction of the sender below
    // can make it readable. A receiver sleeping on the descriptor relies on that to learn that the
    // queue has closed.
    queue->second.clear_ready();
    { const CommandSender gone = std::move(queue->first); }
    EXPECT_TRUE(readable(queue->second.ready_fd()));
    EXPECT_EQ(queue->second.try_recv().error(), TryRecvError::Disconnected);
}

TEST(CommandQueue, SendingAfterTheReceiverIsGoneFails) {
    auto queue = command_queue();
    ASSERT_TRUE(queue.has_value());
    const CommandSender sender = std::move(queue->first);
    { const CommandReceiver gone = std::move(queue->second); }
    const auto sent = sender.send(status);
    ASSERT_FALSE(sent.has_value());
    // The same text turns up in the server's log when a connection outlives the queue, which the
    // last test of this file looks for.
    EXPECT_EQ(sent.error().message(), "sending on a closed channel");
}

// ---- The server ------------------------------------------------------------------------------

class IpcServerTest : public ::testing::Test {
  protected:
    // The capture is shared by all tests of the process, and some expect a line exactly once, so
    // lines of earlier tests must go first.
    void SetUp() override { capture.clear(); }

    // Must stay declared before env and path, since members are initialised in this order and both
    // are made from its path.
    quorle_testing::TempDir runtime;
    // IpcServer::create() gets no path as an argument: it finds its directory through this
    // variable, so every server made in these tests binds inside the private directory.
    quorle_testing::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::string path = (runtime.path() / "quorle.sock").string();

    // Polls `server` until a command arrives.
    static std::optional<IpcCommand> next_command(const IpcServer& server) {
        // Stays empty when the time runs out. The result of the wait is not looked at, because an
        // empty optional already fails the caller's comparison with a command.
        std::optional<IpcCommand> got;
        wait_until(
            [&] {
                // Accepting a connection and receiving its command are separate steps: the request
                // is read on a connection thread, so the queue may still be empty right after the
                // accept, and both are tried again each round.
                static_cast<void>(server.poll());
                auto taken = server.receiver().try_recv();
                if (taken) got = std::move(*taken);
                return got.has_value();
            },
            patience);
        return got;
    }

    // Connects, writes `request`, lets `server` accept, and returns the whole answer.
    std::string exchange(const IpcServer& server, std::string_view request) const {
        auto client = base::connect_unix(path);
        // EXPECT with an explicit return, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(client.has_value());
        if (!client) return {};
        // Nobody has accepted yet. The kernel completes the connection in the listener's backlog
        // and keeps the bytes until the server reads them.
        EXPECT_TRUE(base::write_all(client->get(), request).has_value());
        std::atomic<bool> done = false;
        // The server accepts only when polled, and reading the answer blocks until the connection
        // closes, so the polling needs a thread of its own.
        std::thread acceptor([&] {
            while (!done) {
                static_cast<void>(server.poll());
                std::this_thread::sleep_for(1ms);
            }
        });
        std::string reply = read_to_end(*client);
        // Stopped only once the whole answer is in, and joined before returning: the thread uses
        // locals of this function by reference, and destroying a thread that is still joinable
        // ends the program.
        done = true;
        acceptor.join();
        return reply;
    }
};

TEST_F(IpcServerTest, RequestsBecomeCommandsInTheQueue) {
    struct Case {
        std::string line;
        IpcCommand command;
    };
    const Case cases[] = {
        {"{\"command\":\"show\",\"args\":{\"mode\":\"run\"}}\n", show("run")},
        {"{\"command\":\"show\",\"args\":{\"mode\":\"script\",\"source\":\"/a b\"}}\n",
         show("script", "/a b")},
        {"{\"command\":\"toggle\",\"args\":{\"mode\":\"window\"}}\n", toggle("window")},
        {"{\"command\":\"hide\"}\n", hide},
        {"{\"command\":\"status\"}", status},  // half-closed instead of a newline
    };
    auto server = IpcServer::create();
    ASSERT_TRUE(server.has_value()) << server.error().report();
    for (const Case& c : cases) {
        auto client = base::connect_unix(path);
        ASSERT_TRUE(client.has_value());
        ASSERT_TRUE(base::write_all(client->get(), c.line).has_value());
        ::shutdown(client->get(), SHUT_WR);
        // The order matters, as this one thread plays both sides: next_command polls the server,
        // which accepts the client, and only then can the blocking read of the answer come to an
        // end.
        EXPECT_EQ(next_command(*server), c.command) << c.line;
        EXPECT_FALSE(read_to_end(*client).empty()) << c.line;
    }
}

// The daemon's check runs before a command is queued: a refused one is answered with the whole
// error on one line and never reaches the queue; the others go on as ever.
TEST_F(IpcServerTest, ACommandTheCheckRefusesIsAnsweredWithItsErrorAndNotQueued) {
    // Static, so that the check can count without capturing anything, and atomic, because exchange
    // has the server polled away from the test's own thread.
    static std::atomic<int> checked = 0;
    // A static keeps its value when the test is repeated in the same process.
    checked = 0;
    auto server = IpcServer::create([](const IpcCommand& command) -> Result<void> {
        ++checked;
        // The context goes in front of the error it wraps, so the client gets "outer: inner".
        if (command == show("bad")) return std::unexpected(Error("inner").context("outer"));
        return {};
    });
    ASSERT_TRUE(server.has_value()) << server.error().report();
    const struct {
        std::string line;
        std::string reply;
        std::optional<IpcCommand> queued;
    } cases[] = {
        {R"({"command":"show","args":{"mode":"bad"}})",
         R"({"success":false,"error":"outer: inner"})", std::nullopt},
        {R"({"command":"show","args":{"mode":"run"}})", R"({"success":true})", show("run")},
        {R"({"command":"status"})", R"({"success":true,"data":{"running":true}})", status},
        {R"({"command":"bad"})", R"({"success":false,"error":"Unknown command: bad"})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(*server, c.line + "\n"), c.reply + "\n") << c.line;
        // The reply is written once the command is queued.
        const auto taken = server->receiver().try_recv();
        if (c.queued) {
            EXPECT_EQ(taken, *c.queued) << c.line;
        } else {
            // Stops here if a command was queued, because error() may only be read when there is
            // no value.
            ASSERT_FALSE(taken.has_value()) << c.line;
            EXPECT_EQ(taken.error(), TryRecvError::Empty) << c.line;
        }
    }
    // Of the four requests "bad", "run" and "status" reach the check: refused commands count too,
    // as does status, which only asks.
    EXPECT_EQ(checked, 3);  // an unknown command has nothing to check
}

TEST_F(IpcServerTest, TheSocketFileIsOwnerOnlyWhateverTheUmaskAndGoneAfterRelease) {
    // With no umask a socket file would come out open to group and others, so the 0600 expected
    // below must be the server's own doing. The umask belongs to the whole process and is put back
    // right after the creation.
    const mode_t previous = ::umask(0);
    auto server = IpcServer::create();
    ::umask(previous);
    ASSERT_TRUE(server.has_value()) << server.error().report();
    struct stat file;
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(capture.count("quorle::ipc::server", spdlog::level::info,
                            "IPC server listening on \"" + path + "\""),
              1u);

    // Assigning an error destroys the server held in the expected, which is how these tests
    // release one at a chosen moment.
    server = std::unexpected(Error("released"));
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto again = base::connect_unix(path);
    ASSERT_FALSE(again.has_value());
    // ENOENT says that the file is gone. A socket file left without a listener would refuse the
    // connection instead.
    EXPECT_EQ(again.error().message(), Error::os(ENOENT).message());
}

TEST_F(IpcServerTest, OnlyAStaleSocketOfOursIsReplaced) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::optional<std::string> error;
        // Set for the case that gives a file to another user, which takes root's rights; it is
        // skipped for anyone else.
        bool root_only = false;
    };
    const std::string named = quorle::quoted(path);
    const std::string refused = named + " is not a socket; not replacing it";
    const Case cases[] = {
        {"socket of a daemon that died",
         [&] { ASSERT_TRUE(quorle_testing::bind_and_abandon(path)); }, std::nullopt},
        {"regular file", [&] { quorle_testing::write_file(path, "stale"); }, refused},
        {"directory", [&] { std::filesystem::create_directory(path); }, refused},
        {"link to a socket nobody listens on",
         [&] {
             // The link's target is a stale socket that would be replaced if it stood at path
             // itself. The refusal shows that the link is judged and not what it points to.
             ASSERT_TRUE(quorle_testing::bind_and_abandon(path + ".real"));
             std::filesystem::create_symlink(path + ".real", path);
         },
         refused},
        {"another user's socket nobody listens on",
         [&] {
             ASSERT_TRUE(quorle_testing::bind_and_abandon(path));
             ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
         },
         named + " belongs to user 65534; not replacing it", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root_only && ::geteuid() != 0) continue;
        // An ASSERT that fails inside prepare leaves only that lambda. The failure is recorded,
        // but the loop goes on to the checks below.
        c.prepare();
        struct stat before {};
        // lstat looks at the link itself, so the link case compares the link before and after, not
        // its target.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        {
            // The server lives only in this block, so it has released its socket before the path
            // is cleared for the next case.
            const auto server = IpcServer::create();
            if (c.error) {
                ASSERT_FALSE(server.has_value());
                EXPECT_EQ(server.error().message(), *c.error);
                // The refusal is the server's own decision and wraps no system error.
                EXPECT_EQ(server.error().cause(), nullptr);
            } else {
                ASSERT_TRUE(server.has_value()) << server.error().report();
                EXPECT_EQ(exchange(*server, "{\"command\":\"status\"}\n"),
                          "{\"success\":true,\"data\":{\"running\":true}}\n");
            }
        }
        if (c.error) {
            // What stood there is still there, the very same file.
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            // The same inode and mode show that the file was not removed and made anew under the
            // same name.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        // Each case needs a free path. remove_all accepts a path that doesn't exist, so cases
        // without a ".real" file need no exception.
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + ".real");
    }
}

TEST_F(IpcServerTest, ASecondServerRefusesWhileTheFirstListens) {
    auto first = IpcServer::create();
    ASSERT_TRUE(first.has_value()) << first.error().report();
    struct stat bound {};
    ASSERT_EQ(::lstat(path.c_str(), &bound), 0);
    // The first answers as the daemon loop would let it.
    std::atomic<bool> done = false;
    // Creating the second server asks the first for its status, and the first accepts nothing
    // unless polled, so it has to be polled while the second is being made.
    std::thread acceptor([&] {
        while (!done) {
            static_cast<void>(first->poll());
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto second = IpcServer::create();
    // Stopped and joined before the first ASSERT, since returning from the test with the thread
    // still joinable would end the program.
    done = true;
    acceptor.join();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(),
              "Another daemon is already listening on " + quorle::quoted(path));
    // It found the first one with a plain status request, which the first one queued.
    EXPECT_EQ(next_command(*first), status);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, bound.st_ino);
    // The refused attempt left the first server in working order, not just its file in place.
    EXPECT_EQ(exchange(*first, "{\"command\":\"hide\"}\n"), "{\"success\":true}\n");
}

TEST_F(IpcServerTest, SomethingElseListeningIsNotReplacedEither) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most one byte less than the field is copied, so the path stays
    // null-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // A listener that hangs up on whoever comes (waiting for them no longer than its patience).
    std::thread other([&] {
        pollfd p{.fd = listener.get(), .events = POLLIN, .revents = 0};
        // Waits with a limit of 30000 ms before accepting. If the server never connected, a bare
        // accept would block for good and the join below with it.
        if (::poll(&p, 1, static_cast<int>(patience / 1ms)) == 1) {
            // The descriptor closes at the end of this block, so the caller is hung up on without
            // an answer.
            const Fd client(::accept(listener.get(), nullptr, nullptr));
        }
    });
    const auto server = IpcServer::create();
    other.join();
    ASSERT_FALSE(server.has_value());
    // Without an answer to its status request the server can't call the listener a daemon, hence
    // "Something" and not "Another daemon". It still leaves the socket alone, because somebody
    // accepted the connection.
    EXPECT_EQ(server.error().message(),
              "Something is already listening on " + quorle::quoted(path));
    EXPECT_TRUE(std::filesystem::is_socket(path));
}

// A server removes the socket file it made and no other: a second daemon's file at the same path
// outlives the first daemon.
TEST_F(IpcServerTest, ReleaseLeavesAnotherServersSocketFile) {
    auto first = IpcServer::create();
    ASSERT_TRUE(first.has_value()) << first.error().report();
    // Takes away the name only: the first server keeps listening on a socket nobody can reach by
    // path, and the second finds the path free.
    ASSERT_TRUE(std::filesystem::remove(path));
    auto second = IpcServer::create();
    ASSERT_TRUE(second.has_value()) << second.error().report();
    // Both servers know the same path, so the first must tell by more than the name that the file
    // there is no longer its own.
    first = std::unexpected(Error("released"));
    ASSERT_TRUE(std::filesystem::is_socket(path));
    EXPECT_EQ(exchange(*second, "{\"command\":\"status\"}\n"),
              "{\"success\":true,\"data\":{\"running\":true}}\n");
    second = std::unexpected(Error("released"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IpcServerTest, AMissingRuntimeDirectoryFailsWithTheSystemMessage) {
    // Overrides the fixture's variable for this test with a directory that is never created.
    const quorle_testing::ScopedEnv missing("XDG_RUNTIME_DIR", (runtime / "missing").string());
    const auto server = IpcServer::create();
    ASSERT_FALSE(server.has_value());
    EXPECT_EQ(server.error().message(), Error::os(ENOENT).message());
}

TEST_F(IpcServerTest, AConnectionAcceptedBeforeTheReleaseGetsNoReplyOnceTheQueueIsGone) {
    auto server = IpcServer::create();
    ASSERT_TRUE(server.has_value());
    // Sends nothing yet, so the connection is still waiting for its request when the server is
    // released.
    auto client = base::connect_unix(path);
    ASSERT_TRUE(client.has_value());
    // The connection thread starts with its own sender copy and waits for the request.
    ASSERT_TRUE(wait_until(
        [&] { return server->poll().has_value() && !readable(server->listener_fd()); }, patience));
    // Takes the queue's receiver away along with the server, while the accepted connection stays
    // open.
    server = std::unexpected(Error("released"));
    ASSERT_TRUE(base::write_all(client->get(), "{\"command\":\"status\"}\n").has_value());
    // The request is still read, but its command can't be queued, and a success is answered only
    // after queueing, so the connection closes without a byte.
    EXPECT_EQ(read_to_end(*client), "");
    EXPECT_TRUE(wait_until(
        [] {
            // Waited for, because the client may see the connection close before the line has been
            // logged.
            return capture.count("quorle::ipc::server", spdlog::level::err,
                                 "Client handler error: sending on a closed channel") == 1;
        },
        patience));
}

}  // namespace
}  // namespace quorle::ipc
