// The history file. A file is read or refused whole, and refused exactly when it is not empty
// and its first line is not the header (a CR before the newline allowed); a read one holds positive
// counts, finite non-negative frecencies no larger than the count, and written out again reads back
// as the same entries with no line skipped; a popup reading one scope gets exactly that scope's
// entries of the whole file; and a use added to it is counted and leaves every scope within its
// bound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "history.hpp"

using quorle_fuzz::check;
namespace history = quorle::history;

namespace {

constexpr std::string_view header = "quorle-history 1";

// Whether `text` is a history file by its first line: nothing at all, or the header ended by
// the end of the text, a newline, or CR and then either.
bool has_header(std::string_view text) {
    if (text.empty()) return true;
    if (!text.starts_with(header)) return false;
    std::string_view rest = text.substr(header.size());
    if (rest.starts_with('\r')) rest.remove_prefix(1);
    return rest.empty() || rest.starts_with('\n');
}

const std::chrono::sys_seconds now{std::chrono::seconds(1797465600)};

// The entries a popup reading only `scope` gets.
history::Entries scope_of_file(std::string_view text, const std::string& scope) {
    std::size_t ignored = 0;
    auto one = history::parse(text, ignored, scope);
    if (!one) check(false, "a scope of a read file reads");
    return std::move(*one);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    std::size_t skipped = 0;
    auto entries = history::parse(text, skipped);
    check(entries.has_value() == has_header(text), "refused exactly without the header");
    if (!entries) {
        check(!entries.error().message().empty(), "a refusal says why");
        return 0;
    }
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    check(skipped <= lines, "only lines are skipped");

    for (const auto& [scope, uses] : *entries) {
        check(!uses.empty(), "a scope holds entries");
        for (const auto& [identity, use] : uses) {
            check(use.count > 0, "a count is positive");
            const double score = history::frecency(use, now);
            check(std::isfinite(score) && score >= 0, "a frecency is finite and non-negative");
            check(score <= static_cast<double>(use.count), "a frecency never exceeds the count");
        }
    }

    const std::string out = history::serialise(*entries, now);
    std::size_t skipped_again = 0;
    const auto again = history::parse(out, skipped_again);
    check(again.has_value() && *again == *entries, "written out, the entries read back");
    check(skipped_again == 0, "a written file has no malformed line");

    // A popup reads its own scope only; the first few scopes are enough to compare.
    std::size_t compared = 0;
    for (const auto& [scope, uses] : *entries) {
        if (++compared > 3) break;
        const history::Entries one = scope_of_file(text, scope);
        const auto found = one.find(scope);
        check(found != one.end() && found->second == uses, "a scope reads as in the whole file");
        check(one.size() == 1, "only the scope asked for");
    }

    // The last line's scope and identity, or a new one, used once more.
    const std::string scope = entries->empty() ? "run" : entries->begin()->first;
    const std::string identity =
        entries->empty() ? "htop" : entries->begin()->second.begin()->first;
    const std::uint64_t before =
        entries->empty() ? 0 : entries->begin()->second.begin()->second.count;
    history::add_use(*entries, scope, identity, now);
    for (const auto& [name, uses] : *entries) {
        check(uses.size() <= history::max_entries_per_scope, "a scope keeps its bound");
    }
    const auto& used = entries->at(scope).at(identity);
    check(used.count == (before == UINT64_MAX ? before : before + 1), "the use is counted");
    check(used.last_used >= now.time_since_epoch().count(), "the use is stamped now");
    return 0;
}
