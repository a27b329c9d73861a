/*
 * Exercises the recaster engine with Google Test in four areas: how rule lines and rule files are
 * parsed, search-and-replace passes over an in-memory work text, whole-file conversions into a
 * mirrored output tree, and the content filter. Most file tests build a scratch tree with put,
 * configure a TRecaster through conversion_actions and its public fields, call StartRun once, then
 * convert each file through StartFile and ConvertedAFile. They then check the written bytes, the
 * result code, LastReason, notes and the counters. Rule tests go through passed, which clears
 * rules, loads rule text, requires PreparedForConversion and runs SearchAndReplaceAll on WorkText.
 * A few tests change process-wide lists or system code pages and reset them before they end.
 */
#include "recaster_engine.h"

#include "resource_strings.h"
#include "suite_languages.h"
#include "codepages.h"
#include "document_fixtures.h"
#include "kv_lemmatiser.h"
#include "kv_scramble.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using kv::test::readAll;
using kv::test::ScratchDir;

// Wraps QString::fromUtf16 so that the char16_t literals in the case tables can be compared
// directly with the QStrings the engine produces.
QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Creates the parent folders of path first, so callers can name nested files such as "x/y/notes"
// without making folders. ASSERT_TRUE inside a void helper returns only from this helper, so a
// failed write is reported as a failure while the calling test carries on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(kv::test::writeAll(path, bytes));
}

// Encodes s with kv::encodeUtf16LeWithBom, the form that these tests expect the engine's UTF-16
// output files to hold byte for byte.
QByteArray utf16(const QString& s)
{
    return kv::encodeUtf16LeWithBom(s);
}

// ---- rules ---------------------------------------------------------------------

TEST(RecasterRules, ParserTable)
{
    // One rule line and what Add should make of it: whether it is accepted, its flags, the parsed
    // from-text and to-text, the asterisk span and the number position. The table shows that an
    // unclosed to-text keeps its opening quote, that "{CHR(42)}" and "<Enter>" are expanded, and
    // that a missing arrow, missing quotes or a blank line are refused.
    struct Case {
        const char16_t* line;
        bool accepted;
        uint8_t flags;
        const char16_t* from;
        const char16_t* to;
        // Expected asterisk_search. It is 1000 in every accepted row except the one whose
        // from-text gives "*(20)". In that row the count is taken out of the text and stored here
        // as 20.
        int span;
        // Expected number_pos. Only "page #" gives a non-zero value: 6, the place of the character
        // that replaces "#" as the sixth character of the from-text.
        int numberPos;
    } cases[] = {
        { u"\"colour\" -> \"color\"", true, kv::sw_whole_word, u"colour", u"color", 1000, 0 },
        { u"/IC \"Colour\" -> \"color\"", true, kv::sw_whole_word | kv::sw_case_sensitive, u"Colour",
            u"color", 1000, 0 },
        { u"\"a*(20)b\" -> \"x\"", true, kv::sw_whole_word, u"a\u001Db", u"x", 20, 0 },
        { u"\"page #\" -> \"\"", true, kv::sw_whole_word, u"page \u001B", u"", 1000, 6 },
        { u"\"x\" -> \"hi", true, kv::sw_whole_word, u"x", u"\"hi", 1000, 0 },
        { u"\"x\" -> \"say \"hi\"", true, kv::sw_whole_word, u"x", u"say \"hi", 1000, 0 },
        { u"\"{CHR(42)}\" -> \"star<Enter>\"", true, kv::sw_whole_word, u"*", u"star\r\n", 1000, 0 },
        { u"/U \"cat\" -> \"dog\"", true, 0, u"\u001Dcat\u001D", u"dog", 1000, 0 },
        { u"\"colour\" - \"color\"", false, 0, u"", u"", 0, 0 },
        { u"colour -> color", false, 0, u"", u"", 0, 0 },
        { u"  ", false, 0, u"", u"", 0, 0 },
    };
    // Each row gets a fresh list in RG_multiple_changes mode. Add answers the new item's index, or
    // a negative value when it refuses the line, so only the sign is compared with accepted.
    // Refused rows stop there, because they have no item to inspect.
    for (const Case& c : cases) {
        TRecasterTranslationList list;
        list.mode = RG_multiple_changes;
        const int at = list.Add(u(c.line));
        ASSERT_EQ(at >= 0, c.accepted) << u(c.line).toStdString();
        if (!c.accepted)
            continue;
        const TConverterParametersRec& r = list.Items(at);
        // The flag rows show that a plain quoted rule gets sw_whole_word, "/IC" adds
        // sw_case_sensitive to it, and "/U" clears both flags and puts the from-text between two
        // U+001D characters.
        EXPECT_EQ(r.flags, c.flags) << u(c.line).toStdString();
        EXPECT_EQ(r.convert_from, u(c.from)) << u(c.line).toStdString();
        EXPECT_EQ(r.convert_to, u(c.to)) << u(c.line).toStdString();
        EXPECT_EQ(r.asterisk_search, c.span);
        EXPECT_EQ(r.number_pos, c.numberPos);
    }
}

TEST(RecasterRules, TagRuleOneOffAndOptions)
{
    TRecasterTranslationList list;
    // Only this exact spelling, with single spaces around the arrow and an empty to-text, becomes
    // the cut-all-tags rule. It is stored at index 0 with rgp_all_tags and also sets the list-wide
    // fcut_all_tags.
    ASSERT_EQ(list.Add(QStringLiteral("\"<*>\" -> \"\"")), 0);
    EXPECT_TRUE(list.Items(0).has(rgp_all_tags));
    EXPECT_TRUE(list.fcut_all_tags);
    // Spaced differently it is an ordinary rule.
    ASSERT_EQ(list.Add(QStringLiteral("\"<*>\"  ->  \"\"")), -1);
    // A non-empty to-text makes the same from-text an ordinary rule. The refused line before it
    // took no index, so this rule lands at index 1.
    ASSERT_EQ(list.Add(QStringLiteral("\"<*>\" -> \"x\"")), 1);
    EXPECT_FALSE(list.Items(1).has(rgp_all_tags));
    // The list reports possibly forgotten asterisks while its rules are the tag rule and "<*>" ->
    // "x". Adding "*ing" -> "" turns the report off; the three-rule opts list below reports it
    // again.
    EXPECT_TRUE(list.MayHaveForgottenToPutAsterisks());
    list.Add(QStringLiteral("\"*ing\" -> \"\""));
    EXPECT_FALSE(list.MayHaveForgottenToPutAsterisks());

    // A one-off rule: "/IC" gives a case-insensitive rule that confirms.
    TRecaster rc(1033);
    // Of the six option flags, only the third is set here. The stored rule ends up with sw_confirm
    // alone, and original_string is rebuilt in rule-file syntax with the "/IC" option in front.
    ASSERT_TRUE(rc.TranslationOneOffStringsProcessed(
        QStringLiteral("Colour"), QStringLiteral("color"), false, false, true, false, false, false));
    EXPECT_EQ(rc.oneOffRule.Items(0).flags, kv::sw_confirm);
    EXPECT_EQ(rc.oneOffRule.Items(0).original_string, QStringLiteral("/IC \"Colour\" -> \"color\""));
    // Case-sensitive with no other option.
    ASSERT_TRUE(rc.TranslationOneOffStringsProcessed(
        QStringLiteral("a"), QStringLiteral("b"), true, false, false, false, false, false));
    // Item 0 of oneOffRule reflects only the latest typed rule: setting just the first flag gives
    // sw_case_sensitive with no confirm flag left over from the call before.
    EXPECT_EQ(rc.oneOffRule.Items(0).flags, kv::sw_case_sensitive);
    // An empty from-text is refused, and the call answers false.
    EXPECT_FALSE(rc.TranslationOneOffStringsProcessed(
        {}, QStringLiteral("b"), true, false, false, false, false, false));

    // S and E count on whichever line they stand.
    TRecasterTranslationList opts;
    // Lines ending in CRLF and in LF are split alike into three rules. "/E" and "/S" each turn on
    // a list-wide flag, fcut_double_crlf and fCut_Spaces, although each stands on a single rule
    // line.
    opts.SetTextStr(QStringLiteral("/E \"a\" -> \"b\"\r\n/S \"c\" -> \"d\"\n\"e\" -> \"f\""));
    EXPECT_EQ(opts.Count(), 3);
    EXPECT_TRUE(opts.fcut_double_crlf);
    EXPECT_TRUE(opts.fCut_Spaces);
    EXPECT_TRUE(opts.MayHaveForgottenToPutAsterisks());
}

TEST(RecasterRules, RuleFileEncodings)
{
    const QString rule = u(u"\"\u00e9t\u00e9\" -> \"summer\"");
    // The same one-rule text saved four ways: UTF-16 with a little-endian mark, UTF-16 with a
    // big-endian mark, UTF-8 with a mark, and single bytes holding each é as one byte. unicode is
    // what fInUnicode should report afterwards, true only for the two UTF-16 forms.
    struct Case {
        QByteArray bytes;
        bool unicode;
    } cases[] = {
        { utf16(rule), true },
        { QByteArray("\xFE\xFF") + QByteArray(reinterpret_cast<const char*>(rule.utf16()), rule.size() * 2),
            true },
        { QByteArray("\xEF\xBB\xBF") + rule.toUtf8(), false },
        { QByteArray("\"\xE9t\xE9\" -> \"summer\""), false },
    };
    // Big-endian: swap the bytes of the middle case.
    for (qsizetype i = 2; i + 1 < cases[1].bytes.size(); i += 2)
        std::swap(cases[1].bytes[i], cases[1].bytes[i + 1]);
    // The middle case was built from the QString's code units behind FE FF. The swap loop before
    // this line starts at offset 2 so that it leaves the mark alone and reverses every byte pair
    // of the text. Each of the four streams must then load as the one rule with both é decoded,
    // whatever its encoding.
    for (const Case& c : cases) {
        TRecasterTranslationList list;
        ASSERT_TRUE(list.LoadFromStream(c.bytes));
        ASSERT_EQ(list.Count(), 1) << c.bytes.toHex().toStdString();
        EXPECT_EQ(list.Items(0).convert_from, u(u"\u00e9t\u00e9"));
        EXPECT_EQ(list.fInUnicode, c.unicode);
    }
    // A stream of a single quote byte is refused by LoadFromStream rather than being loaded as an
    // empty or partial list.
    TRecasterTranslationList tiny;
    EXPECT_FALSE(tiny.LoadFromStream(QByteArray("\"")));
}

// Runs the rules of a text over `text` and answers the result.
QString passed(
    TRecaster& rc, const QString& rules, const QString& text, TFileConvertType mode = RG_multiple_changes)
{
    // The same TRecaster is reused across table rows, so the rules must be cleared first.
    // ClearRules drops typed and file rules alike, so rules from an earlier row cannot run again.
    rc.ClearRules();
    // The caller's mode goes onto conversionlist before the text is parsed. Most callers keep
    // RG_multiple_changes; ConfirmationAnswers passes RG_one_change.
    rc.conversionlist.mode = mode;
    rc.conversionlist.SetTextStr(rules);
    // A pass needs PreparedForConversion to succeed first. With no rules loaded it answers false,
    // as ATypedRuleAndARuleFileBothApplyTheTypedOneFirst shows.
    EXPECT_TRUE(rc.PreparedForConversion());
    // WorkText is assignable: the input goes into it, SearchAndReplaceAll rewrites it in place,
    // and the same text is read back as the result.
    rc.WorkText() = text;
    rc.SearchAndReplaceAll();
    return rc.WorkText();
}

TEST(RecasterPass, ReplacementsOfEveryLength)
{
    TRecaster rc(1033);
    // Rules, input and expected output of one pass. The rules may span several LF-separated lines.
    // The first row shows whole-word matching by default: "colours" stays as it is.
    struct Case {
        const char16_t* rules;
        const char16_t* text;
        const char16_t* out;
    } cases[] = {
        { u"\"colour\" -> \"color\"", u"the colour red, colours", u"the color red, colours" },
        { u"\"color\" -> \"colour\"", u"color, color and color!", u"colour, colour and colour!" },
        // A to-text holding its from-text is not searched again.
        { u"\"cat\" -> \"cat cat\"", u"a cat", u"a cat cat" },
        // A wildcard hit shorter than the to-text never eats text after it.
        { u"\"a*b\" -> \"LONGER TEXT\"", u"ab x", u"LONGER TEXT x" },
        { u"\"a*b\" -> \"Z\"", u"a---b x", u"Z x" },
        // One rule whose hits are both shorter and longer than its to-text.
        { u"\"a*b\" -> \"XYZW\"", u"ab a-----b ab.", u"XYZW XYZW XYZW." },
        // Rules apply one after another, each on the text the last one left.
        { u"\"a\" -> \"b b\"\n\"b\" -> \"cc\"\n\"cc\" -> \"d\"\n\"d\" -> \"e e\"", u"a b.", u"e e e e e e." },
        // Equal length to-text over a longer wildcard hit keeps the break.
        { u"\"x*y\" -> \"QQQ\"", u"x1\r\n2y.", u"QQQ\r  ." },
        // U+F8FF and NUL of the text stay.
        { u"\"colour\" -> \"color\"", u"\uF8FF colour\u0000 colour", u"\uF8FF color\u0000 color" },
        { u"\"a~b\" -> \"X\"", u"a one two b end", u"X end" },
        { u"\"a~b\" -> \"a much longer replacement\"", u"a one b!", u"a much longer replacement!" },
        { u"\"<*>\" -> \"\"", u"<b>bold</b> < 3", u"bold < 3" },
    };
    // In the chained row each rule runs over what the rule before it left. "a b." becomes "b b
    // b.", then "cc cc cc.", then "d d d.", and finally "e e e e e e.". In the "x*y" row the
    // six-character hit x, 1, CR, LF, 2, y keeps its length as QQQ, the CR and two spaces.
    for (const Case& c : cases)
        EXPECT_EQ(passed(rc, u(c.rules), u(c.text)), u(c.out)) << u(c.rules).toStdString();
    // Hits are counted as changes only when they change the text.
    rc.alterations_made = 0;
    EXPECT_EQ(
        passed(rc, QStringLiteral("\"@\" -> \"@\""), QStringLiteral("a@b @ c")), QStringLiteral("a@b @ c"));
    EXPECT_EQ(rc.alterations_made, 0);
    EXPECT_EQ(passed(rc, QStringLiteral("\"b\" -> \"c\""), QStringLiteral("b b")), QStringLiteral("c c"));
    EXPECT_EQ(rc.alterations_made, 2);
}

TEST(RecasterPass, FromTextsKeepTheirEdgeBlanksAndWordsBetweenAreBoundedWholeWords)
{
    TRecaster rc(1033);
    // Builds " w0 w1 … w25", 26 words in all. That is one more than "~" allows between its two
    // ends by default, so "the~dog" must not match across it, while "the~30~dog" raises the limit
    // and matches.
    QString twentySix;
    for (int i = 0; i < 26; ++i)
        twentySix += QStringLiteral(" w%1").arg(i);
    struct Case {
        // In the first row both "-" plus CRLF pairs are removed: "hyph" joins "enated", and "- and
        // -" followed by two line breaks keeps one break. The "a b" row shows that a line break
        // also counts as a run of blanks, while "ab" with no blank between is left alone.
        QString rules, text, out;
    } cases[] = {
        // Line breaks, tabs and spaces at the ends of a from-text are part of it.
        { QStringLiteral("\"-<Enter>\" -> \"\""), QStringLiteral("hyph-\r\nenated - and -\r\n\r\nend"),
            QStringLiteral("hyphenated - and \r\nend") },
        { QStringLiteral("\"<Enter><Enter>\" -> \"<Enter>\""), QStringLiteral("a\r\n\r\nb\r\nc d"),
            QStringLiteral("a\r\nb\r\nc d") },
        { QStringLiteral("\"<Tab>\" -> \";\""), QStringLiteral("a\tb c"), QStringLiteral("a;b c") },
        { QStringLiteral("\" x\" -> \"_x\""), QStringLiteral("a x\r\nx"), QStringLiteral("a_x\r\nx") },
        // A blank inside a from-text matches any run of blanks.
        { QStringLiteral("\"a b\" -> \"X\""), QStringLiteral("a b a  b a\r\nb ab"), QStringLiteral("X X X ab") },
        { QStringLiteral("\"New York\" -> \"NY\""), QStringLiteral("New   York, New\tYork, NewYork"),
            QStringLiteral("NY, NY, NewYork") },
        { QStringLiteral("\" a b<Enter>\" -> \"X\""), QStringLiteral(" a  b\r\n a b c\r\n"),
            QStringLiteral("X a b c\r\n") },
        // "~": whole words, the first span only, at most 25 words between unless "~n~".
        { QStringLiteral("\"the~dog\" -> \"X\""),
            QStringLiteral("Another day the big dog ends. The dog."),
            QStringLiteral("Another day X ends. The dog.") },
        { QStringLiteral("\"the~dog\" -> \"X\""), QStringLiteral("the") + twentySix + QStringLiteral(" dog."),
            QStringLiteral("the") + twentySix + QStringLiteral(" dog.") },
        { QStringLiteral("\"the~30~dog\" -> \"X\""), QStringLiteral("the") + twentySix + QStringLiteral(" dog."),
            QStringLiteral("X.") },
        { QStringLiteral("\"a~b\" -> \"X\""), QStringLiteral("ab a c bb a c b"), QStringLiteral("ab X") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passed(rc, c.rules, c.text), c.out) << c.rules.toStdString();
        // The one-off rule typed in the window keeps its characters the same way.
        const QString from = c.rules.section(u'"', 1, 1), to = c.rules.section(u'"', 3, 3);
        // This removes the file rules that passed loaded, so only the typed rule runs over the
        // text in this second check.
        rc.ClearRules();
        ASSERT_TRUE(rc.TranslationOneOffStringsProcessed(from, to, false, false, false, false, false, false));
        ASSERT_TRUE(rc.PreparedForConversion());
        rc.WorkText() = c.text;
        rc.SearchAndReplaceAll();
        EXPECT_EQ(rc.WorkText(), c.out) << "one-off " << c.rules.toStdString();
    }
}

TEST(RecasterPass, ATypedRuleAndARuleFileBothApplyTheTypedOneFirst)
{
    TRecaster rc(1033);
    rc.conversionlist.mode = RG_multiple_changes;
    rc.conversionlist.SetTextStr(QStringLiteral("\"dog\" -> \"cat\"\n\"blue\" -> \"green\""));
    // The typed rule is kept apart from the rule file: conversionlist still holds its two rules
    // after this call.
    ASSERT_TRUE(rc.TranslationOneOffStringsProcessed(
        QStringLiteral("red"), QStringLiteral("blue"), false, false, false, false, false, false));
    ASSERT_EQ(rc.conversionlist.Count(), 2);
    ASSERT_TRUE(rc.PreparedForConversion());
    // The typed rule runs first: "red" becomes "blue", and the file's "blue" -> "green" then acts
    // on that. With the file rules first the result would have been "a blue cat".
    rc.WorkText() = QStringLiteral("a red dog");
    rc.SearchAndReplaceAll();
    EXPECT_EQ(rc.WorkText(), QStringLiteral("a green cat"));
    // ClearRules removes the typed rule as well as the file rules, so there is nothing left for
    // PreparedForConversion to accept.
    rc.ClearRules();
    EXPECT_FALSE(rc.PreparedForConversion());
}

TEST(RecasterPass, ConfirmationAnswers)
{
    std::vector<int> answers;
    int asked = 0;
    // The handler receives context text around the hit and the rule in rule-file syntax. Its
    // return value decides what happens at that hit. answers is read in order through asked, which
    // the lambda captures by reference.
    TRecaster rc(1033, [&](const QString& context, const QString& rule) {
        EXPECT_TRUE(context.contains(u'a'));
        EXPECT_EQ(rule, QStringLiteral("/C \"a\" -> \"b\""));
        return answers[size_t(asked++)];
    });
    // Each row gives the answers in the order they are asked, the text they must leave, and how
    // many questions are asked. A row with fewer questions than the five hits shows an answer that
    // ends the asking for the rest of the pass.
    struct Case {
        std::vector<int> answers;
        const char* out;
        int asked;
    } cases[] = {
        { { 6, 5, 10 }, "b a b b b", 3 },
        { { 9 }, "a a a a a", 1 },
        { { 5, 5, 6, 5, 6 }, "a a b a b", 5 },
    };
    for (const Case& c : cases) {
        answers = c.answers;
        // Both are reset for each row, because the lambda keeps indexing answers with asked and
        // would otherwise read past the end of the new row's answers.
        asked = 0;
        EXPECT_EQ(passed(rc, QStringLiteral("/C \"a\" -> \"b\""), QStringLiteral("a a a a a"), RG_one_change),
            QString::fromLatin1(c.out));
        EXPECT_EQ(asked, c.asked);
    }
    // Without a handler a confirmed rule never changes anything.
    TRecaster quiet(1033);
    EXPECT_EQ(passed(quiet, QStringLiteral("/C \"a\" -> \"b\""), QStringLiteral("a a"), RG_one_change),
        QStringLiteral("a a"));
}

// ---- the engine over files -----------------------------------------------------

struct Tree {
    // Each Tree owns a fresh scratch folder with src and out beneath it. in and out map one
    // relative path to its place in each, the layout that ConvertedAFile mirrors from source root
    // to target root.
    ScratchDir dir;
    QString src() const { return dir.path() + QStringLiteral("/src"); }
    QString dst() const { return dir.path() + QStringLiteral("/out"); }
    QString in(const QString& rel) const { return src() + u'/' + rel; }
    QString out(const QString& rel) const { return dst() + u'/' + rel; }
};

TTextConversionResult convert(TRecaster& rc, const Tree& t, const QString& rel, bool toOther = true)
{
    // StartFile resets the per-file state before each conversion, while StartRun is called once by
    // the test beforehand. toOther chooses between writing under the target root and rewriting the
    // source in place.
    rc.StartFile();
    return rc.ConvertedAFile(t.in(rel), t.src(), t.dst(), 250, 1033, true, toOther);
}

TEST(RecasterEngine, OrderOfKindsThatMeet)
{
    ::LoadedFromText(15, QStringLiteral("cat\n"), llMatch);
    // Each row adds two kinds that act on the same text. The curly apostrophe is straightened
    // before the "don't" rule can match, entities are decoded before markup is cleared, and title
    // case is what remains when both case kinds are set.
    struct Case {
        std::vector<TFileConvertType> kinds;
        QString rules;
        QByteArray in;
        QString out;
    } cases[] = {
        { { RG_curlies_and_dashes, RG_multiple_changes }, QStringLiteral("\"don't\" -> \"do not\""),
            u(u"I don\u2019t").toUtf8(), QStringLiteral("I do not") },
        { { RG_from_HTML_entities, RG_clearing_Markup }, {}, "&lt;b&gt;bold&lt;/b&gt; x",
            QStringLiteral("bold x") },
        { { RG_Force_Capitals, RG_Force_Titlecase }, {}, "hello world", QStringLiteral("Hello World") },
        { { RG_Replace_words, RG_Replace_chars }, {}, "cat bat", QStringLiteral("    bot") },
    };
    for (const Case& c : cases) {
        Tree t;
        put(t.in(QStringLiteral("a.txt")), c.in);
        TRecaster rc(1033);
        for (TFileConvertType k : c.kinds)
            rc.conversion_actions << k;
        // These are set for every row; the RG_Replace_chars row uses them to turn each a into o.
        rc.CharsToReplace = QStringLiteral("a");
        rc.ReplacementChar = u'o';
        // Rules are loaded only for the row that has them, and that row needs
        // PreparedForConversion to succeed before the run starts.
        if (!c.rules.isEmpty()) {
            rc.conversionlist.SetTextStr(c.rules);
            ASSERT_TRUE(rc.PreparedForConversion());
        }
        rc.StartRun();
        ASSERT_EQ(convert(rc, t, QStringLiteral("a.txt")), rgr_looksOK) << rc.LastReason.toStdString();
        EXPECT_EQ(QString::fromUtf8(readAll(t.out(QStringLiteral("a.txt")))), c.out);
    }
    ::UnloadAllLists();

    // Header cut before numbering: the header's lines take no number.
    Tree t;
    put(t.in(QStringLiteral("n.txt")), "title\r\nEND\r\nfirst\r\nsecond\r\n");
    TRecaster rc(1033);
    // The header cut removes "title", CRLF and "END", leaving the CRLF that followed them at the
    // top of the text. Numbering then skips that empty first line, so "first" takes <1> and
    // "second" <2>; "<#>" shows where the number goes.
    rc.conversion_actions << RG_Cut_Header << RG_InsertingParaNumbers;
    rc.HeaderToCut = QStringLiteral("END");
    rc.numbering_specs = { 1, {}, QStringLiteral("<#>"), true };
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("n.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("n.txt"))), QByteArray("\r\n<1>first\r\n<2>second\r\n"));
}

TEST(RecasterEngine, ExtensionsKindsResultsAndWrites)
{
    // Each row gives a file name and its bytes, the kinds, whether it is rewritten in place, the
    // expected result, and whether exactly one result file is recorded. The .pdf rows show that
    // only RG_into_Unicode to a copy writes such a file; an empty file fails, while a file of
    // blanks converts.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<TFileConvertType> kinds;
        bool inPlace;
        TTextConversionResult result;
        bool written;
    } cases[] = {
        { "a.pdf", "%PDF-1.4 raw", { RG_from_Unix }, false, rgr_unsure, false },
        { "a.pdf", "%PDF-1.4 raw", { RG_into_Unicode }, false, rgr_looksOK, true },
        { "a.pdf", "%PDF-1.4 raw", { RG_into_Unicode }, true, rgr_unsure, false },
        { "a.d", "plain", { RG_into_Unicode }, true, rgr_looksOK, true },
        { "a.txt", "plain", { RG_from_Word_Excel_PDF_RTF }, false, rgr_failed, false },
        // A file holding NULs is no text: it fails, in place or not, streamed or whole.
        { "a.txt", QByteArray("x\0y", 3), { RG_into_Unicode }, true, rgr_failed, false },
        { "a.bin", QByteArray("MZ\x90\0\x03\0\0\0\x04", 9), { RG_curlies_and_dashes }, false, rgr_failed,
            false },
        { "a.bin", QByteArray("MZ\x90\0\x03\0\0\0\x04", 9), { RG_Force_Titlecase }, false, rgr_failed,
            false },
        { "a.txt", "", { RG_into_Unicode }, false, rgr_failed, false },
        { "a.txt", "   \r\n", { RG_from_Unix }, false, rgr_looksOK, true },
        { "a.txt", "no unit", { RG_MWU_search }, false, rgr_unchanged, false },
        { "a.txt", "no chunk", { RG_extracting }, false, rgr_failed, false },
    };
    for (const Case& c : cases) {
        Tree t;
        const QString name = QString::fromLatin1(c.name);
        put(t.in(name), c.bytes);
        TRecaster rc(1033);
        // These are set for every row so that the search and extraction rows have something to
        // look for. "no unit" holds no "new york" and is therefore unchanged, and "no chunk" holds
        // no <p> … </p> span and so fails.
        rc.MWU_List = { QStringLiteral("new york") };
        rc.ExtractBegin = QStringLiteral("<p>");
        rc.ExtractEnd = QStringLiteral("</p>");
        for (TFileConvertType k : c.kinds)
            rc.conversion_actions << k;
        rc.StartRun();
        EXPECT_EQ(convert(rc, t, name, !c.inPlace), c.result) << c.name;
        if (c.bytes.contains('\0')) {
            EXPECT_TRUE(rc.LastReason.contains(QStringLiteral("NUL"))) << c.name;
        }
        // For rows that write nothing, a file rewritten in place must keep its exact bytes, and a
        // copy must not exist at all, so no partial output is left behind.
        const QString written = c.inPlace ? t.in(name) : t.out(name);
        EXPECT_EQ(rc.resultsfilenames.size() == 1, c.written) << c.name;
        if (c.inPlace && !c.written) {
            EXPECT_EQ(readAll(written), c.bytes) << c.name;
        } else if (!c.written) {
            EXPECT_FALSE(QFileInfo::exists(written)) << c.name;
        }
    }
}

// A document a reader made text counts one change, and its UTF-16 save one more;
// joining multi-word units counts each unit that joining changes.
TEST(RecasterEngine, ChangeCountsOfReadersAndMultiWordUnits)
{
    Tree t;
    put(t.in(QStringLiteral("d.docx")), kv::test::docxWithBody("<w:p><w:r><w:t>hello</w:t></w:r></w:p>"));
    put(t.in(QStringLiteral("m.txt")), "in new york\r\n");
    TRecaster rc(1033);
    rc.conversion_actions << RG_from_Word_Excel_PDF_RTF;
    rc.StartRun();
    // The reader turns the document body into text and the engine saves it as UTF-16, which gives
    // the count of 2 checked next.
    ASSERT_EQ(convert(rc, t, QStringLiteral("d.docx")), rgr_looksOK) << rc.LastReason.toStdString();
    EXPECT_EQ(rc.alterations_made, 2);

    TRecaster mwu(1033);
    mwu.conversion_actions << RG_MWU_Underscoring;
    // With insert_char set, the words of a unit found in the text are joined by
    // underscore_character. The list mixes two multi-word units with the single word "paris", and
    // only "new york" occurs in the text.
    mwu.MWU_Specs.insert_char = true;
    mwu.MWU_Specs.underscore_character = u'_';
    mwu.MWU_List = { QStringLiteral("new york"), QStringLiteral("los angeles"), QStringLiteral("paris") };
    mwu.StartRun();
    ASSERT_EQ(convert(mwu, t, QStringLiteral("m.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("m.txt"))), QByteArray("in new_york\r\n"));
    EXPECT_EQ(mwu.MWU_strings_processed, 2);
}

TEST(RecasterEngine, Utf16OutputIsPrecomposedWithMarkAndOtherOutputKeepsItsEncoding)
{
    Tree t;
    // The source sits in a subfolder and spells é as e plus a combining acute. The UTF-16 output
    // must use the single precomposed é, carry the mark, and appear under the mirrored d folder.
    put(t.in(QStringLiteral("d/e.txt")), u(u"caf\u0065\u0301").toUtf8());
    put(t.in(QStringLiteral("w.txt")), QByteArray("caf\xE9\n"));
    TRecaster rc(1033);
    rc.conversion_actions << RG_into_Unicode;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("d/e.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("d/e.txt"))), utf16(u(u"caf\u00e9")));
    // RG_from_Unix keeps a single-byte text single-byte: the 0xE9 byte survives unchanged, and
    // only the LF becomes CRLF.
    TRecaster keep(1033);
    keep.conversion_actions << RG_from_Unix;
    keep.StartRun();
    ASSERT_EQ(convert(keep, t, QStringLiteral("w.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("w.txt"))), QByteArray("caf\xE9\r\n"));
}

TEST(RecasterEngine, MirrorPathsExtensionAndUnchangedCopies)
{
    Tree t;
    put(t.in(QStringLiteral("top.txt")), "a");
    put(t.in(QStringLiteral("x/y/notes")), "b");
    put(t.in(QStringLiteral("x/plain.dat")), "c");
    TRecaster rc(1033);
    // With RG_adding_TXT, ".txt" is appended only to a name without an extension: "notes" gains
    // it, while "top.txt" and "plain.dat" keep their names. saved_AS_filename holds the path of
    // the latest file written.
    rc.conversion_actions << RG_adding_TXT << RG_into_Unicode;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("top.txt")), rgr_looksOK);
    EXPECT_TRUE(QFileInfo::exists(t.out(QStringLiteral("top.txt"))));
    ASSERT_EQ(convert(rc, t, QStringLiteral("x/y/notes")), rgr_looksOK);
    EXPECT_EQ(rc.saved_AS_filename, t.out(QStringLiteral("x/y/notes.txt")));
    ASSERT_EQ(convert(rc, t, QStringLiteral("x/plain.dat")), rgr_looksOK);
    EXPECT_EQ(rc.saved_AS_filename, t.out(QStringLiteral("x/plain.dat")));

    // Multi-word search that finds nothing: an unchanged copy with the file's time.
    TRecaster un(1033);
    un.conversion_actions << RG_MWU_search;
    un.MWU_List = { QStringLiteral("new york") };
    un.CopyUnconverted = true;
    un.StartRun();
    ASSERT_EQ(convert(un, t, QStringLiteral("x/plain.dat")), rgr_unchanged);
    // The unchanged copy goes into a _KVUnchanged folder inside the mirrored x folder. It keeps
    // the source's bytes and modification time, and unaltered_copied counts it.
    const QString copy = t.dst() + QStringLiteral("/x/") + _KVUnchanged + QStringLiteral("/plain.dat");
    EXPECT_EQ(readAll(copy), QByteArray("c"));
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(t.in(QStringLiteral("x/plain.dat"))).lastModified());
    EXPECT_EQ(un.unaltered_copied, 1);
}

TEST(RecasterEngine, OutputNameClashesNeverOverwrite)
{
    // Forced ".txt": "notes" and "notes.txt" would both be notes.txt.
    {
        Tree t;
        put(t.in(QStringLiteral("notes")), "one");
        put(t.in(QStringLiteral("notes.txt")), "two");
        TRecaster rc(1033);
        rc.conversion_actions << RG_adding_TXT;
        rc.force_TXT_regardless = true;
        rc.StartRun();
        EXPECT_EQ(convert(rc, t, QStringLiteral("notes")), rgr_looksOK);
        // The second file would also be saved as notes.txt, so it fails instead of overwriting.
        // notes.txt keeps "one", the bytes of the first file.
        EXPECT_EQ(convert(rc, t, QStringLiteral("notes.txt")), rgr_failed);
        EXPECT_TRUE(rc.LastReason.contains(QStringLiteral("already saved")));
        EXPECT_EQ(readAll(t.out(QStringLiteral("notes.txt"))), QByteArray("one"));
    }
    // In place: the output of "x.rtf" is an existing "x.txt", which stays.
    {
        Tree t;
        put(t.in(QStringLiteral("x.rtf")), "{\\rtf1\\ansi hello\\par}");
        put(t.in(QStringLiteral("x.txt")), "mine");
        TRecaster rc(1033);
        rc.conversion_actions << RG_from_Word_Excel_PDF_RTF;
        rc.StartRun();
        // Converting x.rtf in place would save x.txt beside it. That file already exists and this
        // run did not write it, so the conversion fails and both files keep their bytes.
        EXPECT_EQ(convert(rc, t, QStringLiteral("x.rtf"), false), rgr_failed);
        EXPECT_EQ(readAll(t.in(QStringLiteral("x.txt"))), QByteArray("mine"));
        EXPECT_EQ(readAll(t.in(QStringLiteral("x.rtf"))), QByteArray("{\\rtf1\\ansi hello\\par}"));
    }
    // Two subtitle translations under forced ".txt".
    {
        Tree t;
        put(t.in(QStringLiteral("film.en.srt")), "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n");
        put(t.in(QStringLiteral("film.fr.srt")), "1\r\n00:00:01,000 --> 00:00:02,000\r\nSalut\r\n");
        TRecaster rc(1033);
        rc.conversion_actions << RG_SRT_Transcripts << RG_adding_TXT;
        rc.force_TXT_regardless = true;
        rc.StartRun();
        EXPECT_EQ(convert(rc, t, QStringLiteral("film.en.srt")), rgr_looksOK);
        // Under forced ".txt" the second subtitle file's output clashes with the first one's, so
        // it fails rather than replacing it.
        EXPECT_EQ(convert(rc, t, QStringLiteral("film.fr.srt")), rgr_failed);
    }
    // A target folder inside the source: its files are never converted.
    {
        ScratchDir d;
        put(d.file(QStringLiteral("a.txt")), "x");
        put(d.file(QStringLiteral("out/b.txt")), "old output");
        TRecaster rc(1033);
        rc.conversion_actions << RG_from_Unix;
        rc.StartRun();
        // Here the target root is the out folder inside the source root. a.txt converts into
        // out/a.txt, but out/b.txt lies within the target itself, so it fails and keeps its old
        // bytes.
        EXPECT_EQ(rc.ConvertedAFile(d.file(QStringLiteral("a.txt")), d.path(), d.file(QStringLiteral("out")),
                      250, 1033, true, true),
            rgr_looksOK);
        EXPECT_EQ(rc.ConvertedAFile(d.file(QStringLiteral("out/b.txt")), d.path(),
                      d.file(QStringLiteral("out")), 250, 1033, true, true),
            rgr_failed);
        EXPECT_EQ(readAll(d.file(QStringLiteral("out/b.txt"))), QByteArray("old output"));
    }
}

TEST(RecasterEngine, NoWriterWritesThroughASymbolicLinkOrOverAFileItDidNotWrite)
{
    // Each writer of the engine, with its source and the output name it would write.
    struct Writer {
        const char* what;
        std::vector<TFileConvertType> kinds;
        const char* source;
        QByteArray bytes;
        const char* output; // relative to the target folder; empty: in place
    } writers[] = {
        { "streamed", { RG_curlies_and_dashes }, "a.txt", "it\x92s", "a.txt" },
        { "whole text", { RG_Force_Titlecase }, "a.txt", "one two", "a.txt" },
        { "whole text in place", { RG_Force_Titlecase }, "a.txt", "one two", "" },
        { "TMX", { RG_TMX_Files, RG_into_Unicode }, "m.tmx", "<tuv xml:lang=\"en\"><seg>Hi</seg></tuv>",
            "m.en.txt" },
        { "SRT", { RG_SRT_Transcripts }, "f.en.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n",
            "f.en_srt" },
        { "unchanged copy", { RG_MWU_search }, "a.txt", "no unit here", "" },
    };
    // What is planted at the output path before each run: a link to a file that does not exist, a
    // link to an existing file outside the tree, or a plain file that this run did not write.
    enum class Planted { DanglingLink, LinkToFile, FileOfItsOwn };
    for (const Writer& w : writers) {
        for (const Planted planted : { Planted::DanglingLink, Planted::LinkToFile, Planted::FileOfItsOwn }) {
            const std::string trace = std::string(w.what) + " / " + std::to_string(int(planted));
            SCOPED_TRACE(trace);
            Tree t;
            const QString source = QString::fromLatin1(w.source);
            put(t.in(source), w.bytes);
            // Only an empty output name with a first kind other than RG_MWU_search means the
            // source is rewritten in place. The unchanged copy also has an empty name, but its
            // path is built under _KVUnchanged.
            const bool inPlace = std::strlen(w.output) == 0 && w.kinds[0] != RG_MWU_search;
            QString output = inPlace ? t.in(source) : t.out(QString::fromLatin1(w.output));
            if (w.kinds[0] == RG_MWU_search)
                output = t.dst() + u'/' + _KVUnchanged + u'/' + source;
            QDir().mkpath(QFileInfo(output).absolutePath());
            // elsewhere lies in the scratch root, outside both src and out. Any write through a
            // planted link would land there and show up in the checks below.
            const QString elsewhere = t.dir.file(QStringLiteral("elsewhere/authorized_keys"));
            QDir().mkpath(QFileInfo(elsewhere).absolutePath());
            if (planted == Planted::LinkToFile)
                put(elsewhere, "KEEP ME");
            if (planted == Planted::FileOfItsOwn) {
                if (inPlace)
                    continue; // in place the output is the source itself
                put(output, "KEEP ME");
            } else {
                if (inPlace) {
                    // The source named through a link: nothing is written through it.
                    put(elsewhere, w.bytes);
                    // The source file is removed so that the link can take its name, while its
                    // bytes sit in elsewhere. Afterwards elsewhere must still hold exactly those
                    // bytes.
                    QFile::remove(output);
                }
                ASSERT_TRUE(QFile::link(elsewhere, output));
            }
            TRecaster rc(1033);
            for (TFileConvertType k : w.kinds)
                rc.conversion_actions << k;
            rc.MWU_List = { QStringLiteral("new york") };
            rc.CopyUnconverted = true;
            rc.StartRun();
            // The result code is not checked. What counts is that no result file is recorded, that
            // the refusal is explained, and that the planted target is untouched.
            convert(rc, t, source, !inPlace);
            EXPECT_TRUE(rc.resultsfilenames.isEmpty());
            // A writer may report the refusal in LastReason or in a note, so both are joined and
            // searched together.
            const QString why = rc.LastReason + rc.notes.join(u' ');
            EXPECT_TRUE(why.contains(planted == Planted::FileOfItsOwn ? QStringLiteral("exists and is not")
                                                                      : QStringLiteral("symbolic link")))
                << why.toStdString();
            if (planted == Planted::FileOfItsOwn) {
                EXPECT_EQ(readAll(output), QByteArray("KEEP ME"));
            } else {
                EXPECT_TRUE(QFileInfo(output).isSymLink());
                // A dangling link must stay dangling: the engine must not create the file it
                // points to. A link to an existing file must leave that file's contents as they
                // were.
                if (planted == Planted::DanglingLink && !inPlace) {
                    EXPECT_FALSE(QFileInfo::exists(elsewhere));
                } else {
                    EXPECT_EQ(readAll(elsewhere), inPlace ? w.bytes : QByteArray("KEEP ME"));
                }
            }
        }
    }
}

TEST(RecasterEngine, TextsTheCodePageCannotHoldAreSavedAsUtf8)
{
    Tree t;
    // All three sources are single-byte text. The page gains an alpha through its numeric entity
    // and rule.txt through the typed "alpha" rule. Code page 1252 cannot hold alpha, so both
    // outputs become UTF-8 with a mark and carry one note each.
    put(t.in(QStringLiteral("page.html")), "caf\xE9 &#945;\r\n");
    put(t.in(QStringLiteral("rule.txt")), "caf\xE9 alpha\r\n");
    put(t.in(QStringLiteral("fits.txt")), "caf\xE9 &#233;\r\n");
    TRecaster rc(1033);
    rc.conversion_actions << RG_from_HTML_entities << RG_one_change;
    ASSERT_TRUE(rc.TranslationOneOffStringsProcessed(
        QStringLiteral("alpha"), u(u"\u03b1"), false, false, false, false, false, false));
    ASSERT_TRUE(rc.PreparedForConversion());
    rc.StartRun();
    for (const char* name : { "page.html", "rule.txt" }) {
        ASSERT_EQ(convert(rc, t, QString::fromLatin1(name)), rgr_looksOK) << name;
        EXPECT_EQ(readAll(t.out(QString::fromLatin1(name))),
            QByteArray("\xEF\xBB\xBF") + u(u"caf\u00e9 \u03b1\r\n").toUtf8())
            << name;
        // notes holds only the current file's notes: one for each of the first two files, and none
        // for fits.txt, whose é fits the page.
        ASSERT_EQ(rc.notes.size(), 1) << name;
        EXPECT_TRUE(rc.notes[0].contains(QStringLiteral("UTF-8")));
    }
    // What the page can hold stays in the page.
    ASSERT_EQ(convert(rc, t, QStringLiteral("fits.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("fits.txt"))), QByteArray("caf\xE9 \xE9\r\n"));
    EXPECT_TRUE(rc.notes.isEmpty());
    // Capitals of a 1252 text, converted in blocks: the capital of the micro sign is Greek.
    put(t.in(QStringLiteral("micro.txt")), "5 \xB5m caf\xE9\r\n");
    TRecaster caps(1033);
    caps.conversion_actions << RG_Force_Capitals;
    caps.StartRun();
    // The micro sign's capital lies outside 1252, so the whole capitalised text is saved as UTF-8
    // with a mark and one note, while é still becomes É.
    ASSERT_EQ(convert(caps, t, QStringLiteral("micro.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("micro.txt"))),
        QByteArray("\xEF\xBB\xBF") + u(u"5 \u039cM CAF\u00c9\r\n").toUtf8());
    EXPECT_EQ(caps.notes.size(), 1);
}

TEST(RecasterEngine, TheTextKeepsItsOwnStartAndEnd)
{
    // Only the quotes change: a leading blank line, the first line's indentation, blanks
    // and line ends at the end (or none) stay as they are, in place and copied.
    struct Case {
        // The source bytes 0x93 and 0x94 become straight quotes, and nothing else changes.
        // Literals such as "\t\x93" "a" are split because a hex escape would otherwise take in the
        // following a as another hex digit.
        QByteArray in, out;
    } cases[] = {
        { "\r\n    \x93indented\x94\r\nnext  \r\n\r\n", "\r\n    \"indented\"\r\nnext  \r\n\r\n" },
        { "\t\x93" "a\x94\n\n", "\t\"a\"\n\n" },
        { " \x93" "a\x94", " \"a\"" },
        { "\x93" "a\x94\r \t", "\"a\"\r \t" },
    };
    // Each case runs with StreamBlockBytes of 0, 2, and 1 << 20 (1,048,576 bytes, more than any
    // case holds). With blocks of 2 bytes the quotes and the blanks around them fall in different
    // blocks.
    for (const qsizetype block : { qsizetype(0), qsizetype(2), qsizetype(1) << 20 }) {
        for (const bool inPlace : { false, true }) {
            for (const Case& c : cases) {
                Tree t;
                put(t.in(QStringLiteral("a.txt")), c.in);
                TRecaster rc(1033);
                rc.StreamBlockBytes = block;
                rc.conversion_actions << RG_curlies_and_dashes;
                rc.StartRun();
                ASSERT_EQ(convert(rc, t, QStringLiteral("a.txt"), !inPlace), rgr_looksOK);
                EXPECT_EQ(readAll(inPlace ? t.in(QStringLiteral("a.txt")) : t.out(QStringLiteral("a.txt"))), c.out)
                    << c.in.toStdString() << " " << block << " " << inPlace;
            }
        }
    }
    // A text of blanks only is written as it is.
    Tree t;
    put(t.in(QStringLiteral("b.txt")), " \n\t");
    TRecaster rc(1033);
    rc.conversion_actions << RG_into_Unicode;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("b.txt")), rgr_looksOK);
    // The blank-only text is still saved as UTF-16 with a mark, with its three characters
    // unchanged.
    EXPECT_EQ(readAll(t.out(QStringLiteral("b.txt"))), utf16(u(u" \n\t")));
}

// The "system" code page is the main language's: a Shift-JIS text is read as such with
// Japanese as the main language, a cp1251 one with Russian. A text the page does not
// read whole (Shift-JIS with English as the main language), or that reads as another
// encoding (a Shift-JIS list every byte of which 1252 and 1251 define, a cp1251 text
// under English), is never rewritten in place; its reason says why, and a copy says so
// in a note. Unicode without a mark is not re-read through a chosen page.
TEST(RecasterEngine, LegacyTextsAreReadInTheMainLanguagesCodePage)
{
    const QByteArray sjis = QByteArrayLiteral(
        "\x90\xE0\x96\xBE\x82\xB7\x82\xE9\x81\x67\x83\x65\x83\x58\x83\x67\x81\x68"); // 説明する“テスト”
    const QByteArray sjisStraight = QByteArrayLiteral(
        "\x90\xE0\x96\xBE\x82\xB7\x82\xE9\x22\x83\x65\x83\x58\x83\x67\x22");
    const QByteArray sjisUtf16 = QByteArrayLiteral(
        "\xFF\xFE\xAC\x8A\x0E\x66\x59\x30\x8B\x30\x1C\x20\xC6\x30\xB9\x30\xC8\x30\x1D\x20");
    const QByteArray cp1251 = QByteArrayLiteral(
        "\xCF\xF0\xE8\xE2\xE5\xF2\x2C\x20\x93\xEC\xE8\xF0\x94\x20\x97\x20\xE4\xE0"); // Привет, “мир” — да
    const QByteArray cp1251Straight = QByteArrayLiteral(
        "\xCF\xF0\xE8\xE2\xE5\xF2\x2C\x20\x22\xEC\xE8\xF0\x22\x20\x2D\x20\xE4\xE0");
    const QByteArray cp1251Utf16 = QByteArrayLiteral(
        "\xFF\xFE\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04\x2C\x00\x20\x00\x1C\x20\x3C\x04"
        "\x38\x04\x40\x04\x1D\x20\x20\x00\x14\x20\x20\x00\x34\x04\x30\x04");
    // Encodes text in the given code page with kv::encodeCodePage, and fails the test if the page
    // cannot hold it.
    auto bytesOf = [](int page, const char16_t* text) {
        QByteArray b;
        EXPECT_TRUE(kv::encodeCodePage(page, u(text), b));
        return b;
    };
    const char16_t* list = u"を\r\n万能エディタ\r\nテキスト\r\n日本語の単語\r\n東京都\r\n言葉\r\n";
    // The word list encoded in page 932. The two checks after this line confirm that pages 1252
    // and 1251 find no invalid byte in it, since firstInvalidByte answers -1 for that.
    const QByteArray sjisList = bytesOf(932, list);
    // Every byte is a character of 1252 and 1251: only what the bytes look like tells.
    ASSERT_EQ(kv::firstInvalidByte(1252, sjisList.constData(), size_t(sjisList.size())), -1);
    ASSERT_EQ(kv::firstInvalidByte(1251, sjisList.constData(), size_t(sjisList.size())), -1);
    const QByteArray russianUtf8 = u(u"Привет, мир").toUtf8();
    // Produced through CP_UTF16LE, so these bytes carry no mark, unlike those made by utf16.
    const QByteArray noMark = bytesOf(kv::CP_UTF16LE, u"Hello \u201cworld\u201d\r\n");
    const QByteArray noMarkStraight = bytesOf(kv::CP_UTF16LE, u"Hello \"world\"\r\n");
    // A main language as the language set records it: its name, LCID, and the Windows and DOS code
    // pages it brings.
    struct Language {
        const char* name;
        int32_t lcid;
        uint16_t windows, dos;
    };
    const Language japanese { "Japanese", 1041, 932, 932 }, russian { "Russian", 1049, 1251, 866 },
        english { "English", 1033, 1252, 850 };
    // page goes into fWinCodepageConvert. It is non-zero only in the RG_from_Codepage rows, whose
    // chosen page is the one used to read the text.
    struct Case {
        const char* what;
        Language main;
        QByteArray in;
        std::vector<TFileConvertType> kinds;
        int page; // of the code-page conversion
        bool inPlace;
        TTextConversionResult result;
        QByteArray out; // empty: the source is left as it was
        const char* said; // in the reason (in place) or a note (copied)
    } cases[] = {
        { "sjis, Japanese, quotes in place", japanese, sjis, { RG_curlies_and_dashes }, 0, true, rgr_looksOK,
            sjisStraight, nullptr },
        { "sjis, Japanese, into Unicode copied", japanese, sjis, { RG_into_Unicode }, 0, false, rgr_looksOK,
            sjisUtf16, nullptr },
        { "cp1251, Russian, quotes in place", russian, cp1251, { RG_curlies_and_dashes }, 0, true, rgr_looksOK,
            cp1251Straight, nullptr },
        { "cp1251, Russian, into Unicode copied", russian, cp1251, { RG_into_Unicode }, 0, false, rgr_looksOK,
            cp1251Utf16, nullptr },
        { "sjis, English, quotes in place", english, sjis, { RG_curlies_and_dashes }, 0, true, rgr_failed, {},
            "code page 1252" },
        { "sjis, English, into Unicode in place", english, sjis, { RG_into_Unicode }, 0, true, rgr_failed, {},
            "byte 0x90 at offset 0" },
        { "sjis, English, copied", english, sjis, { RG_curlies_and_dashes }, 0, false, rgr_looksOK, {},
            "code page 1252" },
        // The page chosen for the conversion is the one that reads the text.
        { "sjis, English, page 932 in place", english, sjis, { RG_from_Codepage }, 932, true, rgr_looksOK,
            sjisUtf16, nullptr },
        { "sjis, Japanese, page 1252 in place", japanese, sjis, { RG_from_Codepage }, 1252, true, rgr_failed,
            {}, "code page 1252, the one chosen" },
        // Every byte of a cp1251 Russian text is a character of 1252 too: read so, its
        // letters are not touched.
        { "cp1251, English, quotes in place", english, cp1251, { RG_curlies_and_dashes }, 0, true, rgr_failed,
            {}, "looks like windows-1251" },
        { "cp1251, English, quotes copied", english, cp1251, { RG_curlies_and_dashes }, 0, false, rgr_looksOK,
            cp1251Straight, "looks like windows-1251" },
        // A Shift-JIS word list that 1252 and 1251 read byte for byte.
        { "sjis list, English, into Unicode in place", english, sjisList, { RG_into_Unicode }, 0, true, rgr_failed,
            {}, "looks like Shift_JIS (Japanese)" },
        { "sjis list, Russian, quotes in place", russian, sjisList, { RG_curlies_and_dashes }, 0, true, rgr_failed,
            {}, "not like a text of code page 1251, the main language's" },
        { "sjis list, English, into Unicode copied", english, sjisList, { RG_into_Unicode }, 0, false, rgr_looksOK,
            {}, "looks like Shift_JIS" },
        // What the bytes look like is asked from a little before the first byte above 0x7F.
        { "sjis list after 70 KB of ASCII, English, into Unicode in place", english,
            QByteArray(70 << 10, 'a') + "\r\n" + sjisList, { RG_into_Unicode }, 0, true, rgr_failed, {},
            "looks like Shift_JIS" },
        { "sjis list, Japanese, into Unicode in place", japanese, sjisList, { RG_into_Unicode }, 0, true,
            rgr_looksOK, utf16(u(list)), nullptr },
        { "sjis list, Japanese, page 1251 in place", japanese, sjisList, { RG_from_Codepage }, 1251, true,
            rgr_failed, {}, "code page 1251, the one chosen" },
        // UTF-8 without a mark is UTF-8: the page is not applied, as with a mark.
        { "UTF-8, Russian, page 1251 in place", russian, russianUtf8, { RG_from_Codepage }, 1251, true,
            rgr_unchanged, {}, "is UTF-8" },
        { "UTF-8, English, page 1251 copied", english, russianUtf8, { RG_from_Codepage }, 1251, false, rgr_looksOK,
            russianUtf8, "is UTF-8" },
        { "UTF-8, Japanese, page 932 in place", japanese, russianUtf8, { RG_from_Codepage }, 932, true,
            rgr_unchanged, {}, "is UTF-8" },
        { "UTF-8, English, page 65001 copied", english, russianUtf8, { RG_from_Codepage }, kv::CP_UTF8, false,
            rgr_looksOK, utf16(u(u"Привет, мир")), nullptr },
        // UTF-16 without a mark is a text, and stays without a mark.
        { "UTF-16 unmarked, quotes in place", english, noMark, { RG_curlies_and_dashes }, 0, true, rgr_looksOK,
            noMarkStraight, nullptr },
        { "UTF-16 unmarked, page 1251 copied", russian, noMark, { RG_from_Codepage }, 1251, false, rgr_looksOK,
            noMark, "is UTF-16" },
    };
    // Every case runs once with StreamBlockBytes 0 and once with 5. An odd block size of 5 bytes
    // splits some two-byte characters across blocks.
    for (const qsizetype block : { qsizetype(0), qsizetype(5) }) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", blocks of " + std::to_string(block);
            TLinguaKvane languages;
            Tfixed_lang_details32 main;
            // The fixed record is zeroed first, so every field not set below is zero.
            std::memset(&main, 0, sizeof main);
            kv::setFixedString(main.languageName, std::size(main.languageName), QString::fromLatin1(c.main.name));
            main.lcid = c.main.lcid;
            main.preference = lpMain;
            main.windowsCodePage = c.main.windows;
            main.dosCodePage = c.main.dos;
            languages.AddALanguage(main);
            // A set holding one lpMain language makes followMainLanguageCodePages answer that
            // language's Windows page, which the engine then uses as the system page.
            ASSERT_EQ(kv::followMainLanguageCodePages(&languages), c.main.windows) << what;

            Tree t;
            put(t.in(QStringLiteral("t.txt")), c.in);
            // The recaster's language id matches the main language of the set built above.
            TRecaster rc(uint32_t(c.main.lcid));
            rc.StreamBlockBytes = block;
            for (TFileConvertType k : c.kinds)
                rc.conversion_actions << k;
            rc.fWinCodepageConvert = c.page;
            rc.StartRun();
            EXPECT_EQ(convert(rc, t, QStringLiteral("t.txt"), !c.inPlace), c.result) << what;
            const QByteArray got = readAll(c.inPlace ? t.in(QStringLiteral("t.txt")) : t.out(QStringLiteral("t.txt")));
            if (!c.out.isEmpty()) {
                EXPECT_EQ(got.toHex(' ').toStdString(), c.out.toHex(' ').toStdString()) << what;
            }
            // A failure, or an in-place row that expects no output, must leave the source bytes
            // exactly as they were.
            if (c.result == rgr_failed || (c.inPlace && c.out.isEmpty())) {
                EXPECT_EQ(readAll(t.in(QStringLiteral("t.txt"))), c.in) << what;
            }
            // A failure explains itself in LastReason, which must also say the file was not
            // rewritten in place. A success with a said text carries it in notes, and every other
            // case must have no notes.
            if (c.said && c.result == rgr_failed) {
                EXPECT_TRUE(rc.LastReason.contains(QLatin1String(c.said))) << what << ": " << rc.LastReason.toStdString();
                EXPECT_TRUE(rc.LastReason.contains(QStringLiteral("not rewritten in place"))) << what;
            } else if (c.said) {
                EXPECT_TRUE(rc.notes.join(u'|').contains(QLatin1String(c.said))) << what;
            } else {
                EXPECT_TRUE(rc.notes.isEmpty()) << what << ": " << rc.notes.join(u'|').toStdString();
            }
        }
    }
    // Sets the system code pages back to 1252 and 850, so tests that follow do not read text
    // through the last case's main language.
    kv::setSystemCodePages(1252, 850);
}

TEST(RecasterEngine, InPlaceAFileTheKindsDoNotChangeIsLeftUntouched)
{
    for (const qsizetype block : { qsizetype(0), qsizetype(1) << 20 }) {
        Tree t;
        put(t.in(QStringLiteral("curly.txt")), u(u"\u201chi\u201d\n").toUtf8());
        put(t.in(QStringLiteral("plain.txt")), "no quotes  \n\n");
        // The plain file's time is set three days back. A rewrite within the same second would
        // then still show up as a newer modification time.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        {
            QFile f(t.in(QStringLiteral("plain.txt")));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        TRecaster rc(1033);
        rc.StreamBlockBytes = block;
        rc.conversion_actions << RG_curlies_and_dashes;
        rc.StartRun();
        EXPECT_EQ(convert(rc, t, QStringLiteral("curly.txt"), false), rgr_looksOK);
        EXPECT_EQ(readAll(t.in(QStringLiteral("curly.txt"))), QByteArray("\"hi\"\n"));
        // A file with no curly quotes or dashes is rgr_unchanged, with a reason saying the kinds
        // change nothing. Its bytes and time stay the same, and no result file is recorded.
        EXPECT_EQ(convert(rc, t, QStringLiteral("plain.txt"), false), rgr_unchanged) << block;
        EXPECT_TRUE(rc.LastReason.contains(QStringLiteral("change nothing")));
        EXPECT_EQ(readAll(t.in(QStringLiteral("plain.txt"))), QByteArray("no quotes  \n\n"));
        EXPECT_EQ(QFileInfo(t.in(QStringLiteral("plain.txt"))).lastModified().toSecsSinceEpoch(),
            old.toSecsSinceEpoch());
        EXPECT_TRUE(rc.resultsfilenames.isEmpty());
        // Only the two sources remain in src, hidden files included, so rewriting in place leaves
        // no temporary file behind.
        EXPECT_EQ(QDir(t.src()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left";
    }
}

TEST(RecasterEngine, CodePagesDecodeTheBytesAsRead)
{
    // Each page's bytes must decode to these characters and be saved as UTF-16 with a mark. In the
    // 1252 row, byte 0x81 is kept as U+0081.
    struct Case {
        int page;
        QByteArray bytes;
        QString text;
    } cases[] = {
        { 1252, QByteArray("\x80\x81\xE9"), u(u"\u20ac\u0081\u00e9") },
        { 1251, QByteArray("\xC4\xE0"), u(u"\u0414\u0430") },
        { 932, QByteArray("\x82\xA0\x93\xFA"), u(u"\u3042\u65e5") },
    };
    for (const Case& c : cases) {
        Tree t;
        put(t.in(QStringLiteral("c.txt")), c.bytes);
        TRecaster rc(1033);
        rc.conversion_actions << RG_from_Codepage;
        rc.fWinCodepageConvert = c.page;
        rc.StartRun();
        ASSERT_EQ(convert(rc, t, QStringLiteral("c.txt")), rgr_looksOK);
        EXPECT_EQ(readAll(t.out(QStringLiteral("c.txt"))), utf16(c.text)) << c.page;
    }
    // A UTF-16 file is already Unicode: the page is not applied.
    Tree t;
    put(t.in(QStringLiteral("u.txt")), utf16(u(u"\u00e9")));
    TRecaster rc(1033);
    rc.conversion_actions << RG_from_Codepage;
    rc.fWinCodepageConvert = 1251;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("u.txt")), rgr_looksOK);
    EXPECT_EQ(readAll(t.out(QStringLiteral("u.txt"))), utf16(u(u"\u00e9")));
}

TEST(RecasterEngine, CaseKindsKeepLength)
{
    Tree t;
    // In Unicode the capital of ß can be the two letters SS, but this kind keeps the single ß. The
    // text stays six characters, and the other letters are capitalised.
    put(t.in(QStringLiteral("s.txt")), u(u"stra\u00dfe").toUtf8());
    TRecaster rc(1033);
    rc.conversion_actions << RG_Force_Capitals;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("s.txt")), rgr_looksOK);
    EXPECT_EQ(QString::fromUtf8(readAll(t.out(QStringLiteral("s.txt")))), u(u"STRA\u00dfE"));
}

TEST(RecasterEngine, TranslationMemoryPerLanguage)
{
    Tree t;
    // One translation unit with four language entries. en-GB and fr-FR each give a file named
    // after the language; "../x" and "de" followed by a line break are each refused with a note.
    // XML entities are decoded and the <i> tags are dropped.
    put(t.in(QStringLiteral("m/mem.tmx")),
        "<tu><tuv xml:lang=\"en-GB\"><seg>Hello &lt;3 <i>bye</i> &amp; &quot;so&quot;</seg></tuv><tuv "
        "xml:lang=\"fr-FR\"><seg>Bonjour &apos;toi&apos;</seg></tuv>"
        "<tuv xml:lang=\"../x\"><seg>evil</seg></tuv><tuv xml:lang=\"de\n\"><seg>newline</seg></tuv></tu>");
    TRecaster rc(1033);
    rc.conversion_actions << RG_TMX_Files << RG_into_Unicode;
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("m/mem.tmx")), rgr_looksOK);
    // XML's own entities are decoded whatever the user's entity table holds.
    EXPECT_EQ(readAll(t.out(QStringLiteral("m/mem.en-GB.txt"))),
        utf16(QStringLiteral("Hello <3 bye & \"so\"\r\n")));
    EXPECT_EQ(readAll(t.out(QStringLiteral("m/mem.fr-FR.txt"))), utf16(QStringLiteral("Bonjour 'toi'\r\n")));
    EXPECT_EQ(rc.resultsfilenames.size(), 2);
    // Neither a path nor a name ending in a line break becomes part of a file name.
    ASSERT_EQ(rc.notes.size(), 2);
    EXPECT_TRUE(rc.notes[0].contains(QStringLiteral("../x")));
    EXPECT_TRUE(rc.notes[1].contains(QStringLiteral("de\n")));
    // Only two files end up in the mirrored m folder, so neither refused language name produced a
    // file anywhere in it.
    EXPECT_EQ(QDir(t.dst() + QStringLiteral("/m")).entryList(QDir::Files).size(), 2);
}

TEST(RecasterEngine, SubtitleMasterTimesGoIntoTranslations)
{
    Tree t;
    // The master has cues at 10, 20 and 30 seconds; the French translation lacks the 20-second
    // cue.
    put(t.in(QStringLiteral("film.en-GB.srt")),
        "1\r\n00:00:10,000 --> x\r\nA\r\n\r\n2\r\n00:00:20,000 --> x\r\nB\r\n\r\n3\r\n00:00:30,000 --> "
        "x\r\nC\r\n");
    put(t.in(QStringLiteral("film.fr.srt")),
        "1\r\n00:00:10,000 --> x\r\nA'\r\n\r\n2\r\n00:00:30,000 --> x\r\nC'\r\n");
    TRecaster rc(1033);
    rc.conversion_actions << RG_SRT_Transcripts;
    rc.SRT_SpeechLanguage = QStringLiteral("en");
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("film.en-GB.srt")), rgr_looksOK);
    ASSERT_EQ(convert(rc, t, QStringLiteral("film.fr.srt")), rgr_looksOK);
    // Converting only files the subtitles away. The master, whose language matches
    // SRT_SpeechLanguage "en", and the translation are each saved as an _srt file and listed
    // separately.
    EXPECT_EQ(rc.SRTMasterFiles, QStringList({ t.out(QStringLiteral("film.en_srt")) }));
    EXPECT_EQ(rc.SRTTranslationFiles, QStringList({ t.out(QStringLiteral("film.fr_srt")) }));
    // ProcessSRTMasterfiles answers 1 and rewrites the translation with the master's start times.
    // The cue the translation lacks appears after a <***> mark as an empty <start=20> entry.
    EXPECT_EQ(rc.ProcessSRTMasterfiles(), 1);
    EXPECT_EQ(readAll(t.out(QStringLiteral("film.fr_srt"))),
        QByteArray("<start=10>\r\nA'\r\n\r\n<***><start=20>\r\n<start=30>\r\nC'\r\n"));
}

TEST(RecasterEngine, ScramblingRoundTripWrongKeyAndOffsets)
{
    Tree t;
    // The text spells é as e plus a combining acute. The scrambled payload is the precomposed
    // UTF-16 text, so plain is built with the single é.
    const QString text = u(u"secret caf\u0065\u0301 text");
    put(t.in(QStringLiteral("a.txt")), text.toUtf8());
    put(t.in(QStringLiteral("a.htm")), "other");
    TRecaster rc(1033);
    rc.conversion_actions << RG_encrypting;
    rc.Encrypt_Str = QStringLiteral("pass phrase");
    rc.StartRun();
    ASSERT_EQ(convert(rc, t, QStringLiteral("a.txt")), rgr_looksOK) << rc.LastReason.toStdString();
    // "a.htm" would be a.KVencrypted too: it fails instead of overwriting.
    EXPECT_EQ(convert(rc, t, QStringLiteral("a.htm")), rgr_failed);
    const QByteArray file = readAll(t.out(QStringLiteral("a.KVencrypted")));
    const QByteArray plain = utf16(u(u"secret caf\u00e9 text"));
    // The file is a mark of kScrambleMarkSize bytes followed by exactly as many bytes as the plain
    // UTF-16 text, and "secret" no longer appears in it.
    ASSERT_EQ(file.size(), kv::kScrambleMarkSize + plain.size());
    EXPECT_EQ(file.indexOf("secret"), -1);

    kv::Unscrambler wrong;
    // A pass phrase differing only in the case of its last letter is refused by open.
    EXPECT_FALSE(wrong.open(file, QStringLiteral("pass phrasE")));
    kv::Unscrambler un;
    ASSERT_TRUE(un.open(file, QStringLiteral("pass phrase")));
    QByteArray whole = file.mid(kv::kScrambleMarkSize);
    // apply decodes in place from a given payload offset. Decoding 9 bytes starting at offset 14
    // gives the same slice of plain, so any stretch can be read without the bytes before it.
    un.apply(whole.data(), size_t(whole.size()), 0);
    EXPECT_EQ(whole, plain);
    QByteArray part = file.mid(kv::kScrambleMarkSize + 14, 9);
    un.apply(part.data(), size_t(part.size()), 14);
    EXPECT_EQ(part, plain.mid(14, 9));

    // No pass phrase: nothing is written.
    TRecaster none(1033);
    none.conversion_actions << RG_encrypting;
    none.StartRun();
    EXPECT_EQ(convert(none, t, QStringLiteral("a.htm")), rgr_failed);
    // ClearSecrets empties the stored pass phrase.
    rc.ClearSecrets();
    EXPECT_TRUE(rc.Encrypt_Str.isEmpty());
}

// ---- the content filter --------------------------------------------------------

TEST(RecasterFilter, PlacesAndActions)
{
    QByteArray unmarkedUtf16;
    ASSERT_TRUE(kv::encodeCodePage(kv::CP_UTF16LE, QStringLiteral("xx classCode yy"), unmarkedUtf16));
    // Where "classCode" must stand: anywhere, before "<MARK>", or between "<a>" and "<b>". Each
    // false row places it on the wrong side of the markers.
    struct Place {
        TFileFilterPlaceType place;
        QByteArray text;
        bool found;
    } places[] = {
        { TFFP_anywhere, "xx classCode yy", true },
        { TFFP_anywhere, unmarkedUtf16, true }, // UTF-16 without a mark is read as a text
        { TFFP_before, "classCode<MARK>", true },
        { TFFP_before, "<MARK> classCode", false },
        { TFFP_between, "<a> classCode <b>", true },
        { TFFP_between, "<b> classCode <a>", false },
    };
    for (const Place& p : places) {
        Tree t;
        put(t.in(QStringLiteral("f")), p.text);
        TRecaster rc(1033);
        rc.StartRun();
        // With TFCopy and the class code found in the required place, the file is copied to the
        // destination as "f.txt" and the call answers true. When the code is not found, the call
        // answers false and no copy is made.
        const bool handled = rc.FilteredAFile(t.in(QStringLiteral("f")), t.dst(), {},
            QStringLiteral("classCode"), QStringLiteral("<MARK>"), QStringLiteral("<a>"),
            QStringLiteral("<b>"), TFCopy, p.place, false, {}, false, false, true, false);
        EXPECT_EQ(handled, p.found) << p.text.toHex().toStdString();
        EXPECT_EQ(QFileInfo::exists(t.out(QStringLiteral("f.txt"))), p.found) << p.text.toHex().toStdString();
    }

    // Moving two same-named files: both kept, the sources gone.
    Tree t;
    put(t.in(QStringLiteral("a/x.txt")), "hit one");
    put(t.in(QStringLiteral("b/x.txt")), "hit two");
    put(t.in(QStringLiteral("c/miss.txt")), "nothing");
    TRecaster rc(1033);
    rc.StartRun();
    // Each filter call searches anywhere for either of the words "none" and "hit", with the missed
    // folder given for files that match neither.
    auto filter = [&](const QString& rel, TFileFilterType action, const QString& folder) {
        return rc.FilteredAFile(t.in(rel), folder, { QStringLiteral("none"), QStringLiteral("hit") }, {}, {},
            {}, {}, action, TFFP_anywhere, true, t.dir.file(QStringLiteral("missed")), true, true, false,
            false);
    };
    EXPECT_TRUE(filter(QStringLiteral("a/x.txt"), TFMove, t.dst()));
    EXPECT_TRUE(filter(QStringLiteral("b/x.txt"), TFMove, t.dst()));
    EXPECT_FALSE(QFileInfo::exists(t.in(QStringLiteral("a/x.txt"))));
    EXPECT_EQ(readAll(t.out(QStringLiteral("hit/x.txt"))), QByteArray("hit one"));
    // Both x.txt files land in a "hit" subfolder named after the matching word. The second gets "
    // (2)" before its extension rather than replacing the first, and the moved sources are gone.
    EXPECT_EQ(readAll(t.out(QStringLiteral("hit/x (2).txt"))), QByteArray("hit two"));
    // A missed file is copied aside and kept.
    EXPECT_TRUE(filter(QStringLiteral("c/miss.txt"), TFdelete, t.dst()));
    EXPECT_TRUE(QFileInfo::exists(t.in(QStringLiteral("c/miss.txt"))));
    EXPECT_TRUE(QFileInfo::exists(t.dir.file(QStringLiteral("missed/miss.txt"))));

    // An empty destination folder is refused; a failed copy is a failure.
    put(t.in(QStringLiteral("d/y.txt")), "hit");
    // An empty destination folder with TFCopy makes the call answer false.
    EXPECT_FALSE(rc.FilteredAFile(t.in(QStringLiteral("d/y.txt")), {}, { QStringLiteral("hit") }, {}, {}, {},
        {}, TFCopy, TFFP_anywhere, false, {}, false, true, false, true));
    put(t.dir.file(QStringLiteral("blocker")), "a file, not a folder");
    // A destination path that is a plain file makes the move fail, and the source stays where it
    // was.
    EXPECT_FALSE(rc.FilteredAFile(t.in(QStringLiteral("d/y.txt")), t.dir.file(QStringLiteral("blocker")),
        { QStringLiteral("hit") }, {}, {}, {}, {}, TFMove, TFFP_anywhere, false, {}, false, true, false,
        true));
    EXPECT_TRUE(QFileInfo::exists(t.in(QStringLiteral("d/y.txt"))));
    // Delete.
    EXPECT_TRUE(rc.FilteredAFile(t.in(QStringLiteral("d/y.txt")), {}, { QStringLiteral("hit") }, {}, {}, {},
        {}, TFdelete, TFFP_anywhere, false, {}, false, true, false, false));
    EXPECT_FALSE(QFileInfo::exists(t.in(QStringLiteral("d/y.txt"))));
}

} // namespace
