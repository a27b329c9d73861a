/*
 * Turns a PDF, read from a file or held in memory, into marked text lines through poppler's C++
 * interface. PdfTextLines reads the file under the limits and hands the bytes to
 * pdfTextLinesFromData, which checks the size, lock and page count, then calls pageText for each
 * page. The UTF-16 units of all pages are counted together against maxTextUnits.
 */
#include "pdf_text_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

namespace kv {

namespace {

// Installed as poppler's debug and error handler so that its messages are dropped.
void quietPoppler(const std::string&, void*) { }

QString pageText(const poppler::page& page)
{
    const poppler::byte_array utf8 = page.text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QString line;
    line.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\f' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            // A run of breaks adds at most one blank, and none at the start or after a blank:
            // "a\r\nb" and "a \nb" both give "a b".
            if (!line.isEmpty() && !line.back().isSpace())
                line += u' ';
        } else {
            line += c;
        }
    }
    return line.trimmed();
}

} // namespace

PdfLines pdfTextLinesFromData(const QByteArray& pdf, const QString& displayName, const DocumentLimits& limits)
{
    PdfLines out;
    poppler::set_debug_error_function(quietPoppler, nullptr);
    // load_from_raw_data takes an int length, so anything above INT32_MAX is refused even under a
    // larger limit.
    if (pdf.size() > limits.maxFileBytes || pdf.size() > INT32_MAX) {
        out.reason = QStringLiteral("the PDF is larger than %1 MB").arg(limits.maxFileBytes >> 20);
        return out;
    }
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
    if (!doc) {
        out.reason = QStringLiteral("not a readable PDF document");
        return out;
    }
    if (doc->is_locked()) {
        out.reason = QStringLiteral("the PDF is locked with a password");
        return out;
    }
    const int n = doc->pages();
    if (n < 0 || n > limits.maxPages) {
        out.reason = QStringLiteral("the PDF has more than %1 pages").arg(limits.maxPages);
        return out;
    }
    out.lines << QStringLiteral("<DOCUMENT: %1: %2 pages>").arg(displayName).arg(n);
    bool anyText = false;
    int64_t units = 0;
    for (int i = 0; i < n; ++i) {
        out.lines << QStringLiteral("<page %1>").arg(i + 1);
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (page) {
            const QString text = pageText(*page);
            if (!text.isEmpty()) {
                units += text.size();
                // Going over the limit on any page drops every line already gathered and leaves ok
                // false.
                if (units > limits.maxTextUnits) {
                    out.lines.clear();
                    out.reason = QStringLiteral("the PDF's text is longer than the limit");
                    return out;
                }
                out.lines << text;
                anyText = true;
            }
        }
        out.lines << QStringLiteral("</page %1>").arg(i + 1);
    }
    out.lines << QStringLiteral("</DOCUMENT>");
    // Pages with no text still leave their markers, so the lines are cleared here; ok stays true
    // and PdfTextLines reports "no text".
    if (!anyText)
        out.lines.clear();
    out.ok = true;
    return out;
}

} // namespace kv

QStringList PdfTextLines(const QString& file, QString* reason, const kv::DocumentLimits& limits)
{
    QByteArray bytes;
    QString why;
    if (!kv::readDocumentFile(file, limits, bytes, why)) {
        if (reason)
            *reason = why;
        return {};
    }
    kv::PdfLines lines = kv::pdfTextLinesFromData(bytes, file, limits);
    if (reason)
        *reason = lines.ok && lines.lines.isEmpty() ? QStringLiteral("the PDF holds no text") : lines.reason;
    return lines.lines;
}
