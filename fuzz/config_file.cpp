// The configuration file. Whatever its bytes, reading it gives a configuration the popup can use
// (every value within its documented range) and a notice per skipped part that names the file,
// a line of it and a reason; the same bytes always read the same way; and what was read, written
// back out as a file of only its keys, reads back as the same configuration with no notice.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "check.hpp"
#include "config.hpp"

using quorle::config::Config;
using quorle_fuzz::check;
using vorntk_core::Color;

namespace {

// The last component has to stay config.ini: the checks below compare the parsed file name, and
// the start of the notice, with that text.
constexpr std::string_view path = "/home/me/.config/quorle/config.ini";

// NaN fails both comparisons, so it is refused like a value out of range.
bool is_channel(double value) {
    return value >= 0.0 && value <= 1.0;
}

bool usable(const Color& colour) {
    return is_channel(colour.r) && is_channel(colour.g) && is_channel(colour.b) &&
           is_channel(colour.a);
}

// Rounds to the nearest byte rather than truncating, since n/255 times 255 can land just below n:
// 0.5 gives 127.5 and is written as 80. Alpha is written even when opaque. Two digits per channel
// hold only for values from 0 to 1, which check_usable has to establish first.
std::string hex(const Color& colour) {
    const auto byte = [](double value) { return static_cast<int>(std::lround(value * 255.0)); };
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(colour.r), byte(colour.g), byte(colour.b),
                       byte(colour.a));
}

// A value as the key-file parser reads it back exactly: every blank escaped, so that none is
// dropped at either end.
std::string escaped(std::string_view text) {
    // Each character is looked at once, so the backslashes added here are not escaped again. One
    // already in the text must be doubled, or a literal \s would come back as a blank: the four
    // characters "a \s" become "a\s\\s".
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ' ':
                out += "\\s";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// `config` as a file setting every key to its value.
std::string written(const Config& config) {
    const auto& t = config.theme;
    std::string out = "[theme]\n";
    out += fmt::format("font_family = {}\nfont_size = {}\n", escaped(t.font_family), t.font_size);
    // The pointers refer into `config`, which outlives this call. A colour missing from this table
    // would not reach the text that is read back.
    const std::pair<std::string_view, const Color*> colours[] = {
        {"background", &t.background},
        {"foreground", &t.foreground},
        {"border", &t.border},
        {"input_background", &t.input_background},
        {"input_text", &t.input_text},
        {"input_placeholder", &t.input_placeholder},
        {"input_cursor", &t.input_cursor},
        {"item_text", &t.item_text},
        {"selected_background", &t.selected_background},
        {"selected_text", &t.selected_text},
        {"secondary_text", &t.secondary_text},
    };
    for (const auto& [key, colour] : colours) out += fmt::format("{} = {}\n", key, hex(*colour));
    // Written before the [popup] header, so that the key still belongs to [theme]. An absent
    // highlight writes no key, which keeps it absent on reading back.
    if (config.highlight) out += fmt::format("highlight = {}\n", hex(*config.highlight));
    out += fmt::format("border_radius = {}\nborder_width = {}\npadding = {}\nspacing = {}\n",
                       t.border_radius, t.border_width, t.padding, t.spacing);
    const auto& p = config.popup;
    // An automatic scale is written as the word, because its number alone would lose the flag.
    // Otherwise fmt prints the shortest decimal that reads back as the same value, such as 1.25.
    out +=
        fmt::format("[popup]\nwidth = {}\nheight = {}\nrows = {}\nscale = {}\n", p.width, p.height,
                    p.rows, p.scale_auto ? std::string("auto") : fmt::format("{}", p.scale));
    out +=
        fmt::format("[keyboard]\nlayout = {}\n",
                    config.keyboard_layout == quorle::config::KeyboardLayout::Us ? "us" : "server");
    const auto& d = config.drun;
    out += fmt::format(
        "[drun]\nterminal = {}\nlocalized = {}\ntry_exec = {}\n"
        "desktop_filter = {}\n",
        escaped(d.terminal), d.localized, d.try_exec, d.desktop_filter);
    out += fmt::format("[history]\nenabled = {}\n", config.history.enabled);
    return out;
}

// Must run before written(), whose colour output relies on channels being in range. Bounds are
// stated as what must hold, so a NaN scale fails too.
void check_usable(const Config& config) {
    const auto& t = config.theme;
    check(!t.font_family.empty(), "a font family");
    check(t.font_size >= 1 && t.font_size <= 200, "font size from 1 to 200");
    check(t.border_radius >= 0 && t.border_radius <= 1000, "border radius from 0 to 1000");
    check(t.border_width <= 100 && t.padding <= 1000 && t.spacing <= 1000, "widths in range");
    for (const Color* colour : {&t.background, &t.foreground, &t.border, &t.input_background,
                                &t.input_text, &t.input_placeholder, &t.input_cursor, &t.item_text,
                                &t.selected_background, &t.selected_text, &t.secondary_text}) {
        check(usable(*colour), "colour channels from 0 to 1");
    }
    check(!config.highlight || usable(*config.highlight), "highlight channels from 0 to 1");
    const auto& p = config.popup;
    check(p.width >= 100 && p.width <= 8000 && p.height >= 100 && p.height <= 8000, "size");
    check(p.rows >= 1 && p.rows <= 100, "rows from 1 to 100");
    // An automatic scale must also carry the number 1.0: auto together with 2.0 fails, though 2.0
    // alone is in range.
    check(p.scale >= 0.25 && p.scale <= 4 && (!p.scale_auto || p.scale == 1.0), "scale");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    const Config config = quorle::config::parse(text, path);
    check_usable(config);
    check(config.file_name == "config.ini", "the file is named");

    // Counts newlines, plus one for a last line without its own: "a\nb" has 2 lines, "a\n" has 1
    // and an empty text 0. With 0 lines no line number can pass the checks below, so an empty text
    // may have neither notices nor set keys. The empty test comes first because back() needs a
    // character.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                       (text.empty() || text.back() == '\n' ? 0 : 1);
    for (const auto& problem : config.problems) {
        // Printed before the check aborts, as its fixed message would not tell which notice lacked
        // a line.
        if (!problem.line) std::fprintf(stderr, "notice: %s\n", problem.reason.c_str());
        check(problem.line.has_value(), "every notice about a text names its line");
        check(*problem.line >= 1 && *problem.line <= lines, "the line is one of the file's");
        check(!problem.reason.empty(), "every notice gives a reason");
    }
    // Several notices may share a line, since equal neighbours count as sorted.
    check(std::is_sorted(config.problems.begin(), config.problems.end(),
                         [](const auto& a, const auto& b) { return a.line < b.line; }),
          "notices in file order");
    const auto notice = config.notice();
    check(notice.has_value() == !config.problems.empty(), "a notice exactly when a problem");
    // The check just above makes front() valid here: a notice implies at least one problem.
    if (notice) {
        check(notice->starts_with("config.ini:"), "the notice names the file");
        check(notice->find(config.problems.front().reason) != std::string::npos,
              "the notice gives the first reason");
    }

    // Problems and key lines are still in place for this comparison, unlike the one at the end.
    check(quorle::config::parse(text, path) == config, "the same bytes read the same");

    for (const auto& [key, line] : config.set_lines) {
        check(line >= 1 && line <= lines, "a key set stands on one of the file's lines");
    }

    Config again = quorle::config::parse(written(config), path);
    check(again.problems.empty(), "what was accepted, written back, reads with no notice");
    // A copy, since `config` is const. Its problems describe parts that written() does not put
    // out, so they are dropped before comparing; those of `again` were just found empty.
    Config without_problems = config;
    without_problems.problems.clear();
    // Where each key stands belongs to the file, not to what was read from it.
    without_problems.set_lines.clear();
    again.set_lines.clear();
    check(again == without_problems, "what was accepted reads back the same");
    return 0;
}
