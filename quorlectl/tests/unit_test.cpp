// quorlectl's pieces on their own: the command line as parsed values, the reply reader's fault
// descriptions, and what counts as no daemon.
#include <gtest/gtest.h>

#include <quorle_testing/files.hpp>
#include <quorle_testing/wait.hpp>

#include <cerrno>

#include "args.hpp"
#include "base/json.hpp"
#include "protocol.hpp"

namespace {

// Checks three separate steps of a control exchange: arguments become a typed command, reply text
// becomes JSON or a positioned fault, and a failed exchange is classed as no daemon or something
// else. Most tests walk a table of cases and attach the case's input or name to each check, so a
// failure shows which row broke. Only the last test touches the file system and sockets; the
// others work on values in memory.
TEST(ParseArgs, BuildsTheCommand) {
    using namespace quorlectl;
    struct Case {
        std::vector<std::string> args;
        ControlCommand command;
    };
    // An option takes the next argument whole, even one that looks like an option: in `show -s
    // --mode=` the source is "--mode=" and the mode stays "drun". Only the first equals sign
    // splits, so `--mode=a=b` gives "a=b". An empty source stays distinct from an absent one.
    const std::vector<Case> cases = {
        {{"show"}, Show{"drun", std::nullopt}},
        {{"show", "-m", "run"}, Show{"run", std::nullopt}},
        {{"show", "--mode=", "-s", ""}, Show{"", ""}},
        {{"show", "-m", "", "--source", "-x"}, Show{"", "-x"}},
        {{"show", "--source=--mode", "--mode=a=b"}, Show{"a=b", "--mode"}},
        {{"show", "-s", "--mode="}, Show{"drun", "--mode="}},
        {{"toggle", "--mode="}, Toggle{""}},
        {{"hide"}, Hide{}},
        {{"toggle"}, Toggle{"drun"}},
        {{"toggle", "--mode", "window"}, Toggle{"window"}},
        {{"status"}, Status{}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_args(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // Must come before std::get, which throws when the variant holds another alternative.
        ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << line;
        EXPECT_EQ(std::get<Args>(parsed).command, c.command) << line;
    }
}

TEST(ParseReply, DescribesFaultsWithTheirPosition) {
    struct Case {
        std::string text;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[[[]]", "EOF while parsing a list at line 1 column 5"},
    };
    for (const auto& c : cases) {
        const auto reply = base::json::parse(c.text);
        ASSERT_FALSE(reply.has_value()) << c.text;
        EXPECT_EQ(reply.error().to_string(), c.fault) << c.text;
    }
}

TEST(ParseReply, AcceptsAnyValueWithSpaceAround) {
    for (const std::string& text :
         std::vector<std::string>{"{\"success\":true}\n", " [1, 2] ", "null", "\"x\"\r\n",
                                  std::string(128, '[') + std::string(128, ']')}) {
        const auto reply = base::json::parse(text);
        // The streamed text is evaluated only on failure, so error() is not called on a reply that
        // holds a value.
        ASSERT_TRUE(reply.has_value()) << text << ": " << reply.error().to_string();
        EXPECT_EQ(*reply, nlohmann::json::parse(text));
    }
}

// A missing socket file or one nobody listens on means no daemon, whatever the message says; a
// message that merely reads like the system's does not.
TEST(NoDaemon, IsDecidedOnTheSystemsErrorNumber) {
    struct Case {
        std::string name;
        base::Error failure;
        bool no_daemon;
    };
    const std::vector<Case> cases = {
        {"no socket file", base::Error::os(ENOENT), true},
        {"nobody listens", base::Error::os(ECONNREFUSED), true},
        {"not allowed", base::Error::os(EACCES), false},
        {"reset by the daemon", base::Error::os(ECONNRESET), false},
        {"a text like the system's", base::Error("No such file or directory (os error 2)"), false},
        {"a reply fault naming a refusal", base::Error("Connection refused at line 1 column 0"),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(quorlectl::no_daemon(c.failure), c.no_daemon) << c.name;
}

TEST(NoDaemon, FollowsWhatTheExchangeMet) {
    const quorle_testing::TempDir dir;
    const std::string missing = dir / "missing.sock";
    const std::string stale = dir / "stale.sock";
    // Without the abandoned socket file, the second path would merely repeat the missing-file case
    // instead of meeting a refused connection.
    ASSERT_TRUE(quorle_testing::bind_and_abandon(stale));
    for (const std::string& path : {missing, stale}) {
        const auto reply = quorlectl::send_request(path, "{\"command\":\"status\"}\n");
        ASSERT_FALSE(reply.has_value()) << path;
        EXPECT_TRUE(quorlectl::no_daemon(reply.error())) << reply.error().message();
    }
}

}  // namespace
