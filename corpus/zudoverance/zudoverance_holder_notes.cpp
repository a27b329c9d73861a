// The zudoverance holder's notes, its menu options and its reference word list.
//
// Menu tags of the options: colouring option 0 is tag 138; display options 0, 3
// and 4 are tags 100, 101 and 112; hide options 0..4 are tags 117..121. Options
// without a tag here have no menu item of their own (their bits are kept and
// passed on as they are).
#include "zudoverance_holder.h"
#include "zudoverance_collocates.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "char_types.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "text_case.h"
#include "wordlist.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString kTab = QStringLiteral("\t");

// Each array maps an option bit (its index) to its menu tag; -1 marks a bit with no menu item, and
// CheckMenuItemsAfterLoadFromFile skips those entries.
constexpr int kColouringMenuTags[3] = { 138, -1, -1 };
constexpr int kDisplayMenuTags[5] = { 100, -1, -1, 101, 112 };
constexpr int kHideMenuTags[5] = { 117, 118, 119, 120, 121 };

// Scans the table from the start and answers the index of the first entry equal to menuTag, which
// is the option's bit number. For example, tag 112 in kDisplayMenuTags gives 4. It answers -1 when
// no entry matches, and the toggles turn that into false.
template <size_t N>
int optionOfTag(const int (&tags)[N], int menuTag)
{
    for (size_t i = 0; i < N; ++i)
        if (tags[i] == menuTag)
            return int(i);
    return -1;
}

// Each count carries the _KVL or _KVR suffix before both go into the horizons format.
QString spanText(int left, int right)
{
    return Format(_KVCollocateHorizonsXToY,
        { QString::number(left) + _KVL, QString::number(right) + _KVR });
}

} // namespace

void T_WholeLinewiseHolder::AddSettingsNotes()
{
    TKelvaneholder::AddSettingsNotes();
    AddNoteDetails(std::make_unique<QStringList>(fZudoveranceList->DetailsOfCurrentSettings()), 2);
    // The names listed are at most the first five of NotFoundFilesForNotesList. The "etc." pointer
    // to saving the text-file data is added whenever the count is larger than the names shown;
    // with 8 texts and 5 names it appears.
    const int32_t without = fTextFilesWithoutSearchWord.Count();
    if (without > 0) {
        fNotes.append(kTab + Format(_KVXNotFound, { _KVSearchWord }) + QStringLiteral(": ")
            + Format(_KVTotalXEquals, { _KVTexts, without }));
        QStringList names;
        for (int i = 0; i < NotFoundFilesForNotesList.size() && i < 5; ++i)
            names << NotFoundFilesForNotesList[i];
        QString line = kTab + kTab + Format(_KVNotFoundIn, { names.join(QStringLiteral(", ")) });
        if (without > names.size())
            line += QStringLiteral(" ") + _KVEtc + QStringLiteral(" ") + _KVSaveTextFileDataCanList;
        fNotes.append(line);
    }
    fNotes.append(kTab + Format(_KVNmanyCharactersSavedPerEntry, { int32_t(fSettings.lineWidth) }));
    if (fContextItems.Count() > 0)
        fNotes.append(kTab + _KVContextPlain + QStringLiteral(": ") + fContextItems.AllTypedIn());
    if (fExclusionItems.Count() > 0)
        fNotes.append(kTab + _KVExcluding + QStringLiteral(": ") + fExclusionItems.AllTypedIn());
    fNotes.append(kTab + spanText(fSettings.collocateSpan.left, fSettings.collocateSpan.right));
    fNotes.append(kTab
        + Format(_KVContextWordHorizonsXToY,
            { QString::number(fSettings.contextSpan.left) + _KVL,
                QString::number(fSettings.contextSpan.right) + _KVR }));
    fNotes.append(kTab + (GetUnicode() ? _KVUnicode : _KVSingleByteFormat));
    if (GetFastMinimalProcessing())
        fNotes.append(kTab + _KVMinimalProcessing);
    // The collocate settings the derived results are counted with.
    const TCollocateFilters filters = CollocateFiltersOf(*this);
    // The stored value is capped at 5, so any larger value shows as the last entry of this table.
    static const QString stopAt[] = { _KVNone, _KVPunctuation, QStringLiteral("sentence"), QStringLiteral("paragraph"),
        QStringLiteral("heading"), QStringLiteral("section") };
    fNotes.append(kTab + Format(_KVCurrentXSettings, { _KVCollocate }));
    fNotes.append(kTab + kTab + Format(_KVStopAt, { stopAt[std::min<int>(fSettings.collocateStopAt, 5)] }));
    fNotes.append(kTab + kTab + Format(_KVMinimumLengthLetters, { filters.minimumLength }));
    fNotes.append(kTab + kTab + Format(_KVMinimumXIs, { _KVFrequency, filters.minimumFrequency }));
    fNotes.append(kTab + kTab + Format(_KVMinimumXIs, { _KVTexts, filters.minimumTexts }));
    // A count is noted only for a derived result whose flag is set, so results that were never
    // computed are not reported as zero found.
    if (work_done.Collocates_computed)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVCollocates, fCollocateList->Count() }));
    if (Using_Stoplist)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVStopListItems, fZudoveranceList->stoplist_tokens }));
    if (work_done.Patterns_computed)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVPatterns, fPatternsList->Count() }));
    if (work_done.Clusters_computed)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVXWordClusters, fClusterList->Count() }));
    if (work_done.Plot_computed)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVPlots, fConcPlotList->Count() }));
    if (work_done.Timeline_computed)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVTimelines, fTimeLineList->Count() }));
}

// Copies the per-word counts into fSWs first, giving 0 to any search word beyond the counter's
// length.
void T_WholeLinewiseHolder::AddNotesOnSWResults()
{
    const std::vector<int32_t>& found = fZudoveranceList->sws_found_counter;
    for (int i = 0; i < fSWs.Count(); ++i)
        fSWs[i].found = size_t(i) < found.size() ? found[size_t(i)] : 0;
    const int32_t lines = fZudoveranceList->Count();
    if (Using_Stoplist)
        fNotes.append(kTab + Format(_KVFunctionNFound, { _KVStopListItems, fZudoveranceList->stoplist_tokens }));
    fNotes.append(kTab + Format(_KVFunctionNFound, { _KVZudoverance, lines }));
    const int32_t quota = fSettings.hitsWantedPerSw;
    // The limit counts as reached when the list says so, or when any word's count is at or above
    // hitsWantedPerSw. For example, with a quota of 100, counts of 100 and 40 give true. A quota
    // of 0 or less skips the per-word test.
    bool reached = fZudoveranceList->sw_limit_reached;
    for (size_t i = 0; i < found.size() && quota > 0; ++i)
        reached = reached || found[i] >= quota;
    if (reached)
        fNotes.append(kTab + Format(_KVXReachedYourPresetLimitsY, { _KVEntries, Format(QStringLiteral("%.0n"), { quota }) }));
    // The breakdown is shown only with two or more search words, each as a share of all lines. For
    // example, 30 of 120 lines gives 25. With no lines the share is 0 rather than a division by
    // zero.
    if (fSWs.Count() > 1)
        for (int i = 0; i < fSWs.Count(); ++i) {
            const int32_t n = size_t(i) < found.size() ? found[size_t(i)] : 0;
            const double percent = lines > 0 ? double(n) * 100.0 / double(lines) : 0.0;
            fNotes.append(kTab + fSWs[i].typed + QStringLiteral(": ") + Format(_KVNmanyXFoundForXPercent, { n, percent }));
        }
}

void T_WholeLinewiseHolder::CheckMenuItemsAfterLoadFromFile()
{
    // Bit i of each option field sets the check of the tag at index i. Menu items 87 and 181
    // follow their own fields, and the base class's checks come last.
    for (int i = 0; i < 3; ++i)
        if (kColouringMenuTags[i] >= 0)
            TryToSetAMenuItemChecked(kColouringMenuTags[i], (fSettings.colouringOptions >> i) & 1);
    for (int i = 0; i < 5; ++i) {
        if (kDisplayMenuTags[i] >= 0)
            TryToSetAMenuItemChecked(kDisplayMenuTags[i], (fSettings.displayOptions >> i) & 1);
        TryToSetAMenuItemChecked(kHideMenuTags[i], (fSettings.hideOptions >> i) & 1);
    }
    TryToSetAMenuItemChecked(87, fSettings.menuItem87Checked != 0);
    TryToSetAMenuItemChecked(181, fSettings.quizMode != 0);
    TKelvaneholder::CheckMenuItemsAfterLoadFromFile();
}

// The settings record is packed: its option fields are copied, never bound to a reference.
bool T_WholeLinewiseHolder::ToggleConcColouringSetting(int menuTag)
{
    // Only a tag found in the table changes anything. The flipped bits are sent to the hub and
    // stored back into fSettings, and the return value tells the caller whether this holder owns
    // the tag.
    const int option = optionOfTag(kColouringMenuTags, menuTag);
    if (option >= 0)
        fSettings.colouringOptions = flippedMenuOption(
            uint32_t(fSettings.colouringOptions), option, menuTag, SetConcSaveRecColouringOptions);
    return option >= 0;
}

bool T_WholeLinewiseHolder::ToggleConcDisplay(int menuTag)
{
    const int option = optionOfTag(kDisplayMenuTags, menuTag);
    if (option >= 0)
        fSettings.displayOptions
            = flippedMenuOption(uint8_t(fSettings.displayOptions), option, menuTag, SetConcSaveRecDisplayOptions);
    return option >= 0;
}

bool T_WholeLinewiseHolder::ToggleHidetags(int menuTag)
{
    // Display option 0's tag arriving here is handed to ToggleConcDisplay, so that bit is flipped
    // in displayOptions, not hideOptions.
    if (menuTag == kDisplayMenuTags[0])
        return ToggleConcDisplay(menuTag);
    const int option = optionOfTag(kHideMenuTags, menuTag);
    if (option >= 0)
        fSettings.hideOptions
            = flippedMenuOption(uint8_t(fSettings.hideOptions), option, menuTag, SetConcSaveRecHideOptions);
    return option >= 0;
}

template <typename Bits>
Bits T_WholeLinewiseHolder::flippedMenuOption(Bits bits, int option, int menuTag, void (*toHub)(Bits))
{
    // XOR flips only the chosen bit. For example, 0b00101 with option 3 becomes 0b01101. The cast
    // back to Bits is needed because narrow types are promoted to int. The menu check is then read
    // from the new bit, not the old one.
    bits = Bits(bits ^ (Bits(1) << option));
    toHub(bits);
    TryToSetAMenuItemChecked(menuTag, (bits >> option) & 1);
    RedoMenuCheckStates();
    return bits;
}

bool T_WholeLinewiseHolder::LoadedAReferenceCorpusWordlist(const QString& fileName)
{
    T_WholeWordlistHolder reference(
        fOnGetCentreOfMainForm, {}, {}, uint8_t(kv::lkWordList), false, false, TextTagHandler, TextTranslateTagHandler);
    // A path that is not a regular file, or a failed read, answers false before fReferenceRanks is
    // cleared, so any reference loaded earlier stays in use.
    if (!QFileInfo(fileName).isFile() || !reference.ReadWholeFromFile(fileName, kWordlistOwnerTool).b1)
        return false;
    TKVWordList& words = *reference.fWLWords;
    // Ranks are read row by row from fRankOrders after this sort, so they must be computed on the
    // same row order as Entry(row).
    words.SortAlphabeticallyAscending();
    words.ComputeRankOrders();
    fReferenceRanks.clear();
    fReferenceRanks.reserve(words.Count());
    for (int32_t row = 0; row < words.Count(); ++row) {
        // Keys are upper-cased the same way LineMeanWordRank upper-cases its words, so lookups
        // ignore case.
        const QString key = kv::upperKeepLength(words.Entry(row)->data.w);
        // A word the list holds twice (with different affixes) keeps its better rank.
        const int32_t rank = words.fRankOrders[size_t(row)];
        auto it = fReferenceRanks.find(key);
        if (it == fReferenceRanks.end())
            fReferenceRanks.insert(key, rank);
        else if (rank < *it)
            *it = rank;
    }
    // This is the number of rows, not of distinct keys. LineMeanWordRank uses it as the base score
    // for words the list lacks.
    fReferenceEntries = words.Count();
    fReferenceLoaded = true;
    ReferenceCorpusWordlistFilename = fileName;
    return true;
}

int32_t T_WholeLinewiseHolder::LineMeanWordRank(const TZudoveranceEntry& line) const
{
    // Without a reference every line scores 1. With one, a line with no word counted scores 0,
    // because the sum 0 is divided by 1.
    if (!fReferenceLoaded)
        return 1;
    const QString& text = line.fData.conc_line;
    const auto letter = [](QChar c) { return (kv::charType(c.unicode()) & kv::C1_ALPHA) != 0; };
    // The sum is kept in 64 bits because each unknown word adds the entry count plus 1000.
    int64_t sum = 0;
    int32_t counted = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // One word: the characters up to the next blank.
        while (i < n && (kv::charType(text[i].unicode()) & kv::C1_SPACE))
            ++i;
        qsizetype e = i;
        while (e < n && !(kv::charType(text[e].unicode()) & kv::C1_SPACE))
            ++e;
        qsizetype from = i, to = e;
        // Non-letters are trimmed from both ends of the word, so "(word)," is looked up as "WORD".
        while (from < to && !letter(text[from]))
            ++from;
        while (to > from && !letter(text[to - 1]))
            --to;
        i = e;
        // Words that are empty after trimming, or that begin with an upper-case letter, are left
        // out of both the sum and the count.
        if (from == to || (kv::charType(text[from].unicode()) & kv::C1_UPPER))
            continue;
        const auto it = fReferenceRanks.constFind(kv::upperKeepLength(text.mid(from, to - from)));
        sum += it != fReferenceRanks.constEnd() ? *it : int64_t(fReferenceEntries) + 1000;
        ++counted;
    }
    // The mean is rounded to the nearest whole rank. For example, ranks 3 and 10 plus one unknown
    // word in a 50-entry list give (3 + 10 + 1050) / 3 = 354.33, which becomes 354.
    return int32_t(std::llround(double(sum) / double(std::max(counted, 1))));
}
