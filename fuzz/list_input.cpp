// List mode's standard input: the bytes a script pipes into `quorle -m dmenu`. Each line is one
// entry whose name is valid UTF-8; choosing it prints back exactly the line's bytes before its
// first NUL (the row options after it never), or refuses when the options make it unselectable;
// its icon and hidden search text are the options' last `icon` and `meta`. The same holds read
// whole from a file and read from a pipe in the small pieces a slow writer leaves, with a newline
// ending the lines, or a NUL (the first byte's lowest bit) and markup rows (its next bit).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "fuzzy/utf32_str.hpp"
#include "list_options.hpp"
#include "modes/dmenu.hpp"
#include "text.hpp"

using quorle_fuzz::check;
namespace modes = quorle::modes;

namespace {

// What a line is expected to list and print, worked out from its bytes alone.
struct Expected {
    std::string text;  // what choosing it prints
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> keywords;
    bool selectable = true;
};

// The lines as a script means them: every separator ends one, and bytes after the last are a
// line too.
std::vector<std::string_view> lines_of(std::string_view input, char separator) {
    std::vector<std::string_view> lines;
    while (!input.empty()) {
        const auto end = input.find(separator);
        lines.push_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return lines;
}

Expected expected_of(std::string_view line, bool markup) {
    Expected e;
    const auto nul = line.find('\0');
    e.text = std::string(line.substr(0, nul));
    e.name = quorle::lossy_utf8(e.text);
    if (markup && e.name.find_first_of("<&") != std::string::npos) {
        e.name = quorle::strip_markup(e.name);
    }
    if (nul == std::string_view::npos) return e;
    // KEY US VALUE pairs, separated by the unit separator: a key without its value is passed
    // over and a key given twice keeps its last value.
    std::vector<std::string_view> fields;
    std::string_view options = line.substr(nul + 1);
    while (true) {
        const auto end = options.find('\x1f');
        fields.push_back(options.substr(0, end));
        if (end == std::string_view::npos) break;
        options.remove_prefix(end + 1);
    }
    std::optional<std::string> meta;
    for (std::size_t k = 0; k + 1 < fields.size(); k += 2) {
        if (fields[k] == "icon") e.icon = quorle::lossy_utf8(fields[k + 1]);
        if (fields[k] == "meta") meta = quorle::lossy_utf8(fields[k + 1]);
        if (fields[k] == "nonselectable") e.selectable = fields[k + 1] != "true";
    }
    if (meta) e.keywords = e.name + ' ' + *meta;
    return e;
}

// What a choice yields: the bytes printed, or nothing for a refusal (which says why).
std::optional<std::string> printed(const quorle::Result<modes::Action>& action) {
    if (!action) {
        check(!action.error().message().empty(), "a refused choice says why");
        return std::nullopt;
    }
    const auto* print = std::get_if<modes::Action::Print>(&action->kind);
    check(print != nullptr, "a choice prints");
    return print->bytes;
}

void check_listed(const modes::DmenuMode& mode, std::string_view input, char separator,
                  bool markup) {
    const auto lines = lines_of(input, separator);
    const modes::Entries& entries = mode.entries();
    check(entries.size() == lines.size(), "one entry per line");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Expected e = expected_of(lines[i], markup);
        const std::string_view name = entries.name(i);
        check(base::utf8::is_valid(name), "a name is valid UTF-8");
        check(name == e.name, "the name is the line's text as UTF-8");
        check(entries.id(i) == name, "the id is the name");
        check(entries.name_is_ascii(i) == fuzzy::is_ascii(name), "the name's ASCII mark");
        check(entries.icon(i) == e.icon, "the icon is the last icon option");
        check(entries.keywords(i) == e.keywords, "the meta text is in the keywords");
        check(!entries.keywords(i) ||
                  entries.keywords_are_ascii(i) == fuzzy::is_ascii(*entries.keywords(i)),
              "the keywords' ASCII mark");
        check(!entries.description(i), "a line has no description");

        const auto chosen = printed(mode.activate_entry(i));
        check(chosen.has_value() == e.selectable, "only an unselectable line is refused");
        check(!chosen || *chosen == e.text, "a choice prints the line's bytes before its NUL");

        const modes::Item item = mode.item(i);
        check(item.name == name && item.id == name, "the item holds the entry's texts");
        check(item.icon == e.icon, "the item's icon");
        const bool marked = item.data.is_object() && item.data.contains("nonselectable");
        check(marked == !e.selectable, "an unselectable line is marked in its item's data");
        check(!marked || item.data["nonselectable"] == true, "the mark is true");
        check(item.data.is_null() || item.data.is_object(), "data is null or an object");
        check(e.text == name || (item.data.is_object() && item.data.contains("bytes")),
              "a line shown otherwise than it prints carries its bytes");
        check(printed(mode.activate(item)) == chosen, "the item chooses as the entry does");
    }
}

// The input in a file, read whole.
void from_file(std::string_view input) {
    const int fd = ::memfd_create("list_input", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
        check(n > 0, "write to the memfd");
        done += static_cast<std::size_t>(n);
    }
    check(::lseek(fd, 0, SEEK_SET) == 0, "lseek");
    {
        modes::DmenuMode mode(fd);
        check(mode.load().has_value(), "loading a file");
        check(modes::finish_loading(mode).has_value(), "reading a file to its end");
        check(mode.pending_fd() < 0, "the input has ended");
        check_listed(mode, input, '\n', false);
    }
    ::close(fd);
}

// The input through a pipe, `piece` bytes at a time, the mode reading what has come after each.
void from_pipe(std::string_view input, std::size_t piece, char separator, bool markup) {
    int fds[2];
    check(::pipe(fds) == 0, "pipe");
    {
        modes::DmenuMode mode(fds[0], separator, markup);
        check(mode.load().has_value(), "loading an empty pipe");
        for (std::size_t done = 0; done < input.size();) {
            // Far below the pipe's capacity, and read at once: a write never waits.
            const std::size_t size = std::min(piece, input.size() - done);
            check(::write(fds[1], input.data() + done, size) == static_cast<ssize_t>(size),
                  "write to the pipe");
            done += size;
            check(mode.read_pending(std::size_t{1} << 20).has_value(), "reading what came");
        }
        ::close(fds[1]);
        check(modes::finish_loading(mode).has_value(), "reading the pipe to its end");
        check_listed(mode, input, separator, markup);
    }
    ::close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = quorle_fuzz::text_of(data, size);
    from_file(input);
    const unsigned choice = size > 0 ? data[0] : 0;
    from_pipe(input, 1 + (choice >> 2), (choice & 1) != 0 ? '\0' : '\n', (choice & 2) != 0);
    return 0;
}
