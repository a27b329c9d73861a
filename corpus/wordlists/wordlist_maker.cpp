#include "wordlist_maker.h"

#include "Kvane_error_dlgs_1.h"
#include "Kvane_strings.h"
#include "Kvdef_mini.h"
#include "My_kpsmall.h"
#include "batch_procs.h"
#include "kv_format.h"
#include "kv_messages.h"
#include "kvhub7.h"
#include "wordlist_base.h"
#include "wordlist_index_hook.h"
#include "wordlist_plugin.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TWordlistBufferProcessor::TWordlistBufferProcessor(T_WholeWordlistHolder* AWHL, bool aIsFirstFile,
    bool ARequiringPrecomposedCharacters, int aListType, const TChosenFileDetailsFullRec& d,
    TWordlistTree* ATree, TTextTagHandler* ATextTagHandler, int64_t afile_bytes_done, bool caseSensitive,
    bool cutLowCase)
    : TBufferProcessor(AWHL, aIsFirstFile, ARequiringPrecomposedCharacters, aListType, d, ATextTagHandler)
    , tree_(ATree)
    , file_bytes_done_(afile_bytes_done)
    , caseSensitive_(caseSensitive)
    , cutLowCase_(cutLowCase)
{
}

bool TWordlistBufferProcessor::ProcessAChunkOfFile(int, int, int)
{
    if (cutLowCase_)
        CutLowerCaseWords();
    if (!caseSensitive_)
        Capitalise(); // such lists hold their words in capitals
    return tree_->Processed_Buffer(StartOfText(), GetWCharKindsStart(), ValidBufferCharacters(),
        file_bytes_done_, [this](int64_t i) { return SourceBytePos(qsizetype(i)); });
}

namespace {

QString fullNameOf(const TChosenFileDetailsFullRec& d)
{
    return d.folderName.isEmpty() ? d.base.name : QDir(d.folderName).filePath(d.base.name);
}

// Starts of `divisions` equal byte divisions of a corpus of total bytes.
std::vector<int64_t> byteDivisions(int64_t total, int divisions)
{
    std::vector<int64_t> starts;
    if (total <= 0 || divisions < 2)
        return starts;
    for (int i = 0; i < divisions; ++i)
        starts.push_back(total * i / divisions);
    return starts;
}

// The folder a chosen text belongs to, for the batch modes that work folder by folder.
QString folderOf(const TChosenFileDetailsFullRec& d)
{
    return d.folderName.isEmpty() ? QFileInfo(d.base.name).path() : d.folderName;
}

} // namespace

bool T_WholeWordlistHolder::MakeWordlist(const std::vector<TChosenFileDetailsFullRec>& DataToProcess,
    int ABatchMode, int type_of_list, int& convertedtoUnicode)
{
    convertedtoUnicode = 0;
    MakeStopped = false;
    error_message.clear();
    error_filename.clear();
    dud_compute_files.Clear();
    global_panic_state = 0;
    if (ABatchMode < 0 || ABatchMode > 3) {
        error_message = QStringLiteral("Unknown batch mode %1.").arg(ABatchMode);
        return false;
    }
    TWordlistIndexHook* const index = type_of_list == kv::lkIndex ? fIndexHandler.get() : nullptr;
    if (type_of_list == kv::lkIndex && (!index || !index->ReadyToStartComputing())) {
        error_message = QStringLiteral("No index is open to take the words.");
        return false;
    }
    if (index && ABatchMode != 0) {
        error_message = QStringLiteral("An index is made of all the texts at once, not in batches.");
        return false;
    }
    if (type_of_list != kv::lkWordList && type_of_list != kv::lkDetailedConsistency && !index) {
        error_message = QStringLiteral("Word lists of kind %1 are not made from texts.").arg(type_of_list);
        return false;
    }
    if (DataToProcess.empty()) {
        error_message = QStringLiteral("No texts are chosen.");
        return false;
    }
    TBatchProceduresRec& batch = BatchProcedures;
    if (ABatchMode > 0) {
        if (batch.BatchRootFolder.isEmpty() || !QDir().mkpath(batch.BatchRootFolder)) {
            error_message
                = QStringLiteral("The batch folder \"%1\" cannot be made.").arg(batch.BatchRootFolder);
            return false;
        }
        batch.mode = ABatchMode;
    }

    // Settings: the holder's word-list and text settings, the hub's switches,
    // and what the caller set in MakeSettings.
    TWordlistMakeSettings s = MakeSettings;
    s.wl = WordlistSettings;
    s.maxTextsPerWord = TextSettings().maxTextsPerWord;
    s.includeNumbers = TextSettings().includeNumbers != 0;
    s.lcid = uint32_t(TextSettings().lang.lcid);
    if (!s.exactWordLength)
        s.exactWordLength = GetExactWordLength();
    int64_t total = 0;
    for (const TChosenFileDetailsFullRec& d : DataToProcess)
        total += d.base.size > 0 ? d.base.size : QFileInfo(fullNameOf(d)).size();
    s.byteDivisions = byteDivisions(total, GetWordListDispersionDivisions());
    const bool caseSensitive = WordlistSettings.caseSensitive != 0;
    const bool cutLowCase = GetCutLowCase();

    // The user's plug-in: one that cannot be loaded is said once and the list
    // is made without it.
    std::unique_ptr<TWordPlugin> plugin;
    if (!s.changeWord) {
        plugin = TWordPlugin::FromUserSettings(s.lcid);
        if (plugin && !plugin->Loaded())
            kv::showMessage(QStringLiteral("Word plug-in"), plugin->Error(), kv::DialogKind::Warning);
        else if (plugin)
            s.changeWord = plugin->Changer();
    }

    TWordlistTree tree(s);
    tree.SetRunningWordSink(index);
    // A chunk has no more characters than bytes read, and is no longer than
    // the texts.
    tree.UseThreads(TWordlistTree::ThreadsForThisMachine(),
        size_t(std::clamp<int64_t>(total, 1, kChunkBytes + kChunkBoundarySearch)));
    tree.total_bytes = total;
    tree.stopRequested = [] { return global_panic_state > 1; };
    fWLWords->Clear();
    fStats->Clear();
    fStats->Overall_stats = {};
    overall_file_bytes_done = 0;
    const auto n = int32_t(DataToProcess.size());
    int32_t read = 0; // texts read into the current list
    int32_t readOverall = 0;
    int32_t saved = 0, folders = 0;
    QString zipName = QFileInfo(batch.BatchRootFolder).fileName() + QStringLiteral(".zip");
    if (ABatchMode > 0)
        batch.OnBatchFileNameAndMaxN(zipName, _KVCreating, n);

    // Ends the list of the texts read since the last one: entries, statistics,
    // sort state and notes.
    const auto finishList = [&](int32_t batchNumber) {
        tree.MakeEntries(*fWLWords);
        fStats->Overall_stats = tree.OverallStats();
        fStats->Overall_stats.filename.clear();
        fStats->SetOverallEntries(fWLWords->Count());
        WordlistCounts.running_words = fStats->Overall_stats.running_words;
        fWLWords->WordlistSettings = WordlistSettings;
        fWLWords->SetSortSettingsToDefault(false);
        // The entries came in word order: this sets the sort state without sorting.
        fWLWords->EnsureAlphabeticalAscendingSort();
        fWLWords->DoASort(fWLWords->MainWordColumn(), 0, 0);
        ApplyStopAndLemmaLists(*fWLWords, false);
        MadeFromTaggedTexts = tree.HasTags();
        SetTextSettings_TagTreatment(s.tagTreatment);
        fWLWords->fModified = true;
        fStats->fModified = true;
        StartStandardNotes(
            QString::number(batchNumber), type_of_list, _KVWordList, Format(_KVBasedOnNmanyFiles, { read }));
    };
    // Saves the list into the batch folder as result `number` of outOf (its
    // notes numbered batchNumber) and empties the holder for the next.
    const auto saveBatchList
        = [&](const QString& sourceName, int32_t number, int32_t outOf, double date, int32_t batchNumber) {
              if (read > 0) {
                  finishList(batchNumber);
                  if (BatchSaveToTempDir(sourceName, number, outOf, date))
                      ++saved;
                  else if (fOnDudFile)
                      fOnDudFile(sourceName);
              }
              tree.Clear();
              fWLWords->Clear();
              fStats->Clear();
              fStats->Overall_stats = {};
              read = 0;
          };
    int32_t folderCount = 0;
    for (int32_t c = 0; c < n; ++c)
        if (c == 0 || folderOf(DataToProcess[size_t(c)]) != folderOf(DataToProcess[size_t(c - 1)]))
            ++folderCount;

    for (int32_t c = 0; c < n; ++c) {
        if (global_panic_state != 0)
            break;
        const TChosenFileDetailsFullRec& d = DataToProcess[size_t(c)];
        const bool folderStarts = c == 0 || folderOf(d) != folderOf(DataToProcess[size_t(c - 1)]);
        const bool folderEnds = c + 1 == n || folderOf(d) != folderOf(DataToProcess[size_t(c + 1)]);
        if (ABatchMode >= 2 && folderStarts)
            zipName = QFileInfo(folderOf(d)).fileName() + QStringLiteral(".zip");
        tree.StartText(c + 1);
        TWordlistBufferProcessor p(this, c == 0, false, type_of_list, d, &tree, TextTagHandler,
            overall_file_bytes_done, caseSensitive, cutLowCase);
        bool ok = p.SetupTheBuffer();
        if (ok && index && !index->StartOfText(tree, tree.CountedWords(), p.FileHandledInfo.size)) {
            index->Abandon();
            error_message = index->LastError();
            error_filename = fullNameOf(d);
            return false;
        }
        const bool started = ok;
        ok = ok && p.ReadAndProcess(int(c));
        if (global_panic_state != 0)
            break;
        // An index cannot take part of a text: its words are already there.
        if (index && started && !ok) {
            index->Abandon();
            error_message = QStringLiteral("The text could not be read to its end; the index is left as it was.");
            error_filename = fullNameOf(d);
            return false;
        }
        if (ok && index && !index->EndOfText(p.SectionStarts)) {
            index->Abandon();
            error_message = index->LastError();
            error_filename = fullNameOf(d);
            return false;
        }
        if (!ok) {
            dud_compute_files.Add(fullNameOf(d));
            if (fOnDudFile)
                fOnDudFile(fullNameOf(d));
            tree.EndText(0);
        } else {
            if (p.FileHandledInfo.converted)
                ++convertedtoUnicode;
            TOne_text_stats_rec stats = tree.EndText(p.FileHandledInfo.size);
            stats.filename = fullNameOf(d);
            stats.textual_date = d.base.julianDate;
            fStats->Add(std::make_unique<TStatsEntry>(stats, fStats.get(), false));
            overall_file_bytes_done += p.FileHandledInfo.size;
            ++read;
            ++readOverall;
            // The program's own window hears of every text: its number (from 1)
            // and the distinct words so far.
            kv::postWindowMessage(global_own_HWnd, kv::WM_USER + 614, uint32_t(c + 1), tree.RecordCount());
        }
        if (ABatchMode == 1 || ABatchMode == 2)
            saveBatchList(fullNameOf(d), c, n, d.base.julianDate, c + 1);
        else if (ABatchMode == 3 && folderEnds)
            saveBatchList(
                Format(_KVTheseFiles, { QFileInfo(folderOf(d)).fileName() }) + QStringLiteral(".txt"),
                folders, folderCount, 0.0, c + 1);
        if (ABatchMode == 3 && folderEnds)
            ++folders;
        if (ABatchMode >= 2 && folderEnds && batch.Zip_Too && saved > 0)
            BatchZipFromTempDir(QStringLiteral(".lst"), zipName, n);
    }
    if (global_panic_state != 0) {
        // A stopped run leaves nothing that could be taken for a complete list
        // (an index stays as it was before the run).
        if (index)
            index->Abandon();
        MakeStopped = true;
        fWLWords->Clear();
        fStats->Clear();
        error_message = QStringLiteral("Stopped.");
        return false;
    }
    if (readOverall == 0) {
        if (index)
            index->Abandon();
        error_message = QStringLiteral("None of the chosen texts could be read.");
        return false;
    }
    if (index) {
        fStats->Overall_stats = tree.OverallStats();
        fStats->Overall_stats.filename.clear();
        fStats->SetOverallEntries(tree.RecordCount());
        fStats->fModified = true;
        StartStandardNotes(QStringLiteral("0"), type_of_list, _KVWordList, Format(_KVBasedOnNmanyFiles, { read }));
        if (!index->ProcessAfterWordHandling(MainNotes(), *fStats)) {
            error_message = index->LastError();
            return false;
        }
        return true;
    }
    if (ABatchMode == 0)
        finishList(0);
    else if (ABatchMode == 1 && batch.Zip_Too && saved > 0)
        BatchZipFromTempDir(QStringLiteral(".lst"), zipName, saved);
    if (ABatchMode > 0 && saved == 0) {
        error_message = QStringLiteral("No word list could be saved into the batch folder.");
        return false;
    }
    SetKelvaneHolderMainListCount(fWLWords->Count());
    return true;
}
