// The one strict JSON reader of both programs (the launcher's documents, the control protocol's
// lines, vorn's replies, quorlectl's reply line): nlohmann/json values built through its SAX
// interface, failing on duplicated members and deep nesting, with faults described by line and
// column; and the typed readers of a record's fields, whose faults name the field's place.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text_position.hpp"

namespace base::json {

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

/// What a record's field reader gives: the value, or the positioned fault.
template <typename T>
using Parsed = std::expected<T, JsonError>;

/// Reads the fields of one record in a document: an object's members by name or, for a record
/// that may also be written as an array, its elements by position. Each reader fails the way
/// the record's reader reports it: "missing field `NAME`" at the end of the record, "invalid
/// type: WHAT, expected WHICH" at the end of the field's value.
class Fields {
  public:
    /// No position: the field is read from an object only.
    static constexpr std::size_t by_name = static_cast<std::size_t>(-1);

    /// The record at `where` in `doc` (a value the document holds); `doc` must outlive the reader.
    Fields(const Document& doc, nlohmann::json::json_pointer where);

    /// The record itself.
    const nlohmann::json& record() const { return *record_; }

    /// The field `name` (or element `index` of an array record), with `*at` set to its place;
    /// nullptr when absent.
    const nlohmann::json* find(std::string_view name, std::size_t index = by_name,
                               nlohmann::json::json_pointer* at = nullptr) const;

    /// A field that must be present and a string.
    Parsed<std::string> text(std::string_view name, std::size_t index = by_name) const;

    /// A field that may be absent or null, else a string.
    Parsed<std::optional<std::string>> optional_text(std::string_view name,
                                                     std::size_t index = by_name) const;

    /// A field that must be present and a boolean.
    Parsed<bool> boolean(std::string_view name, std::size_t index = by_name) const;

    /// A field that must be present and an unsigned 32-bit integer: a negative or too large
    /// integer is "invalid value: integer `N`, expected u32", anything else that is not an
    /// integer (2.5 included) "invalid type: ..., expected u32".
    Parsed<std::uint32_t> u32(std::string_view name, std::size_t index = by_name) const;

  private:
    const Document* doc_;
    nlohmann::json::json_pointer where_;
    const nlohmann::json* record_;
};

}  // namespace base::json
