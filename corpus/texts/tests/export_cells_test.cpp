/*
 * Tests how the export list turns grid cells into text, XML and RTF. The cases cover element names
 * built from column headings, the formatting of numbers, dates and affixes, escaping of characters
 * special to each format, and splitting zudoverance lines into left, hit and right. Each test
 * builds TGrid_data_rec cells and compares the outputs of the matching DoExportaCellTo methods.
 * The zudoverance test depends on the global width set by SetConcCharactersForTextOnly and leaves
 * it at 0.
 */
#include "export_fixture.h"

#include "kvhub7.h"

#include <gtest/gtest.h>

namespace {

using kv::test::ExportList;

TEST(ExportCells, XmlElementNames)
{
    struct Case {
        const char16_t* name;
        int32_t number;
        const char16_t* want;
    } cases[] = {
        { u"Word", 1, u"Word1" },
        { u"% of texts", 3, u"percent_of_texts3" },
        { u"Freq.", 0, u"Freq_" },
        { u"#", -2, u"num" },
        { u"Set 2", 5, u"Set__5" },
        { u"Kelvane Tools", 0, u"Kelvane_Tools" },
        { u"\u00c0\u00d7\u00f7\u02ff\u0300\u0370\u037e\u1fff\u2000", 0, u"\u00c0__\u02ff_\u0370_\u1fff_" },
        { u"a-b:c", 0, u"a_b_c" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ExportList::XMLElementName(QString::fromUtf16(c.name), c.number), QString::fromUtf16(c.want));
}

TEST(ExportCells, TextFormsOfNumbersDatesAndAffixes)
{
    ExportList list(nullptr);
    struct Case {
        TGrid_data_rec cell;
        int32_t decimals;
        const char* txt;
    };
    auto number = [](double v, uint8_t display) {
        TGrid_data_rec c;
        c.isNumber = true;
        c.value = v;
        c.numberDisplay = display;
        return c;
    };
    auto date = [](double julian) {
        TGrid_data_rec c;
        c.dataKind = gdk_date;
        c.value = julian;
        return c;
    };
    TGrid_data_rec affixed;
    affixed.text = QStringLiteral("cat");
    affixed.prefix = QStringLiteral("(");
    affixed.suffix = QStringLiteral(")");
    const Case cases[] = {
        { number(2.5, 0), -1, "3" },
        { number(-2.5, 0), -1, "-3" },
        { number(2.456, 2), -1, "2.46" },
        { number(2.456, 1), 3, "2.456" },
        { number(-999999.0, 1), -1, "" },
        { date(0.0), -1, "??" },
        { date(2451545.0), -1, "2000-01-01" },
        { affixed, -1, "(cat)" },
    };
    for (const Case& c : cases) {
        list.export_decimals = c.decimals;
        EXPECT_EQ(list.DoExportaCellToTXT(c.cell, 1, 1), QString::fromUtf8(c.txt)) << c.txt;
        kv::RtfDocument doc;
        list.DoExportaCellToRTF(c.cell, 1, 1, doc);
        // RTF plain text ends each cell with a tab.
        EXPECT_EQ(doc.PlainText(), QString::fromUtf8(c.txt) + u'\t') << c.txt;
    }
}

TEST(ExportCells, SpecialCharactersStayInsideTheirCell)
{
    ExportList list(nullptr);
    struct Case {
        const char* text;
        const char* txt;
        const char* xml;
        const char* rtf;
    } cases[] = {
        { "R&D", "R&D", "<Word1>\"R&amp;D\"</Word1>", "R&D\\tab " },
        { "a\tb", "a b", "<Word1>\"a&#9;b\"</Word1>", "a b\\tab " },
        { "two\r\nlines", "two  lines", "<Word1>\"two&#13;&#10;lines\"</Word1>", "two  lines\\tab " },
        { "<tag> \"q\"", "<tag> \"q\"", "<Word1>\"&lt;tag&gt; &quot;q&quot;\"</Word1>", "<tag> \"q\"\\tab " },
        { "{x}\\", "{x}\\", "<Word1>\"{x}&#92;\"</Word1>", "\\{x\\}\\\\\\tab " },
        { "caf\xc3\xa9", "caf\xc3\xa9", "<Word1>\"caf&#233;\"</Word1>", "caf\\u233?\\tab " },
    };
    for (const Case& c : cases) {
        TGrid_data_rec cell;
        cell.text = QString::fromUtf8(c.text);
        cell.columnName = QStringLiteral("Word");
        cell.columnNumber = 1;
        EXPECT_EQ(list.DoExportaCellToTXT(cell, 1, 1), QString::fromUtf8(c.txt)) << c.text;
        EXPECT_EQ(list.DoExportaCellToXML(cell, 1, 1), QString::fromUtf8(c.xml)) << c.text;
        kv::RtfDocument doc;
        list.DoExportaCellToRTF(cell, 1, 1, doc);
        EXPECT_TRUE(doc.ToRtf().contains(QByteArray(c.rtf))) << c.text << "\n" << doc.ToRtf().constData();
    }
}

TEST(ExportCells, ZudoveranceLinesInThreeSections)
{
    ExportList list(nullptr);
    TGrid_data_rec line;
    line.columnKind = kConcLineColumnKind;
    line.text = QStringLiteral("  one two three HIT four five six  ");
    line.concHitPos = 16;
    line.concHitLength = 3;
    struct Case {
        int32_t hubChars;
        int32_t start;
        const char* left;
        const char* right;
    } cases[] = {
        { 0, 0, "  one two three ", " four five six  " }, // the whole of each side
        { 12, 1, "three ", " four " }, // 6 characters each side
        { 200, 0, "  one two three ", " four five six  " },
        { 12, 6, "two three ", " four five six" }, // from the start index, trimmed
    };
    for (const Case& c : cases) {
        SetConcCharactersForTextOnly(c.hubChars);
        line.concStart = c.start;
        const TThreeSectionsOFConcLine s = list.ConcLinein3Sections(line);
        EXPECT_EQ(s.left, QString::fromUtf8(c.left)) << c.hubChars << " " << c.start;
        EXPECT_EQ(s.searchWord, QStringLiteral("HIT"));
        EXPECT_EQ(s.right, QString::fromUtf8(c.right)) << c.hubChars << " " << c.start;
        EXPECT_EQ(list.DoExportaCellToTXT(line, 1, 1), s.left + s.searchWord + s.right);
    }
    // Returns the global width of 12 when asked for text only. After it is set to 0, the other
    // choice gives the 50 passed in.
    EXPECT_EQ(list.ConcCharactersToExport(true, 50), 12);
    SetConcCharactersForTextOnly(0);
    EXPECT_EQ(list.ConcCharactersToExport(false, 50), 50);
    EXPECT_EQ(list.ConcCharactersToExport(true, 50), 0);

    // The search word goes out in its own colour.
    line.concStart = 0;
    kv::RtfDocument doc;
    list.DoExportaCellToRTF(line, 1, 1, doc);
    EXPECT_EQ(doc.PlainText(), line.text + u'\t');
    // The hit is written in colour 2 between text in colour 1.
    EXPECT_TRUE(doc.ToRtf().contains("\\cf2 HIT\\cf1")) << doc.ToRtf().constData();
}

} // namespace
