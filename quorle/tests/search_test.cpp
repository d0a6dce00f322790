// Filtering and ranking of entries, and the fuzzy-filter program that exposes the same ranking.
#include "search.hpp"

#include "plain_ranking.hpp"

#include "quorle_testing/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorle::search {
namespace {

using modes::Item;

Item item(std::string name, std::optional<std::string> description = std::nullopt) {
    Item it;
    it.id = "id:" + name;
    it.name = std::move(name);
    it.description = std::move(description);
    it.icon = "icon-" + it.name;
    it.data = nlohmann::json{{"n", it.name}};
    return it;
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.name);
    return out;
}

struct FilterCase {
    const char* what;
    std::vector<Item> items;
    std::string query;
    std::vector<std::string> expected;
};

TEST(FuzzyMatcherFilter, Cases) {
    const std::vector<FilterCase> cases = {
        {"empty query keeps everything in order",
         {item("b"), item("a"), item("c")},
         "",
         {"b", "a", "c"}},
        {"spaces only keep everything in order",
         {item("b"), item("a"), item("c")},
         "   ",
         {"b", "a", "c"}},
        {"syntax characters only keep everything in order",
         {item("b"), item("a")},
         "! ^",
         {"b", "a"}},
        {"fi matches both", {item("Firefox"), item("Files")}, "fi", {"Firefox", "Files"}},
        {"ffx matches Firefox only", {item("Firefox"), item("Files")}, "ffx", {"Firefox"}},
        {"description never admits",
         {item("chromium", "fire browser"), item("Firefox")},
         "fire",
         {"Firefox"}},
        {"better score first", {item("xfire"), item("Firefox")}, "fire", {"Firefox", "xfire"}},
        {"equal names keep mode order whatever the descriptions",
         {item("a fire", "zzz"), item("fire", "fire")},
         "fire",
         {"a fire", "fire"}},
        {"a lower description does not change the rank",
         {item("fire", "xfire"), item("a fire")},
         "fire",
         {"fire", "a fire"}},
        {"a higher description lifts the entry",
         {item("fire"), item("xfire", "fire")},
         "fire",
         {"fire", "xfire"}},
        {"a higher description lifts the entry above a better name",
         {item("a-firefox"), item("xfirefox", "firefox")},
         "firefox",
         {"xfirefox", "a-firefox"}},
        {"negation: entries without the term, in mode order",
         {item("zeta"), item("firefox"), item("alpha", "term here"), item("terminal")},
         "!term",
         {"zeta", "firefox", "alpha"}},
        {"upper case respects case", {item("firefox")}, "Fire", {}},
        {"lower case ignores case", {item("Firefox")}, "fire", {"Firefox"}},
        {"every atom must match the name",
         {item("fire", "fox"), item("firefox")},
         "fire fox",
         {"firefox"}},
        {"accent folding", {item("Caf\u00e9"), item("Cafe")}, "cafe", {"Caf\u00e9", "Cafe"}},
        {"accented query", {item("Caf\u00e9"), item("Cafe")}, "caf\u00e9", {"Caf\u00e9"}},
    };
    FuzzyMatcher matcher;
    for (const auto& c : cases) {
        EXPECT_EQ(names(matcher.filter(c.items, c.query)), c.expected) << c.what;
    }
}

struct MatchedCase {
    std::string name;
    std::string query;
    std::vector<fuzzy::ByteRange> expected;
};

TEST(FuzzyMatcherMatchedBytes, AreTheCharactersTheNameWasScoredOn) {
    const std::vector<MatchedCase> cases = {
        {"Firefox", "", {}},
        {"Firefox", "ffx", {{0, 1}, {4, 5}, {6, 7}}},
        {"Visual Studio Code", "code vs", {{0, 1}, {7, 8}, {14, 18}}},
        {"Visual Studio Code", "vs", {{0, 1}, {7, 8}}},  // the same matcher, another query
        // "é" is two bytes.
        {"Caf\u00e9 Cr\u00e8me", "cafe", {{0, 5}}},
        {"Caf\u00e9 Cr\u00e8me", "cr\u00e8me$", {{6, 12}}},
        // Excluding atoms mark nothing; a name that does not match (an entry kept for its
        // description would be one) marks nothing either.
        {"zeta", "!term", {}},
        {"Firefox Web", "!chrome web", {{8, 11}}},
        {"chromium", "fire", {}},
    };
    // One ranking for every case: the pattern it ranked by is the one the bytes come from.
    Ranking ranking;
    std::vector<std::uint32_t> order;
    for (const auto& c : cases) {
        const std::vector<std::string_view> names = {c.name};
        const testing::Lines list{names};
        ranking.set_query(TextsOf<testing::Lines>(list), c.query, order);
        EXPECT_EQ(ranking.matched_bytes(c.name), c.expected) << c.name << " / " << c.query;
    }
}

TEST(FuzzyMatcherFilter, HigherDescriptionReordersAgainstTies) {
    // xfire scores 76 on its name, 114 on its description, which ties it with "fire"; the tie
    // keeps mode order, so it now comes first.
    FuzzyMatcher matcher;
    const std::vector<Item> items = {item("xfire", "fire"), item("fire"), item("xxfire")};
    EXPECT_EQ(names(matcher.filter(items, "fire")),
              (std::vector<std::string>{"xfire", "fire", "xxfire"}));
}

TEST(FuzzyMatcherFilter, ResultsAreFullCopies) {
    FuzzyMatcher matcher;
    const std::vector<Item> items = {item("alpha", "first"), item("beta")};
    const auto result = matcher.filter(items, "a");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], items[0]);
    EXPECT_EQ(result[1], items[1]);
}

TEST(FuzzyMatcherFilter, StableAmongManyEqualScores) {
    FuzzyMatcher matcher;
    std::vector<Item> items;
    std::vector<std::string> expected_first;
    for (int i = 0; i < 200; ++i) {
        // Names starting with "ab" score alike and must come out in their input order, ahead of
        // the ones where the match starts inside a word.
        items.push_back(item((i % 3 == 0 ? "xab" : "ab") + std::to_string(i)));
    }
    const auto result = matcher.filter(items, "ab");
    ASSERT_EQ(result.size(), items.size());
    std::vector<std::string> want;
    for (const Item& it : items) {
        if (it.name.starts_with("ab")) want.push_back(it.name);
    }
    for (const Item& it : items) {
        if (it.name.starts_with("xab")) want.push_back(it.name);
    }
    EXPECT_EQ(names(result), want);
}

TEST(RankingScores, AreThoseOfTheKeptEntriesInOrder) {
    const std::vector<std::string_view> lines = {"Files", "Firefox", "chromium", "a fire"};
    const testing::Lines list{lines};
    // "Files", "Firefox" and "a fire" all start a word with "fi": 36 + 26.
    EXPECT_EQ(testing::ranked(list, "fi"),
              (std::vector<testing::Scored>{{62, 0}, {62, 1}, {62, 3}}));
    const auto all = testing::ranked(list, "");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3], (testing::Scored{0, 3}));
}

TEST(RankingScores, OrdersManyDistinctScoresLikeAStableSort) {
    // Random names over a small alphabet give scores spread over several hundred values.
    std::mt19937 rng(99);
    const std::string alphabet = "abc_/ AB";
    std::vector<std::string> storage;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int len = 3 + static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
        storage.push_back(s);
    }
    const std::vector<std::string_view> lines(storage.begin(), storage.end());
    const testing::Lines list{lines};
    const std::string query = "ab abc c_a bca ba";
    const auto expected = testing::plain_ranking(list, lines.size(), query);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_GT(expected.front().score, 255u);
    EXPECT_EQ(testing::ranked(list, query), expected);
}

/// Runs build/bin/fuzzy-filter with `args` on `input` (a file on its standard input, or a pipe);
/// its standard output.
std::string run_filter(const std::string& args, const std::string& input, bool pipe = false) {
    const char* build = std::getenv("QUORLE_BUILD_DIR");
    const std::string dir = build != nullptr ? build : ".";
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("fuzzy_filter_test_" + std::to_string(::getpid()));
    { std::ofstream(tmp, std::ios::binary) << input; }
    const std::string cmd = pipe ? "cat " + tmp.string() + " | " + dir + "/bin/fuzzy-filter " + args
                                 : dir + "/bin/fuzzy-filter " + args + " < " + tmp.string();
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(tmp);
    return out;
}

TEST(FuzzyFilterProgram, PrintsMatchingLinesBestFirst) {
    const std::string input = "xfire\nFirefox\nchromium\nfire";
    EXPECT_EQ(run_filter("fire", input), "Firefox\nfire\nxfire\n");
    EXPECT_EQ(run_filter("--scores fire", input), "114\tFirefox\n114\tfire\n76\txfire\n");
    EXPECT_EQ(run_filter("zzz", input), "");
    EXPECT_EQ(run_filter("'!fire'", input), "chromium\n");
    EXPECT_EQ(run_filter("fire", input, true), "Firefox\nfire\nxfire\n");
    EXPECT_EQ(run_filter("''", "b\na\n"), "b\na\n");
    EXPECT_EQ(run_filter("x", ""), "");
}

// Input that cannot be read, memory that runs out, output that cannot be written: an error on
// standard error and exit status 1, never a partial list passed off as the answer.
TEST(FuzzyFilterProgram, FailuresAreErrorsNotPartialLists) {
    const char* build = std::getenv("QUORLE_BUILD_DIR");
    const std::string program = std::string(build != nullptr ? build : ".") + "/bin/fuzzy-filter";
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("fuzzy_filter_failures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    { std::ofstream(tmp / "sparse").flush(); }
    std::filesystem::resize_file(tmp / "sparse", std::uintmax_t{1} << 30);
    struct Case {
        std::string shell;  // PROGRAM for the program
        std::string error;
        bool needs_plain_allocator;
    };
    std::vector<Case> cases = {
        {"PROGRAM x < /", "fuzzy-filter: cannot read standard input: Is a directory\n", false},
        {"printf 'x\\n' | PROGRAM x > /dev/full",
         "fuzzy-filter: cannot write standard output: No space left on device\n", false},
        // 1 GiB of input with 300 MiB of address space: neither mapped nor read whole.
        {"ulimit -v 300000; cat " + (tmp / "sparse").string() + " | PROGRAM x",
         "fuzzy-filter: cannot read standard input: out of memory\n", true},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers reserve terabytes of address space up front: no address-space limit.
        if (c.needs_plain_allocator) continue;
#endif
        std::string shell = c.shell;
        shell.replace(shell.find("PROGRAM"), 7, program);
        const auto result =
            quorle_testing::run_process({.argv = {"/bin/sh", "-c", shell}}, std::chrono::minutes(5));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->exit_code, 1) << shell;
        EXPECT_EQ(result->out, "") << shell;
        EXPECT_EQ(result->err, c.error) << shell;
    }
    std::filesystem::remove_all(tmp);
}

TEST(FuzzyFilterProgram, LargePipedInput) {
    // More than the first read buffer, through a pipe.
    std::string input;
    for (int i = 0; i < 60000; ++i) input += "line number " + std::to_string(i) + "\n";
    const std::string out = run_filter("'^line\\ number\\ 5999$'", input, true);
    EXPECT_EQ(out, "line number 5999\n");
}

TEST(FuzzyFilterProgram, AgreesWithThePlainRankingOnManyTies) {
    // Many equal scores on both sides of the middle of the input, where the program splits it.
    std::mt19937 rng(5);
    const std::string alphabet = "ab_/ c";
    std::vector<std::string> storage;
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        const int len = 2 + static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
        input += s + "\n";
        storage.push_back(std::move(s));
    }
    const std::vector<std::string_view> lines(storage.begin(), storage.end());
    const testing::Lines list{lines};
    std::string expected;
    for (const testing::Scored& r : testing::plain_ranking(list, lines.size(), "ab")) {
        expected += std::to_string(r.score) + "\t" + storage[r.index] + "\n";
    }
    EXPECT_EQ(run_filter("--scores ab", input), expected);
}

TEST(FuzzyFilterProgram, AgreesWithFilter) {
    std::vector<Item> items;
    std::string input;
    for (const char* name : {"usr/bin/fire", "Firefox", "lib/x86_64/libfi.so", "fi", "config file",
                             "Caf\u00e9 fi", "no match"}) {
        items.push_back(item(name));
        input += std::string(name) + "\n";
    }
    FuzzyMatcher matcher;
    std::string expected;
    for (const Item& i : matcher.filter(items, "fi")) expected += i.name + "\n";
    EXPECT_EQ(run_filter("fi", input), expected);
}

}  // namespace
}  // namespace quorle::search
