// The kept ranking: narrowing queries, appended entries and shares scored in several threads
// must give exactly the order a plain ranking of the whole list gives.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plain_ranking.hpp"
#include "search.hpp"

namespace quorle::search {
namespace {

/// Entries as the ranking reads them: names, and descriptions and keywords for some.
struct Corpus {
    // The three vectors run in parallel: entry i has its texts at index i of each, with nullopt
    // where a text is absent. Since size() reads only the names, code that adds an entry must push
    // to all three.
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> descriptions;
    std::vector<std::optional<std::string>> keyword_lists;

    std::size_t size() const { return names.size(); }
    // The views point into the corpus's own strings, so the corpus must outlive them and must not
    // change while they are held.
    std::string_view name(std::size_t i) const { return names[i]; }
    std::optional<std::string_view> description(std::size_t i) const {
        return descriptions[i] ? std::optional<std::string_view>(*descriptions[i]) : std::nullopt;
    }
    std::optional<std::string_view> keywords(std::size_t i) const {
        return keyword_lists[i] ? std::optional<std::string_view>(*keyword_lists[i])
                                : std::nullopt;
    }
};

/// Like a listing of a system's files: paths built from common words, with capitals, accented
/// letters, spaces, the delimiters and duplicates, a description for one entry in five and
/// keywords for one in seven.
Corpus realistic_corpus(std::size_t n, unsigned seed) {
    static const std::vector<std::string> words = {
        "usr",    "lib",      "share",  "bin",      "doc",    "python3", "xcb",   "libxcb",
        "config", "Makefile", "README", "café",     "Résumé", "test",    "tests", "conf",
        "icons",  "hicolor",  "apps",   "x86_64",   "gnu",    "locale",  "man",   "share-d",
        "Shell",  "shpy",     "naïve",  "fire fox", "Files",  "ab",      "a b",   "src"};
    static const std::vector<std::string> tails = {".so", ".py", ".txt", ".gz", "$", "", "", ""};
    // A fixed seed makes the generator repeat its sequence, so a failing query fails again on the
    // next run.
    std::mt19937 rng(seed);
    Corpus c;
    for (std::size_t i = 0; i < n; ++i) {
        std::string path;
        const std::size_t depth = 1 + rng() % 6;
        for (std::size_t d = 0; d < depth; ++d) {
            // One part in four gets no slash and is glued to what stands before it: "usr" then
            // "lib" gives "/usrlib" instead of "/usr/lib". Matches then also fall inside words,
            // not just at delimiters.
            if (rng() % 4 != 0) path += '/';
            path += words[rng() % words.size()];
            if (rng() % 7 == 0) path += std::to_string(rng() % 100);
        }
        // The "$" tail puts a literal dollar at the end of some names, which gives the queries
        // with an escaped dollar something to find.
        path += tails[rng() % tails.size()];
        if (rng() % 11 == 0) path = "  " + path;                  // leading blanks
        // The test on i keeps the modulo from dividing by zero for the first entry. Only the name
        // is copied; description and keywords are drawn afresh, so equal names can still differ in
        // their other texts.
        if (rng() % 13 == 0 && i > 0) path = c.names[rng() % i];  // a duplicate
        c.names.push_back(path);
        if (rng() % 5 == 0) {
            c.descriptions.push_back(words[rng() % words.size()] + " " +
                                     words[rng() % words.size()]);
        } else {
            c.descriptions.push_back(std::nullopt);
        }
        if (rng() % 7 == 0) {
            c.keyword_lists.push_back(words[rng() % words.size()] + ";" +
                                      words[rng() % words.size()] + ";");
        } else {
            c.keyword_lists.push_back(std::nullopt);
        }
    }
    return c;
}

/// The reference: the plain ranking of the first `count` entries.
std::vector<std::uint32_t> plain_order(const Corpus& c, std::size_t count,
                                       const std::string& query) {
    std::vector<std::uint32_t> order;
    // Only the entry numbers are kept, best first, because that is the form in which Ranking fills
    // its order.
    for (const auto& kept : quorle::testing::plain_ranking(c, count, query)) {
        order.push_back(static_cast<std::uint32_t>(kept.index));
    }
    return order;
}

/// A prefix of a corpus, as a list that grows when more of it is "read". It is held as a mode
/// holds its entries, so the ranking also takes what the list knows of each text's form, while
/// the reference looks at every text afresh.
struct Growing {
    Growing(const Corpus& all, std::size_t shown_at_first) : shown(shown_at_first) {
        // Every entry is stored at once, and growing later means only raising the count that
        // size() reports. Entries past that count exist but must stay out of the ranking.
        for (std::size_t i = 0; i < all.size(); ++i) {
            entries.add(modes::EntryTexts{all.name(i), all.name(i), all.description(i), {},
                                          all.keywords(i)});
        }
    }
    modes::Entries entries;
    std::size_t shown;
    std::size_t size() const { return shown; }
    std::string_view name(std::size_t i) const { return entries.name(i); }
    std::optional<std::string_view> description(std::size_t i) const {
        return entries.description(i);
    }
    bool name_is_ascii(std::size_t i) const { return entries.name_is_ascii(i); }
    bool description_is_ascii(std::size_t i) const { return entries.description_is_ascii(i); }
    std::optional<std::string_view> keywords(std::size_t i) const { return entries.keywords(i); }
    bool keywords_are_ascii(std::size_t i) const { return entries.keywords_are_ascii(i); }
};

struct Typing {
    const char* what;
    // The order matters, as the tests hand the queries to one Ranking that carries its state
    // along. It also carries over between groups: after "share-d" the next query is "share".
    std::vector<std::string> queries;  // typed one after the other
};

const std::vector<Typing>& typings() {
    static const std::vector<Typing> cases = {
        {"extensions", {"s", "sh", "sha", "shar", "share", "share-d"}},
        {"deletions", {"share", "shar", "sha", "sh", "s", ""}},
        {"multi-atom", {"lib", "lib ", "lib x", "lib xc", "lib xcb", "lib xcb so", "lib xcb s"}},
        {"a word inserted before another", {"ab c", "abx c", "ab c"}},
        {"inverse atoms admit more as they grow", {"!te", "!tes", "!test", "!tests", "!t"}},
        {"inverse beside fuzzy", {"py", "py !con", "py !conf", "py !conf doc"}},
        {"substring", {"'co", "'con", "'conf", "'config", "'conf"}},
        {"prefix", {"^", "^/", "^/u", "^/usr", "^/usr/l", "^/usr/lib"}},
        {"postfix", {"so", "so$", ".so$", "s$", "py$", "y$"}},
        {"exact", {"^ab", "^ab$", "^/ab$", "^/ab", "^/abc"}},
        {"escaped blanks", {"a", "a\\", "a\\ ", "a\\ b", "fire\\ f", "fire\\ fox"}},
        {"smart case", {"doc", "docS", "Doc", "D", "Do", "Doc"}},
        {"smart accents", {"caf", "cafe", "café", "r", "ré", "rés", "Rés"}},
        {"blanks only, then words", {" ", "  ", "  x", "  x8", " x86"}},
        {"markers alone", {"!", "'", "^", "$", "!^"}},
        {"dollar in the needle", {"$", "$$", "\\$", "a\\$"}},
        {"unrelated jumps", {"icons", "man", "locale gnu", "xcb", "Makefile"}},
    };
    return cases;
}

class RankingEqualsPlainPass : public ::testing::TestWithParam<unsigned> {};

TEST_P(RankingEqualsPlainPass, OverTypedQueries) {
    // Enough entries for two shares of work per pass.
    const Corpus corpus = realistic_corpus(36'000, 7);
    // One Ranking and one order vector serve every query. A fresh Ranking each time would score
    // the whole list and leave the reuse of earlier results untested.
    Ranking ranking(GetParam());
    const Growing list(corpus, corpus.size());
    const TextsOf<Growing> texts(list);
    std::vector<std::uint32_t> order;
    for (const Typing& typing : typings()) {
        for (const std::string& query : typing.queries) {
            ranking.set_query(texts, query, order);
            ASSERT_EQ(order, plain_order(corpus, corpus.size(), query))
                << typing.what << ", query \"" << query << "\"";
        }
    }
}

TEST_P(RankingEqualsPlainPass, WhileEntriesArrive) {
    const Corpus corpus = realistic_corpus(36'000, 11);
    Ranking ranking(GetParam());
    Growing list(corpus, 0);
    // The view is made once, while the list is still empty, so it has to follow each later change
    // of the shown count.
    const TextsOf<Growing> texts(list);
    std::vector<std::uint32_t> order;
    std::mt19937 rng(3);
    // This is the query the ranking holds at the moment. It starts empty because extend() runs
    // before the first set_query(), and must then give the order for an empty query.
    std::string current;
    for (const Typing& typing : typings()) {
        for (const std::string& query : typing.queries) {
            // Some lines arrive, the list takes them, then a key changes the query.
            list.shown = std::min(corpus.size(), list.shown + rng() % 1000);
            ranking.extend(texts, order);
            ASSERT_EQ(order, plain_order(corpus, list.shown, current))
                << typing.what << " before \"" << query << "\", " << list.shown << " entries";
            // The list grows again without a call to extend(), so set_query() must itself take in
            // the entries that came since, even when the new query narrows the old one.
            list.shown = std::min(corpus.size(), list.shown + rng() % 1000);
            ranking.set_query(texts, query, order);
            current = query;
            ASSERT_EQ(order, plain_order(corpus, list.shown, query))
                << typing.what << ", query \"" << query << "\", " << list.shown << " entries";
            EXPECT_EQ(ranking.covered(), list.shown);
        }
    }
}

TEST(Ranking, AQueryThatNarrowsScoresOnlyThePreviousSurvivors) {
    const Corpus corpus = realistic_corpus(20'000, 5);
    Ranking ranking;
    const Growing list(corpus, corpus.size());
    const TextsOf<Growing> texts(list);
    std::vector<std::uint32_t> order;
    ranking.set_query(texts, "sh", order);
    EXPECT_EQ(ranking.last_scored(), corpus.size());
    const std::size_t survivors = order.size();
    // Were every entry to match "sh", the count checked below would equal the whole list and prove
    // nothing about narrowing.
    ASSERT_LT(survivors, corpus.size());
    ranking.set_query(texts, "sha", order);
    EXPECT_EQ(ranking.last_scored(), survivors);
    // Taking a letter away can admit entries again: everything is scored.
    ranking.set_query(texts, "sh", order);
    EXPECT_EQ(ranking.last_scored(), corpus.size());
}

TEST(Narrows, WhichQueriesCanOnlyLoseEntries) {
    struct Case {
        const char* previous;
        const char* next;
        // True promises that no entry the previous query refused can match the next one. False
        // merely costs a full pass, so it may be cautious: "ab" to "xab" is false although the
        // longer query asks for more.
        bool narrows;
    };
    // Growing text does not always narrow. A name ending in "abc" matches "abc$" but not "ab$",
    // and a name with "abd" is refused by "!ab" yet admitted by "!abc". Words may change places,
    // as all of them must match anyway.
    const std::vector<Case> cases = {
        {"", "a", true},        {"a", "ab", true},       {"ab", "a", false},
        {"ab", "ab c", true},   {"ab c", "abx c", true}, {"ab c", "c ab", true},
        {"ab", "AB", false},    {"ab", "abC", true},     {"cafe", "café", false},
        {"caf", "café", true},  {"'ab", "'abc", true},   {"'ab", "ab", false},
        {"^ab", "^abc", true},  {"ab$", "abc$", false},  {"^ab$", "^ab$", true},
        {"!ab", "!abc", false}, {"!ab", "!ab x", true},  {"ab", "ab\\", true},
        {"a\\", "a\\ ", false}, {"ab", "xab", false},    {"ab", "ab !x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrows(FuzzyMatcher::parse(c.previous), FuzzyMatcher::parse(c.next)), c.narrows)
            << "\"" << c.previous << "\" -> \"" << c.next << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RankingEqualsPlainPass, ::testing::Values(1u, 2u),
                         [](const auto& param_info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes, hence "1threads" and "2threads" without a separator.
                             return std::to_string(param_info.param) + "threads";
                         });

}  // namespace
}  // namespace quorle::search
