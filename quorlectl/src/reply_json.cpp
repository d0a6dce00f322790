// Reading the daemon's reply line.
#include "reply_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/text_position.hpp"

namespace quorlectl {
namespace {

using Json = nlohmann::json;

using base::CountingIterator;

// nlohmann's own DOM builder, plus a depth limit and fault descriptions in our wording.
class ReplyHandler {
  public:
    ReplyHandler(std::string_view text, const std::size_t* consumed, Json& result)
        : text_(text), consumed_(consumed), dom_(result, false) {}

    std::optional<std::string> error;

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool key(Json::string_t& k) { return dom_.key(k); }
    bool start_object(std::size_t n) { return open(true, n) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(false, n) && dom_.start_array(n); }
    bool end_object() {
        open_.pop_back();
        return dom_.end_object();
    }
    bool end_array() {
        open_.pop_back();
        return dom_.end_array();
    }

    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        const std::string what = ex.what();
        if (what.find("unexpected end of input") != std::string::npos ||
            what.find("empty input") != std::string::npos) {
            // Where a value was due the input ended "while parsing a value"; elsewhere inside
            // a container, while parsing that container.
            const bool value_due = what.find("while parsing value") != std::string::npos ||
                                   what.find("empty input") != std::string::npos || open_.empty();
            const char* what_ended = value_due ? "a value" : open_.back() ? "an object" : "a list";
            return fail(fmt::format("EOF while parsing {}", what_ended), text_.size());
        }
        if (what.find("; expected end of input") != std::string::npos) {
            return fail("trailing characters", position);
        }
        // nlohmann words the rest as "[json.exception.parse_error.N] parse error at line L,
        // column C: DESCRIPTION"; keep the description and place it ourselves.
        std::string description = what;
        if (const auto colon = what.find(": "); colon != std::string::npos) {
            description = what.substr(colon + 2);
        }
        return fail(description, position);
    }

  private:
    std::string_view text_;
    const std::size_t* consumed_;
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<bool> open_;  // true for an object, false for an array, innermost last

    bool open(bool object, std::size_t /*n*/) {
        if (open_.size() >= max_reply_depth) return fail("recursion limit exceeded", *consumed_);
        open_.push_back(object);
        return true;
    }

    bool fail(std::string description, std::size_t offset) {
        const base::TextPosition p = base::position_at(text_, offset);
        error = fmt::format("{} at line {} column {}", description, p.line, p.column);
        return false;
    }
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_reply(std::string_view text) {
    Json result;
    std::size_t consumed = 0;
    ReplyHandler handler(text, &consumed, result);
    const bool ok =
        Json::sax_parse(CountingIterator(text.data(), &consumed),
                        CountingIterator(text.data() + text.size(), &consumed), &handler);
    if (!ok || handler.error) {
        return std::unexpected(handler.error.value_or("invalid JSON at line 1 column 0"));
    }
    return result;
}

}  // namespace quorlectl
