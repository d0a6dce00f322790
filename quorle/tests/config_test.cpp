// The configuration file: every key's default and a set value, the problems a bad file is
// reduced to (with their lines), and which files are read.
#include "config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/quoted.hpp"
#include "example_config.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/wait.hpp"
#include "support.hpp"

namespace quorle::config {
namespace {

using quorle_testing::ScopedEnv;
using quorle_testing::TempDir;
using quorle_testing::write_file;
using vorntk_core::Color;

// One capture for the whole program, installed before the tests run. Lines stay in it from test to
// test, so a test that counts them must clear it first.
quorle_testing::LogCapture& capture = quorle_testing::LogCapture::install();

// Takes the digits without a '#'. value() throws on a mistyped colour in a test, so it cannot pass
// for a real one.
Color hex(std::string_view text) {
    return Color::from_hex(text).value();
}

// Parses text as if it came from this path. The path is only a label for messages, and a notice
// shows just its last part, config.ini.
Config parsed(const std::string& text) {
    return parse(text, "/home/u/.config/quorle/config.ini");
}

// One "line: reason" row for each problem, with "-" where a problem belongs to no line. It serves
// as the expected text of some tests and as the failure message of others.
std::string lines_of(const Config& config) {
    std::string out;
    for (const Problem& p : config.problems) {
        out += (p.line ? std::to_string(*p.line) : "-") + ": " + p.reason + "\n";
    }
    return out;
}

TEST(Config, WithoutAFileEverythingIsAsUnconfigured) {
    const Config config = parsed("");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_EQ(config.theme, vorntk_core::Theme::dark());
    EXPECT_EQ(config.highlight, std::nullopt);
    EXPECT_EQ(config.popup, (PopupConfig{600, 400, 10, 1.0, false}));
    EXPECT_EQ(config.keyboard_layout, KeyboardLayout::Server);
    EXPECT_EQ(config.drun, DrunConfig{});
    // Comparing with DrunConfig{} alone would still pass if a default in the struct itself
    // changed, so the switches are also checked one by one.
    EXPECT_FALSE(config.drun.localized || config.drun.try_exec || config.drun.desktop_filter);
    EXPECT_FALSE(config.drun.generic_name || config.drun.keywords || config.drun.actions);
    EXPECT_FALSE(config.history.enabled);
    EXPECT_EQ(config.daemon.standby, std::vector<std::string>{"drun"});
    EXPECT_FALSE(config.popup.icons);
    EXPECT_EQ(config.popup.icon_theme, "");
    EXPECT_EQ(config.popup.fallback_icon, "");
    EXPECT_EQ(config.notice(), std::nullopt);
}

// The defaults the README and the manual page give are the ones in effect.
TEST(Config, EachDocumentedDefaultIsTheDefault) {
    const Config defaults = parsed("");
    for (const KeyInfo& key : known_keys()) {
        if (key.default_value.empty()) continue;  // unset by default
        // Writes the documented default out as a setting. It must be accepted and must change
        // nothing.
        Config config =
            parsed(fmt::format("[{}]\n{} = {}\n", key.section, key.key, key.default_value));
        EXPECT_EQ(config.line_of(key.section, key.key), 2u) << key.section << "." << key.key;
        // The remembered line is the one expected difference from an empty file, so it is dropped
        // after it has been checked. Problems are left in: a documented default that the parser
        // refuses fails the comparison.
        config.set_lines.clear();
        EXPECT_EQ(config, defaults) << key.section << "." << key.key << lines_of(config);
    }
}

// One key with a value other than its default, and a test of the parsed result for that value.
// EachKeySetsItsValueAndNothingElse runs the cases, and TheTableCoversEveryKey holds the table
// against known_keys().
struct SetCase {
    std::string section;
    std::string key;
    std::string value;
    std::function<bool(const Config&)> applied;
};

// The values also try the accepted notations: colours with or without '#', in three, six or eight
// digits, and "1" for true. A key may have several rows where its values take different paths, as
// scale, monitor and standby do.
const std::vector<SetCase> set_cases = {
    {"theme", "font_family", "DejaVu Serif",
     [](const Config& c) { return c.theme.font_family == "DejaVu Serif"; }},
    {"theme", "font_size", "11.5", [](const Config& c) { return c.theme.font_size == 11.5; }},
    {"theme", "background", "#000",
     [](const Config& c) { return c.theme.background == hex("000"); }},
    {"theme", "foreground", "ff000080",
     [](const Config& c) { return c.theme.foreground == hex("ff000080"); }},
    {"theme", "border", "#010203", [](const Config& c) { return c.theme.border == hex("010203"); }},
    {"theme", "border_radius", "0", [](const Config& c) { return c.theme.border_radius == 0.0; }},
    {"theme", "border_width", "5", [](const Config& c) { return c.theme.border_width == 5u; }},
    {"theme", "input_background", "#111111",
     [](const Config& c) { return c.theme.input_background == hex("111111"); }},
    {"theme", "input_text", "#222222",
     [](const Config& c) { return c.theme.input_text == hex("222222"); }},
    {"theme", "input_placeholder", "#333333",
     [](const Config& c) { return c.theme.input_placeholder == hex("333333"); }},
    {"theme", "input_cursor", "#444444",
     [](const Config& c) { return c.theme.input_cursor == hex("444444"); }},
    {"theme", "item_text", "#555555",
     [](const Config& c) { return c.theme.item_text == hex("555555"); }},
    {"theme", "selected_background", "#666666",
     [](const Config& c) { return c.theme.selected_background == hex("666666"); }},
    {"theme", "selected_text", "#777777",
     [](const Config& c) { return c.theme.selected_text == hex("777777"); }},
    {"theme", "secondary_text", "#888888",
     [](const Config& c) { return c.theme.secondary_text == hex("888888"); }},
    {"theme", "highlight", "#f9e2af", [](const Config& c) { return c.highlight == hex("f9e2af"); }},
    {"theme", "padding", "0", [](const Config& c) { return c.theme.padding == 0u; }},
    {"theme", "spacing", "20", [](const Config& c) { return c.theme.spacing == 20u; }},
    {"popup", "width", "800", [](const Config& c) { return c.popup.width == 800u; }},
    {"popup", "height", "150", [](const Config& c) { return c.popup.height == 150u; }},
    {"popup", "rows", "3", [](const Config& c) { return c.popup.rows == 3u; }},
    {"popup", "scale", "1.5",
     [](const Config& c) { return c.popup.scale == 1.5 && !c.popup.scale_auto; }},
    {"popup", "scale", "auto", [](const Config& c) { return c.popup.scale_auto; }},
    {"popup", "icons", "true", [](const Config& c) { return c.popup.icons; }},
    {"popup", "icon_theme", "Adwaita",
     [](const Config& c) { return c.popup.icon_theme == "Adwaita"; }},
    {"popup", "fallback_icon", "application-x-executable",
     [](const Config& c) { return c.popup.fallback_icon == "application-x-executable"; }},
    {"popup", "monitor", "focused",
     [](const Config& c) {
         // The monitor's value is read in steps: the known words choose a kind, a number such as 1
         // an index, and other text such as DP-2 an output's name.
         return c.popup.monitor.kind == vorntk_x11::MonitorChoice::Kind::Focused;
     }},
    {"popup", "monitor", "pointer",
     [](const Config& c) {
         return c.popup.monitor.kind == vorntk_x11::MonitorChoice::Kind::Pointer;
     }},
    {"popup", "monitor", "1",
     [](const Config& c) { return c.popup.monitor == vorntk_x11::MonitorChoice::at_index(1); }},
    {"popup", "monitor", "DP-2",
     [](const Config& c) { return c.popup.monitor == vorntk_x11::MonitorChoice::named("DP-2"); }},
    {"keyboard", "layout", "server",
     [](const Config& c) { return c.keyboard_layout == KeyboardLayout::Server; }},
    {"keyboard", "layout", "us",
     [](const Config& c) { return c.keyboard_layout == KeyboardLayout::Us; }},
    {"drun", "terminal", "xterm -fa Mono",
     [](const Config& c) { return c.drun.terminal == "xterm -fa Mono"; }},
    {"drun", "localized", "true", [](const Config& c) { return c.drun.localized; }},
    {"drun", "try_exec", "1", [](const Config& c) { return c.drun.try_exec; }},
    {"drun", "desktop_filter", "true", [](const Config& c) { return c.drun.desktop_filter; }},
    {"drun", "generic_name", "true", [](const Config& c) { return c.drun.generic_name; }},
    {"drun", "keywords", "true", [](const Config& c) { return c.drun.keywords; }},
    {"drun", "actions", "true", [](const Config& c) { return c.drun.actions; }},
    {"history", "enabled", "true", [](const Config& c) { return c.history.enabled; }},
    {"daemon", "standby", "none", [](const Config& c) { return c.daemon.standby.empty(); }},
    {"daemon", "standby", "run",
     [](const Config& c) { return c.daemon.standby == std::vector<std::string>{"run"}; }},
    {"daemon", "standby", " drun , run,drun",
     [](const Config& c) {
         // Blanks around the names are dropped and a repeated name counts once, at its first
         // place: " drun , run,drun" gives drun, run.
         return c.daemon.standby == std::vector<std::string>{"drun", "run"};
     }},
};

TEST(Config, EachKeySetsItsValueAndNothingElse) {
    const Config defaults = parsed("");
    for (const SetCase& c : set_cases) {
        const Config config =
            parsed(fmt::format("# a comment\n  [{}]  \n  {} =  {}  \n", c.section, c.key, c.value));
        EXPECT_TRUE(config.problems.empty()) << c.key << "\n" << lines_of(config);
        EXPECT_TRUE(c.applied(config)) << c.section << "." << c.key << " = " << c.value;
        // Setting one key leaves the others alone: with its section's values put back, the
        // result is the defaults again (whole sections are compared, one key at a time).
        Config reverted = config;
        if (c.section == "theme") {
            reverted.theme = defaults.theme;
            // The highlight colour is a [theme] key but is stored beside the theme, so putting the
            // theme back does not reset it.
            reverted.highlight = defaults.highlight;
        }
        if (c.section == "popup") reverted.popup = defaults.popup;
        if (c.section == "keyboard") reverted.keyboard_layout = defaults.keyboard_layout;
        if (c.section == "drun") reverted.drun = defaults.drun;
        if (c.section == "history") reverted.history = defaults.history;
        if (c.section == "daemon") reverted.daemon = defaults.daemon;
        EXPECT_EQ(reverted.line_of(c.section, c.key), 3u) << c.section << "." << c.key;
        // Cleared only after line_of has been asked, as that lookup depends on it. Left in place,
        // it would make the comparison with the defaults fail.
        reverted.set_lines.clear();
        EXPECT_EQ(reverted, defaults) << c.section << "." << c.key;
    }
}

// A key added to the parser without a row in set_cases fails here, so the test above cannot
// quietly pass over it. Section and key are compared together, since a key's name alone does not
// say where it belongs.
TEST(Config, TheTableCoversEveryKey) {
    std::set<std::pair<std::string, std::string>> tested;
    for (const SetCase& c : set_cases) tested.insert({c.section, c.key});
    for (const KeyInfo& key : known_keys()) {
        EXPECT_TRUE(tested.contains({std::string(key.section), std::string(key.key)}))
            << key.section << "." << key.key;
    }
}

// ---- The example file --------------------------------------------------------------------------

TEST(ExampleConfig, ParsesWithoutANoticeAndSwitchesOnWhatMostPeopleWant) {
    // The example is more than the defaults written out: icons, history and the three drun
    // switches are off without a file and on here.
    const Config config = parse(example_text(), "config.ini");
    EXPECT_TRUE(config.problems.empty()) << lines_of(config);
    EXPECT_EQ(config.notice(), std::nullopt);
    EXPECT_TRUE(config.popup.icons);
    EXPECT_TRUE(config.history.enabled);
    EXPECT_EQ(config.keyboard_layout, KeyboardLayout::Server);
    EXPECT_TRUE(config.drun.generic_name);
    EXPECT_TRUE(config.drun.keywords);
    EXPECT_TRUE(config.drun.actions);
}

// Every key the reader knows is in the example, in its section, set or commented out, under a
// line that explains it: a new key fails here until the example shows it.
TEST(ExampleConfig, ShowsEveryKeyUnderAnExplanation) {
    // "[section]", never commented out: a key uncommented under a commented header would land in
    // the section above it. "key = value" or "# key = value".
    const std::regex section(R"(^()\[([a-z_]+)\]$)");
    // The optional "# " is the first group, so the name is the second. The empty group in the
    // section pattern is there for the same reason: m[2] is the name in both. A line of prose does
    // not match, as it has no " =" right after its first word.
    const std::regex key(R"(^(# )?([a-z_]+) =( .*)?$)");
    std::map<std::pair<std::string, std::string>, bool> shown;  // to whether it is explained
    std::string current;
    // Whether the lines just above explain the next key. A comment sets it, a header, a blank or
    // another line clears it, and a key leaves it alone. After "# The size", both "width = 600"
    // and "# height = 400" count as explained; after a blank line the next key does not.
    bool explained = false;
    std::string_view text = example_text();
    while (!text.empty()) {
        // Takes one line off the front. The last line may lack a newline: end is then npos, substr
        // takes the whole rest, and text becomes empty, which ends the loop.
        const auto end = text.find('\n');
        const std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::smatch m;
        // Keys are tried before plain comments, because a commented-out key also starts with "# "
        // and would otherwise pass for an explanation.
        if (std::regex_match(line, m, section)) {
            current = m[2];
            explained = false;
        } else if (std::regex_match(line, m, key)) {
            // Keys listed together share the explanation above them.
            shown.emplace(std::pair{current, std::string(m[2])}, explained);
        } else {
            explained = line.starts_with("# ");
        }
    }
    for (const KeyInfo& info : known_keys()) {
        const auto at = shown.find(std::pair{std::string(info.section), std::string(info.key)});
        // Reports the key and goes on, so that one run names every key the example lacks. The
        // iterator must not be dereferenced in this case.
        if (at == shown.end()) {
            ADD_FAILURE() << info.section << "." << info.key << " is not in the example";
            continue;
        }
        EXPECT_TRUE(at->second) << info.section << "." << info.key << " is not explained";
    }
}

// What a user does with the example: remove the "# " in front of keys. Each key then lands in
// the section it is shown in and is read without a notice.
TEST(ExampleConfig, EveryKeyUncommentedIsReadInItsSection) {
    const std::regex section(R"(^\[([a-z_]+)\]$)");
    // The first group is the line without its "# ", the second the key's name.
    const std::regex commented_key(R"(^# (([a-z_]+) =( .*)?)$)");
    std::string uncommented;
    std::vector<std::pair<std::string, std::string>> keys;  // section, key
    std::string current;
    std::string_view text = example_text();
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::smatch m;
        if (std::regex_match(line, m, section)) current = m[1];
        if (std::regex_match(line, m, commented_key)) {
            // m refers into line, so the name has to be copied before line is overwritten just
            // below.
            keys.emplace_back(current, m[2]);
            line = m[1];
        }
        // Lines that are not commented-out keys are kept as they are, so headers and keys already
        // set still stand around the uncommented ones.
        uncommented += line + "\n";
    }
    // With no commented-out key found, the loop at the end would check nothing and the test would
    // pass.
    ASSERT_FALSE(keys.empty());
    const Config config = parse(uncommented, "config.ini");
    EXPECT_TRUE(config.problems.empty()) << lines_of(config);
    for (const auto& [in, key] : keys) {
        // A line is remembered only for a key that was accepted, so this shows both that the key
        // was read and that it was read in the section it is shown in.
        EXPECT_TRUE(config.line_of(in, key).has_value()) << key << " is not read in [" << in << "]";
    }
}

// A value to be refused and a piece of the reason that must be given for it.
struct BadValue {
    std::string section;
    std::string key;
    std::string value;
    std::string reason;
};

TEST(Config, ABadValueKeepsTheDefaultAndIsReportedOnItsLine) {
    // Values of the wrong form stand beside values of the right form that are out of range, such
    // as 99999 for a width that ends at 8000. A list is refused as a whole: in "run," the empty
    // last name is enough, and none cannot be combined with a mode.
    const std::vector<BadValue> cases = {
        {"theme", "background", "#12345", "not a colour"},
        {"theme", "border", "red", "not a colour"},
        {"theme", "font_size", "big", "not a number from 1 to 200"},
        {"theme", "font_size", "0", "not a number from 1 to 200"},
        {"theme", "border_radius", "-1", "not a number from 0 to 1000"},
        {"theme", "padding", "-3", "not a whole number from 0 to 1000"},
        {"theme", "spacing", "8px", "not a whole number from 0 to 1000"},
        {"theme", "border_width", "1.5", "not a whole number from 0 to 100"},
        {"theme", "font_family", "", "empty"},
        {"theme", "highlight", "yellow", "not a colour"},
        {"popup", "width", "99999", "not a whole number from 100 to 8000"},
        {"popup", "height", "", "not a whole number"},
        {"popup", "rows", "0", "not a whole number from 1 to 100"},
        {"popup", "scale", "automatic", "not auto or a number from 0.25 to 4"},
        {"popup", "icons", "yes", "not true or false"},
        {"popup", "scale", "10", "not auto or a number from 0.25 to 4"},
        {"popup", "monitor", "", "not primary, focused, pointer, a number or a name"},
        {"popup", "monitor", "100000", "not a whole number from 0 to 1000"},
        {"keyboard", "layout", "de", "not us or server"},
        {"drun", "localized", "yes", "not true or false"},
        {"history", "enabled", "TRUE", "not true or false"},
        {"daemon", "standby", "window", "not none or a list of run and drun"},
        {"daemon", "standby", "run,", "not none or a list of run and drun"},
        {"daemon", "standby", "none,run", "not none or a list of run and drun"},
    };
    const Config defaults = parsed("");
    for (const BadValue& c : cases) {
        const Config config = parsed(fmt::format("[{}]\n\n{} = {}\n", c.section, c.key, c.value));
        ASSERT_EQ(config.problems.size(), 1u) << c.key << " = " << c.value;
        EXPECT_EQ(config.problems[0].line, 3u);
        EXPECT_NE(config.problems[0].reason.find(c.key + " in [" + c.section + "]"),
                  std::string::npos)
            << config.problems[0].reason;
        EXPECT_NE(config.problems[0].reason.find(c.reason), std::string::npos)
            << config.problems[0].reason;
        Config without = config;
        // Only the problems are removed before comparing. The remembered lines stay in, so a
        // refused key that was still recorded as set would fail here.
        without.problems.clear();
        EXPECT_EQ(without, defaults) << c.key << " = " << c.value;
    }
}

// Whatever is wrong, what is right in the file still applies.
TEST(Config, SyntaxErrorsUnknownSectionsAndKeysAreSkippedWithTheirLines) {
    const Config config = parsed(
        "orphan = 1\n"         // 1: before any section
        "[theme]\n"            // 2
        "padding = 20\n"       // 3
        "this line is junk\n"  // 4
        "colour = #fff\n"      // 5: unknown key
        "[theme\n"             // 6: malformed header
        "spacing = 30\n"       // 7: under it, skipped
        "[colours]\n"          // 8: unknown section
        "background = #000\n"  // 9
        "[popup]\n"            // 10
        "rows = 4\n"           // 11
        "width = wide\n"       // 12: bad value
        " = 3\n"               // 13: no key
        "[history]\n"          // 14
        "enabled = true\n");   // 15
    // Valid lines before and after the bad ones are applied.
    EXPECT_EQ(config.theme.padding, 20u);
    EXPECT_EQ(config.theme.spacing, 8u);
    EXPECT_EQ(config.theme.background, vorntk_core::Theme::dark().background);
    EXPECT_EQ(config.popup.rows, 4u);
    EXPECT_EQ(config.popup.width, 600u);
    EXPECT_TRUE(config.history.enabled);
    EXPECT_EQ(lines_of(config),
              "1: key \"orphan\" before any section\n"
              "4: \"this line is junk\" is neither a section, a key = value line nor a comment\n"
              "5: unknown key \"colour\" in [theme]; skipped\n"
              "6: malformed section header \"[theme\"; the keys under it are skipped\n"
              "8: unknown section \"[colours]\"; skipped\n"
              "12: width in [popup]: \"wide\" is not a whole number from 100 to 8000; the "
              "default is kept\n"
              "13: malformed key in \"= 3\"\n");
    // The notice is the first problem in the file and a count of the rest: seven problems give
    // "and 6 more".
    EXPECT_EQ(config.notice(),
              "config.ini:1: key \"orphan\" before any section (and 6 more, see the log)");
}

// The key-file parser refuses a whole file for one line it cannot take; each of these once cost
// every other setting of the file (found by the config_file fuzz target).
TEST(Config, ALineTheKeyFileParserRefusesCostsOnlyItself) {
    // Brackets in odd places, a broken UTF-8 byte in a header and a key named Encoding. Each
    // becomes the fifth line of an otherwise good file.
    for (const std::string line : {"terminal ]]] = xterm", "height [de = 500", "rows[ = 3",
                                   "[\xc3]", "Encoding = latin1", "a]b = 1"}) {
        const Config config =
            parsed("[history]\nenabled = true\n[popup]\nwidth = 700\n" + line + "\nrows = 3\n");
        // Both settings checked stand before the bad line. The rows after it are not checked,
        // because one of the lines has the form of a header and the keys under it would be
        // skipped.
        EXPECT_EQ(config.popup.width, 700u) << line;
        EXPECT_TRUE(config.history.enabled) << line;
        // Exactly one problem: the good lines around the bad one must not be reported along with
        // it.
        ASSERT_EQ(config.problems.size(), 1u) << line << "\n" << lines_of(config);
        EXPECT_EQ(config.problems.front().line, 5u) << line;
    }
}

// Lines and values of any length are quoted by their start, as every outside text is.
TEST(Config, LongTextsInProblemsAreQuotedByTheirStart) {
    // Longer than an excerpt, and each text of a single repeated character, so the expected
    // messages can be built from excerpt_bytes instead of a fixed number.
    const std::string junk(5000, 'j');
    const std::string value(5000, '9');
    const Config config = parsed("[" + junk + "]\n" + junk + "\n[popup]\nwidth = " + value + "\n");
    const std::string j = std::string(base::excerpt_bytes, 'j');
    const std::string nines = std::string(base::excerpt_bytes, '9');
    // The count in brackets is the full length: 5000 and two brackets make 5002. The header's
    // excerpt begins with its '[', which takes one byte of the excerpt, hence one j fewer there.
    EXPECT_EQ(lines_of(config),
              fmt::format("1: unknown section \"[{}\"... (5002 bytes); skipped\n"
                          "2: \"{}\"... (5000 bytes) is neither a section, a key = value line "
                          "nor a comment\n"
                          "4: width in [popup]: \"{}\"... (5000 bytes) is not a whole number "
                          "from 100 to 8000; the default is kept\n",
                          j.substr(1), j, nines));
}

// Some editors begin a UTF-8 file with a byte-order mark; it is not part of the first line.
TEST(Config, AByteOrderMarkIsSkipped) {
    // The mark takes up no line of its own, so line numbers stay those an editor shows, even when
    // the first line holds nothing else. In these literals the mark must not be followed directly
    // by a hex digit, which would be read as part of the last escape.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"\xEF\xBB\xBF[popup]\nrows = 4\n", 2},
        {"\xEF\xBB\xBF\n[popup]\nrows = 4\n", 3},
        {"\xEF\xBB\xBF# settings\n[popup]\nrows = 4\n", 3},
    };
    for (const auto& [text, line] : cases) {
        const Config config = parsed(text);
        EXPECT_TRUE(config.problems.empty()) << lines_of(config);
        EXPECT_EQ(config.popup.rows, 4u) << text;
        EXPECT_EQ(config.line_of("popup", "rows"), line) << text;
    }
    // Only at the very start: elsewhere it is what it is.
    const Config later = parsed("[popup]\n\xEF\xBB\xBFrows = 4\n");
    // The mark becomes part of the key, so rows keeps its default of 10 and the line is reported.
    EXPECT_EQ(later.popup.rows, 10u);
    EXPECT_EQ(later.problems.size(), 1u) << lines_of(later);
}

TEST(Config, KeysSetRememberTheirLinesAndRefusedOnesDoNot) {
    const Config config = parsed("[popup]\nrows = 20\nwidth = wide\n[theme]\n\nfont_family = X\n");
    EXPECT_EQ(config.line_of("popup", "rows"), 2u);
    EXPECT_EQ(config.line_of("popup", "width"), std::nullopt);
    EXPECT_EQ(config.line_of("theme", "font_family"), 6u);
    EXPECT_EQ(config.line_of("popup", "height"), std::nullopt);
}

TEST(Config, ASingleProblemIsTheWholeNotice) {
    // With a single problem nothing is added about others or the log.
    EXPECT_EQ(parsed("[popup]\nscale = huge\n").notice(),
              "config.ini:2: scale in [popup]: \"huge\" is not auto or a number from 0.25 to 4; "
              "the default is kept");
}

TEST(Config, TheLastOfARepeatedKeyWinsAndSectionsMayRepeat) {
    // The second [popup] continues the first and does not start it afresh. Repeating a key is not
    // a problem: 5 replaces 3 without a notice.
    const Config config = parsed("[popup]\nrows = 3\n[theme]\npadding = 1\n[popup]\nrows = 5\n");
    EXPECT_TRUE(config.problems.empty()) << lines_of(config);
    EXPECT_EQ(config.popup.rows, 5u);
    EXPECT_EQ(config.theme.padding, 1u);
}

TEST(Config, ValuesMayBeEscapedAndInvalidUtf8IsReported) {
    // The blanks after '=' are dropped, so a value that begins with one writes it as \s. The
    // doubled backslash is C++'s.
    const Config escaped = parsed("[theme]\nfont_family = \\sNoto Sans\n");
    EXPECT_EQ(escaped.theme.font_family, " Noto Sans");
    // The byte 0xff cannot occur in UTF-8. The value is refused as a whole, and the default font
    // stays.
    const Config invalid = parsed("[theme]\nfont_family = Bad\xff\n");
    ASSERT_EQ(invalid.problems.size(), 1u);
    EXPECT_EQ(invalid.problems[0].line, 2u);
    EXPECT_EQ(invalid.theme.font_family, "sans-serif");
}

// For tests that load real files: a new directory for each test and a log capture emptied before
// it.
class ConfigFiles : public ::testing::Test {
  protected:
    // The capture is shared by the whole program, so lines logged by earlier tests would otherwise
    // be counted.
    void SetUp() override { capture.clear(); }

    // Counts the warnings of the configuration's own logger that contain text; a part of the
    // message is enough.
    std::size_t warnings(std::string_view text) const {
        return capture.count("quorle::config", spdlog::level::warn, text);
    }

    TempDir dir_;
};

TEST_F(ConfigFiles, TheDefaultFileIsUnderXdgConfigHomeElseHome) {
    {
        // The inner block ends this setting of XDG_CONFIG_HOME before the cases below make their
        // own.
        const ScopedEnv config_home("XDG_CONFIG_HOME", (dir_ / "xdg").string());
        EXPECT_EQ(default_path(), dir_ / "xdg/quorle/config.ini");
    }
    // Unset, relative and empty are treated alike: the file is then looked for under .config in
    // HOME. The XDG base directory rules allow only absolute paths in this variable.
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>("relative/dir"),
          std::optional<std::string>("")}) {
        const ScopedEnv config_home("XDG_CONFIG_HOME", unusable);
        const ScopedEnv home("HOME", dir_.path().string());
        EXPECT_EQ(default_path(), dir_ / ".config/quorle/config.ini");
    }
}

TEST_F(ConfigFiles, AMissingDefaultFileGivesTheDefaultsQuietly) {
    const ScopedEnv config_home("XDG_CONFIG_HOME", dir_.path().string());
    // No path means the default file, which a user need not have. Its absence is therefore neither
    // an error nor worth a log line.
    const auto config = load(std::nullopt);
    ASSERT_TRUE(config) << config.error().report();
    EXPECT_EQ(*config, Config{});
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ConfigFiles, AMissingNamedFileIsAnError) {
    // A path the user named is different from the default one: if the file is not there, load
    // returns an error and no configuration.
    const auto config = load(dir_ / "none.ini");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().report(), "Error: Configuration file not found: \"" +
                                           (dir_ / "none.ini").string() +
                                           "\"\n\nCaused by:\n    No such file or directory "
                                           "(os error 2)");
}

TEST_F(ConfigFiles, TheDefaultFileIsReadAndItsProblemsLoggedWithFileAndLine) {
    const ScopedEnv config_home("XDG_CONFIG_HOME", dir_.path().string());
    write_file(dir_ / "quorle/config.ini", "[popup]\nrows = 7\nbogus = 1\n");
    const auto config = load(std::nullopt);
    ASSERT_TRUE(config) << config.error().report();
    EXPECT_EQ(config->popup.rows, 7u);
    const std::string file = "\"" + (dir_ / "quorle/config.ini").string() + "\"";
    EXPECT_EQ(warnings("Configuration file " + file +
                       ", line 3: unknown key \"bogus\" in [popup]; skipped"),
              1u)
        << capture.lines().size();
}

// The popup finds some problems only once it exists; they are logged and shown as the file's.
TEST_F(ConfigFiles, ProblemsReportedLaterAreLoggedAndShownInFileOrder) {
    const ScopedEnv config_home("XDG_CONFIG_HOME", dir_.path().string());
    write_file(dir_ / "quorle/config.ini", "[popup]\nrows = 20\n[theme]\nfont_size = x\n");
    auto config = load(std::nullopt);
    ASSERT_TRUE(config) << config.error().report();
    // Drops the warning that load has already logged for font_size, so that the count below covers
    // only the one from report().
    capture.clear();
    // The line comes from line_of, which still knows where the accepted key was set. That is how a
    // problem found long after parsing can point into the file.
    report(*config, {config->line_of("popup", "rows"), "rows do not fit"});
    const std::string file = "\"" + (dir_ / "quorle/config.ini").string() + "\"";
    EXPECT_EQ(warnings("Configuration file " + file + ", line 2: rows do not fit"), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(config->notice(), "config.ini:2: rows do not fit (and 1 more, see the log)");
}

TEST_F(ConfigFiles, AnUnreadableFileGivesTheDefaultsAndAProblem) {
    // A directory opens but cannot be read; a file of mode 000 would be read as root.
    std::filesystem::create_directories(dir_ / "a-directory.ini");
    const auto config = load(dir_ / "a-directory.ini");
    // Unlike a named file that does not exist, one that exists but fails to read still gives a
    // configuration, with the failure among its problems.
    ASSERT_TRUE(config) << config.error().report();
    EXPECT_EQ(config->popup, PopupConfig{});
    // The failure belongs to no line, so the notice has only the file's name before the reason.
    EXPECT_EQ(config->notice(),
              "a-directory.ini: cannot be read (Is a directory (os error 21)); the defaults are "
              "used");
    EXPECT_EQ(warnings("Configuration file \"" + (dir_ / "a-directory.ini").string() +
                       "\": cannot be read"),
              1u);
}

}  // namespace
}  // namespace quorle::config
