// The whole word-list holder (T_WholeWordlistHolder): its lists, settings and
// notes, merging two holders, and its stored form (.lst) read and saved whole.
#include "wordlist.h"
#include "keyword_entries.h"
#include "wordlist_index_hook.h"

#include "wordlist_keywords_hook.h"

#include "resource_strings.h"
#include "log_file.h"
#include "tool_tables.h"
#include "yield_process.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "text_statistics.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

// ---------------------------------------------------------------------------
// T_WholeWordlistHolder

namespace {

// Value-initialises the record and lets GetTextSettings fill it, so the base-class constructor
// gets a complete settings record before any list exists.
TTextsett_rec32 hubTextSettings()
{
    TTextsett_rec32 s {};
    GetTextSettings(s);
    return s;
}

// Writes or reads the 24-byte word-list settings.
bool saveWordlistSettings(kv::StreamWriter& w, const TWordlist_settings_rec& s)
{
    // The writer's own success flag is passed up unchanged, so a failed write stops SaveToStream
    // before the notes are written.
    return w.writeRecord(s);
}

bool readWordlistSettings(kv::StreamReader& r, TWordlist_settings_rec& s)
{
    // The whole record must be there: a file cut inside it is damaged.
    return r.readRecord(s);
}

} // namespace

// Builds every list this holder can show. The keywords list carries the keywords tool's signature
// and the other five share the word-list tool's. The two word lists are then wired back to this
// holder, and all lists are registered and given settings. That order is needed because
// RegisterBaseLists and UpdateSettingsFromTextbuf dereference the lists, so all of them must exist
// first.
T_WholeWordlistHolder::T_WholeWordlistHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
    TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile, uint8_t aListType,
    bool AUsingStoplist, bool AUsingLemmaList, TTextTagHandler* ATextTagHandler,
    TTextTagHandler* TagsToTranslateList)
    : TKelvaneholder(std::move(AOnCentreOfMainForm), std::move(AOnMainEntriesKnown), std::move(AOnDudFile),
        hubTextSettings(), AUsingStoplist, AUsingLemmaList, ATextTagHandler, TagsToTranslateList)
{
    SetListType(aListType);
    // Computed once and shared by the consistency, index, main, statistics and relationships
    // lists.
    const int32_t wordlistSignature = CurrentSignature(kWordlistOwnerTool);
    fKeywordsList
        = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
    fDetailedConsistencyList = std::make_unique<TDetailedConsistencyList>(this, wordlistSignature);
    fIndexWords = std::make_unique<TKVWordList>(this, wordlistSignature, uint8_t(kv::lkIndex));
    fWLWords = std::make_unique<TKVWordList>(this, wordlistSignature, uint8_t(kv::lkWordList));
    fStats = std::make_unique<TKVStatsList>(this, wordlistSignature);
    fRelationships = std::make_unique<TRelationshipsList>(this, wordlistSignature);
    connectWordList(*fWLWords);
    connectWordList(*fIndexWords);
    global_panic_state = 0;
    RegisterBaseLists();
    UpdateSettingsFromTextbuf(233, fWLWords.get(), aListType);
}

// The holder owns the handler, and setting a new one destroys the old one. While none is set,
// saving an index fails.
void T_WholeWordlistHolder::SetIndexHandler(std::unique_ptr<TWordlistIndexHook> handler)
{
    fIndexHandler = std::move(handler);
}

namespace {

// A function-local static gives one comparer for the whole program, built on first use. It stays
// empty until SetWordlistComparer installs one.
TWordlistComparer& wordlistComparer()
{
    static TWordlistComparer comparer;
    return comparer;
}

} // namespace

// Replaces the process-wide comparer, so every holder's ComparedWordlists uses the new one from
// then on.
void SetWordlistComparer(TWordlistComparer comparer)
{
    wordlistComparer() = std::move(comparer);
}

const TWordlistComparer& WordlistComparer()
{
    return wordlistComparer();
}

// Hands the comparison to the installed comparer, which may return a new keywords list through
// `taken`. With no comparer, the result is a default record and the current keywords list stays. A
// returned list is adopted: repointed to this holder, registered, noted with a time-stamped Dice
// line, and given frequency columns titled after the two files.
TKVComputeResultRec T_WholeWordlistHolder::ComparedWordlists(
    const QString& Wordlist1Filename, const QString& WordList2Filename, uint8_t Ahandle_amount)
{
    std::unique_ptr<TKeyWordList> taken;
    const TKVComputeResultRec result = WordlistComparer()
        ? WordlistComparer()(*this, Wordlist1Filename, WordList2Filename, Ahandle_amount, taken)
        : TKVComputeResultRec {};
    if (taken) {
        // The adopted list and its statistics list are repointed before the move below destroys
        // the old keywords list.
        taken->SetHolder(this);
        taken->fKWStats->SetHolder(this);
        fKeywordsList = std::move(taken);
        // Registering again makes fKVBaseLists refer to the adopted keywords list rather than the
        // one just destroyed.
        RegisterBaseLists();
        TKeyWordList& kw = *fKeywordsList;
        const QString when = kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        fNotes.append(when + u'\t'
            + Format(_KVDiceCoefficientIs,
                { double(kw.wds_considered_for_Dice[0]), double(kw.wds_considered_for_Dice[1]),
                    double(kw.KWSettings.minFrequency), double(kw.DiceCoefficient) }));
        kw.SetUpGridHeadings();
        // Headings 2 and 5 are retitled only when at least six columns exist, otherwise the
        // default titles stay. completeBaseName drops only the last suffix, so "corpusA.lst" gives
        // "corpusA" and "a.b.lst" gives "a.b".
        if (kw.GridHeadings.size() > 5) {
            kw.GridHeadings[2].title = Format(_KVFreqInX, { QFileInfo(Wordlist1Filename).completeBaseName() });
            kw.GridHeadings[5].title = Format(_KVFreqInX, { QFileInfo(WordList2Filename).completeBaseName() });
        }
        // Flagged so the adopted comparison result counts as unsaved.
        kw.fModified = true;
    }
    // Cleared on every path, whether or not a comparer ran.
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}

T_WholeWordlistHolder::~T_WholeWordlistHolder()
{
    fIndexHandler.reset();
    fStats.reset();
    fRelationships.reset();
    fKeywordsList.reset();
    fDetailedConsistencyList.reset();
    // A cluster word list may be the main list itself: that one is freed once.
    for (auto& list : temp_cluster_wordlists)
        if (list.get() == fWLWords.get())
            list.release();
    temp_cluster_wordlists.clear();
    fIndexWords.reset();
    fWLWords.reset();
}

// Installs callbacks that capture `this`, so a list reaches the holder's statistics, tag treatment
// and notes without owning the holder. They stay valid only while this holder lives. StatsList is
// a lambda rather than a stored pointer, so it always returns the current fStats.
void T_WholeWordlistHolder::connectWordList(TKVWordList& list)
{
    list.StatsList = [this] { return fStats.get(); };
    list.GetTagTreatment = [this] { return TextSettings_TagTreatment(); };
    list.SetTagTreatment = [this](int t) { SetTextSettings_TagTreatment(t); };
    // After an import, the stop list is checked and its counts passed to the statistics list, and
    // lemmas are checked without adjusting. The notes are then wiped and replaced by two lines:
    // who imported the list and when, and the language used.
    list.OnImported = [this](TKVWordList& imported) {
        if (Using_Stoplist) {
            imported.CheckStops();
            fStats->SetStopListInfo(
                imported.stoplist_types, imported.stoplist_tokens, imported.stoplist_wordlengths);
        }
        if (Using_Lemmalist)
            imported.CheckLemmas(false);
        fNotes.clear();
        fNotes.append(Format(_KVImportedByUser, { _KVWordList, Registry_Current_User() }) + u' '
            + kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        fNotes.append(Format(_KVLanguageUsed, { kv::lcidDisplayName(LCID()) }));
    };
}

TKVWordList* T_WholeWordlistHolder::WordlistOfListType(int aListType) const
{
    // Only lkIndex selects the index list. Every other kind, keywords and relationships included,
    // gets the main word list.
    return aListType == kv::lkIndex ? fIndexWords.get() : fWLWords.get();
}

// Adds this holder's seven lists after the base class's own, each with the same centring callback,
// then sets up grid headings. It runs again whenever a list object is replaced, as in
// ComparedWordlists.
void T_WholeWordlistHolder::RegisterBaseLists()
{
    TKelvaneholder::RegisterBaseLists();
    fKVBaseLists.Add(fWLWords.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fIndexWords.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fKeywordsList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fStats.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fDetailedConsistencyList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(
        fDetailedConsistencyList->fDetailedConsistencyRelationsList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fRelationships.get(), fOnGetCentreOfMainForm);
    SetupListsGridHeadings();
}

void T_WholeWordlistHolder::SetupListsGridHeadings()
{
    // Only the main, index and consistency lists get headings here. The keywords, statistics and
    // relationships lists rely on the base-class call.
    fWLWords->SetUpGridHeadings();
    fIndexWords->SetUpGridHeadings();
    fDetailedConsistencyList->SetUpGridHeadings();
    fDetailedConsistencyList->fDetailedConsistencyRelationsList->SetUpGridHeadings();
    TKelvaneholder::SetupListsGridHeadings();
}

void T_WholeWordlistHolder::UpdateSettingsFromTextbuf(
    int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType)
{
    TKelvaneholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
    // Fetched afresh after the base update, then copied into both word lists below, so the main
    // and index lists always share one settings record.
    GetWordlistSettings(WordlistSettings);
    // The third byte of the stop-list settings asks for the word lengths of
    // removed stop words to be subtracted.
    const bool subtract = ((GetStopListSettings(0) >> 16) & 0xFF) != 0;
    for (TKVWordList* list : { fWLWords.get(), fIndexWords.get() }) {
        list->WordlistSettings = WordlistSettings;
        list->MaxTextsPerWord = TextSettings().maxTextsPerWord;
        list->subtract_stoplist_wordlengths = subtract;
    }
}

// Sets bit n for each modified list whose ListType is n. If only a list of type 3 is modified, the
// result is 1<<3 = 8. Null lists and kinds at or past kListKindCount are skipped, and the keywords
// and relationships lists are not examined.
TKelvaneList_set T_WholeWordlistHolder::CollectModifiedFlags() const
{
    TKelvaneList_set set = 0;
    for (const TKVBaseDataClass* list : std::initializer_list<const TKVBaseDataClass*> { fWLWords.get(),
             fIndexWords.get(), fDetailedConsistencyList.get(),
             fDetailedConsistencyList->fDetailedConsistencyRelationsList.get(), fStats.get() })
        if (list && list->fModified && list->ListType() < kv::kListKindCount)
            set |= TKelvaneList_set(1) << list->ListType();
    return set;
}

void T_WholeWordlistHolder::ChangeAllToUnicode()
{
    TKelvaneholder::ChangeAllToUnicode();
}

// Appends the base notes, then the main list's current settings, then stop-list removal counts
// when a stop list is used. Tagged texts add the tag treatment, and an index adds its own details.
void T_WholeWordlistHolder::AddSettingsNotes()
{
    TKelvaneholder::AddSettingsNotes();
    AddNoteDetails(std::make_unique<QStringList>(fWLWords->DetailsOfCurrentSettings()), 2);
    if (Using_Stoplist) {
        fNotes.append(QStringLiteral("\t")
            + Format(_KVNStoplistTypesRemov, { fStats->Overall_stats.stoplist_types_removed }));
        fNotes.append(QStringLiteral("\t")
            + Format(_KVNStoplistTokensRemo, { fStats->Overall_stats.stoplist_tokens_removed }));
    }
    if (MadeFromTaggedTexts) {
        static const char* const kTreatments[]
            = { "words only", "tag as prefix", "tag instead of the word", "only tagged words" };
        fNotes.append(QStringLiteral("\t")
            + Format(
                _KVTagTreatmentIs, { QString::fromLatin1(kTreatments[TextSettings_TagTreatment() & 3]) }));
    }
    // The live analyses hook is preferred, with clusterNotesIndex as fallback. With neither,
    // note-making ends after the tag treatment.
    TIndexAnalysesHook* index = Analyses() ? Analyses() : clusterNotesIndex;
    if (!index)
        return;
    AddNoteDetails(std::make_unique<QStringList>(index->DetailsOfCurrentSettings(false)), 2);
    if (adding_cluster_wordlist_notes) {
        TWordlist_index_settings_rec hub {};
        GetWordlistIndexSettings(hub);
        AddOneLaterNote(Format(_KVXtoYWordClusters, { hub.clusterSettings.minLength, hub.clusterSettings.maxLength }),
            _KVComputed + QLatin1Char(':'));
        AddNoteDetails(std::make_unique<QStringList>(index->DetailsOfCurrentSettings(true)), 2);
    }
}

void T_WholeWordlistHolder::WriteSettingsToLog(bool AResult, const QString& aProcedure)
{
    // Logs the procedure name followed by the literal "True" or "False".
    AddToLogFile(Format(_KVSettings + QStringLiteral(": %s success: %s"),
        { aProcedure, QString::fromLatin1(AResult ? "True" : "False") }));
}

bool T_WholeWordlistHolder::MergeWith(TKelvaneholder* Another, const QString& AnothersFilename)
{
    // Only another whole word-list holder can be merged in. Any other holder type makes the merge
    // return false.
    auto* other = dynamic_cast<T_WholeWordlistHolder*>(Another);
    if (!other)
        return false;
    if (ListType() == kv::lkRelationships) {
        // Pairs are scored against an index: they merge only while one is open.
        if (!IndexOpen() || other->ListType() != kv::lkRelationships
            || !fRelationships->MergeWith(other->fRelationships.get()))
            return false;
        fRelationships->SortByWordThenMI();
        fRelationships->fModified = true;
        return TKelvaneholder::MergeWith(Another, AnothersFilename);
    }
    // Main list first, then the consistency list, then keywords, then statistics. The first
    // failure ends the chain, and lists merged before it stay merged.
    bool ok = fWLWords->MergeWith(other->fWLWords.get());
    ok = ok && fDetailedConsistencyList->MergeWith(other->fDetailedConsistencyList.get());
    if (ok) {
        fKeywordsList->MergeWith(other->fKeywordsList.get()); // its answer is not used
        // The statistics merge receives the already merged main-list count plus each holder's
        // section size.
        ok = fStats->MergeWith(other->fStats.get(), fWLWords->Count(), WordlistSettings.sttrSection,
            other->WordlistSettings.sttrSection);
    }
    if (!ok)
        return false;
    // Running words accumulate: if this holder shows 10,000 and the other has 4,000 running words,
    // the total becomes 14,000. Entries are taken from the merged list rather than summed, so
    // duplicate words count once.
    WordlistCounts.merged_running_words += other->WordlistCounts.running_words;
    WordlistCounts.merged_entries = fWLWords->Count();
    // The base-class merge runs last and only after every list merged.
    return TKelvaneholder::MergeWith(Another, AnothersFilename);
}

// Checks lemmas, then stop words, passing stop counts to the statistics list. The frequency
// re-sort is skipped only when neither list is used and a frequency order already exists.
void T_WholeWordlistHolder::ApplyStopAndLemmaLists(
    TKVBaseLemmaMatchCapableList& list, bool adjusting, bool frequencyOrderMade)
{
    if (Using_Lemmalist)
        list.CheckLemmas(adjusting);
    if (Using_Stoplist) {
        list.CheckStops();
        fStats->SetStopListInfo(list.stoplist_types, list.stoplist_tokens, list.stoplist_wordlengths);
    }
    // Rows went or moved: the frequency order follows them.
    if (Using_Lemmalist || Using_Stoplist || !frequencyOrderMade)
        list.DoAnyFreqSorting();
}

void T_WholeWordlistHolder::DeleteAllTaggedWords(bool deleting_marked_words)
{
    fWLWords->DeleteAllTaggedWords(deleting_marked_words);
}

void T_WholeWordlistHolder::ComputedRankOrdersOfWords()
{
    fWLWords->ComputeRankOrders();
}

bool T_WholeWordlistHolder::SaveToFile(const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels)
{
    // Any std::exception during saving becomes a plain false result.
    try {
        // An index's words live in its own files: the index saves them.
        if (ListType() == kv::lkIndex) {
            // With no handler, or a failed handler save, the index stays marked modified.
            if (!fIndexHandler
                || !fIndexHandler->SaveIndexOfWordList(*fIndexWords, fNotes, fIndexWords->GridHeadings))
                return false;
            fIndexWords->fModified = false;
            return true;
        }
        // Any kind other than an index goes through the base class's file save.
        return TKelvaneholder::SaveToFile(fname, cheight, cwidth, pixels);
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the base header, the word-list settings record, the notes, the text settings, then the
// body of the current kind. ReadWholeFromStream reads these back in the same order.
bool T_WholeWordlistHolder::SaveToStream(kv::StreamWriter& Stream)
{
    try {
        switch (ListType()) {
        case kv::lkWordList:
            // The main-list count must be set before the base header is written, since it comes
            // from whichever list the current kind shows.
            SetKelvaneHolderMainListCount(fWLWords->Count());
            break;
        case kv::lkDetailedConsistency:
            SetKelvaneHolderMainListCount(fDetailedConsistencyList->Count());
            break;
        case kv::lkIndex:
            SetKelvaneHolderMainListCount(fIndexWords->Count());
            break;
        case kv::lkRelationships:
            SetKelvaneHolderMainListCount(fRelationships->Count());
            // The parent of a relationships result is its index.
            SaveAParentFilenameInExtraStuff(fRelationships->fSourceIndexFilename);
            break;
        default:
            break;
        }
        // Stored word lists carry the word-list tool's signature, whoever writes them.
        fCheck.signature = CurrentSignature(kWordlistOwnerTool);
        if (!TKelvaneholder::SaveToStream(Stream))
            return false;
        if (!saveWordlistSettings(Stream, WordlistSettings) || !fNotes.SaveToStream(Stream)
            || !SavedTextSettings(Stream))
            return false;
        // The version is only ever raised, to at least kWordlistAffixesVersion, never lowered.
        fWLWords->version = std::max(fWLWords->version, int32_t(kWordlistAffixesVersion));
        switch (ListType()) {
        case kv::lkWordList:
            // A word list also writes statistics, keywords, keyword settings and colours. An index
            // or any unlisted kind writes only the header part.
            return fWLWords->SaveToStream(Stream) && fStats->SaveToStream(Stream)
                && fKeywordsList->SaveToStream(Stream) && KWSettingsSaved(Stream, fKeywordsList->KWSettings)
                && SavedColours(Stream) && Stream.ok();
        case kv::lkDetailedConsistency:
            return fDetailedConsistencyList->SaveToStream(Stream) && fStats->SaveToStream(Stream)
                && Stream.ok();
        case kv::lkRelationships:
            return fRelationships->SaveToStream(Stream) && Stream.ok();
        default:
            return Stream.ok();
        }
    } catch (const std::exception&) {
        return false;
    }
}

T2_BooleanRec T_WholeWordlistHolder::ReadWholeFromFile(const QString& fname, int as_tool)
{
    return TKelvaneholder::ReadWholeFromFile(fname, as_tool);
}

// Word lists and consistency lists read settings, notes, text settings, their own list, then
// statistics. Word lists at version 1 or above then read keywords, keyword settings and colours.
// Relationships read settings, notes, text settings and the pairs. Any other kind fails.
bool T_WholeWordlistHolder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    bool result = false;
    try {
        result = TKelvaneholder::ReadWholeFromStream(Stream);
        const uint8_t kind = ListType();
        if (result && (kind == kv::lkWordList || kind == kv::lkDetailedConsistency)) {
            result = readWordlistSettings(Stream, WordlistSettings) && fNotes.ReadFromStream(Stream)
                && ReadTextSettings(Stream);
            if (result) {
                SetKVBaseListsLCIDToTextSettingsLCID();
                // Both word lists get the loaded settings, as in UpdateSettingsFromTextbuf, so the
                // index list matches the main one.
                for (TKVWordList* list : { fWLWords.get(), fIndexWords.get() }) {
                    list->WordlistSettings = WordlistSettings;
                    list->MaxTextsPerWord = TextSettings().maxTextsPerWord;
                }
                if (GlobalProgress)
                    GlobalProgress->ProgressShortMessage(kv::lcidDisplayName(LCID()));
            }
            if (result && kind == kv::lkDetailedConsistency)
                result = fDetailedConsistencyList->ReadFromStream(Stream);
            if (result && kind == kv::lkWordList) {
                result = fWLWords->ReadFromStream(Stream);
                HasAllDataFields = !fWLWords->storedFlags.SomeDataFieldsMissing;
                MadeFromTaggedTexts = fWLWords->storedFlags.HasAffixes;
            }
            // Statistics follow the main list for both word lists and consistency lists.
            result = result && fStats->ReadFromStream(Stream);
            if (result) {
                // When the stored flag is clear, it is inferred: set exactly when the statistics
                // list holds one row.
                if (!fWLWords->storedFlags.NTextsChecked)
                    fWLWords->storedFlags.NTextsChecked = fStats->Count() == 1;
                // Statistics rows are re-sorted by file name after loading, whatever order they
                // were stored in.
                fStats->SetSortToFNameSort();
                fStats->SortNow();
            }
            // Older files (main list layout 0) end after the statistics list.
            if (result && kind == kv::lkWordList && fWLWords->version >= 1) {
                result = fKeywordsList->ReadFromStream(Stream)
                    && KWSettingsRead(Stream, fKeywordsList->KWSettings) && ReadColours(Stream);
            }
        } else if (result && kind == kv::lkRelationships) {
            result = readWordlistSettings(Stream, WordlistSettings) && fNotes.ReadFromStream(Stream)
                && ReadTextSettings(Stream);
            if (result) {
                SetKVBaseListsLCIDToTextSettingsLCID();
                result = fRelationships->ReadFromStream(Stream);
            }
        } else if (result) {
            // No other kind is stored in this form.
            result = false;
        }
        if (result && (kind == kv::lkWordList || kind == kv::lkDetailedConsistency))
            SetUnicode(GetUnicode());
        // Called whether or not the read succeeded, with the outcome passed in.
        MarkListsSaved(result);
        if (GlobalProgress)
            GlobalProgress->ProgressShortMessage(QString());
        if (global_keeping_log)
            WriteSettingsToLog(result, QStringLiteral("ReadWholeFromStream"));
    } catch (const std::exception&) {
        result = false;
    }
    // Outside the try block, so it is cleared even after an exception.
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}
