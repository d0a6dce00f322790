// The quoted form of a text in messages and debug output, one rule for every layer: paths in
// log lines, display names in connection errors, offending texts in colour errors.
#pragma once

#include <string>
#include <string_view>

namespace base {

/// `text` in double quotes with quotes, backslashes and control characters escaped: `"` and `\`
/// get a backslash, newline, carriage return and tab become \n, \r and \t, other control
/// characters (and DEL) \u{hex}. a"b becomes "a\"b"; other bytes are kept as they are.
std::string quoted(std::string_view text);

}  // namespace base
