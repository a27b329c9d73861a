// Cell and line exports of the corpus lists: one grid cell, or one zudoverance
// line, into a spreadsheet, a rich-text document, a TAB-separated text line or
// an XML element.
#include "ansi_text.h"
#include "corpus_list_base.h"

#include "resource_strings.h"
#include "html_entities.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kvhub7.h"

#include <algorithm>
#include <cmath>

namespace {

// Either the flag or the data kind is enough for a cell to be handled as a number in every export
// below.
bool isNumberCell(const TGrid_data_rec& d)
{
    return d.isNumber || d.dataKind == gdk_number;
}

// A concordance line is a plain text cell in the column kind kept for such lines; it alone is
// split into left, search word and right parts.
bool isConcLine(const TGrid_data_rec& d)
{
    return d.dataKind == gdk_text && !d.isNumber && d.columnKind == kConcLineColumnKind;
}

// A TAB, CR, LF or other control character as a blank, so that a cell stays
// one field of one line.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    return text;
}

// Strips leading characters for which QChar::isSpace holds, so Unicode blanks go too; an all-blank
// or empty string gives an empty string.
QString trimmedLeft(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

// The same as trimmedLeft, from the end.
QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// Text for XML: HTML escaping, with TAB, CR and LF as character references and
// the other control characters (not allowed in XML) as blanks.
QString xmlText(const QString& text)
{
    // Escaping comes first: references added before it would have their '&' escaped again, turning
    // "&#9;" into "&amp;#9;".
    QString out;
    const QString escaped = HtmlEscaped(text);
    out.reserve(escaped.size());
    for (QChar c : escaped) {
        switch (c.unicode()) {
        case u'\t':
            out += QStringLiteral("&#9;");
            break;
        case u'\n':
            out += QStringLiteral("&#10;");
            break;
        case u'\r':
            out += QStringLiteral("&#13;");
            break;
        default:
            out += c.unicode() < 0x20 ? QChar(u' ') : c;
        }
    }
    return out;
}

} // namespace

// ---- Cells of a row -----------------------------------------------------------------

std::vector<TGrid_data_rec> TKVBaseLemmaMatchCapableList::EntryDetailsAsGridDataRecs(int32_t row) const
{
    // Row 0 is the heading row and row r is data row r - 1; a row outside 0..TotalRowCount() gives
    // no cells.
    std::vector<TGrid_data_rec> cells;
    if (row < 0 || row > TotalRowCount())
        return cells;
    cells.reserve(GridHeadings.size());
    for (size_t c = 0; c < GridHeadings.size(); ++c) {
        const TGridHeadingRec& h = GridHeadings[c];
        TGrid_data_rec cell;
        if (row == 0) {
            cell.text = h.title;
            TopRowDataRec(int(c), cell);
        } else {
            cell = DrawgridDataRec(int(c), row - 1, GridKind());
        }
        // A cell that names no column takes its heading's title and its grid index as name and
        // number.
        if (cell.columnName.isEmpty())
            cell.columnName = h.title;
        if (cell.columnNumber == 0)
            cell.columnNumber = int32_t(c);
        // A cell is exported as visible only when both it and its heading are visible.
        cell.visible = cell.visible && h.visible;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// No time line of its own: the Excel time-line sheet then gets no word counts in its second row.
std::vector<int32_t> TKVBaseLemmaMatchCapableList::TimeLineDateWordCounts() const
{
    return {};
}

// By default there are no column-total rows, so the three defaults here are never asked for a row.
int32_t TKVBaseLemmaMatchCapableList::ColumnTotalRowCount() const
{
    return 0;
}

QString TKVBaseLemmaMatchCapableList::ColumnTotalLabel(int32_t) const
{
    return {};
}

double TKVBaseLemmaMatchCapableList::ColumnTotal(int32_t, int) const
{
    return 0.0;
}

// ---- Text forms -----------------------------------------------------------------------

namespace {

} // namespace

// Numbers: not applicable or non-finite gives an empty field; display kind 0 gives the rounded
// integer (2.5 gives "3"); otherwise `decimals` when it is 0 or more, else the cell's own display
// kind capped at 5, so 12.3456 with kind 2 and decimals -1 gives "12.35".
QString GridCellAsText(const TGrid_data_rec& d, int32_t decimals)
{
    if (isNumberCell(d)) {
        if (d.value == kNotApplicable || !std::isfinite(d.value))
            return {};
        if (d.numberDisplay == 0)
            return QString::number(std::llround(d.value));
        return QString::number(d.value, 'f', decimals >= 0 ? decimals : std::min<int>(d.numberDisplay, 5));
    }
    if (d.dataKind == gdk_date) {
        if (d.value == 0.0)
            return QStringLiteral("??");
        const QDateTime when = kv::DateTimeToQDateTime(kv::JulianDateToDateTime(d.value));
        return when.isValid() ? when.date().toString(Qt::ISODate) : QStringLiteral("??");
    }
    return d.prefix + d.text + d.suffix;
}

TGrid_data_rec NumberCell(double value, uint8_t decimals)
{
    // Cells made here are flagged as numbers both ways, so isNumberCell holds for them, and never
    // show more than 5 decimals.
    TGrid_data_rec cell;
    cell.value = value;
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    cell.numberDisplay = std::min<uint8_t>(decimals, 5);
    return cell;
}

void ColourByPercentage(TGrid_data_rec& cell, double percent)
{
    // Only when percentages are to be coloured; the share is clamped to -1..101 and rounded first,
    // so 150 is coloured as 101.
    if (GetShouldColourPercentages() && std::isfinite(percent))
        cell.colour = GetAPercentageColour(int32_t(std::lround(std::clamp(percent, -1.0, 101.0))));
}

// With no positive total the share is not applicable and shows as an empty field, without the
// share mark or a colour.
TGrid_data_rec ShareCell(double part, double total, int32_t perMillion, const QString& basis)
{
    if (total <= 0)
        return NumberCell(kNotApplicable, 2);
    TGrid_data_rec cell = NumberCell(AsPercentOrPPMOfTotal(part, total, perMillion), 2);
    MarkAsShareCell(cell, perMillion, basis);
    // The colour always follows the share computed with perMillion 0, whatever form the value
    // itself is shown in.
    ColourByPercentage(cell, AsPercentOrPPMOfTotal(part, total, 0));
    return cell;
}

int32_t TKVBaseLemmaMatchCapableList::ConcCharactersToExport(
    bool DataIsForStatusbar, int32_t source_len) const
{
    // A setting of 0 means the whole line for an export, but 0 characters for the status bar.
    const int32_t n = GetConcCharactersForTextOnly();
    if (n == 0 && !DataIsForStatusbar)
        return source_len;
    return n;
}

TThreeSectionsOFConcLine TKVBaseLemmaMatchCapableList::ConcLinein3Sections(const TGrid_data_rec& dr) const
{
    TThreeSectionsOFConcLine s;
    const QString& line = dr.text;
    // A hit position outside the line leaves the whole line as the left part, with an empty search
    // word and right part.
    if (dr.concHitPos < 0 || dr.concHitPos > line.size()) {
        s.left = line;
        return s;
    }
    const qsizetype hit = dr.concHitPos;
    // The hit's length is clamped to what is left of the line: in "a cat sat" a hit at 2 of length
    // 10 takes "cat sat" and leaves the right part empty.
    const qsizetype len = std::clamp<qsizetype>(dr.concHitLength, 0, line.size() - hit);
    s.left = line.left(hit);
    s.searchWord = line.mid(hit, len);
    s.right = line.mid(hit + len);
    // Lengths go in doubled and come back halved: a setting of 0 keeps each side whole, a setting
    // of 80 keeps 40 characters on each side.
    if (dr.concStart < 2) {
        const qsizetype leftKeep = ConcCharactersToExport(false, int32_t(2 * s.left.size())) / 2;
        const qsizetype rightKeep = ConcCharactersToExport(false, int32_t(2 * s.right.size())) / 2;
        s.left = kv::rightWhole(s.left, leftKeep);
        s.right = kv::leftWhole(s.right, std::max<qsizetype>(0, rightKeep));
    } else {
        // From concStart on the left part starts at that character, with leading blanks dropped; a
        // start beyond the hit leaves the left part empty.
        s.left = trimmedLeft(s.left.mid(dr.concStart));
        s.right = trimmedRight(s.right);
    }
    return s;
}

QString TKVBaseLemmaMatchCapableList::ExportedConcLineToTXT(const TGrid_data_rec& dr) const
{
    const TThreeSectionsOFConcLine s = ConcLinein3Sections(dr);
    // The three parts are joined with nothing between them.
    return s.left + s.searchWord + s.right;
}

QString TKVBaseLemmaMatchCapableList::DoExportaCellToTXT(const TGrid_data_rec& data, int32_t, int) const
{
    // Control characters become blanks after the text is chosen, so a TAB or line break inside a
    // cell cannot split its field or line.
    return oneLine(isConcLine(data) ? ExportedConcLineToTXT(data) : GridCellAsText(data, export_decimals));
}

QString TKVBaseLemmaMatchCapableList::XMLElementName(const QString& name, int32_t number)
{
    QString out;
    out.reserve(name.size() + 8);
    for (QChar qc : name) {
        const char16_t c = qc.unicode();
        // Only ASCII letters, '_' and the listed code-point ranges are kept; digits are not, so a
        // name never begins with one ("2nd" gives "_nd").
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || (c >= 192 && c <= 214)
            || (c >= 216 && c <= 246) || (c >= 248 && c <= 767) || (c >= 880 && c <= 893)
            || (c >= 895 && c <= 8191))
            out += qc;
        else if (c == u'#')
            out += QStringLiteral("num");
        else if (c == u'%')
            out += QStringLiteral("percent");
        else
            out += u'_';
    }
    // The number is appended only when positive: "Freq. %" with number 3 gives "Freq__percent3",
    // and column 0 gets no suffix.
    if (number > 0)
        out += QString::number(number);
    return out;
}

QString TKVBaseLemmaMatchCapableList::DoExportaCellToXML(const TGrid_data_rec& data, int32_t, int) const
{
    QString name = XMLElementName(data.columnName, data.columnNumber);
    // A cell with neither a usable name nor a number still gets an element name.
    if (name.isEmpty())
        name = QStringLiteral("Column");
    const QString text
        = isConcLine(data) ? ExportedConcLineToTXT(data) : GridCellAsText(data, export_decimals);
    // The multi-argument arg() fills both markers in one pass, so a "%1" inside the cell's text is
    // written as it stands; the value goes inside double quotes.
    return QStringLiteral("<%1>\"%2\"</%1>").arg(name, xmlText(text));
}

// ---- Rich text ------------------------------------------------------------------------

void TKVBaseLemmaMatchCapableList::ExportConcLineToRTF(const TGrid_data_rec& dr, kv::RtfDocument& RTFEdit)
{
    const TThreeSectionsOFConcLine s = ConcLinein3Sections(dr);
    // The colour is set back to the base text after the search word, so the right part and
    // whatever follows are not in the search-word colour.
    RTFEdit.SetColour(uint32_t(export_colours.baseText));
    RTFEdit.AddText(s.left);
    RTFEdit.SetColour(uint32_t(export_colours.searchWord));
    RTFEdit.AddText(s.searchWord);
    RTFEdit.SetColour(uint32_t(export_colours.baseText));
    RTFEdit.AddText(s.right);
    RTFEdit.AddTab();
}

void TKVBaseLemmaMatchCapableList::DoExportaCellToRTF(
    const TGrid_data_rec& data, int32_t ADataRow, int, kv::RtfDocument& RTFEdit)
{
    // Data row 0 is the heading row: larger type in the heading colour.
    if (ADataRow == 0) {
        RTFEdit.SetFontSize(12);
        RTFEdit.SetColour(uint32_t(export_colours.headerText));
    } else {
        RTFEdit.SetFontSize(10);
        RTFEdit.SetColour(uint32_t(export_colours.baseText));
    }
    // A concordance line adds its own TAB after its three parts.
    if (isConcLine(data)) {
        ExportConcLineToRTF(data, RTFEdit);
        return;
    }
    RTFEdit.AddText(GridCellAsText(data, export_decimals));
    RTFEdit.AddTab();
}

// ---- Spreadsheet ----------------------------------------------------------------------

void TKVBaseLemmaMatchCapableList::DefineExcelFormats(kv::XlsxWorkbook& book, const std::vector<int>& columns)
{
    // The cell writers below do nothing until this book pointer is set; the two flags are cleared
    // so that each export writes the second sheet's headers once.
    ExcelBook = &book;
    export_colours = GetWordHandling4Colour(GetCurrentTMSStyle());
    excel_positions_header_written = false;
    excel_timeline_header_written = false;

    TTextsett_rec32 settings {};
    GetTextSettings(settings);
    // A header height of 30 times the language's font size when one is set, else -1.
    const int32_t headerHeight = settings.lang.fontSize > 0 ? 30 * settings.lang.fontSize : -1;

    kv::XlsxCellFormat twoDecimals;
    twoDecimals.numberFormat = QStringLiteral("#,##0.00");
    twoDecimals.fontColour = export_colours.baseText;
    excel_standard_2DecPLaces_format = book.DefinedFormatNum0Based(twoDecimals);

    kv::XlsxCellFormat header;
    header.fontColour = export_colours.headerText;
    header.backColour = export_colours.headerBack;
    header.header = true;
    header.fontHeight = headerHeight;
    header.numberFormat = QStringLiteral("#,##0");
    // One header record yields two formats: the integer format first, then the same look as text
    // ("@").
    excel_header_int_format = book.DefinedFormatNum0Based(header);
    header.numberFormat = QStringLiteral("@");
    excel_header_format = book.DefinedFormatNum0Based(header);

    // One element per grid heading plus one, indexed by the grid column; columns
    // that are not exported keep -1 (no format).
    excel_column_formats.assign(GridHeadings.size() + 1, -1);
    // Columns beyond the spreadsheet's limit get no format; with no headings `last` is -1 and
    // nothing is defined.
    const int last = std::min<int>(kv::kXlsxMaxColumns - 1, int(GridHeadings.size()) - 1);
    int position = 0;
    for (int i = 0; i <= last; ++i) {
        // An empty `columns` list exports every grid column.
        if (!columns.empty() && std::find(columns.begin(), columns.end(), i) == columns.end())
            continue;
        const TGridHeadingRec& h = GridHeadings[size_t(i)];
        kv::XlsxCellFormat f;
        // A heading colour outside 0..0xFFFFFF falls back to the base text colour for the font and
        // to -1 for the background.
        auto validColour = [](int32_t c) { return c >= 0 && c <= 0xFFFFFF; };
        f.fontColour = validColour(h.colour) ? h.colour : export_colours.baseText;
        f.backColour = validColour(h.backColour) ? h.backColour : -1;
        f.alignment = (h.kind == 0 || h.kind == 4 || h.kind == 6) ? 1 : 2;
        // Decimals give that many zeros, at most 30: 3 gives "#,##0.000".
        f.numberFormat = h.decimals <= 0 ? QStringLiteral("#,##0")
                                         : QStringLiteral("#,##0.") + QString(std::min(h.decimals, 30), u'0');
        excel_column_formats[size_t(i)] = book.DefinedFormatNum0Based(f);
        // Formats are indexed by grid column but widths by the exported column's place: with
        // columns {0, 2}, grid column 2's width goes to sheet column 2.
        ++position;
        if (ExportColumnWidths)
            book.SetAColumnWidthInChars(
                position, kv::AColumnWidthInChars(96, IsEmptyDataColumn(i) ? 2 : h.width));
    }
}

ThisCellRec TKVBaseLemmaMatchCapableList::ExcelFileCell(int32_t ARow, const ThisCellRec& previous) const
{
    // The copy keeps the previous cell's other fields; only the row is set, one past ARow, before
    // kv::ComputedExcelColAndsheet is applied to it.
    ThisCellRec cell = previous;
    cell.row = ARow + 1;
    kv::ComputedExcelColAndsheet(cell);
    return cell;
}

namespace {

// Makes sure the book has a second sheet and names it.
void ensureSecondSheet(kv::XlsxWorkbook& book, const QString& name)
{
    // Sheets are numbered from 1 here; sheet 2 is left active, so callers must switch back to
    // sheet 1.
    while (book.ExcelSheetCount() < 2)
        book.AddASheet();
    book.SetAnActiveSheet(2);
    book.SetAnActiveSheetname(name);
}

int32_t columnFormat(const std::vector<int32_t>& formats, int column)
{
    // A column with no defined format, or outside the list, gives -1.
    return column >= 0 && size_t(column) < formats.size() ? formats[size_t(column)] : -1;
}

} // namespace

void TKVBaseLemmaMatchCapableList::ExportConcLineToExcel(const TGrid_data_rec& dr, const ThisCellRec& cell)
{
    if (!ExcelBook)
        return;
    const TThreeSectionsOFConcLine s = ConcLinein3Sections(dr);
    std::vector<kv::XlsxRichSegment> segments = DataStringSegments(s.left, -1, export_colours.tags);
    // A blank goes on each side of the search word, the only segment given its own colour and the
    // true flag.
    segments.push_back({ QStringLiteral(" "), -1, false });
    segments.push_back({ s.searchWord, export_colours.searchWord, true });
    segments.push_back({ QStringLiteral(" "), -1, false });
    for (auto& seg : DataStringSegments(s.right, -1, export_colours.tags))
        segments.push_back(std::move(seg));
    // The cell record counts rows and columns from 0, the book from 1.
    ExcelBook->SetACellRichString(cell.row + 1, cell.column + 1, segments);
    ExcelBook->SetACellWordWrap(cell.row + 1, cell.column + 1, true);
}

void TKVBaseLemmaMatchCapableList::DoExportaCellToExcel(
    const ThisCellRec& cell, const TGrid_data_rec& data, int32_t ADataRow, int ATrueColumn)
{
    kv::XlsxWorkbook* book = ExcelBook;
    if (!book)
        return;
    // The cell's sheet is 0-based: sheets are added until it exists, so a cell on sheet 2 makes a
    // three-sheet book.
    while (book->ExcelSheetCount() < cell.sheet + 1)
        book->AddASheet();
    book->SetAnActiveSheet(cell.sheet + 1);
    const int row = cell.row + 1;
    const int col = cell.column + 1;

    if (isNumberCell(data)) {
        // Display kind 0 as the rounded integer, 1..4 as the value; a value the
        // grid shows as empty stays empty.
        if (data.value == kNotApplicable || !std::isfinite(data.value))
            return;
        // The number format is that of the grid column ATrueColumn, not of the sheet column the
        // cell lands in.
        const int32_t fmt = columnFormat(excel_column_formats, ATrueColumn);
        if (data.numberDisplay == 0)
            book->SetACellIntWithFormat(row, col, std::llround(data.value), fmt);
        else
            book->SetACellDoubleWithFormat(row, col, data.value, fmt);
        return;
    }

    switch (data.dataKind) {
    case gdk_date:
        book->SetACellString(row, col, GridCellAsText(data, export_decimals));
        return;
    case gdk_positions: {
        // The main sheet gets the text in sheet column 2 whatever the cell's own column; the
        // positions themselves go to the second sheet.
        book->SetACellString(row, 2, data.text);
        if (!excel_positions_header_written) {
            book->SetACellString(row, col, Format(_KVNextWorksheet, { _KVPlotDetails }));
            ensureSecondSheet(*book, _KVPositions);
            // The header row follows the first positions cell's data row: with 1 header row and
            // data row 1 it is row 2, and data row 1 lands three rows below it, at row 5.
            const int h = ExcelHeaderRows + ADataRow;
            book->SetACellStringWithFormat(h, 1, _KVN, excel_header_format);
            book->SetACellStringWithFormat(h, 2, _KVFilename, excel_header_format);
            book->SetACellStringWithFormat(h, 3, TitleCasedString(_KVPositions), excel_header_format);
            book->MergeCells(h, 3, h, excel_header_format, kv::kXlsxMaxColumns);
            excel_positions_header_written = true;
        }
        book->SetAnActiveSheet(2);
        const int r = ADataRow + ExcelHeaderRows + 3;
        book->SetACellInt(r, 1, ADataRow);
        book->SetACellString(r, 2, data.text);
        // At most kMaxExcelPositions positions are written, from sheet column 3 on.
        const size_t n = std::min<size_t>(data.series.size(), size_t(kMaxExcelPositions));
        for (size_t i = 0; i < n; ++i)
            book->SetACellInt(r, 3 + int(i), data.series[i]);
        book->SetAnActiveSheet(1);
        return;
    }
    case gdk_timeline: {
        book->SetACellString(row, 2, data.text);
        if (!excel_timeline_header_written) {
            book->SetACellString(row, col, Format(_KVNextWorksheet, { _KVTimeLineList }));
            ensureSecondSheet(*book, _KVTimeLineList);
            // The time-line headers sit in fixed rows: 1 for N, the search word and the dates from
            // column 4, 2 for the word counts, 3 for the hits label in column 3.
            book->SetACellStringWithFormat(1, 1, _KVN, excel_header_format);
            book->SetACellStringWithFormat(1, 2, _KVSearchWord, excel_header_format);
            book->SetACellStringWithFormat(1, 3, QStringLiteral(" "), excel_header_format);
            book->SetACellStringWithFormat(2, 3, _KVWords, excel_header_format);
            book->SetACellStringWithFormat(3, 3, _KVHits, excel_header_format);
            QStringList dates;
            TimeLineDataDateHeaders(dates);
            const std::vector<int32_t> words = TimeLineDateWordCounts();
            // At most kMaxExcelDates dates, each with its own column width; a word count is
            // written only where the list has one for that date.
            const int n = std::min<int>(int(dates.size()), kMaxExcelDates);
            for (int i = 0; i < n; ++i) {
                book->SetACellHTMLStringWithFormat(1, 4 + i, dates[i], excel_header_format);
                book->SetAColumnWidthInChars(4 + i, kv::AColumnWidthInChars(96, 144));
                if (size_t(i) < words.size())
                    book->SetACellIntWithFormat(2, 4 + i, words[size_t(i)], excel_header_int_format);
            }
            excel_timeline_header_written = true;
        }
        book->SetAnActiveSheet(2);
        // Data row 1 lands in row 3 beside the hits label, since data fills only columns 1, 2 and
        // 4 on.
        const int r = ADataRow + 2;
        book->SetACellInt(r, 1, ADataRow);
        book->SetACellString(r, 2, data.text);
        // Every count in the series takes grid column 2's number format.
        const int32_t fmt = columnFormat(excel_column_formats, 2);
        const size_t n = std::min<size_t>(data.series.size(), size_t(kMaxExcelDates));
        for (size_t i = 0; i < n; ++i)
            book->SetACellIntWithFormat(r, 4 + int(i), data.series[i], fmt);
        book->SetAnActiveSheet(1);
        return;
    }
    default:
        break;
    }

    if (isConcLine(data)) {
        ExportConcLineToExcel(data, cell);
        return;
    }
    // Any other cell is written as rich text, with the segments DataStringSegments makes using the
    // tag colour.
    book->SetACellRichString(
        row, col, DataStringSegments(data.prefix + data.text + data.suffix, -1, export_colours.tags));
}
