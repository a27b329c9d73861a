/*
 * Finds and treats mark-up in a chunk of UTF-16 text held as two parallel buffers, text and kinds,
 * and changes both in place. Kept tags get a kind naming their list entry, excluded tags and
 * unwanted bracket pairs are blanked or recoded, translation entities collapse to one character,
 * markers and sentence ends are flagged in kinds, and select-within pairs blank what lies outside
 * wanted stretches. LoadChangedTagLists reads the settings and three tag lists, and prepareTag
 * turns each entry into a comparison record plus starter and ender sets used by the Check methods,
 * so lists must load before any buffer is checked. HandleOnlyPartsOfText carries an open pair and
 * the line-start state between chunks; ResetPartsOfTextForNewText clears both.
 */
#include "tag_handler.h"

#include "log_file.h"
#include "char_types.h"
#include "chunk_scans.h"
#include "kv_tag_wildcards.h"
#include "tool_registration.h"
#include "kvhub7.h"

#include <algorithm>
#include <array>

namespace {

// Reads a fixed field of cap units up to its first zero; a field filled to cap with no zero gives
// all cap units.
QString fromFixed(const char16_t* p, int cap)
{
    int n = 0;
    while (n < cap && p[n] != 0)
        ++n;
    return QString::fromUtf16(p, n);
}

// The period and the listed full stops; unlike question and exclamation marks,
// AutoMarkSentenceEnds does not take one of these as an end when a digit follows.
bool isFullStop(char16_t c)
{
    switch (c) {
    case u'.':
    case 0x0589:
    case 0x06D4:
    case 0x1362:
    case 0x1803:
    case 0x1809:
    case 0x3002:
    case 0xFE52:
    case 0xFF0E:
    case 0xFF61:
        return true;
    default:
        return false;
    }
}

bool isQuestionOrExclamation(char16_t c)
{
    switch (c) {
    case u'?':
    case u'!':
    case 0x061F:
    case 0x1367:
    case 0x2047:
    case 0x2048:
    case 0x2049:
    case 0x203D:
    case 0x2E2E:
    case 0xFE56:
    case 0xFF1F:
    case 0x203C:
    case 0xFE57:
    case 0xFF01:
        return true;
    default:
        return false;
    }
}

// The first occurrence of head in all from `from` on, found through a
// vectorised search for its first character.
qsizetype indexOfHead(QStringView all, QStringView head, qsizetype from)
{
    // An empty head has no first unit to search for, so it goes to QStringView::indexOf.
    if (head.isEmpty())
        return all.indexOf(head, from);
    const auto* text = reinterpret_cast<const char16_t*>(all.data());
    const auto* want = reinterpret_cast<const char16_t*>(head.data());
    const qsizetype len = head.size();
    for (;;) {
        from = kv::scan::findUnit(text, from, all.size(), want[0]);
        // The whole head must fit before the comparison reads past the first unit.
        if (from < 0 || from + len > all.size())
            return -1;
        if (std::equal(want + 1, want + len, text + from + 1))
            return from;
        // Moves on by only one unit, so overlapping candidates such as "aab" in "aaab" are still
        // found.
        ++from;
    }
}

// Does the text at `at` fit the wildcard elements of `pattern`? Code 27: one or more
// digits; codes 28-30: any one character; anything else: itself. `end` receives
// the index after the fitted characters.
bool fitsMarkerWildcards(const char16_t* text, qsizetype at, qsizetype n, QStringView pattern, qsizetype& end)
{
    qsizetype p = at;
    for (const QChar qc : pattern) {
        const char16_t c = qc.unicode();
        // Running out of text while pattern elements remain means no fit.
        if (p >= n)
            return false;
        if (c == kv::kTagWildNumber) {
            // The number element needs at least one digit, judged from charType of the text
            // itself, and then takes every following digit: number then 'x' on "123x" fits with
            // end at + 4.
            if (!(kv::charType(text[p]) & kv::C1_DIGIT))
                return false;
            while (p < n && (kv::charType(text[p]) & kv::C1_DIGIT))
                ++p;
        } else if (c >= kv::kTagWildOneChar && c <= kv::kTagWildLetter) {
            ++p;
        } else if (text[p] == c) {
            ++p;
        } else {
            return false;
        }
    }
    end = p;
    return true;
}

} // namespace

uint8_t SelectWithinTypeFromNumber(uint8_t n)
{
    // Select types 2 and 3 stand as given; 0, 1 and every other number become type 1.
    return (n == 2 || n == 3) ? n : 1;
}

TSelectEntry TSelectEntry::From(const TTextSelectEntry& e)
{
    TSelectEntry s;
    // The three 51-unit fields are cut at their zero; the pattern is converted so its wildcard
    // elements are the kTagWild codes that FindSelectEntry compares.
    s.word = fromFixed(e.word, 51);
    s.pattern = kv::TagWildcardConverted(fromFixed(e.kindPattern, 51));
    s.mustFollow = fromFixed(e.mustFollow, 51);
    s.skipLength = e.skipLength;
    s.patternOn = e.patternFlag != 0;
    s.type = SelectWithinTypeFromNumber(e.extraFlag);
    return s;
}

// Answers the index of the entry's word at or after from, with a negative from counted as 0, or
// -1. Only the first occurrence of the word is tested: a mustFollow missing anywhere after it, or
// a pattern that does not fit behind it, answers -1 without trying later occurrences.
qsizetype FindSelectEntry(QStringView text, const uint16_t* kinds, qsizetype from, const TSelectEntry& e)
{
    if (!e.inUse() || from >= text.size())
        return -1;
    const qsizetype hit = text.indexOf(e.word, std::max<qsizetype>(from, 0));
    if (hit < 0)
        return -1;
    if (!e.mustFollow.isEmpty() && text.indexOf(e.mustFollow, hit) < 0)
        return -1;
    // The pattern is matched right after the word, reading classes from kinds: a number needs one
    // or more digits, a letter one alphabetic character, and any other element steps over one
    // character; only the word's start is answered.
    if (e.patternOn) {
        qsizetype p = hit + e.word.size();
        for (const QChar qc : e.pattern) {
            const char16_t c = qc.unicode();
            if (p >= text.size())
                return -1;
            if (c == kv::kTagWildNumber) {
                if (!(kinds[p] & kv::C1_DIGIT))
                    return -1;
                while (p < text.size() && (kinds[p] & kv::C1_DIGIT))
                    ++p;
            } else if (c == kv::kTagWildLetter) {
                if (!(kinds[p] & kv::C1_ALPHA))
                    return -1;
                ++p;
            } else {
                ++p;
            }
        }
    }
    return hit;
}

// Overwrites [from, to) with spaces and sets each kind; a negative from starts at 0, while to must
// lie within both buffers.
void BlankRange(char16_t* text, uint16_t* kinds, qsizetype from, qsizetype to, uint16_t kind)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) {
        text[i] = u' ';
        kinds[i] = kind;
    }
}

TTextTagHandler::TTextTagHandler(uint32_t anLCID, uint16_t aCodepage)
    : TTagsToKeepList(anLCID, aCodepage)
    , FExcludeTagList(anLCID, aCodepage)
    , TranslateList(anLCID, aCodepage)
{
    // Settings are read once here so unwanted tags are known at once; the keep brackets are
    // defaults until PrepareKeepTags builds them from the list.
    TTextsett_rec32 ts {};
    GetTextSettings(ts);
    TakeUnwantedTags(ts);
    ftag_starter_chars[keep] = "<";
    ftag_ender_chars[keep] = ">";
}

// A BytePosOf callback answers when set; otherwise each character is two bytes in Unicode and one
// otherwise: FileBytePos 100, index 5, Unicode gives 110.
int64_t TTextTagHandler::bytePos(qsizetype i) const
{
    if (BytePosOf)
        return BytePosOf(i);
    return FileBytePos + int64_t(i) * (fUse_Unicode ? 2 : 1);
}

void TTextTagHandler::TakeUnwantedTags(const TTextsett_rec32& ts)
{
    // The text settings hold one pair; without both characters no mark-up is unwanted.
    fUnwantedTags = {};
    if (ts.markupStartChar != 0 && ts.markupEndChar != 0) {
        fUnwantedTags.open[0] = ts.markupStartChar;
        fUnwantedTags.close[0] = ts.markupEndChar;
    }
}

void TTextTagHandler::TakeTextMarkers(const TTextsett_rec32& ts)
{
    // Settings 14 to 21 fill slots 0 to 7, so slot m belongs to setting m + 14, the same offset
    // markerOccurrences puts into a marker's kind.
    for (int m = 14; m <= 21; ++m) {
        const kv::TTextMarkerValue v = kv::textMarker(ts, m);
        TextMarkerSettings[size_t(m - 14)] = { v.text, v.automatic };
    }
}

// Settings come first, since unwanted tags and markers derive from them. Each list is then rebuilt
// only when flagged as modified or when evenUnchanged is set. A wanted value below 1 empties a
// list; otherwise it is reloaded from the swap file, which also prepares it.
void TTextTagHandler::LoadChangedTagLists(bool evenUnchanged)
{
    RefreshLoggingState();
    TTextsett_rec32 ts {};
    GetTextSettings(ts);
    TakeUnwantedTags(ts);
    TakeTextMarkers(ts);
    LoadCurrentTextMarkers();
    if (evenUnchanged || GetTagsExcludeModified()) {
        if (GetTagsExcludeWanted() < 1) {
            FExcludeTagList.Clear();
            PrepareExcludeTags();
        } else
            LoadExcludeTagListFromSwapFile();
    }
    if (evenUnchanged || GetTagModified()) {
        if (GetTagsWanted() < 1) {
            Clear();
            PrepareKeepTags();
        } else
            LoadFromSwapFile();
        // The zudoverance finds kept tags by the brackets its unwanted-tag marking writes.
        if (IsZudoveranceVariant)
            ConvertToTag_on_in_sw_symbols();
    }
    if (evenUnchanged || GetTagTranslateModified()) {
        if (GetTagsTranslateWanted() < 1) {
            TranslateList.Clear();
            ArrayOfTranslationTagfileTags.clear();
        } else
            LoadTranslationTagsFromSwapFile();
    }
}

void TTextTagHandler::ClearTextSelectingWithin()
{
    // Sets all 28 select entries back to default ones and turns selection off until
    // LoadCurrentTextMarkers reads the setting again.
    HandlingOnlyPartsOfText = false;
    for (auto& e : ftext_select_within_contextsW)
        e = TSelectEntry();
}

void TTextTagHandler::LoadCurrentTextMarkers()
{
    ClearTextSelectingWithin();
    HandlingOnlyPartsOfText = GetTextSelectingWithin();
    if (HandlingOnlyPartsOfText)
        for (int i = 0; i < 28; ++i)
            ftext_select_within_contextsW[size_t(i)] = TSelectEntry::From(GetTextSelectWithinContext(i + 1));
    CutStartOfTextLine = GetCutStartOfTextLine();
    for (size_t m = 0; m < 8; ++m) {
        TextMarkerTagrec r;
        const TTextMarkerSetting& s = TextMarkerSettings[m];
        // A marker is automatic by its flag or by the text "auto"; automatic markers are not
        // searched for by text.
        r.auto_process = s.automatic || s.text == "auto";
        r.tag = s.text.left(100);
        if (!r.tag.isEmpty())
            r.tag = kv::TagWildcardConverted(r.tag);
        // A tag is split at its wildcards: the literal head before the first wildcard is compared,
        // tag_wildcard_pos is that wildcard's 1-based index, tag_wildcards runs from the first to
        // the last wildcard, and tag_end follows. Example: "<p", one wildcard, "x>" gives
        // comparison length 2, wildcard pos 3 and end "x>".
        const qsizetype first = kv::firstTagWildcardPos(r.tag);
        if (first < 0) {
            r.tag_comparison_length = int32_t(r.tag.size());
        } else {
            const qsizetype last = kv::lastTagWildcardPos(r.tag);
            r.tag_wildcard_pos = int32_t(first + 1);
            r.tag_comparison_length = int32_t(first);
            r.tag_wildcards = r.tag.mid(first, last - first + 1);
            r.tag_end = r.tag.mid(last + 1);
        }
        ArrayOfTextMarkers[m] = r;
    }
}

void TTextTagHandler::prepareTag(const TStoredTagRec& rec, int index, Operation op)
{
    TextTagRec t;
    t.FromSwapFile = rec;
    t.copy_of_tag = rec.tag;
    t.list_index = index;
    // An empty tag is dropped before it can touch the starter and ender sets.
    if (t.copy_of_tag.isEmpty())
        return;
    QString compared = t.copy_of_tag;
    // The tag's last character ends a match (for "<b>" that is '>'), taken before the exclude form
    // is shortened.
    t.switch_off_wchar = compared.back().unicode();
    if (op == exclude) {
        // An exclude tag "<i>*</i>" loses its '*' and is split at "</": "<i>" starts the stretch
        // and "</i>" is searched for as its end, so everything between them is blanked.
        if (const qsizetype star = compared.indexOf(">*</", 1); star >= 0)
            compared.remove(star + 1, 1);
        if (const qsizetype close = compared.indexOf("</", 1); close >= 0) {
            t.compare_string_restW = compared.mid(close);
            compared.truncate(close);
        }
    }
    // Each distinct first and last character is collected once per operation; the checks use these
    // sets to decide whether there is anything to look for.
    if (!ftag_ender_chars[op].contains(QChar(t.switch_off_wchar)))
        ftag_ender_chars[op] += QChar(t.switch_off_wchar);
    if (!ftag_starter_chars[op].contains(t.copy_of_tag[0]))
        ftag_starter_chars[op] += t.copy_of_tag[0];
    if (op == keep) {
        t.is_section_tag = rec.description == "section";
        HasMediaTags |= rec.isMediaTag;
        HasSectionTags |= t.is_section_tag;
    }
    // After wildcard conversion only the literal part before the first wildcard is compared. A tag
    // that begins with a wildcard has nothing to compare and stays out of the arrays, though its
    // characters already joined the sets.
    compared = kv::TagWildcardConverted(compared);
    const qsizetype wild = kv::firstTagWildcardPos(compared);
    t.has_tag_wildcards = wild >= 0;
    t.compare_stringW = wild < 0 ? compared : compared.left(wild);
    if (wild >= 0)
        t.wildcard_widestring_section = compared.mid(wild);
    t.tag_comparison_length = int32_t(t.compare_stringW.size());
    if (t.tag_comparison_length == 0)
        return;
    auto& arr = op == keep ? ArrayOfTagfileTags : ArrayOfTagFileExcludeTags;
    // FirstArrayOfTags[op] lists array indices in list order; list_index keeps the position in the
    // source list, which differs once entries are dropped.
    FirstArrayOfTags[op].push_back(int32_t(arr.size()));
    arr.push_back(std::move(t));
}

void TTextTagHandler::PrepareKeepTags()
{
    HasSectionTags = false;
    HasMediaTags = false;
    ArrayOfTagfileTags.clear();
    FirstArrayOfTags[keep].clear();
    ftag_starter_chars[keep].clear();
    ftag_ender_chars[keep].clear();
    // Entries past kMaxKeptTagIndex are not prepared; the rest keep their list index, which
    // CheckBufferForTagFileMarkup adds to kKindKeptTag.
    for (int i = 0; i < Count() && i <= kMaxKeptTagIndex; ++i)
        prepareTag(items[size_t(i)].data, i, keep);
    // An empty list falls back to plain angle brackets.
    if (items.empty()) {
        ftag_starter_chars[keep] = "<";
        ftag_ender_chars[keep] = ">";
    }
}

void TTextTagHandler::PrepareExcludeTags()
{
    ArrayOfTagFileExcludeTags.clear();
    FirstArrayOfTags[exclude].clear();
    ftag_starter_chars[exclude].clear();
    ftag_ender_chars[exclude].clear();
    // Unlike the keep list, every exclude entry is prepared, and no default brackets are set.
    for (int i = 0; i < FExcludeTagList.Count(); ++i)
        prepareTag(FExcludeTagList.items[size_t(i)].data, i, exclude);
}

bool TTextTagHandler::LoadFromSwapFile()
{
    const bool done = LoadFromTempFile();
    // Prepared even when the load failed, so the arrays match whatever the list holds; the load's
    // own result is answered.
    PrepareKeepTags();
    return done;
}

bool TTextTagHandler::LoadExcludeTagListFromSwapFile()
{
    const bool done = FExcludeTagList.LoadFromTempFile();
    PrepareExcludeTags();
    return done;
}

bool TTextTagHandler::LoadTranslationTagsFromSwapFile()
{
    const bool done = TranslateList.LoadFromTempFile();
    // Translation entries need no preparation; the items are copied as they are.
    ArrayOfTranslationTagfileTags = TranslateList.items;
    return done;
}

int TTextTagHandler::CheckBufferForTagFileMarkup(Operation operation, bool Storing_Section_Positions,
    char16_t* text, uint16_t* kinds, int32_t aTag_clearingLimit, qsizetype first_valid_character,
    qsizetype n_characters)
{
    const QString& starters = ftag_starter_chars[operation];
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("tag starter : \"") + starters + '"');
    // Nothing to look for when there are no starter characters or no prepared tags, so 0 is
    // answered.
    if (starters.isEmpty() || FirstArrayOfTags[operation].empty())
        return 0;
    const auto& arr = operation == keep ? ArrayOfTagfileTags : ArrayOfTagFileExcludeTags;
    // Tags by their first character, in list order: one flat array of the
    // characters to compare, a group per first character.
    struct Candidate {
        const char16_t* want;
        qsizetype len;
        char16_t second; // want[1], or 0 for a one-character tag
        const TextTagRec* t;
    };
    struct Group {
        char16_t first;
        std::vector<Candidate> tags;
        // The tags that can match where the next unit is c: bucket c & 15 (a
        // one-unit tag is in every bucket), each in list order.
        std::array<std::vector<Candidate>, 16> bySecond;
    };
    std::vector<Group> byFirst;
    for (const int32_t idx : FirstArrayOfTags[operation]) {
        const TextTagRec& t = arr[size_t(idx)];
        // When storing section positions, the keep pass looks only at section and media tags.
        if (operation == keep && Storing_Section_Positions
            && !(t.is_section_tag || t.FromSwapFile.isMediaTag))
            continue;
        const auto* want = reinterpret_cast<const char16_t*>(t.compare_stringW.constData());
        const qsizetype len = t.compare_stringW.size();
        auto it = std::find_if(
            byFirst.begin(), byFirst.end(), [&](const Group& g) { return g.first == want[0]; });
        if (it == byFirst.end()) {
            byFirst.push_back({ want[0], {}, {} });
            it = byFirst.end() - 1;
        }
        it->tags.push_back({ want, len, len > 1 ? want[1] : char16_t(0), &t });
    }
    if (byFirst.empty())
        return 0;
    // Each candidate goes into the bucket of its second unit's low four bits, and a one-unit tag
    // into all 16: "<b" (0x62) and "<r" (0x72) share bucket 2. Order within a bucket follows the
    // list.
    for (Group& g : byFirst)
        for (const Candidate& c : g.tags)
            for (size_t b = 0; b < 16; ++b)
                if (c.len == 1 || (c.second & 15) == b)
                    g.bySecond[b].push_back(c);
    const qsizetype n = n_characters;
    // A limit of 0 or below means the whole chunk.
    const qsizetype limit = aTag_clearingLimit > 0 ? aTag_clearingLimit : n;
    int blanked = 0;
    bool sectionsAdded = false;
    // With one starter character the scan jumps from one occurrence to the next; with several,
    // each position is tested and control characters are passed over.
    const char16_t single = byFirst.size() == 1 ? byFirst[0].first : 0;
    const QStringView all(text, n);
    for (qsizetype i = std::max<qsizetype>(first_valid_character, 0); i < n; ++i) {
        if (single) {
            i = kv::scan::findUnit(text, i, n, single); // a vectorised search for the one starter
            if (i < 0)
                break;
        }
        const char16_t c = text[i];
        if (!single && c < 0x20)
            continue;
        const Group* group = nullptr;
        if (single)
            group = &byFirst[0];
        else
            for (const Group& g : byFirst)
                if (g.first == c) {
                    group = &g;
                    break;
                }
        if (!group)
            continue;
        // At the chunk's last unit bucket 0 is used; its two-unit tags then fail the length check
        // below.
        const std::vector<Candidate>* tags = &group->bySecond[i + 1 < n ? text[i + 1] & 15 : 0];
        for (const Candidate& cand : *tags) {
            // The first unit matched already; most tags differ at the second.
            const qsizetype len = cand.len;
            if (i + len > n || (len > 1 && text[i + 1] != cand.second))
                continue;
            if (!kv::scan::sameFrom(text + i, cand.want, 2, len))
                continue;
            const TextTagRec* t = cand.t;
            // A kept tag stays in the text and only its kinds change, from its start through the
            // first switch-off character within the limit; with none there the candidate is
            // skipped. With no break, a later matching candidate at the same place writes its kind
            // over the earlier one, and the scan goes on at the next character.
            if (operation == keep) {
                const qsizetype stop = std::min(n, i + std::min(n - i, limit));
                qsizetype e = i + len - 1;
                while (e < stop && text[e] != t->switch_off_wchar)
                    ++e;
                if (e >= stop || text[e] != t->switch_off_wchar)
                    continue;
                const auto kind = uint16_t(kKindKeptTag + t->list_index);
                std::fill(kinds + i, kinds + e + 1, kind);
                // Section starts are stored with the tag's text, unwanted marks turned back into
                // brackets, and the start's byte position; they are sorted by that position once
                // the scan ends.
                if (Storing_Section_Positions && BufsSectionStarts) {
                    BufsSectionStarts->push_back({ Above32PointerToWide(text + i, e - i + 1), bytePos(i) });
                    sectionsAdded = true;
                    if (global_keeping_log)
                        AddToLogFile(BufsSectionStarts->back().tag + QStringLiteral(" at ")
                            + QString::number(BufsSectionStarts->back().bytePos));
                }
            } else {
                // An excluded tag is blanked together with what follows it up to and including its
                // closing part: "<i>" at 10 with "</i>" at 20 blanks 10 to 23. A missing closing
                // part leaves the tag alone.
                qsizetype endOfStretch = i + len;
                if (!t->compare_string_restW.isEmpty()) {
                    const qsizetype close = indexOfHead(all, t->compare_string_restW, i + len);
                    if (close < 0)
                        continue;
                    endOfStretch = close + t->compare_string_restW.size();
                } else {
                    // A tag without closing part reaches its last character.
                    qsizetype e = i + len - 1;
                    const qsizetype stop = std::min(n, i + limit);
                    while (e < stop && text[e] != t->switch_off_wchar)
                        ++e;
                    if (e >= stop)
                        continue;
                    endOfStretch = e + 1;
                }
                // Only exclusions are counted, so the keep pass answers 0. The first matching
                // candidate in bucket order wins, and the scan resumes after the blanked stretch.
                BlankRange(text, kinds, i, endOfStretch, kKindMarked);
                ++blanked;
                i = endOfStretch - 1;
                break;
            }
        }
    }
    if (global_keeping_log)
        AddToLogFile(QString::number(blanked) + QStringLiteral(" blanked"));
    // Stable, so section starts at the same byte position keep the order they were found in.
    if (sectionsAdded)
        std::stable_sort(BufsSectionStarts->begin(), BufsSectionStarts->end(),
            [](const auto& a, const auto& b) { return a.bytePos < b.bytePos; });
    return blanked;
}

int TTextTagHandler::CheckBufferForTranslationTags(char16_t* text, uint16_t* kinds, qsizetype n)
{
    // TranslatedTails lists the blanked tail ranges of this chunk only.
    TranslatedTails.clear();
    if (ArrayOfTranslationTagfileTags.empty())
        return 0;
    // The first characters of the long forms: one is searched for directly,
    // several by a bit per character.
    std::array<uint64_t, 1024> first {};
    char16_t single = 0;
    int distinct = 0;
    for (const auto& t : ArrayOfTranslationTagfileTags) {
        if (t.long_form.isEmpty())
            continue;
        const char16_t c = t.long_form[0].unicode();
        if (!(first[c >> 6] >> (c & 63) & 1)) {
            first[c >> 6] |= uint64_t(1) << (c & 63);
            single = c;
            ++distinct;
        }
    }
    if (distinct == 0)
        return 0;
    int replaced = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (distinct == 1) {
            i = kv::scan::findUnit(text, i, n, single);
            if (i < 0)
                break;
        } else if (!(first[text[i] >> 6] >> (text[i] & 63) & 1))
            continue;
        // The first long form in list order that matches wins; the scan goes on at i + 1, where
        // the blanked tail is now spaces.
        for (const auto& t : ArrayOfTranslationTagfileTags) {
            const qsizetype len = t.long_form.size();
            if (len == 0 || i + len > n || text[i] != t.long_form[0].unicode())
                continue;
            if (!kv::scan::sameFrom(
                    text + i, reinterpret_cast<const char16_t*>(t.long_form.constData()), 1, len))
                continue;
            // The entity reads as the character it stands for: a letter stays inside its word.
            text[i] = t.short_form;
            kinds[i] = kv::charType(t.short_form);
            // Example: a 5-unit long form at 10 leaves its short form at 10, blanks 11 to 14 as
            // marked and records the tail {11, 15}.
            BlankRange(text, kinds, i + 1, i + len, kKindMarked);
            if (len > 1)
                TranslatedTails.push_back({ i + 1, i + len });
            ++replaced;
            break;
        }
    }
    return replaced;
}

void TTextTagHandler::markerOccurrences(int m, char16_t* text, uint16_t* kinds, qsizetype n)
{
    const TextMarkerTagrec& r = ArrayOfTextMarkers[size_t(m)];
    // Only the literal head is searched; the wildcard part and tag_end are checked behind each
    // occurrence.
    const QStringView head = QStringView(r.tag).left(r.tag_comparison_length);
    const QStringView all(text, n);
    int32_t found = 0;
    qsizetype from = 0;
    while (from < n) {
        const qsizetype hit = indexOfHead(all, head, from);
        if (hit < 0)
            break;
        qsizetype last = hit + head.size() - 1; // the occurrence's last character
        // A hit whose wildcards do not fit, or that has no tag_end after them, ends the search for
        // this marker.
        if (r.tag_wildcard_pos > 0) {
            qsizetype fitEnd = 0;
            if (!fitsMarkerWildcards(text, hit + head.size(), n, r.tag_wildcards, fitEnd))
                break;
            // Without tag_end the occurrence ends with the fitted wildcards; with it, last is the
            // index where tag_end was found.
            if (r.tag_end.isEmpty()) {
                last = fitEnd - 1;
            } else {
                const qsizetype e = all.indexOf(r.tag_end, fitEnd);
                if (e < 0)
                    break;
                last = e;
            }
        }
        // The first character's kind names the marker by its setting number 14 + m; the rest carry
        // plain kKindMarker.
        kinds[hit] = uint16_t(kKindMarker + 14 + m);
        for (qsizetype k = hit + 1; k <= last; ++k)
            kinds[k] = kKindMarker;
        ++found;
        from = last + 1;
    }
    // Counts are added to the attached array, which ClearArrayOfTagsPresent zeroes.
    if (ArrayOfTextMarkersFoundPtr)
        ArrayOfTextMarkersFoundPtr[m] += found;
}

void TTextTagHandler::CheckBufferForTextMarkerTags(
    char16_t* text, uint16_t* kinds, qsizetype n, int32_t tag_clearing_max)
{
    // Counts are zeroed at each call, so they describe this buffer only.
    ClearArrayOfTagsPresent();
    for (int m = 0; m < 8; ++m) {
        const TextMarkerTagrec& r = ArrayOfTextMarkers[size_t(m)];
        // Among automatic markers only slot 1 has work: it stands for sentence ends, found by
        // AutoMarkSentenceEnds, whose count replaces the slot's. Other automatic slots are
        // skipped.
        if (r.auto_process) {
            if (m == 1) {
                const int ends = AutoMarkSentenceEnds(text, kinds, n, tag_clearing_max);
                if (ArrayOfTextMarkersFoundPtr)
                    ArrayOfTextMarkersFoundPtr[1] = ends;
            }
            continue;
        }
        // A marker with no literal head, either empty or starting with a wildcard, is not
        // searched.
        if (r.tag_comparison_length > 0) {
            if (global_keeping_log)
                AddToLogFile((fUse_Unicode ? QStringLiteral("Unicode: ") : QString()) + Above32PointerToWide(
                    reinterpret_cast<const char16_t*>(r.tag.constData()), r.tag.size()));
            markerOccurrences(m, text, kinds, n);
        }
    }
}

int TTextTagHandler::AutoMarkSentenceEnds(
    const char16_t* text, uint16_t* kinds, qsizetype n, int32_t tag_clearing_max)
{
    const qsizetype limit = tag_clearing_max > 0 ? tag_clearing_max : n;
    int ends = 0;
    qsizetype i = 0;
    auto skipTag = [&](qsizetype at) -> qsizetype {
        // at holds "<": answers the index of its ">" when it closes within the limit.
        const qsizetype stop = std::min(n, at + limit);
        for (qsizetype k = at + 1; k < stop; ++k)
            if (text[k] == u'>')
                return k;
        return -1;
    };
    while (i < n) {
        // Letters and the like (no stop, mark or "<") are passed at once.
        i = kv::scan::findStopOrTag(text, i, n);
        if (i >= n)
            break;
        const char16_t c = text[i];
        // A tag closing within the limit is passed whole, so stops inside it never count; a '<'
        // with no '>' in reach is an ordinary character.
        if (c == u'<') {
            const qsizetype close = skipTag(i);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
        }
        const bool stop = isFullStop(c);
        if (!stop && !isQuestionOrExclamation(c)) {
            ++i;
            continue;
        }
        // A full stop before a digit, as in "3.5", is no sentence end; question and exclamation
        // marks have no such exception.
        if (stop && i + 1 < n && (kinds[i + 1] & kv::C1_DIGIT)) {
            ++i;
            continue;
        }
        // The next letter, skipping non-letters and tags; a kind of 0 ends the search.
        qsizetype k = i + 1;
        bool end = false;
        while (true) {
            if (k >= n + 2 || kinds[k] == 0) {
                end = true;
                break;
            }
            if (text[k] == u'<' && k < n) {
                const qsizetype close = skipTag(k);
                if (close >= 0) {
                    k = close + 1;
                    continue;
                }
            }
            // The end is marked when the next letter is not lower case: in "end. Next" the period
            // is marked, in "e.g. this" neither period is. Reaching a kind of 0 before any letter
            // marks the end too.
            if (kinds[k] & kv::C1_ALPHA) {
                end = !(kinds[k] & kv::C1_LOWER);
                break;
            }
            ++k;
        }
        if (end) {
            kinds[i] = kKindSentenceEnd;
            ++ends;
        }
        // The scan resumes at the letter found, so a run such as "?!" is judged by its first mark
        // alone.
        i = std::max(k, i + 1);
    }
    return ends;
}

void TTextTagHandler::scanUnwanted(
    char16_t on, char16_t off, char16_t* text, uint16_t* kinds, qsizetype n, int32_t limit, bool blank)
{
    const qsizetype lim = limit > 0 ? limit : n;
    for (qsizetype i = 0; i < n; ++i) {
        i = kv::scan::findUnit(text, i, n, on); // a vectorised search for the opening character
        if (i < 0)
            break;
        // An opening character already inside marked text is passed over; a matched pair's inner
        // characters become marked, so openings inside it are skipped later.
        if (kinds[i] & kKindMarked)
            continue; // inside a tag or stretch marked already
        // The closer must come within lim characters after the opening: lim 3 with the opening at
        // 10 searches 11 to 13.
        const qsizetype stop = std::min(n, i + 1 + lim);
        qsizetype j = i + 1;
        bool ok = false;
        for (; j < stop; ++j) {
            const uint16_t k = kinds[j];
            if (text[j] == off) {
                ok = true;
                break;
            }
            // A second opening character or a marked character stops the search; in marking mode a
            // character whose kind is kKindSentenceEnd does not stop it.
            if (text[j] == on || ((k & kKindMarked) && (blank || k != kKindSentenceEnd)))
                break;
        }
        if (!ok)
            continue;
        // Blanking turns the pair into spaces. Marking keeps the text between, swaps the two
        // brackets for kUnwantedOpenMark and kUnwantedCloseMark, and sets every kind of the pair
        // to marked.
        if (blank) {
            BlankRange(text, kinds, i, j + 1, kKindMarked);
        } else {
            text[i] = kUnwantedOpenMark;
            text[j] = kUnwantedCloseMark;
            for (qsizetype k = i; k <= j; ++k)
                kinds[k] = kKindMarked;
        }
    }
}

void TTextTagHandler::MarkUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* text,
    uint16_t* kinds, qsizetype n, int32_t aTag_clearingLimit)
{
    scanUnwanted(switch_on, switch_off, text, kinds, n, aTag_clearingLimit, false);
}

void TTextTagHandler::BlankUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* text,
    uint16_t* kinds, qsizetype n, int32_t aTag_clearingLimit)
{
    scanUnwanted(switch_on, switch_off, text, kinds, n, aTag_clearingLimit, true);
}

void TTextTagHandler::BlankOutMidWordPunctuation(
    char16_t* text, const uint16_t* kinds, uint16_t unwanted, uint16_t surrounded, qsizetype n)
{
    // A character with an unwanted kind bit, not marked and between two characters with a
    // surrounded bit, becomes a space while kinds stay. If an apostrophe's kind carries an
    // unwanted bit and letters a surrounded bit, "don't" reads "don t". The first and last
    // characters never qualify.
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const uint16_t k = kinds[i];
        if ((k & unwanted) && !(k & kKindMarked) && (kinds[i - 1] & surrounded)
            && (kinds[i + 1] & surrounded))
            text[i] = u' ';
    }
}

void TTextTagHandler::ResetPartsOfTextForNewText()
{
    // Called before each new text: no pair is left open and its first chunk starts on a line.
    fOpenPair = -1;
    fChunkStartsLine = true;
}

bool TTextTagHandler::HandleOnlyPartsOfText(char16_t* text, uint16_t* kinds, qsizetype n)
{
    const QStringView all(text, n);
    struct Stretch {
        qsizetype from, to;
    };
    std::vector<Stretch> cuts, keeps;
    bool anyCutPair = false, anyPairInUse = false;
    int carried = fOpenPair;
    fOpenPair = -1;
    // Fourteen pairs are tried; a pair counts only when both entries are in use with a positive
    // skipLength. Start type 2 makes a cut pair and any other type a keep pair, while types 2 and
    // 3 both set anyCutPair.
    for (int p = 0; p < 14; ++p) {
        const TSelectEntry& s = ftext_select_within_contextsW[size_t(2 * p)];
        const TSelectEntry& e = ftext_select_within_contextsW[size_t(2 * p + 1)];
        if (!(s.inUse() && e.inUse() && s.skipLength > 0 && e.skipLength > 0))
            continue;
        anyPairInUse = true;
        const bool cut = s.type == 2;
        anyCutPair |= s.type == 2 || s.type == 3;
        auto& list = cut ? cuts : keeps;
        qsizetype from = 0;
        // Only this pair's carried stretch is continued, from index 0 to its end entry, or through
        // the whole chunk when the end is still missing.
        if (carried == p) {
            // A stretch left open by the previous chunk runs to its end entry.
            const qsizetype endHit = FindSelectEntry(all, kinds, 0, e);
            if (endHit < 0) {
                list.push_back({ 0, n });
                fOpenPair = p;
                continue;
            }
            list.push_back({ 0, endHit });
            from = endHit;
        }
        while (from < n) {
            const qsizetype startHit = FindSelectEntry(all, kinds, from, s);
            if (startHit < 0)
                break;
            // The end entry is searched from startHit + skipLength, and the stretch stops before
            // it: start 10, skipLength 4, end 30 gives [10, 30) and a next search from 30. An end
            // never found leaves the stretch open to the chunk's end; fOpenPair holds one pair,
            // the last one left open.
            const qsizetype endHit = FindSelectEntry(all, kinds, startHit + s.skipLength, e);
            if (endHit < 0) {
                list.push_back({ startHit, n });
                fOpenPair = p;
                break;
            }
            if (endHit > startHit)
                list.push_back({ startHit, endHit });
            from = std::max(endHit, startHit + 1);
        }
    }
    // Index 0 is a line start only at the start of the text or after a chunk that ended a line;
    // a chunk that begins inside a long line keeps its first characters.
    const bool startsLine = fChunkStartsLine;
    // Remembered for the next chunk; an empty chunk passes the state on unchanged.
    fChunkStartsLine = n > 0 ? (text[n - 1] == u'\n' || text[n - 1] == u'\r') : startsLine;
    // Line-start cuts: a positive value cuts that many characters, -1 cuts up to the first letter,
    // and any other negative value cuts up to the first TAB, each within 100 characters and the
    // line. Example: 5 cuts "12345" of "12345 text"; -1 cuts "3) " of "3) Word".
    if (CutStartOfTextLine != 0) {
        for (qsizetype i = 0; i < n; ++i) {
            if (!(i == 0 ? startsLine : (text[i - 1] == u'\n' || text[i - 1] == u'\r')))
                continue;
            if (text[i] == u'\n' || text[i] == u'\r')
                continue;
            qsizetype e = i;
            const qsizetype stop = std::min(n, i + 100);
            if (CutStartOfTextLine > 0)
                e = std::min(stop, i + CutStartOfTextLine);
            else {
                while (e < stop && text[e] != u'\n' && text[e] != u'\r'
                    && !(CutStartOfTextLine == -1 ? (kinds[e] & kv::C1_ALPHA) : text[e] == u'\t'))
                    ++e;
                if (e >= stop || text[e] == u'\n' || text[e] == u'\r')
                    continue; // no letter or TAB within reach
            }
            for (qsizetype k = i; k < e; ++k)
                if (text[k] == u'\n' || text[k] == u'\r') {
                    e = k;
                    break;
                }
            if (e > i)
                cuts.push_back({ i, e });
        }
    }
    bool blanked = false;
    // Without a pair in use there is nothing to select by: the text stays whole (only the
    // line starts are cut), rather than every text being blanked.
    if (anyPairInUse && !anyCutPair && cuts.empty() && keeps.empty() && carried < 0) {
        // With pairs in use, all of keep type, and no stretch found or carried, nothing of the
        // chunk is wanted, so all of it is blanked.
        BlankRange(text, kinds, 0, n);
        return true;
    }
    for (const auto& c : cuts) {
        BlankRange(text, kinds, c.from, c.to);
        blanked = true;
    }
    // Kept stretches are sorted and merged, and every gap is blanked: [5, 10) and [8, 20) in 30
    // characters blank 0 to 4 and 20 to 29.
    if (!keeps.empty()) {
        std::sort(
            keeps.begin(), keeps.end(), [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
        qsizetype pos = 0;
        for (const auto& k : keeps) {
            if (k.from > pos) {
                BlankRange(text, kinds, pos, k.from);
                blanked = true;
            }
            pos = std::max(pos, k.to);
        }
        if (pos < n) {
            BlankRange(text, kinds, pos, n);
            blanked = true;
        }
    }
    // Counts add up over chunks; nothing in this method resets them.
    fparts_of_text_counts.cut_count += int32_t(cuts.size());
    fparts_of_text_counts.keep_count += int32_t(keeps.size());
    return blanked;
}

TTextTagHandler::TagDisplay TTextTagHandler::TagToDisplay(int i, bool replace_tag_with_Description) const
{
    TagDisplay d;
    // An index outside the list gives a default TagDisplay. A description wins when asked for and
    // present, wrapped in angle brackets; a tag containing a space shows its second non-empty
    // word, so "a b c" gives "b".
    if (i < 0 || i >= Count())
        return d;
    const TStoredTagRec& r = items[size_t(i)].data;
    d.foreground = r.foreground_colour;
    d.background = r.background_colour;
    if (replace_tag_with_Description && !r.description.isEmpty())
        d.text = '<' + r.description + '>';
    else if (!r.tag.contains(' '))
        d.text = r.tag;
    else
        d.text = r.tag.section(' ', 1, 1, QString::SectionSkipEmpty);
    return d;
}

std::vector<TStoredTagRec> TTextTagHandler::TagfileTagsAsStoredArray() const
{
    // Only prepared keep tags appear, so dropped entries (empty, or beginning with a wildcard) are
    // missing, and the order follows the prepared array.
    std::vector<TStoredTagRec> out;
    for (const auto& t : ArrayOfTagfileTags)
        out.push_back(t.FromSwapFile);
    return out;
}

QString TTextTagHandler::Above32PointerToWide(const char16_t* p, qsizetype length)
{
    // Control characters below 32 are dropped; the two unwanted marks are checked first and come
    // back as '<' and '>', whatever their values.
    QString s;
    s.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = p[i];
        if (c == kUnwantedCloseMark)
            s += '>';
        else if (c == kUnwantedOpenMark)
            s += '<';
        else if (c >= 32)
            s += QChar(c);
    }
    return s;
}

void TTextTagHandler::ClearArrayOfTagsPresent()
{
    // Zeroes the eight marker counts when a count array is attached.
    if (ArrayOfTextMarkersFoundPtr)
        std::fill(ArrayOfTextMarkersFoundPtr, ArrayOfTextMarkersFoundPtr + 8, 0);
}

void TTextTagHandler::ConvertToTag_on_in_sw_symbols()
{
    // Kept tags are found by the marks MarkUnwantedTags writes: the keep sets become the two
    // marks, each compare string's first character and a final '>' are swapped for them, and each
    // tag now ends at the close mark. PrepareKeepTags undoes this, so LoadChangedTagLists runs it
    // after preparing.
    ftag_starter_chars[keep] = QString(QChar(kUnwantedOpenMark));
    ftag_ender_chars[keep] = QString(QChar(kUnwantedCloseMark));
    for (auto& t : ArrayOfTagfileTags) {
        if (!t.compare_stringW.isEmpty())
            t.compare_stringW[0] = QChar(kUnwantedOpenMark);
        if (t.compare_stringW.endsWith('>'))
            t.compare_stringW.back() = QChar(kUnwantedCloseMark);
        t.switch_off_wchar = kUnwantedCloseMark;
    }
}
