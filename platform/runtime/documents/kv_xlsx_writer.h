#pragma once
// The suite's spreadsheet workbook: sheets of cells (text, rich text, numbers)
// with defined formats, merged ranges and column widths, saved as an .xlsx
// file through libxlsxwriter.
//
// The workbook is kept in memory until SaveAnExcelFile, so sheets can be
// renamed and cells written, re-formatted or overwritten in any order; the
// file is then written whole to a temporary file beside the target and
// renamed over it, so a failed save leaves an existing file as it was.
//
// Rows, columns and sheets passed to the workbook count from 1 (at most
// 1,048,576 rows and 16,384 columns); calls outside those bounds change
// nothing and answer false. Colours are 0x00RRGGBB; -1 means "not set".
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A cell position in a workbook, all counted from 0: column, row and sheet.
struct ThisCellRec {
    int32_t column = 0;
    int32_t row = 0;
    int32_t sheet = 0;
};

namespace kv {

inline constexpr int32_t kXlsxMaxRows = 1048576;
inline constexpr int32_t kXlsxMaxColumns = 16384;

// Wraps a 0-based column beyond the last spreadsheet column onto further
// sheets: the sheet grows by column / 16384 and the column becomes column % 16384.
void ComputedExcelColAndsheet(ThisCellRec& cell);

// A column width in characters for a width in pixels at the given screen
// resolution (dots per inch): pixels at 96 dpi of about 7 pixels a character,
// at least 1 and at most 255.
double AColumnWidthInChars(int dpi, int pixels);

// A defined cell format.
struct XlsxCellFormat {
    QString numberFormat; // e.g. "#,##0.00" or "@"; empty for General
    int32_t fontColour = -1;
    int32_t backColour = -1;
    bool header = false; // bold, with a thin bottom border
    int32_t fontHeight = -1; // in twentieths of a point; -1 for the default size
    int alignment = 0; // 0 general, 1 left, 2 right, 3 centred
    bool wrap = false;
};

// One piece of a rich-text cell.
struct XlsxRichSegment {
    QString text;
    int32_t colour = -1;
    bool bold = false;
};

class XlsxWorkbook {
public:
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Starts a new workbook with the given number of sheets (at least 1), named
    // "Sheet1", "Sheet2" ...; the first is active. Formats defined before are
    // forgotten.
    void StartAnExcelFile(int sheets = 1);
    // Forgets the workbook; every later call but StartAnExcelFile answers false.
    void CloseAnExcelFile();
    bool IsOpen() const { return open_; }

    // Defines a format and answers its number, counted from 0.
    int32_t DefinedFormatNum0Based(const XlsxCellFormat& definition);
    int32_t FormatCount() const { return int32_t(formats_.size()); }
    const XlsxCellFormat* Format(int32_t num) const;

    // Sheets. AddASheet appends a sheet (named "Sheet<n>" when name is empty)
    // and answers the new count. Names are made valid for the file format: at
    // most 31 characters, none of []:*?/\, and unique within the workbook
    // ignoring case (a clash gets " (2)", " (3)" ...).
    int AddASheet(const QString& name = {});
    int ExcelSheetCount() const { return int(sheets_.size()); }
    bool SetAnActiveSheet(int sheet);
    int ActiveSheet() const { return active_ + 1; }
    bool SetAnActiveSheetname(const QString& name);
    QString SheetName(int sheet) const;

    // Cells of the active sheet. A format number of -1 means none; an unknown
    // format number is refused.
    bool SetACellString(int row, int col, const QString& text)
    {
        return SetACellStringWithFormat(row, col, text, -1);
    }
    bool SetACellStringWithFormat(int row, int col, const QString& text, int32_t format);
    // A small HTML subset: <font color = "#RRGGBB"> ... </font>, <b> ... </b>,
    // <br>, and the entities &lt; &gt; &amp; &quot; &apos; &#N; &#xN;. Other tags
    // are dropped.
    bool SetACellHTMLString(int row, int col, const QString& html)
    {
        return SetACellHTMLStringWithFormat(row, col, html, -1);
    }
    bool SetACellHTMLStringWithFormat(int row, int col, const QString& html, int32_t format);
    bool SetACellRichString(
        int row, int col, const std::vector<XlsxRichSegment>& segments, int32_t format = -1);
    bool SetACellInt(int row, int col, int64_t value) { return SetACellIntWithFormat(row, col, value, -1); }
    bool SetACellIntWithFormat(int row, int col, int64_t value, int32_t format);
    bool SetACellDouble(int row, int col, double value)
    {
        return SetACellDoubleWithFormat(row, col, value, -1);
    }
    bool SetACellDoubleWithFormat(int row, int col, double value, int32_t format);
    // Gives an existing or empty cell a format.
    bool FormatACellDefinedFormatNum(int row, int col, int32_t format);
    bool SetACellWordWrap(int row, int col, bool wrap);
    // Merges rows firstRow..lastRow and columns firstCol..lastCol of the active
    // sheet into one cell, showing the value of the top-left cell, with the
    // given format (or the top-left cell's own when -1). A range that overlaps
    // another merged range is refused.
    bool MergeCells(int firstRow, int firstCol, int lastRow, int32_t format, int lastCol);
    bool SetAColumnWidthInChars(int col, double width);

    // The cell as stored (for readers of the workbook in memory): its text, or
    // the joined text of a rich cell, or its number as text; empty when unset.
    QString CellText(int sheet, int row, int col) const;

    // Writes the workbook to the file. False (and the file untouched) when it
    // could not be written.
    bool SaveAnExcelFile(const QString& fileName);

    // Splits the HTML subset of SetACellHTMLString into rich segments.
    static std::vector<XlsxRichSegment> HtmlToRichSegments(const QString& html);

private:
    struct Cell {
        enum class Kind : uint8_t { Blank, String, Rich, Number };
        Kind kind = Kind::Blank;
        QString text;
        std::vector<XlsxRichSegment> rich;
        double number = 0.0;
        int32_t format = -1;
        bool wrap = false;
    };
    struct Merge {
        int firstRow, firstCol, lastRow, lastCol;
        int32_t format;
    };
    struct Sheet {
        QString name;
        std::map<std::pair<int, int>, Cell> cells;
        std::vector<Merge> merges;
        std::map<int, double> widths;
    };

    Cell* cellAt(int row, int col);
    bool validFormat(int32_t format) const { return format == -1 || (format >= 0 && format < FormatCount()); }
    QString uniqueSheetName(const QString& wanted, int except) const;

    bool open_ = false;
    std::vector<Sheet> sheets_;
    int active_ = 0;
    std::vector<XlsxCellFormat> formats_;
};

} // namespace kv
