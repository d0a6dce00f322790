// List mode: the lines of standard input, read while the popup is open; choosing one prints it
// exactly as read, so a script gets back what it fed in (`quorle -m dmenu`).
#pragma once

#include <cstddef>
#include <string_view>

#include "line_input.hpp"
#include "modes/mode.hpp"

namespace quorle::modes {

/// Lists the lines of a descriptor (standard input) as entries: the name is the line as text
/// (invalid UTF-8 replaced by U+FFFD), the id the same (stored once), and a line that is not
/// valid UTF-8 carries its exact bytes in its data as {"bytes": [numbers]}: a valid line costs
/// its text and one record. Lines keep arriving after
/// `load`; `read_pending` appends them.
class DmenuMode final : public Mode {
  public:
    /// A mode reading `fd`, which it does not own.
    explicit DmenuMode(int fd) : input_(fd) {}

    std::string_view name() const override { return "dmenu"; }

    /// Appends the lines that have already arrived, without waiting for more.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Action::Print with the line's exact bytes. Never fails.
    Result<Action> activate(const Item& item) const override;

    /// Action::Print with the query: a value the user typed that is not in the list.
    std::optional<Action> activate_query(std::string_view query) const override {
        return Action{Action::Print{std::string(query)}};
    }

    /// 1: a script tells a cancelled choice from an empty one.
    int dismissed_status() const override { return 1; }

    int pending_fd() const override { return input_.pending_fd(); }
    Result<std::size_t> read_pending(std::size_t max_bytes) override;

  private:
    void add_line(std::string_view bytes);

    LineInput input_;
    Entries entries_;
    bool reported_end_ = false;
};

}  // namespace quorle::modes
