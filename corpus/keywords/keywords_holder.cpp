/*
 * Holds one key-words computation: the key-word list with its plots, links, clusters and text
 * statistics, plus the key-words database. It registers these with the base lists, computes key
 * words of study word lists against a reference word list, stores and reads results, merges
 * holders, and builds a database from many stored results. ComputeKWs reads the reference first,
 * then takes each study file in order: zips go through computeZipBatch and other files through
 * computeOneFile, and both end in ComputeKeyWordsOfOneList. TStudyListsAhead reads study files on
 * worker threads ahead of that loop and hands them over in order through Take. The reference and
 * its lookup, set by ReadReferenceWordlist, must exist before any study list is computed, and
 * every study is checked against the reference's language.
 */
#include "keywords_holder.h"

#include "batch_run.h"
#include "kv_export_routines.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "kv_processors.h"
#include "kv_result_dialogs.h"
#include "kv_xlsx_writer.h"
#include "dialog_routines.h"
#include "progress_reporter.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "kvhub7.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "text_statistics.h"
#include "zip_recognition.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>


#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Study list files read ahead of their turn, a few at a time on threads of
// their own, and taken in order: whether each is a zip, its date, and the
// list read as far as the prereader goes. Threads stop (after the file in
// hand) when this goes.
class TStudyListsAhead {
public:
    struct Read {
        bool zip = false;
        double date = 0; // last modified, in days from 30 December 1899
        TKeywordsWordlistFinish finish; // null: read the list in its turn
    };

    // read_ and ready_ get one slot per name, and the workers start at once, so the first files
    // are read while the caller goes on. The prereader and the names are held by reference, so
    // both must outlive this object.
    TStudyListsAhead(const TKeywordsWordlistPrereader& prereader, const QStringList& names)
        : prereader_(prereader)
        , names_(names)
        , read_(size_t(names.size()))
        , ready_(size_t(names.size()), false)
    {
        // One thread fewer than the usable processors, kept between 1 and 7: 8 processors give 7
        // threads, 1 gives 1. The window lets workers run ahead of the file last taken, e.g. 3
        // threads give 3 × 2 + 2 = 8 files.
        const int threads = std::clamp(kv::UsableProcessors() - 1, 1, 7);
        window_ = size_t(threads) * 2 + 2;
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this] { work(); });
    }
    // quit_ is set under the lock so that a worker's wait predicate sees it. A worker busy with a
    // file finishes it and leaves at its next wait, and join waits for every one of them.
    ~TStudyListsAhead()
    {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        workWanted_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    // Copying is refused because each worker thread captured this object's address.
    TStudyListsAhead(const TStudyListsAhead&) = delete;
    TStudyListsAhead& operator=(const TStudyListsAhead&) = delete;

    // The words of lists read from now on are looked up in the reference
    // (which outlives this) on the reading threads, those of rows counted
    // minCount times or more (rows wanted after all are looked up in their turn).
    void SetReference(const TKeywordsLookup* reference, int32_t minCount)
    {
        // The count is stored before the reference, which is stored with release. A worker that
        // acquires the new reference therefore also sees the count that goes with it.
        minCount_.store(minCount, std::memory_order_relaxed);
        reference_.store(reference, std::memory_order_release);
    }

    // File i as read ahead (waiting for it); later files are read meanwhile,
    // earlier ones not taken are let go.
    Read Take(qsizetype i)
    {
        // Everything below runs under the lock, except the wait itself, which releases it.
        std::unique_lock lock(m_);
        const auto at = size_t(i);
        // Slots from taken_ up to i are emptied to free their memory; a file passed over is never
        // read again. In the wake test that follows, with a window of 8, taken_ 10 and next_ 14,
        // 14 + 4 ≤ 18 wakes the idle workers, and next_ 15 would not unless the wanted file is not
        // yet begun.
        for (; taken_ < at; ++taken_)
            read_[taken_] = {};
        // Threads waiting for room are woken together once half the window
        // is free (or when the file wanted is not begun): one wake-up for
        // several files instead of one for each.
        if (idle_ > 0 && next_ < read_.size() && (next_ <= at || next_ + window_ / 2 <= taken_ + window_))
            workWanted_.notify_all();
        // Tells the workers which file the caller waits for, so that only the worker finishing it
        // notifies. SIZE_MAX afterwards means nobody waits.
        waitingFor_ = at;
        // The result is moved out and the slot is left empty. ready_ stays true.
        readyWanted_.wait(lock, [&] { return ready_[at]; });
        waitingFor_ = SIZE_MAX;
        return std::move(read_[at]);
    }

private:
    // Each worker counts itself idle while it waits. It claims next_ under the lock, so every file
    // is read by exactly one worker. The reading itself runs without the lock.
    void work()
    {
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock lock(m_);
                ++idle_;
                // Work is wanted while some file is unclaimed and within the window of the lowest
                // file not yet taken. With taken_ 0 and a window of 8, files 0 to 7 may be read
                // before the first is taken.
                workWanted_.wait(lock, [&] { return quit_ || (next_ < read_.size() && next_ < taken_ + window_); });
                --idle_;
                if (quit_)
                    return;
                i = next_++;
            }
            // names_ is only read here, and it never changes while this object lives.
            const QString& name = names_[qsizetype(i)];
            Read read;
            try {
                // Opened once to see whether it begins as a zip (only then is it
                // asked whether it is one) and for its date.
                QFile file(name);
                char magic[2] = {};
                const bool opened = file.open(QIODevice::ReadOnly);
                // Only a file that opens and begins with the two bytes 'P','K' is handed to
                // IsAZipFile. A file that will not open, or is shorter than two bytes, counts as
                // no zip.
                read.zip = opened && file.read(magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K' && IsAZipFile(name);
                // The date comes from the opened file, or from the file's information when the
                // file could not be opened.
                const QDateTime modified = opened ? file.fileTime(QFileDevice::FileModificationTime)
                                                  : QFileInfo(name).lastModified();
                file.close();
                // Milliseconds since the Unix epoch divided by 86400000 give days, and adding
                // 25569 moves the origin to 30 December 1899, as Read::date expects.
                read.date = modified.toMSecsSinceEpoch() / 86400000.0 + 25569.0;
                // Zips are not preread; ComputeKWs passes them whole to computeZipBatch. The
                // reference may still be null here if SetReference has not yet run.
                if (!read.zip)
                    read.finish = prereader_(name, reference_.load(std::memory_order_acquire),
                        minCount_.load(std::memory_order_relaxed));
            } catch (...) {
                // Any exception leaves finish null, so the list is read by WordlistReader in its
                // turn. The zip flag and date already set are kept.
                read.finish = {}; // read in its turn instead
            }
            bool wanted = false;
            {
                std::lock_guard lock(m_);
                read_[i] = std::move(read);
                ready_[i] = true;
                // Only the worker finishing the awaited file notifies. Otherwise Take finds ready_
                // already true when it comes to that file.
                wanted = waitingFor_ == i;
            }
            if (wanted)
                readyWanted_.notify_one();
        }
    }

    const TKeywordsWordlistPrereader& prereader_;
    const QStringList& names_;
    // Atomic because SetReference runs on the caller's thread while workers read these values.
    std::atomic<const TKeywordsLookup*> reference_ { nullptr };
    std::atomic<int32_t> minCount_ { 0 };
    std::vector<Read> read_;
    std::vector<bool> ready_;
    // next_ is the next file to claim, taken_ the lowest slot not yet taken, idle_ the workers
    // waiting for work, and waitingFor_ the file Take waits on (SIZE_MAX for none).
    size_t next_ = 0, taken_ = 0, window_ = 2, idle_ = 0, waitingFor_ = SIZE_MAX;
    bool quit_ = false;
    std::mutex m_;
    std::condition_variable workWanted_, readyWanted_;
    std::vector<std::thread> threads_;
};

// The name with its extension but without its folder, e.g. "d/x.lst" gives "x.lst".
QString BareName(const QString& name)
{
    return QFileInfo(name).fileName();
}

QString WithoutFolderAndExtension(const QString& name)
{
    // Drops the folder and only the last extension: "d/a.b.lst" gives "a.b".
    return QFileInfo(name).completeBaseName();
}

} // namespace

// The first name is kept whole, and the rest are joined by commas and cut to 200 characters.
// ["x","y"] gives "x,y", and an empty list gives an empty text.
QString StudyNamesAsText(const QStringList& fnames)
{
    if (fnames.isEmpty())
        return QString();
    QString text = fnames.first();
    if (fnames.size() > 1)
        text += u',' + fnames.mid(1).join(u',').left(200);
    return text;
}

// ---------------------------------------------------------------------------

T_WholeKeywordsHolder::T_WholeKeywordsHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
    TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile, uint8_t AListType,
    bool AUsingStoplist, bool AUsingLemmaList, TTextTagHandler* aTextTagHandler, TTextTagHandler* TagsToTranslateList)
    : TKelvaneholder(AOnCentreOfMainForm, AOnMainEntriesKnown, AOnDudFile,
        [] {
            // The base class is given the current text settings through an immediately called
            // lambda.
            TTextsett_rec32 t {};
            GetTextSettings(t);
            return t;
        }(),
        AUsingStoplist, AUsingLemmaList, aTextTagHandler, TagsToTranslateList)
{
    // The panic state is cleared, so a stop left over from earlier does not end the first run.
    global_panic_state = 0;
    SetListType(AListType);
    makeLists();
    GetKeywordsSettings(fKWList->KWSettings);
    fmax_link_span = fKWList->KWSettings.maxLinkSpan;
    fmin_link_span = fKWList->KWSettings.minLinkSpan;
    // The key-word settings take the language of the text settings, and the database takes its
    // LCID.
    fKWList->KWSettings.lang = TextSettings().lang;
    // The database shares the key-word list's statistics list, so both show the same texts.
    fKWDBList = std::make_unique<TKWDBList>(this, fKWList->fKWStats);
    fKWDBList->LCID = uint32_t(TextSettings().lang.lcid);
    // The hit finder captures this holder, so each call uses the text settings current at that
    // moment.
    KeywordHitFinder = [this](const QString& text, const QStringList& words, std::vector<std::vector<int32_t>>& hits,
                           int32_t& wordsInText) {
        return KeywordHitsByZudoverance(text, words, TextSettings(), hits, wordsInText, &hitLimitReached_);
    };
    // Registration comes last, once every list exists.
    RegisterBaseLists();
}

T_WholeKeywordsHolder::~T_WholeKeywordsHolder()
{
    // The links list, which was made with the plots list, is freed before it. The database is
    // freed before the key-word list whose statistics it shares.
    fClusterList.reset();
    fKWLinks.reset();
    fPlots.reset();
    fKWDBList.reset();
    fKWList.reset();
}

void T_WholeKeywordsHolder::makeLists()
{
    // The plots are made first because the links list is given them.
    fPlots = std::make_unique<TKWPlotList>(this);
    fKWLinks = std::make_unique<TKWLinkList>(this, fPlots.get());
    fClusterList = std::make_unique<TKWClusterList>(this);
    fKWList = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
}

// Gives up ownership without deleting, which leaves fKWList null. Re-registering then drops the
// list from the base lists.
void T_WholeKeywordsHolder::SetKWsToNil()
{
    (void)fKWList.release();
    RegisterBaseLists();
}

TKeyWordList* T_WholeKeywordsHolder::TakeKWs()
{
    // The caller becomes the owner of the old list. An empty list takes its place, so the holder
    // still has one afterwards.
    TKeyWordList* list = fKWList.release();
    fKWList = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
    RegisterBaseLists();
    return list;
}

void T_WholeKeywordsHolder::SetKWsToThis(std::unique_ptr<TKeyWordList> aKWList)
{
    // The previous list, if any, is destroyed here.
    fKWList = std::move(aKWList);
    RegisterBaseLists();
}

KV_keywords_settings_type32 T_WholeKeywordsHolder::GetKWSettings() const
{
    // Without a key-word list, the settings come back default-constructed.
    return fKWList ? fKWList->KWSettings : KV_keywords_settings_type32 {};
}

TOne_text_stats_rec T_WholeKeywordsHolder::GetOverall_stats() const
{
    return fKWList && fKWList->fKWStats ? fKWList->fKWStats->Overall_stats : TOne_text_stats_rec {};
}

void T_WholeKeywordsHolder::RegisterBaseLists()
{
    // The base lists are cleared after the base registration and filled again with each list that
    // exists. Null pointers, e.g. after SetKWsToNil, are skipped.
    TKelvaneholder::RegisterBaseLists();
    fKVBaseLists.Clear();
    TKVBaseLemmaMatchCapableList* const lists[] = { fKWList.get(), fPlots.get(), fKWLinks.get(),
        fClusterList.get(), fKWDBList.get(), fKWDBList ? &fKWDBList->fShowingAssociatesList : nullptr,
        fKWList ? fKWList->fKWStats.get() : nullptr };
    for (TKVBaseLemmaMatchCapableList* list : lists)
        if (list)
            fKVBaseLists.Add(list, fOnGetCentreOfMainForm);
    SetupListsGridHeadings();
}

namespace {

struct HeadingSpec {
    QString title;
    bool numeric;
    int32_t decimals;
};

// Gives the list these headings unless it has some.
void SetHeadings(TKVBaseLemmaMatchCapableList* list, std::initializer_list<HeadingSpec> specs)
{
    // A list that already has headings keeps them, so a title chosen at the first call, such as
    // Keyness against BIC score, stays until the headings are cleared.
    if (!list || !list->GridHeadings.empty())
        return;
    for (const HeadingSpec& spec : specs) {
        TGridHeadingRec h;
        h.title = spec.title;
        // kind 1 marks a numeric column and kind 0 a text column.
        h.kind = spec.numeric ? 1 : 0;
        h.numeric = spec.numeric;
        h.decimals = spec.decimals;
        list->GridHeadings.push_back(h);
    }
}

} // namespace

void T_WholeKeywordsHolder::SetupListsGridHeadings()
{
    if (fKWList)
        fKWList->SetUpGridHeadings();
    const QString n = QStringLiteral("N"), keyWord = QStringLiteral("Key word");
    // When reserved1530 is set, the fourth plot column takes the BIC score title, otherwise
    // "Keyness".
    SetHeadings(fPlots.get(),
        { { n, true, 0 }, { keyWord, false, 0 }, { QStringLiteral("Dispersion"), true, 3 },
            { fKWList && fKWList->KWSettings.reserved1530 ? _KVBIC_Score : QStringLiteral("Keyness"), true, 2 },
            { _KVLinks, true, 0 }, { _KVHits, true, 0 }, { QStringLiteral("Plot"), false, 0 } });
    SetHeadings(fKWLinks.get(),
        { { n, true, 0 }, { keyWord, false, 0 }, { _KVLinks, true, 0 }, { _KVHits, true, 0 },
            { _KVKeywordLinks, false, 0 } });
    SetHeadings(fClusterList.get(), { { n, true, 0 }, { QStringLiteral("Cluster"), false, 0 }, { QStringLiteral("Freq."), true, 0 } });
    if (fKWDBList) {
        // The order of these headings matches the database columns 0 to 7 that NumericalData and
        // DrawgridDataRec use.
        SetHeadings(fKWDBList.get(),
            { { n, true, 0 }, { keyWord, false, 0 }, { _KVTexts, true, 0 }, { _KVTexts + QStringLiteral(" %"), true, 2 },
                { QStringLiteral("Freq."), true, 0 }, { _KVAssociates, true, 0 }, { QStringLiteral("Related"), false, 0 },
                { QStringLiteral("Set"), false, 0 } });
        SetHeadings(&fKWDBList->fShowingAssociatesList,
            { { n, true, 0 }, { keyWord, false, 0 }, { _KVStrength, true, 2 }, { _KVTexts, true, 0 },
                { _KVTexts + QStringLiteral(" %"), true, 2 }, { QStringLiteral("Set"), false, 0 } });
    }
    // Both statistics lists may be one object, since the database shares the key-word list's.
    // Heading setup runs only on an empty list, so a shared list is set up once.
    for (TKVStatsList* stats : { fKWList ? fKWList->fKWStats.get() : nullptr,
             fKWDBList ? fKWDBList->fStatsFileList.get() : nullptr })
        if (stats && stats->GridHeadings.empty())
            stats->SetUpGridHeadings();
    TKelvaneholder::SetupListsGridHeadings();
}

TKelvaneList_set T_WholeKeywordsHolder::CollectModifiedFlags() const
{
    TKelvaneList_set set = 0;
    if (!fKWList)
        return set;
    // Each modified list among these five sets the bit of its list type; types of 48 or more set
    // no bit.
    for (const TKVBaseDataClass* list : { static_cast<const TKVBaseDataClass*>(fKWList.get()),
             static_cast<const TKVBaseDataClass*>(fClusterList.get()), static_cast<const TKVBaseDataClass*>(fKWDBList.get()),
             static_cast<const TKVBaseDataClass*>(fKWLinks.get()), static_cast<const TKVBaseDataClass*>(fKWList->fKWStats.get()) })
        if (list && list->fModified && list->ListType() < 48)
            set |= TKelvaneList_set(1) << list->ListType();
    return set;
}

// ---------------------------------------------------------------------------
// Computing

void T_WholeKeywordsHolder::storeStudyNames(const QStringList& fnames)
{
    // The study names go into a 222-unit UTF-16 field, cut to fit.
    kv::StringToUtf16Field(fKWList->KWSettings.studyNames, 222, StudyNamesAsText(fnames).left(222));
}

void T_WholeKeywordsHolder::warnAboutConsistency(int32_t texts)
{
    const double percent = double(fKWList->KWSettings.minPercentOfTexts);
    // needed = trunc(texts × percent / 100). For 30 texts at 5 percent this is trunc(1.5) = 1 and
    // the warning shows; for 10 texts it is 0 and no warning appears.
    const double needed = std::trunc(double(texts) * percent / 100.0);
    if (!canWarnAboutConsistency_ || needed < 1.0 || kv::Global_run_without_error_messages)
        return;
    // Progress is suspended so the dialog is not covered, and it is resumed only if the suspension
    // happened.
    const bool suspended = SuspendProgress();
    kv::showMessage(_KVWarning,
        Format(_KVAnyWordsNotPresentInXPercentOfTextFilesIgnored, { needed, double(texts), percent }),
        kv::DialogKind::Warning);
    if (suspended)
        ResumeProgress();
}

void T_WholeKeywordsHolder::reportLanguageMismatch()
{
    // Reported once per run, since ComputeKWs clears the flag.
    if (languageMismatchReported_)
        return;
    languageMismatchReported_ = true;
    FailureMessage = Format(_KVCannotComputeXIfLangsDiffer, { _KVKeywords });
    if (!kv::Global_run_without_error_messages)
        CantComputeKWSIfDifferentLanguages();
}

void T_WholeKeywordsHolder::reportPoorReference()
{
    const KV_keywords_settings_type32& s = fKWList->KWSettings;
    // Notes always collect in PoorReferenceNotes; dialogs appear only when error messages are
    // allowed.
    if (s.joinedWordSkipped && !s.fullLemmaProcessing) {
        PoorReferenceNotes.append(_KVKeyWordsNotFullLemmaProcessing);
        if (!kv::Global_run_without_error_messages)
            KeyWordsNotFullLemmaProcessing();
    }
    // The found-in-reference percentage is judged only when not both passes are run.
    if (s.handlingAmount != kKWHandleBothPasses && s.percentFoundInReference < 50) {
        PoorReferenceNotes.append(
            Format(_KVKeyWordsFoundLessThanNPercentMatches, { double(s.percentFoundInReference) }));
        if (!kv::Global_run_without_error_messages)
            KeyWordsFoundLessThanNPercentMatches(s.percentFoundInReference);
    }
}

void T_WholeKeywordsHolder::reportReferenceNotRead(const QString& name, const QString& why)
{
    // FailureMessage is always set. The dialog chosen tells a missing file apart from a suite file
    // that failed to read and from a file that is no suite result at all.
    FailureMessage = Format(_KVFailedToReadX, { name }) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    if (kv::Global_run_without_error_messages)
        return;
    if (!QFileInfo(name).isFile()) {
        FailedToFind(name);
        return;
    }
    // Read by the suite but not usable, or not a result of the suite at all.
    bool suiteFile = false;
    // Each tool's check is tried until one recognises the file.
    for (int tool = 0; tool < kv::kToolCount && !suiteFile; ++tool) {
        TKVStored_File_rec rec;
        rec.fileName = name;
        suiteFile = IsAKelvane32BitFileForTool(rec, tool);
    }
    if (suiteFile)
        FailedToRead(name);
    else
        NotAValidKVFile(name);
}

bool T_WholeKeywordsHolder::ReadReferenceWordlist(const QString& name)
{
    // The old reference goes first, so a failure leaves none, and ComputeKeyWordsOfOneList then
    // refuses to compute.
    referenceLanguage_ = 0;
    reference_.reset();
    referenceLookup_.reset();
    if (!WordlistReader) {
        FailureMessage = Format(_KVFailedToReadX, { name });
        return false;
    }
    if (GlobalProgress)
        GlobalProgress->ProgressShortMessage(name);
    QString why;
    std::unique_ptr<TKeywordsWordlist> ref = WordlistReader(name, why);
    if (!ref) {
        reportReferenceNotRead(name, why);
        return false;
    }
    // The holder's text settings come from the reference. referenceLanguage_ is later compared
    // with each study's language.
    SetTextSettings(ref->TextSettings());
    referenceLanguage_ = uint32_t(ref->TextSettings().lang.lcid);
    // The reference's texts and running words go into the settings; each study list makes the same
    // call with 0.
    fKWList->GetRunningWordsIntoSettings(ref->Texts(), ref->RunningWords(), 1);
    // The lookup is built over the reference's rows before the pointer moves into reference_. The
    // rows themselves stay in place.
    referenceLookup_ = std::make_unique<TKeywordsLookup>(ref->Rows());
    reference_ = std::move(ref);
    // The reference file name goes into a 260-unit field.
    kv::StringToUtf16Field(fKWList->KWSettings.referenceFilename, 260, name.left(260));
    return true;
}

TKVComputeResultRec T_WholeKeywordsHolder::ComputeKWs(const QStringList& fnames, const QString& ref_corpus_name,
    const QString& /*batch_filename*/, int ABatchMode, TKWHandlingAmount Ahandle_amount, uint8_t AListType,
    bool can_warn_about_consistency)
{
    // Messages, mismatch flags and the panic state are reset for each run.
    TKVComputeResultRec result;
    FailureMessage.clear();
    PoorReferenceNotes.clear();
    languageMismatchReported_ = false;
    global_panic_state = 0;
    kv::Global_batch_mode = ABatchMode > 0;
    // The batch and busy marks never outlive the run, whichever way it ends.
    struct RunMarks {
        ~RunMarks()
        {
            kv::Global_batch_mode = false;
            kv::Global_Busy_Dont_Show_Data = false;
        }
    } marks;
    SetTotalFilesToProcess(int32_t(fnames.size()));
    // The hub's key-word settings replace the list's whole, and the handling amount comes from the
    // caller.
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    fKWList->KWSettings = hub;
    fKWList->KWSettings.handlingAmount = Ahandle_amount;

    // Only the first study file and the reference are checked to exist. A later missing study file
    // is skipped when its reading fails.
    if (fnames.isEmpty() || !QFileInfo(fnames.first()).isFile() || !QFileInfo(ref_corpus_name).isFile()) {
        result.insufficient_texts = true;
        return result;
    }
    // Per-run counters are reset only once the run is sure to go ahead.
    ref_corpus_and_KW_mismatch = 0;
    listsMade_ = 0;
    resultNames_.clear();
    excelTree_.clear();
    tooRareInTexts_ = 0;
    testedFirstPass_ = 0;
    kv::Global_Busy_Dont_Show_Data = true;
    storeStudyNames(fnames);
    // Every list's bytes and rows are made anew and let go after its turn: the
    // heaps keep the memory meanwhile, so that later lists reuse pages already
    // touched instead of fresh ones.
    const kv::TBulkAllocationScope bulk;
    // The first study lists are read while the reference is.
    std::unique_ptr<TStudyListsAhead> ahead;
    // Read-ahead needs a prereader and more than one study file. Its threads start before the
    // reference is read, so lists read before SetReference get no reference and their rows are
    // looked up in their turn.
    if (WordlistPrereader && fnames.size() > 1)
        ahead = std::make_unique<TStudyListsAhead>(WordlistPrereader, fnames);
    result.OK = ReadReferenceWordlist(ref_corpus_name);
    // The usual minimum frequency (or of texts) of a key word: rows below it
    // are not looked up ahead.
    if (ahead && result.OK)
        ahead->SetReference(referenceLookup_.get(), hub.minFrequency);
    storeStudyNames(fnames);
    // A failed reference, or a panic state above 1, ends the run; suspended marks the latter.
    if (!result.OK || global_panic_state > 1) {
        result.suspended = global_panic_state > 1;
        return result;
    }
    SetupListsGridHeadings();
    // The statistics start empty, so ComputeKeyWordsOfOneList treats the run's first list as the
    // first.
    fKWList->fKWStats->Clear();
    canWarnAboutConsistency_ = can_warn_about_consistency;

    bool stop = false;
    int32_t runningTotal = 0;
    int32_t listNumber = 0;
    // The loop stops on failure, on any panic state, on a stop request, or once the cap on lists
    // per run is reached.
    for (int i = 0; i < fnames.size() && result.OK && global_panic_state == 0 && !stop
         && listsMade_ < kMaxKeyWordListsPerRun;
         ++i) {
        const QString& name = fnames[i];
        TStudyListsAhead::Read read;
        // Take waits until the worker has read file i. Without read-ahead, only the zip check is
        // done here and finish stays null.
        if (ahead)
            read = ahead->Take(i);
        else
            read.zip = IsAZipFile(name);
        if (read.zip) {
            // The count before the zip tells how many lists it made; a per-zip archive is made
            // only when it made some.
            const int32_t madeBefore = listsMade_;
            if (!computeZipBatch(name, listNumber, stop, runningTotal)) {
                result.zip_failure = true;
                result.OK = false;
            } else if (ABatchMode >= 2 && AListType == kv::lkKeyWords && BatchProcedures.Zip_Too
                && listsMade_ > madeBefore) {
                // The results of this zip's lists go into a zip named after it.
                const QString keptName = BatchProcedures.ZipShortFilename;
                const QString keptBase = BatchProcedures.ZipShortFilenameBase;
                result.OK = BatchZipFromTempDir(QStringLiteral(".kws"),
                    QFileInfo(name).completeBaseName() + QStringLiteral(".kws"), listsMade_ - madeBefore);
                // The batch zip names are put back after the per-zip archive, so later zips and
                // the end of the run see the names they had before.
                BatchProcedures.ZipShortFilename = keptName;
                BatchProcedures.ZipShortFilenameBase = keptBase;
            }
            // computeZipBatch has already advanced listNumber through its reference.
            continue;
        }
        if (ABatchMode == 0 && GlobalProgress)
            GlobalProgress->OverallPercent(int32_t(int64_t(i) * 100 / std::max<qsizetype>(1, fnames.size())));
        // Cleared so that poor-reference notes follow only lists whose passes actually ran.
        passesRan_ = false;
        // A date of 0 without read-ahead makes computeOneFile read the date itself.
        computeOneFile(name, listNumber++, stop, runningTotal, read.finish, ahead ? read.date : 0.0);
        if (ABatchMode == 0 && passesRan_ && !stop)
            reportPoorReference();
    }
    // Standard and timing notes are written only in interactive mode; batch lists write their own
    // in ComputeKeyWordsOfOneList.
    if (ABatchMode == 0) {
        // The settings lines come with the standard notes; the timings follow.
        StartStandardNotes(QString(), AListType, _KVKeyWordList,
            Format(_KVBasedOnNmanyFiles, { double(runningTotal) }));
        if (listsMade_ > 0)
            addTimingNotes();
    }
    result.suspended = stop;
    // The whole-run archive is made in batch mode 1; mode 2 archives per zip inside the loop.
    if (AListType == kv::lkKeyWords && global_panic_state <= 1 && ABatchMode == 1 && BatchProcedures.Zip_Too
        && result.OK && !result.suspended)
        result.OK = BatchZipFromTempDir(QStringLiteral(".kws"), BatchProcedures.ZipShortFilename, listsMade_);
    // A run that succeeded but made no list is reported as having found none.
    if (result.OK && listsMade_ == 0 && !result.suspended)
        result.found_none = true;
    if (result.OK && !result.suspended && ABatchMode >= 1 && Spreadsheet)
        FinishKeyWordsWorkbook();
    excelTree_.clear();
    return result;
}

bool T_WholeKeywordsHolder::computeOneFile(const QString& name, int32_t listNumber, bool& stop, int32_t& runningTotal,
    const TKeywordsWordlistFinish& finish, double fileDate)
{
    // Without a prereaded list there must be a reader.
    if (!WordlistReader && !finish)
        return false;
    if (GlobalProgress)
        GlobalProgress->ProgressShortMessage(BareName(name));
    QString why;
    // A prereaded list is finished here, otherwise the file is read whole.
    std::unique_ptr<TKeywordsWordlist> study = finish ? finish(why) : WordlistReader(name, why);
    if (!study)
        return false; // an unreadable study list is skipped
    // The study's language record is copied byte for byte into the settings.
    std::memcpy(&fKWList->KWSettings.lang, &study->TextSettings().lang, sizeof(Tfixed_lang_details32));
    // A date of 0 falls back to the file's own modification time, converted as in the reader
    // threads.
    const double date
        = fileDate != 0.0 ? fileDate : QFileInfo(name).lastModified().toMSecsSinceEpoch() / 86400000.0 + 25569.0;
    const bool made = ComputeKeyWordsOfOneList(*study, name, listNumber, stop, runningTotal, date);
    if (made) {
        resultNames_.append(BareName(name));
        ++listsMade_;
    }
    return made;
}

bool T_WholeKeywordsHolder::computeZipBatch(
    const QString& zipName, int32_t& listNumber, bool& stop, int32_t& runningTotal)
{
    // Returns whether the last member handled read well. A member that cannot be read, or is
    // shorter than the check header, ends the loop. A member that is no word list sets the result
    // false but the loop goes on, so [bad, good] gives true and [good, bad] gives false.
    QStringList members;
    if (!WordlistBytesReader || !kv::ZipMemberNames(zipName, members) || members.isEmpty())
        return false;
    bool lastRead = false;
    const QString folder = QFileInfo(zipName).path();
    for (int64_t m = 0; m < members.size() && listsMade_ < kMaxKeyWordListsPerRun && !stop && global_panic_state == 0;
         ++m) {
        QByteArray bytes;
        lastRead = kv::ReadZipMember(zipName, m, bytes);
        if (!lastRead || bytes.size() < kv::kCheckHeaderSize)
            break;
        QString why;
        std::unique_ptr<TKeywordsWordlist> study = WordlistBytesReader(bytes, why);
        lastRead = study != nullptr;
        if (!study)
            continue;
        // A member is named as if it lay in the zip's own folder.
        const QString fullName = folder + u'/' + members[int(m)];
        std::memcpy(&fKWList->KWSettings.lang, &study->TextSettings().lang, sizeof(Tfixed_lang_details32));
        if (ComputeKeyWordsOfOneList(*study, fullName, listNumber++, stop, runningTotal)) {
            resultNames_.append(BareName(fullName));
            ++listsMade_;
        }
    }
    return lastRead;
}

bool T_WholeKeywordsHolder::ComputeKeyWordsOfOneList(TKeywordsWordlist& study, const QString& studyName,
    int32_t listNumber, bool& stop, int32_t& runningTotalOfTexts, double fileDate)
{
    // ReadReferenceWordlist must have succeeded first.
    if (!reference_ || !referenceLookup_)
        return false;
    QElapsedTimer timer;
    timer.start();
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    fKWList->GetRunningWordsIntoSettings(study.Texts(), study.RunningWords(), 0);
    const TKeywordsRows& studyRows = study.Rows();

    // The study texts' statistics join those of the earlier lists.
    runningTotalOfTexts += study.Texts();
    TKVStatsList& kwStats = *fKWList->fKWStats;
    // Statistics cleared at the start of the run make this the first list. Only the first list
    // sets the overall statistics and may warn about consistency.
    const bool firstStats = kwStats.Count() == 0;
    QString firstTextName;
    if (TKVStatsList* stats = study.Stats()) {
        for (int32_t i = 0; i < stats->Count(); ++i)
            if (const TStatsEntry* e = stats->Row(i)) {
                if (firstTextName.isEmpty())
                    firstTextName = e->DataFormatted().filename;
                kwStats.Add(std::make_unique<TStatsEntry>(e->DataFormatted(), &kwStats, false));
            }
        if (firstStats)
            kwStats.Overall_stats = stats->Overall_stats;
    }
    QString source;
    // A study of many texts is named after its first text plus "etc.".
    if (study.Texts() >= 2) {
        s.studyFromManyTexts = 1;
        source = WithoutFolderAndExtension(firstTextName) + u' ' + _KVEtc;
        if (firstStats)
            warnAboutConsistency(study.Texts());
    } else {
        s.studyFromManyTexts = 0;
        // A list without texts is named by its statistics (never the list's own
        // file, which is no text to plot).
        if (!firstTextName.isEmpty())
            source = firstTextName;
        else if (const TKVStatsList* stats = study.Stats())
            source = stats->Overall_stats.filename;
    }
    kv::StringToUtf16Field(s.studySource, 260, source.left(260));

    // Languages are compared only by their primary language. A mismatch clears the list and makes
    // nothing.
    if (!kv::SamePrimaryLanguage(uint32_t(study.TextSettings().lang.lcid), referenceLanguage_)) {
        reportLanguageMismatch();
        fKWList->Clear();
        return false;
    }

    // The hub's limits, refreshed for each list.
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    s.minPercentOfTexts = hub.minPercentOfTexts;
    s.maxP = hub.maxP;
    s.minFrequency = hub.minFrequency;
    // Small studies lower the minimum frequency: one of 500 tokens with a hub minimum of 5 uses 2,
    // unless keyness is by texts.
    if (!s.keynessByTexts && s.studyTokens < 600 && s.minFrequency > 2)
        s.minFrequency = 2;
    s.maxWanted = hub.maxWanted;
    s.positiveOnly = hub.positiveOnly;
    s.minBIC = hub.minBIC;
    s.minLogRatio = hub.minLogRatio;
    s.keynessByTexts = hub.keynessByTexts;

    // Each list starts from RunOptions and then takes its own per-list choices.
    TKeywordsRunOptions options = RunOptions;
    options.secondPass = s.handlingAmount == kKWHandleBothPasses;
    options.affixPreference = TextSettings().affixPreference != 0;
    options.trimByKeyness = current_tool_var == 0 || current_tool_var == 2;
    // Affix preference holds only when both the reference and the study carry affixes.
    if (options.affixPreference && !(referenceLookup_->HasAffixes() && studyRows.HasAffixes()))
        options.affixPreference = false;
    options.joinLemmas = Using_Lemmalist;
    options.removeStops = Using_Stoplist;
    // Whether joined forms count in their head's frequency is the result's own
    // setting (the hub's when the computation began), stored with it.
    options.fullLemmaProcessing = s.fullLemmaProcessing != 0;
    const TKeywordsOutcome out
        = KeyWordsTwoPasses(studyRows, reference_->Rows(), *fKWList, options, nullptr, referenceLookup_.get(),
            study.FoundIn(*referenceLookup_));
    // A negative count of key words added means the passes failed.
    if (out.added < 0)
        return false;
    passesRan_ = true;
    // The first pass's counts are kept for the consistency note in AddSettingsNotes.
    tooRareInTexts_ = out.pass[0].tooRareInTexts;
    testedFirstPass_ = out.pass[0].tested;
    stopTypesRemoved_ = out.stopTypesRemoved;

    // A study of at least 100 tokens that finds nothing counts as a mismatch. The callback's true
    // answer, or having no callback, stops the run and clears the list and statistics.
    if (out.foundNothing && s.studyTokens >= 100) {
        ++ref_corpus_and_KW_mismatch;
        if (!OnReferenceMismatch || OnReferenceMismatch(BareName(studyName), studyRows.Count())) {
            stop = true;
            fKWList->Clear();
            kwStats.Clear();
            return false;
        }
    }
    kv::Global_process_times[kv::lkKeyWords] = timer.elapsed();
    const bool anyKeyWords = fKWList->Count() > 0;
    // In batch mode each list is saved to the temporary folder and cleared, so only one list is
    // held at a time. The result is whether it was saved.
    if (kv::Global_batch_mode) {
        bool saved = false;
        if (anyKeyWords) {
            afterKeyWordsOfOneList(true);
            // The notes after the plots, so that they count this list's own.
            StartStandardNotes(QString::number(listNumber + 1), kv::lkKeyWords, _KVKeyWordList,
                Format(_KVBasedOnNmanyFiles, { double(study.Texts()) }));
            addTimingNotes();
            saved = BatchSaveToTempDir(
                source.isEmpty() ? studyName : source, listNumber, TotalFilesToProcess(), fileDate);
            if (saved && Spreadsheet) {
                // The sheet counter moves on before this list's sheet is written.
                ++SheetCounter();
                ExportKeyWordsPerTextToExcel(*fKWList);
            }
        }
        fKWList->Clear();
        kwStats.Clear();
        return saved;
    }
    // In interactive mode the list stays for showing, and the result is whether it has any key
    // word.
    if (anyKeyWords)
        afterKeyWordsOfOneList(false);
    return anyKeyWords;
}

void T_WholeKeywordsHolder::addTimingNotes()
{
    AddATimingNote(kv::lkKeyWords);
    // The plots' timing is added only when the plots were not skipped by fast minimal processing.
    if (!GetFastMinimalProcessing())
        AddATimingNote(kv::lkKeyWordPlots);
}

// ---------------------------------------------------------------------------
// Notes, log and settings

void T_WholeKeywordsHolder::AddSettingsNotes()
{
    // The note language is set before the base notes are written.
    SetTextSettings_Language(fKWList->KWSettings.lang);
    TKelvaneholder::AddSettingsNotes();
    // A database holder writes the database notes only. Kinds other than key words get only the
    // base notes.
    if (ListType() == kv::lkKeyWordsDatabase) {
        addDatabaseNotes();
        return;
    }
    if (ListType() != kv::lkKeyWords)
        return;
    const KV_keywords_settings_type32& s = fKWList->KWSettings;
    AddNoteDetails(std::make_unique<QStringList>(fKWList->DetailsOfCurrentSettings()), 1);
    // The ignored share is tooRareInTexts_ × 100 / tested (at least 1): 12 of 400 words gives 3
    // percent.
    if (s.studyFromManyTexts && tooRareInTexts_ > 0)
        fNotes.append(QStringLiteral("\t")
            + Format(_KVPercentKWsIgnoredforConsistency,
                { double(tooRareInTexts_) * 100.0 / std::max(1, testedFirstPass_), double(s.minPercentOfTexts) }));
    // Under minimal processing no counts follow.
    if (GetFastMinimalProcessing()) {
        fNotes.append(QStringLiteral("\t") + _KVMinimalProcessing);
        return;
    }
    if (Using_Stoplist)
        fNotes.append(QStringLiteral("\t") + Format(_KVFunctionNFound, { _KVStopListItems, double(stopTypesRemoved_) }));
    // Link, cluster and plot counts are noted only for a study of one text.
    if (!s.studyFromManyTexts) {
        fNotes.append(QStringLiteral("\t") + Format(_KVFunctionNFound, { _KVKeywordLinks, double(fKWLinks->Count()) }));
        fNotes.append(QStringLiteral("\t") + Format(_KVFunctionNFound, { _KVClusters, double(fClusterList->Count()) }));
        fNotes.append(QStringLiteral("\t") + Format(_KVFunctionNFound, { _KVPlots, double(fPlots->Count()) }));
    }
}

void T_WholeKeywordsHolder::addDatabaseNotes()
{
    if (!fKWDBList)
        return;
    AddNoteDetails(std::make_unique<QStringList>(fKWDBList->DetailsOfCurrentSettings()), 1);
    const QStringList& aside = fKWDBList->fComputeKWDBFiles;
    if (aside.isEmpty())
        return;
    fNotes.append(QStringLiteral("\t") + Format(_KVTotalXEquals, { _KVFilesNotMeetingSettings, double(aside.size()) }));
    // Five names at most: the fifth place says "etc." when more follow it.
    constexpr qsizetype kNamesListed = 5;
    for (qsizetype i = 0; i < aside.size(); ++i) {
        if (i == kNamesListed - 1 && aside.size() > kNamesListed) {
            fNotes.append(QStringLiteral("\t\t") + _KVEtc);
            break;
        }
        fNotes.append(QStringLiteral("\t\t") + aside[i]);
    }
    fNotes.append(QStringLiteral("\t\t") + _KVSaveTextFileDataCanList);
}

void T_WholeKeywordsHolder::WriteSettingsToLog(bool AResult, const QString& aProcedure)
{
    const KV_keywords_settings_type32& s = fKWList->KWSettings;
    AddToLogFile(_KVSettings + QStringLiteral(": ") + aProcedure + (AResult ? QStringLiteral(" True") : QStringLiteral(" False")));
    AddToLogFile(_KVLanguage + QStringLiteral(": ") + kv::Utf16FieldToString(s.lang.languageName, 51));
    AddToLogFile(_KVReferenceCorpus + QStringLiteral(": ") + kv::Utf16FieldToString(s.referenceFilename, 261));
    AddToLogFile(_KVSourceText + QStringLiteral(": ") + kv::Utf16FieldToString(s.studySource, 261));
}

void T_WholeKeywordsHolder::UpdateSearchReplaceFilenames()
{
    TKelvaneholder::UpdateSearchReplaceFilenames();
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    const QString source = kv::Utf16FieldToString(s.studySource, 261);
    // The source is replaced only when it is missing and the first statistics row's file exists.
    if (QFileInfo::exists(source) || !fKWList->fKWStats || fKWList->fKWStats->Count() == 0)
        return;
    const QString first = fKWList->fKWStats->FullFilename(*fKWList->fKWStats->Row(0));
    if (QFileInfo::exists(first))
        kv::StringToUtf16Field(s.studySource, 260, first.left(260));
}

void T_WholeKeywordsHolder::UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType)
{
    TKelvaneholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
    // The database takes the hub's settings for every tag; the key-word values below are copied
    // only for tag 233.
    if (fKWDBList)
        fKWDBList->GetSettingsFromTEXTBUF();
    if (aTag != 233)
        return;
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    // 24 bytes at offset 1060 of the hub's settings record overwrite the same bytes of the list's.
    // The link spans are read from the result afterwards.
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + 1060, reinterpret_cast<const uint8_t*>(&hub) + 1060, 24);
    fmin_link_span = s.minLinkSpan;
    fmax_link_span = s.maxLinkSpan;
    s.lang = hub.lang;
    s.maxP = hub.maxP;
    s.minFrequency = hub.minFrequency;
    s.maxWanted = hub.maxWanted;
    s.positiveOnly = hub.positiveOnly;
    s.minBIC = hub.minBIC;
    s.minLogRatio = hub.minLogRatio;
}

bool T_WholeKeywordsHolder::MergeWith(TKelvaneholder* Another, const QString& AnothersFilename)
{
    auto* other = dynamic_cast<T_WholeKeywordsHolder*>(Another);
    if (!other || !fKWList || !other->fKWList)
        return false;
    // A database merges only with another database, through TKWDBList::MergeWith, which fills
    // FailureMessage on refusal.
    if (ListType() == kv::lkKeyWordsDatabase || other->ListType() == kv::lkKeyWordsDatabase) {
        if (ListType() != other->ListType() || !fKWDBList->MergeWith(other->fKWDBList.get(), &FailureMessage))
            return false;
        return TKelvaneholder::MergeWith(Another, AnothersFilename);
    }
    if (!fKWList->MergeWith(other->fKWList.get()))
        return false;
    // The statistics merge is given the key-word count after the list merge.
    if (!fKWList->fKWStats->MergeWith(other->fKWList->fKWStats.get(), fKWList->Count(), 0, 0))
        return false;
    // The other's plot rows are numbered after this one's, and its links follow
    // them, so every link still names its own key word.
    int32_t offset = 0;
    for (int32_t i = 0; i < fPlots->Count(); ++i)
        offset = std::max(offset, int32_t(fPlots->Entry(i)->data.fixed.wd_entry_number));
    for (int32_t i = 0; i < other->fPlots->Count(); ++i) {
        TKWPlot_entry_fixed& f = other->fPlots->Entry(i)->data.fixed;
        if (int32_t(f.wd_entry_number) > 0)
            f.wd_entry_number = int32_t(f.wd_entry_number) + offset;
    }
    for (int32_t i = 0; i < other->fKWLinks->Count(); ++i)
        for (TKWLinkEntryLinkedInfoRec& l : other->fKWLinks->Entry(i)->data.linked_words_info)
            l.link_wordtype_nums_1based = int32_t(l.link_wordtype_nums_1based) + offset;
    // Clusters met in both count once, with both frequencies.
    for (int32_t i = other->fClusterList->Count() - 1; i >= 0; --i) {
        const TKWLinkClusterEntry* o = other->fClusterList->Entry(i);
        for (int32_t j = 0; j < fClusterList->Count(); ++j)
            if (TKWLinkClusterEntry* mine = fClusterList->Entry(j); mine->data.cluster == o->data.cluster) {
                mine->data.freq = int32_t(std::min<int64_t>(int64_t(mine->data.freq) + o->data.freq, INT32_MAX));
                other->fClusterList->Remove(i);
                break;
            }
    }
    if (!fKWLinks->MergeWith(other->fKWLinks.get()) || !fClusterList->MergeWith(other->fClusterList.get())
        || !fPlots->MergeWith(other->fPlots.get()))
        return false;
    // The larger words-in-file is kept, and the computed flags follow the merged counts.
    fPlots->words_in_file = std::max(fPlots->words_in_file, other->fPlots->words_in_file);
    fKWList->KWSettings.plotsComputed = fPlots->Count() > 0 ? 1 : 0;
    fKWList->KWSettings.linksComputed = fKWLinks->Count() > 0 || fClusterList->Count() > 0 ? 1 : 0;
    return TKelvaneholder::MergeWith(Another, AnothersFilename);
}

// ---------------------------------------------------------------------------
// Stored form

bool T_WholeKeywordsHolder::SaveToStream(kv::StreamWriter& Stream)
{
    try {
        // Only key-word and database holders are stored. The order is base, settings, colours,
        // notes and text settings, then the database or the list, clusters, plots, links and
        // words-in-file; ReadWholeFromStream reads in the same order.
        const uint8_t kind = ListType();
        if (kind != kv::lkKeyWords && kind != kv::lkKeyWordsDatabase)
            return false;
        SetKelvaneHolderMainListCount(kind == kv::lkKeyWordsDatabase ? fKWDBList->Count() : fKWList->Count());
        fCheck.signature = CurrentSignature(kKeyWordsOwnerTool);
        if (!TKelvaneholder::SaveToStream(Stream))
            return false;
        if (!KWSettingsSaved(Stream, fKWList->KWSettings) || !SavedColours(Stream) || !fNotes.SaveToStream(Stream)
            || !SavedTextSettings(Stream))
            return false;
        if (kind == kv::lkKeyWordsDatabase)
            return fKWDBList->SaveToStream(Stream) && Stream.ok();
        return fKWList->SaveToStream(Stream) && fClusterList->SaveToStream(Stream) && fPlots->SaveToStream(Stream)
            && fKWLinks->SaveToStream(Stream) && Stream.writeInt32(fPlots->words_in_file) && Stream.ok();
    } catch (const std::exception&) {
        return false;
    }
}

bool T_WholeKeywordsHolder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    bool result = false;
    try {
        // The language before reading lets a change of language be announced.
        const uint32_t rememberedLcid = uint32_t(TextSettings().lang.lcid);
        result = TKelvaneholder::ReadWholeFromStream(Stream);
        const uint8_t kind = ListType();
        if (result && (kind == kv::lkKeyWords || kind == kv::lkKeyWordsDatabase)) {
            result = KWSettingsRead(Stream, fKWList->KWSettings)
                && ReadColours(Stream, fKWList->KWSettings.version) && fNotes.ReadFromStream(Stream)
                && ReadTextSettings(Stream);
            if (result) {
                SetKVBaseListsLCIDToTextSettingsLCID();
                if (!kv::SamePrimaryLanguage(uint32_t(TextSettings().lang.lcid), rememberedLcid) && GlobalProgress)
                    GlobalProgress->ProgressShortMessage(kv::Utf16FieldToString(fKWList->KWSettings.lang.languageName, 51));
            }
            if (result && kind == kv::lkKeyWords) {
                result = fKWList->ReadFromStream(Stream);
                HasAllDataFields = !fKWList->storedFlags.SomeDataFieldsMissing;
                result = result && fClusterList->ReadFromStream(Stream) && fPlots->ReadFromStream(Stream)
                    && fKWLinks->ReadFromStream(Stream);
                if (result) {
                    // Files without the words of the text still read.
                    int32_t words = 0;
                    // The trailing words-in-file Int32 is read only when four bytes are left.
                    if (Stream.bytesLeft() >= 4 && Stream.readInt32(words))
                        fPlots->words_in_file = words;
                    fKWList->KWSettings.plotsComputed = fPlots->Count() > 0 ? 1 : 0;
                    fKWList->KWSettings.linksComputed = fKWLinks->Count() > 0 || fClusterList->Count() > 0 ? 1 : 0;
                    // The statistics are shown sorted by file name after reading.
                    fKWList->fKWStats->SetSortToFNameSort();
                    fKWList->fKWStats->SortNow();
                }
            } else if (result) {
                // The database is read into a new list that shares the key-word list's statistics.
                fKWDBList = std::make_unique<TKWDBList>(this, fKWList->fKWStats);
                fKWDBList->LCID = uint32_t(TextSettings().lang.lcid);
                // Registered before it is read: reading walks the registered lists.
                RegisterBaseLists();
                result = fKWDBList->ReadFromStream(Stream);
                // A database stored before the frequencies were kept has them all 0.
                HasAllDataFields = fKWDBList->version > 11;
                SetupListsGridHeadings();
            }
        } else {
            result = false;
        }
        if (global_keeping_log)
            WriteSettingsToLog(result, QStringLiteral("ReadWholeFromStream"));
        MarkListsSaved(result);
        if (GlobalProgress)
            GlobalProgress->ProgressShortMessage(QString());
    } catch (const std::exception&) {
        result = false;
    }
    // Any failure, an exception included, clears every list and leaves an empty database
    // registered.
    if (!result) {
        fKWList->Clear();
        fClusterList->Clear();
        fKWLinks->Clear();
        fPlots->Clear();
        fPlots->ResetOverall();
        fKWList->fKWStats->Clear();
        fKWDBList = std::make_unique<TKWDBList>(this, fKWList->fKWStats);
        RegisterBaseLists(); // the empty database
    }
    // Cleared on every path, since exceptions are caught above.
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}

// ---------------------------------------------------------------------------
// The key-words database

bool T_WholeKeywordsHolder::ComputeKWDatabase(const QStringList& fnames)
{
    kv::Global_Busy_Dont_Show_Data = true;
    FailureMessage.clear();
    // The database is built in a new list, and the current one stays until the build succeeds. Its
    // settings come from the current database.
    auto db = std::make_unique<TKWDBList>(this);
    db->LCID = uint32_t(TextSettings().lang.lcid);
    db->fSettings = fKWDBList->fSettings;
    db->BeganTheDatabase();
    bool first = true;
    KV_keywords_settings_type32 firstSettings {};
    // The first result taken sets the language and the settings that will be kept. Each later
    // result must share the primary language or is set aside.
    auto takeIn = [&](T_WholeKeywordsHolder& one, const QString& name) {
        if (first) {
            firstSettings = one.fKWList->KWSettings;
            db->LCID = uint32_t(one.TextSettings().lang.lcid);
            first = false;
        } else if (!kv::SamePrimaryLanguage(db->LCID, uint32_t(one.TextSettings().lang.lcid))) {
            // Texts of another language would never share a key word: set aside.
            db->fComputeKWDBFiles.append(name);
            return;
        }
        // A database (kind 2) holds no key-word list: it is set aside like a
        // result with too few key words.
        const bool taken = one.ListType() == kv::lkKeyWords && db->AddToDatabase(*one.fKWList, name);
        if (!taken && one.ListType() != kv::lkKeyWords)
            db->fComputeKWDBFiles.append(name);
        if (!taken && global_keeping_log)
            AddToLogFile(Format(_KVXFoundInY, { Format(_KVNValidWordsAndFreqs, { 0.0 }), name }));
    };
    // A bare holder is made for each file, with no callbacks, stop list or lemma list, and it is
    // freed after takeIn.
    auto freshHolder = [&] {
        return std::make_unique<T_WholeKeywordsHolder>(
            fOnGetCentreOfMainForm, nullptr, nullptr, kv::lkKeyWords, false, false);
    };
    const int32_t total = int32_t(fnames.size());
    for (int32_t i = 0; i < total && global_panic_state == 0; ++i) {
        const QString& name = fnames[i];
        if (GlobalProgress)
            GlobalProgress->ProgressShortMessage(QStringLiteral("%1 (%2/%3)").arg(name).arg(i + 1).arg(total));
        QStringList members;
        // Zips are known by their extension. Members without the key-words signature are skipped,
        // and a signed member that fails to read ends that zip with a message.
        if (name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) && kv::ZipMemberNames(name, members)) {
            for (int64_t m = 0; m < members.size() && global_panic_state == 0; ++m) {
                QByteArray bytes;
                if (!kv::ReadZipMember(name, m, bytes) || bytes.isEmpty())
                    continue;
                auto one = freshHolder();
                kv::StreamReader r(bytes);
                const QString memberName = name + u'/' + members[m];
                // Other members (a read-me, a word list) are passed over; a
                // key-words member that cannot be read ends this zip.
                if (!kv::readCheckHeader(r, one->fCheck) || one->fCheck.signature != CurrentSignature(kKeyWordsOwnerTool))
                    continue;
                if (!one->ReadWholeFromStream(r)) {
                    FailureMessage = Format(_KVWrongToolForFileX, { memberName });
                    if (!kv::Global_run_without_error_messages)
                        WrongToolForFile(memberName);
                    break;
                }
                takeIn(*one, memberName);
            }
            continue;
        }
        auto one = freshHolder();
        // Plain files that do not exist or do not read are passed over silently.
        if (QFileInfo::exists(name) && one->ReadWholeFromFile(name, kKeyWordsOwnerTool).b1)
            takeIn(*one, name);
    }
    // The database is finished with the count of texts it actually took in.
    const bool result = db->FinishedTheDatabase(db->database_total_text_files);
    if (result) {
        // The new database replaces the old, and the key-word list then shows the database's
        // statistics. Re-registering keeps the freed database out of the base lists.
        fKWDBList = std::move(db);
        // The key-word list shows the database's texts.
        fKWList->fKWStats = fKWDBList->fStatsFileList;
        RegisterBaseLists(); // no list freed just now stays registered
        // The kept settings are those of the first result taken in.
        fKWList->KWSettings = firstSettings;
        SetListType(kv::lkKeyWordsDatabase);
        StartStandardNotes(QString(), kv::lkKeyWordsDatabase, _KVKeyWordDatabase,
            Format(_KVXKWsInDatabase, { double(fKWDBList->Count()) }));
    } else if (FailureMessage.isEmpty()) {
        FailureMessage = _KVNoWordKeyInEnoughTextsForDatabase;
    }
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}
