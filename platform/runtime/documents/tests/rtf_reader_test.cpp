#include "kv_rtf_reader.h"
#include "kv_rtf_writer.h"

#include "kv_test_support.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

QString plain(const QByteArray& rtf)
{
    QString text;
    QString reason;
    EXPECT_TRUE(kv::rtfToPlainText(rtf, text, &reason))
        << reason.toStdString() << " for " << rtf.toStdString();
    return text;
}

TEST(RtfReader, PlainTextOfBodyControlsCodePagesAndDestinations)
{
    struct Case {
        const char* rtf;
        const char16_t* text;
    } cases[] = {
        // Tables and destinations give no text; \par and \line end lines, \tab is TAB.
        { "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
          "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}\r\n\\f0\\fs24 "
          "Hello\\par\r\nWorld\\line x\\tab y}",
            u"Hello\r\nWorld\r\nx\ty" },
        // \uN with its replacement, and \'hh in the document's code page.
        { "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Times;}}\\f0 \\u8364?\\'e9}",
            u"\u20ac\u0439" },
        // \ucN: N replacement characters, \'hh counting as one; \uc0 none; negative \u.
        { "{\\rtf1\\uc2\\u1234\\'41\\'42C{\\uc0\\u1235 D}\\u-10179??\\u-8704??}",
            u"\u04d2C\u04d3D\U0001F600" },
        // A group ends the replacement characters.
        { "{\\rtf1\\uc3\\u1234{x}y}", u"\u04d2xy" },
        // A font's character set decides \'hh; the default font (\deff) counts.
        { "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\'e9\\f0\\'e9\\f1\\'e9}",
            u"\u0439\u00e9\u0439" },
        // A double-byte page: lead and trail bytes meet even when the trail is a literal.
        { "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83@}", u"\u3042\u30a1" },
        // \bin data is skipped, braces in it included.
        { "{\\rtf1 a\\bin3 {}xb{\\pict\\bin2 {}}c}", u"abc" },
        // Field results stay, instructions go; nested fields too.
        { "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://example.org/\"}{\\fldrslt here}} "
          "{\\field{\\*\\fldinst PAGE}{\\fldrslt{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 7}}}}}",
            u"see here 7" },
        // Unknown \* destinations, headers, footnotes and bookmarks are skipped.
        { "{\\rtf1 a{\\*\\unknownthing zzz{nested}}b{\\header H}{\\footnote F}{\\*\\bkmkstart m}c}", u"abc" },
        // Cells are TAB-joined, a row ends the line without a last TAB.
        { "{\\rtf1\\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row\\pard c\\par}", u"a\tb\r\nc\r\n" },
        // Escaped characters, symbol words and a backslash-newline paragraph.
        { "{\\rtf1 \\\\ \\{x\\} a\\~b\\emdash\\ldblquote q\\rdblquote\\-\\\nz}",
            u"\\ {x} a\u00a0b\u2014\u201cq\u201d\r\nz" },
        // \upr holds an ANSI and a Unicode copy of the same text: only the latter is read.
        { "{\\rtf1 x{\\upr{a\\'e9}{\\*\\ud{a\\u233?}}}y}", u"xa\u00e9y" },
        // Text after the document's last brace is not part of it.
        { "{\\rtf1 end}trailing", u"end" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain(c.rtf), QString::fromUtf16(c.text)) << c.rtf;
}

TEST(RtfReader, DamagedOrHostileDocumentsAreRefusedWithAReason)
{
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 10000; ++i)
        deep += '{';
    deep += "x";
    for (int i = 0; i < 10000; ++i)
        deep += '}';
    deep += '}';
    const QByteArray good = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Some text\\par more}";
    struct Case {
        QByteArray rtf;
        const char* reasonPart;
    } cases[] = {
        { "plain text", "does not begin" },
        { "", "does not begin" },
        { deep, "nested deeper" },
        { good.left(good.size() - 1), "truncated" },
        { good.left(20), "truncated" },
        { "{\\rtf1 a\\bin99999999 }", "truncated" },
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("old");
        QString reason;
        EXPECT_FALSE(kv::rtfToPlainText(c.rtf, text, &reason)) << c.rtf.left(40).toStdString();
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
        QTextDocument doc;
        EXPECT_FALSE(kv::rtfToDocument(c.rtf, doc, &reason));
        EXPECT_TRUE(doc.isEmpty());
    }
    // Just inside the limit is fine.
    QByteArray limit = "{\\rtf1 ";
    for (int i = 1; i < kv::kRtfMaxGroupDepth; ++i)
        limit += '{';
    limit += 'x';
    for (int i = 0; i < kv::kRtfMaxGroupDepth; ++i)
        limit += '}';
    EXPECT_EQ(plain(limit), QStringLiteral("x"));
}

TEST(RtfReader, WhatTheSuitesWriterWritesReadsBack)
{
    kv::RtfDocument doc;
    doc.AddText(QString::fromUtf16(u"caf\u00e9 {\\par} \u4e2d\U0001F600"));
    doc.AddTab();
    doc.AddText(QStringLiteral("b"));
    doc.AddLineBreak();
    doc.AddText(QStringLiteral("next"));
    EXPECT_EQ(plain(doc.ToRtf()).trimmed(), doc.PlainText().trimmed());
}

struct TextRun {
    QString text;
    QTextCharFormat format;
    Qt::Alignment align;
};

std::vector<TextRun> runsOf(const QTextDocument& doc)
{
    std::vector<TextRun> runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            runs.push_back({ it.fragment().text(), it.fragment().charFormat(), b.blockFormat().alignment() });
    return runs;
}

TEST(RtfReader, RichFormKeepsCharacterAndParagraphFormatAndLinks)
{
    const QByteArray rtf
        = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
          "\\pard\\qc\\fs36\\b Title\\b0\\par"
          "\\pard plain {\\i it}{\\ul under}{\\cf1 red}\\par"
          "\\pard\\qr {\\field{\\*\\fldinst HYPERLINK \"mailto:a@b.org\"}{\\fldrslt{\\cf2\\ul mail}}}"
          " {\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}{\\fldrslt up}}\\par}";
    QTextDocument doc;
    QString reason;
    ASSERT_TRUE(kv::rtfToDocument(rtf, doc, &reason)) << reason.toStdString();
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Title\nplain itunderred\nmail up\n"));
    std::vector<TextRun> runs = runsOf(doc);
    auto find = [&](const char* text) -> const TextRun& {
        for (const TextRun& r : runs)
            if (r.text == QLatin1String(text))
                return r;
        ADD_FAILURE() << "no run " << text;
        return runs.front();
    };
    const TextRun& title = find("Title");
    EXPECT_EQ(title.format.fontWeight(), QFont::Bold);
    EXPECT_EQ(title.format.fontPointSize(), 18.0);
    EXPECT_EQ(title.align & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(find("it").format.fontItalic());
    EXPECT_FALSE(find("it").format.fontUnderline());
    EXPECT_TRUE(find("under").format.fontUnderline());
    EXPECT_EQ(find("red").format.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(find("plain ").format.fontWeight(), QFont::Normal);
    EXPECT_EQ(find("plain ").align & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    const TextRun& mail = find("mail");
    EXPECT_TRUE(mail.format.isAnchor());
    EXPECT_EQ(mail.format.anchorHref(), QStringLiteral("mailto:a@b.org"));
    EXPECT_EQ(mail.format.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(mail.align & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(find("up").format.anchorHref(), QStringLiteral("#top"));
    EXPECT_FALSE(find(" ").format.isAnchor());
}

} // namespace
