// Connecting to a real server, its failures, the shared handle, and interning atoms.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "quorle_testing/wait.hpp"
#include "vorntk_x11/atoms.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

// Captured from the start so that every logger clone writes into the capture.
const auto& kCapture = quorle_testing::LogCapture::install();

using ConnectionTest = X11Test;

/// A display number no server listens on (neither a socket file nor a running server).
std::string unused_display() {
    // Takes the first number from 4000 to 4099 that has neither a socket file nor a lock file.
    // With X4000 present and nothing for 4001, the result is ":4001". Both files are checked
    // because either one can exist without the other.
    for (int n = 4000; n < 4100; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            return ":" + std::to_string(n);
        }
    }
    return ":4099";
}

// Compares the description held by the toolkit's connection with the size and depth the test
// server is expected to run with, and with the root window that the test client sees.
TEST_F(ConnectionTest, CopiesTheScreenDescription) {
    const ScreenInfo& s = conn->screen();
    EXPECT_EQ(conn->screen_number(), 0);
    EXPECT_EQ(s.width_in_pixels, 1920);
    EXPECT_EQ(s.height_in_pixels, 1080);
    EXPECT_EQ(s.root_depth, 24);
    EXPECT_EQ(s.root, client->root());
    // Both flags gather over all depths, because the two visuals sit in different entries: the
    // 32-bit TrueColor one under depth 32, the root visual under the root's own depth, 24 here.
    bool argb = false;
    bool root_visual_listed = false;
    for (const AllowedDepth& d : s.allowed_depths) {
        for (const VisualType& v : d.visuals) {
            argb = argb || (d.depth == 32 && v.visual_class == XCB_VISUAL_CLASS_TRUE_COLOR);
            root_visual_listed = root_visual_listed || v.id == s.root_visual;
        }
    }
    EXPECT_TRUE(argb);
    EXPECT_TRUE(root_visual_listed);
}

// The suffix picks the screen, so a display ":7" becomes ":7.0". Equal roots show that the
// explicit name leads to the same screen as the fixture's connection.
TEST_F(ConnectionTest, ExplicitDisplayNameAndScreenZero) {
    auto c = Connection::connect(display() + ".0");
    ASSERT_TRUE(c.has_value()) << c.error().message();
    EXPECT_EQ(c->screen_number(), 0);
    EXPECT_EQ(c->root(), conn->root());
}

// The count goes from 1 to 2 and back to 1 as the clone leaves the inner scope. The last request
// checks that destroying a clone leaves the shared connection open for the remaining handle.
TEST_F(ConnectionTest, ClonesShareOneServerConnection) {
    EXPECT_EQ(conn->use_count(), 1);
    {
        Connection copy = conn->clone();
        EXPECT_EQ(copy.raw(), conn->raw());
        EXPECT_EQ(conn->use_count(), 2);
        EXPECT_TRUE(copy.intern_atom("WM_NAME", true).has_value());
    }
    EXPECT_EQ(conn->use_count(), 1);
    EXPECT_TRUE(conn->intern_atom("WM_NAME", true).has_value());
}

struct FailureRow {
    const char* label;
    // Connects with no name and no DISPLAY at all, so the name field is not used.
    bool unset_display;
    bool explicit_name;  ///< pass the name instead of setting DISPLAY
    std::string name;    ///< display to use; "<unused>" and "<screen1>" are filled in
    X11ErrorKind kind;
    std::string message;
    // Part of the cause text to look for; empty means that the error must carry no cause.
    std::string cause_contains;
};

// GoogleTest finds this overload by argument lookup and prints the label instead of the bytes of
// the row.
void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.label;
}

class ConnectFailure : public X11Test, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ConnectFailure, ReportsKindMessageAndCause) {
    const FailureRow& row = GetParam();
    std::string name = row.name;
    // The placeholders are filled in here because the table is built before any test body runs,
    // when the server's display is not yet at hand.
    if (name == "<unused>") name = unused_display();
    if (name == "<screen1>") name = display() + ".1";
    // An explicit name is tried with DISPLAY removed, so the environment cannot supply a display
    // in its place. The variable has to stay as set until the connect call below has returned.
    quorle_testing::ScopedEnv env("DISPLAY", row.unset_display || row.explicit_name
                                                 ? std::nullopt
                                                 : std::optional<std::string>(name));
    auto c = row.explicit_name ? Connection::connect(name) : Connection::connect();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, row.kind);
    // The message is compared whole, the cause by a fragment, since the cause can include details
    // such as the display name that differ between runs.
    EXPECT_EQ(c.error().message(), row.message);
    if (row.cause_contains.empty()) {
        EXPECT_FALSE(c.error().cause().has_value());
    } else {
        // Stops the test here if there is no cause, as the next check dereferences it.
        ASSERT_TRUE(c.error().cause().has_value());
        EXPECT_NE(c.error().cause()->find(row.cause_contains), std::string::npos)
            << *c.error().cause();
    }
}

// An unreachable or unparsable display gives ConnectionFailed with a cause, while a reachable
// server without the requested screen gives InvalidScreen without one. Most cases come both by
// name and through DISPLAY, so both ways of connecting must report alike. For the 5000-letter name
// the cause has to end its quote early and state the full length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    ::testing::Values(
        FailureRow{"display_unset", true, false, "", X11ErrorKind::ConnectionFailed,
                   "failed to connect to X11 display", "DISPLAY"},
        FailureRow{"no_server_from_env", false, false, "<unused>", X11ErrorKind::ConnectionFailed,
                   "failed to connect to X11 display", "cannot open display"},
        FailureRow{"no_server_by_name", false, true, "<unused>", X11ErrorKind::ConnectionFailed,
                   "failed to connect to X11 display", "cannot open display"},
        FailureRow{"unparsable_name", false, true, "not a display", X11ErrorKind::ConnectionFailed,
                   "failed to connect to X11 display", "invalid display name"},
        // A name of any length is quoted by its start.
        FailureRow{"long_unparsable_name_from_env", false, false, std::string(5000, 'z'),
                   X11ErrorKind::ConnectionFailed, "failed to connect to X11 display",
                   "\"... (5000 bytes)"},
        FailureRow{"screen_one_by_name", false, true, "<screen1>", X11ErrorKind::InvalidScreen,
                   "invalid screen number: 1", ""},
        FailureRow{"screen_one_from_env", false, false, "<screen1>", X11ErrorKind::InvalidScreen,
                   "invalid screen number: 1", ""}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(ConnectionTest, GenerateIdGivesDistinctIdentifiers) {
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 100; ++i) {
        auto id = conn->generate_id();
        ASSERT_TRUE(id.has_value());
        // The set drops duplicates, so a size of 100 after 100 insertions means that no identifier
        // came twice.
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 100U);
}

TEST_F(ConnectionTest, InternAtomOnlyIfExists) {
    // Atoms live as long as the server: every run needs a name nobody interned before.
    static int runs = 0;
    // The process id keeps separate test processes apart, and the counter keeps repeats within one
    // process apart, as with --gtest_repeat.
    const std::string name =
        "QUORLE_TEST_ATOM_" + std::to_string(::getpid()) + "_" + std::to_string(++runs);
    // This lookup has to come before the creating one: an atom cannot be removed again, so
    // afterwards the missing case could not be seen for this name.
    auto missing = conn->intern_atom(name, true);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, X11ErrorKind::AtomNotFound);
    EXPECT_EQ(missing.error().message(), "atom not found: " + name);

    auto created = conn->intern_atom(name, false);
    ASSERT_TRUE(created.has_value());
    // Zero is the protocol's "no atom" value, which a lookup of an unknown name gets as its reply.
    EXPECT_NE(*created, 0U);
    EXPECT_EQ(conn->intern_atom(name, true), created);
    EXPECT_EQ(client->atom(name), *created);
}

TEST_F(ConnectionTest, PollEventNeverWaits) {
    // A fresh connection that selected no events has nothing pending.
    auto polled = conn->poll_event();
    // The outer result tells whether the connection works, the inner optional whether an event was
    // waiting. An empty queue is therefore a success holding nothing, not an error.
    ASSERT_TRUE(polled.has_value());
    EXPECT_FALSE(polled->has_value());
    EXPECT_TRUE(conn->flush().has_value());
}

// Starts a server of its own because the test stops it, which would take the fixture's server away
// from other tests.
TEST(ConnectionLost, SurfacesAsConnectionErrors) {
    auto server = quorle_testing::Xvfb::start();
    ASSERT_TRUE(server.has_value()) << server.error();
    auto c = Connection::connect(server->display());
    ASSERT_TRUE(c.has_value());
    server->stop();

    auto polled = c->poll_event();
    // The close is noticed by the first read after the server went away.
    ASSERT_TRUE(quorle_testing::wait_until(
        [&] {
            // Keeps the last result, so that the checks below examine the very error that ended
            // the wait.
            polled = c->poll_event();
            return !polled.has_value();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(polled.error().kind, X11ErrorKind::Connection);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test; the text after the prefix may vary.
    EXPECT_EQ(polled.error().message().rfind("X11 connection error: ", 0), 0U);
    // XCB never recovers a connection once it has failed, so every later call on the handle has to
    // report the same kind, requests with replies included.
    EXPECT_EQ(c->flush().error().kind, X11ErrorKind::Connection);
    EXPECT_EQ(c->intern_atom("WM_NAME", false).error().kind, X11ErrorKind::Connection);
    EXPECT_EQ(Atoms::create(*c).error().kind, X11ErrorKind::Connection);
}

using AtomsTest = X11Test;

TEST_F(AtomsTest, TableMatchesTheServerInOrder) {
    auto atoms = Atoms::create(*conn);
    ASSERT_TRUE(atoms.has_value()) << atoms.error().message();
    const auto values = atoms->values();
    // Pairs each value with the name at the same index and asks the server for that name over the
    // client's connection, so a shifted or swapped entry shows up with its name.
    for (std::size_t i = 0; i < Atoms::count; ++i) {
        EXPECT_NE(values[i], 0U) << Atoms::names[i];
        EXPECT_EQ(values[i], client->atom(Atoms::names[i])) << Atoms::names[i];
    }
    // Fields are named after their atoms.
    EXPECT_EQ(atoms->wm_protocols, client->atom("WM_PROTOCOLS"));
    EXPECT_EQ(atoms->net_wm_window_type_popup_menu, client->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"));
    EXPECT_EQ(atoms->window, client->atom("WINDOW"));
    // Predefined atoms come back as their fixed values.
    EXPECT_EQ(atoms->wm_name, XCB_ATOM_WM_NAME);
    EXPECT_EQ(atoms->wm_class, XCB_ATOM_WM_CLASS);
    EXPECT_EQ(atoms->string, XCB_ATOM_STRING);
    EXPECT_EQ(atoms->atom, XCB_ATOM_ATOM);
    EXPECT_EQ(atoms->cardinal, XCB_ATOM_CARDINAL);
    EXPECT_EQ(atoms->primary, XCB_ATOM_PRIMARY);
    EXPECT_EQ(atoms->window, XCB_ATOM_WINDOW);
    // The set removes repeats, so an equal size means that no two names share an atom.
    EXPECT_EQ(std::set(values.begin(), values.end()).size(), Atoms::count);
}

TEST_F(AtomsTest, TwoTablesOnOneServerAreIdentical) {
    auto first = Atoms::create(*conn);
    // With no name given, the server comes from DISPLAY. Atoms belong to the server and not to a
    // connection, so a second connection must get the same numbers.
    auto other = Connection::connect();
    ASSERT_TRUE(other.has_value());
    auto second = Atoms::create(*other);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
}

// Needs no server. The indices checked at the start, middle and end pin the order: a name inserted
// before index 6, for instance, would move every later entry and fail several checks at once.
TEST(AtomNames, ThirtyInTheFixedOrder) {
    EXPECT_EQ(Atoms::names.size(), 30U);
    EXPECT_EQ(Atoms::names.front(), "WM_PROTOCOLS");
    EXPECT_EQ(Atoms::names[6], "_NET_WM_NAME");
    EXPECT_EQ(Atoms::names[11], "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    EXPECT_EQ(Atoms::names[20], "_NET_FRAME_EXTENTS");
    EXPECT_EQ(Atoms::names.back(), "WINDOW");
}

}  // namespace
}  // namespace vorntk_x11
