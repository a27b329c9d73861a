// RTF documents: the plain-text and the rich reading.
#include "kv_fuzz_support.h"
#include "kv_rtf_reader.h"
#include "kv_rtf_writer.h"

#include <QTextDocument>

// Each input goes to both readers, the plain-text one and the one that fills a QTextDocument.
// Their results are dropped, so a run fails only if a reader crashes, hangs or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fromRawData wraps the fuzzer's bytes without copying them, so rtf must not outlive this
    // call.
    const QByteArray rtf = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text;
    (void)kv::rtfToPlainText(rtf, text);
    QTextDocument doc;
    (void)kv::rtfToDocument(rtf, doc);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    // The suite's own writer makes the first seed: a bold title with non-ASCII text, then coloured
    // text, a tab and braces that RTF uses as group marks.
    kv::RtfDocument doc;
    doc.SetFontSize(14);
    doc.SetBold(true);
    doc.AddText(QString::fromUtf16(u"Title caf\u00e9 \u4e2d"));
    doc.AddLineBreak();
    doc.SetBold(false);
    doc.SetColour(0xFF0000);
    doc.AddText(QStringLiteral("red"));
    doc.AddTab();
    doc.AddText(QStringLiteral("{braces}"));
    writeSeed(dir, "writer.rtf", doc.ToRtf());
    writeSeed(dir, "codepages.rtf",
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset128 B;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\uc1\\u8364?\\'e9\\f1\\'82\\'a0\\par}");
    // After "\bin4 " come four raw bytes that are all brace characters, which RTF counts as data,
    // not as groups.
    writeSeed(dir, "fields.rtf",
        "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.org\" \\\\l \"m\"}{\\fldrslt{\\ul link}}}"
        "\\trowd\\cellx100\\intbl a\\cell b\\cell\\row{\\pict\\bin4 {}}}{\\*\\x y}\\qc\\b\\i\\fs30 z\\par}");
}
