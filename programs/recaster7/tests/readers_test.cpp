/*
 * Tests the plain-text holder, the document readers and the guards around them. writeFixtures
 * writes every generated document into a scratch folder, and each reader test runs
 * ExtractDocumentText on those files, compares the resulting lines or failure reasons, and checks
 * that any text from before is replaced. Other tests pass damaged bytes straight to
 * checkCompoundFile and wordDocumentText, and read fixtures in forked children under an
 * address-space limit. The last test runs hanging, crashing and large readers through
 * readInHelperProcess.
 */
#include "document_readers.h"
#include "office_open_xml.h"
#include "recaster_text_holder.h"
#include "word_doc_reader.h"
#include "document_fixtures.h"
#include "reader_process.h"
#include "compound_file_check.h"

#include "char_types.h"
#include "kv_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv::test::ScratchDir;
using kv::test::writeAll;

QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// SetText splits on line ends into Strings and keeps one character type per character of the text
// it stores.
TEST(TextHolder, SettingTheTextComputesTheCharacterTypes)
{
    TPlainTextReaderCType1 plain;
    plain.SetText(u(u"Ab 1\r\n\u00e9!"));
    EXPECT_EQ(plain.Strings, QStringList({ QStringLiteral("Ab 1"), u(u"\u00e9!") }));
    // Eight characters are given; the holder appends \r\n after the last line, making 10 entries.
    ASSERT_EQ(plain.Wchar_kinds_start.size(), size_t(8 + 2));
    EXPECT_EQ(plain.Wchar_kinds_start[0], kv::charType(u'A'));
    EXPECT_TRUE(plain.Wchar_kinds_start[0] & kv::C1_UPPER);
    EXPECT_TRUE(plain.Wchar_kinds_start[1] & kv::C1_LOWER);
    EXPECT_TRUE(plain.Wchar_kinds_start[2] & kv::C1_BLANK);
    EXPECT_TRUE(plain.Wchar_kinds_start[3] & kv::C1_DIGIT);
    EXPECT_TRUE(plain.Wchar_kinds_start[6] & kv::C1_ALPHA);
    EXPECT_TRUE(plain.Wchar_kinds_start[7] & kv::C1_PUNCT);
    // The two appended line-end characters get type 0.
    EXPECT_EQ(plain.Wchar_kinds_start[8], 0);
    EXPECT_EQ(plain.Wchar_kinds_start[9], 0);
    // A second SetText replaces the old state, leaving "x" plus its appended \r\n, 3 characters.
    plain.SetText(QStringLiteral("x"));
    EXPECT_EQ(plain.Wchar_kinds_start.size(), size_t(3));
    EXPECT_EQ(plain.Text(), QStringLiteral("x\r\n"));
}

// Each encoding writes its BOM, if any, then the text with \r\n appended; loading back with 1251
// as the fallback must detect the same encoding.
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
    // In code page 1251, é has no byte and is written as '?', while й becomes 0xE9, so only the
    // other encodings give the original text back.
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
    // Once Encrypted is set, saving writes the scrambled bytes exactly as stored, embedded zero
    // included, and ignores the encoding asked for.
    plain.SetEncryptedString(QByteArray("\x01\x02scrambled\x00", 12));
    plain.Encrypted = true;
    ASSERT_TRUE(plain.SaveToFile(dir.file("out.KVencrypted"), cases[0].encoding));
    EXPECT_EQ(kv::test::readAll(dir.file("out.KVencrypted")), plain.encrypted_string);
    // Loading a file that does not exist reports false.
    TPlainTextReaderCType1 missing;
    EXPECT_FALSE(missing.LoadFromFile(dir.file("none.txt")));
}

TEST(TextHolder, FoundInTextLooksInThePartThePlaceNames)
{
    TPlainTextReaderCType1 plain;
    plain.SetText(QStringLiteral("head classCode x\n<classCode>inner</classCode> tail end"));
    const QStringList list { QStringLiteral("zzz"), QStringLiteral("inner"), QStringLiteral("tail") };
    // The cases show the rules. A typed word is searched only in the part chosen by place:
    // anywhere, before the first marker, or between the opening and closing markers. An empty
    // typed word finds nothing. With all, the list is searched instead and found becomes the first
    // list entry present ("inner", since "zzz" is absent). A missing marker, markers in the wrong
    // order or an empty closing marker make the search fail.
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
    // found is passed in and out: on a miss it keeps the typed text, and in list mode it receives
    // the matched entry.
    for (const Case& c : cases) {
        QString found = QString::fromLatin1(c.typed);
        EXPECT_EQ(plain.FoundInText(list, QString::fromLatin1(c.before), QString::fromLatin1(c.b1),
                      QString::fromLatin1(c.b2), found, c.place, c.all),
            c.found)
            << c.typed << " " << c.place;
        EXPECT_EQ(found, QString::fromLatin1(c.foundString));
    }
    // An empty list with all set finds nothing, whatever found held.
    QString found = QStringLiteral("x");
    EXPECT_FALSE(plain.FoundInText({}, {}, {}, {}, found, TFFP_anywhere, true));
}

// One generated document and the name it is written under.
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
    // The .xlsx is written by libxlsxwriter straight to its file, so it is not in the list.
    for (const Fixture& f : out)
        ASSERT_TRUE(writeAll(dir.file(QString::fromLatin1(f.name)), f.bytes)) << f.name;
    ASSERT_TRUE(kv::test::writeThreeSheetXlsx(dir.file("three.xlsx")));
}

// Each reader must replace the preset "left over" text, report success and Unicode output, and
// give exactly these lines.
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
    // The .xlsx lines show leading spaces dropped and trailing ones kept, each skipped column
    // adding a tab (column 3 follows three tabs), and the empty first row of sheet Second left
    // out.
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
    // The kind-specific readers are called on the same holder in turn; the spreadsheet's 5 lines
    // (3 + 1 + 1 over its sheets) show the Word text was replaced.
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
    // Keeps only the given fraction of a fixture: 5% of the PDF, 30% of the Word and .xls files.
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
    // 10000 opening braces inside the \rtf1 group; 10001 closing braces balance all of them
    // together with the outer one.
    QByteArray deep = "{\\rtf1 " + QByteArray(10000, '{') + "x" + QByteArray(10001, '}');
    writeAll(dir.file("deep.rtf"), deep);
    writeAll(dir.file("plain.rtf"), "just text");
    writeAll(dir.file("empty.docx"), kv::test::docxWithBody("<w:p/><w:p><w:r><w:t>  </w:t></w:r></w:p>"));
    writeAll(dir.file("notes.txt"), "text");
    writeAll(dir.file("images.pdf"), kv::test::pdfWithImagePage(false));
    // A member that unpacks far beyond the cap (the cap is lowered for the test).
    writeAll(dir.file("bomb.docx"),
        kv::test::zipArchive({ { QStringLiteral("word/document.xml"), QByteArray(8 << 20, ' ') } }));
    // Starts like a zip local header, then holds nothing valid.
    writeAll(dir.file("notzip.docx"), "PK\3\4 not really");
    // Few cells, but each row is padded out to column Z: the padding counts.
    QByteArray wideRows;
    // Each row has one cell at column Z, the 26th, so counting padded columns gives 5 * 26 = 130
    // cells, over the cap of 100 set below, though only 5 cells exist.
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

    // A reason part of "" only requires some reason, for truncations whose exact reason depends on
    // where the cut falls.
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
    // Lowered limits: 1 MiB per unpacked part, so the 8 MiB member trips it, and 100 cells.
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
        // A failed read must leave the holder empty, not keep "left over", and must finish within
        // 5 seconds.
        EXPECT_EQ(plain.Count(), 0) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
    }
}

// A small document takes memory by its size, not by the readers' limits: each
// kind is read in a child process whose address space may grow by much less
// than the limit of a file read whole.
TEST(DocumentReaders, SmallDocumentsReadUnderATightAddressLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    // ASan reserves a large address space itself, so an address limit would say nothing about the
    // readers.
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#else
    ScratchDir dir;
    std::vector<Fixture> fixtures;
    writeFixtures(dir, fixtures);
    const char* const names[] = { "three.pdf", "cyrillic.RTF", "fields.doc", "text.docx", "three.xlsx", "sheets.xls" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString file = dir.file(QString::fromLatin1(name));
        // Every fixture must be under 16 KiB, so the 384 MiB margin below is far above what its
        // content needs.
        ASSERT_LT(QFileInfo(file).size(), 16 * 1024);
        // The child reads the document and reports through its exit code only: 0 text read, 1 no
        // text, 2 exception, 3 VmSize unreadable, 4 limit not set.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // What the process holds now, and room for a few hundred MB more.
            QFile status(QStringLiteral("/proc/self/status"));
            // VmSize is given in KiB, as the first number after the label.
            int64_t kib = 0;
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmSize:"))
                        kib = line.mid(7).trimmed().split(' ').value(0).toLongLong();
            if (kib <= 0)
                ::_exit(3);
            // The limit is the current address space plus 384 MiB, set as both the soft and the
            // hard limit.
            const rlim_t cap = rlim_t(kib) * 1024 + (rlim_t(384) << 20);
            const rlimit limit { cap, cap };
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(4);
            try {
                // _exit skips the test framework's exit handling in the forked copy, so only the
                // parent reports results.
                const kv::DocumentText text = kv::documentTextOf(file);
                ::_exit(text.ok && !text.text.trimmed().isEmpty() ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by the limit shows up here as a signal instead of an exit code.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
#endif
}

// Legacy workbooks: the compound file around the workbook is checked before the
// spreadsheet library sees it, so damaged sizes, counts and chains are refused
// with a reason instead of reaching a library that trusts them.
TEST(DocumentReaders, AWorkbookWhoseCompoundFileDoesNotHoldTogetherIsRefused)
{
    // The unchanged fixture must pass, and so must a container whose 20000-byte stream uses the
    // large sectors and whose workbook stream is named Book.
    const QByteArray good = kv::test::threeCellXls();
    QString why;
    ASSERT_TRUE(kv::checkCompoundFile(good, { QStringLiteral("Workbook") }, why)) << why.toStdString();
    // Streams in the large sectors (past the small-stream limit), and the older name.
    ASSERT_TRUE(kv::checkCompoundFile(
        kv::test::compoundFile({ { "Book", QByteArray(20000, 'x') }, { "Other", QByteArray(100, 'y') } }),
        { QStringLiteral("Workbook"), QStringLiteral("Book") }, why))
        << why.toStdString();

    // Reads and writes little-endian 32-bit header fields in place; with32 works on a copy, so
    // each case damages exactly one field.
    auto get32 = [](const QByteArray& b, qsizetype at) {
        uint32_t v = 0;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    };
    auto with32 = [](QByteArray b, qsizetype at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // Sector n starts at (n + 1) * 512 because the 512-byte header fills the first sector.
    const qsizetype sector = 512;
    const uint32_t fatSector = get32(good, 76);
    const uint32_t directory = get32(good, 48);
    const qsizetype fatAt = (fatSector + 1) * sector;
    const qsizetype rootAt = (directory + 1) * sector;
    // Directory entries are 128 bytes, so the first entry after the root starts at rootAt + 128;
    // within an entry, offsets 64, 68 and 120 are the fields named by the cases.
    const qsizetype firstEntryAt = rootAt + 128;
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "31 bytes", good.left(31) },
        { "no signature", with32(good, 0, 0) },
        { "byte order", with32(good, 28, 0x0006FEFF) },
        { "unknown sector size", with32(good, 28, 0x0008FFFE) },
        { "two billion table sectors", with32(good, 44, 0x7FFFFFFF) },
        { "no table sector", with32(good, 44, 0) },
        { "table sector outside", with32(good, 76, 0x00FFFFFF) },
        { "directory outside", with32(good, 48, 0xFFFFFF00) },
        { "directory chain loops", with32(good, fatAt + 4 * directory, directory) },
        { "small-stream table outside", with32(good, 60, 0x7FFFFFF0) },
        { "small-stream table count", with32(good, 64, 5000) },
        { "name longer than its field", with32(good, firstEntryAt + 64, 0x02C8) },
        { "sibling outside the directory", with32(good, firstEntryAt + 68, 1000) },
        { "stream larger than its sectors", with32(good, firstEntryAt + 120, 4000) },
        { "small-stream container larger than its sectors", with32(good, rootAt + 120, 1 << 30) },
        { "cut in the directory", good.left(rootAt + 100) },
        { "no workbook", kv::test::compoundFile({ { "Other", QByteArray(100, 'y') } }) },
    };
    ScratchDir dir;
    // Every case must be refused by the check directly and, once written as an .xls, through the
    // reader, with "compound file" in both reasons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        EXPECT_FALSE(kv::checkCompoundFile(c.bytes, { QStringLiteral("Workbook"), QStringLiteral("Book") }, reason));
        EXPECT_TRUE(reason.contains(QLatin1String("compound file"))) << reason.toStdString();
        // The reader says why, whatever the library would have done.
        ASSERT_TRUE(writeAll(dir.file(QStringLiteral("hostile.xls")), c.bytes));
        TPlainTextReaderCType1 plain;
        const TReaderOutcome r = ExtractDocumentText(dir.file(QStringLiteral("hostile.xls")), plain);
        EXPECT_EQ(r.result, rgr_failed);
        EXPECT_TRUE(r.reason.contains(QLatin1String("compound file"))) << r.reason.toStdString();
    }
}

TEST(DocumentReaders, WordPieceTableCountsAreCheckedAgainstTheStreams)
{
    // The fixture must read cleanly before damaged copies of the smaller document are tried.
    QByteArray good = kv::test::wordDocumentFixture();
    ASSERT_TRUE(kv::wordDocumentText(good).ok);
    // Every single damaged byte of the document must give a result, never a crash.
    const QByteArray doc = kv::test::wordDocument({ { QStringLiteral("a\u0007b\u0007\u0007x\r"), true } });
    int failed = 0;
    // One byte in every seven is flipped with 0xA5, one at a time; each result must succeed or
    // carry a reason.
    for (qsizetype i = 0; i < doc.size(); i += 7) {
        QByteArray bad = doc;
        bad[i] = char(bad[i] ^ 0xA5);
        const kv::DocumentText t = kv::wordDocumentText(bad);
        failed += t.ok ? 0 : 1;
        EXPECT_TRUE(t.ok || !t.reason.isEmpty());
    }
    // At least one flipped byte must cause a failure, so the damage reaches fields the reader
    // checks.
    EXPECT_GT(failed, 0);
}

TEST(ReaderProcess, AHangingOrCrashingReaderCostsOneFailedFile)
{
    // The reader sleeps 30 seconds against a 300 ms limit; the reason must give the limit in
    // seconds.
    const kv::DocumentText hang = kv::readInHelperProcess(
        [] {
            QThread::sleep(30);
            return kv::DocumentText::read(QStringLiteral("late"));
        },
        300);
    EXPECT_FALSE(hang.ok);
    EXPECT_TRUE(hang.reason.contains(QLatin1String("longer than 0.3 seconds"))) << hang.reason.toStdString();
    // The return after raise is never reached but gives the lambda its return type.
    const kv::DocumentText crash = kv::readInHelperProcess(
        []() -> kv::DocumentText {
            std::raise(SIGSEGV);
            return {};
        },
        5000);
    EXPECT_FALSE(crash.ok);
    EXPECT_TRUE(crash.reason.contains(QLatin1String("signal"))) << crash.reason.toStdString();
    // 300000 copies of one CJK character must come back from the helper process unchanged.
    const QString big = QString(300000, QChar(0x4e2d));
    const kv::DocumentText fine = kv::readInHelperProcess([&] { return kv::DocumentText::read(big); }, 5000);
    EXPECT_TRUE(fine.ok);
    EXPECT_EQ(fine.text, big);
}

} // namespace
