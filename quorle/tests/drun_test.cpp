// Desktop-application mode over fixture trees built in a scratch directory: which files are
// found and which shadow others, how entries are read, cleaned, sorted and logged.
#include "modes/drun.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_support.hpp"
#include "logging.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

using quorle_testing::LoggerCapture;
using quorle_testing::LogLine;
using quorle_testing::TempDir;
using quorle_testing::write_file;
using spdlog::level::debug;
using spdlog::level::info;
using spdlog::level::trace;
namespace fs = std::filesystem;

// Name of the logger that the tests capture from, and the target expected on every captured line
// that is compared whole.
const std::string target = "quorle::modes::drun";

// Values go in as written, with no escaping. `extra` is appended straight after the Exec line, so
// it lands in the same group and must bring its own newline: entry("A", "a", "Hidden=true\n") ends
// in the line Hidden=true.
std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// Keeps the order of the items, so comparing the result with a list checks the sorting as well as
// the set of names.
std::vector<std::string> names(std::span<const Item> items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

// at() throws when an item has no "path" member, so a test fails loudly instead of comparing an
// empty path.
std::vector<std::string> paths(std::span<const Item> items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.data.at("path").get<std::string>());
    return out;
}

// Runs a mode over the given directories instead of the environment's, with earlier directories
// taking precedence. The items are returned by value because the mode is destroyed on return. The
// check is an EXPECT because gtest's ASSERT macros work only in functions returning void.
std::vector<Item> load(const std::vector<fs::path>& dirs) {
    std::vector<std::string> texts(dirs.begin(), dirs.end());
    DrunMode mode(texts);
    EXPECT_TRUE(mode.load());
    return testing::items_of(mode);
}

// The names in `dir` in the order the system lists them.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    DIR* handle = opendir(dir.c_str());
    while (const dirent* e = readdir(handle)) {
        // Copied into a string at once, since the next readdir() may overwrite the record.
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    closedir(handle);
    return out;
}

// ---- The directory list ------------------------------------------------------------------------

struct DirectoriesCase {
    // A null pointer stands for an unset variable and "" for one that is set but empty; the cases
    // expect both to fall back to the home directory.
    const char* xdg_data_home;
    // When this is nullopt the expected list has no user directories at all, even for an absolute
    // xdg_data_home.
    std::optional<std::string> home;
    std::vector<std::string> expected;
};

TEST(DrunDirectories, UserDataDirectoryRule) {
    const std::vector<std::string> system = {
        "/usr/share/applications", "/usr/local/share/applications",
        "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"};
    // Builds the full expected order. The user's directories are interleaved with the system ones,
    // not put in one block: "/data" gives "/data/applications" first and
    // "/data/flatpak/exports/share/applications" fourth, just before the system flatpak directory.
    // Order matters because the first directory holding a file name shadows the later ones.
    const auto with_user = [&](const std::string& data) {
        return std::vector<std::string>{data + "/applications",
                                        system[0],
                                        system[1],
                                        data + "/flatpak/exports/share/applications",
                                        system[2],
                                        system[3]};
    };
    // "/data/" must give the same list as "/data", so a trailing slash may not turn into a double
    // slash in the joined paths.
    const std::vector<DirectoriesCase> cases = {
        {nullptr, "/home/u", with_user("/home/u/.local/share")},
        {"/data", "/home/u", with_user("/data")},
        {"/data/", "/home/u", with_user("/data")},
        // Only an absolute XDG_DATA_HOME counts.
        {"rel/data", "/home/u", with_user("/home/u/.local/share")},
        {"", "/home/u", with_user("/home/u/.local/share")},
        {nullptr, std::nullopt, system},
        {"rel", std::nullopt, system},
        {"/data", std::nullopt, system},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(application_directories(c.xdg_data_home, c.home), c.expected)
            << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " " << c.home.value_or("(none)");
    }
}

// Sets or unsets one environment variable for the length of a scope and puts the earlier state
// back on destruction, including when a failed ASSERT leaves the test early. The environment
// belongs to the whole process, so code running on other threads would see the change too.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable is changed, because setenv() and unsetenv()
        // may invalidate the pointer getenv() returned.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null unsets the variable while "" sets it to empty, so tests can tell the two states
        // apart.
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Without a saved value the variable did not exist before, and it has to be removed again,
        // not left as an empty string.
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, possibly after another scope had already
    // changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // An owned copy, so the destructor does not depend on the caller's pointer still being valid.
    std::string name_;
    std::optional<std::string> old_;
};

TEST(DrunDirectories, HomeComesFromHomeThenThePasswordDatabase) {
    {
        // The value names no directory the test has made: HOME is taken as it stands. The block
        // ends here so that the variable is restored before the fallback is tried.
        const ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(home_directory(), "/somewhere/else");
    }
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // An empty HOME counts as unset, so both values must lead to the password database. The cast
    // gives both list elements the type const char*, without which the loop's list type could not
    // be deduced.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        const ScopedEnv home("HOME", value);
        EXPECT_EQ(home_directory(), std::string(entry->pw_dir));
    }
}

TEST(DrunDirectories, DefaultModeSearchesTheEnvironmentsDirectories) {
    const TempDir tmp;
    const std::string data = tmp.path() / "data";
    write_file(tmp / "data/applications/mine.desktop", entry("Mine Only Here", "mine"));
    const ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
    // The temporary path dies at the end of this statement, which is fine because setenv() has
    // copied the text by then.
    const ScopedEnv home("HOME", (tmp.path() / "home").c_str());
    const LoggerCapture log(logging::logger(target));
    // Must be created after both variables are set, since a mode without arguments takes its
    // directories from the environment.
    DrunMode mode;
    ASSERT_TRUE(mode.load());
    const auto checked = log.starting_with("Checking directory: ");
    std::vector<std::string> expected;
    // The system directories differ from machine to machine, so the expected exists flag is worked
    // out here for each one. The comparison also pins the order in which the directories are
    // checked.
    for (const auto& dir : application_directories(data.c_str(), tmp.path() / "home")) {
        const bool exists = fs::exists(dir);
        expected.push_back("Checking directory: " + quorle::quoted(dir) +
                           " (exists: " + (exists ? "true" : "false") + ")");
    }
    EXPECT_EQ(checked, expected);
    const auto found = paths(testing::items_of(mode));
    // Looks for the one known file instead of comparing the whole list, because applications
    // installed on the machine are listed too.
    EXPECT_NE(std::find(found.begin(), found.end(), data + "/applications/mine.desktop"),
              found.end());
}

// ---- The walk and shadowing --------------------------------------------------------------------

TEST(DrunWalk, HiddenUserFileHidesTheSystemFileOfTheSameName) {
    const TempDir tmp;
    // The hidden file still claims the name "editor.desktop" for itself, although it yields no
    // item. If skipped files did not claim their name, the system's copy would show up and a user
    // could not hide an application this way.
    write_file(tmp / "user/editor.desktop", entry("Editor", "editor", "Hidden=true\n"));
    write_file(tmp / "system/editor.desktop", entry("Editor", "editor"));
    write_file(tmp / "system/other.desktop", entry("Other", "other"));
    const LoggerCapture log(logging::logger(target));
    const auto items = load({tmp / "user", tmp / "system"});
    EXPECT_EQ(names(items), std::vector<std::string>{"Other"});
    const std::string user_file = tmp / "user/editor.desktop";
    EXPECT_TRUE(log.contains(trace, "Skipping " + quorle::quoted(user_file) + ": Hidden=true"));
    // The shadowed file is passed over without being read or mentioned.
    EXPECT_TRUE(log.starting_with("Skipped (parse failed or hidden): " +
                                  quorle::quoted((tmp / "system/editor.desktop").string()))
                    .empty());
}

TEST(DrunWalk, SameNameInASubdirectoryFirstMetInListingOrderWins) {
    const TempDir tmp;
    write_file(tmp / "apps/tool.desktop", entry("Top", "top"));
    write_file(tmp / "apps/sub/tool.desktop", entry("Nested", "nested"));
    // A later directory's file of the same name is shadowed too, even from a subdirectory.
    write_file(tmp / "later/deep/tool.desktop", entry("Later", "later"));
    // Taken after all files are written, as adding an entry may change the order. readdir()
    // promises no particular order, so the expected winner is worked out from this listing instead
    // of being fixed.
    const auto order = listing(tmp / "apps");
    // The walk goes down into a subdirectory at the point where it meets it. If "sub" is listed
    // before "tool.desktop", sub/tool.desktop is reached first and claims the name, so "Nested"
    // wins; otherwise "Top" does.
    const bool top_first = std::find(order.begin(), order.end(), "tool.desktop") <
                           std::find(order.begin(), order.end(), "sub");
    const auto items = load({tmp / "apps", tmp / "later"});
    EXPECT_EQ(names(items), std::vector<std::string>{top_first ? "Top" : "Nested"});
}

TEST(DrunWalk, SearchesTwoLevelsBelowEachDirectory) {
    const TempDir tmp;
    write_file(tmp / "apps/one.desktop", entry("One", "one"));
    write_file(tmp / "apps/a/two.desktop", entry("Two", "two"));
    // Files directly in the directory are level one and those in `a` level two, so this one, at
    // level three, is out of reach.
    write_file(tmp / "apps/a/b/three.desktop", entry("Three", "three"));
    EXPECT_EQ(names(load({tmp / "apps"})), (std::vector<std::string>{"One", "Two"}));
}

TEST(DrunWalk, LinksInsideTheTreeAreNotFollowedButTheDirectoryItselfIs) {
    const TempDir tmp;
    write_file(tmp / "elsewhere/linked.desktop", entry("Linked Dir Entry", "x"));
    // The target's own name does not end in .desktop. The entry is found all the same, because the
    // extension is judged on the name of the link.
    write_file(tmp / "file.desktop.target", entry("Linked File", "y"));
    write_file(tmp / "real/r.desktop", entry("Real", "r"));
    fs::create_directories(tmp / "apps");
    // A link to a directory inside the tree is not entered, so "Linked Dir Entry" must be missing
    // from the result.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "apps/sub");
    fs::create_symlink(tmp / "file.desktop.target", tmp / "apps/lnk.desktop");
    fs::create_directory_symlink(tmp / "real", tmp / "root-link");
    const auto items = load({tmp / "apps", tmp / "root-link"});
    EXPECT_EQ(names(items), (std::vector<std::string>{"Linked File", "Real"}));
    // The linked file keeps the link's own path and name.
    EXPECT_EQ(items[0].data.at("path"), (tmp / "apps/lnk.desktop").string());
    // The id is the file name without its .desktop ending, here taken from the link and not from
    // its target.
    EXPECT_EQ(items[0].id, "lnk");
    EXPECT_EQ(items[1].data.at("path"), (tmp / "root-link/r.desktop").string());
}

TEST(DrunWalk, OnlyTheExactLowerCaseExtensionIsRead) {
    const TempDir tmp;
    write_file(tmp / "apps/upper.DESKTOP", entry("Upper", "u"));
    // A name that is nothing but ".desktop" counts as having no extension, the same as in
    // std::filesystem, whereas ".hidden.desktop" has one and is read.
    write_file(tmp / "apps/.desktop", entry("Dot Only", "d"));
    write_file(tmp / "apps/.hidden.desktop", entry("Dot Name", "h"));
    write_file(tmp / "apps/x.desktop.bak", entry("Backup", "b"));
    write_file(tmp / "apps/plain.desktop", entry("Plain", "p"));
    EXPECT_EQ(names(load({tmp / "apps"})), (std::vector<std::string>{"Dot Name", "Plain"}));
}

TEST(DrunWalk, ADirectoryNamedLikeAnEntryFailsToParseAndStillShadows) {
    const TempDir tmp;
    // A directory at this level is judged by its name like a file. It claims "odd.desktop", the
    // attempt to read it fails, and the valid file in `second` stays shadowed, which leaves the
    // list empty.
    fs::create_directories(tmp / "first/odd.desktop");
    write_file(tmp / "second/odd.desktop", entry("Odd", "odd"));
    const LoggerCapture log(logging::logger(target));
    EXPECT_TRUE(load({tmp / "first", tmp / "second"}).empty());
    const std::string dir = tmp / "first/odd.desktop";
    // Two lines are expected for one bad file: this one with the cause, and the general "Skipped"
    // line below. Only the start is compared here, so the wording of the cause is left open.
    EXPECT_EQ(log.starting_with("Failed to parse " + quorle::quoted(dir) + ": ").size(), 1u);
    EXPECT_TRUE(log.contains(trace, "Skipped (parse failed or hidden): " + quorle::quoted(dir)));
}

TEST(DrunWalk, ANamedPipeWithADesktopNameDoesNotStopTheLoad) {
    const TempDir tmp;
    fs::create_directories(tmp / "apps");
    // Opening a pipe for reading normally blocks until a writer opens it, and this one never gets
    // a writer, so a plain open would hang the whole load.
    ASSERT_EQ(mkfifo((tmp / "apps/pipe.desktop").c_str(), 0644), 0);
    write_file(tmp / "apps/real.desktop", entry("Real", "real"));
    EXPECT_EQ(names(load({tmp / "apps"})), std::vector<std::string>{"Real"});
}

TEST(DrunWalk, EachFileIsReadOnItsOwn) {
    const TempDir tmp;
    // A long file read first must leave nothing behind for a shorter one read after it.
    write_file(tmp / "first/long.desktop",
               entry("Long", "long", "Comment=" + std::string(40000, 'x') + "\n") + "Icon=long\n");
    // Has no Exec of its own. If the long file's keys lingered, this entry would pick up Exec=long
    // and be listed instead of skipped.
    write_file(tmp / "second/short.desktop", "[Desktop Entry]\nName=Short\n");
    write_file(tmp / "third/plain.desktop", entry("Plain", "plain"));
    const LoggerCapture log(logging::logger(target));
    const auto items = load({tmp / "first", tmp / "second", tmp / "third"});
    EXPECT_EQ(names(items), (std::vector<std::string>{"Long", "Plain"}));
    ASSERT_EQ(items.size(), 2u);
    // The description must arrive whole. Icon is written after the long Comment line, so the next
    // check shows that parsing went on past it.
    EXPECT_EQ(items[0].description->size(), 40000u);
    EXPECT_EQ(items[0].icon, "long");
    // Nothing of the earlier files' keys carries over.
    EXPECT_FALSE(items[1].description);
    EXPECT_FALSE(items[1].icon);
    EXPECT_TRUE(log.contains(trace, "Skipping " +
                                        quorle::quoted((tmp / "second/short.desktop").string()) +
                                        ": no Exec attribute"));
}

// What a hostile or broken application directory holds: each file is listed or skipped on its
// own, the endless and the huge ones after reading at most the cap, and the load goes on.
TEST(DrunWalk, HostileFilesAreListedOrSkippedAndTheLoadGoesOn) {
    const TempDir tmp;
    const fs::path apps = tmp / "apps";
    fs::create_directories(apps);
    // A device reports a size of 0 but never reaches an end, so a check of the file size alone
    // would let it through; the bytes actually read have to be counted.
    fs::create_symlink("/dev/zero", apps / "zero.desktop");
    const std::string huge = apps / "huge.desktop";
    write_file(huge, entry("Huge", "huge"));
    // 2 << 30 is 2 GiB, one more than the largest 32-bit int, hence the shift in off_t.
    ASSERT_EQ(truncate(huge.c_str(), off_t{2} << 30), 0);  // sparse: costs no disk
    // Exactly the cap is still read; one byte more is not.
    const std::string at_cap = entry("AtCap", "at-cap");
    // The filler is a comment line, so the entry itself is unaffected. The sizes add up as
    // at_cap.size() + 1 for "#" + (cap - at_cap.size() - 2) + 1 for the newline = cap. The next
    // file has one more "x" and so comes to cap + 1.
    write_file(apps / "at-cap.desktop",
               at_cap + "#" + std::string(max_desktop_file_bytes - at_cap.size() - 2, 'x') + "\n");
    // Carries the same Name as the file before it, so if it were read, "AtCap" would appear twice
    // in the list.
    write_file(apps / "over-cap.desktop",
               at_cap + "#" + std::string(max_desktop_file_bytes - at_cap.size() - 1, 'x') + "\n");
    write_file(apps / "long-line.desktop",
               entry("LongLine", "long", "Comment=" + std::string(1'000'000, 'c') + "\n"));
    // The length is given explicitly because a string built from the bare literal would stop at
    // the NUL.
    write_file(apps / "nul.desktop", entry("Nul", std::string("a\0b", 3)));
    write_file(apps / "bad-utf8.desktop", entry("Caf\xE9", "cafe \xFF"));
    // Written in sorted order, with the invalid byte \xE9 already replaced by U+FFFD, which is EF
    // BF BD in UTF-8.
    std::vector<std::string> expected = {"AtCap", "Caf\xEF\xBF\xBD", "LongLine"};
    for (int i = 0; i < 3000; ++i) {
        // Starting at 10000 gives all numbers five digits, from Many10000 to Many12999, so
        // creation order is also text order and the list needs no sorting.
        const std::string name = "Many" + std::to_string(10000 + i);
        write_file(apps / (name + ".desktop"), entry(name, name));
        expected.push_back(name);
    }
    const LoggerCapture log(logging::logger(target));
    const auto items = load({apps});
    // The key-file parser ends a value at a NUL byte: the entry runs what comes before it.
    expected.push_back("Nul");
    EXPECT_EQ(names(items), expected);
    ASSERT_FALSE(items.empty());
    // "Nul" sorts last, after all the "Many" names, which is why back() is the entry to look at.
    EXPECT_EQ(items.back().data["exec"], "a");
    // Index 2 is "LongLine", after "AtCap" and the name with the replaced byte.
    EXPECT_EQ(items[2].description->size(), 1'000'000u);
    std::vector<std::string> warnings;
    for (const auto& line : log.lines()) {
        if (line.level == spdlog::level::warn) warnings.push_back(line.message);
    }
    // The warnings come in directory listing order, which is not fixed, so they are sorted before
    // the comparison. Exactly three files may warn; the long line, the NUL and the invalid UTF-8
    // must not.
    std::sort(warnings.begin(), warnings.end());
    const std::string larger = ": larger than " + std::to_string(max_desktop_file_bytes) + " bytes";
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Skipping " + quorle::quoted(huge) + larger,
                            "Skipping " + quorle::quoted((apps / "over-cap.desktop").string()) + larger,
                            "Skipping " + quorle::quoted((apps / "zero.desktop").string()) + larger,
                        }));
}

TEST(DrunWalk, MissingDirectoryOnlyLogsItsCheck) {
    const TempDir tmp;
    write_file(tmp / "apps/a.desktop", entry("A", "a"));
    const std::string missing = tmp / "snapd/desktop/applications";
    const std::string apps = tmp / "apps";
    const LoggerCapture log(logging::logger(target));
    load({apps, missing});
    // The whole log is compared, so a missing directory may not add a "Loaded 0 items" line. The
    // per-directory count comes after that directory's entries, and the total comes last.
    const std::vector<LogLine> expected = {
        {target, debug, "Checking directory: " + quorle::quoted(apps) + " (exists: true)"},
        {target, trace, "Loaded: A from " + quorle::quoted(apps + "/a.desktop")},
        {target, debug, "Loaded 1 items from " + quorle::quoted(apps)},
        {target, debug, "Checking directory: " + quorle::quoted(missing) + " (exists: false)"},
        {target, info, "Loaded 1 desktop applications total"},
    };
    EXPECT_EQ(log.lines(), expected);
}

// ---- Reading one file --------------------------------------------------------------------------

TEST(DrunParse, BuildsTheEntryFromTheUnlocalisedKeys) {
    const TempDir tmp;
    const std::string path = tmp / "org.example.Editor.desktop";
    write_file(path,
               "# comment\n[Desktop Entry]\nName=Text\\sEditor\nName[de]=Texteditor\n"
               "Comment=Edit text\nComment[fr]=Texte\nIcon=accessories-text-editor\n"
               "Exec=editor %U\n\n[Desktop Action new]\nName=New\nExec=other\n");
    // Name[de] and Comment[fr] must not replace the plain keys, and Exec=other in the action group
    // must not replace the main command. "editor %U" loses its field code and then the space left
    // at the end, giving "editor".
    const auto item = DrunMode::parse_desktop_file(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "org.example.Editor");
    // Escapes are shown as written.
    EXPECT_EQ(item->name, "Text\\sEditor");
    EXPECT_EQ(item->description, "Edit text");
    EXPECT_EQ(item->icon, "accessories-text-editor");
    // Compares the whole object, so an additional member in data would fail here.
    EXPECT_EQ(item->data, (nlohmann::json{{"exec", "editor"}, {"path", path}}));
}

TEST(DrunParse, OptionalKeysMayBeMissing) {
    const TempDir tmp;
    write_file(tmp / "bare.desktop", entry("Bare", "bare"));
    const auto item = DrunMode::parse_desktop_file(tmp / "bare.desktop");
    ASSERT_TRUE(item);
    // A missing key gives nullopt, not an empty string.
    EXPECT_EQ(item->description, std::nullopt);
    EXPECT_EQ(item->icon, std::nullopt);
}

struct SkipCase {
    // Full text of the file, group header included.
    std::string content;
    std::string reason;  // the end of the TRACE line; empty when the entry is listed
};

TEST(DrunParse, HiddenAndIncompleteEntries) {
    // The cases fix the order of the checks too: NoDisplay is reported before Hidden when both are
    // set, and a file without the right group is reported as having no Name, not no Exec. "true "
    // with a trailing space does not hide the entry, so values must not be trimmed before the
    // comparison.
    const std::vector<SkipCase> cases = {
        {entry("A", "a", "NoDisplay=true\n"), "NoDisplay=true"},
        {entry("A", "a", "Hidden=true\n"), "Hidden=true"},
        {entry("A", "a", "NoDisplay=true\nHidden=true\n"), "NoDisplay=true"},
        // Only the exact text counts.
        {entry("A", "a", "NoDisplay=True\n"), ""},
        {entry("A", "a", "NoDisplay=1\n"), ""},
        {entry("A", "a", "NoDisplay=true \n"), ""},
        {entry("A", "a", "Hidden=TRUE\n"), ""},
        {entry("A", "a", "NoDisplay[de]=true\n"), ""},
        {"[Desktop Entry]\nExec=a\n", "no Name attribute"},
        {"[Desktop Entry]\nName[en]=A\nExec=a\n", "no Name attribute"},
        {"[Desktop Entry]\nName=A\n", "no Exec attribute"},
        {"[Other Group]\nName=A\nExec=a\n", "no Name attribute"},
        {"[Desktop Entry]\nName=A\nExec=a\nNoDisplay=false\nHidden=false\n", ""},
    };
    const TempDir tmp;
    const std::string path = tmp / "case.desktop";
    for (const auto& c : cases) {
        write_file(path, c.content);
        // A fresh capture per case, so the exact comparison below sees the lines of this file
        // alone.
        const LoggerCapture log(logging::logger(target));
        const auto item = DrunMode::parse_desktop_file(path);
        EXPECT_EQ(item.has_value(), c.reason.empty()) << c.content;
        if (!c.reason.empty()) {
            // parse_desktop_file() logs just the reason. The general "Skipped (parse failed or
            // hidden)" line belongs to the directory load and must not appear here.
            EXPECT_EQ(log.lines(),
                      (std::vector<LogLine>{
                          {target, trace, "Skipping " + quorle::quoted(path) + ": " + c.reason}}))
                << c.content;
        }
    }
}

TEST(DrunParse, UnreadableOrMalformedFilesAreReportedAndSkipped) {
    const TempDir tmp;
    // In turn: a key before the first group, a line that is neither key, comment nor group, and a
    // group header without its closing bracket.
    const std::vector<std::string> bad = {"Name=A\n[Desktop Entry]\n",
                                          "[Desktop Entry]\nName=A\nthis is not a key\n",
                                          "[Desktop Entry\nName=A\nExec=a\n"};
    const std::string path = tmp / "bad.desktop";
    for (const auto& content : bad) {
        write_file(path, content);
        const LoggerCapture log(logging::logger(target));
        EXPECT_FALSE(DrunMode::parse_desktop_file(path)) << content;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << content;
        EXPECT_EQ(lines[0].level, trace);
        EXPECT_TRUE(lines[0].message.starts_with("Failed to parse " + quorle::quoted(path) + ": "))
            << lines[0].message;
    }
    const LoggerCapture log(logging::logger(target));
    const std::string missing = tmp / "missing.desktop";
    EXPECT_FALSE(DrunMode::parse_desktop_file(missing));
    EXPECT_TRUE(log.contains(trace, "Failed to parse " + quorle::quoted(missing) +
                                        ": No such file or directory (os error 2)"));
}

TEST(DrunParse, InvalidUtf8InValuesAndNamesIsReplaced) {
    const TempDir tmp;
    // Linux file names are plain bytes, so a name need not be valid UTF-8.
    const std::string path = tmp.path() / "caf\xE9.desktop";
    write_file(path, entry("Bad \xFF name", "run \xFE"));
    const auto item = DrunMode::parse_desktop_file(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "Bad \xEF\xBF\xBD name");
    EXPECT_EQ(item->id, "caf\xEF\xBF\xBD");
    EXPECT_EQ(item->data.at("exec"), "run \xEF\xBF\xBD");
    // The path is replaced as well, since JSON strings have to be UTF-8. For a name like this one,
    // the stored text no longer matches the file's real path byte for byte.
    EXPECT_EQ(item->data.at("path"), lossy_utf8(path));
}

// ---- Exec cleaning -----------------------------------------------------------------------------

struct ExecCase {
    std::string exec;
    std::string cleaned;
};

TEST(DrunExec, FieldCodesAreRemoved) {
    // The text is scanned once from left to right, and what comes out is not scanned again. "a
    // %%%f" first turns "%%" into "%", then drops "%f", leaving "a %" after the ends are trimmed.
    // "%%u" gives a literal "%u", which a second pass would wrongly remove. Unknown codes and a
    // lone "%" at the end stay as they are.
    const std::vector<ExecCase> cases = {
        {"editor %u", "editor"},
        {"foo %f bar", "foo  bar"},
        {"echo 100%%", "echo 100%"},
        {"foo %z", "foo %z"},
        {"%U", ""},
        {"app %D%F%N%U%c%d%f%i%k%m%n%u%v end", "app  end"},
        {"a %%f", "a %f"},
        {"a %%%f", "a %"},
        {"a %%%", "a %%"},
        {"trailing %", "trailing %"},
        {"50%x%u", "50%x"},
        {"%%u", "%u"},
        {"%%%%", "%%"},
        {"%a%%b", "%a%b"},
        {"%é", "%é"},
        {"  \t padded\t ", "padded"},
        {"\xC2\xA0"
         "nbsp\xE3\x80\x80",
         "nbsp"},
        {"inner  %F  space", "inner    space"},
    };
    // Just the ends are trimmed, and of Unicode spaces too, such as U+00A0 and U+3000. Inside,
    // removing a code leaves the spaces on both sides: "foo %f bar" keeps two.
    for (const auto& c : cases) EXPECT_EQ(clean_exec(c.exec), c.cleaned) << c.exec;
}

TEST(DrunExec, AnEmptyCommandLineIsStillListed) {
    const TempDir tmp;
    write_file(tmp / "apps/only-code.desktop", entry("Only Code", "%U"));
    const auto items = load({tmp / "apps"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data.at("exec"), "");
    // An empty exec string still counts as a command, unlike a missing one, which is an error. The
    // item is activated on a newly made mode, so activation may rely on nothing but the item
    // itself.
    EXPECT_EQ(DrunMode().activate(items[0]), (Action{Action::Launch{"", "Only Code"}}));
}

// ---- Order -------------------------------------------------------------------------------------

struct SortCase {
    std::vector<std::string> found;  // names in the order they are met
    std::vector<std::string> sorted;
};

TEST(DrunSort, ByFullLowerCaseKeepingTheOrderOfEquals) {
    // The key is the lower-case text compared by character code, not by a language's alphabet, so
    // "éclair" follows "Zoo". "_x" comes before "aa" because "_" is below "a"; with upper-case
    // keys it would come last. "apple" and "Apple" have equal keys and keep the order they were
    // met in.
    const std::vector<SortCase> cases = {
        {{"Zebra", "apple", "Apple"}, {"apple", "Apple", "Zebra"}},
        {{"Zebra", "Apple", "apple"}, {"Apple", "apple", "Zebra"}},
        {{"éclair", "Zoo", "apple"}, {"apple", "Zoo", "éclair"}},
        {{"Éclair", "zoo"}, {"zoo", "Éclair"}},
        {{"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        {{"_x", "Ab", "aa"}, {"_x", "aa", "Ab"}},
    };
    for (const auto& c : cases) {
        const TempDir tmp;
        std::vector<fs::path> dirs;
        // One directory per entry fixes the order in which they are met.
        for (std::size_t i = 0; i < c.found.size(); ++i) {
            // The file names differ as well (e0, e1 and so on); with one shared name, the first
            // file would shadow the rest.
            dirs.push_back(tmp / ("d" + std::to_string(i)));
            write_file(dirs.back() / ("e" + std::to_string(i) + ".desktop"),
                       entry(c.found[i], "x"));
        }
        EXPECT_EQ(names(load(dirs)), c.sorted) << c.found[0];
    }
}

TEST(DrunSort, LowerCaseIsFullAndLocaleIndependent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC def", "abc def"},
        {"ÉCOLE", "école"},
        {"İstanbul", "i\xCC\x87stanbul"},  // the dotted capital I keeps its dot
        {"ΟΔΟΣ", "οδος"},                  // final sigma
        {"ẞ", "ß"},
        {"日本", "日本"},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(lowercase(text), lower) << text;
}

// ---- Activation and the factory ----------------------------------------------------------------

TEST(DrunActivate, LaunchesTheExecMember) {
    const DrunMode mode;
    Item item{.id = "a",
              .name = "A",
              .description = {},
              .icon = {},
              .data = {{"exec", "firefox --new-window"}, {"path", "/x/a.desktop"}}};
    // The item's name travels with the command in the Launch action.
    EXPECT_EQ(mode.activate(item), (Action{Action::Launch{"firefox --new-window", "A"}}));
    // In turn: no data, an object without exec, an exec that is not a string, and two values that
    // are not objects. Each must come back as an error, not as an exception from the JSON library.
    for (const nlohmann::json& data :
         {nlohmann::json(nullptr), nlohmann::json{{"path", "/p"}}, nlohmann::json{{"exec", 3}},
          nlohmann::json::array({"exec"}), nlohmann::json("exec")}) {
        item.data = data;
        const auto action = mode.activate(item);
        // Stops the test here when there is no error, since error() may only be called on a failed
        // result.
        ASSERT_FALSE(action) << data.dump();
        EXPECT_EQ(action.error().message(), "No exec command for item");
    }
}

TEST(DrunFactory, CreateModeBuildsIt) {
    auto mode = create_mode("drun");
    ASSERT_TRUE(mode);
    EXPECT_EQ((*mode)->name(), "drun");
    // Creating a mode does not search the directories; entries appear after load().
    EXPECT_TRUE((*mode)->entries().empty());
    // Mode names are matched with their exact case.
    EXPECT_FALSE(create_mode("Drun"));
}

}  // namespace
}  // namespace quorle::modes
