// Run mode: every executable file found through PATH, one entry per command name, launched by
// name through the shell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modes/mode.hpp"

namespace quorle::modes {

/// What listing a PATH value found.
struct PathScan {
    std::vector<Item> items;   ///< sorted by name in byte order
    std::size_t examined = 0;  ///< directory entries whose status was queried
};

/// Lists the executables on PATH. The first PATH directory holding an executable of a name wins;
/// hidden files, directories and files without any execute bit are left out.
class RunMode final : public Mode {
  public:
    std::string_view name() const override { return "run"; }

    /// Lists the directories of the PATH environment variable; never fails.
    Result<void> load() override;

    std::span<const Item> items() const override { return items_; }

    /// Launches the entry's name, quoted for the shell when it holds anything but plain
    /// characters.
    Result<Action> activate(const Item& item) const override;

    /// Lists the directories of `path` (a PATH value; empty pieces, pieces that do not exist
    /// and directories that are the same (device and inode) as an earlier piece are skipped).
    static PathScan scan(std::string_view path);

  private:
    std::vector<Item> items_;
};

/// `word` as one shell word: unchanged when it is made only of A-Za-z0-9 and _@%+=:,./-, else
/// in single quotes with every ' written as '\''.
std::string shell_quote(std::string_view word);

}  // namespace quorle::modes
