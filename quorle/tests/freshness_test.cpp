// What a standby popup read, changed in each of the ways editors, package managers and the
// launcher itself change it, and left alone or only read: stale exactly when it changed.
#include "freshness.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"

namespace quorle {
namespace {

namespace fs = std::filesystem;
using quorle_testing::read_file;
using quorle_testing::ScopedEnv;
using quorle_testing::TempDir;
using quorle_testing::write_file;

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Writes `content` over the file at `path` through the same inode, its mode untouched, as
// editors that do not rename do.
void write_in_place(const fs::path& path, const std::string& content) {
    const ino_t before = inode_of(path);
    std::ofstream(path) << content;
    EXPECT_EQ(inode_of(path), before) << path;
}

// Replaces the file at `path` by renaming a new one over it, as most editors and the history do.
void replace(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".new";
    write_file(temporary, content);
    fs::rename(temporary, path);
}

// A user whose home, data, state and configuration are in a scratch directory, with a desktop
// file in the user's applications directory, one in a subdirectory, one linked from elsewhere,
// a configuration file and programs on PATH; a history directory without a history yet (as after
// a first popup that chose nothing) and no flatpak directories.
struct UserFiles {
    UserFiles() {
        write_file(apps() / "a.desktop", "[Desktop Entry]\nName=A\nExec=a\n");
        write_file(apps() / "sub/b.desktop", "[Desktop Entry]\nName=B\nExec=b\n");
        write_file(elsewhere() / "c.desktop", "[Desktop Entry]\nName=C\nExec=c\n");
        fs::create_symlink(elsewhere() / "c.desktop", apps() / "c.desktop");
        write_file(config(), "[popup]\nrows = 8\n");
        write_file(bin() / "prog", "#!/bin/sh\n", 0755);
        write_file(bin() / "plain", "not a program\n", 0644);
        fs::create_directories(history().parent_path());
    }

    fs::path share() const { return dir / "share"; }
    fs::path apps() const { return share() / "applications"; }
    fs::path elsewhere() const { return dir / "elsewhere"; }
    fs::path bin() const { return dir / "bin"; }
    fs::path config() const { return dir / "config/quorle/config.ini"; }
    fs::path history() const { return dir / "state/quorle/history"; }

    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv data{"XDG_DATA_HOME", share().string()};
    ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv path{"PATH", bin().string()};
};

struct Case {
    std::string what;
    std::string mode;
    std::function<void(const UserFiles&)> change;
    bool stale;
};

TEST(Freshness, StaleExactlyWhenWhatThePopupReadHasChanged) {
    const std::vector<Case> cases = {
        {"nothing", "drun", [](const UserFiles&) {}, false},
        {"a desktop file read", "drun",
         [](const UserFiles& t) { EXPECT_FALSE(read_file(t.apps() / "a.desktop").empty()); },
         false},
        {"another file beside the configuration", "drun",
         [](const UserFiles& t) { write_file(t.config().parent_path() / "notes", "x"); }, false},
        {"another directory where a missing one would appear", "drun",
         [](const UserFiles& t) { fs::create_directory(t.share() / "icons"); }, false},
        {"a desktop file written in place", "drun",
         [](const UserFiles& t) {
             write_in_place(t.apps() / "a.desktop", "[Desktop Entry]\nName=A\nExec=a2\n");
         },
         true},
        {"a desktop file replaced by a rename", "drun",
         [](const UserFiles& t) {
             replace(t.apps() / "a.desktop", "[Desktop Entry]\nName=A\nExec=a2\n");
         },
         true},
        {"one in a subdirectory written in place", "drun",
         [](const UserFiles& t) {
             write_in_place(t.apps() / "sub/b.desktop", "[Desktop Entry]\nName=B\nExec=b2\n");
         },
         true},
        {"a linked one's target written in place", "drun",
         [](const UserFiles& t) {
             write_in_place(t.elsewhere() / "c.desktop", "[Desktop Entry]\nName=C\nExec=c2\n");
         },
         true},
        {"a desktop file added", "drun",
         [](const UserFiles& t) { write_file(t.apps() / "new.desktop", "[Desktop Entry]\n"); },
         true},
        {"a desktop file removed", "drun",
         [](const UserFiles& t) { fs::remove(t.apps() / "a.desktop"); }, true},
        {"the user's flatpak applications appear", "drun",
         [](const UserFiles& t) {
             fs::create_directories(t.share() / "flatpak/exports/share/applications");
         },
         true},
        {"the configuration written in place", "drun",
         [](const UserFiles& t) { write_in_place(t.config(), "[popup]\nrows = 9\n"); }, true},
        {"the configuration replaced by a rename", "drun",
         [](const UserFiles& t) { replace(t.config(), "[popup]\nrows = 9\n"); }, true},
        {"the history written for the first time", "drun",
         [](const UserFiles& t) { replace(t.history(), "history\n"); }, true},
        {"nothing", "run", [](const UserFiles&) {}, false},
        // What is in a program does not change run mode's list.
        {"a program written in place", "run",
         [](const UserFiles& t) { write_in_place(t.bin() / "prog", "#!/bin/sh\n\n"); }, false},
        {"a program added", "run",
         [](const UserFiles& t) { write_file(t.bin() / "new", "", 0755); }, true},
        {"a file made executable", "run",
         [](const UserFiles& t) {
             fs::permissions(t.bin() / "plain", fs::perms::owner_exec, fs::perm_options::add);
         },
         true},
        {"the configuration written in place", "run",
         [](const UserFiles& t) { write_in_place(t.config(), "[popup]\nrows = 9\n"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + ": " + c.what);
        const UserFiles fixture;
        Freshness freshness = Freshness::of(c.mode, fixture.config());
        c.change(fixture);
        EXPECT_EQ(freshness.stale(), c.stale);
        // Once stale, it stays so; asked again, an unchanged one stays fresh.
        EXPECT_EQ(freshness.stale(), c.stale);
    }
}

}  // namespace
}  // namespace quorle
