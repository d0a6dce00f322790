// The toolkit libraries' errors as launcher errors: the toolkit's message on top, its
// underlying cause (the X server's or cairo's text) beneath it unless the message already says
// it, so a report names each cause once.
#pragma once

#include "error.hpp"
#include "vorntk_render/error.hpp"
#include "vorntk_x11/error.hpp"

namespace quorle {

/// An X11 toolkit failure as a launcher error.
Error from_x11(const vorntk_x11::X11Error& error);

/// A rendering failure as a launcher error.
Error from_render(const vorntk_render::RenderError& error);

}  // namespace quorle
