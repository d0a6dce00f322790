// The quoted form of a text in messages and debug output, one rule for every layer: paths in
// log lines, display names in connection errors, offending texts in colour errors. Texts that
// come from outside (a script's output, a desktop file's command line, a peer's reply) can be
// any length, so messages quote only the start of them. The same backslash escapes keep a text
// on one line of the line-based files we write (the history).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// `text` in double quotes with quotes, backslashes and control characters escaped: `"` and `\`
/// get a backslash, newline, carriage return and tab become \n, \r and \t, other control
/// characters (and DEL) \u{hex}. a"b becomes "a\"b"; other bytes are kept as they are.
std::string quoted(std::string_view text);

/// Appends `text` with the escapes every escaped form of ours shares: a backslash, newline,
/// carriage return and tab become \\, \n, \r and \t; other bytes are kept as they are. Enough
/// to keep a text on one line of a tab-separated file; `quoted` escapes more.
void escape_into(std::string& out, std::string_view text);

/// The text `escape_into` wrote: nothing for an unknown escape or a lone backslash at the end.
std::optional<std::string> unescaped(std::string_view text);

/// How much of an outside text a message quotes: enough to recognise it, little enough that a
/// log line stays a line.
inline constexpr std::size_t excerpt_bytes = 256;

/// `text` quoted as `quoted` does when it is at most `max_bytes` long. A longer text is cut at
/// the last character boundary at or before `max_bytes` and its length follows:
/// "abc"... (10485760 bytes).
std::string quoted_excerpt(std::string_view text, std::size_t max_bytes = excerpt_bytes);

}  // namespace base
