// The key-words holder's dispersion plots, links and link clusters, and its
// copy into a zip.
#include "keywords_holder.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "log_file.h"
#include "tool_tables.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "zudoverance_holder.h"
#include "zudoverance_list.h"
#include "zudoverance_lists.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// A key word as a search word: the search syntax's own characters are taken
// literally.
QString LiteralSearchWord(const QString& w)
{
    QString sw;
    for (const QChar c : w) {
        // Each of the six listed characters is replaced by its {CHR(...)} form and every other
        // character is copied as it is; e.g. "why?" becomes "why{CHR(63)}".
        switch (c.unicode()) {
        case u'*':
            sw += QStringLiteral("{CHR(42)}");
            break;
        case u'#':
            sw += QStringLiteral("{CHR(35)}");
            break;
        case u'\'':
            sw += QStringLiteral("{CHR(39)}");
            break;
        case u'~':
            sw += QStringLiteral("{CHR(126)}");
            break;
        case u'?':
            sw += QStringLiteral("{CHR(63)}");
            break;
        case u'^':
            sw += QStringLiteral("{CHR(94)}");
            break;
        default:
            sw += c;
        }
    }
    return sw;
}

} // namespace

// Finds, for each entry of words, the word positions of its hits in the one text file named by
// text, by running an in-memory zudoverance over all searchable words joined by '/'. hits gets one
// vector per input word, in the same order, and it stays empty for words that cannot be searched.
// wordsInText gets the text's word count when the zudoverance reports one. Returns false only when
// no lines were made and a text failed.
bool KeywordHitsByZudoverance(const QString& text, const QStringList& words, const TTextsett_rec32& textSettings,
    std::vector<std::vector<int32_t>>& hits, int32_t& wordsInText, bool* hitLimitReached)
{
    // Sized before any early return, so every word owns a row even when nothing is searched.
    hits.assign(size_t(words.size()), {});
    wordsInText = 0;
    if (hitLimitReached)
        *hitLimitReached = false;
    // A word holding "/" cannot be told apart from two alternatives: it gets no
    // hits rather than another word's.
    QStringList searchable;
    // Maps an index in searchable back to its row in words; e.g. words {"a/b", "cat", "dog"} give
    // searchable {cat, dog} and rowOfSw {1, 2}.
    std::vector<int32_t> rowOfSw;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (!words[i].contains(u'/') && !words[i].trimmed().isEmpty()) {
            searchable.append(LiteralSearchWord(words[i]));
            rowOfSw.push_back(int32_t(i));
        }
    // With nothing to search, every row stays empty and the call still counts as a success.
    if (searchable.isEmpty())
        return true;
    // A local holder that is built here and destroyed on return; its lists are read below, before
    // it goes.
    T_WholeLinewiseHolder z(nullptr, nullptr, nullptr, kv::lkZudoverance);
    z.SetTextSettings(textSettings);
    // Every hit of every word, whatever the user's zudoverance filters say.
    z.fSettings.hitsWantedPerSw = INT32_MAX;
    z.fSettings.contextWordsOn = 0;
    z.fSettings.exclusionWordsOn = 0;
    z.fSettings.allowedGap = -1;
    z.fSettings.skipPunctuation = 1;
    z.MakeOptions.randomising = false;
    z.MakeOptions.usePlugin = false;
    z.MakeOptions.afterMaking = false; // the lines only: no stop list, no collocates
    z.MakeOptions.oneAtATime = -1;
    // The single chosen file is described by its folder, name and size from the file system, and
    // MakeZudoverance receives a list holding only it.
    const QFileInfo info(text);
    TChosenFileDetailsFullRec d;
    d.folderName = info.path();
    d.base.name = info.fileName();
    d.base.size = info.size();
    // The zudoverance is one step of the key-words run, kept in memory (never a
    // batch of its own): the run's own marks stay.
    const bool batch = kv::Global_batch_mode, busy = kv::Global_Busy_Dont_Show_Data;
    const bool made = z.MakeZudoverance({ d }, searchable.join(u'/'), false);
    kv::Global_batch_mode = batch;
    kv::Global_Busy_Dont_Show_Data = busy;
    // When no lines were made, the result is true unless a text failed; in both cases every row
    // stays empty.
    if (!made)
        return z.failed_texts == 0;
    const TZudoveranceList& lines = *z.fZudoveranceList;
    if (hitLimitReached)
        *hitLimitReached = lines.sw_limit_reached;
    // Each line's sw_number indexes searchable, so rowOfSw turns it into a row of words; deleted
    // entries and out-of-range numbers are skipped. Positions are appended in list order and are
    // not sorted here.
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TZudoveranceEntry* e = lines.Entry(i);
        if (!e || e->GetDeleted())
            continue;
        const int32_t sw = e->fData.base.sw_number;
        if (sw >= 0 && size_t(sw) < rowOfSw.size())
            hits[size_t(rowOfSw[size_t(sw)])].push_back(e->fData.base.word_num);
    }
    // The word count comes from the first text-file entry and is clamped to at least 0; with no
    // such list it stays 0.
    if (z.fTextFilesWithSearchWord && z.fTextFilesWithSearchWord->Count() > 0)
        wordsInText = std::max<int32_t>(0, z.fTextFilesWithSearchWord->Entry(0)->data.words_in_source_file);
    return true;
}

// Empties plots, links and clusters, rebuilds the overall plot entry and clears both computed
// flags, so nothing from an earlier list can pass as this list's.
void T_WholeKeywordsHolder::clearPlotsAndLinks()
{
    fPlots->Clear();
    fPlots->ResetOverall();
    fPlots->words_in_file = 0;
    fPlots->sw_limit_reached = false;
    fKWLinks->Clear();
    fKWLinks->links_limit_reached = false;
    fClusterList->Clear();
    fKWList->KWSettings.plotsComputed = 0;
    fKWList->KWSettings.linksComputed = 0;
}

// Runs after a key-word list is made: it clears earlier results, then times and computes the plots
// unless fast minimal processing is on, then calls the AfterKeyWordsOfOneList callback if one is
// set.
void T_WholeKeywordsHolder::afterKeyWordsOfOneList(bool batch)
{
    // Zeroed first, so a skipped computation records 0 rather than an earlier run's time.
    kv::Global_process_times[kv::lkKeyWordPlots] = 0;
    // Whatever the list before this one had belongs to that list only.
    clearPlotsAndLinks();
    if (!GetFastMinimalProcessing()) {
        QElapsedTimer timer;
        timer.start();
        const QString source = kv::Utf16FieldToString(fKWList->KWSettings.studySource, 261);
        // In batch mode ComputePlots is called without this file check; ComputePlots checks the
        // file itself and records the failure message.
        const bool made = (batch || QFileInfo(source).isFile()) && ComputePlots();
        fKWList->KWSettings.plotsComputed = made ? 1 : 0;
        kv::Global_process_times[kv::lkKeyWordPlots] = timer.elapsed();
    }
    if (AfterKeyWordsOfOneList)
        AfterKeyWordsOfOneList(*this);
}

// Builds one plot row per positive key word from its hits in the single study text, through
// KeywordHitFinder and then ComputePlotsFromHits. Returns false when the plot list is busy, the
// study uses many texts, the text file is missing, no finder is set, there are no positive words,
// or the finder does not return one vector per word.
bool T_WholeKeywordsHolder::ComputePlots()
{
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    if (fPlots->ListBusy()) {
        if (global_keeping_log)
            AddToLogFile(QStringLiteral("Quitting ComputePlots because busy"));
        return false;
    }
    // No plots of another list may stay beside these key words.
    fPlots->Clear();
    fPlots->ResetOverall();
    fPlots->words_in_file = 0;
    fPlots->sw_limit_reached = false;
    s.plotsComputed = 0;
    // Plots show where words fall in one text.
    if (s.studyFromManyTexts)
        return false;
    const QString source = kv::Utf16FieldToString(s.studySource, 261);
    if (!QFileInfo(source).isFile()) {
        if (global_keeping_log)
            AddToLogFile(QStringLiteral("Failed to find %1").arg(source));
        // Only the first missing text sets FailureMessage; later ones leave it as it is while
        // FailedToFindAText stays true.
        if (!FailedToFindAText)
            FailureMessage = Format(_KVCouldnTFindFileS, { source });
        FailedToFindAText = true;
        s.plotsComputed = 0;
        return false;
    }
    if (!KeywordHitFinder)
        return false;
    fPlots->SetListBusy(true, 16);
    // The guard clears the busy mark on every return after this point, including the early ones.
    struct NotBusyAfter {
        TKWPlotList& plots;
        ~NotBusyAfter() { plots.SetListBusy(false); }
    } notBusy { *fPlots };
    // Reset before the finder runs and copied into the plot list after it, so a flag from an
    // earlier run does not carry over.
    hitLimitReached_ = false;
    // The positive key words, in list order.
    QStringList words;
    // A panic state of 2 or more ends the gathering early, keeping only the words gathered so far.
    for (int32_t i = 0; i < fKWList->Count() && global_panic_state < 2; ++i)
        if (const TKeyWordEntry* e = fKWList->Entry(i); e && !e->GetDeleted() && !e->data.fixed.negative)
            words.append(e->data.w);
    std::vector<std::vector<int32_t>> hits;
    int32_t wordsInText = 0;
    const bool found = !words.isEmpty() && KeywordHitFinder(source, words, hits, wordsInText)
        && hits.size() == size_t(words.size());
    if (!found)
        return false;
    fPlots->sw_limit_reached = hitLimitReached_;
    // Hits per key-word row of the list (negative and deleted rows have none).
    std::vector<std::vector<int32_t>> perRow(size_t(fKWList->Count()));
    // w walks words in the same order as the gathering loop, so each hits vector returns to the
    // row it came from; e.g. rows {positive, negative, positive} give perRow {hits[0], {},
    // hits[1]}.
    int32_t w = 0;
    for (int32_t i = 0; i < fKWList->Count(); ++i)
        if (const TKeyWordEntry* e = fKWList->Entry(i); e && !e->GetDeleted() && !e->data.fixed.negative && w < words.size())
            perRow[size_t(i)] = std::move(hits[size_t(w++)]);
    return ComputePlotsFromHits(perRow, wordsInText);
}

// Turns per-row hit positions, indexed by key-word list row, into plot entries: one for each
// non-negative row with at least one hit, plus the overall entry, which collects every hit. Each
// entry gets its sorted positions, hit count, dispersion, a keyness or BIC value, and a 1-based
// wd_entry_number in list order that link entries later refer to. Sets plotsComputed and returns
// true when at least one row was added.
bool T_WholeKeywordsHolder::ComputePlotsFromHits(const std::vector<std::vector<int32_t>>& hits, int32_t wordsInText)
{
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    fPlots->Clear();
    fPlots->ResetOverall();
    fPlots->words_in_file = std::max(0, wordsInText);
    TGeneralPlotSettings hub {};
    GetRulerPlotWordCloudFeatures(hub);
    // The hub's ruler division count is used for every row and for the overall entry.
    const int32_t divisions = int32_t(hub.rulerDivisions);
    TKWPlotEntry& overall = *fPlots->OverallPlotEntry;
    overall.data.w = _KVOverall;
    int32_t overallWords = 0, overallHits = 0;
    // Byte 1530 of the settings asks for the BIC score instead of the keyness.
    const bool byBIC = s.reserved1530 != 0;
    int32_t number = 0;
    // Rows beyond hits.size() are not looked at, and a panic state of 2 or more stops the loop
    // early.
    for (int32_t i = 0; i < fKWList->Count() && size_t(i) < hits.size() && global_panic_state < 2; ++i) {
        const TKeyWordEntry* kw = fKWList->Entry(i);
        // Rows with no hits get no plot entry, so the numbering counts only the rows that are
        // plotted.
        if (!kw || kw->data.fixed.negative || hits[size_t(i)].empty())
            continue;
        auto row = std::make_unique<TKWPlotEntry>(fPlots.get());
        TKWPlot_entry_fixed& f = row->data.fixed;
        row->data.w = kw->data.w;
        row->data.plot_positions = std::make_unique<TGeneralPlotDataList>(wordsInText, divisions);
        for (const int32_t at : hits[size_t(i)]) {
            row->data.plot_positions->Add(at);
            // Every hit also goes into the overall entry, so it holds the hits of all rows
            // together.
            overall.data.plot_positions->Add(at);
        }
        row->data.plot_positions->SortByPosition();
        f.hits = row->data.plot_positions->Count();
        f.words_in_file = wordsInText;
        f.divisions = divisions;
        f.dispersion = float(row->data.plot_positions->ComputedDispersion());
        f.plot_keyness = byBIC ? float(kw->data.fixed.BIC) : float(kw->data.fixed.keyness);
        // Numbers start at 1 and follow list order among plotted rows; e.g. rows plotted from
        // key-word rows 0, 2 and 5 are numbered 1, 2 and 3.
        f.wd_entry_number = ++number;
        // Ends as wordsInText when any row is added, and stays 0 otherwise.
        overallWords = std::max(overallWords, wordsInText);
        overallHits += f.hits;
        fPlots->Add(std::move(row));
    }
    TGeneralPlotDataList& all = *overall.data.plot_positions;
    all.words_in_file = overallWords;
    all.divisions = divisions;
    all.SortByPosition();
    TKWPlot_entry_fixed& o = overall.data.fixed;
    // The overall record is rebuilt from a blank one, so fields not set below, such as keyness and
    // link tokens, stay zero.
    o = TKWPlot_entry_fixed {};
    o.IsOverallEntry = 1;
    o.divisions = divisions;
    o.words_in_file = overallWords;
    o.hits = overallHits;
    o.dispersion = float(all.ComputedDispersion());
    // The numbers just given match the entries, so links built from them can name plot rows.
    fPlots->reliable_Kwlink_numbers = true;
    fPlots->fModified = true;
    const bool made = fPlots->Count() > 0;
    s.plotsComputed = made ? 1 : 0;
    return made;
}

// Refreshes the link settings from the hub and computes links and clusters from the current plots;
// with no plots, both lists are only emptied. Returns true in every case.
bool T_WholeKeywordsHolder::ComputeAllLinks()
{
    KV_keywords_settings_type32& s = fKWList->KWSettings;
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    // A fixed 24-byte range of the hub's settings overwrites the same range of this list's
    // settings before any link setting is read from s.
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + 1060, reinterpret_cast<const uint8_t*>(&hub) + 1060, 24);
    fmin_link_span = s.minLinkSpan;
    fmax_link_span = s.maxLinkSpan;
    if (!s.plotsComputed) {
        fClusterList->Clear();
        fKWLinks->Clear();
        return true;
    }
    TKWLinkSettings l;
    l.minClusterFrequency = s.minLinkClusterFrequency;
    l.minLinkedWords = s.minLinkedWords;
    // A maximum of 0 or less means there is no hit limit.
    l.maxHits = s.maxHitsForLinks > 0 ? s.maxHitsForLinks : INT32_MAX;
    l.minLinkFrequency = s.minLinkFrequency;
    l.minSpan = fmin_link_span;
    l.maxSpan = fmax_link_span;
    ComputeKeyWordLinks(*fPlots, *fKWLinks, *fClusterList, l);
    s.linksComputed = 1;
    return true;
}

// Serialises the key-words holder into memory, as a check header followed by its own stream, and
// adds it to the archive as a new entry named fname with the current time and an attribute.
// Returns false on a null archive, any write or libzip failure, or an exception.
bool T_WholeKeywordsHolder::AddToZipFile(void* AZip, const QString& fname)
{
    auto* z = static_cast<zip_t*>(AZip);
    if (!z)
        return false;
    try {
        QByteArray bytes;
        bool written = false;
        {
            kv::StreamWriter w(bytes);
            fCheck.Clear();
            fCheck.signature = CurrentSignature(current_tool_var);
            fCheck.SetListName(kv::lkKeyWords);
            SetListType(kv::lkKeyWords);
            written = kv::writeCheckHeader(w, fCheck) && SaveToStream(w) && w.flush();
        }
        if (!written || bytes.isEmpty())
            return false;
        // The archive reads the bytes when it is closed and frees them then.
        void* copy = std::malloc(size_t(bytes.size()));
        if (!copy)
            return false;
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
        if (!src) {
            // No source was made, so the copy is still owned here.
            std::free(copy);
            return false;
        }
        const zip_int64_t index = zip_file_add(z, fname.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The add failed, so the source is still owned here, and freeing it also releases
            // copy.
            zip_source_free(src);
            return false;
        }
        zip_file_set_mtime(z, zip_uint64_t(index), time_t(QDateTime::currentSecsSinceEpoch()), 0);
        // The archive attribute, as the suite's zips carry it.
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, 32);
        // Success here means that the archive now reports at least one entry.
        return zip_get_num_entries(z, 0) > 0;
    } catch (const std::exception&) {
        return false;
    }
}
