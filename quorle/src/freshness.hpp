// Whether what a popup of a mode read from the file system has changed since: the directories
// its entries come from, the files it read there, the history and the configuration file, each
// watched with inotify from before it was read. A standby popup asks once, when it is called
// on screen, and loads anew when the answer is yes; between the two nothing runs, since the
// watches only queue what they see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs.hpp"

namespace quorle {

class Freshness {
  public:
    /// Starts watching, for `mode`, its entry directories (the PATH directories for run; the
    /// desktop-file directories and their subdirectories for drun, with the files in them and
    /// those their links lead to), the history file and the configuration file `config`
    /// (absent: the default one). A path that does not exist is watched for where it would
    /// appear. Call it before reading them: a change made while they are read counts.
    static Freshness of(const std::string& mode,
                        const std::optional<std::filesystem::path>& config);

    /// Whether any of it has changed since `of`: a file written (in place or replaced), a file
    /// or directory that came, went or changed its permissions. Also true when something could
    /// not be watched (the system's limit on watches was reached), since then nobody can tell.
    /// Reads what the watches queued, never waiting.
    [[nodiscard]] bool stale();

  private:
    // Which events of one watch count: all of them, or those that name one of `names` (the
    // watch is on the directory where these would appear).
    struct Filter {
        std::string path;  // the first path watched through it, for the log
        bool any = false;
        std::vector<std::string> names;
    };

    Freshness();

    void watch_tree(const std::string& dir, int depth, bool contents);
    void watch_file(const std::string& path);
    void watch_appearance(const std::filesystem::path& path);
    void add(const std::string& path, std::uint32_t mask, std::optional<std::string> name);
    bool counts(int wd, std::uint32_t mask, std::string_view name) const;

    Fd inotify_;
    std::unordered_map<int, Filter> filters_;
    bool stale_ = false;  // a change was seen, or something could not be watched
};

}  // namespace quorle
