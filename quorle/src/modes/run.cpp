// Run mode.
#include "modes/run.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_set>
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

void scan_directory(const std::string& dir, std::unordered_set<std::string>& seen,
                    PathScan& found) {
    const DirPtr handle(opendir(dir.c_str()));
    if (!handle) return;
    // Repairing the directory once and each name once gives the same text as repairing every
    // joined path: the separator ends any broken sequence at the directory's end.
    const std::string dir_text = lossy_utf8(dir);
    // readdir has no per-entry failure to report on Linux; a failing directory just ends.
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view raw(entry->d_name);
        if (raw == "." || raw == "..") continue;
        ++found.examined;
        if (!is_listed_executable(dirfd(handle.get()), entry->d_name)) continue;
        std::string name = lossy_utf8(raw);
        // A name seen earlier in PATH order shadows this one; only executables shadow.
        if (!seen.insert(name).second) continue;
        if (name.starts_with('.')) continue;
        // Built member by member: nlohmann's initializer lists copy every value once more.
        nlohmann::json data(nlohmann::json::value_t::object);
        data.emplace("path", join_path(dir_text, name));
        found.items.push_back(Item{.id = name,
                                   .name = std::move(name),
                                   .description = std::nullopt,
                                   .icon = std::nullopt,
                                   .data = std::move(data)});
    }
}

}  // namespace

PathScan RunMode::scan(std::string_view path) {
    static const auto log = logging::logger("quorle::modes::run");
    std::unordered_set<std::string> seen;
    // Directories already listed, by device and inode: on a merged-/usr system /bin is
    // /usr/bin, and Debian's default PATH names both.
    std::set<std::pair<dev_t, ino_t>> listed;
    PathScan found;
    while (true) {
        const auto colon = path.find(':');
        const std::string dir(path.substr(0, colon));
        struct stat st {};
        if (!dir.empty() && stat(dir.c_str(), &st) == 0) {
            if (listed.emplace(st.st_dev, st.st_ino).second) {
                scan_directory(dir, seen, found);
            } else {
                log->debug("Skipping {}: a directory listed before", quorle::quoted(dir));
            }
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    std::stable_sort(found.items.begin(), found.items.end(),
                     [](const Item& a, const Item& b) { return a.name < b.name; });
    return found;
}

Result<void> RunMode::load() {
    static const auto log = logging::logger("quorle::modes::run");
    const char* path = std::getenv("PATH");
    // A PATH that is not valid UTF-8 counts as empty.
    const std::string_view value = path != nullptr && base::utf8::is_valid(path) ? path : "";
    items_ = scan(value).items;
    log->info("Loaded {} executables from PATH", items_.size());
    return {};
}

Result<Action> RunMode::activate(const Item& item) const {
    return Action{Action::Launch{shell_quote(item.name)}};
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
