/*
 * Tests the free exporters kv::ExportListAsTXT, ExportListAsXML, ExportListAsRTF and
 * ExportListAsExcel on an ExportList, each taking the holder only for its exportSelection. Rows of
 * the fixture's special table replace an entry's own cells column by column, which is how the
 * tests get an empty middle cell, position series and timelines. utf16Lines turns a text export
 * into CRLF-split lines, and zipMembers reads each member of a spreadsheet through libzip so that
 * sheets, the workbook and shared strings can be searched as XML. The checks cover exact bytes for
 * text and XML, caption lines and colours in rich text, the second-sheet layout for positions and
 * timelines, and a false result with no file written when the export fails.
 */
#include "export_fixture.h"

#include "kv_test_support.h"
#include "kvhub7.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

namespace {

using kv::test::ExportList;
using kv::test::ScratchDir;

// Three entries; the third has an empty word (a middle cell) and a TAB inside
// its last cell.
struct ThreeEntries {
    TKVBaseHolder holder;
    ExportList list { &holder };
    ThreeEntries()
    {
        list.add(QStringLiteral("the"), 10, QStringLiteral("A"))
            .add(QStringLiteral("cat & dog"), 3)
            .add(QStringLiteral("gone"), 1, QStringLiteral("B\tC"));
        // resize leaves every row empty, so the DrawgridDataRec call on the next line still
        // returns the computed number 3 for entry 2.
        list.special.resize(3);
        // Entry 2 keeps its number in column 0 and gets a blank record for the word. Columns 2 and
        // 3 lie beyond this row's size, so they fall back to the entry's own cells: frequency 1
        // and "B\tC".
        list.special[2] = { list.DrawgridDataRec(0, 2, 0), TGrid_data_rec {} };
    }
};

QStringList utf16Lines(const QByteArray& bytes)
{
    // Without the byte-order mark the result is empty, so the comparison fails instead of decoding
    // bytes as text.
    if (!bytes.startsWith("\xFF\xFE"))
        return {};
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The final CRLF leaves an empty last element, which is dropped so the list holds only real
    // lines.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

std::map<QString, QByteArray> zipMembers(const QString& fileName)
{
    std::map<QString, QByteArray> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &err);
    // If the archive cannot be opened, the result is an empty map, and every later lookup of a
    // member fails.
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        // Members whose stat fails, or that are larger than 16 MiB (1 << 24 bytes), are skipped,
        // which bounds the buffer allocated below.
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || st.size > (1u << 24))
            continue;
        if (zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0)) {
            QByteArray data(qsizetype(st.size), '\0');
            // A member is stored only when the read returns its full size; short reads are
            // dropped.
            if (zip_fread(f, data.data(), st.size) == zip_int64_t(st.size))
                out[QString::fromUtf8(st.name)] = data;
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

TEST(ExportLists, TextOfThreeEntriesByteForByte)
{
    ScratchDir dir;
    ThreeEntries t;
    const QString name = dir.file(QStringLiteral("list.txt"));
    ASSERT_TRUE(kv::ExportListAsTXT(t.list, &t.holder, name));
    const QByteArray golden
        = QByteArray::fromHex("fffe"
                              // N TAB Word TAB Freq. TAB Set CR LF
                              "4e00090057006f0072006400090046007200650071002e0009005300650074000d000a00"
                              // 1 TAB the TAB 10 TAB A CR LF
                              "31000900740068006500090031003000090041000d000a00"
                              // 2 TAB cat & dog TAB 3 TAB (empty) CR LF
                              "3200090063006100740020002600200064006f0067000900330009000d000a00"
                              // 3 TAB (empty) TAB 1 TAB B C CR LF
                              "330009000900310009004200200043000d000a00");
    // Per the golden bytes, the empty word leaves two adjacent TABs, and the TAB inside the last
    // cell comes out as a space.
    EXPECT_EQ(kv::test::readAll(name), golden);
    // A successful text export sets this flag on the list.
    EXPECT_TRUE(t.list.exported_to_text);
}

TEST(ExportLists, OnlyChosenRowsAndVisibleChosenColumnsAreWritten)
{
    ScratchDir dir;
    ThreeEntries t;
    t.list.GridHeadings[0].visible = false; // hidden: never written, even when chosen
    // firstRow 0 and lastRow 2 give only two data rows in the expected output, so lastRow is
    // excluded. Of columns {0, 1, 3}, column 0 is hidden, which leaves Word and Set.
    t.holder.exportSelection.allRows = false;
    t.holder.exportSelection.firstRow = 0;
    t.holder.exportSelection.lastRow = 2;
    t.holder.exportSelection.columns = { 0, 1, 3 };
    const QString name = dir.file(QStringLiteral("chosen.txt"));
    ASSERT_TRUE(kv::ExportListAsTXT(t.list, &t.holder, name));
    EXPECT_EQ(utf16Lines(kv::test::readAll(name)),
        QStringList(
            { QStringLiteral("Word\tSet"), QStringLiteral("the\tA"), QStringLiteral("cat & dog\t") }));

    // An empty middle cell keeps the columns after it in place.
    t.holder.exportSelection = {};
    // With the default selection, the hidden column 0 still stays out, so each line has 3 cells
    // and 2 TABs; row 3 reads "\t1\tB C".
    ASSERT_TRUE(kv::ExportListAsTXT(t.list, &t.holder, name));
    for (const QString& line : utf16Lines(kv::test::readAll(name)))
        EXPECT_EQ(line.count(u'\t'), 2) << line.toStdString();
}

TEST(ExportLists, XmlOfAListAndOfAnEmptyOne)
{
    ScratchDir dir;
    ThreeEntries t;
    // Rows 0 to 1 with lastRow excluded give only "the"; columns 1 and 2 give Word and Freq.
    t.holder.exportSelection.allRows = false;
    t.holder.exportSelection.firstRow = 0;
    t.holder.exportSelection.lastRow = 1;
    t.holder.exportSelection.columns = { 1, 2 };
    const QString name = dir.file(QStringLiteral("list.xml"));
    ASSERT_TRUE(kv::ExportListAsXML(t.list, &t.holder, name));
    // UTF-8 byte-order mark, then the root and list elements. Tag names come from the headings
    // with "." replaced by "_" and the column index appended, as in Word1 and Freq_2.
    EXPECT_EQ(kv::test::readAll(name),
        QByteArray(
            "\xEF\xBB\xBF<Kelvane_Tools>\r\n<Word_list>\r\n"
            "\t<Row0>\r\n\t\t<Word1>\"Word\"</Word1>\r\n\t\t<Freq_2>\"Freq.\"</Freq_2>\r\n\t</Row0>\r\n"
            "\t<Row1>\r\n\t\t<Word1>\"the\"</Word1>\r\n\t\t<Freq_2>\"10\"</Freq_2>\r\n\t</Row1>\r\n"
            "</Word_list>\r\n</Kelvane_Tools>"));

    TKVBaseHolder holder;
    ExportList empty(&holder);
    empty.GridHeadings.clear(); // no cells at all
    // With no headings the export still succeeds and writes only the wrapping elements.
    ASSERT_TRUE(kv::ExportListAsXML(empty, &holder, name));
    EXPECT_EQ(kv::test::readAll(name),
        QByteArray("\xEF\xBB\xBF<Kelvane_Tools>\r\n<Word_list>\r\n</Word_list>\r\n</Kelvane_Tools>"));
}

TEST(ExportLists, RichTextHasTheCaptionLinesThenOneLinePerRow)
{
    ScratchDir dir;
    ThreeEntries t;
    kv::RtfDocument doc;
    // This text does not appear in the result, so the export starts the document afresh.
    doc.AddText(QStringLiteral("left over"));
    const QString name = dir.file(QStringLiteral("list.rtf"));
    ASSERT_TRUE(kv::ExportListAsRTF(t.list, &t.holder, name, doc, QStringLiteral("/data/my.lst")));
    // The caption uses the file name passed in, not the holder's. In rich text every cell, the
    // last included, ends with a TAB, and the TAB inside a cell becomes a space.
    EXPECT_EQ(doc.PlainText(),
        QStringLiteral(
            "Kelvane Tools\r\nWord list\r\n/data/my.lst\r\n"
            "N\tWord\tFreq.\tSet\t\r\n1\tthe\t10\tA\t\r\n2\tcat & dog\t3\t\t\r\n3\t\t1\tB C\t\r\n"));
    EXPECT_EQ(kv::test::readAll(name), doc.ToRtf());
}

TEST(ExportLists, ColoursFollowTheSuitesCurrentStyle)
{
    ScratchDir dir;
    // Builds the RTF colour-table entry for a 0xRRGGBB value; for example, 0x102030 gives
    // \red16\green32\blue48;.
    auto rgb = [](int32_t c) {
        return QByteArray("\\red") + QByteArray::number((c >> 16) & 0xFF) + "\\green"
            + QByteArray::number((c >> 8) & 0xFF) + "\\blue" + QByteArray::number(c & 0xFF) + ';';
    };
    // The style is global, so it is saved here and restored at the end to keep other tests
    // unaffected.
    const int32_t style = GetCurrentTMSStyle();
    QByteArray previous;
    for (const int32_t s : { 0, 2 }) {
        SetCurrentTMSStyle(s);
        const TWordHandlingColours colours = GetWordHandling4Colour(s);
        ThreeEntries t;
        kv::RtfDocument doc;
        ASSERT_TRUE(kv::ExportListAsRTF(t.list, &t.holder, dir.file(QStringLiteral("c.rtf")), doc, {}));
        const QByteArray rtf = doc.ToRtf();
        EXPECT_TRUE(rtf.contains(rgb(colours.headerText))) << s << rtf.constData();
        // previous starts empty, so the first pass always differs; the second pass proves that
        // style 2 changes the output.
        EXPECT_NE(rtf, previous) << s;
        previous = rtf;
    }
    EXPECT_NE(GetWordHandling4Colour(2).headerBack, GetWordHandling4Colour(0).headerBack);
    // An unknown style number falls back to the colours of style 0.
    EXPECT_EQ(GetWordHandling4Colour(99).headerBack, GetWordHandling4Colour(0).headerBack);
    SetCurrentTMSStyle(style);
}

TEST(ExportLists, SpreadsheetWithPositionsAndTimelineOnTheSecondSheet)
{
    ScratchDir dir;
    TKVBaseHolder holder;
    // The key-word plots kind writes a second sheet, named Positions.
    ExportList list(&holder, kv::lkKeyWordPlots);
    list.add(QStringLiteral("a"), 1).add(QStringLiteral("b"), 2).add(QStringLiteral("c"), 3);
    list.special.resize(3);
    for (int r = 0; r < 3; ++r) {
        TGrid_data_rec positions;
        positions.dataKind = gdk_positions;
        positions.text = QStringLiteral("text%1.txt").arg(r + 1);
        positions.series = { 10 * (r + 1), 20 * (r + 1) };
        TGrid_data_rec freq;
        freq.isNumber = true;
        // Rows get 2.4, 2.4 and 2.6 with display kinds 0, 2 and 0, so the sheet should hold 2, 2.4
        // and 3.
        freq.value = r == 2 ? 2.6 : 2.4;
        freq.numberDisplay = r == 1 ? 2 : 0;
        // Number and word come from the entry's own cells; columns 2 and 3 are replaced.
        list.special[size_t(r)]
            = { list.DrawgridDataRec(0, r, 0), list.DrawgridDataRec(1, r, 0), freq, positions };
    }
    list.special[2][3].series.assign(kMaxExcelPositions + 10, 7); // cut at 16382

    const QString name = dir.file(QStringLiteral("plots.xlsx"));
    ASSERT_TRUE(kv::ExportListAsExcel(list, &holder, name, QStringLiteral("my.kws")));
    // The export sets three header rows, which the title merge A1:G3 fills.
    EXPECT_EQ(list.ExcelHeaderRows, 3);
    const auto zip = zipMembers(name);
    ASSERT_TRUE(zip.count(QStringLiteral("xl/worksheets/sheet1.xml")));
    ASSERT_TRUE(zip.count(QStringLiteral("xl/worksheets/sheet2.xml")));
    const QByteArray workbook = zip.at(QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(workbook.contains("<sheet name=\"Kelvane Key-word plots\""));
    EXPECT_TRUE(workbook.contains("<sheet name=\"Positions\""));
    const QByteArray sheet1 = zip.at(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet1.contains("<mergeCell ref=\"A1:G3\"/>"));
    // Headings on row 4, entries from row 5; display kind 0 rounds, 2 keeps the value.
    EXPECT_TRUE(sheet1.contains("<row r=\"4\""));
    EXPECT_TRUE(sheet1.contains("<v>2</v></c>")) << sheet1.constData();
    EXPECT_TRUE(sheet1.contains("<v>2.4</v></c>"));
    EXPECT_TRUE(sheet1.contains("<v>3</v></c>"));
    EXPECT_FALSE(sheet1.contains("<v>2.6</v>"));
    const QByteArray strings = zip.at(QStringLiteral("xl/sharedStrings.xml"));
    // Shared strings hold the title, with the list caption and the file name, a pointer to the
    // next sheet, and the positions file name.
    EXPECT_TRUE(strings.contains("Kelvane Tools: Key-word plots (my.kws)"));
    EXPECT_TRUE(strings.contains("See the next worksheet: plot details"));
    EXPECT_TRUE(strings.contains("text3.txt"));

    const QByteArray sheet2 = zip.at(QStringLiteral("xl/worksheets/sheet2.xml"));
    // The header once, on row ExcelHeaderRows + 1, merged from column 3 to the end.
    EXPECT_TRUE(sheet2.contains("<row r=\"4\""));
    EXPECT_TRUE(sheet2.contains("<mergeCell ref=\"C4:XFD4\"/>"));
    // Only the header merge exists; the data rows add no merged cells.
    EXPECT_EQ(sheet2.count("<mergeCell "), 1);
    // Data rows at data row + 6: positions from column 3 on.
    EXPECT_TRUE(sheet2.contains("<c r=\"A7\"><v>1</v></c>"));
    EXPECT_TRUE(sheet2.contains("<c r=\"C7\"><v>10</v></c><c r=\"D7\"><v>20</v></c></row>"));
    // Row 9 is the third entry, which holds the overlong series.
    const qsizetype row9 = sheet2.indexOf("<row r=\"9\"");
    ASSERT_GE(row9, 0);
    const QByteArray lastRow = sheet2.mid(row9, sheet2.indexOf("</row>", row9) - row9);
    // 2 leading cells plus the capped series: positions fill columns 3 to 16384 (3 + 16382 - 1),
    // and 16384 is XFD, the last column a sheet has.
    EXPECT_EQ(lastRow.count("<c "), 2 + kMaxExcelPositions);
    EXPECT_TRUE(lastRow.contains("<c r=\"XFD9\"><v>7</v></c>"));
}

TEST(ExportLists, TimelineHeaderIsWrittenOnce)
{
    ScratchDir dir;
    TKVBaseHolder holder;
    ExportList list(&holder, kv::lkTimeline);
    // Date headings and the word count of each date feed the second sheet's header.
    list.dates = { QStringLiteral("2001"), QStringLiteral("2002 & after") };
    list.dateWords = { 500, 700 };
    list.add(QStringLiteral("a"), 1).add(QStringLiteral("b"), 2);
    list.special.resize(2);
    for (int r = 0; r < 2; ++r) {
        TGrid_data_rec timeline;
        timeline.dataKind = gdk_timeline;
        timeline.text = QStringLiteral("word%1").arg(r + 1);
        // Row 2 gets the series {2, 6}, hence the value 6 checked below.
        timeline.series = { r + 1, r + 5 };
        list.special[size_t(r)] = { list.DrawgridDataRec(0, r, 0), list.DrawgridDataRec(1, r, 0),
            list.DrawgridDataRec(2, r, 0), timeline };
    }
    const QString name = dir.file(QStringLiteral("timeline.xlsx"));
    ASSERT_TRUE(kv::ExportListAsExcel(list, &holder, name, {}));
    const auto zip = zipMembers(name);
    ASSERT_TRUE(zip.count(QStringLiteral("xl/worksheets/sheet2.xml")));
    EXPECT_TRUE(zip.at(QStringLiteral("xl/workbook.xml")).contains("<sheet name=\"Timeline list\""));
    const QByteArray sheet2 = zip.at(QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_TRUE(sheet2.contains("<c r=\"D2\" s=\"")) << sheet2.constData(); // word counts under the dates
    EXPECT_TRUE(sheet2.contains("<v>700</v>"));
    // Data rows start at row 3, under the dates and their counts.
    EXPECT_TRUE(sheet2.contains("<c r=\"A3\"><v>1</v></c>"));
    EXPECT_TRUE(sheet2.contains("<c r=\"A4\"><v>2</v></c>"));
    EXPECT_TRUE(sheet2.contains("<v>6</v>"));
    const QByteArray strings = zip.at(QStringLiteral("xl/sharedStrings.xml"));
    // The "&" is escaped, and both the date and the Hits label appear once, so the header is not
    // repeated for each row.
    EXPECT_EQ(strings.count("2002 &amp; after"), 1);
    EXPECT_EQ(strings.count(">Hits<"), 1);
}

TEST(ExportLists, FailuresAnswerFalse)
{
    ScratchDir dir;
    ThreeEntries t;
    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("plain")), "file"));
    // "plain" is a regular file, so this path cannot be created by any exporter.
    const QString bad = dir.file(QStringLiteral("plain/out"));
    kv::RtfDocument doc;
    EXPECT_FALSE(kv::ExportListAsTXT(t.list, &t.holder, bad));
    EXPECT_FALSE(kv::ExportListAsXML(t.list, &t.holder, bad));
    EXPECT_FALSE(kv::ExportListAsRTF(t.list, &t.holder, bad, doc, {}));
    EXPECT_FALSE(kv::ExportListAsExcel(t.list, &t.holder, bad, {}));
    // A directory itself is rejected as an output file name.
    EXPECT_FALSE(kv::ExportListAsTXT(t.list, &t.holder, dir.path()));
    // No failed export touched the blocking file.
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("plain"))), QByteArray("file"));

    // A list that gives no line writes no text file.
    TKVBaseHolder holder;
    ExportList empty(&holder);
    empty.GridHeadings.clear();
    const QString name = dir.file(QStringLiteral("none.txt"));
    // Unlike XML, which still writes its wrappers, a text export with no lines fails and creates
    // nothing.
    EXPECT_FALSE(kv::ExportListAsTXT(empty, &holder, name));
    EXPECT_FALSE(QFile::exists(name));
}

} // namespace
