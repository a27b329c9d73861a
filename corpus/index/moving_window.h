#pragma once
// The moving window: the index cut, in corpus order, into windows of W running
// words, in R runs whose windows start W div R words apart, each window's
// vocabulary compared with the one before it by the Dice coefficient of their
// sets of types (types below the minimum window frequency and the grammar
// words left out).
//
// Plot-data file (all little-endian): Int32 R; Int32 W; Int32 total tokens;
// Single mean near, mean far, sd near, sd far (overlaps near and far from
// section starts); the per-run arrays OverlapSD, OverlapMean, OverlapMax,
// OverlapMin, each as Int32 n and n Singles; each run's overlap values the
// same way; Int32 number of sections, each a length-prefixed UTF-16 name and
// an Int32 word number.
#include "index_files.h"
#include "wordlist_index_hook.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kv {
class StreamReader;
class StreamWriter;
}

struct TMovingWindowRec {
    // Types in the window with their frequencies, ascending by type.
    std::vector<std::pair<uint32_t, int32_t>> wordnums;
    int32_t Window_started = 0;
    int32_t window_ended = 0;
    std::vector<uint32_t> overlap_wordnumbers; // types shared with the previous window
    QString sections;
    QString last_few_words;
    QString first_few_words;
};

// A section start placed among the running words: its tag, its text (from 1)
// and the running word where it begins.
struct TPlacedSection {
    QString name;
    int32_t text = 0;
    int64_t word = 0;
};

// Places the section starts of an index (byte positions within their texts,
// text by text in corpus order, ascending within a text) among its tokens.
// A text's starts are told apart from the next one's where the positions fall
// back, or where one lies beyond the text's size (textBytes, by text number from
// 1; 0 or missing: the byte after its last word); texts that carry no section
// start cannot be seen in that list, so a start is given to the earliest text
// that can hold it. A start after the last word of its text covers no word and
// is left out. The result is ordered by word.
std::vector<TPlacedSection> PlaceSectionStarts(const TSectionStartsList& starts, const TTokensFileRec* tokens,
    int64_t n, const std::vector<int64_t>& textBytes);

class TMovingWindowPlotDataHolder {
public:
    TMovingWindowPlotDataHolder(int32_t windowSize, int32_t plannedRuns);

    std::vector<std::vector<TMovingWindowRec>> Windows; // per run
    float sd_section_near_overlaps = 0, sd_section_far_overlaps = 0;
    float mean_section_near_overlaps = 0, mean_section_far_overlaps = 0;
    int32_t Total_Tokens = 0;
    int32_t PlannedRuns = 0;
    int32_t window_size = 0;
    std::vector<std::pair<QString, int32_t>> Sections_Info;
    std::vector<std::vector<float>> OverlapValues; // per run: value k is window k + 1 against window k
    std::vector<float> OverlapSD, OverlapMean, OverlapMax, OverlapMin;

    // A new window of a run starting at word `start`, with one more overlap slot.
    void AddAWindow(int32_t start, int32_t run);
    bool SavePlotDataToStream(kv::StreamWriter& w) const;
    bool ReadPlotDataFromStream(kv::StreamReader& r);
};

class TMovingWindow : public TMovingWindowResult {
public:
    // word gives the word of a type number (for the report).
    TMovingWindow(int32_t windowSize, std::function<QString(uint32_t)> word, int32_t plannedRuns);

    TMovingWindowPlotDataHolder PlotData;

    int NumberOfWindows() const override { return int(PlotData.Windows.size()); }
    bool SaveToFiles(const QString& txtName, const QString& plotName) override;

    void AddANewWindow(int32_t start, int32_t run);
    // Closes the run's last window: its counts (ascending by type), the types
    // below minFreq and the grammar types (ascending) removed, its overlap with
    // the window before, its end and its first and last words.
    // A final window shorter than W (short) takes the overlap of the window
    // before it, so that a few words left over do not pull the run's figures
    // down; a full window's measured overlap stays, 0 included.
    void CompleteWindow(int32_t run, std::vector<std::pair<uint32_t, int32_t>> counts, int32_t minFreq,
        const std::vector<uint32_t>& grammar, int32_t endWord, const QString& closing, const QString& starting,
        bool shortTail = false);
    void ComputeMeanAndSD(int32_t run);
    // The overlaps of windows that start or end within W div 10 words of a
    // section's first word against the others: their means and standard
    // deviations go to the plot data's near and far fields.
    void ComputeTTest();
    QString WindowResultsAsText(int32_t run, int32_t window, int32_t previousCount, int32_t thisCount) const;
    // The report's lines.
    QStringList ReportLines() const;

private:
    std::function<QString(uint32_t)> word_;
};
