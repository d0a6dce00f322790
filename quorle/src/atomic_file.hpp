// Replacing a file so that a reader sees the old content or the new, never a mixture, and a crash
// leaves one of them whole: the new content goes to a temporary file beside the target, is synced,
// and is renamed over it; then the directory is synced so the rename lasts. The history and the
// icon cache write their files this way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quorle {

/// Creates `dir` and its missing parents, private to the user (mode 0700).
Result<void> make_private_directories(const std::filesystem::path& dir);

/// The prefix of the temporary files written beside `path` (".NAME.new-").
std::string temporary_prefix(const std::filesystem::path& path);

/// Removes every file in `dir` whose name starts with `prefix`: what writers that died before
/// their rename left behind. Only safe when no other writer can be between its temporary file
/// and its rename (under the writers' lock).
void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& prefix);

/// Writes `text` to a new temporary file in `dir` named `prefix` and six random characters,
/// synced and closed, and gives its path.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& dir,
                                              const std::string& prefix, std::string_view text);

/// Renames `temporary` over `target` (in the same directory) and syncs the directory; the
/// temporary file is removed when the rename fails.
Result<void> replace_with(const std::filesystem::path& temporary,
                          const std::filesystem::path& target);

/// `write_temporary` beside `target`, then `replace_with`. Concurrent writers need no lock: each
/// writes a whole file and the last rename wins.
Result<void> write_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace quorle
