#pragma once
// Prints a TPrintTable: the bold title, the bold heading row and one line per row,
// the columns from TPrintTable::firstRightAligned on right-aligned, in the given
// font (at least 8 points), with margins of a tenth of the page; a new page starts
// when a line would pass the bottom margin.
#include "kv_print_table.h"

#include <QFont>

#include <memory>

class QPrinter;
class QTextDocument;

namespace kv {

// The document the table prints as (also what tests look at).
std::unique_ptr<QTextDocument> TablePrintDocument(const TPrintTable& table, const QFont& font);

// Prints the table on printer. False when the printer cannot print.
bool PrintTable(const TPrintTable& table, const QFont& font, QPrinter& printer);

// Prints the table on the system's default printer. False when there is none or
// it cannot print.
bool PrintTableOnDefaultPrinter(const TPrintTable& table, const QFont& font);

} // namespace kv
