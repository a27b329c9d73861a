#pragma once
// Unit: ConvertPDFToTextU (PDF documents as text)
// PDF documents as text lines: a document line, then every page in order as
// "<page k>", the page's text as one line (its own line breaks become blanks),
// "</page k>", and a last line "</DOCUMENT>". A page without text (a scanned
// image, say) gives its two markers with no text line between them and the
// pages after it are read as usual. A locked (password-protected), damaged or
// over-long document gives no lines and a reason.
#include "document_limits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

// The lines of a PDF held in memory; displayName is the name the document line
// shows. ok is false with a reason when nothing was read; a document none of
// whose pages holds text gives ok with no lines.
struct PdfLines {
    bool ok = false;
    QStringList lines;
    QString reason;
};
PdfLines pdfTextLinesFromData(
    const QByteArray& pdf, const QString& displayName, const DocumentLimits& limits = {});

} // namespace kv

// The lines of the PDF file (empty, with *reason, when it cannot be read or
// holds no text at all).
QStringList PdfTextLines(
    const QString& file, QString* reason = nullptr, const kv::DocumentLimits& limits = {});
