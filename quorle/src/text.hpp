// The launcher's text helpers: lossy UTF-8 decoding of file names and the quoted form paths
// (and excerpts of outside texts) take in messages. Both rules are the lowest layer's
// (base/utf8.hpp, base/quoted.hpp); this adds the matcher's fast check for plain ASCII names, the
// common case.
#pragma once

#include <string>
#include <string_view>

#include "base/quoted.hpp"

namespace quorle {

/// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// `text` in double quotes with quotes, backslashes and control characters escaped, as paths are
/// shown in log messages: a"b becomes "a\"b".
using base::quoted;

/// The same for a text from outside, of any length: at most `base::excerpt_bytes` of it, and
/// its length when it is longer.
using base::quoted_excerpt;

}  // namespace quorle
