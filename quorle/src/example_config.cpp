// The example configuration file, embedded at build time (cmake/EmbedText.cmake).
#include "example_config.hpp"

#include "example_config_text.hpp"

namespace quorle::config {

std::string_view example_text() {
    return embedded::example_config;
}

}  // namespace quorle::config
