/*
 * readWorkbook picks the reader by the file's extension. A .xls file is checked as a compound file
 * before freexl reads it cell by cell into one TAB-joined line per row. A .xlsx file's bytes are
 * read under the limits and handed to xlsxSheets. The three free functions at the end each read
 * the whole workbook again on every call. ExcelWorkbookText flattens all sheets into CR LF lines
 * and leaves out empty rows.
 */
#include "spreadsheet_reader.h"

#include "office_open_xml.h"
#include "compound_file_check.h"

#include <QFileInfo>

#include <freexl.h>

namespace kv {

namespace {

WorkbookSheets xlsSheets(const QString& file, const DocumentLimits& limits)
{
    WorkbookSheets out;
    if (!QFileInfo(file).isFile()) {
        out.reason = QStringLiteral("the file cannot be opened");
        return out;
    }
    // The spreadsheet library trusts the compound file's sizes and counts: a
    // file whose structure does not hold together never reaches it.
    {
        // The bytes live only in this block, so the copy of the file is freed before freexl opens
        // the file again by name.
        QByteArray bytes;
        if (!readDocumentFile(file, limits, bytes, out.reason)
            || !checkCompoundFile(bytes, { QStringLiteral("Workbook"), QStringLiteral("Book") }, out.reason))
            return out;
    }
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(file).constData(), &handle);
    // The guard holds a reference to the handle, so every return below closes the opened workbook.
    struct Closer {
        const void*& h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer { handle };
    if (opened != FREEXL_OK || !handle) {
        out.reason = opened == FREEXL_BIFF_OBFUSCATED
            ? QStringLiteral("the workbook is protected with a password")
            : QStringLiteral("not a readable Excel 97-2003 workbook (error %1)").arg(opened);
        return out;
    }
    unsigned int value = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK
        && value == FREEXL_BIFF_OBFUSCATED) {
        out.reason = QStringLiteral("the workbook is protected with a password");
        return out;
    }
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
        out.reason = QStringLiteral("the workbook's sheets cannot be read");
        return out;
    }
    int64_t cells = 0;
    // The sheet index is cast to unsigned short, so at most 65536 sheets are read and any further
    // ones are left out.
    for (unsigned int s = 0; s < sheets && s < 65536; ++s) {
        QStringList lines;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(s)) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            out.reason = QStringLiteral("sheet %1 cannot be read").arg(s + 1);
            return out;
        }
        // Cells are totalled over the sheets from their stated dimensions, in 64 bits so rows
        // times columns cannot overflow. Two sheets of 1000 rows by 50 columns give 100000 cells
        // after the second.
        cells += int64_t(rows) * columns;
        if (cells > limits.maxCells) {
            out.reason = QStringLiteral("the workbook has more than %1 cells").arg(limits.maxCells);
            return out;
        }
        for (unsigned int r = 0; r < rows; ++r) {
            QStringList row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                QString shown;
                // A cell that cannot be read, or is of any other type, stays an empty string, so
                // every row keeps its column count.
                if (freexl_get_cell_value(handle, r, c, &cell) == FREEXL_OK) {
                    switch (cell.type) {
                    case FREEXL_CELL_INT:
                        shown = QString::number(cell.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        // 15 significant digits in 'g' form: 0.1 shows as "0.1", 1e20 as "1e+20".
                        shown = QString::number(cell.value.double_value, 'g', 15);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        // Dates and times are taken as the library's text, decoded as UTF-8.
                        shown = QString::fromUtf8(cell.value.text_value);
                        break;
                    default:
                        break;
                    }
                }
                row << shown;
            }
            lines << row.join(u'\t');
        }
        // A sheet with no rows still adds an empty list, so it is counted.
        out.sheets.push_back(std::move(lines));
    }
    out.ok = true;
    return out;
}

} // namespace

WorkbookSheets readWorkbook(const QString& file, const DocumentLimits& limits)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == u"xls")
        return xlsSheets(file, limits);
    // When the file cannot be read, out keeps ok false and the reason readDocumentFile gave.
    if (ext == u"xlsx") {
        QByteArray bytes;
        WorkbookSheets out;
        if (!readDocumentFile(file, limits, bytes, out.reason))
            return out;
        return xlsxSheets(bytes, limits);
    }
    WorkbookSheets out;
    out.reason = QStringLiteral("not a spreadsheet (.xls or .xlsx)");
    return out;
}

} // namespace kv

int SpreadsheetSheetCount(const QString& file)
{
    const kv::WorkbookSheets book = kv::readWorkbook(file);
    // The result is 0 both for a workbook that cannot be read and for one with no sheets.
    return book.ok ? int(book.sheets.size()) : 0;
}

QStringList SheetTextLines(const QString& file, int sheet)
{
    const kv::WorkbookSheets book = kv::readWorkbook(file);
    // Sheet 0, a negative number, or a number past the last sheet gives an empty list.
    if (!book.ok || sheet < 1 || size_t(sheet) > book.sheets.size())
        return {};
    return book.sheets[size_t(sheet) - 1];
}

QString ExcelWorkbookText(const QString& file, QString* reason, const kv::DocumentLimits& limits)
{
    const kv::WorkbookSheets book = kv::readWorkbook(file, limits);
    // The reason is copied whether or not the read succeeded.
    if (reason)
        *reason = book.reason;
    // A row is trimmed of blanks but not of TABs, so that a row whose first cells are
    // empty keeps its columns; a row of empty cells only is left out.
    const auto blank = [](QChar c) { return c != u'\t' && c.isSpace(); };
    QString text;
    for (const QStringList& sheet : book.sheets)
        for (const QString& line : sheet) {
            // With " \ta\t ", a stops at 1 and b at 4, since TABs are not trimmed, giving "\ta\t".
            qsizetype a = 0, b = line.size();
            while (a < b && blank(line[a]))
                ++a;
            while (b > a && blank(line[b - 1]))
                --b;
            const QStringView row = QStringView(line).mid(a, b - a);
            // A row of only TABs, such as "\t\t" from three empty cells, holds no text and is
            // skipped.
            if (row.isEmpty() || row.count(u'\t') == row.size())
                continue;
            text += row;
            text += QStringLiteral("\r\n");
        }
    return text;
}
