// What the fuzz targets share: a property check that stops the run with a message (libFuzzer
// then keeps the input as a crash), and the input's bytes as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorle_fuzz {

/// Aborts with `what` and the source line when `holds` is false.
inline void check(bool holds, const char* what, int line = __builtin_LINE()) {
    if (holds) return;
    std::fprintf(stderr, "property violated (line %d): %s\n", line, what);
    std::abort();
}

/// The fuzzer's input as bytes of text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// An optional text as the JSON forms write it: the text, or null when absent.
inline nlohmann::json or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace quorle_fuzz
