/*
 * Tests XlsxWorkbook from its text helpers to the saved file. The tests turn an HTML subset into
 * rich segments, name sheets and refuse out-of-range calls, and check the XML members written into
 * the zip. Failed saves must answer false and leave existing files and links as they were.
 * zipMembers opens a saved workbook and maps each member to its bytes, so the tests can search the
 * XML as text.
 */
#include "kv_xlsx_writer.h"

#include "kv_test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

namespace {

using kv::XlsxRichSegment;
using kv::XlsxWorkbook;

// The members of a zip file, by name.
std::map<QString, QByteArray> zipMembers(const QString& fileName)
{
    std::map<QString, QByteArray> out;
    int err = 0;
    // When the zip cannot be opened the map comes back empty, so the caller's count checks fail
    // instead of reading a null archive.
    zip_t* z = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &err);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // Members whose stat fails or that are larger than 16 MiB (1 << 24) are skipped, which
        // bounds the memory one member can take.
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || st.size > (1u << 24))
            continue;
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f)
            continue;
        QByteArray data(qsizetype(st.size), '\0');
        // A short read leaves the member out of the map rather than storing a part of it.
        if (zip_fread(f, data.data(), st.size) == zip_int64_t(st.size))
            out[QString::fromUtf8(st.name)] = data;
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

TEST(XlsxWriter, HtmlSubsetBecomesRichSegments)
{
    // A colour of -1 marks a segment without a font colour. Named and numeric entities are
    // decoded, while an unknown entity and a lone "<" stay literal. "<i>" is dropped, "<br>"
    // becomes a newline, and a colour shorter than six digits gives no colour.
    struct Case {
        const char* html;
        std::vector<XlsxRichSegment> want;
    } cases[] = {
        { "plain", { { "plain", -1, false } } },
        { "a &lt;b&gt; &amp; c", { { "a <b> & c", -1, false } } },
        { "<font color = \"#FF0000\">red</font> rest",
            { { "red", 0xFF0000, false }, { " rest", -1, false } } },
        { "x <b><font color = \"#00ff00\">hit</font></b> y",
            { { "x ", -1, false }, { "hit", 0x00FF00, true }, { " y", -1, false } } },
        { "R&D &#233;&#x4E2D; &bogus; 5 < 6",
            { { QString::fromUtf16(u"R&D \u00e9\u4e2d &bogus; 5 < 6"), -1, false } } },
        { "<i>kept</i><br>", { { "kept\n", -1, false } } },
        { "<font color=\"#12\">short</font>", { { "short", -1, false } } },
    };
    for (const Case& c : cases) {
        const auto got = XlsxWorkbook::HtmlToRichSegments(QString::fromUtf8(c.html));
        // ASSERT stops the case before the loop could index past the shorter vector, and streaming
        // c.html names the failing input.
        ASSERT_EQ(got.size(), c.want.size()) << c.html;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.html;
            EXPECT_EQ(got[i].colour, c.want[i].colour) << c.html;
            EXPECT_EQ(got[i].bold, c.want[i].bold) << c.html;
        }
    }
}

TEST(XlsxWriter, SheetsAreNamedValidlyAndCallsOutsideTheSheetAreRefused)
{
    XlsxWorkbook book;
    // Before StartAnExcelFile there is no sheet, so cell calls answer false.
    EXPECT_FALSE(book.SetACellString(1, 1, QStringLiteral("closed")));
    book.StartAnExcelFile(1);
    EXPECT_EQ(book.SheetName(1), QStringLiteral("Sheet1"));
    EXPECT_EQ(book.AddASheet(QStringLiteral("a/b:c?[d]*e\\f")), 2);
    EXPECT_EQ(book.SheetName(2), QStringLiteral("a_b_c__d__e_f"));
    // "SHEET1" clashes with "Sheet1" regardless of case, so " (2)" is appended.
    EXPECT_EQ(book.AddASheet(QStringLiteral("SHEET1")), 3);
    EXPECT_EQ(book.SheetName(3), QStringLiteral("SHEET1 (2)"));
    ASSERT_TRUE(book.SetAnActiveSheet(3));
    // A 40-character name is cut to 31 characters.
    ASSERT_TRUE(book.SetAnActiveSheetname(QString(40, u'x')));
    EXPECT_EQ(book.SheetName(3).size(), 31);
    // Sheet numbers run from 1 to the sheet count (3 here), so both 4 and 0 are refused.
    EXPECT_FALSE(book.SetAnActiveSheet(4));
    EXPECT_FALSE(book.SetAnActiveSheet(0));

    // Rows and columns are 1-based and valid up to kXlsxMaxRows and kXlsxMaxColumns inclusive,
    // which the next lines probe on both sides.
    EXPECT_FALSE(book.SetACellString(0, 1, QStringLiteral("x")));
    EXPECT_FALSE(book.SetACellInt(1, kv::kXlsxMaxColumns + 1, 1));
    EXPECT_FALSE(book.SetACellDouble(kv::kXlsxMaxRows + 1, 1, 1.0));
    EXPECT_TRUE(book.SetACellInt(kv::kXlsxMaxRows, kv::kXlsxMaxColumns, 7));
    // A format number is accepted only after DefinedFormatNum0Based has defined it.
    EXPECT_FALSE(book.SetACellStringWithFormat(1, 1, QStringLiteral("x"), 0)); // no format defined yet
    // This call is written out as A1:G3 in the next test: rows 1 to 3, columns 1 to 7.
    EXPECT_TRUE(book.MergeCells(1, 1, 3, -1, 7));
    // Row 2, column 5 lies inside A1:G3, so the merge is refused.
    EXPECT_FALSE(book.MergeCells(2, 5, 2, -1, 9)); // overlaps
    EXPECT_FALSE(book.MergeCells(5, 5, 5, -1, 5)); // a single cell

    // The column field carries the sheet as multiples of 16384: 16384 * 2 + 5 = 32773 splits into
    // column 5 and sheet 3, while the row is unchanged.
    ThisCellRec cell { 16384 * 2 + 5, 9, 1 };
    kv::ComputedExcelColAndsheet(cell);
    EXPECT_EQ(cell.column, 5);
    EXPECT_EQ(cell.sheet, 3);
    EXPECT_EQ(cell.row, 9);
}

TEST(XlsxWriter, WritesTheSheetsCellsFormatsAndMergesIntoTheZip)
{
    kv::test::ScratchDir dir;
    XlsxWorkbook book;
    book.StartAnExcelFile(1);
    kv::XlsxCellFormat header;
    header.numberFormat = QStringLiteral("@");
    header.header = true;
    header.fontColour = 0x000080;
    // Formats are numbered from 0 in the order they are defined, as the two checks below confirm.
    const int32_t headerFormat = book.DefinedFormatNum0Based(header);
    kv::XlsxCellFormat twoDecimals;
    twoDecimals.numberFormat = QStringLiteral("#,##0.00");
    const int32_t decimalsFormat = book.DefinedFormatNum0Based(twoDecimals);
    EXPECT_EQ(headerFormat, 0);
    EXPECT_EQ(decimalsFormat, 1);

    ASSERT_TRUE(book.SetAnActiveSheetname(QStringLiteral("Word list")));
    // The merge is made before its top-left cell is written.
    ASSERT_TRUE(book.MergeCells(1, 1, 3, -1, 7));
    ASSERT_TRUE(book.SetACellStringWithFormat(1, 1, QStringLiteral("Title & more"), headerFormat));
    ASSERT_TRUE(book.SetACellInt(4, 2, 42));
    ASSERT_TRUE(book.SetACellDoubleWithFormat(4, 3, 1.25, decimalsFormat));
    ASSERT_TRUE(book.SetACellRichString(5, 1,
        { { QStringLiteral("left "), -1, false }, { QStringLiteral("hit"), 0x336699, true },
            { QStringLiteral(" right"), -1, false } }));
    ASSERT_TRUE(book.SetACellWordWrap(5, 1, true));
    ASSERT_TRUE(book.SetAColumnWidthInChars(1, 20));
    ASSERT_TRUE(book.SetACellString(6, 1, QStringLiteral("later")));
    ASSERT_TRUE(book.FormatACellDefinedFormatNum(6, 1, headerFormat));
    EXPECT_EQ(book.AddASheet(QStringLiteral("Positions")), 2);
    ASSERT_TRUE(book.SetAnActiveSheet(2));
    ASSERT_TRUE(book.SetACellInt(1, 16384, 99));
    EXPECT_EQ(book.CellText(1, 1, 1), QStringLiteral("Title & more"));
    // The rich cell reads back as the plain text of its segments joined together.
    EXPECT_EQ(book.CellText(1, 5, 1), QStringLiteral("left hit right"));

    const QString name = dir.file(QStringLiteral("list.xlsx"));
    ASSERT_TRUE(book.SaveAnExcelFile(name));
    const auto zip = zipMembers(name);
    ASSERT_TRUE(zip.count(QStringLiteral("xl/workbook.xml")));
    ASSERT_TRUE(zip.count(QStringLiteral("xl/worksheets/sheet1.xml")));
    ASSERT_TRUE(zip.count(QStringLiteral("xl/worksheets/sheet2.xml")));
    ASSERT_TRUE(zip.count(QStringLiteral("xl/sharedStrings.xml")));
    ASSERT_TRUE(zip.count(QStringLiteral("xl/styles.xml")));
    const QByteArray workbook = zip.at(QStringLiteral("xl/workbook.xml"));
    // The name set on the active sheet is stored for sheet 1, next to its sheetId.
    EXPECT_TRUE(workbook.contains("name=\"Word list\" sheetId=\"1\""));
    EXPECT_TRUE(workbook.contains("name=\"Positions\" sheetId=\"2\""));
    const QByteArray sheet1 = zip.at(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet1.contains("<mergeCell ref=\"A1:G3\"/>"));
    // An unformatted number cell carries no "s" style attribute, while the formatted C4 does.
    EXPECT_TRUE(sheet1.contains("<c r=\"B4\"><v>42</v></c>"));
    EXPECT_TRUE(sheet1.contains("<c r=\"C4\" s=\"")) << sheet1.constData();
    EXPECT_TRUE(sheet1.contains("<v>1.25</v>"));
    EXPECT_TRUE(sheet1.contains("<col min=\"1\" max=\"1\""));
    EXPECT_TRUE(zip.at(QStringLiteral("xl/worksheets/sheet2.xml")).contains("<c r=\"XFD1\"><v>99</v></c>"));
    const QByteArray strings = zip.at(QStringLiteral("xl/sharedStrings.xml"));
    // Strings go to the shared-strings member, XML-escaped.
    EXPECT_TRUE(strings.contains("Title &amp; more"));
    // The segment colour 0x336699 is written with an FF prefix.
    EXPECT_TRUE(strings.contains("<color rgb=\"FF336699\"/>"));
    // xml:space="preserve" keeps the trailing blank of "left ".
    EXPECT_TRUE(strings.contains("<t xml:space=\"preserve\">left </t>"));
    EXPECT_TRUE(zip.at(QStringLiteral("xl/styles.xml")).contains("formatCode=\"#,##0.00\""));
}

TEST(XlsxWriter, AFailedSaveAnswersFalseAndKeepsTheOldFile)
{
    kv::test::ScratchDir dir;
    XlsxWorkbook book;
    // Saving before StartAnExcelFile fails.
    EXPECT_FALSE(book.SaveAnExcelFile(dir.file(QStringLiteral("closed.xlsx"))));
    book.StartAnExcelFile();
    book.SetACellString(1, 1, QStringLiteral("x"));
    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("plain")), "file"));
    // The parent is a regular file here; the next lines try a missing parent, a directory and an
    // empty name.
    EXPECT_FALSE(book.SaveAnExcelFile(dir.file(QStringLiteral("plain/inside.xlsx"))));
    EXPECT_FALSE(book.SaveAnExcelFile(dir.file(QStringLiteral("missing/out.xlsx"))));
    EXPECT_FALSE(book.SaveAnExcelFile(dir.path()));
    EXPECT_FALSE(book.SaveAnExcelFile(QString()));
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("plain"))), QByteArray("file"));
    // A link at the name, leading to a file or nowhere, is neither followed nor replaced.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("plain")), dir.file(QStringLiteral("to-plain.xlsx"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("none")), dir.file(QStringLiteral("to-none.xlsx"))));
    // A symbolic link at the target name is refused whether it points at a file or at nothing; the
    // link stays a link, its target keeps its bytes and the dangling target is not created.
    EXPECT_FALSE(book.SaveAnExcelFile(dir.file(QStringLiteral("to-plain.xlsx"))));
    EXPECT_FALSE(book.SaveAnExcelFile(dir.file(QStringLiteral("to-none.xlsx"))));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("to-plain.xlsx"))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("to-none.xlsx"))).isSymLink());
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("plain"))), QByteArray("file"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("none"))));

    const QString name = dir.file(QStringLiteral("again.xlsx"));
    ASSERT_TRUE(book.SaveAnExcelFile(name));
    // Saving again over the file this book wrote succeeds and leaves a single sheet1 member.
    ASSERT_TRUE(book.SaveAnExcelFile(name)); // replaces its own earlier file
    EXPECT_EQ(zipMembers(name).count(QStringLiteral("xl/worksheets/sheet1.xml")), 1u);
    book.CloseAnExcelFile();
    // After CloseAnExcelFile the book is closed again, so saving fails.
    EXPECT_FALSE(book.SaveAnExcelFile(name));
}

} // namespace
