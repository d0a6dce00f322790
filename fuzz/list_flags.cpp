// List mode's flags: the input split on NUL bytes is a command line, read both as quorle's and as
// under the name dmenu. A refusal names the flag and the value it could not take, and a flag
// without its value is always refused; a reading takes values as written and leaves the
// launcher's own arguments in their order. The parsed output format prints each of its
// characters as that character alone would, quoting so that a shell reads the text back, and
// the parsed active and urgent rows are, per comma-separated part, one run of rows.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.hpp"
#include "list_options.hpp"

using quorle_fuzz::check;

namespace {

using Arguments = std::vector<std::string>;

// NUL-terminated arguments; bytes after the last NUL are one more.
Arguments arguments_of(std::string_view input) {
    Arguments arguments;
    while (!input.empty()) {
        const auto end = input.find('\0');
        arguments.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return arguments;
}

// Whether `part` is `whole` with some elements left out, the rest in order.
bool in_order_within(const Arguments& part, const Arguments& whole) {
    auto at = whole.begin();
    for (const std::string& a : part) {
        at = std::find(at, whole.end(), a);
        if (at == whole.end()) return false;
        ++at;
    }
    return true;
}

bool among(const Arguments& arguments, const std::optional<std::string>& value) {
    return !value || std::find(arguments.begin(), arguments.end(), *value) != arguments.end();
}

// What a POSIX shell reads out of text made only of single-quoted runs and backslashed
// characters; nothing for anything else.
std::optional<std::string> shell_word(std::string_view quoted) {
    std::string word;
    while (!quoted.empty()) {
        if (quoted.front() == '\'') {
            const auto close = quoted.find('\'', 1);
            if (close == std::string_view::npos) return std::nullopt;
            word += quoted.substr(1, close - 1);
            quoted.remove_prefix(close + 1);
        } else if (quoted.front() == '\\' && quoted.size() >= 2) {
            word += quoted[1];
            quoted.remove_prefix(2);
        } else {
            return std::nullopt;
        }
    }
    return word;
}

void check_format(std::string_view format, std::string_view line, std::optional<std::size_t> index,
                  std::string_view query) {
    std::string pieces;
    for (const char c : format) {
        pieces += quorle::format_choice(std::string_view(&c, 1), line, index, query);
    }
    check(quorle::format_choice(format, line, index, query) == pieces,
          "a format prints each character as it alone would");
    check(quorle::format_choice("s", line, index, query) == line, "s prints the line");
    check(quorle::format_choice("f", line, index, query) == query, "f prints the query");
    check(shell_word(quorle::format_choice("q", line, index, query)) == line,
          "q quotes the line for the shell");
    check(shell_word(quorle::format_choice("F", line, index, query)) == query,
          "F quotes the query for the shell");
    const std::string i = quorle::format_choice("i", line, index, query);
    const std::string d = quorle::format_choice("d", line, index, query);
    check(i == (index ? std::to_string(*index) : "-1") &&
              d == (index ? std::to_string(*index + 1) : "0"),
          "i and d print the index from 0 and from 1");
}

void check_rows(std::string_view rows) {
    for (std::size_t total = 0; total <= 12; ++total) {
        std::vector<bool> any(total, false);
        std::string_view rest = rows;
        while (true) {
            const auto comma = rest.find(',');
            const std::string_view part = rest.substr(0, comma);
            // One part takes in one run of rows, or none.
            std::size_t runs = 0;
            bool before = false;
            for (std::size_t i = 0; i < total; ++i) {
                const bool in = quorle::row_in(part, i, total);
                runs += in && !before ? 1 : 0;
                before = in;
                if (in) any[i] = true;
            }
            check(runs <= 1, "a part of the rows is one run");
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        for (std::size_t i = 0; i < total; ++i) {
            check(quorle::row_in(rows, i, total) == any[i], "the rows are their parts together");
        }
    }
}

void check_reading(const Arguments& arguments, bool as_dmenu) {
    const auto read = quorle::read_list_flags(arguments, as_dmenu);
    const bool list_mode = as_dmenu || quorle::asks_for_list_mode(arguments);
    Arguments completed = arguments;
    completed.emplace_back("0");  // a value every flag that takes one accepts
    const auto read_completed = quorle::read_list_flags(completed, as_dmenu);
    const auto* completed_flags = std::get_if<quorle::ListFlags>(&read_completed);

    if (const auto* error = std::get_if<quorle::ListFlagError>(&read)) {
        check(list_mode, "only list mode refuses a command line");
        const std::string& message = error->message;
        check(!message.empty(), "a refusal says why");
        // Only the last argument can lack its value.
        if (!arguments.empty() && message == arguments.back() + " requires a value") {
            check(completed_flags != nullptr, "given its value, the flag is read");
            return;
        }
        bool named = false;
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            named = named ||
                    message == "invalid value for " + arguments[i] + ": " + arguments[i + 1] ||
                    message == "cannot read the keys of " + arguments[i] + ": " + arguments[i + 1];
        }
        check(named, "a refusal names the flag and its value, or the flag without one");
        return;
    }
    const auto& flags = std::get<quorle::ListFlags>(read);
    check(flags.list_mode == list_mode, "list mode is read where the command line asks for it");
    if (!list_mode) {
        check(flags.rest == arguments, "outside list mode every argument is the launcher's");
        check(flags.options == quorle::ListOptions{} && !flags.prompt && !flags.version,
              "outside list mode no list flag is read");
        return;
    }
    // Had the last argument been a flag wanting a value, the reading would have said so: a
    // value put after it must go to the launcher's arguments, not to a flag.
    check(completed_flags != nullptr && !completed_flags->rest.empty() &&
              completed_flags->rest.back() == "0",
          "a flag without its value is refused");

    const quorle::ListOptions& o = flags.options;
    check(in_order_within(flags.rest, arguments), "the launcher's arguments keep their order");
    check(in_order_within(o.ignored, arguments), "ignored flags are named as written");
    for (const auto& value :
         {flags.prompt, o.monitor, o.font, o.normal_background, o.normal_foreground,
          o.selected_background, o.selected_foreground, o.message, o.select, o.filter}) {
        check(among(arguments, value), "a value is taken as written");
    }
    check(o.format == "s" || among(arguments, o.format), "the format is taken as written");
    check(o.custom_keys.size() == quorle::custom_key_count, "every custom key has its chords");

    const std::string_view line = arguments.empty() ? std::string_view() : arguments.front();
    const std::string_view query = arguments.empty() ? std::string_view() : arguments.back();
    for (const auto index : {std::optional<std::size_t>(), std::optional<std::size_t>(0),
                             std::optional<std::size_t>(arguments.size())}) {
        check_format(o.format, line, index, query);
    }
    check_rows(o.active);
    check_rows(o.urgent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Arguments arguments = arguments_of(quorle_fuzz::text_of(data, size));
    check_reading(arguments, false);
    check_reading(arguments, true);
    return 0;
}
