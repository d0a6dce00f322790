// The ranking: parse once, score each name (and description) in place or through reused scalar
// buffers, over threads for long lists, then order by score with ties in input order.
#include "search.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"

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

/// Reorders `keys` (in kept order) so the stable sort that follows breaks equal scores by
/// rank: the keys at the kept positions `ranked` move to the front, lowest `rank_of` first, the
/// rest stay in input order. `scratch` is reused storage.
template <class RankOf>
void put_ranked_first(std::vector<std::uint64_t>& keys, std::vector<std::size_t>& ranked,
                      std::vector<std::uint64_t>& scratch, RankOf rank_of) {
    if (ranked.empty()) return;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return rank_of(a) < rank_of(b); });
    scratch.clear();
    scratch.reserve(keys.size());
    for (const std::size_t kept : ranked) scratch.push_back(keys[kept]);
    // All ones marks a key already moved: no real key has it, as the kept position in its low
    // half is below 2^32 - 1.
    constexpr std::uint64_t moved = ~std::uint64_t{0};
    for (const std::size_t kept : ranked) keys[kept] = moved;
    for (const std::uint64_t key : keys) {
        if (key != moved) scratch.push_back(key);
    }
    keys.swap(scratch);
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

fuzzy::Pattern FuzzyMatcher::parse(std::string_view query, fuzzy::CaseMode case_mode) {
    return fuzzy::Pattern::parse(query, case_mode, fuzzy::AccentMode::Smart);
}

std::string_view FuzzyMatcher::matched_part(std::string_view text) {
    if (text.size() <= max_matched_bytes) return text;
    // Back to the start of a character, no further than a character is long.
    std::size_t end = max_matched_bytes;
    for (int back = 0; back < 3 && base::utf8::is_continuation(text[end]); ++back) --end;
    return text.substr(0, end);
}

std::int64_t FuzzyMatcher::score_or_negative(const fuzzy::Pattern& pattern, const Texts& texts) {
    const auto view = [](std::string_view text, bool ascii, std::vector<char32_t>& scalars) {
        text = matched_part(text);
        return ascii ? fuzzy::Utf32Str::from_bytes(text) : fuzzy::Utf32Str::new_(text, scalars);
    };
    std::int64_t best =
        pattern.score_or_negative(view(texts.name, texts.name_ascii, name_scalars_), matcher_);
    if (texts.keywords) {
        // The description's scratch is free until the entry is admitted.
        const auto text = view(*texts.keywords, texts.keywords_ascii, description_scalars_);
        best = std::max(best, pattern.score_or_negative(text, matcher_));
    }
    if (best < 0) return best;
    if (texts.description) {
        const auto text = view(*texts.description, texts.description_ascii, description_scalars_);
        best = std::max(best, pattern.score_or_negative(text, matcher_));
    }
    return best;
}

namespace {

/// Whole items as a `TextsOf` list.
struct ItemList {
    std::span<const modes::Item> items;
    std::size_t size() const { return items.size(); }
    std::string_view name(std::size_t i) const { return items[i].name; }
    std::optional<std::string_view> description(std::size_t i) const {
        const auto& d = items[i].description;
        return d ? std::optional<std::string_view>(*d) : std::nullopt;
    }
};

}  // namespace

std::vector<modes::Item> FuzzyMatcher::filter(std::span<const modes::Item> items,
                                              std::string_view query) {
    const ItemList list{items};
    Ranking ranking;
    std::vector<std::uint32_t> order;
    ranking.set_query(TextsOf<ItemList>(list), query, order);
    std::vector<modes::Item> result;
    result.reserve(order.size());
    for (const std::uint32_t i : order) result.push_back(items[i]);
    return result;
}

std::vector<fuzzy::ByteRange> FuzzyMatcher::matched_bytes(std::string_view name,
                                                          const fuzzy::Pattern& pattern) {
    const std::string_view matched = matched_part(name);
    const auto view = fuzzy::Utf32Str::new_with_starts(matched, name_scalars_, cluster_starts_);
    if (!pattern.score_with_positions(view, matcher_, positions_)) return {};
    return fuzzy::position_bytes(matched, positions_, view, cluster_starts_);
}

namespace {

/// Whether `long_needle` starts with `short_needle`, character by character (either may be
/// held as bytes or as scalars).
bool needle_starts_with(const fuzzy::Utf32String& long_needle,
                        const fuzzy::Utf32String& short_needle) {
    if (short_needle.size() > long_needle.size()) return false;
    const fuzzy::Utf32Str a = long_needle.view();
    const fuzzy::Utf32Str b = short_needle.view();
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a.get(i) != b.get(i)) return false;
    }
    return true;
}

/// Whether every text `next` matches is matched by `previous`.
bool implies(const fuzzy::Atom& next, const fuzzy::Atom& previous) {
    // An inverse atom admits more texts as its needle grows: only the same one will do.
    if (next.negative || previous.negative) return next == previous;
    if (next.kind != previous.kind) return false;
    // Comparing more strictly is fine; comparing more loosely is not.
    if (next.ignore_case && !previous.ignore_case) return false;
    if (next.normalize && !previous.normalize) return false;
    const bool same_length = next.needle.size() == previous.needle.size();
    switch (next.kind) {
        case fuzzy::MatchKind::Fuzzy:      // a longer needle is a longer subsequence
        case fuzzy::MatchKind::Substring:  // ... a longer contiguous run
        case fuzzy::MatchKind::Prefix:     // ... a longer start
            return needle_starts_with(next.needle, previous.needle);
        case fuzzy::MatchKind::Postfix:  // a longer needle moves the end: the same one only
        case fuzzy::MatchKind::Exact:
            return same_length && needle_starts_with(next.needle, previous.needle);
    }
    return false;
}

/// Below this many entries a pass is not worth a thread's start.
constexpr std::size_t min_share = 16 * 1024;

}  // namespace

bool narrows(const fuzzy::Pattern& previous, const fuzzy::Pattern& next) {
    for (const fuzzy::Atom& p : previous.atoms) {
        bool implied = false;
        for (const fuzzy::Atom& n : next.atoms) {
            if (implies(n, p)) {
                implied = true;
                break;
            }
        }
        if (!implied) return false;
    }
    return true;
}

Ranking::Ranking(unsigned threads) : threads_(std::max(1u, threads)), parts_(threads_) {
    for (unsigned t = 0; t < threads_; ++t) matchers_.push_back(std::make_unique<FuzzyMatcher>());
}

Ranking::~Ranking() = default;

unsigned Ranking::all_processors() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

template <class At>
void Ranking::score_all(const TextSource& texts, std::size_t count, At at, std::vector<Kept>& out) {
    last_scored_ = count;
    out.clear();
    const fuzzy::Pattern& pattern = *pattern_;
    auto score_share = [&](FuzzyMatcher& matcher, std::size_t begin, std::size_t end,
                           std::vector<Kept>& kept) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = at(k);
            if (const std::int64_t s = matcher.score_or_negative(pattern, texts.at(i)); s >= 0) {
                kept.push_back(Kept{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(s)});
            }
        }
    };
    const std::size_t shares =
        std::max<std::size_t>(1, std::min<std::size_t>(threads_, count / min_share));
    // Contiguous shares, each in order, joined in order: the kept entries come out in input
    // order exactly as one thread would produce them. The first share goes straight into
    // `out`; the others into buffers kept from pass to pass, so that a pass over a large list
    // takes no fresh memory (each first touch of a page costs a fault).
    std::vector<std::thread> workers;
    std::vector<std::size_t> inline_shares;
    for (std::size_t t = 1; t < shares; ++t) {
        const std::size_t begin = count * t / shares;
        const std::size_t end = count * (t + 1) / shares;
        parts_[t].clear();
        try {
            workers.emplace_back(
                [&, t, begin, end] { score_share(*matchers_[t], begin, end, parts_[t]); });
        } catch (const std::system_error&) {
            inline_shares.push_back(t);  // no thread to be had: this one does it
        }
    }
    score_share(*matchers_[0], 0, count / shares, out);
    for (const std::size_t t : inline_shares) {
        score_share(*matchers_[0], count * t / shares, count * (t + 1) / shares, parts_[t]);
    }
    for (std::thread& w : workers) w.join();
    for (std::size_t t = 1; t < shares; ++t)
        out.insert(out.end(), parts_[t].begin(), parts_[t].end());
}

void Ranking::rank(const std::vector<Kept>& kept, std::vector<std::uint32_t>& order) {
    keys_.resize(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j) keys_[j] = sort_key(kept[j].score, j);
    if (!tie_break_.empty()) {
        ranked_kept_.clear();
        for (std::size_t j = 0; j < kept.size(); ++j) {
            // Entries that arrived after the ranks were made have none.
            const std::uint32_t i = kept[j].index;
            if (i < tie_break_.size() && tie_break_[i] != FuzzyMatcher::no_rank) {
                ranked_kept_.push_back(j);
            }
        }
        put_ranked_first(keys_, ranked_kept_, scratch_keys_,
                         [&](std::size_t j) { return tie_break_[kept[j].index]; });
    }
    sort_keys(keys_, scratch_keys_);
    order.resize(kept.size());
    order_scores_.resize(kept.size());
    for (std::size_t j = 0; j < keys_.size(); ++j) {
        const Kept& k = kept[static_cast<std::size_t>(keys_[j] & 0xFFFFFFFFu)];
        order[j] = k.index;
        order_scores_[j] = k.score;
    }
}

void Ranking::set_query(const TextSource& texts, std::string_view query,
                        std::vector<std::uint32_t>& order) {
    const std::size_t n = texts.size();
    std::optional<fuzzy::Pattern> next;
    if (!query.empty()) {
        // A pattern without atoms keeps everything with score 0, in input order: the same as
        // no query at all.
        if (auto parsed = FuzzyMatcher::parse(query, case_mode_); !parsed.atoms.empty()) next = parsed;
    }
    if (!next) {
        pattern_.reset();
        kept_.clear();
        order_scores_.clear();
        order.resize(n);
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        covered_ = n;
        last_scored_ = 0;
        return;
    }
    const bool survivors_only = pattern_ && narrows(*pattern_, *next);
    pattern_ = std::move(next);
    // The new survivors go into the other of two buffers, which swap roles after the pass.
    if (survivors_only) {
        // The previous survivors, then whatever arrived since: still in input order.
        const std::vector<Kept>& previous = kept_;
        const std::size_t from = covered_;
        score_all(
            texts, previous.size() + (n - from),
            [&](std::size_t k) {
                return k < previous.size() ? previous[k].index : from + (k - previous.size());
            },
            next_kept_);
    } else {
        score_all(
            texts, n, [](std::size_t k) { return k; }, next_kept_);
    }
    rank(next_kept_, order);
    kept_.swap(next_kept_);
    covered_ = n;
}

std::vector<fuzzy::ByteRange> Ranking::matched_bytes(std::string_view name) {
    if (!pattern_) return {};
    return matchers_[0]->matched_bytes(name, *pattern_);
}

void Ranking::extend(const TextSource& texts, std::vector<std::uint32_t>& order) {
    const std::size_t n = texts.size();
    if (n <= covered_) return;
    const std::size_t from = covered_;
    covered_ = n;
    if (!pattern_) {
        order.resize(n);
        std::iota(order.begin() + static_cast<std::ptrdiff_t>(from), order.end(),
                  static_cast<std::uint32_t>(from));
        last_scored_ = 0;
        return;
    }
    std::vector<Kept> fresh;
    score_all(
        texts, n - from, [from](std::size_t k) { return from + k; }, fresh);
    if (fresh.empty()) return;
    std::vector<std::uint32_t> old_order = std::move(order);
    std::vector<std::uint32_t> old_scores = std::move(order_scores_);
    std::vector<std::uint32_t> fresh_order;
    rank(fresh, fresh_order);
    std::vector<std::uint32_t> fresh_scores = std::move(order_scores_);
    // Both runs are best first; on equal scores the earlier entries, all of the old run, first.
    order.clear();
    order.reserve(old_order.size() + fresh_order.size());
    order_scores_.clear();
    order_scores_.reserve(order.capacity());
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < old_order.size() || b < fresh_order.size()) {
        const bool take_old =
            b == fresh_order.size() || (a < old_order.size() && old_scores[a] >= fresh_scores[b]);
        if (take_old) {
            order.push_back(old_order[a]);
            order_scores_.push_back(old_scores[a++]);
        } else {
            order.push_back(fresh_order[b]);
            order_scores_.push_back(fresh_scores[b++]);
        }
    }
    kept_.insert(kept_.end(), fresh.begin(), fresh.end());
}

}  // namespace quorle::search
