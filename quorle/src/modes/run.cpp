// Run mode.
#include "modes/run.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ranges>
#include <set>
#include <utility>

#include "base/utf8.hpp"
#include "fs.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

// A candidate is listed when it is not a directory and has any execute bit, following links
// (a dangling link fails the status query and is skipped). Asked relative to the open directory,
// so the kernel does not walk the directory's path again for every file.
bool is_listed_executable(int dir_fd, const char* name) {
    struct stat st {};
    if (fstatat(dir_fd, name, &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    return (st.st_mode & 0111) != 0;
}

// Adds the executables of `dir` to `entries`, tagged with `tag`, and gives the number of names
// whose status was queried. Names repeated across directories are all added; the caller keeps
// the first.
std::size_t scan_directory(const std::string& dir, std::uint32_t tag, Entries& entries) {
    const DirPtr handle(opendir(dir.c_str()));
    if (!handle) return 0;
    std::size_t examined = 0;
    // readdir has no per-entry failure to report on Linux; a failing directory just ends.
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view raw(entry->d_name);
        // Hidden names are never listed, and a hidden name can only shadow another hidden one,
        // so they need not be remembered either.
        if (raw.starts_with('.')) continue;
        ++examined;
        if (!is_listed_executable(dirfd(handle.get()), entry->d_name)) continue;
        const std::string name = lossy_utf8(raw);
        entries.add(EntryTexts{.id = name, .name = name}, {}, tag);
    }
    return examined;
}

}  // namespace

std::size_t RunMode::scan(std::string_view path) {
    static const auto log = logging::logger("quorle::modes::run");
    // Directories already listed, by device and inode: on a merged-/usr system /bin is
    // /usr/bin, and Debian's default PATH names both.
    std::set<std::pair<dev_t, ino_t>> listed;
    std::size_t examined = 0;
    directories_.clear();
    entries_.clear();
    while (true) {
        const auto colon = path.find(':');
        const std::string dir(path.substr(0, colon));
        struct stat st {};
        if (!dir.empty() && stat(dir.c_str(), &st) == 0) {
            if (listed.emplace(st.st_dev, st.st_ino).second) {
                // Repairing the directory once and each name once gives the same text as
                // repairing every joined path: the separator ends any broken sequence at the
                // directory's end.
                directories_.push_back(lossy_utf8(dir));
                examined += scan_directory(dir, static_cast<std::uint32_t>(directories_.size() - 1),
                                           entries_);
            } else {
                log->debug("Skipping {}: a directory listed before", quorle::quoted(dir));
            }
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    // Sorted stably, the entries of one name stand together in PATH order (names are unique
    // within a directory): the first of each is the one that wins.
    entries_.stable_sort(
        [&](std::uint32_t a, std::uint32_t b) { return entries_.name(a) < entries_.name(b); });
    std::vector<std::uint32_t> first;
    first.reserve(entries_.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        if (i == 0 || entries_.name(i) != entries_.name(i - 1)) first.push_back(i);
    }
    if (first.size() != entries_.size()) entries_.reorder(first);
    return examined;
}

Result<void> RunMode::load() {
    static const auto log = logging::logger("quorle::modes::run");
    const char* path = std::getenv("PATH");
    // A PATH that is not valid UTF-8 counts as empty.
    const std::string_view value = path != nullptr && base::utf8::is_valid(path) ? path : "";
    scan(value);
    log->info("Loaded {} executables from PATH", entries_.size());
    return {};
}

Item RunMode::item(std::size_t index) const {
    // Built member by member: nlohmann's initializer lists copy every value once more.
    nlohmann::json data(nlohmann::json::value_t::object);
    data.emplace("path", join_path(directories_[entries_.tag(index)], entries_.name(index)));
    return entries_.item(index, std::move(data));
}

Result<Action> RunMode::activate(const Item& item) const {
    return Action{Action::Launch{shell_quote(item.name), item.name}};
}

std::optional<Action> RunMode::activate_query(std::string_view query) const {
    if (query.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
    // The text is the shell's one argument, never spliced into a command of ours.
    return Action{Action::Launch{std::string(query), std::string(query)}};
}

std::optional<std::string_view> RunMode::query_row(std::string_view query) const {
    constexpr std::string_view blanks = " \t";
    const std::size_t start = query.find_first_not_of(blanks);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = query.find_first_of(blanks, start);
    if (end == std::string_view::npos ||
        query.find_first_not_of(blanks, end) == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view program = query.substr(start, end - start);
    // The entries are sorted by name in byte order, one entry per name.
    const auto positions =
        std::views::iota(std::uint32_t{0}, static_cast<std::uint32_t>(entries_.size()));
    const auto found = std::ranges::partition_point(
        positions, [&](std::uint32_t i) { return entries_.name(i) < program; });
    if (found == positions.end() || entries_.name(*found) != program) return std::nullopt;
    return "command";
}

std::string shell_quote(std::string_view word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
    });
    if (plain) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace quorle::modes
