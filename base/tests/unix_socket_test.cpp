// Socket helpers on real socket pairs and a real listening socket.
#include "base/unix_socket.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

struct Pair {
    Fd ours;
    Fd theirs;
};

Pair socket_pair() {
    int fds[2];
    // EXPECT and not ASSERT, because the fatal form can only be used in a function that returns
    // void.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return Pair{Fd(fds[0]), Fd(fds[1])};
}

// A failed ASSERT here leaves this helper only; the calling test goes on.
void send_text(const Fd& fd, std::string_view text) {
    ASSERT_TRUE(write_all(fd.get(), text).has_value());
}

TEST(RuntimeSocketPath, FollowsTheRuntimeDirectoryOrFallsBackToTmp) {
    struct Case {
        std::optional<std::string> runtime;
        std::string path;
    };
    // The slash is added only to a non-empty directory, so an empty variable gives x.sock in the
    // working directory and not /x.sock in the root.
    const Case cases[] = {
        {std::nullopt, "/tmp/x.sock"},
        {"/run/user/1000", "/run/user/1000/x.sock"},
        {"/run/user/1000/", "/run/user/1000/x.sock"},
        {"", "x.sock"},
        {"/run/\xff", "/tmp/x.sock"},  // not valid UTF-8
    };
    for (const Case& c : cases) {
        const quorle_testing::ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(runtime_socket_path("x.sock"), c.path) << c.runtime.value_or("(unset)");
    }
}

TEST(ReadLine, StopsAfterTheFirstNewlineOrAtTheEndOfTheStream) {
    struct Case {
        std::string sent;
        bool close_after;
        std::string line;
    };
    // Cases without a newline must close the sending end: read_line gets no deadline here and
    // would otherwise wait for ever. The last case sends nothing at all, so an immediate end of
    // stream is a successful empty line and not an error.
    const Case cases[] = {
        {"{\"a\":1}\n", false, "{\"a\":1}\n"},
        {"first\nsecond\n", false, "first\n"},  // the rest of the block is dropped
        {"no newline", true, "no newline"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        Pair pair = socket_pair();
        send_text(pair.theirs, c.sent);
        if (c.close_after) pair.theirs.reset();
        const auto line = read_line(pair.ours.get(), 1024);
        ASSERT_TRUE(line.has_value()) << c.sent;
        EXPECT_EQ(line->bytes, c.line);
        EXPECT_FALSE(line->too_long);
    }
}

TEST(ReadLine, ReportsALineLongerThanTheLimit) {
    struct Case {
        std::string sent;
        bool too_long;
    };
    // The newline counts towards the limit of 16: 15 characters and a newline just fit, while 16
    // and a newline make 17 and are cut to 16. In the last case the first block read is already
    // over the limit, so read_line returns without waiting for the rest.
    const Case cases[] = {
        {std::string(15, 'x') + "\n", false},  // exactly at the limit
        {std::string(16, 'x') + "\n", true},   // newline beyond it
        {std::string(40'000, 'x'), true},      // several blocks, no newline
    };
    for (const Case& c : cases) {
        Pair pair = socket_pair();
        // Sending from a thread keeps the test from blocking on a full socket buffer that nobody
        // is reading yet. The result is ignored because closing our end early can make the send
        // fail.
        std::thread writer([&] { static_cast<void>(write_all(pair.theirs.get(), c.sent)); });
        const auto line = read_line(pair.ours.get(), 16);
        pair.ours.reset();  // lets a writer still blocked on a full buffer finish
        writer.join();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->too_long, c.too_long) << c.sent.size();
        EXPECT_LE(line->bytes.size(), 16u);
    }
}

TEST(ReadLine, TheDeadlineBoundsTheWholeLineNotEachRead) {
    Pair pair = socket_pair();
    std::atomic<bool> done = false;
    // A byte at a time, each well inside any per-read time-out, and never the newline while the
    // reader waits.
    std::thread writer([&] {
        while (!done) {
            if (::send(pair.theirs.get(), "x", 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(20ms);
        }
    });
    // A byte arrives about every 20 ms, so some ten come within the 200 ms. If the wait began anew
    // with each read, it would never run out and the test would hang. The size limit is far too
    // high to end the read first.
    const auto line = read_line(pair.ours.get(), 1 << 20, std::chrono::steady_clock::now() + 200ms);
    // Must come before the join, or the writer would keep looping and the join would not return.
    done = true;
    writer.join();
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().message(), Error::os(EAGAIN).message());
    // A deadline that passes is reported as EAGAIN, which is how a caller recognises it.
    EXPECT_EQ(line.error().code(), EAGAIN);
}

TEST(ReadLine, ALineBeforeTheDeadlineIsRead) {
    Pair pair = socket_pair();
    send_text(pair.theirs, "ok\n");
    // The minute is only an upper bound: poll returns as soon as there is data.
    const auto line = read_line(pair.ours.get(), 64, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->bytes, "ok\n");
}

TEST(WriteAll, APeerThatHasGoneIsAnError) {
    Pair pair = socket_pair();
    pair.theirs.reset();
    const auto written = write_all(pair.ours.get(), "hello\n");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), Error::os(EPIPE).message());
    EXPECT_EQ(written.error().code(), EPIPE);
}

TEST(PeerCredentials, OurOwnPeerAndRootAreTrustedOthersAreNot) {
    Pair pair = socket_pair();
    const auto uid = peer_uid(pair.ours.get());
    ASSERT_TRUE(uid.has_value());
    // This process made both ends, so the kernel reports our own effective user as the peer.
    EXPECT_EQ(*uid, ::geteuid());
    EXPECT_TRUE(require_trusted_peer(pair.ours.get()).has_value());
    EXPECT_EQ(socket_of_another_user(65534), "the socket belongs to user 65534, not to us");
    EXPECT_TRUE(is_trusted_peer(0));
    EXPECT_TRUE(is_trusted_peer(::geteuid()));
    // A real peer of another user would need a second account, so the refusal is checked on a bare
    // number.
    EXPECT_FALSE(is_trusted_peer(::geteuid() + 4242));
}

TEST(ConnectUnix, ReachesAListenerAndReportsTheSystemErrorOtherwise) {
    const quorle_testing::TempDir dir;
    const std::string path = dir / "s.sock";

    // Nothing is bound at the path yet, so this has to run before the bind below.
    const auto missing = connect_unix(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), Error::os(ENOENT).message());

    // 201 bytes do not fit in sun_path. connect_unix checks the length before it copies the path
    // or opens a socket.
    const auto too_long = connect_unix("/" + std::string(200, 'a'));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message(), Error::os(ENAMETOOLONG).message());

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The backlog lets both connections below complete before either is accepted, so a single
    // thread can play client and server.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // Both reach it, in the order they connected; the refusal's message would show should the
    // peer check wrongly refuse our own user.
    const auto plain = connect_unix(path);
    const auto trusted =
        connect_trusted(path, [](uid_t uid) { return "refused " + std::to_string(uid); });
    // Pointers, because a result holding an Fd can only be moved and an initializer list would
    // have to copy it.
    for (const Result<Fd>* connected : {&plain, &trusted}) {
        ASSERT_TRUE(connected->has_value()) << connected->error().message();
        Fd accepted(::accept(listener.get(), nullptr, nullptr));
        send_text(accepted, "hi\n");
        const auto line = read_line((*connected)->get(), 64);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->bytes, "hi\n");
    }
}

// Whether a daemon is there is read off the system's error number, never off its message.
TEST(ConnectUnix, TellsAMissingSocketFromOneNobodyListensOn) {
    const quorle_testing::TempDir dir;
    const std::string missing = dir / "missing.sock";
    const std::string stale = dir / "stale.sock";
    ASSERT_TRUE(quorle_testing::bind_and_abandon(stale));
    struct Case {
        std::string path;
        int code;
    };
    // The stale path exists as a file but has no listener, so it is refused, whereas the missing
    // one is not found.
    const Case cases[] = {
        {missing, ENOENT},
        {stale, ECONNREFUSED},
        {"/" + std::string(200, 'a'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        const auto plain = connect_unix(c.path);
        // A failed connection is passed on before the peer check is reached, so both functions
        // must give the same code and message.
        const auto trusted = connect_trusted(c.path);
        for (const Result<Fd>* connected : {&plain, &trusted}) {
            ASSERT_FALSE(connected->has_value()) << c.path;
            EXPECT_EQ(connected->error().code(), c.code) << c.path;
            EXPECT_EQ(connected->error().message(), Error::os(c.code).message());
        }
    }
}

TEST(RequireUtf8, RefusesBytesThatAreNotText) {
    EXPECT_TRUE(require_utf8("{\"a\":\"\xc3\xa9\"}\n").has_value());
    const auto refused = require_utf8("{\"a\":\"\xff\"}\n");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "stream did not contain valid UTF-8");
    // This error is built from a message alone and carries no system error number.
    EXPECT_EQ(refused.error().code(), 0);
}

}  // namespace
}  // namespace base
