// UTF-8 well-formedness: command-line values go into JSON strings, and the reply line must be
// text before it is parsed.
#pragma once

#include <string_view>

namespace quorlectl {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text);

}  // namespace quorlectl
