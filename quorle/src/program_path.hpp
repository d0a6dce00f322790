// Finding programs the way the shell does: a name with a slash is a path of its own, any other
// name is looked up in the directories of a PATH value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorle {

/// Whether `path` is something we may execute: it exists (links followed), is not a directory,
/// and we have execute permission on it.
bool is_executable(const std::string& path);

/// Where the program `name` is: `name` itself when it holds a slash and is executable; otherwise
/// the first directory of `path_value` (colon-separated; empty pieces are skipped) holding an
/// executable of that name, joined with it. Nothing when there is none or `name` is empty.
std::optional<std::string> find_program(std::string_view name, std::string_view path_value);

/// `find_program` over this process's PATH (nothing found when PATH is unset).
std::optional<std::string> find_program(std::string_view name);

}  // namespace quorle
