#pragma once
// Dispersion plots: where the hits fall along each text.
//
// Each row's hits are a TGeneralPlotDataList (the statistics unit's).
// TKVPlottingList is the base of every plot list: it steps from hit to hit
// across rows, maps a pixel of a drawn plot back to a word number and finds
// the hit nearest to a word. TConcPlotList (list kind 12) is a zudoverance's
// plot: one row per text and search word with hits, and an overall row that
// puts every hit on the scale of the largest text.
//
//   ComputePlot(holder);                      // fills holder.fConcPlotList
//   holder.fConcPlotList->CPlotDatum(0);      // the overall row when shown
//
// Plot groups: with holder.plot_options holding groups of texts or of search
// words, ComputePlot(holder, &error, true) makes one plot per pair of groups
// (a text or search word in no group is left out of the plots, but not of the
// overall row). The plot option byte of the settings (1782) says whether a
// row's name comes before its search word (kPlotNamesFirst) and whether the
// plots of one text follow one another (kPlotTextsTogether) or those of one
// search word do.
//
// Stored forms in docs/formats.md ("Zudoverance plot").
#include "corpus_list_base.h"

#include "plot_hit_positions.h"
#include "kvhub7_records.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class T_WholeLinewiseHolder;

// The hit of a plot nearest to a word.
struct TContextHitnumAndWordnum_rec {
    QString ctx;
    int32_t grid_row_number = 0; // 1-based; 0: none yet
    int32_t hitnum = 0; // index in the row's hits; -99: the row's last hit
    int32_t wrdnum = 0;
};

inline constexpr int32_t kLastHitOfRow = -99;

// Bits of the plot option byte (zudoverance settings byte 1782).
inline constexpr uint8_t kPlotNamesFirst = 0x01; // "name word" rather than "word name"
inline constexpr uint8_t kPlotTextsTogether = 0x02; // plot order: the search words within each text

// The user's plot groups: groups of text numbers (1-based, as the texts were
// numbered when the zudoverance was made) and groups of search-word numbers
// (0-based). When only one kind is chosen, each item of the other kind is a
// group of its own. A number in more than one group counts in the first.
struct TConcplotChoices {
    std::vector<std::vector<int32_t>> text_groups;
    std::vector<std::vector<int32_t>> search_word_groups;
    bool HasGroups() const { return !text_groups.empty() || !search_word_groups.empty(); }
};

// Numbers in ascending order, runs of three or more as "first-last":
// {5, 1, 2, 3, 9, 10} gives "1-3,5,9,10".
QString HumanAbbreviatedNumberListString(std::vector<int32_t> numbers);

class TKVPlottingList : public TKVBaseLemmaMatchCapableList {
public:
    TKVPlottingList(TKVBaseHolder* holder, TEntryFactory entries, int32_t signature, uint8_t listKind);

    TContextHitnumAndWordnum_rec LastGoodContextHitnumAndWordNumRec;

    bool CloudDataNeedsSorting() const override { return true; }
    int32_t ConvertedForFrequency(int32_t row, int gridAlternative) const override;
    // The hits of a data row (0-based, overall rows first); null here.
    virtual const TGeneralPlotDataList* PlotDataListOfRow(int32_t row) const;

    // The hit within one per cent of the text's words from wordnum that lies
    // nearest to it (the first of equals); all zero when none.
    TContextHitnumAndWordnum_rec NearestContextWord(
        const TGeneralPlotDataList& hits, int32_t words_in_file, int32_t wordnum, int32_t GridRownum);
    // Steps `next` hits from the last good hit, across rows; null past either end.
    const TGeneralPlotDataList* NextGeneralPlotList(int32_t next, int32_t& gridrow);
    // The word number a pixel of a plot rect_width pixels wide stands for.
    static int32_t WordNumFromPlotPixelPosition(const TGeneralPlotDataList& hits, bool IsOverallEntry,
        int32_t words_in_file, int32_t pixel_position, int32_t rect_width);
    // The holder's 60 plot-settings bytes; true only when all 60 moved.
    bool ReadPlotSettings(kv::StreamReader& r);
    bool SavePlotSettings(kv::StreamWriter& w) const;
    // Makes cell a plot cell holding the hits' positions in order, and their
    // contexts when the hits kept any.
    static void PlotListToGridData(TGrid_data_rec& cell, const TGeneralPlotDataList& hits);
};

// One plotted row: the first 52 bytes are stored as they are.
struct TVersion21PlotEntryRec {
    float dispersion_value = 0; // 0
    int32_t divisions = 0; // 4
    int32_t hits = 0; // 8
    int32_t words_in_file = 0; // 12
    int32_t plot_file_number = 0; // 16: 1-based text; -1 overall, -2 a group
    int32_t plot_search_word_number = 0; // 20: likewise
    bool IsOverallEntry = false; // 48
    QString plot_filename;
    QString plot_sw_string;
    std::shared_ptr<TGeneralPlotDataList> general_PlotEntryList;
};

inline constexpr int32_t kPlotListVersion = 22;

class TZudoverancePlotEntry : public TKVBaseListObject {
public:
    explicit TZudoverancePlotEntry(TKVBaseDataClass* owner = nullptr);
    TZudoverancePlotEntry(TKVBaseDataClass* owner, const TVersion21PlotEntryRec& d, bool IsOverall);
    TVersion21PlotEntryRec data;
    void Clear();
    void ZeroTheDataRec() override { data = {}; }
    QString GetAWordAsString(int column) const override;
    float GetAValueAsSingle(int column) const override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    // As ReadFromStream, for a list of version v.
    bool ReadVersion(kv::StreamReader& r, int32_t v);
};

class TConcPlotList : public TKVPlottingList {
public:
    TConcPlotList(TKVBaseHolder* holder, int32_t signature);
    std::unique_ptr<TZudoverancePlotEntry> OverallPlotEntry;
    bool overall_row_wanted = false;
    int32_t words_in_all_relevant_files = 0;
    int32_t words_in_largest_file = 0;

    TZudoverancePlotEntry* Entry(int32_t i) const;
    // Data row (0-based): with the overall row shown, row 0 is the overall row.
    TVersion21PlotEntryRec CPlotDatum(int32_t row) const;
    int32_t OverallCount() const override { return overall_row_wanted ? 1 : 0; }
    const TGeneralPlotDataList* PlotDataListOfRow(int32_t row) const override;
    // "name word" (or "word name" unless the holder's plot option says names first).
    QString FilenameWithSW(const TVersion21PlotEntryRec& d) const;
    QString FullFilenameFromPlot(const TVersion21PlotEntryRec& d) const;
    // Puts every row's hits on the scale of the largest text (after reading).
    void RebuildOverallPlotEntry();

    // Columns 2-5 of a row: words, hits, hits per million words, dispersion
    // (the rows' GetAValueAsSingle gives the same).
    static double ColumnValue(const TVersion21PlotEntryRec& d, int column);
    // Grid row (1-based, 0 the heading): 0 row number, 2 words, 3 hits, 4 hits
    // as a share of the words, 5 dispersion.
    double NumericalData(int column, int32_t row) const override;
    // Data row (0-based, the overall row first when shown): 0 row number, 1
    // name and search word, 2 words, 3 hits, 4 hits per million words
    // (coloured by their percentage when the hub colours percentages), 5
    // dispersion, 6 the plot (its hits and the three word counts), above 6
    // the row's category.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    // Column 4's heading in the per-million form it shows.
    void CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const override;
    void SetUpGridHeadings();
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    bool Remove(int32_t index) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    // Sort key of a row for the sort kinds 1..6.
    double SortValue(const TVersion21PlotEntryRec& d, int kind) const;
};

// Fills the holder's plot list: one row per text and search word with hits
// (or, with optionsJustChosen and groups in holder.plot_options, one per pair
// of groups), and the overall row. False when no text has a hit; false with
// the reason in *error when the zudoverance has no search words. Sets
// work_done.Plot_computed.
bool ComputePlot(T_WholeLinewiseHolder& holder, QString* error = nullptr, bool optionsJustChosen = false);
// How many characters around each hit the plot of a zudoverance of `lines`
// lines keeps (its settings 1796-1803); 0 when it keeps no contexts.
int PlotContextCharacters(const TConcSettingsRec32& settings, int32_t lines);
