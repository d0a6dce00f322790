// The control protocol's shared pieces: the socket path rule and the request's wire form, read
// back as the daemon reads it.
#include "base/control_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorle_testing/wait.hpp"

namespace base::control {
namespace {

using Json = nlohmann::json;

// Runs socket_path and Request through tables of cases. The path table sets XDG_RUNTIME_DIR for
// one case at a time and compares the result. The request table compares the line written, then
// parses that same expected text and compares with the request, so writer and reader are held to
// one form.
TEST(ControlSocketPath, FollowsTheRuntimeDirectory) {
    struct Case {
        std::optional<std::string> runtime;
        std::string path;
    };
    // Unset and invalid UTF-8 both fall back to /tmp, but an empty value is kept and gives a
    // relative path. A lone \xc3 is a cut-off character; followed by \xa9 it is a whole one.
    const std::vector<Case> cases = {
        {std::nullopt, "/tmp/quorle.sock"},
        {"/run/user/1000", "/run/user/1000/quorle.sock"},
        {"/run/user/1000/", "/run/user/1000/quorle.sock"},
        {"", "quorle.sock"},
        {"relative/dir", "relative/dir/quorle.sock"},
        {"/run/\xff", "/tmp/quorle.sock"},
        {"/run/\xc3", "/tmp/quorle.sock"},
        {"/run/caf\xc3\xa9", "/run/caf\xc3\xa9/quorle.sock"},
    };
    for (const auto& c : cases) {
        const quorle_testing::ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(socket_path(), c.path) << c.runtime.value_or("(unset)");
    }
}

TEST(RequestLine, MembersInNameOrderArgsOnlyWhenGivenAndReadBackWhole) {
    struct Case {
        Request request;
        std::string line;
    };
    // Null args leave the member out, while a null inside args is written. The newline in the last
    // command is escaped, so the raw one still marks the end of the line.
    const std::vector<Case> cases = {
        {{"show", Json{{"mode", "drun"}, {"source", nullptr}}},
         "{\"args\":{\"mode\":\"drun\",\"source\":null},\"command\":\"show\"}\n"},
        {{"toggle", Json{{"mode", "w\xc3\xa9"}}},
         "{\"args\":{\"mode\":\"w\xc3\xa9\"},\"command\":\"toggle\"}\n"},
        {{"hide", nullptr}, "{\"command\":\"hide\"}\n"},
        {{"a\"b\n", Json::array({1})}, "{\"args\":[1],\"command\":\"a\\\"b\\n\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.to_line(), c.line);
        const auto read = parse_request(c.line);
        ASSERT_TRUE(read.has_value()) << read.error().to_string();
        EXPECT_EQ(*read, c.request);
    }
}

}  // namespace
}  // namespace base::control
