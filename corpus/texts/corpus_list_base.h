#pragma once
// Unit: work_base (the base of every corpus list)
// The base of every corpus list: what word lists, key words, zudoverances,
// statistics and the other result lists share on top of the runtime's list
// class. It joins entries into lemmas from the user's lemma list, marks or
// deletes entries named in the match list, removes stop-list words, finds the
// entries that match search words, removes duplicates, merges lists, and reads
// and writes the list stream that every stored result holds for each list.
//
// List stream (little-endian), in order:
//   1. the list block (TStoredListInfo, 32 bytes; entry count at byte 12, the
//      count readers subtract from it at byte 4);
//   2. the sort block (TSortStateRec, 104 bytes; version at byte 12, written as
//      at least 1; written-sorted flag at byte 17, 1 when written here);
//   3. one byte, 1 when the words are UTF-16;
//   4. one byte, 0;
//   5. per entry not marked not-for-saving, in list order: the entry's own
//      record; a byte 1 followed by the private data, or 0; a byte 1 followed
//      by an Int32 n and the n joined entries' own records, or 0.
// The entry count is rewritten in place when entries were left out.
#include "corpus_statistics.h" // kNotApplicable
#include "kv_base_classes.h"
#include "kv_export_routines.h"
#include "kv_string_forms.h"
#include "kv_rtf_writer.h"
#include "kv_xlsx_writer.h"
#include "kvhub7_records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

// A string list whose every item carries a list of Int32.
struct TStringlistWithIntegerList {
    std::vector<std::pair<QString, std::vector<int32_t>>> items;
    void Clear() { items.clear(); }
    int32_t Count() const { return int32_t(items.size()); }
};

// Match actions: 0 mark matching entries, 1 delete them, 2 keep only them,
// 3 clear every match mark.
enum TMatchAction : uint8_t { ma_mark = 0, ma_delete = 1, ma_keep_only = 2, ma_clear = 3 };

// The match action a menu item asks for: menu tags 0..3 are the actions
// themselves; any other tag marks.
uint8_t TagToMatchAction(int menuTag);

// Reports of a list's passes go to the program's progress reporter every this
// many entries of a stream.
inline constexpr int32_t kListStreamProgressMask = 0x3FF;

// A zudoverance line cut into its left context, search word and right context.
struct TThreeSectionsOFConcLine {
    QString left;
    QString searchWord;
    QString right;
};

// A number cell with that many decimals (0: an integer, up to 5 fixed); a
// cell whose value is kNotApplicable shows empty.
TGrid_data_rec NumberCell(double value, uint8_t decimals);
// Gives the cell the text colour of its percentage (GetAPercentageColour of
// percent rounded) when the hub colours percentages.
void ColourByPercentage(TGrid_data_rec& cell, double percent);
// part as a share of total (AsPercentOrPPMOfTotal with perMillion), marked as
// a share of basis and coloured by its percentage; kNotApplicable when total
// is not above 0.
TGrid_data_rec ShareCell(double part, double total, int32_t perMillion, const QString& basis);
// A cell as text: numbers by their display kind (integers as integers, others
// with decimals when it is 0 or more; empty when not applicable), dates as ISO dates ("??" when
// unknown), other cells with their prefix and suffix.
QString GridCellAsText(const TGrid_data_rec& d, int32_t decimals = -1);

// A grid column as the exports see it.
struct TGridHeadingRec {
    QString title;
    int32_t kind = 0; // kinds 0, 4 and 6 hold text (left-aligned); others numbers
    int32_t colour = -1; // the column's own text colour, -1 for the style's
    int32_t backColour = -1; // the column's own background, -1 for the style's
    int32_t decimals = 0; // decimals a number column shows
    int32_t width = 64; // pixels
    bool visible = true;
    bool numeric = false; // the column holds numbers (column totals apply)
};

// Spreadsheet limits of one row's positions and dates on the second sheet.
inline constexpr int32_t kMaxExcelPositions = 16382;
inline constexpr int32_t kMaxExcelDates = kv::kXlsxMaxColumns - 3;

// An entry whose column 1 is a word with a prefix and a suffix (word-list and
// key-word entries): the affixes are read and set through the fields the
// entry names; other columns have none.
class TKVAffixedWordEntry : public TKVBaseListObject {
public:
    using TKVBaseListObject::TKVBaseListObject;
    QString MainWordPrefix() const override { return affix(false); }
    QString MainWordSuffix() const override { return affix(true); }
    QString GetAPrefixAsString(int column) const override { return column == 1 ? affix(false) : QString(); }
    QString GetASuffixAsString(int column) const override { return column == 1 ? affix(true) : QString(); }
    void SetAPrefixAsString(int column, const QString& prefix) override { setAffix(column, false, prefix); }
    void SetASuffixAsString(int column, const QString& suffix) override { setAffix(column, true, suffix); }

protected:
    // The entry's prefix (false) or suffix (true), and setting it.
    virtual const QString& Affix(bool suffix) const = 0;
    virtual void SetAffix(bool suffix, const QString& s) = 0;

private:
    QString affix(bool suffix) const { return Affix(suffix); }
    void setAffix(int column, bool suffix, const QString& s)
    {
        if (column == 1)
            SetAffix(suffix, s.isNull() ? QStringLiteral("") : s);
    }
};

class TKVBaseLemmaMatchCapableList : public TKVBaseDataClass {
public:
    TKVBaseLemmaMatchCapableList(TKVBaseHolder* APatrao, TEntryFactory TheEntriesClass, int32_t ASignature,
        uint8_t AlistType, int32_t AbaseGridKind);
    ~TKVBaseLemmaMatchCapableList() override;

    // ---- Overridden operations ----
    bool ShowPercent(int32_t percent) override;
    void ShowShortMessage(const QString& text) override;
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;

    // ---- New operations, in slot order ----
    // Stop-list callback: deletes the entry that is the word and counts it.
    virtual void RemoveAStopWord(
        const QString& word, int caseRule, int32_t total, int32_t current, bool split, bool isUnicode);
    // Joins entries under their lemma heads from the loaded lemma list.
    virtual void CheckLemmas(bool adjusting_frequencies_and_zapping);
    virtual QStringList DetailsOfCurrentSettings() const;
    virtual int32_t FilesStillExisting(bool checkUNC_files);
    virtual QStringList LemmaListFromThisList() const;
    // Indices of the entries whose text in Column holds one of the search words,
    // found by the runtime's word search (search_engine.h): the suite's search
    // syntax, "/"-separated alternatives, whole words, case ignored, tags skipped.
    virtual std::vector<int32_t> ItemsWhichMatch(
        const QStringList& sw, uint32_t fLCID, int Column, bool including_deleted);
    virtual std::vector<int32_t> ItemsWhichMatchBreakdown(const QStringList& sw, uint32_t fLCID,
        int MainColumn, int BreakdownColumn, const QString& BreakdownMustMatch);
    virtual int32_t ModifySourceTexts(int how, QChar SW_char, const QString& initials, bool dated);
    // Moves another list's entries into this one (false when they may not merge).
    virtual bool MergeWith(TKVBaseLemmaMatchCapableList* Another);

    // The word order of entries whose column 1 is a word with affixes (word,
    // prefix, suffix of each): the word, then the prefix, then the suffix (the
    // suffix before the prefix for a typed search), in the list's locale order.
    int CompareAffixedWords(const QString& w1, const QString& p1, const QString& s1, const QString& w2,
        const QString& p2, const QString& s2) const;

    // ---- Passes ----
    // The match pass for a menu item; answers the number of entries affected.
    int32_t CheckMatches(int menuTag);
    void CheckStops();
    TNumberAndTotalRec RemoveDuplicates(const TPercentProc& AProgress = {});
    // Whether any space-separated word of text is in the loaded stop list.
    bool AnyWordInStopList(const QString& text) const;

    // A number column's heading for the number display.
    static QString HeadingForNumberType(const QString& heading, TNumberDisplay display);

    // ---- Exports of cells and zudoverance lines ----
    // The cells of a grid row: row 0 the headings, row r the entry at r - 1
    // (DrawgridDataRec); one cell per grid heading, hidden under a hidden heading.
    std::vector<TGrid_data_rec> EntryDetailsAsGridDataRecs(int32_t row) const;
    // Defines the spreadsheet formats of an export into book: the two-decimals
    // and header formats, and one format per exported column (all headings when
    // columns is empty); sets the column widths when ExportColumnWidths is set.
    // Forgets which second-sheet headers were written.
    void DefineExcelFormats(kv::XlsxWorkbook& book, const std::vector<int>& columns = {});
    // The previous position moved to row ARow + 1, its column wrapped onto
    // further sheets.
    ThisCellRec ExcelFileCell(int32_t ARow, const ThisCellRec& previous) const;
    // Writes one cell at (row + 1, column + 1) of the cell position's sheet of
    // the book given to DefineExcelFormats; positions and timeline cells also
    // write their data on the second sheet.
    void DoExportaCellToExcel(
        const ThisCellRec& cell, const TGrid_data_rec& data, int32_t ADataRow, int ATrueColumn);
    void DoExportaCellToRTF(
        const TGrid_data_rec& data, int32_t ADataRow, int ATrueColumn, kv::RtfDocument& RTFEdit);
    // The cell as one TAB-separated field: a TAB or line break in it becomes a blank.
    QString DoExportaCellToTXT(const TGrid_data_rec& data, int32_t ADataRow, int ATrueColumn) const;
    // <Name>"escaped text"</Name> with the element named after the cell's column.
    QString DoExportaCellToXML(const TGrid_data_rec& data, int32_t ADataRow, int ATrueColumn) const;
    TThreeSectionsOFConcLine ConcLinein3Sections(const TGrid_data_rec& dr) const;
    void ExportConcLineToExcel(const TGrid_data_rec& dr, const ThisCellRec& cell);
    void ExportConcLineToRTF(const TGrid_data_rec& dr, kv::RtfDocument& RTFEdit);
    QString ExportedConcLineToTXT(const TGrid_data_rec& dr) const;
    // Characters of a zudoverance line to export: the hub's characters-for-text-only
    // count, or source_len when that is 0 and the line is not for the status bar.
    int32_t ConcCharactersToExport(bool DataIsForStatusbar, int32_t source_len) const;
    // An XML element name from a name and a number: A-Z, a-z, "_" and the letters
    // 192-214, 216-246, 248-767, 880-893, 895-8191 stay, "#" becomes "num", "%"
    // "percent", anything else "_"; a positive number is appended.
    static QString XMLElementName(const QString& name, int32_t number);
    // The word counts of the timeline's dates (TimeLineDataDateHeaders), in the
    // same order; empty here.
    virtual std::vector<int32_t> TimeLineDateWordCounts() const;
    // Rows of column totals shown above the entries (1-based p), their labels and
    // each column's total; none here.
    virtual int32_t ColumnTotalRowCount() const;
    virtual QString ColumnTotalLabel(int32_t p) const;
    virtual double ColumnTotal(int32_t p, int column) const;

    // The lowest and highest frequency of the entries (lists that keep them
    // widen them on adding and reading).
    int32_t fLowestFreq = INT32_MAX;
    int32_t fHighestFreq = 0;
    void NoteFrequency(int32_t freq);
    // Appends entries made by NewEntry() for this list, in their order, as Add
    // would one by one; lowestFreq and highestFreq: the range of their
    // frequencies (the entries are not read).
    void AddMadeEntries(
        std::vector<std::unique_ptr<TKVBaseListObject>>&& entries, int32_t lowestFreq, int32_t highestFreq);
    // The width and code page the list's words are stored in: the holder's.
    kv::TextWidth ListTextWidth() const;
    int TextCodePage() const;
    // One of an entry's stored strings in the list's width and code page (UTF-16
    // and 1252 for an entry without a list); a string read back is never null.
    static bool ReadListString(const TKVBaseLemmaMatchCapableList* list, kv::StreamReader& r, QString& s);
    static bool WriteListString(const TKVBaseLemmaMatchCapableList* list, kv::StreamWriter& w, const QString& s);

    // ---- Fields ----
    std::vector<int32_t> items_matched;
    TMatchListSettings fmatch_settings {};
    int32_t fmatch_words_found = 0;
    TStringlistWithIntegerList TempLemmaAddList;
    bool typed_search = false;
    double base_compare_textDate = 0.0;
    std::vector<int32_t> excel_column_formats;
    int32_t excel_standard_2DecPLaces_format = 0;
    int32_t excel_header_format = 0;
    int32_t excel_header_int_format = 0;
    QString excel_header_format_str = QStringLiteral("excelheader");
    int32_t ExcelHeaderRows = 0;
    int32_t grid_number = 0;
    int32_t parse_compute_sort_column = 0;
    int32_t current_entry_loading = -1;
    int32_t current_entry_saving = -1;
    int32_t stoplist_types = 0;
    int32_t stoplist_tokens = 0;
    TStatsWordLengths stoplist_wordlengths;
    // Export state.
    std::vector<TGridHeadingRec> GridHeadings;
    bool ExportColumnWidths = false; // exported columns get their headings' widths
    TWordHandlingColours export_colours; // taken from the style as each export starts
    int32_t export_decimals = -1; // decimals of numbers as text; -1: the cell's display kind
    bool exported_to_text = false; // set by the text export, and left set
    kv::XlsxWorkbook* ExcelBook = nullptr; // the book of the current spreadsheet export
    bool excel_positions_header_written = false;
    bool excel_timeline_header_written = false;

protected:
    // The entry and the pivot of a sort level as the list's own entry class;
    // both null when the level has no pivot or either is of another class.
    template <class E>
    std::pair<const E*, const E*> EntryAndBase(const TKVBaseListObject& entry, int level) const
    {
        if (level < 0 || level > 2 || !base_[level])
            return { nullptr, nullptr };
        const auto* a = dynamic_cast<const E*>(&entry);
        const auto* b = dynamic_cast<const E*>(base_[level]);
        if (!a || !b)
            return { nullptr, nullptr };
        return { a, b };
    }

    // Reading the n stored entries: a list may read a leading run of them in
    // bulk (all at once, or on several threads) and answer how many it read
    // and added, 0 to leave them all to the entry-by-entry reading, or -1 on
    // damaged data (the reader failed). The rest are read one by one.
    virtual int32_t ReadEntriesInBulk(kv::StreamReader& r, int32_t n);

private:
    void actOnMatch(int32_t index, uint8_t action);
    void matchListWord(const QString& word, int caseRule, int32_t total, int32_t current, bool split);
    bool readEntries(kv::StreamReader& r, bool writtenSorted);
    bool writeEntries(kv::StreamWriter& w);
};

namespace kv {

// The exports of a whole list as its grid shows it, for the holder's
// SaveListAsTXT, SaveListAsXML, SaveListAsRTF and SaveListAsExcel: rows 0 (the
// headings) to TotalRowCount, the rows and columns the holder's export
// selection chooses (every one when holder is null), visible cells only. Each
// answers false when nothing was written or the file could not be written.
//
// Text: one line per chosen row, cells joined by TAB (an empty cell keeps its
// TAB), UTF-16 little-endian with a byte-order mark, lines ending in CR LF.
bool ExportListAsTXT(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname);
// XML, UTF-8 with a byte-order mark: the root and list-kind elements, one
// RowN element per row holding one element per cell.
bool ExportListAsXML(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname);
// Rich text built in RTFEdit: the caption, the list kind and the opened file,
// then one line per row.
bool ExportListAsRTF(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname,
    RtfDocument& RTFEdit, const QString& openedFilename);
// A workbook: the title, column totals, the heading row and the rows; dispersion
// positions and timelines on a second sheet.
bool ExportListAsExcel(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, const QString& fname,
    const QString& openedFilename);

// A new workbook with the list's formats defined and sheet 1 named after the
// list kind.
bool StartListWorkbook(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, XlsxWorkbook& book);
// Writes the list into a workbook started by StartListWorkbook.
void WriteListToWorkbook(TKVBaseLemmaMatchCapableList& aList, TKVBaseHolder* holder, XlsxWorkbook& book,
    const QString& openedFilename);

} // namespace kv

// The entries' list kinds whose streams come back in stored order even when not
// written sorted: the key-words database and statistics.
bool ListKindKeepsStoredOrder(uint8_t listKind);
