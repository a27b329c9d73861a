/*
 * Checks the wildcard converters against codes given by number, against escapes, a cut-off escape
 * and empty input. It also checks that each single converter touches only its own wildcard, that
 * converting twice is stable, and what the position finders return.
 */
#include "kv_tag_wildcards.h"

#include <gtest/gtest.h>

namespace {

TEST(TagWildcards, ConvertsEachWildcardAndKeepsEscapes)
{
    // The expected codes are given by number so the test does not depend on the header's
    // constants.
    struct Case {
        QString in, out;
    } cases[] = {
        { "<p *>", QString("<p ") + QChar(0x1D) + ">" },
        { "<h?>", QString("<h") + QChar(0x1C) + ">" },
        { "<^>", QString("<") + QChar(0x1E) + ">" },
        { "<s n=#>", QString("<s n=") + QChar(0x1B) + ">" },
        { "<a{CHR(42)}b>", "<a*b>" },
        { "{CHR(35)}{CHR(63)}{CHR(94)}", "#?^" },
        { "{CHR(4", "{CHR(4" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::TagWildcardConverted(c.in), c.out) << c.in.toStdString();
}

TEST(TagWildcards, SingleConvertersTouchOnlyTheirWildcard)
{
    const QString in = "*?^#";
    EXPECT_EQ(kv::TagWildcardAnyRunConverted(in), QString(QChar(0x1D)) + "?^#");
    EXPECT_EQ(kv::TagWildcardOneCharConverted(in), QString("*") + QChar(0x1C) + "^#");
    EXPECT_EQ(kv::TagWildcardLetterConverted(in), QString("*?") + QChar(0x1E) + "#");
    EXPECT_EQ(kv::TagWildcardNumberConverted(in), QString("*?^") + QChar(0x1B));
    // A converted string holds only codes, so converting it again returns it unchanged.
    const QString once = kv::TagWildcardConverted(in);
    EXPECT_EQ(kv::TagWildcardConverted(once), once);
    // "ab" shifts the four codes to indexes 2..5, so the first is at 2 and the last at 5 even with
    // an "x" after them.
    EXPECT_EQ(kv::firstTagWildcardPos(QString("ab") + once), 2);
    EXPECT_EQ(kv::lastTagWildcardPos(QString("ab") + once + "x"), 5);
    EXPECT_EQ(kv::firstTagWildcardPos(u"abc"), -1);
}

} // namespace
