// One desktop file, read as drun mode reads it (from a file, through the key-file parser), and
// the Exec cleaning on any text. An entry comes only from a file with a desktop group, a Name
// and an Exec, and all its texts are valid UTF-8 whatever the file's bytes; the cleaned Exec
// never grows, keeps UTF-8 valid, and is trimmed so that cleaning it again changes nothing. The
// generic name, when shown, follows the name and keeps it valid UTF-8.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "check.hpp"
#include "fs.hpp"
#include "modes/drun.hpp"

using quorle_fuzz::check;

namespace {

bool valid(const std::optional<std::string>& text) {
    return !text || base::utf8::is_valid(*text);
}

// The file, held in memory under a path of its own.
std::string write_file(std::string_view text) {
    static const quorle::Fd file(memfd_create("desktop", MFD_CLOEXEC));
    check(file.get() >= 0, "memfd_create");
    check(ftruncate(file.get(), 0) == 0, "ftruncate");
    check(pwrite(file.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()),
          "pwrite");
    return "/proc/self/fd/" + std::to_string(file.get());
}

void check_clean_exec(std::string_view text) {
    const std::string cleaned = quorle::modes::clean_exec(text);
    check(cleaned.size() <= text.size(), "cleaning never grows a text");
    if (base::utf8::is_valid(text)) check(base::utf8::is_valid(cleaned), "UTF-8 stays valid");
    const auto percents = [](std::string_view s) { return std::count(s.begin(), s.end(), '%'); };
    check(percents(cleaned) <= percents(text), "no '%' appears");
    if (percents(text) == 0) {
        check(quorle::modes::clean_exec(cleaned) == cleaned, "a cleaned text is trimmed");
        check(quorle::modes::clean_exec(" \t" + std::string(text) + " ") == cleaned,
              "white space at the ends goes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    check_clean_exec(text);
    const auto item = quorle::modes::DrunMode::parse_desktop_file(write_file(text));
    if (!item) return 0;
    check(text.find("Desktop Entry") != std::string_view::npos &&
              text.find("Name") != std::string_view::npos &&
              text.find("Exec") != std::string_view::npos,
          "an entry needs its group, a Name and an Exec");
    check(base::utf8::is_valid(item->id) && base::utf8::is_valid(item->name) &&
              valid(item->description) && valid(item->icon),
          "entry texts are valid UTF-8");
    check(item->data.at("exec").is_string() &&
              base::utf8::is_valid(item->data.at("exec").get<std::string>()),
          "the command is valid UTF-8");
    check(base::utf8::is_valid(quorle::modes::lowercase(item->name)), "the sort key");
    // With the generic name shown the entry is the same one, its name first.
    const auto named = quorle::modes::DrunMode::parse_desktop_file(
        write_file(text), quorle::modes::DrunOptions{.generic_name = true, .keywords = true});
    check(named && named->id == item->id && named->name.starts_with(item->name) &&
              base::utf8::is_valid(named->name),
          "the generic name follows the name");
    return 0;
}
