#pragma once
// The timeline of a zudoverance (TTimelineList, list kind 20): the hits and
// the running words per period of the texts' dates, one row per search word
// and an overall row, with hits per 1000 words and how evenly the hits spread
// over the periods.
//
//   ComputeTimeline(holder);            // when the hub's procedure 58 is on
//   holder.fTimeLineList->TimeLineData(0);
//
// Dates are astronomical Julian dates; a text dated 0 counts in no period.
// Periods (the time basis): 0 days, 1 weeks (from Monday), 2 months,
// 3 years, 4 decades, 5 centuries. Stored form in docs/formats.md
// ("Zudoverance timeline").
#include "corpus_list_base.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class T_WholeLinewiseHolder;

enum TTimeLinePlotbase : uint8_t { tlDays = 0, tlWeeks, tlMonths, tlYears, tlDecades, tlCenturies };

// The first moment of the period that holds julianDate (a Julian date at 00:00).
double StartOfPeriod(uint8_t basis, double julianDate);
// The last moment of that period (the next period's start less one millisecond).
double EndOfPeriod(uint8_t basis, double julianDate);
// The period (0-based) of julianDate counted from the period that starts at first.
int32_t PeriodNumberFor(uint8_t basis, double first, double julianDate);
// Periods from the one holding first to the one holding last, both counted.
int32_t PeriodsBetween(uint8_t basis, double first, double last);
// The date of period n (0-based) from first, as text ("2024-03-01", "2024-03", "2024", ...).
QString PeriodDateText(uint8_t basis, double first, int32_t n);
// The name of a time basis ("days", "weeks", ...).
QString TimeLinePlotbaseStr(uint8_t basis);
// Days in a year, on average.
inline constexpr double kApproxDaysPerYear = 365.25;

struct THitsAndWords {
    uint32_t hits = 0;
    uint32_t words = 0;
};

struct TTimeLineDataRec {
    uint8_t basis = 0; // 0
    double first_date = 0; // 1
    double last_date = 0; // 9
    uint32_t words = 0; // 17
    uint32_t hits = 0; // 21
    int32_t periods = 0; // 25
    uint32_t most_hits_in_a_period = 0; // 29
    int32_t most_words_in_a_period = 0; // 33
    float hits_per_1000 = 0; // 37: -1 when there are no words
    float dispersion = 0; // 41
    bool is_overall = false; // 45
    std::array<uint8_t, 63> other {}; // 46..108, kept as read
    std::vector<THitsAndWords> per_period;
    QString text;
};

class TTimeLineEntry : public TKVBaseListObject {
public:
    explicit TTimeLineEntry(TKVBaseDataClass* owner = nullptr);
    TTimeLineEntry(TKVBaseDataClass* owner, const TTimeLineDataRec& d);
    TTimeLineDataRec data;
    void Clear() { data = {}; }
    void ZeroTheDataRec() override { data = {}; }
    QString GetAWordAsString(int column) const override;
    float GetAValueAsSingle(int column) const override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

class TTimelineList : public TKVBaseLemmaMatchCapableList {
public:
    TTimelineList(TKVBaseHolder* holder, int32_t signature);
    std::unique_ptr<TTimeLineEntry> OverallTimeLineEntry;

    TTimeLineEntry* Entry(int32_t i) const;
    // Data row (0-based): with two rows or more, row 0 is the overall row.
    TTimeLineDataRec TimeLineData(int32_t row) const;
    int32_t OverallCount() const override { return Count() >= 2 ? 1 : 0; }
    void ComputeDispersion();
    void SetTimeBasis(uint8_t basis);
    QStringList TimeLineDataDateHeaders(const TTimeLineDataRec& d) const;
    // Column 6: the row's text, then per period "date: hits / words", TAB-separated.
    QString TimeLineDataStringForLemmaShower(int column, int32_t row) const;
    // Grid row (1-based, 0 the heading): 2 words, 3 hits, 4 hits per 1000 words, 5 dispersion.
    double NumericalData(int column, int32_t row) const override;
    // Data row (0-based, the overall row first when there are two rows or
    // more): 0 row number, 1 the row's text, 2 words, 3 hits, 4 hits per
    // 1000 words (coloured by their percentage when the hub colours
    // percentages), 5 dispersion, 6 the timeline (the row's text and its hits
    // per period), from 7 on the row's category.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    // Column 6's heading names the time basis, and the year when the dates
    // span less than a year.
    void TopRowDataRec(int column, TGrid_data_rec& cell) const override;
    void CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const override;
    // The overall row's periods: their dates and their words.
    void TimeLineDataDateHeaders(QStringList& headers) const override;
    std::vector<int32_t> TimeLineDateWordCounts() const override;
    void SetUpGridHeadings();
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;
};

// Fills the holder's timeline when the hub's procedure setting 58 is on.
// Answers whether rows exist; sets work_done.Timeline_computed.
bool ComputeTimeline(T_WholeLinewiseHolder& holder);
