// The icon cache file. A file is read whole or refused whole; a read one holds sizes and scales
// of at least 1 and only absolute files and directories, and written out again it reads back as
// the same content and writes out as the same text.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "icons/cache.hpp"

using quorle_fuzz::check;
namespace icons = quorle::icons;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    const auto contents = icons::parse_cache(text);
    if (!contents) {
        check(!contents.error().message().empty(), "a refusal says why");
        return 0;
    }
    check(text.ends_with('\n'), "a read file ends with its end line");
    for (const auto& stamp : contents->stamps) {
        check(stamp.path.starts_with('/'), "a directory is absolute");
    }
    for (const auto& [request, file] : contents->results) {
        check(request.size >= 1 && request.scale >= 1, "sizes and scales are at least 1");
        check(!request.name.empty(), "an icon has a name");
        check(!file || file->starts_with('/'), "a file found is absolute");
    }
    const std::string out = icons::serialise_cache(*contents);
    const auto again = icons::parse_cache(out);
    check(again.has_value() && *again == *contents, "written out, the content reads back");
    check(icons::serialise_cache(*again) == out, "one content, one text");
    // Cut short by one byte, no file is read.
    check(!icons::parse_cache(std::string_view(out).substr(0, out.size() - 1)),
          "a file cut short is refused");
    return 0;
}
