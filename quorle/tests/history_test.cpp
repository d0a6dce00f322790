// The history: the order it gives a popup's entries (with and without a query, as uses age), its
// file (format, damage, the bound, where it lives) and its writers (several at once, one killed
// half-way), and that with history off nothing is read or written.
#include "history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>

#include "app.hpp"
#include "fixed_mode.hpp"
#include "logging.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/process.hpp"
#include "quorle_testing/wait.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using modes::Item;
using quorle_testing::LoggerCapture;
using quorle_testing::read_file;
using quorle_testing::TempDir;
using quorle_testing::write_file;

constexpr std::chrono::sys_seconds t0{std::chrono::seconds(1'800'000'000)};

std::vector<Item> named(std::initializer_list<const char*> names) {
    std::vector<Item> out;
    for (const char* n : names) out.push_back(Item{.id = n, .name = n, .data = nullptr});
    return out;
}

// The entries of one scope of the file at `path`, which must parse without a skipped line.
std::unordered_map<std::string, Use> file_scope(const fs::path& path, std::string_view scope) {
    std::size_t skipped = 0;
    auto entries = parse(read_file(path), skipped);
    EXPECT_TRUE(entries) << read_file(path);
    EXPECT_EQ(skipped, 0u);
    if (!entries || !entries->contains(scope)) return {};
    return entries->find(scope)->second;
}

// Files in `dir` whose name starts with `prefix`.
std::vector<std::string> files_starting(const fs::path& dir, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
}

// Popups of run mode over a fixed list, with history in a private file and a clock the test
// moves.
class HistoryApp : public ::testing::Test {
  protected:
    Options options() {
        return Options{.enabled = true, .file = file, .now = [this] { return now; }};
    }

    App open(const std::vector<Item>& entries, const Options& with) {
        auto mode = std::make_unique<quorle::testing::FixedMode>(
            entries, modes::Action{modes::Action::Launch{"true"}}, "run");
        return App(std::move(mode), History::open(with, "run"));
    }
    App open(const std::vector<Item>& entries) { return open(entries, options()); }

    // Opens a popup, activates the entry `id` and writes the activation as the one-shot path
    // does once the popup has gone.
    void activate(const std::vector<Item>& entries, std::string_view id) {
        App app = open(entries);
        for (std::size_t k = 0; k < app.filtered_items().size(); ++k) {
            if (app.filtered_item(k).id == id) app.state().select(k);
        }
        ASSERT_EQ(app.filtered_item(app.state().selected()).id, id);
        app.handle_key(vorntk_x11::KeyEvent{
            .key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return), .pressed = true});
        ASSERT_TRUE(app.should_quit);
        ASSERT_TRUE(app.activation);
        ASSERT_TRUE(app.activation->write());
    }

    static std::vector<std::string> order(const App& app) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < app.filtered_items().size(); ++k) {
            out.push_back(app.filtered_item(k).id);
        }
        return out;
    }

    static std::vector<std::string> order_for(App& app, std::string_view query) {
        app.state().set_query(query);
        return order(app);
    }

    TempDir tmp;
    fs::path file = tmp / "state/quorle/history";
    std::chrono::sys_seconds now = t0;
    const std::vector<Item> listed = named({"alpha", "beta", "gamma", "delta", "epsilon"});
};

TEST_F(HistoryApp, ThreeActivationsPutAnEntryFirst) {
    EXPECT_EQ(order(open(listed)),
              (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "epsilon"}));
    for (int i = 0; i < 3; ++i) activate(listed, "delta");
    now += 1h;
    activate(listed, "beta");
    EXPECT_EQ(order(open(listed)),
              (std::vector<std::string>{"delta", "beta", "alpha", "gamma", "epsilon"}));
    const auto uses = file_scope(file, "run");
    EXPECT_EQ(uses.at("delta"), (Use{3, t0.time_since_epoch().count()}));
    EXPECT_EQ(uses.at("beta"), (Use{1, (t0 + 1h).time_since_epoch().count()}));
    EXPECT_EQ(uses.size(), 2u);
}

TEST_F(HistoryApp, WithAQueryFrecencyOrdersEqualScoresOnly) {
    const auto notes = named({"note1", "n-o-t-e", "note2", "note3", "other"});
    App before = open(notes);
    EXPECT_EQ(order_for(before, "note"),
              (std::vector<std::string>{"note1", "note2", "note3", "n-o-t-e"}));
    for (int i = 0; i < 5; ++i) activate(notes, "n-o-t-e");
    activate(notes, "note3");
    activate(notes, "note3");
    activate(notes, "note2");
    App app = open(notes);
    // The three names match alike, so the used ones come first; the scattered match stays last
    // however often it was used.
    EXPECT_EQ(order_for(app, "note"),
              (std::vector<std::string>{"note3", "note2", "note1", "n-o-t-e"}));
    // A query that every entry matches with score 0 leaves the whole order to the history.
    EXPECT_EQ(order_for(app, "   "),
              (std::vector<std::string>{"n-o-t-e", "note3", "note2", "note1", "other"}));
    EXPECT_EQ(order_for(app, ""),
              (std::vector<std::string>{"n-o-t-e", "note3", "note2", "note1", "other"}));
}

TEST(Frecency, HalvesEveryWeek) {
    struct Case {
        std::uint64_t count;
        std::chrono::seconds age;
        double expected;
    };
    for (const auto& c :
         {Case{4, 0s, 4.0}, Case{4, std::chrono::days(7), 2.0}, Case{4, std::chrono::days(14), 1.0},
          Case{1, std::chrono::days(70), 1.0 / 1024},
          Case{3, -std::chrono::seconds(std::chrono::days(1)), 3.0}}) {
        const Use use{c.count, (t0 - c.age).time_since_epoch().count()};
        EXPECT_DOUBLE_EQ(frecency(use, t0), c.expected)
            << c.count << " uses " << c.age.count() << " s ago";
    }
}

// Any 64-bit time can stand in the file; one from the far past once overflowed the age (found
// by the history_file fuzz target).
TEST(Frecency, AnyTimeInTheFileGivesAFiniteWeight) {
    for (const std::int64_t last_used : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                                         std::numeric_limits<std::int64_t>::max()}) {
        const double weight = frecency(Use{5, last_used}, t0);
        EXPECT_TRUE(std::isfinite(weight) && weight >= 0 && weight <= 5) << last_used;
    }
    EXPECT_EQ(frecency(Use{5, std::numeric_limits<std::int64_t>::min()}, t0), 0.0);
    EXPECT_EQ(frecency(Use{5, std::numeric_limits<std::int64_t>::max()}, t0), 5.0);
}

TEST_F(HistoryApp, OldUsesWeighLessThanRecentOnes) {
    // "old" is used four times; "new" twice, a day or three weeks later. Looked at right after
    // the last use, four uses a day old outweigh two fresh ones, but four uses three weeks old
    // weigh half a fresh one.
    struct Case {
        std::chrono::days gap;
        std::vector<std::string> expected;
    };
    for (const auto& c : {Case{std::chrono::days(1), {"old", "new", "other"}},
                          Case{std::chrono::days(21), {"new", "old", "other"}}}) {
        SCOPED_TRACE(c.gap.count());
        const auto entries = named({"other", "new", "old"});
        fs::remove(file);
        now = t0;
        for (int i = 0; i < 4; ++i) activate(entries, "old");
        now = t0 + c.gap;
        activate(entries, "new");
        activate(entries, "new");
        EXPECT_EQ(order(open(entries)), c.expected);
        // Time passing alone changes no order: every use fades at the same rate.
        now += std::chrono::days(60);
        EXPECT_EQ(order(open(entries)), c.expected);
    }
}

// A file the launcher cannot read as its own may be another version's or another program's: it
// is kept byte for byte, and the popup goes without history.
TEST_F(HistoryApp, AFileThatIsNotHistoryIsLeftByteForByteAndHistoryIsOff) {
    struct Case {
        const char* what;
        std::string content;
    };
    const std::string t = std::to_string(t0.time_since_epoch().count());
    const std::string binary(
        "\x7f"
        "ELF\0\0\x01\xff\x80\t\n\n",
        13);
    for (const auto& c : {Case{"another program's", "[Desktop Entry]\nName=x\n"},
                          Case{"a later version", "quorle-history 2\nrun\tbeta\t3\t" + t + "\n"},
                          Case{"a misspelt header", "quorle-histroy 1\nrun\tbeta\t3\t" + t + "\n"},
                          Case{"a header with a blank before its CR LF",
                               "quorle-history 1 \r\nrun\tbeta\t3\t" + t + "\r\n"},
                          Case{"binary", binary}, Case{"cut inside the header", "quorle-hist"}}) {
        SCOPED_TRACE(c.what);
        write_file(file, c.content);
        const LoggerCapture log(logging::logger("quorle::history"));
        App app = open(listed);
        EXPECT_EQ(order(app),
                  (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "epsilon"}));
        // A launch, as the one-shot path ends it: nothing to record.
        app.state().select(2);
        app.handle_key(vorntk_x11::KeyEvent{
            .key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return), .pressed = true});
        EXPECT_TRUE(app.should_quit);
        EXPECT_FALSE(app.activation);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().level, spdlog::level::warn);
        const std::string& warned = lines.front().message;
        EXPECT_TRUE(
            warned.starts_with("Ignoring the history file " + quorle::quoted(file.native()) + ": "))
            << warned;
        EXPECT_NE(warned.find("; history is off for this popup and the file is left as it is"),
                  std::string::npos)
            << warned;
        // A writer that finds such a file (put there after its popup opened) leaves it too.
        const auto written = record_use(file, "run", "gamma", now);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(),
                  "Leaving the history file " + quorle::quoted(file.native()) + " as it is");
        EXPECT_EQ(read_file(file), c.content);
        EXPECT_EQ(files_starting(file.parent_path(), ".history"), std::vector<std::string>{});
    }
}

// Nothing at all, or the header alone, is a history with no entries yet: nothing to lose.
TEST_F(HistoryApp, AnEmptyFileOrABareHeaderIsAnEmptyHistory) {
    for (const std::string content : {"", "quorle-history 1", "quorle-history 1\r\n"}) {
        SCOPED_TRACE(quorle::quoted(content));
        write_file(file, content);
        const LoggerCapture log(logging::logger("quorle::history"));
        activate(listed, "gamma");
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(read_file(file), "quorle-history 1\nrun\tgamma\t1\t" +
                                       std::to_string(t0.time_since_epoch().count()) + "\n");
    }
}

// Saved by a Windows editor: every line ends in CR LF. It is read as the same format, and the
// next write stores it with plain line ends.
TEST_F(HistoryApp, ACrLfFileIsReadAndWrittenBackWithPlainLineEnds) {
    const std::string t = std::to_string(t0.time_since_epoch().count());
    write_file(file,
               "quorle-history 1\r\n"
               "run\tdelta\t3\t" +
                   t +
                   "\r\n"
                   "run\tbeta\t1\t" +
                   t +
                   "\r\n"
                   "drun\tfirefox\t7\t" +
                   t + "\r\n");
    const LoggerCapture log(logging::logger("quorle::history"));
    EXPECT_EQ(order(open(listed)),
              (std::vector<std::string>{"delta", "beta", "alpha", "gamma", "epsilon"}));
    activate(listed, "epsilon");
    EXPECT_TRUE(log.lines().empty());
    const std::string written = read_file(file);
    EXPECT_EQ(written.find('\r'), std::string::npos) << written;
    const auto uses = file_scope(file, "run");
    EXPECT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses.at("delta").count, 3u);
    EXPECT_EQ(uses.at("beta").count, 1u);
    EXPECT_EQ(uses.at("epsilon").count, 1u);
    EXPECT_EQ(file_scope(file, "drun").at("firefox").count, 7u);
}

// A history kept with the user's dotfiles is a link into them: the link stays, and the file it
// leads to is replaced, atomically, in its own directory.
TEST_F(HistoryApp, AWriteThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    struct Case {
        const char* what;
        fs::path link_to;  // relative to the link's directory unless absolute
        fs::path target;
        bool target_exists;
        bool through_a_second_link = false;
    };
    const fs::path dotfiles = tmp / "dotfiles";
    const fs::path middle = file.parent_path() / "middle";
    const std::string t = std::to_string(t0.time_since_epoch().count());
    const std::string old = "quorle-history 1\nrun\tdelta\t2\t" + t + "\n";
    for (const Case& c : {Case{"absolute", dotfiles / "history", dotfiles / "history", true},
                          Case{"relative", "../../dotfiles/history", dotfiles / "history", true},
                          Case{"a chain", middle, dotfiles / "history", true, true},
                          Case{"dangling, its directory there", dotfiles / "new-history",
                               dotfiles / "new-history", false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dotfiles);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        fs::create_directories(dotfiles);
        if (c.target_exists) write_file(c.target, old);
        if (c.through_a_second_link) fs::create_symlink(c.target, middle);
        fs::create_symlink(c.link_to, file);
        activate(listed, "gamma");
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), c.link_to);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
        const auto uses = file_scope(c.target, "run");
        EXPECT_EQ(uses.size(), c.target_exists ? 2u : 1u);
        EXPECT_EQ(uses.at("gamma").count, 1u);
        // The temporary file went beside the target and is gone.
        EXPECT_EQ(files_starting(dotfiles, "."), std::vector<std::string>{});
    }
}

// A link into a directory that is gone (a dotfiles checkout removed) is not a place to create
// directories in: the write fails and leaves everything as it was.
TEST_F(HistoryApp, ALinkIntoAMissingDirectoryIsNotFollowedByANewDirectory) {
    fs::create_directories(file.parent_path());
    const fs::path gone = tmp / "gone/history";
    fs::create_symlink(gone, file);
    App app = open(listed);
    app.state().select(2);
    app.handle_key(vorntk_x11::KeyEvent{.key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return),
                                        .pressed = true});
    ASSERT_TRUE(app.activation);
    const auto written = app.activation->write();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              "Cannot create a file in " + quorle::quoted(gone.parent_path().native()));
    EXPECT_EQ(fs::read_symlink(file), gone);
    EXPECT_FALSE(fs::exists(gone.parent_path()));
}

// The history is read while the popup holds the keyboard: a file that would never end, or never
// come, is passed over as an unreadable one is.
TEST_F(HistoryApp, AFileThatNeverEndsOrNeverComesIsIgnoredWithAWarning) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         "it is not a regular file"},
        {"a named pipe without a writer", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a file over 64 MiB",
         [&] {
             write_file(file, "quorle-history 1\n");
             fs::resize_file(file, max_file_bytes + 1);
         },
         Error::os(EFBIG).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        fs::create_directories(file.parent_path());
        c.make();
        const auto before = fs::symlink_status(file).type();
        const LoggerCapture log(logging::logger("quorle::history"));
        App app = open(listed);
        EXPECT_EQ(order(app),
                  (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "epsilon"}));
        const auto warned =
            log.starting_with("Ignoring the history file " + quorle::quoted(file.native()) + ": ");
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_NE(warned.front().find(c.reason), std::string::npos) << warned.front();
        // Nor is it replaced by a launch.
        app.handle_key(vorntk_x11::KeyEvent{
            .key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return), .pressed = true});
        EXPECT_FALSE(app.activation);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
    }
}

TEST_F(HistoryApp, BrokenLinesAreSkippedAndEveryOtherEntryKept) {
    const std::string t = std::to_string(t0.time_since_epoch().count());
    write_file(file,
               "quorle-history 1\n"
               "run\tdelta\t2\t" +
                   t +
                   "\n"
                   "run\tthree fields\t1\n"
                   "run\tfive\tfields\t1\t" +
                   t +
                   "\n"
                   "run\tbad escape \\q\t1\t" +
                   t +
                   "\n"
                   "run\tnever used\t0\t" +
                   t +
                   "\n"
                   "run\tnot a count\tx\t" +
                   t +
                   "\n"
                   "run\tnot a time\t1\t12:00\n"
                   "drun\tfirefox\t7\t" +
                   t +
                   "\n"
                   "run\tbeta\t1\t" +
                   t +
                   "\n"
                   "run\talpha\t9\t" +
                   t.substr(0, 4));
    const LoggerCapture log(logging::logger("quorle::history"));
    EXPECT_EQ(order(open(listed)),
              (std::vector<std::string>{"delta", "beta", "alpha", "gamma", "epsilon"}));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Skipped 7 malformed lines of the history file " +
                                                      quorle::quoted(file.native())));
    activate(listed, "epsilon");
    const auto uses = file_scope(file, "run");
    EXPECT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses.at("delta").count, 2u);
    EXPECT_EQ(uses.at("beta").count, 1u);
    EXPECT_EQ(uses.at("epsilon").count, 1u);
    EXPECT_EQ(file_scope(file, "drun").at("firefox").count, 7u);
}

TEST_F(HistoryApp, OffNothingIsReadOrWritten) {
    // One file that would reorder the entries if it were read, one that would be warned about.
    const std::string t = std::to_string(t0.time_since_epoch().count());
    for (const std::string& content :
         {"quorle-history 1\nrun\tgamma\t9\t" + t + "\n", std::string("not a history file\n")}) {
        write_file(file, content);
        const auto written = fs::last_write_time(file);
        const LoggerCapture log(logging::logger("quorle::history"));
        for (const Options& off : {Options{.enabled = false, .file = file},
                                   Options{.file = file, .now = [this] { return now; }}}) {
            App app = open(listed, off);
            EXPECT_EQ(order(app),
                      (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "epsilon"}));
            app.state().select(1);
            app.handle_key(vorntk_x11::KeyEvent{
                .key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return), .pressed = true});
            EXPECT_TRUE(app.should_quit);
            EXPECT_FALSE(app.activation);
        }
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(read_file(file), content);
        EXPECT_EQ(fs::last_write_time(file), written);
        EXPECT_EQ(files_starting(file.parent_path(), ""), (std::vector<std::string>{"history"}));
    }
}

TEST(HistoryFormat, NamesWithTabsNewlinesAndBackslashesRoundTrip) {
    Entries entries;
    entries["run"]["plain"] = Use{3, 100};
    entries["run"]["tab\there"] = Use{1, 200};
    entries["run"]["new\nline\r\n"] = Use{2, 300};
    entries["run"]["back\\slash\\t"] = Use{5, 400};
    entries["script:/tmp/odd\tdir/s\\n"]["\\"] = Use{1, -5};
    entries["drun"]["caf\xc3\xa9"] = Use{std::numeric_limits<std::uint64_t>::max(), 7};
    const std::string text = serialise(entries, t0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);  // the header and six entries
    EXPECT_TRUE(text.starts_with("quorle-history 1\n"));
    std::size_t skipped = 1;
    const auto parsed = parse(text, skipped);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(*parsed, entries);
    // Reading one scope keeps that scope only.
    const auto one = parse(text, skipped, "script:/tmp/odd\tdir/s\\n");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    EXPECT_EQ(one->begin()->second, entries["script:/tmp/odd\tdir/s\\n"]);
}

// A popup finds its scope's lines by the scope's escaped name, so a field has that one spelling:
// a raw carriage return (never written) makes the line malformed, in a whole read and in a
// popup's read of one scope alike (found by the history_file fuzz target).
TEST(HistoryFormat, AFieldHasOneSpellingSoAScopeReadsAsInTheWholeFile) {
    const std::string text =
        "quorle-history 1\nrun\\r\tescaped\t1\t5\nrun\r\traw\t2\t5\nrun\\r\tid\r\t3\t5\n";
    const Entries expected{{"run\r", {{"escaped", Use{1, 5}}}}};
    std::size_t skipped = 0;
    const auto whole = parse(text, skipped);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, expected);
    EXPECT_EQ(skipped, 2u);
    const auto one = parse(text, skipped, "run\r");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, expected);
}

// The first line decides whether a file is a history file of this version; with CR LF there,
// every line's CR before its newline is dropped, and without, a CR stays part of its line.
TEST(HistoryFormat, HeaderFormsAndLineEnds) {
    struct Case {
        std::string text;
        bool read;
        std::size_t entries = 0;
        std::size_t skipped = 0;
    };
    const Case cases[] = {
        {"", true},
        {"quorle-history 1", true},
        {"quorle-history 1\r", true},
        {"quorle-history 1\r\nrun\ta\t1\t5\r\nrun\tb\t1\t5\n", true, 2},
        {"quorle-history 1\nrun\ta\t1\t5\r\nrun\tb\t1\t5\n", true, 1, 1},
        {"quorle-history 1\r\r\n", false},
        {"quorle-history 2\r\n", false},
        {"\nquorle-history 1\n", false},
        {" quorle-history 1\n", false},
    };
    for (const Case& c : cases) {
        std::size_t skipped = 0;
        const auto parsed = parse(c.text, skipped);
        ASSERT_EQ(parsed.has_value(), c.read) << quorle::quoted(c.text);
        if (!parsed) continue;
        const std::size_t entries = parsed->contains("run") ? parsed->at("run").size() : 0;
        EXPECT_EQ(entries, c.entries) << quorle::quoted(c.text);
        EXPECT_EQ(skipped, c.skipped) << quorle::quoted(c.text);
    }
}

TEST(HistoryFormat, EachModeKeepsItsThousandMostUsefulEntries) {
    const TempDir tmp;
    const fs::path file = tmp / "history";
    Entries entries;
    for (std::uint64_t i = 0; i < max_entries_per_scope; ++i) {
        entries["run"]["e" + std::to_string(i)] = Use{i + 2, t0.time_since_epoch().count()};
    }
    for (int i = 0; i < 5; ++i) entries["drun"]["d" + std::to_string(i)] = Use{1, 0};
    write_file(file, serialise(entries, t0));
    // A new entry comes in even though every other one was used more; the least used goes.
    ASSERT_TRUE(record_use(file, "run", "new", t0));
    auto run = file_scope(file, "run");
    EXPECT_EQ(run.size(), max_entries_per_scope);
    EXPECT_EQ(run.count("new"), 1u);
    EXPECT_EQ(run.count("e0"), 0u);
    EXPECT_EQ(run.count("e1"), 1u);
    EXPECT_EQ(file_scope(file, "drun").size(), 5u);
    // Then the next new one pushes out the previous newcomer, now the least useful.
    ASSERT_TRUE(record_use(file, "run", "newer", t0));
    run = file_scope(file, "run");
    EXPECT_EQ(run.size(), max_entries_per_scope);
    EXPECT_EQ(run.count("newer"), 1u);
    EXPECT_EQ(run.count("new"), 0u);
    EXPECT_EQ(run.count("e1"), 1u);
}

TEST(HistoryFile, WhereItLives) {
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    for (const auto& c : {Case{"/x/state", "/h", "/x/state/quorle/history"},
                          Case{std::nullopt, "/h", "/h/.local/state/quorle/history"},
                          Case{"relative", "/h", "/h/.local/state/quorle/history"},
                          Case{"", "/h/", "/h/.local/state/quorle/history"}}) {
        const quorle_testing::ScopedEnv state("XDG_STATE_HOME", c.state);
        const quorle_testing::ScopedEnv home("HOME", c.home);
        const auto file = default_file();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->lexically_normal(), fs::path(*c.expected));
    }
}

TEST(HistoryIdentity, WhatKnowsAnEntryAcrossPopups) {
    struct Case {
        const char* mode;
        Item item;
        std::optional<std::string> expected;
    };
    const auto window = [](const char* id, const char* description) {
        return Item{.id = id, .name = "some title", .description = description, .data = nullptr};
    };
    for (const auto& c : {
             Case{"run", Item{.id = "firefox", .name = "firefox", .data = nullptr}, "firefox"},
             Case{"drun", Item{.id = "org.gnome.Nautilus", .name = "Files", .data = nullptr},
                  "org.gnome.Nautilus"},
             Case{"script", Item{.id = "7", .name = "seven", .data = nullptr}, "7"},
             Case{"window", window("4194307", "Term [WS 2]"), "Term"},
             Case{"window", window("4194308", "Firefox - Navigator [WS 1]"), "Firefox - Navigator"},
             Case{"window", window("77", "Window 77 [WS 2]"), std::nullopt},
         }) {
        EXPECT_EQ(identity_of(c.mode, c.item), c.expected) << c.mode << " " << c.item.id;
    }
    const TempDir tmp;
    write_file(tmp / "bin/menu.sh", "", 0755);
    const std::string indirect = (tmp / "bin/../bin/menu.sh").native();
    EXPECT_EQ(scope_of("script", indirect),
              "script:" + fs::canonical(tmp / "bin/menu.sh").native());
    EXPECT_EQ(scope_of("script", std::string("menu-on-path")), "script:menu-on-path");
    EXPECT_EQ(scope_of("run", std::nullopt), "run");
}

// Writers as separate processes, as two popups are.
class HistoryWriters : public ::testing::Test {
  protected:
    quorle_testing::ProcessOptions writer(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {(quorle::testing::build_dir() / "tests/quorle-history-writer").native(),
                     file.native(), "run"});
        return {.argv = std::move(args)};
    }

    TempDir tmp;
    fs::path file = tmp / "state/quorle/history";
};

TEST_F(HistoryWriters, WritersAtOnceLoseNoUpdate) {
    constexpr int writers = 4;
    constexpr int each = 25;
    std::vector<quorle_testing::Process> running;
    for (int w = 0; w < writers; ++w) {
        std::vector<std::string> ids;
        for (int i = 0; i < each; ++i) {
            ids.push_back("w" + std::to_string(w) + "-" + std::to_string(i));
            ids.emplace_back("shared");
        }
        auto process = quorle_testing::Process::spawn(writer(std::move(ids)));
        ASSERT_TRUE(process) << process.error();
        running.push_back(std::move(*process));
    }
    for (auto& process : running) {
        const auto result = process.wait(std::chrono::minutes(2));
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    const auto uses = file_scope(file, "run");
    EXPECT_EQ(uses.size(), static_cast<std::size_t>(writers * each + 1));
    EXPECT_EQ(uses.at("shared").count, static_cast<std::uint64_t>(writers * each));
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < each; ++i) {
            const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
            EXPECT_EQ(uses.count(id) == 1 ? uses.at(id).count : 0u, 1u) << id;
        }
    }
    EXPECT_EQ(files_starting(file.parent_path(), ".history"), std::vector<std::string>{});
}

TEST_F(HistoryWriters, AWriterKilledBeforeItsRenameLeavesTheOldFileWhole) {
    ASSERT_TRUE(record_use(file, "run", "alpha", t0));
    const std::string old = read_file(file);

    auto process = quorle_testing::Process::spawn(writer({"--stop-before-replace", "beta"}));
    ASSERT_TRUE(process) << process.error();
    ASSERT_TRUE(quorle_testing::wait_until(
        [&] { return process->out_so_far().find("replacing") != std::string::npos; },
        std::chrono::minutes(1)));
    // The new file is written and synced beside the old one, and not yet in its place.
    const auto pending = files_starting(file.parent_path(), ".history.new-");
    ASSERT_EQ(pending.size(), 1u);
    std::size_t skipped = 0;
    const auto next = parse(read_file(file.parent_path() / pending[0]), skipped);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at("run").count("beta"), 1u);
    process->signal(SIGKILL);
    EXPECT_EQ(process->wait(std::chrono::minutes(1)).signal, SIGKILL);

    EXPECT_EQ(read_file(file), old);
    // The next writer takes over, and clears what the dead one left.
    ASSERT_TRUE(record_use(file, "run", "gamma", t0));
    const auto uses = file_scope(file, "run");
    EXPECT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses.count("alpha"), 1u);
    EXPECT_EQ(uses.count("gamma"), 1u);
    EXPECT_EQ(files_starting(file.parent_path(), ".history.new-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorle::history
