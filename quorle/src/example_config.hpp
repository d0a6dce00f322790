// The example configuration file (dist/config.example.ini), built into the program so that
// `quorle --print-config` gives a file to start from wherever quorle was installed.
#pragma once

#include <string_view>

namespace quorle::config {

/// The example configuration file's text, byte for byte.
std::string_view example_text();

}  // namespace quorle::config
