// Small text helpers shared across the launcher: lossy UTF-8 decoding of file names and the
// quoted form paths take in log lines.
#pragma once

#include <string>
#include <string_view>

namespace quorle {

/// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// `text` in double quotes with quotes, backslashes and control characters escaped, as paths are
/// shown in log messages: a"b becomes "a\"b".
std::string quoted(std::string_view text);

}  // namespace quorle
