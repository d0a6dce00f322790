// Messages and causes of every X11Error kind.
#include <gtest/gtest.h>

#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {
namespace {

// One error with the exact message and cause it must give.
struct ErrorRow {
    X11Error error;
    std::string message;
    // No value means that the error must report no cause, which differs from an empty text.
    std::optional<std::string> cause;
};

// GoogleTest prints the expected message for a failing row instead of its raw bytes.
void PrintTo(const ErrorRow& row, std::ostream* os) {
    *os << row.message;
}

class X11ErrorText : public ::testing::TestWithParam<ErrorRow> {};

// The optionals are compared whole, so a cause that is present where none is expected fails just
// as a wrong text does.
TEST_P(X11ErrorText, MessageAndCause) {
    EXPECT_EQ(GetParam().error.message(), GetParam().message);
    EXPECT_EQ(GetParam().error.cause(), GetParam().cause);
}

// Errors built from a text hand it back as their cause. Three of them also repeat it after a
// prefix in the message; connection_failed does not, so there the cause is the one place to find
// "no socket". Numbers and atom names appear in the message alone, as in "no visual found with
// depth 32".
INSTANTIATE_TEST_SUITE_P(
    AllKinds, X11ErrorText,
    ::testing::Values(
        ErrorRow{X11Error::connection_failed("no socket"), "failed to connect to X11 display",
                 "no socket"},
        ErrorRow{X11Error::connection("broken pipe"), "X11 connection error: broken pipe",
                 "broken pipe"},
        ErrorRow{X11Error::reply("BadWindow"), "X11 reply error: BadWindow", "BadWindow"},
        ErrorRow{X11Error::reply_or_id("exhausted"), "X11 reply or ID error: exhausted",
                 "exhausted"},
        ErrorRow{X11Error::of(X11ErrorKind::NoScreens), "no screens available", std::nullopt},
        ErrorRow{X11Error::invalid_screen(1), "invalid screen number: 1", std::nullopt},
        ErrorRow{X11Error::of(X11ErrorKind::WindowCreationFailed), "failed to create window",
                 std::nullopt},
        ErrorRow{X11Error::of(X11ErrorKind::ColormapCreationFailed), "failed to create colormap",
                 std::nullopt},
        ErrorRow{X11Error::no_visual(32), "no visual found with depth 32", std::nullopt},
        ErrorRow{X11Error::of(X11ErrorKind::KeyboardGrabFailed), "failed to grab keyboard",
                 std::nullopt},
        ErrorRow{X11Error::of(X11ErrorKind::PointerGrabFailed), "failed to grab pointer",
                 std::nullopt},
        ErrorRow{X11Error::of(X11ErrorKind::RandRNotAvailable), "RandR extension not available",
                 std::nullopt},
        ErrorRow{X11Error::atom_not_found("_FOO"), "atom not found: _FOO", std::nullopt}));

}  // namespace
}  // namespace vorntk_x11
