/*
 * Saves and loads a word list's entries and runs the list-wide jobs on them: joining lemma forms
 * under their heads, applying match lists, removing stop words, searching entry texts, dropping
 * duplicates and merging lists. The stream comes after the base class's own data as a sort-state
 * record, a Unicode flag byte, a zero byte and then the entries, each followed by flag bytes for
 * its private data and its joined entries. The lemma, match and stop jobs first sort the list
 * alphabetically and then feed each word of the tool's list to a callback that looks the word up
 * here. Progress goes to the shared display through ShowPercent, which stays silent on quiet
 * threads.
 */
#include "corpus_list_base.h"

#include "resource_strings.h"
#include "ansi_text.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "search_engine.h"

#include <algorithm>
#include <exception>

using kv::TSearchWordItems;
using kv::TWLSearchAndDo;

namespace {

// Lists with at least this many stored entries move the progress display to
// the controller while they are read.

int32_t percentOf(int64_t part, int64_t whole)
{
    // Whole percent in 64-bit arithmetic, so large counts cannot overflow the product: part 37 of
    // whole 200 gives 3700 / 200 = 18. A whole of 0 or less gives 0 rather than dividing by zero.
    return whole > 0 ? int32_t(part * 100 / whole) : 0;
}

// The unit text that HeadingForNumberType puts in place of a heading's old unit; any other display
// gives an empty string, so the heading is only cut.
QString headingFromNumberType(TNumberDisplay display)
{
    switch (display) {
    case nd_percent:
        return QStringLiteral("%");
    case nd_per_thousand:
        return QStringLiteral("per 1,000");
    case nd_per_million:
        return QStringLiteral("per 1,000,000");
    default:
        return {};
    }
}

// The typed search words of a match, searched in entry texts by the runtime's
// word-search engine with the text settings' mark-up characters as tags.
class EntryMatcher {
public:
    // Each typed word is added to the items. The mark-up characters replace the engine's tag
    // characters only when both are non-zero, and the ignore-tags span is used only when it is
    // positive.
    EntryMatcher(const QStringList& sw, uint32_t lcid)
        : items(lcid)
        , engine(lcid)
    {
        for (const QString& w : sw)
            items.AddedSearchWords(w);
        TTextsett_rec32 ts {};
        GetTextSettings(ts);
        if (ts.markupStartChar && ts.markupEndChar) {
            engine.settings.tagOpen = ts.markupStartChar;
            engine.settings.tagClose = ts.markupEndChar;
        }
        if (const int32_t span = GetIgnoreTagsSpan(); span > 0)
            engine.settings.tagSpan = span;
    }

    // Whether any search word occurs in an entry's text (followed by one space).
    bool found(const QString& text)
    {
        const std::u16string buffer = text.toStdU16String() + u' ';
        engine.PrepareFirst(buffer, {});
        for (int i = 0; i < items.Count(); ++i)
            if (engine.QuickSearchFoundIgnoringTags(items[i]))
                return true;
        return false;
    }

private:
    TSearchWordItems items;
    TWLSearchAndDo engine;
};

// The typed match words: the settings' 51-unit field, "/"-separated.
QStringList typedMatchWords(const TMatchListSettings& s)
{
    // Counts units up to the first zero, but at most 51, so a full field needs no terminator.
    // Pieces that are empty after trimming are dropped: "cat/ dog //" gives "cat" and "dog".
    qsizetype n = 0;
    while (n < 51 && s.words[n] != 0)
        ++n;
    QStringList out;
    for (const QString& w : kv::utf16UnitsAsString(s.words, n).split(u'/'))
        if (!w.trimmed().isEmpty())
            out << w.trimmed();
    return out;
}

} // namespace

uint8_t TagToMatchAction(int menuTag)
{
    // Tags 0 to 3 pass through as the action number; any other tag, such as -1 or 7, becomes
    // ma_mark.
    return (menuTag >= 0 && menuTag <= 3) ? uint8_t(menuTag) : uint8_t(ma_mark);
}

bool ListKindKeepsStoredOrder(uint8_t listKind)
{
    // readEntries leaves these kinds in the order they were read instead of sorting them
    // alphabetically.
    return listKind == kv::lkKeyWordsDatabase || listKind == kv::lkStatistics;
}

TKVBaseLemmaMatchCapableList::TKVBaseLemmaMatchCapableList(TKVBaseHolder* APatrao,
    TEntryFactory TheEntriesClass, int32_t ASignature, uint8_t AlistType, int32_t AbaseGridKind)
    : TKVBaseDataClass(APatrao, std::move(TheEntriesClass), AbaseGridKind, AlistType, ASignature)
{
    // These defaults hold until CheckMatches loads the hub's match settings.
    fmatch_settings.SetAllDefaults();
}

TKVBaseLemmaMatchCapableList::~TKVBaseLemmaMatchCapableList()
{
    TempLemmaAddList.Clear();
    items_matched.clear();
    Clear();
    excel_column_formats.clear();
}

// Main words decide first. On a tie, a typed search compares the s arguments before the p
// arguments, and other lists do the reverse. For example, with equal words and equal s values, p
// "re" against p "un" decides the order.
int TKVBaseLemmaMatchCapableList::CompareAffixedWords(const QString& w1, const QString& p1, const QString& s1,
    const QString& w2, const QString& p2, const QString& s2) const
{
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    int r = kv::compareWords(coll, w1, w2);
    if (r != 0)
        return r;
    if (typed_search) {
        r = kv::compareWords(coll, s1, s2);
        return r != 0 ? r : kv::compareWords(coll, p1, p2);
    }
    r = kv::compareWords(coll, p1, p2);
    return r != 0 ? r : kv::compareWords(coll, s1, s2);
}

bool TKVBaseLemmaMatchCapableList::ShowPercent(int32_t percent)
{
    // Only the thread that runs the message loop speaks to the window.
    if (GlobalProgress && !kv::QuietThread())
        GlobalProgress->ThisPercent(percent);
    // The answer is always true, whether or not anything was shown.
    return true;
}

void TKVBaseLemmaMatchCapableList::ShowShortMessage(const QString& text)
{
    if (GlobalProgress && !kv::QuietThread())
        GlobalProgress->ProgressShortMessage(text);
}

bool TKVBaseLemmaMatchCapableList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    // Resets the shown percent to 0 before the base class sorts.
    ShowPercent(0);
    return TKVBaseDataClass::DoASort(ATrueCol, start, finish);
}

// ---------------------------------------------------------------------------
// The list stream

bool TKVBaseLemmaMatchCapableList::SaveToStream(kv::StreamWriter& w)
{
    bool ok = false;
    try {
        ok = TKVBaseDataClass::SaveToStream(w);
        if (ok) {
            // The version is raised to at least kSortStateVersion. writtenSorted is set to 1 so
            // that readEntries does not sort the list again after loading.
            sortState.version = std::max(sortState.version, kSortStateVersion);
            sortState.writtenSorted = 1;
            // The Unicode byte is 1 only when a holder exists and is Unicode; the next byte is
            // always 0, and readers skip it.
            ok = w.writeRecord(sortState) && w.writeUInt8(Holder() && Holder()->GetUnicode() ? 1 : 0)
                && w.writeUInt8(0) && writeEntries(w);
        }
    } catch (const std::exception&) {
        // Any exception counts as a failed save. The modified flags are cleared only on success,
        // and the writer must still be in a good state for the result to be true.
        ok = false;
    }
    ShowPercent(0);
    if (ok) {
        fModified = false;
        fSortModified = false;
    }
    return ok && w.ok();
}

bool TKVBaseLemmaMatchCapableList::writeEntries(kv::StreamWriter& w)
{
    // Entries that are null or marked not for saving are skipped and not counted in written.
    // Progress is shown whenever i has no bits in common with kListStreamProgressMask.
    const int32_t count = Count();
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        MyYieldProcess();
        current_entry_saving = i;
        if ((i & kListStreamProgressMask) == 0)
            ShowPercent(percentOf(i, count));
        const TKVBaseListObject* e = Items(i);
        if (!e || e->GetNotForSaving())
            continue;
        if (!e->SaveToStream(w) || !w.ok())
            return false;
        // Each kept entry is followed by a byte that is 1 when private data follows and 0
        // otherwise.
        if (e->PrivateObjExists()) {
            if (!w.writeUInt8(1) || !e->SavePrivateToStream(this, w, info.rec))
                return false;
        } else if (!w.writeUInt8(0)) {
            return false;
        }
        // A second byte is 1 when an int32 count and that many joined entry records follow.
        if (e->GetHasJoined()) {
            const auto& joined = e->GetJoinListAndDetails();
            if (!w.writeUInt8(1) || !w.writeInt32(int32_t(joined.size())))
                return false;
            // Joined entries have no list of their own: lend them this one while
            // they are written, so that they are stored in the list's text width
            // (the reader makes them with this list as their owner).
            for (const auto& j : joined) {
                j->SetOwner(this);
                const bool saved = j->SaveToStream(w) && w.ok();
                // The owner is cleared whether or not the write worked.
                j->SetOwner(nullptr);
                if (!saved)
                    return false;
            }
        } else if (!w.writeUInt8(0)) {
            return false;
        }
        ++written;
    }
    // With entryCount 10 and notCounted 2 but only 7 entries written, entryCount becomes 9, so
    // readers again expect 9 - 2 = 7.
    if (info.rec.entryCount - info.rec.notCounted != written) {
        // Readers take entryCount - notCounted entries: make that the number written.
        info.rec.entryCount = written + info.rec.notCounted;
        if (!info.ResaveEntries(w))
            return false;
    }
    return true;
}

bool TKVBaseLemmaMatchCapableList::ReadFromStream(kv::StreamReader& r)
{
    bool ok = false;
    try {
        ok = TKVBaseDataClass::ReadFromStream(r);
        TSortStateRec stored;
        ok = ok && r.readRecord(stored);
        if (ok) {
            sortState = stored;
            // A stored version of 0 means the record holds no sort settings, so the defaults are
            // set instead.
            if (stored.version == 0)
                SetSortSettingsToDefault(false);
            uint8_t unicode = 0;
            // The holder's Unicode flag is set before readEntries runs, because entry strings are
            // read in the width that ListTextWidth takes from the holder.
            ok = r.readUInt8(unicode) && r.skip(1);
            if (ok && Holder())
                Holder()->SetUnicode(unicode != 0);
        }
        // The progress display moves to the main form only when it is visible, belongs to the
        // shell and has a centring callback. The entry count must also reach the threshold for
        // this list kind; taking the type modulo the kind count keeps the table index in range.
        if (ok && GlobalProgress && !GlobalProgress->Hidden && GlobalProgress->AtShellOrTool == so_shell
            && OnCentreOfMainForm
            && info.rec.entryCount
                >= kv::progress_show_in_Shell_thresholds[ListType() % kv::kListKindCount]) {
            GlobalProgress->AtShellOrTool = so_shell;
            GlobalProgress->ClearAllAndShow(OnCentreOfMainForm(), so_shell);
        }
        ok = ok && readEntries(r, stored.writtenSorted != 0);
    } catch (const std::exception&) {
        ok = false;
    }
    // The modified flags are cleared even when reading fails.
    fModified = false;
    fSortModified = false;
    return ok;
}

bool TKVBaseLemmaMatchCapableList::readEntries(kv::StreamReader& r, bool writtenSorted)
{
    // The count is checked against the bytes left before any entry is made. For example, n = 1000
    // needs at least 2000 bytes, and a negative n fails the reader.
    const int32_t n = info.rec.entryCount - info.rec.notCounted;
    // Every entry takes at least its two flag bytes.
    if (n < 0 || !r.canHold(n, 2)) {
        r.fail();
        return false;
    }
    // A bulk reader may take the first entries. The loop reads the rest from that index on, and a
    // bulk result outside 0..n counts as a failure.
    const int32_t inBulk = ReadEntriesInBulk(r, n);
    if (inBulk < 0 || inBulk > n || !r.ok())
        return false;
    for (int32_t i = inBulk; i < n; ++i) {
        // A panic state of 2 or more stops the load at once.
        if (global_panic_state >= 2)
            return false;
        // Progress is shown only for lists larger than the mask and when the display is not
        // hidden.
        if (n > kListStreamProgressMask && (i & kListStreamProgressMask) == 0
            && !(GlobalProgress && GlobalProgress->Hidden))
            ShowPercent(percentOf(i, n));
        MyYieldProcess();
        current_entry_loading = i;
        auto e = NewEntry();
        if (!e || !e->ReadFromStream(r) || !r.ok())
            return false;
        bool hasPrivate = false;
        if (!r.readBool(hasPrivate))
            return false;
        if (hasPrivate) {
            e->EnsurePrivateObjExists();
            if (!e->ReadPrivateFromStream(this, r, info.rec))
                return false;
        }
        bool hasJoined = false;
        if (!r.readBool(hasJoined))
            return false;
        if (hasJoined) {
            e->EnsurePrivateObjExists();
            int32_t m = 0;
            // Every joined entry's record takes at least one byte.
            if (!r.readInt32(m) || m < 0 || !r.canHold(m, 1)) {
                r.fail();
                return false;
            }
            for (int32_t j = 0; j < m; ++j) {
                auto joined = NewEntry();
                if (!joined || !joined->ReadFromStream(r) || !r.ok())
                    return false;
                // Joined entries are left without an owner and attached to the private data of
                // their head entry.
                joined->SetOwner(nullptr);
                e->AddPrivateJoinInstance(std::move(joined));
            }
        }
        Add(std::move(e));
    }
    // The list is sorted alphabetically only when there is no panic, the stream was not written
    // sorted, and the list kind does not keep its stored order.
    if (global_panic_state == 0 && !writtenSorted && !ListKindKeepsStoredOrder(ListType()))
        DoAlphabeticalAscendingSort();
    return true;
}

int32_t TKVBaseLemmaMatchCapableList::ReadEntriesInBulk(kv::StreamReader&, int32_t)
{
    // Returning 0 leaves every entry to the per-entry loop in readEntries.
    return 0;
}

void TKVBaseLemmaMatchCapableList::NoteFrequency(int32_t freq)
{
    // Widens the running lowest and highest frequencies to include freq.
    fLowestFreq = std::min(fLowestFreq, freq);
    fHighestFreq = std::max(fHighestFreq, freq);
}

void TKVBaseLemmaMatchCapableList::AddMadeEntries(
    std::vector<std::unique_ptr<TKVBaseListObject>>&& entries, int32_t lowestFreq, int32_t highestFreq)
{
    // An empty batch changes neither the entries nor the frequency range.
    if (entries.empty())
        return;
    // When the list is empty, the whole vector is moved in; otherwise the entries are moved onto
    // the end.
    if (items_.empty())
        items_ = std::move(entries);
    else
        items_.insert(
            items_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    // Swapping with an empty vector releases the caller's storage as well as emptying it.
    std::vector<std::unique_ptr<TKVBaseListObject>>().swap(entries);
    NoteFrequency(lowestFreq);
    NoteFrequency(highestFreq);
    entriesChanged();
}

kv::TextWidth TKVBaseLemmaMatchCapableList::ListTextWidth() const
{
    // The list's strings are UTF-16 when there is no holder or the holder is Unicode, and ANSI
    // otherwise.
    return (!Holder() || Holder()->GetUnicode()) ? kv::TextWidth::Utf16 : kv::TextWidth::Ansi;
}

int TKVBaseLemmaMatchCapableList::TextCodePage() const
{
    // Without a holder, code page 1252 is used.
    return Holder() ? Holder()->CodePage() : 1252;
}

bool TKVBaseLemmaMatchCapableList::ReadListString(
    const TKVBaseLemmaMatchCapableList* list, kv::StreamReader& r, QString& s)
{
    // A null list reads UTF-16 with code page 1252.
    const kv::TextWidth width = list ? list->ListTextWidth() : kv::TextWidth::Utf16;
    QString read;
    if (!kv::ReadUnknownLengthPointer(r, width, list ? list->TextCodePage() : 1252, read))
        return false;
    // A null result becomes an empty string that is not null.
    s = read.isNull() ? QStringLiteral("") : read;
    return true;
}

bool TKVBaseLemmaMatchCapableList::WriteListString(
    const TKVBaseLemmaMatchCapableList* list, kv::StreamWriter& w, const QString& s)
{
    const kv::TextWidth width = list ? list->ListTextWidth() : kv::TextWidth::Utf16;
    return kv::WriteUnknownLengthPointer(w, s, width, list ? list->TextCodePage() : 1252);
}

// ---------------------------------------------------------------------------
// Lemmas, matches and stop words

void TKVBaseLemmaMatchCapableList::CheckLemmas(bool)
{
    ShowPercent(0);
    // The join count is reset and the list sorted before the lemma list is traversed.
    TempLemmaAddList.Clear();
    DoAlphabeticalAscendingSort();
    SetJoinsMade(0);

    TraverseLemmasDoing(current_tool_var,
        [this](const QString& variant, const QString& head, int caseRule, int32_t total, int32_t current,
            bool split, bool) {
            ShowPercent(percentOf(current, total));
            const QString v = split ? PalavraFromString(variant) : variant;
            const QString h = split ? PalavraFromString(head) : head;
            // A variant not in the list, or one already joined under another head, is ignored.
            const int32_t vi = Find_WordStr(v, caseRule);
            // A form already joined under a head stays with that head.
            if (vi < 0 || Items(vi)->GetJoinedElsewhere())
                return;
            const int32_t hi = Find_WordStr(h, caseRule);
            // When the head is already in the list, the variant is joined to it at once. Otherwise
            // the variant is kept under the head in TempLemmaAddList, and the head is compared
            // case-insensitively when the case rule ignores case. Indices already kept are not
            // added again.
            if (hi >= 0) {
                Join(hi, vi, false);
                return;
            }
            const bool ignoreCase = caseRule == kCaseIgnored;
            for (auto& [known, indices] : TempLemmaAddList.items) {
                if (ignoreCase ? known.compare(h, Qt::CaseInsensitive) == 0 : known == h) {
                    if (std::find(indices.begin(), indices.end(), vi) == indices.end())
                        indices.push_back(vi);
                    return;
                }
            }
            TempLemmaAddList.items.push_back({ h, { vi } });
        });

    // After the traversal, a blank entry is added for each missing head. Its variants are joined
    // to it unless they were joined elsewhere in the meantime, and a failed add skips that head.
    for (const auto& [head, indices] : TempLemmaAddList.items) {
        const int32_t hi = AddABlankEntryWithMainWord(head);
        if (hi < 0)
            continue;
        for (int32_t vi : indices)
            if (TKVBaseListObject* v = Items(vi); v && !v->GetJoinedElsewhere())
                Join(hi, vi, false);
    }
    // The list is sorted again only when at least one join was made.
    if (JoinsMade() > 0) {
        ShowPercent(0);
        DoAlphabeticalAscendingSort();
    }
}

void TKVBaseLemmaMatchCapableList::actOnMatch(int32_t index, uint8_t action)
{
    // An index for which Items gives no entry, such as a failed lookup, records nothing and
    // changes no count.
    TKVBaseListObject* e = Items(index);
    if (!e)
        return;
    // Each hit is kept in items_matched for the undo list and counted in fmatch_words_found.
    items_matched.push_back(index);
    ++fmatch_words_found;
    switch (action) {
    case ma_mark:
        e->SetMatched(true);
        break;
    case ma_delete:
        DeleteOne(index, true);
        break;
    // Keep-only calls DeleteOne with false, after CheckMatches has marked every entry deleted.
    case ma_keep_only:
        DeleteOne(index, false);
        break;
    default:
        e->SetMatched(false);
        break;
    }
}

void TKVBaseLemmaMatchCapableList::matchListWord(
    const QString& word, int caseRule, int32_t total, int32_t current, bool split)
{
    ShowPercent(percentOf(current, total));
    QString w = split ? PalavraFromString(word) : word;
    const uint8_t action = fmatch_settings.action;
    // A word with no leading "#" or "*" and no trailing "*" is looked up exactly with the list's
    // case rule.
    if (!w.startsWith(u'#') && !w.startsWith(u'*') && !w.endsWith(u'*')) {
        actOnMatch(Find_WordStr(w, caseRule), action);
        return;
    }
    // A leading "*" drops the anchor at the start, a trailing "*" drops it at the end, and a
    // leading "#" asks for numbers; the "#" itself stays in w. For example, "*ing" becomes "ing"
    // with atStart false and atEnd true. A pattern that is only stars leaves nothing to search
    // for.
    const bool atStart = !w.startsWith(u'*');
    const bool atEnd = !w.endsWith(u'*');
    const bool isNumber = w.startsWith(u'#');
    if (!atStart)
        w.remove(0, 1);
    if (!atEnd)
        w.chop(1);
    if (w.isEmpty())
        return;
    // Pattern searches always ignore case and resume at the index after each hit.
    for (int32_t at = Find_PosWordStr(w, kCaseIgnored, atStart, atEnd, isNumber, 0); at >= 0;
         at = Find_PosWordStr(w, kCaseIgnored, atStart, atEnd, isNumber, at + 1)) {
        actOnMatch(at, action);
        MyYieldProcess();
    }
}

int32_t TKVBaseLemmaMatchCapableList::CheckMatches(int menuTag)
{
    ShowPercent(0);
    DoAlphabeticalAscendingSort();
    fmatch_words_found = 0;
    const uint8_t action = TagToMatchAction(menuTag);
    fmatch_settings.action = action;
    // Keep-only first marks every entry deleted, so only the matches come back.
    if (action == ma_keep_only) {
        for (int32_t i = 0; i < Count(); ++i) {
            Items(i)->SetDeleted(true);
            MyYieldProcess();
        }
        fModified = true;
    } else if (action == ma_clear) {
        UnmatchAll();
        return 0;
    }

    TMatchListSettings hub {};
    GetMatchListSettings(current_tool_var, hub);
    // The hub's settings replace the stored ones, but the chosen action is set again afterwards.
    fmatch_settings = hub;
    fmatch_settings.action = action;
    // Source 0 runs through the tool's match list, and only these hits go to the undo list. Source
    // 1 searches the main column for the typed words, including deleted entries, which keep-only
    // needs. Any other source changes nothing.
    if (hub.source == 0) {
        items_matched.clear();
        TraverseMatchesDoing(current_tool_var,
            [this](const QString& word, int rule, int32_t total, int32_t current, bool split, bool) {
                matchListWord(word, rule, total, current, split);
            });
        AddItemsToUndoList(items_matched, uaMatch);
    } else if (hub.source == 1) {
        const std::vector<int32_t> found
            = ItemsWhichMatch(typedMatchWords(hub), LCID(), MainWordColumn(), true);
        fmatch_words_found += int32_t(found.size());
        if (!found.empty()) {
            if (action == ma_mark)
                MatchARange(found, true, true);
            else if (action == ma_delete)
                DeleteARange(found, true, true);
            else
                DeleteARange(found, true, false);
        }
    }
    return fmatch_words_found;
}

void TKVBaseLemmaMatchCapableList::CheckStops()
{
    ShowPercent(0);
    DoAlphabeticalAscendingSort();
    // The stop statistics are reset before the traversal, and Zap runs once when it ends.
    stoplist_types = 0;
    stoplist_tokens = 0;
    stoplist_wordlengths = TStatsWordLengths {};
    TraverseStopsDoing(current_tool_var,
        [this](const QString& word, int rule, int32_t total, int32_t current, bool split, bool isUnicode) {
            RemoveAStopWord(word, rule, total, current, split, isUnicode);
        });
    Zap(true);
}

void TKVBaseLemmaMatchCapableList::RemoveAStopWord(
    const QString& word, int caseRule, int32_t total, int32_t current, bool split, bool)
{
    ShowPercent(percentOf(current, total));
    // Length and frequency statistics are taken from the entry before DeleteOne is called.
    const int32_t i = Find_WordStr(split ? PalavraFromString(word) : word, caseRule);
    TKVBaseListObject* e = Items(i);
    if (!e)
        return;
    ++stoplist_types;
    AdjustStopListWordLengths(*e, stoplist_wordlengths);
    stoplist_tokens += e->MainWordFrequency();
    DeleteOne(i, true);
}

bool TKVBaseLemmaMatchCapableList::AnyWordInStopList(const QString& text) const
{
    // The text is split on single spaces, with empty pieces skipped. The answer is true at the
    // first piece found in the stop list, ignoring case, and empty text gives false.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(),
        [](const QString& w) { return FoundInTheList(current_tool_var, w, kLemmaIgnoreCase, llStop); });
}

// ---------------------------------------------------------------------------
// Searches, duplicates, merging

std::vector<int32_t> TKVBaseLemmaMatchCapableList::ItemsWhichMatch(
    const QStringList& sw, uint32_t fLCID, int Column, bool including_deleted)
{
    // The matcher is built once per call. The indices come back in ascending order, and progress
    // is shown only for entries that are actually tested.
    EntryMatcher matcher(sw, fLCID);
    std::vector<int32_t> found;
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
        MyYieldProcess();
        const TKVBaseListObject* e = Items(i);
        if (!e || (e->GetDeleted() && !including_deleted))
            continue;
        if ((i & kListStreamProgressMask) == 0)
            ShowPercent(percentOf(i, count));
        if (matcher.found(e->GetAWordAsString(Column)))
            found.push_back(i);
    }
    return found;
}

std::vector<int32_t> TKVBaseLemmaMatchCapableList::ItemsWhichMatchBreakdown(const QStringList& sw,
    uint32_t fLCID, int MainColumn, int BreakdownColumn, const QString& BreakdownMustMatch)
{
    EntryMatcher matcher(sw, fLCID);
    std::vector<int32_t> found;
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
        MyYieldProcess();
        const TKVBaseListObject* e = Items(i);
        // Only entries that are not deleted and whose breakdown column equals BreakdownMustMatch
        // exactly are searched.
        if (!e || e->GetDeleted() || e->GetAWordAsString(BreakdownColumn) != BreakdownMustMatch)
            continue;
        if ((i & kListStreamProgressMask) == 0)
            ShowPercent(percentOf(i, count));
        if (matcher.found(e->GetAWordAsString(MainColumn)))
            found.push_back(i);
    }
    return found;
}

TNumberAndTotalRec TKVBaseLemmaMatchCapableList::RemoveDuplicates(const TPercentProc& AProgress)
{
    TNumberAndTotalRec result;
    // Busy mode is off while sorting, so that duplicates end up next to each other.
    SetListBusy(false);
    DoAlphabeticalAscendingSort();
    SetListBusy(true, 15);
    const int32_t count = Count();
    const int32_t step = count / 100;
    int32_t i = 0;
    // Each entry that is not deleted is compared with the entries right after it. Those that are
    // duplicates and not yet deleted are marked deleted, and the scan then jumps past the run. For
    // example, A A A B gives a total of 2, a number of 0, and i moving on to 3.
    while (i < count - 1) {
        const TKVBaseListObject* e = Items(i);
        // Once a panic state is set, the loop only walks forward without deleting.
        if (global_panic_state != 0 || e->GetDeleted()) {
            ++i;
            continue;
        }
        // Progress is reported only for lists of 100 or more entries, about once per hundredth of
        // the list.
        if (count >= 100 && AProgress && step > 0 && i % step == 0)
            AProgress(percentOf(i, count));
        int32_t j = i + 1;
        while (j < count && Items(j)->IsDuplicateOf(*e)) {
            if (!Items(j)->GetDeleted()) {
                Items(j)->SetDeleted(true);
                // number keeps the index of the first entry that had a duplicate, while it is
                // still negative.
                if (result.number < 0)
                    result.number = i;
                ++result.total;
            }
            ++j;
        }
        if (j > i + 1)
            fModified = true;
        i = j;
    }
    SetListBusy(false);
    return result;
}

bool TKVBaseLemmaMatchCapableList::MergeWith(TKVBaseLemmaMatchCapableList* Another)
{
    // Nothing moves unless the pre-merge checks pass. Afterwards the other list is packed to close
    // the gaps left by extraction.
    if (!Another || !DonePreMergeChecks(*Another))
        return false;
    for (int32_t i = 0; i < Another->Count(); ++i)
        if (auto e = Another->Extract(i))
            Add(std::move(e));
    Another->Pack();
    return true;
}

// ---------------------------------------------------------------------------
// Small answers

QStringList TKVBaseLemmaMatchCapableList::DetailsOfCurrentSettings() const
{
    return { Format(_KVCurrentXSettings, { list_type_as_string(ListType()) }) };
}

int32_t TKVBaseLemmaMatchCapableList::FilesStillExisting(bool)
{
    return 0;
}

QStringList TKVBaseLemmaMatchCapableList::LemmaListFromThisList() const
{
    return {};
}

int32_t TKVBaseLemmaMatchCapableList::ModifySourceTexts(int, QChar, const QString&, bool)
{
    return -1;
}

QString TKVBaseLemmaMatchCapableList::HeadingForNumberType(const QString& heading, TNumberDisplay display)
{
    // The heading is cut at the earlier of "%" and "per ", and the new unit is put after the cut.
    // For example, "Texts %" with nd_per_million becomes "Texts per 1,000,000". A heading with
    // neither is only title-cased.
    const qsizetype percent = heading.indexOf(u'%');
    const qsizetype per = heading.indexOf(QStringLiteral("per "));
    qsizetype at = -1;
    if (percent >= 0 && per >= 0)
        at = std::min(percent, per);
    else
        at = std::max(percent, per);
    QString result = heading;
    if (at >= 0)
        result = heading.left(at) + headingFromNumberType(display);
    return TitleCasedString(result);
}
