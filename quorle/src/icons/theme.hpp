// Finding the file of an icon by name in the user's icon theme, as desktops do: the theme, the
// themes it inherits, hicolor, then loose files in the base directories (/usr/share/pixmaps
// among them), each theme's subdirectory chosen by its size, type and scale for the size asked.
//
// This lives in the launcher rather than in the toolkit: which theme, which directories and
// what a lookup may cost are the launcher's decisions (it runs lookups on a worker thread and
// keeps their results across popups), and nothing here draws; turning the file found into pixels
// is the renderer's job.
//
// A `Finder` reads the index files of the theme chain once and every directory it searches at
// most once (its listing is kept), so it is meant to be kept and asked many times, off the
// thread that answers keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error.hpp"

namespace quorle::icons {

/// How a theme directory's icons fit sizes other than their own.
enum class DirectoryType { Fixed, Scalable, Threshold };

/// One subdirectory of a theme as the theme's index describes it.
struct Directory {
    std::string name;  ///< relative to the theme's directory, e.g. "48x48/apps"
    int size = 0;
    int scale = 1;
    DirectoryType type = DirectoryType::Threshold;
    int min_size = 0;   ///< Scalable: the smallest size served (default: `size`)
    int max_size = 0;   ///< Scalable: the largest size served (default: `size`)
    int threshold = 2;  ///< Threshold: sizes within this many pixels of `size` are served

    bool operator==(const Directory&) const = default;
};

/// What an index.theme file says about its theme.
struct ThemeIndex {
    std::vector<std::string> inherits;   ///< parents, most preferred first
    std::vector<Directory> directories;  ///< Directories then ScaledDirectories, in file order

    bool operator==(const ThemeIndex&) const = default;
};

/// The index file's content parsed: the [Icon Theme] group's Inherits, Directories and
/// ScaledDirectories (comma-separated), and each listed directory's group (Size, Scale, Type,
/// MinSize, MaxSize, Threshold). A listed directory without a group or a positive Size, or with
/// a Scale below 1, is left out; an unknown Type counts as Threshold. A file that is not a key
/// file or has no [Icon Theme] group is the error.
Result<ThemeIndex> parse_index(std::string_view text);

/// Whether `dir` serves icons of `size` pixels at `scale` as they are: the scale must be the
/// directory's; a Fixed directory serves its size, a Scalable one MinSize to MaxSize, a
/// Threshold one its size give or take the threshold.
bool directory_matches_size(const Directory& dir, int size, int scale);

/// How far, in device pixels, `dir`'s icons are from `size` at `scale` (0 when they serve it),
/// for choosing the closest when no directory serves the size.
std::int64_t directory_size_distance(const Directory& dir, int size, int scale);

/// Where themes and loose icons are looked for, in order.
struct SearchPaths {
    std::vector<std::string> base_directories;

    /// HOME/.icons (without a home, left out), then each entry of XDG_DATA_DIRS (by default
    /// /usr/local/share:/usr/share; relative entries are skipped) joined with "icons", then
    /// /usr/share/pixmaps.
    static SearchPaths from_environment();

    /// Whether the theme `name` is installed: its index.theme is a file in one of the base
    /// directories, as `Finder` reads it.
    bool has_theme(std::string_view name) const;

    bool operator==(const SearchPaths&) const = default;
};

/// A directory the lookups read and its modification time in nanoseconds (nothing when it does
/// not exist): what tells a saved result from a stale one.
struct DirectoryStamp {
    std::string path;
    std::optional<std::int64_t> mtime_ns;

    bool operator==(const DirectoryStamp&) const = default;
};

/// The modification time of the directory at `path` in nanoseconds; nothing when it is missing
/// or not a directory.
std::optional<std::int64_t> directory_mtime(const std::string& path);

/// The icon extensions, most preferred first.
inline constexpr std::string_view extensions[] = {"png", "svg", "xpm"};

/// The hicolor theme every chain ends in.
inline constexpr std::string_view fallback_theme = "hicolor";

class Finder {
  public:
    /// A finder for `theme` in `paths`; reads the index files of the theme, of the themes it
    /// inherits (a theme without Inherits inherits hicolor) and of hicolor. A theme that is not
    /// installed (no index.theme in any base directory) is passed over.
    Finder(SearchPaths paths, std::string theme);

    const std::string& theme() const { return theme_; }
    const SearchPaths& paths() const { return paths_; }

    /// The file for the icon `name` at `size` pixels and `scale`: an absolute path as it is;
    /// else the first theme of the chain with the icon, in a directory serving the size at that
    /// scale when one has it, else in the closest (PNG before SVG before XPM in one directory);
    /// else NAME.png, NAME.svg or NAME.xpm directly in a base directory. Nothing for a name that
    /// is empty, holds a slash without being absolute, or is found nowhere.
    std::optional<std::string> find(std::string_view name, int size, int scale);

    /// The names of the themes searched, in order (installed ones only).
    std::vector<std::string> chain() const;

    /// Every directory a lookup may read, in order, with its modification time now: each
    /// theme's directory in each base directory, the subdirectories its index lists in those
    /// that exist, and the base directories themselves (where new themes and loose icons
    /// appear).
    std::vector<DirectoryStamp> stamps() const;

  private:
    struct Theme {
        std::string name;
        std::vector<std::string> roots;  ///< BASE/NAME for every base directory that has it
        ThemeIndex index;
    };

    void add_to_chain(const std::string& name, std::unordered_set<std::string>& visited, int depth);
    std::optional<Theme> load_theme(const std::string& name) const;
    std::optional<std::string> lookup(const Theme& theme, std::string_view name, int size,
                                      int scale);
    std::optional<std::string> lookup_loose(std::string_view name);
    /// The file names in `dir`, read once.
    const std::unordered_set<std::string>& listing(const std::string& dir);

    SearchPaths paths_;
    std::string theme_;
    std::vector<Theme> chain_;
    std::unordered_map<std::string, std::unordered_set<std::string>> listings_;
};

}  // namespace quorle::icons
