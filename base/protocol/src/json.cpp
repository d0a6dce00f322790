// The strict JSON reader and the typed readers of a record's fields.
#include "base/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "base/quoted.hpp"

namespace base::json {
namespace {

using Json = nlohmann::json;

using base::CountingIterator;

// Builds the DOM through nlohmann's own builder, adding what it lacks: duplicate members and
// deep nesting fail, every value's end offset is kept, and faults get our descriptions.
class StrictHandler {
  public:
    // `keep_ends`: record every value's end in `ends` (only a Document needs them).
    StrictHandler(std::string_view text, const std::size_t* consumed, Json& result, bool keep_ends)
        : text_(text), consumed_(consumed), keep_ends_(keep_ends), dom_(result, false) {}

    // Set by `fail` just before a callback returns false, which is what stops the parse; `read`
    // hands it to the caller.
    std::optional<JsonError> error;
    // Offset just past each finished value, keyed by its JSON pointer; the root's key is the empty
    // pointer. Stays empty unless `keep_ends_` is set.
    std::unordered_map<std::string, std::size_t> ends;
    // Offset just past the outermost value, set once no frame is open; `parse_error` searches for
    // trailing text from here.
    std::size_t root_end = 0;

    // A literal or a string ends exactly where reading stopped, so the consumed count is its end.
    // Numbers go through `number_end` instead.
    bool null() { return scalar(dom_.null(), *consumed_); }
    bool boolean(bool v) { return scalar(dom_.boolean(v), *consumed_); }
    bool number_integer(Json::number_integer_t v) {
        return scalar(dom_.number_integer(v), number_end());
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return scalar(dom_.number_unsigned(v), number_end());
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return scalar(dom_.number_float(v, s), number_end());
    }
    bool string(Json::string_t& v) { return scalar(dom_.string(v), *consumed_); }
    // JSON text has no binary values, but `sax_parse` requires the callback of every handler.
    bool binary(Json::binary_t& v) { return scalar(dom_.binary(v), *consumed_); }

    // `open` goes first, so a container that is nested too deep never reaches the builder.
    bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }

    // Checks the key before the builder sees it, since the builder would let a later member
    // silently replace an earlier one. Keys are compared after their escapes are decoded.
    // `{"a":1,"a":2}` fails just after the second key's closing quote, at column 10.
    bool key(Json::string_t& k) {
        Frame& frame = frames_.back();
        if (!frame.keys.insert(k).second) {
            return fail(fmt::format("duplicate field `{}`", k), *consumed_);
        }
        frame.key = k;
        return dom_.key(k);
    }

    bool end_object() { return close() && dom_.end_object(); }
    bool end_array() { return close() && dom_.end_array(); }

    // Turns nlohmann's syntax error into our description and place. The kind of error is
    // recognised by the wording of its message, so a library update that rewords messages can
    // change what is reported here. The tests run from the most specific to the most general, and
    // their order matters.
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) {
        const std::string what = ex.what();
        // Tested first because trailing text that is no token either, as in `{} x`, also yields ";
        // last read:" and would be taken for a lexer fault. There the root ends at 2, the space is
        // skipped to 3, and the fault is placed at column 4.
        if (what.find("; expected end of input") != std::string::npos) {
            // Point at the first byte after the value, past the whitespace.
            std::size_t at = root_end;
            while (at < text_.size() && is_space(text_[at])) ++at;
            return fail("trailing characters", at + 1);
        }
        // 406 is nlohmann's out-of-range error for a number too large for a double, such as 1e999.
        if (ex.id == 406) return fail("number out of range", position);
        if (what.find("; last read:") != std::string::npos) {
            return fail(lexer_fault(what, position), position);
        }
        if (what.find("unexpected end of input") != std::string::npos) {
            return fail(eof_fault(what), position);
        }
        // An unexpected token: point at its first byte.
        const std::size_t start = position >= last_token.size() ? position - last_token.size() : 0;
        // In `[1 2]` the parser has read 4 bytes when it rejects the one-byte token `2`, so the
        // start is 3 and the fault lies at column 4.
        return fail(token_fault(what), start + 1);
    }

  private:
    // One open array or object on the path to the value being read. `keys` and `key` serve
    // objects, `index` serves arrays.
    struct Frame {
        bool object;
        // The member names met so far in this object, for the duplicate check.
        std::set<std::string> keys;
        std::string key;
        // The place of the element being read; `value_done` steps it once that element is
        // finished.
        std::size_t index = 0;
    };

    std::string_view text_;
    // The count of bytes read so far. It belongs to `read` and is advanced by the iterators, so
    // its value is only meaningful at the moment of a callback.
    const std::size_t* consumed_;
    bool keep_ends_;
    // Builds directly into the caller's value, so a failed parse may leave that value partly
    // filled.
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<Frame> frames_;

    // JSON's four whitespace bytes; `std::isspace` would also accept vertical tab and form feed.
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The parser reads one byte past a number before it knows the number ended.
    std::size_t number_end() const {
        const std::size_t at = *consumed_;
        if (at == 0) return at;
        const char last = text_[at - 1];
        const bool numeric = (last >= '0' && last <= '9') || last == '.' || last == 'e' ||
                             last == 'E' || last == '+' || last == '-';
        // In `[1,2]` the `1` is reported with 3 bytes consumed, the last a comma, so it ends at 2.
        // In `12` the text ends with the number, nothing beyond it was consumed, and the count of
        // 2 stands.
        return numeric ? at : at - 1;
    }

    // The JSON pointer of the value being finished, built from the open frames. While `20` is read
    // in `{"a/b":[10,20]}` it is `/a~1b/1`.
    std::string pointer() const {
        std::string out;
        for (const Frame& frame : frames_) {
            out += '/';
            if (!frame.object) {
                out += std::to_string(frame.index);
                continue;
            }
            // Escapes as `json_pointer::to_string` does, because `Document::end_of` looks the ends
            // up by that text.
            for (const char c : frame.key) {
                if (c == '~') {
                    out += "~0";
                } else if (c == '/') {
                    out += "~1";
                } else {
                    out += c;
                }
            }
        }
        return out;
    }

    // Records where the value just finished ends, and steps the enclosing array's index.
    void value_done(std::size_t end) {
        // The pointer must be taken before the index is stepped, or the end would be filed under
        // the next element.
        if (keep_ends_) ends.emplace(pointer(), end);
        if (frames_.empty()) {
            root_end = end;
        } else if (!frames_.back().object) {
            ++frames_.back().index;
        }
    }

    bool scalar(bool ok, std::size_t end) {
        if (ok) value_done(end);
        return ok;
    }

    bool open(bool object) {
        // Tested before the push, so 128 containers may be open at once and the 129th fails.
        if (frames_.size() >= max_depth) return fail("recursion limit exceeded", *consumed_);
        // The container's own pointer is recorded when it closes; until then its members
        // extend the path.
        frames_.push_back(Frame{object, {}, {}, 0});
        return true;
    }

    bool close() {
        // Popped first, so that `value_done` names the container itself and steps the index of the
        // array around it, not its own.
        frames_.pop_back();
        value_done(*consumed_);
        return true;
    }

    // Records the fault and returns false, so a callback can stop the parse with `return
    // fail(...)`.
    bool fail(std::string description, std::size_t offset) {
        error = JsonError{std::move(description), position_at(text_, offset)};
        return false;
    }

    std::string innermost() const {
        if (frames_.empty()) return "a value";
        return frames_.back().object ? "an object" : "a list";
    }

    std::string eof_fault(const std::string& what) const {
        // Where a value was expected the input ended "while parsing a value"; elsewhere inside
        // a container, while parsing that container.
        if (what.find("while parsing value") != std::string::npos)
            return "EOF while parsing a value";
        return "EOF while parsing " + innermost();
    }

    std::string lexer_fault(const std::string& what, std::size_t position) const {
        // The first needle found wins. Both surrogate messages mention both ranges, so the word
        // "surrogate" belongs to the needle: it ties the match to the range the message is about.
        static const std::pair<const char*, const char*> faults[] = {
            {"missing closing quote", "EOF while parsing a string"},
            {"control character",
             "control character (\\u0000-\\u001F) found while parsing a string"},
            {"must be followed by 4 hex digits", "invalid escape"},
            {"forbidden character after backslash", "invalid escape"},
            {"surrogate U+D800..U+DBFF", "lone leading surrogate in hex escape"},
            {"surrogate U+DC00..U+DFFF", "invalid unicode code point"},
            {"ill-formed UTF-8", "invalid unicode code point"},
            {"invalid number", "invalid number"},
            {"invalid BOM", "expected value"},
        };
        for (const auto& [needle, description] : faults) {
            if (what.find(needle) != std::string::npos) return description;
        }
        // A literal cut short by the end of the input (the lexer counts the end as one more
        // byte read), or one that is not true/false/null.
        if (position > text_.size()) return "EOF while parsing a value";
        return "expected ident";
    }

    // The key and separator tests must precede the plain "while parsing object", which is
    // contained in neither's description but would match both messages.
    static std::string token_fault(const std::string& what) {
        if (what.find("while parsing object key") != std::string::npos)
            return "key must be a string";
        if (what.find("while parsing object separator") != std::string::npos) return "expected `:`";
        if (what.find("while parsing object") != std::string::npos) return "expected `,` or `}`";
        if (what.find("while parsing array") != std::string::npos) return "expected `,` or `]`";
        return "expected value";
    }
};

}  // namespace

std::string JsonError::to_string() const {
    return fmt::format("{} at line {} column {}", description, position.line, position.column);
}

namespace {

// Parses `text` into `value`; with `ends`, records where each value ends there too.
std::expected<void, JsonError> read(std::string_view text, Json& value,
                                    std::unordered_map<std::string, std::size_t>* ends) {
    // Shared by the iterators, which advance it, and the handler, which reads it in its callbacks.
    std::size_t consumed = 0;
    StrictHandler handler(text, &consumed, value, ends != nullptr);
    const char* begin = text.data();
    const bool ok = Json::sax_parse(CountingIterator(begin, &consumed),
                                    CountingIterator(begin + text.size(), &consumed), &handler,
                                    Json::input_format_t::json, true, false);
    // The fallback covers a parse that stopped without the handler recording a fault.
    if (!ok || handler.error) {
        if (handler.error) return std::unexpected(*handler.error);
        return std::unexpected(JsonError{"expected value", position_at(text, consumed)});
    }
    // The parser ends the text at a NUL byte; anything from there on is trailing.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(JsonError{"trailing characters", position_at(text, nul + 1)});
    }
    // Handed over only on success; after a failure the caller's map is untouched.
    if (ends != nullptr) *ends = std::move(handler.ends);
    return {};
}

}  // namespace

std::expected<Document, JsonError> parse_document(std::string_view text) {
    Document doc;
    // The text is copied first and the copy is parsed, so the document can work out positions
    // after the caller's buffer has gone. The ends are offsets, not pointers, and so survive a
    // move of the document.
    doc.text_ = std::string(text);
    if (auto read_ok = read(doc.text_, doc.value, &doc.ends_); !read_ok) {
        return std::unexpected(read_ok.error());
    }
    return doc;
}

std::expected<Json, JsonError> parse(std::string_view text) {
    Json value;
    if (auto read_ok = read(text, value, nullptr); !read_ok) return std::unexpected(read_ok.error());
    return value;
}

// Line and column are worked out only here, when a fault needs them; the parse keeps plain
// offsets.
Position Document::end_of(const Json::json_pointer& where) const {
    const auto it = ends_.find(where.to_string());
    return position_at(text_, it == ends_.end() ? text_.size() : it->second);
}

JsonError Document::missing_field(const Json::json_pointer& object, std::string_view name) const {
    return JsonError{fmt::format("missing field `{}`", name), end_of(object)};
}

JsonError Document::invalid_type(const Json::json_pointer& where, std::string_view expected) const {
    // `at` throws for a place that does not exist, hence the test; such a place is described as
    // "null".
    const Json* found = value.contains(where) ? &value.at(where) : nullptr;
    const std::string what = found != nullptr ? describe_value(*found) : "null";
    return JsonError{fmt::format("invalid type: {}, expected {}", what, expected), end_of(where)};
}

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // The parser stores a negative integer as signed and others as unsigned, so both types are
        // described alike.
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<Json::number_integer_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<Json::number_unsigned_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string:
            // A reply or a script's output can hold a string of megabytes.
            return fmt::format("string {}", base::quoted_excerpt(value.get_ref<const std::string&>()));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// `record_` is looked up through `where_`, as `where` has been moved from by then; this relies on
// `where_` being declared before `record_`. `at` throws when the document has no such place. The
// reader points into `doc`, so its value must not be changed or moved away meanwhile.
Fields::Fields(const Document& doc, Json::json_pointer where)
    : doc_(&doc), where_(std::move(where)), record_(&doc.value.at(where_)) {}

// In an object `index` is ignored; in an array `name` is. An array read with `by_name`, an index
// past the end and a record that is neither kind all count as absent, which the required readers
// report as a missing field. `*at` is left alone in those cases.
const Json* Fields::find(std::string_view name, std::size_t index, Json::json_pointer* at) const {
    const Json& record = *record_;
    Json::json_pointer place;
    const Json* found = nullptr;
    if (record.is_object()) {
        const auto it = record.find(name);
        if (it == record.end()) return nullptr;
        place = where_ / std::string(name);
        found = &*it;
    } else if (record.is_array() && index != by_name) {
        if (index >= record.size()) return nullptr;
        place = where_ / index;
        found = &record[index];
    } else {
        return nullptr;
    }
    if (at != nullptr) *at = std::move(place);
    return found;
}

Parsed<std::string> Fields::text(std::string_view name, std::size_t index) const {
    Json::json_pointer at;
    const Json* value = find(name, index, &at);
    // Absent and null differ here: an absent field is "missing", placed at the record's end, while
    // a null one is an invalid type, placed at its own end.
    if (value == nullptr) return std::unexpected(doc_->missing_field(where_, name));
    if (!value->is_string()) return std::unexpected(doc_->invalid_type(at, "a string"));
    return value->get<std::string>();
}

Parsed<std::optional<std::string>> Fields::optional_text(std::string_view name,
                                                         std::size_t index) const {
    Json::json_pointer at;
    const Json* value = find(name, index, &at);
    // Absent and null both give an empty optional, which is still a success.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) return std::unexpected(doc_->invalid_type(at, "a string"));
    return value->get<std::string>();
}

Parsed<bool> Fields::boolean(std::string_view name, std::size_t index) const {
    Json::json_pointer at;
    const Json* value = find(name, index, &at);
    if (value == nullptr) return std::unexpected(doc_->missing_field(where_, name));
    if (!value->is_boolean()) return std::unexpected(doc_->invalid_type(at, "a boolean"));
    return value->get<bool>();
}

Parsed<std::uint32_t> Fields::u32(std::string_view name, std::size_t index) const {
    Json::json_pointer at;
    const Json* value = find(name, index, &at);
    if (value == nullptr) return std::unexpected(doc_->missing_field(where_, name));
    if (value->is_number_unsigned() &&
        value->get<Json::number_unsigned_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value->get<Json::number_unsigned_t>());
    }
    // True for signed and unsigned integers alike, so it catches what the range test let through:
    // -1 and 4294967296 are both an "invalid value", while 2.5 or a string falls to the type fault
    // below.
    if (value->is_number_integer()) {
        return std::unexpected(JsonError{
            fmt::format("invalid value: {}, expected u32", describe_value(*value)),
            doc_->end_of(at)});
    }
    return std::unexpected(doc_->invalid_type(at, "u32"));
}

}  // namespace base::json
