// The fixed US-layout keycode table of a standard PC keyboard (evdev keycodes).
// Character rows hold the unshifted and shifted character of each key.
#include "vorntk_x11/keyboard.hpp"

#include <array>
#include <optional>

namespace vorntk_x11 {
namespace {

struct CharKey {
    std::uint8_t keycode;
    char plain;
    char shifted;
};

// Digits and punctuation (shift only) and letters (shift xor caps lock), by keycode.
constexpr auto kCharKeys = std::to_array<CharKey>({
    {10, '1', '!'}, {11, '2', '@'},  {12, '3', '#'}, {13, '4', '$'}, {14, '5', '%'},
    {15, '6', '^'}, {16, '7', '&'},  {17, '8', '*'}, {18, '9', '('}, {19, '0', ')'},
    {20, '-', '_'}, {21, '=', '+'},  {24, 'q', 'Q'}, {25, 'w', 'W'}, {26, 'e', 'E'},
    {27, 'r', 'R'}, {28, 't', 'T'},  {29, 'y', 'Y'}, {30, 'u', 'U'}, {31, 'i', 'I'},
    {32, 'o', 'O'}, {33, 'p', 'P'},  {34, '[', '{'}, {35, ']', '}'}, {38, 'a', 'A'},
    {39, 's', 'S'}, {40, 'd', 'D'},  {41, 'f', 'F'}, {42, 'g', 'G'}, {43, 'h', 'H'},
    {44, 'j', 'J'}, {45, 'k', 'K'},  {46, 'l', 'L'}, {47, ';', ':'}, {48, '\'', '"'},
    {49, '`', '~'}, {51, '\\', '|'}, {52, 'z', 'Z'}, {53, 'x', 'X'}, {54, 'c', 'C'},
    {55, 'v', 'V'}, {56, 'b', 'B'},  {57, 'n', 'N'}, {58, 'm', 'M'}, {59, ',', '<'},
    {60, '.', '>'}, {61, '/', '?'},
});

struct NamedKey {
    std::uint8_t keycode;
    KeyKind kind;
};

// Modifiers play no part in this table, so Shift with Tab is still Tab. A keycode listed neither
// here nor in kCharKeys comes out of key_from_keycode as unknown.
constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {9, KeyKind::Escape},     {22, KeyKind::Backspace}, {23, KeyKind::Tab},
    {36, KeyKind::Return},    {65, KeyKind::Space},     {67, KeyKind::F1},
    {68, KeyKind::F2},        {69, KeyKind::F3},        {70, KeyKind::F4},
    {71, KeyKind::F5},        {72, KeyKind::F6},        {73, KeyKind::F7},
    {74, KeyKind::F8},        {75, KeyKind::F9},        {76, KeyKind::F10},
    {95, KeyKind::F11},       {96, KeyKind::F12},       {110, KeyKind::Home},
    {111, KeyKind::Up},       {112, KeyKind::PageUp},   {113, KeyKind::Left},
    {114, KeyKind::Right},    {115, KeyKind::End},      {116, KeyKind::Down},
    {117, KeyKind::PageDown}, {118, KeyKind::Insert},   {119, KeyKind::Delete},
});

// Testing lower case is enough because it is given the plain column, which holds letters in lower
// case.
bool is_letter(char c) {
    return c >= 'a' && c <= 'z';
}

std::optional<Key> char_key(std::uint8_t keycode, const Modifiers& m) {
    for (const CharKey& k : kCharKeys) {
        if (k.keycode != keycode) continue;
        // Caps lock acts on letters only, and shift undoes it. On keycode 38, caps lock alone
        // gives 'A' and caps lock with shift gives 'a'; on keycode 10, caps lock alone still gives
        // '1' and shift gives '!'.
        const bool upper = is_letter(k.plain) ? (m.shift != m.caps_lock) : m.shift;
        return Key::from_char(static_cast<char32_t>(upper ? k.shifted : k.plain));
    }
    return std::nullopt;
}

std::optional<Key> named_key(std::uint8_t keycode) {
    for (const NamedKey& k : kNamedKeys) {
        if (k.keycode == keycode) return Key::named(k.kind);
    }
    return std::nullopt;
}

}  // namespace

// The two tables share no keycode, so the order of the lookups does not affect the result; a
// keycode added to both would resolve to its character. Control and alt do not change the key:
// Ctrl with keycode 54 is still 'c'. An unlisted keycode, such as 37, is kept inside the unknown
// key.
Key key_from_keycode(std::uint8_t keycode, const Modifiers& modifiers) {
    if (auto k = char_key(keycode, modifiers)) return *k;
    if (auto k = named_key(keycode)) return *k;
    return Key::unknown(keycode);
}

}  // namespace vorntk_x11
