/*
 * Holds a spreadsheet workbook in memory and writes it as an .xlsx file through libxlsxwriter.
 * StartAnExcelFile opens it with at least one sheet; every other change is refused until then.
 * Cells, merges and column widths go to the active sheet chosen with SetAnActiveSheet, using
 * 1-based rows, columns and sheet numbers. Cell formats are definitions kept in a list and
 * referred to by their 0-based index. HtmlToRichSegments turns a small tag subset (font colour,
 * bold, line break, entities) into coloured and bold text runs. SaveAnExcelFile builds the needed
 * library formats once each through FormatCache, writes every sheet into a temporary file beside
 * the target and renames it into place only when everything succeeded.
 */
#include "kv_xlsx_writer.h"

#include "ansi_text.h"
#include "kv_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

// Moves a column past the sheet limit onto a later sheet: with column = 2 * kXlsxMaxColumns + 5,
// sheet grows by 2 and column becomes 5.
void kv::ComputedExcelColAndsheet(ThisCellRec& cell)
{
    if (cell.column >= kXlsxMaxColumns) {
        cell.sheet += cell.column / kXlsxMaxColumns;
        cell.column %= kXlsxMaxColumns;
    }
}

// Pixels are scaled to 96 dpi and divided by 7 pixels per character: 210 pixels at 144 dpi give
// 140 pixels, which is 20 characters. A dpi of zero or less counts as 96, and the result is kept
// within 1 to 255.
double kv::AColumnWidthInChars(int dpi, int pixels)
{
    if (dpi <= 0)
        dpi = 96;
    const double chars = double(pixels) * 96.0 / double(dpi) / 7.0;
    return std::clamp(chars, 1.0, 255.0);
}

namespace kv {
namespace {

// Rows and columns are 1-based here; 0 and anything past the sheet limits are outside.
bool inRange(int row, int col)
{
    return row >= 1 && row <= kXlsxMaxRows && col >= 1 && col <= kXlsxMaxColumns;
}

lxw_color_t lxwColour(int32_t rgb)
{
    // libxlsxwriter reads 0 as "unset", so black has its own value.
    const uint32_t c = uint32_t(rgb) & 0xFFFFFF;
    return c == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(c);
}

// Only colour and weight decide whether two segments can be joined; their text is not compared.
bool sameLook(const XlsxRichSegment& a, const XlsxRichSegment& b)
{
    return a.colour == b.colour && a.bold == b.bold;
}

// Drops empty segments and joins neighbours that look alike.
std::vector<XlsxRichSegment> tidied(const std::vector<XlsxRichSegment>& segments)
{
    std::vector<XlsxRichSegment> out;
    for (const XlsxRichSegment& s : segments) {
        if (s.text.isEmpty())
            continue;
        if (!out.empty() && sameLook(out.back(), s))
            out.back().text += s.text;
        else
            out.push_back(s);
    }
    return out;
}

// Returns -1 for any character that is not a hexadecimal digit, which callers treat as the end of
// a valid value.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The character an entity at text[at] ("&...;") stands for, and its length.
bool decodeEntity(const QString& text, qsizetype at, QString& decoded, qsizetype& length)
{
    // The semicolon must lie within 12 characters of the "&"; otherwise the "&" is not taken as an
    // entity start.
    const qsizetype semi = text.indexOf(u';', at + 1);
    if (semi < 0 || semi - at > 12)
        return false;
    const QString name = text.mid(at + 1, semi - at - 1);
    // The length covers the "&", the name and the ";": "&amp;" has length 5.
    length = semi - at + 1;
    if (name == u"lt")
        decoded = QStringLiteral("<");
    else if (name == u"gt")
        decoded = QStringLiteral(">");
    else if (name == u"amp")
        decoded = QStringLiteral("&");
    else if (name == u"quot")
        decoded = QStringLiteral("\"");
    else if (name == u"apos")
        decoded = QStringLiteral("'");
    else if (name.startsWith(u'#') && name.size() > 1) {
        bool ok = false;
        // "&#x41;" is read as hexadecimal and "&#65;" as decimal; both give "A".
        const uint code = (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                               : name.mid(1).toUInt(&ok, 10);
        // Zero, values beyond U+10FFFF and lone surrogate values are refused, so the caller keeps
        // the "&" as literal text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        const char32_t c = char32_t(code);
        decoded = QString::fromUcs4(&c, 1);
    } else {
        return false;
    }
    return true;
}

// Finds "color" anywhere in the tag, then the first "#" after it, and reads exactly six
// hexadecimal digits: font color="#ff8000" gives 0xFF8000. A missing "#" or fewer than six digits
// gives -1, meaning no colour.
int32_t colourAttribute(const QString& tag)
{
    const qsizetype at = tag.indexOf(QStringLiteral("color"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    const qsizetype hash = tag.indexOf(u'#', at);
    if (hash < 0)
        return -1;
    int32_t rgb = 0;
    for (int i = 1; i <= 6; ++i) {
        const int v = hash + i < tag.size() ? hexValue(tag[hash + i]) : -1;
        if (v < 0)
            return -1;
        rgb = rgb * 16 + v;
    }
    return rgb;
}

} // namespace

// Runs one pass over the string using a stack of font colours and a bold depth count. Tags other
// than font, /font, b, /b and br are dropped, and a "<" with no closing ">" keeps the rest of the
// string as text.
std::vector<XlsxRichSegment> XlsxWorkbook::HtmlToRichSegments(const QString& html)
{
    std::vector<XlsxRichSegment> out;
    std::vector<int32_t> colours;
    int boldDepth = 0;
    auto append = [&](const QString& text) {
        // The innermost open font gives the colour; a font tag without a readable colour pushes
        // -1, so text inside it gets the default colour even when an outer font has one.
        XlsxRichSegment s { text, colours.empty() ? -1 : colours.back(), boldDepth > 0 };
        if (!out.empty() && sameLook(out.back(), s))
            out.back().text += text;
        else
            out.push_back(std::move(s));
    };
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i + 1);
            if (close < 0) {
                append(html.mid(i));
                break;
            }
            // Tags are trimmed and lowercased, so "<B>" and "< br />" are matched, while "<br/ >"
            // is not.
            const QString tag = html.mid(i + 1, close - i - 1).trimmed().toLower();
            if (tag.startsWith(QStringLiteral("font")))
                colours.push_back(colourAttribute(tag));
            else if (tag == u"/font" && !colours.empty())
                colours.pop_back();
            else if (tag == u"b")
                ++boldDepth;
            else if (tag == u"/b" && boldDepth > 0)
                --boldDepth;
            else if (tag == u"br" || tag == u"br/" || tag == u"br /")
                append(QStringLiteral("\n"));
            i = close + 1;
        } else if (c == u'&') {
            QString decoded;
            qsizetype length = 0;
            if (decodeEntity(html, i, decoded, length)) {
                append(decoded);
                i += length;
            } else {
                // An "&" that does not start a known entity stays as text, and scanning goes on
                // from the next character.
                append(QStringLiteral("&"));
                ++i;
            }
        } else {
            qsizetype next = i;
            // Plain text runs up to the next "<" or "&", so each text stretch becomes a single
            // append.
            while (next < html.size() && html[next] != u'<' && html[next] != u'&')
                ++next;
            append(html.mid(i, next - i));
            i = next;
        }
    }
    // Removes empty pieces (such as empty br-free text between tags) and joins any neighbours that
    // still look alike.
    return tidied(out);
}

XlsxWorkbook::XlsxWorkbook() = default;
XlsxWorkbook::~XlsxWorkbook() = default;

// open_ must be set before the loop because AddASheet adds nothing while the workbook is closed; a
// count of zero or less still makes one sheet.
void XlsxWorkbook::StartAnExcelFile(int sheets)
{
    sheets_.clear();
    formats_.clear();
    active_ = 0;
    open_ = true;
    for (int i = 0; i < std::max(1, sheets); ++i)
        AddASheet();
}

// Everything not yet saved is discarded.
void XlsxWorkbook::CloseAnExcelFile()
{
    sheets_.clear();
    formats_.clear();
    active_ = 0;
    open_ = false;
}

// Every call appends, so the same definition given twice gets two numbers; the first definition is
// number 0.
int32_t XlsxWorkbook::DefinedFormatNum0Based(const XlsxCellFormat& definition)
{
    formats_.push_back(definition);
    return int32_t(formats_.size()) - 1;
}

const XlsxCellFormat* XlsxWorkbook::Format(int32_t num) const
{
    return num >= 0 && num < FormatCount() ? &formats_[size_t(num)] : nullptr;
}

QString XlsxWorkbook::uniqueSheetName(const QString& wanted, int except) const
{
    QString base;
    for (QChar c : wanted)
        base += (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20) ? QChar(u'_') : c;
    while (base.startsWith(u'\''))
        base.remove(0, 1);
    while (base.endsWith(u'\''))
        base.chop(1);
    base = base.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Sheet%1").arg(except >= 0 ? except + 1 : ExcelSheetCount() + 1);
    auto taken = [&](const QString& name) {
        for (int i = 0; i < ExcelSheetCount(); ++i)
            if (i != except && sheets_[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString name = leftWhole(base, 31);
    for (int n = 2; taken(name); ++n) {
        const QString tail = QStringLiteral(" (%1)").arg(n);
        name = leftWhole(base, 31 - tail.size()) + tail;
    }
    return name;
}

// Returns the new sheet's 1-based number, or 0 when no workbook is open.
int XlsxWorkbook::AddASheet(const QString& name)
{
    if (!open_)
        return 0;
    Sheet sheet;
    sheet.name
        = uniqueSheetName(name.isEmpty() ? QStringLiteral("Sheet%1").arg(ExcelSheetCount() + 1) : name, -1);
    sheets_.push_back(std::move(sheet));
    return ExcelSheetCount();
}

bool XlsxWorkbook::SetAnActiveSheet(int sheet)
{
    if (!open_ || sheet < 1 || sheet > ExcelSheetCount())
        return false;
    // The public sheet number is 1-based; active_ is the 0-based index into sheets_.
    active_ = sheet - 1;
    return true;
}

bool XlsxWorkbook::SetAnActiveSheetname(const QString& name)
{
    if (!open_)
        return false;
    // The active sheet is excluded from the clash check, so renaming it to its own name keeps that
    // name.
    sheets_[size_t(active_)].name = uniqueSheetName(name, active_);
    return true;
}

QString XlsxWorkbook::SheetName(int sheet) const
{
    return sheet >= 1 && sheet <= ExcelSheetCount() ? sheets_[size_t(sheet - 1)].name : QString();
}

XlsxWorkbook::Cell* XlsxWorkbook::cellAt(int row, int col)
{
    if (!open_ || !inRange(row, col))
        return nullptr;
    // The map's operator[] inserts an empty cell when none exists, so even a call that only sets
    // word wrap creates a cell that SaveAnExcelFile writes.
    return &sheets_[size_t(active_)].cells[{ row, col }];
}

bool XlsxWorkbook::SetACellStringWithFormat(int row, int col, const QString& text, int32_t format)
{
    // The format is checked before cellAt, so a call with a bad format creates no cell.
    Cell* cell = validFormat(format) ? cellAt(row, col) : nullptr;
    if (!cell)
        return false;
    cell->kind = Cell::Kind::String;
    cell->text = text;
    // Only one of text, rich segments and number is kept, which is the one CellText and
    // SaveAnExcelFile read for the cell's kind.
    cell->rich.clear();
    cell->format = format;
    return true;
}

bool XlsxWorkbook::SetACellHTMLStringWithFormat(int row, int col, const QString& html, int32_t format)
{
    return SetACellRichString(row, col, HtmlToRichSegments(html), format);
}

bool XlsxWorkbook::SetACellRichString(
    int row, int col, const std::vector<XlsxRichSegment>& segments, int32_t format)
{
    Cell* cell = validFormat(format) ? cellAt(row, col) : nullptr;
    if (!cell)
        return false;
    cell->kind = Cell::Kind::Rich;
    cell->rich = tidied(segments);
    cell->text.clear();
    cell->format = format;
    return true;
}

bool XlsxWorkbook::SetACellIntWithFormat(int row, int col, int64_t value, int32_t format)
{
    // The integer is stored as a double, like every other number.
    return SetACellDoubleWithFormat(row, col, double(value), format);
}

bool XlsxWorkbook::SetACellDoubleWithFormat(int row, int col, double value, int32_t format)
{
    Cell* cell = validFormat(format) ? cellAt(row, col) : nullptr;
    if (!cell)
        return false;
    // The file format has no NaN or infinity: such a value leaves the cell blank.
    cell->kind = std::isfinite(value) ? Cell::Kind::Number : Cell::Kind::Blank;
    cell->number = std::isfinite(value) ? value : 0.0;
    cell->text.clear();
    cell->rich.clear();
    cell->format = format;
    return true;
}

bool XlsxWorkbook::FormatACellDefinedFormatNum(int row, int col, int32_t format)
{
    // Changes only the format; the cell's content and kind stay as they are.
    Cell* cell = validFormat(format) ? cellAt(row, col) : nullptr;
    if (!cell)
        return false;
    cell->format = format;
    return true;
}

bool XlsxWorkbook::SetACellWordWrap(int row, int col, bool wrap)
{
    Cell* cell = cellAt(row, col);
    if (!cell)
        return false;
    cell->wrap = wrap;
    return true;
}

bool XlsxWorkbook::MergeCells(int firstRow, int firstCol, int lastRow, int32_t format, int lastCol)
{
    // A range must lie inside the sheet, run forward in both directions and cover more than one
    // cell.
    if (!open_ || !validFormat(format) || !inRange(firstRow, firstCol) || !inRange(lastRow, lastCol)
        || lastRow < firstRow || lastCol < firstCol || (lastRow == firstRow && lastCol == firstCol))
        return false;
    Sheet& sheet = sheets_[size_t(active_)];
    // Refuses any range that shares a cell with an earlier merge: rows 2-3 and columns 2-3 against
    // rows 3-4 and columns 3-5 share cell (3,3).
    for (const Merge& m : sheet.merges)
        if (firstRow <= m.lastRow && m.firstRow <= lastRow && firstCol <= m.lastCol && m.firstCol <= lastCol)
            return false;
    sheet.merges.push_back({ firstRow, firstCol, lastRow, lastCol, format });
    return true;
}

bool XlsxWorkbook::SetAColumnWidthInChars(int col, double width)
{
    // Only the column is range-checked (row 1 is a placeholder); the negated test also refuses
    // NaN, and widths over 255 are cut to 255.
    if (!open_ || !inRange(1, col) || !(width >= 0.0))
        return false;
    sheets_[size_t(active_)].widths[col] = std::min(width, 255.0);
    return true;
}

QString XlsxWorkbook::CellText(int sheet, int row, int col) const
{
    if (sheet < 1 || sheet > ExcelSheetCount())
        return {};
    const auto& cells = sheets_[size_t(sheet - 1)].cells;
    const auto it = cells.find({ row, col });
    if (it == cells.end())
        return {};
    const Cell& c = it->second;
    switch (c.kind) {
    case Cell::Kind::String:
        return c.text;
    case Cell::Kind::Rich: {
        QString out;
        for (const XlsxRichSegment& s : c.rich)
            out += s.text;
        return out;
    }
    case Cell::Kind::Number:
        // Uses up to 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
        return QString::number(c.number, 'g', 15);
    case Cell::Kind::Blank:
        break;
    }
    return {};
}

namespace {

// Builds the libxlsxwriter formats the cells ask for, each once.
class FormatCache {
public:
    // definitions_ is kept by reference, so the definition list must outlive the cache and not
    // change while it is used.
    FormatCache(lxw_workbook* wb, const std::vector<XlsxCellFormat>& definitions)
        : wb_(wb)
        , definitions_(definitions)
    {
    }

    // The format of a defined format number (or none, -1), with word wrap and a
    // font colour and weight laid over it (-1 and false: the format's own).
    lxw_format* get(int32_t format, bool wrap, int32_t colour = -1, bool bold = false)
    {
        // Nothing to set means the library's default cell format, given as a null pointer.
        if (format < 0 && !wrap && colour < 0 && !bold)
            return nullptr;
        // Each combination of format number, wrap, colour and weight gets one library format,
        // however many cells use it.
        const auto key = std::make_tuple(format, wrap, colour, bold);
        if (auto it = made_.find(key); it != made_.end())
            return it->second;
        // Formats made by workbook_add_format belong to the workbook and are released when it is
        // closed.
        lxw_format* f = workbook_add_format(wb_);
        if (format >= 0 && size_t(format) < definitions_.size()) {
            const XlsxCellFormat& s = definitions_[size_t(format)];
            if (!s.numberFormat.isEmpty())
                format_set_num_format(f, s.numberFormat.toUtf8().constData());
            if (s.fontColour >= 0)
                format_set_font_color(f, lxwColour(s.fontColour));
            if (s.backColour >= 0) {
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, lxwColour(s.backColour));
            }
            if (s.header) {
                format_set_bold(f);
                format_set_bottom(f, LXW_BORDER_THIN);
            }
            // The height is in twentieths of a point: 240 gives a 12-point font.
            if (s.fontHeight > 0)
                format_set_font_size(f, s.fontHeight / 20.0);
            // Alignment 1 is left, 2 right and 3 centre; any other value leaves the library's
            // general alignment.
            switch (s.alignment) {
            case 1:
                format_set_align(f, LXW_ALIGN_LEFT);
                break;
            case 2:
                format_set_align(f, LXW_ALIGN_RIGHT);
                break;
            case 3:
                format_set_align(f, LXW_ALIGN_CENTER);
                break;
            default:
                break;
            }
            if (s.wrap)
                format_set_text_wrap(f);
        }
        // These are applied after the definition, so a segment's colour or bold replaces the
        // definition's font colour for that format.
        if (wrap)
            format_set_text_wrap(f);
        if (colour >= 0)
            format_set_font_color(f, lxwColour(colour));
        if (bold)
            format_set_bold(f);
        made_[key] = f;
        return f;
    }

private:
    lxw_workbook* wb_;
    const std::vector<XlsxCellFormat>& definitions_;
    std::map<std::tuple<int32_t, bool, int32_t, bool>, lxw_format*> made_;
};

} // namespace

bool XlsxWorkbook::SaveAnExcelFile(const QString& fileName)
{
    if (!open_ || fileName.isEmpty())
        return false;
    const QFileInfo target(fileName);
    // A directory or a link at the target name is refused before anything is written.
    if (target.isDir() || isSymbolicLink(fileName))
        return false; // a link at the name is neither followed nor replaced
    // The temporary file sits in the target's directory, so the final rename does not cross file
    // systems; the name starts with "." and ends with a unique suffix.
    QTemporaryFile temp(
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return false;
    const QString tempName = temp.fileName();
    // The temporary file only reserves a unique name; it is closed so that libxlsxwriter can write
    // that path itself.
    temp.close();
    const QByteArray tempPath = QFile::encodeName(tempName);

    lxw_workbook* wb = workbook_new(tempPath.constData());
    if (!wb)
        return false;
    FormatCache formats(wb, formats_);
    bool ok = true;
    for (const Sheet& sheet : sheets_) {
        // Sheet names were already made unique and kept within 31 characters by uniqueSheetName; a
        // null sheet ends the save.
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.toUtf8().constData());
        if (!ws) {
            ok = false;
            break;
        }
        for (const auto& [col, width] : sheet.widths)
            worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
        auto merged = [&](int row, int col) -> const Merge* {
            for (const Merge& m : sheet.merges)
                if (row >= m.firstRow && row <= m.lastRow && col >= m.firstCol && col <= m.lastCol)
                    return &m;
            return nullptr;
        };
        // Merged ranges are written first, each with the merge's own format or, when it has none,
        // the top-left cell's format and word wrap; the top-left cell's content is then written
        // over the range's first cell.
        for (const Merge& m : sheet.merges) {
            const auto top = sheet.cells.find({ m.firstRow, m.firstCol });
            const int32_t fmt
                = m.format >= 0 ? m.format : (top != sheet.cells.end() ? top->second.format : -1);
            const bool wrap = top != sheet.cells.end() && top->second.wrap;
            ok = ok
                && worksheet_merge_range(ws, lxw_row_t(m.firstRow - 1), lxw_col_t(m.firstCol - 1),
                       lxw_row_t(m.lastRow - 1), lxw_col_t(m.lastCol - 1), "", formats.get(fmt, wrap))
                    == LXW_NO_ERROR;
        }
        for (const auto& [pos, cell] : sheet.cells) {
            const auto [row, col] = pos;
            const Merge* m = merged(row, col);
            // Cells under a merged range other than its top-left one are not written, so their
            // content is lost in the file.
            if (m && (row != m->firstRow || col != m->firstCol))
                continue; // covered by a merged range
            // In a merged range's top-left cell, the merge's format wins over the cell's own.
            const int32_t fmt = (m && m->format >= 0) ? m->format : cell.format;
            const lxw_row_t r = lxw_row_t(row - 1);
            const lxw_col_t c = lxw_col_t(col - 1);
            lxw_error err = LXW_NO_ERROR;
            switch (cell.kind) {
            case Cell::Kind::Blank:
                // A blank top-left cell of a merge is skipped because worksheet_merge_range
                // already wrote it with its format.
                if (!m)
                    err = worksheet_write_blank(ws, r, c, formats.get(fmt, cell.wrap));
                break;
            case Cell::Kind::String:
                err = worksheet_write_string(
                    ws, r, c, cell.text.toUtf8().constData(), formats.get(fmt, cell.wrap));
                break;
            case Cell::Kind::Number:
                err = worksheet_write_number(ws, r, c, cell.number, formats.get(fmt, cell.wrap));
                break;
            case Cell::Kind::Rich:
                if (cell.rich.empty()) {
                    err = worksheet_write_blank(ws, r, c, formats.get(fmt, cell.wrap));
                } else if (cell.rich.size() == 1) {
                    const XlsxRichSegment& s = cell.rich.front();
                    err = worksheet_write_string(
                        ws, r, c, s.text.toUtf8().constData(), formats.get(fmt, cell.wrap, s.colour, s.bold));
                } else {
                    std::vector<QByteArray> texts;
                    std::vector<lxw_rich_string_tuple> tuples(cell.rich.size());
                    std::vector<lxw_rich_string_tuple*> list;
                    // Reserving first keeps the vector from reallocating, so each pointer taken
                    // from texts.back() stays valid until the write.
                    texts.reserve(cell.rich.size());
                    for (size_t i = 0; i < cell.rich.size(); ++i) {
                        const XlsxRichSegment& s = cell.rich[i];
                        texts.push_back(s.text.toUtf8());
                        // Each segment's format carries only its colour and weight; a segment with
                        // neither gets no format and uses the default font.
                        tuples[i].format = formats.get(-1, false, s.colour, s.bold);
                        tuples[i].string = texts.back().data();
                        list.push_back(&tuples[i]);
                    }
                    // The library reads the list up to a null pointer.
                    list.push_back(nullptr);
                    err = worksheet_write_rich_string(ws, r, c, list.data(), formats.get(fmt, cell.wrap));
                }
                break;
            }
            // A cell outside a sheet's limits cannot be here (calls refuse it),
            // so any error means the file would be wrong.
            ok = ok && err == LXW_NO_ERROR;
        }
        if (!ok)
            break;
    }
    // The workbook is always closed, even after an error, since closing both writes the file and
    // releases the workbook and its formats.
    const bool closed = workbook_close(wb) == LXW_NO_ERROR;
    if (!ok || !closed) {
        QFile::remove(tempName);
        return false;
    }
    // Sets read and write for owner and group and read for others on the new file before it
    // replaces the target.
    QFile::setPermissions(tempName,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther);
    // The target is only replaced once the whole file was written; if the rename fails the
    // temporary file is removed and the target stays as it was.
    if (std::rename(tempPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(tempName);
        return false;
    }
    return true;
}

} // namespace kv
