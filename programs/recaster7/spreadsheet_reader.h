#pragma once
// Unit: My_ExcelReader (spreadsheets as text)
// Spreadsheets (.xls and .xlsx) as text: every sheet in the workbook's order,
// each row one line of its cells joined by TABs. Legacy .xls workbooks are
// read through libfreexl (password-protected ones are refused), .xlsx ones by
// OfficeOpenXmlU. Nothing is ever written to a workbook.
#include "document_limits.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

struct WorkbookSheets;

// Reads every sheet of a workbook file, chosen by its extension (.xls or
// .xlsx, any case).
WorkbookSheets readWorkbook(const QString& file, const DocumentLimits& limits = {});

} // namespace kv

// The number of sheets of the workbook; 0 when it cannot be read.
int SpreadsheetSheetCount(const QString& file);

// The lines of sheet number sheet (counted from 1); empty when there is no
// such sheet.
QStringList SheetTextLines(const QString& file, int sheet);

// Every sheet's lines, trimmed, the empty ones left out, each followed by
// CR LF; empty (with *reason when the workbook cannot be read) when there are
// none.
QString ExcelWorkbookText(
    const QString& file, QString* reason = nullptr, const kv::DocumentLimits& limits = {});
