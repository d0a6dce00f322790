// The desktop-application mode's options: entries in the user's language, TryExec and the
// OnlyShowIn/NotShowIn checks, generic names, keywords and desktop actions, each off and on; and
// Terminal=true entries, which start inside a terminal whatever the options say.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "logging.hpp"
#include "modes/drun.hpp"
#include "search.hpp"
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

// The tests capture this logger, so the checks for skip and warning messages hold only while the
// mode writes them under exactly this name.
const std::string target = "quorle::modes::drun";

// `extra` lands after Exec, still inside [Desktop Entry], until it opens a group of its own.
// Further keys of the application must therefore come before a "[Desktop Action ...]" line in it.
std::string entry(const std::string& extra) {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=app\n" + extra;
}

// The one entry a directory holding only `content` lists, if any.
std::optional<Item> load_one(const TempDir& tmp, const std::string& content,
                             const DrunOptions& options) {
    // Callers reuse one TempDir for a whole table, so the previous case's file has to go before
    // the new one is written.
    std::filesystem::remove_all(tmp / "apps");
    write_file(tmp / "apps/app.desktop", content);
    DrunMode mode(std::vector<std::string>{tmp / "apps"}, options);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // can't stand in a function that returns one.
    EXPECT_TRUE(mode.load());
    // A skipped entry still counts as a successful load; it shows only as an empty list, which
    // callers see as nullopt.
    if (mode.entries().empty()) return std::nullopt;
    EXPECT_EQ(mode.entries().size(), 1U);
    // The item is returned as an object of its own, since the mode is destroyed at the end of this
    // call.
    return mode.item(0);
}

// ---- Language ----------------------------------------------------------------------------------

TEST(DrunLocale, VariantsInLookupOrder) {
    // The encoding between "." and "@" is dropped, then the locale is tried with country and
    // modifier, with country, with modifier, and last as the bare language: sr_RS.UTF-8@latin
    // gives sr_RS@latin, sr_RS, sr@latin, sr. Parts the locale lacks drop out of the list.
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
    // The plain key is not among the variants, so an empty list means that only the unsuffixed
    // Name or Comment can be used.
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(locale_variants(locale), expected) << locale;
    }
}

// One environment and the texts it should give. A null pointer leaves a variable unset, while ""
// sets it to nothing; the two are separate cases because an empty LC_ALL must not hide LANG.
struct LocaleCase {
    const char* label;
    bool localized;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::string name;
    // Looked up apart from the name: with de_DE the name comes from Name[de_DE], but the comment
    // from Comment[de], as the file has no Comment[de_DE].
    std::optional<std::string> comment;
};

TEST(DrunLocale, NameAndCommentInTheUsersLanguageWhenAskedFor) {
    const std::string file = entry(
        "Name[de]=Anwendung\nName[de_DE]=Anwendung (Deutschland)\nName[de@euro]=Anwendung Euro\n"
        "Name[sr@latin]=Program\nName[sr]=Програм\nName[fr]=Application\n"
        "Comment=Does things\nComment[de]=Macht Dinge\nComment[fr_CA]=Fait des choses\n");
    // LC_ALL is expected to win over LC_MESSAGES, and that over LANG. A chosen locale without a
    // translation gives the plain text and not the next variable's language: LC_ALL=C with
    // LANG=de_DE.UTF-8 still gives "App".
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
        // The three variables are set or unset anew for each case, so neither the machine's locale
        // nor the case before can decide the result.
        const ScopedEnv all("LC_ALL",
                            c.lc_all ? std::optional<std::string>(c.lc_all) : std::nullopt);
        const ScopedEnv messages("LC_MESSAGES", c.lc_messages
                                                    ? std::optional<std::string>(c.lc_messages)
                                                    : std::nullopt);
        const ScopedEnv lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        const auto item = load_one(tmp, file, DrunOptions{.localized = c.localized});
        // Stops here on a missing item, because the checks below dereference it.
        ASSERT_TRUE(item) << c.label;
        EXPECT_EQ(item->name, c.name) << c.label;
        EXPECT_EQ(item->description, c.comment) << c.label;
        // The id, the command and the order's key are not translated.
        EXPECT_EQ(item->id, "app") << c.label;
        // The shared Exec line has no translation, so the command must read the same under each
        // locale in the table.
        EXPECT_EQ(item->data.at("exec"), "app") << c.label;
    }
}

// Untranslated, the names are App and Browser and a.desktop would come first. In German they are
// Zeichnen and Anzeige, which turns the order round, so sorting by the plain names would fail
// here.
TEST(DrunLocale, LocalizedNamesDecideTheOrder) {
    const TempDir tmp;
    write_file(tmp / "apps/a.desktop", entry("Name[de]=Zeichnen\n"));
    write_file(tmp / "apps/b.desktop", "[Desktop Entry]\nName=Browser\nName[de]=Anzeige\nExec=b\n");
    // LC_ALL outranks the other two locale variables, so those need no setting here.
    const ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    DrunMode mode(std::vector<std::string>{tmp / "apps"}, DrunOptions{.localized = true});
    ASSERT_TRUE(mode.load());
    // Must hold before entries 0 and 1 are read by index.
    ASSERT_EQ(mode.entries().size(), 2U);
    EXPECT_EQ(mode.entries().name(0), "Anzeige");
    EXPECT_EQ(mode.entries().name(1), "Zeichnen");
}

// ---- TryExec -----------------------------------------------------------------------------------

struct TryExecCase {
    const char* label;
    std::string try_exec;  // the line's value; "-" leaves the key out
    // The result expected with the option on; with it off each of these entries is listed.
    bool listed;
};

// Covers both ways of giving the program: a value with a full path is checked where it points, and
// a bare name is looked for in the directories of PATH.
TEST(DrunTryExec, EntriesWhoseProgramIsMissingAreLeftOut) {
    const TempDir tmp;
    write_file(tmp / "bin/present", "#!/bin/sh\n", 0755);
    // Same directory as the good program but without an execute bit, so that finding the name is
    // not enough to pass.
    write_file(tmp / "bin/plain-file", "", 0644);
    // Executable, but in a directory that PATH does not name, so a lookup by bare name has to miss
    // it.
    write_file(tmp / "other/elsewhere", "#!/bin/sh\n", 0755);
    // Directories normally carry execute bits, so a check of the permission alone would accept
    // this one.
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
    // The pass with the option off shows that the same files are listed when TryExec is not
    // consulted, so it is the option that removes them in the second pass.
    for (const bool on : {false, true}) {
        for (const auto& c : cases) {
            const std::string file =
                c.try_exec == "-" ? entry("") : entry("TryExec=" + c.try_exec + "\n");
            // A new capture for each case, since the file's path is the same throughout and an
            // earlier case's messages must not count for this one.
            const LoggerCapture log(logging::logger(target));
            const auto item = load_one(tmp, file, DrunOptions{.try_exec = on});
            // Off, the left side is true and the entry must be listed; on, the case's own `listed`
            // decides.
            EXPECT_EQ(item.has_value(), !on || c.listed) << c.label << " on=" << on;
            // An entry left out must leave a trace line naming the file and the value as written,
            // the empty value included.
            if (on && !c.listed) {
                EXPECT_TRUE(log.contains(
                    trace, "Skipping " + quorle::quoted((tmp / "apps/app.desktop").string()) +
                               ": TryExec program " + quorle::quoted(c.try_exec) + " not found"))
                    << c.label;
            }
        }
    }
}

// The file holds "two\swords", where \s is the desktop entry format's escape for a space. Taken
// literally it would name a program that does not exist in bin, and the entry would be left out.
TEST(DrunTryExec, EscapesInTheValueAreDecoded) {
    const TempDir tmp;
    write_file(tmp / "bin/two words", "#!/bin/sh\n", 0755);
    const ScopedEnv path("PATH", (tmp / "bin").string());
    EXPECT_TRUE(load_one(tmp, entry("TryExec=two\\swords\n"), DrunOptions{.try_exec = true}));
}

// ---- OnlyShowIn and NotShowIn ------------------------------------------------------------------

struct DesktopCase {
    const char* current;  // XDG_CURRENT_DESKTOP; nullptr leaves it unset
    // Whole lines with their newline, added to the basic entry; an empty string adds neither key.
    const char* keys;
    bool listed;
};

// Both values are lists: XDG_CURRENT_DESKTOP is split at ":" and the keys at ";". One shared name
// is enough, so ubuntu:GNOME satisfies OnlyShowIn=GNOME; and KDE:GNOME is excluded by
// NotShowIn=GNOME;. When both keys name the desktop, NotShowIn wins. Empty pieces are not names,
// or "::" would match "NotShowIn=;".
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
            // Unset and empty are different environments but must behave alike; both are in the
            // table.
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
    // The path load_one writes to, which the log message has to quote.
    const std::string path = tmp / "apps/app.desktop";
    for (const auto& [keys, reason] : std::vector<std::pair<std::string, std::string>>{
             {"OnlyShowIn=KDE;\n", "OnlyShowIn does not name the current desktop"},
             {"NotShowIn=XFCE;\n", "NotShowIn names the current desktop"}}) {
        // Created inside the loop so that each reason is looked for only among the messages of its
        // own load.
        const LoggerCapture log(logging::logger(target));
        EXPECT_FALSE(load_one(tmp, entry(keys), DrunOptions{.desktop_filter = true}));
        EXPECT_TRUE(log.contains(trace, "Skipping " + quorle::quoted(path) + ": " + reason))
            << keys;
    }
}

// ---- Terminal applications ---------------------------------------------------------------------

TEST(DrunTerminal, OnlyTerminalTrueEntriesAreMarked) {
    // Only the exact lower-case value of the plain key counts: "True" and a value given under
    // Terminal[de] leave the entry unmarked.
    const TempDir tmp;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Terminal=true\n", true},      {"Terminal=false\n", false},
        {"Terminal=True\n", false},     {"", false},
        {"Terminal[de]=true\n", false},
    };
    for (const auto& [keys, marked] : cases) {
        const auto item = load_one(tmp, entry(keys), DrunOptions{});
        ASSERT_TRUE(item) << keys;
        // An unmarked item has no "terminal" key at all, rather than one set to false, so the
        // key's presence is what is compared.
        EXPECT_EQ(item->data.contains("terminal"), marked) << keys;
        if (marked) {
            EXPECT_EQ(item->data.at("terminal"), true);
        }
    }
}

// The surroundings in which one command is activated, and the command line that should come out.
// An empty `warning` means that no line at warning level may appear.
struct TerminalCase {
    const char* label;
    std::string option;
    // nullopt unsets the variable; an empty string is set but must count as no choice.
    std::optional<std::string> env;  // TERMINAL
    bool x_terminal_emulator;        // on PATH
    std::string expected;            // the launched command line
    std::string warning;             // the start of a WARN line, when one is expected
};

TEST(DrunTerminal, TheTerminalComesFromTheOptionThenTerminalThenTheDebianAlternative) {
    const TempDir tmp;
    // The two directories serve in turn as the whole of PATH, so a terminal installed on the
    // machine can't affect the result.
    write_file(tmp / "with/x-terminal-emulator", "#!/bin/sh\n", 0755);
    std::filesystem::create_directories(tmp / "without");
    const std::string command = "htop -d 5";
    // The command goes to sh as one quoted argument after -c; unquoted, sh would run "htop" and
    // take "-d" and "5" as its own parameters.
    const std::string quoted_command = " -e sh -c 'htop -d 5'";
    // The option is split into words as a shell would and quoted again where needed:
    // 'font_size=14' loses its quotes, '/opt/My Term/term' keeps them for its space. An option
    // that can't be split is warned about and TERMINAL is tried next. kitty and xterm are not on
    // this PATH, so a named terminal is used without checking that it exists.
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
        // Nothing is loaded: activation works from the item it is given and the mode's options
        // alone.
        const DrunMode mode(DrunOptions{.terminal = c.option});
        Item item{.id = "top", .name = "Top", .description = {}, .icon = {}, .data = {}};
        item.data = {{"exec", command}, {"path", "/x/top.desktop"}, {"terminal", true}};
        const LoggerCapture log(logging::logger(target));
        EXPECT_EQ(mode.activate(item), (Action{Action::Launch{c.expected, "Top"}})) << c.label;
        // Only meaningful for a case that expects a warning; with an empty prefix the branch below
        // goes through the captured lines instead.
        const auto warnings = log.starting_with(c.warning);
        if (c.warning.empty()) {
            for (const auto& line : log.lines())
                EXPECT_NE(line.level, warn) << c.label << line.message;
        } else {
            ASSERT_EQ(warnings.size(), 1U) << c.label;
            // starting_with was given no level, so this confirms that the line found was logged as
            // a warning.
            EXPECT_TRUE(log.contains(warn, warnings[0])) << c.label;
        }
        // Without the mark the terminal plays no part.
        item.data.erase("terminal");
        // The same item, environment and option as above with only the mark removed, so the
        // command must come back unwrapped.
        EXPECT_EQ(mode.activate(item), (Action{Action::Launch{command, "Top"}})) << c.label;
    }
}

// Goes through the whole path from desktop file to running process, because comparing command
// lines can't show how the shells in between split and unquote them.
TEST(DrunTerminal, TheCommandReachesTheTerminalAsOneArgument) {
    const TempDir tmp;
    const std::string dir = tmp.path();
    // The fake terminal writes its arguments, one per NUL, then runs what follows -e, as
    // terminals do.
    write_file(tmp / "bin/x-terminal-emulator",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir + "/args.tmp'\nmv '" + dir +
                   "/args.tmp' '" + dir + "/args'\nshift\nexec \"$@\"\n",
               0755);
    // Each part breaks if quoting goes wrong on the way: the double space is lost on a split, the
    // double quote sits inside single quotes, and the sum, the redirection and && need a shell.
    // The output is moved into place once complete, so `ran` never exists half written.
    const std::string command = "echo \"a  b\" 'c\"d' $((1+2)) > '" + dir + "/ran.tmp' && mv '" +
                                dir + "/ran.tmp' '" + dir + "/ran'";
    // The trailing %U must go together with the space before it, since the argument checked below
    // is exactly `command`.
    write_file(tmp / "apps/tool.desktop",
               "[Desktop Entry]\nName=Tool\nTerminal=true\nExec=" + command + " %U\n");
    // With TERMINAL unset and no terminal option, the fake x-terminal-emulator is the one chosen.
    const ScopedEnv terminal("TERMINAL", std::nullopt);
    // The fake comes first so that it hides an installed one; the system directories stay for sh
    // and mv.
    const ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    DrunMode mode(std::vector<std::string>{tmp / "apps"});
    ASSERT_TRUE(mode.load());
    ASSERT_EQ(mode.entries().size(), 1U);
    const auto action = mode.activate(mode.item(0));
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->execute());
    const auto args = tmp / "args";
    const auto ran = tmp / "ran";
    // The launched process runs on its own time, and it writes `args` before it starts the command
    // that makes `ran`, so both files have to be waited for.
    ASSERT_TRUE(quorle_testing::wait_until(
        [&] { return std::filesystem::exists(args) && std::filesystem::exists(ran); },
        std::chrono::seconds(20)));
    // The NULs are added as characters because a string literal converted to std::string ends at
    // its first NUL. The command being a single piece between two of them proves it arrived as one
    // argument.
    const std::string expected_args =
        std::string("-e") + '\0' + "sh" + '\0' + "-c" + '\0' + command + '\0';
    EXPECT_EQ(quorle_testing::read_file(args), expected_args);
    // The 3 shows that the shell worked out $((1+2)), and the two spaces after "a" that the
    // quoting survived.
    EXPECT_EQ(quorle_testing::read_file(ran), "a  b c\"d 3\n");
}


// ---- Generic names, keywords and actions -------------------------------------------------------

// The real files of Debian's packages (tests/data/debian-applications/README.md).
const std::string debian_applications = QUORLE_DEBIAN_APPLICATIONS;

// The names of the entries the popup's ranking keeps for `query` over the real files.
std::set<std::string> found(const DrunOptions& options, std::string_view query) {
    DrunMode mode(std::vector<std::string>{debian_applications}, options);
    EXPECT_TRUE(mode.load());
    search::Ranking ranking;
    std::vector<std::uint32_t> order;
    // Fills `order` with the indices of the entries that match the query, going by the texts the
    // mode offers for search and not just the shown names.
    ranking.set_query(search::TextsOf<Entries>(mode.entries()), query, order);
    std::set<std::string> names;
    // Collecting into a set drops the ranking's order: these tests check which entries are found,
    // not which comes first.
    for (const std::uint32_t i : order) names.emplace(mode.entries().name(i));
    return names;
}

// Keeps the list's own order, unlike `found`, so callers can check sorting and take positions from
// it.
std::vector<std::string> names_of(const Entries& entries) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.size(); ++i) names.emplace_back(entries.name(i));
    return names;
}

// Untranslated, whatever the machine's language.
struct Untranslated {
    // The members hold their settings for as long as the object lives, so a test must give it a
    // name; an unnamed temporary would end before the mode loads. LC_ALL and LC_MESSAGES are unset
    // because either would outrank LANG.
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lang{"LANG", "C.UTF-8"};
};

// Turns on only what adds text or entries; translation, TryExec and the desktop checks stay off.
const DrunOptions all_on{.generic_name = true, .keywords = true, .actions = true};

TEST(DrunFinding, TheListShowsGenericNamesAfterNamesAndEachActionAfterItsApplication) {
    const Untranslated untranslated;
    // The list with default options is the baseline: the second list must add to these names
    // without losing or reordering the applications.
    DrunMode plain(std::vector<std::string>{debian_applications});
    ASSERT_TRUE(plain.load());
    EXPECT_EQ(names_of(plain.entries()),
              (std::vector<std::string>{"Dillo", "Htop", "L3afpad", "Mousepad",
                                        "NetSurf Web Browser", "Rxvt Color Unicode Terminal",
                                        "Sakura", "Text Editor Settings", "Vim", "XTerm"}));
    DrunMode mode(std::vector<std::string>{debian_applications}, all_on);
    ASSERT_TRUE(mode.load());
    // A generic name the name already holds is not repeated (NetSurf), and one commented out
    // (XTerm's) is none.
    EXPECT_EQ(names_of(mode.entries()),
              (std::vector<std::string>{
                  "Dillo \u2014 Web Browser", "Htop \u2014 Process Viewer", "L3afpad",
                  "Mousepad \u2014 Text Editor", "Mousepad: Mousepad Preferences",
                  "NetSurf Web Browser", "Rxvt Color Unicode Terminal",
                  "Rxvt Color Unicode Terminal: New Rxvt Color Unicode Terminal",
                  "Sakura \u2014 Terminal", "Text Editor Settings", "Vim \u2014 Text Editor",
                  "XTerm"}));
}

struct FindCase {
    const char* label;
    DrunOptions options;
    std::string query;
    std::set<std::string> names;
};

TEST(DrunFinding, GenericNamesAndKeywordsFindApplicationsByWhatTheyAre) {
    const Untranslated untranslated;
    // Named rather than written `{}` in the table: GCC 12's optimiser then warns that the
    // table's default-made options may be used uninitialized, which they are not.
    const DrunOptions off{};
    const DrunOptions generic{.generic_name = true};
    const DrunOptions keywords{.keywords = true};
    // Keywords are searched but not shown: "editor" finds L3afpad and Vim through them while their
    // names stay bare. The words of a query may match in different texts and in either order, as
    // "vim editor" and "task htop" do.
    const std::vector<FindCase> cases = {
        // What a new user meets with the options off.
        {"off_editor", off, "editor", {"Text Editor Settings"}},
        {"off_browser", off, "browser", {"NetSurf Web Browser"}},
        {"off_terminal", off, "terminal", {"Rxvt Color Unicode Terminal"}},
        {"off_process", off, "process", {}},
        // Either option admits an entry on its own.
        {"generic_editor",
         generic,
         "editor",
         {"Text Editor Settings", "Mousepad \u2014 Text Editor", "Vim \u2014 Text Editor"}},
        {"keywords_editor", keywords, "editor", {"Text Editor Settings", "L3afpad", "Vim"}},
        {"generic_process", generic, "process", {"Htop \u2014 Process Viewer"}},
        {"keywords_process", keywords, "process", {"Htop"}},
        // Both.
        {"editor",
         all_on,
         "editor",
         {"Text Editor Settings", "Mousepad \u2014 Text Editor", "Vim \u2014 Text Editor",
          "L3afpad"}},
        {"browser", all_on, "browser", {"Dillo \u2014 Web Browser", "NetSurf Web Browser"}},
        {"terminal",
         all_on,
         "terminal",
         {"Rxvt Color Unicode Terminal",
          "Rxvt Color Unicode Terminal: New Rxvt Color Unicode Terminal",
          "Sakura \u2014 Terminal"}},
        {"process", all_on, "process", {"Htop \u2014 Process Viewer"}},
        // One query may mix words of the name and of the keywords.
        {"name_and_keyword", keywords, "vim editor", {"Vim"}},
        {"keyword_and_name", keywords, "task htop", {"Htop"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(found(c.options, c.query), c.names) << c.label;
    }
}

TEST(DrunFinding, GenericNamesAndKeywordsFollowTheLanguageWhenLocalized) {
    // Clears the two variables that outrank LANG, so that the LANG set in each block below decides
    // the language.
    const ScopedEnv all("LC_ALL", std::nullopt);
    const ScopedEnv messages("LC_MESSAGES", std::nullopt);
    {
        const ScopedEnv lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(found({.localized = true, .generic_name = true}, "prozess"),
                  (std::set<std::string>{"Htop \u2014 Prozessanzeige"}));
        // Same LANG with `localized` off: the German generic name is not loaded, so nothing
        // matches.
        EXPECT_EQ(found({.generic_name = true}, "prozess"), (std::set<std::string>{}));
    }
    {
        const ScopedEnv lang("LANG", "fr_FR.UTF-8");
        // Vim's French keywords (Texte;éditeur;) replace the plain ones; the name stays.
        EXPECT_EQ(found({.localized = true, .keywords = true}, "vim \u00e9diteur"),
                  (std::set<std::string>{"Vim"}));
        // The counterpart without translation: "vim" still matches the name, but both words must
        // match and the French keyword is absent.
        EXPECT_EQ(found({.keywords = true}, "vim \u00e9diteur"), (std::set<std::string>{}));
        EXPECT_EQ(found({.localized = true, .generic_name = true}, "visualiseur"),
                  (std::set<std::string>{"Htop \u2014 Visualiseur de processus"}));
    }
}

TEST(DrunActions, AnActionEntryLaunchesTheActionsExec) {
    const Untranslated untranslated;
    const TempDir tmp;
    // Written under a temporary name and then moved, so once the marker exists its content is
    // complete.
    const std::string marker = tmp / "marker";
    // The real file's action runs "mousepad --preferences": this mousepad notes its arguments.
    write_file(tmp / "bin/mousepad",
               "#!/bin/sh\necho \"$@\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker +
                   "'\n",
               0755);
    const ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    DrunMode mode(std::vector<std::string>{debian_applications}, DrunOptions{.actions = true});
    ASSERT_TRUE(mode.load());
    const auto names = names_of(mode.entries());
    // Looked up by name so that the test doesn't depend on the action's position in the list.
    const auto at = std::find(names.begin(), names.end(), "Mousepad: Mousepad Preferences");
    // Has to stop the test when the name is missing, since the index below would then be one past
    // the last entry.
    ASSERT_NE(at, names.end());
    const Item item = mode.item(static_cast<std::size_t>(at - names.begin()));
    // An action's id is the application's id, a colon and the action's key, which keeps it
    // distinct from the application itself.
    EXPECT_EQ(item.id, "org.xfce.mousepad:preferences");
    EXPECT_EQ(item.icon, "org.xfce.mousepad");
    EXPECT_EQ(item.description, std::nullopt);
    // An action has no file of its own; its path is that of the application's desktop file.
    EXPECT_EQ(item.data.at("path"), debian_applications + "/org.xfce.mousepad.desktop");
    const auto action = mode.activate(item);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action,
              (Action{Action::Launch{"mousepad --preferences", "Mousepad: Mousepad Preferences"}}));
    ASSERT_TRUE(action->execute());
    ASSERT_TRUE(quorle_testing::wait_until([&] { return std::filesystem::exists(marker); },
                                           std::chrono::seconds(30)));
    // The newline comes from echo; the rest shows that the option reached the program as its only
    // argument.
    EXPECT_EQ(quorle_testing::read_file(marker), "--preferences\n");
}

struct ActionCase {
    const char* label;
    std::string file;  // after the application's own keys
    std::vector<std::pair<std::string, std::string>> entries;  // name and command, in order
};

TEST(DrunActions, WhichActionsBecomeEntries) {
    const TempDir tmp;
    // Gives the "other_desktop" case its meaning: its action is for Unity only, so it would be
    // dropped if the desktop checks ran.
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    // An action needs both a place in Actions and a group with Name and Exec, and a key listed
    // twice gives one entry. The order in Actions does not decide the list: "b;a;" still gives
    // Alpha before Beta. In "app --b %f 100%%" the %f is removed but the spaces around it stay,
    // and %% becomes one percent sign.
    const std::vector<ActionCase> cases = {
        {"none", "", {{"App", "app"}}},
        {"listed_without_a_group", "Actions=gone;\n", {{"App", "app"}}},
        {"group_not_listed", "[Desktop Action new]\nName=New\nExec=app -n\n", {{"App", "app"}}},
        {"field_codes_and_order",
         "Actions=b;a;\n[Desktop Action a]\nName=Alpha\nExec=app --a %U\n"
         "[Desktop Action b]\nName=Beta\nExec=app --b %f 100%%\n",
         {{"App", "app"}, {"App: Alpha", "app --a"}, {"App: Beta", "app --b  100%"}}},
        {"without_name_or_exec",
         "Actions=a;b;c\n[Desktop Action a]\nExec=app -a\n[Desktop Action b]\nName=B\n"
         "[Desktop Action c]\nName=C\nExec=app -c\n",
         {{"App", "app"}, {"App: C", "app -c"}}},
        {"listed_twice", "Actions=a;a;\n[Desktop Action a]\nName=A\nExec=app -a\n",
         {{"App", "app"}, {"App: A", "app -a"}}},
        // The desktop checks are off: another desktop's action is listed.
        {"other_desktop",
         "Actions=u;\n[Desktop Action u]\nName=U\nExec=app -u\nOnlyShowIn=Unity\n",
         {{"App", "app"}, {"App: U", "app -u"}}},
    };
    for (const auto& c : cases) {
        // Writes the file afresh and pairs each listed name with its command, so an action that
        // took the application's Exec would show up.
        const auto load = [&](const DrunOptions& options) {
            std::filesystem::remove_all(tmp / "apps");
            write_file(tmp / "apps/app.desktop", entry(c.file));
            DrunMode mode(std::vector<std::string>{tmp / "apps"}, options);
            EXPECT_TRUE(mode.load());
            std::vector<std::pair<std::string, std::string>> listed;
            for (std::size_t i = 0; i < mode.entries().size(); ++i) {
                listed.emplace_back(mode.entries().name(i), mode.item(i).data.at("exec"));
            }
            return listed;
        };
        EXPECT_EQ(load({.actions = true}), c.entries) << c.label;
        // With the option off the same file must give the application alone, and the Name and Exec
        // of the action groups must not replace its own.
        EXPECT_EQ(load({}), (std::vector<std::pair<std::string, std::string>>{{"App", "app"}}))
            << c.label;
    }
}

TEST(DrunActions, ActionsFollowTheApplicationsChecksTerminalAndLanguage) {
    const TempDir tmp;
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    const ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    // Shared by both files, so the hidden application has a usable action too; "Hidden: Neu" would
    // appear if its actions were taken without regard to NoDisplay.
    const std::string actions =
        "Actions=u;x;\n[Desktop Action u]\nName=U\nExec=app -u\nOnlyShowIn=Unity;\n"
        "[Desktop Action x]\nName=New\nName[de]=Neu\nExec=app -x\nIcon=app-new\n";
    // Another desktop's action is left out with the desktop checks on.
    write_file(tmp / "apps/app.desktop",
               entry("Icon=app\nName[de]=Anw\nTerminal=true\n" + actions));
    // A hidden application has no actions.
    write_file(tmp / "apps/hidden.desktop",
               "[Desktop Entry]\nName=Hidden\nExec=h\nNoDisplay=true\n" + actions);
    DrunMode mode(std::vector<std::string>{tmp / "apps"},
                  DrunOptions{.localized = true, .desktop_filter = true, .actions = true});
    ASSERT_TRUE(mode.load());
    // Both halves of an action's name are translated, Anw from the application and Neu from the
    // action. Two entries in total also show that U and the hidden file were left out.
    ASSERT_EQ(names_of(mode.entries()), (std::vector<std::string>{"Anw", "Anw: Neu"}));
    const Item action = mode.item(1);
    // The action's own Icon takes the place of the application's "app".
    EXPECT_EQ(action.icon, "app-new");
    // Terminal=true stands only in the application's group, so the action must have inherited the
    // mark.
    EXPECT_EQ(action.data.at("terminal"), true);
    EXPECT_EQ(action.data.at("action"), "x");
    EXPECT_EQ(action.id, "app:x");
}

}  // namespace
}  // namespace quorle::modes
