// Reading the configuration file.
//
// GLib's key-file parser rejects a whole file for one malformed line and reports no line
// numbers, so each line is first classified here: lines the parser would reject are blanked
// (and reported with their number) before the rest is handed to it, and the line of every
// section and key is remembered for the reports about their values.
#include "config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <map>
#include <utility>

#include "fs.hpp"
#include "glib.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace quorle::config {
namespace {

using vorntk_core::Color;

// A file this large is not a configuration file; nothing of it is read.
constexpr std::size_t max_file_size = 1U << 20;

using Parsed = std::expected<void, std::string>;
using Setter = Parsed (*)(Config&, std::string_view);

// One row of the table below: what is published about a key, and the function that checks its text
// and stores it. The setters capture nothing, so a plain function pointer holds them.
struct Key {
    KeyInfo info;
    Setter set;
};

// Accepts the text only when the digits fill all of it: "12px" stops at "p" and is refused, as are
// a sign, a leading blank and a value too large for 32 bits. Both bounds are included.
std::expected<std::uint32_t, std::string> whole_number(std::string_view text, std::uint32_t min,
                                                       std::uint32_t max) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
        value > max) {
        return std::unexpected(fmt::format("not a whole number from {} to {}", min, max));
    }
    return value;
}

std::expected<double, std::string> number(std::string_view text, double min, double max) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan". A NaN would pass both range checks, since comparisons
    // with it are false, so finiteness is tested on its own.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < min || value > max) {
        return std::unexpected(fmt::format("not a number from {} to {}", min, max));
    }
    return value;
}

// GLib's own spellings of a boolean.
std::expected<bool, std::string> boolean(std::string_view text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::unexpected("not true or false");
}

// Mode names separated by commas (white space around them ignored), each once; "none" alone
// is the empty list.
std::expected<std::vector<std::string>, std::string> mode_list(std::string_view text) {
    const auto trimmed = [](std::string_view part) {
        const auto first = part.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::string_view();
        return part.substr(first, part.find_last_not_of(" \t") - first + 1);
    };
    // Tested on the whole text before any splitting, so "none" beside other names goes through the
    // look-up below like any other word.
    if (trimmed(text) == "none") return std::vector<std::string>{};
    std::vector<std::string> modes;
    while (true) {
        // Each turn takes the part before the next comma; without a comma, substr with npos takes
        // all that is left, and that turn is the last. "drun, run,drun" gives drun, then run, and
        // drops the second drun.
        const auto comma = text.find(',');
        const std::string_view name = trimmed(text.substr(0, comma));
        // The empty part that a trailing or doubled comma leaves is looked up too, rather than
        // skipped.
        if (std::find(standby_modes.begin(), standby_modes.end(), name) == standby_modes.end()) {
            return std::unexpected("not none or a list of run and drun separated by commas");
        }
        if (std::find(modes.begin(), modes.end(), name) == modes.end()) modes.emplace_back(name);
        if (comma == std::string_view::npos) return modes;
        text.remove_prefix(comma + 1);
    }
}

std::expected<Color, std::string> colour(std::string_view text) {
    auto parsed = Color::from_hex(text);
    if (!parsed) return std::unexpected("not a colour (#rgb, #rrggbb or #rrggbbaa)");
    return *parsed;
}

// Stores what `parse` gives into `field`, or passes its reason on.
template <class T, class Parse>
Parsed store(T& field, Parse&& parse) {
    // The field is written after the parse has succeeded, so a refused value leaves whatever the
    // field held, which is what lets the reports say that the default is kept.
    auto value = parse();
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// The one argument names both the key in the file and the member of the theme, so the two must be
// spelled alike. The colour text goes into the key's description alone; the setter does not read
// it.
#define QUORLE_COLOUR_KEY(field, dark)                                         \
    Key {                                                                      \
        {"theme", #field, dark}, [](Config& c, std::string_view v) -> Parsed { \
            return store(c.theme.field, [&] { return colour(v); });            \
        }                                                                      \
    }

// The table drives everything about keys: look-up, the set of known sections and the published
// descriptions all come from it, so a new key needs one row here. The third text of a row
// describes the default and is not applied by `parse`; the value in force without a setting is the
// one a fresh Config holds. A setter must leave the configuration unchanged when it returns a
// reason.
const std::array keys{
    Key{{"theme", "font_family", "sans-serif"},
        [](Config& c, std::string_view v) -> Parsed {
            // An empty family is refused here, unlike the optional texts further down, where empty
            // means not set.
            if (v.empty()) return std::unexpected("empty");
            c.theme.font_family = v;
            return {};
        }},
    Key{{"theme", "font_size", "14"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.theme.font_size, [&] { return number(v, 1, 200); });
        }},
    QUORLE_COLOUR_KEY(background, "#1e1e2e"),
    QUORLE_COLOUR_KEY(foreground, "#cdd6f4"),
    QUORLE_COLOUR_KEY(border, "#45475a"),
    Key{{"theme", "border_radius", "8"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.theme.border_radius, [&] { return number(v, 0, 1000); });
        }},
    Key{{"theme", "border_width", "2"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.theme.border_width, [&] { return whole_number(v, 0, 100); });
        }},
    QUORLE_COLOUR_KEY(input_background, "#313244"),
    QUORLE_COLOUR_KEY(input_text, "#cdd6f4"),
    QUORLE_COLOUR_KEY(input_placeholder, "#6c7086"),
    QUORLE_COLOUR_KEY(input_cursor, "#f5e0dc"),
    QUORLE_COLOUR_KEY(item_text, "#cdd6f4"),
    QUORLE_COLOUR_KEY(selected_background, "#45475a"),
    QUORLE_COLOUR_KEY(selected_text, "#cdd6f4"),
    QUORLE_COLOUR_KEY(secondary_text, "#6c7086"),
    Key{{"theme", "highlight", ""},
        [](Config& c, std::string_view v) -> Parsed {
            // Empty is the default written out: the theme's own colour.
            if (v.empty()) {
                c.highlight.reset();
                return {};
            }
            return store(c.highlight, [&] { return colour(v); });
        }},
    Key{{"theme", "padding", "12"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.theme.padding, [&] { return whole_number(v, 0, 1000); });
        }},
    Key{{"theme", "spacing", "8"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.theme.spacing, [&] { return whole_number(v, 0, 1000); });
        }},
    Key{{"popup", "width", "600"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.popup.width, [&] { return whole_number(v, 100, 8000); });
        }},
    Key{{"popup", "height", "400"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.popup.height, [&] { return whole_number(v, 100, 8000); });
        }},
    Key{{"popup", "rows", "10"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.popup.rows, [&] { return whole_number(v, 1, 100); });
        }},
    Key{{"popup", "scale", "1"},
        [](Config& c, std::string_view v) -> Parsed {
            if (v == "auto") {
                // The scale gets a definite value as well as the flag, so a reader of `scale`
                // alone finds 1.
                c.popup.scale = 1.0;
                c.popup.scale_auto = true;
                return {};
            }
            auto scale = number(v, 0.25, 4);
            // Replaces the reason `number` gives, which would not mention that "auto" is accepted
            // too.
            if (!scale) return std::unexpected("not auto or a number from 0.25 to 4");
            c.popup.scale = *scale;
            // Cleared along with storing the number, so that the flag and the value cannot
            // disagree, whatever was set before.
            c.popup.scale_auto = false;
            return {};
        }},
    Key{{"popup", "icons", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.popup.icons, [&] { return boolean(v); });
        }},
    Key{{"popup", "icon_theme", ""},
        [](Config& c, std::string_view v) -> Parsed {
            // Empty is the same as not set: the desktop's theme.
            c.popup.icon_theme = v;
            return {};
        }},
    Key{{"popup", "fallback_icon", ""},
        [](Config& c, std::string_view v) -> Parsed {
            // Stored as written, with no check that such an icon exists; an empty value is
            // accepted.
            c.popup.fallback_icon = v;
            return {};
        }},
    Key{{"popup", "monitor", "primary"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.popup.monitor, [&] { return monitor_choice(v); });
        }},
    Key{{"keyboard", "layout", "server"},
        [](Config& c, std::string_view v) -> Parsed {
            if (v == "us") {
                c.keyboard_layout = KeyboardLayout::Us;
            } else if (v == "server") {
                c.keyboard_layout = KeyboardLayout::Server;
            } else {
                return std::unexpected("not us or server");
            }
            return {};
        }},
    Key{{"drun", "terminal", ""},
        [](Config& c, std::string_view v) -> Parsed {
            // Empty is the same as not set: the usual search for a terminal.
            c.drun.terminal = v;
            return {};
        }},
    Key{{"drun", "localized", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.localized, [&] { return boolean(v); });
        }},
    Key{{"drun", "try_exec", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.try_exec, [&] { return boolean(v); });
        }},
    Key{{"drun", "desktop_filter", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.desktop_filter, [&] { return boolean(v); });
        }},
    Key{{"drun", "generic_name", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.generic_name, [&] { return boolean(v); });
        }},
    Key{{"drun", "keywords", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.keywords, [&] { return boolean(v); });
        }},
    Key{{"drun", "actions", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.drun.actions, [&] { return boolean(v); });
        }},
    Key{{"history", "enabled", "false"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.history.enabled, [&] { return boolean(v); });
        }},
    Key{{"daemon", "standby", "drun"},
        [](Config& c, std::string_view v) -> Parsed {
            return store(c.daemon.standby, [&] { return mode_list(v); });
        }},
};

#undef QUORLE_COLOUR_KEY

// A copy of the descriptions without their setters, which `known_keys` hands out as a span. It
// must stay below `keys`: objects in one source file are initialised from top to bottom, and this
// one reads the table.
const std::array<KeyInfo, keys.size()> key_infos = [] {
    std::array<KeyInfo, keys.size()> infos{};
    for (std::size_t i = 0; i < keys.size(); ++i) infos[i] = keys[i].info;
    return infos;
}();

// Compares section and key exactly, case included, so "Width" is not "width". The same key name
// may appear in several sections without a clash.
const Key* find_key(std::string_view section, std::string_view name) {
    for (const Key& key : keys) {
        if (key.info.section == section && key.info.key == name) return &key;
    }
    return nullptr;
}

// A section is known when some key in the table belongs to it, so there is no separate list to
// keep in step.
bool known_section(std::string_view section) {
    for (const Key& key : keys) {
        if (key.info.section == section) return true;
    }
    return false;
}

std::string_view trim(std::string_view text) {
    // The carriage return is among the blanks so that lines ending in CR LF are classified like
    // those ending in LF.
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool has_control(std::string_view text) {
    for (const char c : text) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" (C3 A9)
        // would be negative there and count as below 0x20. A tab counts as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// Whether the key-file parser takes `text`. Its rules for names (UTF-8 sequences it skips
// whole, locale suffixes, spaces, the "Encoding" key) are its own, so each header and key line
// is put to it alone: a line it refuses would otherwise cost the whole file.
bool key_file_accepts(const std::string& text) {
    // The parsed result is thrown away, as only acceptance matters. The error is taken into an
    // owner even though its text is unused, so that it is freed.
    const glib::KeyFilePtr file(g_key_file_new());
    GError* raw_error = nullptr;
    const bool loaded = g_key_file_load_from_data(file.get(), text.data(), text.size(),
                                                  G_KEY_FILE_NONE, &raw_error);
    const glib::ErrorPtr error(raw_error);
    return loaded;
}

// The text with the lines the key-file parser would refuse blanked, and where each section and
// key stands.
struct Scan {
    // Has as many lines as the input, since a refused line becomes an empty one instead of
    // disappearing.
    std::string text;
    std::map<std::string, std::size_t, std::less<>> section_lines;
    std::map<std::pair<std::string, std::string>, std::size_t, std::less<>> key_lines;
};

// Goes through the text once, line by line, appending each problem with its number, counted from
// 1. Names of sections and keys are not checked against the table here; `parse` does that once
// GLib has read the result.
Scan scan(std::string_view text, std::vector<Problem>& problems) {
    Scan out;
    out.text.reserve(text.size());
    // Has three states: no value before the first header, an empty string under a malformed
    // header, and otherwise the current section's name. The key branch below treats each
    // differently.
    std::optional<std::string> section;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole and leaves the text empty, which ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::string_view body = trim(line);
        bool keep = true;
        if (body.empty() || body.starts_with('#')) {
            // blank or a comment
        } else if (body.starts_with('[')) {
            const auto close = body.find(']');
            const std::string_view name =
                close == std::string_view::npos ? body.substr(1) : body.substr(1, close - 1);
            // The first closing bracket must be the last character of the trimmed line. "[theme"
            // has none, so npos differs from the last position; "[a]b" closes at 2 where the last
            // position is 3; "[]" passes this test but has an empty name. A comment after the
            // header makes it malformed as well.
            if (close != body.size() - 1 || name.empty() || name.find('[') != name.npos ||
                has_control(name) || !key_file_accepts(std::string(body) + '\n')) {
                problems.push_back({number, fmt::format("malformed section header {}; the keys "
                                                        "under it are skipped",
                                                        base::quoted_excerpt(body))});
                // Its keys would otherwise land in the section before it.
                section = std::string();
                keep = false;
            } else {
                section = std::string(name);
                // try_emplace keeps the first line when a section is opened more than once, so a
                // report about the section points at its first header.
                out.section_lines.try_emplace(section.value(), number);
            }
        } else if (const auto equals = body.find('='); equals == std::string_view::npos) {
            problems.push_back(
                {number, fmt::format("{} is neither a section, a key = value line nor a comment",
                                     base::quoted_excerpt(body))});
            keep = false;
        } else {
            // Split at the first equals sign, so a value may itself contain more of them.
            const std::string_view key = trim(body.substr(0, equals));
            if (!section) {
                // GLib refuses a key outside any group, and with it the whole file, so the line is
                // reported and dropped here.
                problems.push_back(
                    {number, fmt::format("key {} before any section", base::quoted_excerpt(key))});
                keep = false;
            } else if (section->empty()) {
                keep = false;  // under a malformed header, already reported
            } else if (key.empty() || has_control(key) ||
                       !key_file_accepts("[s]\n" + std::string(body) + '\n')) {
                // The line was tried under a made-up "[s]" header, because GLib takes no key
                // without a group; a refusal therefore concerns the line itself and not where it
                // stands.
                problems.push_back(
                    {number, fmt::format("malformed key in {}", base::quoted_excerpt(body))});
                keep = false;
            } else {
                // Assignment lets a later line replace an earlier one for a repeated key. This
                // matches GLib, where the last entry wins, so a report names the line whose value
                // is used.
                out.key_lines[{*section, std::string(key)}] = number;
            }
        }
        // The parser keeps blanks at the end of a value; nobody means them (\s keeps one).
        if (keep) out.text.append(line.substr(0, line.find_last_not_of(" \t\r") + 1));
        // Added for dropped lines too, and after a last line that had no newline. For a kept line
        // of blanks alone the search above gives npos, and npos + 1 wraps to 0, so nothing of it
        // is copied.
        out.text.push_back('\n');
    }
    return out;
}

std::optional<std::size_t> line_of(const Scan& scanned, const std::string& section,
                                   const std::string& key) {
    const auto found = scanned.key_lines.find(std::pair{section, key});
    if (found == scanned.key_lines.end()) return std::nullopt;
    return found->second;
}

const std::shared_ptr<spdlog::logger>& config_log() {
    // A function-local static, so the logger is requested at the first message and not while the
    // program's globals are being initialised.
    static const auto log = logging::logger("quorle::config");
    return log;
}

void log_problem(std::string_view path, const Problem& problem) {
    if (problem.line) {
        config_log()->warn("Configuration file {}, line {}: {}", base::quoted(path), *problem.line,
                           problem.reason);
    } else {
        config_log()->warn("Configuration file {}: {}", base::quoted(path), problem.reason);
    }
}

// Problems in the order of the file, those without a line last.
void sort_by_line(std::vector<Problem>& problems) {
    // The sort must be stable: problems on the same line, and those without any line, stay in the
    // order they were found. A missing line compares as SIZE_MAX, which puts it at the end.
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        return a.line.value_or(SIZE_MAX) < b.line.value_or(SIZE_MAX);
    });
}

// Editors on some systems begin a UTF-8 file with the byte-order mark; it is no part of the
// first line.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

// Tries the fixed words first, then a number, and takes anything else as a monitor's name: "1" is
// an index, "DP-1" a name. Whether such a monitor exists is not checked here, and one that
// happened to be called "primary" could not be chosen by that name.
std::expected<vorntk_x11::MonitorChoice, std::string> monitor_choice(std::string_view text) {
    using Kind = vorntk_x11::MonitorChoice::Kind;
    // Needed ahead of the digit test, because all_of is true for an empty text, which would then
    // be reported as a bad number.
    if (text.empty()) return std::unexpected("not primary, focused, pointer, a number or a name");
    if (text == "primary") return vorntk_x11::MonitorChoice{};
    if (text == "focused") return vorntk_x11::MonitorChoice{Kind::Focused, 0, {}};
    if (text == "pointer") return vorntk_x11::MonitorChoice{Kind::Pointer, 0, {}};
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        auto index = whole_number(text, 0, 1000);
        // Text made of digits stays a number even when out of range: "1001" is an error and does
        // not fall through to being a name.
        if (!index) return std::unexpected(index.error());
        return vorntk_x11::MonitorChoice::at_index(*index);
    }
    return vorntk_x11::MonitorChoice::named(std::string(text));
}

std::optional<std::string> Config::notice() const {
    if (problems.empty()) return std::nullopt;
    const Problem& first = problems.front();
    std::string text = file_name;
    if (first.line) text += fmt::format(":{}", *first.line);
    text += ": " + first.reason;
    if (problems.size() > 1)
        text += fmt::format(" (and {} more, see the log)", problems.size() - 1);
    return text;
}

std::optional<std::size_t> Config::line_of(std::string_view section, std::string_view key) const {
    // The look-up key has the form "section.key", as in "popup.width", and must match what `parse`
    // builds when it fills the map. Keys that were absent or whose value was refused have no
    // entry.
    const auto found = set_lines.find(fmt::format("{}.{}", section, key));
    if (found == set_lines.end()) return std::nullopt;
    return found->second;
}

std::span<const KeyInfo> known_keys() {
    return key_infos;
}

std::optional<std::filesystem::path> default_path() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // A value that is unset, empty or relative is passed over in favour of HOME, since the first
    // character has to be a slash.
    if (config_home != nullptr && config_home[0] == '/') {
        return std::filesystem::path(config_home) / "quorle/config.ini";
    }
    const char* home = std::getenv("HOME");
    // Without a usable home there is no path at all, and `load` then gives the defaults without
    // reporting anything.
    if (home == nullptr || home[0] == '\0') return std::nullopt;
    return std::filesystem::path(home) / ".config/quorle/config.ini";
}

// Works in two passes: `scan` blanks what GLib would refuse and notes line numbers, then GLib's
// groups and keys are matched against the table and each value goes through its setter. No bad
// line or value makes this fail; each becomes a problem in the result. Nothing is logged here,
// that is left to `load`.
Config parse(std::string_view text, std::string_view path) {
    Config config;
    config.file_name = std::filesystem::path(path).filename().string();
    config.path = path;
    // Has to come off before the scan, or the first line would begin with neither "[" nor "#" and
    // be misread.
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    const Scan scanned = scan(text, config.problems);

    const glib::KeyFilePtr file(g_key_file_new());
    GError* raw_error = nullptr;
    if (!g_key_file_load_from_data(file.get(), scanned.text.data(), scanned.text.size(),
                                   G_KEY_FILE_NONE, &raw_error)) {
        const glib::ErrorPtr error(raw_error);
        // The lines that cause this were blanked above; should one slip through, nothing of the
        // file is used.
        config.problems.push_back(
            {std::nullopt,
             fmt::format("{}; the whole file is skipped", error ? error->message : "unreadable")});
        // Starts again from a fresh Config and carries over just the file's name, its path and the
        // problems, so the reports still say which file was meant.
        Config defaults;
        defaults.file_name = std::move(config.file_name);
        defaults.path = std::move(config.path);
        defaults.problems = std::move(config.problems);
        return defaults;
    }

    std::vector<Problem> found;
    gsize group_count = 0;
    const glib::Strv groups(g_key_file_get_groups(file.get(), &group_count));
    for (gsize g = 0; g < group_count; ++g) {
        const std::string section = groups.get()[g];
        // An unknown section is reported once and its keys are passed over, rather than each key
        // being reported as well.
        if (!known_section(section)) {
            const auto line = scanned.section_lines.find(section);
            found.push_back(
                {line == scanned.section_lines.end() ? std::nullopt : std::optional(line->second),
                 fmt::format("unknown section {}; skipped",
                             base::quoted_excerpt("[" + section + "]"))});
            continue;
        }
        gsize key_count = 0;
        const glib::Strv names(
            g_key_file_get_keys(file.get(), section.c_str(), &key_count, nullptr));
        for (gsize k = 0; k < key_count; ++k) {
            const std::string name = names.get()[k];
            const auto line = line_of(scanned, section, name);
            const Key* key = find_key(section, name);
            if (key == nullptr) {
                found.push_back({line, fmt::format("unknown key {} in [{}]; skipped",
                                                   base::quoted_excerpt(name), section)});
                continue;
            }
            GError* value_error = nullptr;
            // The string getter undoes GLib's escapes, so the setter sees "\s" as a space. It
            // gives null when the value cannot be converted, for instance because of a bad escape
            // or bytes that are not UTF-8.
            const glib::Text value(
                g_key_file_get_string(file.get(), section.c_str(), name.c_str(), &value_error));
            if (!value) {
                const glib::ErrorPtr error(value_error);
                // GLib's text for this one holds the whole value.
                const bool not_utf8 = error && error->domain == G_KEY_FILE_ERROR &&
                                      error->code == G_KEY_FILE_ERROR_UNKNOWN_ENCODING;
                found.push_back(
                    {line, fmt::format("{} in [{}]: {}; the default is kept", name, section,
                                       not_utf8 ? "the value is not valid UTF-8"
                                       : error  ? error->message
                                                : "no value")});
                continue;
            }
            // The setter changes the configuration directly when it accepts the value. On refusal
            // the reason it returns becomes part of the sentence: "rows in [popup]: VALUE is not a
            // whole number from 1 to 100; the default is kept".
            if (auto set = key->set(config, value.get()); !set) {
                found.push_back(
                    {line, fmt::format("{} in [{}]: {} is {}; the default is kept", name, section,
                                       base::quoted_excerpt(value.get()), set.error())});
            } else if (line) {
                // Recorded after the value was accepted, so `Config::line_of` answers for settings
                // that took effect, which lets a later complaint about one name its line.
                config.set_lines.insert_or_assign(section + "." + name, *line);
            }
        }
    }
    // The scan's problems and these were gathered in separate passes, so the joined list is out of
    // file order until it is sorted.
    config.problems.insert(config.problems.end(), found.begin(), found.end());
    sort_by_line(config.problems);
    return config;
}

Result<Config> load(const std::optional<std::filesystem::path>& explicit_path) {
    const std::optional<std::filesystem::path> path =
        explicit_path ? explicit_path : default_path();
    // No path was given and none could be worked out from the environment, so there is no file to
    // speak of.
    if (!path) return Config{};
    Config config;
    // Non-blocking, so that a named pipe reads as empty instead of hanging the popup.
    if (auto content = read_file_capped(*path, max_file_size); !content) {
        // A file that exists but cannot be read is not an error for the caller, even when its path
        // was given explicitly: the defaults are used, with a problem that says so.
        config.file_name = path->filename().string();
        config.path = path->string();
        config.problems.push_back({std::nullopt, fmt::format("cannot be read ({}); the defaults "
                                                             "are used",
                                                             content.error().message())});
    } else if (!*content) {
        // The read succeeded but found no file. That is normal for the default path and yields
        // plain defaults, but a path the caller named must exist, so its absence is the one
        // failure this function returns.
        if (explicit_path) {
            return std::unexpected(Error::os(ENOENT).context("Configuration file not found: " +
                                                             base::quoted(path->string())));
        }
        return Config{};
    } else {
        config = parse(**content, path->string());
    }
    // Logged after sorting, so the log follows the order of the file. The list stays in the result
    // for `notice` to show.
    for (const Problem& problem : config.problems) log_problem(path->string(), problem);
    return config;
}

void report(Config& config, Problem problem) {
    // Logged before the move below, which empties `problem`. This is for problems noticed after
    // loading, which the loop in `load` no longer sees.
    log_problem(config.path, problem);
    config.problems.push_back(std::move(problem));
    // Restores file order, so that a problem with an early line added late can still become the
    // one `notice` shows.
    sort_by_line(config.problems);
}

}  // namespace quorle::config
