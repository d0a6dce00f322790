// Filtering pass: parse once, score each name (and description) in place or through reused
// scalar buffers, then order by score with ties in input order.
#include "search.hpp"

#include <limits>
#include <optional>

namespace quorle::search {
namespace {

/// Sort key ordering by score, highest first, then by input position: sorting it gives the same
/// order as a stable sort by score.
std::uint64_t sort_key(std::uint32_t score, std::size_t index) {
    return (static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max() - score) << 32) |
           static_cast<std::uint64_t>(index);
}

/// Sorts keys made by sort_key that are in input order, by score then input order: a stable
/// least-significant-digit radix sort over the score bytes that differ between keys.
void sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
    std::uint64_t any = 0;
    std::uint64_t all = ~std::uint64_t{0};
    for (const std::uint64_t k : keys) {
        any |= k;
        all &= k;
    }
    const std::uint64_t varying = (any ^ all) >> 32;
    scratch.resize(keys.size());
    for (unsigned byte = 0; byte < 4; ++byte) {
        if (((varying >> (8 * byte)) & 0xFF) == 0) continue;
        const unsigned shift = 32 + 8 * byte;
        std::size_t counts[257] = {};
        for (const std::uint64_t k : keys) ++counts[((k >> shift) & 0xFF) + 1];
        for (std::size_t i = 1; i < 257; ++i) counts[i] += counts[i - 1];
        for (const std::uint64_t k : keys) scratch[counts[(k >> shift) & 0xFF]++] = k;
        keys.swap(scratch);
    }
}

Ranked from_key(std::uint64_t key) {
    return Ranked{std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(key >> 32),
                  static_cast<std::size_t>(key & 0xFFFFFFFFu)};
}

}  // namespace

FuzzyMatcher::FuzzyMatcher() : matcher_(config()) {}

fuzzy::MatcherConfig FuzzyMatcher::config() {
    fuzzy::MatcherConfig c;
    c.delimiters = {'/', ',', ':', ';', '|'};
    c.whitespace_bonus = 10;
    c.delimiter_bonus = 9;
    c.start_class = fuzzy::CharClass::Whitespace;
    c.normalize = true;
    c.ignore_case = true;
    return c;
}

template <class NameAt, class DescriptionAt>
std::vector<Ranked> FuzzyMatcher::rank_entries(std::size_t count, std::string_view query,
                                               NameAt name_at, DescriptionAt description_at) {
    std::vector<Ranked> ranked;
    if (query.empty()) {
        ranked.reserve(count);
        for (std::size_t i = 0; i < count; ++i) ranked.push_back(Ranked{0, i});
        return ranked;
    }
    const auto pattern =
        fuzzy::Pattern::parse(query, fuzzy::CaseMode::Smart, fuzzy::AccentMode::Smart);
    keys_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto name = fuzzy::Utf32Str::new_(name_at(i), name_scalars_);
        const auto score = pattern.score(name, matcher_);
        if (!score) continue;
        std::uint32_t s = *score;
        if (const std::optional<std::string_view> description = description_at(i)) {
            const auto text = fuzzy::Utf32Str::new_(*description, description_scalars_);
            if (const auto d = pattern.score(text, matcher_); d && *d > s) s = *d;
        }
        keys_.push_back(sort_key(s, i));
    }
    sort_keys(keys_, scratch_keys_);
    ranked.reserve(keys_.size());
    for (const std::uint64_t key : keys_) ranked.push_back(from_key(key));
    return ranked;
}

std::vector<modes::Item> FuzzyMatcher::filter(std::span<const modes::Item> items,
                                              std::string_view query) {
    const auto ranked = rank_entries(
        items.size(), query, [&](std::size_t i) { return std::string_view(items[i].name); },
        [&](std::size_t i) -> std::optional<std::string_view> {
            if (!items[i].description) return std::nullopt;
            return std::string_view(*items[i].description);
        });
    std::vector<modes::Item> result;
    result.reserve(ranked.size());
    for (const Ranked& r : ranked) result.push_back(items[r.index]);
    return result;
}

std::vector<Ranked> FuzzyMatcher::rank(std::span<const std::string_view> names,
                                       std::string_view query) {
    return rank_entries(
        names.size(), query, [&](std::size_t i) { return names[i]; },
        [](std::size_t) { return std::optional<std::string_view>(); });
}

}  // namespace quorle::search
