// Watching what a popup read, with inotify.
#include "freshness.hpp"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config.hpp"
#include "history.hpp"
#include "logging.hpp"
#include "modes/drun.hpp"
#include "text.hpp"

namespace quorle {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::standby");
    return logger;
}

// As deep as drun looks for desktop files below each of its directories.
constexpr int desktop_subdirectory_depth = 2;

// A directory's entries coming, going or changing their permissions (which decide whether run
// mode lists a program), and the directory itself going.
constexpr std::uint32_t entry_events =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A file written, whether it is watched itself or its directory is.
constexpr std::uint32_t write_events = IN_MODIFY | IN_CLOSE_WRITE;
// A file itself: written, its permissions changed, removed or moved away. Replacing it by a
// rename drops its link count, which comes as IN_ATTRIB.
constexpr std::uint32_t file_events = write_events | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// What says that the watch itself, or what it is on, is gone.
constexpr std::uint32_t watch_gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct Listed {
    std::string path;
    bool directory;  // a real one, not a link to one
    bool link;
};

// The entries of `dir`, or none when it cannot be read.
std::vector<Listed> list(const std::string& dir) {
    std::vector<Listed> found;
    const DirPtr handle(::opendir(dir.c_str()));
    if (!handle) return found;
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        std::string path = join_path(dir, name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
        }
        found.push_back({std::move(path), type == DT_DIR, type == DT_LNK});
    }
    return found;
}

// The directories of PATH, an empty element standing for the working directory as it does for
// the shell.
std::vector<std::string> path_directories() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        dirs.emplace_back(dir.empty() ? "." : dir);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

}  // namespace

Freshness::Freshness() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_.get() < 0) {
        log()->warn("Cannot watch what the popup reads ({}); it loads anew whenever it is shown",
                    Error::os(errno).message());
        stale_ = true;
    }
}

Freshness Freshness::of(const std::string& mode,
                        const std::optional<std::filesystem::path>& config) {
    Freshness freshness;
    if (freshness.inotify_.get() < 0) return freshness;
    if (mode == "run") {
        // What is in a program does not change the list; its coming, going and mode do.
        for (const std::string& dir : path_directories()) freshness.watch_tree(dir, 0, false);
    } else if (mode == "drun") {
        for (const std::string& dir : modes::application_directories(std::getenv("XDG_DATA_HOME"),
                                                                     modes::home_directory())) {
            freshness.watch_tree(dir, desktop_subdirectory_depth, true);
        }
    }
    if (const auto history = history::default_file()) freshness.watch_file(history->string());
    if (const auto file = config ? config : config::default_path()) {
        freshness.watch_file(file->string());
    }
    return freshness;
}

// `dir` and its real subdirectories (never links) down to `depth` levels below it; with
// `contents`, also what is written to the files in them. A directory's watch sees its own
// files; a link's target lives elsewhere and is watched itself.
void Freshness::watch_tree(const std::string& dir, int depth, bool contents) {
    if (!exists(dir)) {
        watch_appearance(dir);
        return;
    }
    add(dir, contents ? entry_events | write_events : entry_events, std::nullopt);
    if (depth == 0 && !contents) return;
    for (const Listed& entry : list(dir)) {
        if (entry.directory && depth > 0) {
            watch_tree(entry.path, depth - 1, contents);
        } else if (entry.link && contents && exists(entry.path)) {
            add(entry.path, file_events, std::nullopt);
        }
    }
}

// One file, by its name in its directory (where it is written in place or replaced), and
// itself when it is there (a link to a file elsewhere is written there).
void Freshness::watch_file(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string parent = file.parent_path().string();
    if (exists(parent)) {
        add(parent, entry_events | write_events, file.filename().string());
    } else {
        watch_appearance(file.parent_path());
    }
    if (exists(path)) add(path, file_events, std::nullopt);
}

// A path that does not exist, by the nearest directory above it that does: whatever appears
// there on the way to it.
void Freshness::watch_appearance(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path missing = std::filesystem::absolute(path, error).lexically_normal();
    if (error) {
        stale_ = true;
        return;
    }
    while (missing.has_relative_path() && !exists(missing.parent_path().string())) {
        missing = missing.parent_path();
    }
    add(missing.parent_path().string(), IN_CREATE | IN_MOVED_TO, missing.filename().string());
}

// Watches `path` for `mask`, counting all its events, or only those naming `name`.
void Freshness::add(const std::string& path, std::uint32_t mask, std::optional<std::string> name) {
    // Two paths may be one file (a link, the same directory twice in PATH): its masks add up.
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
        const int error = errno;
        // What may not be read shows nothing in the popup either.
        if (error == EACCES) return;
        // Gone between the look and the watch: it changed.
        if (error != ENOENT) {
            log()->warn("Cannot watch {} ({}); the popup loads anew whenever it is shown",
                        quorle::quoted(path), Error::os(error).message());
        }
        stale_ = true;
        return;
    }
    Filter& filter = filters_[wd];
    if (filter.path.empty()) filter.path = path;
    if (name) {
        filter.names.push_back(std::move(*name));
    } else {
        filter.any = true;
    }
}

// Whether an event of watch `wd` says that something watched changed: `name` is the entry of a
// watched directory it is about, empty when it is about the watched file or directory itself.
bool Freshness::counts(int wd, std::uint32_t mask, std::string_view name) const {
    if ((mask & IN_Q_OVERFLOW) != 0) return true;  // events were lost
    const auto filter = filters_.find(wd);
    if (filter == filters_.end() || filter->second.any || (mask & watch_gone) != 0) return true;
    const auto& names = filter->second.names;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Freshness::stale() {
    if (stale_) return true;
    alignas(inotify_event) char buffer[16 * 1024];
    while (!stale_) {
        const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nothing more queued
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            // The name is padded with NULs to its length.
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : "";
            if (!counts(event->wd, event->mask, name)) continue;
            if (log()->should_log(spdlog::level::debug)) {
                const auto filter = filters_.find(event->wd);
                std::string path = "a watched path";
                if (filter != filters_.end()) {
                    const std::string& dir = filter->second.path;
                    path = quorle::quoted(name.empty() ? dir : join_path(dir, name));
                }
                log()->debug("{} changed since the popup was loaded", path);
            }
            stale_ = true;
            break;
        }
    }
    return stale_;
}

}  // namespace quorle
