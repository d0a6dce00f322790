// The popup's key bindings.
#include "keys.hpp"

namespace quorle {
namespace {

using vorntk_x11::KeyKind;

// Control with a character: readline's and dmenu's bindings, whatever the layout's case.
Command control_command(char32_t c) {
    // Letters are listed in both cases because Shift or Caps Lock can deliver a capital: Ctrl+W
    // may come as U'W'. A binding added in one case alone would stop working then.
    switch (c) {
        case U'a':
        case U'A':
            return Command::Start;
        case U'e':
        case U'E':
            return Command::End;
        case U'b':
        case U'B':
            return Command::Left;
        case U'f':
        case U'F':
            return Command::Right;
        case U'h':
        case U'H':
            return Command::EraseBefore;
        case U'd':
        case U'D':
            return Command::EraseAfter;
        case U'u':
        case U'U':
            return Command::EraseToStart;
        case U'k':
        case U'K':
            return Command::EraseToEnd;
        case U'w':
        case U'W':
            return Command::EraseWord;
        case U'n':
        case U'N':
            return Command::Down;
        case U'p':
        case U'P':
            return Command::Up;
        // In ASCII, Control turns J into line feed and M into carriage return, so both act as
        // Enter.
        case U'j':
        case U'J':
        case U'm':
        case U'M':
            return Command::Accept;
        case U'i':
        case U'I':
            return Command::Complete;
        case U'c':
        case U'C':
        case U'g':
        case U'G':
        // Control with `[` is the ASCII escape character, so it closes as the Escape key does.
        case U'[':
            return Command::Dismiss;
        // None rather than Type, so that an unbound Ctrl+X does not put an "x" into the query.
        default:
            return Command::None;
    }
}

}  // namespace

// Shift matters only for Return, and Control only for Backspace, Left, Right, Space and
// characters; Ctrl+Home is therefore plain Home.
Command command_of(const vorntk_x11::KeyEvent& event) {
    const bool ctrl = event.modifiers.ctrl;
    switch (event.key.kind) {
        case KeyKind::Escape:
            return Command::Dismiss;
        case KeyKind::Return:
            return event.modifiers.shift ? Command::AcceptTyped : Command::Accept;
        case KeyKind::Tab:
            return Command::Complete;
        case KeyKind::Backspace:
            return ctrl ? Command::EraseWord : Command::EraseBefore;
        case KeyKind::Delete:
            return Command::EraseAfter;
        case KeyKind::Home:
            return Command::Start;
        case KeyKind::End:
            return Command::End;
        case KeyKind::Left:
            return ctrl ? Command::WordLeft : Command::Left;
        case KeyKind::Right:
            return ctrl ? Command::WordRight : Command::Right;
        case KeyKind::Up:
            return Command::Up;
        case KeyKind::Down:
            return Command::Down;
        case KeyKind::PageUp:
            return Command::PageUp;
        case KeyKind::PageDown:
            return Command::PageDown;
        case KeyKind::Space:
            return ctrl ? Command::None : Command::Type;
        case KeyKind::Char:
            // Alt+1 gives Type here, so a caller with Alt chords of its own has to try those
            // before asking for the command.
            return ctrl ? control_command(event.key.character) : Command::Type;
        default:  // Insert, F1 to F12, Unknown
            return Command::None;
    }
}

// AcceptTyped falls to the default because it takes the query whatever matches. A new command that
// depends on the entries must be added here, since anything unnamed counts as independent of them.
bool needs_list(Command command) {
    switch (command) {
        case Command::Accept:
        case Command::Complete:
        case Command::Up:
        case Command::Down:
        case Command::PageUp:
        case Command::PageDown:
            return true;
        default:
            return false;
    }
}

}  // namespace quorle
