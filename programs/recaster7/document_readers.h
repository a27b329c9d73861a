#pragma once
// The readers that put a document's plain text into Recaster7's text holder,
// chosen by the file's extension (any case): .pdf, .rtf, .doc, .docx, .xls,
// .xlsx. Each empties the holder, reads the document and answers:
//   rgr_looksOK with the text in the holder and SaveInUnicode set (documents
//               are always written as UTF-16), or
//   rgr_failed  with the holder empty and a reason for the result row: the
//               file could not be read, holds no text, is locked, damaged, too
//               large, or has no reader.
// Nothing here shows a message box; a batch goes on with its next file.
//
// ExtractDocumentText runs the reader in a helper process with a time limit
// (reader_process.h); the single readers run in this process.
#include "recaster_text_holder.h"
#include "document_limits.h"

#include <QString>

struct TReaderOutcome {
    TTextConversionResult result = rgr_failed;
    QString reason; // why the file failed; empty when it was read
    bool SaveInUnicode = false;
};

TReaderOutcome ExtractPdfText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});
TReaderOutcome ExtractRtfText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});
TReaderOutcome ExtractDocText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});
TReaderOutcome ExtractDocxText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});
TReaderOutcome ExtractSpreadsheetText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});

// The text of an RTF file ("" with *reason when it cannot be read).
QString RtfPlainText(const QString& file, QString* reason = nullptr, const kv::DocumentLimits& limits = {});

// True when the file's extension has a reader.
bool HasDocumentReader(const QString& file);

// The reader for the file's extension, in a helper process.
TReaderOutcome ExtractDocumentText(
    const QString& file, TPlainTextReaderCType1& plain, const kv::DocumentLimits& limits = {});

namespace kv {
// The document's text by the file's extension, in this process (the same text
// the readers above put into the holder).
DocumentText documentTextOf(const QString& file, const DocumentLimits& limits = {});
} // namespace kv
