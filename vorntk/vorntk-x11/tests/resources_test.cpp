// Xft.dpi from resource database texts, and from the RESOURCE_MANAGER property of a real server.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vorntk_x11/resources.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

// Checks the Xft.dpi lookup in two stages. The table feeds resource database texts straight to
// parse_xft_dpi, and the fixture test stores a database on the root window through `client` and
// reads it through `conn` with xft_dpi. In both, an absent optional means that no usable value is
// set.
struct DpiCase {
    std::string database;
    std::optional<double> dpi;
};

class ParseXftDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(ParseXftDpi, ReadsTheResource) {
    EXPECT_EQ(parse_xft_dpi(GetParam().database), GetParam().dpi) << GetParam().database;
}

// Blanks around the value and a missing final newline do not matter, while text, zero and negative
// numbers count as not set. When the resource occurs twice the last one wins: 96 followed by 192
// gives 192.
INSTANTIATE_TEST_SUITE_P(
    Databases, ParseXftDpi,
    ::testing::Values(DpiCase{"", std::nullopt}, DpiCase{"Xft.dpi:\t192\n", 192.0},
                      DpiCase{"Xft.antialias:\t1\nXft.dpi:  144.5  \nXft.hinting:\t1\n", 144.5},
                      DpiCase{"Xft.dpi:96", 96.0},
                      // Another resource whose name merely contains it.
                      DpiCase{"Xft.dpiscale:\t2\n*.dpi:\t120\n", std::nullopt},
                      DpiCase{"Xft.dpi:\tbig\n", std::nullopt},
                      DpiCase{"Xft.dpi:\t0\n", std::nullopt},
                      DpiCase{"Xft.dpi:\t-96\n", std::nullopt},
                      DpiCase{"Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0}));

using ResourcesTest = X11Test;

TEST_F(ResourcesTest, ReadsTheRootWindowsDatabase) {
    const std::string database = "Xcursor.size:\t24\nXft.dpi:\t192\n";
    xcb_change_property(client->raw(), XCB_PROP_MODE_REPLACE, client->root(),
                        XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(database.size()), database.data());
    client->sync();
    // The outer result tells whether the property could be read, the inner optional whether it
    // held the resource.
    const auto set = xft_dpi(*conn);
    ASSERT_TRUE(set.has_value()) << set.error().message();
    EXPECT_EQ(*set, std::optional<double>(192.0));

    // Deleting the property shows that a missing database is a success without a value, not an
    // error. It also leaves no DPI behind on the server.
    xcb_delete_property(client->raw(), client->root(), XCB_ATOM_RESOURCE_MANAGER);
    client->sync();
    const auto unset = xft_dpi(*conn);
    ASSERT_TRUE(unset.has_value()) << unset.error().message();
    EXPECT_EQ(*unset, std::optional<double>());
}

}  // namespace
}  // namespace vorntk_x11
