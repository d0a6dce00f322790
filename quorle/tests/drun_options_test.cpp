// The desktop-application mode's options: entries in the user's language, TryExec and the
// OnlyShowIn/NotShowIn checks, each off and on; and Terminal=true entries, which start inside a
// terminal whatever the options say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logging.hpp"
#include "modes/drun.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/wait.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

using quorle_testing::LoggerCapture;
using quorle_testing::ScopedEnv;
using quorle_testing::TempDir;
using quorle_testing::write_file;
using spdlog::level::trace;
using spdlog::level::warn;

const std::string target = "quorle::modes::drun";

std::string entry(const std::string& extra) {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=app\n" + extra;
}

// The one entry a directory holding only `content` lists, if any.
std::optional<Item> load_one(const TempDir& tmp, const std::string& content,
                             const DrunOptions& options) {
    std::filesystem::remove_all(tmp / "apps");
    write_file(tmp / "apps/app.desktop", content);
    DrunMode mode(std::vector<std::string>{tmp / "apps"}, options);
    EXPECT_TRUE(mode.load());
    if (mode.entries().empty()) return std::nullopt;
    EXPECT_EQ(mode.entries().size(), 1U);
    return mode.item(0);
}

// ---- Language ----------------------------------------------------------------------------------

TEST(DrunLocale, VariantsInLookupOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"sr_RS@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"de_DE.UTF-8", {"de_DE", "de"}},
        {"de_DE", {"de_DE", "de"}},
        {"ca@valencia", {"ca@valencia", "ca"}},
        {"fr.ISO-8859-1", {"fr"}},
        {"fr", {"fr"}},
        // The untranslated locale, or none.
        {"C", {}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(locale_variants(locale), expected) << locale;
    }
}

struct LocaleCase {
    const char* label;
    bool localized;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::string name;
    std::optional<std::string> comment;
};

TEST(DrunLocale, NameAndCommentInTheUsersLanguageWhenAskedFor) {
    const std::string file = entry(
        "Name[de]=Anwendung\nName[de_DE]=Anwendung (Deutschland)\nName[de@euro]=Anwendung Euro\n"
        "Name[sr@latin]=Program\nName[sr]=Програм\nName[fr]=Application\n"
        "Comment=Does things\nComment[de]=Macht Dinge\nComment[fr_CA]=Fait des choses\n");
    const std::vector<LocaleCase> cases = {
        {"off", false, nullptr, nullptr, "de_DE.UTF-8", "App", "Does things"},
        {"country_first", true, nullptr, nullptr, "de_DE.UTF-8", "Anwendung (Deutschland)",
         "Macht Dinge"},
        // de_DE@euro is not in the file; de_DE comes before de@euro.
        {"country_before_modifier", true, nullptr, nullptr, "de_DE.UTF-8@euro",
         "Anwendung (Deutschland)", "Macht Dinge"},
        {"modifier_before_language", true, nullptr, nullptr, "de_AT@euro", "Anwendung Euro",
         "Macht Dinge"},
        {"language_alone", true, nullptr, nullptr, "de_CH.UTF-8", "Anwendung", "Macht Dinge"},
        {"sr_latin", true, nullptr, nullptr, "sr_RS.UTF-8@latin", "Program", "Does things"},
        {"country_only_in_file", true, nullptr, nullptr, "fr_CA.UTF-8", "Application",
         "Fait des choses"},
        {"fr_without_country_ignores_fr_CA", true, nullptr, nullptr, "fr_FR", "Application",
         "Does things"},
        {"lc_messages_over_lang", true, nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "Application",
         "Does things"},
        {"lc_all_over_both", true, "de_DE.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8",
         "Anwendung (Deutschland)", "Macht Dinge"},
        {"empty_lc_all_passed_over", true, "", nullptr, "fr_FR.UTF-8", "Application",
         "Does things"},
        {"untranslated_language", true, nullptr, nullptr, "ja_JP.UTF-8", "App", "Does things"},
        {"c_locale", true, "C", nullptr, "de_DE.UTF-8", "App", "Does things"},
        {"nothing_set", true, nullptr, nullptr, nullptr, "App", "Does things"},
    };
    const TempDir tmp;
    // GLib's own language list must not decide anything.
    const ScopedEnv language("LANGUAGE", "it");
    for (const auto& c : cases) {
        const ScopedEnv all("LC_ALL",
                            c.lc_all ? std::optional<std::string>(c.lc_all) : std::nullopt);
        const ScopedEnv messages("LC_MESSAGES", c.lc_messages
                                                    ? std::optional<std::string>(c.lc_messages)
                                                    : std::nullopt);
        const ScopedEnv lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        const auto item = load_one(tmp, file, DrunOptions{.localized = c.localized});
        ASSERT_TRUE(item) << c.label;
        EXPECT_EQ(item->name, c.name) << c.label;
        EXPECT_EQ(item->description, c.comment) << c.label;
        // The id, the command and the order's key are not translated.
        EXPECT_EQ(item->id, "app") << c.label;
        EXPECT_EQ(item->data.at("exec"), "app") << c.label;
    }
}

TEST(DrunLocale, LocalizedNamesDecideTheOrder) {
    const TempDir tmp;
    write_file(tmp / "apps/a.desktop", entry("Name[de]=Zeichnen\n"));
    write_file(tmp / "apps/b.desktop", "[Desktop Entry]\nName=Browser\nName[de]=Anzeige\nExec=b\n");
    const ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    DrunMode mode(std::vector<std::string>{tmp / "apps"}, DrunOptions{.localized = true});
    ASSERT_TRUE(mode.load());
    ASSERT_EQ(mode.entries().size(), 2U);
    EXPECT_EQ(mode.entries().name(0), "Anzeige");
    EXPECT_EQ(mode.entries().name(1), "Zeichnen");
}

// ---- TryExec -----------------------------------------------------------------------------------

struct TryExecCase {
    const char* label;
    std::string try_exec;  // the line's value; "-" leaves the key out
    bool listed;
};

TEST(DrunTryExec, EntriesWhoseProgramIsMissingAreLeftOut) {
    const TempDir tmp;
    write_file(tmp / "bin/present", "#!/bin/sh\n", 0755);
    write_file(tmp / "bin/plain-file", "", 0644);
    write_file(tmp / "other/elsewhere", "#!/bin/sh\n", 0755);
    std::filesystem::create_directories(tmp / "bin/a-directory");
    const std::string bin = tmp / "bin";
    const std::vector<TryExecCase> cases = {
        {"no_key", "-", true},
        {"name_on_path", "present", true},
        {"absolute_executable", bin + "/present", true},
        {"absolute_missing", bin + "/absent", false},
        {"absolute_not_executable", bin + "/plain-file", false},
        {"absolute_directory", bin + "/a-directory", false},
        {"name_not_on_path", "absent", false},
        {"name_only_outside_path", "elsewhere", false},
        {"name_not_executable", "plain-file", false},
        {"directory_name", "a-directory", false},
        {"empty", "", false},
    };
    // An empty piece and a missing directory in PATH are passed over.
    const ScopedEnv path("PATH", "::" + (tmp / "missing").string() + ":" + bin);
    for (const bool on : {false, true}) {
        for (const auto& c : cases) {
            const std::string file =
                c.try_exec == "-" ? entry("") : entry("TryExec=" + c.try_exec + "\n");
            const LoggerCapture log(logging::logger(target));
            const auto item = load_one(tmp, file, DrunOptions{.try_exec = on});
            EXPECT_EQ(item.has_value(), !on || c.listed) << c.label << " on=" << on;
            if (on && !c.listed) {
                EXPECT_TRUE(log.contains(
                    trace, "Skipping " + quorle::quoted((tmp / "apps/app.desktop").string()) +
                               ": TryExec program " + quorle::quoted(c.try_exec) + " not found"))
                    << c.label;
            }
        }
    }
}

TEST(DrunTryExec, EscapesInTheValueAreDecoded) {
    const TempDir tmp;
    write_file(tmp / "bin/two words", "#!/bin/sh\n", 0755);
    const ScopedEnv path("PATH", (tmp / "bin").string());
    EXPECT_TRUE(load_one(tmp, entry("TryExec=two\\swords\n"), DrunOptions{.try_exec = true}));
}

// ---- OnlyShowIn and NotShowIn ------------------------------------------------------------------

struct DesktopCase {
    const char* current;  // XDG_CURRENT_DESKTOP; nullptr leaves it unset
    const char* keys;
    bool listed;
};

TEST(DrunDesktopFilter, OnlyShowInAndNotShowInAgainstTheCurrentDesktops) {
    const std::vector<DesktopCase> cases = {
        {"GNOME", "", true},
        {"GNOME", "OnlyShowIn=GNOME;\n", true},
        {"GNOME", "OnlyShowIn=KDE;XFCE;\n", false},
        {"ubuntu:GNOME", "OnlyShowIn=GNOME;\n", true},
        {"ubuntu:GNOME", "OnlyShowIn=KDE;\n", false},
        {"GNOME", "OnlyShowIn=KDE;GNOME\n", true},  // no trailing separator
        {"gnome", "OnlyShowIn=GNOME;\n", false},    // names are compared exactly
        {"GNOME", "NotShowIn=GNOME;\n", false},
        {"GNOME", "NotShowIn=KDE;\n", true},
        {"KDE:GNOME", "NotShowIn=GNOME;\n", false},
        {"GNOME", "OnlyShowIn=GNOME;\nNotShowIn=GNOME;\n", false},
        // No current desktop: no OnlyShowIn list names it, and NotShowIn excludes nothing.
        {nullptr, "OnlyShowIn=GNOME;\n", false},
        {"", "OnlyShowIn=GNOME;\n", false},
        {nullptr, "NotShowIn=GNOME;\n", true},
        {"::", "NotShowIn=;\n", true},
    };
    const TempDir tmp;
    for (const bool on : {false, true}) {
        for (const auto& c : cases) {
            const ScopedEnv desktop(
                "XDG_CURRENT_DESKTOP",
                c.current ? std::optional<std::string>(c.current) : std::nullopt);
            const auto item = load_one(tmp, entry(c.keys), DrunOptions{.desktop_filter = on});
            EXPECT_EQ(item.has_value(), !on || c.listed)
                << (c.current ? c.current : "(unset)") << " " << c.keys << " on=" << on;
        }
    }
}

TEST(DrunDesktopFilter, TheReasonIsLogged) {
    const TempDir tmp;
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    const std::string path = tmp / "apps/app.desktop";
    for (const auto& [keys, reason] : std::vector<std::pair<std::string, std::string>>{
             {"OnlyShowIn=KDE;\n", "OnlyShowIn does not name the current desktop"},
             {"NotShowIn=XFCE;\n", "NotShowIn names the current desktop"}}) {
        const LoggerCapture log(logging::logger(target));
        EXPECT_FALSE(load_one(tmp, entry(keys), DrunOptions{.desktop_filter = true}));
        EXPECT_TRUE(log.contains(trace, "Skipping " + quorle::quoted(path) + ": " + reason))
            << keys;
    }
}

// ---- Terminal applications ---------------------------------------------------------------------

TEST(DrunTerminal, OnlyTerminalTrueEntriesAreMarked) {
    const TempDir tmp;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Terminal=true\n", true},      {"Terminal=false\n", false},
        {"Terminal=True\n", false},     {"", false},
        {"Terminal[de]=true\n", false},
    };
    for (const auto& [keys, marked] : cases) {
        const auto item = load_one(tmp, entry(keys), DrunOptions{});
        ASSERT_TRUE(item) << keys;
        EXPECT_EQ(item->data.contains("terminal"), marked) << keys;
        if (marked) {
            EXPECT_EQ(item->data.at("terminal"), true);
        }
    }
}

struct TerminalCase {
    const char* label;
    std::string option;
    std::optional<std::string> env;  // TERMINAL
    bool x_terminal_emulator;        // on PATH
    std::string expected;            // the launched command line
    std::string warning;             // the start of a WARN line, when one is expected
};

TEST(DrunTerminal, TheTerminalComesFromTheOptionThenTerminalThenTheDebianAlternative) {
    const TempDir tmp;
    write_file(tmp / "with/x-terminal-emulator", "#!/bin/sh\n", 0755);
    std::filesystem::create_directories(tmp / "without");
    const std::string command = "htop -d 5";
    const std::string quoted_command = " -e sh -c 'htop -d 5'";
    const std::vector<TerminalCase> cases = {
        {"option", "kitty", "xterm", true, "kitty" + quoted_command, ""},
        {"option_with_arguments", "kitty --single-instance -o 'font_size=14'", "xterm", true,
         "kitty --single-instance -o font_size=14" + quoted_command, ""},
        {"option_path_with_space", "'/opt/My Term/term'", std::nullopt, false,
         "'/opt/My Term/term'" + quoted_command, ""},
        {"environment", "", "xterm", true, "xterm" + quoted_command, ""},
        {"alternative", "", std::nullopt, true, "x-terminal-emulator" + quoted_command, ""},
        {"empty_environment", "", "", true, "x-terminal-emulator" + quoted_command, ""},
        {"bad_option_falls_through", "kitty 'unclosed", "xterm", false, "xterm" + quoted_command,
         "Ignoring the terminal \"kitty 'unclosed\": "},
        {"none", "", std::nullopt, false, command,
         "No terminal for \"Top\": set the terminal option or TERMINAL, or install "
         "x-terminal-emulator; starting it without one"},
    };
    for (const auto& c : cases) {
        const ScopedEnv terminal("TERMINAL", c.env);
        const ScopedEnv path("PATH", (tmp / (c.x_terminal_emulator ? "with" : "without")).string());
        const DrunMode mode(DrunOptions{.terminal = c.option});
        Item item{.id = "top", .name = "Top", .description = {}, .icon = {}, .data = {}};
        item.data = {{"exec", command}, {"path", "/x/top.desktop"}, {"terminal", true}};
        const LoggerCapture log(logging::logger(target));
        EXPECT_EQ(mode.activate(item), (Action{Action::Launch{c.expected, "Top"}})) << c.label;
        const auto warnings = log.starting_with(c.warning);
        if (c.warning.empty()) {
            for (const auto& line : log.lines())
                EXPECT_NE(line.level, warn) << c.label << line.message;
        } else {
            ASSERT_EQ(warnings.size(), 1U) << c.label;
            EXPECT_TRUE(log.contains(warn, warnings[0])) << c.label;
        }
        // Without the mark the terminal plays no part.
        item.data.erase("terminal");
        EXPECT_EQ(mode.activate(item), (Action{Action::Launch{command, "Top"}})) << c.label;
    }
}

TEST(DrunTerminal, TheCommandReachesTheTerminalAsOneArgument) {
    const TempDir tmp;
    const std::string dir = tmp.path();
    // The fake terminal writes its arguments, one per NUL, then runs what follows -e, as
    // terminals do.
    write_file(tmp / "bin/x-terminal-emulator",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir + "/args.tmp'\nmv '" + dir +
                   "/args.tmp' '" + dir + "/args'\nshift\nexec \"$@\"\n",
               0755);
    const std::string command = "echo \"a  b\" 'c\"d' $((1+2)) > '" + dir + "/ran.tmp' && mv '" +
                                dir + "/ran.tmp' '" + dir + "/ran'";
    write_file(tmp / "apps/tool.desktop",
               "[Desktop Entry]\nName=Tool\nTerminal=true\nExec=" + command + " %U\n");
    const ScopedEnv terminal("TERMINAL", std::nullopt);
    const ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    DrunMode mode(std::vector<std::string>{tmp / "apps"});
    ASSERT_TRUE(mode.load());
    ASSERT_EQ(mode.entries().size(), 1U);
    const auto action = mode.activate(mode.item(0));
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->execute());
    const auto args = tmp / "args";
    const auto ran = tmp / "ran";
    ASSERT_TRUE(quorle_testing::wait_until(
        [&] { return std::filesystem::exists(args) && std::filesystem::exists(ran); },
        std::chrono::seconds(20)));
    const std::string expected_args =
        std::string("-e") + '\0' + "sh" + '\0' + "-c" + '\0' + command + '\0';
    EXPECT_EQ(quorle_testing::read_file(args), expected_args);
    EXPECT_EQ(quorle_testing::read_file(ran), "a  b c\"d 3\n");
}

}  // namespace
}  // namespace quorle::modes
