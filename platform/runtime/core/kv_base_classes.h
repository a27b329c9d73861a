#pragma once
// The runtime's base classes of every result list: a list (TKVBaseDataClass)
// owns its entries (TKVBaseListObject), sorts them by up to three levels, joins
// entries under a head entry (lemmas), deletes and matches them with an undo
// list, and stores its own block and sort state; a whole-result holder
// (TKVBaseHolder) keeps the language, the text width, the export selection and
// the lists it owns.
//
// Stored blocks (little-endian):
//   list block  32 bytes, TStoredListInfo (below), written by SaveToStream;
//   sort block 104 bytes, TSortStateRec (below), written by the list stream of
//               the corpus lists.
//   private data of an entry: Int32 version (1), UInt32 marks (bit 0 deleted,
//               bit 1 matched, bit 2 joined under another entry), then the
//               entry's set (category) text as an AString.
#include "kv_stream.h"
#include "yield_process.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKVBaseHolder;
class TKVBaseDataClass;
class TKVBaseListObject;

// What a grid cell holds, for the exports.
enum TGridDataKind : uint8_t {
    gdk_text = 0,
    gdk_number = 1,
    gdk_date = 2, // value: the Julian date, 0 when unknown
    gdk_positions = 3, // text: the file name; series: a dispersion plot's hit positions
    gdk_timeline = 4, // text: the search word; series: the hits per date
};

// The column kind of a text cell that holds a zudoverance line.
inline constexpr int32_t kConcLineColumnKind = 6;

// How a number column or cell shows its numbers.
enum TNumberDisplay : uint8_t {
    nd_raw = 0, // plain counts
    nd_percent = 1, // percentages
    nd_per_thousand = 2, // per 1,000 words
    nd_per_million = 3, // per 1,000,000 words
};

// One cell of a list as a grid shows it.
struct TGrid_data_rec {
    QString text;
    double value = 0.0;
    bool isNumber = false; // a number cell, whatever dataKind says
    bool visible = true;
    uint8_t dataKind = gdk_text;
    uint8_t numberDisplay = 0; // 0 an integer, 1..5 that many decimals
    uint8_t shareDisplay = nd_raw; // a share of a total: nd_percent or nd_per_million
    QString shareBasis; // a share: what its total counts ("tokens", "text files")
    int32_t columnKind = 0; // kConcLineColumnKind: text is a zudoverance line
    int32_t concStart = 0; // a zudoverance line: where its left context starts (below 2: centred)
    int32_t concHitPos = -1; // a zudoverance line: the search word's index in text (-1: none)
    int32_t concHitLength = 0; // a zudoverance line: the search word's length
    QString prefix; // shown before the text
    QString suffix; // shown after the text
    QString columnName; // the cell's column: its heading and number
    int32_t columnNumber = 0;
    std::vector<int32_t> series; // positions or hits per date
    // A plot cell: the context text of each position, in the order of series;
    // empty when the plot kept no contexts.
    std::vector<QString> seriesContexts;
    // A plot cell: the words of its row's text (the largest text's for an
    // overall row), of the largest text and of all texts with hits.
    int32_t plotWords = 0;
    int32_t plotLargestWords = 0;
    int32_t plotAllWords = 0;
    int32_t colour = -1; // the cell's own text colour (0xRRGGBB), -1 for the style's
    bool emphasised = false; // the cell stands out in its row (a collocate's most frequent position)
};

// part as a share of total: per 100, or per 1,000,000 when perMillion (the
// hub's GetDisplayWordsPerMillion) is not 0. The caller makes sure total is
// above 0.
double AsPercentOrPPMOfTotal(double part, double total, int32_t perMillion);

// Marks cell as a number cell that holds a share (AsPercentOrPPMOfTotal) with
// the same perMillion: two decimals, its display kind (nd_percent or
// nd_per_million) and the name of what its total counts.
void MarkAsShareCell(TGrid_data_rec& cell, int32_t perMillion, const QString& basis);

// The text colour (0xRRGGBB) of a percentage cell: from a cool blue at 0 (and
// below) through to a deep red at 100 (and above), in steps of whole percents.
int32_t GetAPercentageColour(int32_t percent);

// One datum of a word cloud: a word and its weight.
struct TCloudDatum {
    QString word;
    double value = 0.0;
    int32_t row = 0; // the 1-based row it came from; 0 for none
};

// Index of a first finding and a count (duplicate removal: the first entry that
// had a duplicate, -1 when none, and the number of entries marked deleted).
struct TNumberAndTotalRec {
    int32_t number = -1;
    int32_t total = 0;
};

// Counts of tokens by word length: [n] for words of n letters (1..50), [0] for
// longer words (204 bytes, as stored with the statistics).
struct TStatsWordLengths {
    int32_t counts[51] = {};
};
static_assert(sizeof(TStatsWordLengths) == 204);

// A percentage callback (0..100); answers false to ask the caller to stop.
using TPercentProc = std::function<bool(int32_t percent)>;

#pragma pack(push, 1)
// The list's stored-information record (32 bytes).
struct TStoredListInfo {
    int32_t version = 0; // 0: the list's layout version
    int32_t notCounted = 0; // 4: entries included in entryCount but not stored as entries
    int32_t listKind = 0; // 8: the list kind
    int32_t entryCount = 0; // 12: entries stored (plus notCounted)
    int32_t signature = 0; // 16: signature of the tool that wrote the list
    int32_t gridKind = 0; // 20: grid alternative of the list
    int32_t spare[2] = {}; // 24
};
static_assert(sizeof(TStoredListInfo) == 32);
static_assert(offsetof(TStoredListInfo, notCounted) == 4);
static_assert(offsetof(TStoredListInfo, entryCount) == 12);

// The list's sort state (104 bytes), stored as it lies.
struct TSortStateRec {
    uint8_t kinds[3] = {}; // 0: sort kind of each level (the list's own kinds)
    uint8_t levels = 1; // 3: levels in use, 1..3
    uint8_t ascending[3] = { 1, 1, 1 }; // 4: 1 when the level ascends
    uint8_t typedSearch = 0; // 7: set while a typed search is in force
    int32_t sortColumn = 0; // 8: grid column of the last sort
    int32_t version = 1; // 12: version of this block (0 in old files)
    uint8_t affixIgnores = 0; // 16: how affixes take part in word sorts
    uint8_t writtenSorted = 0; // 17: 1 when the entries were stored in sorted order
    uint8_t wordColumnChoice = 0; // 18: 1 when the word column sorts words from their end
    uint8_t spare19 = 0; // 19
    uint32_t sortLcid = 0; // 20: language of the last sort
    uint8_t reserved[80] = {}; // 24
};
#pragma pack(pop)
static_assert(sizeof(TSortStateRec) == 104);
static_assert(offsetof(TSortStateRec, version) == 12);
static_assert(offsetof(TSortStateRec, writtenSorted) == 17);

inline constexpr int32_t kSortStateVersion = 1;
inline constexpr int32_t kBaseListInfoVersion = 1;

// Case rules of word look-ups: 0 the case must match, 1 case is ignored.
inline constexpr int kCaseMustMatch = 0;
inline constexpr int kCaseIgnored = 1;

// Undo actions of the list's undo list.
enum TUndoAction : int {
    uaDelete = 1, // entries marked deleted or revived
    uaMatch = 2, // entries changed by a match pass
    uaZap = 3, // deleted entries removed for good
};

// Keeps a list's stored-information record and where it was written, so that
// the entry count can be rewritten in place once the entries are out.
class TStoredListInfoHolder {
public:
    TStoredListInfo rec;

    bool SaveToStream(kv::StreamWriter& w);
    bool ReadFromStream(kv::StreamReader& r);
    // Rewrites the record where SaveToStream put it; false when it was not written
    // through this writer's data.
    bool ResaveEntries(kv::StreamWriter& w);
    qint64 RecordPosition() const { return recordPos_; }

private:
    qint64 recordPos_ = -1;
};

// An entry's private object: its marks, its set text and the entries joined
// under it (owned).
class TKVPrivateObject {
public:
    enum : uint32_t { pmDeleted = 1, pmMatched = 2, pmJoinedElsewhere = 4 };
    uint32_t marks = 0;
    QString setText;
    std::vector<std::unique_ptr<TKVBaseListObject>> joined;
};

class TKVBaseListObject {
public:
    explicit TKVBaseListObject(TKVBaseDataClass* owner = nullptr);
    virtual ~TKVBaseListObject();
    TKVBaseListObject(const TKVBaseListObject&) = delete;
    TKVBaseListObject& operator=(const TKVBaseListObject&) = delete;

    // Virtual operations, in slot order.
    virtual void ZeroTheDataRec() { }
    virtual void ConvertEntryToUnicode() { }
    // Default: the same main word, code unit for code unit.
    virtual bool IsDuplicateOf(const TKVBaseListObject& other) const;
    virtual int32_t FrequencyNum() const { return 0; }
    virtual float GetAValueAsSingle(int column) const;
    virtual float GetDispersion() const { return 0.0f; }
    // The total frequency of the entries joined under this one.
    virtual int32_t JoinedWordDatum() const;
    virtual QString MainWordOnly() const { return GetAWordAsString(ThisListsMainWordColumn()); }
    virtual QString MainWordPrefix() const { return GetAPrefixAsString(ThisListsMainWordColumn()); }
    virtual QString MainWordSuffix() const { return GetASuffixAsString(ThisListsMainWordColumn()); }
    virtual QString GetAWordAsString(int column) const;
    virtual QString GetAWordPlusAffixesAsString(int column) const;
    virtual void SetAWordAsString(int column, const QString& word);
    virtual QString GetAPrefixAsString(int column) const;
    virtual void SetAPrefixAsString(int column, const QString& prefix);
    virtual QString GetASuffixAsString(int column) const;
    virtual void SetASuffixAsString(int column, const QString& suffix);
    // The entry's own record. Default: no data.
    virtual bool ReadFromStream(kv::StreamReader& r);
    virtual bool SaveToStream(kv::StreamWriter& w) const;
    virtual int ThisListsZudoveranceMidpoint() const { return 0; }
    virtual QString MainWordAsPointer() const { return MainWordOnly(); }
    virtual int ThisListsMainWordColumn() const;
    virtual int32_t MainNTexts() const { return 0; }
    virtual int32_t MainWordFrequency() const { return FrequencyNum(); }
    virtual int32_t MainWordLength() const { return int32_t(MainWordOnly().length()); }

    // The list the entry belongs to (null for a joined entry's own copy of it).
    TKVBaseDataClass* Owner() const
    {
        return (link_ & kLinkPrivate) ? privateAndOwner()->owner : reinterpret_cast<TKVBaseDataClass*>(link_ & ~kLinkBits);
    }
    void SetOwner(TKVBaseDataClass* owner);

    // Marks, kept in the private object (made on the first mark set).
    bool GetDeleted() const { return hasMark(TKVPrivateObject::pmDeleted); }
    void SetDeleted(bool value) { setMark(TKVPrivateObject::pmDeleted, value); }
    bool GetMatched() const { return hasMark(TKVPrivateObject::pmMatched); }
    void SetMatched(bool value) { setMark(TKVPrivateObject::pmMatched, value); }
    bool GetJoinedElsewhere() const { return hasMark(TKVPrivateObject::pmJoinedElsewhere); }
    void SetJoinedElsewhere(bool value) { setMark(TKVPrivateObject::pmJoinedElsewhere, value); }
    QString GetSetText() const { return PrivateObjExists() ? privateAndOwner()->setText : QString(); }
    void SetSetText(const QString& text);
    // Entries that are not written when the list is stored (not kept in the private object).
    bool GetNotForSaving() const { return (link_ & kLinkNotForSaving) != 0; }
    void SetNotForSaving(bool value) { link_ = value ? link_ | kLinkNotForSaving : link_ & ~kLinkNotForSaving; }

    bool PrivateObjExists() const { return (link_ & kLinkPrivate) != 0; }
    TKVPrivateObject& EnsurePrivateObjExists();
    void FreePrivateObj();
    // The private object's data (the joined entries are stored by the list stream).
    bool SavePrivateToStream(
        const TKVBaseDataClass* list, kv::StreamWriter& w, const TStoredListInfo& info) const;
    bool ReadPrivateFromStream(
        const TKVBaseDataClass* list, kv::StreamReader& r, const TStoredListInfo& info);

    bool GetHasJoined() const { return PrivateObjExists() && !privateAndOwner()->joined.empty(); }
    // The entries joined under this one, in the order they were joined.
    const std::vector<std::unique_ptr<TKVBaseListObject>>& GetJoinListAndDetails() const;
    void AddPrivateJoinInstance(std::unique_ptr<TKVBaseListObject> joined);
    // Drops the joined entries and answers them.
    std::vector<std::unique_ptr<TKVBaseListObject>> TakeJoined();

private:
    // The private object of an entry that has one, with the entry's owner.
    struct PrivateAndOwner : TKVPrivateObject {
        TKVBaseDataClass* owner = nullptr;
    };
    PrivateAndOwner* privateAndOwner() const { return reinterpret_cast<PrivateAndOwner*>(link_ & ~kLinkBits); }
    bool hasMark(uint32_t m) const { return PrivateObjExists() && (privateAndOwner()->marks & m) != 0; }
    void setMark(uint32_t m, bool value);

    // One word for the owner, the private object and the not-for-saving flag,
    // as a list holds millions of entries: the owner, or once the entry has a
    // private object (few have) that object, which keeps the owner then; the
    // flag and which of the two it is in the low bits (both are aligned).
    static constexpr uintptr_t kLinkPrivate = 1;
    static constexpr uintptr_t kLinkNotForSaving = 2;
    static constexpr uintptr_t kLinkBits = kLinkPrivate | kLinkNotForSaving;
    uintptr_t link_ = 0;
};

// Makes a new entry of the list's entry class for the list.
using TEntryFactory = std::function<std::unique_ptr<TKVBaseListObject>(TKVBaseDataClass* list)>;

class TKVBaseDataClass {
public:
    TKVBaseDataClass(TKVBaseHolder* holder, TEntryFactory entryClass, int32_t gridKind, uint8_t listKind,
        int32_t signature);
    virtual ~TKVBaseDataClass();
    TKVBaseDataClass(const TKVBaseDataClass&) = delete;
    TKVBaseDataClass& operator=(const TKVBaseDataClass&) = delete;

    // ---- Virtual operations, in slot order (1..66) ----
    virtual void Grow();
    // Adds an entry of the entry class whose main word is word; answers its index.
    virtual int32_t AddABlankEntryWithMainWord(const QString& word);
    // Sets the stored entry count to the number of entries.
    virtual void AdjustEntryCount();
    // Adds the entry's tokens to the count of its word length.
    virtual void AdjustStopListWordLengths(const TKVBaseListObject& entry, TStatsWordLengths& lengths);
    virtual bool CanDeleteRandomly(int32_t index) const;
    virtual void CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const;
    virtual int CompareDispersions(const TKVBaseListObject& a, const TKVBaseListObject& b) const;
    // Compares the main words read from their ends.
    virtual int CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const;
    virtual int CompareWordsByLength(const TKVBaseListObject& a, const TKVBaseListObject& b) const;
    virtual void DoAnyFreqSorting() { }
    virtual int32_t GetAFileStatus(int32_t index) const;
    virtual void SetAFileStatus(int32_t index, int32_t status);
    // Rows shown above the entries (an overall row); 0 here.
    virtual int32_t OverallCount() const { return 0; }
    virtual bool ShowPercent(int32_t percent);
    virtual void ShowShortMessage(const QString& text);
    // Takes the entry; answers its index.
    virtual int32_t Add(std::unique_ptr<TKVBaseListObject> entry);
    // Appends the words of the entries joined under row's entry.
    virtual void AddJoinedWordDataToStringlist(int32_t row, QStringList& list) const;
    virtual QString ALineAsTextOnly(const QString& text) const { return text; }
    virtual bool BasedOnOneTextFile() const { return false; }
    virtual bool CanEdit(int column) const;
    virtual void ChangeListType(uint8_t listKind) { listKind_ = listKind; }
    virtual bool CloudDataNeedsSorting() const { return false; }
    virtual bool ColumnCanSelectForStatusbar(int column) const;
    virtual void ComputeColumnTotals(int column);
    virtual int32_t ConvertedForFrequency(int32_t row, int gridAlternative) const;
    virtual void ConvertEntriesToUnicode();
    virtual int32_t Cumulative_distinguisher() const { return 0; }
    virtual bool DataHasAssociatedIndexData() const { return false; }
    virtual void DoPostJoinOrUnjoiningOperation() { }
    // Column 0 the row number + 1, other columns the entry's word in that column.
    virtual TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const;
    // Sets the sort levels for the alphabetical ascending order (kind 0 ascending).
    virtual void EnsureAlphabeticalAscendingSort();
    virtual int32_t DoAFilenameSearchAndReplace(
        const QString& search, const QString& replace, bool withinPathOnly);
    // Sorts rows start..finish by the sort levels; ATrueCol is recorded as the sort column.
    virtual bool DoASort(int ATrueCol, int32_t start, int32_t finish);
    // True when another's entries may be merged into this list: another list, same kind.
    virtual bool DonePreMergeChecks(const TKVBaseDataClass& other) const;
    virtual QString EntryDetailsAsString(int32_t row) const;
    // The first entry from fromRow on whose main word holds word: at its start when
    // atStart, at its end when atEnd; with isNumber a leading "#" in word stands for
    // a run of digits. -1 when none.
    virtual int32_t Find_PosWord(
        const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber, int32_t fromRow) const;
    // The entry whose main word is word (case must match), -1 when none.
    virtual int32_t Find_Word(const QString& word) const;
    // The same under a case rule, searching from fromRow on.
    virtual int32_t Find_Word(const QString& word, int caseRule, int32_t fromRow) const;
    // The same within rows fromRow..toRow.
    virtual int32_t Find_Word(const QString& word, int caseRule, int32_t fromRow, int32_t toRow) const;
    virtual TCloudDatum GetOneCloudDatum(int32_t index) const;
    virtual TCloudDatum GetNextCloudDatum();
    virtual QString GetStatusbarDataAsString(int column, int32_t row) const;
    virtual void SortAndTagList() { }
    // The sort kind a click on a grid column asks for at a level; 0 here.
    virtual int HeaderColumnToSortNeeded(int level, int column) const;
    virtual bool IsEmptyDataColumn(int column) const;
    // One entry per non-empty line, the line as its main word; answers the number added.
    virtual int32_t ImportDataFromStringList(const QStringList& lines);
    virtual double NumericalData(int column, int32_t row) const;
    virtual int PredefinedSetColumnNumber() const { return -1; }
    virtual void RecomputeTokens() { }
    virtual int LemmaWordColumn() const { return -1; }
    virtual int MainWordColumn() const { return 1; }
    // The list block (TStoredListInfo).
    virtual bool ReadFromStream(kv::StreamReader& r);
    // Frees the entry at index and closes the gap.
    virtual bool Remove(int32_t index);
    virtual QStringList SearchWordsAsStringlist() const { return {}; }
    virtual void Set1Sort(int level, int kind);
    virtual bool SaveToStream(kv::StreamWriter& w);
    // Loads the pivot of a sort level from entry; CompareWithBase compares against it.
    virtual void SetBase(const TKVBaseListObject& entry, int level);
    virtual void SetSecondSortAsWordSort();
    virtual void Set3Sorts(int kind0, int kind1, int kind2);
    virtual void SortOnCategory(bool onCategory, int column);
    // The alphabetical ascending order over the whole list.
    virtual void SortAlphabeticallyAscending();
    // Level 0 by kind 0 ascending, one level; clearing also forgets the sort column
    // and typed-search state. The block version stays.
    virtual void SetSortSettingsToDefault(bool clearing);
    virtual QStringList SelectedStatsFilenames(int32_t index) const;
    // Undoes the joins under the entry at index: its joined copies go, and the
    // entries they came from are shown again.
    virtual void TellLemmasNoLongerJoined(int32_t index);
    virtual void TimeLineDataDateHeaders(QStringList& headers) const;
    virtual void TopRowDataRec(int column, TGrid_data_rec& cell) const;

    // The comparison behind every sort: entry against the level's pivot (SetBase),
    // negative when entry comes first in ascending order. Kinds here: 0 main word
    // (locale order, identical words only equal), 1 frequency, 2 word reversed,
    // 3 word length; other kinds compare equal.
    virtual int CompareWithBase(const TKVBaseListObject& entry, int level) const;

    // ---- Entries ----
    int32_t Count() const { return int32_t(items_.size()); }
    TKVBaseListObject* Items(int32_t index) const;
    // A new entry of the list's entry class, owned by the caller until added.
    std::unique_ptr<TKVBaseListObject> NewEntry();
    // Replaces the entry at index (the old one is freed).
    bool Put(int32_t index, std::unique_ptr<TKVBaseListObject> entry);
    // Takes the entry out of its slot, leaving the slot empty (Pack closes it).
    std::unique_ptr<TKVBaseListObject> Extract(int32_t index);
    // Closes the empty slots.
    void Pack();
    void Clear();
    // Rows of the grid below its heading row: the entries and the overall rows.
    int32_t TotalRowCount() const { return Count() + OverallCount(); }

    // ---- Joining, deleting, matching ----
    // Joins the entry at variant under the entry at head: the head gets a copy of
    // the variant (with whatever was joined under it), the variant is marked
    // deleted and joined elsewhere. Counts a join. False for bad or equal indices.
    bool Join(int32_t head, int32_t variant, bool undoable);
    int32_t JoinsMade() const { return joinsMade_; }
    void SetJoinsMade(int32_t n) { joinsMade_ = n; }
    // Marks the entry deleted (deleting) or revives it.
    bool DeleteOne(int32_t index, bool deleting);
    // Sets or clears the matched mark of the entries at the indices.
    void MatchARange(const std::vector<int32_t>& indices, bool undoable, bool matching);
    // Marks the entries at the indices deleted or revives them.
    void DeleteARange(const std::vector<int32_t>& indices, bool undoable, bool deleting);
    void UnmatchAll();
    // Records that the entries at the indices were changed by the action.
    void AddItemsToUndoList(const std::vector<int32_t>& indices, int action);
    // Removes every entry marked deleted; answers how many went. When undoable the
    // removed entries are kept on the undo list.
    int32_t Zap(bool undoable);
    // Undoes the last undo-list step: delete and match steps flip the marks of
    // their entries back; a zap puts its entries back where they were.
    bool UndoLast();
    int32_t UndoCount() const { return int32_t(undo_.size()); }

    // ---- Look-ups and sorting ----
    int32_t Find_WordStr(const QString& word, int caseRule) const;
    int32_t Find_PosWordStr(
        const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber, int32_t fromRow) const;
    void DoAlphabeticalAscendingSort();
    void ToggleMainSortAscends() { sortState.ascending[0] = sortState.ascending[0] ? 0 : 1; }
    bool MainSortAscends() const { return sortState.ascending[0] != 0; }
    // True while the entries are known to lie in main-word order (look-ups are then binary).
    bool InWordOrder() const { return inWordOrder_; }

    void SetListBusy(bool busy, int action = 0);
    bool ListBusy() const { return busy_; }
    int BusyAction() const { return busyAction_; }

    // ---- Properties ----
    TKVBaseHolder* Holder() const { return holder_; }
    // Gives the list to another holder (a caller that takes a list over).
    void SetHolder(TKVBaseHolder* holder) { holder_ = holder; }
    uint8_t ListType() const { return listKind_; }
    int32_t GridKind() const { return gridKind_; }
    int32_t Signature() const { return signature_; }
    uint32_t LCID() const;

    int32_t version = kBaseListInfoVersion; // the list's layout version, never lowered on save
    TSortStateRec sortState;
    TStoredListInfoHolder info;
    bool fModified = false; // entries changed since the last save or read
    bool fSortModified = false; // sort state changed since the last save or read
    // Asked for the centre of the application window when progress moves there.
    std::function<QPoint()> OnCentreOfMainForm;

protected:
    std::vector<std::unique_ptr<TKVBaseListObject>> items_;
    const TKVBaseListObject* base_[3] = {};
    TEntryFactory entryClass_;

    void entriesChanged();
    // Records a sort by ATrueCol that the caller has made itself, as DoASort does
    // after sorting: the rows stay as they are, and look-ups take them as lying
    // in main-word order when inWordOrder says so (else the order is checked).
    void recordSort(int ATrueCol, bool inWordOrder);

private:
    struct UndoStep {
        int action = 0;
        std::vector<int32_t> indices;
        std::vector<std::pair<int32_t, std::unique_ptr<TKVBaseListObject>>> removed;
    };
    void pushUndo(int action, const std::vector<int32_t>& indices);
    int compareToPivot(const TKVBaseListObject& entry) const;
    void quickSort(int32_t lo, int32_t hi);
    bool checkWordOrder() const;
    int32_t binaryFind(const QString& word, int caseRule) const;

    TKVBaseHolder* holder_ = nullptr;
    int32_t gridKind_ = 0;
    uint8_t listKind_ = 0;
    int32_t signature_ = 0;
    int32_t joinsMade_ = 0;
    bool busy_ = false;
    int busyAction_ = 0;
    bool inWordOrder_ = false;
    int32_t cloudCursor_ = 0;
    std::vector<UndoStep> undo_;
};

// What of a list is exported: all rows or a range, and which grid columns.
struct TExportSelection {
    bool allRows = true;
    int32_t firstRow = 0;
    int32_t lastRow = -1;
    std::vector<int> columns; // empty: every column
};

class TKVBaseHolder {
public:
    explicit TKVBaseHolder(uint32_t lcid = 1033, bool unicode = true);
    virtual ~TKVBaseHolder();
    TKVBaseHolder(const TKVBaseHolder&) = delete;
    TKVBaseHolder& operator=(const TKVBaseHolder&) = delete;

    uint32_t LCID() const { return lcid_; }
    virtual void SetLCID(uint32_t lcid) { lcid_ = lcid; }
    bool GetUnicode() const { return unicode_; }
    virtual void SetUnicode(bool unicode) { unicode_ = unicode; }
    // The language's Windows code page, for words stored as ANSI.
    int CodePage() const;
    // The holder's word comparison at its language: locale order, identical words only equal.
    int CompareWords(const QString& a, const QString& b, bool caseSensitive = true) const;

    // The export selection; CheckExportSettings makes it consistent with the rows
    // of the list (a range outside 0..rows-1 falls back to all rows) and answers
    // whether anything is left to export.
    TExportSelection exportSelection;
    virtual bool CheckExportSettings(int32_t rows);

    // Lists the holder owns. RegisterList takes the list and answers it.
    TKVBaseDataClass* RegisterList(std::unique_ptr<TKVBaseDataClass> list);
    std::unique_ptr<TKVBaseDataClass> UnregisterList(TKVBaseDataClass* list);
    const std::vector<std::unique_ptr<TKVBaseDataClass>>& Lists() const { return lists_; }

    // Whether tags are shown in the holder's lists; cleared when a new result starts.
    bool fTagsShown = false;
    void ClearTagState() { fTagsShown = false; }

protected:
    // Told after a list was registered or before one is unregistered.
    virtual void ListRegistered(TKVBaseDataClass*) { }
    virtual void ListUnregistering(TKVBaseDataClass*) { }

private:
    uint32_t lcid_;
    bool unicode_;
    std::vector<std::unique_ptr<TKVBaseDataClass>> lists_;
};

namespace kv {

// The lists' quicksort of rows lo..hi: setPivot(i) takes row i as the pivot,
// compareToPivot(i) answers -1, 0 or 1 for row i against it, and swap(i, j)
// exchanges two rows. Rows that compare equal end where this order of
// exchanges puts them, whatever holds the rows. The calling thread yields at
// each partition.
template <class SetPivot, class CompareToPivot, class Swap>
void ListQuickSort(int32_t lo, int32_t hi, const SetPivot& setPivot, const CompareToPivot& compareToPivot,
    const Swap& swap)
{
    while (lo < hi) {
        MyYieldProcess();
        setPivot(lo + (hi - lo) / 2);
        int32_t i = lo;
        int32_t j = hi;
        while (i <= j) {
            while (compareToPivot(i) < 0)
                ++i;
            while (compareToPivot(j) > 0)
                --j;
            if (i <= j) {
                swap(i, j);
                ++i;
                --j;
            }
        }
        // The smaller side recursively, the larger one in this loop.
        if (j - lo < hi - i) {
            if (lo < j)
                ListQuickSort(lo, j, setPivot, compareToPivot, swap);
            lo = i;
        } else {
            if (i < hi)
                ListQuickSort(i, hi, setPivot, compareToPivot, swap);
            hi = j;
        }
    }
}

} // namespace kv
