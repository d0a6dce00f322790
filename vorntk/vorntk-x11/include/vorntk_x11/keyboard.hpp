// Key translation: a fixed US-layout table of standard PC keycodes, which never consults the
// server's keyboard mapping, and the choice between it and the server's map (ServerKeymap).
#pragma once

#include <cstdint>

#include "vorntk_x11/input.hpp"

namespace vorntk_x11 {

/// Where the characters that keys type come from.
enum class KeyboardLayout : std::uint8_t {
    Us,      ///< the fixed table of key_from_keycode, whatever the server's map says
    Server,  ///< the server's current keyboard map, with each key's modifiers and group
             ///< (ServerKeymap)
};

/// The key an X keycode stands for. Letters are upper case when exactly one of shift and caps
/// lock is on; digits and punctuation follow shift only. Keycodes outside the table give
/// Unknown carrying the keycode. ctrl, alt, super_key and num_lock do not matter.
Key key_from_keycode(std::uint8_t keycode, const Modifiers& modifiers);

}  // namespace vorntk_x11
