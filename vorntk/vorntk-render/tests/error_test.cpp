// RenderError's messages, causes and debug forms.
#include "vorntk_render/error.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorntk_render {
namespace {

// Builds one error through each of RenderError's factories used here and compares its three
// readings with a table row: the message, the optional cause and the debug form. A single loop
// walks the rows, so covering another error means adding a row.
struct ErrorCase {
    RenderError error;
    std::string message;
    std::optional<std::string> cause;
    std::string debug;
};

TEST(RenderError, MessagesCausesAndDebugForms) {
    // Cairo's wording is asked for at run time, so the expected strings follow the linked library.
    const std::string no_memory = cairo_status_to_string(CAIRO_STATUS_NO_MEMORY);
    // Detail text does not imply a cause: the X11 row has one, while the font and image rows carry
    // details but expect none.
    const std::vector<ErrorCase> cases = {
        {RenderError::cairo(CAIRO_STATUS_NO_MEMORY), "cairo error: " + no_memory, no_memory,
         "Cairo(" + no_memory + ")"},
        {RenderError::surface_creation_failed(), "failed to create surface", std::nullopt,
         "SurfaceCreationFailed"},
        {RenderError::context_creation_failed(), "failed to create context", std::nullopt,
         "ContextCreationFailed"},
        {RenderError::x11("no screens available"), "X11 error: no screens available",
         "no screens available", "X11(no screens available)"},
        {RenderError::invalid_font("Bogus 12"), "invalid font specification: Bogus 12",
         std::nullopt, "InvalidFont(\"Bogus 12\")"},
        {RenderError::pango_error(), "pango error", std::nullopt, "PangoError"},
        {RenderError::image("/a.xpm: not a PNG or SVG file"),
         "cannot load image: /a.xpm: not a PNG or SVG file", std::nullopt,
         "Image(\"/a.xpm: not a PNG or SVG file\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.cause(), c.cause);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace vorntk_render
