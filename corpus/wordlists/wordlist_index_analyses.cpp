// The word-list holder's side of the analyses of an open index: the
// relationships result, the cluster word lists with their phrase frames, and
// the moving window's files.
#include "wordlist.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "batch_run.h"
#include "progress_reporter.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "text_statistics.h"
#include "wordlist_index_hook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

// Runs the analyses of an open corpus index for the word-list holder and turns their results into
// the holder's lists. Every entry point reaches the index through Analyses, a dynamic cast of the
// index handler that yields null when the handler offers no analyses; each method then gives up
// with false, zero or empty names. ComputeClusters builds one temporary list per text (or a single
// list), lets the index feed accepted clusters to ClusterAddToWordlist and then phrase frames to
// PhraseFramesAddToWordList. After that, either a batch save writes each temporary list to its own
// file or the first list becomes the main list. ComputeRelationships fills the relationships list,
// and MakeAndSaveMovingWindow writes the moving window's report and plot data beside the opened
// file.
TIndexAnalysesHook* T_WholeWordlistHolder::Analyses() const
{
    return dynamic_cast<TIndexAnalysesHook*>(fIndexHandler.get());
}

bool T_WholeWordlistHolder::ComputeRelationships()
{
    TIndexAnalysesHook* index = Analyses();
    if (!index)
        return false;
    // The user's current settings, not those the index was built with.
    index->ResetTheSettingsFromTextbuf();
    // The holder takes the index's Unicode flag before any result is entered.
    SetUnicode(index->IndexIsUnicode());
    // The index words and the statistics stay marked busy for the whole computation and are
    // unmarked afterwards, whether it succeeded or not.
    fIndexWords->SetListBusy(true, 16);
    fStats->SetListBusy(true, 10);
    const bool ok = index->ComputeMIAssociation(*fRelationships);
    fIndexWords->SetListBusy(false);
    fStats->SetListBusy(false);
    // On failure the handler's own message is kept, and neither the list type nor the main list
    // count changes.
    if (!ok)
        error_message = fIndexHandler->LastError();
    if (ok) {
        SetListType(kv::lkRelationships);
        SetKelvaneHolderMainListCount(fRelationships->Count());
    }
    return ok;
}

TKVWordList* T_WholeWordlistHolder::TempClusterWordlist(int32_t i) const
{
    // Gives null for any index outside the array, so callers can test the result instead of the
    // range; with 3 lists, both -1 and 3 give nullptr.
    return i >= 0 && i < int32_t(temp_cluster_wordlists.size()) ? temp_cluster_wordlists[size_t(i)].get() : nullptr;
}

void T_WholeWordlistHolder::SetupTempWordlists()
{
    // Phrase-frame rows of the previous run are dropped, because they refer to rows of lists that
    // are about to be replaced.
    fClusterPhraseFramesList.Clear();
    // A temporary list that has become the main list is the main list's to free.
    for (auto& list : temp_cluster_wordlists)
        if (list.get() == fWLWords.get())
            list.release();
    temp_cluster_wordlists.clear();
    TIndexAnalysesHook* index = Analyses();
    // One list by default; with clusters per text and index statistics, there is one list per
    // indexed text, and still one when the statistics are empty, so 12 texts give 12 lists and 0
    // texts give 1.
    int32_t n = 1;
    if (index && index->AnalysisSettings().clustersPerText && index->IndexStats())
        n = std::max<int32_t>(1, index->IndexStats()->Count());
    for (int32_t i = 0; i < n; ++i) {
        // Each list gets the word-list tool's signature, the holder's connections and settings,
        // and its grid headings before any entry is added.
        auto list = std::make_unique<TKVWordList>(this, CurrentSignature(kWordlistOwnerTool), uint8_t(kv::lkWordList));
        connectWordList(*list);
        list->WordlistSettings = WordlistSettings;
        list->SetUpGridHeadings();
        temp_cluster_wordlists.push_back(std::move(list));
    }
}

bool T_WholeWordlistHolder::ClusterAddToWordlist(const TNeighbourRec& cluster, int32_t table, int32_t tables)
{
    TIndexAnalysesHook* index = Analyses();
    if (!index)
        return false;
    try {
        QString text;
        // A type number the index cannot name throws, so the catch below counts the cluster as not
        // added.
        if (!index->TypeRecArrayToString(cluster.neighbours, text))
            throw std::runtime_error("a word of the cluster is not in the index");
        const TWordlist_index_settings_rec& s = index->AnalysisSettings();
        // Numbers left out: a cluster holding one is refused.
        if (!text.isEmpty() && s.relationSettings.numbersRemoved && text.contains(QLatin1Char('#')))
            return false;
        // In per-text mode the table number selects the list; with a single table every cluster
        // goes to list 0. A table with no list throws and is counted.
        TKVWordList* list = TempClusterWordlist(tables > 1 ? table : 0);
        if (!list)
            throw std::runtime_error("no list for the cluster's text");
        // With a stop list loaded and clusters of its words to be left out.
        if (s.clusterSettings.excludeStopListClusters && ListLoaded(current_tool_var, llStop)
            && list->AnyWordInStopList(text))
            return false;
        // The entry records the cluster's text count, frequency and dispersion (0 when not kept),
        // and as its set text the number of words, e.g. "3" for a three-word cluster.
        auto e = std::make_unique<TWordlistEntry>(list);
        e->data.n_files = cluster.neighbour_n_files;
        e->data.freq = cluster.freq;
        e->data.dispersion = s.clusterSettings.keepDispersion ? index->ClusterDispersion(cluster) : 0.0f;
        e->data.w = text;
        e->SetSetText(QString::number(cluster.neighbours.size()));
        const int32_t row = list->Add(std::move(e));
        // Only clusters of the first list feed the phrase frames, keyed by the row Add returned,
        // because the frames are joined back to rows of that list.
        if (!s.clusterSettings.phraseFramesOff && list == TempClusterWordlist(0))
            fClusterPhraseFramesList.AddANeighbourRec(row, cluster.freq, cluster.neighbours);
        return true;
    } catch (const std::exception&) {
        // Skipped, and counted once.
        ++clusters_not_added;
        return false;
    }
}

void T_WholeWordlistHolder::ClustersDoneFindPhrases()
{
    TIndexAnalysesHook* index = Analyses();
    // Does nothing without an index or with phrase frames switched off; the index calls it once
    // after all clusters were added.
    if (!index || index->AnalysisSettings().clusterSettings.phraseFramesOff)
        return;
    fClusterPhraseFramesList.min_freq = index->AnalysisSettings().clusterSettings.minFrequency;
    if (GlobalProgress)
        GlobalProgress->ProgressShortMessage(_KVPhraseFrames);
    // Each frame found is handed back to PhraseFramesAddToWordList.
    fClusterPhraseFramesList.PhraseFrames([this](const TPhraseFrame_Rec& f) { PhraseFramesAddToWordList(f); });
}

void T_WholeWordlistHolder::PhraseFramesAddToWordList(const TPhraseFrame_Rec& frame)
{
    TIndexAnalysesHook* index = Analyses();
    TKVWordList* list = TempClusterWordlist(0);
    QString text;
    // A frame is skipped silently when there is no index or first list, or when its pattern cannot
    // be named or names nothing.
    if (!index || !list || !index->TypeRecArrayToString(frame.neighbour_pattern, text) || text.isEmpty())
        return;
    auto e = std::make_unique<TWordlistEntry>(list);
    e->data.freq = frame.frequency;
    e->data.w = text;
    e->SetSetText(QString::number(frame.neighbour_pattern.size()));
    // The frame becomes a new head row, and every cluster row it covers is joined to that head.
    const int32_t head = list->Add(std::move(e));
    for (const int32_t row : frame.linked_WL_entries)
        list->Join(head, row, false);
}

bool T_WholeWordlistHolder::ComputeClusters(const std::function<bool()>& saveBatch)
{
    TIndexAnalysesHook* index = Analyses();
    if (!index)
        return false;
    // Reset per run so the notes and the progress line count only this run's refusals.
    clusters_not_added = 0;
    // The user's current settings, not those the index was built with.
    index->ResetTheSettingsFromTextbuf();
    // Grids show no data while the lists are being rebuilt.
    kv::Global_Busy_Dont_Show_Data = true;
    fIndexWords->SetListBusy(true, 16);
    fStats->SetListBusy(true, 10);
    if (fWLWords)
        fWLWords->SetListBusy(true, 10);
    SetUnicode(index->IndexIsUnicode());
    // The lists must exist before the index is asked, since ClusterAddToWordlist looks them up by
    // table number.
    SetupTempWordlists();
    // What went wrong with single clusters, for the notes and the progress line.
    const auto problems = [&] {
        QStringList out;
        // A line is produced only when its count is above zero, so a clean run yields an empty
        // list; the lambda is read both for the notes and for the progress line.
        if (clusters_not_added > 0)
            out << QStringLiteral("%1 clusters could not be entered.").arg(clusters_not_added);
        if (index->DispersionProblems() > 0)
            out << QStringLiteral("%1 problems while computing the dispersion of clusters.")
                       .arg(index->DispersionProblems());
        return out;
    };
    bool ok = false;
    try {
        // The add callback's result is dropped here; refusals are counted in clusters_not_added
        // instead.
        ok = index->ComputeClusters(
            [this](const TNeighbourRec& c, int32_t table, int32_t tables) { ClusterAddToWordlist(c, table, tables); },
            [this] { ClustersDoneFindPhrases(); });
        if (!ok)
            error_message = fIndexHandler->LastError();
        const TKVStatsList* stats = index->IndexStats();
        const int32_t texts = stats ? stats->Count() : 0;
        // A batch save needs more than one list, more than one indexed text and a save callback;
        // otherwise a successful run installs the first list as the main list.
        if (ok && temp_cluster_wordlists.size() > 1 && texts > 1 && saveBatch) {
            // Cleared so that a failing save that sets no message of its own gets the generic one.
            error_message.clear();
            ok = saveBatch();
            if (!ok && error_message.isEmpty())
                error_message = Format(_KVFailedToSaveX, { _KVClusters });
        } else if (ok) {
            // The first list becomes the main list, and the index's text
            // statistics go with it.
            // It stays in the array too; the array never frees the main list.
            fWLWords.reset(temp_cluster_wordlists.front().get());
            // The base-list registry is rebuilt so that it refers to the new main list.
            fKVBaseLists.Clear();
            RegisterBaseLists();
            fWLWords->SetSortSettingsToDefault(false);
            fWLWords->DoAlphabeticalAscendingSort();
            fWLWords->DoAnyFreqSorting();
            fWLWords->fModified = true;
            if (stats) {
                // The holder's statistics become copies of the index's rows, and the overall row
                // takes the index's totals with the new list's entry count.
                fStats->Clear();
                for (int32_t i = 0; i < stats->Count(); ++i)
                    if (const auto* e = dynamic_cast<const TStatsEntry*>(stats->Items(i)))
                        fStats->Add(std::make_unique<TStatsEntry>(e->DataFormatted(), fStats.get(), false));
                fStats->Overall_stats = stats->Overall_stats;
                fStats->SetOverallEntries(fWLWords->Count());
            }
            SetListType(kv::lkWordList);
            SetKelvaneHolderMainListCount(fWLWords->Count());
            // Success also needs at least one text and one entry, so a run that found no clusters
            // returns false even though the index reported success.
            ok = texts > 0 && fWLWords->Count() > 0;
            if (ok) {
                AddOneLaterNote(_KVComputed + QLatin1Char(':'), Format(_KVProcedureEquals, { _KVClusters }));
                for (const QString& line : index->DetailsOfCurrentSettings(true))
                    AddOneDuringMainComputationNote(QLatin1Char('\t') + line);
                if (index->AnalysisStopped())
                    AddOneDuringMainComputationNote(_KVStopped);
                for (const QString& problem : problems())
                    AddOneDuringMainComputationNote(problem);
            }
        }
    } catch (const std::exception&) {
        // Any exception thrown while installing or saving makes the result false, and the cleanup
        // below still runs.
        ok = false;
    }
    if (GlobalProgress) {
        const QStringList shown = problems();
        if (!shown.isEmpty())
            GlobalProgress->ProgressShortMessage(shown.join(u' '));
        GlobalProgress->Hide();
    }
    // Busy marks are lifted in every case; at this point fWLWords may already be the new main
    // list.
    kv::Global_Busy_Dont_Show_Data = false;
    fIndexWords->SetListBusy(false);
    fStats->SetListBusy(false);
    if (fWLWords)
        fWLWords->SetListBusy(false);
    return ok;
}

int32_t T_WholeWordlistHolder::SaveTempClusterWordlists(const QString& folder)
{
    // Returns the number of lists saved; without the index's statistics nothing is saved, because
    // each list is named after its text.
    TIndexAnalysesHook* index = Analyses();
    const TKVStatsList* stats = index ? index->IndexStats() : nullptr;
    if (!stats)
        return 0;
    TBatchProceduresRec& batch = BatchProcedures;
    if (!folder.isEmpty())
        batch.BatchRootFolder = folder;
    // The root must be set and creatable; mkpath also succeeds when the folder already exists.
    if (batch.BatchRootFolder.isEmpty() || !QDir().mkpath(batch.BatchRootFolder)) {
        error_message = Format(_KVFailedToSaveX, { batch.BatchRootFolder });
        return 0;
    }
    // A second holder, without stop or lemma lists, does the saving so that this holder's lists
    // and statistics stay untouched; it writes cluster-list notes using the index.
    T_WholeWordlistHolder second(fOnGetCentreOfMainForm, {}, fOnDudFile, uint8_t(kv::lkWordList), false, false,
        TextTagHandler, TextTranslateTagHandler);
    second.adding_cluster_wordlist_notes = true;
    second.clusterNotesIndex = index;
    second.SetTextSettings(TextSettings());
    batch.BatchTempFileNames.clear();
    const int32_t n = int32_t(temp_cluster_wordlists.size());
    int32_t saved = 0;
    for (int32_t i = 0; i < n; ++i) {
        TKVWordList* list = TempClusterWordlist(i);
        const auto* text = dynamic_cast<const TStatsEntry*>(stats->Items(i));
        // List i is always paired with statistics row i; empty lists and texts without a row are
        // skipped.
        if (!list || list->Count() == 0 || !text)
            continue;
        // The list is lent to the second holder for the save, and taken back.
        std::unique_ptr<TKVWordList> lent = std::move(temp_cluster_wordlists[size_t(i)]);
        // The second holder's own list is parked in own and restored after each save.
        std::unique_ptr<TKVWordList> own = std::move(second.fWLWords);
        second.fWLWords = std::move(lent);
        second.fWLWords->SetSortSettingsToDefault(true);
        second.fWLWords->DoAlphabeticalAscendingSort();
        second.fWLWords->DoAnyFreqSorting();
        second.fStats->Clear();
        // The statistics hold only this text's row, and the overall row is the same data with its
        // file name cleared.
        const TOne_text_stats_rec d = text->DataFormatted();
        second.fStats->Add(std::make_unique<TStatsEntry>(d, second.fStats.get(), false));
        second.fStats->Overall_stats = d;
        second.fStats->Overall_stats.filename.clear();
        second.fStats->SetOverallEntries(second.fWLWords->Count());
        second.StartStandardNotes(
            QString::number(i + 1), kv::lkWordList, _KVWordList, Format(_KVBasedOnNmanyFiles, { n }));
        // A text named essay.txt gives essay_clusters.lst.
        const QString name = QFileInfo(d.filename).completeBaseName() + QStringLiteral("_clusters.lst");
        // When a save fails, error_message holds the last failing path, and the loop goes on with
        // the next list.
        if (second.BatchSaveToTempDir(name, i, n, kv::Now()))
            ++saved;
        else
            error_message = Format(_KVFailedToSaveX, { QDir(batch.BatchRootFolder).filePath(name) });
        // The list returns to its slot whether or not the save worked.
        temp_cluster_wordlists[size_t(i)] = std::move(second.fWLWords);
        second.fWLWords = std::move(own);
    }
    if (batch.Zip_Too && saved > 0)
        second.BatchZipFromTempDir(QStringLiteral(".lst"), QStringLiteral("%s cluster lists"), saved);
    return saved;
}

bool T_WholeWordlistHolder::SavedTempClusterWordlists(const QString& folder)
{
    // Every non-empty list counts as wanted, so 5 lists with one empty need 4 saves for success.
    int32_t wanted = 0;
    for (const auto& list : temp_cluster_wordlists)
        if (list && list->Count() > 0)
            ++wanted;
    error_message.clear();
    const int32_t saved = SaveTempClusterWordlists(folder);
    // A shortfall without a message from the save gets the generic clusters failure message.
    if (saved < wanted && error_message.isEmpty())
        error_message = Format(_KVFailedToSaveX, { _KVClusters });
    return saved == wanted;
}

T_WholeWordlistHolder::TMovingWindowFNamesRec T_WholeWordlistHolder::MakeAndSaveMovingWindow(
    int32_t AWindowSize, int32_t APlannedRuns)
{
    // Empty names mean nothing was written.
    TMovingWindowFNamesRec names;
    TIndexAnalysesHook* index = Analyses();
    if (!index)
        return names;
    TMovingWindowSettings settings {};
    GetMovingWindowSettings(settings);
    QStringList grammar;
    // Requires a main list; the grammar words are its first settings.grammarWords entries in
    // frequency order, clamped to 0..Count, so asking for 50 with 30 entries gives 30.
    const int32_t n = std::min(std::max(0, settings.grammarWords), fWLWords->Count());
    for (int32_t i = 0; i < n; ++i) {
        // Position i of the frequency view is converted to the row that holds that entry.
        const int32_t row = fWLWords->ConvertedForFrequency(i, kWordlistFrequencyView);
        if (const TWordlistEntry* e = fWLWords->Entry(row))
            grammar << e->data.w;
    }
    std::unique_ptr<TMovingWindowResult> mw = index->ComputeMovingWindow(AWindowSize, APlannedRuns, grammar);
    // A result with at most one window counts as nothing to save.
    if (!mw || mw->NumberOfWindows() <= 1)
        return names;
    const QFileInfo opened(OpenedFilename);
    // The files go beside the opened file: abc.lst gives abc_moving_window.txt and
    // abc_moving_window.plotdata in the same folder.
    const QString base = opened.dir().filePath(opened.completeBaseName() + QStringLiteral("_moving_window"));
    // Names are returned only when SaveToFiles reports success.
    if (!mw->SaveToFiles(base + QStringLiteral(".txt"), base + QStringLiteral(".plotdata")))
        return names;
    names.TXTFName = base + QStringLiteral(".txt");
    names.PlotFName = base + QStringLiteral(".plotdata");
    return names;
}
