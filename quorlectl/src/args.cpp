// quorlectl's command line.
#include "args.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/cli.hpp"

#include "base/utf8.hpp"

namespace quorlectl {
namespace {

// The result goes in `err` and leaves `out` empty. `message` gets its "error: " prefix here, so
// callers pass the bare sentence.
ParseExit usage_error(const std::string& message, const std::string& usage) {
    return ParseExit{
        2, "", "error: " + message + "\n\n" + usage + "\n\nFor more information, try '--help'.\n"};
}

}  // namespace

// Options are bound by reference to the locals below, so parse() fills `show`, `toggle` and
// `help_target` in place. They must outlive that call, and are read after it returns.
std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& arguments) {
    CLI::App app("Control quorle", "quorlectl");
    app.require_subcommand(1);

    Show show;
    auto* show_cmd = app.add_subcommand("show", "Show the launcher");
    show_cmd->add_option("-m,--mode", show.mode, "Mode to show")
        ->option_text("MODE [default: drun]");
    show_cmd->add_option("-s,--source", show.source, "Script source for script mode")
        ->option_text("SOURCE");

    auto* hide_cmd = app.add_subcommand("hide", "Hide the launcher");

    Toggle toggle;
    auto* toggle_cmd = app.add_subcommand("toggle", "Toggle the launcher");
    toggle_cmd->add_option("-m,--mode", toggle.mode, "Mode to toggle")
        ->option_text("MODE [default: drun]");

    auto* status_cmd = app.add_subcommand("status", "Get launcher status");

    // Stays unset for a plain `help`, which is how the branch below tells it from `help show`.
    std::optional<std::string> help_target;
    auto* help_cmd =
        app.add_subcommand("help", "Print this message or the help of the given subcommand");
    help_cmd->add_option("SUBCOMMAND", help_target, "The subcommand whose help to print");

    if (arguments.empty()) return ParseExit{2, "", app.help()};
    // Runs before anything quotes an argument, so the words repeated in later error messages are
    // valid UTF-8.
    for (const auto& argument : arguments) {
        if (!base::utf8::is_valid(argument)) {
            return usage_error("invalid UTF-8 was detected in one or more arguments",
                               "Usage: quorlectl SUBCOMMAND");
        }
    }

    // CLI11 would only say that a subcommand is required; name the word it did not know.
    if (const std::string& first = arguments.front();
        !first.starts_with('-') &&
        app.get_subcommands([&](const CLI::App* sub) { return sub->get_name() == first; })
            .empty()) {
        return usage_error("unrecognized subcommand '" + first + "'",
                           "Usage: quorlectl SUBCOMMAND");
    }

    // CLI11 wants the arguments last-first. It takes "--mode=" for a missing value; an empty
    // value joined with "=" is still a value.
    std::vector<std::string> reversed;
    // Walking backwards, the value is pushed before its option name. {"show", "--mode="} becomes
    // {"", "--mode", "show"}, which CLI11 takes from the back as show, --mode and an empty value.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const bool joined_empty = *it == "--mode=" || *it == "--source=";
        // In a reverse walk std::next(it) is the argument typed just before this one. In `show -s
        // --mode=` the last word is therefore the value of -s and must stay whole. The rend() test
        // comes first because the first argument has nothing before it.
        const bool is_value = std::next(it) != arguments.rend() &&
                              (*std::next(it) == "-m" || *std::next(it) == "--mode" ||
                               *std::next(it) == "-s" || *std::next(it) == "--source");
        if (joined_empty && !is_value) {
            reversed.emplace_back();
            reversed.push_back(it->substr(0, it->size() - 1));
        } else {
            reversed.push_back(*it);
        }
    }
    // CLI11 reports through exceptions; they stop here and become values.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help of the subcommand it was asked in, else of the program.
        return ParseExit{0, app.help(), ""};
    } catch (const CLI::ParseError& e) {
        // Without a filter this returns the subcommands met before the failure, so `show --bogus`
        // gets the usage line of show, while an error ahead of any subcommand gets the general
        // one.
        const auto parsed = app.get_subcommands();
        const std::string usage =
            parsed.empty() ? "Usage: quorlectl SUBCOMMAND"
                           : "Usage: quorlectl " + parsed.front()->get_name() + " [OPTIONS]";
        const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
        return usage_error(extras ? base::cli::unexpected_arguments(app) : e.what(), usage);
    }

    if (help_cmd->parsed()) {
        // app.help() would describe the help subcommand itself, the one that was parsed.
        if (!help_target) {
            return ParseExit{
                0, app.get_formatter()->make_help(&app, "quorlectl", CLI::AppFormatMode::Normal),
                ""};
        }
        // With a filter the search covers the declared subcommands, not just the parsed one, so
        // `help toggle` finds toggle although only help was parsed.
        const auto named = app.get_subcommands(
            [&](const CLI::App* sub) { return sub->get_name() == *help_target; });
        if (named.empty()) {
            return usage_error("unrecognized subcommand '" + *help_target + "'",
                               "Usage: quorlectl help [SUBCOMMAND]");
        }
        // The argument is put before the subcommand's own name, so the usage reads "quorlectl
        // show" rather than "show".
        return ParseExit{0, named.front()->help("quorlectl"), ""};
    }
    if (show_cmd->parsed()) return Args{show};
    if (hide_cmd->parsed()) return Args{Hide{}};
    if (toggle_cmd->parsed()) return Args{toggle};
    if (status_cmd->parsed()) return Args{Status{}};
    // require_subcommand(1) leaves no other way out of parse().
    return usage_error("a subcommand is required", "Usage: quorlectl SUBCOMMAND");
}

// Works on its own copy: get_if points into `command`, so changing `show` changes what is
// returned. Commands other than a show, and a show without a source, pass through.
base::Result<ControlCommand> with_absolute_source(ControlCommand command) {
    auto* show = std::get_if<Show>(&command);
    if (show == nullptr || !show->source) return command;
    std::string_view source = *show->source;
    if (source.starts_with('/') || source.find('/') == std::string_view::npos) return command;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) {
        return base::fail("cannot make the source \"" + *show->source +
                    "\" absolute: " + base::Error::os(error.value()).message());
    }
    if (!base::utf8::is_valid(cwd.native())) {
        return base::fail("cannot make the source \"" + *show->source +
                    "\" absolute: the working directory's path is not valid UTF-8");
    }
    // Slashes after the dot go too: ".//./bin/menu.sh" becomes "./bin/menu.sh", then
    // "bin/menu.sh". A slash left in front would make the path absolute, and joining it would
    // discard `cwd`. The second condition stops at a source such as "./", where nothing would
    // remain. "../menu.sh" does not match and keeps its dots.
    while (source.starts_with("./") && source.find_first_not_of('/', 2) != std::string_view::npos) {
        source.remove_prefix(source.find_first_not_of('/', 2));
    }
    // `source` is a view into the string being replaced, so the joined path is built in full
    // before the assignment. With /srv as working directory, "./menu.sh" ends as "/srv/menu.sh".
    show->source = (cwd / source).native();
    return command;
}

}  // namespace quorlectl
