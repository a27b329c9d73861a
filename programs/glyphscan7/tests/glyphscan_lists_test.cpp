// Result lists: rows and kinds, shares, clipboard texts, encoding summary, and
// the conversion list with the converted copies it writes.
#include "resource_strings.h"
#include "glyphscan_lists.h"
#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Puts the FF FE byte order mark before the string's UTF-16 code units; the byte count is size() *
// 2 because each unit takes two bytes, copied in host order.
QByteArray utf16leWithMark(const QString& s)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Linear search by code number: gives the first matching row or nullptr; the pointer stays valid
// only while the list is left unchanged.
const TCharDataRec* row(const TCharDataList& list, int code)
{
    for (const auto& r : list.items)
        if (r.code_number == code)
            return &r;
    return nullptr;
}

// One whole run over a buffer, in the order the window uses: StartRun, then AnalyseBuffer, then
// the list is built from the work.
TCharDataList listOf(const QByteArray& bytes)
{
    TGlyphscanWork w;
    w.StartRun();
    w.AnalyseBuffer(bytes.constData(), bytes.size());
    TCharDataList list;
    BuildCharacterList(w, list);
    return list;
}

} // namespace

// Tab and carriage return rows are always present, with freq 0 and empty position columns, so "aa"
// gives three rows; 'a' has 2 of 2 counted characters, hence 100.00 %, and one occurrence in each
// of the first two position columns.
TEST(GlyphscanLists, CopyOfTheCharacterListOfAa)
{
    const TCharDataList list = listOf(utf16leWithMark(QStringLiteral("aa")));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.total_characters, 2);
    const QString expected
        = QStringLiteral("Code\tCharacter\t%\tType\tFreq.\t1st\t2nd\t3rd\t4th\t5th\t6th\t7th\t8th\r\n"
                         "9\ttab\t0.00 %\tControl\t0\t\t\t\t\t\t\t\t\r\n"
                         "13\tcarriage return\t0.00 %\tControl\t0\t\t\t\t\t\t\t\t\r\n"
                         "97\t' a '\t100.00 %\tletter\t2\t1\t1\t0\t0\t0\t0\t0\t0\r\n");
    EXPECT_EQ(CharacterListCopyText(list), expected);
}

TEST(GlyphscanLists, RowsNamesReplacementsAndKinds)
{
    // The eight characters are a, BEL, +, 1, comma, LF, space and $; leaving out BEL and LF gives
    // the total of 6 checked below.
    const TCharDataList list = listOf(QByteArray("a\x07+1,\n $"));
    struct Case {
        int code;
        QString name, replacement, kind;
    } cases[] = {
        { 7, QStringLiteral("\x07"), QStringLiteral(" "), QStringLiteral("Control") },
        { 10, _KVLineFeed, _KVLineFeed, QStringLiteral("Control") },
        { 32, _KVSpace, _KVSpace, QStringLiteral("SpaceSeparator") },
        { '+', QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("MathSymbol") },
        { '$', QStringLiteral("$"), QStringLiteral("$"), QStringLiteral("CurrencySymbol") },
        { '1', QStringLiteral("1"), QStringLiteral("1"), _KVDigit },
        { ',', QStringLiteral(","), QStringLiteral(","), _KVPunctuation },
        { 'a', QStringLiteral("a"), QStringLiteral("a"), _KVLetter },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const TCharDataRec* r = row(list, c.code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code_name, c.name);
        EXPECT_EQ(r->replacement, c.replacement);
        EXPECT_EQ(CharKindText(*r), c.kind);
    }
    // Control characters are left out of the total.
    EXPECT_EQ(list.total_characters, 6);
    // Rows for tab and carriage return exist without occurrences.
    ASSERT_NE(row(list, 9), nullptr);
    EXPECT_EQ(row(list, 13)->freq, 0);
    // The name comes from the Unicode character name, in capitals.
    EXPECT_EQ(CharacterNameOf(u'a'), QStringLiteral("LATIN SMALL LETTER A"));
}

TEST(GlyphscanLists, Shares)
{
    // Two decimals, a percent sign and thousands separators: 30 million of 60 million gives 50.00
    // %, and 1 of 3 rounds to 33.33 %.
    EXPECT_EQ(ShareText(30'000'000, 60'000'000), QStringLiteral("50.00 %"));
    EXPECT_EQ(ShareText(1, 3), QStringLiteral("33.33 %"));
    // A total of 0 shows freq x 100.
    EXPECT_EQ(ShareText(12, 0), QStringLiteral("1,200.00 %"));
}

// With length 2, "abc ab" yields ab, bc and ab: total_chargrams is 3 while the total text counts 2
// distinct grams, and ab's share is 2 / 3 = 66.67 %.
TEST(GlyphscanLists, NGramRunListsAndCopy)
{
    TGlyphscanWork w;
    w.analysis = chargrams;
    w.chargram_length = 2;
    w.StartRun();
    const QByteArray text("abc ab");
    w.AnalyseBuffer(text.constData(), text.size());
    TCharDataList chars;
    BuildCharacterList(w, chars);
    EXPECT_EQ(chars.Count(), 2); // tab and carriage return only
    TCharGramList grams;
    BuildCharGramList(w, grams);
    EXPECT_EQ(grams.total_chargrams, 3);
    EXPECT_EQ(CharGramTotalText(grams), QStringLiteral("2 chargrams"));
    EXPECT_EQ(CharGramListCopyText(grams),
        QStringLiteral("Chargram\tFreq.\t%\tPosition\r\n"
                       "ab\t2\t66.67 %\tword-initial\r\n"
                       "bc\t1\t33.33 %\tword-final\r\n"));
    // Indexes past the last row or below zero give an empty string.
    EXPECT_EQ(CharGramRowTextAt(grams, 2), QString());
    EXPECT_EQ(CharDataRowTextAt(chars, -1), QString());
}

// With one file the encoding line names that file's encoding (a reversed Unicode text shows as
// big-endian) and the results line is the path passed in.
TEST(GlyphscanLists, EncodingSummary)
{
    TGlyphscanWork w;
    w.files_processed = 1;
    w.unicode_texts = 1;
    w.unicode_reversed_texts = 1;
    auto one = ShowEncodingSummary(w, QStringLiteral("/texts/a.txt"));
    EXPECT_EQ(one.fileInfo, _KVUnicodeBigEndian);
    EXPECT_EQ(one.results, QStringLiteral("/texts/a.txt"));

    w.files_processed = 6;
    w.unicode_texts = 3;
    w.unicode_reversed_texts = 1;
    w.UTF8_Texts = 2;
    auto many = ShowEncodingSummary(w, QStringLiteral("/texts"));
    // unicode_texts includes the reversed ones: 3 - 1 = 2 plain Unicode, and ANSI is what remains,
    // 6 - 3 - 2 = 1.
    EXPECT_EQ(many.fileInfo, QStringLiteral("ANSI: 1; Unicode: 2; Unicode (big-endian): 1; UTF-8: 2"));
    EXPECT_EQ(many.results, QStringLiteral("Based on 6 text files"));
}

// The bytes read back from disk feed the analysis, so the list describes exactly the text that
// ConvertFile later reads.
TEST(GlyphscanLists, ConversionsAndConvertedCopies)
{
    kv::test::ScratchDir dir;
    const QString source = dir.file(QStringLiteral("a.txt"));
    ASSERT_TRUE(kv::test::writeAll(source, QByteArray("x\ty\x07z\nend")));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    TCharDataList all = listOf(bytes);

    // Untouched replacements convert the control characters other than tab, LF, CR.
    TCharDataList conversions;
    // The return value is the number of rows kept; tab, LF and CR rows keep their own replacement,
    // so only BEL qualifies.
    EXPECT_EQ(BuildConversionList(all, conversions), 1);
    EXPECT_EQ(conversions.items[0].code_number, 7);

    // The tab row's replacement edited to a space converts tabs too; letters stay.
    for (auto& r : all.items)
        if (r.code_number == 9)
            r.replacement = QStringLiteral(" ");
    // A count of 2 rather than 3 shows the list is refilled on each call, not appended to.
    EXPECT_EQ(BuildConversionList(all, conversions), 2);
    EXPECT_EQ(ApplyConversions(conversions, QStringLiteral("x\ty\x07z")), QStringLiteral("x y z"));
    EXPECT_EQ(ConversionsText(conversions), QStringLiteral("U+0007 by a space, U+0009 by a space"));
    // With a limit of 1 the first conversion is named and the rest are counted as "1 more".
    EXPECT_EQ(ConversionsText(conversions, 1), QStringLiteral("U+0007 by a space, 1 more"));

    // The copy's name inserts ".chars_converted" before the source's extension, in the same
    // folder.
    const QString copy = dir.file(QStringLiteral("a.chars_converted.txt"));
    EXPECT_EQ(ConvertedFileName(source), copy);
    EXPECT_TRUE(IsConvertedCopy(copy));
    QString error;
    // The source's own mark (a UTF-8 signature read as U+FEFF) is not copied:
    // the copy has a mark of its own.
    const QString text = QStringLiteral("\uFEFFx\ty\x07z\nend");
    ASSERT_TRUE(ConvertFile(conversions, source, text, false, &error)) << error.toStdString();
    // The copy is UTF-16 with mark, LF becomes CR LF, and a CR LF is added after the last line.
    EXPECT_EQ(kv::test::readAll(copy), utf16leWithMark(QStringLiteral("x y z\r\nend\r\n")));

    // An existing copy is replaced only when allowed.
    ASSERT_TRUE(kv::test::writeAll(copy, "keep"));
    // Without leave to replace, the call fails and the existing bytes stay as they were.
    EXPECT_FALSE(ConvertFile(conversions, source, text, false, &error));
    EXPECT_EQ(kv::test::readAll(copy), QByteArray("keep"));
    EXPECT_TRUE(ConvertFile(conversions, source, text, true, &error));
    EXPECT_NE(kv::test::readAll(copy), QByteArray("keep"));

    // A copy that cannot be written says why.
    error.clear();
    // The source lies in a folder that does not exist, so the copy beside it cannot be written.
    EXPECT_FALSE(
        ConvertFile(conversions, dir.file(QStringLiteral("no/such/folder/x.txt")), text, true, &error));
    EXPECT_FALSE(error.isEmpty());
}
