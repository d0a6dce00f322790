// Run mode: which files on PATH become entries, their order, and the launch command line.
#include "modes/run.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "entry_support.hpp"
#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace quorle::modes {
namespace {

using quorle_testing::TempDir;
using quorle_testing::write_file;

// The order of the items is kept, so comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

// The search path comes in as an argument, so these tests leave the PATH of the process alone. The
// count that scan() returns is dropped here; tests that need it call the mode directly.
std::vector<Item> scan(std::string_view path) {
    RunMode mode;
    mode.scan(path);
    return testing::items_of(mode);
}

// An entry that is not listed gives an empty string, which differs from every path the tests
// expect.
std::string path_of(const std::vector<Item>& items, const std::string& name) {
    for (const auto& item : items) {
        if (item.name == name) return item.data.at("path").get<std::string>();
    }
    return "";
}

class RunModeScan : public ::testing::Test {
  protected:
    // Must stay declared before a and b: members are initialised in order of declaration, and both
    // are built from it.
    TempDir dir;
    std::string a = (dir / "a").string();
    std::string b = (dir / "b").string();
};

TEST_F(RunModeScan, FirstDirectoryInPathOrderWins) {
    write_file(dir / "a/tool", "", 0755);
    write_file(dir / "b/tool", "", 0755);
    const auto items = scan(a + ":" + b);
    ASSERT_EQ(names(items), (std::vector<std::string>{"tool"}));
    EXPECT_EQ(path_of(items, "tool"), a + "/tool");
    // The same two directories in reverse order show that position decides the winner, not the
    // directory's name.
    EXPECT_EQ(path_of(scan(b + ":" + a), "tool"), b + "/tool");
}

TEST_F(RunModeScan, NonExecutableDoesNotShadow) {
    // Without any execute bit the first file cannot be run, so it must not claim the name from the
    // runnable one behind it.
    write_file(dir / "a/tool", "", 0644);
    write_file(dir / "b/tool", "", 0755);
    EXPECT_EQ(path_of(scan(a + ":" + b), "tool"), b + "/tool");
}

TEST_F(RunModeScan, ModeBitsDotFilesAndDirectories) {
    struct Case {
        std::string name;
        mode_t mode;
        bool listed;
    };
    // A single execute bit is enough, whoever it is for. The owner has only read and write in 0654
    // and 0645, yet both are listed: the bits are looked at, not whether this user may run the
    // file.
    const std::vector<Case> cases = {
        {"owner", 0744, true}, {"group", 0654, true},    {"other", 0645, true},
        {"none", 0644, false}, {".hidden", 0755, false},
    };
    for (const auto& c : cases) write_file(dir / "a" / c.name, "", c.mode);
    std::filesystem::create_directories(dir / "a/subdir");
    // With all bits set, only its being a directory can keep it off the list.
    std::filesystem::permissions(dir / "a/subdir", std::filesystem::perms::all);
    const auto listed = names(scan(a));
    for (const auto& c : cases) {
        EXPECT_EQ(std::find(listed.begin(), listed.end(), c.name) != listed.end(), c.listed)
            << c.name;
    }
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "subdir"), listed.end());
}

TEST_F(RunModeScan, SymbolicLinks) {
    write_file(dir / "real/prog", "", 0755);
    std::filesystem::create_directories(dir / "real/somedir");
    // Creating a link does not create its parent directory, so it has to exist first. The targets
    // lie in "real", outside the scanned directory.
    std::filesystem::create_directories(a);
    std::filesystem::create_symlink(dir / "real/prog", dir / "a/linked");
    std::filesystem::create_symlink(dir / "real/missing", dir / "a/dangling");
    std::filesystem::create_symlink(dir / "real/somedir", dir / "a/dirlink");
    const auto items = scan(a);
    EXPECT_EQ(names(items), (std::vector<std::string>{"linked"}));
    // The entry keeps the path of the link and not that of its target.
    EXPECT_EQ(path_of(items, "linked"), a + "/linked");
}

TEST_F(RunModeScan, SortedByBytesUpperCaseFirst) {
    for (const auto* n : {"abc", "Zed", "_x", "Abc", "b"}) write_file(dir / "a" / n, "", 0755);
    // Byte order puts capitals (from 0x41) before the underscore (0x5F) and that before small
    // letters (from 0x61).
    EXPECT_EQ(names(scan(a)), (std::vector<std::string>{"Abc", "Zed", "_x", "abc", "b"}));
}

TEST_F(RunModeScan, EmptyAndMissingPiecesAreSkipped) {
    write_file(dir / "a/tool", "", 0755);
    // This splits into two empty pieces, a missing directory, the real one and a last empty piece.
    // A shell would read an empty piece as the current directory; here it adds nothing.
    EXPECT_EQ(names(scan("::" + (dir / "nope").string() + ":" + a + ":")),
              (std::vector<std::string>{"tool"}));
    EXPECT_TRUE(scan("").empty());
}

TEST_F(RunModeScan, TheSameDirectoryUnderAnotherNameIsListedOnce) {
    // A merged-/usr layout: "b" is a link to "a", as /bin is to /usr/bin.
    for (const auto* n : {"one", "two", "three"}) write_file(dir / "a" / n, "", 0755);
    write_file(dir / "a/data", "", 0644);
    std::filesystem::create_directory_symlink(a, b);
    struct Case {
        std::string path;
        std::string first_dir;  // where the entries' paths point
    };
    const std::vector<Case> cases = {
        {a + ":" + b, a}, {b + ":" + a, b}, {a + ":" + b + ":" + a + "/", a}, {a, a}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RunMode mode;
        // scan() returns how many files it examined, listed or not: "data" cannot be run but still
        // counts, which makes four. A second pass through the link would make eight.
        const std::size_t examined = mode.scan(c.path);
        const auto items = testing::items_of(mode);
        EXPECT_EQ(names(items), (std::vector<std::string>{"one", "three", "two"}));
        EXPECT_EQ(path_of(items, "one"), c.first_dir + "/one");
        // Each of the four files is asked about once.
        EXPECT_EQ(examined, 4u);
    }
    // Two distinct directories are both listed.
    write_file(dir / "c/four", "", 0755);
    RunMode both;
    const std::size_t examined = both.scan(a + ":" + (dir / "c").string());
    EXPECT_EQ(both.entries().size(), 4u);
    // Four files in the first directory and one in the other were examined; "data" is not listed,
    // which leaves four entries.
    EXPECT_EQ(examined, 5u);
}

TEST_F(RunModeScan, RelativePiecesStayRelative) {
    write_file(dir / "bin/tool", "", 0755);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto items = scan("bin");
    // The working directory belongs to the whole process, so it is put back before anything else
    // runs.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(path_of(items, "tool"), "bin/tool");
}

TEST_F(RunModeScan, EntriesCarryOnlyNameAndPath) {
    write_file(dir / "a/tool", "", 0755);
    const auto items = scan(a);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "tool");
    EXPECT_FALSE(items[0].description);
    EXPECT_FALSE(items[0].icon);
    // The whole object is compared, so an additional key would fail here too.
    EXPECT_EQ(items[0].data, (nlohmann::json{{"path", a + "/tool"}}));
}

TEST_F(RunModeScan, InvalidUtf8NamesAreReplaced) {
    // The byte FF cannot occur in UTF-8; the name shows U+FFFD in its place, encoded as EF BF BD.
    write_file(dir / "a/caf\xFF", "", 0755);
    EXPECT_EQ(names(scan(a)), (std::vector<std::string>{"caf\xEF\xBF\xBD"}));
}

TEST(RunModeLoad, ReadsPathAndHandlesItUnset) {
    TempDir dir;
    write_file(dir / "bin/tool", "", 0755);
    const char* saved = std::getenv("PATH");
    // Copied before setenv() runs, which may invalidate the pointer that getenv() gave.
    const std::string old = saved ? saved : "";
    RunMode mode;
    setenv("PATH", (dir / "bin").c_str(), 1);
    ASSERT_TRUE(mode.load());
    EXPECT_EQ(names(testing::items_of(mode)), (std::vector<std::string>{"tool"}));
    unsetenv("PATH");
    RunMode empty;
    ASSERT_TRUE(empty.load());
    EXPECT_TRUE(empty.entries().empty());
    setenv("PATH", old.c_str(), 1);
}

TEST(RunModeActivate, LaunchesTheNameQuotedWhenNeeded) {
    // Names made up only of characters plain to the shell stay bare; others go into single quotes.
    // A quote inside closes the string, adds an escaped quote and opens it again. The empty name
    // needs its quotes, or no word would be left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"firefox", "firefox"},
        {"g++-12", "g++-12"},
        {"a_b@c%d+e=f:g,h.i/j", "a_b@c%d+e=f:g,h.i/j"},
        {"x;rm -rf ~", "'x;rm -rf ~'"},
        {"it's", "'it'\\''s'"},
        {"$(id)", "'$(id)'"},
        {"a b", "'a b'"},
        {"", "''"},
    };
    RunMode mode;
    for (const auto& [name, command] : cases) {
        // The item carries no path, so the command is built from the name alone and the shell
        // looks it up on PATH when it runs.
        auto action = mode.activate(Item{.id = name, .name = name, .data = nullptr});
        ASSERT_TRUE(action);
        EXPECT_EQ(*action, (Action{Action::Launch{command, name}})) << name;
    }
}

TEST(RunModeActivate, HostileFileNameRunsThatOneFile) {
    TempDir dir;
    const std::string hostile = "x;touch pwned";
    write_file(dir / "bin" / hostile, "#!/bin/sh\ntouch ran\n", 0755);
    auto action = RunMode().activate(Item{.id = hostile, .name = hostile, .data = nullptr});
    ASSERT_TRUE(action);
    const auto& command = std::get<Action::Launch>(action->kind).command;
    // Both marker files would land in the scratch directory, as the shell changes into it first.
    // Unquoted, the name would split at the semicolon and the second half would create "pwned".
    const std::string script = "cd '" + dir.path().string() + "' && PATH='" +
                               (dir / "bin").string() + ":/usr/bin:/bin' " + command;
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "ran"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// What the user typed is a command line for the shell, handed over whole: arguments, quotes and
// operators mean what they mean to `sh -c`. Blanks alone are no command.
TEST(RunModeActivate, TypedTextIsTheShellsCommandLineAsItIs) {
    RunMode mode;
    for (const std::string typed : {"prog arg", "echo 'a b' > out; ls", "x"}) {
        // The typed text serves as both command and name without quoting, unlike an entry's name
        // in activate().
        EXPECT_EQ(mode.activate_query(typed), (Action{Action::Launch{typed, typed}})) << typed;
    }
    for (const std::string blank : {"", " ", " \t "}) {
        EXPECT_EQ(mode.activate_query(blank), std::nullopt) << "[" << blank << "]";
    }
}

}  // namespace
}  // namespace quorle::modes
