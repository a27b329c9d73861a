/*
 * Keeps one zudoverance in memory: its lines, the texts they came from (with and without hits),
 * its search words, its saved tags and the derived lists (collocates, clusters, plot, patterns,
 * timeline), all registered with the base holder. SaveToStream and ReadWholeFromStream walk the
 * same fixed sequence of blocks. The settings record at the head carries the computed flags, and
 * those flags alone decide which optional lists follow, so both sides must test them in the same
 * order. MergeWith, CopyFilenameDetailsToNotepad and CheckBothTextFileListsUptoDate keep every
 * line's one-based text number pointing into fTextFilesWithSearchWord. Tag colours are kept in
 * step with the tag file by matching on the tag's text.
 */
#include "zudoverance_holder.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "tag_handler.h"
#include "chosen_texts.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kvhub7.h"
#include "kvhub7_conc_statistics.h"
#include "search_syntax.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Gives the base-class constructor the current text settings as a value: a zero-initialised record
// filled by GetTextSettings.
TTextsett_rec32 hubTextSettings()
{
    TTextsett_rec32 t {};
    GetTextSettings(t);
    return t;
}

// readSavedTags treats this value, met where a count would stand, as a sign that the real count
// and a tags version follow it; without the sign, the version is taken as 0.
constexpr int32_t kSavedTagsMarker = 2147483647;
// Written at the head of the search words block; readSearchWords rejects any version below 1.
constexpr int32_t kSearchWordsBlockVersion = 1;

// Reads the stored settings record and brings an older one up to what is kept
// in it now. The record has kept one layout; what changed is which of its
// bytes are filled: a record saved before the statistics settings were kept
// (byte 1712 still 0) takes their defaults, and one without a farthest tag
// distance (1772 = 0) takes the hub's current one.
bool ReadInConcSettRec(kv::StreamReader& r, TConcSettingsRec32& settings)
{
    // On a short read, false comes back before any of the defaults below are applied, so they only
    // ever patch a complete record.
    if (!r.readRecord(settings))
        return false;
    // A zero clusterSmallest is taken as the sign that the whole statistics part was never filled,
    // so every statistics setting takes its default, not just that one field.
    if (ConcStatisticsSettings(settings).clusterSmallest == 0)
        SetConcStatisticsSettings(settings, TConcStatisticsSettings {});
    if (settings.farthestTagDistance == 0) {
        TConcSettingsRec32 hub {};
        GetConcSaveRec(hub);
        settings.farthestTagDistance = hub.farthestTagDistance;
    }
    return true;
}

} // namespace

// Builds the lists in a fixed order. Each goes to RegisterList as a unique_ptr, which moves
// ownership to the holder; the returned pointer is cast back to the list's own type so that the
// holder can call it directly. Every list gets the same signature, taken from the current tool.
T_WholeLinewiseHolder::T_WholeLinewiseHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
    TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile, uint8_t aListKind,
    TTextTagHandler* ATextTagHandler)
    : TKelvaneholder(AOnCentreOfMainForm, AOnMainEntriesKnown, AOnDudFile, hubTextSettings(), false, false,
          ATextTagHandler)
{
    const int32_t signature = CurrentSignature(current_tool_var);
    fTextFilesWithSearchWord = static_cast<TLinewiseFilenamelist*>(
        RegisterList(std::make_unique<TLinewiseFilenamelist>(this, signature)));
    global_panic_state = 0;
    SetListType(aListKind);
    // fSettings starts as the hub's current save record; the collocate span in it is copied into
    // the line list just below.
    GetConcSaveRec(fSettings);
    fClusterList = static_cast<TZudoveranceClusterList*>(
        RegisterList(std::make_unique<TZudoveranceClusterList>(this, signature)));
    fZudoveranceList
        = static_cast<TZudoveranceList*>(RegisterList(std::make_unique<TZudoveranceList>(this, aListKind, signature)));
    fZudoveranceList->collocLeft = fSettings.collocateSpan.left;
    fZudoveranceList->collocRight = fSettings.collocateSpan.right;
    fCollocateList = static_cast<TCollocateList*>(RegisterList(std::make_unique<TCollocateList>(this, signature)));
    // Plot, patterns and timeline are registered separately, after the collocate list.
    registerSummaryLists(signature);
    fSWs = kv::TSearchWordItems(LCID());
    // With a tag handler, the tag file's tags become the saved tags, each with sem_colorir false;
    // without one, the saved tags start empty.
    if (ATextTagHandler)
        for (const TStoredTagRec& t : ATextTagHandler->TagfileTagsAsStoredArray())
            fArrayOfSavedTags.push_back({ t, false });
}

T_WholeLinewiseHolder::~T_WholeLinewiseHolder() = default;

// Only the first problem is kept, and false is always returned so that callers can write return
// fail(...). For example, when readSavedTags has already stored "the count of saved tags is
// damaged", the outer "the saved tags are damaged" from ReadWholeFromStream is dropped.
// ReadWholeFromStream clears ReadProblem before it starts.
bool T_WholeLinewiseHolder::fail(const QString& why)
{
    if (ReadProblem.isEmpty())
        ReadProblem = why;
    return false;
}

QString T_WholeLinewiseHolder::LineFilename(const TZudoveranceEntry& line) const
{
    // A line stores its text by its original number, not by its place in the list, so the lookup
    // goes through the list's number-to-entry mapping.
    return fTextFilesWithSearchWord->FilenameOfLineNumber(line.fData.base.filename_num_original);
}

void T_WholeLinewiseHolder::AdoptUnicodeSetting(TKelvaneholder* other)
{
    // A null holder leaves the width unchanged.
    if (other)
        SetUnicode(other->GetUnicode());
}

void T_WholeLinewiseHolder::RegisterBaseLists()
{
    // The base lists go in first; after them come the seven lists of this holder, each with the
    // callback that finds the main form's centre.
    TKelvaneholder::RegisterBaseLists();
    fKVBaseLists.Add(fZudoveranceList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fCollocateList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fConcPlotList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fPatternsList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fClusterList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fTimeLineList, fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fTextFilesWithSearchWord, fOnGetCentreOfMainForm);
}

void T_WholeLinewiseHolder::WriteSettingsToLog(bool AResult, const QString& aProcedure)
{
    TKelvaneholder::WriteSettingsToLog(AResult, aProcedure);
    // The base holder logs its own part first; this adds one line with the procedure's name and
    // its result, only while logging is on.
    if (global_keeping_log)
        AddToLogFile(_KVSettings + QStringLiteral(": %1 success: %2").arg(aProcedure, AResult ? QStringLiteral("True") : QStringLiteral("False")));
}

// Sets one bit per modified list, at the position given by its list type. For example, a modified
// list of type 3 sets bit 3 (value 8). Null lists and types of 48 and above add nothing. The text
// file list is not among those checked.
TKelvaneList_set T_WholeLinewiseHolder::CollectModifiedFlags() const
{
    TKelvaneList_set set = 0;
    for (const TKVBaseDataClass* list : { static_cast<const TKVBaseDataClass*>(fZudoveranceList),
             static_cast<const TKVBaseDataClass*>(fCollocateList), static_cast<const TKVBaseDataClass*>(fConcPlotList),
             static_cast<const TKVBaseDataClass*>(fPatternsList), static_cast<const TKVBaseDataClass*>(fClusterList),
             static_cast<const TKVBaseDataClass*>(fTimeLineList) })
        if (list && list->fModified && list->ListType() < 48)
            set |= TKelvaneList_set(1) << list->ListType();
    return set;
}

// For tag 233 the hub's settings replace this holder's own, except for what this zudoverance
// itself produced: its search words, counts, computed flags and block marks. The collocate span
// and the tags are then refreshed from the new settings. Whatever the tag, plotOption always
// follows the hub, and the language follows the current text settings.
void T_WholeLinewiseHolder::UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType)
{
    TKelvaneholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
    TConcSettingsRec32 hub {};
    GetConcSaveRec(hub);
    if (aTag == 233) {
        // What was made and how it was stored belongs to this zudoverance.
        const TConcSettingsRec32 own = fSettings;
        fSettings = hub;
        std::memcpy(fSettings.searchWords, own.searchWords, sizeof own.searchWords);
        fSettings.hitsWantedPerSw = own.hitsWantedPerSw;
        fSettings.numberOfLines = own.numberOfLines;
        fSettings.runningTotal = own.runningTotal;
        fSettings.wordsRead = own.wordsRead;
        fSettings.plotComputed = own.plotComputed;
        fSettings.clustersComputed = own.clustersComputed;
        fSettings.patternsComputed = own.patternsComputed;
        fSettings.collocatesComputed = own.collocatesComputed;
        fSettings.associationComputed = own.associationComputed;
        fSettings.timelineComputed = own.timelineComputed;
        fSettings.searchWordsBlock = own.searchWordsBlock;
        fSettings.lineTagFlagsValid = own.lineTagFlagsValid;
        // The new span has to reach the line list before the collocate list recomputes its left
        // and right span from it.
        fZudoveranceList->collocLeft = fSettings.collocateSpan.left;
        fZudoveranceList->collocRight = fSettings.collocateSpan.right;
        fCollocateList->ComputeLeftAndRightSpan();
        if (fZudoveranceList->fHasTagFileData)
            TryToUpdateTags();
    }
    fSettings.plotOption = hub.plotOption;
    TTextsett_rec32 text {};
    GetTextSettings(text);
    SetTextSettings_Language(text.lang);
}

// Rebuilds the colours of every tagged line. When the tag file lists the same tags as the saved
// ones, in the same order and with the same colours, the saved colours stay as they are. Otherwise
// each saved tag looks up its colours by text in the tag file. For example, saved [<a> red, <b>
// blue] and file [<b> green, <a> red] give the colour pairs [red, green]. A saved tag that is
// missing from the file keeps its own colours. With no handler or an empty tag file, nothing
// changes.
void T_WholeLinewiseHolder::TryToUpdateTags()
{
    if (!TextTagHandler)
        return;
    const std::vector<TStoredTagRec> fileTags = TextTagHandler->TagfileTagsAsStoredArray();
    if (fileTags.empty())
        return;
    // The size test comes first, so std::equal never reads past the end of the saved array.
    const bool differs = fileTags.size() != fArrayOfSavedTags.size()
        || !std::equal(fileTags.begin(), fileTags.end(), fArrayOfSavedTags.begin(),
            [](const TStoredTagRec& f, const TVisibleTagRec& s) {
                return f.tag == s.tag.tag && f.foreground_colour == s.tag.foreground_colour
                    && f.background_colour == s.tag.background_colour;
            });
    // A line's tag number counts the saved tags; the tag file may list them
    // in another order, so its colours are found by the tag's text.
    std::vector<std::pair<int32_t, int32_t>> colours;
    colours.reserve(fArrayOfSavedTags.size());
    for (const TVisibleTagRec& s : fArrayOfSavedTags) {
        std::pair<int32_t, int32_t> c { s.tag.foreground_colour, s.tag.background_colour };
        if (differs)
            for (const TStoredTagRec& f : fileTags)
                if (f.tag == s.tag.tag) {
                    c = { f.foreground_colour, f.background_colour };
                    break;
                }
        colours.push_back(c);
    }
    // The colour list follows the saved tags' order, which is also how a line's tag numbers count
    // them.
    for (int32_t i = 0; i < fZudoveranceList->Count(); ++i)
        if (fZudoveranceList->Entry(i)->fData.HasTagPositions())
            fZudoveranceList->Entry(i)->fData.TagPositionsToWrite().ChangeColoursTo(colours);
}

// Gives each search word a flag that is true when its typed form has a '<' with a '>' somewhere
// after it. For example, "<p>x" is true, while "a>b<" is false because no '>' follows the '<'. The
// vector always ends up with exactly one flag per search word.
void T_WholeLinewiseHolder::rebuildTagFlags()
{
    sw_tag_flags.assign(size_t(fSWs.Count()), false);
    for (int i = 0; i < fSWs.Count(); ++i) {
        const QString& t = fSWs[i].typed;
        const qsizetype open = t.indexOf(QLatin1Char('<'));
        sw_tag_flags[size_t(i)] = open >= 0 && t.indexOf(QLatin1Char('>'), open) > open;
    }
}

// ---------------------------------------------------------------------------
// Blocks of the stored form

bool T_WholeLinewiseHolder::saveSavedTags(kv::StreamWriter& w)
{
    // The version is raised to at least 1, so a saved store always uses the newer tag record
    // layout, which readSavedTags reads as layout 1.
    fTagFileTagsVersion = std::max(fTagFileTagsVersion, 1);
    // Layout: the marker, the count and the version, then for each tag its record followed by its
    // sem_colorir flag.
    bool ok = w.writeInt32(kSavedTagsMarker) && w.writeInt32(int32_t(fArrayOfSavedTags.size()))
        && w.writeInt32(fTagFileTagsVersion);
    for (const auto& t : fArrayOfSavedTags)
        ok = ok && writeTagRecord(w, t.tag) && w.writeBool(t.sem_colorir);
    return ok;
}

bool T_WholeLinewiseHolder::readSavedTags(kv::StreamReader& r)
{
    // An older store puts the count directly where the marker would be; in that case the version
    // stays 0 and the older record layout is read.
    fArrayOfSavedTags.clear();
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    fTagFileTagsVersion = 0;
    if (n == kSavedTagsMarker && !(r.readInt32(n) && r.readInt32(fTagFileTagsVersion)))
        return false;
    // Every tag takes at least its record, two string lengths and the flag.
    const int minBytes = (fTagFileTagsVersion <= 0 ? 12 : 84) + 8 + 1;
    if (n < 0 || !r.canHold(n, minBytes)) {
        // Putting the reader into its failed state makes any later read on it fail too, not just
        // this block.
        r.fail();
        return fail(QStringLiteral("the count of saved tags is damaged"));
    }
    DataHasColourTags = false;
    for (int32_t i = 0; i < n; ++i) {
        TVisibleTagRec t;
        if (!readTagRecord(r, fTagFileTagsVersion <= 0 ? 0 : 1, t.tag) || !r.readBool(t.sem_colorir))
            return false;
        // A tag whose two colours are equal is given the default pair before the colour test
        // below.
        if (t.tag.foreground_colour == t.tag.background_colour) {
            t.tag.foreground_colour = kDefaultTagForeground;
            t.tag.background_colour = kDefaultTagBackground;
        }
        if (t.tag.foreground_colour != kDefaultTagForeground || t.tag.background_colour != kDefaultTagBackground)
            DataHasColourTags = true;
        // Tags with empty text are read, so that the stream stays in step, but are not kept; the
        // array can therefore end up shorter than n.
        if (!t.tag.tag.isEmpty())
            fArrayOfSavedTags.push_back(t);
    }
    // The display-only tag strings and the media flag are recomputed from the new array.
    SetTagStrings();
    return true;
}

bool T_WholeLinewiseHolder::saveSearchWords(kv::StreamWriter& w)
{
    // Each word is written as its typed text, a flags byte, a 32-bit span and a 64-bit found
    // count; readSearchWords expects exactly this order.
    bool ok = w.writeInt32(kSearchWordsBlockVersion) && w.writeInt32(fSWs.Count());
    for (int i = 0; i < fSWs.Count(); ++i)
        ok = ok && kv::WriteAString(w, fSWs[i].typed) && w.writeUInt8(fSWs[i].flags) && w.writeInt32(fSWs[i].span)
            && w.writeInt64(fSWs[i].found);
    return ok;
}

bool T_WholeLinewiseHolder::readSearchWords(kv::StreamReader& r)
{
    fSWs = kv::TSearchWordItems(LCID());
    int32_t version = 0, n = 0;
    if (!r.readInt32(version) || !r.readInt32(n))
        return false;
    // Each word takes at least 4 + 1 + 4 + 8 = 17 bytes (string length, flags, span, found); the
    // count is checked against that before the loop starts.
    if (version < 1 || n < 0 || !r.canHold(n, 4 + 1 + 4 + 8)) {
        r.fail();
        return fail(QStringLiteral("the search words are damaged"));
    }
    for (int32_t i = 0; i < n; ++i) {
        QString typed;
        uint8_t flags = 0;
        int32_t span = 0;
        int64_t found = 0;
        if (!kv::ReadAString(r, typed) || !r.readUInt8(flags) || !r.readInt32(span) || !r.readInt64(found))
            return false;
        const int before = fSWs.Count();
        fSWs.translate = true;
        // Slash splitting is turned off so that each stored word comes back as one item, the way
        // it was saved; it is turned back on after the loop.
        fSWs.splitAtSlashes = false;
        fSWs.AddedSearchWords(typed, flags);
        // AddedSearchWords may add nothing. The stored span and found count go only to an item
        // that was actually added, at the index where it landed.
        if (fSWs.Count() > before) {
            fSWs[before].span = span;
            fSWs[before].found = found;
        }
    }
    fSWs.splitAtSlashes = true;
    return true;
}

// The blocks are written in this order: base holder, settings record, source texts, notes, text
// settings, saved tags, search words, lines, texts without hits, then clusters, collocates, plot,
// patterns and timeline, each of the last five only when computed. Any std::exception makes the
// whole save report false.
bool T_WholeLinewiseHolder::SaveToStream(kv::StreamWriter& Stream)
{
    try {
        SetKelvaneHolderMainListCount(fZudoveranceList->Count());
        if (!TKelvaneholder::SaveToStream(Stream))
            return false;
        // These marks tell a reader to take the search words from their own block and to trust the
        // stored line tag flags instead of rebuilding them.
        fSettings.searchWordsBlock = 3;
        fSettings.lineTagFlagsValid = 1;
        // Association counts as computed only when the collocates are computed and the collocate
        // list reports its relationships as computed; the stored flag follows that rule.
        work_done.Association_computed = work_done.Collocates_computed && fCollocateList->saved_relationships_computed;
        fSettings.plotComputed = work_done.Plot_computed;
        fSettings.clustersComputed = work_done.Clusters_computed;
        fSettings.patternsComputed = work_done.Patterns_computed;
        fSettings.collocatesComputed = work_done.Collocates_computed;
        fSettings.associationComputed = work_done.Association_computed;
        fSettings.timelineComputed = work_done.Timeline_computed;
        // The line count in the record is taken from the list at save time, so it matches the
        // lines written below.
        fSettings.numberOfLines = fZudoveranceList->Count();
        const int cp = CodePage();
        bool ok = Stream.writeRecord(fSettings) && fTextFilesWithSearchWord->SaveToStream(Stream)
            && fNotes.SaveToStream(Stream) && SavedTextSettings(Stream) && saveSavedTags(Stream)
            && saveSearchWords(Stream) && fZudoveranceList->SaveToStream(Stream)
            && fTextFilesWithoutSearchWord.SaveToStream(Stream, Width(), cp);
        if (ok && work_done.Clusters_computed)
            ok = fClusterList->SaveToStream(Stream);
        if (ok && work_done.Collocates_computed)
            ok = fCollocateList->SaveToStream(Stream);
        return ok && saveSummaries(Stream) && Stream.ok();
    } catch (const std::exception&) {
        return false;
    }
}

// The reads sit in a lambda so that the cleanup after it runs whatever the outcome: the busy flag
// is cleared, the width is set to the one found when the lines were read, and lists are marked
// saved only on success. If the lines were never reached, the width is left as the last list read
// set it.
bool T_WholeLinewiseHolder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    ReadProblem.clear();
    // Every list stream says its width; the holder ends with that of the lines.
    std::optional<bool> linesUnicode;
    const bool read = [&] {
        if (!TKelvaneholder::ReadWholeFromStream(Stream))
            return fail(QStringLiteral("the holder's record is damaged"));
        // A stream holding any other list kind is refused, and the kind is named in the problem
        // text.
        if (ListType() != kv::lkZudoverance)
            return fail(QStringLiteral("not a zudoverance (list kind %1)").arg(ListType()));
        // fKV4data is cleared here and checked after the lines are read; if it is set by then, the
        // rest of the stream is not read.
        fKV4data = false;
        fZudoveranceList->ChangeListType(uint8_t(kv::lkZudoverance));
        if (!ReadInConcSettRec(Stream, fSettings))
            return fail(QStringLiteral("the settings are cut short"));
        // These flags come straight from the record and decide below which optional lists are
        // read.
        work_done.Plot_computed = fSettings.plotComputed;
        work_done.Clusters_computed = fSettings.clustersComputed;
        work_done.Patterns_computed = fSettings.patternsComputed;
        work_done.Collocates_computed = fSettings.collocatesComputed;
        work_done.Association_computed = fSettings.associationComputed;
        work_done.Timeline_computed = fSettings.timelineComputed;
        if (!fTextFilesWithSearchWord->ReadFromStream(Stream))
            return fail(QStringLiteral("the list of source texts is damaged"));
        // The holder's flag for a text still being in place is copied from the text list just
        // read.
        fAtLeastOneTextFileInPlace = fTextFilesWithSearchWord->fTextFilesStillInPlace;
        MyYieldProcess();
        if (!fNotes.ReadFromStream(Stream) || !ReadTextSettings(Stream))
            return fail(QStringLiteral("the notes or text settings are damaged"));
        MyYieldProcess();
        if (!readSavedTags(Stream))
            return fail(QStringLiteral("the saved tags are damaged"));
        fZudoveranceList->collocLeft = fSettings.collocateSpan.left;
        fZudoveranceList->collocRight = fSettings.collocateSpan.right;
        // Without a search words block, the words come from the record's fixed field of 81 UTF-16
        // units, and the line tag flags are rebuilt because no stored ones apply to them.
        if (fSettings.searchWordsBlock > 0) {
            if (!readSearchWords(Stream))
                return fail(QStringLiteral("the search words are damaged"));
        } else {
            fSWs = kv::TSearchWordItems(LCID());
            fSWs.AddedSearchWords(kv::Utf16FieldToString(fSettings.searchWords, 81));
            fSettings.lineTagFlagsValid = 0;
        }
        if (!fSettings.lineTagFlagsValid)
            rebuildTagFlags();
        if (!fZudoveranceList->ReadFromStream(Stream))
            return fail(QStringLiteral("the lines are damaged"));
        linesUnicode = GetUnicode();
        // (The list counted its lines per search word as it read them.)
        fZudoveranceList->fsearch_words_to_seek = std::max(1, fSWs.Count());
        if (fKV4data) {
            // The remaining blocks are skipped, so the holder is marked as lacking fields and
            // every computed flag is reset to match.
            HasAllDataFields = false;
            work_done = {};
            return true;
        }
        // The block of texts without hits is read only when the line list's version is at least
        // 15.
        if (fZudoveranceList->version >= 15
            && !fTextFilesWithoutSearchWord.ReadFromStream(Stream, Width(), CodePage()))
            return fail(QStringLiteral("the list of texts without hits is damaged"));
        if (work_done.Clusters_computed && !fClusterList->ReadFromStream(Stream))
            return fail(QStringLiteral("the clusters are damaged"));
        // The span must be computed before the collocates are read, whether or not they are
        // present.
        fCollocateList->ComputeLeftAndRightSpan();
        if (work_done.Collocates_computed && !fCollocateList->ReadFromStream(Stream))
            return fail(QStringLiteral("the collocates are damaged"));
        return readSummaries(Stream);
    }();
    kv::Global_Busy_Dont_Show_Data = false;
    if (linesUnicode)
        SetUnicode(*linesUnicode);
    if (read)
        MarkListsSaved(true);
    return read;
}

// ---------------------------------------------------------------------------
// Plot, patterns and timeline

void T_WholeLinewiseHolder::registerSummaryLists(int32_t signature)
{
    // Called from the constructor with the same signature as the other lists.
    fConcPlotList = static_cast<TConcPlotList*>(RegisterList(std::make_unique<TConcPlotList>(this, signature)));
    fPatternsList = static_cast<TPatternsList*>(RegisterList(std::make_unique<TPatternsList>(this, signature)));
    fTimeLineList = static_cast<TTimelineList*>(RegisterList(std::make_unique<TTimelineList>(this, signature)));
}

bool T_WholeLinewiseHolder::saveSummaries(kv::StreamWriter& w)
{
    bool ok = true;
    // Plot, patterns and timeline are written in the same order in which readSummaries reads them,
    // each only when computed.
    if (work_done.Plot_computed)
        ok = fConcPlotList->SaveToStream(w);
    if (ok && work_done.Patterns_computed)
        ok = fPatternsList->SaveToStream(w);
    if (ok && work_done.Timeline_computed)
        ok = fTimeLineList->SaveToStream(w);
    return ok;
}

bool T_WholeLinewiseHolder::readSummaries(kv::StreamReader& r)
{
    // All three lists are cleared first, so none keeps old results when its flag is off.
    fConcPlotList->Clear();
    fPatternsList->Clear();
    fTimeLineList->Clear();
    if (work_done.Plot_computed) {
        if (!fConcPlotList->ReadFromStream(r))
            return fail(QStringLiteral("the plot is damaged"));
        // Once the stored plot is read, its overall entry is rebuilt from it.
        fConcPlotList->RebuildOverallPlotEntry();
    }
    if (work_done.Patterns_computed && !fPatternsList->ReadFromStream(r))
        return fail(QStringLiteral("the patterns are damaged"));
    if (work_done.Timeline_computed && !fTimeLineList->ReadFromStream(r))
        return fail(QStringLiteral("the timeline is damaged"));
    return true;
}

// ---------------------------------------------------------------------------
// Merging and the two text lists

bool T_WholeLinewiseHolder::MergeWith(TKelvaneholder* Another, const QString& AnothersFilename)
{
    // Returns false for another kind of holder or for the holder itself.
    auto* other = dynamic_cast<T_WholeLinewiseHolder*>(Another);
    if (!other || other == this)
        return false;
    struct MergeRec {
        QString filename;
        QString searchWord;
    };
    std::vector<MergeRec> merges;
    TZudoveranceList* theirs = other->fZudoveranceList;
    // Before the list merge, each of their lines gets merge_num = index + 1, along with the
    // filename and the search word text it used. Their numbers point into their own lists, so once
    // the lines sit in ours they are remapped through these records. A line whose search word
    // number is out of range records an empty word.
    for (int32_t i = 0; i < theirs->Count(); ++i) {
        auto& b = theirs->Entry(i)->fData.base;
        b.merge_num = i + 1;
        const int sw = b.sw_number;
        merges.push_back({ other->LineFilename(*theirs->Entry(i)),
            sw >= 0 && sw < other->fSWs.Count() ? other->fSWs[sw].typed : QString() });
    }
    // The remapping loop below treats every line from firstNew on as one taken from them.
    const int32_t firstNew = fZudoveranceList->Count();
    if (!fZudoveranceList->MergeWith(theirs))
        return false;
    // Their texts that are not ours yet join the text list, numbered where they stand.
    fTextFilesWithSearchWord->EnsureOrderTableAllocated();
    TLinewiseFilenamelist* theirTexts = other->fTextFilesWithSearchWord;
    // Texts whose filename we already have are skipped. Each text that is new to us moves over
    // with the next free zero-based number; for example, with 2 texts ours, the first new one
    // becomes 2, so its lines get filename_num_original 3.
    for (int32_t i = 0; i < theirTexts->Count(); ++i) {
        if (fTextFilesWithSearchWord->IndexOfAFilename(theirTexts->GetFilename(i)) >= 0)
            continue;
        auto e = theirTexts->Extract(i);
        e->SetOwner(fTextFilesWithSearchWord);
        static_cast<TLinewiseFilenameEntry*>(e.get())->data.other_data.zero_based_filename_num
            = fTextFilesWithSearchWord->Count();
        fTextFilesWithSearchWord->Add(std::move(e));
    }
    theirTexts->Pack();
    fTextFilesWithSearchWord->EnsureOrderTableAllocated();
    for (int i = 0; i < other->fSWs.Count(); ++i)
        if (fSWs.IndexOfTyped(other->fSWs[i].typed) < 0) {
            fSWs.splitAtSlashes = false;
            fSWs.AddedSearchWords(other->fSWs[i].typed, other->fSWs[i].flags);
            fSWs.splitAtSlashes = true;
        }
    // The counter grows to one slot per search word (at least one); existing counts are kept, and
    // only the merged lines are added to them.
    fZudoveranceList->sws_found_counter.resize(size_t(std::max(1, fSWs.Count())), 0);
    for (int32_t i = firstNew; i < fZudoveranceList->Count(); ++i) {
        auto& b = fZudoveranceList->Entry(i)->fData.base;
        const int32_t m = b.merge_num - 1;
        // A merged line with no usable stamp gets search word -1 and keeps the other numbers it
        // came with.
        if (m < 0 || size_t(m) >= merges.size()) {
            b.sw_number = -1;
            continue;
        }
        const int32_t at = fTextFilesWithSearchWord->IndexOfAFilename(merges[size_t(m)].filename);
        // A line whose text is not known keeps no number that could name another text.
        b.filename_num_original
            = at >= 0 ? fTextFilesWithSearchWord->Entry(at)->data.other_data.zero_based_filename_num + 1 : 0;
        // A search word not found here gives -1, and such a line is not counted.
        b.sw_number = fSWs.IndexOfTyped(merges[size_t(m)].searchWord);
        if (b.sw_number >= 0)
            ++fZudoveranceList->sws_found_counter[size_t(b.sw_number)];
    }
    rebuildTagFlags();
    // Words read and the running total add up; the line count is taken anew from the merged list.
    fSettings.wordsRead += other->fSettings.wordsRead;
    fSettings.runningTotal += other->fSettings.runningTotal;
    fSettings.numberOfLines = fZudoveranceList->Count();
    CheckBothTextFileListsUptoDate();
    RecountDerivedResults();
    return TKelvaneholder::MergeWith(Another, AnothersFilename);
}

// Counts lines per text by mapping each line's one-based text number, minus 1, to a position in
// the text list; lines whose number maps nowhere, including 0, count for no text. Control is
// yielded every 4096 lines. Each text then gets its hit count and its still-in flag. A text with
// no hits stays in the list, and its filename is added to the texts without hits unless it is
// already there. The list ends sorted on a single level.
void T_WholeLinewiseHolder::CheckBothTextFileListsUptoDate()
{
    TLinewiseFilenamelist& texts = *fTextFilesWithSearchWord;
    std::vector<int32_t> hits(size_t(texts.Count()), 0);
    for (int32_t i = 0; i < fZudoveranceList->Count(); ++i) {
        if ((i & 0xFFF) == 0)
            MyYieldProcess();
        const int32_t p = texts.PositionOfOriginal(fZudoveranceList->Entry(i)->fData.base.filename_num_original - 1);
        if (p >= 0)
            ++hits[size_t(p)];
    }
    for (int32_t p = texts.Count() - 1; p >= 0; --p) {
        auto* e = texts.Entry(p);
        e->data.other_data.StillInZudoverance = hits[size_t(p)] > 0;
        e->data.other_data.hits_this_file = hits[size_t(p)];
        if (hits[size_t(p)] == 0 && fTextFilesWithoutSearchWord.IndexOfAFilename(e->data.full_filename) < 0) {
            TUnusedFileRec r;
            r.filename = e->data.full_filename;
            fTextFilesWithoutSearchWord.Add(r);
        }
    }
    texts.Set1Sort(0, 1);
    texts.sortState.levels = 1;
    texts.DoASort(1, 0, texts.Count() - 1);
}

// ---------------------------------------------------------------------------
// Housekeeping

bool T_WholeLinewiseHolder::CopyTagFileTagsToArrayOfSavedTagsDifferent(const std::vector<TStoredTagRec>& tagFileTags)
{
    if (fArrayOfSavedTags.empty()) {
        DataHasColourTags = false;
        for (const auto& t : tagFileTags) {
            fArrayOfSavedTags.push_back({ t, false });
            if (t.foreground_colour != kDefaultTagForeground || t.background_colour != kDefaultTagBackground)
                DataHasColourTags = true;
        }
        SetTagStrings();
        return true;
    }
    for (auto& saved : fArrayOfSavedTags)
        for (const auto& t : tagFileTags)
            if (t.tag == saved.tag.tag) {
                saved.tag.foreground_colour = t.foreground_colour;
                saved.tag.background_colour = t.background_colour;
                saved.tag.description = t.description;
                saved.tag.isTagForTagStringOnlyDisplay = t.isTagForTagStringOnlyDisplay;
            }
    return false;
}

// Both strings are cleared first; among the display-only tags, the last one of type 1 sets the
// on-string and the last one of type 2 sets the off-string. With none, both stay empty.
void T_WholeLinewiseHolder::SetTagStrings()
{
    HasMediaTags = std::any_of(
        fArrayOfSavedTags.begin(), fArrayOfSavedTags.end(), [](const TVisibleTagRec& t) { return t.tag.isMediaTag; });
    fZudoveranceList->tag_string_only_on.clear();
    fZudoveranceList->tag_string_only_off.clear();
    for (const auto& t : fArrayOfSavedTags) {
        if (!t.tag.isTagForTagStringOnlyDisplay)
            continue;
        if (t.tag.tag_type == 1)
            fZudoveranceList->tag_string_only_on = t.tag.tag;
        else if (t.tag.tag_type == 2)
            fZudoveranceList->tag_string_only_off = t.tag.tag;
    }
}

std::vector<TStoredTagRec> T_WholeLinewiseHolder::SavedTagsAsStoredArray() const
{
    // Keeps the saved order and drops each tag's sem_colorir flag.
    std::vector<TStoredTagRec> out;
    for (const auto& t : fArrayOfSavedTags)
        out.push_back(t.tag);
    return out;
}

// Builds the report: a heading with every typed search word in quotes, the count of texts with
// hits, then one line per text giving its one-based number, filename, word count and hits (with
// the singular wording for exactly one), then the texts without hits, with a word count only where
// the old one is above 0. The hit counts are those last set by CheckBothTextFileListsUptoDate.
QStringList T_WholeLinewiseHolder::FileDetailsLines() const
{
    QStringList lines;
    lines << Format(_KVZudoverancingX, { QLatin1Char('"') + fSWs.AllTypedIn() + QLatin1Char('"') });
    const TLinewiseFilenamelist& texts = *fTextFilesWithSearchWord;
    lines << Format(_KVNTextsContainX, { texts.Count() });
    for (int32_t i = 0; i < texts.Count(); ++i) {
        const auto* e = texts.Entry(i);
        const int32_t hits = e->data.other_data.hits_this_file;
        lines << QStringLiteral("(%1) %2\t%3\t%4")
                     .arg(i + 1)
                     .arg(e->data.full_filename, Format(_KVNmanyWords, { e->data.words_in_source_file }),
                         hits == 1 ? _KV1hit : Format(_KVNHits, { hits }));
    }
    lines << Format(_KVNTextsDoNotContainX, { fTextFilesWithoutSearchWord.Count() });
    for (int32_t i = 0; i < fTextFilesWithoutSearchWord.Count(); ++i) {
        const auto& t = fTextFilesWithoutSearchWord.items[size_t(i)];
        QString line = QStringLiteral("(%1) %2").arg(i + 1).arg(t.filename);
        if (t.old.wordcount > 0)
            line += QLatin1Char('\t') + Format(_KVNmanyWords, { t.old.wordcount });
        lines << line;
    }
    return lines;
}

// As a menu choice with an existing goodFile, that zudoverance is read and used to repair this
// one's filenames. The lost_filename.txt entry is removed, and each line that matches a good line
// by word number, text number and byte position takes the good line's filename, with an entry
// added when we lack one. Lines that do not match keep their numbers. The report is then saved,
// and an empty string is returned if saving fails.
QString T_WholeLinewiseHolder::CopyFilenameDetailsToNotepad(const QString& goodFile, bool asMenuChoice, bool openInEditor)
{
    if (asMenuChoice && !goodFile.isEmpty() && QFileInfo(goodFile).isFile()) {
        T_WholeLinewiseHolder good(fOnGetCentreOfMainForm, {}, {}, uint8_t(kv::lkZudoverance));
        // Lines are repaired only when the read result's b1 is true; otherwise only the report is
        // written.
        if (good.ReadWholeFromFile(goodFile, int(current_tool_var)).b1) {
            const int32_t lost = fTextFilesWithSearchWord->IndexOfAFilename(QStringLiteral("lost_filename.txt"));
            if (lost >= 0)
                fTextFilesWithSearchWord->Remove(lost);
            // The good lines by (word number, text number, byte position).
            std::map<std::tuple<int32_t, int32_t, uint32_t>, QString> goodNames;
            for (int32_t i = 0; i < good.fZudoveranceList->Count(); ++i) {
                const auto* e = good.fZudoveranceList->Entry(i);
                const auto& b = e->fData.base;
                goodNames.emplace(std::make_tuple(b.word_num, b.filename_num_original, b.byte_position), good.LineFilename(*e));
            }
            fTextFilesWithSearchWord->EnsureOrderTableAllocated();
            for (int32_t i = 0; i < fZudoveranceList->Count(); ++i) {
                auto& b = fZudoveranceList->Entry(i)->fData.base;
                const auto it = goodNames.find(std::make_tuple(b.word_num, b.filename_num_original, b.byte_position));
                if (it == goodNames.end() || it->second.isEmpty())
                    continue;
                int32_t at = fTextFilesWithSearchWord->IndexOfAFilename(it->second);
                if (at < 0) {
                    const int32_t g = good.fTextFilesWithSearchWord->IndexOfAFilename(it->second);
                    // The new entry copies the good holder's data for that filename when it has
                    // one, then takes the next free zero-based number.
                    auto copy = std::make_unique<TLinewiseFilenameEntry>(fTextFilesWithSearchWord);
                    if (g >= 0)
                        copy->data = good.fTextFilesWithSearchWord->Entry(g)->data;
                    copy->data.full_filename = it->second;
                    copy->data.other_data.zero_based_filename_num = fTextFilesWithSearchWord->Count();
                    at = fTextFilesWithSearchWord->Add(std::move(copy));
                    fTextFilesWithSearchWord->EnsureOrderTableAllocated();
                }
                b.filename_num_original = fTextFilesWithSearchWord->Entry(at)->data.other_data.zero_based_filename_num + 1;
            }
            fZudoveranceList->Dud_CNC_Filenames_found = false;
            fTextFilesWithSearchWord->EnsureOrderTableAllocated();
        }
    }
    if (asMenuChoice)
        CheckBothTextFileListsUptoDate();
    const QString name = FileInfoFilename();
    const QString text = FileDetailsLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // The file starts with these two bytes and is followed by the text's UTF-16 code units, two
    // bytes each; the lines are joined with CRLF and end with one.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (!kv::saveFileAtomically(name, bytes))
        return {};
    if (openInEditor)
        TryToEdit(name);
    AddOneLaterNote(_KVStatisticsList + QStringLiteral(": ") + name, QStringLiteral("CopyFilenameDetailsToNotepad"));
    return name;
}

// Files that are no longer on disk are skipped but still count against success. For example, with
// 3 texts and one missing, 2 are added and false is returned; an empty text list also gives false.
bool T_WholeLinewiseHolder::CopyFilenamesToChosenTexts(TSharedChosenFilesClass& chosen) const
{
    chosen.ClearThem();
    int32_t added = 0;
    for (int32_t i = 0; i < fTextFilesWithSearchWord->Count(); ++i) {
        const QString name = fTextFilesWithSearchWord->GetFilename(i);
        if (QFileInfo(name).isFile() && chosen.ToolAddAFile(name))
            ++added;
    }
    // True only when every source text is still there and was added.
    return chosen.FileCount() > 0 && chosen.FileCount() == added && added == fTextFilesWithSearchWord->Count();
}

// Rebuilds the search words from items without splitting at slashes, skipping any typed form
// already present. An added item takes the span of the item it came from. The per-word counter
// grows to the number of items but never shrinks, and the tag flags are rebuilt to match the new
// words.
void T_WholeLinewiseHolder::CopySearchWordItemsToFSWSEtc(const kv::TSearchWordItems& items)
{
    fSWs = kv::TSearchWordItems(LCID());
    fSWs.splitAtSlashes = false;
    fSWs.translate = items.translate;
    for (int i = 0; i < items.Count(); ++i)
        if (fSWs.IndexOfTyped(items[i].typed) < 0 && fSWs.AddedSearchWords(items[i].typed, items[i].flags) > 0)
            fSWs[fSWs.Count() - 1].span = items[i].span; // the item's own search settings
    fSWs.splitAtSlashes = true;
    fZudoveranceList->fsearch_words_to_seek = std::max(1, items.Count());
    if (fZudoveranceList->sws_found_counter.size() < size_t(fZudoveranceList->fsearch_words_to_seek))
        fZudoveranceList->sws_found_counter.resize(size_t(fZudoveranceList->fsearch_words_to_seek), 0);
    rebuildTagFlags();
}

// For each line, takes grid column 1 of its row, splits that into the line's sections and stores
// the search word section as the line's set text. Null entries are skipped. The list is marked
// modified only when at least one line was set, and the number of lines set is returned.
int32_t T_WholeLinewiseHolder::CopySearchWordHitsToSetColumn()
{
    int32_t copied = 0;
    for (int32_t i = 0; i < fZudoveranceList->Count(); ++i) {
        TZudoveranceEntry* line = fZudoveranceList->Entry(i);
        if (!line)
            continue;
        const TGrid_data_rec cell = fZudoveranceList->DrawgridDataRec(1, i, fZudoveranceList->GridKind());
        line->SetSetText(fZudoveranceList->ConcLinein3Sections(cell).searchWord);
        ++copied;
    }
    if (copied > 0)
        fZudoveranceList->fModified = true;
    return copied;
}
