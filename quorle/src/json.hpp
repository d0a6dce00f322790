// The launcher's one strict JSON reader: nlohmann/json values built through its SAX interface,
// failing on duplicated members and deep nesting, with faults described by line and column.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text_position.hpp"

namespace quorle::json {

/// Where a fault lies: line counted from 1, column counted in bytes from the start of the line
/// (0 before the first byte).
using Position = base::TextPosition;

/// A fault in a JSON document, such as "trailing characters" at line 1, column 4.
struct JsonError {
    std::string description;
    Position position;

    /// The description followed by " at line N column M".
    std::string to_string() const;
};

/// Nesting deeper than this many arrays and objects fails with "recursion limit exceeded".
inline constexpr std::size_t max_depth = 128;

/// A parsed document that remembers where each of its values ends, so that faults found later
/// in its records ("missing field `id`") can still name a position.
class Document {
  public:
    nlohmann::json value;

    /// The fault "missing field `NAME`", placed at the end of the object at `object`.
    JsonError missing_field(const nlohmann::json::json_pointer& object,
                            std::string_view name) const;

    /// The fault "invalid type: WHAT, expected EXPECTED", placed at the end of the value at
    /// `where`; WHAT describes the value found ("integer `5`", "null", "map", ...).
    JsonError invalid_type(const nlohmann::json::json_pointer& where,
                           std::string_view expected) const;

    /// The position just after the value at `where` (the document's end when unknown).
    Position end_of(const nlohmann::json::json_pointer& where) const;

  private:
    friend std::expected<Document, JsonError> parse_document(std::string_view text);
    std::string text_;
    std::unordered_map<std::string, std::size_t> ends_;  // JSON pointer -> byte offset
};

/// Parses exactly one JSON value, with optional whitespace around it. Duplicate object members,
/// nesting deeper than `max_depth`, invalid UTF-8 and any further text fail.
std::expected<nlohmann::json, JsonError> parse(std::string_view text);

/// Like `parse`, keeping the values' positions for later record checks.
std::expected<Document, JsonError> parse_document(std::string_view text);

/// How a value is described in "invalid type" faults: `integer `5``, `string "x"`, `null`,
/// `boolean `true``, `floating point `1.5``, `sequence`, `map`; a long string by its start
/// (`quoted_excerpt`).
std::string describe_value(const nlohmann::json& value);

/// The position of byte offset `offset` in `text`.
using base::position_at;

}  // namespace quorle::json
