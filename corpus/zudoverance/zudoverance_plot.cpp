/*
 * Builds and serves the zudoverance plot: one row per text and search word, or per group of them,
 * holding the sorted word positions of its hits, plus an overall row whose positions are rescaled
 * to the largest text. TKVPlottingList provides stepping from hit to hit across rows through the
 * shared LastGoodContextHitnumAndWordNumRec, which NearestContextWord sets and NextGeneralPlotList
 * moves on from. It also maps a pixel to a word number and streams the plot settings.
 * TZudoverancePlotEntry wraps one TVersion21PlotEntryRec and reads it from every stored version.
 * TConcPlotList puts the overall row ahead of the entries when overall_row_wanted is set, for grid
 * cells, sorting and streams. ComputePlot clears and refills the list from the holder's lines in
 * passes: marking lines in parallel, collecting group names, gathering keys, then sorting keys and
 * making hits in parallel.
 */
#include "zudoverance_plot.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <span>

// ---------------------------------------------------------------------------
// Plot list base

TKVPlottingList::TKVPlottingList(TKVBaseHolder* holder, TEntryFactory entries, int32_t signature, uint8_t listKind)
    : TKVBaseLemmaMatchCapableList(holder, std::move(entries), signature, listKind, 0)
{
    SetSortSettingsToDefault(true);
}

// Turns a grid row into an entry row by taking off the rows the overall entry takes ahead of the
// entries, never going below 0.
int32_t TKVPlottingList::ConvertedForFrequency(int32_t row, int) const { return std::max(0, row - OverallCount()); }

// The base has no plot data, so NextGeneralPlotList stops at once unless a derived list answers
// here.
const TGeneralPlotDataList* TKVPlottingList::PlotDataListOfRow(int32_t) const { return nullptr; }

TContextHitnumAndWordnum_rec TKVPlottingList::NearestContextWord(
    const TGeneralPlotDataList& hits, int32_t words_in_file, int32_t wordnum, int32_t GridRownum)
{
    // The search window is 1% of the text: 5000 words gives 50, and a text under 100 words gives
    // 0, which allows only an exact match.
    const int64_t tolerance = words_in_file / 100;
    int chosen = -1;
    int64_t best = 0;
    for (int i = 0; i < hits.Count(); ++i) {
        const int64_t pos = hits.Position(size_t(i));
        // Relies on the hits being sorted by position: once a hit lies past the window, no later
        // hit can be nearer.
        if (pos - wordnum > tolerance)
            break;
        const int64_t distance = std::llabs(pos - wordnum);
        // With wordnum 1000 and hits at 940, 980 and 1030, hit 940 is 60 away and outside the
        // window, 980 is chosen at distance 20, and 1030 at 30 is not nearer; on a tie the earlier
        // hit stays.
        if (distance <= tolerance && (chosen < 0 || distance < best)) {
            chosen = i;
            best = distance;
        }
    }
    if (chosen < 0)
        return {};
    TContextHitnumAndWordnum_rec answer { hits.Context(size_t(chosen)), GridRownum, chosen,
        hits.Position(size_t(chosen)) };
    // Recorded so that NextGeneralPlotList can step from this hit; a miss returns an empty record
    // and leaves the last good one as it was.
    LastGoodContextHitnumAndWordNumRec = answer;
    return answer;
}

const TGeneralPlotDataList* TKVPlottingList::NextGeneralPlotList(int32_t next, int32_t& gridrow)
{
    auto& last = LastGoodContextHitnumAndWordNumRec;
    // grid_row_number is 1-based, and 0 (nothing found yet) is taken as the first row.
    if (last.grid_row_number == 0)
        last.grid_row_number = 1;
    gridrow = last.grid_row_number - 1;
    // Moves `next` hits on from the last good hit; the loop below carries any overflow into the
    // following or preceding rows.
    last.hitnum += next;
    const TGeneralPlotDataList* list = nullptr;
    const int32_t rows = TotalRowCount();
    do {
        // A null list, which TConcPlotList gives past its last row, ends the walk.
        list = PlotDataListOfRow(gridrow);
        if (!list)
            return nullptr;
        // Stepping back into a row lands on its last hit; an empty row makes this -1, and the walk
        // then steps back again.
        if (last.hitnum == kLastHitOfRow)
            last.hitnum = list->Count() - 1;
        // Going past a row's last hit moves to hit 0 of the next row: at grid row 2 on hit 4 of 5
        // with next = 1, hitnum 5 wraps to 0 in gridrow 2, and grid_row_number becomes 3.
        if (last.hitnum >= list->Count()) {
            last.hitnum = 0;
            ++gridrow;
            list = nullptr;
        } else if (last.hitnum < 0) {
            last.hitnum = kLastHitOfRow;
            --gridrow;
            list = nullptr;
        }
    } while (!list && gridrow >= 0 && gridrow <= rows);
    if (list)
        last.grid_row_number = gridrow + 1;
    return list;
}

int32_t TKVPlottingList::WordNumFromPlotPixelPosition(const TGeneralPlotDataList& hits, bool IsOverallEntry,
    int32_t words_in_file, int32_t pixel_position, int32_t rect_width)
{
    if (rect_width == 0)
        return 0;
    // The overall row's positions are scaled to its own list's words_in_file, the largest text,
    // and not to the words of all texts.
    const int32_t words = IsOverallEntry ? hits.words_in_file : words_in_file;
    // With 12000 words over 600 pixels each pixel spans 20 words, so pixel 150 gives word 3000; a
    // negative width counts by its size.
    const float scale = float(words) / float(std::abs(rect_width));
    return int32_t(std::lround(float(pixel_position) * scale));
}

bool TKVPlottingList::ReadPlotSettings(kv::StreamReader& r)
{
    auto* h = dynamic_cast<TKelvaneholder*>(Holder());
    TGeneralPlotSettings s {};
    // The record is read even when the holder is not a TKelvaneholder, which keeps the stream in
    // step; it is then dropped.
    if (!r.readRecord(s))
        return false;
    if (h)
        h->plot_settings = s;
    return true;
}

bool TKVPlottingList::SavePlotSettings(kv::StreamWriter& w) const
{
    const auto* h = dynamic_cast<const TKelvaneholder*>(Holder());
    // With no such holder a default record is written, so the stored layout always contains this
    // record.
    const TGeneralPlotSettings s = h ? h->plot_settings : TGeneralPlotSettings {};
    return w.writeRecord(s);
}

void TKVPlottingList::PlotListToGridData(TGrid_data_rec& cell, const TGeneralPlotDataList& hits)
{
    cell.dataKind = gdk_positions;
    cell.series.clear();
    cell.seriesContexts.clear();
    cell.series.assign(hits.positions.begin(), hits.positions.end());
    // Contexts are copied only when at least one is not empty, so a plot made without contexts
    // leaves seriesContexts empty.
    if (std::any_of(hits.contexts.begin(), hits.contexts.end(), [](const QString& c) { return !c.isEmpty(); }))
        cell.seriesContexts.assign(hits.contexts.begin(), hits.contexts.end());
}

// ---------------------------------------------------------------------------
// Rows of the zudoverance plot

TZudoverancePlotEntry::TZudoverancePlotEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

TZudoverancePlotEntry::TZudoverancePlotEntry(TKVBaseDataClass* owner, const TVersion21PlotEntryRec& d, bool IsOverall)
    : TKVBaseListObject(owner)
    , data(d)
{
    data.IsOverallEntry = IsOverall;
}

void TZudoverancePlotEntry::Clear()
{
    // Keeps the entry's hit list object, emptied, rather than dropping it along with the rest of
    // the record.
    auto list = data.general_PlotEntryList;
    data = {};
    if (list)
        list->Clear();
    data.general_PlotEntryList = list;
}

QString TZudoverancePlotEntry::GetAWordAsString(int column) const
{
    const auto* l = dynamic_cast<const TConcPlotList*>(Owner());
    // Column 1 shows the text name with its search word when the owner is a TConcPlotList,
    // otherwise just the stored name.
    if (column == 1)
        return l ? l->FilenameWithSW(data) : data.plot_filename;
    return TKVBaseListObject::GetAWordAsString(column);
}

float TZudoverancePlotEntry::GetAValueAsSingle(int column) const
{
    // The list's numerical data of the row's columns 2-5.
    return column >= 2 && column <= 5 ? float(TConcPlotList::ColumnValue(data, column)) : 0.0f;
}

namespace {

bool write52(kv::StreamWriter& w, const TVersion21PlotEntryRec& d)
{
    // The fields go out in a fixed order with zero padding between them; read52 mirrors this field
    // for field, so both must change together.
    return w.writeSingle(d.dispersion_value) && w.writeInt32(d.divisions) && w.writeInt32(d.hits)
        && w.writeInt32(d.words_in_file) && w.writeInt32(d.plot_file_number)
        && w.writeInt32(d.plot_search_word_number) && w.writeZeros(24) && w.writeBool(d.IsOverallEntry)
        && w.writeZeros(3);
}

bool read52(kv::StreamReader& r, TVersion21PlotEntryRec& d)
{
    // Skips the padding write52 puts down instead of reading it.
    return r.readSingle(d.dispersion_value) && r.readInt32(d.divisions) && r.readInt32(d.hits)
        && r.readInt32(d.words_in_file) && r.readInt32(d.plot_file_number)
        && r.readInt32(d.plot_search_word_number) && r.skip(24) && r.readBool(d.IsOverallEntry) && r.skip(3);
}

} // namespace

bool TZudoverancePlotEntry::SaveToStream(kv::StreamWriter& w) const
{
    const TGeneralPlotDataList empty;
    // A row without a hit list writes an empty list, so a reader always finds one after the
    // strings.
    return write52(w, data) && kv::WriteAString(w, data.plot_filename) && kv::WriteAString(w, data.plot_sw_string)
        && (data.general_PlotEntryList ? *data.general_PlotEntryList : empty).SaveToStream(w);
}

bool TZudoverancePlotEntry::ReadFromStream(kv::StreamReader& r)
{
    const auto* l = dynamic_cast<const TConcPlotList*>(Owner());
    // The stream layout depends on the owning list's stored version; without a TConcPlotList the
    // current version is assumed.
    return ReadVersion(r, l ? l->version : kPlotListVersion);
}

bool TZudoverancePlotEntry::ReadVersion(kv::StreamReader& r, int32_t v)
{
    data = {};
    // Records before version 15 carry no division count, no padding and no search-word string.
    if (v < 15) {
        int32_t words = 0;
        if (!r.readSingle(data.dispersion_value) || !r.readInt32(data.hits) || !r.readInt32(words))
            return false;
        // A negative word count marks a record that also carries its text and search-word numbers:
        // -3500 means 3500 words followed by two more int32 values. INT32_MIN cannot be negated
        // and becomes INT32_MAX.
        if (words < 0) {
            data.words_in_file = words == INT32_MIN ? INT32_MAX : -words;
            if (!r.readInt32(data.plot_file_number) || !r.readInt32(data.plot_search_word_number))
                return false;
        } else {
            data.words_in_file = words;
            data.plot_file_number = data.plot_search_word_number = -1;
        }
        // Older records all plotted in 8 divisions.
        data.divisions = 8;
        // Versions below 12 store the name as a short 8-bit string read as Latin-1; versions 12 to
        // 14 store an AString.
        if (v < 12) {
            QByteArray ansi;
            if (!kv::ReadShortString(r, ansi))
                return false;
            data.plot_filename = QString::fromLatin1(ansi);
        } else if (!kv::ReadAString(r, data.plot_filename)) {
            return false;
        }
        // These versions have no overall flag, so the overall row is known only by its name.
        data.IsOverallEntry = data.plot_filename == _KVOverall;
    } else {
        if (!read52(r, data) || !kv::ReadAString(r, data.plot_filename))
            return false;
        if (v >= 21 && !kv::ReadAString(r, data.plot_sw_string))
            return false;
    }
    auto hits = std::make_shared<TGeneralPlotDataList>(data.words_in_file, data.divisions);
    if (!hits->ReadFromStream(r))
        return false;
    // Sorted after reading, because NearestContextWord depends on position order.
    hits->SortByPosition();
    data.general_PlotEntryList = std::move(hits);
    // A stored NaN or infinity shows as not applicable instead of being used in sorting or
    // display.
    if (!std::isfinite(data.dispersion_value))
        data.dispersion_value = float(kNotApplicable);
    return true;
}

// ---------------------------------------------------------------------------
// The zudoverance plot list

TConcPlotList::TConcPlotList(TKVBaseHolder* holder, int32_t signature)
    : TKVPlottingList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TZudoverancePlotEntry>(l); }, signature,
          uint8_t(kv::lkZudoverancePlot))
{
    TVersion21PlotEntryRec d;
    // The overall entry exists from the start with an empty 8-division list, so its data never
    // lacks a hit list.
    d.general_PlotEntryList = std::make_shared<TGeneralPlotDataList>(0, 8);
    OverallPlotEntry = std::make_unique<TZudoverancePlotEntry>(this, d, true);
    // Called again because the call in the base constructor runs only the base's version; this one
    // also sets the first sort level.
    SetSortSettingsToDefault(true);
    SetUpGridHeadings();
}

TZudoverancePlotEntry* TConcPlotList::Entry(int32_t i) const { return dynamic_cast<TZudoverancePlotEntry*>(Items(i)); }

TVersion21PlotEntryRec TConcPlotList::CPlotDatum(int32_t row) const
{
    // When the overall row is shown it is row 0, and entry rows move down by one; a row with no
    // entry gives an empty record.
    if (overall_row_wanted) {
        if (row == 0)
            return OverallPlotEntry->data;
        --row;
    }
    const auto* e = Entry(row);
    return e ? e->data : TVersion21PlotEntryRec {};
}

const TGeneralPlotDataList* TConcPlotList::PlotDataListOfRow(int32_t row) const
{
    // Rows outside the grid give null, which is what stops NextGeneralPlotList at either end.
    if (row < 0 || row >= TotalRowCount())
        return nullptr;
    if (overall_row_wanted && row == 0)
        return OverallPlotEntry->data.general_PlotEntryList.get();
    const auto* e = Entry(row - OverallCount());
    return e ? e->data.general_PlotEntryList.get() : nullptr;
}

QString TConcPlotList::FilenameWithSW(const TVersion21PlotEntryRec& d) const
{
    QString word = d.plot_sw_string;
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    // Lists of version 20 or lower stored no search-word string, so the word is looked up by
    // number in the holder's search words, and only when there are several.
    if (version <= 20 && h && h->fSWs.Count() > 1 && d.plot_search_word_number >= 0
        && d.plot_search_word_number < h->fSWs.Count())
        word = h->fSWs[d.plot_search_word_number].typed;
    const bool namesFirst = h && (h->fSettings.plotOption & kPlotNamesFirst) != 0;
    if (word.isEmpty())
        return d.plot_filename;
    // For text "alpha" and word "tree", kPlotNamesFirst gives "alpha tree" and its absence gives
    // "tree alpha"; an empty word gives the name alone.
    return namesFirst ? d.plot_filename + QLatin1Char(' ') + word : word + QLatin1Char(' ') + d.plot_filename;
}

QString TConcPlotList::FullFilenameFromPlot(const TVersion21PlotEntryRec& d) const
{
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    // The row's text number is looked up as a line number of the holder's list of texts with the
    // search word; without such a holder the name is empty.
    return h ? h->fTextFilesWithSearchWord->FilenameOfLineNumber(d.plot_file_number) : QString();
}

void TConcPlotList::RebuildOverallPlotEntry()
{
    words_in_all_relevant_files = 0;
    words_in_largest_file = 0;
    TVersion21PlotEntryRec o;
    o.plot_file_number = o.plot_search_word_number = -1;
    auto hits = std::make_shared<TGeneralPlotDataList>(0, 8);
    bool severalWords = false, severalTexts = false;
    int32_t currentWord = -1, currentText = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        MyYieldProcess();
        const TVersion21PlotEntryRec& d = Entry(i)->data;
        // A change counts as "several" only when a non-negative number was seen before it, so rows
        // numbered -1 or -2 throughout never count as several.
        if (d.plot_search_word_number != currentWord) {
            severalWords = severalWords || currentWord >= 0;
            currentWord = d.plot_search_word_number;
        }
        if (d.plot_file_number != currentText) {
            severalTexts = severalTexts || currentText >= 0;
            currentText = d.plot_file_number;
        }
        words_in_all_relevant_files += d.words_in_file;
        o.hits += d.hits;
        // The divisions of the last entry are the ones the overall row takes.
        o.divisions = d.divisions;
        hits->divisions = d.divisions;
        words_in_largest_file = std::max(words_in_largest_file, d.words_in_file);
    }
    for (int32_t i = 0; i < Count(); ++i) {
        const TVersion21PlotEntryRec& d = Entry(i)->data;
        if (d.words_in_file <= 0 || !d.general_PlotEntryList)
            continue;
        // Each row's positions are stretched to the largest text: with a largest of 10000 words, a
        // 2500-word row's hit at 600 becomes 2400.
        const float scale = float(words_in_largest_file) / float(d.words_in_file);
        const TGeneralPlotDataList& row = *d.general_PlotEntryList;
        for (size_t k = 0; k < row.positions.size(); ++k)
            hits->Add(int32_t(std::lround(float(row.positions[k]) * scale)), row.Context(k));
    }
    o.IsOverallEntry = true;
    o.words_in_file = words_in_all_relevant_files;
    hits->words_in_file = words_in_largest_file;
    hits->SortByPosition();
    o.plot_filename = _KVOverall;
    o.dispersion_value = float(hits->ComputedDispersion());
    o.general_PlotEntryList = std::move(hits);
    OverallPlotEntry->data = std::move(o);
    // The overall row is shown only when the entries span more than one text or search word.
    overall_row_wanted = severalTexts || severalWords;
}

double TConcPlotList::SortValue(const TVersion21PlotEntryRec& d, int kind) const
{
    const auto* hits = d.general_PlotEntryList.get();
    switch (kind) {
    case 1:
        return d.words_in_file;
    case 2:
        return d.hits;
    case 3:
        return d.dispersion_value;
    case 4:
        // Hits per thousand words, so 30 hits in 6000 words give 5; a row with no words gives -1
        // and sorts below all others.
        return d.words_in_file > 0 ? double(d.hits) * 1000.0 / d.words_in_file : -1.0;
    case 5:
    case 6:
        if (!hits || hits->Empty() || d.words_in_file <= 0)
            return 0.0;
        // Kinds 5 and 6 give the first or last hit as a percentage of the text: position 600 in
        // 6000 words gives 10.
        return double(kind == 5 ? hits->positions.front() : hits->positions.back()) * 100.0
            / d.words_in_file;
    default:
        return 0.0;
    }
}

double TConcPlotList::ColumnValue(const TVersion21PlotEntryRec& d, int column)
{
    switch (column) {
    case 2:
        return d.words_in_file;
    case 3:
        return d.hits;
    case 4:
        // A text with no words shows the share as not applicable instead of dividing by zero.
        return d.words_in_file > 0
            ? AsPercentOrPPMOfTotal(d.hits, d.words_in_file, std::max(3, int(GetDisplayWordsPerMillion())))
            : kNotApplicable;
    case 5:
        return d.dispersion_value;
    default:
        return 0.0;
    }
}

double TConcPlotList::NumericalData(int column, int32_t row) const
{
    // Here row counts from 1, and column 0 answers with the row number itself.
    if (column == 0)
        return row;
    const TVersion21PlotEntryRec d = CPlotDatum(row - 1);
    switch (column) {
    case 2:
    case 3:
    case 4:
    case 5:
        return ColumnValue(d, column);
    default:
        if (column > 6) {
            const auto* e = Entry(row - 1);
            return e ? e->GetSetText().toDouble() : 0.0;
        }
        // Columns 1 and 6 have no number of their own and answer 1.
        return 1;
    }
}

TGrid_data_rec TConcPlotList::DrawgridDataRec(int column, int32_t row, int) const
{
    if (row < 0 || row >= TotalRowCount())
        return {};
    const TVersion21PlotEntryRec d = CPlotDatum(row);
    TGrid_data_rec cell;
    switch (column) {
    case 0:
        // DrawgridDataRec counts rows from 0, so NumericalData, which counts from 1, is given row
        // + 1.
        return NumberCell(row + 1, 0);
    case 1:
        cell.text = FilenameWithSW(d);
        return cell;
    case 2:
    case 3:
        return NumberCell(NumericalData(column, row + 1), 0);
    case 4:
        return ShareCell(d.hits, d.words_in_file, std::max(3, int(GetDisplayWordsPerMillion())), _KVTokens);
    case 5:
        return NumberCell(NumericalData(column, row + 1), 3);
    case 6:
        cell.text = FilenameWithSW(d);
        if (d.general_PlotEntryList) {
            PlotListToGridData(cell, *d.general_PlotEntryList);
            // The overall row's positions were scaled to the largest text, so its plot width in
            // words is its list's and not its own total.
            cell.plotWords = d.IsOverallEntry ? d.general_PlotEntryList->words_in_file : d.words_in_file;
        }
        cell.value = cell.plotWords;
        cell.plotLargestWords = words_in_largest_file;
        cell.plotAllWords = words_in_all_relevant_files;
        return cell;
    default:
        if (row >= OverallCount())
            if (const TZudoverancePlotEntry* e = Entry(row - OverallCount()))
                cell.text = e->GetSetText();
        return cell;
    }
}

void TConcPlotList::CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const
{
    if (column == 4)
        cell.text = HeadingForNumberType(cell.text, nd_per_million);
}

void TConcPlotList::SetUpGridHeadings()
{
    // Headings are set up only once; later calls keep the existing ones.
    if (!GridHeadings.empty())
        return;
    const QString titles[]
        = { QStringLiteral("N"), QStringLiteral("File"), QStringLiteral("Words"), QStringLiteral("Hits"),
              QStringLiteral("Hits per 1,000,000"), QStringLiteral("Dispersion"), QStringLiteral("Plot") };
    for (int c = 0; c < 7; ++c) {
        TGridHeadingRec h;
        h.title = titles[c];
        // Only the file and plot columns hold text; the others are numeric, with 2 decimals for
        // the per-million share and 3 for dispersion.
        h.kind = (c == 1 || c == 6) ? 0 : 1;
        h.numeric = !(c == 1 || c == 6);
        h.decimals = c == 4 ? 2 : (c == 5 ? 3 : 0);
        GridHeadings.push_back(h);
    }
}

int TConcPlotList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TZudoverancePlotEntry>(entry, level);
    if (!a)
        return 0;
    const auto cmp = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
    // Only the low seven bits choose the sort key: 0 the displayed name, 7 the row's set text, and
    // anything else a SortValue kind.
    const int kind = sortState.kinds[level] & 0x7F;
    switch (kind) {
    case 0:
        return Holder() ? Holder()->CompareWords(FilenameWithSW(a->data), FilenameWithSW(b->data))
                        : FilenameWithSW(a->data).compare(FilenameWithSW(b->data));
    case 7:
        return Holder() ? Holder()->CompareWords(a->GetSetText(), b->GetSetText()) : 0;
    default:
        return cmp(SortValue(a->data, kind), SortValue(b->data, kind));
    }
}

int TConcPlotList::HeaderColumnToSortNeeded(int, int column) const
{
    // The grid columns do not run in SortValue kind order: the share column sorts by kind 4 and
    // dispersion by kind 3.
    switch (column) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 3;
    case 6:
        // The plot column sorts by the first hit when ascending and by the last hit otherwise.
        return MainSortAscends() ? 5 : 6;
    default:
        return 7;
    }
}

void TConcPlotList::SetSortSettingsToDefault(bool clearing)
{
    TKVPlottingList::SetSortSettingsToDefault(clearing);
    // The default sort is a single level on the displayed name, ascending.
    Set1Sort(0, 0);
    sortState.ascending[0] = 1;
}

bool TConcPlotList::Remove(int32_t index) { return TKVPlottingList::Remove(index); }

bool TConcPlotList::SaveToStream(kv::StreamWriter& w)
{
    // Saved with at least the current version, followed by the entries, the overall entry and the
    // settings, which is the order ReadFromStream expects.
    version = std::max(version, kPlotListVersion);
    return TKVPlottingList::SaveToStream(w) && OverallPlotEntry->SaveToStream(w) && SavePlotSettings(w);
}

bool TConcPlotList::ReadFromStream(kv::StreamReader& r)
{
    if (!TKVPlottingList::ReadFromStream(r))
        return false;
    // Lists up to version 15 end after their entries; versions 16 to 21 add the overall entry
    // without settings.
    if (version <= 15)
        return true;
    if (!OverallPlotEntry->ReadVersion(r, version))
        return false;
    // Forced, because this is the overall row whatever the stream says.
    OverallPlotEntry->data.IsOverallEntry = true;
    return version <= 21 || ReadPlotSettings(r);
}

// ---------------------------------------------------------------------------
// Computing the plot

int PlotContextCharacters(const TConcSettingsRec32& settings, int32_t lines)
{
    constexpr int32_t kDefaultLineLimit = 10000;
    constexpr int kDefaultCharacters = 60;
    if (settings.plotContextsOff)
        return 0;
    // With no limit set, 12000 lines exceed the default 10000, so no contexts are made.
    const int32_t limit
        = settings.plotContextLineLimit > 0 ? settings.plotContextLineLimit : kDefaultLineLimit;
    if (lines > limit)
        return 0;
    return settings.plotContextCharacters > 0 ? settings.plotContextCharacters : kDefaultCharacters;
}

QString HumanAbbreviatedNumberListString(std::vector<int32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    // Sorted and without duplicates, so runs can be found by checking neighbours.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        // The comparison is in 64 bits so that adding 1 to INT32_MAX cannot overflow.
        while (j + 1 < numbers.size() && int64_t(numbers[j + 1]) == int64_t(numbers[j]) + 1)
            ++j;
        // Runs of three or more become a range and shorter runs are listed: {7,1,2,3,5,6,3} gives
        // "1-3,5-7", and {4,5,9} gives "4,5,9".
        if (j - i >= 2) {
            parts << QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (size_t k = i; k <= j; ++k)
                parts << QString::number(numbers[k]);
        }
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

namespace {

// Where each text and each search word plots: its group, or -1 when it is in
// none; and how many groups of each kind there are.
struct TPlotGrouping {
    std::vector<int32_t> textGroup; // by place in the source-text list
    std::vector<int32_t> wordGroup; // by search-word number
    int32_t textGroups = 0;
    int32_t wordGroups = 0;
    // Whether the plot options' groups apply; without them each text and each search word is a
    // group of its own.
    bool grouped = false;
    // The numbers in each group, for a name that is too long.
    std::vector<std::vector<int32_t>> textNumbers;
    std::vector<std::vector<int32_t>> wordNumbers;
};

// groups: numbers of items (as `number` gives them) per group; count items.
// An item in no group gets -1; without groups each item is a group of its own.
void assignGroups(const std::vector<std::vector<int32_t>>& groups, int32_t count,
    const std::function<int32_t(int32_t)>& number, std::vector<int32_t>& groupOf, int32_t& groupCount,
    std::vector<std::vector<int32_t>>& numbers)
{
    // Starts every item at -1, so an item listed in no group keeps -1 and later plots nothing but
    // the overall row.
    groupOf.assign(size_t(count), -1);
    numbers.clear();
    if (groups.empty()) {
        groupCount = count;
        for (int32_t i = 0; i < count; ++i) {
            groupOf[size_t(i)] = i;
            // Without groups item i is group i, and the group's numbers hold just that item's
            // number.
            numbers.push_back({ number(i) });
        }
        return;
    }
    // As many groups as there are items at most; a group beyond that plots nothing.
    groupCount = std::min<int32_t>(int32_t(std::min<size_t>(groups.size(), INT32_MAX)), count);
    numbers.assign(size_t(groupCount), {});
    for (int32_t g = 0; g < groupCount; ++g) {
        numbers[size_t(g)] = groups[size_t(g)];
        // An item goes to the first group that lists its number: with items numbered 1, 2, 3 and
        // groups {2,3}, {3}, {1}, numbers 2 and 3 go to group 0, number 1 to group 2, and group 1
        // gets none.
        for (int32_t i = 0; i < count; ++i)
            if (groupOf[size_t(i)] < 0
                && std::find(groups[size_t(g)].begin(), groups[size_t(g)].end(), number(i))
                    != groups[size_t(g)].end())
                groupOf[size_t(i)] = g;
    }
}

// The names of a group plot, built as its lines are met.
struct TPlotSetDataRec {
    // Names joined with " ,", in the order their lines are first met.
    QString fnames;
    QString swnames;
    // The word count of the group's largest text, which the group's positions are scaled to.
    int32_t largest_in_set = 0;
    bool fnames_full = false;
    bool swNames_full = false;
};

// Adds name to the list of names unless it is there or the list is full; a
// list that reaches 20 characters becomes `full` (the group's numbers).
void addPlotName(QString& names, bool& isFull, const QString& name, const QString& full)
{
    // Once full, the list stays as the group's numbers and no more names are added.
    if (isFull)
        return;
    // "alpha ,beta" stays unchanged when "beta" is added again.
    if (!names.split(QStringLiteral(" ,")).contains(name))
        names = names.isEmpty() ? name : names + QStringLiteral(" ,") + name;
    if (names.size() >= 20) {
        isFull = true;
        names = full;
    }
}

} // namespace

bool ComputePlot(T_WholeLinewiseHolder& h, QString* error, bool optionsJustChosen)
{
    TConcPlotList& list = *h.fConcPlotList;
    // Cleared first, so every early return leaves the plot marked as not computed.
    h.work_done.Plot_computed = false;
    TGeneralPlotSettings ruler {};
    GetRulerPlotWordCloudFeatures(ruler);
    const int32_t divisions = std::max<int32_t>(2, int32_t(ruler.rulerDivisions));
    // Cleared before the checks, so a failed computation leaves an empty list and not the old
    // rows.
    list.Clear();
    const TLinewiseFilenamelist& texts = *h.fTextFilesWithSearchWord;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    const int32_t T = texts.Count();
    const int32_t S = h.fSWs.Count();
    // No texts or no lines is an empty result with no message; only a lack of search words reports
    // an error.
    if (T == 0 || lines.Count() == 0)
        return false;
    if (S == 0) {
        if (error)
            *error = QStringLiteral("ComputePlot error: no search-words");
        return false;
    }
    list.ShowShortMessage(_KVPlots);
    list.words_in_all_relevant_files = 0;
    list.words_in_largest_file = 0;
    std::vector<int32_t> words(static_cast<size_t>(T), 0);
    std::vector<QString> names(static_cast<size_t>(T));
    std::vector<int32_t> textNumber(static_cast<size_t>(T), 0);
    for (int32_t t = 0; t < T; ++t) {
        const auto* e = texts.Entry(t);
        // Stored word counts can be negative, so the size is used.
        words[size_t(t)] = std::abs(e->data.words_in_source_file);
        names[size_t(t)] = QFileInfo(e->data.full_filename).completeBaseName();
        list.words_in_all_relevant_files += words[size_t(t)];
        list.words_in_largest_file = std::max(list.words_in_largest_file, words[size_t(t)]);
    }

    // A line's text by its place in the source-text list; the 1-based number
    // each place's text had when the zudoverance was made.
    const auto placeOf = [&](const TZudoveranceEntry& line) {
        // filename_num_original counts from 1; the place it maps to is checked against 0..T-1
        // before use.
        return texts.PositionOfOriginal(line.fData.base.filename_num_original - 1);
    };
    // When every place has an original file number, a group's text numbers are those numbers from
    // 1; otherwise they are the places from 1.
    const bool mapped = int32_t(texts.OriginalFilenumbers.size()) == T;
    for (int32_t t = 0; t < T; ++t)
        textNumber[size_t(t)] = mapped ? texts.OriginalFilenumbers[size_t(t)] + 1 : t + 1;

    TPlotGrouping g;
    // Groups are used only right after the options are chosen, and only when they have any groups.
    g.grouped = optionsJustChosen && h.plot_options.HasGroups();
    if (g.grouped) {
        assignGroups(
            h.plot_options.text_groups, T, [&](int32_t t) { return textNumber[size_t(t)]; }, g.textGroup,
            g.textGroups, g.textNumbers);
        assignGroups(
            h.plot_options.search_word_groups, S, [](int32_t sw) { return sw; }, g.wordGroup, g.wordGroups,
            g.wordNumbers);
    } else {
        assignGroups(
            {}, T, [](int32_t t) { return t + 1; }, g.textGroup, g.textGroups, g.textNumbers);
        assignGroups(
            {}, S, [](int32_t sw) { return sw; }, g.wordGroup, g.wordGroups, g.wordNumbers);
    }
    const bool textsTogether = (h.fSettings.plotOption & kPlotTextsTogether) != 0;
    const auto plotIndex = [&](int32_t t, int32_t sw) -> int64_t {
        const int32_t gt = g.textGroup[size_t(t)];
        const int32_t gw = g.wordGroup[size_t(sw)];
        if (gt < 0 || gw < 0)
            return -1;
        // With texts together, the plots run text group by text group, word groups within each;
        // otherwise word group by word group. With 3 text groups and 2 word groups, text 1 and
        // word 1 give 4 apart or 3 together; -1 means the line is in no group.
        return textsTogether ? int64_t(gw) + int64_t(gt) * g.wordGroups
                             : int64_t(gt) + int64_t(gw) * g.textGroups;
    };
    // Each line that takes part (not deleted, its text and search word known)
    // with its text's place and its search word, read on every counting
    // thread (the lines lie apart in memory: each read waits for it). Zero
    // until written: the threads that write it fault its pages in.
    struct TTaking {
        int32_t place = -1; // -1: the line takes no part
        int32_t sw = 0;
        int32_t wordnum = 0;
    };
    struct TTakingCell {
        int32_t placeAndOne; // 0: the line takes no part
        int32_t sw;
        int32_t wordnum;
    };
    // Zero means "takes no part", which is why the place is stored plus one.
    TZeroedArray<TTakingCell> taking(size_t(lines.Count()));
    constexpr int32_t kLineBlock = 8192;
    constexpr int32_t kAhead = 16;
    // Lines are split into blocks of 8192, one counting task each, and each task writes only its
    // own cells of taking; a panic level of 2 or more stops a block early.
    kv::ForEachCountingTask(size_t((lines.Count() + kLineBlock - 1) / kLineBlock), [&](size_t block) {
        const int32_t first = int32_t(block) * kLineBlock;
        const int32_t last = std::min(lines.Count(), first + kLineBlock);
        for (int32_t i = first; i < last && global_panic_state < 2; ++i) {
            if (i + kAhead < last)
                __builtin_prefetch(&lines.Entry(i + kAhead)->fData.base);
            const TZudoveranceEntry& line = *lines.Entry(i);
            const int32_t t = placeOf(line);
            const int32_t sw = line.fData.base.sw_number;
            // A line takes part only if it is not deleted and its text place and search word are
            // both in range.
            if (!line.GetDeleted() && t >= 0 && t < T && sw >= 0 && sw < S)
                taking[size_t(i)] = { t + 1, sw, line.fData.base.word_num };
        }
    });
    // The lines that take part in their order, until a stop at level 2.
    const auto eachLine = [&](const auto& take) {
        for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
            // Yields and updates the percentage once every 65536 lines.
            if ((i & 0xFFFF) == 0) {
                MyYieldProcess();
                list.ShowPercent(int32_t(int64_t(i) * 100 / lines.Count()));
            }
            const TTakingCell& cell = taking[size_t(i)];
            if (cell.placeAndOne != 0)
                take(i, TTaking { cell.placeAndOne - 1, cell.sw, cell.wordnum });
        }
    };

    // The names and the largest text of each group plot.
    std::map<int64_t, TPlotSetDataRec> sets;
    // A separate pass is needed because a group's plot is made at its first hit and already needs
    // the group's full names and its largest text.
    if (g.grouped) {
        eachLine([&](int32_t, const TTaking& line) {
            const int32_t t = line.place;
            const int32_t sw = line.sw;
            const int64_t index = plotIndex(t, sw);
            if (index < 0)
                return;
            TPlotSetDataRec& set = sets[index];
            // Text names appear only when there are several texts, and search-word names only when
            // there are several search words.
            if (T > 1)
                addPlotName(set.fnames, set.fnames_full, names[size_t(t)],
                    Format(_KVTextsNString,
                        { HumanAbbreviatedNumberListString(g.textNumbers[size_t(g.textGroup[size_t(t)])]) }));
            if (S > 1) {
                std::vector<int32_t> shown;
                // Search-word numbers are shown counting from 1.
                for (const int32_t n : g.wordNumbers[size_t(g.wordGroup[size_t(sw)])])
                    shown.push_back(n + 1);
                addPlotName(set.swnames, set.swNames_full, h.fSWs[sw].typed,
                    Format(_KVSearchWordsNString, { HumanAbbreviatedNumberListString(shown) }));
            }
            set.largest_in_set = std::max(set.largest_in_set, words[size_t(t)]);
        });
    }

    // A plot's hits are gathered as keys: the hit's position (its sign bit
    // flipped, so that the keys order as the positions do) above its line's
    // index. In key order they stand as a stable sort by position of the hits
    // in line order leaves them.
    const auto keyOf = [](int32_t position, int32_t line) {
        // Flipping the sign bit makes signed positions order as unsigned ones: -1 becomes
        // 0x7FFFFFFF and 0 becomes 0x80000000, so -1 still comes first.
        return (uint64_t(uint32_t(position) ^ 0x80000000u) << 32) | uint32_t(line);
    };
    const int contextCharacters = PlotContextCharacters(h.fSettings, lines.Count());
    // One context slot per line, used only when contexts are wanted; otherwise the array is empty
    // and no hit gets a context.
    std::vector<QString> contexts(contextCharacters > 0 ? size_t(lines.Count()) : 0);
    // A hit's position and its line's context from its key.
    const auto positionOf = [](uint64_t key) { return int32_t(uint32_t(key >> 32) ^ 0x80000000u); };
    const auto contextOf = [&](uint64_t key) { return contexts[size_t(uint32_t(key))]; };
    // A plot's keys in key order: they come in the order of their lines (the
    // lower half), so that a stable sort by their positions (the upper half)
    // alone orders them. Lines that stand in either order of their positions
    // need no sort.
    const auto sortKeys = [](std::vector<uint64_t>& keys) {
        // Keys are unique because each holds its line index, so a fully reversed run can simply be
        // reversed.
        if (std::is_sorted(keys.begin(), keys.end()))
            return;
        if (std::is_sorted(keys.rbegin(), keys.rend()))
            std::reverse(keys.begin(), keys.end());
        else
            kv::SortStablyByBits(keys, 32, 64);
    };
    // A plot's hits from its keys in key order, made a block at a time on
    // every counting thread (the array is asked for in large pages).
    const auto hitsOf = [&](std::span<const uint64_t> keys, TGeneralPlotDataList& hits) {
        // Each task fills its own block of 16384 hits, so tasks never write the same element.
        constexpr size_t kHitBlock = 16384;
        kv::ResizeInLargePages(hits.positions, keys.size());
        if (!contexts.empty())
            hits.contexts.resize(keys.size());
        kv::ForEachCountingTask((keys.size() + kHitBlock - 1) / kHitBlock, [&](size_t b) {
            for (size_t i = b * kHitBlock; i < std::min(keys.size(), (b + 1) * kHitBlock); ++i) {
                hits.positions[i] = positionOf(keys[i]);
                if (!contexts.empty())
                    hits.contexts[i] = contextOf(keys[i]);
            }
        });
    };

    TVersion21PlotEntryRec overall;
    overall.IsOverallEntry = true;
    overall.divisions = divisions;
    overall.plot_file_number = overall.plot_search_word_number = -1;
    // The overall list is sized to the largest text, since every overall position is scaled to it.
    overall.general_PlotEntryList = std::make_shared<TGeneralPlotDataList>(list.words_in_largest_file, divisions);
    // The overall row's keys (no two alike: each holds its line's index).
    std::vector<uint64_t> overallKeys;
    overallKeys.reserve(size_t(lines.Count()));
    // Plots in the order of their index, each made at its first hit.
    struct TPlotMaking {
        TVersion21PlotEntryRec d;
        std::vector<uint64_t> keys;
    };
    std::map<int64_t, TPlotMaking> plots;
    int64_t lastIndex = -1;
    TPlotMaking* lastPlot = nullptr;
    eachLine([&](int32_t i, const TTaking& line) {
        const int32_t t = line.place;
        const int32_t sw = line.sw;
        const int32_t w = words[size_t(t)];
        // A text with no words adds nothing, not even to the overall row, since scaling would
        // divide by zero.
        if (w <= 0)
            return;
        if (!contexts.empty())
            contexts[size_t(i)] = lines.Entry(i)->ZudoveranceCharactersAroundMidpoint(contextCharacters);
        // With a largest text of 10000 words, word 600 in a 2500-word text plots at 2400 in the
        // overall row.
        overallKeys.push_back(keyOf(int32_t(std::llround(double(line.wordnum) * list.words_in_largest_file / w)), i));
        ++overall.hits;
        const int64_t index = plotIndex(t, sw);
        if (index < 0)
            return;
        const TPlotSetDataRec* set = g.grouped ? &sets[index] : nullptr;
        // Consecutive lines usually fall in the same plot, so the map is searched only when the
        // index changes; std::map nodes do not move on insertion, so lastPlot stays valid.
        if (index != lastIndex) {
            auto [at, fresh] = plots.try_emplace(index);
            TVersion21PlotEntryRec& d = at->second.d;
            if (fresh) {
                if (set) {
                    // -2 marks a group row, whose words are those of the group's largest text and
                    // whose names are those collected in the first pass.
                    d.plot_file_number = d.plot_search_word_number = -2;
                    d.words_in_file = set->largest_in_set;
                    d.plot_filename = set->fnames;
                    d.plot_sw_string = set->swnames;
                } else {
                    // An ungrouped row keeps the 1-based original file number and the search
                    // word's number.
                    d.plot_file_number = lines.Entry(i)->fData.base.filename_num_original;
                    d.plot_search_word_number = sw;
                    d.words_in_file = w;
                    d.plot_filename = names[size_t(t)];
                    d.plot_sw_string = h.fSWs[sw].typed;
                }
                d.divisions = divisions;
                d.general_PlotEntryList = std::make_shared<TGeneralPlotDataList>(d.words_in_file, divisions);
            }
            lastIndex = index;
            lastPlot = &at->second;
        }
        ++lastPlot->d.hits;
        const int32_t position
            = set ? int32_t(std::llround(double(line.wordnum) * set->largest_in_set / w)) : line.wordnum;
        lastPlot->keys.push_back(keyOf(position, i));
    });
    overall.words_in_file = list.words_in_all_relevant_files;
    sortKeys(overallKeys);
    hitsOf(overallKeys, *overall.general_PlotEntryList);
    // Swapping with an empty vector frees the keys' memory before the per-plot work.
    std::vector<uint64_t>().swap(overallKeys);
    // With a single search word the overall label also names that word.
    overall.plot_filename = S == 1 ? QStringLiteral("%1 (%2)").arg(h.fSWs[0].typed, _KVOverall) : _KVOverall;
    overall.dispersion_value = float(overall.general_PlotEntryList->ComputedDispersion());
    list.OverallPlotEntry->data = std::move(overall);
    // Each plot's keys sorted and its hits made on a counting thread of its own.
    std::vector<TPlotMaking*> inOrder;
    inOrder.reserve(plots.size());
    for (auto& [key, plot] : plots)
        inOrder.push_back(&plot);
    // Each plot is sorted and filled by its own counting task, which touches only that plot's keys
    // and hits.
    kv::ForEachCountingTask(inOrder.size(), [&](size_t p) {
        TPlotMaking& plot = *inOrder[p];
        sortKeys(plot.keys);
        TGeneralPlotDataList& hits = *plot.d.general_PlotEntryList;
        hits.positions.resize(plot.keys.size());
        for (size_t k = 0; k < plot.keys.size(); ++k)
            hits.positions[k] = positionOf(plot.keys[k]);
        if (!contexts.empty()) {
            hits.contexts.resize(plot.keys.size());
            for (size_t k = 0; k < plot.keys.size(); ++k)
                hits.contexts[k] = contextOf(plot.keys[k]);
        }
        std::vector<uint64_t>().swap(plot.keys);
        plot.d.dispersion_value = float(plot.d.general_PlotEntryList->ComputedDispersion());
    });
    // The map iterates in index order, so the rows are added in the order plotIndex sets.
    for (TPlotMaking* plot : inOrder)
        list.Add(std::make_unique<TZudoverancePlotEntry>(&list, plot->d, false));
    // Rows now carry their search-word strings, which versions before 21 do not store.
    list.version = std::max(list.version, 21);
    list.overall_row_wanted = T > 1 || S > 1;
    list.ShowShortMessage({});
    // Counts as computed only when at least one row was added; the overall row alone does not
    // count.
    h.work_done.Plot_computed = list.Count() > 0;
    return h.work_done.Plot_computed;
}
