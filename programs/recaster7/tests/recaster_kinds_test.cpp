/*
 * Unit tests for the text-recasting routines in recaster_kinds.h, run under GoogleTest. Each test
 * edits a QString in place, or reads one, then checks both the returned count or flag and the
 * exact resulting text. The table-driven tests feed several inputs through one routine. Together
 * the cases pin down edge behaviour such as whole-word matching, case shape, length-keeping
 * blanking, unclosed markup and bounded scans.
 */
#include "recaster_kinds.h"

#include "kv_test_support.h"

#include <gtest/gtest.h>

using namespace kv::recast;

namespace {

// Builds a QString from a UTF-16 literal so that non-Latin characters such as curly quotes, dashes
// and "ß" reach the routines unchanged.
QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

TEST(RecasterKinds, LineEndsAndCurlies)
{
    QString t = QStringLiteral("a\nb\r\nc\rd");
    // Only the lone "\n" and the lone "\r" are changed, so the count is 2; the existing "\r\n" is
    // left as it is.
    EXPECT_EQ(UnixStringToWindowsStringW(t), 2);
    EXPECT_EQ(t, QStringLiteral("a\r\nb\r\nc\r\nd"));

    QString q = u(u"a\u2013b\u2014c \u201Cq\u201D \u0091x\u0092");
    // Six characters are counted: the en dash, the em dash, both curly double quotes and the
    // U+0091/U+0092 single quotes, each mapped to its ASCII form.
    EXPECT_EQ(StraightenQuotesAndDashes(q), 6);
    EXPECT_EQ(q, QStringLiteral("a-b-c \"q\" 'x'"));
    QString four = u(u"x \u2013 y \u2014 \u201Cz\u201D");
    EXPECT_EQ(StraightenQuotesAndDashes(four), 4);
}

TEST(RecasterKinds, CharacterReplacementDeletesOrReplaces)
{
    QString t = QStringLiteral("a-b_c");
    // A replacement of U+FFFF deletes the matched characters instead of substituting them, so the
    // text shrinks from "a-b_c" to "abc".
    EXPECT_EQ(ReplaceChars(t, QStringLiteral("-_"), QChar(0xFFFF)), 1);
    EXPECT_EQ(t, QStringLiteral("abc"));
    t = QStringLiteral("a-b_c");
    EXPECT_EQ(ReplaceChars(t, QStringLiteral("-_"), u' '), 2);
    EXPECT_EQ(t, QStringLiteral("a b c"));
}

TEST(RecasterKinds, MatchListBlanking)
{
    struct Case {
        const char* word;
        const char* result;
    } cases[] = {
        { "cat", "    concat catalogue" },
        { "*cat", "    con    catalogue" },
        { "cat*", "    concat    alogue" },
        { "*cat*", "    con       alogue" },
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("Cat concat catalogue");
        QString upper = text.toUpper();
        // Matching runs on the upper-cased copy but blanking writes spaces into the original, so
        // the text keeps its length. A leading "*" also takes the word as a suffix, so the "cat"
        // in "concat" is blanked. A trailing "*" takes it as a prefix, so the "cat" in "catalogue"
        // is blanked.
        BlankOutMatchWord(text, upper, QString::fromLatin1(c.word));
        EXPECT_EQ(text, QString::fromLatin1(c.result)) << c.word;
    }
    // Length-keeping upper case: "ß" does not become "SS" and shift the blanks.
    QString text = u(u"straße cat");
    QString upper = u(u"STRAßE CAT");
    // If the upper copy were longer than the text, as "SS" for "ß" would make it, the offsets
    // would point past the real "cat" and blank the wrong characters.
    EXPECT_EQ(BlankOutMatchWord(text, upper, QStringLiteral("cat")), 1);
    EXPECT_EQ(text, u(u"straße    "));
}

TEST(RecasterKinds, LemmatisingKeepsTheShapeAndNeverSearchesTheHeadAgain)
{
    QString t = QStringLiteral("Went WENT went wentworth");
    // Only whole words match, so "wentworth" is untouched. Each hit takes the case shape of the
    // form it replaces, so "Went" becomes "Go" and "WENT" becomes "GO".
    EXPECT_EQ(Lemmatise(t, { { QStringLiteral("went"), QStringLiteral("go") } }), 3);
    EXPECT_EQ(t, QStringLiteral("Go GO go wentworth"));
    QString y = QStringLiteral("York and York.");
    // "New York" is not searched again after replacing "York", so it never grows into "New New
    // York".
    Lemmatise(y, { { QStringLiteral("York"), QStringLiteral("New York") } });
    EXPECT_EQ(y, QStringLiteral("New York and New York."));
    QString m = QStringLiteral("in spite of it");
    Lemmatise(m, { { QStringLiteral("in spite of"), QStringLiteral("despite") } });
    EXPECT_EQ(m, QStringLiteral("despite it"));
    // A form listed under two headwords takes the first.
    QString twice = QStringLiteral("Saw saw");
    Lemmatise(twice, { { QStringLiteral("saw"), QStringLiteral("see") }, { QStringLiteral("saw"), QStringLiteral("saw") } });
    EXPECT_EQ(twice, QStringLiteral("See see"));
}

TEST(RecasterKinds, MultiWordUnits)
{
    QString t = QStringLiteral("New York is new york; New Yorker");
    // Matching ignores case and puts the divider where the spaces were, even inside "New Yorker".
    // The returned count is not the number of places changed.
    EXPECT_EQ(UnderscoreMultiWordUnits(t, { QStringLiteral("new york") }, u'_', false), 1);
    EXPECT_EQ(t, QStringLiteral("New_York is new_york; New_Yorker"));
    QString s = QStringLiteral("New York and New Yorker");
    // Unlike underscoring, tagging needs a word end after the unit, so "New Yorker" is left
    // untagged.
    EXPECT_EQ(TagMultiWordUnits(
                  s, { QStringLiteral("new york") }, QStringLiteral("<M>"), QStringLiteral("</M>"), false),
        1);
    EXPECT_EQ(s, QStringLiteral("<M>New York</M> and New Yorker"));
    QString none = QStringLiteral("nothing here");
    EXPECT_EQ(TagMultiWordUnits(
                  none, { QStringLiteral("new york") }, QStringLiteral("<M>"), QStringLiteral("</M>"), false),
        0);
}

TEST(RecasterKinds, LineBreaksNumberingAndHeader)
{
    QString t = QStringLiteral("a\r\nb\r\n\r\nc");
    // Each single CRLF becomes a space and the paragraph marker collapses to one CRLF, so "a\r\nb"
    // joins to "a b".
    EXPECT_EQ(JoinLinesAtParaMarker(t, QStringLiteral("\r\n\r\n")), 1);
    EXPECT_EQ(t, QStringLiteral("a b\r\nc"));

    const QString line49(49, u'x'), line50(50, u'y');
    QString n
        = line50 + QStringLiteral("\r\n") + line49 + QStringLiteral("\r\n") + line50 + QStringLiteral("\r\n");
    // Only lines of at least 50 characters are numbered, so the 49-character middle line is
    // skipped. The "#" in the template takes the running number 1, then 2.
    EXPECT_EQ(InsertParagraphNumbers(n, 50, {}, QStringLiteral("<para \"#\">"), true), 2);
    EXPECT_EQ(n,
        QStringLiteral("<para \"1\">") + line50 + QStringLiteral("\r\n") + line49
            + QStringLiteral("\r\n<para \"2\">") + line50 + QStringLiteral("\r\n"));

    QString h = QStringLiteral("HEAD</h>body</h>x");
    // Everything up to and including the first marker is dropped. A marker that is absent returns
    // false and leaves the text as it is.
    EXPECT_TRUE(TextAfterHeaderEnd(h, QStringLiteral("</h>")));
    EXPECT_EQ(h, QStringLiteral("body</h>x"));
    EXPECT_FALSE(TextAfterHeaderEnd(h, QStringLiteral("zz")));

    // Each word gets its first letter upper-cased and the rest lower-cased. "dog's" keeps a small
    // "s", and "2nd" has no letter to raise.
    EXPECT_EQ(TitleCasedString(QStringLiteral("tHE dog's 2nd day")), QStringLiteral("The Dog's 2nd Day"));
}

TEST(RecasterKinds, MarkupClearingAndTags)
{
    // "<b>" and "</b>" go. The "<" in "a < b" has no ">" after it, so it stays.
    EXPECT_EQ(WithoutMarkup(QStringLiteral("<b>x</b> a < b"), u'<', u'>', 250), QStringLiteral("x a < b"));
    // A "<" with no ">" within the span is kept, and the scan goes on after it.
    const QString far = u'<' + QString(1200, u'a') + QStringLiteral("> <i>y");
    QString t = far;
    EXPECT_EQ(RemoveAllTags(t, u'<', u'>', 1000, true), 1);
    // The first ">" lies 1201 characters after the "<", past the 1000-character span, so that "<"
    // is kept. The 1203 kept characters are the "<", the 1200 "a"s and "> ". Only "<i>" is
    // removed, giving a count of 1.
    EXPECT_EQ(t, far.left(1203) + u'y');
    QString blank = QStringLiteral("a<b>c");
    // With false, a tag is overwritten with spaces of equal length instead of being cut out.
    RemoveAllTags(blank, u'<', u'>', 10, false);
    EXPECT_EQ(blank, QStringLiteral("a   c"));
    QString p = QStringLiteral("<p>a</p><p>b</P>");
    // A CRLF goes after each "</p>" whatever its case, since "</P>" is matched too.
    EXPECT_EQ(ParaDivHeadingEndToCRLF(p), 2);
    EXPECT_EQ(p, QStringLiteral("<p>a</p>\r\n<p>b</P>\r\n"));
}

TEST(RecasterKinds, WordTagBothWays)
{
    struct Case {
        const char* in;
        bool toWordTag;
        const char* out;
    } cases[] = {
        { "dog_NN cat_VB ", true, "dog<NN> cat<VB> " },
        { "dog_NN cat_VB", true, "dog<NN> cat<VB" },
        { "dog_NN cat_VB ", false, "<NN>dog <VB>cat " },
        { "dog_NN cat_VB", false, "<NN>dog cat_VB" },
        { "\"dog_NN plain a<b>_X ", false, "\"<NN>dog plain <X>a<b> " },
        { "line_NN\r\nnext_VB\r\n", true, "line<NN>\r\nnext<VB>\r\n" },
        { "cat_VB \r\n", true, "cat<VB> \r\n" },
    };
    for (const Case& c : cases) {
        QString t = QString::fromLatin1(c.in);
        // A word's "_TAG" suffix becomes "<TAG>" after the word, or "<TAG>" before it when
        // toWordTag is false. Spaces and CRLF end a word. A leading quote stays in front of the
        // moved tag.
        ConvertCocoaTags(t, u'_', c.toWordTag);
        EXPECT_EQ(t, QString::fromLatin1(c.out)) << c.in;
    }
    // The text's own U+FFF0 and U+FFF1 are kept; a bracket divider changes nothing.
    QString own = QStringLiteral("a\uFFF0_NN b\uFFF1 ");
    ConvertCocoaTags(own, u'_', true);
    EXPECT_EQ(own, QStringLiteral("a\uFFF0<NN> b\uFFF1 "));
    QString bracket = QStringLiteral("a<b c>d ");
    // A divider of "<" returns false and leaves "a<b c>d " unchanged.
    EXPECT_FALSE(ConvertCocoaTags(bracket, u'<', true));
    EXPECT_EQ(bracket, QStringLiteral("a<b c>d "));
}

TEST(RecasterKinds, TagBeforeWordAndSwapping)
{
    QString t = QStringLiteral("<NN>dog <VB>runs");
    // "<NN>dog" becomes "NN<dog>", so the tag name now stands outside the brackets and the word
    // inside them.
    EXPECT_EQ(BracketTagNotWord(t), 2);
    EXPECT_EQ(t, QStringLiteral("  NN<dog> VB<runs>"));

    QString s = QStringLiteral("<s> <NN>dog <VB>runs </s> <DT>end");
    // Tags in the exclusion list stay where they are. "<DT>end" at the very end of the text, with
    // no space after it, is not swapped.
    EXPECT_EQ(SwapTagsAndWords(s, { QStringLiteral("<s>"), QStringLiteral("</s>") }), 2);
    EXPECT_EQ(s, QStringLiteral("<s> dog<NN> runs<VB> </s> <DT>end"));
    QString w = QStringLiteral("dog<NN> runs<VB x=\"a b\"> ");
    EXPECT_EQ(SwapTagsAndWords(w, {}), 2);
    // Tags that carry attributes, including quoted spaces, move whole: word<TAG> becomes
    // <TAG>word.
    EXPECT_EQ(w, QStringLiteral("<NN>dog <VB x=\"a b\">runs "));
}

TEST(RecasterKinds, XmlColumnsAndExtraction)
{
    // Every span counts, also one that has nothing to remove.
    QString x = QStringLiteral("<w id=\"1\" lemma=\"go\" pos=\"V\">went</w> <x id=\"2\"> <w pos=\"N\">it</w>");
    // Inside each span from "<w " to ">" the listed attributes and their values are removed. "<x
    // ...>" is outside every span and keeps its id.
    EXPECT_EQ(SimplifyXml(x, QStringLiteral("<w "), QStringLiteral(">"),
                  { QStringLiteral("id="), QStringLiteral("lemma=") }),
        2);
    EXPECT_EQ(x, QStringLiteral("<w pos=\"V\">went</w> <x id=\"2\"> <w pos=\"N\">it</w>"));
    QString plain = QStringLiteral("<w pos=\"N\">it</w>");
    EXPECT_EQ(SimplifyXml(plain, QStringLiteral("<w "), QStringLiteral(">"), { QStringLiteral("id=") }), 1);
    EXPECT_EQ(plain, QStringLiteral("<w pos=\"N\">it</w>"));

    QString c = QStringLiteral("dog\tNN\r\n\r\ncat\tVB\r\nlonely\r\n");
    std::vector<ColumnTemplate> tpl = { { u(u"<POS=\"\u0001\">"), 2 }, { u(u"\u0001"), 1 } };
    ColumnsToTaggedText(c, u'\t', tpl, 80);
    EXPECT_EQ(c, QStringLiteral("<POS=\"NN\">dog <POS=\"VB\">cat lonely "));
    QString wrap = QString(50, u'a') + QStringLiteral("\r\n") + QString(50, u'b');
    ColumnsToTaggedText(wrap, u'\t', { { u(u"\u0001"), 1 } }, 80);
    // Two 50-character rows would make 102 characters, more than the width of 80, so a CRLF is put
    // before the second row.
    EXPECT_EQ(wrap, QString(50, u'a') + QStringLiteral(" \r\n") + QString(50, u'b') + u' ');

    QString e = QStringLiteral("<p>one</p> x <p>two</p> <p>open");
    // Each closed "<p>...</p>" becomes a numbered chunk, so "<chunk>" turns into "<chunk 1>" with
    // a matching "</chunk>". Chunks are joined by CRLF and the unclosed "<p>open" is dropped.
    EXPECT_TRUE(
        ExtractChunks(e, QStringLiteral("<p>"), QStringLiteral("</p>"), {}, QStringLiteral("<chunk>")));
    EXPECT_EQ(e, QStringLiteral("<chunk 1><p>one</p></chunk>\r\n<chunk 2><p>two</p></chunk>"));
    QString none = QStringLiteral("no paragraphs");
    EXPECT_FALSE(
        ExtractChunks(none, QStringLiteral("<p>"), QStringLiteral("</p>"), {}, QStringLiteral("<c>")));
}

TEST(RecasterKinds, TmxSegmentsPerLanguage)
{
    const QString tmx = QStringLiteral(
        "<tu><tuv xml:lang=\"en-GB\"><seg>Hello</seg></tuv><tuv xml:lang=\"fr-FR\"><seg>Bonjour &amp; "
        "<b>x</b></seg></tuv></tu>"
        "<tu><tuv xml:lang=\"en-GB\"><seg>Bye</seg><seg>open</tuv></tu><tuv xml:lang=\"broken");
    // Segments are grouped by language in the order each language first appears, and their text is
    // kept raw, entities and markup included. The unclosed "<seg>open" and the broken last "tuv"
    // add nothing.
    const auto langs = CollectTmxSegments(tmx);
    ASSERT_EQ(langs.size(), 2u);
    EXPECT_EQ(langs[0].language, QStringLiteral("en-GB"));
    EXPECT_EQ(langs[0].segments, QStringList({ QStringLiteral("Hello"), QStringLiteral("Bye") }));
    EXPECT_EQ(langs[1].segments, QStringList({ QStringLiteral("Bonjour &amp; <b>x</b>") }));
}

TEST(RecasterKinds, SubtitlesTimesNamesAndMasterTimes)
{
    QString t = QStringLiteral(
        "1\r\n00:01:02,500 --> 00:01:05,000\r\nHello\r\n\r\n2\r\n00:01:03,500 --> x\r\nBye\r\n");
    // Index lines are dropped and each time line becomes the start in whole seconds: 62.5 gives 62
    // and 63.5 gives 64. Anything after "-->" is not read.
    EXPECT_EQ(SrtToStartTags(t, 0), 2);
    EXPECT_EQ(t, QStringLiteral("<start=62>\r\nHello\r\n\r\n<start=64>\r\nBye\r\n"));
    QString plus = QStringLiteral("01:00:00,499 --> x");
    SrtToStartTags(plus, 10);
    // The offset is added, so 3600.499 plus 10 gives 3610.
    EXPECT_EQ(plus, QStringLiteral("<start=3610>"));

    bool master = false;
    // "en-GB" starts with the master code "en", so the flag is set and the region is dropped from
    // the name.
    EXPECT_EQ(SrtOutputName(QStringLiteral("/d/film.en-GB.srt"), QStringLiteral("en"), master),
        QStringLiteral("/d/film.en_srt"));
    EXPECT_TRUE(master);
    EXPECT_EQ(SrtOutputName(QStringLiteral("/d/film.fr.srt"), QStringLiteral("en"), master),
        QStringLiteral("/d/film.fr_srt"));
    EXPECT_FALSE(master);
    // A file that is not .srt keeps its name and is flagged as master.
    EXPECT_EQ(SrtOutputName(QStringLiteral("/d/notes.txt"), QStringLiteral("en"), master),
        QStringLiteral("/d/notes.txt"));
    EXPECT_TRUE(master);

    const QStringList m = { QStringLiteral("<start=10>"), QStringLiteral("a"), QStringLiteral("<start=20>"),
        QStringLiteral("b"), QStringLiteral("<start=30>") };
    QStringList tr = { QStringLiteral("<start=10>"), QStringLiteral("x"), QStringLiteral("<start=30>"),
        QStringLiteral("z"), QStringLiteral("end") };
    // The master's 20-second start is missing from the translation, so index 2 ends up holding it
    // prefixed with "<***>".
    EXPECT_EQ(MarkMissingMasterTimes(m, tr), 1);
    EXPECT_EQ(tr.at(2), QStringLiteral("<***><start=20>"));
    // A start tag whose value is not a number gives -1.
    EXPECT_EQ(StartTagSeconds(QStringLiteral("<start=abc>")), -1);
}

} // namespace
