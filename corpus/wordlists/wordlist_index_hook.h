#pragma once
// What making a word list of kind 23 (a corpus index) asks of the index it
// builds. The corpus index lives in a library of its own that builds on the
// word lists; it hands the holder an object of this interface
// (T_WholeWordlistHolder::SetIndexHandler), and MakeWordlist then sends it
// every running word instead of making a list.
//
// Order of calls in one run: ReadyToStartComputing; per text read
// StartOfText, the running words (TRunningWordSink, from the counting
// structure), EndOfText; then ProcessAfterWordHandling, which saves the index.
// A text that cannot be read gets no EndOfText. Abandon drops everything
// written by the run and leaves the index as it was.
#include "tag_handler.h"
#include "word_counting.h"
#include "kv_string_forms.h"
#include "kvhub7_records.h"
#include "corpus_list_base.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TKVStatsList;
class TKVWordList;

class TWordlistIndexHook : public TRunningWordSink {
public:
    // True when the index is open and can take words.
    virtual bool ReadyToStartComputing() = 0;
    // A text starts: tree counts its words (for the words of its records), and
    // runningWords are the running words it has counted before the text.
    // False refuses the text (the index cannot hold it; LastError says why).
    virtual bool StartOfText(const TWordlistTree& tree, int64_t runningWords, int64_t textBytes) = 0;
    // The text's words are all told; sections are its section starts (moved
    // into the index). False when the index failed (LastError says why).
    virtual bool EndOfText(TSectionStartsList& sections) = 0;
    // Saves the index with the statistics rows of the texts of this run and
    // the notes; false when it could not be saved.
    virtual bool ProcessAfterWordHandling(const QStringList& notes, const TKVStatsList& newTexts) = 0;
    virtual void Abandon() = 0;
    virtual QString LastError() const = 0;
    // Saving a word list of kind 23: an index opened for analysis takes the
    // lemma joins of its word list (words), and keeps the notes and headings
    // with its types. False when the index cannot be saved (LastError says why).
    virtual bool SaveIndexOfWordList(
        const TKVWordList& words, const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings)
    {
        (void)words, (void)notes, (void)headings;
        return false;
    }
};

// ---------------------------------------------------------------------------
// What the word-list holder asks of an open index (mode 2) for clusters and
// the moving window. The index handler implements it; the holder reaches it
// through the handler it was given (SetIndexHandler), so the word lists never
// link the index library.

// One cluster: the type numbers of its words (marks removed), its frequency,
// the texts it occurs in, the text (from 1) of its latest occurrence, and,
// when the cluster settings keep dispersion data, {text, byte position} of
// every occurrence.
struct TNeighbourRec {
    int32_t neighbour_n_files = 0;
    int32_t file_number = 0;
    int32_t freq = 0;
    std::vector<std::pair<int32_t, int32_t>> hits_info;
    std::vector<uint32_t> neighbours;
};

// Told of every accepted cluster: the cluster, the number of its table (its
// text - 1 when clusters are counted per text, else 0) and the number of tables.
using TOnClusterAddToWordlist = std::function<void(const TNeighbourRec& cluster, int32_t table, int32_t tables)>;

// A finished moving-window analysis.
class TMovingWindowResult {
public:
    virtual ~TMovingWindowResult() = default;
    // The runs it holds (0 when the types could not be read).
    virtual int NumberOfWindows() const = 0;
    // Writes the plot data, then (only when that succeeded) the UTF-16 report.
    virtual bool SaveToFiles(const QString& txtName, const QString& plotName) = 0;
};

class TRelationshipsList;

class TIndexAnalysesHook {
public:
    virtual ~TIndexAnalysesHook() = default;
    // Fills list with the scored word pairs of the relationship settings.
    virtual bool ComputeMIAssociation(TRelationshipsList& list) = 0;
    // Finds the clusters of the index's cluster settings; add is told of each
    // accepted one, then done once when all went well. False when the index
    // could not be read; a stop keeps the clusters found so far.
    virtual bool ComputeClusters(const TOnClusterAddToWordlist& add, const std::function<void()>& done) = 0;
    // Dispersion of a cluster's recorded occurrences over the corpus divisions.
    virtual float ClusterDispersion(const TNeighbourRec& cluster) = 0;
    // Occurrences and results the dispersions of the last clusters could not use.
    virtual int32_t DispersionProblems() const { return 0; }
    // The words of the type numbers joined by spaces ("*" for the wildcard).
    virtual bool TypeRecArrayToString(const std::vector<uint32_t>& numbers, QString& result) const = 0;
    // The settings block the analyses run with.
    virtual const TWordlist_index_settings_rec& AnalysisSettings() const = 0;
    // Takes the user's current analysis settings from the hub into it.
    virtual void ResetTheSettingsFromTextbuf() = 0;
    // The lines that describe the settings (those of clusters when clustering).
    virtual QStringList DetailsOfCurrentSettings(bool clustering) const = 0;
    // Whether the last analysis was stopped before it had walked every word
    // (what it found so far is kept).
    virtual bool AnalysisStopped() const = 0;
    // The statistics list of the indexed texts.
    virtual const TKVStatsList* IndexStats() const = 0;
    virtual bool IndexIsUnicode() const = 0;
    // The moving window over the whole index: windows of windowSize running
    // words, plannedRuns staggered runs; grammarWords are left out of every window.
    virtual std::unique_ptr<TMovingWindowResult> ComputeMovingWindow(
        int32_t windowSize, int32_t plannedRuns, const QStringList& grammarWords) = 0;
};
