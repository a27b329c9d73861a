#include "wordlist_maker.h"

#include "Kvane_error_dlgs_1.h"
#include "My_kpsmall.h"
#include "kvhub7.h"
#include "wordlist_base.h"
#include "wordlist_plugin.h"

#include <QDir>
#include <QFileInfo>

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
    if (ABatchMode != 0 || type_of_list != 0) {
        error_message = QStringLiteral("Only one word list for all the chosen texts can be made here.");
        return false;
    }
    if (DataToProcess.empty()) {
        error_message = QStringLiteral("No texts are chosen.");
        return false;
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
    tree.total_bytes = total;
    tree.stopRequested = [] { return global_panic_state > 1; };
    fWLWords->Clear();
    fStats->Clear();
    fStats->Overall_stats = {};
    overall_file_bytes_done = 0;
    int32_t read = 0;

    for (size_t c = 0; c < DataToProcess.size(); ++c) {
        if (global_panic_state != 0)
            break;
        const TChosenFileDetailsFullRec& d = DataToProcess[c];
        tree.StartText(int32_t(c + 1));
        TWordlistBufferProcessor p(this, c == 0, false, type_of_list, d, &tree, TextTagHandler,
            overall_file_bytes_done, caseSensitive, cutLowCase);
        bool ok = p.SetupTheBuffer() && p.ReadAndProcess(int(c));
        if (global_panic_state != 0)
            break;
        if (!ok) {
            dud_compute_files.Add(fullNameOf(d));
            if (fOnDudFile)
                fOnDudFile(fullNameOf(d));
            tree.EndText(0);
            continue;
        }
        if (p.FileHandledInfo.converted)
            ++convertedtoUnicode;
        TOne_text_stats_rec stats = tree.EndText(p.FileHandledInfo.size);
        stats.filename = fullNameOf(d);
        stats.textual_date = d.base.julianDate;
        fStats->Add(std::make_unique<TStatsEntry>(stats, fStats.get(), false));
        overall_file_bytes_done += p.FileHandledInfo.size;
        ++read;
    }
    if (global_panic_state != 0) {
        // A stopped run leaves nothing that could be taken for a complete list.
        MakeStopped = true;
        fWLWords->Clear();
        fStats->Clear();
        error_message = QStringLiteral("Stopped.");
        return false;
    }
    if (read == 0) {
        error_message = QStringLiteral("None of the chosen texts could be read.");
        return false;
    }

    tree.MakeEntries(*fWLWords);
    fStats->Overall_stats = tree.OverallStats();
    fStats->Overall_stats.filename.clear();
    fStats->SetOverallEntries(fWLWords->Count());
    WordlistCounts.running_words = fStats->Overall_stats.running_words;
    fWLWords->WordlistSettings = WordlistSettings;
    fWLWords->SetSortSettingsToDefault(false);
    fWLWords->SortAlphabeticallyAscending();
    fWLWords->DoAnyFreqSorting();
    ApplyStopAndLemmaLists(*fWLWords, false);
    MadeFromTaggedTexts = tree.HasTags();
    SetTextSettings_TagTreatment(s.tagTreatment);
    fWLWords->fModified = true;
    fStats->fModified = true;
    SetKelvaneHolderMainListCount(fWLWords->Count());
    return true;
}
