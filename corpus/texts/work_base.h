#pragma once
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
#include "kv_base_classes.h"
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

// How a number column shows its numbers.
enum TNumberDisplay : uint8_t {
    nd_raw = 0, // plain counts
    nd_percent = 1, // percentages
    nd_per_thousand = 2, // per 1,000 words
    nd_per_million = 3, // per 1,000,000 words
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
    // Indices of the entries whose text in Column holds one of the search words
    // ("/"-separated alternatives are separate words; "*" at either end allows
    // any start or end; case is ignored; tags in the text are skipped).
    virtual std::vector<int32_t> ItemsWhichMatch(
        const QStringList& sw, uint32_t fLCID, int Column, bool including_deleted);
    virtual std::vector<int32_t> ItemsWhichMatchBreakdown(const QStringList& sw, uint32_t fLCID,
        int MainColumn, int BreakdownColumn, const QString& BreakdownMustMatch);
    virtual int32_t ModifySourceTexts(int how, QChar SW_char, const QString& initials, bool dated);
    // Moves another list's entries into this one (false when they may not merge).
    virtual bool MergeWith(TKVBaseLemmaMatchCapableList* Another);

    // ---- Passes ----
    // The match pass for a menu item; answers the number of entries affected.
    int32_t CheckMatches(int menuTag);
    void CheckStops();
    TNumberAndTotalRec RemoveDuplicates(const TPercentProc& AProgress = {});
    // Whether any space-separated word of text is in the loaded stop list.
    bool AnyWordInStopList(const QString& text) const;

    // A number column's heading for the number display.
    static QString HeadingForNumberType(const QString& heading, TNumberDisplay display);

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

private:
    void actOnMatch(int32_t index, uint8_t action);
    void matchListWord(const QString& word, int caseRule, int32_t total, int32_t current, bool split);
    bool readEntries(kv::StreamReader& r, bool writtenSorted);
    bool writeEntries(kv::StreamWriter& w);
};

// The entries' list kinds whose streams come back in stored order even when not
// written sorted: the key-words database and statistics.
bool ListKindKeepsStoredOrder(uint8_t listKind);
