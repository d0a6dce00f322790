// Starting the launcher program itself when no daemon answers.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace quorlectl {

/// Starts `quorle --mode MODE [--source SOURCE]`, found through PATH, with our standard streams
/// and environment, and does not wait for it. Fails with the system's message when it cannot
/// be started (no `quorle` on PATH, not executable, ...); a launcher that exits at once still
/// counts as started.
base::Result<void> start_launcher(const std::string& mode, const std::optional<std::string>& source);

}  // namespace quorlectl
