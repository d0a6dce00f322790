// The command line: options, defaults, help and usage errors.
#include "args.hpp"

#include <gtest/gtest.h>

namespace quorle {
namespace {

// One command line, without the program name, and the whole Args it must give. Fields a case
// doesn't name keep their defaults and are compared too, so an option that also disturbs another
// field fails its case.
struct ArgsCase {
    std::vector<std::string> argv;
    Args expected;
};

// Short, long and "--name=value" spellings lead to the same fields. The mode is taken as text:
// "Bogus" parses, and an unknown mode is refused only after parsing. A lone "-" is an ordinary
// value for --prompt.
TEST(ParseArgs, AcceptsTheTabledOptions) {
    const std::vector<ArgsCase> cases = {
        {{}, Args{}},
        {{"-m", "run"}, Args{.mode = "run"}},
        {{"--mode=window"}, Args{.mode = "window"}},
        {{"--mode", "Bogus"}, Args{.mode = "Bogus"}},
        {{"-p", "Go:"}, Args{.prompt = "Go:"}},
        {{"--prompt=a b"}, Args{.prompt = "a b"}},
        {{"-s", "/bin/x", "-m", "script"}, Args{.mode = "script", .source = "/bin/x"}},
        {{"--source=./s.sh"}, Args{.source = "./s.sh"}},
        {{"-d"}, Args{.daemon = true}},
        {{"--daemon", "--mode", "run"}, Args{.mode = "run", .daemon = true}},
        {{"--prompt", "-", "--daemon"}, Args{.prompt = "-", .daemon = true}},
        {{"--dump"}, Args{.dump = true}},
        {{"-m", "dmenu", "--filter", "a b"}, Args{.mode = "dmenu", .filter = "a b"}},
        {{"--filter", ""}, Args{.filter = ""}},
        {{"-c", "my.ini"}, Args{.config = "my.ini"}},
        {{"--config=/etc/q.ini", "-d"}, Args{.daemon = true, .config = "/etc/q.ini"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_args(c.argv);
        // An ASSERT, because std::get on the wrong alternative would throw and the command line
        // would not be named in the failure.
        ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << testing::PrintToString(c.argv);
        EXPECT_EQ(std::get<Args>(parsed), c.expected) << testing::PrintToString(c.argv);
    }
}

TEST(ParseArgs, MalformedLinesAreUsageErrors) {
    // Four kinds of mistake: unknown words, options whose value is absent, the same option twice,
    // and options that exclude each other (--dump, --daemon and --filter). In {"-d", "yes"} the
    // daemon flag takes no value, so "yes" is left over as a stray argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-m"},
        {"--mode"},
        {"-x"},
        {"extra"},
        {"-d", "yes"},
        {"-m", "run", "-m", "drun"},
        {"--dump", "--filter", "x"},
        {"--daemon", "--filter", "x"},
        {"--dump", "-d"},
        {"--filter"},
        {"--config"},
    };
    for (const auto& argv : cases) {
        auto parsed = parse_args(argv);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << testing::PrintToString(argv);
        const auto& exit = std::get<ParseExit>(parsed);
        // Usage errors share status 2 and write to standard error only, so a reader of standard
        // output gets nothing to mistake for a result.
        EXPECT_EQ(exit.status, 2);
        EXPECT_TRUE(exit.out.empty());
        EXPECT_FALSE(exit.err.empty());
    }
}

TEST(ParseArgs, UnexpectedArgumentsAreListedInTheOrderGiven) {
    // Options that were understood drop out of the list together with their values: of "one -m run
    // two three" only "one two three" remains. The 10 after the unknown -z is listed too, since
    // nothing says it belongs to -z. One leftover takes the singular wording, several the plural.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"extra"}, "error: The following argument was not expected: extra\n"},
        {{"--frob", "-z", "10"},
         "error: The following arguments were not expected: --frob -z 10\n"},
        {{"one", "-m", "run", "two", "three"},
         "error: The following arguments were not expected: one two three\n"},
    };
    for (const auto& [argv, first_line] : cases) {
        auto parsed = parse_args(argv);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << testing::PrintToString(argv);
        const auto& exit = std::get<ParseExit>(parsed);
        EXPECT_EQ(exit.status, 2);
        // The expected text ends in a newline, so one argument too many in the list fails the
        // check. What stands between this line and the closing hint is left open.
        EXPECT_TRUE(exit.err.starts_with(first_line)) << exit.err;
        EXPECT_TRUE(exit.err.ends_with("For more information, try '--help'.\n")) << exit.err;
    }
}

// CLI11 reads `-dmen` as `-d -m en`: a mistyped list mode would start a daemon and hold the
// terminal. The daemon flag stands alone; list mode's -dmenu is a word of its own.
TEST(ParseArgs, TheDaemonFlagTakesNothingGluedToIt) {
    // Each line would mean something if the letters were split: -dh would print help and exit 0,
    // and -dc would take x.ini as its configuration file. -dmenux shows that -dmenu counts only as
    // the exact word.
    const std::vector<std::vector<std::string>> refused = {
        {"-dmen"}, {"-dmenux"}, {"-dm", "run"}, {"-dh"}, {"-m", "run", "-dc", "x.ini"},
    };
    for (const auto& argv : refused) {
        auto parsed = parse_args(argv);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << testing::PrintToString(argv);
        const auto& exit = std::get<ParseExit>(parsed);
        EXPECT_EQ(exit.status, 2);
        // Picks the word the message must name. Only the four-word case has it in third place
        // (-dc); the others begin with it. A new case of another shape needs this choice extended.
        const std::string glued = argv.size() == 4 ? argv[2] : argv[0];
        EXPECT_TRUE(exit.err.starts_with("error: " + glued +
                                         ": the daemon flag -d takes nothing joined to it (list "
                                         "mode is -dmenu)\n"))
            << exit.err;
    }
    const std::vector<ArgsCase> accepted = {
        {{"-d"}, Args{.daemon = true}},
        {{"--daemon"}, Args{.daemon = true}},
        {{"-d", "-m", "run"}, Args{.mode = "run", .daemon = true}},
        // A value is not a flag, whatever it looks like.
        {{"--prompt", "-dx"}, Args{.prompt = "-dx"}},
        {{"--mode=-dmen"}, Args{.mode = "-dmen"}},
    };
    for (const auto& c : accepted) {
        auto parsed = parse_args(c.argv);
        ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << testing::PrintToString(c.argv);
        EXPECT_EQ(std::get<Args>(parsed), c.expected) << testing::PrintToString(c.argv);
    }
    // The exact word -dmenu must get past the same check that refuses -dmen and -dmenux.
    auto list = parse_args({"-dmenu"});
    ASSERT_TRUE(std::holds_alternative<Args>(list));
    EXPECT_TRUE(std::get<Args>(list).list_mode());
}

// Dump and filter print a result whatever the mode. The dmenu mode does so by itself, but not
// together with the daemon flag.
TEST(ParseArgs, StandardOutputCarriesTheResultInListModeAndListings) {
    EXPECT_FALSE(Args{}.output_is_result());
    EXPECT_FALSE((Args{.mode = "run"}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "dmenu"}.output_is_result()));
    // The parentheses around Args{...} are needed: the preprocessor splits macro arguments at
    // commas that stand in braces but not at those in parentheses.
    EXPECT_FALSE((Args{.mode = "dmenu", .daemon = true}.output_is_result()));
    EXPECT_TRUE((Args{.dump = true}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "window", .filter = "x"}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "dmenu", .dump = true}.output_is_result()));
}

// Narrower than output_is_result(): dmenu mode with a dump or a filter still prints a result but
// is no longer list mode. Code that asks one question cannot use the other in its place.
TEST(ParseArgs, ListModeIsThePopupOverStandardInput) {
    EXPECT_TRUE((Args{.mode = "dmenu"}.list_mode()));
    EXPECT_FALSE(Args{}.list_mode());
    EXPECT_FALSE((Args{.mode = "dmenu", .daemon = true}.list_mode()));
    EXPECT_FALSE((Args{.mode = "dmenu", .dump = true}.list_mode()));
    EXPECT_FALSE((Args{.mode = "dmenu", .filter = "a"}.list_mode()));
}

TEST(ParseArgs, HelpListsTheOptionsInOrder) {
    // Asking for help is a successful exit: status 0, the text on standard output and nothing on
    // standard error, the reverse of a usage error.
    for (const auto& flag : {"-h", "--help"}) {
        auto parsed = parse_args({flag});
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed));
        const auto& exit = std::get<ParseExit>(parsed);
        EXPECT_EQ(exit.status, 0);
        EXPECT_TRUE(exit.err.empty());
        const std::string& help = exit.out;
        EXPECT_NE(help.find("application launcher"), std::string::npos);
        const std::vector<std::string> texts = {
            "Mode to launch in", "Custom prompt text", "Script source for script mode",
            "Run as daemon (listen for IPC commands)", "Configuration file to read"};
        // Each text must start after the one before it, which checks the order of the options
        // without fixing the layout. As find() returns the first occurrence, a text that also
        // appeared earlier in the help would upset the comparison.
        std::size_t last = 0;
        for (const auto& text : texts) {
            const auto at = help.find(text);
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_GT(at, last) << text;
            last = at;
        }
        EXPECT_EQ(help.find("--version"), std::string::npos);
    }
}

// dmenu's and rofi's list flags: read only where the line asks for list mode, each into what it
// means, whichever of the three spellings asked.
TEST(ParseArgs, ListModeReadsDmenuAndRofiFlags) {
    // Builds an expected result: dmenu mode with every other field at its default, then the
    // changes the case makes. A case thus states only what its flags add.
    const auto list = [](auto&& set) {
        Args args{.mode = "dmenu"};
        set(args);
        return args;
    };
    // invoked_as_dmenu is handed to parse_args as its second argument. When true the line is in
    // list mode from the start, even if it is empty.
    struct Case {
        std::vector<std::string> argv;
        bool invoked_as_dmenu;
        Args expected;
    };
    const std::vector<Case> cases = {
        {{"-dmenu"}, false, list([](Args&) {})},
        {{"-m", "dmenu"}, false, list([](Args&) {})},
        {{}, true, list([](Args&) {})},
        {{"-i", "-l", "10", "-p", "Pass:", "-fn", "mono-10"}, true, list([](Args& a) {
             // The prompt goes into the launcher's own field, as --prompt does, while the other
             // flags fill the nested list options.
             a.list.ignore_case = true;
             a.list.lines = 10;
             a.prompt = "Pass:";
             a.list.font = "mono-10";
         })},
        {{"-m", "dmenu", "-m", "1", "-b", "-f"}, false, list([](Args& a) {
             // The first -m has already asked for list mode, so the second one is the monitor
             // flag: "1" goes to the monitor and the mode stays dmenu. -f is accepted and leaves
             // no trace in the result.
             a.list.monitor = "1";
             a.list.bottom = true;
         })},
        {{"-m", "0", "-nb", "#000", "-nf", "#111", "-sb", "#222", "-sf", "#333"}, true,
         list([](Args& a) {
             // Started as dmenu, -m means the monitor at its first use, so "0" is not taken for a
             // mode.
             a.list.monitor = "0";
             a.list.normal_background = "#000";
             a.list.normal_foreground = "#111";
             a.list.selected_background = "#222";
             a.list.selected_foreground = "#333";
         })},
        {{"-dmenu", "-mesg", "m", "-no-custom", "-format", "i", "-select", "x", "-selected-row",
          "3", "-multi-select", "-password", "-sep", "|", "-a", "1", "-a", "2:", "-u", "-1",
          "-filter", "q", "-auto-select", "-markup-rows", "-lines", "4"},
         false, list([](Args& a) {
             a.list.message = "m";
             a.list.no_custom = true;
             a.list.format = "i";
             a.list.select = "x";
             a.list.selected_row = 3;
             a.list.multi_select = true;
             a.list.password = true;
             a.list.separator = '|';
             // A repeated -a adds to the list instead of replacing it: "1" and "2:" are joined
             // with a comma to "1,2:".
             a.list.active = "1,2:";
             // A value may begin with a dash: -1 belongs to -u, where it means the last row, and
             // is not read as a flag.
             a.list.urgent = "-1";
             a.list.filter = "q";
             a.list.auto_select = true;
             a.list.markup_rows = true;
             a.list.lines = 4;
         })},
        {{"-dmenu", "-history", "power menu"}, false,
         list([](Args& a) { a.list.history = "power menu"; })},
        {{"-dmenu", "-only-match", "-sep", "\\0"}, false, list([](Args& a) {
             // -only-match sets the same field as -no-custom. The separator arrives as two
             // characters, a backslash and a zero, and becomes one NUL character; two ordinary
             // characters such as "ab" are refused.
             a.list.no_custom = true;
             a.list.separator = '\0';
         })},
        {{"-dmenu", "-kb-custom-19", "Control+y,Alt+F5"}, false, list([](Args& a) {
             // Keys are numbered from 1 and stored from 0, so -kb-custom-19 fills slot 18. One
             // flag may give several chords, separated by commas.
             a.list.custom_keys[18] = {
                 KeyChord{.key = vorntk_x11::Key::from_char(U'y'), .ctrl = true},
                 KeyChord{.key = vorntk_x11::Key::named(vorntk_x11::KeyKind::F5), .alt = true}};
         })},
        {{"-dmenu", "-theme", "t", "-theme-str", "x {}", "-width", "5", "-sync", "-w", "9"}, false,
         list([](Args& a) { a.list.ignored = {"-theme", "-theme-str", "-width", "-sync", "-w"}; })},
        // The launcher's own options go on working beside them.
        {{"-dmenu", "-c", "my.ini", "--prompt", "P"}, false, list([](Args& a) {
             a.config = "my.ini";
             a.prompt = "P";
         })},
    };
    for (const auto& c : cases) {
        auto parsed = parse_args(c.argv, c.invoked_as_dmenu);
        // The std::get in the message is evaluated only when the assertion fails, and then parsed
        // does hold a ParseExit. Evaluated on success, it would throw.
        ASSERT_TRUE(std::holds_alternative<Args>(parsed))
            << testing::PrintToString(c.argv) << std::get<ParseExit>(parsed).err;
        EXPECT_EQ(std::get<Args>(parsed), c.expected) << testing::PrintToString(c.argv);
    }
}

TEST(ParseArgs, ListFlagsOutsideListModeAndUnknownFlagsAreUsageErrors) {
    // The second value tells whether the program was started as dmenu. Some values are refused for
    // one flag and accepted for another: -1 is a row for -u but not for -selected-row, which does
    // not count from the end. -dmenu also excludes another --mode and the daemon flag.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"-i"}, false},                       // not list mode: still the launcher's line
        {{"-m", "run", "-l", "3"}, false},
        {{"-dmenu", "-bogus"}, false},         // neither dmenu nor rofi has it
        {{"-zz"}, true},
        {{"-dmenu", "-l"}, false},             // a value missing
        {{"-dmenu", "-kb-custom-1"}, false},
        {{"-dmenu", "-l", "many"}, false},
        {{"-dmenu", "-selected-row", "-1"}, false},
        {{"-dmenu", "-sep", "ab"}, false},
        {{"-dmenu", "-history"}, false},
        {{"-dmenu", "-history", ""}, false},   // a nameless history would be shared after all
        {{"-dmenu", "-a", "foo"}, false},      // rows it cannot read
        {{"-dmenu", "-a", "1", "-u", "2:x"}, false},
        {{"-dmenu", "-kb-custom-1", "Hyper+q"}, false},
        {{"-dmenu", "-kb-custom-20", "Alt+q"}, false},
        {{"-dmenu", "--mode", "run"}, false},
        {{"-dmenu", "-d"}, false},
    };
    for (const auto& [argv, as_dmenu] : cases) {
        auto parsed = parse_args(argv, as_dmenu);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << testing::PrintToString(argv);
        const auto& exit = std::get<ParseExit>(parsed);
        EXPECT_EQ(exit.status, 2) << testing::PrintToString(argv);
        EXPECT_FALSE(exit.err.empty());
    }
}

TEST(ParseArgs, VersionUnderTheNameDmenu) {
    // Either way into list mode makes -v a version request, which succeeds and prints to standard
    // output.
    for (const auto& [argv, as_dmenu] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"-v"}, true}, {{"-dmenu", "-v"}, false}}) {
        auto parsed = parse_args(argv, as_dmenu);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed));
        const auto& exit = std::get<ParseExit>(parsed);
        EXPECT_EQ(exit.status, 0);
        EXPECT_TRUE(exit.out.starts_with("quorle ")) << exit.out;
    }
}

TEST(ListOptions, FormatChoice) {
    // index counts from 0 and is empty for a line that was typed rather than chosen from the list.
    struct Case {
        std::string format;
        std::string line;
        std::optional<std::size_t> index;
        std::string query;
        std::string out;
    };
    // The letters are replaced and other characters copied. With index 4, "i d" gives "4 5", as d
    // counts from 1; without an index the two give -1 and 0. q and F quote for a shell, so the
    // apostrophe in it's closes the quotes, stands escaped and reopens them. p drops the markup
    // tags and decodes the entities.
    const std::vector<Case> cases = {
        {"s", "a line", 4, "q", "a line"},
        {"i d", "x", 4, "", "4 5"},
        {"i d s", "typed", std::nullopt, "typed", "-1 0 typed"},
        {"q", "it's", 0, "", "'it'\\''s'"},
        {"f|F", "x", 0, "a b", "a b|'a b'"},
        {"p", "<b>bold</b> &amp; x", 0, "", "bold & x"},
        {"[s]", "x", 0, "", "[x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_choice(c.format, c.line, c.index, c.query), c.out) << c.format;
    }
}

// Which of ten rows each notation takes in, and whether -a and -u accept it: an item that is no
// position or span marks nothing, and the flag refuses the list.
TEST(ListOptions, RowsByIndexRangeAndFromTheEnd) {
    // Character i of marked stands for row i: '1' where the row is taken in.
    struct Case {
        std::string rows;
        std::string marked;
        bool readable;
    };
    // A colon leaves its end out and a dash includes it: 7:9 is rows 7 and 8, 7-9 is 7, 8 and 9.
    // Negative numbers count back from ten, so 5:-3 is 5:7, rows 5 and 6. An unreadable item does
    // not cancel its neighbours: "x,3" still marks row 3, though the list as a whole is refused.
    // An empty list is readable, an empty item within one is not.
    const std::vector<Case> cases = {
        {"5", "0000010000", true},    {"-1", "0000000001", true},   {"-3:", "0000000111", true},
        {"7:9", "0000000110", true},  {"7-9", "0000000111", true},  {"2,0,-9", "1110000000", true},
        {":2", "1100000000", true},   {"5:-3", "0000011000", true}, {":", "1111111111", true},
        {"", "0000000000", true},     {"x,3", "0001000000", false}, {"foo", "0000000000", false},
        {"1:x", "0000000000", false}, {"3-", "0000000000", false},  {"1,,2", "0110000000", false},
        {"1,", "0100000000", false},  {"2.5", "0000000000", false},
    };
    for (const auto& c : cases) {
        std::string got;
        for (std::size_t i = 0; i < 10; ++i) got += row_in(c.rows, i, 10) ? '1' : '0';
        EXPECT_EQ(got, c.marked) << c.rows;
        EXPECT_EQ(rows_readable(c.rows), c.readable) << c.rows;
    }
}

TEST(ListOptions, KeyChordsMatchTheirKeyAndModifiersOnly) {
    using vorntk_x11::Key;
    using vorntk_x11::KeyEvent;
    using vorntk_x11::KeyKind;
    // A key press with a fixed keycode of 0, so that the outcome rests on the key and the
    // modifiers.
    const auto press = [](Key key, vorntk_x11::Modifiers modifiers) {
        return KeyEvent{.key = key, .keycode = 0, .modifiers = modifiers, .pressed = true};
    };
    const auto alt_bang = KeyChord::parse("Alt+exclam");
    // Stops the test here, as an empty result must not be dereferenced below.
    ASSERT_TRUE(alt_bang);
    // Shift is held but not named in the chord, and it matches all the same: typing '!' commonly
    // takes Shift. The named Alt is still required.
    EXPECT_TRUE(alt_bang->matches(press(Key::from_char(U'!'), {.shift = true, .alt = true})));
    EXPECT_FALSE(alt_bang->matches(press(Key::from_char(U'!'), {.shift = true})));
    const auto ctrl_y = KeyChord::parse("Control+y");
    ASSERT_TRUE(ctrl_y);
    EXPECT_TRUE(ctrl_y->matches(press(Key::from_char(U'y'), {.ctrl = true})));
    // A modifier held beyond those named spoils the match.
    EXPECT_FALSE(ctrl_y->matches(press(Key::from_char(U'y'), {.ctrl = true, .alt = true})));
    const auto shift_return = KeyChord::parse("Shift+Return");
    ASSERT_TRUE(shift_return);
    EXPECT_TRUE(shift_return->matches(press(Key::named(KeyKind::Return), {.shift = true})));
    // Return is the same key with or without Shift, so here a Shift named in the chord must really
    // be held.
    EXPECT_FALSE(shift_return->matches(press(Key::named(KeyKind::Return), {})));
    // The last plus is the key itself, not a separator. An unknown modifier, an unknown key and an
    // empty text give no chord.
    EXPECT_TRUE(KeyChord::parse("Alt++"));
    EXPECT_FALSE(KeyChord::parse("Hyper+a"));
    EXPECT_FALSE(KeyChord::parse("Alt+NoSuchKey"));
    EXPECT_FALSE(KeyChord::parse(""));
}

}  // namespace
}  // namespace quorle
