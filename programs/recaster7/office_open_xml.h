#pragma once
// The text of Word (.docx) and spreadsheet (.xlsx) documents of the Office
// Open XML kind: a zip archive read through libzip, its XML parts through
// QXmlStreamReader.
//
// .docx: the main document part's text runs; a TAB is a TAB, a line or page
// break and every paragraph's end give CR LF; deleted text and field
// instructions are skipped (field results kept); alternative content is
// read once (its fall-back copy is skipped).
// .xlsx: every sheet in the workbook's order; each row becomes one line of its
// cells joined by TABs, in their columns (empty cells between kept); shared
// strings, inline strings, numbers as stored, TRUE/FALSE.
//
// Each member is read with a cap on its unpacked size, so a zip bomb stops at
// the cap; counts and indexes are checked; a damaged archive or part is
// refused with a reason.
#include "document_limits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

DocumentText docxText(const QByteArray& file, const DocumentLimits& limits = {});

// The sheets of a workbook, each as its lines (rows).
struct WorkbookSheets {
    bool ok = false;
    std::vector<QStringList> sheets;
    QString reason;
};
WorkbookSheets xlsxSheets(const QByteArray& file, const DocumentLimits& limits = {});

} // namespace kv

// The text of a .docx file (empty, with *reason, when it cannot be read).
QString DOCXFileText(const QString& file, QString* reason = nullptr, const kv::DocumentLimits& limits = {});
