/*
 * Builds a detailed-consistency list, which compares several stored word lists word by word, and
 * the companion list of every pair of those lists. MakeDetailedConsistencyList reads each stored
 * list, from a plain file or a zip member, and gathers its words in one ordered map, folding case
 * when the comparison ignores it. It then turns each kept word into an entry holding one frequency
 * per list, and counts for each pair of lists the word types they share. The pairs sit in one
 * packed triangular array that SingleArrayPosForXYValue indexes. FinalUpdate then derives each
 * row's total and the list where the word is relatively most frequent. Streaming writes the number
 * of lists first, because each entry's record length depends on it, and reading sizes everything
 * from that count.
 */
#include "detailed_consistency.h"

#include "wordlist.h"

#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "zip_recognition.h"
#include "kv_format.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "text_statistics.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>

// ---------------------------------------------------------------------------
// Small routines

namespace kv {

// A list made from a single text can put a word in at most one text, so its count is capped at 1.
// For example, 3 becomes 1 and 0 stays 0; lists from many texts keep their count.
int32_t NFilesCorrected(int32_t n_files, bool basedOnOneText)
{
    return basedOnOneText ? std::min<int32_t>(n_files, 1) : n_files;
}

// Maps the unordered pair (i, j) to its slot in a packed upper triangle without the diagonal, and
// gives -1 for i == j or an index outside 0..n-1. For n = 4 the slots are (0,1)=0, (0,2)=1,
// (0,3)=2, (1,2)=3, (1,3)=4, (2,3)=5.
int32_t SingleArrayPosForXYValue(int32_t i, int32_t j, int32_t n)
{
    if (i == j || i < 0 || j < 0 || i >= n || j >= n)
        return -1;
    if (i > j)
        std::swap(i, j);
    // Rows 0..i-1 hold (n-1) + (n-2) + ... + (n-i) pairs.
    const int64_t before = int64_t(i) * (2 * int64_t(n) - i - 1) / 2;
    return int32_t(before + (j - i - 1));
}

// Gives x(x+1)/2, with 0 for x <= 0. MakePairs passes n-1, which yields the n(n-1)/2 slots of
// SingleArrayPosForXYValue; for n = 4, x = 3 gives 6.
int32_t SingleArrayLengthForXInterRelationships(int32_t x)
{
    return x <= 0 ? 0 : int32_t(int64_t(x) * (x + 1) / 2);
}

} // namespace kv

namespace {

// Collapses a 64-bit difference to -1, 0 or 1. The comparers subtract int32 fields in 64 bits, so
// the difference itself cannot overflow.
int sign64(int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Saturates rather than wraps, so a 64-bit sum over INT32_MAX is stored as INT32_MAX.
int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reverses the string one UTF-16 code unit at a time. Reverse-alphabetical sorting uses it so that
// words are ordered by their endings under the collator.
QString reversed(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = s.size(); i > 0; --i)
        r.append(s[i - 1]);
    return r;
}

TGrid_data_rec numberCell(double value, int decimals)
{
    TGrid_data_rec cell;
    cell.value = value;
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    cell.numberDisplay = uint8_t(decimals);
    return cell;
}

// textColumns is a bit mask: bit c set makes column c a text heading (kind 0, not numeric), and a
// clear bit makes it numeric. For example, (1<<1)|(1<<5) makes columns 1 and 5 text.
void addHeadings(std::vector<TGridHeadingRec>& headings, const std::vector<QString>& titles, int textColumns)
{
    for (size_t c = 0; c < titles.size(); ++c) {
        TGridHeadingRec h;
        h.title = titles[c];
        const bool text = (textColumns >> c) & 1;
        h.kind = text ? 0 : 1;
        h.numeric = !text;
        headings.push_back(h);
    }
}

} // namespace

// Maps a grid column to a sort kind: 2..5 map to their own fields, 6 and above map to the
// frequency in a list (callers keep which list, column - 6, separately), and 0, 1 and negative
// columns map to alphabetical.
int IntegerToDCSort(int column)
{
    switch (column) {
    case 2:
        return dc_total;
    case 3:
        return dc_n_files;
    case 4:
        return dc_lemmas;
    case 5:
        return dc_category;
    default:
        return column >= 6 ? dc_freq : dc_alphabetical;
    }
}

// ---------------------------------------------------------------------------
// TDetailedConsistencyEntry

TDetailedConsistencyEntry::TDetailedConsistencyEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// Gives null when the owner is not a detailed-consistency list; the stream routines then fall back
// to the entry's own frequency count and default text settings.
TDetailedConsistencyList* TDetailedConsistencyEntry::dcList() const
{
    return dynamic_cast<TDetailedConsistencyList*>(Owner());
}

// Column 1 is the word and columns 2..4 are fixed numbers; column 6 + k is list k's frequency
// while k is inside freqs, and anything else goes to the base class.
QString TDetailedConsistencyEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return data.w;
    case 2:
        return QString::number(data.fixed.row_total);
    case 3:
        return QString::number(data.fixed.n_files);
    case 4:
        return QString::number(data.fixed.lemma_count);
    case 5:
        return GetSetText();
    default:
        if (column >= 6 && size_t(column - 6) < data.freqs.size())
            return QString::number(data.freqs[size_t(column - 6)]);
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

// Only column 1 (the word) and column 5 (the set text) can be written, and other columns are
// ignored. A null word is stored as an empty string, and the owner is marked modified.
void TDetailedConsistencyEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1) {
        data.w = word.isNull() ? QStringLiteral("") : word;
        if (Owner())
            Owner()->fModified = true;
    } else if (column == 5) {
        SetSetText(word);
    }
}

// Writes the fixed record, then exactly NumberOfLists frequencies as 4-byte values, then the word.
// Frequencies are padded with zeros or cut to that count, so each record's length matches the
// count the list writes ahead of its entries.
bool TDetailedConsistencyEntry::SaveToStream(kv::StreamWriter& w) const
{
    const TDetailedConsistencyList* list = dcList();
    // With no owning list, the entry writes as many frequencies as it holds.
    const size_t n = list ? size_t(list->NumberOfLists()) : data.freqs.size();
    std::vector<int32_t> freqs = data.freqs;
    freqs.resize(n, 0);
    const kv::TextWidth width = list ? list->ListTextWidth() : kv::TextWidth::Utf16;
    const int cp = list ? list->TextCodePage() : 1252;
    return w.writeRecord(data.fixed) && (n == 0 || w.writeBytes(freqs.data(), qint64(n) * 4))
        && kv::WriteUnknownLengthPointer(w, data.w, width, cp);
}

// Mirrors SaveToStream: n comes from the owning list, or 0 without one, so the list must already
// have its number of lists set before entries are read. Any exception thrown while reading becomes
// a false result.
bool TDetailedConsistencyEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        TDetailedConsistencyList* list = dcList();
        const int32_t n = list ? list->NumberOfLists() : 0;
        // The fixed part and the frequencies must be there before anything is sized.
        if (!r.canHold(int64_t(n) + 4, 4)) {
            r.fail();
            return false;
        }
        if (!r.readRecord(data.fixed))
            return false;
        data.freqs.resize(size_t(n));
        if (n > 0 && !r.readBytes(data.freqs.data(), qint64(n) * 4))
            return false;
        // Passes the row total to the list, whose lowest and highest frequencies are reset before
        // a whole-list read.
        if (list)
            list->NoteFrequency(data.fixed.row_total);
        QString word;
        if (!kv::ReadUnknownLengthPointer(r, list ? list->ListTextWidth() : kv::TextWidth::Utf16,
                list ? list->TextCodePage() : 1252, word))
            return false;
        // A null word read back is stored as an empty string, matching SetAWordAsString.
        data.w = word.isNull() ? QStringLiteral("") : word;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// TDetailedConsistencyRelationsEntry

TDetailedConsistencyRelationsEntry::TDetailedConsistencyRelationsEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// Columns 1 and 3 are the two lists' names and 2 and 4 their type counts; column 6 is the Dice
// value shown with three decimals.
QString TDetailedConsistencyRelationsEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return data.file1_name;
    case 2:
        return QString::number(data.fixed.file1_Total);
    case 3:
        return data.file2_name;
    case 4:
        return QString::number(data.fixed.file2_total);
    case 5:
        return QString::number(data.fixed.word_type_matches);
    case 6:
        return QString::number(double(data.fixed.relation), 'f', 3);
    case 7:
        return GetSetText();
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

// A pair's record is its fixed part followed by the two names; ReadFromStream below reads them
// back in the same order.
bool TDetailedConsistencyRelationsEntry::SaveToStream(kv::StreamWriter& w) const
{
    return w.writeRecord(data.fixed) && kv::WriteAString(w, data.file1_name)
        && kv::WriteAString(w, data.file2_name);
}

bool TDetailedConsistencyRelationsEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        return r.readRecord(data.fixed) && kv::ReadAString(r, data.file1_name)
            && kv::ReadAString(r, data.file2_name);
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// TDetailedConsistencyRelationsList

TDetailedConsistencyRelationsList::TDetailedConsistencyRelationsList(
    TKVBaseHolder* APatrao, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
        APatrao,
        [](TKVBaseDataClass* list) { return std::make_unique<TDetailedConsistencyRelationsEntry>(list); },
        signature, uint8_t(kv::lkDetailedConsistency), 0)
{
    version = kDetConsistRelationsVersion;
    SetUpGridHeadings();
}

TDetailedConsistencyRelationsEntry* TDetailedConsistencyRelationsList::Entry(int32_t row) const
{
    return dynamic_cast<TDetailedConsistencyRelationsEntry*>(Items(row));
}

// Rebuilds the pair list as n(n-1)/2 empty entries in slot order, with a negative n treated as 0.
// For example, n = 3 gives 3 pairs and n = 1 gives none. square_n must match n for Pair to find
// the slots.
void TDetailedConsistencyRelationsList::MakePairs(int32_t n)
{
    Clear();
    square_n = std::max<int32_t>(n, 0);
    const int32_t pairs = kv::SingleArrayLengthForXInterRelationships(square_n - 1);
    items_.reserve(size_t(pairs));
    for (int32_t i = 0; i < pairs; ++i)
        Add(std::make_unique<TDetailedConsistencyRelationsEntry>(this));
}

// Looks a pair up by its two list indexes in either order, through the packed position; callers
// check the result for null.
TDetailedConsistencyRelationsEntry* TDetailedConsistencyRelationsList::Pair(int32_t i, int32_t j) const
{
    return Entry(kv::SingleArrayPosForXYValue(i, j, square_n));
}

void TDetailedConsistencyRelationsList::SetUpGridHeadings()
{
    GridHeadings.clear();
    // Mask bits 1, 3 and 7 make the two name columns and the set column text; all the others are
    // numeric.
    addHeadings(GridHeadings,
        { QStringLiteral("N"), QStringLiteral("File"), QStringLiteral("Entries"), QStringLiteral("File"),
            QStringLiteral("Entries"), QStringLiteral("Shared types"), QStringLiteral("Dice"),
            QStringLiteral("Set") },
        (1 << 1) | (1 << 3) | (1 << 7));
    GridHeadings[6].decimals = 3;
}

// Column 0 is the 1-based row number. Text columns and unknown columns give kNotApplicable, as
// does a missing entry.
double TDetailedConsistencyRelationsList::NumericalData(int column, int32_t row) const
{
    const TDetailedConsistencyRelationsEntry* e = Entry(row);
    if (!e)
        return kNotApplicable;
    switch (column) {
    case 0:
        return row + 1;
    case 2:
        return e->data.fixed.file1_Total;
    case 4:
        return e->data.fixed.file2_total;
    case 5:
        return e->data.fixed.word_type_matches;
    case 6:
        return e->data.fixed.relation;
    default:
        return kNotApplicable;
    }
}

TGrid_data_rec TDetailedConsistencyRelationsList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TDetailedConsistencyRelationsEntry* e = Entry(row);
    // The row number is drawn before the entry is checked, so column 0 shows a number even for a
    // missing row.
    if (column == 0)
        return numberCell(row + 1, 0);
    TGrid_data_rec cell;
    if (!e)
        return cell;
    if (column == 1 || column == 3 || column == 7) {
        cell.text = e->GetAWordAsString(column);
        return cell;
    }
    return numberCell(NumericalData(column, row), column == 6 ? 3 : 0);
}

// Columns 0 and 1 (the row number and the first name) both sort by the first list's name.
int TDetailedConsistencyRelationsList::HeaderColumnToSortNeeded(int, int column) const
{
    switch (column) {
    case 2:
        return rs_file1_total;
    case 3:
        return rs_file2;
    case 4:
        return rs_file2_total;
    case 5:
        return rs_matches;
    case 6:
        return rs_relation;
    case 7:
        return rs_set;
    default:
        return rs_file1;
    }
}

// Names and the set text compare through the locale collator, and counts compare through 64-bit
// differences. When EntryAndBase gives no entry, the two rows count as equal.
int TDetailedConsistencyRelationsList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TDetailedConsistencyRelationsEntry>(entry, level);
    if (!a)
        return 0;
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    const TInterFileRelation& x = a->data;
    const TInterFileRelation& y = b->data;
    switch (sortState.kinds[level]) {
    case rs_file1:
        return kv::compareWords(coll, x.file1_name, y.file1_name);
    case rs_file1_total:
        return sign64(int64_t(x.fixed.file1_Total) - y.fixed.file1_Total);
    case rs_file2:
        return kv::compareWords(coll, x.file2_name, y.file2_name);
    case rs_file2_total:
        return sign64(int64_t(x.fixed.file2_total) - y.fixed.file2_total);
    case rs_matches:
        return sign64(int64_t(x.fixed.word_type_matches) - y.fixed.word_type_matches);
    case rs_relation:
        // The float Dice values are compared directly, not by subtraction, so tiny differences
        // still order correctly.
        return x.fixed.relation < y.fixed.relation ? -1 : (x.fixed.relation > y.fixed.relation ? 1 : 0);
    case rs_set:
        return kv::compareWords(coll, a->GetSetText(), b->GetSetText());
    default:
        return 0;
    }
}

void TDetailedConsistencyRelationsList::Set1Sort(int level, int kind)
{
    // A sort kind outside rs_file1..rs_set is pulled to the nearer end of that range before it is
    // stored.
    TKVBaseLemmaMatchCapableList::Set1Sort(level, std::clamp<int>(kind, rs_file1, rs_set));
}

void TDetailedConsistencyRelationsList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    Set1Sort(0, rs_file1);
}

bool TDetailedConsistencyRelationsList::SaveToStream(kv::StreamWriter& w)
{
    // The version is raised to at least the relations version before the base class writes it.
    version = std::max(version, kDetConsistRelationsVersion);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

bool TDetailedConsistencyRelationsList::ReadFromStream(kv::StreamReader& r)
{
    Clear();
    return TKVBaseLemmaMatchCapableList::ReadFromStream(r);
}

// ---------------------------------------------------------------------------
// TDetailedConsistencyList

TDetailedConsistencyList::TDetailedConsistencyList(TKVBaseHolder* APatrao, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TDetailedConsistencyEntry>(list); },
        signature, uint8_t(kv::lkDetailedConsistency), 0)
    , fDetailedConsistencyRelationsList(
          std::make_unique<TDetailedConsistencyRelationsList>(APatrao, signature))
{
    // The version is set, then the settings are loaded, the sorts are set to their defaults, and
    // the headings are built; the headings come last so they reflect the lists held at that point.
    version = kDetConsistStreamVersion;
    GetDetailedConsistencySettings(DetConsistSettings.hub);
    SetSortSettingsToDefault(true);
    SetUpGridHeadings();
}

TDetailedConsistencyList::~TDetailedConsistencyList() = default;

TDetailedConsistencyEntry* TDetailedConsistencyList::Entry(int32_t row) const
{
    return dynamic_cast<TDetailedConsistencyEntry*>(Items(row));
}

// Clamps n to 0..kMaxDetailedConsistencyLists and resizes the per-list vectors. Existing values
// are kept, and each empty heading gets its 1-based number. For example, headings {"a"} with n = 3
// become {"a", "2", "3"}.
void TDetailedConsistencyList::SetNumberOfLists(int32_t n)
{
    n = std::clamp<int32_t>(n, 0, kMaxDetailedConsistencyLists);
    DetConsistSettings.n_lists = n;
    list_running_words.resize(size_t(n), 0);
    Column_totals.resize(size_t(n), 0);
    list_headings.resize(size_t(n));
    for (int32_t k = 0; k < n; ++k)
        if (list_headings[size_t(k)].isEmpty())
            list_headings[size_t(k)] = QString::number(k + 1);
}

// Builds six fixed columns, then one column per list heading, so grid column 6 + k is list k.
// list_headings must therefore be final before this is called.
void TDetailedConsistencyList::SetUpGridHeadings()
{
    GridHeadings.clear();
    addHeadings(GridHeadings,
        { QStringLiteral("N"), QStringLiteral("Word"), QStringLiteral("Total"), QStringLiteral("Texts"),
            QStringLiteral("Lemmas"), QStringLiteral("Set") },
        (1 << 1) | (1 << 5));
    for (const QString& title : list_headings) {
        TGridHeadingRec h;
        h.title = title;
        h.kind = 1;
        h.numeric = true;
        GridHeadings.push_back(h);
    }
    SetListColumnDecimals();
}

void TDetailedConsistencyList::SetListColumnDecimals()
{
    // List columns show two decimals when they hold shares (percentages or column totals) and none
    // when they hold raw counts.
    for (size_t c = 6; c < GridHeadings.size() && c < 6 + list_headings.size(); ++c)
        GridHeadings[c].decimals = showing_percentages || has_col_totals ? 2 : 0;
}

// For every row, sums the first `files` frequencies and picks the list where the word is
// relatively strongest. files is clamped to NumberOfLists, and freqs is resized to that count
// first so indexing stays in range.
void TDetailedConsistencyList::FinalUpdate(int32_t files)
{
    files = std::clamp<int32_t>(files, 0, NumberOfLists());
    for (int32_t row = 0; row < Count(); ++row) {
        TDetailedConsistencyEntry* e = Entry(row);
        if (!e)
            continue;
        e->data.freqs.resize(size_t(NumberOfLists()), 0);
        int64_t total = 0;
        // A frequency counts relative to its column total (f * 100 / total) when the
        // column has one, else as it stands. Kept as the fraction num / den and
        // compared by cross-multiplying, so shares under 1 % still tell lists apart.
        __int128 bestNum = 0;
        __int128 bestDen = 1;
        int32_t bestColumn = 0;
        for (int32_t k = 0; k < files; ++k) {
            const int64_t f = e->data.freqs[size_t(k)];
            total += f;
            const int64_t columnTotal = k < int32_t(Column_totals.size()) ? Column_totals[size_t(k)] : 0;
            const __int128 num = columnTotal > 0 ? __int128(f) * 100 : __int128(f);
            const __int128 den = columnTotal > 0 ? __int128(columnTotal) : __int128(1);
            // Column 0 seeds the best, and a later column must be strictly larger, so ties keep
            // the earlier list. For example, frequencies 10 and 1 with column totals 1000 and 50
            // give 1000/1000 against 100/50; since 100*1000 > 1000*50, list 1 wins.
            if (k == 0 || num * bestDen > bestNum * den) {
                bestNum = num;
                bestDen = den;
                bestColumn = k;
            }
        }
        // The 64-bit sum is clamped into the int32 row total.
        e->data.fixed.row_total = clamp32(total);
        e->data.fixed.most_frequent_column = bestColumn;
    }
}

// Sums each list's column over all rows in 64 bits and clamps each sum. has_col_totals turns on
// whenever there is at least one list, even if a total is 0; ListCell checks each total for > 0.
// FinalUpdate runs last, so the most frequent column is chosen against these totals.
void TDetailedConsistencyList::ComputeColumnTotals(int column)
{
    TKVBaseLemmaMatchCapableList::ComputeColumnTotals(column);
    const int32_t n = NumberOfLists();
    std::vector<int64_t> totals(size_t(n), 0);
    for (int32_t row = 0; row < Count(); ++row)
        if (const TDetailedConsistencyEntry* e = Entry(row))
            for (int32_t k = 0; k < n && k < int32_t(e->data.freqs.size()); ++k)
                totals[size_t(k)] += e->data.freqs[size_t(k)];
    Column_totals.assign(size_t(n), 0);
    for (int32_t k = 0; k < n; ++k)
        Column_totals[size_t(k)] = clamp32(totals[size_t(k)]);
    has_col_totals = n > 0;
    SetListColumnDecimals();
    FinalUpdate(n);
}

TDetailedConsistency_rec TDetailedConsistencyList::DetailedConsistencyData(int32_t ARow) const
{
    const TDetailedConsistencyEntry* e = Entry(ARow);
    return e ? e->data : TDetailedConsistency_rec {};
}

// Columns 1, 5 and any other column below 6 fall through to ListCell with a negative index and get
// its empty cell. A text count below 1, including the unknown marker, is shown as not applicable.
double TDetailedConsistencyList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TDetailedConsistencyEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    switch (ATrueCol) {
    case 0:
        return ARow + 1;
    case 2:
        return e->data.fixed.row_total;
    case 3:
        return e->data.fixed.n_files < 1 ? kNotApplicable : double(e->data.fixed.n_files);
    case 4:
        return e->data.fixed.lemma_count;
    default:
        break;
    }
    return ListCell(*e, ATrueCol - 6).value;
}

// Chooses the cell's value by precedence. A share of the column total comes first when totals are
// on and the list's total is > 0. Otherwise the raw frequency is used when shares are off.
// Otherwise it is a share of the list's running words, falling back to the row total when the
// running words are unknown, and the cell is empty when both are 0.
TDetailedConsistencyList::TListCell TDetailedConsistencyList::ListCell(
    const TDetailedConsistencyEntry& e, int k) const
{
    if (k < 0 || k >= NumberOfLists() || size_t(k) >= e.data.freqs.size())
        return {};
    const double f = e.data.freqs[size_t(k)];
    const double columnTotal = k < int32_t(Column_totals.size()) ? Column_totals[size_t(k)] : 0;
    if (has_col_totals && columnTotal > 0)
        return { AsPercentOrPPMOfTotal(f, columnTotal, 0), true, 0 };
    if (!showing_percentages)
        return { f, false, 0 };
    const int32_t perMillion = GetDisplayWordsPerMillion();
    const double running = k < int32_t(list_running_words.size()) ? list_running_words[size_t(k)] : 0;
    const double whole = running > 0 ? running : double(e.data.fixed.row_total);
    if (whole <= 0)
        return {};
    return { AsPercentOrPPMOfTotal(f, whole, perMillion), true, perMillion };
}

// Columns 1 and 5 are text; 2..4 are plain numbers; 6 and above take the list cell, which is
// marked as a share when ListCell computed one.
TGrid_data_rec TDetailedConsistencyList::DrawgridDataRec(int column, int32_t row, int) const
{
    if (column == 0)
        return numberCell(row + 1, 0);
    TGrid_data_rec cell;
    const TDetailedConsistencyEntry* e = Entry(row);
    if (!e)
        return cell;
    if (column == 1 || column == 5) {
        cell.text = e->GetAWordAsString(column);
        return cell;
    }
    if (column < 6)
        return numberCell(NumericalData(column, row), 0);
    const TListCell share = ListCell(*e, column - 6);
    cell = numberCell(share.value, 0);
    if (share.share)
        MarkAsShareCell(cell, share.perMillion, _KVTokens);
    // The list where the word is relatively most frequent is marked.
    if (column - 6 == e->data.fixed.most_frequent_column && column - 6 < NumberOfLists())
        cell.suffix = QStringLiteral("*");
    return cell;
}

int TDetailedConsistencyList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    return IntegerToDCSort(ATrueCol);
}

void TDetailedConsistencyList::Set1Sort(int level, int kind)
{
    // A sort kind outside dc_alphabetical..dc_lemmas is pulled to the nearer end of that range.
    TKVBaseLemmaMatchCapableList::Set1Sort(level, std::clamp<int>(kind, dc_alphabetical, dc_lemmas));
}

// Only the case-sensitive and reverse alphabetical types are kept, and any other alph_type means
// plain alphabetical. Each level's column maps through IntegerToDCSort; a list column also stores
// which list it is. For example, column 8 at the main level records list 2.
void TDetailedConsistencyList::SetThreeSorts(int alph_type, int main, int second, int third)
{
    const int alphabetical = alph_type == dc_case_sensitive || alph_type == dc_reverse_alphabetical
        ? alph_type
        : dc_alphabetical;
    const int columns[3] = { main, second, third };
    for (int level = 0; level < 3; ++level) {
        int kind = IntegerToDCSort(columns[level]);
        if (kind == dc_alphabetical)
            kind = alphabetical;
        else if (kind == dc_freq)
            current_dc_freqnum[level] = columns[level] - 6;
        Set1Sort(level, kind);
    }
}

void TDetailedConsistencyList::SetSortSettingsToDefault(bool clearing)
{
    // The base defaults come first; then the main level is set to alphabetical and every level's
    // list index returns to 0.
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    Set1Sort(0, dc_alphabetical);
    for (int32_t& k : current_dc_freqnum)
        k = 0;
}

void TDetailedConsistencyList::EnsureAlphabeticalAscendingSort()
{
    TKVBaseLemmaMatchCapableList::EnsureAlphabeticalAscendingSort();
    // The base class's alphabetical ascending sort is kept, and level 0's kind is forced to this
    // list's alphabetical kind.
    sortState.kinds[0] = dc_alphabetical;
}

// Case-sensitive order compares the strings' code units directly, not through the collator.
// Reverse order collates the reversed words. A frequency sort reads the list chosen for that
// level, and a missing frequency counts as 0.
int TDetailedConsistencyList::compareEntries(
    const TDetailedConsistencyEntry& a, const TDetailedConsistencyEntry& b, int level) const
{
    const TDetailedConsistency_rec& x = a.data;
    const TDetailedConsistency_rec& y = b.data;
    switch (sortState.kinds[level]) {
    case dc_alphabetical:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), x.w, y.w);
    case dc_case_sensitive:
        return x.w < y.w ? -1 : (y.w < x.w ? 1 : 0);
    case dc_reverse_alphabetical:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), reversed(x.w), reversed(y.w));
    case dc_word_length:
        return sign64(int64_t(x.w.size()) - y.w.size());
    case dc_n_files:
        return sign64(int64_t(x.fixed.n_files) - y.fixed.n_files);
    case dc_total:
        return sign64(int64_t(x.fixed.row_total) - y.fixed.row_total);
    case dc_lemmas:
        return sign64(int64_t(x.fixed.lemma_count) - y.fixed.lemma_count);
    case dc_category:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), a.GetSetText(), b.GetSetText());
    case dc_freq: {
        const size_t k = size_t(std::max<int32_t>(current_dc_freqnum[level], 0));
        const int64_t fx = k < x.freqs.size() ? x.freqs[k] : 0;
        const int64_t fy = k < y.freqs.size() ? y.freqs[k] : 0;
        return sign64(fx - fy);
    }
    default:
        return 0;
    }
}

int TDetailedConsistencyList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TDetailedConsistencyEntry>(entry, level);
    return a ? compareEntries(*a, *b, level) : 0;
}

// Once the list is chosen, sorting is left to the base class, which calls back into
// CompareWithBase.
bool TDetailedConsistencyList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    // A grid column of a list's frequencies chooses that list for the main level.
    if (sortState.kinds[0] == dc_freq && ATrueCol >= 6)
        current_dc_freqnum[0] = ATrueCol - 6;
    return TKVBaseLemmaMatchCapableList::DoASort(ATrueCol, start, finish);
}

// A new LCID of 0 keeps the current locale. The main sort level is then set from the clicked
// column and the whole range is sorted.
void TDetailedConsistencyList::CompleteResort(uint32_t newLCID, int ATrueCol)
{
    if (newLCID != 0 && Holder())
        Holder()->SetLCID(newLCID);
    Set1Sort(0, IntegerToDCSort(ATrueCol));
    DoASort(ATrueCol, 0, Count() - 1);
}

int32_t TDetailedConsistencyList::Find_Word(const QString& w) const
{
    // Looks the word up with case required to match, starting from row 0.
    return TKVBaseLemmaMatchCapableList::Find_Word(w, kCaseMustMatch, 0);
}

// Walks the rows round-robin: the cursor wraps to 0 once it reaches the end, and a missing row
// gives an empty datum.
TCloudDatum TDetailedConsistencyList::GetNextCloudDatum()
{
    if (cloudCursor_ >= Count())
        cloudCursor_ = 0;
    TCloudDatum d;
    if (const TDetailedConsistencyEntry* e = Entry(cloudCursor_)) {
        d.word = e->data.w;
        d.value = e->data.fixed.row_total;
    }
    ++cloudCursor_;
    return d;
}

bool TDetailedConsistencyList::Remove(int32_t index)
{
    // An out-of-range index is refused here before the base class is asked.
    if (index < 0 || index >= Count())
        return false;
    return TKVBaseLemmaMatchCapableList::Remove(index);
}

// The write order is the number of lists, the base list with its entries, the settings record, n
// running-word totals as 4-byte values, and the pair list; ReadFromStream depends on this order.
// The version is raised to at least both stream versions first.
bool TDetailedConsistencyList::SaveToStream(kv::StreamWriter& w)
{
    try {
        version = std::max(version, kDetConsistSettingsVersion);
        version = std::max(version, kDetConsistStreamVersion);
        const int32_t n = NumberOfLists();
        if (!w.writeInt32(n) || !TKVBaseLemmaMatchCapableList::SaveToStream(w))
            return false;
        if (!w.writeRecord(DetConsistSettings))
            return false;
        std::vector<int32_t> totals = list_running_words;
        totals.resize(size_t(n), 0);
        if (n > 0 && !w.writeBytes(totals.data(), qint64(n) * 4))
            return false;
        return fDetailedConsistencyRelationsList->SaveToStream(w) && w.ok();
    } catch (const std::exception&) {
        return false;
    }
}

// Every derived value is reset before reading. The count n is read and range-checked first, then
// SetNumberOfLists sizes the per-list vectors that the entries and later blocks fill. The optional
// blocks are read only when the version in effect after the base read is new enough.
bool TDetailedConsistencyList::ReadFromStream(kv::StreamReader& r)
{
    try {
        Clear();
        fDetailedConsistencyRelationsList->Clear();
        fLowestFreq = INT32_MAX;
        fHighestFreq = 0;
        has_col_totals = false;
        list_headings.clear();
        list_running_words.clear();
        Column_totals.clear();
        int32_t n = 0;
        if (!r.readInt32(n))
            return false;
        if (n < 0 || n > kMaxDetailedConsistencyLists) {
            r.fail();
            return false;
        }
        SetNumberOfLists(n);
        if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
            return false;
        if (version >= kDetConsistSettingsVersion) {
            TDetConsistSettings stored;
            if (!r.readRecord(stored))
                return false;
            // The count read first sizes everything; the copy in the block is not trusted.
            DetConsistSettings.hub = stored.hub;
        }
        if (version >= kDetConsistStreamVersion) {
            // The stream must hold n 4-byte values before they are copied into list_running_words,
            // which SetNumberOfLists has already sized to n.
            if (!r.canHold(n, 4)) {
                r.fail();
                return false;
            }
            if (n > 0 && !r.readBytes(list_running_words.data(), qint64(n) * 4))
                return false;
        }
        if (version >= kDetConsistRelationsVersion) {
            if (!fDetailedConsistencyRelationsList->ReadFromStream(r))
                return false;
            // The pair list's read does not restore square_n, so it is set here; Pair and the
            // heading loop below rely on it.
            fDetailedConsistencyRelationsList->square_n = n;
            // The lists' names come back from the pairs of the first list.
            for (int32_t i = 0; i < fDetailedConsistencyRelationsList->Count(); ++i) {
                const TDetailedConsistencyRelationsEntry* p = fDetailedConsistencyRelationsList->Entry(i);
                if (!p)
                    continue;
                for (int32_t k = 0; k < n; ++k) {
                    if (kv::SingleArrayPosForXYValue(0, k, n) != i && !(k == 0 && i == 0))
                        continue;
                    const QString& name = k == 0 ? p->data.file1_name : p->data.file2_name;
                    if (!name.isEmpty())
                        list_headings[size_t(k)] = QFileInfo(name).completeBaseName();
                }
            }
        }
        // Column totals start at zero, so FinalUpdate picks each row's most frequent list by raw
        // count until ComputeColumnTotals runs. The headings are rebuilt from the recovered names,
        // and the freshly read list is marked unmodified.
        Column_totals.assign(size_t(n), 0);
        FinalUpdate(n);
        SetUpGridHeadings();
        fModified = false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Making the list from stored word lists

namespace {

// One stored word list to read: a file, or member `member` of a zip.
struct TDCSource {
    QString file;
    // -1 means a plain file; otherwise it is the member's position in the zip's name list.
    int64_t member = -1;
    QString name; // the file (or member) name without folder
    QString shown; // the whole name, for messages and reports
};

// Reads one stored word list into holder: the word-list tool's signature and a
// word list (kind 0) are required.
bool readStoredWordlist(const TDCSource& s, T_WholeWordlistHolder& holder)
{
    // Short-circuit order means the body is read only after the header, the word-list tool's
    // signature and the list kind all check out. A zip member is read whole into memory first, and
    // any exception becomes a false result.
    auto readFrom = [&](kv::StreamReader& r) {
        return kv::readCheckHeader(r, holder.fCheck)
            && holder.fCheck.signature == CurrentSignature(kWordlistOwnerTool)
            && holder.fCheck.ListKind() == kv::lkWordList && holder.ReadWholeFromStream(r);
    };
    try {
        if (s.member >= 0) {
            QByteArray bytes;
            if (!kv::ReadZipMember(s.file, s.member, bytes))
                return false;
            kv::StreamReader r(bytes);
            return readFrom(r);
        }
        QFile f(s.file);
        if (!QFileInfo(s.file).isFile() || !f.open(QIODevice::ReadOnly))
            return false;
        kv::StreamReader r(&f);
        return readFrom(r);
    } catch (const std::exception&) {
        return false;
    }
}

// What the comparison keeps per word while the lists are read: the frequency
// in each list that has it, and the sums.
struct TDCWord {
    // Pairs are appended in list order, so a second form of the word from the same list is always
    // the last pair.
    std::vector<std::pair<int32_t, int32_t>> freqs; // (list, frequency)
    int64_t lemma_count = 0;
    int64_t n_files = 0;
    // Lets a case variant raise its list's text count to the largest variant's count instead of
    // adding the counts together.
    int64_t lastListTexts = 0; // what the last list read added to n_files
};

} // namespace

// Reads every stored list, gathers the words, builds the rows and pairs, replaces the statistics
// and notes, and sorts the list alphabetically. It returns false with error_message set when no
// list could be read or the run was stopped; both return paths clear the busy flag.
bool T_WholeWordlistHolder::MakeDetailedConsistencyList(const QStringList& files)
{
    kv::Global_Busy_Dont_Show_Data = true;
    error_message.clear();
    QElapsedTimer timer;
    timer.start();
    SetUnicode(true);
    bool textsVerified = true;
    // A setting of 0 means case is ignored, and the words are then capitalised before they are
    // merged, so case forms share one row.
    const bool caseInsensitive = WordlistSettings.caseSensitive == 0;
    global_panic_state = 0;
    unreadable_lists.clear();
    dud_compute_files.Clear();

    // A file or member that cannot be read is recorded and reported through fOnDudFile if one is
    // set. A list in another language is not recorded here; it goes to dud_compute_files.
    auto unreadable = [this](const QString& name) {
        unreadable_lists.append(name);
        if (fOnDudFile)
            fOnDudFile(name);
    };

    // The lists: every file, and every member of a zip in the order of the
    // sorted member names.
    std::vector<TDCSource> sources;
    for (const QString& f : files) {
        if (!QFileInfo(f).isFile()) {
            unreadable(f);
            continue;
        }
        if (!IsAZipFile(f)) {
            sources.push_back({ f, -1, QFileInfo(f).fileName(), f });
            continue;
        }
        QStringList names;
        if (!kv::ZipMemberNames(f, names)) {
            unreadable(f);
            continue;
        }
        std::vector<std::pair<QString, int64_t>> members;
        // Empty names and folder entries ending in '/' are skipped. Each member keeps its zip
        // position, and sorting the pairs orders members by name.
        for (qsizetype i = 0; i < names.size(); ++i)
            if (!names[i].isEmpty() && !names[i].endsWith(u'/'))
                members.emplace_back(names[i], int64_t(i));
        std::sort(members.begin(), members.end());
        for (const auto& [name, index] : members)
            sources.push_back({ f, index, QFileInfo(name).fileName(), f + u'/' + name });
    }
    // count is the number of sources found, unreadable ones included, and is used for progress,
    // the suggested name and the files to process.
    const int32_t count = int32_t(sources.size());
    if (!files.isEmpty()) {
        const QString when = QDateTime::currentDateTime().toString(QStringLiteral("ddMMhhmm"));
        SuggestedFilename = Format(QStringLiteral("%s%s_(%d_%s)_%s"),
            { QFileInfo(files.first()).absolutePath() + u'/', _KVConsistency, count, _KVFiles, when });
    }

    // Read every list; the words of those in the first list's language are gathered.
    std::map<QString, TDCWord> words; // ordinal order of the words
    std::vector<QString> names, headings;
    std::vector<int32_t> entryCounts, runningWords;
    QSet<QString> textsMet;
    QStringList readNames;
    kv::TMyStreamableStringlist mergedNotes;
    TKVStatsList stats(this, CurrentSignature(kWordlistOwnerTool));
    uint32_t firstLcid = 0;
    // A nonzero panic state stops the reading; the run then ends with "Stopped." after the loop.
    for (int32_t c = 0; c < count; ++c) {
        if (global_panic_state != 0)
            break;
        const TDCSource& s = sources[size_t(c)];
        T_WholeWordlistHolder temp(
            {}, {}, {}, kv::lkWordList, false, false, TextTagHandler, TextTranslateTagHandler);
        if (!readStoredWordlist(s, temp)) {
            unreadable(s.shown);
            continue;
        }
        const uint32_t lcid = uint32_t(temp.TextSettings().lang.lcid);
        // names stays empty until the first list has been read successfully, so the first readable
        // list fixes the language. Later lists must share its primary language.
        if (!names.empty() && !kv::SamePrimaryLanguage(lcid, firstLcid)) {
            dud_compute_files.Add(s.shown);
            continue;
        }
        if (GlobalProgress) {
            GlobalProgress->ProgressLongMessage(s.shown);
            GlobalProgress->OverallPercent(int32_t(int64_t(c) * 100 / std::max(count, 1)));
        }
        if (names.empty()) {
            firstLcid = lcid;
            SetTextSettings(temp.TextSettings());
            SetUnicode(true);
        }
        // Lists made from the same text cannot tell how many texts a word is in.
        for (int32_t i = 0; i < temp.fStats->Count(); ++i) {
            if (const TStatsEntry* e = temp.fStats->Row(i)) {
                const QString name = temp.fStats->FullFilename(*e);
                if (textsVerified && textsMet.contains(name))
                    textsVerified = false;
                textsMet.insert(name);
            }
        }
        // k counts only the lists read, so columns skip unreadable and other-language sources.
        const int32_t k = int32_t(names.size());
        const bool oneText = temp.fWLWords->BasedOnOneTextFile();
        names.push_back(s.name);
        // The list's word types under the comparison's case rule, as the
        // shared types are counted: identical lists then have Dice 1.
        int32_t types = 0;
        for (int32_t row = 0; row < temp.fWLWords->Count(); ++row) {
            const TWordlistEntry* e = temp.fWLWords->Entry(row);
            if (!e || e->GetJoinedElsewhere())
                continue;
            QString w = e->data.w;
            if (caseInsensitive)
                Capitalised(w, true);
            // A text count is used only while texts are verified and the entry either has no
            // joined forms or its list comes from one text; otherwise it is marked unknown.
            const int64_t texts = (textsVerified && (!e->GetHasJoined() || oneText))
                ? kv::NFilesCorrected(e->data.n_files, oneText)
                : kDetConsistUnknownTexts;
            TDCWord& d = words[w];
            // Worked case ignoring case: list k gives "The" 3 times in 2 texts, then "the" 5 times
            // in 4 texts. The frequency becomes 8, and since 4 > 2, n_files grows by 2 and
            // lastListTexts becomes 4.
            if (!d.freqs.empty() && d.freqs.back().first == k) {
                // A case variant of a word this list already gave: its
                // frequency adds, but its texts may be the same texts, so the
                // list counts the most texts of its variants.
                d.freqs.back().second
                    = int32_t(std::min<int64_t>(int64_t(d.freqs.back().second) + e->data.freq, INT32_MAX));
                if (texts > 0 && d.n_files >= 0 && texts > d.lastListTexts) {
                    d.n_files += texts - d.lastListTexts;
                    d.lastListTexts = texts;
                } else if (texts <= 0)
                    d.n_files = kDetConsistUnknownTexts;
            } else {
                // Only a word's first form in this list counts as a type, so types is the number
                // of distinct case-folded words in the list.
                ++types;
                d.freqs.emplace_back(k, e->data.freq);
                // A new list's count adds to the word's total only while both are known; otherwise
                // the total becomes kDetConsistUnknownTexts.
                d.n_files = texts > 0 && d.n_files >= 0 ? d.n_files + texts : kDetConsistUnknownTexts;
                d.lastListTexts = texts;
            }
            d.lemma_count += e->JoinedWordDatum();
        }
        entryCounts.push_back(types);
        headings.push_back(QFileInfo(s.name).completeBaseName());
        // Each list's running words are kept for the share-of-running-words cells.
        runningWords.push_back(temp.fStats->Overall_stats.running_words);
        stats.MergeWith(temp.fStats.get(), stats.Count() + temp.fStats->Count(), 0, 0);
        readNames.append(s.shown);
        mergedNotes.append(Format(_KVMergedWith, { s.shown }));
        mergedNotes.append(temp.fNotes);
        // The list's words are dropped once merged; only the statistics and notes are kept from
        // it.
        temp.fWLWords->Clear();
    }

    const int32_t n = int32_t(names.size());
    // Fails when no list was read, or when the run was stopped, even if some lists were read.
    if (n == 0 || global_panic_state != 0) {
        error_message
            = n == 0 ? QStringLiteral("None of the word lists could be read.") : QStringLiteral("Stopped.");
        kv::Global_Busy_Dont_Show_Data = false;
        return false;
    }

    // The rows, and the word types each pair of lists shares.
    TDetailedConsistencyList& list = *fDetailedConsistencyList;
    TDetailedConsistencyRelationsList& relations = *list.fDetailedConsistencyRelationsList;
    list.Clear();
    // The headings are assigned before SetNumberOfLists, which keeps non-empty headings and
    // numbers only the missing ones.
    list.list_headings = headings;
    list.SetNumberOfLists(n);
    GetDetailedConsistencySettings(list.DetConsistSettings.hub);
    list.DetConsistSettings.n_lists = n;
    list.fLowestFreq = INT32_MAX;
    list.fHighestFreq = 0;
    list.has_col_totals = false;
    // n(n-1)/2 empty pairs are made; the loop below adds their shared-type counts.
    relations.MakePairs(n);
    const int32_t minLists = list.DetConsistSettings.hub.minLists;
    const int64_t minTotal = list.DetConsistSettings.hub.minTotalFrequency;
    std::vector<int32_t> present;
    // Shared types are counted for every word before the minimum-lists and minimum-total filter,
    // so Dice reflects whole lists and not only the kept rows.
    for (auto& [w, d] : words) {
        MyYieldProcess();
        auto e = std::make_unique<TDetailedConsistencyEntry>(&list);
        e->data.freqs.assign(size_t(n), 0);
        present.clear();
        int64_t total = 0;
        for (const auto& [k, f] : d.freqs) {
            e->data.freqs[size_t(k)] = f;
            total += f;
            if (f > 0)
                present.push_back(k);
        }
        // Each pair among the lists that hold the word gains one shared type; a word in p lists
        // adds to p(p-1)/2 pairs.
        for (size_t a = 0; a < present.size(); ++a)
            for (size_t b = a + 1; b < present.size(); ++b)
                if (TDetailedConsistencyRelationsEntry* p = relations.Pair(present[a], present[b]))
                    ++p->data.fixed.word_type_matches;
        if (present.empty() || int32_t(present.size()) < minLists || total < minTotal)
            continue;
        e->data.w = w;
        // A text count below 1 (unknown or none) is stored as kNotApplicable.
        e->data.fixed.n_files = d.n_files < 1 ? int32_t(kNotApplicable) : clamp32(d.n_files);
        e->data.fixed.lemma_count = clamp32(d.lemma_count);
        e->data.fixed.row_total = clamp32(total);
        list.NoteFrequency(e->data.fixed.row_total);
        list.Add(std::move(e));
    }
    // The gathered words are released once every row has been built.
    words.clear();
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            TDetailedConsistencyRelationsEntry* p = relations.Pair(i, j);
            if (!p)
                continue;
            p->data.fixed.file1_Total = entryCounts[size_t(i)];
            p->data.fixed.file2_total = entryCounts[size_t(j)];
            p->data.file1_name = names[size_t(i)];
            p->data.file2_name = names[size_t(j)];
            // Two empty lists are unrelated (0), not a missing value.
            const double dice = kv::Dice_Coefficient(
                p->data.fixed.word_type_matches, p->data.fixed.file1_Total, p->data.fixed.file2_total);
            // A coefficient the helper reports as kNotApplicable is stored as 0.
            p->data.fixed.relation = dice == kNotApplicable ? 0.0f : float(dice);
        }
    }
    list.list_running_words = runningWords;
    list.Column_totals.assign(size_t(n), 0);
    // Column totals are zeroed, so FinalUpdate picks each row's most frequent list by raw
    // frequency.
    list.FinalUpdate(n);
    list.SetUpGridHeadings();
    // NTextsChecked records whether the text counts could be verified in every list read.
    list.NTextsChecked = textsVerified;
    list.fModified = true;
    relations.fModified = true;

    // The statistics of the texts behind the lists.
    fStats->Clear();
    fStats->Overall_stats = {};
    fStats->MergeWith(&stats, stats.Count(), 0, 0);
    fStats->fModified = true;

    SetTotalFilesToProcess(count);
    SetListType(kv::lkDetailedConsistency);
    StartStandardNotes(QString(), kv::lkDetailedConsistency, _KVDetailedConsistencyList,
        Format(_KVBasedOnStr, { readNames.join(QStringLiteral(", ")) }));
    // The notes of the lists compared follow (starting the notes clears them).
    fNotes.append(mergedNotes);
    // The sort settings are reset before the alphabetical ascending sort, so no old level or list
    // index carries over.
    list.SetSortSettingsToDefault(true);
    list.SortAlphabeticallyAscending();
    // Runs once the rows exist and are sorted.
    ApplyStopAndLemmaLists(list, false);
    kv::Global_process_times[kv::lkDetailedConsistency] = timer.elapsed();
    SetKelvaneHolderMainListCount(list.Count());
    kv::Global_Busy_Dont_Show_Data = false;
    return true;
}
