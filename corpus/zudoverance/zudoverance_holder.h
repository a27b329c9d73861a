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
#include "my_TagSwapLists.h"
#include "search_engine.h"
#include "work_derived.h"
#include "zudoverance_collocates.h"
#include "zudoverance_list.h"
#include "zudoverance_lists.h"
#include "zudoverance_patterns.h"
#include "zudoverance_plot.h"
#include "zudoverance_timeline.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

class TZudoverancePlugin;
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
    bool requireAllContextWords = false;
    int exactContextPosition = 0; // span offset from the hit (-5..5), 0 = anywhere in the window
    int exclusionLeft = 5; // exclusion window, words
    int exclusionRight = 5;
    bool randomising = false; // the hub's when taken from settings
    int32_t randomRange = 0;
    uint32_t randomSeed = 0; // 0: seeded from the clock
    QString pluginPath; // empty: none
    bool usePlugin = false;
    int oneAtATime = -1; // search word index, -1 all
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
    std::vector<TVisibleTagRec> fArrayOfSavedTags;
    QStringList NotFoundFilesForNotesList;
    bool HasMediaTags = false;
    bool DataHasColourTags = false;
    int32_t preferred_column_for_joint = -1;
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
    std::vector<TStoredTagRec> SavedTagsAsStoredArray() const;
    std::vector<int32_t> GetSWSFoundCounter() const { return fZudoveranceList->sws_found_counter; }

    // Source text of a line (mapped), "" outside the list.
    QString LineFilename(const TZudoveranceEntry& line) const;
    kv::TextWidth Width() const { return GetUnicode() ? kv::TextWidth::Utf16 : kv::TextWidth::Ansi; }

private:
    // The plot, patterns and timeline blocks after the collocates, each when computed.
    void registerSummaryLists(int32_t signature);
    bool saveSummaries(kv::StreamWriter& w);
    bool readSummaries(kv::StreamReader& r);
    bool saveSavedTags(kv::StreamWriter& w);
    bool readSavedTags(kv::StreamReader& r);
    bool saveSearchWords(kv::StreamWriter& w);
    bool readSearchWords(kv::StreamReader& r);
    void rebuildTagFlags();
    bool fail(const QString& why);
    bool madeOneFile(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count, uint8_t& status,
        uint8_t& fileKind, int32_t& words, kv::TWLSearchAndDo& engine, kv::TAdditionalSearchAndDoEngine* context,
        kv::TAdditionalSearchAndDoEngine* exclusion, const TZudoverancePlugin* plugin, std::mt19937& rng);
};
