// Desktop-application mode.
#include "modes/drun.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.hpp"
#include "fs.hpp"
#include "glib.hpp"
#include "logging.hpp"
#include "modes/run.hpp"
#include "program_path.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

const std::shared_ptr<spdlog::logger>& drun_log() {
    static const auto log = logging::logger("quorle::modes::drun");
    return log;
}

constexpr std::string_view desktop_group = "Desktop Entry";

// The last component of `path`, ignoring trailing separators ("/a/b/" gives "b").
std::string_view file_name_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The dot that starts a file name's extension; a name whose only dot leads it has none.
std::optional<std::size_t> extension_dot(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

bool has_desktop_extension(std::string_view name) {
    const auto dot = extension_dot(name);
    return dot && name.substr(*dot + 1) == "desktop";
}

std::string_view file_stem(std::string_view name) {
    const auto dot = extension_dot(name);
    return dot ? name.substr(0, *dot) : name;
}

// Where a candidate file is opened from: relative to its directory's descriptor during the walk
// (one path component for the kernel to resolve), or by its whole path.
struct Source {
    int dir_fd;
    const char* name;
};

// Reads the whole file into `buffer` (reused from file to file) and gives its length, or nothing
// when it holds more than `max_desktop_file_bytes`. Non-blocking, so that a named pipe given a
// desktop name reads as empty instead of waiting for a writer that never comes.
Result<std::optional<std::size_t>> read_whole_file(const Source& source, std::string& buffer) {
    const Fd fd(openat(source.dir_fd, source.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail_os(errno);
    return read_capped(fd.get(), max_desktop_file_bytes, buffer);
}

// What a load checks beyond the plain keys, worked out from the options and the environment
// once per load.
struct Checks {
    explicit Checks(const DrunOptions& options);

    bool localized = false;
    bool try_exec = false;
    bool desktop_filter = false;
    bool generic_name = false;
    bool keywords = false;
    bool actions = false;
    std::vector<std::string> locales;   // best first; empty leaves the plain keys in use
    std::vector<std::string> desktops;  // XDG_CURRENT_DESKTOP's names
    std::string path;                   // PATH, where TryExec names are looked up
    std::unordered_map<std::string, bool> programs;  // TryExec values already looked up
};

Checks::Checks(const DrunOptions& options)
    : localized(options.localized),
      try_exec(options.try_exec),
      desktop_filter(options.desktop_filter),
      generic_name(options.generic_name),
      keywords(options.keywords),
      actions(options.actions) {
    if (localized) locales = locale_variants(messages_locale());
    if (try_exec) {
        const char* value = std::getenv("PATH");
        path = value != nullptr ? value : "";
    }
    if (desktop_filter) {
        const char* value = std::getenv("XDG_CURRENT_DESKTOP");
        std::string_view list = value != nullptr ? value : "";
        while (!list.empty()) {
            const auto colon = list.find(':');
            if (colon != 0) desktops.emplace_back(list.substr(0, colon));
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
}

// Parses the first `length` bytes of `buffer` into `keys`, which is reused from file to file:
// loading clears what the previous file left in it. Translations are kept only when they will
// be read: a system file carries dozens of them.
Result<void> load_key_file(const std::string& buffer, std::size_t length, GKeyFile* keys,
                           bool keep_translations) {
    GError* raw_error = nullptr;
    const GKeyFileFlags flags = keep_translations ? G_KEY_FILE_KEEP_TRANSLATIONS : G_KEY_FILE_NONE;
    if (!g_key_file_load_from_data(keys, buffer.data(), length, flags, &raw_error)) {
        const glib::ErrorPtr error(raw_error);
        return fail(error ? error->message : "invalid desktop entry");
    }
    return {};
}

// The raw value of the unlocalised `key` of `group` (by default the desktop group), escapes
// left undecoded; nothing when the group or the key is missing.
std::optional<std::string> raw_value(GKeyFile* file, const char* key,
                                     const char* group = desktop_group.data()) {
    const glib::Text value(g_key_file_get_value(file, group, key, nullptr));
    if (!value) return std::nullopt;
    return lossy_utf8(value.get());
}

bool is_true(GKeyFile* file, const char* key) {
    const glib::Text value(g_key_file_get_value(file, desktop_group.data(), key, nullptr));
    return value && std::string_view(value.get()) == "true";
}

// The raw value of `key` of `group` in the first of `locales` the file translates it to, else
// of the plain key.
std::optional<std::string> localized_value(GKeyFile* file, const std::string& key,
                                           const std::vector<std::string>& locales,
                                           const char* group = desktop_group.data()) {
    for (const std::string& locale : locales) {
        const std::string localized = key + "[" + locale + "]";
        if (auto value = raw_value(file, localized.c_str(), group)) return value;
    }
    return raw_value(file, key.c_str(), group);
}

// The items of a list value of `group` (";"-separated, escapes decoded); nothing when the key
// is missing.
std::optional<std::vector<std::string>> list_value(GKeyFile* file, const char* key,
                                                   const char* group = desktop_group.data()) {
    gsize length = 0;
    const glib::Strv list(g_key_file_get_string_list(file, group, key, &length, nullptr));
    if (!list) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(length);
    for (gsize i = 0; i < length; ++i) items.push_back(lossy_utf8(list.get()[i]));
    return items;
}

// The items of a list value in the first of `locales` the file translates it to, else of the
// plain key.
std::optional<std::vector<std::string>> localized_list(GKeyFile* file, const std::string& key,
                                                       const std::vector<std::string>& locales) {
    for (const std::string& locale : locales) {
        const std::string localized = key + "[" + locale + "]";
        if (auto value = list_value(file, localized.c_str())) return value;
    }
    return list_value(file, key.c_str());
}

bool names_any(const std::vector<std::string>& list, const std::vector<std::string>& desktops) {
    return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& desktop) {
        return std::find(list.begin(), list.end(), desktop) != list.end();
    });
}

// Why the OnlyShowIn or NotShowIn of `group` keeps it off the current desktops; nothing when it
// is shown. Without a current desktop no OnlyShowIn list can name it.
std::optional<std::string_view> desktop_exclusion(GKeyFile* file,
                                                  const std::vector<std::string>& desktops,
                                                  const char* group = desktop_group.data()) {
    if (const auto only = list_value(file, "OnlyShowIn", group);
        only && !names_any(*only, desktops)) {
        return "OnlyShowIn does not name the current desktop";
    }
    if (const auto not_in = list_value(file, "NotShowIn", group);
        not_in && names_any(*not_in, desktops)) {
        return "NotShowIn names the current desktop";
    }
    return std::nullopt;
}

// Whether the TryExec program (escapes decoded) exists; each value is looked up once per load.
bool try_exec_found(const std::string& program, Checks& checks) {
    const auto [known, inserted] = checks.programs.try_emplace(program, false);
    if (inserted) known->second = find_program(program, checks.path).has_value();
    return known->second;
}

// Whether the character at the start of `text` (not empty) is Unicode white space.
bool starts_with_white_space(std::string_view text) {
    const base::utf8::Decoded c = base::utf8::decode(text);
    return c.valid && u_isUWhiteSpace(static_cast<UChar32>(c.scalar));
}

// `text` without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) {
    while (!text.empty() && starts_with_white_space(text)) {
        text.remove_prefix(base::utf8::decode(text).length);
    }
    while (!text.empty()) {
        // Back to the lead byte of the last character, then decode it forwards.
        const std::size_t last = base::utf8::previous_boundary(text, text.size());
        if (!starts_with_white_space(text.substr(last))) break;
        text.remove_suffix(text.size() - last);
    }
    return text;
}

bool is_field_code(char letter) {
    return std::string_view("DFNUcdfikmnuv").find(letter) != std::string_view::npos;
}

struct CaseMapClose {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Root-locale case mapping, so the order does not depend on the user's language.
const UCaseMap* root_case_map() {
    static const std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapClose>(ucasemap_open("", 0, &status));
    }();
    return map.get();
}

// An entry and the hidden words it is also found by (`EntryTexts::keywords`).
struct Found {
    Item item;
    std::optional<std::string> keywords;
};

// What one desktop file lists: the application, then its actions.
struct FileEntries {
    Found application;
    std::vector<Item> actions;
};

// The name shown for an application: its name, then its generic name when that says more than
// the name ("NetSurf Web Browser" is not followed by "Web Browser").
std::string shown_name(std::string name, const std::optional<std::string>& generic) {
    if (!generic || generic->empty() ||
        lowercase(name).find(lowercase(*generic)) != std::string::npos) {
        return name;
    }
    return name + " \u2014 " + *generic;
}

// The words an application is also found by: its shown name, so that a query may mix words of
// both, then its keywords; nothing when it has none.
std::optional<std::string> keyword_text(const std::string& shown,
                                        const std::optional<std::vector<std::string>>& words) {
    if (!words) return std::nullopt;
    std::string text = shown;
    bool any = false;
    for (const std::string& word : *words) {
        if (word.empty()) continue;
        text += ';';
        text += word;
        any = true;
    }
    if (!any) return std::nullopt;
    return text;
}

// The entries of the desktop actions the file's Actions key names, each once, in its order; an
// action whose group is missing or lacks Name or Exec, or that the desktop checks keep off, is
// skipped with a TRACE line. They share the
// application's path and terminal, and its icon unless they have their own.
std::vector<Item> action_entries(GKeyFile* keys, const std::string& path, const Item& application,
                                 const std::string& application_name, const Checks& checks) {
    std::vector<Item> actions;
    const auto names = list_value(keys, "Actions");
    if (!names) return actions;
    const auto& log = drun_log();
    std::unordered_set<std::string> met;
    for (const std::string& action : *names) {
        if (action.empty() || !met.insert(action).second) continue;
        const std::string group = "Desktop Action " + action;
        const auto skip = [&](std::string_view why) {
            if (log->should_log(spdlog::level::trace)) {
                log->trace("Skipping the action {} of {}: {}", quorle::quoted(action),
                           quorle::quoted(lossy_utf8(path)), why);
            }
        };
        if (!g_key_file_has_group(keys, group.c_str())) {
            skip("no [" + group + "] group");
            continue;
        }
        auto name = localized_value(keys, "Name", checks.locales, group.c_str());
        if (!name) {
            skip("no Name attribute");
            continue;
        }
        const auto exec = raw_value(keys, "Exec", group.c_str());
        if (!exec) {
            skip("no Exec attribute");
            continue;
        }
        // Some files keep an action to one desktop the way an application is kept.
        if (checks.desktop_filter) {
            if (const auto why = desktop_exclusion(keys, checks.desktops, group.c_str())) {
                skip(*why);
                continue;
            }
        }
        nlohmann::json data(nlohmann::json::value_t::object);
        data.emplace("exec", clean_exec(*exec));
        data.emplace("path", application.data.at("path"));
        data.emplace("action", action);
        if (application.data.contains("terminal")) data.emplace("terminal", true);
        auto icon = raw_value(keys, "Icon", group.c_str());
        actions.push_back(Item{.id = application.id + ":" + action,
                               .name = application_name + ": " + *name,
                               .description = std::nullopt,
                               .icon = icon ? std::move(icon) : application.icon,
                               .data = std::move(data)});
    }
    return actions;
}

// The entries of the file at `path`, read from `source` through `buffer`.
std::optional<FileEntries> parse_file(const std::string& path, const Source& source,
                                      std::string& buffer, GKeyFile* keys, Checks& checks) {
    const auto& log = drun_log();
    const auto skip = [&](std::string_view why) {
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Skipping {}: {}", quorle::quoted(lossy_utf8(path)), why);
        }
        return std::nullopt;
    };
    const auto length = read_whole_file(source, buffer);
    if (!length) {
        log->trace("Failed to parse {}: {}", quorle::quoted(lossy_utf8(path)),
                   length.error().message());
        return std::nullopt;
    }
    if (!*length) {
        log->warn("Skipping {}: larger than {} bytes", quorle::quoted(lossy_utf8(path)),
                  max_desktop_file_bytes);
        return std::nullopt;
    }
    if (auto loaded = load_key_file(buffer, **length, keys, !checks.locales.empty()); !loaded) {
        log->trace("Failed to parse {}: {}", quorle::quoted(lossy_utf8(path)),
                   loaded.error().message());
        return std::nullopt;
    }
    if (is_true(keys, "NoDisplay")) return skip("NoDisplay=true");
    if (is_true(keys, "Hidden")) return skip("Hidden=true");
    auto name = localized_value(keys, "Name", checks.locales);
    if (!name) return skip("no Name attribute");
    const auto exec = raw_value(keys, "Exec");
    if (!exec) return skip("no Exec attribute");
    if (checks.try_exec) {
        const glib::Text program(
            g_key_file_get_string(keys, desktop_group.data(), "TryExec", nullptr));
        if (program && !try_exec_found(program.get(), checks)) {
            return skip("TryExec program " + quorle::quoted_excerpt(lossy_utf8(program.get())) +
                        " not found");
        }
    }
    if (checks.desktop_filter) {
        if (const auto why = desktop_exclusion(keys, checks.desktops)) return skip(*why);
    }
    // Built member by member: nlohmann's initializer lists copy every value once more.
    nlohmann::json data(nlohmann::json::value_t::object);
    data.emplace("exec", clean_exec(*exec));
    data.emplace("path", lossy_utf8(path));
    // Marked only when set, so that most entries carry nothing more.
    if (is_true(keys, "Terminal")) data.emplace("terminal", true);
    std::string shown =
        checks.generic_name
            ? shown_name(*name, localized_value(keys, "GenericName", checks.locales))
            : *name;
    std::optional<std::string> words;
    if (checks.keywords) {
        words = keyword_text(shown, localized_list(keys, "Keywords", checks.locales));
    }
    Item application{.id = lossy_utf8(file_stem(file_name_of(path))),
                     .name = std::move(shown),
                     .description = localized_value(keys, "Comment", checks.locales),
                     .icon = raw_value(keys, "Icon"),
                     .data = std::move(data)};
    FileEntries found{.application = {.item = std::move(application), .keywords = std::move(words)},
                      .actions = {}};
    if (checks.actions) {
        found.actions = action_entries(keys, path, found.application.item, *name, checks);
    }
    return found;
}

// Shared state of one load: the file names already met and the entries found.
struct Walk {
    explicit Walk(const DrunOptions& options) : checks(options) {}

    Checks checks;
    std::string buffer;
    glib::KeyFilePtr keys{g_key_file_new()};
    std::unordered_set<std::string> seen;
    std::vector<Found> found;
    std::size_t added = 0;
};

void log_loaded(const Item& item, const std::string& path) {
    const auto& log = drun_log();
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Loaded: {} from {}", item.name, quorle::quoted(lossy_utf8(path)));
    }
}

void consider(const std::string& path, const Source& source, Walk& walk) {
    const std::string_view name = file_name_of(path);
    if (!has_desktop_extension(name)) return;
    // Claimed before the file is read: a hidden or broken file still shadows later ones.
    if (!walk.seen.insert(lossy_utf8(name)).second) return;
    const auto& log = drun_log();
    auto entries = parse_file(path, source, walk.buffer, walk.keys.get(), walk.checks);
    if (!entries) {
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Skipped (parse failed or hidden): {}", quorle::quoted(lossy_utf8(path)));
        }
        return;
    }
    log_loaded(entries->application.item, path);
    walk.found.push_back(std::move(entries->application));
    for (Item& action : entries->actions) {
        log_loaded(action, path);
        walk.found.push_back(Found{.item = std::move(action), .keywords = std::nullopt});
    }
    walk.added += 1 + entries->actions.size();
}

bool is_directory_not_link(const dirent& entry, const std::string& path) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lists `dir` in the system's order, entering real subdirectories (never links) as they are
// met, down to two levels below the searched directory.
void walk_directory(const std::string& dir, int depth, Walk& walk) {
    constexpr int max_depth = 2;
    const DirPtr handle(opendir(dir.c_str()));
    if (!handle) return;
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string path = join_path(dir, name);
        consider(path, Source{dirfd(handle.get()), entry->d_name}, walk);
        if (depth < max_depth && is_directory_not_link(*entry, path)) {
            walk_directory(path, depth + 1, walk);
        }
    }
}

// `found` in the list's order: by lower-cased name, equal names in the order they were found.
Entries sorted_by_lowercase_name(const std::vector<Found>& found) {
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const Found& f : found) keys.push_back(lowercase(f.item.name));
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    Entries sorted;
    for (const std::size_t i : order) sorted.add(found[i].item, found[i].keywords);
    return sorted;
}

}  // namespace

std::vector<std::string> application_directories(const char* xdg_data_home,
                                                 const std::optional<std::string>& home) {
    // Without a home there are no per-user directories at all, whatever XDG_DATA_HOME says.
    std::optional<std::string> data;
    if (home) {
        const bool absolute = xdg_data_home != nullptr && xdg_data_home[0] == '/';
        data = absolute ? std::string(xdg_data_home) : join_path(*home, ".local/share");
    }
    std::vector<std::string> dirs;
    if (data) dirs.push_back(join_path(*data, "applications"));
    dirs.emplace_back("/usr/share/applications");
    dirs.emplace_back("/usr/local/share/applications");
    if (data) dirs.push_back(join_path(*data, "flatpak/exports/share/applications"));
    dirs.emplace_back("/var/lib/flatpak/exports/share/applications");
    dirs.emplace_back("/var/lib/snapd/desktop/applications");
    return dirs;
}

std::optional<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return found->pw_dir;
}

std::string clean_exec(std::string_view exec) {
    std::string out;
    out.reserve(exec.size());
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            out += exec[i];
        } else if (exec[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (is_field_code(exec[i + 1])) {
            ++i;
        } else {
            // Not a code: the "%" stays and the next character is read on its own.
            out += '%';
        }
    }
    return std::string(trim_white_space(out));
}

std::string lowercase(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // Lower-casing can grow a text (İ becomes i and a combining dot), so retry with the size
    // the first attempt asks for.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(text);
}

std::optional<Item> DrunMode::parse_desktop_file(const std::string& path,
                                                 const DrunOptions& options) {
    std::string buffer;
    const glib::KeyFilePtr keys(g_key_file_new());
    Checks checks(options);
    auto entries = parse_file(path, Source{AT_FDCWD, path.c_str()}, buffer, keys.get(), checks);
    if (!entries) return std::nullopt;
    return std::move(entries->application.item);
}

Result<void> DrunMode::load() {
    const auto& log = drun_log();
    const std::vector<std::string> dirs =
        directories_ ? *directories_
                     : application_directories(std::getenv("XDG_DATA_HOME"), home_directory());
    Walk walk(options_);
    for (const std::string& dir : dirs) {
        struct stat st {};
        const bool exists = stat(dir.c_str(), &st) == 0;
        log->debug("Checking directory: {} (exists: {})", quorle::quoted(lossy_utf8(dir)), exists);
        if (!exists) continue;
        walk.added = 0;
        consider(dir, Source{AT_FDCWD, dir.c_str()}, walk);
        walk_directory(dir, 1, walk);
        log->debug("Loaded {} items from {}", walk.added, quorle::quoted(lossy_utf8(dir)));
    }
    entries_ = sorted_by_lowercase_name(walk.found);
    log->info("Loaded {} desktop applications total", entries_.size());
    return {};
}

Result<Action> DrunMode::activate(const Item& item) const {
    if (!item.data.is_object()) return fail("No exec command for item");
    const auto exec = item.data.find("exec");
    if (exec == item.data.end() || !exec->is_string()) return fail("No exec command for item");
    auto command = exec->get<std::string>();
    const auto terminal = item.data.find("terminal");
    if (terminal != item.data.end() && *terminal == true) {
        if (const auto program = find_terminal(options_.terminal)) {
            return Action{Action::Launch{terminal_command(*program, command), item.name}};
        }
        drun_log()->warn(
            "No terminal for {}: set the terminal option or TERMINAL, or install "
            "x-terminal-emulator; starting it without one",
            quorle::quoted_excerpt(item.name));
    }
    return Action{Action::Launch{std::move(command), item.name}};
}

std::vector<std::string> locale_variants(std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER: split off the modifier, drop the encoding, then the country.
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
        locale = locale.substr(0, dot);
    }
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        country = locale.substr(underscore + 1);
        locale = locale.substr(0, underscore);
    }
    const std::string_view lang = locale;
    if (lang.empty() || lang == "C" || lang == "POSIX") return {};
    std::vector<std::string> variants;
    const std::string with_country = std::string(lang) + "_" + std::string(country);
    const std::string with_modifier = "@" + std::string(modifier);
    if (!country.empty() && !modifier.empty()) variants.push_back(with_country + with_modifier);
    if (!country.empty()) variants.push_back(with_country);
    if (!modifier.empty()) variants.push_back(std::string(lang) + with_modifier);
    variants.emplace_back(lang);
    return variants;
}

std::string messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

std::optional<std::vector<std::string>> find_terminal(const std::string& configured) {
    const auto words = [](const std::string& value) -> std::optional<std::vector<std::string>> {
        gint argc = 0;
        gchar** argv = nullptr;
        GError* raw_error = nullptr;
        if (!g_shell_parse_argv(value.c_str(), &argc, &argv, &raw_error)) {
            const glib::ErrorPtr error(raw_error);
            drun_log()->warn("Ignoring the terminal {}: {}", quorle::quoted_excerpt(value),
                             error ? error->message : "cannot split it into words");
            return std::nullopt;
        }
        const glib::Strv list(argv);
        return std::vector<std::string>(list.get(), list.get() + argc);
    };
    if (!configured.empty()) {
        if (auto program = words(configured)) return program;
    }
    if (const char* value = std::getenv("TERMINAL"); value != nullptr && value[0] != '\0') {
        if (auto program = words(value)) return program;
    }
    if (find_program("x-terminal-emulator")) {
        return std::vector<std::string>{"x-terminal-emulator"};
    }
    return std::nullopt;
}

std::string terminal_command(const std::vector<std::string>& terminal, std::string_view command) {
    std::string line;
    for (const std::string& word : terminal) line += shell_quote(word) + " ";
    return line + "-e sh -c " + shell_quote(command);
}

}  // namespace quorle::modes
