// The shared server's fixture with a connection of the test's own, and xdotool run against it.
#include "quorle_testing/xvfb_client.hpp"

#include <utility>

#include "quorle_testing/process.hpp"

namespace quorle_testing {

void XvfbClientTest::SetUp() {
    XvfbTest::SetUp();
    if (HasFatalFailure()) return;
    auto client = XClient::open(display());
    ASSERT_TRUE(client) << client.error();
    x_.emplace(std::move(*client));
}

void XvfbClientTest::xdotool(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(ProcessOptions{.argv = std::move(argv)}, timeout);
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
}

}  // namespace quorle_testing
