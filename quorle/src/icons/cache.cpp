// The icon cache file: its format, its strict reading and its atomic replacement.
#include "icons/cache.hpp"

#include <charconv>
#include <cstdlib>

#include "atomic_file.hpp"
#include "base/quoted.hpp"
#include "fs.hpp"
#include "modes/drun.hpp"

namespace quorle::icons {
namespace {

// Turns a CacheContents into the text of the cache file and back, and wraps that in reading and
// replacing the file. serialise_cache writes tab-separated lines and parse_cache takes them in the
// same order, returning an error at the first line it cannot accept, so a caller gets whole
// contents or none. A file that parses may still be out of date: the caller hands what read_cache
// gave it to cache_is_fresh, with newly taken stamps, before using the results.
constexpr std::string_view header = "quorle-icon-cache 1";
// Sizes and scales beyond this are nobody's icons.
constexpr std::int64_t max_size = 1 << 16;

// The tab goes in raw and the text escaped, so a tab inside a name cannot be taken for a field
// boundary by split_tabs.
void append_field(std::string& out, std::string_view text) {
    out += '\t';
    base::escape_into(out, text);
}

// Gives at least one field even for an empty line, which is why parse_cache may look at fields[0]
// unchecked. A trailing tab yields an empty last field: "theme" and a tab give "theme" and "". The
// fields are views into the text being parsed, not copies.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

template <typename Int>
std::optional<Int> number(std::string_view field) {
    Int value{};
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field has to be consumed: for "12x" from_chars stops at the x, so end falls short
    // and the field is refused. A number too large for Int comes back in ec.
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    // One spelling per number: no sign, no leading zero.
    if (field.starts_with('+') || (field.size() > 1 && field.starts_with('0'))) return std::nullopt;
    return value;
}

std::optional<int> dimension(std::string_view field) {
    // Parsed as 64 bits and bounded before the cast, so narrowing to int loses nothing: 65536 is
    // accepted, 65537 is not.
    const auto value = number<std::int64_t>(field);
    if (!value || *value < 1 || *value > max_size) return std::nullopt;
    return static_cast<int>(*value);
}

// An escaped field's text; nothing for a bad escape or a raw carriage return (written escaped).
std::optional<std::string> text_field(std::string_view field) {
    if (field.find('\r') != std::string_view::npos) return std::nullopt;
    return base::unescaped(field);
}

}  // namespace

// An unset, empty or relative XDG_CACHE_HOME falls through to the home directory.
std::optional<std::filesystem::path> default_cache_file() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::filesystem::path(cache) / "quorle/icons";
    const auto home = modes::home_directory();
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".cache/quorle/icons";
}

std::string serialise_cache(const CacheContents& contents) {
    std::string out(header);
    out += "\ntheme";
    append_field(out, contents.theme);
    out += '\n';
    for (const DirectoryStamp& stamp : contents.stamps) {
        out += "dir\t";
        // "-" keeps a directory that had no time apart from one whose time is 0.
        out += stamp.mtime_ns ? std::to_string(*stamp.mtime_ns) : "-";
        append_field(out, stamp.path);
        out += '\n';
    }
    for (const auto& [request, file] : contents.results) {
        out += "icon\t";
        out += std::to_string(request.size);
        out += '\t';
        out += std::to_string(request.scale);
        append_field(out, request.name);
        // An icon found nowhere is written with an empty last field, so the miss is remembered too
        // and need not be searched for again.
        append_field(out, file.value_or(""));
        out += '\n';
    }
    out += "end\t";
    // The theme line is not counted: two directories and three icons give 5.
    out += std::to_string(contents.stamps.size() + contents.results.size());
    out += '\n';
    return out;
}

Result<CacheContents> parse_cache(std::string_view text) {
    const auto next_line = [&text]() -> std::optional<std::string_view> {
        const auto newline = text.find('\n');
        // A last line without its newline counts as missing, so even a file that lost nothing but
        // its final newline is refused.
        if (newline == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        return line;
    };
    // An empty optional is unequal to the header, so an empty text ends here as well.
    if (next_line() != header) return fail("not an icon cache of this version");
    CacheContents contents;
    const auto theme_line = next_line();
    if (!theme_line) return fail("cut short");
    const auto theme_fields = split_tabs(*theme_line);
    if (theme_fields.size() != 2 || theme_fields[0] != "theme") return fail("no theme line");
    auto theme = text_field(theme_fields[1]);
    if (!theme) return fail("a malformed theme name");
    contents.theme = std::move(*theme);

    std::size_t records = 0;
    bool in_icons = false;
    while (true) {
        const auto line = next_line();
        if (!line) return fail("cut short");
        const auto fields = split_tabs(*line);
        // Looked at before records is raised, so the end line does not count itself.
        if (fields[0] == "end") {
            const auto count = fields.size() == 2 ? number<std::size_t>(fields[1]) : std::nullopt;
            if (!count || *count != records) return fail("the end line does not match");
            if (!text.empty()) return fail("text after the end line");
            return contents;
        }
        ++records;
        // Once an icon line has been seen, a dir line no longer matches here and falls through to
        // the malformed line error.
        if (fields[0] == "dir" && fields.size() == 3 && !in_icons) {
            DirectoryStamp stamp;
            if (fields[1] != "-") {
                stamp.mtime_ns = number<std::int64_t>(fields[1]);
                if (!stamp.mtime_ns) return fail("a malformed directory time");
            }
            auto path = text_field(fields[2]);
            if (!path || !path->starts_with('/')) return fail("a malformed directory");
            stamp.path = std::move(*path);
            contents.stamps.push_back(std::move(stamp));
        } else if (fields[0] == "icon" && fields.size() == 5) {
            in_icons = true;
            const auto size = dimension(fields[1]);
            const auto scale = dimension(fields[2]);
            auto name = text_field(fields[3]);
            auto file = text_field(fields[4]);
            if (!size || !scale || !name || name->empty() || !file) {
                return fail("a malformed icon line");
            }
            std::optional<std::string> found;
            // Empty is the record of a miss and leaves found unset; it is not a fault.
            if (!file->empty()) {
                if (!file->starts_with('/')) return fail("an icon file that is not absolute");
                found = std::move(*file);
            }
            const bool added =
                contents.results.try_emplace(Request{std::move(*name), *size, *scale}, found)
                    .second;
            if (!added) return fail("an icon listed twice");
        } else {
            return fail("a malformed line");
        }
    }
}

// There are three outcomes: an error, an empty optional when there is no file, and the contents.
// LookupService::run logs the first and passes over the second in silence, as on a first start.
Result<std::optional<CacheContents>> read_cache(const std::filesystem::path& path) {
    auto text = read_file_capped(path, max_cache_bytes, true);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<CacheContents>();
    auto contents = parse_cache(**text);
    if (!contents) return std::unexpected(contents.error());
    return std::optional<CacheContents>(std::move(*contents));
}

// The stamps are compared in order as well as by value, so both lists must come from
// Finder::stamps. A directory that was absent and now exists differs too, since an unset time
// equals only another unset time.
bool cache_is_fresh(const CacheContents& contents, std::string_view theme,
                    const std::vector<DirectoryStamp>& stamps) {
    return contents.theme == theme && contents.stamps == stamps;
}

Result<void> write_cache(const std::filesystem::path& path, const CacheContents& contents) {
    // A bare file name has no parent path, so the current directory stands in for it.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    if (auto made = make_private_directories(dir); !made) return made;
    return write_atomically(path, serialise_cache(contents));
}

}  // namespace quorle::icons
