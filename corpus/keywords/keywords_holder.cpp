#include "keywords_holder.h"

#include "Kvane_strings.h"
#include "Kvdef.h"
#include "Logging_utilities.h"
#include "My_kpsmall.h"
#include "My_types.h"
#include "My_types_mini.h"
#include "Zip_utils.h"
#include "batch_procs.h"
#include "kv_export_routines.h"
#include "kv_format.h"
#include "kv_xlsx_writer.h"
#include "kvane_minimal_progress.h"
#include "kvhub7.h"
#include "stats_unit.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

QString BareName(const QString& name)
{
    return QFileInfo(name).fileName();
}

QString WithoutFolderAndExtension(const QString& name)
{
    return QFileInfo(name).completeBaseName();
}

// An empty list stream of a kind (the lists made elsewhere, when a result
// computed here has none of them).
bool WriteEmptyListStream(kv::StreamWriter& w, TKVBaseHolder* holder, uint8_t kind, int32_t version)
{
    TKVBaseLemmaMatchCapableList list(
        holder, [](TKVBaseDataClass* l) { return std::make_unique<TKVBaseListObject>(l); },
        CurrentSignature(kKeyWordsOwnerTool), kind, kind);
    list.version = version;
    return list.SaveToStream(w);
}

// The layout the plot list is written in when it is empty: a list stream and
// nothing after it.
constexpr int32_t kEmptyPlotListLayout = 15;

} // namespace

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
            TTextsett_rec32 t {};
            GetTextSettings(t);
            return t;
        }(),
        AUsingStoplist, AUsingLemmaList, aTextTagHandler, TagsToTranslateList)
{
    global_panic_state = 0;
    SetListType(AListType);
    fKWList = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
    GetKeywordsSettings(fKWList->KWSettings);
    fmax_link_span = fKWList->KWSettings.maxLinkSpan;
    fmin_link_span = fKWList->KWSettings.minLinkSpan;
    fKWList->KWSettings.lang = TextSettings().lang;
    RegisterBaseLists();
}

T_WholeKeywordsHolder::~T_WholeKeywordsHolder()
{
    fKWList.reset();
}

void T_WholeKeywordsHolder::SetKWsToNil()
{
    (void)fKWList.release();
    RegisterBaseLists();
}

TKeyWordList* T_WholeKeywordsHolder::TakeKWs()
{
    TKeyWordList* list = fKWList.release();
    fKWList = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
    RegisterBaseLists();
    return list;
}

void T_WholeKeywordsHolder::SetKWsToThis(std::unique_ptr<TKeyWordList> aKWList)
{
    fKWList = std::move(aKWList);
    RegisterBaseLists();
}

KV_keywords_settings_type32 T_WholeKeywordsHolder::GetKWSettings() const
{
    return fKWList ? fKWList->KWSettings : KV_keywords_settings_type32 {};
}

TOne_text_stats_rec T_WholeKeywordsHolder::GetOverall_stats() const
{
    return fKWList && fKWList->fKWStats ? fKWList->fKWStats->Overall_stats : TOne_text_stats_rec {};
}

void T_WholeKeywordsHolder::RegisterBaseLists()
{
    TKelvaneholder::RegisterBaseLists();
    fKVBaseLists.Clear();
    if (fKWList) {
        fKVBaseLists.Add(fKWList.get(), fOnGetCentreOfMainForm);
        fKVBaseLists.Add(fKWList->fKWStats.get(), fOnGetCentreOfMainForm);
    }
    SetupListsGridHeadings();
}

void T_WholeKeywordsHolder::SetupListsGridHeadings()
{
    TKelvaneholder::SetupListsGridHeadings();
    if (fKWList)
        fKWList->SetUpGridHeadings();
}

TKelvaneList_set T_WholeKeywordsHolder::CollectModifiedFlags() const
{
    TKelvaneList_set set = 0;
    if (!fKWList)
        return set;
    for (const TKVBaseDataClass* list : { static_cast<const TKVBaseDataClass*>(fKWList.get()),
             static_cast<const TKVBaseDataClass*>(fKWList->fKWStats.get()) })
        if (list && list->fModified && list->ListType() < 48)
            set |= TKelvaneList_set(1) << list->ListType();
    return set;
}

// ---------------------------------------------------------------------------
// Computing

void T_WholeKeywordsHolder::storeStudyNames(const QStringList& fnames)
{
    kv::StringToUtf16Field(fKWList->KWSettings.studyNames, 222, StudyNamesAsText(fnames).left(222));
}

void T_WholeKeywordsHolder::reportLanguageMismatch()
{
    if (languageMismatchReported_)
        return;
    languageMismatchReported_ = true;
    FailureMessage = Format(_KVCannotComputeXIfLangsDiffer, { _KVKeywords });
}

bool T_WholeKeywordsHolder::ReadReferenceWordlist(const QString& name)
{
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
        FailureMessage = Format(_KVFailedToReadX, { name }) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return false;
    }
    SetTextSettings(ref->TextSettings());
    referenceLanguage_ = uint32_t(ref->TextSettings().lang.lcid);
    fKWList->GetRunningWordsIntoSettings(ref->Texts(), ref->RunningWords(), 1);
    referenceLookup_ = std::make_unique<TKeywordsLookup>(ref->List());
    reference_ = std::move(ref);
    kv::StringToUtf16Field(fKWList->KWSettings.referenceFilename, 260, name.left(260));
    return true;
}

TKVComputeResultRec T_WholeKeywordsHolder::ComputeKWs(const QStringList& fnames, const QString& ref_corpus_name,
    const QString& /*batch_filename*/, int ABatchMode, TKWHandlingAmount Ahandle_amount, uint8_t AListType,
    bool can_warn_about_consistency)
{
    TKVComputeResultRec result;
    FailureMessage.clear();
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
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    fKWList->KWSettings = hub;
    fKWList->KWSettings.handlingAmount = Ahandle_amount;

    if (fnames.isEmpty() || !QFileInfo(fnames.first()).isFile() || !QFileInfo(ref_corpus_name).isFile()) {
        result.insufficient_texts = true;
        return result;
    }
    ref_corpus_and_KW_mismatch = 0;
    listsMade_ = 0;
    resultNames_.clear();
    excelTree_.clear();
    tooRareInTexts_ = 0;
    testedFirstPass_ = 0;
    kv::Global_Busy_Dont_Show_Data = true;
    storeStudyNames(fnames);
    result.OK = ReadReferenceWordlist(ref_corpus_name);
    storeStudyNames(fnames);
    if (!result.OK || global_panic_state > 1) {
        result.suspended = global_panic_state > 1;
        return result;
    }
    SetupListsGridHeadings();
    fKWList->fKWStats->Clear();
    (void)can_warn_about_consistency; // the warning is a dialog of the window, not of the engine

    bool stop = false;
    int32_t runningTotal = 0;
    int32_t listNumber = 0;
    for (int i = 0; i < fnames.size() && result.OK && global_panic_state == 0 && !stop
         && listsMade_ < kMaxKeyWordListsPerRun;
         ++i) {
        const QString& name = fnames[i];
        if (IsAZipFile(name)) {
            if (!computeZipBatch(name, listNumber, stop, runningTotal)) {
                result.zip_failure = true;
                result.OK = false;
            }
            continue;
        }
        if (ABatchMode == 0 && GlobalProgress)
            GlobalProgress->OverallPercent(int32_t(int64_t(i) * 100 / std::max<qsizetype>(1, fnames.size())));
        computeOneFile(name, listNumber++, stop, runningTotal);
    }
    if (ABatchMode == 0) {
        StartStandardNotes(QString(), AListType, _KVKeyWordList,
            Format(_KVBasedOnNmanyFiles, { double(runningTotal) }));
        AddSettingsNotes();
    }
    result.suspended = stop;
    if (AListType == kv::lkKeyWords && global_panic_state <= 1 && ABatchMode == 1 && BatchProcedures.Zip_Too
        && result.OK && !result.suspended)
        result.OK = BatchZipFromTempDir(QStringLiteral(".kws"), BatchProcedures.ZipShortFilename, listsMade_);
    if (result.OK && listsMade_ == 0 && !result.suspended)
        result.found_none = true;
    if (result.OK && !result.suspended && ABatchMode >= 1 && Spreadsheet)
        FinishKeyWordsWorkbook();
    excelTree_.clear();
    return result;
}

bool T_WholeKeywordsHolder::computeOneFile(const QString& name, int32_t listNumber, bool& stop, int32_t& runningTotal)
{
    if (!WordlistReader)
        return false;
    if (GlobalProgress)
        GlobalProgress->ProgressShortMessage(BareName(name));
    QString why;
    std::unique_ptr<TKeywordsWordlist> study = WordlistReader(name, why);
    if (!study)
        return false; // an unreadable study list is skipped
    std::memcpy(&fKWList->KWSettings.lang, &study->TextSettings().lang, sizeof(Tfixed_lang_details32));
    const double date = QFileInfo(name).lastModified().toMSecsSinceEpoch() / 86400000.0 + 25569.0;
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
    if (!reference_ || !referenceLookup_)
        return false;
    QElapsedTimer timer;
    timer.start();
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    TKVBaseLemmaMatchCapableList& studyList = study.List();
    fKWList->GetRunningWordsIntoSettings(study.Texts(), study.RunningWords(), 0);
    if (!study.IsUnicode())
        study.ConvertToUnicode();

    // The study texts' statistics join those of the earlier lists.
    runningTotalOfTexts += study.Texts();
    TKVStatsList& kwStats = *fKWList->fKWStats;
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
    if (study.Texts() >= 2) {
        s.studyFromManyTexts = 1;
        source = WithoutFolderAndExtension(firstTextName) + u' ' + _KVEtc;
    } else {
        s.studyFromManyTexts = 0;
        source = !firstTextName.isEmpty() ? firstTextName : studyName;
    }
    kv::StringToUtf16Field(s.studySource, 260, source.left(260));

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
    if (!s.keynessByTexts && s.studyTokens < 600 && s.minFrequency > 2)
        s.minFrequency = 2;
    s.maxWanted = hub.maxWanted;
    s.positiveOnly = hub.positiveOnly;
    s.minBIC = hub.minBIC;
    s.minLogRatio = hub.minLogRatio;
    s.keynessByTexts = hub.keynessByTexts;

    TKeywordsRunOptions options = RunOptions;
    options.secondPass = s.handlingAmount == kKWHandleBothPasses;
    options.affixPreference = TextSettings().affixPreference != 0;
    options.trimByKeyness = current_tool_var == 0 || current_tool_var == 2;
    if (options.affixPreference && !(referenceLookup_->HasAffixes() && ListHasAffixes(studyList)))
        options.affixPreference = false;
    const TKeywordsOutcome out
        = KeyWordsTwoPasses(studyList, reference_->List(), *fKWList, options, nullptr, referenceLookup_.get());
    if (out.added < 0)
        return false;
    tooRareInTexts_ = out.pass[0].tooRareInTexts;
    testedFirstPass_ = out.pass[0].tested;
    if (Using_Lemmalist && fKWList->Count() > 0)
        fKWList->CheckLemmas(false);
    if (Using_Stoplist && fKWList->Count() > 0)
        fKWList->CheckStops();

    if (out.foundNothing && s.studyTokens >= 100) {
        ++ref_corpus_and_KW_mismatch;
        if (!OnReferenceMismatch || OnReferenceMismatch(BareName(studyName), studyList.Count())) {
            stop = true;
            fKWList->Clear();
            kwStats.Clear();
            return false;
        }
    }
    kv::Global_process_times[kv::lkKeyWords] = timer.elapsed();
    const bool anyKeyWords = fKWList->Count() > 0;
    if (kv::Global_batch_mode) {
        StartStandardNotes(QString::number(listNumber + 1), kv::lkKeyWords, _KVKeyWordList,
            Format(_KVBasedOnNmanyFiles, { double(study.Texts()) }));
        AddSettingsNotes();
        bool saved = false;
        if (anyKeyWords) {
            if (AfterKeyWordsOfOneList)
                AfterKeyWordsOfOneList(*this);
            saved = BatchSaveToTempDir(source, listNumber, TotalFilesToProcess(), fileDate);
            if (saved && Spreadsheet) {
                ++SheetCounter();
                ExportKeyWordsPerTextToExcel(*fKWList);
            }
        }
        fKWList->Clear();
        kwStats.Clear();
        return saved;
    }
    if (anyKeyWords && AfterKeyWordsOfOneList)
        AfterKeyWordsOfOneList(*this);
    AddATimingNote(kv::lkKeyWords);
    return anyKeyWords;
}

// ---------------------------------------------------------------------------
// Notes, log and settings

void T_WholeKeywordsHolder::AddSettingsNotes()
{
    SetTextSettings_Language(fKWList->KWSettings.lang);
    TKelvaneholder::AddSettingsNotes();
    if (ListType() != kv::lkKeyWords)
        return;
    const KV_keywords_settings_type32& s = fKWList->KWSettings;
    AddNoteDetails(std::make_unique<QStringList>(fKWList->DetailsOfCurrentSettings()), 1);
    if (s.studyFromManyTexts && tooRareInTexts_ > 0)
        fNotes.append(QStringLiteral("\t")
            + Format(_KVPercentKWsIgnoredforConsistency,
                { double(tooRareInTexts_) * 100.0 / std::max(1, testedFirstPass_), double(s.minPercentOfTexts) }));
    if (GetFastMinimalProcessing())
        fNotes.append(QStringLiteral("\t") + _KVMinimalProcessing);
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
    if (QFileInfo::exists(source) || !fKWList->fKWStats || fKWList->fKWStats->Count() == 0)
        return;
    const QString first = fKWList->fKWStats->FullFilename(*fKWList->fKWStats->Row(0));
    if (QFileInfo::exists(first))
        kv::StringToUtf16Field(s.studySource, 260, first.left(260));
}

void T_WholeKeywordsHolder::UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType)
{
    TKelvaneholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
    if (aTag != 233)
        return;
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    KV_keywords_settings_type32& s = fKWList->KWSettings;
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
    // Results holding lists made elsewhere cannot be merged here.
    if (!StoredKind1Tail.isEmpty() || !other->StoredKind1Tail.isEmpty() || !StoredDatabase.isEmpty()
        || !other->StoredDatabase.isEmpty())
        return false;
    if (!fKWList->MergeWith(other->fKWList.get()))
        return false;
    if (!fKWList->fKWStats->MergeWith(other->fKWList->fKWStats.get(), fKWList->Count(), 0, 0))
        return false;
    return TKelvaneholder::MergeWith(Another, AnothersFilename);
}

// ---------------------------------------------------------------------------
// Stored form

bool T_WholeKeywordsHolder::SaveToStream(kv::StreamWriter& Stream)
{
    try {
        const uint8_t kind = ListType();
        if (kind != kv::lkKeyWords && kind != kv::lkKeyWordsDatabase)
            return false;
        if (kind == kv::lkKeyWords)
            SetKelvaneHolderMainListCount(fKWList->Count());
        fCheck.signature = CurrentSignature(kKeyWordsOwnerTool);
        if (!TKelvaneholder::SaveToStream(Stream))
            return false;
        if (!KWSettingsSaved(Stream, fKWList->KWSettings) || !SavedColours(Stream) || !fNotes.SaveToStream(Stream)
            || !SavedTextSettings(Stream))
            return false;
        if (kind == kv::lkKeyWordsDatabase) {
            if (!StoredDatabase.isEmpty())
                return Stream.writeBytes(StoredDatabase.constData(), StoredDatabase.size()) && Stream.ok();
            return WriteEmptyListStream(Stream, this, kv::lkKeyWordsDatabase, 1) && Stream.ok();
        }
        if (!fKWList->SaveToStream(Stream))
            return false;
        if (!StoredKind1Tail.isEmpty())
            return Stream.writeBytes(StoredKind1Tail.constData(), StoredKind1Tail.size()) && Stream.ok();
        return WriteEmptyListStream(Stream, this, kv::lkKeyWordClusters, 1)
            && WriteEmptyListStream(Stream, this, kv::lkKeyWordPlots, kEmptyPlotListLayout)
            && WriteEmptyListStream(Stream, this, kv::lkKeyWordLinks, 1) && Stream.writeInt32(0) && Stream.ok();
    } catch (const std::exception&) {
        return false;
    }
}

bool T_WholeKeywordsHolder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    bool result = false;
    try {
        StoredKind1Tail.clear();
        StoredDatabase.clear();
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
            // What follows is kept as it is (lists made elsewhere); at most what is left.
            auto readRest = [&](QByteArray& into) {
                into.resize(qsizetype(Stream.bytesLeft()));
                return into.isEmpty() || Stream.readBytes(into.data(), into.size());
            };
            if (result && kind == kv::lkKeyWords) {
                result = fKWList->ReadFromStream(Stream);
                HasAllDataFields = !fKWList->storedFlags.SomeDataFieldsMissing;
                result = result && readRest(StoredKind1Tail);
                if (result) {
                    fKWList->fKWStats->SetSortToFNameSort();
                    fKWList->fKWStats->SortNow();
                }
            } else if (result) {
                result = readRest(StoredDatabase);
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
    if (!result) {
        fKWList->Clear();
        StoredKind1Tail.clear();
        StoredDatabase.clear();
    }
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}
