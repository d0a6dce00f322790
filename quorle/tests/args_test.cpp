// The command line: options, defaults, help and usage errors.
#include "args.hpp"

#include <gtest/gtest.h>

namespace quorle {
namespace {

struct ArgsCase {
    std::vector<std::string> argv;
    Args expected;
};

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
        ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << testing::PrintToString(c.argv);
        EXPECT_EQ(std::get<Args>(parsed), c.expected) << testing::PrintToString(c.argv);
    }
}

TEST(ParseArgs, MalformedLinesAreUsageErrors) {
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
        EXPECT_EQ(exit.status, 2);
        EXPECT_TRUE(exit.out.empty());
        EXPECT_FALSE(exit.err.empty());
    }
}

TEST(ParseArgs, UnexpectedArgumentsAreListedInTheOrderGiven) {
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
        EXPECT_TRUE(exit.err.starts_with(first_line)) << exit.err;
        EXPECT_TRUE(exit.err.ends_with("For more information, try '--help'.\n")) << exit.err;
    }
}

TEST(ParseArgs, StandardOutputCarriesTheResultInListModeAndListings) {
    EXPECT_FALSE(Args{}.output_is_result());
    EXPECT_FALSE((Args{.mode = "run"}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "dmenu"}.output_is_result()));
    EXPECT_FALSE((Args{.mode = "dmenu", .daemon = true}.output_is_result()));
    EXPECT_TRUE((Args{.dump = true}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "window", .filter = "x"}.output_is_result()));
    EXPECT_TRUE((Args{.mode = "dmenu", .dump = true}.output_is_result()));
}

TEST(ParseArgs, ListModeIsThePopupOverStandardInput) {
    EXPECT_TRUE((Args{.mode = "dmenu"}.list_mode()));
    EXPECT_FALSE(Args{}.list_mode());
    EXPECT_FALSE((Args{.mode = "dmenu", .daemon = true}.list_mode()));
    EXPECT_FALSE((Args{.mode = "dmenu", .dump = true}.list_mode()));
    EXPECT_FALSE((Args{.mode = "dmenu", .filter = "a"}.list_mode()));
}

TEST(ParseArgs, HelpListsTheOptionsInOrder) {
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

}  // namespace
}  // namespace quorle
