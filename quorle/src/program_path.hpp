// Finding programs the way the shell does: a name with a slash is a path of its own, any other
// name is looked up in the directories of a PATH value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quorle {

/// Whether `path` is something we may execute: it exists (links followed), is not a directory,
/// and we have execute permission on it.
bool is_executable(const std::string& path);

/// Where the program `name` is: `name` itself when it holds a slash and is executable; otherwise
/// the first directory of `path_value` (colon-separated; empty pieces are skipped) holding an
/// executable of that name, joined with it. When there is none, the system error starting it
/// would meet: EACCES when something of that name was found but may not be executed (a
/// directory counts), else ENOENT (also for an empty name).
Result<std::string> locate_program(std::string_view name, std::string_view path_value);

/// `locate_program` over this process's PATH (nothing found when PATH is unset).
Result<std::string> locate_program(std::string_view name);

/// `locate_program`'s path, or nothing.
std::optional<std::string> find_program(std::string_view name, std::string_view path_value);

/// `find_program` over this process's PATH.
std::optional<std::string> find_program(std::string_view name);

}  // namespace quorle
