#include "search_syntax.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {
QString u16(const char16_t* s)
{
    return QString::fromUtf16(s);
}
} // namespace

TEST(SearchSyntax, FlagsFromSW)
{
    const struct {
        const char* sw;
        uint8_t flags;
    } cases[] = {
        { "colour", sw_whole_word },
        { "*colour", 0 },
        { "colour*", 0 },
        { " colour* ", 0 },
        { "colo*r", sw_whole_word },
        { "London", sw_whole_word | sw_case_sensitive },
        { "*USA", sw_case_sensitive },
        { "{CHR(42)}x", sw_whole_word }, // the escape's capitals do not count
        { "a<Enter>b", sw_whole_word }, // nor a readable form's
        { "a<Enter>B", sw_whole_word | sw_case_sensitive },
        { "", sw_whole_word },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagsFromSW(c.sw), c.flags) << c.sw;
    EXPECT_EQ(FlagsFromSW(u16(u"\u001Dx")), 0) << "a translated asterisk counts too";
    EXPECT_EQ(FlagsFromSW(u16(u"\u00C9t\u00E9")), sw_whole_word | sw_case_sensitive);
}

TEST(SearchSyntax, TranslationRoutines)
{
    const struct {
        const char* typed;
        const char16_t* translated; // by TranslatedSearchWord
    } cases[] = {
        { "a*b?c^d#", u"a\u001Db\u001Cc\u001Ed\u001B" },
        { "rock ~ roll", u"rock \u0015\u0119\u0015 roll" }, // 25 words
        { "rock~3~roll", u"rock\u0015\u0103\u0015roll" },
        { "~ roll", u"~ roll" }, // nothing on the left: a literal
        { "rock ~", u"rock ~" },
        { "a~0~b", u"a\u0015\u0119\u00150\u0015\u0119\u0015b" }, // no count 0: two plain "~"
        { "{CHR(42)}{CHR(35)}{chr(39)}{CHR(126)}{CHR(63)}{CHR(94)}*", u"*#'~?^\u001D" },
        { "*(5)", u"\u001D(5)" },
        { "", u"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslatedSearchWord(c.typed), u16(c.translated)) << c.typed;

    // The three steps as a caller runs them, with another base for the escapes.
    const QString kept = Parse_Retain("x{CHR(42)}y*", 0xE100);
    EXPECT_EQ(kept, u16(u"x\uE100y*"));
    EXPECT_EQ(Parse_Restore(DoMainParse_Translates(kept), 0xE100), u16(u"x*y\u001D"));
    EXPECT_EQ(Parse_RetainOne("a{CHR(47)}b{chr(47)}", "{CHR(47)}", 0xE01E), u16(u"a\uE01Eb\uE01E"));

    EXPECT_EQ(KVFormattedReadableStringToWorkString("a<Enter><tab>b<Other>"), u16(u"a\r\n\tb<Other>"));
    EXPECT_EQ(KVFormattedReadableStringToWorkString("<Enter"), "<Enter");
}

TEST(SearchSyntax, EndOfSentence)
{
    const QString text = "Pi is 3.14 today. Is it? \"Yes!\" he said.x No";
    const struct {
        qsizetype from;
        qsizetype end;
    } cases[] = {
        { 1, 17 }, // the "." of 3.14 ends nothing
        { 18, 24 },
        { 25, 30 }, // "!" before the closing quote
        { 31, -1 }, // "said.x" is no end, and "No" has none
        { 0, 17 },
        { 1000, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndOfSentence(c.from, text), c.end) << c.from;
}
