/*
 * Prints a table of strings as a rich-text document. TablePrintDocument builds that document: a
 * bold title, then a borderless full-width table whose first row holds the bold headings and
 * repeats on each page. PrintTable sets margins of a tenth of the paper on a printer, lays the
 * document out in that printer's device pixels and prints it. PrintTableOnDefaultPrinter only
 * finds the system default printer and hands it to PrintTable.
 */
#include "kv_table_printer.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace kv {

namespace {

constexpr int kSmallestPointSize = 8;

// Raises any size below 8 points to 8. A font sized in pixels reports -1 here, so it also ends up
// at 8 points.
QFont printFont(const QFont& font)
{
    QFont f = font;
    if (f.pointSizeF() < kSmallestPointSize)
        f.setPointSize(kSmallestPointSize);
    return f;
}

} // namespace

std::unique_ptr<QTextDocument> TablePrintDocument(const TPrintTable& table, const QFont& font)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(printFont(font));
    QTextFrameFormat root = doc->rootFrame()->frameFormat();
    // Zero root-frame margin leaves the printer's page margins as the only space around the table.
    root.setMargin(0);
    doc->rootFrame()->setFrameFormat(root);

    QTextCursor cursor(doc.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(table.title, bold);

    // At least one column, so the table can still be created when there are no headings.
    const int columns = int(std::max<qsizetype>(table.headings.size(), 1));
    QTextTableFormat grid;
    grid.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    grid.setCellPadding(2);
    grid.setCellSpacing(0);
    grid.setHeaderRowCount(1); // repeated at the top of every page
    grid.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // One row more than the data rows, because row 0 holds the headings.
    QTextTable* t = cursor.insertTable(int(table.rows.size()) + 1, columns, grid);
    const auto fill = [&](int row, const QStringList& cells, const QTextCharFormat& format) {
        // Cells past the column count are dropped, and a short row leaves its trailing cells
        // empty.
        for (int c = 0; c < columns && c < cells.size(); ++c) {
            QTextCursor at = t->cellAt(row, c).firstCursorPosition();
            QTextBlockFormat block = at.blockFormat();
            // With firstRightAligned 2 in a four-column table, columns 2 and 3 are right-aligned
            // and columns 0 and 1 are left-aligned.
            block.setAlignment(c >= table.firstRightAligned ? Qt::AlignRight : Qt::AlignLeft);
            at.setBlockFormat(block);
            at.insertText(cells[c], format);
        }
    };
    fill(0, table.headings, bold);
    for (size_t r = 0; r < table.rows.size(); ++r)
        fill(int(r) + 1, table.rows[r], QTextCharFormat());
    return doc;
}

bool PrintTable(const TPrintTable& table, const QFont& font, QPrinter& printer)
{
    if (!printer.isValid())
        return false;
    // Margins of a tenth of the page on every side.
    QPageLayout layout = printer.pageLayout();
    const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
    layout.setUnits(QPageLayout::Millimeter);
    // The minimum margins are cleared so the layout's own minimum does not hold the tenth-of-page
    // margins back.
    layout.setMinimumMargins(QMarginsF());
    // For A4 paper of 210 by 297 mm the margins come to 21 mm at the left and right and 29.7 mm at
    // the top and bottom.
    const QMarginsF tenth(paper.width() / 10, paper.height() / 10, paper.width() / 10, paper.height() / 10);
    if (!printer.setPageLayout(layout) || !printer.setPageMargins(tenth, QPageLayout::Millimeter))
        return false;
    // Laid out in the printer's own measures, page by page.
    auto doc = TablePrintDocument(table, font);
    // Layout then measures the text in printer resolution, and the page size below is the
    // printable rect, so pages break exactly where the printer's pages do.
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    doc->print(&printer);
    // A printer that went into its error state while printing counts as a failure.
    return printer.printerState() != QPrinter::Error;
}

bool PrintTableOnDefaultPrinter(const TPrintTable& table, const QFont& font)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    return PrintTable(table, font, printer);
}

} // namespace kv
