#include "DocumentReadersU.h"
#include "OfficeOpenXmlU.h"
#include "PlainTextReader_unit.h"
#include "WordDocumentU.h"
#include "document_fixtures.h"
#include "reader_process.h"

#include "char_types.h"
#include "kv_test_support.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using kv::test::ScratchDir;
using kv::test::writeAll;

QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

TEST(TextHolder, SettingTheTextComputesTheCharacterTypes)
{
    TPlainTextReaderCType1 plain;
    plain.SetText(u(u"Ab 1\r\n\u00e9!"));
    EXPECT_EQ(plain.Strings, QStringList({ QStringLiteral("Ab 1"), u(u"\u00e9!") }));
    ASSERT_EQ(plain.Wchar_kinds_start.size(), size_t(8 + 2));
    EXPECT_EQ(plain.Wchar_kinds_start[0], kv::charType(u'A'));
    EXPECT_TRUE(plain.Wchar_kinds_start[0] & kv::C1_UPPER);
    EXPECT_TRUE(plain.Wchar_kinds_start[1] & kv::C1_LOWER);
    EXPECT_TRUE(plain.Wchar_kinds_start[2] & kv::C1_BLANK);
    EXPECT_TRUE(plain.Wchar_kinds_start[3] & kv::C1_DIGIT);
    EXPECT_TRUE(plain.Wchar_kinds_start[6] & kv::C1_ALPHA);
    EXPECT_TRUE(plain.Wchar_kinds_start[7] & kv::C1_PUNCT);
    EXPECT_EQ(plain.Wchar_kinds_start[8], 0);
    EXPECT_EQ(plain.Wchar_kinds_start[9], 0);
    plain.SetText(QStringLiteral("x"));
    EXPECT_EQ(plain.Wchar_kinds_start.size(), size_t(3));
    EXPECT_EQ(plain.Text(), QStringLiteral("x\r\n"));
}

TEST(TextHolder, SavesInTheEncodingAskedForOrTheScrambledBytes)
{
    ScratchDir dir;
    const QString text = u(u"caf\u00e9 \u0439");
    struct Case {
        kv::TextEncodingInfo encoding;
        QByteArray bytes;
    } cases[] = {
        { { kv::TextEncoding::Utf16LeBom, 1200, 2 },
            QByteArray("\xFF\xFE", 2) + QByteArray("c\0a\0f\0\xE9\0 \0\x39\x04\r\0\n\0", 16) },
        { { kv::TextEncoding::Utf16BeBom, 1201, 2 },
            QByteArray("\xFE\xFF\0c\0a\0f\0\xE9\0 \x04\x39\0\r\0\n", 18) },
        { { kv::TextEncoding::Utf8Bom, 65001, 3 }, "\xEF\xBB\xBF" + text.toUtf8() + "\r\n" },
        { { kv::TextEncoding::CodePage, 1251, 0 }, "caf? \xE9\r\n" },
    };
    TPlainTextReaderCType1 plain;
    plain.SetText(text);
    for (const Case& c : cases) {
        ASSERT_TRUE(plain.SaveToFile(dir.file("out.txt"), c.encoding));
        EXPECT_EQ(kv::test::readAll(dir.file("out.txt")), c.bytes) << c.encoding.codePage;
        TPlainTextReaderCType1 back;
        ASSERT_TRUE(back.LoadFromFile(dir.file("out.txt"), 1251));
        EXPECT_EQ(back.Encoding.encoding, c.encoding.encoding);
        if (c.encoding.encoding != kv::TextEncoding::CodePage) {
            EXPECT_EQ(back.Strings, QStringList(text));
        }
    }
    plain.SetEncryptedString(QByteArray("\x01\x02scrambled\x00", 12));
    plain.Encrypted = true;
    ASSERT_TRUE(plain.SaveToFile(dir.file("out.KVencrypted"), cases[0].encoding));
    EXPECT_EQ(kv::test::readAll(dir.file("out.KVencrypted")), plain.encrypted_string);
    TPlainTextReaderCType1 missing;
    EXPECT_FALSE(missing.LoadFromFile(dir.file("none.txt")));
}

TEST(TextHolder, FoundInTextLooksInThePartThePlaceNames)
{
    TPlainTextReaderCType1 plain;
    plain.SetText(QStringLiteral("head classCode x\n<classCode>inner</classCode> tail end"));
    const QStringList list { QStringLiteral("zzz"), QStringLiteral("inner"), QStringLiteral("tail") };
    struct Case {
        TFileFilterPlaceType place;
        const char* before;
        const char* b1;
        const char* b2;
        const char* typed;
        bool all;
        bool found;
        const char* foundString;
    } cases[] = {
        { TFFP_anywhere, "", "", "", "classCode", false, true, "classCode" },
        { TFFP_anywhere, "", "", "", "missing", false, false, "missing" },
        { TFFP_anywhere, "", "", "", "", false, false, "" },
        { TFFP_anywhere, "", "", "", "typed", true, true, "inner" },
        { TFFP_before, "<classCode>", "", "", "head", false, true, "head" },
        { TFFP_before, "<classCode>", "", "", "inner", false, false, "inner" },
        { TFFP_before, "nowhere", "", "", "head", false, false, "head" },
        { TFFP_between, "", "<classCode>", "</classCode>", "inner", false, true, "inner" },
        // The closing marker is not part of what is searched.
        { TFFP_between, "", "<classCode>", "</classCode>", "inner<", false, false, "inner<" },
        { TFFP_between, "", "<classCode>", "</classCode>", "", true, true, "inner" },
        { TFFP_between, "", "</classCode>", "<classCode>", "tail", false, false, "tail" },
        { TFFP_between, "", "tail", "", "end", false, false, "end" },
    };
    for (const Case& c : cases) {
        QString found = QString::fromLatin1(c.typed);
        EXPECT_EQ(plain.FoundInText(list, QString::fromLatin1(c.before), QString::fromLatin1(c.b1),
                      QString::fromLatin1(c.b2), found, c.place, c.all),
            c.found)
            << c.typed << " " << c.place;
        EXPECT_EQ(found, QString::fromLatin1(c.foundString));
    }
    QString found = QStringLiteral("x");
    EXPECT_FALSE(plain.FoundInText({}, {}, {}, {}, found, TFFP_anywhere, true));
}

struct Fixture {
    const char* name;
    QByteArray bytes;
};

// Writes every fixture document into the folder.
void writeFixtures(const ScratchDir& dir, std::vector<Fixture>& out)
{
    out = {
        { "three.pdf", kv::test::pdfWithImagePage() },
        { "locked.pdf", kv::test::lockedPdf() },
        { "cyrillic.RTF",
            "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Times;}}\\f0 Euro \\u8364? and \\'e9\\par "
            "{\\field{\\*\\fldinst HYPERLINK \"http://x.org\"}{\\fldrslt link}}\\par}" },
        { "fields.doc", kv::test::wordDocumentFixture() },
        { "word95.doc", kv::test::wordDocument({ { QStringLiteral("old\r"), true } }, 0x65) },
        { "encrypted.doc", kv::test::wordDocument({ { QStringLiteral("secret\r"), true } }, 0xC1, 0x0300) },
        { "text.docx",
            kv::test::docxWithBody(
                "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                "<w:r><w:t xml:space=\"preserve\">One </w:t></w:r><w:r><w:tab/><w:t>two</w:t>"
                "<w:br/><w:t>\xc3\xa9t\xc3\xa9</w:t></w:r></w:p>"
                "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText>"
                "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:del><w:r><w:delText>gone</w:delText>"
                "</w:r></w:del><w:r><w:t>kept</w:t></w:r></w:p>"
                "<mc:AlternateContent><mc:Choice><w:p><w:r><w:t>box</w:t></w:r></w:p></mc:Choice>"
                "<mc:Fallback><w:p><w:r><w:t>box</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent>") },
        { "sheets.xls", kv::test::threeCellXls() },
    };
    for (const Fixture& f : out)
        ASSERT_TRUE(writeAll(dir.file(QString::fromLatin1(f.name)), f.bytes)) << f.name;
    ASSERT_TRUE(kv::test::writeThreeSheetXlsx(dir.file("three.xlsx")));
}

TEST(DocumentReaders, EachKindGivesItsTextAsUtf16Lines)
{
    ScratchDir dir;
    std::vector<Fixture> fixtures;
    writeFixtures(dir, fixtures);
    struct Case {
        const char* name;
        QStringList lines;
    } cases[] = {
        { "three.pdf",
            { QStringLiteral("<DOCUMENT: %1: 3 pages>").arg(dir.file("three.pdf")),
                QStringLiteral("<page 1>"), QStringLiteral("First page text second line"),
                QStringLiteral("</page 1>"), QStringLiteral("<page 2>"), QStringLiteral("</page 2>"),
                QStringLiteral("<page 3>"), u(u"Third page caf\u00e9"), QStringLiteral("</page 3>"),
                QStringLiteral("</DOCUMENT>") } },
        { "cyrillic.RTF", { u(u"Euro \u20ac and \u0439"), QStringLiteral("link") } },
        { "fields.doc",
            kv::test::wordDocumentFixtureText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts) },
        { "text.docx",
            { QStringLiteral("One \ttwo"), u(u"\u00e9t\u00e9"), QStringLiteral("7kept"),
                QStringLiteral("box") } },
        { "three.xlsx",
            { QStringLiteral("Name\tCount"), u(u"caf\u00e9\t2.5"), QStringLiteral("padded  \t\t\tgap"),
                u(u"\t\u4e2d\u6587\tTRUE"), QStringLiteral("Name\t42") } },
        { "sheets.xls",
            // the row whose first cell is empty keeps its column
            { QStringLiteral("Word\t3"), u(u"\t\u043c\u0438\u0440"), QStringLiteral("0.25") } },
    };
    for (const Case& c : cases) {
        TPlainTextReaderCType1 plain;
        plain.SetText(QStringLiteral("left over"));
        const TReaderOutcome r = ExtractDocumentText(dir.file(QString::fromLatin1(c.name)), plain);
        EXPECT_EQ(r.result, rgr_looksOK) << c.name << ": " << r.reason.toStdString();
        EXPECT_TRUE(r.SaveInUnicode) << c.name;
        EXPECT_EQ(plain.Strings, c.lines) << c.name;
    }
    // The readers named per kind give the same text in this process.
    TPlainTextReaderCType1 plain;
    EXPECT_EQ(ExtractDocText(dir.file("fields.doc"), plain).result, rgr_looksOK);
    EXPECT_EQ(plain.Text(), kv::test::wordDocumentFixtureText());
    EXPECT_EQ(ExtractSpreadsheetText(dir.file("three.xlsx"), plain).result, rgr_looksOK);
    EXPECT_EQ(plain.Count(), 5);
}

TEST(DocumentReaders, DamagedLockedAndHostileFilesFailWithAReason)
{
    ScratchDir dir;
    std::vector<Fixture> fixtures;
    writeFixtures(dir, fixtures);
    auto truncated = [&](const char* from, const char* to, double keep) {
        const QByteArray all = kv::test::readAll(dir.file(QString::fromLatin1(from)));
        writeAll(dir.file(QString::fromLatin1(to)), all.left(qsizetype(all.size() * keep)));
    };
    truncated("three.pdf", "cut.pdf", 0.05);
    truncated("cyrillic.RTF", "cut.rtf", 0.6);
    truncated("fields.doc", "cut.doc", 0.3);
    truncated("text.docx", "cut.docx", 0.5);
    truncated("three.xlsx", "cut.xlsx", 0.5);
    truncated("sheets.xls", "cut.xls", 0.3);
    QByteArray deep = "{\\rtf1 " + QByteArray(10000, '{') + "x" + QByteArray(10001, '}');
    writeAll(dir.file("deep.rtf"), deep);
    writeAll(dir.file("plain.rtf"), "just text");
    writeAll(dir.file("empty.docx"), kv::test::docxWithBody("<w:p/><w:p><w:r><w:t>  </w:t></w:r></w:p>"));
    writeAll(dir.file("notes.txt"), "text");
    writeAll(dir.file("images.pdf"), kv::test::pdfWithImagePage(false));
    // A member that unpacks far beyond the cap (the cap is lowered for the test).
    writeAll(dir.file("bomb.docx"),
        kv::test::zipArchive({ { QStringLiteral("word/document.xml"), QByteArray(8 << 20, ' ') } }));
    writeAll(dir.file("notzip.docx"), "PK\3\4 not really");
    // Few cells, but each row is padded out to column Z: the padding counts.
    QByteArray wideRows;
    for (int r = 1; r <= 5; ++r)
        wideRows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"Z" + QByteArray::number(r)
            + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    writeAll(dir.file("wide.xlsx"),
        kv::test::zipArchive({
            { QStringLiteral("xl/workbook.xml"),
                "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
            { QStringLiteral("xl/_rels/workbook.xml.rels"),
                "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s.xml\"/></Relationships>" },
            { QStringLiteral("xl/worksheets/s.xml"),
                "<worksheet><sheetData>" + wideRows + "</sheetData></worksheet>" },
        }));

    struct Case {
        const char* name;
        const char* reasonPart;
    } cases[] = {
        { "locked.pdf", "locked" },
        { "images.pdf", "holds no text" },
        { "cut.pdf", "not a readable PDF" },
        { "encrypted.doc", "encrypted" },
        { "word95.doc", "Word 6.0/95" },
        { "cut.doc", "" },
        { "cut.rtf", "truncated" },
        { "deep.rtf", "nested deeper" },
        { "plain.rtf", "does not begin" },
        { "cut.docx", "" },
        { "cut.xlsx", "" },
        { "cut.xls", "" },
        { "empty.docx", "no text" },
        { "bomb.docx", "unpacks to more than 1 MB" },
        { "notzip.docx", "zip" },
        { "notes.txt", "no reader" },
        { "wide.xlsx", "more than 100 cells" },
        { "missing.pdf", "cannot be opened" },
    };
    kv::DocumentLimits limits;
    limits.maxPartBytes = 1 << 20;
    limits.maxCells = 100;
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        TPlainTextReaderCType1 plain;
        plain.SetText(QStringLiteral("left over"));
        const TReaderOutcome r = ExtractDocumentText(dir.file(QString::fromLatin1(c.name)), plain, limits);
        EXPECT_EQ(r.result, rgr_failed) << c.name;
        EXPECT_FALSE(r.reason.isEmpty()) << c.name;
        EXPECT_TRUE(r.reason.contains(QLatin1String(c.reasonPart)))
            << c.name << ": " << r.reason.toStdString();
        EXPECT_EQ(plain.Count(), 0) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
    }
}

TEST(DocumentReaders, WordPieceTableCountsAreCheckedAgainstTheStreams)
{
    QByteArray good = kv::test::wordDocumentFixture();
    ASSERT_TRUE(kv::wordDocumentText(good).ok);
    // Every single damaged byte of the document must give a result, never a crash.
    const QByteArray doc = kv::test::wordDocument({ { QStringLiteral("a\u0007b\u0007\u0007x\r"), true } });
    int failed = 0;
    for (qsizetype i = 0; i < doc.size(); i += 7) {
        QByteArray bad = doc;
        bad[i] = char(bad[i] ^ 0xA5);
        const kv::DocumentText t = kv::wordDocumentText(bad);
        failed += t.ok ? 0 : 1;
        EXPECT_TRUE(t.ok || !t.reason.isEmpty());
    }
    EXPECT_GT(failed, 0);
}

TEST(ReaderProcess, AHangingOrCrashingReaderCostsOneFailedFile)
{
    const kv::DocumentText hang = kv::readInHelperProcess(
        [] {
            QThread::sleep(30);
            return kv::DocumentText::read(QStringLiteral("late"));
        },
        300);
    EXPECT_FALSE(hang.ok);
    EXPECT_TRUE(hang.reason.contains(QLatin1String("longer than 0.3 seconds"))) << hang.reason.toStdString();
    const kv::DocumentText crash = kv::readInHelperProcess(
        []() -> kv::DocumentText {
            std::raise(SIGSEGV);
            return {};
        },
        5000);
    EXPECT_FALSE(crash.ok);
    EXPECT_TRUE(crash.reason.contains(QLatin1String("signal"))) << crash.reason.toStdString();
    const QString big = QString(300000, QChar(0x4e2d));
    const kv::DocumentText fine = kv::readInHelperProcess([&] { return kv::DocumentText::read(big); }, 5000);
    EXPECT_TRUE(fine.ok);
    EXPECT_EQ(fine.text, big);
}

} // namespace
