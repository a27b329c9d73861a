/*
 * Checks the flag word assigned to each UTF-16 code unit. It compares single lookups through
 * charType and codePointType with hand-picked units and sweeps the whole table returned by
 * charTypeTable for rules that must hold between flags. It also runs fillCharTypes over a buffer
 * with surrogate pairs and broken halves, and checks that concurrent first calls all see one
 * table. Each expected value is the complete set of bits, so a unit that gains or loses any flag
 * fails its case.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "char_types.h"

using namespace kv;

namespace {

// D is OR'ed into the expectation of every unit the table marks at all; only the unassigned and
// noncharacter cases expect 0.
constexpr uint16_t D = C1_DEFINED;

// One expectation: the exact flag word for a unit, plus a label that is printed on failure.
struct TypeCase {
    char16_t unit;
    uint16_t flags;
    const char* what;
};

// Hex-digit flags are not limited to ASCII: fullwidth zero and fullwidth A carry C1_XDIGIT, while
// other script digits such as Arabic-Indic zero and Devanagari one do not. Surrogate halves and
// private use expect D alone.
const TypeCase kCases[] = {
    { u'A', C1_UPPER | C1_ALPHA | C1_XDIGIT | D, "ASCII capital hex letter" },
    { u'g', C1_LOWER | C1_ALPHA | D, "ASCII small letter" },
    { u'7', C1_DIGIT | C1_XDIGIT | D, "ASCII digit" },
    { u'\u00C9', C1_UPPER | C1_ALPHA | D, "E acute" },
    { u'\u00DF', C1_LOWER | C1_ALPHA | D, "sharp s" },
    { u'\u00FF', C1_LOWER | C1_ALPHA | D, "y diaeresis" },
    { u'\u01C5', C1_UPPER | C1_ALPHA | D, "titlecase digraph" },
    { u'\u0131', C1_LOWER | C1_ALPHA | D, "dotless i" },
    { u'\u0660', C1_DIGIT | D, "Arabic-Indic zero" },
    { u'\u0967', C1_DIGIT | D, "Devanagari one" },
    { u'\uFF10', C1_DIGIT | C1_XDIGIT | D, "fullwidth zero" },
    { u'\uFF21', C1_UPPER | C1_ALPHA | C1_XDIGIT | D, "fullwidth A" },
    { u'\u00B2', C1_PUNCT | D, "superscript two" },
    { u'\u00BD', C1_PUNCT | D, "one half" },
    { u' ', C1_SPACE | C1_BLANK | D, "space" },
    { u'\u00A0', C1_SPACE | C1_BLANK | D, "no-break space" },
    { u'\u3000', C1_SPACE | C1_BLANK | D, "ideographic space" },
    { u'\u2029', C1_SPACE | D, "paragraph separator" },
    { u'\t', C1_CNTRL | C1_SPACE | C1_BLANK | D, "tab" },
    { u'\n', C1_CNTRL | C1_SPACE | D, "line feed" },
    { u'\r', C1_CNTRL | C1_SPACE | D, "carriage return" },
    { u'\u0000', C1_CNTRL | D, "NUL" },
    { u'\u007F', C1_CNTRL | D, "delete" },
    { u'\u0085', C1_CNTRL | C1_SPACE | D, "next line" },
    { u'\'', C1_PUNCT | D, "apostrophe" },
    { u'\u2019', C1_PUNCT | D, "right single quote" },
    { u'-', C1_PUNCT | D, "hyphen-minus" },
    { u'\u2010', C1_PUNCT | D, "hyphen" },
    { u'\u00AD', C1_PUNCT | D, "soft hyphen" },
    { u'$', C1_PUNCT | D, "dollar" },
    { u'\u200D', C1_PUNCT | D, "zero-width joiner" },
    { u'\u0301', C1_ALPHA | D, "combining acute" },
    { u'\u093E', C1_ALPHA | D, "Devanagari vowel sign aa (spacing mark)" },
    { u'\u20DD', C1_ALPHA | D, "enclosing circle" },
    { u'\u02BC', C1_ALPHA | D, "modifier letter apostrophe" },
    { u'\u4E2D', C1_ALPHA | D, "CJK ideograph" },
    { u'\u3042', C1_ALPHA | D, "hiragana a" },
    { u'\u05D0', C1_ALPHA | D, "Hebrew alef" },
    { u'\u2160', C1_ALPHA | D, "Roman numeral one" },
    { char16_t(0xD800), D, "high surrogate" },
    { char16_t(0xDFFF), D, "low surrogate" },
    { u'\uE000', D, "private use" },
    { u'\u0378', 0, "unassigned" },
    { u'\uFFFF', 0, "noncharacter" },
    { u'\uFDD0', 0, "noncharacter in Arabic forms" },
};

} // namespace

TEST(CharTypes, FlagsOfRepresentativeUnits)
{
    for (const TypeCase& c : kCases) {
        // The unit is printed in hex so a failure names the code point; codePointType given the
        // same BMP value must agree with charType.
        EXPECT_EQ(charType(c.unit), c.flags) << c.what << " U+" << std::hex << unsigned(c.unit);
        EXPECT_EQ(codePointType(c.unit), c.flags) << c.what;
    }
}

TEST(CharTypes, WholeTableIsConsistent)
{
    // Every unit: the case flags imply a letter, a letter is never punctuation or a
    // digit, blank implies space, and anything flagged is defined.
    const uint16_t* t = charTypeTable();
    int letters = 0;
    // Reads all 0x10000 entries, so the table must have one entry for every 16-bit unit.
    for (unsigned c = 0; c < 0x10000; ++c) {
        const uint16_t f = t[c];
        if (f & (C1_UPPER | C1_LOWER)) {
            EXPECT_TRUE(f & C1_ALPHA) << std::hex << c;
            ++letters;
        }
        // Upper and lower exclude each other, so a titlecase unit such as U+01C5 must be classed
        // as one of them; the cases above expect upper.
        EXPECT_FALSE((f & C1_UPPER) && (f & C1_LOWER)) << std::hex << c;
        if (f & C1_ALPHA) {
            EXPECT_FALSE(f & (C1_PUNCT | C1_DIGIT | C1_SPACE | C1_CNTRL)) << std::hex << c;
        }
        if (f & C1_BLANK) {
            EXPECT_TRUE(f & C1_SPACE) << std::hex << c;
        }
        if (f) {
            EXPECT_TRUE(f & C1_DEFINED) << std::hex << c;
        }
    }
    // A lower bound on cased units, so a mostly empty table cannot pass the rules above by having
    // few flags to break.
    EXPECT_GT(letters, 2000);
}

TEST(CharTypes, FillHandlesSurrogatePairsAndLoneHalves)
{
    // "a", U+1D400 (mathematical bold A), U+20000 (CJK ext. B), a lone high
    // half followed by "1", a lone low half, U+1F600 (emoji), and a high half that
    // ends the buffer.
    const std::u16string text = u"a\U0001D400\U00020000\xD800"
                                u"1\xDC00\U0001F600\xD83D";
    // One slot more than the 11 units of text, preset to 0xFFFF, to show that fillCharTypes writes
    // exactly n entries and nothing past them.
    std::vector<uint16_t> kinds(text.size() + 1, 0xFFFF);
    fillCharTypes(text.data(), text.size(), kinds.data());
    // Both halves of a valid pair get the flags of the whole code point: U+1D400 gives UPPER|ALPHA
    // twice, U+20000 gives ALPHA twice and U+1F600 gives PUNCT twice. A lone half, including the
    // high half that ends the buffer, gets D only.
    const std::vector<uint16_t> expected = {
        C1_LOWER | C1_ALPHA | C1_XDIGIT | D, C1_UPPER | C1_ALPHA | D, C1_UPPER | C1_ALPHA | D, C1_ALPHA | D,
        C1_ALPHA | D, D, C1_DIGIT | C1_XDIGIT | D, D, C1_PUNCT | D, C1_PUNCT | D, D,
        0xFFFF, // untouched past n
    };
    EXPECT_EQ(kinds, expected);
}

TEST(CharTypes, TableIsBuiltOnceUnderConcurrentFirstUse)
{
    // Eight threads race on the first call. Each writes only its own slot, and all must return the
    // same pointer to a fully built table, checked through the flags of 'x'.
    std::vector<const uint16_t*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = charTypeTable(); });
    for (auto& t : threads)
        t.join();
    for (const uint16_t* p : seen) {
        EXPECT_EQ(p, seen.front());
        EXPECT_EQ(p[u'x'], C1_LOWER | C1_ALPHA | C1_DEFINED);
    }
}
