// Exports of a whole result list as its grid shows it: TAB-separated text, XML,
// rich text and a spreadsheet workbook. The stored-result holder's
// SaveListAsTXT, SaveListAsXML, SaveListAsRTF and SaveListAsExcel use these.
#include "corpus_list_base.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kvhub7.h"

#include <algorithm>

namespace {

// The rows and columns an export writes.
struct Selection {
    TExportSelection sel;

    // Rows are grid rows from 0, where row 0 holds the headings; the range includes both of its
    // ends.
    bool row(int32_t r) const { return sel.allRows || (r >= sel.firstRow && r <= sel.lastRow); }
    bool column(int c) const
    {
        // An empty column list selects every column.
        return sel.columns.empty()
            || std::find(sel.columns.begin(), sel.columns.end(), c) != sel.columns.end();
    }
};

Selection takeSelection(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder)
{
    Selection s;
    if (holder) {
        // CheckExportSettings is given the row count including row 0; with no holder the selection
        // stays a default-constructed TExportSelection.
        holder->CheckExportSettings(aList.TotalRowCount() + 1);
        s.sel = holder->exportSelection;
    }
    return s;
}

// Saves the bytes in place of fname (atomically); false for no name.
bool saveBytes(const QString& fname, const QByteArray& bytes)
{
    return !fname.isEmpty() && kv::saveFileAtomically(fname, bytes);
}

} // namespace

bool kv::ExportListAsTXT(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname)
{
    const Selection s = takeSelection(aList, holder);
    // The flag is set before any row is read, even when nothing ends up saved.
    aList.exported_to_text = true;
    QStringList lines;
    for (int32_t r = 0; r <= aList.TotalRowCount(); ++r) {
        if (!s.row(r))
            continue;
        const std::vector<TGrid_data_rec> cells = aList.EntryDetailsAsGridDataRecs(r);
        // A row with no cells gives no line at all, unlike a row whose cells are all hidden, which
        // still gives an empty line.
        if (cells.empty())
            continue;
        QString line;
        int written = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            // Hidden or unselected columns add neither text nor TAB: cells A, hidden B and C give
            // A, TAB, C.
            if (!s.column(int(c)) || !cells[c].visible)
                continue;
            // Every cell after the first brings its TAB, empty or not, so the
            // columns never shift.
            if (written++ > 0)
                line += u'\t';
            line += aList.DoExportaCellToTXT(cells[c], r, int(c));
            MyYieldProcess();
        }
        lines << line;
    }
    if (lines.isEmpty())
        return false;
    // Lines are joined with CR LF and saved as UTF-16 little-endian with a byte order mark; an
    // empty name saves nothing and answers false.
    return saveBytes(fname, encodeUtf16LeWithBom(joinCrlf(lines)));
}

bool kv::ExportListAsXML(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname)
{
    const Selection s = takeSelection(aList, holder);
    const QString root = TKVBaseLemmaMatchCapableList::XMLElementName(KelvaneControllerCaption(), 0);
    const QString kind
        = TKVBaseLemmaMatchCapableList::XMLElementName(list_type_as_string(aList.ListType()), 0);
    QStringList lines;
    lines << QStringLiteral("<%1>").arg(root) << QStringLiteral("<%1>").arg(kind);
    for (int32_t r = 0; r <= aList.TotalRowCount(); ++r) {
        if (!s.row(r))
            continue;
        const std::vector<TGrid_data_rec> cells = aList.EntryDetailsAsGridDataRecs(r);
        if (cells.empty())
            continue;
        // Each row element is named after its grid row number, Row0 for the headings, so skipped
        // rows leave gaps in the numbering.
        const QString tag = QStringLiteral("Row") + QString::number(r);
        lines << QStringLiteral("\t<%1>").arg(tag);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!s.column(int(c)) || !cells[c].visible)
                continue;
            lines << QStringLiteral("\t\t") + aList.DoExportaCellToXML(cells[c], r, int(c));
            MyYieldProcess();
        }
        lines << QStringLiteral("\t</%1>").arg(tag);
    }
    lines << QStringLiteral("</%1>").arg(kind) << QStringLiteral("</%1>").arg(root);
    QString text = lines.join(QStringLiteral("\r\n"));
    // Trailing whitespace is dropped before the text is saved as UTF-8 behind its three-byte byte
    // order mark.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return saveBytes(fname, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

bool kv::ExportListAsRTF(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname,
    RtfDocument& RTFEdit, const QString& openedFilename)
{
    const Selection s = takeSelection(aList, holder);
    // The list's colours come from the current style before any cell is written.
    aList.export_colours = GetWordHandling4Colour(GetCurrentTMSStyle());
    RTFEdit.Clear();
    RTFEdit.BeginUpdate();
    RTFEdit.SetFontSize(12);
    // The caption, the list kind and the opened file name each take a line, the name an empty one
    // when there is none.
    for (const QString& line :
        { KelvaneControllerCaption(), list_type_as_string(aList.ListType()), openedFilename }) {
        RTFEdit.AddText(line);
        RTFEdit.AddLineBreak();
    }
    for (int32_t r = 0; r <= aList.TotalRowCount(); ++r) {
        if (!s.row(r))
            continue;
        const std::vector<TGrid_data_rec> cells = aList.EntryDetailsAsGridDataRecs(r);
        if (cells.empty())
            continue;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!s.column(int(c)) || !cells[c].visible)
                continue;
            aList.DoExportaCellToRTF(cells[c], r, int(c), RTFEdit);
            MyYieldProcess();
        }
        RTFEdit.AddLineBreak();
    }
    RTFEdit.EndUpdate();
    return RTFEdit.LineCount() > 0 && RTFEdit.SaveToFile(fname);
}

bool kv::StartListWorkbook(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, XlsxWorkbook& book)
{
    const Selection s = takeSelection(aList, holder);
    book.StartAnExcelFile(1);
    // Formats are defined for the chosen columns before the sheet is named; the answer reports
    // only whether the sheet name was set.
    aList.DefineExcelFormats(book, s.sel.columns);
    return book.SetAnActiveSheetname(Format(_KVKelvaneList, { list_type_as_string(aList.ListType()) }));
}

void kv::WriteListToWorkbook(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, XlsxWorkbook& book,
    const QString& openedFilename)
{
    const Selection s = takeSelection(aList, holder);
    // The list reaches the book through ExcelBook while cells are written, and the pointer is
    // cleared again at the end of this call.
    aList.ExcelBook = &book;
    const QString kindName = list_type_as_string(aList.ListType());

    // Title over rows 1..3, columns 1..7.
    const int32_t totals = std::max<int32_t>(0, aList.ColumnTotalRowCount());
    // Without column totals the title is the caption and the list kind; with totals it is the kind
    // with the column-totals note, and either way the opened file name follows in brackets when
    // known.
    QString title = totals == 0 ? Format(QStringLiteral("%s: %s"), { KelvaneControllerCaption(), kindName })
                                : Format(QStringLiteral("%s (%s)"), { kindName, _KVWithColumnTotals });
    if (!openedFilename.isEmpty())
        title += QStringLiteral(" (%1)").arg(openedFilename);
    book.MergeCells(1, 1, 3, -1, 7);
    book.SetACellStringWithFormat(1, 1, title, aList.excel_header_format);
    if (aList.ListType() == kv::lkZudoverance) {
        TConcSettingsRec32 conc {};
        GetConcSaveRec(conc);
        // A zudoverance list gets a note in row 3, column 8: the sentence-only text when
        // displayOptions has the 8 bit set, otherwise the number of characters saved per entry.
        const QString note = (conc.displayOptions & 8) != 0
            ? _KVSentenceOnly
            : Format(_KVNmanyCharactersSavedPerEntry, { double(GetConcCharactersForTextOnly()) });
        book.SetACellString(3, 8, QStringLiteral("(") + note + QStringLiteral(")"));
    }

    // The chosen columns in grid order, at most a sheet's width.
    const std::vector<TGrid_data_rec> headings = aList.EntryDetailsAsGridDataRecs(0);
    std::vector<int> chosen;
    for (int c = 0; c < std::min<int>(kXlsxMaxColumns, int(headings.size())); ++c)
        if (s.column(c))
            chosen.push_back(c);
    // Total row p goes on sheet row p + 3, under the three title rows; column 0 gives the label,
    // placed under the main word column when that column is chosen and at its own place otherwise,
    // numeric columns get their total with two decimals and other columns stay empty.
    for (int32_t p = 1; p <= totals; ++p) {
        for (size_t k = 0; k < chosen.size(); ++k) {
            const int i = chosen[k];
            if (i == 0) {
                const auto main = std::find(chosen.begin(), chosen.end(), aList.MainWordColumn());
                const int at = main != chosen.end() ? int(main - chosen.begin()) : int(k);
                book.SetACellString(p + 3, at + 1, aList.ColumnTotalLabel(p) + QStringLiteral(": "));
            } else if (size_t(i) < aList.GridHeadings.size() && aList.GridHeadings[size_t(i)].numeric) {
                book.SetACellDoubleWithFormat(
                    p + 3, int(k) + 1, aList.ColumnTotal(p, i), aList.excel_standard_2DecPLaces_format);
            }
            MyYieldProcess();
        }
    }
    // With two total rows the header takes 5 rows, so the grid starts at 0-based row 5.
    aList.ExcelHeaderRows = 3 + totals;

    int32_t sheetRow = aList.ExcelHeaderRows; // 0-based row of the next written row
    for (int32_t r = 0; r <= aList.TotalRowCount(); ++r) {
        if (!s.row(r))
            continue;
        const std::vector<TGrid_data_rec> cells = aList.EntryDetailsAsGridDataRecs(r);
        if (cells.empty())
            continue;
        int position = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!s.column(int(c)) || !cells[c].visible)
                continue;
            // position counts the cells written in this row; ComputedExcelColAndsheet turns it and
            // the row into a sheet and a column on that sheet.
            ThisCellRec at { position++, sheetRow, 0 };
            ComputedExcelColAndsheet(at);
            if (r == 0) {
                // A heading cell may land on a later sheet, so sheets are added until that one
                // exists, and the first sheet is made active again afterwards.
                while (book.ExcelSheetCount() < at.sheet + 1)
                    book.AddASheet();
                book.SetAnActiveSheet(at.sheet + 1);
                book.SetACellStringWithFormat(
                    at.row + 1, at.column + 1, TitleCasedString(cells[c].text), aList.excel_header_format);
                book.SetAnActiveSheet(1);
            } else {
                aList.DoExportaCellToExcel(at, cells[c], r, int(c));
            }
            MyYieldProcess();
        }
        // Only written rows advance the sheet row, so skipped grid rows leave no blank rows.
        ++sheetRow;
    }
    aList.ExcelBook = nullptr;
}

bool kv::ExportListAsExcel(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname,
    const QString& openedFilename)
{
    XlsxWorkbook book;
    StartListWorkbook(aList, holder, book);
    WriteListToWorkbook(aList, holder, book, openedFilename);
    return book.SaveAnExcelFile(fname);
}
