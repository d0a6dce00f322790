// What icon lookups found, kept across popups in one small file, so that a new popup does not
// list theme directories again. The file is a hint, never trusted: it holds the theme it was made
// for and the modification time of every directory the lookups read, and is used only when the
// theme is the same and every one of those directories is as it was (a new icon installed changes
// its directory's time); a file that does not parse whole is ignored and written anew.
//
// The file, "icons" in $XDG_CACHE_HOME/quorle (~/.cache/quorle without it):
//
//     quorle-icon-cache 1
//     theme <TAB> NAME
//     dir <TAB> MTIME_NS or - <TAB> PATH          (one per directory, in search order)
//     icon <TAB> SIZE <TAB> SCALE <TAB> NAME <TAB> FILE   (FILE empty: found nowhere)
//     end <TAB> COUNT
//
// text fields escaped as the history's are (backslash, tab, newline, carriage return), COUNT the
// number of dir and icon lines: a file cut short anywhere lacks its end line or has another
// count, and is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error.hpp"
#include "icons/theme.hpp"

namespace quorle::icons {

/// One lookup: an icon name at a size and scale.
struct Request {
    std::string name;
    int size = 0;
    int scale = 1;

    auto operator<=>(const Request&) const = default;
};

/// A cache file's content.
struct CacheContents {
    std::string theme;
    std::vector<DirectoryStamp> stamps;
    /// Each lookup's file, or nothing when the icon was found nowhere.
    std::map<Request, std::optional<std::string>> results;

    bool operator==(const CacheContents&) const = default;
};

/// A cache file larger than this is not read (a few thousand lookups take about 1 MB).
inline constexpr std::size_t max_cache_bytes = std::size_t{8} << 20;

/// $XDG_CACHE_HOME/quorle/icons when XDG_CACHE_HOME is an absolute path, else
/// HOME/.cache/quorle/icons; nothing without a home.
std::optional<std::filesystem::path> default_cache_file();

/// The file's content for `contents`.
std::string serialise_cache(const CacheContents& contents);

/// The content of a cache file; any fault (another header, a malformed or misplaced line, a
/// size or scale below 1, a file that is not an absolute path, a lookup listed twice, a missing
/// or wrong end line, anything after it) is the error.
Result<CacheContents> parse_cache(std::string_view text);

/// The cache at `path`: nothing when there is none; a file that cannot be read or parsed is the
/// error.
Result<std::optional<CacheContents>> read_cache(const std::filesystem::path& path);

/// Whether `contents` still holds for a lookup of `theme` whose directories are now `stamps`.
bool cache_is_fresh(const CacheContents& contents, std::string_view theme,
                    const std::vector<DirectoryStamp>& stamps);

/// Replaces the file at `path` with `contents` atomically, creating its directory (mode 0700).
Result<void> write_cache(const std::filesystem::path& path, const CacheContents& contents);

}  // namespace quorle::icons
