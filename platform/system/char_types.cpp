/*
 * Builds the per-unit character-type flags from ICU's Unicode general categories. codePointType
 * maps one code point to a flag word, charTypeTable caches that answer for every BMP unit, and
 * fillCharTypes uses the table except for surrogate pairs, which it joins and asks codePointType
 * about directly.
 */
#include "char_types.h"

#include <array>

#include <unicode/uchar.h>

namespace kv {

namespace {

// Only ASCII hex digits and the fullwidth digits and letters A-F/a-f count, so other scripts'
// decimal digits get C1_DIGIT but never C1_XDIGIT.
bool isHexDigit(char32_t cp)
{
    return (cp >= u'0' && cp <= u'9') || (cp >= u'A' && cp <= u'F') || (cp >= u'a' && cp <= u'f')
        || (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF26) || (cp >= 0xFF41 && cp <= 0xFF46);
}

using Table = std::array<uint16_t, 0x10000>;

// Asks codePointType once for each of the 65,536 units, lone surrogate halves included, so the
// table holds exactly what a direct call would give.
Table buildTable()
{
    Table t {};
    for (char32_t c = 0; c < 0x10000; ++c)
        t[c] = codePointType(c);
    return t;
}

} // namespace

uint16_t codePointType(char32_t cp)
{
    // Values past U+10FFFF are not code points and get no flags at all, not even C1_DEFINED.
    if (cp > 0x10FFFF)
        return 0;
    const UChar32 c = static_cast<UChar32>(cp);
    uint16_t f = 0;
    switch (u_charType(c)) {
    case U_UNASSIGNED:
        return 0;
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
        f = C1_UPPER | C1_ALPHA;
        break;
    case U_LOWERCASE_LETTER:
        f = C1_LOWER | C1_ALPHA;
        break;
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_LETTER_NUMBER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
        f = C1_ALPHA;
        break;
    case U_DECIMAL_DIGIT_NUMBER:
        f = C1_DIGIT;
        break;
    case U_SPACE_SEPARATOR:
        f = C1_BLANK;
        break;
    case U_CONTROL_CHAR:
        f = C1_CNTRL;
        break;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
        break;
    // Every category not named above lands here, so any assigned character is at least C1_PUNCT
    // unless it is a letter, mark, digit, blank, control, separator, private-use unit or
    // surrogate.
    default: // punctuation, symbols, other numbers, format characters
        f = C1_PUNCT;
        break;
    }
    if (u_isUWhiteSpace(c))
        f |= C1_SPACE;
    // TAB is a control (Cc), not a space separator, so it needs C1_BLANK added by hand.
    if (c == u'\t')
        f |= C1_BLANK;
    if (isHexDigit(cp))
        f |= C1_XDIGIT;
    return f | C1_DEFINED;
}

const uint16_t* charTypeTable()
{
    // Built on the first call; a function-local static is initialised exactly once even when
    // several threads call at once.
    static const Table table = buildTable();
    return table.data();
}

void fillCharTypes(const char16_t* text, size_t n, uint16_t* out)
{
    const uint16_t* table = charTypeTable();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if ((c & 0xFC00) == 0xD800 && i + 1 < n && (text[i + 1] & 0xFC00) == 0xDC00) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            out[i] = out[i + 1] = codePointType(cp);
            ++i;
        } else {
            out[i] = table[c];
        }
    }
}

} // namespace kv
