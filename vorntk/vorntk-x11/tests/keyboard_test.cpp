// The fixed keycode table: every keycode from 0 to 255 against an independent description of
// the US layout, and the case rules for shift and caps lock.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vorntk_x11/keyboard.hpp"

namespace vorntk_x11 {
namespace {

Modifiers mods(bool shift, bool caps) {
    Modifiers m;
    m.shift = shift;
    m.caps_lock = caps;
    return m;
}

// Expected results by keycode: `chars` holds the plain and the shifted character, `named` the keys
// without one. A keycode found in neither map is expected to come back as unknown.
struct Layout {
    std::map<int, std::pair<char, char>> chars;
    std::map<int, KeyKind> named;
};

// Rows of the US keyboard as a typist reads them, laid onto their evdev keycodes.
Layout us_layout() {
    Layout l;
    // Gives consecutive keycodes to the characters, starting at `first`: row 24 puts q on 24 and ]
    // on 35. The index runs over `plain`, so `shifted` must be at least as long.
    auto row = [&](int first, const std::string& plain, const std::string& shifted) {
        for (std::size_t i = 0; i < plain.size(); ++i) {
            l.chars[first + static_cast<int>(i)] = {plain[i], shifted[i]};
        }
    };
    row(10, "1234567890-=", "!@#$%^&*()_+");
    row(24, "qwertyuiop[]", "QWERTYUIOP{}");
    row(38, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    // Starts at 51, not 50: keycode 50 lies between the rows and stays out of both maps, so it is
    // expected as unknown.
    row(51, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    // This assignment replaces the whole map, so it must come before the loop that adds F1 to F10.
    // F11 and F12 are listed here because their keycodes, 95 and 96, do not follow on from F10 at
    // 76.
    l.named = {{9, KeyKind::Escape},   {22, KeyKind::Backspace}, {23, KeyKind::Tab},
               {36, KeyKind::Return},  {65, KeyKind::Space},     {95, KeyKind::F11},
               {96, KeyKind::F12},     {110, KeyKind::Home},     {111, KeyKind::Up},
               {112, KeyKind::PageUp}, {113, KeyKind::Left},     {114, KeyKind::Right},
               {115, KeyKind::End},    {116, KeyKind::Down},     {117, KeyKind::PageDown},
               {118, KeyKind::Insert}, {119, KeyKind::Delete}};
    for (int f = 0; f < 10; ++f) {
        // Relies on F1 to F10 being consecutive enumerators, as their keycodes 67 to 76 are.
        l.named[67 + f] = static_cast<KeyKind>(static_cast<int>(KeyKind::F1) + f);
    }
    return l;
}

char expected_char(char plain, char shifted, const Modifiers& m) {
    const bool letter = plain >= 'a' && plain <= 'z';
    // For letters caps lock inverts shift, so both together give the plain character again: a with
    // shift and caps stays a. Other keys ignore caps lock: 1 with both gives !.
    const bool upper = letter ? (m.shift != m.caps_lock) : m.shift;
    return upper ? shifted : plain;
}

TEST(KeyFromKeycode, WholeTableUnderEveryShiftAndCapsState) {
    const Layout layout = us_layout();
    for (bool shift : {false, true}) {
        for (bool caps : {false, true}) {
            const Modifiers m = mods(shift, caps);
            for (int code = 0; code <= 255; ++code) {
                const auto keycode = static_cast<std::uint8_t>(code);
                const Key got = key_from_keycode(keycode, m);
                // Unknown, carrying its keycode, is the default that the lookups below replace.
                // `chars` is searched first, so a keycode entered in both maps would be expected
                // as a character.
                Key want = Key::unknown(keycode);
                if (auto c = layout.chars.find(code); c != layout.chars.end()) {
                    want = Key::from_char(
                        static_cast<char32_t>(expected_char(c->second.first, c->second.second, m)));
                } else if (auto n = layout.named.find(code); n != layout.named.end()) {
                    want = Key::named(n->second);
                }
                EXPECT_EQ(got, want)
                    << "keycode " << code << " shift " << shift << " caps " << caps;
            }
        }
    }
}

// Expected keys are written out by hand here, so these rows do not depend on us_layout() or
// expected_char() being right.
struct CaseRow {
    std::uint8_t keycode;
    bool shift;
    bool caps;
    Key expected;
};

// The keycode is widened to int because a stream would print a std::uint8_t as a character.
void PrintTo(const CaseRow& row, std::ostream* os) {
    *os << "keycode " << int{row.keycode} << " shift " << row.shift << " caps " << row.caps;
}

class KeyCaseRules : public ::testing::TestWithParam<CaseRow> {};

TEST_P(KeyCaseRules, Translates) {
    const CaseRow& row = GetParam();
    EXPECT_EQ(key_from_keycode(row.keycode, mods(row.shift, row.caps)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, KeyCaseRules,
                         ::testing::Values(CaseRow{38, false, false, Key::from_char(U'a')},
                                           CaseRow{38, true, false, Key::from_char(U'A')},
                                           CaseRow{38, false, true, Key::from_char(U'A')},
                                           CaseRow{38, true, true, Key::from_char(U'a')},
                                           CaseRow{10, false, true, Key::from_char(U'1')},
                                           CaseRow{10, true, false, Key::from_char(U'!')},
                                           CaseRow{10, true, true, Key::from_char(U'!')},
                                           CaseRow{48, true, false, Key::from_char(U'"')},
                                           CaseRow{65, true, true, Key::named(KeyKind::Space)},
                                           CaseRow{37, false, false, Key::unknown(37)},
                                           CaseRow{50, true, false, Key::unknown(50)},
                                           CaseRow{0, false, false, Key::unknown(0)}));

TEST(KeyFromKeycode, OtherModifiersDoNotMatter) {
    for (int code = 0; code <= 255; ++code) {
        const auto keycode = static_cast<std::uint8_t>(code);
        // Shift is held on both sides of the comparison, since it does change the result; only the
        // four flags set below differ.
        Modifiers noisy = mods(true, false);
        noisy.ctrl = noisy.alt = noisy.super_key = noisy.num_lock = true;
        EXPECT_EQ(key_from_keycode(keycode, noisy), key_from_keycode(keycode, mods(true, false)))
            << "keycode " << code;
    }
}

TEST(KeyFromKeycode, NoCharIsABlank) {
    for (int code = 0; code <= 255; ++code) {
        for (bool shift : {false, true}) {
            const Key k = key_from_keycode(static_cast<std::uint8_t>(code), mods(shift, false));
            if (k.kind == KeyKind::Char) {
                // Space must arrive as KeyKind::Space, so a Char key holding a blank would give
                // the same key a second form that compares unequal to the first.
                EXPECT_NE(k.character, U' ');
            }
        }
    }
}

}  // namespace
}  // namespace vorntk_x11
