#pragma once
// The whole zudoverance (T_WholeLinewiseHolder): settings, source texts, texts
// without hits, saved tags, search words, lines and clusters, stored as a
// ".cnc" file (list kind 10) and made from the chosen texts
// (zudoverance_maker.h). Stored layout in docs/formats.md ("Zudoverance .cnc").
//
//   T_WholeLinewiseHolder h(...);
//   h.MakeZudoverance(texts, "colour/color", options);   // the lines
//   h.SaveToFile("x.cnc", 0, 0, 96);                      // atomic
//   T_WholeLinewiseHolder back(...); back.ReadWholeFromFile("x.cnc", tool);
//
// Reading refuses a damaged file with its reason (ReadProblem) and never takes
// a count or length from the file beyond the bytes left. Opening a file does
// not change the user's settings: the stored settings stay with the holder.
#include "additional_search_engine.h"
#include "jump_to_list.h"
#include "tag_lists.h"
#include "search_engine.h"
#include "result_holder.h"
#include "zudoverance_collocates.h"
#include "zudoverance_list.h"
#include "zudoverance_lists.h"
#include "zudoverance_patterns.h"
#include "zudoverance_plot.h"
#include "zudoverance_timeline.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

class TZudoverancePlugin;
class TKVStatsList;
class TKVWordList;
struct TZudoveranceEngines;
struct TTextReadOutcome;
class TTextLines;
class TSharedChosenFilesClass;

struct TZudoveranceWorkDoneRec {
    bool Association_computed = false;
    bool Clusters_computed = false;
    bool Collocates_computed = false;
    bool Patterns_computed = false;
    bool Plot_computed = false;
    bool Timeline_computed = false;
};

struct TVisibleTagRec {
    TStoredTagRec tag;
    bool sem_colorir = false;
};

// How a zudoverance is made beyond the stored settings.
struct TZudoveranceMakeOptions {
    QString contextWords; // "/"-separated
    QString exclusionWords;
    // A line is kept only when one of these is found in its tag context.
    QString tagContextWords;
    bool requireAllContextWords = false;
    int exactContextPosition = 0; // span offset from the hit (-5..5), 0 = anywhere in the window
    int exclusionLeft = 5; // exclusion window, words
    int exclusionRight = 5;
    // Random sampling and the line plug-in follow the user's settings in the
    // hub (GetRandomising and GetRandomRange; GetUseUserFilter(1) and
    // GetUserDLLFileName) unless a caller decides here.
    std::optional<bool> randomising;
    int32_t randomRange = 0; // with randomising set to true
    uint32_t randomSeed = 0; // 0: seeded from the clock
    std::optional<bool> usePlugin;
    QString pluginPath; // with usePlugin set to true
    int oneAtATime = -1; // search word index, -1 all
    // After making: the stop-list check and the derived results (collocates,
    // clusters, patterns, plot, timeline). Off: the lines only.
    bool afterMaking = true;
    // Re-cutting a stored line: only the bytes from readFromByte on (readBytes
    // of them) are read from each text; -1 reads the whole text.
    int64_t readFromByte = -1;
    int32_t readBytes = 0;
    // Threads that search the chunks read and make their lines beside the
    // reading one: 0 one per further core of the machine, -1 none (each chunk
    // is searched as it is read). The lines are the same either way; settings
    // that depend on the lines kept before (a quota, the distance rule, random
    // sampling, jump-to places, the plug-in, the log) always take the latter.
    int threads = 0;
};

class T_WholeLinewiseHolder : public TKelvaneholder {
public:
    T_WholeLinewiseHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm, TOnMainListEntriesKnown AOnMainEntriesKnown,
        TOnFileInformation AOnDudFile, uint8_t aListKind = 10, TTextTagHandler* ATextTagHandler = nullptr);
    ~T_WholeLinewiseHolder() override;

    // ---- Fields ----
    bool fKV4data = false;
    int32_t fTagFileTagsVersion = 0;
    TZudoveranceWorkDoneRec work_done;
    TConcSettingsRec32 fSettings {};
    TLinewiseFilenamelist* fTextFilesWithSearchWord = nullptr; // owned through the base
    TUnusedFileList fTextFilesWithoutSearchWord;
    TZudoveranceList* fZudoveranceList = nullptr; // owned through the base
    TZudoveranceClusterList* fClusterList = nullptr;
    TCollocateList* fCollocateList = nullptr;
    TPatternsList* fPatternsList = nullptr;
    TConcPlotList* fConcPlotList = nullptr;
    TTimelineList* fTimeLineList = nullptr;
    kv::TSearchWordItems fSWs;
    kv::TSearchWordItems fContextItems;
    kv::TSearchWordItems fExclusionItems;
    kv::TSearchWordItems fTagContextWordItems;
    std::vector<TVisibleTagRec> fArrayOfSavedTags;
    QStringList NotFoundFilesForNotesList;
    bool HasMediaTags = false;
    bool DataHasColourTags = false;
    int32_t preferred_column_for_joint = -1;
    // The plot groups the user chose (ComputePlot with the options just chosen).
    TConcplotChoices plot_options;
    // Per search word: whether it holds paired tag mark-up.
    std::vector<bool> sw_tag_flags;
    // Why the last read failed.
    QString ReadProblem;
    TZudoveranceMakeOptions MakeOptions;
    int32_t failed_texts = 0;
    QString MakeProblem; // why the plug-in was not used

    // ---- Overrides ----
    void AdoptUnicodeSetting(TKelvaneholder* other) override;
    void RegisterBaseLists() override;
    bool MergeWith(TKelvaneholder* Another, const QString& AnothersFilename) override;
    bool ReadWholeFromStream(kv::StreamReader& Stream) override;
    bool SaveToStream(kv::StreamWriter& Stream) override;
    void WriteSettingsToLog(bool AResult, const QString& aProcedure) override;
    // One bit per list kind of the six result lists changed since the last save.
    TKelvaneList_set CollectModifiedFlags() const override;
    // Tag 233 (the hub's settings changed): the hub's zudoverance settings are
    // taken again (what the file itself records stays), the collocate span
    // follows and the lines' tags are recoloured. Every tag: the plot option
    // and the language of the hub's text settings.
    using TKelvaneholder::UpdateSettingsFromTextbuf;
    void UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType) override;
    // With a tag file that has tags, the lines' tag positions take its colours
    // (by tag text, where it differs from the saved tags), else the saved tags'.
    void TryToUpdateTags();

    // ---- Making (zudoverance_maker.cpp) ----
    // Every chosen text; search words in the typed syntax ("/" between them).
    bool MakeZudoverance(const std::vector<TChosenFileDetailsFullRec>& texts, const QString& searchWords,
        bool batchMode = false, int listKind = 10);
    // One text (index of count); answers whether it was read. Lines added, words
    // and status come back.
    bool MadeOneFileZudoverance(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count,
        uint8_t& status, uint8_t& fileKind, int32_t& words);
    QString ResultName() const;
    // Lines >= round(searches planned x hits wanted), in 64 bits.
    bool CapReached() const;
    // The three below are in zudoverance_derived_results.cpp.
    // Collocates, clusters, patterns, the plot (unless plotToo is false) and
    // the timeline of the lines, with the zudoverance's and the hub's
    // settings, each timed; nothing when the hub asks for fast minimal
    // processing. Made zudoverances (batch ones too) carry them.
    void ComputeDerivedResults(bool plotToo = true);
    // After the lines changed (merged, stop words removed): each derived result
    // that was computed is counted again from the lines as they now stand, the
    // others stay empty. Scores against a reference word list are not kept.
    void RecountDerivedResults();
    // Empties the derived results and clears their flags, so that nothing shown
    // or saved describes lines the zudoverance no longer has.
    void ClearDerivedResults();

    // Only at the places of the jump-to list: each pair names a text by its
    // place in texts (0-based) and a byte position in it; texts the list does
    // not name are not read.
    bool MakeZudoverance(const std::vector<TChosenFileDetailsFullRec>& texts, const QString& searchWords,
        const TLinewiseJumpToList& jumpTo, int listKind = 10);
    // Set while lines are made only at jump-to places.
    bool fJumpToMode = false;

    // ---- Collocate scores (zudoverance_collocates.cpp) ----
    // Scores the collocates against the stored word list referenceFile (joint
    // frequency from the grid column jointColumn, 16 the total); detailsName,
    // when not empty, becomes the ".details.txt" file written. multiWord gives
    // the frequency of a search word holding a blank that the list lacks.
    // Sets Association_computed; nothing is done without collocates or file.
    TCollocateAssociationResult REComputeCollocateAssociation(const QString& referenceFile, QString& detailsName,
        const TReferenceFrequency& multiWord = {}, bool fullLemmaProcessing = true, bool caseSensitive = false,
        int jointColumn = 16);
    // For each word of words (deleted rows left out) within the hub's script
    // bounds: a zudoverance of that word alone over the texts of stats, with
    // this holder's settings and width, its collocates counted with this holder's filters and
    // scored against words itself (stats giving the corpus size, joint = total,
    // case folded, joined lemmas counted), written to "<folder>/<word>.txt" as
    // ComputeCollocatesForWordList does. The folder is made when missing; an
    // existing file is replaced. progress gets (files written, words, message).
    // Answers the number of files written.
    int32_t ComputeAndSaveCollocatesForWholeWordList(const QString& folder, const TKVWordList& words,
        const TKVStatsList& stats, const std::function<void(int32_t, int32_t, const QString&)>& progress = {});

    // ---- Notes, menu options and the reference list (zudoverance_holder_notes.cpp) ----
    void AddSettingsNotes() override;
    // The found counts into the search words, and notes on the lines found.
    void AddNotesOnSWResults();
    void CheckMenuItemsAfterLoadFromFile() override;
    // Each flips one option of the settings (by its menu tag), gives it to the
    // hub and sets the menu item's check; false for a tag it does not own.
    bool ToggleConcColouringSetting(int menuTag);
    bool ToggleHidetags(int menuTag);
    bool ToggleConcDisplay(int menuTag);
    // Reads a stored word list as the reference for the lines' mean word rank.
    bool LoadedAReferenceCorpusWordlist(const QString& fileName);
    bool HasReferenceCorpusWordlist() const { return fReferenceLoaded; }
    QString ReferenceCorpusWordlistFilename;
    // The rounded mean rank of the line's words in the reference list (1 without one).
    int32_t LineMeanWordRank(const TZudoveranceEntry& line) const;

    // ---- Merging, stop words, texts ----
    void CheckBothTextFileListsUptoDate();
    int32_t ModifySourceTexts(int how, QChar joiner, const QString& initials, bool dated)
    {
        return fZudoveranceList->ModifySourceTexts(how, joiner, initials, dated);
    }

    // ---- Housekeeping ----
    bool CopyTagFileTagsToArrayOfSavedTagsDifferent(const std::vector<TStoredTagRec>& tagFileTags);
    void SetTagStrings();
    // The text-file summary; with a good zudoverance file the text numbers are
    // repaired from it first. Answers the file written ("" on failure).
    QString CopyFilenameDetailsToNotepad(const QString& goodFile, bool asMenuChoice, bool openInEditor = false);
    QStringList FileDetailsLines() const;
    bool CopyFilenamesToChosenTexts(TSharedChosenFilesClass& chosen) const;
    void CopySearchWordItemsToFSWSEtc(const kv::TSearchWordItems& items);
    // Every line's category (set column) becomes the search word as its line
    // shows it; answers the lines changed.
    int32_t CopySearchWordHitsToSetColumn();
    std::vector<TStoredTagRec> SavedTagsAsStoredArray() const;
    std::vector<int32_t> GetSWSFoundCounter() const { return fZudoveranceList->sws_found_counter; }

    // ---- Summaries (zudoverance_holder_stoplist.cpp, zudoverance_clusters.cpp) ----
    // Takes from the hub whether the stop list is wanted for this tool and,
    // when it is and none is loaded yet, loads the file the hub names into the
    // lemmatiser library. Settings byte 1731 and Using_Stoplist then say
    // whether a stop list is in use. A wanted list that cannot be loaded (no
    // name, no such file, nothing read) leaves both false, says why in
    // StopListProblem and shows that once per holder. Collocates and patterns
    // call it before they count.
    bool LoadStopListIfWanted();
    QString StopListProblem;
    // The highest frequency of any cluster counted by the last ComputeClusters,
    // kept or not (0 when nothing was counted).
    int32_t max_clusters_found = 0;

    // Source text of a line (mapped), "" outside the list.
    QString LineFilename(const TZudoveranceEntry& line) const;
    kv::TextWidth Width() const { return GetUnicode() ? kv::TextWidth::Utf16 : kv::TextWidth::Ansi; }

private:
    // The plot, patterns and timeline blocks after the collocates, each when computed.
    void registerSummaryLists(int32_t signature);
    bool saveSummaries(kv::StreamWriter& w);
    bool readSummaries(kv::StreamReader& r);
    // Reference-list rank of each word (as the list keeps it, upper-cased) and
    // the list's entry count.
    QHash<QString, int32_t> fReferenceRanks;
    int32_t fReferenceEntries = 0;
    bool fReferenceLoaded = false;
    bool fStopListProblemShown = false;
    // The bits with the option flipped, given to the hub, the menu item's check set.
    template <typename Bits>
    Bits flippedMenuOption(Bits bits, int option, int menuTag, void (*toHub)(Bits));
    // The end of a run (or of one text in batch mode): duplicates, sorting and notes.
    void finishLines(const QString& batchNumber, int32_t textsRead);
    // Empties the lines and text lists for the next text of a batch.
    void clearForNextBatchText();
    bool saveSavedTags(kv::StreamWriter& w);
    bool readSavedTags(kv::StreamReader& r);
    bool saveSearchWords(kv::StreamWriter& w);
    bool readSearchWords(kv::StreamReader& r);
    void rebuildTagFlags();
    bool fail(const QString& why);
    friend class TParallelLineMaking;
    // The engines, plug-in and random numbers of one run, as the settings say.
    std::unique_ptr<TZudoveranceEngines> makeEngines();
    // The engines alone (no plug-in), as every thread that makes lines has them.
    std::unique_ptr<TZudoveranceEngines> makeSearchEngines() const;
    // The context, exclusion and tag-context words of MakeOptions as items.
    void takeItemLists();
    bool madeOneFile(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count, uint8_t& status,
        uint8_t& fileKind, int32_t& words, TZudoveranceEngines& engines);
    // A text's entry in the list of texts with hits, made before its lines
    // join the list; and filled in (or taken out, when it gave no line) after.
    TLinewiseFilenameEntry* beginText(const TChosenFileDetailsFullRec& text, int32_t& position);
    void endText(TLinewiseFilenameEntry* entry, int32_t position, const TTextReadOutcome& r, const TTextLines& lines,
        uint8_t& status, uint8_t& fileKind, int32_t& words);
    // A text that could not be read: counted and reported.
    void textNotRead(const TChosenFileDetailsFullRec& d);
    // How many threads make lines beside the reading one in this run (0: none).
    int lineMakingThreads(const std::vector<TChosenFileDetailsFullRec>& texts, bool batchMode,
        const TZudoveranceEngines& engines) const;
    // In zudoverance_parallel_making.cpp.
    void makeLinesInParallel(const std::vector<TChosenFileDetailsFullRec>& texts, TZudoveranceEngines& engines,
        int threads);
};
