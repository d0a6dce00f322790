// The input records: modifier bits, X button numbers and the Event builders.
#include <gtest/gtest.h>

#include "vorntk_x11/input.hpp"

namespace vorntk_x11 {
namespace {

// `state` is the raw X11 mask and `expected` the flags it should decode to; the raw number stays
// the input so that the bit positions themselves are under test.
struct StateRow {
    std::uint16_t state;
    Modifiers expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StateRow; failing rows then show their mask instead of raw bytes.
void PrintTo(const StateRow& row, std::ostream* os) {
    *os << "state " << row.state;
}

class ModifiersFromState : public ::testing::TestWithParam<StateRow> {};

TEST_P(ModifiersFromState, ReadsTheMask) {
    EXPECT_EQ(Modifiers::from_state(GetParam().state), GetParam().expected);
}

// Modifiers is filled by position, so the order of its fields matters here: mask 2 sets the fifth
// flag and mask 64 the fourth. The last row, 0x5F = 64 + 16 + 8 + 4 + 2 + 1, sets all six at once.
INSTANTIATE_TEST_SUITE_P(
    Bits, ModifiersFromState,
    ::testing::Values(StateRow{0, Modifiers{}},
                      StateRow{1, Modifiers{true, false, false, false, false, false}},
                      StateRow{2, Modifiers{false, false, false, false, true, false}},
                      StateRow{4, Modifiers{false, true, false, false, false, false}},
                      StateRow{8, Modifiers{false, false, true, false, false, false}},
                      StateRow{16, Modifiers{false, false, false, false, false, true}},
                      StateRow{64, Modifiers{false, false, false, true, false, false}},
                      // Mod3, Mod5 and button bits are not modifiers of ours.
                      StateRow{32 | 128 | 256 | 0x1000, Modifiers{}},
                      StateRow{0x5F, Modifiers{true, true, true, true, true, true}}));

TEST(MouseButton, FromX11CoversEveryNumber) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b <= 255; ++b) {
        const MouseButton got = MouseButton::from_x11(static_cast<std::uint8_t>(b));
        if (b >= 1 && b <= 9) {
            // Ties the order of the enumerators to the X numbers: button 1 must give value 0 and
            // button 9 value 8.
            EXPECT_EQ(static_cast<int>(got.kind), b - 1);
            EXPECT_EQ(got.number, 0);
        } else {
            EXPECT_EQ(got.kind, MouseButtonKind::Other);
            EXPECT_EQ(got.number, b);
        }
    }
    EXPECT_EQ(MouseButton::from_x11(8).kind, MouseButtonKind::Back);
    EXPECT_EQ(MouseButton::from_x11(9).kind, MouseButtonKind::Forward);
}

TEST(Event, BuildersKeepOtherPayloadsEmpty) {
    const Event resize = Event::resize(640, 480);
    EXPECT_EQ(resize.kind, EventKind::Resize);
    EXPECT_EQ(resize.width, 640U);
    EXPECT_EQ(resize.height, 480U);
    EXPECT_EQ(resize.key, KeyEvent{});
    EXPECT_EQ(resize.mouse, MouseEvent{});

    const Event enter = Event::mouse_enter(-3, 7);
    EXPECT_EQ(enter.kind, EventKind::MouseEnter);
    EXPECT_EQ(enter.x, -3);
    EXPECT_EQ(enter.y, 7);
    // Differs from `enter` in y alone, so equality has to look at the coordinates.
    EXPECT_NE(enter, Event::mouse_enter(-3, 8));

    EXPECT_NE(Event::of(EventKind::FocusIn), Event::of(EventKind::FocusOut));
    const MouseEvent m{1, 2, MouseButton::from_x11(1), Modifiers{}};
    // Both events carry the same payload; only the kind can tell them apart.
    EXPECT_NE(Event::button_press(m), Event::button_release(m));
    EXPECT_EQ(Event::button_press(m).mouse, m);
}

TEST(Key, EqualityComparesPayload) {
    EXPECT_EQ(Key::from_char(U'a'), Key::from_char(U'a'));
    EXPECT_NE(Key::from_char(U'a'), Key::from_char(U'A'));
    EXPECT_NE(Key::unknown(37), Key::unknown(50));
    // The space bar has one form, the named key, which does not equal the blank character.
    EXPECT_NE(Key::named(KeyKind::Space), Key::from_char(U' '));
}

}  // namespace
}  // namespace vorntk_x11
