// Filtering pass: parse once, score each name (and description) in place or through reused
// scalar buffers, then order by score with ties in input order.
#include "search.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace quorle::search {
namespace {

/// Sort key ordering by score, highest first, then by position among the kept entries (which
/// follows input order): sorting it gives the same order as a stable sort by score.
std::uint64_t sort_key(std::uint32_t score, std::size_t kept) {
    return (static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max() - score) << 32) |
           static_cast<std::uint64_t>(kept);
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

Ranked from_key(std::uint64_t key, const std::vector<std::size_t>& kept_indices) {
    const auto kept = static_cast<std::size_t>(key & 0xFFFFFFFFu);
    return Ranked{std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(key >> 32),
                  kept_indices[kept], kept};
}

/// Asks for transparent huge pages on a large, still untouched buffer: filling a result of
/// hundreds of thousands of entries otherwise takes one page fault per 4 KiB.
void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    if (bytes < 4 * HUGE_PAGE) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
    if (last > first) {
        // Only advice: on failure the buffer simply keeps small pages.
        static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
    }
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

FuzzyMatcher::Pass::Pass(FuzzyMatcher& owner, std::string_view query) : owner_(owner) {
    owner_.keys_.clear();
    owner_.kept_indices_.clear();
    // An empty query keeps every entry with score 0; nothing is parsed or scored.
    if (!query.empty()) {
        pattern_ = fuzzy::Pattern::parse(query, fuzzy::CaseMode::Smart, fuzzy::AccentMode::Smart);
    }
}

std::optional<std::uint32_t> FuzzyMatcher::Pass::add(std::string_view name,
                                                     std::optional<std::string_view> description) {
    const std::size_t index = next_++;
    std::uint32_t s = 0;
    if (pattern_) {
        const auto score =
            pattern_->score(fuzzy::Utf32Str::new_(name, owner_.name_scalars_), owner_.matcher_);
        if (!score) return std::nullopt;
        s = *score;
        if (description) {
            const auto text = fuzzy::Utf32Str::new_(*description, owner_.description_scalars_);
            if (const auto d = pattern_->score(text, owner_.matcher_); d && *d > s) s = *d;
        }
    }
    owner_.keys_.push_back(sort_key(s, owner_.kept_indices_.size()));
    owner_.kept_indices_.push_back(index);
    return s;
}

std::vector<Ranked> FuzzyMatcher::Pass::finish() {
    sort_keys(owner_.keys_, owner_.scratch_keys_);
    std::vector<Ranked> ranked;
    ranked.reserve(owner_.keys_.size());
    for (const std::uint64_t key : owner_.keys_) {
        ranked.push_back(from_key(key, owner_.kept_indices_));
    }
    return ranked;
}

void FuzzyMatcher::Pass::finish_into(std::vector<std::uint32_t>& indices) {
    sort_keys(owner_.keys_, owner_.scratch_keys_);
    indices.resize(owner_.keys_.size());
    for (std::size_t j = 0; j < indices.size(); ++j) {
        indices[j] = static_cast<std::uint32_t>(
            owner_.kept_indices_[static_cast<std::size_t>(owner_.keys_[j] & 0xFFFFFFFFu)]);
    }
}

FuzzyMatcher::Pass FuzzyMatcher::start(std::string_view query) {
    return Pass(*this, query);
}

void FuzzyMatcher::filter_indices(const modes::Entries& entries, std::string_view query,
                                  std::vector<std::uint32_t>& indices) {
    Pass pass = start(query);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        pass.add(entries.name(i), entries.description(i));
    }
    pass.finish_into(indices);
}

std::vector<modes::Item> FuzzyMatcher::filter(std::span<const modes::Item> items,
                                              std::string_view query) {
    Pass pass = start(query);
    for (const modes::Item& item : items) {
        pass.add(item.name, item.description ? std::optional<std::string_view>(*item.description)
                                             : std::nullopt);
    }
    const auto ranked = pass.finish();
    std::vector<modes::Item> result;
    result.reserve(ranked.size());
    advise_huge_pages(result.data(), result.capacity() * sizeof(modes::Item));
    // Entries are copied in ranking order, which jumps around the input: fetch each entry and
    // then its texts a few steps ahead of the copy.
    constexpr std::size_t ENTRY_AHEAD = 16;
    constexpr std::size_t TEXT_AHEAD = 8;
    for (std::size_t j = 0; j < ranked.size(); ++j) {
        if (j + ENTRY_AHEAD < ranked.size()) {
            __builtin_prefetch(&items[ranked[j + ENTRY_AHEAD].index]);
        }
        if (j + TEXT_AHEAD < ranked.size()) {
            const modes::Item& ahead = items[ranked[j + TEXT_AHEAD].index];
            __builtin_prefetch(ahead.id.data());
            __builtin_prefetch(ahead.name.data());
        }
        result.push_back(items[ranked[j].index]);
    }
    return result;
}

std::vector<Ranked> FuzzyMatcher::rank(std::span<const std::string_view> names,
                                       std::string_view query) {
    Pass pass = start(query);
    for (const std::string_view name : names) pass.add(name);
    return pass.finish();
}

}  // namespace quorle::search
