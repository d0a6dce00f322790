// What quorlectl and the launcher daemon agree on: where the control socket lives and the
// request each subcommand sends.
#pragma once

#include <filesystem>
#include <string>

#include "args.hpp"

namespace quorlectl {

/// The control socket: "quorle.sock" in "XDG_RUNTIME_DIR" when that is set and valid UTF-8,
/// else in "/tmp". An empty XDG_RUNTIME_DIR gives the relative path "quorle.sock". Computed
/// afresh at every call.
std::filesystem::path socket_path();

/// The request line for `command`: compact JSON with members in key order, then a newline,
/// e.g. {"args":{"mode":"drun","source":null},"command":"show"}.
std::string request_line(const ControlCommand& command);

}  // namespace quorlectl
