// Script documents: an accepted document is valid UTF-8 and its entries, written out again in
// either record form (objects by name or positional arrays), read back as the same entries; a
// refused one names a position inside the document.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "check.hpp"
#include "modes/script.hpp"

using quorle_fuzz::check;
using Json = nlohmann::json;

using quorle_fuzz::or_null;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    const auto items = quorle::modes::parse_script_items(text);
    if (!items) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        const auto& at = items.error().position;
        check(at.line >= 1 && at.line <= lines + 1, "a fault lies on a line of the document");
        check(at.column <= text.size(), "a fault lies inside the document");
        return 0;
    }
    check(base::utf8::is_valid(text), "an accepted document is valid UTF-8");
    Json by_name = Json::array();
    Json positional = Json::array();
    for (const auto& item : *items) {
        check(base::utf8::is_valid(item.id) && base::utf8::is_valid(item.name), "entry texts");
        by_name.push_back(item.to_json());
        positional.push_back(Json::array(
            {item.id, item.name, or_null(item.description), or_null(item.icon), item.data}));
    }
    const auto again = quorle::modes::parse_script_items(Json{{"items", by_name}}.dump());
    check(again.has_value() && *again == *items, "entries read back by name");
    const auto positioned = quorle::modes::parse_script_items(Json::array({positional}).dump(2));
    check(positioned.has_value() && *positioned == *items, "entries read back by position");
    return 0;
}
