/*
 * Builds a per-search-word timeline of hits and words across calendar periods and holds it in a
 * sortable, streamable list. The period helpers map a Julian date to an integer index for each
 * basis (days to centuries) and back, so period numbers, bounds and labels are all counted from
 * the index of the first period. TTimeLineEntry holds one row's TTimeLineDataRec. TTimelineList
 * adds a separate overall entry, shown as row 0 once the list has two or more rows, and serves
 * grid cells, headings, sorting and streaming. ComputeTimeline fills the list from the holder's
 * lines and text lists in passes: text dates, period range, words per period, hits per period,
 * words of texts without hits, then rates and dispersion.
 */
#include "zudoverance_timeline.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "zudoverance_holder.h"

#include <QDate>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Periods

namespace {

// The procedure setting that asks for a timeline.
constexpr int kTimelineProcedure = 58;
// Julian dates before the year -4000 are taken as no date.
const double kEarliestJulian = double(QDate(-4000, 1, 1).toJulianDay()) - 0.5;

// This rounds to the nearest whole Julian day number, so it reverses julianOf. For example, day
// 2451545 gives 2451544.5, and adding 0.5 and flooring returns 2451545.
QDate dateOf(double jd) { return QDate::fromJulianDay(qint64(std::floor(jd + 0.5))); }
double julianOf(const QDate& d) { return double(d.toJulianDay()) - 0.5; }

int64_t periodIndex(uint8_t basis, const QDate& d)
{
    // QDate has no year 0 and calls 1 BC year -1, so negative years move up by one: -1 becomes 0
    // and -4000 becomes -3999.
    const int64_t y = d.year() < 0 ? d.year() + 1 : d.year(); // astronomical year, no year 0
    // Division rounds toward minus infinity, so floorDiv(-1, 10) and floorDiv(-10, 10) are both
    // -1, and periods before year 0 do not merge with the first period after it.
    const auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    switch (basis) {
    case tlDays:
        return d.toJulianDay();
    case tlWeeks:
        return floorDiv(d.toJulianDay(), 7); // Julian day 0 is a Monday
    case tlMonths:
        // For example, March 2020 becomes 2020 * 12 + 2 = 24242.
        return y * 12 + d.month() - 1;
    case tlYears:
        return y;
    case tlDecades:
        return floorDiv(y, 10);
    default:
        return floorDiv(y, 100);
    }
}

QDate startOfIndex(uint8_t basis, int64_t n)
{
    // This undoes the astronomical shift in periodIndex: year 0 becomes QDate year -1.
    const auto fromYear = [](int64_t y) { return QDate(int(y <= 0 ? y - 1 : y), 1, 1); };
    switch (basis) {
    case tlDays:
        return QDate::fromJulianDay(n);
    case tlWeeks:
        return QDate::fromJulianDay(n * 7);
    case tlMonths: {
        // The year is found with floor division. For example, n = -1 gives y = -1, month 12, which
        // is December of QDate year -2.
        const int64_t y = n >= 0 ? n / 12 : -((-n + 11) / 12);
        const QDate first = fromYear(y);
        return QDate(first.year(), int(n - y * 12) + 1, 1);
    }
    case tlYears:
        return fromYear(n);
    case tlDecades:
        return fromYear(n * 10);
    default:
        return fromYear(n * 100);
    }
}

} // namespace

double StartOfPeriod(uint8_t basis, double julianDate)
{
    return julianOf(startOfIndex(basis, periodIndex(basis, dateOf(julianDate))));
}

double EndOfPeriod(uint8_t basis, double julianDate)
{
    const int64_t n = periodIndex(basis, dateOf(julianDate));
    // The end lies one millisecond of a day before the next period starts, so dateOf of it still
    // falls on the period's last day.
    return julianOf(startOfIndex(basis, n + 1)) - 1.0 / 86400000.0;
}

int32_t PeriodNumberFor(uint8_t basis, double first, double julianDate)
{
    // Indices are counted from the period that holds first, so that period is number 0.
    return int32_t(periodIndex(basis, dateOf(julianDate)) - periodIndex(basis, dateOf(first)));
}

// Both ends are included. For example, months from March 2020 to January 2021 give 10 + 1 = 11
// periods.
int32_t PeriodsBetween(uint8_t basis, double first, double last) { return PeriodNumberFor(basis, first, last) + 1; }

QString PeriodDateText(uint8_t basis, double first, int32_t n)
{
    // The label is the start date of period n, counted from first's period.
    const QDate d = startOfIndex(basis, periodIndex(basis, dateOf(first)) + n);
    switch (basis) {
    case tlDays:
    case tlWeeks:
        return d.toString(Qt::ISODate);
    case tlMonths:
        return d.toString(QStringLiteral("yyyy-MM"));
    default:
        return QString::number(d.year());
    }
}

QString TimeLinePlotbaseStr(uint8_t basis)
{
    static const char* const names[] = { "days", "weeks", "months", "years", "decades", "centuries" };
    // Bases 0 to 5 have names; any other basis gives an empty string.
    return basis < 6 ? QString::fromLatin1(names[basis]) : QString();
}

// ---------------------------------------------------------------------------
// Rows

TTimeLineEntry::TTimeLineEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

TTimeLineEntry::TTimeLineEntry(TKVBaseDataClass* owner, const TTimeLineDataRec& d)
    : TKVBaseListObject(owner)
    , data(d)
{
}

QString TTimeLineEntry::GetAWordAsString(int column) const
{
    return column == 1 ? data.text : TKVBaseListObject::GetAWordAsString(column);
}

float TTimeLineEntry::GetAValueAsSingle(int column) const
{
    switch (column) {
    case 2:
        return float(data.words);
    case 3:
        return float(data.hits);
    case 4:
        return data.hits_per_1000;
    case 5:
        return data.dispersion;
    default:
        return 0.0f;
    }
}

bool TTimeLineEntry::SaveToStream(kv::StreamWriter& w) const
{
    const TTimeLineDataRec& d = data;
    // The per_period count is written first so that ReadFromStream can size the vector. The field
    // order here must match ReadFromStream.
    bool ok = w.writeInt32(int32_t(d.per_period.size())) && w.writeUInt8(d.basis) && w.writeDouble(d.first_date)
        && w.writeDouble(d.last_date) && w.writeUInt32(d.words) && w.writeUInt32(d.hits)
        && w.writeInt32(d.periods) && w.writeUInt32(d.most_hits_in_a_period)
        && w.writeInt32(d.most_words_in_a_period) && w.writeSingle(d.hits_per_1000)
        && w.writeSingle(d.dispersion) && w.writeBool(d.is_overall)
        && w.writeBytes(d.other.data(), qint64(d.other.size())) && kv::WriteAString(w, d.text);
    for (const THitsAndWords& p : d.per_period)
        ok = ok && w.writeUInt32(p.hits) && w.writeUInt32(p.words);
    return ok;
}

bool TTimeLineEntry::ReadFromStream(kv::StreamReader& r)
{
    // Cleared first so that no value from an earlier row survives the read.
    data = {};
    TTimeLineDataRec& d = data;
    int32_t n = 0;
    if (!r.readInt32(n) || !r.readUInt8(d.basis) || !r.readDouble(d.first_date) || !r.readDouble(d.last_date)
        || !r.readUInt32(d.words) || !r.readUInt32(d.hits) || !r.readInt32(d.periods)
        || !r.readUInt32(d.most_hits_in_a_period) || !r.readInt32(d.most_words_in_a_period)
        || !r.readSingle(d.hits_per_1000) || !r.readSingle(d.dispersion) || !r.readBool(d.is_overall)
        || !r.readBytes(d.other.data(), qint64(d.other.size())) || !kv::ReadAString(r, d.text))
        return false;
    // Each period takes 8 bytes (two uint32 values). A negative count, or one the reader cannot
    // hold, marks the reader as failed before anything is resized.
    if (n < 0 || !r.canHold(n, 8)) {
        r.fail();
        return false;
    }
    d.per_period.resize(size_t(n));
    for (THitsAndWords& p : d.per_period)
        if (!r.readUInt32(p.hits) || !r.readUInt32(p.words))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// The list

TTimelineList::TTimelineList(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TTimeLineEntry>(l); }, signature,
          uint8_t(kv::lkTimeline), 0)
    , OverallTimeLineEntry(std::make_unique<TTimeLineEntry>(this))
{
    SetSortSettingsToDefault(true);
    SetUpGridHeadings();
}

// Null when the item is not a TTimeLineEntry.
TTimeLineEntry* TTimelineList::Entry(int32_t i) const { return dynamic_cast<TTimeLineEntry*>(Items(i)); }

TTimeLineDataRec TTimelineList::TimeLineData(int32_t row) const
{
    TTimeLineDataRec d;
    // With fewer than two entries there is no separate overall row. The single entry is row 0 and
    // is marked overall, and an empty list gives a default record that is not overall.
    if (Count() < 2) {
        if (const auto* e = Entry(row))
            d = e->data;
        d.is_overall = row == 0 && Count() > 0;
        return d;
    }
    // From two entries on, row 0 is the overall entry and row r shows entry r - 1.
    if (row == 0) {
        d = OverallTimeLineEntry->data;
        d.is_overall = true;
        return d;
    }
    if (const auto* e = Entry(row - 1))
        d = e->data;
    d.is_overall = false;
    return d;
}

void TTimelineList::ComputeDispersion()
{
    // Dispersion uses only the hits per period; the words are not part of it.
    const auto one = [](TTimeLineDataRec& d) {
        std::vector<double> hits;
        hits.reserve(d.per_period.size());
        for (const THitsAndWords& p : d.per_period)
            hits.push_back(double(p.hits));
        d.dispersion = float(kv::DispersionValue(hits));
    };
    for (int32_t i = 0; i < Count(); ++i)
        one(Entry(i)->data);
    one(OverallTimeLineEntry->data);
}

void TTimelineList::SetTimeBasis(uint8_t basis)
{
    OverallTimeLineEntry->data.basis = basis;
    for (int32_t i = 0; i < Count(); ++i)
        Entry(i)->data.basis = basis;
}

QStringList TTimelineList::TimeLineDataDateHeaders(const TTimeLineDataRec& d) const
{
    QStringList out;
    // One label per period, each counted from first_date.
    for (int32_t n = 0; n < d.periods; ++n)
        out << PeriodDateText(d.basis, d.first_date, n);
    return out;
}

QString TTimelineList::TimeLineDataStringForLemmaShower(int column, int32_t row) const
{
    if (column != 6)
        return {};
    const TTimeLineDataRec d = TimeLineData(row);
    QStringList items { d.text };
    const QStringList dates = TimeLineDataDateHeaders(d);
    // Stops at the shorter of the per-period data and the labels.
    for (size_t n = 0; n < d.per_period.size() && n < size_t(dates.size()); ++n)
        items << Format(_KVDateSegmentHitsWordCount,
            { dates[qsizetype(n)], double(d.per_period[n].hits), double(d.per_period[n].words) });
    return items.join(QLatin1Char('\t'));
}

double TTimelineList::NumericalData(int column, int32_t row) const
{
    // Here rows are 1-based (DrawgridDataRec passes row + 1), so column 0 gives the 1-based row
    // number and the others read row - 1.
    if (column == 0)
        return row;
    const TTimeLineDataRec d = TimeLineData(row - 1);
    switch (column) {
    case 2:
        return d.words;
    case 3:
        return d.hits;
    case 4:
        return d.hits_per_1000;
    case 5:
        return d.dispersion;
    default:
        // Columns from 7 on read the set text of the entry shown on this row, after skipping the
        // overall rows, as a number.
        if (column >= 7) {
            const auto* e = Entry(row - 1 - OverallCount());
            return e ? e->GetSetText().toDouble() : 0.0;
        }
        // Columns 1 and 6 have no number of their own and give 1.
        return 1;
    }
}

TGrid_data_rec TTimelineList::DrawgridDataRec(int column, int32_t row, int) const
{
    if (row < 0 || row >= TotalRowCount())
        return {};
    const TTimeLineDataRec d = TimeLineData(row);
    TGrid_data_rec cell;
    switch (column) {
    case 0:
        // Shown 1-based.
        return NumberCell(row + 1, 0);
    case 1:
        cell.text = d.text;
        return cell;
    case 2:
    case 3:
        return NumberCell(NumericalData(column, row + 1), 0);
    case 4:
        // Per million words when the hub shows shares so, else per 1000.
        if (GetDisplayWordsPerMillion() != 0)
            return d.words > 0 ? ShareCell(d.hits, d.words, GetDisplayWordsPerMillion(), _KVTokens)
                               : NumberCell(kNotApplicable, 2);
        cell = NumberCell(NumericalData(column, row + 1), 2);
        // per1000 stores -1 when there are no words, so such a row shows as not applicable.
        if (d.hits_per_1000 >= 0) {
            cell.shareDisplay = nd_per_thousand;
            cell.shareBasis = _KVTokens;
            // A rate per 1000 divided by 10 is a percentage; for example, 25 per 1000 is 2.5 %.
            ColourByPercentage(cell, double(d.hits_per_1000) / 10.0);
        } else {
            cell.value = kNotApplicable;
        }
        return cell;
    case 5:
        return NumberCell(NumericalData(column, row + 1), 3);
    case 6:
        cell.dataKind = gdk_timeline;
        cell.text = d.text;
        cell.value = d.periods;
        // Each period's hits are clamped so that they fit the int32 series.
        for (const THitsAndWords& p : d.per_period)
            cell.series.push_back(int32_t(std::min<uint32_t>(p.hits, INT32_MAX)));
        return cell;
    default:
        // Only rows past the overall rows have an entry whose set text can be shown.
        if (row >= OverallCount())
            if (const TTimeLineEntry* e = Entry(row - OverallCount()))
                cell.text = e->GetSetText();
        return cell;
    }
}

void TTimelineList::TopRowDataRec(int column, TGrid_data_rec& cell) const
{
    TKVBaseLemmaMatchCapableList::TopRowDataRec(column, cell);
    if (column != 6)
        return;
    const TTimeLineDataRec o = TimeLineData(0);
    const QString basis = TimeLinePlotbaseStr(o.basis);
    // A span of a year or more shows only the basis. A shorter span also shows the year of the
    // last date, for example "Timeline (2021) (days)".
    if (o.last_date - o.first_date >= kApproxDaysPerYear) {
        cell.text = QStringLiteral("%1 (%2)").arg(cell.text, basis);
    } else {
        cell.text = QStringLiteral("%1 (%2) (%3)").arg(cell.text).arg(dateOf(o.last_date).year()).arg(basis);
    }
}

void TTimelineList::CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const
{
    if (column == 4)
        cell.text = HeadingForNumberType(cell.text, GetDisplayWordsPerMillion() != 0 ? nd_per_million : nd_per_thousand);
}

void TTimelineList::TimeLineDataDateHeaders(QStringList& headers) const
{
    // Labels come from row 0, which is the overall row whenever the list has two or more entries.
    headers = TimeLineDataDateHeaders(TimeLineData(0));
}

std::vector<int32_t> TTimelineList::TimeLineDateWordCounts() const
{
    std::vector<int32_t> words;
    for (const THitsAndWords& p : TimeLineData(0).per_period)
        words.push_back(int32_t(std::min<uint32_t>(p.words, INT32_MAX)));
    return words;
}

void TTimelineList::SetUpGridHeadings()
{
    // Headings are set up only once; later calls leave them as they are.
    if (!GridHeadings.empty())
        return;
    const QString titles[]
        = { QStringLiteral("N"), QStringLiteral("Word"), QStringLiteral("Words"), QStringLiteral("Hits"),
              QStringLiteral("Hits per 1,000"), QStringLiteral("Dispersion"), QStringLiteral("Timeline") };
    for (int c = 0; c < 7; ++c) {
        TGridHeadingRec h;
        h.title = titles[c];
        h.kind = (c == 1) ? 0 : (c == 6 ? 4 : 1);
        h.numeric = !(c == 1 || c == 6);
        // Decimals of 2 for the rate and 3 for dispersion match those DrawgridDataRec gives its
        // NumberCells.
        h.decimals = c == 4 ? 2 : (c == 5 ? 3 : 0);
        GridHeadings.push_back(h);
    }
}

int TTimelineList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TTimeLineEntry>(entry, level);
    if (!a)
        return 0;
    const auto cmp = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
    // Only the low seven bits of the sort kind choose the key.
    switch (sortState.kinds[level] & 0x7F) {
    case 0:
        // Without a holder, the texts are compared as plain strings.
        return Holder() ? Holder()->CompareWords(a->data.text, b->data.text) : a->data.text.compare(b->data.text);
    case 1:
        return cmp(a->data.words, b->data.words);
    case 2:
        return cmp(a->data.hits, b->data.hits);
    case 3:
        return cmp(a->data.hits_per_1000, b->data.hits_per_1000);
    case 4:
        return cmp(a->data.dispersion, b->data.dispersion);
    default:
        return Holder() ? Holder()->CompareWords(a->GetSetText(), b->GetSetText()) : 0;
    }
}

int TTimelineList::HeaderColumnToSortNeeded(int, int column) const
{
    // Columns 1 to 5 map to sort keys 0 to 4 of CompareWithBase; any other column maps to 5, the
    // set-text key.
    return column >= 1 && column <= 5 ? column - 1 : 5;
}

bool TTimelineList::SaveToStream(kv::StreamWriter& w)
{
    // The overall entry comes after the base list here, and ReadFromStream reads it in the same
    // order.
    return TKVBaseLemmaMatchCapableList::SaveToStream(w) && OverallTimeLineEntry->SaveToStream(w);
}

bool TTimelineList::ReadFromStream(kv::StreamReader& r)
{
    return TKVBaseLemmaMatchCapableList::ReadFromStream(r) && OverallTimeLineEntry->ReadFromStream(r);
}

// ---------------------------------------------------------------------------
// Computing the timeline

bool ComputeTimeline(T_WholeLinewiseHolder& h)
{
    // The flag is cleared first, so every early return leaves it false.
    h.work_done.Timeline_computed = false;
    if (!GetCarryoutProcedureTagBoolean(kTimelineProcedure))
        return false;
    TTimelineList& list = *h.fTimeLineList;
    // The list is cleared before the check for no lines, so that case leaves an empty list.
    list.Clear();
    list.OverallTimeLineEntry->Clear();
    const TZudoveranceList& lines = *h.fZudoveranceList;
    const TLinewiseFilenamelist& texts = *h.fTextFilesWithSearchWord;
    if (lines.Count() == 0)
        return false;
    list.ShowShortMessage(_KVTimelines);
    const int32_t S = h.fSWs.Count();
    const int32_t T = texts.Count();
    const auto usable = [&](const TZudoveranceEntry& line) {
        const auto& b = line.fData.base;
        // filename_num_original is 1-based. A line counts only if it is not deleted, its text has
        // a position in the text list and its search word is in range.
        const int32_t t = texts.PositionOfOriginal(b.filename_num_original - 1);
        return !line.GetDeleted() && t >= 0 && t < T && b.sw_number >= 0 && b.sw_number < S;
    };
    // The date of each text with hits: that of its lines (a TDateTime, 0 unknown).
    std::vector<double> textDate(size_t(T), 0.0);
    double earliest = 0, latest = 0;
    const auto widen = [&](double jd) {
        if (jd == 0 || !std::isfinite(jd) || jd < kEarliestJulian)
            return;
        // Both bounds start at 0, meaning "not set yet". widen skips 0, values that are not finite
        // and dates before kEarliestJulian, so none of these can become a bound.
        earliest = earliest == 0 ? jd : std::min(earliest, jd);
        latest = latest == 0 ? jd : std::max(latest, jd);
    };
    // A panic state of 2 or more stops the pass; every 256 lines the loop yields and shows
    // progress.
    for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
        if ((i & 0xFF) == 0) {
            MyYieldProcess();
            list.ShowPercent(int32_t(int64_t(i) * 100 / lines.Count()));
        }
        const TZudoveranceEntry& line = *lines.Entry(i);
        if (!usable(line) || line.fData.base.textfile_date == 0)
            continue;
        const double jd = kv::DateTimeToJulianDate(line.fData.base.textfile_date);
        // Every line of a text writes the same slot, so the last dated line's date is the one
        // kept. Texts with no dated line keep 0.
        textDate[size_t(texts.PositionOfOriginal(line.fData.base.filename_num_original - 1))] = jd;
        widen(jd);
    }
    const uint8_t basis = GetTimeLinePlotBase();
    const bool dated = earliest != 0;
    // Without any dated line, first, last and periods are all 0, so periodOf gives -1 everywhere
    // and only the totals are filled.
    const double first = dated ? StartOfPeriod(basis, earliest) : 0;
    const double last = dated ? EndOfPeriod(basis, latest) : 0;
    const int32_t periods = dated ? PeriodsBetween(basis, first, last) : 0;
    const auto periodOf = [&](double jd) -> int32_t {
        if (!dated || jd == 0 || !std::isfinite(jd) || jd < kEarliestJulian)
            return -1;
        const int32_t p = PeriodNumberFor(basis, first, jd);
        // Dates outside the range give -1, and their text is left out of the periods.
        return p >= 0 && p < periods ? p : -1;
    };
    TTimeLineDataRec blank;
    blank.basis = basis;
    blank.first_date = first;
    blank.last_date = last;
    blank.periods = periods;
    blank.per_period.assign(size_t(periods), {});
    // Every search word's row starts from the same blank record, with one slot per period.
    std::vector<TTimeLineDataRec> rows(size_t(S), blank);
    for (int32_t s = 0; s < S; ++s)
        rows[size_t(s)].text = h.fSWs[s].typed;
    TTimeLineDataRec overall = blank;
    overall.text = _KVOverall;
    for (int32_t t = 0; t < T; ++t) {
        // Word counts are taken as absolute values.
        const uint32_t words = uint32_t(std::abs(texts.Entry(t)->data.words_in_source_file));
        // The overall total includes undated texts, but the search-word rows below add words only
        // for texts with a period.
        overall.words += words;
        const int32_t p = periodOf(textDate[size_t(t)]);
        if (p < 0)
            continue;
        overall.per_period[size_t(p)].words += words;
        // Every row gets the words of every dated text that has hits, so the rows share one word
        // base.
        for (TTimeLineDataRec& r : rows) {
            r.words += words;
            r.per_period[size_t(p)].words += words;
            r.most_words_in_a_period = std::max<int32_t>(r.most_words_in_a_period, int32_t(r.per_period[size_t(p)].words));
        }
    }
    for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
        const TZudoveranceEntry& line = *lines.Entry(i);
        if (!usable(line))
            continue;
        const auto& b = line.fData.base;
        // A line falls in its text's period, taken from textDate.
        const int32_t p = periodOf(textDate[size_t(texts.PositionOfOriginal(b.filename_num_original - 1))]);
        if (p < 0)
            continue;
        TTimeLineDataRec& r = rows[size_t(b.sw_number)];
        ++r.per_period[size_t(p)].hits;
        ++r.hits;
        r.most_hits_in_a_period = std::max(r.most_hits_in_a_period, r.per_period[size_t(p)].hits);
        ++overall.hits;
        ++overall.per_period[size_t(p)].hits;
    }
    // Texts without a search word add words to the overall row only, so the search-word rows'
    // rates are unaffected.
    for (const TUnusedFileRec& u : h.fTextFilesWithoutSearchWord.items) {
        const uint32_t words = uint32_t(std::abs(u.old.wordcount));
        overall.words += words;
        const int32_t p = periodOf(u.old.Juliandate);
        if (p >= 0)
            overall.per_period[size_t(p)].words += words;
    }
    // Gives -1 when there are no words, which DrawgridDataRec shows as not applicable.
    const auto per1000 = [](uint32_t hits, uint32_t words) {
        return words > 0 ? float(double(hits) * 1000.0 / words) : -1.0f;
    };
    for (TTimeLineDataRec& r : rows) {
        r.hits_per_1000 = per1000(r.hits, r.words);
        // Rows are added in search-word order.
        list.Add(std::make_unique<TTimeLineEntry>(&list, r));
    }
    overall.hits_per_1000 = per1000(overall.hits, overall.words);
    // The overall maxima are found only now, after both text lists have added their words.
    for (const THitsAndWords& p : overall.per_period) {
        overall.most_hits_in_a_period = std::max(overall.most_hits_in_a_period, p.hits);
        overall.most_words_in_a_period = std::max(overall.most_words_in_a_period, int32_t(p.words));
    }
    overall.is_overall = true;
    list.OverallTimeLineEntry->data = std::move(overall);
    // ComputeDispersion also covers the overall entry, so it runs after that entry is stored.
    list.ComputeDispersion();
    list.ShowShortMessage({});
    // True only if some row was added; with no search words the result is false.
    h.work_done.Timeline_computed = list.Count() > 0;
    return h.work_done.Timeline_computed;
}
