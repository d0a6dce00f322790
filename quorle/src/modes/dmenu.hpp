// List mode: the lines of standard input, read while the popup is open; choosing one prints it
// exactly as read, so a script gets back what it fed in (`quorle -m dmenu`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_input.hpp"
#include "modes/mode.hpp"

namespace quorle::modes {

/// Lists the lines of a descriptor (standard input) as entries: the name is the line as text
/// (invalid UTF-8 replaced by U+FFFD), the id the same (stored once), and a line that is not
/// valid UTF-8 carries its exact bytes in its item's data as {"bytes": [numbers]} (stored as
/// the bytes themselves): a valid line costs its text and one record. Lines keep arriving
/// after `load`; `read_pending` appends them.
///
/// A line may end in row options, as scripts write them for other launchers: TEXT, a NUL, then
/// KEY US VALUE pairs separated by the unit separator (0x1F): `icon` (the row's icon name or
/// path), `meta` (search text that finds the row as its text does, never shown: the entry's
/// keywords) and `nonselectable` (`true`: choosing the row does nothing; its item's data says
/// {"nonselectable": true}). Other keys are passed over. Only TEXT is shown and printed back.
class DmenuMode final : public Mode {
  public:
    /// A mode reading `fd`, which it does not own, its entries ended by `separator`; with
    /// `markup`, each entry is pango markup, listed without its tags and printed as read.
    explicit DmenuMode(int fd, char separator = '\n', bool markup = false)
        : input_(fd, separator), markup_(markup) {}

    std::string_view name() const override { return "dmenu"; }

    /// Appends the lines that have already arrived, without waiting for more.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// The entry; a line that is not valid UTF-8 with its bytes in its data.
    Item item(std::size_t index) const override;

    /// Action::Print with the line's exact bytes. Never fails.
    Result<Action> activate(const Item& item) const override;
    /// The same, from the stored line: a line of any length is copied once.
    Result<Action> activate_entry(std::size_t index) const override;

    /// Action::Print with the query: a value the user typed that is not in the list.
    std::optional<Action> activate_query(std::string_view query) const override {
        return Action{Action::Print{std::string(query)}};
    }

    /// Lines are often paths, whose file name is at the end.
    bool names_keep_their_end() const override { return true; }

    /// 1: a script tells a cancelled choice from an empty one.
    int dismissed_status() const override { return 1; }

    /// The input stops being read once this many lines are listed, or `max_input_bytes` read:
    /// input that never ends must not fill the memory while the popup holds the keyboard, and
    /// no list anyone chooses from comes near either.
    static constexpr std::size_t max_lines = 10'000'000;
    static constexpr std::uint64_t max_input_bytes = std::uint64_t{1} << 30;

    /// The input's descriptor while it is read: -1 once it has ended or a limit is reached.
    int pending_fd() const override { return full_ ? -1 : input_.pending_fd(); }
    Result<std::size_t> read_pending(std::size_t max_bytes) override;

  private:
    /// Lists the line the list holds as pending.
    void add_pending_line();
    /// The same for a line with row options after a NUL.
    void add_line_with_options();

    LineInput input_;
    Entries entries_;
    bool reported_end_ = false;
    bool full_ = false;  // a limit is reached: the rest of the input stays unread
    bool pending_ascii_ = true;  // the pieces of the line arriving are all ASCII so far
    bool markup_ = false;
    bool pending_options_ = false;  // a NUL has come in the line arriving: row options follow
};

}  // namespace quorle::modes
