// Run mode: every executable file found through PATH, one entry per command name, launched by
// name through the shell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modes/mode.hpp"

namespace quorle::modes {

/// Lists the executables on PATH. The first PATH directory holding an executable of a name wins;
/// hidden files, directories and files without any execute bit are left out.
class RunMode final : public Mode {
  public:
    std::string_view name() const override { return "run"; }

    /// Lists the directories of the PATH environment variable; never fails.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// The entry, with data {"path": its PATH directory joined with its name}.
    Item item(std::size_t index) const override;

    /// Launches the entry's name, quoted for the shell when it holds anything but plain
    /// characters.
    Result<Action> activate(const Item& item) const override;

    /// A command line the user typed (`prog arg`, as a shell reads it), run through `sh -c`
    /// as it is; nothing for a query of blanks only.
    std::optional<Action> activate_query(std::string_view query) const override;

    /// A command line whose first word is exactly the name of a listed program and that has
    /// more words after it (`man ls`, `ls -l`), marked "command": ranked as a search, every
    /// word would be a fuzzy term, and some long name holds all their letters. A single word is
    /// a search.
    std::optional<std::string_view> query_row(std::string_view query) const override;

    /// `x86_64-linux-gnu-gcc-ar-12` and its siblings differ at the end.
    bool names_keep_their_end() const override { return true; }

    /// Replaces the entry list with the executables in the directories of `path` (a PATH value;
    /// empty pieces, pieces that do not exist and directories that are the same (device and
    /// inode) as an earlier piece are skipped), sorted by name in byte order. Gives the number
    /// of directory entries whose status was queried (hidden names are not).
    std::size_t scan(std::string_view path);

  private:
    // Each entry keeps only its name; its tag is the position here of the directory it was
    // found in, as text, from which `item` builds its path.
    std::vector<std::string> directories_;
    Entries entries_;
};

/// `word` as one shell word: unchanged when it is made only of A-Za-z0-9 and _@%+=:,./-, else
/// in single quotes with every ' written as '\''.
std::string shell_quote(std::string_view word);

}  // namespace quorle::modes
