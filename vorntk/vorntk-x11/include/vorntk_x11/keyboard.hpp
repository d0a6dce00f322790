// Key translation: a fixed US-layout table of standard PC keycodes.
// The server's keyboard mapping is never consulted.
#pragma once

#include <cstdint>

#include "vorntk_x11/input.hpp"

namespace vorntk_x11 {

/// The key an X keycode stands for. Letters are upper case when exactly one of shift and caps
/// lock is on; digits and punctuation follow shift only. Keycodes outside the table give
/// Unknown carrying the keycode. ctrl, alt, super_key and num_lock do not matter.
Key key_from_keycode(std::uint8_t keycode, const Modifiers& modifiers);

}  // namespace vorntk_x11
