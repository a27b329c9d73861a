/*
 * Holds the key-word plot list, the link list and the link-cluster list, each with its grid cells,
 * sorting and stream reading and writing, plus ComputeKeyWordLinks, which fills links and clusters
 * from the plots. Plot entries carry sorted hit positions and a 1-based wd_entry_number. Link
 * entries name their partners by that number, so a link list is only meaningful beside the plot
 * list it reaches through fPlots. Grid row 0 of the plot list is the overall entry, which is held
 * apart from the entries, so entry r is shown as row r + 1. When a stream's plot numbers are not
 * marked reliable, the plot entries are renumbered on reading and the link partners are dropped.
 */
#include "keywords_plots.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "corpus_statistics.h"
#include "kv_string_forms.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "result_holder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>

namespace {

int sign(double v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Division count from the hub's ruler settings, given to each new overall entry.
int32_t HubDivisions()
{
    TGeneralPlotSettings s {};
    GetRulerPlotWordCloudFeatures(s);
    return int32_t(s.rulerDivisions);
}

// Compares two words with the list's locale collator.
int CompareListWords(const TKVBaseLemmaMatchCapableList& list, const QString& a, const QString& b)
{
    const int c = kv::compareWords(kv::Collator::forLcid(list.LCID(), true), a, b);
    // A typed search walks words the other way while the main sort descends.
    return list.sortState.typedSearch && !list.sortState.ascending[0] ? -c : c;
}

// Above this many hits in all, the link computation reports each row.
constexpr int64_t kManyLinkHits = 20000;

int32_t Abs32(int32_t v)
{
    // Absolute value that maps INT32_MIN to INT32_MAX instead of overflowing.
    return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v);
}

} // namespace

// ---------------------------------------------------------------------------
// Plot entries and list

TKWPlotEntry::TKWPlotEntry(TKVBaseDataClass* owner, bool IsOverall)
    : TKVBaseListObject(owner)
{
    data.fixed.IsOverallEntry = IsOverall ? 1 : 0;
    // Every entry starts with an empty positions list, so plot_positions is non-null after
    // construction.
    data.plot_positions = std::make_unique<TGeneralPlotDataList>();
}

TKWPlotList* TKWPlotEntry::plotList() const
{
    // Null when the owner is not a TKWPlotList; the stream methods then fall back to defaults.
    return dynamic_cast<TKWPlotList*>(Owner());
}

void TKWPlotEntry::ZeroTheDataRec()
{
    data.fixed = TKWPlot_entry_fixed {};
    ClearData();
}

void TKWPlotEntry::ClearData()
{
    // Positions are cleared in place when the list exists and created otherwise, so plot_positions
    // is not left null.
    data.w = QStringLiteral("");
    if (data.plot_positions)
        data.plot_positions->Clear();
    else
        data.plot_positions = std::make_unique<TGeneralPlotDataList>();
}

void TKWPlotEntry::SetAWordAsString(int column, const QString& word)
{
    // Only column 1, the word, can be set, and a null string is stored as an empty one.
    if (column == 1)
        data.w = word.isNull() ? QStringLiteral("") : word;
}

bool TKWPlotEntry::SaveToStream(kv::StreamWriter& w) const
{
    try {
        const TKWPlotList* list = plotList();
        const TGeneralPlotDataList none;
        // Writes the record, then the word, then the positions; a missing positions list is
        // written as an empty one, so the reader always finds a positions block.
        return w.writeRecord(data.fixed) && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.w)
            && (data.plot_positions ? *data.plot_positions : none).SaveToStream(w);
    } catch (const std::exception&) {
        return false;
    }
}

bool TKWPlotEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        // The overall flag is kept across ZeroTheDataRec; a new-layout record read below replaces
        // it, and TKWPlotList sets it again for its overall entry.
        const bool overall = data.fixed.IsOverallEntry != 0;
        ZeroTheDataRec();
        data.fixed.IsOverallEntry = overall ? 1 : 0;
        const TKWPlotList* list = plotList();
        const int32_t v = list ? list->version : kKWPlotListVersion;
        // Streams with a version below kKWPlotFirstLongRecord hold the shorter TKWPlot_old_rec;
        // its fields are copied across and divisions is set to 8.
        if (v < kKWPlotFirstLongRecord) {
            TKWPlot_old_rec old {};
            if (!r.readRecord(old))
                return false;
            data.fixed.plot_keyness = old.plot_keyness;
            data.fixed.dispersion = old.dispersion;
            data.fixed.link_tokens = old.link_tokens;
            data.fixed.words_in_file = old.words_in_file;
            data.fixed.hits = old.hits;
            data.fixed.divisions = 8;
        } else if (!r.readRecord(data.fixed)) {
            return false;
        }
        if (!TKVBaseLemmaMatchCapableList::ReadListString(list, r, data.w))
            return false;
        // The positions list is rebuilt with the word count and divisions just read, before it
        // reads its own block.
        data.plot_positions = std::make_unique<TGeneralPlotDataList>(data.fixed.words_in_file, data.fixed.divisions);
        return data.plot_positions->ReadFromStream(r);
    } catch (const std::exception&) {
        return false;
    }
}

TKWPlotList::TKWPlotList(TKVBaseHolder* APatrao)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TKWPlotEntry>(list); },
        CurrentSignature(current_tool_var), kv::lkKeyWordPlots, kv::lkKeyWordPlots)
{
    version = kKWPlotListVersion;
    SetSortSettingsToDefault(true);
    // The overall entry exists from construction on, so PlotData(0) and the grid's row 0 can
    // always reach it.
    ResetOverall();
}

TKWPlotList::~TKWPlotList() = default;

void TKWPlotList::ResetOverall()
{
    // Replaces the overall entry with a new one whose positions list has -1 as its word count
    // until ComputePlotsFromHits sets it.
    OverallPlotEntry = std::make_unique<TKWPlotEntry>(this, true);
    OverallPlotEntry->data.plot_positions = std::make_unique<TGeneralPlotDataList>(-1, HubDivisions());
}

TKWPlotEntry* TKWPlotList::Entry(int32_t row) const
{
    return dynamic_cast<TKWPlotEntry*>(Items(row));
}

// Row 0 is the overall entry and each later row maps to entry row - 1; a missing entry gives a
// static all-zero record.
const TKWPlot_entry_fixed& TKWPlotList::PlotData(int32_t ARow) const
{
    static const TKWPlot_entry_fixed none {};
    if (ARow == 0)
        return OverallPlotEntry->data.fixed;
    const TKWPlotEntry* e = Entry(ARow - 1);
    return e ? e->data.fixed : none;
}

TGeneralPlotDataList* TKWPlotList::PlotDataListOfRow(int32_t ARow) const
{
    // Valid rows run from 0 to Count(), one more than the entries because of the overall row.
    if (ARow < 0 || ARow >= Count() + 1)
        return nullptr;
    if (ARow == 0)
        return OverallPlotEntry->data.plot_positions.get();
    const TKWPlotEntry* e = Entry(ARow - 1);
    return e ? e->data.plot_positions.get() : nullptr;
}

// A linear search by wd_entry_number in which the first match wins; null means no entry has that
// number.
TKWPlotEntry* TKWPlotList::EntryNumbered(int32_t n) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TKWPlotEntry* e = Entry(i); e && e->data.fixed.wd_entry_number == n)
            return e;
    return nullptr;
}

// Exact, case-sensitive match; the result is an entry index, not a grid row.
int32_t TKWPlotList::Find_Word(const QString& w) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (const TKWPlotEntry* e = Entry(i); e && e->data.w == w)
            return i;
    return -1;
}

// ARow is a grid row, with 0 as the overall entry. Column 0 gives row numbers from 1, columns 5
// and 6 both give hits, columns past 6 are not applicable, and other unlisted columns give 1.
double TKWPlotList::NumericalData(int ATrueCol, int32_t ARow) const
{
    if (ARow < 0 || ARow > Count())
        return kNotApplicable;
    const TKWPlot_entry_fixed& f = PlotData(ARow);
    double v = 1;
    switch (ATrueCol) {
    case 0:
        v = ARow + 1;
        break;
    case 2:
        v = f.dispersion;
        break;
    case 3:
        v = f.plot_keyness;
        break;
    case 4:
        v = f.link_tokens;
        break;
    case 5:
    case 6:
        v = f.hits;
        break;
    default:
        v = ATrueCol > 6 ? kNotApplicable : 1;
        break;
    }
    // A NaN or infinite value, e.g. a NaN dispersion, is shown as not applicable.
    return std::isfinite(v) ? v : kNotApplicable;
}

TGrid_data_rec TKWPlotList::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    // Grid rows are shifted by one for the overall entry, as in PlotData.
    const TKWPlotEntry* e = row == 0 ? OverallPlotEntry.get() : Entry(row - 1);
    if (column == 1) {
        if (e)
            cell.text = e->data.w;
        return cell;
    }
    // Column 6 is a positions cell carrying the hit count, the word and a copy of the hit
    // positions.
    if (column == 6) {
        cell.dataKind = gdk_positions;
        cell.value = NumericalData(column, row);
        cell.text = e ? e->data.w : QString();
        if (const TGeneralPlotDataList* hits = PlotDataListOfRow(row))
            cell.series.assign(hits->positions.begin(), hits->positions.end());
        return cell;
    }
    cell.value = NumericalData(column, row);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    cell.numberDisplay = (column == 2 || column == 3) ? 3 : 0;
    return cell;
}

int TKWPlotList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKWPlotEntry>(entry, level);
    // When EntryAndBase yields no plot entry, the base class does the comparing.
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    const TKWPlot_entry_fixed& x = a->data.fixed;
    const TKWPlot_entry_fixed& y = b->data.fixed;
    // A row with no hits sorts as if its first hit were at position 0.
    auto firstHit = [](const TKWPlotEntry& e) {
        const TGeneralPlotDataList* p = e.data.plot_positions.get();
        return p && p->Count() > 0 ? double(p->positions.front()) : 0.0;
    };
    switch (sortState.kinds[level]) {
    case kpsk_word:
        return CompareListWords(*this, a->data.w, b->data.w);
    case kpsk_dispersion:
        return sign(double(x.dispersion) - double(y.dispersion));
    case kpsk_keyness:
        return sign(double(x.plot_keyness) - double(y.plot_keyness));
    case kpsk_link_tokens:
        return sign(double(x.link_tokens) - double(y.link_tokens));
    case kpsk_hits:
        return sign(double(x.hits) - double(y.hits));
    case kpsk_first_hit:
        return sign(firstHit(*a) - firstHit(*b));
    case kpsk_category:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), a->GetSetText(), b->GetSetText());
    default:
        return 0;
    }
}

int TKWPlotList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    switch (ATrueCol) {
    case 2:
        return kpsk_dispersion;
    case 3:
        return kpsk_keyness;
    case 4:
        return kpsk_link_tokens;
    case 5:
        return kpsk_hits;
    case 6:
        return kpsk_first_hit;
    default:
        // Column 1 and every unlisted column sort by word, except the predefined-set column, which
        // sorts by category.
        return ATrueCol == PredefinedSetColumnNumber() && ATrueCol >= 0 ? kpsk_category : kpsk_word;
    }
}

void TKWPlotList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    // Plot lists start out sorted by keyness at the first level.
    sortState.kinds[0] = kpsk_keyness;
}

void TKWPlotList::EnsureAlphabeticalAscendingSort()
{
    // Resets the sort to a single ascending word level and sorts all entries at once.
    SetSortSettingsToDefault(true);
    sortState.kinds[0] = kpsk_word;
    sortState.ascending[0] = 1;
    sortState.levels = 1;
    DoASort(1, 0, Count() - 1);
}

// Hands out one datum per entry on each call and advances cloudCursor_; past the end it returns an
// empty datum and rewinds, so a caller loops until it sees one. Values come from cloudColumn, and
// a dispersion (column 2) is multiplied by 100 before rounding, e.g. 0.437 gives 44.
TCloudDatum TKWPlotList::GetNextCloudDatum()
{
    TCloudDatum d;
    if (cloudCursor_ >= Count()) {
        cloudCursor_ = 0;
        return d;
    }
    if (const TKWPlotEntry* e = Entry(cloudCursor_)) {
        d.word = e->data.w;
        // Grid row 0 is the overall row: entry r is grid row r + 1.
        const double v = NumericalData(cloudColumn, cloudCursor_ + 1);
        d.value = std::round(cloudColumn == 2 ? v * 100.0 : v);
        d.row = cloudCursor_ + 1;
    }
    ++cloudCursor_;
    return d;
}

// Writes the base list, then the overall entry, then the owning holder's plot settings (or a
// zeroed record), in the order ReadFromStream expects; version is first raised to at least the
// current one.
bool TKWPlotList::SaveToStream(kv::StreamWriter& w)
{
    try {
        version = std::max(version, kKWPlotListVersion);
        const TGeneralPlotSettings* settings = nullptr;
        TGeneralPlotSettings fallback {};
        if (const auto* holder = dynamic_cast<const TKelvaneholder*>(Holder()))
            settings = &holder->plot_settings;
        return TKVBaseLemmaMatchCapableList::SaveToStream(w) && OverallPlotEntry->SaveToStream(w)
            && w.writeRecord(settings ? *settings : fallback) && w.ok();
    } catch (const std::exception&) {
        return false;
    }
}

// Reads in the order SaveToStream writes: the base list, then the overall entry for versions past
// kKWPlotLastWithoutOverall, then, past kKWPlotLastWithoutSettings, plot settings that are copied
// into the holder. Older streams keep a new, empty overall entry.
bool TKWPlotList::ReadFromStream(kv::StreamReader& r)
{
    try {
        // Emptied and marked unreliable first, so a failed read leaves neither earlier data nor
        // trust in the numbers.
        Clear();
        ResetOverall();
        reliable_Kwlink_numbers = false;
        if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
            return false;
        if (version > kKWPlotLastWithoutOverall) {
            if (!OverallPlotEntry->ReadFromStream(r))
                return false;
            // Set again after reading, since the entry's own record may have overwritten it.
            OverallPlotEntry->data.fixed.IsOverallEntry = 1;
            if (version > kKWPlotLastWithoutSettings) {
                TGeneralPlotSettings settings {};
                if (!r.readRecord(settings))
                    return false;
                if (auto* holder = dynamic_cast<TKelvaneholder*>(Holder()))
                    holder->plot_settings = settings;
            }
        }
        // Unreliable numbers are replaced by list position + 1; links read beside such a list lose
        // their partners in TKWLinkList::ReadFromStream.
        reliable_Kwlink_numbers = version > kKWPlotLastUnreliableNumbers;
        // The file's word count is taken from the overall entry and clamped to at least 0.
        words_in_file = std::max(0, int32_t(OverallPlotEntry->data.fixed.words_in_file));
        if (!reliable_Kwlink_numbers)
            for (int32_t i = 0; i < Count(); ++i)
                if (TKWPlotEntry* e = Entry(i))
                    e->data.fixed.wd_entry_number = i + 1;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Links

TKWLinkEntry::TKWLinkEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

TKWLinkList* TKWLinkEntry::linkList() const
{
    return dynamic_cast<TKWLinkList*>(Owner());
}

void TKWLinkEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1)
        data.w = word.isNull() ? QStringLiteral("") : word;
}

bool TKWLinkEntry::SaveToStream(kv::StreamWriter& w) const
{
    try {
        const TKWLinkList* list = linkList();
        // The hit count is written negated, through Abs32 so that INT32_MIN cannot overflow,
        // followed by the word, the partner count and each partner record.
        if (!w.writeInt32(-Abs32(data.hits)) || !TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.w)
            || !w.writeInt32(int32_t(data.linked_words_info.size())))
            return false;
        for (size_t i = 0; i < data.linked_words_info.size(); ++i)
            if (!w.writeRecord(data.linked_words_info[i]))
                return false;
        return w.ok();
    } catch (const std::exception&) {
        return false;
    }
}

bool TKWLinkEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        const TKWLinkList* list = linkList();
        int32_t hits = 0, n = 0;
        // A negative partner count cannot be a size, so the reader is put into its failed state.
        if (!r.readInt32(hits) || !TKVBaseLemmaMatchCapableList::ReadListString(list, r, data.w) || !r.readInt32(n))
            return false;
        if (n < 0) {
            r.fail();
            return false;
        }
        // Partner records are kept only when the owning link list's plots have reliable numbers,
        // because otherwise they could name the wrong plot rows.
        const bool reliable = list && list->fPlots && list->fPlots->reliable_Kwlink_numbers;
        if (reliable) {
            // The stream is checked for n records of 8 bytes before the vector is resized, so a
            // corrupt count does not cause a huge allocation.
            if (!r.canHold(n, 8)) {
                r.fail();
                return false;
            }
            data.linked_words_info.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i)
                if (!r.readRecord(data.linked_words_info[size_t(i)]))
                    return false;
        } else {
            // The older layout: numbers (and, after a negative hit count,
            // frequencies) that no longer name plot rows; read past them.
            const qint64 words = hits < 0 ? qint64(n) * 2 : qint64(n);
            if (!r.canHold(words, 4) || !r.skip(words * 4)) {
                r.fail();
                return false;
            }
        }
        // The stored sign only marked the layout, so hits keeps its absolute value.
        data.hits = Abs32(hits);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TKWLinkList::TKWLinkList(TKVBaseHolder* APatrao, TKWPlotList* aPlots)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TKWLinkEntry>(list); },
        CurrentSignature(current_tool_var), kv::lkKeyWordLinks, kv::lkKeyWordLinks)
    , fPlots(aPlots)
{
    SetSortSettingsToDefault(true);
}

TKWLinkList::~TKWLinkList() = default;

TKWLinkEntry* TKWLinkList::Entry(int32_t row) const
{
    return dynamic_cast<TKWLinkEntry*>(Items(row));
}

// Returns a copy; an out-of-range row gives a default record.
TKWLink_entry_rec TKWLinkList::LinkData(int32_t ARow) const
{
    const TKWLinkEntry* e = Entry(ARow);
    return e ? e->data : TKWLink_entry_rec {};
}

// Comma-joined words of the partners in stored order, which is most frequent first when they come
// from ComputeKeyWordLinks; partners whose number matches no plot entry are left out.
QString TKWLinkList::LinkedWordsText(int32_t ARow) const
{
    const TKWLinkEntry* e = Entry(ARow);
    if (!e || !fPlots)
        return QString();
    QStringList words;
    for (const TKWLinkEntryLinkedInfoRec& l : e->data.linked_words_info)
        if (const TKWPlotEntry* p = fPlots->EntryNumbered(int32_t(l.link_wordtype_nums_1based)))
            words.append(p->data.w);
    return words.join(u',');
}

// Column 2 is the number of linked words and column 3 the hits, and row numbers count from 1.
double TKWLinkList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TKWLinkEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    switch (ATrueCol) {
    case 0:
        return ARow + 1;
    case 2:
        return double(e->data.linked_words_info.size());
    case 3:
        return e->data.hits;
    default:
        return kNotApplicable;
    }
}

TGrid_data_rec TKWLinkList::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    // Columns 1 and 4 are text, holding the word and the linked words; all other columns are
    // numbers.
    if (column == 1 || column == 4) {
        if (const TKWLinkEntry* e = Entry(row))
            cell.text = column == 1 ? e->data.w : LinkedWordsText(row);
        return cell;
    }
    cell.value = NumericalData(column, row);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    return cell;
}

int TKWLinkList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKWLinkEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    // Sorting by first linked word compares the most frequent partner's word case-insensitively
    // rather than with the list's collator; a row with no partner sorts as an empty string.
    auto firstLinked = [this](const TKWLinkEntry& e) {
        if (e.data.linked_words_info.empty() || !fPlots)
            return QString();
        const TKWPlotEntry* p = fPlots->EntryNumbered(int32_t(e.data.linked_words_info.front().link_wordtype_nums_1based));
        return p ? p->data.w : QString();
    };
    switch (sortState.kinds[level]) {
    case klsk_word:
        return CompareListWords(*this, a->data.w, b->data.w);
    case klsk_hits:
        return sign(double(a->data.hits) - double(b->data.hits));
    case klsk_linked:
        return sign(double(a->data.linked_words_info.size()) - double(b->data.linked_words_info.size()));
    case klsk_first_linked:
        return firstLinked(*a).compare(firstLinked(*b), Qt::CaseInsensitive);
    case klsk_category:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), a->GetSetText(), b->GetSetText());
    default:
        return 0;
    }
}

int TKWLinkList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    switch (ATrueCol) {
    case 2:
        return klsk_linked;
    case 3:
        return klsk_hits;
    case 4:
        return klsk_first_linked;
    default:
        return ATrueCol == PredefinedSetColumnNumber() && ATrueCol >= 0 ? klsk_category : klsk_word;
    }
}

void TKWLinkList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    sortState.kinds[0] = klsk_word;
    sortState.ascending[0] = 1;
}

bool TKWLinkList::ReadFromStream(kv::StreamReader& r)
{
    if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
        return false;
    // Partners are cleared when there is no plot list or its numbers are unreliable, since they
    // would name the wrong plot entries.
    if (!fPlots || !fPlots->reliable_Kwlink_numbers)
        for (int32_t i = 0; i < Count(); ++i)
            if (TKWLinkEntry* e = Entry(i))
                e->data.linked_words_info.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Link clusters

void TKWLinkClusterEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1)
        data.cluster = word.isNull() ? QStringLiteral("") : word;
}

bool TKWLinkClusterEntry::SaveToStream(kv::StreamWriter& w) const
{
    try {
        // Writes the cluster text and then its frequency, the two values ReadFromStream reads back
        // in that order.
        return kv::WriteAString(w, data.cluster) && w.writeInt32(data.freq) && w.ok();
    } catch (const std::exception&) {
        return false;
    }
}

bool TKWLinkClusterEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        return kv::ReadAString(r, data.cluster) && r.readInt32(data.freq);
    } catch (const std::exception&) {
        return false;
    }
}

TKWClusterList::TKWClusterList(TKVBaseHolder* APatrao)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TKWLinkClusterEntry>(list); },
        CurrentSignature(current_tool_var), kv::lkKeyWordClusters, kv::lkKeyWordClusters)
{
    SetSortSettingsToDefault(true);
}

TKWLinkClusterEntry* TKWClusterList::Entry(int32_t row) const
{
    return dynamic_cast<TKWLinkClusterEntry*>(Items(row));
}

TKWLinkClusterRec TKWClusterList::ClusterData(int32_t ARow) const
{
    const TKWLinkClusterEntry* e = Entry(ARow);
    return e ? e->data : TKWLinkClusterRec {};
}

// Joins two words with one dot for each word between them: distance 1 gives "a b" and distance 3
// gives "a [..] b"; distances of 0 or less are joined as if adjacent.
QString TKWClusterList::ClusterFormattedByDistance(const QString& chunk1, const QString& chunk2, int32_t distance)
{
    if (distance <= 1)
        return chunk1 + u' ' + chunk2;
    return chunk1 + QStringLiteral(" [") + QString(distance - 1, u'.') + QStringLiteral("] ") + chunk2;
}

// Turns a cluster made by ClusterFormattedByDistance back into a search word, with each dot
// becoming a " * " placeholder and double spaces collapsed; e.g. "a [..] b" becomes "a * * b".
// Text without " [" followed later by "] " comes back unchanged.
QString TKWClusterList::ClusterAsZudoveranceSW(const QString& cluster)
{
    const qsizetype open = cluster.indexOf(QStringLiteral(" ["));
    const qsizetype close = open < 0 ? -1 : cluster.indexOf(QStringLiteral("] "), open + 2);
    if (open < 0 || close < 0)
        return cluster;
    QString sw = cluster.left(open).trimmed();
    for (qsizetype i = open + 2; i < close; ++i)
        if (cluster[i] == u'.')
            sw += QStringLiteral(" * ");
    sw += cluster.mid(close + 2);
    while (sw.contains(QStringLiteral("  ")))
        sw.replace(QStringLiteral("  "), QStringLiteral(" "));
    return sw;
}

double TKWClusterList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TKWLinkClusterEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    // Column 0 gives the row number from 1 and column 2 the frequency.
    return ATrueCol == 0 ? ARow + 1 : (ATrueCol == 2 ? e->data.freq : kNotApplicable);
}

TGrid_data_rec TKWClusterList::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    if (column == 1) {
        if (const TKWLinkClusterEntry* e = Entry(row))
            cell.text = e->data.cluster;
        return cell;
    }
    cell.value = NumericalData(column, row);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    return cell;
}

int TKWClusterList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKWLinkClusterEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    switch (sortState.kinds[level]) {
    case kcsk_cluster:
        return CompareListWords(*this, a->data.cluster, b->data.cluster);
    case kcsk_freq:
        return sign(double(a->data.freq) - double(b->data.freq));
    case kcsk_category:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), a->GetSetText(), b->GetSetText());
    default:
        return 0;
    }
}

int TKWClusterList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    if (ATrueCol == 2)
        return kcsk_freq;
    return ATrueCol == PredefinedSetColumnNumber() && ATrueCol >= 0 ? kcsk_category : kcsk_cluster;
}

void TKWClusterList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    sortState.kinds[0] = kcsk_cluster;
    sortState.ascending[0] = 1;
}

// ---------------------------------------------------------------------------
// Computing the links

void ComputeKeyWordLinks(TKWPlotList& plots, TKWLinkList& links, TKWClusterList& clusters, const TKWLinkSettings& s)
{
    // Rebuilds links and clusters from the plot rows. Each pair of hits from two different rows
    // that lie between minSpan and maxSpan words apart counts once as a partner for each row, adds
    // one link token to each row, and counts once toward the cluster of the two words in text
    // order. Rows with more than maxHits hits are left out and set links_limit_reached.
    clusters.Clear();
    clusters.SetSortSettingsToDefault(true);
    links.Clear();
    links.links_limit_reached = false;

    // The rows taking part, in the plot list's order.
    struct Taking {
        TKWPlotEntry* plot;
        TKWLinkEntry* link;
        std::map<int32_t, int32_t> partners; // partner's row number -> times linked
    };
    std::vector<Taking> taking;
    const int32_t rows = plots.Count();
    for (int32_t i = 0; i < rows; ++i) {
        TKWPlotEntry* p = plots.Entry(i);
        if (!p)
            continue;
        // A zero number is filled with the row's position + 1, so every partner can be named.
        if (p->data.fixed.wd_entry_number == 0)
            p->data.fixed.wd_entry_number = i + 1;
        // Reset for every row, including rows left out below, before counting starts.
        p->data.fixed.link_tokens = 0;
        if (p->data.fixed.hits > s.maxHits) {
            links.links_limit_reached = true;
            continue;
        }
        if (!p->data.plot_positions)
            continue;
        // The pair scan below relies on each row's positions being in ascending order.
        p->data.plot_positions->SortByPosition();
        auto e = std::make_unique<TKWLinkEntry>(&links);
        e->data.hits = p->data.fixed.hits;
        e->data.w = p->data.w;
        TKWLinkEntry* link = e.get();
        links.Add(std::move(e));
        taking.push_back({ p, link, {} });
    }

    // Many hits take long: the work is named and each row shown as it comes.
    int64_t allHits = 0;
    for (const Taking& t : taking)
        allHits += t.plot->data.fixed.hits;
    const bool manyHits = allHits > kManyLinkHits;
    if (manyHits && GlobalProgress)
        GlobalProgress->ProgressLongMessage(_KVLinks);
    std::map<QString, int32_t> clusterCounts;
    const int64_t minSpan = s.minSpan, maxSpan = s.maxSpan;
    for (size_t i = 0; i < taking.size(); ++i) {
        if (global_panic_state >= 2)
            break;
        // Percentage of rows done so far; the max with 1 keeps the divisor above zero.
        const int32_t percent = int32_t(i * 100 / std::max<size_t>(1, taking.size()));
        plots.ShowPercent(percent);
        if (manyHits && GlobalProgress) {
            GlobalProgress->OverallPercent(percent);
            GlobalProgress->ProgressShortMessage(taking[i].plot->data.w);
        }
        const std::vector<int32_t>& hi = taking[i].plot->data.plot_positions->positions;
        // Only pairs with j > i are scanned, so each pair of rows is visited once and both sides
        // are counted together.
        for (size_t j = i + 1; j < taking.size(); ++j) {
            const std::vector<int32_t>& hj = taking[j].plot->data.plot_positions->positions;
            size_t from = 0;
            for (const int32_t x : hi) {
                const int64_t xp = x;
                // Hits of row j too far before x stay too far for the later x's.
                while (from < hj.size() && int64_t(hj[from]) < xp - maxSpan)
                    ++from;
                // hj is sorted, so the scan stops at the first hit more than maxSpan after x.
                // Example with x = 100, minSpan 1 and maxSpan 5: hits of row j at 96 and 103 count
                // (d 4 and 3), a hit at 100 is skipped by minSpan, and 106 ends the scan.
                for (size_t k = from; k < hj.size() && int64_t(hj[k]) - xp <= maxSpan; ++k) {
                    const int64_t yp = hj[k];
                    const int64_t d = yp > xp ? yp - xp : xp - yp;
                    if (d < minSpan || d > maxSpan)
                        continue;
                    // The word whose hit comes first in the text leads the cluster; when the
                    // positions are equal, row i leads.
                    const TKWPlotEntry& first = yp < xp ? *taking[j].plot : *taking[i].plot;
                    const TKWPlotEntry& second = yp < xp ? *taking[i].plot : *taking[j].plot;
                    ++clusterCounts[TKWClusterList::ClusterFormattedByDistance(first.data.w, second.data.w, int32_t(d))];
                    const int32_t numberI = taking[i].plot->data.fixed.wd_entry_number;
                    const int32_t numberJ = taking[j].plot->data.fixed.wd_entry_number;
                    // Partners are stored by wd_entry_number, the same numbers that EntryNumbered
                    // resolves.
                    ++taking[i].partners[numberJ];
                    ++taking[j].partners[numberI];
                    ++taking[i].plot->data.fixed.link_tokens;
                    ++taking[j].plot->data.fixed.link_tokens;
                }
            }
        }
    }

    // Each entry's linked words: most often linked first, down to the minimum.
    for (Taking& t : taking) {
        // std::map yields partners in ascending number order, and the stable sort keeps that order
        // among equal frequencies; e.g. {2:3, 5:7, 9:3} gives 5, 2, 9.
        std::vector<TKWLinkEntryLinkedInfoRec> linked;
        for (const auto& [number, times] : t.partners)
            if (times >= s.minLinkFrequency)
                linked.push_back({ number, times });
        std::stable_sort(linked.begin(), linked.end(),
            [](const TKWLinkEntryLinkedInfoRec& a, const TKWLinkEntryLinkedInfoRec& b) {
                return int32_t(a.freq) > int32_t(b.freq);
            });
        t.link->data.linked_words_info = std::move(linked);
    }
    // Removes rows with too few linked words, walking backwards so a removal cannot shift rows
    // that are still to be checked; Pack runs once after all removals.
    for (int32_t i = links.Count() - 1; i >= 0; --i)
        if (const TKWLinkEntry* e = links.Entry(i); !e || int64_t(e->data.linked_words_info.size()) < s.minLinkedWords)
            links.Remove(i);
    links.Pack();
    links.SetSortSettingsToDefault(true);
    if (links.Count() > 1)
        links.DoASort(1, 0, links.Count() - 1);

    // Clusters come out of the map in ascending text order, and only those meeting the minimum
    // frequency become entries before the final sort.
    for (const auto& [text, times] : clusterCounts) {
        if (times < s.minClusterFrequency)
            continue;
        auto e = std::make_unique<TKWLinkClusterEntry>(&clusters);
        e->data.cluster = text;
        e->data.freq = times;
        clusters.Add(std::move(e));
    }
    clusters.SetSortSettingsToDefault(true);
    if (clusters.Count() > 1)
        clusters.DoASort(1, 0, clusters.Count() - 1);
    plots.ShowPercent(0);
    links.fModified = true;
    clusters.fModified = true;
}
