// Icon lookups: theme indexes and the size rules, the theme chain over a small theme tree built in
// a scratch directory, the choice of theme, the XSETTINGS reader, the cache file and the worker
// that answers through a descriptor; and one lookup in the installed themes when there are any.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "icons/cache.hpp"
#include "icons/lookup_service.hpp"
#include "icons/theme.hpp"
#include "icons/theme_choice.hpp"
#include "icons/xsettings.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"

namespace {

using namespace quorle::icons;
using quorle_testing::ScopedEnv;
using quorle_testing::TempDir;
using quorle_testing::write_file;
namespace fs = std::filesystem;

// Upper bound for the wait in answers_of. The wait ends as soon as enough answers have come, so
// only a failing run spends the whole time.
constexpr auto deadline = std::chrono::seconds(30);

// ---------------------------------------------------------------------------------------------
// Index files and the size rules

TEST(IconThemeIndex, ReadsDirectoriesWithTheirDefaults) {
    // Each entry exercises one rule: the blank after the comma in Inherits is dropped, an unknown
    // Type counts as Threshold, and a directory is left out when it has no Size, no section of its
    // own, or a Scale of 0.
    const auto index = parse_index(
        "[Icon Theme]\nName=T\nInherits=Parent, Other\n"
        "Directories=16x16/apps,scalable/apps,48x48/apps,nosize,missing,zero-scale\n"
        "ScaledDirectories=24x24@2/apps\n"
        "[16x16/apps]\nSize=16\nType=Fixed\n"
        "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n"
        "[48x48/apps]\nSize=48\nType=Odd\n"
        "[nosize]\nType=Fixed\n"
        "[zero-scale]\nSize=16\nScale=0\n"
        "[24x24@2/apps]\nSize=24\nScale=2\nThreshold=4\n");
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->inherits, (std::vector<std::string>{"Parent", "Other"}));
    // After the name come size, scale, type, minimum, maximum and threshold. Left out of the
    // index, scale becomes 1, minimum and maximum become the size, and the threshold becomes 2.
    // Entries of ScaledDirectories follow those of Directories, and the order matters because
    // lookups go by it.
    const std::vector<Directory> expected = {
        {"16x16/apps", 16, 1, DirectoryType::Fixed, 16, 16, 2},
        {"scalable/apps", 48, 1, DirectoryType::Scalable, 8, 512, 2},
        {"48x48/apps", 48, 1, DirectoryType::Threshold, 48, 48, 2},
        {"24x24@2/apps", 24, 2, DirectoryType::Threshold, 24, 24, 4},
    };
    EXPECT_EQ(index->directories, expected);
}

TEST(IconThemeIndex, RefusesWhatIsNotAnIndex) {
    // A well-formed key file is still refused when it has no [Icon Theme] group.
    EXPECT_FALSE(parse_index("[Other]\nSize=3\n"));
    EXPECT_FALSE(parse_index("not a key file\n"));
}

TEST(IconThemeIndex, SizeRulesAtEachScale) {
    const Directory fixed{"f", 24, 1, DirectoryType::Fixed, 24, 24, 2};
    const Directory scalable{"s", 48, 1, DirectoryType::Scalable, 16, 256, 2};
    const Directory threshold{"t", 48, 1, DirectoryType::Threshold, 48, 48, 2};
    const Directory doubled{"d", 24, 2, DirectoryType::Fixed, 24, 24, 2};
    struct Case {
        // Points at the locals above, so the table must not outlive them.
        const Directory* dir;
        int size;
        int scale;
        bool matches;
        // Measured in real pixels, size times scale, and so independent of whether the scale
        // itself matches.
        std::int64_t distance;
    };
    // A match needs the same scale as well as a fitting size, while the distance compares pixels
    // only. So 12@2 against the Fixed 24 directory is 24 pixels, distance 0, yet no match. 24@2 is
    // 48 pixels, 24 away from it. The Threshold directory serves 46 to 50: 45 is 1 below and 53 is
    // 3 above. The Scalable one serves 16 to 256, so 300 is 44 away.
    const std::vector<Case> cases = {
        {&fixed, 24, 1, true, 0},      {&fixed, 22, 1, false, 2},
        {&fixed, 24, 2, false, 24},    {&fixed, 12, 2, false, 0},
        {&scalable, 16, 1, true, 0},   {&scalable, 256, 1, true, 0},
        {&scalable, 8, 1, false, 8},   {&scalable, 300, 1, false, 44},
        {&threshold, 46, 1, true, 0},  {&threshold, 50, 1, true, 0},
        {&threshold, 45, 1, false, 1}, {&threshold, 53, 1, false, 3},
        {&threshold, 24, 2, false, 0}, {&doubled, 24, 2, true, 0},
        {&doubled, 24, 1, false, 24},  {&doubled, 48, 1, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directory_matches_size(*c.dir, c.size, c.scale), c.matches)
            << c.dir->name << " " << c.size << "@" << c.scale;
        EXPECT_EQ(directory_size_distance(*c.dir, c.size, c.scale), c.distance)
            << c.dir->name << " " << c.size << "@" << c.scale;
    }
}

TEST(IconSearchPaths, FollowTheEnvironment) {
    const ScopedEnv home("HOME", "/h");
    {
        // The relative entry is skipped, the trailing slash of /b/ goes, and the second /a adds
        // nothing. HOME's .icons stays first and the pixmaps directory last whatever the variable
        // holds.
        const ScopedEnv data("XDG_DATA_DIRS", "/a:relative:/b/:/a");
        EXPECT_EQ(
            SearchPaths::from_environment().base_directories,
            (std::vector<std::string>{"/h/.icons", "/a/icons", "/b/icons", "/usr/share/pixmaps"}));
    }
    // With the variable unset, /usr/local/share and /usr/share stand in for it, in that order.
    const ScopedEnv data("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(SearchPaths::from_environment().base_directories,
              (std::vector<std::string>{"/h/.icons", "/usr/local/share/icons", "/usr/share/icons",
                                        "/usr/share/pixmaps"}));
}

// ---------------------------------------------------------------------------------------------
// A small theme tree: the user's base directory (HOME/.icons), a system one and a pixmaps one.
//
//   Child  (system)   inherits Parent; Fixed 16 and 24, Threshold 48, Scalable 8-512, and 24@2
//   Parent (system index, icons in the user's directory)  no Inherits: hicolor is implied
//   Loop / Loop2      inherit each other
//   hicolor (system)  Threshold 48

class IconTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order of Directories and the sizes here decide most of the expected files in the
        // lookup cases. Changing one entry can move several answers.
        theme("Child",
              "[Icon Theme]\nName=Child\nInherits=Parent\n"
              "Directories=16x16/apps,24x24/apps,48x48/apps,scalable/apps\n"
              "ScaledDirectories=24x24@2/apps\n"
              "[16x16/apps]\nSize=16\nType=Fixed\n[24x24/apps]\nSize=24\nType=Fixed\n"
              "[48x48/apps]\nSize=48\nType=Threshold\n"
              "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n"
              "[24x24@2/apps]\nSize=24\nScale=2\nType=Fixed\n");
        // Only the index lies in the system directory; the icons are written to the user's one
        // below. A lookup therefore has to try a theme's directories under each base directory,
        // not just beside its index. With no Type given, the directory is a Threshold one.
        theme("Parent",
              "[Icon Theme]\nName=Parent\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n");
        // The two name each other as parents, so a walk that did not remember visited themes would
        // never end.
        theme("Loop", "[Icon Theme]\nInherits=Loop2\nDirectories=a\n[a]\nSize=16\n");
        theme("Loop2", "[Icon Theme]\nInherits=Loop\nDirectories=a\n[a]\nSize=16\n");
        theme("hicolor",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n");
        // The files are empty because a lookup is decided by names and directories, not by what an
        // image holds. Each icon name serves one rule: formats has all three file types, vectors
        // lacks the PNG, and shadowed is in Child at the wrong size and in hicolor at the right
        // one.
        for (const char* file : {"Child/16x16/apps/small.png", "Child/48x48/apps/small.png",
                                 "Child/48x48/apps/threshold.png", "Child/24x24/apps/vector.png",
                                 "Child/scalable/apps/vector.svg", "Child/24x24/apps/formats.xpm",
                                 "Child/24x24/apps/formats.svg", "Child/24x24/apps/formats.png",
                                 "Child/16x16/apps/vectors.xpm", "Child/16x16/apps/vectors.svg",
                                 "Child/24x24/apps/sharp.png", "Child/24x24@2/apps/sharp.png",
                                 "Child/24x24/apps/large.png", "Child/48x48/apps/large.png",
                                 "Child/24x24/apps/shadowed.png", "hicolor/48x48/apps/shadowed.png",
                                 "Loop/a/looped.png", "hicolor/48x48/apps/everywhere.png"}) {
            write_file(system() / file, "");
        }
        write_file(user() / "Parent/48x48/apps/inherited.png", "");
        write_file(user() / "Parent/48x48/apps/everywhere.png", "");
        write_file(pixmaps() / "legacy.xpm", "");
        write_file(pixmaps() / "both.xpm", "");
        write_file(pixmaps() / "both.png", "");
        // Has to come last, since creating a file or directory sets its parent directory's time to
        // now.
        age_directories();
    }

    fs::path user() const { return dir_ / "home/.icons"; }
    fs::path system() const { return dir_ / "share/icons"; }
    fs::path pixmaps() const { return dir_ / "pixmaps"; }
    // The same order that from_environment gives: the user's directory, the system's, then the
    // pixmaps.
    SearchPaths paths() const { return {{user(), system(), pixmaps()}}; }
    // Gives the path as a string, the form in which Finder and LookupService report a file.
    std::string at(const fs::path& base, const std::string& file) const {
        return (base / file).native();
    }

    // Every directory of the tree gets a time in the past, so that a file added by a test
    // changes its directory's time however fast the test runs.
    void age_directories() const {
        // utimensat takes the access time first and the modification time second.
        const timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        // The iterator visits what lies below the root but not the root itself, which is why the
        // root gets its own call after the loop.
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            if (entry.is_directory()) ::utimensat(AT_FDCWD, entry.path().c_str(), past, 0);
        }
        ::utimensat(AT_FDCWD, dir_.path().c_str(), past, 0);
    }

    // Holds the theme tree and, for IconService, the cache file beside it.
    TempDir dir_;

  private:
    // Writes the index under the system base directory only. Themes with icons elsewhere still
    // have their index here.
    void theme(const std::string& name, const std::string& index) const {
        write_file(system() / name / "index.theme", index);
    }
};

TEST_F(IconTree, TheChainIsTheThemeItsParentsThenHicolor) {
    EXPECT_EQ(Finder(paths(), "Child").chain(),
              (std::vector<std::string>{"Child", "Parent", "hicolor"}));
    // Loop2 leads back to Loop, which is already in the chain and is not added again. hicolor
    // closes the chain although neither theme names it.
    EXPECT_EQ(Finder(paths(), "Loop").chain(),
              (std::vector<std::string>{"Loop", "Loop2", "hicolor"}));
    // A theme without an index contributes nothing, not even its own name, but hicolor remains to
    // search.
    EXPECT_EQ(Finder(paths(), "NotInstalled").chain(), (std::vector<std::string>{"hicolor"}));
}

TEST_F(IconTree, FindsEachIconWhereTheRulesSay) {
    struct Case {
        std::string theme;
        std::string name;
        int size;
        int scale;
        std::optional<std::string> file;
    };
    // When no directory serves the size, the smallest distance wins. For small at 22, the 16
    // directory is 6 away and the 48 one, which serves from 46, is 24 away, so the 16 file is
    // taken. At 40 the distances are 24 and 6, and the 48 file is taken. For large at 24@2, 48
    // pixels are wanted: the 48 directory is at distance 0 and the 24 one at 24.
    const std::vector<Case> cases = {
        // a Fixed directory of the size; else the closest size
        {"Child", "small", 16, 1, at(system(), "Child/16x16/apps/small.png")},
        {"Child", "small", 22, 1, at(system(), "Child/16x16/apps/small.png")},
        {"Child", "small", 40, 1, at(system(), "Child/48x48/apps/small.png")},
        // within a Threshold directory's threshold
        {"Child", "threshold", 47, 1, at(system(), "Child/48x48/apps/threshold.png")},
        // the directory serving the size first, in index order; Scalable above its Fixed ones
        {"Child", "vector", 24, 1, at(system(), "Child/24x24/apps/vector.png")},
        {"Child", "vector", 128, 1, at(system(), "Child/scalable/apps/vector.svg")},
        // PNG, then SVG, then XPM in one directory
        {"Child", "formats", 24, 1, at(system(), "Child/24x24/apps/formats.png")},
        {"Child", "vectors", 16, 1, at(system(), "Child/16x16/apps/vectors.svg")},
        // scale 2: the @2 directory, else the icon twice as large
        {"Child", "sharp", 24, 2, at(system(), "Child/24x24@2/apps/sharp.png")},
        {"Child", "sharp", 24, 1, at(system(), "Child/24x24/apps/sharp.png")},
        {"Child", "large", 24, 2, at(system(), "Child/48x48/apps/large.png")},
        {"Child", "large", 24, 1, at(system(), "Child/24x24/apps/large.png")},
        // inherited, from the parent's directory in another base directory
        {"Child", "inherited", 48, 1, at(user(), "Parent/48x48/apps/inherited.png")},
        // the first theme with the icon at any size wins over an exact size further on
        {"Child", "shadowed", 48, 1, at(system(), "Child/24x24/apps/shadowed.png")},
        // the parent before hicolor; hicolor for a theme that is not installed
        {"Child", "everywhere", 48, 1, at(user(), "Parent/48x48/apps/everywhere.png")},
        {"NotInstalled", "everywhere", 48, 1, at(system(), "hicolor/48x48/apps/everywhere.png")},
        // inheritance loops end
        {"Loop", "looped", 16, 1, at(system(), "Loop/a/looped.png")},
        {"Loop", "missing", 16, 1, std::nullopt},
        // loose files in the base directories, PNG first
        {"Child", "legacy", 48, 1, at(pixmaps(), "legacy.xpm")},
        {"Child", "both", 48, 1, at(pixmaps(), "both.png")},
        // a path as it is; nothing for nothing
        {"Child", "/opt/app/icon.png", 48, 1, "/opt/app/icon.png"},
        {"Child", "missing", 48, 1, std::nullopt},
        {"Child", "", 48, 1, std::nullopt},
        {"Child", "48x48/apps/small", 48, 1, std::nullopt},
        {"Child", "../Child/16x16/apps/small", 48, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new finder for each case, so that no answer can depend on an earlier lookup.
        Finder finder(paths(), c.theme);
        EXPECT_EQ(finder.find(c.name, c.size, c.scale), c.file)
            << c.theme << ": " << c.name << " " << c.size << "@" << c.scale;
    }
}

TEST_F(IconTree, StampsCoverTheThemeDirectoriesAndChangeWithThem) {
    Finder finder(paths(), "Child");
    const auto before = finder.stamps();
    // True only for a directory that is listed and exists. One that is listed without a time was
    // absent when the stamps were taken.
    const auto has = [&](const fs::path& path) {
        for (const auto& stamp : before) {
            if (stamp.path == path.native()) return stamp.mtime_ns.has_value();
        }
        return false;
    };
    // One directory from each theme of the chain, in both base directories, and the pixmaps
    // directory for loose files. A directory missing from the stamps could gain an icon without a
    // cached answer going stale.
    EXPECT_TRUE(has(system() / "Child/24x24@2/apps"));
    EXPECT_TRUE(has(user() / "Parent/48x48/apps"));
    EXPECT_TRUE(has(system() / "hicolor/48x48/apps"));
    EXPECT_TRUE(has(pixmaps()));
    // Nothing changed in between, so equal stamps show that the list and its order are repeatable,
    // which comparing them with a cache relies on.
    EXPECT_EQ(finder.stamps(), before);
    // Adding a file moves the directory's time from the aged value to now. The same finder sees
    // it, so the times are read again at each call and not kept from the first.
    write_file(system() / "Child/48x48/apps/new.png", "");
    EXPECT_NE(finder.stamps(), before);
}

// ---------------------------------------------------------------------------------------------
// Which theme

struct ChoiceCase {
    const char* name;
    // None and the empty string both mean that no theme is configured; the same holds for the
    // XSETTINGS value below.
    std::optional<std::string> configured;
    std::optional<std::string> xsettings;
    std::optional<std::string> gtk_settings;  ///< the settings file's text; none: no file
    // A name ending in a slash gets a bare directory without an index.
    std::vector<std::string> installed;       ///< theme directories with an index
    ThemeChoice expected;
};

// configured > XSETTINGS > GTK's settings.ini > Adwaita > gnome > hicolor, each only when it
// names a theme (or, for the last three, when the theme is installed in the search paths).
TEST(IconThemeChoice, ConfigThenXsettingsThenGtkThenTheCommonThemesThenHicolor) {
    // Has the widget theme's key as well, so that taking the wrong key would give X and not
    // FromGtk.
    const std::string gtk = "[Settings]\ngtk-theme-name=X\ngtk-icon-theme-name=FromGtk\n";
    const std::vector<std::string> both = {"Adwaita", "gnome"};
    // The first three cases have Adwaita and gnome installed too, so the earlier source must win
    // over themes that are present. Mine, FromDesktop and FromGtk are never installed: a name from
    // these sources is taken without looking for the theme. Each later case removes one more
    // source, down to hicolor, which needs no installation.
    const std::vector<ChoiceCase> cases = {
        {"configured", "Mine", "FromDesktop", gtk, both, {"Mine", ThemeSource::Config}},
        {"announced", "", "FromDesktop", gtk, both, {"FromDesktop", ThemeSource::Xsettings}},
        {"GTK's file", std::nullopt, "", gtk, both, {"FromGtk", ThemeSource::GtkSettings}},
        {"Adwaita", std::nullopt, std::nullopt, std::nullopt, both,
         {"Adwaita", ThemeSource::Installed}},
        {"gnome", std::nullopt, std::nullopt, std::nullopt, {"gnome"},
         {"gnome", ThemeSource::Installed}},
        {"an empty GTK value", std::nullopt, std::nullopt, "[Settings]\ngtk-icon-theme-name=\n",
         {"gnome"}, {"gnome", ThemeSource::Installed}},
        {"a GTK file that is not a key file", std::nullopt, std::nullopt,
         "this is not [an ini file\n", {}, {"hicolor", ThemeSource::Default}},
        {"nothing installed", std::nullopt, std::nullopt, std::nullopt, {},
         {"hicolor", ThemeSource::Default}},
        // A directory without an index is no theme.
        {"Adwaita without an index", std::nullopt, std::nullopt, std::nullopt, {"Adwaita/"},
         {"hicolor", ThemeSource::Default}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // Set for cases without a settings file as well, so that the settings of whoever runs the
        // test cannot reach the result.
        const ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").native());
        if (c.gtk_settings) write_file(dir / "config/gtk-3.0/settings.ini", *c.gtk_settings);
        // The themes lie in the second base directory, as system themes do behind ~/.icons.
        const SearchPaths paths{{(dir / "home-icons").native(), (dir / "share-icons").native()}};
        for (const std::string& theme : c.installed) {
            if (theme.ends_with('/')) {
                fs::create_directories(dir / "share-icons" / theme);
            } else {
                // An index with an empty directory list is enough to count as installed.
                write_file(dir / "share-icons" / theme / "index.theme",
                           "[Icon Theme]\nName=" + theme + "\nDirectories=\n");
            }
        }
        EXPECT_EQ(choose_theme(c.configured, c.xsettings, paths), c.expected);
    }
}

TEST(IconThemeChoice, GtkSettingsFileFollowsTheEnvironment) {
    const ScopedEnv home("HOME", "/h");
    {
        // An absolute XDG_CONFIG_HOME is used as it stands, and HOME plays no part.
        const ScopedEnv config_home("XDG_CONFIG_HOME", "/c");
        EXPECT_EQ(gtk_settings_file(), fs::path("/c/gtk-3.0/settings.ini"));
    }
    // A relative value is ignored as if it were unset, and the path falls back to .config under
    // HOME.
    const ScopedEnv config_home("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(gtk_settings_file(), fs::path("/h/.config/gtk-3.0/settings.ini"));
}

// An XSETTINGS property with an integer, a colour and two strings, in either byte order.
std::vector<std::uint8_t> xsettings_blob(bool big_endian) {
    std::vector<std::uint8_t> out;
    // Appends the low width bytes of the value. For a width of 4, big-endian order shifts by 24,
    // 16, 8 and 0, and little-endian order by 0, 8, 16 and 24.
    const auto number = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    // Fills up to a multiple of four counted from the start of the property. That equals padding
    // the text alone because each text begins on such a boundary: the 5 bytes of Adw-x get 3
    // zeros, the 7 of Papirus get 1.
    const auto padded = [&](std::string_view text) {
        out.insert(out.end(), text.begin(), text.end());
        while (out.size() % 4 != 0) out.push_back(0);
    };
    // Begins a setting: type, an unused byte, the name's length in two bytes, the padded name and
    // a serial of four bytes. The length counts the name without its padding.
    const auto head = [&](std::uint8_t type, std::string_view name) {
        out.push_back(type);
        out.push_back(0);
        number(static_cast<std::uint32_t>(name.size()), 2);
        padded(name);
        number(7, 4);
    };
    // The header is 12 bytes: the byte order (0 little-endian, 1 big-endian) with three unused
    // bytes, then a serial, then the number of settings. That number must agree with the head
    // calls below.
    out = {static_cast<std::uint8_t>(big_endian ? 1 : 0), 0, 0, 0};
    number(3, 4);
    number(4, 4);
    head(0, "Xft/DPI");
    number(98304, 4);
    head(2, "Gtk/Color");
    // A colour is four 16-bit values, 8 bytes in all, so it needs no padding.
    for (int i = 0; i < 4; ++i) number(0xffff, 2);
    head(1, "Net/ThemeName");
    number(5, 4);
    padded("Adw-x");
    // The wanted setting comes last on purpose: a reader reaches it only by stepping correctly
    // over an integer, a colour and another string.
    head(1, "Net/IconThemeName");
    number(7, 4);
    padded("Papirus");
    return out;
}

TEST(Xsettings, FindsTheIconThemeInEitherByteOrder) {
    for (const bool big_endian : {false, true}) {
        const auto blob = xsettings_blob(big_endian);
        const auto name = xsettings_string(blob, xsettings_icon_theme);
        ASSERT_TRUE(name) << name.error().message();
        EXPECT_EQ(*name, "Papirus") << big_endian;
        EXPECT_EQ(xsettings_string(blob, "Net/ThemeName").value(), "Adw-x");
        // Here value() unwraps a successful read that holds no string. A setting of another type,
        // or one that is absent, is no error, unlike a malformed property.
        EXPECT_EQ(xsettings_string(blob, "Xft/DPI").value(), std::nullopt);  // not a string
        EXPECT_EQ(xsettings_string(blob, "Net/Absent").value(), std::nullopt);
    }
}

TEST(Xsettings, APropertyCutShortOrUnknownIsRefused) {
    const auto blob = xsettings_blob(false);
    // The icon theme is the last setting, so each shorter prefix cuts into something the reader
    // needs. Even the prefix lacking just the final padding byte is refused.
    for (std::size_t size = 0; size < blob.size(); ++size) {
        EXPECT_FALSE(xsettings_string(std::span(blob).first(size), xsettings_icon_theme))
            << size << " of " << blob.size() << " bytes";
    }
    auto other_order = blob;
    // Neither 0 nor 1, so there is no byte order in which to read the numbers.
    other_order[0] = 2;
    EXPECT_FALSE(xsettings_string(other_order, xsettings_icon_theme));
    auto other_type = blob;
    // The header takes bytes 0 to 11, so the first type is at 12. The length of a value follows
    // from its type, so an unknown type leaves no way to find the settings after it.
    other_type[12] = 9;  // the first setting's type
    EXPECT_FALSE(xsettings_string(other_type, xsettings_icon_theme));
}

// ---------------------------------------------------------------------------------------------
// The cache file

CacheContents sample_contents() {
    CacheContents contents;
    contents.theme = "Child";
    // The second stamp has no time: the directory did not exist. That is kept so that its later
    // appearance counts as a change.
    contents.stamps = {{"/usr/share/icons/Child", 1'600'000'000'123'456'789},
                       {"/home/me/.icons/Child", std::nullopt}};
    contents.results[{"firefox", 48, 1}] = "/usr/share/icons/Child/48x48/apps/firefox.png";
    // The tab, newline and backslash would break a format of lines and tab-separated fields unless
    // they are escaped, in the name and in the path alike.
    contents.results[{"odd\tname\nwith\\escapes", 24, 2}] = "/tmp/odd\tfile.png";
    // A lookup that found nothing is stored too, and differs from a lookup that was never made.
    contents.results[{"missing", 16, 1}] = std::nullopt;
    return contents;
}

TEST(IconCacheFile, ReadsBackWhatItWrites) {
    const CacheContents contents = sample_contents();
    const std::string text = serialise_cache(contents);
    const auto parsed = parse_cache(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, contents);
    // A cache with no theme, stamps or results still gives a readable file.
    EXPECT_TRUE(parse_cache(serialise_cache(CacheContents{})));
}

TEST(IconCacheFile, AnyDamageRefusesTheWholeFile) {
    const std::string text = serialise_cache(sample_contents());
    // Cut short anywhere, even at the end of a line.
    for (std::size_t size = 0; size < text.size(); ++size) {
        EXPECT_FALSE(parse_cache(text.substr(0, size))) << size << " of " << text.size();
    }
    // Changes the first occurrence only. If the text to replace is not there, find gives npos and
    // replace throws, so a case cannot quietly test an undamaged file.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string out = text;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    // The closing line counts the entries before it: 2 stamps and 3 results make 5. The case with
    // an entry listed twice raises the count to 6, so the duplicate alone is to blame. The others
    // try an unknown version, a wrong count, text after the end, an extra field, a size of 0 or
    // with a leading zero, a relative path, a time that is no number, an unknown escape, a raw
    // control character and a wrong line type.
    const std::vector<std::string> damaged = {
        replaced("quorle-icon-cache 1", "quorle-icon-cache 2"),
        replaced("end\t5", "end\t4"),
        text + "icon\t16\t1\tlate\t\n",
        replaced("firefox\t", "firefox\tx\t"),
        replaced("\t48\t1\tfirefox", "\t0\t1\tfirefox"),
        replaced("\t48\t1\tfirefox", "\t048\t1\tfirefox"),
        replaced("/usr/share/icons/Child/48x48", "usr/share/icons/Child/48x48"),
        replaced("\t1600000000123456789\t", "\tsoon\t"),
        replaced("end\t5", "icon\t16\t1\tmissing\t\nend\t6"),  // listed twice
        replaced("odd\\tname", "odd\\qname"),
        replaced("theme\tChild", "theme\tChi\rld"),
        replaced("dir\t-", "icon\t-"),
    };
    for (const std::string& bad : damaged) EXPECT_FALSE(parse_cache(bad)) << bad;
}

TEST(IconCacheFile, TheDefaultFileFollowsTheEnvironment) {
    const ScopedEnv home("HOME", "/h");
    {
        const ScopedEnv cache("XDG_CACHE_HOME", "/c");
        EXPECT_EQ(default_cache_file(), fs::path("/c/quorle/icons"));
    }
    // Unset, the cache goes to .cache under HOME.
    const ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(default_cache_file(), fs::path("/h/.cache/quorle/icons"));
}

TEST(IconCacheFile, IsReplacedWholeNeverRewrittenInPlace) {
    const TempDir dir;
    const fs::path file = dir / "cache/quorle/icons";
    // The directories above the file do not exist yet, so write_cache has to create them, open to
    // their owner alone as checked next.
    ASSERT_TRUE(write_cache(file, sample_contents()));
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // A reader holding the old file keeps reading it whole while the new one takes its place.
    const base::Fd old(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    CacheContents other = sample_contents();
    other.theme = "Other";
    ASSERT_TRUE(write_cache(file, other));
    // Far larger than the sample text, so one read takes the whole file and the resize cuts the
    // buffer to what was read.
    std::string old_text(64 * 1024, '\0');
    old_text.resize(static_cast<std::size_t>(::read(old.get(), old_text.data(), old_text.size())));
    // An overwrite in place would show the new theme here, or a mixture of both.
    EXPECT_EQ(old_text, serialise_cache(sample_contents()));
    // The name, opened afresh, already leads to the new contents.
    EXPECT_EQ(read_cache(file).value(), std::optional(other));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"icons"}) << "no temporary file is left";
}

// ---------------------------------------------------------------------------------------------
// The worker

// Waits for the service's descriptor and takes answers until `count` have come.
std::vector<Answer> answers_of(LookupService& service, std::size_t count) {
    std::vector<Answer> answers;
    const bool arrived = quorle_testing::wait_until(
        [&] {
            pollfd ready{service.ready_fd(), POLLIN, 0};
            // The short timeout lets the condition return regularly, so that wait_until can notice
            // the deadline even when nothing arrives.
            if (::poll(&ready, 1, 100) == 1) {
                // One wake-up may bring several answers or only some of them, so they are gathered
                // in order of arrival. Surplus ones are kept as well, and a comparison with the
                // expected list then fails.
                for (Answer& answer : service.take()) answers.push_back(std::move(answer));
            }
            return answers.size() >= count;
        },
        deadline);
    // A non-fatal check, because the function returns a value and an ASSERT would need it to
    // return void.
    EXPECT_TRUE(arrived) << answers.size() << " of " << count << " answers";
    return answers;
}

class IconService : public IconTree {
  protected:
    fs::path cache_file() const { return dir_ / "cache/quorle/icons"; }
    // Each call starts a separate service on the same tree and the same cache file, which lets a
    // test play one popup after another.
    std::unique_ptr<LookupService> start(const std::string& theme = "Child") const {
        auto service = LookupService::start({theme, paths(), cache_file()});
        EXPECT_TRUE(service);
        return std::move(*service);
    }
};

TEST_F(IconService, AnswersThroughItsDescriptorOncePerLookup) {
    auto service = start();
    // An empty result means not known yet: the request is queued and its answer comes through the
    // descriptor.
    EXPECT_EQ(service->lookup({"small", 16, 1}), std::nullopt);
    EXPECT_EQ(service->lookup({"small", 16, 1}), std::nullopt);  // asked again: queued once
    EXPECT_EQ(service->lookup({"missing", 16, 1}), std::nullopt);
    const auto answers = answers_of(*service, 2);
    // The last field tells whether the answer came from the cache file. There is none at this
    // point, so both are false.
    const std::vector<Answer> expected = {
        {{"small", 16, 1}, at(system(), "Child/16x16/apps/small.png"), false},
        {{"missing", 16, 1}, std::nullopt, false},
    };
    EXPECT_EQ(answers, expected);
    // Answered once, answered at once; nothing more comes.
    using Known = std::optional<std::optional<std::string>>;
    EXPECT_EQ(service->lookup({"small", 16, 1}),
              Known(std::in_place, at(system(), "Child/16x16/apps/small.png")));
    EXPECT_EQ(service->lookup({"missing", 16, 1}), Known(std::in_place));
    // Never asked before, yet known at once: an absolute path is its own answer and needs no
    // worker.
    EXPECT_EQ(service->lookup({"/abs/icon.svg", 16, 1}), Known(std::in_place, "/abs/icon.svg"));
    pollfd ready{service->ready_fd(), POLLIN, 0};
    // With a timeout of 0 this only looks. The descriptor must be quiet once its answers are
    // taken, or an event loop would keep waking for nothing.
    EXPECT_EQ(::poll(&ready, 1, 0), 0);
    EXPECT_TRUE(service->take().empty());
}

TEST_F(IconService, TheNextPopupTakesTheAnswersFromTheCache) {
    {
        // The inner scope destroys the first service before the cache is read, so the second one
        // meets a finished file.
        auto service = start();
        service->lookup({"small", 16, 1});
        service->lookup({"missing", 16, 1});
        answers_of(*service, 2);
    }
    ASSERT_TRUE(read_cache(cache_file()).value());
    auto service = start();
    service->lookup({"small", 16, 1});
    service->lookup({"missing", 16, 1});
    // Was not asked the first time, so it is looked up in the tree while the other two are served
    // from the cache. The flags in the expected answers show the difference.
    service->lookup({"vector", 24, 1});
    const std::vector<Answer> expected = {
        {{"small", 16, 1}, at(system(), "Child/16x16/apps/small.png"), true},
        {{"missing", 16, 1}, std::nullopt, true},
        {{"vector", 24, 1}, at(system(), "Child/24x24/apps/vector.png"), false},
    };
    EXPECT_EQ(answers_of(*service, 3), expected);
}

TEST_F(IconService, ANewIconOrAnotherThemeMakesTheCacheStale) {
    {
        auto service = start();
        service->lookup({"missing", 16, 1});
        answers_of(*service, 1);
    }
    // Gives the 16x16 directory a new time, so the stored answer of no icon no longer holds.
    write_file(system() / "Child/16x16/apps/missing.png", "");
    {
        auto service = start();
        service->lookup({"missing", 16, 1});
        const std::vector<Answer> expected = {
            {{"missing", 16, 1}, at(system(), "Child/16x16/apps/missing.png"), false}};
        EXPECT_EQ(answers_of(*service, 1), expected);
    }
    // The cache now belongs to Child and holds a path for this very request. Parent's chain does
    // not include Child, so reusing that path would be wrong even though no directory has changed.
    auto service = start("Parent");
    service->lookup({"missing", 16, 1});
    const std::vector<Answer> expected = {{{"missing", 16, 1}, std::nullopt, false}};
    EXPECT_EQ(answers_of(*service, 1), expected);
}

TEST_F(IconService, ADamagedCacheIsIgnoredAndRebuilt) {
    CacheContents wrong;
    wrong.theme = "Child";
    // Theme and stamps are the current ones, so only the damage can keep this cache from being
    // used. Were it accepted, the answer would be the wrong path.
    wrong.stamps = Finder(paths(), "Child").stamps();
    wrong.results[{"small", 16, 1}] = "/wrong/small.png";
    const std::string whole = serialise_cache(wrong);
    // A missing last newline, a missing closing line, and bytes that are no cache at all.
    for (const std::string& damaged :
         {whole.substr(0, whole.size() - 1), whole.substr(0, whole.find("end")),
          std::string("\x89PNG garbage\n")}) {
        write_file(cache_file(), damaged);
        {
            // The service is gone at the end of this scope, before the rebuilt file is read.
            auto service = start();
            service->lookup({"small", 16, 1});
            const std::vector<Answer> expected = {
                {{"small", 16, 1}, at(system(), "Child/16x16/apps/small.png"), false}};
            EXPECT_EQ(answers_of(*service, 1), expected);
        }
        const auto rebuilt = read_cache(cache_file());
        // Checks both layers: the read succeeded, and there was a file to read.
        ASSERT_TRUE(rebuilt && *rebuilt) << damaged;
        EXPECT_EQ((*rebuilt)->results.at({"small", 16, 1}),
                  at(system(), "Child/16x16/apps/small.png"));
    }
}

TEST_F(IconService, StopsWithLookupsStillQueued) {
    auto service = start();
    // The sizes differ, so these are 200 separate requests and not one that is queued once.
    for (int size = 1; size <= 200; ++size) service->lookup({"small", size, 1});
    service.reset();  // joins the worker without waiting for every answer
    SUCCEED();
}

// ---------------------------------------------------------------------------------------------
// The installed themes, when the system has them

TEST(InstalledIconThemes, AdwaitaAndHicolor) {
    const fs::path adwaita = "/usr/share/icons/Adwaita/index.theme";
    const fs::path hicolor = "/usr/share/icons/hicolor/index.theme";
    const fs::path folder48 = "/usr/share/icons/Adwaita/48x48/places/folder.png";
    const fs::path folder16 = "/usr/share/icons/Adwaita/16x16/places/folder.png";
    // The icon files are checked along with the indexes, because an installed theme need not have
    // these sizes as PNG files.
    if (!fs::exists(adwaita) || !fs::exists(hicolor) || !fs::exists(folder48) ||
        !fs::exists(folder16)) {
        GTEST_SKIP() << "the Adwaita and hicolor icon themes are not installed "
                        "(adwaita-icon-theme, hicolor-icon-theme)";
    }
    Finder finder({{"/usr/share/icons", "/usr/share/pixmaps"}}, "Adwaita");
    EXPECT_EQ(finder.chain(), (std::vector<std::string>{"Adwaita", "hicolor"}));
    EXPECT_EQ(finder.find("folder", 48, 1), folder48.native());
    // 24 at scale 2 needs 48 pixels, and the file drawn for 48 at scale 1 has just that many.
    EXPECT_EQ(finder.find("folder", 24, 2), folder48.native());
    EXPECT_EQ(finder.find("folder", 16, 1), folder16.native());
    EXPECT_EQ(finder.find("no-such-icon-anywhere", 48, 1), std::nullopt);
}

}  // namespace
