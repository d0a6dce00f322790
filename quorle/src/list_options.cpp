// List mode's options as dmenu and `rofi -dmenu` spell them.
#include "list_options.hpp"

#include <pango/pango.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "base/utf8.hpp"

namespace quorle {
namespace {

using vorntk_x11::Key;
using vorntk_x11::KeyKind;

// X key names a binding may use besides single characters.
struct NamedKey {
    std::string_view name;
    Key key;
};

// KeyChord::parse searches this from the front and compares names exactly, so "return" is not
// found. Several names may give one key, as "Prior" and "Page_Up" do. Ordinary single characters
// need no entry, but "space" and "comma" do: a bare blank is refused as a key, and the comma in
// "Alt+," would be taken as the end of the chord.
constexpr std::array named_keys{
    NamedKey{"Return", Key::named(KeyKind::Return)},
    NamedKey{"KP_Enter", Key::named(KeyKind::Return)},
    NamedKey{"Escape", Key::named(KeyKind::Escape)},
    NamedKey{"Tab", Key::named(KeyKind::Tab)},
    NamedKey{"BackSpace", Key::named(KeyKind::Backspace)},
    NamedKey{"Delete", Key::named(KeyKind::Delete)},
    NamedKey{"Insert", Key::named(KeyKind::Insert)},
    NamedKey{"Home", Key::named(KeyKind::Home)},
    NamedKey{"End", Key::named(KeyKind::End)},
    NamedKey{"Page_Up", Key::named(KeyKind::PageUp)},
    NamedKey{"Prior", Key::named(KeyKind::PageUp)},
    NamedKey{"Page_Down", Key::named(KeyKind::PageDown)},
    NamedKey{"Next", Key::named(KeyKind::PageDown)},
    NamedKey{"Left", Key::named(KeyKind::Left)},
    NamedKey{"Right", Key::named(KeyKind::Right)},
    NamedKey{"Up", Key::named(KeyKind::Up)},
    NamedKey{"Down", Key::named(KeyKind::Down)},
    NamedKey{"space", Key::named(KeyKind::Space)},
    NamedKey{"F1", Key::named(KeyKind::F1)},
    NamedKey{"F2", Key::named(KeyKind::F2)},
    NamedKey{"F3", Key::named(KeyKind::F3)},
    NamedKey{"F4", Key::named(KeyKind::F4)},
    NamedKey{"F5", Key::named(KeyKind::F5)},
    NamedKey{"F6", Key::named(KeyKind::F6)},
    NamedKey{"F7", Key::named(KeyKind::F7)},
    NamedKey{"F8", Key::named(KeyKind::F8)},
    NamedKey{"F9", Key::named(KeyKind::F9)},
    NamedKey{"F10", Key::named(KeyKind::F10)},
    NamedKey{"F11", Key::named(KeyKind::F11)},
    NamedKey{"F12", Key::named(KeyKind::F12)},
    NamedKey{"exclam", Key::from_char(U'!')},
    NamedKey{"at", Key::from_char(U'@')},
    NamedKey{"numbersign", Key::from_char(U'#')},
    NamedKey{"dollar", Key::from_char(U'$')},
    NamedKey{"percent", Key::from_char(U'%')},
    NamedKey{"asciicircum", Key::from_char(U'^')},
    NamedKey{"dead_circumflex", Key::from_char(U'^')},
    NamedKey{"ampersand", Key::from_char(U'&')},
    NamedKey{"asterisk", Key::from_char(U'*')},
    NamedKey{"parenleft", Key::from_char(U'(')},
    NamedKey{"parenright", Key::from_char(U')')},
    NamedKey{"minus", Key::from_char(U'-')},
    NamedKey{"plus", Key::from_char(U'+')},
    NamedKey{"equal", Key::from_char(U'=')},
    NamedKey{"comma", Key::from_char(U',')},
    NamedKey{"period", Key::from_char(U'.')},
    NamedKey{"slash", Key::from_char(U'/')},
};

// Folds A to Z only: U'B' is 66 - 65 + 97 = 98, U'b'. Any other character, accented capitals
// included, comes back unchanged.
char32_t ascii_lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Reads the whole text as a decimal number or gives nothing. std::from_chars skips no blanks,
// takes no leading plus and takes a minus only for signed types, so "", " 5" and values out of
// range fail. That is why "-1" can be a row position but not a count of lines.
template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For "12x" from_chars reports success with 12 and stops at the x; comparing `end` with the
    // end of the text is what refuses it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One item of a row list, as written: a position ("5", "-1"), a span with its end left out
// ("7:11", "-3:", ":2") or the older span with both ends in ("7-10").
struct RowItem {
    // A Position has `first` and a BothEndsIn has both numbers whenever read_row_item returns one,
    // and row_in dereferences them on that promise. Only a Span may lack either.
    enum class Kind : std::uint8_t { Position, Span, BothEndsIn } kind = Kind::Position;
    std::optional<std::int64_t> first;  ///< absent in a span: from the first row
    std::optional<std::int64_t> last;   ///< absent in a span: to the last row
};

// The colon is looked for before the dash, so in "-5:-2" the minus signs stay with their numbers
// and the item is a Span. Tested the other way round, the second minus would be taken for the dash
// of the older form.
std::optional<RowItem> read_row_item(std::string_view item) {
    RowItem read;
    if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
        read.kind = RowItem::Kind::Span;
        const std::string_view from = item.substr(0, colon);
        const std::string_view to = item.substr(colon + 1);
        if (!from.empty()) read.first = number<std::int64_t>(from);
        if (!to.empty()) read.last = number<std::int64_t>(to);
        // A missing number is right only where nothing was written: "7:" passes with no `last`,
        // while "7:x" is refused because "x" was written and could not be read.
        if (read.first.has_value() != !from.empty() || read.last.has_value() != !to.empty()) {
            return std::nullopt;
        }
        return read;
    }
    // From the second byte: a leading minus is a sign.
    if (const std::size_t dash = item.find('-', 1); dash != std::string_view::npos) {
        read.kind = RowItem::Kind::BothEndsIn;
        read.first = number<std::int64_t>(item.substr(0, dash));
        read.last = number<std::int64_t>(item.substr(dash + 1));
        if (!read.first || !read.last) return std::nullopt;
        return read;
    }
    // An empty item also arrives here and fails, because number() reads nothing from empty text.
    read.first = number<std::int64_t>(item);
    if (!read.first) return std::nullopt;
    return read;
}

// Calls `each` with every comma-separated item of `rows`, as written.
template <class Each>
void for_each_row_item(std::string_view rows, Each each) {
    // "2,,5" yields "2", "" and "5". After "2," the remaining text is empty and the loop ends, so
    // the empty item behind a trailing comma is not reported; rows_readable tests for that comma
    // itself.
    while (!rows.empty()) {
        const std::size_t comma = rows.find(',');
        each(rows.substr(0, comma));
        rows = comma == std::string_view::npos ? std::string_view() : rows.substr(comma + 1);
    }
}

// The separator as written: one byte, or an escape a shell cannot pass as it is.
std::optional<char> separator_of(std::string_view text) {
    // The length test comes first, so a lone backslash is a separator in its own right. The texts
    // below are a backslash followed by characters; a zero byte has to be spelt this way because
    // it would end the argument. A character of several UTF-8 bytes is refused, since lines are
    // split at a single byte.
    if (text.size() == 1) return text.front();
    if (text == "\\n") return '\n';
    if (text == "\\0" || text == "\\x00") return '\0';
    if (text == "\\t") return '\t';
    return std::nullopt;
}

// The other launcher's flags that only style its own theme or tune its own internals: accepted,
// named in one warning, and otherwise ignored. Those that take a value.
using namespace std::string_view_literals;
// The value has to be consumed with its flag: in "-width 50 -i" the "50" would otherwise travel on
// in `rest`. A flag put in the wrong table either leaks its value that way or swallows the
// argument after it.
constexpr std::array ignored_with_value{
    "-theme"sv,
    "-theme-str"sv,
    "-width"sv,
    "-location"sv,
    "-xoffset"sv,
    "-yoffset"sv,
    "-columns"sv,
    "-padding"sv,
    "-bw"sv,
    "-line-margin"sv,
    "-line-padding"sv,
    "-scroll-method"sv,
    "-matching"sv,
    "-config"sv,
    "-dpi"sv,
    "-eh"sv,
    "-separator-style"sv,
    "-window-title"sv,
    "-async-pre-read"sv,
    "-window-format"sv,
    "-display-dmenu"sv,
    "-icon-theme"sv,
    "-ellipsize-mode"sv,
    "-matching-negate-char"sv,
};
// And those that take none.
constexpr std::array ignored_alone{
    "-sync"sv,
    "-no-fixed-num-lines"sv,
    "-fixed-num-lines"sv,
    "-hide-scrollbar"sv,
    "-show-icons"sv,
    "-no-show-icons"sv,
    "-tokenize"sv,
    "-no-tokenize"sv,
    "-normal-window"sv,
    "-steal-focus"sv,
    "-no-lazy-grab"sv,
    "-keep-right"sv,
    "-disable-history"sv,
    "-sort"sv,
    "-no-sort"sv,
    "-case-sensitive"sv,
    "-no-case-sensitive"sv,
    "-click-to-exit"sv,
    "-no-click-to-exit"sv,
    "-no-config"sv,
    "-levenshtein-sort"sv,
    "-no-levenshtein-sort"sv,
    "-fullscreen"sv,
    "-no-fullscreen"sv,
};

// Generic over the array because the two tables differ in length and are therefore different
// types.
bool contains(auto const& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The launcher's own options that take a value: passed on with it.
bool own_option_with_value(std::string_view arg) {
    // Taking the pair together keeps the value from being read as a list flag: in "--prompt -i"
    // the "-i" is the prompt. A joined "--prompt=x" does not match here and is passed on whole by
    // the last branch of read_list_flags.
    return arg == "-s" || arg == "--source" || arg == "-c" || arg == "--config" ||
           arg == "--prompt" || arg == "--filter" || arg == "--mode";
}


}  // namespace

bool asks_for_list_mode(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-dmenu" || a == "--mode=dmenu" || a == "-mdmenu") return true;
        // The bound is tested before the next argument is read, so a trailing "-m" does not reach
        // past the end. "-m 1" does not ask for list mode; once in it, "-m" can also name a
        // monitor.
        if ((a == "-m" || a == "--mode") && i + 1 < arguments.size() &&
            arguments[i + 1] == "dmenu") {
            return true;
        }
    }
    return false;
}

// Each round cuts one modifier off the front, so their order is free and naming one twice changes
// nothing. Names are matched exactly, and one unknown modifier refuses the whole chord.
std::optional<KeyChord> KeyChord::parse(std::string_view text) {
    KeyChord chord;
    // Modifiers first, joined by '+'; the last part is the key ("Alt++" binds '+').
    while (true) {
        // The search skips the first byte so that a plus standing there can be the key. In "Alt++"
        // it finds byte 3, cuts "Alt" and leaves "+", where no further plus is found.
        const std::size_t plus = text.find('+', 1);
        if (plus == std::string_view::npos) break;
        const std::string_view modifier = text.substr(0, plus);
        if (modifier == "Control" || modifier == "Ctrl") {
            chord.ctrl = true;
        } else if (modifier == "Alt" || modifier == "Mod1") {
            chord.alt = true;
        } else if (modifier == "Shift") {
            chord.shift = true;
        } else if (modifier == "Super" || modifier == "Mod4") {
            chord.super_key = true;
        } else {
            return std::nullopt;
        }
        text.remove_prefix(plus + 1);
    }
    for (const NamedKey& named : named_keys) {
        if (named.name == text) {
            chord.key = named.key;
            return chord;
        }
    }
    if (!text.empty()) {
        const auto decoded = base::utf8::decode(text);
        // The one decoded character must fill the text: "ab" decodes to 'a' with length 1 of 2 and
        // is refused. A blank is refused because the space bar has a key kind of its own, which
        // the name "space" gives.
        if (decoded.valid && decoded.length == text.size() && decoded.scalar != U' ') {
            chord.key = Key::from_char(decoded.scalar);
            return chord;
        }
    }
    return std::nullopt;
}

bool KeyChord::matches(const vorntk_x11::KeyEvent& event) const {
    const auto& held = event.modifiers;
    // The held modifiers must be equal to the chord's, not merely include them: Ctrl+Alt+1 does
    // not trigger Alt+1.
    if (held.ctrl != ctrl || held.alt != alt || held.super_key != super_key) return false;
    // Shift is not compared for characters, because it already shows in the character: which keys
    // give '!' depends on the layout. Letter case is folded, so Alt+a also answers with Caps Lock
    // on.
    if (key.kind == KeyKind::Char) {
        return event.key.kind == KeyKind::Char &&
               ascii_lower(event.key.character) == ascii_lower(key.character);
    }
    // A named key is the same with or without Shift, so here Shift has to be compared to tell
    // Shift+Return from Return.
    return held.shift == shift && event.key.kind == key.kind;
}

std::vector<std::vector<KeyChord>> ListOptions::default_custom_keys() {
    // The order is the numbering: '1' fills slot 0, '0' slot 9, '!' slot 10 and '(' slot 18, while
    // "-kb-custom-N" writes slot N - 1. Moving a character here therefore renumbers the bindings
    // after it.
    constexpr std::u32string_view keys = U"1234567890!@#$%^&*(";
    std::vector<std::vector<KeyChord>> chords;
    for (const char32_t c : keys) {
        chords.push_back({KeyChord{.key = Key::from_char(c), .alt = true}});
    }
    return chords;
}

std::variant<ListFlags, ListFlagError> read_list_flags(const std::vector<std::string>& arguments,
                                                       bool invoked_as_dmenu) {
    ListFlags flags;
    // Outside list mode the arguments go on untouched, so that "-p" or "-i" is not interpreted
    // here.
    if (!invoked_as_dmenu && !asks_for_list_mode(arguments)) {
        flags.rest = arguments;
        return flags;
    }
    flags.list_mode = true;
    ListOptions& o = flags.options;
    bool mode_named = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::optional<std::string> missing;
        // Moves `i` on to the value, which is taken even if it starts with a dash: "-p -i" sets
        // the prompt "-i". With nothing left it records the flag in `missing`; the error is
        // returned only at the foot of the loop, so each branch must cope with an empty result.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 < arguments.size()) return arguments[++i];
            missing = a;
            return std::nullopt;
        };
        const auto text = [&](std::optional<std::string>& field) {
            if (auto v = value()) field = std::move(*v);
        };
        const auto count = [&](std::optional<std::size_t>& field) -> bool {
            const auto v = value();
            // True although nothing was read, which leaves the fault to `missing`.
            if (!v) return true;
            field = number<std::size_t>(*v);
            return field.has_value();
        };
        bool valid = true;
        if (a == "-dmenu") {
            mode_named = true;
        } else if (a == "-m") {
            // The first "-m dmenu" names the mode, unless something already has. After "-dmenu",
            // the same words choose a monitor called "dmenu".
            auto v = value();
            if (v && *v == "dmenu" && !mode_named) {
                mode_named = true;
            } else if (v) {
                o.monitor = std::move(*v);
            }
        } else if (a == "-p") {
            text(flags.prompt);
        } else if (a == "-b") {
            o.bottom = true;
        } else if (a == "-f") {
            // The keyboard is grabbed before standard input is read anyway.
        } else if (a == "-i") {
            o.ignore_case = true;
        } else if (a == "-v" || a == "-version") {
            flags.version = true;
        } else if (a == "-l" || a == "-lines") {
            valid = count(o.lines);
        } else if (a == "-fn" || a == "-font") {
            text(o.font);
        } else if (a == "-nb") {
            text(o.normal_background);
        } else if (a == "-nf") {
            text(o.normal_foreground);
        } else if (a == "-sb") {
            text(o.selected_background);
        } else if (a == "-sf") {
            text(o.selected_foreground);
        } else if (a == "-w") {
            if (value()) o.ignored.push_back(a);
        } else if (a == "-mesg") {
            text(o.message);
        } else if (a == "-no-custom" || a == "-only-match") {
            o.no_custom = true;
        } else if (a == "-format") {
            if (auto v = value()) o.format = std::move(*v);
        } else if (a == "-select") {
            text(o.select);
        } else if (a == "-selected-row") {
            valid = count(o.selected_row);
        } else if (a == "-multi-select") {
            o.multi_select = true;
        } else if (a == "-password") {
            o.password = true;
        } else if (a == "-sep") {
            if (auto v = value()) {
                const auto separator = separator_of(*v);
                valid = separator.has_value();
                if (separator) o.separator = *separator;
            }
        } else if (a == "-a" || a == "-u") {
            if (auto v = value()) {
                // Each list is checked alone and then joined to the earlier ones with a comma, so
                // "-a 0 -a 2:4" becomes "0,2:4".
                valid = rows_readable(*v);
                std::string& rows = a == "-a" ? o.active : o.urgent;
                if (!rows.empty()) rows += ',';
                rows += *v;
            }
        } else if (a == "-filter") {
            text(o.filter);
        } else if (a == "-auto-select") {
            o.auto_select = true;
        } else if (a == "-markup-rows") {
            o.markup_rows = true;
        } else if (a == "-history") {
            text(o.history);
            // A history without a name would be every nameless menu's at once.
            valid = !o.history || !o.history->empty();
        } else if (a.starts_with("-kb-custom-")) {
            // 11 is the length of "-kb-custom-". A suffix that is no number, or is out of range,
            // makes the flag an unknown one: it goes to `rest`, and the argument after it is then
            // judged by itself.
            const auto n = number<std::size_t>(std::string_view(a).substr(11));
            if (!n || *n < 1 || *n > custom_key_count) {
                flags.rest.push_back(a);
                continue;
            }
            // Without its value, the flag is refused below as every other one is.
            if (const auto v = value()) {
                std::vector<KeyChord> chords;
                std::string_view rest = *v;
                while (valid && !rest.empty()) {
                    // Searching from the second byte lets a comma be a key when it opens an item:
                    // ",,Alt+x" gives ',' and then Alt+x.
                    const std::size_t comma = rest.find(',', 1);
                    const auto chord = KeyChord::parse(rest.substr(0, comma));
                    valid = chord.has_value();
                    if (chord) chords.push_back(*chord);
                    rest = comma == std::string_view::npos ? std::string_view()
                                                           : rest.substr(comma + 1);
                }
                if (!valid) return ListFlagError{"cannot read the keys of " + a + ": " + *v};
                // Replaces the slot's chords instead of adding to them; an empty value leaves the
                // slot without a key.
                o.custom_keys[*n - 1] = std::move(chords);
            }
        } else if (contains(ignored_with_value, a)) {
            if (value()) o.ignored.push_back(a);
        } else if (contains(ignored_alone, a)) {
            o.ignored.push_back(a);
        } else if (own_option_with_value(a)) {
            flags.rest.push_back(a);
            if (auto v = value()) flags.rest.push_back(std::move(*v));
        } else if (a == "--mode=dmenu" || a == "-mdmenu") {
            mode_named = true;
        } else {
            flags.rest.push_back(a);
        }
        // Tested before `valid`: when the value is missing, `i` still points at the flag, and the
        // message below would quote the flag as its own value.
        if (missing) return ListFlagError{a + " requires a value"};
        if (!valid) return ListFlagError{"invalid value for " + a + ": " + arguments[i]};
    }
    return flags;
}

std::string format_choice(std::string_view format, std::string_view line,
                          std::optional<std::size_t> index, std::string_view query) {
    // Quoted as a POSIX shell reads it back: in single quotes, each quote closed and escaped.
    const auto quoted = [](std::string_view text) {
        std::string out = "'";
        // Inside single quotes a shell has no escape, so the quote is closed, an escaped one
        // written and a new one opened: it's becomes 'it'\''s'.
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string out;
    // One pass over the format, so letters in the inserted text are not expanded again. "d: s"
    // with index 4 and line "foo" gives "5: foo". There is no escape for a literal 's' or 'd'.
    for (const char c : format) {
        switch (c) {
            case 's':
                out += line;
                break;
            case 'i':
                // Counted from 0 here and from 1 under 'd'. Without an index the results are -1
                // and 0, each just below the first row in its own count.
                out += index ? std::to_string(*index) : std::string("-1");
                break;
            case 'd':
                out += index ? std::to_string(*index + 1) : std::string("0");
                break;
            case 'q':
                out += quoted(line);
                break;
            case 'p':
                out += strip_markup(line);
                break;
            case 'f':
                out += query;
                break;
            case 'F':
                out += quoted(query);
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool rows_readable(std::string_view rows) {
    // An empty list marks no row; an empty item within one (a stray comma) is not a row.
    bool readable = !rows.ends_with(',');
    for_each_row_item(rows, [&](std::string_view item) {
        // The walk cannot be stopped early, so the flag only ever turns false and one bad item
        // decides for the whole list.
        if (!read_row_item(item)) readable = false;
    });
    return readable;
}

bool row_in(std::string_view rows, std::size_t index, std::size_t total) {
    const auto n = static_cast<std::int64_t>(total);
    // Signed, so that a position before the first row stays negative: "-9" among 5 rows gives -4,
    // which equals no index.
    const auto i = static_cast<std::int64_t>(index);
    // Negative positions count from the end.
    const auto position = [&](std::int64_t written) { return written < 0 ? n + written : written; };
    bool in = false;
    for_each_row_item(rows, [&](std::string_view text) {
        const auto item = read_row_item(text);
        // An unreadable item marks nothing, and after a hit the remaining items are passed over so
        // that they cannot reset `in`.
        if (!item || in) return;
        switch (item->kind) {
            // The end is left out: "7:11" covers rows 7 to 10. Among 5 rows "-3:" covers 2 to 4,
            // ":2" covers 0 and 1, and ":" covers them all. A span whose start is not below its
            // end covers none.
            case RowItem::Kind::Span:
                in = i >= (item->first ? position(*item->first) : 0) &&
                     i < (item->last ? position(*item->last) : n);
                break;
            case RowItem::Kind::BothEndsIn:
                in = i >= *item->first && i <= *item->last;
                break;
            case RowItem::Kind::Position:
                in = position(*item->first) == i;
                break;
        }
    });
    return in;
}

std::string strip_markup(std::string_view text) {
    char* plain = nullptr;
    // The length is passed because a string_view need not end in a zero byte. "<b>R&amp;D</b>"
    // becomes "R&D"; text that is not valid markup, such as a bare "&", is returned as it came.
    if (!pango_parse_markup(text.data(), static_cast<int>(text.size()), 0, nullptr, &plain, nullptr,
                            nullptr)) {
        return std::string(text);
    }
    std::string out(plain);
    // Pango allocates the plain text with GLib and leaves it to the caller, so it is copied first
    // and then released with g_free, not delete.
    g_free(plain);
    return out;
}

}  // namespace quorle
