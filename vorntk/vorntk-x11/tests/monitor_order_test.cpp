// Ordering of detected monitors, decoding of output names and the monitor holding a point, on
// prepared data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vorntk_x11/monitor.hpp"

namespace vorntk_x11 {
namespace {

// Checks sort_monitors, decode_output_name and monitor_at without an X server. The first two run
// over value-parameterised tables, whose rows pair an input with the expected result. mon fills in
// a fixed size and y, so a row varies just the name, x and the primary flag, and names reduces the
// sorted list to something a row can spell out. The point lookup walks its own table of points
// over one fixed list of monitors.
Monitor mon(std::string name, std::int32_t x, bool primary) {
    return Monitor{std::move(name), x, 0, 1920, 1080, 500, 300, primary};
}

std::vector<std::string> names(const std::vector<Monitor>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.name);
    return out;
}

struct OrderRow {
    const char* label;
    std::vector<Monitor> input;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the row type.
void PrintTo(const OrderRow& row, std::ostream* os) {
    *os << row.label;
}

class MonitorOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(MonitorOrder, PrimaryFirstThenLeftToRightStable) {
    // The parameter is const and sort_monitors works in place, hence the copy.
    std::vector<Monitor> ms = GetParam().input;
    sort_monitors(ms);
    EXPECT_EQ(names(ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MonitorOrder,
    ::testing::Values(
        OrderRow{"right_primary", {mon("L", 0, false), mon("R", 1920, true)}, {"R", "L"}},
        OrderRow{"no_primary", {mon("R", 1920, false), mon("L", 0, false)}, {"L", "R"}},
        OrderRow{"negative_x",
                 {mon("A", 0, false), mon("B", -1280, false), mon("C", 1920, false)},
                 {"B", "A", "C"}},
        OrderRow{"equal_x_keeps_output_order",
                 {mon("first", 0, false), mon("second", 0, false), mon("left", -10, false),
                  mon("third", 0, false)},
                 {"left", "first", "second", "third"}},
        OrderRow{"primary_beats_smaller_x",
                 {mon("far_left", -3000, false), mon("p", 5000, true), mon("mid", 0, false)},
                 {"p", "far_left", "mid"}},
        OrderRow{"empty", {}, {}}),
    [](const auto& row) { return std::string(row.param.label); });

struct NameRow {
    std::vector<std::uint8_t> bytes;
    std::string expected;
};

void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.bytes.size() << " bytes";
}

class OutputName : public ::testing::TestWithParam<NameRow> {};

TEST_P(OutputName, DecodesWithReplacement) {
    const auto& bytes = GetParam().bytes;
    EXPECT_EQ(decode_output_name(bytes.data(), bytes.size()), GetParam().expected);
}

// Some expected strings are split in two because a hex escape takes every hex digit that follows
// it: "\xBDb" would be read as one escape, not as the byte BD and the letter b. Invalid input
// gives one replacement for each rejected byte, so C0 AF gives two and ED A0 80 three, while a
// sequence that is merely cut short gives one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, OutputName,
    ::testing::Values(NameRow{{'H', 'D', 'M', 'I', '-', '1'}, "HDMI-1"}, NameRow{{}, ""},
                      NameRow{{0xC3, 0xA9}, "\xC3\xA9"},
                      NameRow{{'a', 0xFF, 'b'},
                              "a\xEF\xBF\xBD"
                              "b"},
                      // A truncated three-byte sequence is one replacement character.
                      NameRow{{0xE2, 0x82, 'x'},
                              "\xEF\xBF\xBD"
                              "x"},
                      NameRow{{0xE2, 0x82}, "\xEF\xBF\xBD"},
                      // Overlong encodings and surrogates are invalid.
                      NameRow{{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      NameRow{{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      NameRow{{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"}));

// Edges belong to the monitor they start; a point on no monitor has none; of overlapping
// monitors the first in the list holds the point.
TEST(MonitorAt, TheFirstMonitorHoldingThePoint) {
    // A covers x 0 to 99, B 100 to 199 and D -100 to -1, all with y 0 to 49. C lies wholly inside
    // B, so it can win no point as long as B comes first.
    const std::vector<Monitor> ms = {{"A", 0, 0, 100, 50, 0, 0, false},
                                     {"B", 100, 0, 100, 50, 0, 0, true},
                                     {"C", 150, 20, 10, 10, 0, 0, false},
                                     {"D", -100, 0, 100, 50, 0, 0, false}};
    struct Case {
        std::int32_t x, y;
        const char* name;  ///< null: none
    };
    // The right and bottom edges are exclusive: x 99 is still in A, x 100 is already in B, and y
    // 50 is below them all. The point 155,25 lies in both B and C and goes to B.
    for (const Case c : {Case{0, 0, "A"}, Case{99, 49, "A"}, Case{100, 0, "B"}, Case{155, 25, "B"},
                         Case{199, 49, "B"}, Case{200, 0, nullptr}, Case{50, 50, nullptr},
                         Case{-1, 10, "D"}, Case{-101, 10, nullptr}}) {
        const auto found = monitor_at(ms, c.x, c.y);
        const std::optional<std::string> name =
            found ? std::optional<std::string>(found->name) : std::nullopt;
        EXPECT_EQ(name, c.name != nullptr ? std::optional<std::string>(c.name) : std::nullopt)
            << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace vorntk_x11
