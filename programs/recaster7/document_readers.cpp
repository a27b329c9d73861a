/*
 * Maps a file's extension to one of the document readers, turns the reader's answer into a
 * DocumentText, and then into the TReaderOutcome the text holder expects. kindOf picks the kind,
 * textOf runs the matching reader in this process, and fill empties the holder and sets it only
 * for text that is not blank. ExtractDocumentText runs textOf inside readInHelperProcess under the
 * time limit, except when no reader exists, where it answers at once.
 */
#include "document_readers.h"

#include "pdf_text_reader.h"
#include "spreadsheet_reader.h"
#include "office_open_xml.h"
#include "word_doc_reader.h"
#include "kv_rtf_reader.h"
#include "reader_process.h"

#include <QFileInfo>

namespace kv {

namespace {

enum class Kind { None, Pdf, Rtf, Doc, Docx, Spreadsheet };

Kind kindOf(const QString& file)
{
    // suffix() is the part after the last dot; lowering it lets .PDF and .pdf choose the same
    // reader, and .xls and .xlsx share one kind.
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == u"pdf")
        return Kind::Pdf;
    if (ext == u"rtf")
        return Kind::Rtf;
    if (ext == u"doc")
        return Kind::Doc;
    if (ext == u"docx")
        return Kind::Docx;
    if (ext == u"xls" || ext == u"xlsx")
        return Kind::Spreadsheet;
    return Kind::None;
}

// For PDF, success means at least one line came back. For RTF, DOCX and spreadsheets it means the
// reader left no reason. .doc goes through readDocumentWith to wordDocumentText, whose
// DocumentText is returned unchanged.
DocumentText textOf(Kind kind, const QString& file, const DocumentLimits& limits)
{
    DocumentText out;
    switch (kind) {
    case Kind::Pdf: {
        const QStringList lines = PdfTextLines(file, &out.reason, limits);
        out.ok = !lines.isEmpty();
        // PDF lines are joined with CRLF, the same break the other readers put between paragraphs.
        out.text = lines.join(QStringLiteral("\r\n"));
        return out;
    }
    case Kind::Rtf:
        out.text = RtfPlainText(file, &out.reason, limits);
        break;
    case Kind::Doc:
        return readDocumentWith(
            file, limits, [&](const QByteArray& bytes) { return wordDocumentText(bytes, limits); });
    case Kind::Docx:
        out.text = DOCXFileText(file, &out.reason, limits);
        break;
    case Kind::Spreadsheet:
        out.text = ExcelWorkbookText(file, &out.reason, limits);
        break;
    case Kind::None:
        out.reason
            = QStringLiteral("no reader for files of this kind (.pdf, .rtf, .doc, .docx, .xls, .xlsx)");
        return out;
    }
    out.ok = out.reason.isEmpty();
    return out;
}

// Puts a reader's text into the holder and gives the file's result.
TReaderOutcome fill(TPlainTextReaderCType1& plain, DocumentText text)
{
    TReaderOutcome r;
    plain.Clear();
    if (!text.ok) {
        // A reader may fail without giving a reason; the generic one keeps the result row from
        // being blank.
        r.reason = text.reason.isEmpty() ? QStringLiteral("the document cannot be read") : text.reason;
        return r;
    }
    // Text of only whitespace also fails, so rgr_looksOK is returned only together with visible
    // text.
    if (text.text.trimmed().isEmpty()) {
        r.reason = QStringLiteral("the document holds no text");
        return r;
    }
    plain.SetText(text.text);
    r.result = rgr_looksOK;
    r.SaveInUnicode = true;
    return r;
}

} // namespace

DocumentText documentTextOf(const QString& file, const DocumentLimits& limits)
{
    return textOf(kindOf(file), file, limits);
}

} // namespace kv

QString RtfPlainText(const QString& file, QString* reason, const kv::DocumentLimits& limits)
{
    // The converter's text and reason are returned as they are, whatever the converter answers.
    const kv::DocumentText text = kv::readDocumentWith(file, limits, [](const QByteArray& bytes) {
        kv::DocumentText out;
        out.ok = kv::rtfToPlainText(bytes, out.text, &out.reason);
        return out;
    });
    if (reason)
        *reason = text.reason;
    return text.text;
}

TReaderOutcome ExtractPdfText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    return kv::fill(plain, kv::textOf(kv::Kind::Pdf, file, limits));
}

TReaderOutcome ExtractRtfText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    return kv::fill(plain, kv::textOf(kv::Kind::Rtf, file, limits));
}

TReaderOutcome ExtractDocText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    return kv::fill(plain, kv::textOf(kv::Kind::Doc, file, limits));
}

TReaderOutcome ExtractDocxText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    return kv::fill(plain, kv::textOf(kv::Kind::Docx, file, limits));
}

TReaderOutcome ExtractSpreadsheetText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    return kv::fill(plain, kv::textOf(kv::Kind::Spreadsheet, file, limits));
}

bool HasDocumentReader(const QString& file)
{
    return kv::kindOf(file) != kv::Kind::None;
}

TReaderOutcome ExtractDocumentText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits)
{
    const kv::Kind kind = kv::kindOf(file);
    // With no reader, the failure is made here and no helper process is started.
    if (kind == kv::Kind::None)
        return kv::fill(plain, kv::textOf(kind, file, limits));
    return kv::fill(
        plain, kv::readInHelperProcess([&] { return kv::textOf(kind, file, limits); }, limits.timeoutMs));
}
