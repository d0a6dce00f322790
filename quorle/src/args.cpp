// The launcher's command line.
#include "args.hpp"

#include <CLI/CLI.hpp>

#include "base/cli.hpp"

#include <optional>
#include <string_view>

namespace quorle {
namespace {

// An argument that glues letters to -d, which CLI11 would read as a bundle of short options:
// `-dmen` as `-d -m en`, a daemon started (and the terminal held) for a mistyped `-dmenu`. The
// values of `app`'s options are not looked at.
std::optional<std::string> glued_daemon_flag(const CLI::App& app,
                                             const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") break;
        if (a.starts_with("-d") && a.size() > 2) return a;
        const CLI::Option* option = app.get_option_no_throw(a);
        if (option != nullptr && option->get_type_size() != 0) ++i;
    }
    return std::nullopt;
}

}  // namespace

std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& arguments,
                                         bool invoked_as_dmenu) {
    Args args;
    CLI::App app("A keyboard-driven application launcher for X11", "quorle");
    app.add_option("-m,--mode", args.mode, "Mode to launch in")
        ->option_text("MODE [default: drun]")
        ->expected(1);
    app.add_option("-p,--prompt", args.prompt, "Custom prompt text")->option_text("PROMPT");
    app.add_option("-s,--source", args.source, "Script source for script mode")
        ->option_text("SOURCE");
    app.add_flag("-d,--daemon", args.daemon, "Run as daemon (listen for IPC commands)");
    app.add_option("-c,--config", args.config, "Configuration file to read")->option_text("FILE");
    auto* dump = app.add_flag("--dump", args.dump,
                              "Print the mode's entries as JSON lines and exit, without a window");
    auto* filter = app.add_option("--filter", args.filter,
                                  "Print the entries matching QUERY as JSON lines, best first, "
                                  "and exit, without a window")
                       ->option_text("QUERY");
    app.add_flag("--print-config", args.print_config,
                 "Print an example configuration file, every key explained, and exit");
    app.footer("List mode (-dmenu, -m dmenu, or started through a link named dmenu) reads "
               "dmenu's and rofi's list flags too, and -history NAME to keep a history of the "
               "choices under that name: see quorle(1).");
    // One listing at a time, and neither is a popup the daemon could show.
    dump->excludes(filter);
    app.get_option("--daemon")->excludes(dump)->excludes(filter);
    // Only the daemon starts standby popups; the option is not the user's, so not in the help.
    app.add_option("--standby-fd", args.standby_fd)
        ->group("")
        ->excludes(dump)
        ->excludes(filter)
        ->excludes("--daemon");

    const auto usage_error = [](std::string_view what) {
        return ParseExit{
            2, "",
            "error: " + std::string(what) +
                "\n\nUsage: quorle [OPTIONS]\n\nFor more information, try '--help'.\n"};
    };
    // List mode's flags come out first: CLI11 would read dmenu's and rofi's single-dash words as
    // bundles of short flags (`-dmenu` as `-d -m enu`).
    auto read = read_list_flags(arguments, invoked_as_dmenu);
    if (const auto* error = std::get_if<ListFlagError>(&read)) return usage_error(error->message);
    auto& list = std::get<ListFlags>(read);
    if (list.version) return ParseExit{0, "quorle " QUORLE_VERSION "\n", ""};
    if (const auto glued = glued_daemon_flag(app, list.rest)) {
        return usage_error(*glued +
                           ": the daemon flag -d takes nothing joined to it (list mode is "
                           "-dmenu)");
    }
    // CLI11 wants the arguments last-first.
    std::vector<std::string> reversed(list.rest.rbegin(), list.rest.rend());
    // CLI11 reports through exceptions; they stop here and become values.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, app.help(), ""};
    } catch (const CLI::ExtrasError&) {
        return usage_error(base::cli::unexpected_arguments(app));
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    if (list.list_mode) {
        if (app.get_option("--mode")->count() > 0 && args.mode != "dmenu") {
            return usage_error("list mode's flags cannot go with --mode " + args.mode);
        }
        if (args.daemon) return usage_error("--daemon cannot show a list");
        args.mode = "dmenu";
        args.list = std::move(list.options);
        if (list.prompt) args.prompt = std::move(list.prompt);
    }
    return args;
}

}  // namespace quorle
