// The matcher object: caches the byte classes and the bonus of every class transition so the
// scoring loops only index tables.
#include "fuzzy/matcher.hpp"

#include <utility>

namespace fuzzy {

// The boundary switch runs first, so a word character after whitespace or a delimiter takes that
// bonus before the camel-case and digit test is reached. Digit after Lower gives BONUS_CAMEL123;
// Digit after Digit falls through to 0.
std::uint16_t compute_bonus(const MatcherConfig& config, CharClass prev, CharClass cur) {
    if (is_word_class(cur)) {
        switch (prev) {
            case CharClass::Whitespace:
                return config.whitespace_bonus;
            case CharClass::Delimiter:
                return config.delimiter_bonus;
            case CharClass::Other:
                return BONUS_BOUNDARY;
            default:
                break;
        }
    }
    if ((prev == CharClass::Lower && cur == CharClass::Upper) ||
        (prev != CharClass::Digit && cur == CharClass::Digit)) {
        return BONUS_CAMEL123;
    }
    if (cur == CharClass::Whitespace) return config.whitespace_bonus;
    if (cur == CharClass::Other) return BONUS_BOUNDARY;
    return 0;
}

// Both loops read `config_` because the parameter has been moved from. The tables are derived from
// the configuration, so changing it later would leave them stale. Class values serve as indices
// and must lie below CHAR_CLASS_COUNT.
Matcher::Matcher(MatcherConfig config) : config_(std::move(config)) {
    for (std::size_t b = 0; b < byte_classes_.size(); ++b) {
        byte_classes_[b] = char_class_ascii(static_cast<std::uint8_t>(b), config_.delimiters);
    }
    for (std::size_t p = 0; p < CHAR_CLASS_COUNT; ++p) {
        for (std::size_t c = 0; c < CHAR_CLASS_COUNT; ++c) {
            bonus_[p][c] =
                compute_bonus(config_, static_cast<CharClass>(p), static_cast<CharClass>(c));
        }
    }
}

}  // namespace fuzzy
