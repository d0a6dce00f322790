// The history file: its format, its atomic replacement under a lock, and the order it gives a
// popup's entries.
#include "history.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "atomic_file.hpp"
#include "fs.hpp"
#include "logging.hpp"
#include "modes/drun.hpp"
#include "text.hpp"

namespace quorle::history {
namespace {

constexpr std::string_view header = "quorle-history 1";

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::history");
    return logger;
}

std::string escaped(std::string_view text) {
    std::string out;
    base::escape_into(out, text);
    return out;
}

// The text of an escaped field; nothing for an unknown escape, a lone backslash at the end or a
// raw carriage return (written escaped, so a field has one spelling and a popup finding its
// scope's lines by their escaped name finds every one of them).
std::optional<std::string> unescaped(std::string_view field) {
    if (field.find('\r') != std::string_view::npos) return std::nullopt;
    return base::unescaped(field);
}

template <typename Int>
std::optional<Int> number(std::string_view field) {
    Int value{};
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || field.empty()) {
        return std::nullopt;
    }
    return value;
}

// One record line split into its four fields; nothing when it has another number of fields.
std::optional<std::array<std::string_view, 4>> fields(std::string_view line) {
    std::array<std::string_view, 4> out;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        out[k] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    if (line.find('\t') != std::string_view::npos) return std::nullopt;
    out[3] = line;
    return out;
}

void merge(Use& into, const Use& use) {
    into.count = std::max(into.count, use.count);
    into.last_used = std::max(into.last_used, use.last_used);
}

// The text of the file at `path` (links followed); nothing when there is none. Only a regular
// file of at most `max_file_bytes` is read: a device, a named pipe or a huge file is an error,
// so neither its reading nor the file itself can hurt.
Result<std::optional<std::string>> read_text(const std::filesystem::path& path) {
    return read_file_capped(path, max_file_bytes, true);
}

// The file's entries (of `scope` only when given); none when there is no file. A file that
// cannot be read as a history file of this version is the error (its reason); lines that do not
// parse are skipped with a warning.
Result<Entries> read_entries(const std::filesystem::path& path,
                             std::optional<std::string_view> scope = std::nullopt) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return Entries{};
    std::size_t skipped = 0;
    auto entries = parse(**text, skipped, scope);
    if (!entries) return std::unexpected(entries.error());
    if (skipped > 0) {
        log()->warn("Skipped {} malformed line{} of the history file {}", skipped,
                    skipped == 1 ? "" : "s", quorle::quoted(path.native()));
    }
    return entries;
}

// How many symbolic links in a row a write follows before it gives up, as the system does.
constexpr int max_links = 40;

// Where a write to `path` lands: `path` itself, or when it is a symbolic link (a history kept
// with the user's dotfiles), the file the links lead to, which need not exist yet.
Result<std::filesystem::path> write_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int links = 0; links <= max_links; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) return current;
            return std::unexpected(
                Error::os(errno).context("Cannot inspect " + quorle::quoted(current.native())));
        }
        if (!S_ISLNK(status.st_mode)) return current;
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return std::unexpected(
                Error::os(error.value())
                    .context("Cannot read the link " + quorle::quoted(current.native())));
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::unexpected(
        Error::os(ELOOP).context("Cannot follow the link " + quorle::quoted(path.native())));
}

// The uses of one scope ordered most useful first: by frecency, then the latest use, then the
// identity (so the file's order does not depend on the hash table's).
struct Ranked {
    double score;
    const std::string* identity;
    Use use;
};

std::vector<Ranked> most_useful_first(const std::unordered_map<std::string, Use>& uses,
                                      std::chrono::sys_seconds now) {
    std::vector<Ranked> sorted;
    sorted.reserve(uses.size());
    for (const auto& [identity, use] : uses) sorted.push_back({frecency(use, now), &identity, use});
    std::sort(sorted.begin(), sorted.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.use.last_used != b.use.last_used) return a.use.last_used > b.use.last_used;
        return *a.identity < *b.identity;
    });
    return sorted;
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// The identity of an entry with `id` and `description` as a view of its own id where that is
// the identity (no copy), else of `buffer`.
std::optional<std::string_view> identity_view(std::string_view mode, std::string_view id,
                                              std::optional<std::string_view> description,
                                              std::string& buffer) {
    if (mode != "window") return id;
    // The description is "CLASS [WS n]" or "CLASS - INSTANCE [WS n]"; without a class the
    // window is "Window ID [WS n]" and known only by its id, which does not last.
    if (!description) return std::nullopt;
    std::string_view text = *description;
    const std::size_t workspace = text.rfind(" [WS ");
    if (workspace == std::string_view::npos) return std::nullopt;
    text = text.substr(0, workspace);
    if (text.starts_with("Window ") && text.substr(7) == id) return std::nullopt;
    buffer.assign(text);
    return std::string_view(buffer);
}

}  // namespace

std::optional<std::filesystem::path> default_file() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / "quorle" / "history";
    }
    const auto home = modes::home_directory();
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".local/state/quorle/history";
}

double frecency(const Use& use, std::chrono::sys_seconds now) {
    // Any 64-bit time can stand in the file: the age is taken in floating point, where one
    // from the far past cannot overflow.
    const std::int64_t at = now.time_since_epoch().count();
    const double age =
        use.last_used >= at ? 0.0 : static_cast<double>(at) - static_cast<double>(use.last_used);
    return static_cast<double>(use.count) *
           std::exp2(-age / static_cast<double>(half_life.count()));
}

std::string scope_of(std::string_view mode, const std::optional<std::string>& source) {
    if (mode != "script" || !source) return std::string(mode);
    // A script named by a path is known by the file it resolves to, wherever the popup starts.
    char* resolved =
        source->find('/') != std::string::npos ? ::realpath(source->c_str(), nullptr) : nullptr;
    std::string scope = "script:" + (resolved != nullptr ? std::string(resolved) : *source);
    std::free(resolved);
    return scope;
}

std::optional<std::string> identity_of(std::string_view mode, const modes::Item& item) {
    std::string buffer;
    const auto description =
        item.description ? std::optional<std::string_view>(*item.description) : std::nullopt;
    const auto view = identity_view(mode, item.id, description, buffer);
    if (!view) return std::nullopt;
    return std::string(*view);
}

Result<Entries> parse(std::string_view text, std::size_t& skipped,
                      std::optional<std::string_view> scope) {
    skipped = 0;
    if (text.empty()) return Entries{};
    const std::size_t first_end = text.find('\n');
    std::string_view first = text.substr(0, first_end);
    // Saved by an editor that ends lines with CR LF: the same format, every line so ended.
    const bool crlf = first.ends_with('\r');
    if (crlf) first.remove_suffix(1);
    if (first != header) {
        return fail("it is not a history file of this version (its first line is not \"" +
                    std::string(header) + "\")");
    }
    text.remove_prefix(first_end == std::string_view::npos ? text.size() : first_end + 1);
    const std::string wanted = scope ? escaped(*scope) : std::string();
    Entries entries;
    // Lines come grouped by scope: the scope's table is looked up when the scope changes.
    std::string_view current_field;
    std::unordered_map<std::string, Use>* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            // A last line without its newline was cut short: what it holds cannot be trusted.
            ++skipped;
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (crlf && line.ends_with('\r')) line.remove_suffix(1);
        // Another scope's lines are passed over unread (a writer reads and checks them all).
        if (scope && !(line.starts_with(wanted) && line.size() > wanted.size() &&
                       line[wanted.size()] == '\t')) {
            continue;
        }
        const auto parts = fields(line);
        if (!parts) {
            ++skipped;
            continue;
        }
        auto identity = unescaped((*parts)[1]);
        const auto count = number<std::uint64_t>((*parts)[2]);
        const auto last_used = number<std::int64_t>((*parts)[3]);
        if (!identity || !count || *count == 0 || !last_used) {
            ++skipped;
            continue;
        }
        if (current == nullptr || (*parts)[0] != current_field) {
            auto scope_text = unescaped((*parts)[0]);
            if (!scope_text) {
                ++skipped;
                continue;
            }
            current = &entries[std::move(*scope_text)];
            if (current->empty()) current->reserve(max_entries_per_scope);
            current_field = (*parts)[0];
        }
        const Use use{*count, *last_used};
        auto [it, added] = current->try_emplace(std::move(*identity), use);
        if (!added) merge(it->second, use);
    }
    return entries;
}

std::string serialise(const Entries& entries, std::chrono::sys_seconds now) {
    std::string out(header);
    out += '\n';
    for (const auto& [scope, uses] : entries) {
        const std::string scope_field = escaped(scope);
        for (const Ranked& entry : most_useful_first(uses, now)) {
            out += scope_field;
            out += '\t';
            base::escape_into(out, *entry.identity);
            out += '\t';
            out += std::to_string(entry.use.count);
            out += '\t';
            out += std::to_string(entry.use.last_used);
            out += '\n';
        }
    }
    return out;
}

void add_use(Entries& entries, std::string_view scope, std::string_view identity,
             std::chrono::sys_seconds now) {
    auto scope_it = entries.find(scope);
    if (scope_it == entries.end()) scope_it = entries.emplace(std::string(scope), 0).first;
    auto& uses = scope_it->second;
    Use& use = uses[std::string(identity)];
    if (use.count < std::numeric_limits<std::uint64_t>::max()) ++use.count;
    use.last_used = std::max<std::int64_t>(use.last_used, now.time_since_epoch().count());

    for (auto& [name, scope_uses] : entries) {
        if (scope_uses.size() <= max_entries_per_scope) continue;
        // The least useful go, never the entry just used: a new entry has to be able to come in
        // even when the others have been used more.
        const bool holds_new_use = name == scope;
        const std::size_t others = max_entries_per_scope - (holds_new_use ? 1 : 0);
        std::vector<std::string> dropped;
        std::size_t kept = 0;
        for (const Ranked& entry : most_useful_first(scope_uses, now)) {
            if (holds_new_use && *entry.identity == identity) continue;
            if (kept < others) {
                ++kept;
            } else {
                dropped.push_back(*entry.identity);
            }
        }
        for (const auto& gone : dropped) scope_uses.erase(gone);
    }
}

Result<std::unordered_map<std::string, Use>> read_scope(const std::filesystem::path& path,
                                                        std::string_view scope) {
    auto entries = read_entries(path, scope);
    if (!entries) return std::unexpected(entries.error());
    const auto it = entries->find(scope);
    if (it == entries->end()) return std::unordered_map<std::string, Use>{};
    return std::move(it->second);
}

Result<void> record_use(const std::filesystem::path& path, std::string_view scope,
                        std::string_view identity, std::chrono::sys_seconds now,
                        const std::function<void()>& before_replace) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    if (auto made = make_private_directories(dir); !made) return made;

    // Writers take turns: each reads what the last one wrote before writing, so no update is
    // lost, and the lock lives in a file of its own because the history file is replaced.
    const std::string lock_path = path.native() + ".lock";
    const Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        return std::unexpected(
            Error::os(errno).context("Cannot open " + quorle::quoted(lock_path)));
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(
                Error::os(errno).context("Cannot lock " + quorle::quoted(lock_path)));
        }
    }

    // A link is kept: its target is what gets replaced.
    const auto target = write_target(path);
    if (!target) return std::unexpected(target.error());
    auto entries = read_entries(*target);
    if (!entries) {
        return std::unexpected(entries.error().context(
            "Leaving the history file " + quorle::quoted(path.native()) + " as it is"));
    }
    add_use(*entries, scope, identity, now);
    const std::filesystem::path target_dir =
        target->has_parent_path() ? target->parent_path() : ".";
    const std::string prefix = temporary_prefix(*target);
    remove_stale_temporaries(target_dir, prefix);
    auto temporary = write_temporary(target_dir, prefix, serialise(*entries, now));
    if (!temporary) return std::unexpected(temporary.error());
    if (before_replace) before_replace();
    return replace_with(*temporary, *target);
}

History History::open(const Options& options, std::string scope) {
    History history;
    if (!options.enabled) return history;
    auto file = options.file.empty() ? default_file() : std::optional(options.file);
    if (!file) {
        log()->warn("No home directory: the history is neither read nor written");
        return history;
    }
    auto uses = read_scope(*file, scope);
    if (!uses) {
        // Another version's file, or one that is not a history file at all, is not ours to
        // replace: the popup goes without.
        log()->warn(
            "Ignoring the history file {}: {}; history is off for this popup and the "
            "file is left as it is",
            quorle::quoted(file->native()), uses.error().message());
        return history;
    }
    history.enabled_ = true;
    history.options_ = options;
    history.file_ = std::move(*file);
    history.uses_ = std::move(*uses);
    history.scope_ = std::move(scope);
    return history;
}

History History::for_popup(Options options, std::string_view mode,
                           const std::optional<std::string>& source, const ListOptions& list) {
    if (mode != "dmenu") return open(options, scope_of(mode, source));
    if (!list.history || list.password) return {};
    options.enabled = true;
    return open(options, "dmenu:" + *list.history);
}

std::chrono::sys_seconds History::now() const {
    if (options_.now) return options_.now();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

History::Order History::order(std::string_view mode, const modes::Entries& entries) const {
    if (uses_.empty()) return {};
    // Looked up by view: for most modes the identity is the id itself, so nothing is copied.
    std::unordered_map<std::string_view, double, TransparentHash> scores;
    scores.reserve(uses_.size());
    const auto at = now();
    for (const auto& [identity, use] : uses_) scores.emplace(identity, frecency(use, at));
    std::vector<std::pair<double, std::uint32_t>> used;
    std::string buffer;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto identity = identity_view(mode, entries.id(i), entries.description(i), buffer);
        if (!identity) continue;
        if (const auto it = scores.find(*identity); it != scores.end()) {
            used.emplace_back(it->second, static_cast<std::uint32_t>(i));
        }
    }
    if (used.empty()) return {};
    std::stable_sort(used.begin(), used.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Order result;
    result.ranks.assign(entries.size(), unranked);
    result.order.reserve(entries.size());
    for (std::size_t r = 0; r < used.size(); ++r) {
        result.ranks[used[r].second] = static_cast<std::uint32_t>(r);
        result.order.push_back(used[r].second);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (result.ranks[i] == unranked) result.order.push_back(static_cast<std::uint32_t>(i));
    }
    return result;
}

std::optional<Activation> History::activation(std::string_view mode, const modes::Entries& entries,
                                              std::size_t index) const {
    if (!enabled_) return std::nullopt;
    std::string buffer;
    const auto identity =
        identity_view(mode, entries.id(index), entries.description(index), buffer);
    if (!identity) return std::nullopt;
    return Activation{file_, scope_, std::string(*identity), now(), options_.before_replace};
}

}  // namespace quorle::history
