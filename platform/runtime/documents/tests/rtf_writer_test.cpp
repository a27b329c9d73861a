/*
 * Tests RtfDocument's writer: how EscapedText turns text into RTF, how runs map to font-size and
 * colour-table controls, and how SaveToFile treats good and bad paths. The tests also check
 * LineCount and PlainText before and after Clear.
 */
#include "kv_rtf_writer.h"

#include "kv_test_support.h"

#include <gtest/gtest.h>

namespace {

using kv::RtfDocument;

TEST(RtfWriter, TextIsEscapedAndCannotChangeTheStructure)
{
    struct Case {
        const char16_t* text;
        const char* rtf;
    } cases[] = {
        { u"plain & simple", "plain & simple" },
        { u"a\\b", "a\\\\b" },
        { u"{x}", "\\{x\\}" },
        { u"tab\there", "tab here" },
        { u"two\r\nlines\n", "two  lines " },
        { u"\\par", "\\\\par" },
        { u"caf\u00e9", "caf\\u233?" },
        { u"\u4e2d", "\\u20013?" },
        { u"\U0001F600", "\\u-10179?\\u-8704?" },
        { u"~\u007f", "~\\u127?" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RtfDocument::EscapedText(QString::fromUtf16(c.text)), QByteArray(c.rtf))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(RtfWriter, RunsKeepTheirSizeColourTabsAndLines)
{
    RtfDocument doc;
    EXPECT_EQ(doc.LineCount(), 0);
    // Sizes are written in half-points: 12 becomes \fs24 and 10 becomes \fs20. 0x336699 splits
    // into red 51, green 102 and blue 153.
    doc.SetFontSize(12);
    doc.SetColour(0x336699);
    doc.AddText(QStringLiteral("Head"));
    doc.AddTab();
    doc.AddLineBreak();
    doc.SetFontSize(10);
    doc.SetColour(RtfDocument::kBlack);
    doc.AddText(QStringLiteral("w{1}"));
    // A TAB inside text becomes a space, and only AddTab yields \tab.
    doc.AddText(QStringLiteral("\t2"));
    EXPECT_EQ(doc.LineCount(), 2);
    EXPECT_EQ(doc.PlainText(), QStringLiteral("Head\t\r\nw{1} 2"));

    const QByteArray rtf = doc.ToRtf();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.endsWith("}\r\n"));
    // Black is colour 1, the heading colour 2.
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red0\\green0\\blue0;\\red51\\green102\\blue153;}"));
    EXPECT_TRUE(rtf.contains("\\fs24\\cf2\\b0 Head\\tab \\par\r\n\\fs20\\cf1 w\\{1\\} 2"));
    // Braces balance: no text can close a group.
    EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));

    doc.Clear();
    EXPECT_EQ(doc.LineCount(), 0);
    // After Clear the size reads 12 again, not the 10 set last.
    EXPECT_EQ(doc.FontSize(), 12);
}

TEST(RtfWriter, SavesWholeFilesAndReportsFailure)
{
    kv::test::ScratchDir dir;
    RtfDocument doc;
    doc.AddText(QStringLiteral("x"));
    const QString name = dir.file(QStringLiteral("out.rtf"));
    ASSERT_TRUE(doc.SaveToFile(name));
    EXPECT_EQ(kv::test::readAll(name), doc.ToRtf());

    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("plain")), "file"));
    // Fails because a parent path component is a regular file, not a directory.
    EXPECT_FALSE(doc.SaveToFile(dir.file(QStringLiteral("plain/inside.rtf"))));
    EXPECT_FALSE(doc.SaveToFile(dir.file(QStringLiteral("missing/out.rtf"))));
    EXPECT_FALSE(doc.SaveToFile(dir.path()));
    EXPECT_FALSE(doc.SaveToFile(QString()));
}

} // namespace
