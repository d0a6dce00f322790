// The launcher's command line.
#include "args.hpp"

#include <CLI/CLI.hpp>

namespace quorle {

std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& arguments) {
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
    // One listing at a time, and neither is a popup the daemon could show.
    dump->excludes(filter);
    app.get_option("--daemon")->excludes(dump)->excludes(filter);

    // CLI11 wants the arguments last-first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // CLI11 reports through exceptions; they stop here and become values.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, app.help(), ""};
    } catch (const CLI::ParseError& e) {
        return ParseExit{
            2, "",
            std::string("error: ") + e.what() +
                "\n\nUsage: quorle [OPTIONS]\n\nFor more information, try '--help'.\n"};
    }
    return args;
}

}  // namespace quorle
