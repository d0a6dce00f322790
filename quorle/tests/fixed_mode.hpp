// A mode over a fixed list of entries for the popup's tests, with the activation result and the
// mode name the test chooses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entry_support.hpp"
#include "modes/mode.hpp"

namespace quorle::testing {

class FixedMode final : public modes::Mode {
  public:
    /// Activation yields `action`, or fails when it is absent.
    FixedMode(const std::vector<modes::Item>& items, std::optional<modes::Action> action,
              std::string name = "fixed")
        : entries_(entries_of(items)), action_(std::move(action)), name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Result<void> load() override { return {}; }
    const modes::Entries& entries() const override { return entries_; }
    Result<modes::Action> activate(const modes::Item&) const override {
        if (!action_) return fail("activation failed");
        return *action_;
    }
    std::optional<modes::Action> activate_query(std::string_view query) const override {
        return on_query ? on_query(query) : std::nullopt;
    }

    /// What the mode makes of a query taken as typed; unset: nothing.
    std::function<std::optional<modes::Action>(std::string_view)> on_query;

  private:
    modes::Entries entries_;
    std::optional<modes::Action> action_;
    std::string name_;
};

}  // namespace quorle::testing
