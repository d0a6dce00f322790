// Reading the daemon's reply line as a JSON value of any kind, with faults described the way the
// launcher's own reader words them ("EOF while parsing a value at line 1 column 0").
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorlectl {

/// Nesting deeper than this many arrays and objects fails with "recursion limit exceeded": the
/// pretty printer recurses once per level.
inline constexpr std::size_t max_reply_depth = 128;

/// Parses exactly one JSON value with optional whitespace around it. On failure returns the
/// fault's description followed by " at line L column C" (line from 1, column in bytes from 0).
/// Input that ends where more was due reads "EOF while parsing a value" (or "an object", "a
/// list", by what was open), so an empty line gives "EOF while parsing a value at line 1 column
/// 0".
std::expected<nlohmann::json, std::string> parse_reply(std::string_view text);

}  // namespace quorlectl
