// Fixture of the display tests: the process's private Xvfb, a toolkit connection to it and an
// independent client that reads back what the server holds.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "base/x_lookup.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/wait.hpp"
#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb.hpp"
#include "vorntk_x11/connection.hpp"

namespace vorntk_x11 {

class X11Test : public quorle_testing::XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (HasFatalFailure()) return;
        auto c = Connection::connect();
        ASSERT_TRUE(c.has_value()) << c.error().message() << ": " << c.error().cause().value_or("");
        conn.emplace(std::move(*c));
        auto x = quorle_testing::XClient::open(display());
        ASSERT_TRUE(x.has_value()) << x.error();
        client.emplace(std::move(*x));
        logs().clear();
    }

    /// A round trip on the toolkit's connection: every request it sent has been processed.
    void sync_toolkit() const { base::x::round_trip(conn->raw()); }

    static quorle_testing::LogCapture& logs() { return quorle_testing::LogCapture::install(); }

    std::optional<Connection> conn;
    std::optional<quorle_testing::XClient> client;
};

}  // namespace vorntk_x11
