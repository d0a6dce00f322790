// Icons in the popup's rows, drawn by the real quorle program on a private X server and read back
// pixel by pixel: a PNG from a theme (its double-size directory at scale 2, not the small bitmap
// enlarged), an SVG rendered at the size drawn, the fallback icon, and names that stay aligned
// whatever the icon; the theme most installs have when nothing names one; then every
// application of the real desktop files whose icon the installed themes hold.
#include <gtest/gtest.h>

#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb_client.hpp>

#include "popup_support.hpp"
#include "vorntk_render/surface.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::TempDir;
using quorle_testing::wait_until;
using quorle_testing::write_file;

constexpr std::uint32_t red = 0xff0000;
constexpr std::uint32_t green = 0x00ff00;
constexpr std::uint32_t blue = 0x0000ff;
constexpr std::uint32_t background = 0x1e1e2e;
constexpr std::uint32_t highlight = 0x45475a;

// A PNG of `side` pixels, its columns left of `split` in `left` and the rest in `right`.
void write_png(const std::filesystem::path& path, int side, int split, std::uint32_t left,
               std::uint32_t right) {
    std::filesystem::create_directories(path.parent_path());
    auto surface = vorntk_render::Surface::create(static_cast<std::uint32_t>(side),
                                                  static_cast<std::uint32_t>(side));
    ASSERT_TRUE(surface);
    {
        auto context = surface->context();
        ASSERT_TRUE(context);
        const auto fill = [&](std::uint32_t rgb, int x, int width) {
            cairo_set_source_rgb(context->get(), (rgb >> 16) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                 (rgb & 0xff) / 255.0);
            cairo_rectangle(context->get(), x, 0, width, side);
            cairo_fill(context->get());
        };
        fill(left, 0, split);
        fill(right, split, side - split);
    }
    ASSERT_EQ(cairo_surface_write_to_png(surface->raw(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

// The XSETTINGS property's bytes with one string setting, least significant byte first.
std::string xsettings_bytes(const std::string& name, const std::string& value) {
    std::string out;
    const auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    };
    const auto padded = [&](const std::string& text) {
        out += text;
        out.append((4 - text.size() % 4) % 4, '\0');
    };
    out += "\0\0\0\0"s;
    u32(0);            // serial
    u32(1);            // one setting
    out.push_back(1);  // a string
    out.push_back(0);
    out.push_back(static_cast<char>(name.size() & 0xff));
    out.push_back(static_cast<char>(name.size() >> 8));
    padded(name);
    u32(0);
    u32(static_cast<std::uint32_t>(value.size()));
    padded(value);
    return out;
}

class IconsDrawn : public quorle_testing::XvfbClientTest {
  protected:
    // Starts `quorle -m MODE` over `input` with `config` and the environment `env` adds to the
    // test's own (its home, data, cache and configuration directories).
    Process start(const std::string& mode, const std::string& input, const std::string& config,
                  std::map<std::string, std::string> env = {}) {
        write_file(dir_ / "config.ini", config);
        env.insert({{"DISPLAY", display()},
                    {"NO_COLOR", "1"},
                    {"QUORLE_LOG", "debug"},
                    {"HOME", (dir_ / "home").string()},
                    {"XDG_DATA_DIRS", (dir_ / "share").string()},
                    {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "config").string()}});
        auto process =
            Process::spawn(ProcessOptions{.argv = {quorle::testing::quorle_program(), "-m", mode,
                                                   "-c", (dir_ / "config.ini").string()},
                                          .env = std::move(env),
                                          .stdin_data = input});
        EXPECT_TRUE(process) << process.error();
        return std::move(*process);
    }

    // The popup's window image once `ready` holds for it.
    quorle_testing::Image frame_when(
        const std::function<bool(const quorle_testing::Image&)>& ready) const {
        return quorle::testing::popup_frame_when(*x_, ready);
    }

    // Takes the XSETTINGS selection with a window announcing `theme` as the icon theme.
    void announce_icon_theme(const std::string& theme) {
        xcb_connection_t* c = x_->raw();
        const auto atom = [&](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr);
            const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            free(reply);
            return value;
        };
        const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
        const xcb_window_t manager = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, x_->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string bytes = xsettings_bytes("Net/IconThemeName", theme);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, manager, settings, settings, 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.data());
        xcb_set_selection_owner(c, manager, atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
        x_->sync();
    }

    // A theme whose square icon is red at 24 pixels and, in its double-scale directory, green
    // and blue halves at 48.
    void write_theme() {
        write_file(dir_ / "share/icons/quorletest/index.theme",
                   "[Icon Theme]\nName=quorletest\nInherits=hicolor\n"
                   "Directories=24x24/apps,24x24@2x/apps\n"
                   "[24x24/apps]\nSize=24\nType=Fixed\n"
                   "[24x24@2x/apps]\nSize=24\nScale=2\nType=Fixed\n");
        write_png(dir_ / "share/icons/quorletest/24x24/apps/square.png", 24, 24, red, red);
        write_png(dir_ / "share/icons/quorletest/24x24@2x/apps/square.png", 48, 24, green, blue);
        write_file(dir_ / "two.svg",
                   "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' "
                   "viewBox='0 0 10 10'><rect width='5' height='10' fill='#ff0000'/>"
                   "<rect x='5' width='5' height='10' fill='#0000ff'/></svg>");
        write_png(dir_ / "fallback.png", 24, 24, green, green);
    }

    TempDir dir_;
};

struct ScaleCase {
    int scale;
    bool fallback;   ///< [popup] fallback_icon set (a 24-pixel PNG, drawn at scale 1 only)
    bool announced;  ///< the theme named by XSETTINGS rather than the configuration
};

TEST_F(IconsDrawn, AtTheRightPlaceAndSizeAndSharpAtScaleTwoWithNamesAligned) {
    write_theme();
    const std::string input = "xa\0icon\x1fsquare\nxb\0icon\x1f"s + (dir_ / "two.svg").string() +
                              "\nxc\0icon\x1fnowhere\nxd\n"s;
    for (const ScaleCase& c : {ScaleCase{1, true, false}, ScaleCase{2, false, true}}) {
        SCOPED_TRACE(c.scale);
        std::string config = "[popup]\nicons = true\nscale = " + std::to_string(c.scale) + "\n";
        if (!c.announced) config += "icon_theme = quorletest\n";
        if (c.fallback) config += "fallback_icon = " + (dir_ / "fallback.png").string() + "\n";
        if (c.announced) announce_icon_theme("quorletest");
        auto quorle = start("dmenu", input, config);

        const int s = c.scale;
        const int icon = 24 * s;
        const int left = 20 * s;  // P + S
        const auto row_top = [&](int k) { return 54 * s + 30 * s * k; };
        const auto icon_top = [&](int k) { return row_top(k) + 3 * s; };
        const auto at = [](const quorle_testing::Image& image, int x, int y) {
            return image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) &
                   0xffffff;
        };
        // What each icon square holds, column by column.
        const auto square_colour = [&](int row, int column) -> std::uint32_t {
            switch (row) {
                case 0:  // the theme's PNG: at scale 2 the double-size directory's halves
                    return s == 1 ? red : (column < icon / 2 ? green : blue);
                case 1:  // the SVG, rendered at the size drawn
                    return column < icon / 2 ? red : blue;
                default:  // found nowhere, or none: the fallback, else nothing
                    return c.fallback ? green : background;
            }
        };
        const auto frame = frame_when([&](const quorle_testing::Image& image) {
            for (int row = 0; row < 4; ++row) {
                const int y = icon_top(row) + icon / 2;
                if (at(image, left + icon / 4, y) != square_colour(row, icon / 4) ||
                    at(image, left + 3 * icon / 4, y) != square_colour(row, 3 * icon / 4)) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_EQ(frame.width, 600u * static_cast<unsigned>(s));

        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            const std::uint32_t row_background = row == 0 ? highlight : background;
            int wrong = 0;
            for (int y = icon_top(row); y < icon_top(row) + icon; ++y) {
                for (int x = left; x < left + icon; ++x) {
                    std::uint32_t expected = square_colour(row, x - left);
                    if (expected == background) expected = row_background;
                    wrong += at(frame, x, y) != expected;
                }
                // Nothing of the icon left of its place or in the gap after it.
                wrong += at(frame, left - 1, y) != row_background;
                wrong += at(frame, left + icon + 1, y) != row_background;
            }
            for (int x = left; x < left + icon; ++x) {
                wrong += at(frame, x, icon_top(row) - 1) != row_background;
                wrong += at(frame, x, icon_top(row) + icon) != row_background;
            }
            EXPECT_EQ(wrong, 0);
        }

        // Every name starts in the same column, right of the icon's place.
        std::set<int> starts;
        for (int row = 0; row < 4; ++row) {
            const std::uint32_t row_background = row == 0 ? highlight : background;
            for (int x = left + icon + 1; x < 300 * s; ++x) {
                bool ink = false;
                for (int y = row_top(row) + 2 * s; y < row_top(row) + 28 * s && !ink; ++y) {
                    ink = at(frame, x, y) != row_background;
                }
                if (ink) {
                    starts.insert(x);
                    break;
                }
            }
        }
        ASSERT_EQ(starts.size(), 1u) << "names start in " << starts.size() << " columns";
        EXPECT_GE(*starts.begin(), left + icon + 8 * s - 1);
        EXPECT_LE(*starts.begin(), left + icon + 8 * s + 2 * s);

        quorle.signal(SIGTERM);
        EXPECT_EQ(quorle.wait(30s).exit_code, 1);
    }
}

struct CommonThemeCase {
    std::vector<std::string> installed;  ///< besides hicolor
    std::uint32_t colour;                ///< of the icon drawn
    std::string logged;
};

// A bare session names no theme (no configuration, no XSETTINGS, no GTK settings file): the
// icon then comes from Adwaita, else gnome, when installed, before hicolor.
TEST_F(IconsDrawn, WithNoThemeNamedAnInstalledCommonThemeServesBeforeHicolor) {
    const auto theme = [&](const std::string& name, std::uint32_t colour) {
        write_file(dir_ / "share/icons" / name / "index.theme",
                   "[Icon Theme]\nName=" + name + "\nDirectories=24x24/apps\n"
                   "[24x24/apps]\nSize=24\nType=Fixed\n");
        write_png(dir_ / "share/icons" / name / "24x24/apps/app.png", 24, 24, colour, colour);
    };
    const std::vector<CommonThemeCase> cases = {
        {{"Adwaita", "gnome"}, red, "Icon theme \"Adwaita\" (installed, none named)"},
        {{"gnome"}, green, "Icon theme \"gnome\" (installed, none named)"},
        {{}, blue, "Icon theme \"hicolor\" (none named or installed)"},
    };
    for (const CommonThemeCase& c : cases) {
        SCOPED_TRACE(c.logged);
        std::filesystem::remove_all(dir_ / "share/icons");
        theme("hicolor", blue);
        for (const std::string& name : c.installed) theme(name, name == "Adwaita" ? red : green);
        auto quorle = start("dmenu", "xa\0icon\x1f" "app\n"s, "[popup]\nicons = true\n");
        // The icon's middle, in the first row (highlighted).
        const auto frame = frame_when([&](const quorle_testing::Image& image) {
            return (image.pixel(32, 54 + 15) & 0xffffff) == c.colour;
        });
        EXPECT_EQ(frame.pixel(32, 54 + 15) & 0xffffff, c.colour);
        EXPECT_TRUE(quorle.wait_for_output(c.logged, 30s)) << quorle.err_so_far();
        quorle.signal(SIGTERM);
        EXPECT_EQ(quorle.wait(30s).exit_code, 1);
    }
}

// Desktop files as Debian packages ship them (the keys the launcher reads), some naming icons
// the Adwaita and hicolor themes hold and some not.
const std::map<std::string, std::string> debian_desktop_files = {
    {"pcmanfm.desktop",
     "Name=File Manager PCManFM\nComment=Browse the file system\n"
     "Icon=system-file-manager\nExec=pcmanfm %U\n"},
    {"galculator.desktop",
     "Name=Galculator\nComment=Scientific calculator\n"
     "Icon=accessories-calculator\nExec=galculator\n"},
    {"yelp.desktop", "Name=Help\nComment=Get help with GNOME\nIcon=help-browser\nExec=yelp %u\n"},
    {"gucharmap.desktop",
     "Name=Character Map\nComment=Insert special characters into documents\n"
     "Icon=accessories-character-map\nExec=gucharmap\n"},
    {"firefox-esr.desktop",
     "Name=Firefox ESR\nComment=Browse the World Wide Web\n"
     "Icon=firefox-esr\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"},
    {"htop.desktop",
     "Name=Htop\nComment=Show System Processes\nIcon=htop\nExec=htop\n"
     "Terminal=true\n"},
    {"org.gnome.Nautilus.desktop",
     "Name=Files\nComment=Access and organize files\n"
     "Icon=org.gnome.Nautilus\nExec=nautilus --new-window %U\n"},
    {"xterm.desktop",
     "Name=XTerm\nComment=standard terminal emulator for the X window system\n"
     "Icon=xterm-color\nExec=xterm\n"},
};

// Whether the themes or the pixmaps directory hold `icon` as a file the popup draws (PNG or
// SVG), found here by walking the directories rather than through the launcher's lookup.
bool drawable_icon_installed(const std::string& icon) {
    if (icon.starts_with('/')) {
        return std::filesystem::exists(icon) && (icon.ends_with(".png") || icon.ends_with(".svg"));
    }
    for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto name = it->path().filename().string();
            if (name == icon + ".png" || name == icon + ".svg") return true;
        }
    }
    return std::filesystem::exists("/usr/share/pixmaps/" + icon + ".png") ||
           std::filesystem::exists("/usr/share/pixmaps/" + icon + ".svg");
}

TEST_F(IconsDrawn, EveryApplicationWhoseIconTheInstalledThemesHoldIsDrawnWithIt) {
    if (!std::filesystem::exists("/usr/share/icons/Adwaita/index.theme") ||
        !std::filesystem::exists("/usr/share/icons/hicolor/index.theme")) {
        GTEST_SKIP() << "the adwaita-icon-theme and hicolor-icon-theme packages are not installed";
    }
    for (const auto& [file, keys] : debian_desktop_files) {
        write_file(dir_ / "data/applications" / file, "[Desktop Entry]\nType=Application\n" + keys);
    }
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (dir_ / "data").string()},
                                                    {"XDG_DATA_DIRS", "/usr/share"}};
    constexpr std::size_t rows = 20;
    const std::string config =
        "[popup]\nicons = true\nicon_theme = Adwaita\nheight = 720\nrows = 20\n";

    // The popup's order and each entry's icon, as the listing without a window gives them.
    std::vector<bool> expected;
    {
        write_file(dir_ / "config.ini", config);
        std::map<std::string, std::string> dump_env = env;
        dump_env.insert({{"HOME", (dir_ / "home").string()}, {"NO_COLOR", "1"}});
        const auto dump = quorle_testing::run_process(
            ProcessOptions{.argv = {quorle::testing::quorle_program(), "-m", "drun", "-c",
                                    (dir_ / "config.ini").string(), "--dump"},
                           .env = dump_env,
                           .unset_env = {"DISPLAY", "QUORLE_LOG"}},
            60s);
        ASSERT_TRUE(dump && dump->exit_code == 0) << (dump ? dump->err : dump.error());
        std::istringstream lines(dump->out);
        for (std::string line; std::getline(lines, line) && expected.size() < rows;) {
            const auto entry = nlohmann::json::parse(line);
            expected.push_back(entry.at("icon").is_string() &&
                               drawable_icon_installed(entry.at("icon").get<std::string>()));
        }
    }
    ASSERT_GE(expected.size(), debian_desktop_files.size());
    const auto with_icons =
        static_cast<std::size_t>(std::count(expected.begin(), expected.end(), true));
    ASSERT_GE(with_icons, 5u);
    ASSERT_LT(with_icons, expected.size());

    auto quorle = start("drun", "", config, env);
    // The rows whose icon place holds anything but the row's background.
    const auto rows_with_icons = [&](const quorle_testing::Image& image) {
        std::vector<bool> drawn;
        for (std::size_t row = 0; row < expected.size(); ++row) {
            const int top = 54 + 30 * static_cast<int>(row) + 3;
            const std::uint32_t row_background = row == 0 ? highlight : background;
            bool ink = false;
            for (int y = top; y < top + 24 && !ink; ++y) {
                for (int x = 20; x < 44 && !ink; ++x) {
                    ink =
                        (image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) &
                         0xffffff) != row_background;
                }
            }
            drawn.push_back(ink);
        }
        return drawn;
    };
    std::vector<bool> last;
    frame_when([&](const quorle_testing::Image& image) {
        last = rows_with_icons(image);
        return last == expected;
    });
    EXPECT_EQ(last, expected) << quorle.out_so_far();
    quorle.signal(SIGTERM);
    quorle.wait(30s);
}

}  // namespace
