// The XSETTINGS property's layout, read strictly: every length is checked against what is left.
#include "icons/xsettings.hpp"

namespace quorle::icons {
namespace {

// Finds one setting's string value by walking the property's bytes in order. The reader keeps a
// position that moves only when a read fits in what is left, so `xsettings_string` can turn a
// failed read into an error. Settings have no index, so each one before the match must be read or
// skipped in full to reach the next.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, bool big_endian)
        : bytes_(bytes), big_endian_(big_endian) {}

    bool skip(std::size_t count) {
        // The position never passes the end, so this subtraction cannot wrap, whereas adding
        // `count` to the position could.
        if (count > bytes_.size() - at_) return false;
        at_ += count;
        return true;
    }
    std::optional<std::uint8_t> byte() {
        if (at_ >= bytes_.size()) return std::nullopt;
        return bytes_[at_++];
    }
    std::optional<std::uint32_t> number(std::size_t width) {
        if (width > bytes_.size() - at_) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Bytes 01 02 give 0x0102 (258) when big-endian and, taken from the last back, 0x0201
            // (513) otherwise.
            const std::size_t k = big_endian_ ? i : width - 1 - i;
            value = (value << 8) | bytes_[at_ + k];
        }
        at_ += width;
        return value;
    }
    // `length` bytes, then the padding to a multiple of 4.
    std::optional<std::string_view> padded_text(std::uint32_t length) {
        // A length of 5 takes 8 bytes. Widening comes before the addition because in 32 bits
        // 0xFFFFFFFF + 3 would wrap to 2, round down to 0 and pass the check.
        const std::size_t padded = (std::size_t{length} + 3) & ~std::size_t{3};
        if (padded > bytes_.size() - at_) return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += padded;
        return text;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    bool big_endian_;
    std::size_t at_ = 0;
};

}  // namespace

Result<std::optional<std::string>> xsettings_string(std::span<const std::uint8_t> property,
                                                    std::string_view name) {
    if (property.empty()) return fail("empty XSETTINGS property");
    if (property[0] > 1) return fail("unknown byte order in the XSETTINGS property");
    Reader reader(property, property[0] == 1);
    // The result can be ignored: with fewer than 4 bytes the position stays put and the next read
    // of 4 fails as well.
    reader.skip(4);
    const auto serial = reader.number(4);
    const auto count = reader.number(4);
    if (!serial || !count) return fail("XSETTINGS property cut short");
    // An overstated count ends in an error, since each round uses at least 12 bytes or returns.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = reader.byte();
        const bool unused = reader.skip(1);
        const auto name_length = reader.number(2);
        if (!type || !unused || !name_length) return fail("XSETTINGS property cut short");
        const auto setting = reader.padded_text(*name_length);
        const auto last_change = reader.number(4);
        if (!setting || !last_change) return fail("XSETTINGS property cut short");
        switch (*type) {
            case 0:
                if (!reader.skip(4)) return fail("XSETTINGS property cut short");
                break;
            case 1: {
                const auto length = reader.number(4);
                const auto value = length ? reader.padded_text(*length) : std::nullopt;
                if (!value) return fail("XSETTINGS property cut short");
                // The view points into the caller's bytes, so the value is copied.
                if (*setting == name) return std::optional<std::string>(std::string(*value));
                continue;
            }
            case 2:
                if (!reader.skip(8)) return fail("XSETTINGS property cut short");
                break;
            default:
                // Without a known type the value's size is unknown, and so is where the next
                // setting starts.
                return fail("unknown setting type in the XSETTINGS property");
        }
        if (*setting == name) return std::optional<std::string>();
    }
    return std::optional<std::string>();
}

}  // namespace quorle::icons
