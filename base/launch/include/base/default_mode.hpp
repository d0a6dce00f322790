// The mode a popup opens when nobody names one: the launcher's command line, its control
// requests and quorlectl's commands all fall back to it, and must agree.
#pragma once

namespace base {

/// The name of the mode used when none is given.
inline constexpr const char* default_mode = "drun";

}  // namespace base
