#include "zudoverance_display.h"

#include "list_kinds.h"
#include "kv_string_forms.h"
#include "zudoverance_holder.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Tag numbers the hide bits speak for: 0 and 1024 (tags of the text), then
// four pairs of mark-up kinds, bits 1..4.
constexpr int32_t kOwnTagNumber = 1024;

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// Moves every segment from `index` on that starts at or after `at` by delta.
void shiftAfter(TShownLine& s, size_t index, int32_t at, int32_t delta)
{
    for (size_t i = index; i < s.segments.size(); ++i)
        if (s.segments[i].start >= at)
            s.segments[i].start += delta;
    if (s.midpoint >= at)
        s.midpoint += delta;
}

// Sentence only: keeps the sentence around the shown midpoint.
void keepSentence(const T_WholeLinewiseHolder& h, TShownLine& s)
{
    QString& t = s.text;
    std::vector<bool> protectedChar(size_t(t.size()), false);
    for (const TPaintSegment& g : s.segments)
        if (g.kind == psTag && !g.hidden)
            for (int32_t i = g.start; i < g.start + g.tag_run && i < t.size(); ++i)
                if (i >= 0)
                    protectedChar[size_t(i)] = true;
    const QString custom
        = kv::Utf16FieldToString(h.ftextsettings.sentenceEndString, 100);
    const bool useCustom = h.ftextsettings.standardSentenceEnds == 0 && !custom.isEmpty();
    const int32_t mid = std::clamp<int32_t>(s.midpoint, 0, int32_t(t.size()));
    bool left = false, right = false;
    if (useCustom) {
        const qsizetype l = mid > 0 ? t.lastIndexOf(custom, mid - 1) : -1;
        if (l >= 0) {
            for (qsizetype i = 0; i <= l; ++i)
                t[i] = QLatin1Char(' ');
            s.sentence_start = int32_t(l + 2);
            left = true;
        }
        const qsizetype r = t.indexOf(custom, mid);
        if (r >= 0) {
            t.truncate(std::min<qsizetype>(t.size(), r + custom.size() + 1));
            right = true;
        }
    } else {
        // The first letter (or protected character) at or after each index (t.size() when none),
        // found in one pass: asking each end afresh would take time growing with the square of
        // the line's length in a line of many ends without letters.
        const qsizetype n = t.size();
        std::vector<qsizetype> nextLetter(size_t(n) + 1, n);
        for (qsizetype j = n - 1; j >= 0; --j)
            nextLetter[size_t(j)] = protectedChar[size_t(j)] || t.at(j).isLetter() ? j : nextLetter[size_t(j) + 1];
        // An end counts when the next letter (or protected character) after it is not lower case;
        // answers the index of that character, or -1. (Blanking the sentence before the midpoint
        // changes nothing at or after it, where the ends after the midpoint look.)
        const auto counts = [&](qsizetype at) -> qsizetype {
            if (at + 1 < t.size() && t.at(at + 1).isDigit())
                return -1;
            const qsizetype j = nextLetter[size_t(std::min(at + 1, n))];
            if (j >= t.size())
                return t.size(); // nothing follows: the end of the line
            return t.at(j).isLower() ? -1 : j;
        };
        const auto isEnd = [&](qsizetype i) {
            const QChar c = t.at(i);
            return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
        };
        for (qsizetype i = mid - 1; i >= 0; --i)
            if (isEnd(i) && !protectedChar[size_t(i)] && counts(i) >= 0) {
                for (qsizetype k = 0; k <= i; ++k)
                    t[k] = QLatin1Char(' ');
                s.sentence_start = int32_t(i + 2);
                left = true;
                break;
            }
        for (qsizetype i = mid; i < t.size(); ++i)
            if (isEnd(i) && !protectedChar[size_t(i)]) {
                const qsizetype next = counts(i);
                if (next < 0)
                    continue;
                t.truncate(next);
                right = true;
                break;
            }
    }
    s.found_both_ends_of_sentence = left && right;
}

// Between tags: only the stretch from the last opening string before the hit to
// the closing string after it stays readable.
void keepBetweenTags(const QString& on, const QString& off, TShownLine& s)
{
    if (on.isEmpty() || off.isEmpty() || s.midpoint <= 1)
        return;
    QString& t = s.text;
    const qsizetype a = t.lastIndexOf(on, s.midpoint - 1);
    if (a < 1)
        return;
    const qsizetype b = t.indexOf(off, a);
    if (b < 0)
        return;
    const QChar ellipsis(0x2026);
    for (qsizetype i = 0; i < t.size(); ++i)
        if ((i < a || i >= b + off.size()) && t[i].unicode() > 0x20)
            t[i] = ellipsis;
}

} // namespace

bool TagIsHidden(int32_t tagNumber, uint8_t hideOptions, uint8_t displayOptions)
{
    int bit = -1;
    if (tagNumber == 0 || tagNumber == kOwnTagNumber)
        bit = 0;
    else if (tagNumber >= 2062 && tagNumber <= 2069)
        bit = 1 + (tagNumber - 2062) / 2;
    return bit >= 0 ? (hideOptions >> bit) & 1 : (displayOptions & kShowHideOtherTags) != 0;
}

TShownLine LineForDisplay(const T_WholeLinewiseHolder& h, TZudoveranceEntry& line, int width)
{
    const TZudoveranceList& list = *h.fZudoveranceList;
    const TConcSettingsRec32& set = h.fSettings;
    const auto& b = line.fData.base;
    if (width <= 0)
        width = std::max(1, int(uint16_t(set.lineWidth)));
    TShownLine s;
    s.midpoint = std::clamp<int32_t>(b.midpoint, 0, int32_t(line.fData.conc_line.size()));
    // No line is wider than 16 bits of characters: a stored hit (or widest hit) said to be longer
    // is damaged, and is not made into a blank stretch of that size.
    constexpr int32_t kWidestHit = 65535;
    int32_t hitLength = std::clamp<int32_t>(b.hit_characters, 0, kWidestHit);
    // 1. Cleaned characters.
    QString& t = s.text;
    t = line.fData.conc_line;
    for (QChar& c : t) {
        if (c.unicode() == 1)
            c = QLatin1Char(' ');
        else if (c.unicode() == 0x19)
            c = QLatin1Char('<');
        else if (c.unicode() == 0x18)
            c = QLatin1Char('>');
    }
    // 2. Nothing beyond the width after the midpoint.
    if (t.size() - s.midpoint > width)
        t.truncate(s.midpoint + width);
    // 3. Quiz: every hit a blank stretch as wide as the widest hit.
    int32_t quizShift = 0;
    const bool quiz = set.quizMode != 0;
    if (quiz) {
        const int32_t fattest = std::clamp<int32_t>(list.fFattest_hit, hitLength, kWidestHit);
        const int32_t end = std::min<int32_t>(int32_t(t.size()), s.midpoint + hitLength);
        t.replace(s.midpoint, end - s.midpoint, QString(fattest, QLatin1Char(' ')));
        quizShift = fattest - (end - s.midpoint);
        hitLength = fattest;
    }
    s.hit_length = hitLength;
    const int32_t hitEndBefore = s.midpoint + std::max<int32_t>(0, b.hit_characters);
    const auto placed = [&](int32_t at) { return at >= hitEndBefore ? at + quizShift : at; };

    // 4. Paint segments. (a) Words at span positions.
    const TZudoveranceHighlightRec& hl = list.HighlightRec;
    const auto& highlightSet = line.Highlight().Highlight_span_pos_set;
    const int32_t hideLimit = set.farthestTagDistance;
    int32_t wordAt49 = -1, searchWordStart = s.midpoint;
    for (int p = 0; p < kv::kSpanPositions; ++p) {
        const TSortInfoRec si = line.SortInfoAtSpan(p);
        const int32_t len = si.coll_length;
        if (len <= 0 && p != kv::kSpanCentre)
            continue;
        const int32_t start = placed(s.midpoint + si.start_position);
        if (p == 49)
            wordAt49 = start;
        TPaintSegment g;
        g.start = start;
        g.length = std::max(0, len);
        g.span_position = p;
        g.barrier = si.barrier;
        g.tag_number = si.Tag_number_1Based;
        if (hl.active) {
            const bool inSet = std::find(highlightSet.begin(), highlightSet.end(), p) != highlightSet.end();
            if (inSet) {
                g.kind = psCollocate;
                s.segments.push_back(g);
            } else if (p == kv::kSpanCentre && highlightSet.empty()) {
                g.kind = psSearchWord;
                s.segments.push_back(g);
            }
        } else if (p == kv::kSpanCentre) {
            g.kind = psSearchWord;
            g.start = s.midpoint;
            g.length = hitLength;
            if (!quiz) {
                const QString word = t.mid(g.start, g.length);
                if (word.startsWith(QLatin1Char('<'))) {
                    const qsizetype close = word.indexOf(QLatin1Char('>'));
                    if (close > 0) {
                        g.start += int32_t(close + 1);
                        g.length -= int32_t(close + 1);
                    }
                }
                if (!b.sw_contains_a_tag) {
                    const qsizetype open = t.mid(g.start, g.length).indexOf(QLatin1Char('<'));
                    if (open >= 0)
                        g.length = int32_t(open);
                }
            }
            searchWordStart = g.start;
            s.segments.push_back(g);
        }
        if (len > 0) {
            for (int level = 0; level < std::min<int>(3, list.sortState.levels); ++level) {
                const int kind = list.sortState.kinds[level] & 0x7F;
                if (kind <= 10 && SortSpanFromSort(kind) == p) {
                    g.kind = TPaintSegmentKind(psSortLevel1 + level);
                    g.start = start;
                    g.length = len;
                    s.segments.push_back(g);
                    break;
                }
            }
        }
    }
    // (b) Context words found in the line.
    for (size_t i = 0; i < line.fData.ContextWords().size(); ++i) {
        const TSortInfoRec si = line.fData.ContextWords()[i];
        if (si.coll_length <= 0)
            continue;
        TPaintSegment g;
        g.start = placed(s.midpoint + si.start_position);
        g.length = si.coll_length;
        g.kind = psContextWord;
        g.barrier = si.barrier;
        s.segments.push_back(g);
    }
    // (c) Tags, up to the last one that starts within the shown text.
    const auto& tags = line.fData.TagPositions().items;
    int ownTag = -1;
    for (size_t i = 0; i < tags.size(); ++i) {
        const TTagPositionRec tp = tags[i];
        if (tp.tagnumber_1Based == kOwnTagNumber && tp.tag_position > wordAt49
            && tp.tag_position + tp.used_length <= searchWordStart)
            ownTag = int(i);
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        const TTagPositionRec tp = tags[i];
        const int32_t at = placed(tp.tag_position);
        if (at >= t.size())
            break;
        if (tp.used_length <= 0 || tp.tag_position == 0 || std::abs(tp.tag_position - int32_t(b.midpoint)) > hideLimit)
            continue;
        TPaintSegment g;
        g.kind = psTag;
        g.start = at;
        g.length = tp.used_length;
        g.tag_run = tp.used_length;
        g.tag_index = int32_t(i);
        g.tag_number = tp.tagnumber_1Based;
        g.own_tag = int(i) == ownTag;
        g.hidden = TagIsHidden(tp.tagnumber_1Based, set.hideOptions, set.displayOptions);
        s.segments.push_back(g);
    }
    // (d) In order of position; a tag before the word it opens; no overlaps.
    std::stable_sort(s.segments.begin(), s.segments.end(), [](const TPaintSegment& a, const TPaintSegment& b) {
        return a.start != b.start ? a.start < b.start : a.kind < b.kind;
    });
    std::vector<TPaintSegment> resolved;
    for (TPaintSegment g : s.segments) {
        if (!resolved.empty()) {
            const TPaintSegment& last = resolved.back();
            const int32_t end = last.start + last.length;
            if (g.start == last.start && g.length == last.length && g.kind != psTag && last.kind != psTag)
                continue; // the same word marked twice: the first kind stands
            if (g.start < end && g.kind != psTag && last.kind != psTag) {
                g.length -= end - g.start;
                g.start = end;
                if (g.length <= 0)
                    continue;
            }
        }
        resolved.push_back(g);
    }
    s.segments = std::move(resolved);

    // 5. Tags hidden or shown as their descriptions; word lengths.
    for (size_t i = 0; i < s.segments.size(); ++i) {
        TPaintSegment& g = s.segments[i];
        if (g.start < 0 || g.start >= t.size())
            continue;
        if (g.kind == psTag) {
            const int32_t run = std::min<int32_t>(g.tag_run, int32_t(t.size()) - g.start);
            if (g.hidden) {
                t.remove(g.start, run);
                g.length = 0;
                shiftAfter(s, i + 1, g.start + 1, -run);
                if (s.midpoint > g.start && s.midpoint < g.start + run)
                    s.midpoint = g.start;
                continue;
            }
            const int32_t n = g.tag_number - 1;
            if (g.tag_number >= 1 && size_t(n) < h.fArrayOfSavedTags.size()) {
                const QString& description = h.fArrayOfSavedTags[size_t(n)].tag.description;
                const QString shown = QLatin1Char('<') + description + QLatin1Char('>');
                if (!description.isEmpty() && shown.size() < run) {
                    t.replace(g.start, run, shown);
                    const int32_t removed = run - int32_t(shown.size());
                    g.length = g.tag_run = int32_t(shown.size());
                    shiftAfter(s, i + 1, g.start + 1, -removed);
                }
            }
            continue;
        }
        if (g.kind == psSearchWord)
            continue; // the hit keeps its own length
        int32_t k = g.start;
        while (k < t.size() && isWordChar(t[k]))
            ++k;
        if (k > g.start)
            g.length = k - g.start;
    }
    // 6, 7. Sentence only; between tags.
    if (set.displayOptions & kShowSentenceOnly) {
        keepSentence(h, s);
        line.found_both_ends_of_sentence = s.found_both_ends_of_sentence;
    }
    if (set.displayOptions & kShowBetweenTags)
        keepBetweenTags(list.tag_string_only_on, list.tag_string_only_off, s);
    // 8. No trailing controls or blanks; one blank at the end.
    while (!t.isEmpty() && t.back().unicode() < 33)
        t.chop(1);
    t += QLatin1Char(' ');

    // Centred on the middle of the hit.
    const int32_t middle = s.midpoint + hitLength / 2;
    const int32_t half = width / 2;
    int32_t shift = 0;
    if (middle >= half) {
        shift = -(middle - half);
        t.remove(0, middle - half);
    } else {
        shift = half - middle;
        t.prepend(QString(half - middle, QLatin1Char(' ')));
    }
    if (t.size() > width)
        t.truncate(width);
    s.midpoint += shift;
    if (s.sentence_start > 0)
        s.sentence_start = std::max(1, s.sentence_start + shift);
    std::vector<TPaintSegment> shown;
    for (TPaintSegment g : s.segments) {
        g.start += shift;
        if (g.start < 0) {
            g.length += g.start;
            g.start = 0;
        }
        g.length = std::min<int32_t>(g.length, int32_t(t.size()) - g.start);
        if (g.length > 0 || (g.kind == psTag && !g.hidden && g.start < t.size()))
            shown.push_back(g);
    }
    s.segments = std::move(shown);
    return s;
}

bool LinewiseDataReRead(T_WholeLinewiseHolder& h, int32_t row)
{
    TZudoveranceEntry* line = h.fZudoveranceList->Entry(row);
    if (!line || line->fData.conc_line.size() >= 5000)
        return false;
    TLinewiseFilenameEntry* text = h.fTextFilesWithSearchWord->EntryOfLineNumber(line->fData.base.filename_num_original);
    if (!text)
        return false;
    if (text->data.filestatus == 2 || !QFileInfo(text->data.full_filename).isFile()) {
        text->data.filestatus = 2;
        return false;
    }
    const int32_t sw = line->fData.base.sw_number;
    if (sw < 0 || sw >= h.fSWs.Count())
        return false;
    // The list is busy (re-reading) until the line is cut again.
    struct Busy {
        TZudoveranceList* list;
        explicit Busy(TZudoveranceList* l) : list(l) { list->SetListBusy(true, 5); }
        ~Busy() { list->SetListBusy(false); }
    } busyList(h.fZudoveranceList);
    text->data.filestatus = 1;
    const int width = int(std::min<qsizetype>(65535, line->fData.conc_line.size() + 2000));
    // Only the line's own bytes are read: half a width before the hit and
    // half a width and the hit after it, at up to 4 bytes a character.
    const auto& stored = line->fData.base;
    const int64_t hitByte = int64_t(stored.byte_position);
    const int64_t reach = 4 * int64_t(width / 2 + std::max<int32_t>(stored.hit_characters, 1) + 2);
    const int64_t from = std::max<int64_t>(0, hitByte - 4 * int64_t(width / 2));
    // The text alone, at the wider width, with nothing that could drop the hit
    // again, and only the hit at the line's byte position kept.
    T_WholeLinewiseHolder once(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkZudoverance), h.TextTagHandler);
    once.SetLCID(h.LCID());
    once.ftextsettings = h.ftextsettings;
    once.fSettings = h.fSettings;
    once.fSettings.lineWidth = uint16_t(width);
    once.fSettings.hitsWantedPerSw = INT32_MAX;
    once.fSettings.contextWordsOn = once.fSettings.exclusionWordsOn = 0;
    once.fSettings.allowedGap = -1;
    once.MakeOptions.randomising = false;
    once.MakeOptions.usePlugin = false;
    once.MakeOptions.afterMaking = false;
    once.MakeOptions.readFromByte = from;
    once.MakeOptions.readBytes = int32_t(std::min<int64_t>(INT32_MAX / 2, hitByte - from + reach));
    TChosenFileDetailsFullRec d = text->DataAsChosenFileRec();
    d.base.jumps = { int32_t(stored.byte_position) };
    const bool busy = kv::Global_Busy_Dont_Show_Data;
    kv::Global_Busy_Dont_Show_Data = true;
    const bool made = once.MakeZudoverance({ d }, h.fSWs[sw].typed);
    kv::Global_Busy_Dont_Show_Data = busy;
    if (!made)
        return false;
    for (int32_t i = 0; i < once.fZudoveranceList->Count(); ++i) {
        TLinewiseEntryRec& wider = once.fZudoveranceList->Entry(i)->fData;
        if (wider.base.byte_position != stored.byte_position)
            continue;
        // What the window cannot know (where the hit stands in the whole
        // text, its units, its text and search word) stays as stored.
        auto& b = wider.base;
        b.sw_number = sw;
        b.filename_num_original = stored.filename_num_original;
        b.merge_num = stored.merge_num;
        b.word_num = stored.word_num;
        b.extras = stored.extras;
        b.percent_of_file = stored.percent_of_file;
        b.has_percent = stored.has_percent;
        b.spare_percent_of_file = stored.spare_percent_of_file;
        b.byte_size_of_file = stored.byte_size_of_file;
        b.textfile_date = stored.textfile_date;
        b.zudoverance_line_mean_word_rank = stored.zudoverance_line_mean_word_rank;
        // A window from the text's start whose line has fewer than half a
        // width before the hit was cut short there.
        auto& edge = h.fZudoveranceList->fAtFileEdge;
        edge.atStart = from == 0 && b.midpoint < width / 2;
        edge.atEnd = from + int64_t(once.MakeOptions.readBytes) >= QFileInfo(text->data.full_filename).size();
        line->fData = std::move(wider);
        return true;
    }
    return false;
}
