#include "wordlist_maker.h"

#include "kv_memory.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "own_window_handle.h"
#include "yield_process.h"
#include "list_kinds.h"
#include "log_file.h"
#include "zip_recognition.h"
#include "batch_run.h"
#include "chosen_texts_exchange.h"
#include "progress_reporter.h"
#include "kv_format.h"
#include "kv_messages.h"
#include "kvhub7.h"
#include "wordlist.h"
#include "wordlist_index_hook.h"
#include "wordlist_plugin.h"

#include <QDir>
#include <QElapsedTimer>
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
        file_bytes_done_, [this](int64_t i) { return SourceBytePos(qsizetype(i)); },
        [this](int64_t n, uint32_t* out, uint32_t& stride) { SourceByteOffsets(qsizetype(n), out, stride); });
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

// What the chosen-texts list records as a text's content kind once it is read.
uint8_t contentKindRead(const TTextReadInfo& info, TTextEncoding encoding)
{
    if (info.isZipped)
        return fc_Zip;
    switch (encoding) {
    case TTextEncoding::utf16le:
        return fc_Unicode;
    case TTextEncoding::utf16be:
        return fc_Unicode | fc_UnicodeBigEndian;
    case TTextEncoding::utf8:
        return fc_UTF8;
    default:
        return fc_Ansi;
    }
}

// Progress at the controller, when the program has a progress reporter.
void showPercents(int32_t current, int32_t overall)
{
    if (!GlobalProgress)
        return;
    GlobalProgress->ThisPercent(current);
    if (overall >= 0)
        GlobalProgress->OverallPercent(overall);
}

void showShortMessage(const QString& text)
{
    if (GlobalProgress)
        GlobalProgress->ProgressShortMessage(text);
}

// When the user keeps a log: the list's first 50 words, ten to a line.
void LogFirstWords(const TKVWordList& list)
{
    if (!global_keeping_log)
        return;
    const int32_t n = std::min<int32_t>(50, list.Count());
    AddToLogFile(Format(_KVFirstNWords, { n }));
    QString line;
    for (int32_t i = 0; i < n; ++i) {
        line += Format(_KVWordNIs, { i + 1, list.Entry(i)->data.w }) + QStringLiteral("; ");
        if ((i + 1) % 10 == 0 || i + 1 == n) {
            AddToLogFile(line);
            line.clear();
        }
    }
}

} // namespace

std::function<QString(int)> KeptTagDisplay(const TTextTagHandler& tags, bool replaceWithDescriptions)
{
    // A table made once, so that the cutting threads only read it. A tag
    // given by wildcards names no one tag: the tag met in the text stands.
    std::vector<QString> shown(size_t(std::max(0, tags.Count())));
    for (const TextTagRec& t : tags.ArrayOfTagfileTags) {
        if (t.list_index < 0 || size_t(t.list_index) >= shown.size())
            continue;
        const bool described = replaceWithDescriptions && !t.FromSwapFile.description.isEmpty();
        if (described || !t.has_tag_wildcards)
            shown[size_t(t.list_index)] = tags.TagToDisplay(t.list_index, replaceWithDescriptions).text;
    }
    if (std::all_of(shown.begin(), shown.end(), [](const QString& d) { return d.isEmpty(); }))
        return {};
    return [shown = std::move(shown)](int tagNumber) {
        return tagNumber >= 1 && size_t(tagNumber) <= shown.size() ? shown[size_t(tagNumber) - 1] : QString();
    };
}

bool T_WholeWordlistHolder::MakeWordlist(
    TKVFileDetails& DataToProcess, int ABatchMode, int type_of_list, int& convertedtoUnicode)
{
    std::vector<TChosenFileDetailsFullRec> texts;
    texts.reserve(size_t(DataToProcess.FileCount()));
    for (int i = 0; i < DataToProcess.FileCount(); ++i)
        texts.push_back(DataToProcess.GetFullFileDetails(i));
    const bool made = MakeWordlist(texts, ABatchMode, type_of_list, convertedtoUnicode);
    for (size_t i = 0; i < TextOutcomes.size() && i < texts.size(); ++i) {
        const TTextOutcome& o = TextOutcomes[i];
        if (!o.tried)
            continue;
        DataToProcess.SetWanted(int(i), o.read ? fw_ok : fw_not_found);
        if (o.read) {
            DataToProcess.SetWords(int(i), o.words);
            DataToProcess.SetKind(int(i), o.contentKind);
        }
    }
    return made;
}

bool T_WholeWordlistHolder::MakeWordlist(const std::vector<TChosenFileDetailsFullRec>& DataToProcess,
    int ABatchMode, int type_of_list, int& convertedtoUnicode)
{
    convertedtoUnicode = 0;
    // The list's entries are many small allocations on every thread: heaps grow
    // in large steps meanwhile.
    const kv::TBulkAllocationScope bulk;
    MakeStopped = false;
    error_message.clear();
    error_filename.clear();
    dud_compute_files.Clear();
    TextOutcomes.assign(DataToProcess.size(), TTextOutcome {});
    kv::Global_process_times.fill(-1);
    QElapsedTimer timer;
    timer.start();
    global_panic_state = 0;
    // A failure is shown with the list kind and the text that failed.
    const auto failed = [&](const QString& why) {
        error_message = why;
        const QString shown = Format(_KVProblemMakingX,
            { list_type_as_string(type_of_list), error_filename.isEmpty() ? why : error_filename });
        if (GlobalProgress)
            GlobalProgress->ShowError(shown);
        else
            kv::showMessage(_KVError, shown, kv::DialogKind::Warning);
        return false;
    };
    if (ABatchMode < 0 || ABatchMode > 3)
        return failed(Format(_KVUnknownBatchModeN, { ABatchMode }));
    TBatchProceduresRec& batch = BatchProcedures;
    batch.mode = ABatchMode;
    // The notes of the lists saved in a batch carry their number; the mark
    // never outlives the run.
    kv::Global_batch_mode = ABatchMode > 0;
    struct BatchMark {
        ~BatchMark() { kv::Global_batch_mode = false; }
    } batchMark;
    // The notes count the header cuts of this list's texts only.
    SetTimesEndOfTextHeaderCut(0);
    TWordlistIndexHook* const index = type_of_list == kv::lkIndex ? fIndexHandler.get() : nullptr;
    if (type_of_list == kv::lkIndex && (!index || !index->ReadyToStartComputing()))
        return failed(_KVNoIndexOpenForTheWords);
    if (index && ABatchMode != 0)
        return failed(_KVIndexNotMadeInBatches);
    if (type_of_list != kv::lkWordList && type_of_list != kv::lkDetailedConsistency && !index)
        return failed(Format(_KVListsOfKindNNotMadeFromTexts, { type_of_list }));
    if (DataToProcess.empty())
        return failed(_KVNoTextsChosen);
    if (ABatchMode > 0 && (batch.BatchRootFolder.isEmpty() || !QDir().mkpath(batch.BatchRootFolder)))
        return failed(Format(_KVBatchFolderXCannotBeMade, { batch.BatchRootFolder }));
    SetListType(uint8_t(type_of_list));
    showShortMessage(list_type_as_string(type_of_list));

    // The tag lists and text markers as the hub has them now; a holder given no
    // tag handler reads the texts with one of its own for the run.
    std::unique_ptr<TTextTagHandler> ownTagHandler;
    if (!TextTagHandler) {
        ownTagHandler
            = std::make_unique<TTextTagHandler>(LCID(), uint16_t(TextSettings().lang.windowsCodePage));
        TextTagHandler = ownTagHandler.get();
        TextTagHandler->LoadChangedTagLists(true);
    } else
        ReCheckTags();
    StartProcessUsingTextTagHandler();
    struct HandlerBack {
        T_WholeWordlistHolder* h;
        bool own;
        ~HandlerBack()
        {
            if (own)
                h->TextTagHandler = nullptr;
        }
    } handlerBack { this, ownTagHandler != nullptr };

    // Settings: the holder's word-list and text settings, the hub's switches,
    // and what the caller set in MakeSettings.
    TWordlistMakeSettings s = MakeSettings;
    s.wl = WordlistSettings;
    s.maxTextsPerWord = TextSettings().maxTextsPerWord;
    s.includeNumbers = TextSettings().includeNumbers != 0;
    s.lcid = uint32_t(TextSettings().lang.lcid);
    if (!s.exactWordLength)
        s.exactWordLength = GetExactWordLength();
    if (!s.tagDisplay)
        s.tagDisplay = KeptTagDisplay(*TextTagHandler, ReplaceTagsWithDescriptions);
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
            kv::showMessage(_KVWordPlugin, plugin->Error(), kv::DialogKind::Warning);
        else if (plugin)
            s.changeWord = plugin->Changer();
    }

    TWordlistTree tree(s);
    tree.SetRunningWordSink(index);
    // A chunk has no more characters than bytes read, and is no longer than
    // the texts.
    tree.UseThreads(TWordlistTree::ThreadsForThisMachine(index != nullptr),
        size_t(std::clamp<int64_t>(total, 1, kChunkBytes + kChunkBoundarySearch)));
    tree.total_bytes = total;
    tree.stopRequested = [] { return global_panic_state > 1; };
    fWLWords->Clear();
    fStats->Clear();
    fStats->Overall_stats = {};
    overall_file_bytes_done = 0;
    const auto n = int32_t(DataToProcess.size());
    SetTotalFilesToProcess(n);
    {
        QStringList zips;
        for (const TChosenFileDetailsFullRec& d : DataToProcess)
            if (d.base.zipMember == 0 && IsAZipFile(fullNameOf(d)))
                zips << fullNameOf(d);
        CheckAllFnamesForZippedEntries(zips);
    }
    int32_t read = 0; // texts read into the current list
    int64_t runningWordsSoFar = 0; // of every text read, for the progress window
    int32_t readOverall = 0;
    int32_t saved = 0, folders = 0;
    QStringList textNotes; // what the notes say about single texts of the current list
    QString zipName = QFileInfo(batch.BatchRootFolder).fileName() + QStringLiteral(".zip");
    if (ABatchMode > 0)
        batch.OnBatchFileNameAndMaxN(zipName, _KVCreating, n);

    // Ends the list of the texts read since the last one: entries, statistics,
    // sort state, notes and timings.
    const auto finishList = [&](int32_t batchNumber) {
        tree.MakeEntries(*fWLWords);
        kv::Global_process_times[size_t(type_of_list)] = timer.elapsed();
        fStats->Overall_stats = tree.OverallStats();
        fStats->Overall_stats.filename.clear();
        fStats->SetOverallEntries(fWLWords->Count());
        WordlistCounts.running_words = fStats->Overall_stats.running_words;
        fWLWords->WordlistSettings = WordlistSettings;
        fWLWords->SetSortSettingsToDefault(false);
        // The entries came in word order: the sort state is set without
        // sorting or checking the order again; their frequency order came
        // with them, and is made again only if the stop and lemma lists move
        // rows.
        fWLWords->EntriesAddedInWordOrder();
        kv::Global_process_times[kSortTimeSlot] = timer.elapsed();
        ApplyStopAndLemmaLists(*fWLWords, false, true);
        MadeFromTaggedTexts = tree.HasTags();
        SetTextSettings_TagTreatment(s.tagTreatment);
        fWLWords->fModified = true;
        fStats->fModified = true;
        StartStandardNotes(
            QString::number(batchNumber), type_of_list, _KVWordList, Format(_KVBasedOnNmanyFiles, { read }));
        for (const QString& line : textNotes)
            AddOneDuringMainComputationNote(line);
        textNotes.clear();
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
              SetTimesEndOfTextHeaderCut(0);
          };
    int32_t folderCount = 0;
    for (int32_t c = 0; c < n; ++c)
        if (c == 0 || folderOf(DataToProcess[size_t(c)]) != folderOf(DataToProcess[size_t(c - 1)]))
            ++folderCount;
    SuggestedFilename = TKVFileDetails::SuggestedFilenameFor(DataToProcess);

    for (int32_t c = 0; c < n; ++c) {
        if (global_panic_state != 0)
            break;
        const TChosenFileDetailsFullRec& d = DataToProcess[size_t(c)];
        showPercents(0, int32_t(int64_t(c) * 100 / std::max(1, TotalFilesToProcess())));
        if (GlobalProgress && c % 64 == 0)
            GlobalProgress->Memory();
        const bool folderStarts = c == 0 || folderOf(d) != folderOf(DataToProcess[size_t(c - 1)]);
        const bool folderEnds = c + 1 == n || folderOf(d) != folderOf(DataToProcess[size_t(c + 1)]);
        if (ABatchMode >= 2 && folderStarts)
            zipName = QFileInfo(folderOf(d)).fileName() + QStringLiteral(".zip");
        tree.StartText(c + 1);
        // Precomposed characters are required: UTF-16 texts are folded to NFC,
        // and joiners stay inside their words.
        TWordlistBufferProcessor p(this, c == 0, true, type_of_list, d, &tree, TextTagHandler,
            overall_file_bytes_done, caseSensitive, cutLowCase);
        bool ok = p.SetupTheBuffer();
        if (ok && index && !index->StartOfText(tree, tree.CountedWords(), p.FileHandledInfo.size)) {
            index->Abandon();
            error_filename = fullNameOf(d);
            return failed(index->LastError());
        }
        const bool started = ok;
        ok = ok && p.ReadAndProcess(int(c));
        TTextReadInfo info = p.FileHandledInfo;
        TTextEncoding encoding = p.Encoding();
        if (!ok && !index && p.PleaseConvertTheFileToUnicode) {
            // The user agreed to have the text saved as UTF-16: it is converted
            // and read again.
            TChosenFileDetailsFullRec converted = d;
            converted.base.size = 0;
            const int page
                = TextSettings().lang.windowsCodePage ? TextSettings().lang.windowsCodePage : CodePage();
            if (d.base.zipMember == 0 && ConvertTextFileToUTF16(fullNameOf(d), page)) {
                ++convertedtoUnicode; // (the first reading stopped before any word)
                TWordlistBufferProcessor again(this, c == 0, true, type_of_list, converted, &tree,
                    TextTagHandler, overall_file_bytes_done, caseSensitive, cutLowCase);
                ok = again.SetupTheBuffer() && again.ReadAndProcess(int(c));
                info = again.FileHandledInfo;
                encoding = again.Encoding();
            }
        }
        // The index hears the text's last words from the cutting threads:
        // they are all told before it is told anything else.
        if (index)
            tree.WaitForChunks();
        TTextOutcome& outcome = TextOutcomes[size_t(c)];
        outcome.tried = true;
        const bool stoppedHere = global_panic_state != 0;
        if (index && stoppedHere)
            break;
        // An index cannot take part of a text: its words are already there.
        if (index && started && !ok) {
            index->Abandon();
            error_filename = fullNameOf(d);
            return failed(_KVTextNotReadToItsEndIndexKept);
        }
        if (ok && index && !index->EndOfText(p.SectionStarts)) {
            index->Abandon();
            error_filename = fullNameOf(d);
            return failed(index->LastError());
        }
        if (!ok && !stoppedHere) {
            error_filename = fullNameOf(d);
            dud_compute_files.Add(fullNameOf(d));
            if (fOnDudFile)
                fOnDudFile(fullNameOf(d));
            tree.EndText(0);
        } else if (ok || info.size > 0) {
            // A text read whole, or the part of it read before a stop.
            if (info.converted)
                ++convertedtoUnicode;
            TOne_text_stats_rec stats = tree.EndText(info.size);
            stats.filename = fullNameOf(d);
            stats.textual_date = d.base.julianDate;
            outcome.read = true;
            outcome.words = stats.running_words;
            outcome.contentKind = contentKindRead(info, encoding);
            if (info.invalidUtf8Bytes > 0)
                textNotes << Format(_KVNBytesNotUTF8, { fullNameOf(d), info.invalidUtf8Bytes });
            fStats->Add(std::make_unique<TStatsEntry>(stats, fStats.get(), false));
            overall_file_bytes_done += info.size;
            ++read;
            ++readOverall;
            runningWordsSoFar += stats.running_words;
            if (GlobalProgress)
                GlobalProgress->RunningWords(int32_t(std::min<int64_t>(runningWordsSoFar, INT32_MAX)));
            // The program's own window hears of every text: its number (from 1)
            // and the distinct words so far.
            kv::postWindowMessage(global_own_HWnd, kv::WM_USER + 614, uint32_t(c + 1), tree.RecordCount());
        }
        if (stoppedHere)
            break;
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
        MakeStopped = true;
        if (index) {
            // An index stays as it was before the run.
            index->Abandon();
            fWLWords->Clear();
            fStats->Clear();
            error_message = _KVStopped;
            showShortMessage(_KVStopped);
            return false;
        }
        if (global_panic_state > 2 || ABatchMode > 0 || readOverall == 0) {
            // Nothing that could be taken for a list: the batch lists saved
            // so far stay in the batch folder.
            fWLWords->Clear();
            fStats->Clear();
            error_message = _KVStopped;
            showShortMessage(_KVStopped);
            return false;
        }
        // The list of the texts read so far, its notes saying it is not complete.
        finishList(0);
        LogFirstWords(*fWLWords);
        fNotes.insert(1, Format(_KVStoppedAfterNTexts, { readOverall, n }));
        SuggestedFilename += QStringLiteral(" (") + _KVStopped + u')';
        SetKelvaneHolderMainListCount(fWLWords->Count());
        showShortMessage(_KVStopped);
        return true;
    }
    if (readOverall == 0) {
        if (index)
            index->Abandon();
        return failed(_KVNoneOfTheTextsCouldBeRead);
    }
    showPercents(100, 100);
    if (index) {
        fStats->Overall_stats = tree.OverallStats();
        fStats->Overall_stats.filename.clear();
        fStats->SetOverallEntries(tree.RecordCount());
        fStats->fModified = true;
        StartStandardNotes(QStringLiteral("0"), type_of_list, _KVWordList, Format(_KVBasedOnNmanyFiles, { read }));
        if (!index->ProcessAfterWordHandling(MainNotes(), *fStats))
            return failed(index->LastError());
        showShortMessage(_KVDone);
        return true;
    }
    if (ABatchMode == 0) {
        finishList(0);
        AddATimingNote(type_of_list);
        AddATimingNote(kSortTimeSlot);
    } else if (ABatchMode == 1 && batch.Zip_Too && saved > 0)
        BatchZipFromTempDir(QStringLiteral(".lst"), zipName, saved);
    if (ABatchMode > 0 && saved == 0)
        return failed(_KVNoBatchListCouldBeSaved);
    LogFirstWords(*fWLWords);
    SetKelvaneHolderMainListCount(fWLWords->Count());
    showShortMessage(_KVDone);
    return true;
}
