/*
 * Tests head-word and form gathering from tagged text, the tag checker's reports and the small
 * mark-up string routines. defaults builds the contexts that pull a head word, its form and an
 * extra tag out of each word element. AddLemmaPairsOfText fills a
 * THeadWordStringlistWithSubStringlist, whose Lines apply frequency minimums and a letters-only
 * rule. TTagChecker hands each problem it finds to a callback, which here collects them for the
 * checks.
 */
#include "kv_markup_strings.h"
#include "kv_test_support.h"
#include "lemma_tags.h"

#include <gtest/gtest.h>

using kv::test::readAll;
using kv::test::ScratchDir;

namespace {

// markup, lemma and word are parsed with the second argument true and dereferenced at once; extra
// is parsed with false and kept as an optional.
TLemmaContexts defaults()
{
    TLemmaContexts c;
    c.markup = *ParseContextEdit("<w* </w>", true);
    c.lemma = *ParseContextEdit("hw=\"*\"", true);
    c.word = *ParseContextEdit(">* </w>", true);
    c.extra = ParseContextEdit("c5=\"*\"", false);
    return c;
}

} // namespace

// Head words and forms come out upper-cased, each form's extra tag is put in angle brackets before
// it, and the forms are joined with commas after the arrow.
TEST(LemmaFile, WentIsAFormOfGo)
{
    THeadWordStringlistWithSubStringlist list;
    list.minimum_headword_Freq = 1;
    list.min_variant_freq = 1;
    AddLemmaPairsOfText(QStringLiteral("<w c5=\"VVD\" hw=\"go\" pos=\"VERB\">went </w>"
                                       "<w hw=\"go\">go </w>" // equal to its head word: not counted
                                       "<w c5=\"VVN\" hw=\"go\">gone </w>"),
        defaults(), list);
    EXPECT_EQ(list.Lines(), QStringList({ "GO -> <VVD>WENT,<VVN>GONE" }));
    // The form's default word context has no right part and is refused.
    EXPECT_FALSE(ParseContextEdit(">*", true).has_value());
    EXPECT_TRUE(ParseContextEdit(">*", false).has_value());
}

TEST(LemmaFile, ThresholdsAndCharactersAllowed)
{
    THeadWordStringlistWithSubStringlist list;
    list.AddLemmaPair("ONCE", "<X>ONCES"); // head word seen once: below the minimum of 2
    for (int i = 0; i < 2; ++i)
        list.AddLemmaPair("BE", "<VBZ>IS");
    list.AddLemmaPair("BE", "<VBD>WAS"); // form seen once: below the form minimum
    for (int i = 0; i < 2; ++i) {
        list.AddLemmaPair("RARE", "<A>RARER"); // seen twice as head word, form twice
        list.AddLemmaPair("FINE", "<AJ0>FINER"); // digits inside a tag are kept
        list.AddLemmaPair("CANNOT", "CAN'T");
        list.AddLemmaPair("EMAIL", "E-MAIL");
        list.AddLemmaPair("TWO", "2");
    }
    // CANNOT, EMAIL and TWO reach the minimums, but their forms hold an apostrophe, a hyphen or a
    // digit and are dropped; WAS falls below the form minimum.
    EXPECT_EQ(list.Lines(), QStringList({ "BE -> <VBZ>IS", "FINE -> <AJ0>FINER", "RARE -> <A>RARER" }));
    ScratchDir dir;
    // Saving writes the same three lines and returns their count, and the file starts with the
    // UTF-16LE mark.
    EXPECT_EQ(list.ProcessAndSaveToFile(dir.file("lemmas.txt")), 3);
    EXPECT_TRUE(readAll(dir.file("lemmas.txt")).startsWith("\xFF\xFE"));

    // Digits pass only inside a closed leading tag, an unclosed tag counts as a non-letter, and
    // accented letters count as letters.
    struct Case {
        const char* text;
        bool bad;
    } cases[] = { { "WORD", false }, { "<NN1>WORD", false }, { "WORD2", true }, { "<NN1", true },
        { "DON'T", true }, { "É", false } };
    for (const Case& c : cases)
        EXPECT_EQ(HasNonLetterChars(QString::fromUtf8(c.text)), c.bad) << c.text;
}

TEST(TagChecker, FiveOpenAndFourClosedTagsGiveADifferentCountsLine)
{
    QList<TTagProblem> problems;
    // No comment tag and a span of 5000; the callback records each problem and returns false.
    TTagChecker checker("", 5000, [&](const TTagProblem& p) {
        problems << p;
        return false;
    });
    // Five <P> against four </P> gives code 300 with both counts, and the braces passed as span
    // delimiters find nothing in this text.
    checker.CheckText("<P>a<P>b</P><P>c</P><P>d</P><P>e</P>", true, "{", "}");
    ASSERT_FALSE(problems.isEmpty());
    const TTagProblem& p = problems.first();
    EXPECT_EQ(p.code, 300);
    EXPECT_EQ(p.problem, "<P> (5) </P> (4)");
    // TagProblemLines gives the file path, then a tab-indented line wrapped in *** that holds the
    // counts and the context.
    const QStringList lines = TagProblemLines("/t/a.txt", p);
    EXPECT_EQ(lines[0], "/t/a.txt");
    EXPECT_EQ(
        lines[1], "\t*** different counts of <P> (5) </P> (4) and Off: 6 before On: 3 context: <P> ***");

    // Balanced text: no count line.
    problems.clear();
    checker.CheckText("<P>a</P><P>b</P>", true, "{", "}");
    EXPECT_TRUE(problems.isEmpty());
}

TEST(TagChecker, TooLongSpansAndTagsLeftOpen)
{
    QList<TTagProblem> problems;
    // A span limit of 10, with <COMMENT> as the comment tag.
    TTagChecker checker("<COMMENT>", 10, [&](const TTagProblem& p) {
        problems << p;
        return false;
    });
    // Spans of 4, 10 (the allowed span) and 11 characters, then 14: only the longer ones.
    checker.CheckText("short {ab}, edge {abcdefgh}, over {abcdefghi} and long {abcdefghijkl}", false, "{", "}");
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].code, 100);
    EXPECT_EQ(problems[0].problem, "{abcdefghi}");
    EXPECT_EQ(problems[1].problem, "{abcdefghijkl}");

    // MisMatchedTags returns 200 and keeps the tag left open, here <B> closed by </P>; -1 means no
    // mismatch was found.
    EXPECT_EQ(checker.MisMatchedTags("<P>x<B>bold</P>"), 200);
    EXPECT_TRUE(checker.bad_tag_to_report.contains("<B>"));
    EXPECT_EQ(checker.MisMatchedTags("<P>x<B>bold</B></P>"), -1);
    EXPECT_EQ(checker.MisMatchedTags("<P>x<COMMENT><B></COMMENT>y</P>"), -1); // inside a comment
    EXPECT_EQ(checker.MisMatchedTags("<P>x</P>"), -1); // too short to hold a tag
}

TEST(MarkupStrings, Routines)
{
    // Tags are kept in order without their text, and the unclosed <e at the end is dropped.
    EXPECT_EQ(kv::MarkupWithoutText("a<P>b<I>c</I></P>d<e"), "<P><I></I></P>");
    EXPECT_EQ(kv::SameTagButSwitchedOff("<P ID=3>"), "</P>");
    EXPECT_EQ(kv::SameTagButSwitchedOff("</P>"), "</P>");
    EXPECT_EQ(kv::SameTagButSwitchedOff("<!--"), "-->");
    EXPECT_EQ(kv::SameTagButSwitchedOff("word"), "");
    EXPECT_TRUE(kv::IsAllUppercase("<P ID=3>"));
    EXPECT_FALSE(kv::IsAllUppercase("<p>"));
    EXPECT_FALSE(kv::IsAllUppercase("<123>"));
    EXPECT_EQ(kv::NumberOfTagsWithinChunk("x<a>y<b>z<"), 2);
    EXPECT_EQ(kv::Angle_Bracketed("VVD"), "<VVD>");
    EXPECT_EQ(kv::Angle_Bracketed("<doc>"), "<doc>");
    // The four characters before position 6 are c, the line end, d and e, and the line end comes
    // back as a space.
    EXPECT_EQ(kv::PrecedingContext("abc\ndef", 6, 4), "c de");

    QStringList spans;
    QList<int> percents;
    // Each span runs from a start to the end found, so the first covers the inner <P>. percent is
    // the start's share of the 12-character text: 0, then 4/12 = 33. A callback that returns false
    // stops the search after the first span.
    const int n = kv::FindAndStudyStringInText(
        "<P>1<P>2</P>", "<P>", "</P>", 80, [&](const QString&, const QString& x, int percent, qsizetype) {
            spans << x;
            percents << percent;
            return true;
        });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(spans, QStringList({ "<P>1<P>2</P>", "<P>2</P>" }));
    EXPECT_EQ(percents, QList<int>({ 0, 33 }));
    EXPECT_EQ(kv::FindAndStudyStringInText("<P>1<P>2</P>", "<P>", "</P>", 80,
                  [](const QString&, const QString&, int, qsizetype) { return false; }),
        1);
}
