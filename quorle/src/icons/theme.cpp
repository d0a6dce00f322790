// Theme index files, the size rules of theme directories, and the lookup through a theme chain.
#include "icons/theme.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "fs.hpp"
#include "glib.hpp"
#include "logging.hpp"
#include "modes/drun.hpp"
#include "text.hpp"

namespace quorle::icons {
namespace {

// Finds the file for an icon name at a size and scale by walking a theme and the themes it
// inherits from. The Finder's constructor reads the index files and fixes the order of themes in
// chain_; find then tries each theme in that order and the loose files of the base directories
// last. Directory contents are read on first use and kept in listings_, so a Finder does not
// notice later changes. stamps gives the directory times by which a caller can tell that its kept
// results are out of date.
constexpr std::string_view index_group = "Icon Theme";
// The index of a real theme is a few tens of kilobytes; a huge one is not read.
constexpr std::size_t max_index_bytes = std::size_t{4} << 20;
// Inheritance deeper than this is a loop the visited set did not catch, or a mistake.
constexpr int max_inheritance_depth = 32;

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::icons");
    return logger;
}

// A missing key gives an empty list. Entries are trimmed, so "Adwaita, hicolor" yields "hicolor"
// without its leading space, and entries of blanks alone are dropped.
std::vector<std::string> string_list(GKeyFile* file, const char* group, const char* key) {
    gsize count = 0;
    const glib::Strv values(g_key_file_get_string_list(file, group, key, &count, nullptr));
    std::vector<std::string> out;
    for (gsize i = 0; values && i < count; ++i) {
        std::string value = values.get()[i];
        const auto first = value.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
        out.push_back(std::move(value));
    }
    return out;
}

// GLib returns 0 on failure, so the error is what tells a missing or malformed value from a real
// 0. Both come back as nothing, and the caller's default applies.
std::optional<int> integer(GKeyFile* file, const char* group, const char* key) {
    GError* raw_error = nullptr;
    const int value = g_key_file_get_integer(file, group, key, &raw_error);
    if (raw_error != nullptr) {
        const glib::ErrorPtr error(raw_error);
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> text_value(GKeyFile* file, const char* group, const char* key) {
    const glib::Text value(g_key_file_get_string(file, group, key, nullptr));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

// A directory without its own group or a positive Size is left out of the index. The rest have
// defaults: an absent or unknown Type means Threshold, and a Scalable directory with neither
// MinSize nor MaxSize fits just its own size.
std::optional<Directory> directory_of(GKeyFile* file, const std::string& name) {
    if (!g_key_file_has_group(file, name.c_str())) return std::nullopt;
    Directory dir;
    dir.name = name;
    const auto size = integer(file, name.c_str(), "Size");
    if (!size || *size <= 0) return std::nullopt;
    dir.size = *size;
    dir.scale = integer(file, name.c_str(), "Scale").value_or(1);
    if (dir.scale < 1) return std::nullopt;
    const auto type = text_value(file, name.c_str(), "Type");
    if (type == "Fixed") {
        dir.type = DirectoryType::Fixed;
    } else if (type == "Scalable") {
        dir.type = DirectoryType::Scalable;
    } else {
        dir.type = DirectoryType::Threshold;
    }
    dir.min_size = integer(file, name.c_str(), "MinSize").value_or(dir.size);
    dir.max_size = integer(file, name.c_str(), "MaxSize").value_or(dir.size);
    dir.threshold = integer(file, name.c_str(), "Threshold").value_or(2);
    return dir;
}

bool exists_as_directory(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a theme directory counts as one.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A theme's name is a directory name in each base directory.
bool valid_theme_name(std::string_view name) {
    // The name is joined to a base directory: an empty one or "." would mean the base itself, and
    // ".." or a slash would lead out of it.
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." &&
           name != "..";
}

}  // namespace

Result<ThemeIndex> parse_index(std::string_view text) {
    const glib::KeyFilePtr file(g_key_file_new());
    // GLib splits lists at semicolons by default, while theme indexes use commas; it has to be set
    // before the first list is read.
    g_key_file_set_list_separator(file.get(), ',');
    GError* raw_error = nullptr;
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE,
                                   &raw_error)) {
        const glib::ErrorPtr error(raw_error);
        return fail(error ? error->message : "not a key file");
    }
    const std::string group(index_group);
    if (!g_key_file_has_group(file.get(), group.c_str())) return fail("no [Icon Theme] group");
    ThemeIndex index;
    index.inherits = string_list(file.get(), group.c_str(), "Inherits");
    std::vector<std::string> names = string_list(file.get(), group.c_str(), "Directories");
    const auto scaled = string_list(file.get(), group.c_str(), "ScaledDirectories");
    names.insert(names.end(), scaled.begin(), scaled.end());
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        // A directory named twice, in one list or across both, keeps its first place. The order
        // matters, since lookup takes the first directory that fits.
        if (!seen.insert(name).second) continue;
        if (auto dir = directory_of(file.get(), name)) index.directories.push_back(std::move(*dir));
    }
    return index;
}

// The scale has to be equal, however well the pixels agree: 24 at scale 2 does not match a 48
// directory of scale 1, which can then be reached only through directory_size_distance.
bool directory_matches_size(const Directory& dir, int size, int scale) {
    if (dir.scale != scale) return false;
    // Widened to 64 bits so that adding or subtracting a threshold from the index cannot overflow.
    const std::int64_t wanted = size;
    switch (dir.type) {
        case DirectoryType::Fixed:
            return dir.size == wanted;
        case DirectoryType::Scalable:
            return dir.min_size <= wanted && wanted <= dir.max_size;
        case DirectoryType::Threshold:
            return std::int64_t{dir.size} - dir.threshold <= wanted &&
                   wanted <= std::int64_t{dir.size} + dir.threshold;
    }
    return false;
}

// The distance from the wanted size to the nearest end of the range the directory covers, 0 inside
// it. A Threshold directory of size 48, threshold 2 and scale 1 covers 46 to 50: 24 at scale 2
// wants 48 and is 0 away, 32 at scale 1 is 14 away.
std::int64_t directory_size_distance(const Directory& dir, int size, int scale) {
    // Compared in device pixels, so that a 48-pixel icon serves 24 pixels at scale 2 exactly.
    const std::int64_t wanted = std::int64_t{size} * scale;
    std::int64_t low = std::int64_t{dir.size} * dir.scale;
    std::int64_t high = low;
    if (dir.type == DirectoryType::Scalable) {
        low = std::int64_t{dir.min_size} * dir.scale;
        high = std::int64_t{dir.max_size} * dir.scale;
    } else if (dir.type == DirectoryType::Threshold) {
        low = (std::int64_t{dir.size} - dir.threshold) * dir.scale;
        high = (std::int64_t{dir.size} + dir.threshold) * dir.scale;
    }
    if (wanted < low) return low - wanted;
    if (wanted > high) return wanted - high;
    return 0;
}

// The order is the order of preference: the user's own .icons, then the data directories as
// listed, then pixmaps. An empty XDG_DATA_DIRS is treated like an unset one.
SearchPaths SearchPaths::from_environment() {
    SearchPaths paths;
    if (const auto home = modes::home_directory()) {
        paths.base_directories.push_back(join_path(*home, ".icons"));
    }
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = data_dirs != nullptr && data_dirs[0] != '\0'
                                ? std::string_view(data_dirs)
                                : std::string_view("/usr/local/share:/usr/share");
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        // Passes over relative entries and also the empty ones that doubled colons leave.
        if (!dir.starts_with('/')) continue;
        std::string path = join_path(dir, "icons");
        // A directory listed twice would be stamped and searched twice for nothing.
        if (std::find(paths.base_directories.begin(), paths.base_directories.end(), path) ==
            paths.base_directories.end()) {
            paths.base_directories.push_back(std::move(path));
        }
    }
    paths.base_directories.emplace_back("/usr/share/pixmaps");
    return paths;
}

// Looks just for an index.theme file and does not parse it, so load_theme may still turn down a
// theme reported here.
bool SearchPaths::has_theme(std::string_view name) const {
    if (!valid_theme_name(name)) return false;
    return std::any_of(base_directories.begin(), base_directories.end(), [&](const auto& base) {
        struct stat status {};
        const std::string index = join_path(join_path(base, name), "index.theme");
        return ::stat(index.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    });
}

// Nothing for a path that is missing or not a directory, which stamps records as such, so that its
// later appearance shows as a change.
std::optional<std::int64_t> directory_mtime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

Finder::Finder(SearchPaths paths, std::string theme)
    : paths_(std::move(paths)), theme_(std::move(theme)) {
    std::unordered_set<std::string> visited;
    if (!theme_.empty()) add_to_chain(theme_, visited, 0);
    // Does nothing if the walk above already reached this theme.
    add_to_chain(std::string(fallback_theme), visited, 0);
}

// Walks depth first, each theme ahead of its parents. If A inherits B and C, and neither names a
// parent, the chain is A, B, hicolor, C: hicolor is met through B and passed over when C leads to
// it again.
void Finder::add_to_chain(const std::string& name, std::unordered_set<std::string>& visited,
                          int depth) {
    // The name is marked before loading, so a theme that cannot be loaded is not tried a second
    // time.
    if (depth > max_inheritance_depth || !visited.insert(name).second) return;
    auto theme = load_theme(name);
    if (!theme) return;
    // Copied, because the theme is moved into chain_ before its parents are walked.
    std::vector<std::string> parents = theme->index.inherits;
    // A theme naming no parent inherits hicolor, before any theme met later in the chain.
    if (parents.empty() && name != fallback_theme) parents.emplace_back(fallback_theme);
    chain_.push_back(std::move(*theme));
    for (const std::string& parent : parents) add_to_chain(parent, visited, depth + 1);
}

// A theme may be spread over several base directories. The first index that parses describes them
// all, and every directory of that name becomes a root, including those met before the index and
// those without one. With no usable index the theme is dropped.
std::optional<Finder::Theme> Finder::load_theme(const std::string& name) const {
    if (!valid_theme_name(name)) return std::nullopt;
    Theme theme;
    theme.name = name;
    bool indexed = false;
    for (const std::string& base : paths_.base_directories) {
        std::string root = join_path(base, name);
        if (!exists_as_directory(root)) continue;
        if (!indexed) {
            const std::string index_path = join_path(root, "index.theme");
            auto text = read_file_capped(index_path, max_index_bytes, true);
            if (text && *text) {
                auto index = parse_index(**text);
                if (index) {
                    theme.index = std::move(*index);
                    indexed = true;
                } else {
                    log()->debug("Ignoring the icon theme index {}: {}", quorle::quoted(index_path),
                                 index.error().message());
                }
            }
        }
        theme.roots.push_back(std::move(root));
    }
    if (!indexed) return std::nullopt;
    return theme;
}

std::vector<std::string> Finder::chain() const {
    std::vector<std::string> names;
    names.reserve(chain_.size());
    for (const Theme& theme : chain_) names.push_back(theme.name);
    return names;
}

// The order depends only on the chain, the indexes and the base directories, so two runs over
// unchanged themes give lists that compare equal.
std::vector<DirectoryStamp> Finder::stamps() const {
    std::vector<DirectoryStamp> out;
    for (const Theme& theme : chain_) {
        for (const std::string& base : paths_.base_directories) {
            const std::string root = join_path(base, theme.name);
            const auto mtime = directory_mtime(root);
            out.push_back({root, mtime});
            // An absent root is recorded too, since creating it later could change the answers;
            // its subdirectories need no entries of their own.
            if (!mtime) continue;
            for (const Directory& dir : theme.index.directories) {
                std::string path = join_path(root, dir.name);
                auto dir_mtime = directory_mtime(path);
                out.push_back({std::move(path), dir_mtime});
            }
        }
    }
    // The base directories are stamped because lookup_loose reads them, and a theme directory
    // added to one changes its time.
    for (const std::string& base : paths_.base_directories) {
        out.push_back({base, directory_mtime(base)});
    }
    return out;
}

// A directory that cannot be opened is kept as an empty set, so it too is tried once. Lookups then
// test names in memory instead of touching the disk for each extension.
const std::unordered_set<std::string>& Finder::listing(const std::string& dir) {
    const auto found = listings_.find(dir);
    if (found != listings_.end()) return found->second;
    std::unordered_set<std::string> names;
    if (const DirPtr stream(::opendir(dir.c_str())); stream) {
        while (const dirent* entry = ::readdir(stream.get())) names.insert(entry->d_name);
    }
    return listings_.emplace(dir, std::move(names)).first->second;
}

// The first pass returns the first directory that fits the size and holds the icon; only if none
// does is the closest size taken.
std::optional<std::string> Finder::lookup(const Theme& theme, std::string_view name, int size,
                                          int scale) {
    const auto file_in = [&](const std::string& dir) -> std::optional<std::string> {
        const auto& names = listing(dir);
        if (names.empty()) return std::nullopt;
        std::string file;
        // Within a directory the order of extensions decides which file wins.
        for (const std::string_view extension : extensions) {
            file.assign(name).append(".").append(extension);
            if (names.contains(file)) return join_path(dir, file);
        }
        return std::nullopt;
    };
    for (const Directory& dir : theme.index.directories) {
        if (!directory_matches_size(dir, size, scale)) continue;
        for (const std::string& root : theme.roots) {
            if (auto file = file_in(join_path(root, dir.name))) return file;
        }
    }
    std::optional<std::string> closest;
    std::int64_t closest_distance = std::numeric_limits<std::int64_t>::max();
    for (const Directory& dir : theme.index.directories) {
        const std::int64_t distance = directory_size_distance(dir, size, scale);
        // Tested before any listing is read, so directories that cannot improve the result cost
        // nothing. On equal distances the one listed first in the index stays: for 32 at scale 1,
        // Fixed directories of 24 and 40 are both 8 away and the earlier wins.
        if (distance >= closest_distance) continue;
        for (const std::string& root : theme.roots) {
            if (auto file = file_in(join_path(root, dir.name))) {
                closest = std::move(file);
                closest_distance = distance;
                break;
            }
        }
    }
    return closest;
}

// For icons placed directly in a base directory, outside any theme; size and scale play no part.
std::optional<std::string> Finder::lookup_loose(std::string_view name) {
    std::string file;
    for (const std::string& base : paths_.base_directories) {
        const auto& names = listing(base);
        for (const std::string_view extension : extensions) {
            file.assign(name).append(".").append(extension);
            if (names.contains(file)) return join_path(base, file);
        }
    }
    return std::nullopt;
}

// An absolute path is returned as it stands, without a check that the file exists.
std::optional<std::string> Finder::find(std::string_view name, int size, int scale) {
    if (name.starts_with('/')) return std::string(name);
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    // Sizes and scales below 1 are raised to 1, so the distances are worked out from positive
    // numbers.
    size = std::max(size, 1);
    scale = std::max(scale, 1);
    // The theme counts for more than the size: a nearer theme's icon of the wrong size is taken
    // before an exact one from a theme it inherits.
    for (const Theme& theme : chain_) {
        if (auto file = lookup(theme, name, size, scale)) return file;
    }
    return lookup_loose(name);
}

}  // namespace quorle::icons
