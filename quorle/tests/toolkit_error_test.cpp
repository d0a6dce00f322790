// The toolkit's errors as the launcher reports them: each cause once, whether the toolkit's
// message already ends with it or wraps it.
#include "toolkit_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorle {
namespace {

TEST(ToolkitError, TheReportNamesEachCauseOnce) {
    using vorntk_x11::X11Error;
    using vorntk_x11::X11ErrorKind;
    struct Case {
        Error error;
        std::string report;
    };
    const std::vector<Case> cases = {
        {from_x11(X11Error::connection("socket, pipe or other stream error")),
         "Error: X11 connection error: socket, pipe or other stream error"},
        {from_x11(X11Error::reply("BadWindow (error 3) for request 8.0, resource 0x1")),
         "Error: X11 reply error: BadWindow (error 3) for request 8.0, resource 0x1"},
        // A message that does not say its cause keeps it beneath.
        {from_x11(X11Error::connection_failed("cannot open display \":99\"")),
         "Error: failed to connect to X11 display\n\nCaused by:\n    cannot open display "
         "\":99\""},
        {from_x11(X11Error::of(X11ErrorKind::KeyboardGrabFailed)),
         "Error: failed to grab keyboard"},
        {from_render(vorntk_render::RenderError::x11("BadMatch")), "Error: X11 error: BadMatch"},
        {from_render(vorntk_render::RenderError::cairo(CAIRO_STATUS_NO_MEMORY)),
         "Error: cairo error: out of memory"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.report(), c.report);
}

}  // namespace
}  // namespace quorle
