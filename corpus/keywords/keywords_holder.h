#pragma once
// The whole key-words result: the key-word list with the statistics of the
// study texts, and what the key-words file (.kws) keeps beside it. It computes
// key words of stored study word lists against a reference word list, stores
// and reads .kws files, and writes the per-text workbook of a batch.
//
// .kws file after the check header, the extra-stuff record and the parent name
// (result_holder.h), by the list kind the header names:
//   1 key-words settings (2664 bytes); colours (192 bytes); notes; text settings
//     (3028 bytes); the key-word list (keyword_entries.h); then the link-cluster
//     list, the plot list, the link list and an Int32 (words in the file).
//   2 key-words settings; colours; notes; text settings; the key-words database
//     (keywords_database.h).
// The plots, links and link clusters (keywords_plots.h) are made for a study
// list from one text: the plots from a zudoverance of that text with the key
// words as search words, the links from the plots' hit positions.
#include "keyword_entries.h"
#include "keywords_compute.h"
#include "keywords_database.h"
#include "keywords_plots.h"
#include "text_statistics.h"
#include "wordlist_keywords_hook.h"
#include "result_holder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include <memory>

namespace kv {
class XlsxWorkbook;
}

// How much a key-words computation does: 1 runs the second pass (the reference
// list walked against the study list).
using TKWHandlingAmount = uint8_t;
inline constexpr TKWHandlingAmount kKWHandleBothPasses = 1;

// The most key-word lists one computation makes.
inline constexpr int32_t kMaxKeyWordListsPerRun = 100000;

// One word gathered for the workbook's summary sheets.
struct TKWExcelRec {
    QString wd;
    int32_t freq = 0; // total frequency
    int32_t filenum = 0; // sheet counter of the last text that added to it
    int32_t n_files = 0; // number of texts
};

class T_WholeKeywordsHolder : public TKelvaneholder {
public:
    T_WholeKeywordsHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm, TOnMainListEntriesKnown AOnMainEntriesKnown,
        TOnFileInformation AOnDudFile, uint8_t AListType, bool AUsingStoplist, bool AUsingLemmaList,
        TTextTagHandler* aTextTagHandler = nullptr, TTextTagHandler* TagsToTranslateList = nullptr);
    ~T_WholeKeywordsHolder() override;

    // ---- Fields ----
    int32_t fmin_link_span = 0;
    int32_t fmax_link_span = 0;
    int32_t ref_corpus_and_KW_mismatch = 0; // study lists that matched nothing in the reference
    std::unique_ptr<TKWLinkList> fKWLinks; // links between key words (list kind 18)
    std::unique_ptr<TKWPlotList> fPlots; // dispersion plots of the key words (kind 11)
    std::unique_ptr<TKeyWordList> fKWList;
    std::unique_ptr<TKWDBList> fKWDBList; // the key-words database (list kind 2)
    std::unique_ptr<TKWClusterList> fClusterList; // clusters of linked key words (kind 24)
    bool SourceTextKWSentencesOnly = false;
    bool FailedToFindAText = false;
    // The failure of the last computation, for callers that show no dialogs.
    QString FailureMessage;
    // What the last computation told the user about its reference corpus (a
    // study list poorly matched, lemma forms left out), one line per message.
    QStringList PoorReferenceNotes;

    // How stored word lists are read (corpus/wordlists gives the reader):
    // files, and zip members as bytes.
    TKeywordsWordlistReader WordlistReader;
    TKeywordsWordlistBytesReader WordlistBytesReader;
    // Optional: reads study list files ahead of their turn on other threads
    // (a run of several files); each is finished in its turn on this one.
    TKeywordsWordlistPrereader WordlistPrereader;
    // Settings of the computation that the settings record does not hold.
    TKeywordsRunOptions RunOptions;
    // Asked when a study list of 100 or more running words matched nothing in
    // the reference list (study name, its entries); answering true stops the
    // run. Without it the run stops, as in a run without messages.
    std::function<bool(const QString& studyName, int32_t entries)> OnReferenceMismatch;
    // Told after each study list with key words (batch runs: before it is saved).
    std::function<void(T_WholeKeywordsHolder&)> AfterKeyWordsOfOneList;
    // The workbook of a batch with a spreadsheet, and where it is saved.
    kv::XlsxWorkbook* Spreadsheet = nullptr;
    QString SpreadsheetFilename;

    // Finds the hits of the key words in the source text for the plots (the
    // text, its key words) -> per key word the word numbers of its hits, and the
    // text's length in words; false when the text cannot be read. By default a
    // zudoverance of the text (KeywordHitsByZudoverance).
    std::function<bool(const QString& text, const QStringList& words, std::vector<std::vector<int32_t>>& hits,
        int32_t& wordsInText)>
        KeywordHitFinder;

    // ---- Operations ----
    void SetKWsToNil(); // forget the key-word list without freeing it (a caller took it)
    TKeyWordList* TakeKWs();
    void SetKWsToThis(std::unique_ptr<TKeyWordList> aKWList);
    void ToggleSentenceOnly() { SourceTextKWSentencesOnly = !SourceTextKWSentencesOnly; }
    KV_keywords_settings_type32 GetKWSettings() const;
    TOne_text_stats_rec GetOverall_stats() const;

    // Key words of each study word list (files, or zip files of them) against
    // the reference word list. Batch modes 1 and 2 save each key-word list on
    // its own; AListType 1 lets batch results be zipped.
    TKVComputeResultRec ComputeKWs(const QStringList& fnames, const QString& ref_corpus_name,
        const QString& batch_filename, int ABatchMode, TKWHandlingAmount Ahandle_amount, uint8_t AListType,
        bool can_warn_about_consistency);

    // The same for lists already read: the key words of `study` against the
    // reference read before (ReadReferenceWordlist). True when a result was made.
    bool ComputeKeyWordsOfOneList(TKeywordsWordlist& study, const QString& studyName, int32_t listNumber,
        bool& stop, int32_t& runningTotalOfTexts, double fileDate = 0.0);
    bool ReadReferenceWordlist(const QString& name);
    // The reference list kept for the rest of the holder's life (null before).
    TKeywordsWordlist* ReferenceList() const { return reference_.get(); }

    // The dispersion plots of the positive key words in the source text named
    // in the settings (a study list from one text only). True when made.
    bool ComputePlots();
    // The same from hits already found (per key word of the list, in list
    // order, the word numbers of its hits) in a text of wordsInText words.
    bool ComputePlotsFromHits(const std::vector<std::vector<int32_t>>& hits, int32_t wordsInText);
    // Links and link clusters from the plots (always true).
    bool ComputeAllLinks();

    // Builds the key-words database from stored key-word results (.kws files,
    // and zip files of them), one text per result. False when no word is key
    // in enough texts; the key-word list and the notes are then left as they were.
    bool ComputeKWDatabase(const QStringList& fnames);

    // The per-text workbook (batch with a spreadsheet).
    bool DoStartAnExcelFile(TExcel_job_task disambiguator, TKVBaseLemmaMatchCapableList* aList) override;
    void ExportKeyWordsPerTextToExcel(TKeyWordList& aList);
    bool FinishKeyWordsWorkbook();
    void WriteKWSheetHeading(const QString& first, const QString& second);
    // The program run's sheet counter.
    static int32_t& SheetCounter();

    // ---- Overridden operations ----
    void AddSettingsNotes() override;
    TKelvaneList_set CollectModifiedFlags() const override;
    void RegisterBaseLists() override;
    void SetupListsGridHeadings() override;
    bool MergeWith(TKelvaneholder* Another, const QString& AnothersFilename) override;
    // Adds the result, as a key-word file, to an open zip (a libzip archive)
    // under fname; true when the zip then has entries.
    bool AddToZipFile(void* AZip, const QString& fname) override;
    bool ReadWholeFromStream(kv::StreamReader& Stream) override;
    bool SaveToStream(kv::StreamWriter& Stream) override;
    void UpdateSearchReplaceFilenames() override;
    using TKelvaneholder::UpdateSettingsFromTextbuf;
    void UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType) override;
    void WriteSettingsToLog(bool AResult, const QString& aProcedure) override;

private:
    std::unique_ptr<TKeywordsWordlist> reference_;
    std::unique_ptr<TKeywordsLookup> referenceLookup_;
    uint32_t referenceLanguage_ = 0;
    bool languageMismatchReported_ = false;
    bool canWarnAboutConsistency_ = false;
    int32_t listsMade_ = 0;
    QStringList resultNames_;
    std::map<QString, TKWExcelRec> excelTree_; // gathered for the summary sheets
    int32_t excelCurrentFreq_ = -1;
    int32_t tooRareInTexts_ = 0;
    int32_t testedFirstPass_ = 0;
    int32_t stopTypesRemoved_ = 0;
    bool hitLimitReached_ = false; // the last hit search stopped at the hits wanted per word
    void makeLists();
    // Empties the plots, links and link clusters (not their headings).
    void clearPlotsAndLinks();
    // Timing notes of the key words and, unless processing is minimal, the plots.
    void addTimingNotes();
    // After the key words of one list: the plots (unless processing is minimal)
    // and the caller's AfterKeyWordsOfOneList.
    void afterKeyWordsOfOneList(bool batch);

    void storeStudyNames(const QStringList& fnames);
    // finish: the list's read ahead (else WordlistReader reads it now);
    // fileDate: its date found then (0: found now).
    bool computeOneFile(const QString& name, int32_t listNumber, bool& stop, int32_t& runningTotal,
        const TKeywordsWordlistFinish& finish = {}, double fileDate = 0.0);
    bool computeZipBatch(const QString& zipName, int32_t& listNumber, bool& stop, int32_t& runningTotal);
    void reportLanguageMismatch();
    // Notes of a database: its settings and the inputs set aside.
    void addDatabaseNotes();
    // After a list of an ordinary run: lemma forms left out without full lemma
    // processing; under half the study words found in the reference (first pass only).
    void reportPoorReference();
    bool passesRan_ = false;
    // The failure to read the reference list: its own message for a missing
    // file, a result of the suite that cannot be read, and any other file.
    void reportReferenceNotRead(const QString& name, const QString& why);
    // Tells the user that words in fewer than the minimum share of the study texts
    // will be left out (only when the caller allows warnings).
    void warnAboutConsistency(int32_t texts);
};

// The hits of each word (search words taken literally) in one text, through a
// zudoverance of it: per word the 1-based word numbers of its hits; the text's
// length in words. False when the text cannot be read.
bool KeywordHitsByZudoverance(const QString& text, const QStringList& words, const TTextsett_rec32& textSettings,
    std::vector<std::vector<int32_t>>& hits, int32_t& wordsInText, bool* hitLimitReached = nullptr);

// Text of the study names for the settings: the first name, then "," and the
// others joined with "," (at most 200 characters of them).
QString StudyNamesAsText(const QStringList& fnames);
