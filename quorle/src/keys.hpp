// The popup's key bindings: which key, with which modifiers, does what. The editing keys of
// readline and dmenu sit beside the plain ones, so that hands used to either work unchanged;
// the popup's state carries the commands out.
#pragma once

#include <cstdint>

#include "vorntk_x11/input.hpp"

namespace quorle {

/// What a key press asks the popup to do.
enum class Command : std::uint8_t {
    None,          ///< nothing (an unbound key, or Control with a character that is not bound)
    Type,          ///< insert the key's character (Space: a blank)
    Dismiss,       ///< close without a choice: Escape, Ctrl+C, Ctrl+G, Ctrl+[
    Accept,        ///< choose the highlighted entry (or the query when nothing matches): Enter
    AcceptTyped,   ///< choose the query as typed, whatever matches: Shift+Enter
    Complete,      ///< the query becomes the highlighted entry's text: Tab
    EraseBefore,   ///< Backspace, Ctrl+H
    EraseAfter,    ///< Delete, Ctrl+D
    EraseToStart,  ///< Ctrl+U
    EraseToEnd,    ///< Ctrl+K
    EraseWord,     ///< the word before the cursor: Ctrl+W, Ctrl+Backspace
    Start,         ///< Home, Ctrl+A
    End,           ///< End, Ctrl+E
    Left,          ///< Left, Ctrl+B
    Right,         ///< Right, Ctrl+F
    WordLeft,      ///< Ctrl+Left
    WordRight,     ///< Ctrl+Right
    Up,            ///< Up, Ctrl+P
    Down,          ///< Down, Ctrl+N
    PageUp,
    PageDown,
};

/// The command of one key press. Control with a letter (or `[`) is bound as readline and dmenu
/// bind it (Ctrl+J and Ctrl+M are Enter, Ctrl+I is Tab); Control with any other character types
/// nothing. Alt and Super are not consulted.
Command command_of(const vorntk_x11::KeyEvent& event);

/// Whether `command` means nothing without the list (choosing, moving the highlight,
/// completing).
bool needs_list(Command command);

}  // namespace quorle
