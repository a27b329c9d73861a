#pragma once
// The lines of a zudoverance (TZudoveranceList): adding, sorting by up to
// three levels over 31 sort kinds, the list stream, removing stop words,
// merging another zudoverance's lines and writing marks back into the source
// texts.
//
// Sort kinds (low 7 bits of a level's kind byte): 0..10 the word at a span
// position (kind k: position 45 + k, so 5 is the hit), 11 the first
// context word, 12 category, 13 text file name, 14 text date, 15 tag context,
// 16 tag-context distance, 17 percentage of text, 18 word number, 19..26 text
// units (number and position in sentence, paragraph, heading, section), 27
// mean word rank, 28 highlighted collocates, 29 whole line, 30 byte position.
// Kinds above 30 compare nothing. A sort works out one key per line and level
// first (collation keys for the words), so each comparison is a key compare.
#include "zudoverance_entry.h"

#include "corpus_list_base.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TZudoveranceHighlightRec {
    bool active = false;
    bool all = false;
    bool only_left = false;
    bool only_right = false;
    int32_t sw_number = -1;
    int32_t instances = 0;
    QString colloc_w;
    int span_pos = kv::kSpanCentre;
};

// The span position a word sort kind (0..10) compares: 45 + kind (5 the hit,
// 4 the first word to its left, 6 the first to its right).
int SortSpanFromSort(int kind);
// Whether a level of this kind ascends after a zudoverance is made.
bool SortKindAscends(int kind);
// The farthest usable span position on one side (left when left is true).
int FarthestSpanPosition(bool left, int limit, int barrierLimit, const TZudoveranceEntry& line);

class TZudoveranceList : public TKVBaseLemmaMatchCapableList {
public:
    TZudoveranceList(TKVBaseHolder* holder, uint8_t listKind, int32_t signature);

    TZudoveranceEntry* Entry(int32_t i) const;
    T_WholeLinewiseHolder* LinewiseHolder() const;

    int fcurrentsort_span = kv::kSpanCentre;
    int32_t fsearch_words_to_seek = 1;
    int32_t fFattest_hit = 0;
    std::array<uint8_t, 192> fSpare_colours {};
    bool fHasTagFileData = false;
    TZudoveranceHighlightRec HighlightRec;
    bool Dud_CNC_Filenames_found = false;
    // Where the last line re-read from its text stood: whether it starts at
    // the text's start, and whether the read reached the text's end.
    struct TFileEdge {
        bool atStart = false;
        bool atEnd = false;
    } fAtFileEdge;
    bool sw_limit_reached = false;
    std::vector<int32_t> sws_found_counter { 0 };
    uint8_t fSpecialCmpFlags[3] = { 1, 1, 1 }; // bit 0: ignore case
    QString tag_string_only_on;
    QString tag_string_only_off;
    // Horizons of the collocate list, used by the highlight (kind 28).
    int collocLeft = 5;
    int collocRight = 5;
    // How the grid shows the lines: positions in a unit as shares of the
    // unit (percent or per million as the hub says) rather than as counts of
    // tokens; the width of a shown line (0: the settings' line width); and
    // whether a shown line is first cut again, wider, from its source text.
    bool showing_percentages = false;
    int32_t shown_width = 0;
    bool reread_shown_lines = false;

    // ---- Overrides ----
    bool CanDeleteRandomly(int32_t) const override { return true; }
    int32_t Add(std::unique_ptr<TKVBaseListObject> entry) override;
    int32_t Cumulative_distinguisher() const override { return -1; }
    bool ColumnCanSelectForStatusbar(int column) const override { return column != 1; }
    int PredefinedSetColumnNumber() const override { return 2; }
    void Set1Sort(int level, int kind) override;
    void SetSortSettingsToDefault(bool clearing) override;
    void SetSecondSortAsWordSort() override { Set1Sort(1, 4); }
    void EnsureAlphabeticalAscendingSort() override;
    void SortAlphabeticallyAscending() override;
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    // Grid row (1-based, 0 the heading): 0 the row number, 4 word number, 5,
    // 7, 9, 11 sentence, paragraph, heading and section numbers, 6, 8, 10, 12
    // the position in each (see showing_percentages; kNotApplicable for a
    // line without unit data), 15 percentage of the text, above 15 the
    // category as a number.
    double NumericalData(int column, int32_t row) const override;
    // Data row (0-based): numbers as NumericalData (percentages with 5
    // decimals, coloured when the hub colours percentages), 1 the line as
    // shown (LineForDisplay) with its hit, 2 category, 3 tag context (value:
    // its tag number), 13 file name (empty in quiz mode), 14 text date, above
    // 15 the category.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    void SetUpGridHeadings();
    QStringList SearchWordsAsStringlist() const override;
    // The line text as far as the export width allows.
    QString ALineAsTextOnly(const QString& text) const override;
    // The base's details and the search words.
    QStringList DetailsOfCurrentSettings() const override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;
protected:
    // Lines of the current layout are parsed on every core, a batch at a time.
    int32_t ReadEntriesInBulk(kv::StreamReader& r, int32_t n) override;
public:
    void RemoveAStopWord(
        const QString& word, int caseRule, int32_t total, int32_t current, bool split, bool isUnicode) override;
    int32_t ModifySourceTexts(int how, QChar SW_char, const QString& initials, bool dated) override;
    bool MergeWith(TKVBaseLemmaMatchCapableList* Another) override;

    // ---- Own operations ----
    void TryToSetCaseSensitivity(int level);
    void Set2Sorts(int a, int b);
    void SetThreeSorts(int a, int b, int c);
    // Sets each level ascending for kinds below 12 and 28, 29; else descending.
    void SetSortDirections();
    void CompleteResort(int column) { DoASort(column, 0, Count() - 1); }
    // Counts the line's matches of the highlight (kind 28) and stores them in it.
    // Words compare with the case rule of the sort level (0..2) given.
    int32_t HighlightCount(TZudoveranceEntry& line, int level = 0) const;
    void ClearHighlightRec();
    // True when some line's mean word rank is not known (0).
    bool AnyUnknownAverageWordFrequency() const;
    // The word at a span position as the collocate, pattern and word-list
    // computations take it: a view into the line (empty when the word would
    // end beyond the line or does not end in a letter or digit), its tag
    // number and, when the holder uses a lemma list that knows the word, its
    // lemma. Mode '2' keeps the word found, without a tag around it, and
    // looks up no lemma.
    struct TSpanWord {
        QStringView word;
        int tag = 0;
        QString lemma;
    };
    TSpanWord WordAtSpanPosition(const TZudoveranceEntry& line, int span, char mode = '1') const;
    // The text of the line's first context word found ("" when none).
    static QString FirstContextWordText(const TZudoveranceEntry& line);
    void ClearHighlightCollocFreqs();
    void RebuildFilenameFilenumbersFromConcLines();
    void ChangeTagColours(const std::vector<std::pair<int32_t, int32_t>>& colours);

    // Where a mark was refused: each text skipped and why (ModifySourceTexts).
    QStringList modify_refusals;

private:
    // What the bulk reading counted of its lines as it parsed them: how many,
    // the lines of each search word and the texts they name (a bit per text,
    // kept only while the texts' own numbers are not known). When it covers
    // every line read, the passes over all lines after the reading need not run.
    struct TReadTally {
        int32_t lines = 0;
        std::vector<int32_t> perSearchWord;
        std::vector<uint64_t> texts;
    };
    TReadTally readTally_;
    // The lines of each search word (sws_found_counter) and the numbers of the
    // texts the lines name, counted from the lines just read.
    void countReadLines();

    // What a line gives a sort level: a number, or a text compared in the
    // language's order (exact: only identical texts are equal) or by code units.
    struct SortSource {
        enum Mode { Number, Collated, CollatedExact, Plain };
        QString text;
        double number = 0.0;
        Mode mode = Number;
    };
    SortSource sourceOf(TZudoveranceEntry& line, int level) const;
    // Appends a text's bytes whose plain order is the order of the mode.
    void appendKeyBytes(QStringView text, SortSource::Mode mode, QByteArray& out) const;
    // Each line's rank among the level's distinct keys, ascending (equal keys
    // share a rank), and the highest rank given.
    struct LevelRanks {
        std::unique_ptr<uint32_t[]> rank;
        uint32_t top = 0;
    };
    LevelRanks levelRanks(int level, int32_t start, size_t n);
    // The same for a level that sorts by the word at one span position.
    LevelRanks wordRanks(int span, SortSource::Mode mode, int32_t start, size_t n) const;
};
