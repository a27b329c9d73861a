#include "zudoverance_maker.h"

#include "batch_procs.h"
#include "char_types.h"
#include "chosenfilesbaseU_new.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "kv_processors.h"
#include "kvane_minimal_progress.h"
#include "Kvane_strings.h"
#include "Kvdef.h"
#include "kvhub7.h"
#include "Logging_utilities.h"
#include "My_kpsmall.h"
#include "My_types_mini.h"
#include "zudoverance_holder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// The plug-in

TZudoverancePlugin::TZudoverancePlugin(const QString& path)
    : library_(path, "HandleZudoveranceLine", QStringLiteral("The zudoverance plug-in"))
    , fn_(reinterpret_cast<THandleZudoveranceLineFn>(library_.Function()))
{
}

TZudoverancePlugin::~TZudoverancePlugin() = default;

bool TZudoverancePlugin::Keeps(const QString& line, int midpoint, int hitLength, uint32_t bytePosition,
    uint32_t lcid, const QString& fileName) const
{
    if (!fn_)
        return true;
    return fn_(reinterpret_cast<const char16_t*>(line.utf16()), uint32_t(uint16_t(midpoint)),
               uint32_t(uint16_t(hitLength)), bytePosition, lcid, 65535,
               reinterpret_cast<const char16_t*>(fileName.utf16()))
        != 0;
}

// ---------------------------------------------------------------------------
// Cutting and cleaning

TCutLine CutLine(const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit, qsizetype hitLen, int width,
    bool hideUnnumberedTags)
{
    TCutLine cut;
    CutLineInto(cut, text, kinds, n, hit, hitLen, width, hideUnnumberedTags);
    cut.line = cut.Text().toString();
    return cut;
}

void CutLineInto(TCutLine& cut, const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit,
    qsizetype hitLen, int width, bool hideUnnumberedTags)
{
    width = std::max(width, 1);
    const qsizetype from = std::max<qsizetype>(0, hit - width / 2);
    const qsizetype to = std::min<qsizetype>(n, from + width);
    // At most to - from + 2 units; the line itself is made at its own size.
    const size_t most = size_t(std::max<qsizetype>(0, to - from) + 2);
    if (cut.scratch.size() < most)
        cut.scratch.resize(most);
    if (cut.kinds.size() < most)
        cut.kinds.resize(most);
    char16_t* out = cut.scratch.data();
    uint16_t* kout = cut.kinds.data();
    qsizetype w = 0;
    cut.midpoint = -1;
    cut.hitLength = 0;
    // Tags without a number are hidden, except in the hit and in the run of
    // them directly before it, which stay visible.
    qsizetype keptTagsFrom = hit;
    if (hideUnnumberedTags)
        while (keptTagsFrom > from && kinds[keptTagsFrom - 1] == kUnnumberedTagKind)
            --keptTagsFrom;
    cut.leftEdgeInWord = from > 0 && IsWordKind(kinds[from - 1]) && IsWordKind(kinds[from]);
    cut.rightEdgeInWord = to < n && to > from && IsWordKind(kinds[to - 1]) && IsWordKind(kinds[to]);
    const qsizetype hitEnd = hit + hitLen;
    for (qsizetype i = from; i < to; ++i) {
        // A run of characters that stay as they are (above a blank, or a
        // blank after one that is not; no tag to hide) is copied whole; it
        // stops at the hit, whose place is noted.
        if (i != hit) {
            const qsizetype stop = i < hit ? std::min(to, hit) : to;
            qsizetype j = i;
            char16_t before = w > 0 ? out[w - 1] : u' ';
            for (; j < stop; ++j) {
                const char16_t c = text[j];
                if ((c <= 0x20 && (c != u' ' || before == u' '))
                    || (hideUnnumberedTags && kinds[j] == kUnnumberedTagKind))
                    break;
                before = c;
            }
            if (j > i) {
                std::memcpy(out + w, text + i, size_t(j - i) * sizeof(char16_t));
                std::memcpy(kout + w, kinds + i, size_t(j - i) * sizeof(uint16_t));
                w += j - i;
                cut.hitLength += int(std::max<qsizetype>(0, std::min(j, hitEnd) - std::max(i, hit)));
                i = j - 1;
                continue;
            }
        }
        if (i == hit)
            cut.midpoint = int(w);
        const char16_t c = text[i];
        uint16_t k = kinds[i];
        if (c == 0) {
            cut.rightEdgeInWord = false;
            break;
        }
        if (c == 1)
            continue;
        if (hideUnnumberedTags && k == kUnnumberedTagKind) {
            if (i < keptTagsFrom || i >= hit + hitLen)
                continue;
            k = kVisibleTagKind;
        }
        char16_t o = c;
        if (c == 0x19)
            o = u'<';
        else if (c == 0x18)
            o = u'>';
        else if (c <= 0x20) {
            if (!(k > 0x8800 || w == 0 || out[w - 1] != u' '))
                continue;
            o = u' ';
        }
        out[w] = o;
        kout[w] = k;
        ++w;
        if (i >= hit && i < hitEnd)
            ++cut.hitLength;
    }
    if (cut.midpoint < 0)
        cut.midpoint = int(w);
    out[w] = out[w + 1] = u' ';
    kout[w] = kout[w + 1] = kv::C1_BLANK | kv::C1_SPACE;
    cut.length = w + 2;
    cut.kinds.resize(size_t(w + 2));
}

namespace {

// The barrier a run of separators makes: 1 punctuation, 2..5 the markers of
// kinds 15, 17, 19, 21 (sentence, paragraph, heading, section ends).
uint8_t BarrierOf(uint16_t k)
{
    if ((k & 0xF800) == 0x8800) {
        const int code = k & 0x7FF;
        if (code >= 15 && code <= 21 && (code & 1))
            return uint8_t(2 + (code - 15) / 2);
        return 0;
    }
    if (!(k & 0x800) && (k & kv::C1_PUNCT))
        return 1;
    return 0;
}

// The 1-based number of the kept tag a character belongs to (kind 0x801 + n
// for kept tag n, so up to 0x7FF), 0 for no tag or a tag without number.
int16_t TagNumberOf(uint16_t k)
{
    if ((k & 0xF800) == 0x0800)
        return int16_t(k & 0x7FF);
    return 0;
}

// A word position keeps its tag in one byte.
uint8_t TagByteOf(uint16_t k)
{
    return uint8_t(std::min<int>(255, TagNumberOf(k)));
}

} // namespace

void FillLinePositions(const TCutLine& cut, int leftLimit, int rightLimit, TSortInfoRec pos[102])
{
    const int m = cut.midpoint;
    const int len = int(cut.kinds.size());
    const auto isWord = [&](int i) { return IsWordKind(cut.kinds[size_t(i)]); };
    // The stretch of whole words: a piece of a word at a cut edge is left out.
    int lo = 0, hi = len;
    if (cut.leftEdgeInWord) {
        while (lo < len && isWord(lo))
            ++lo;
        if (lo > m)
            lo = 0; // the hit's own word: never taken away
    }
    if (cut.rightEdgeInWord) {
        hi = std::max(0, len - 2); // the two blanks that end every line
        while (hi > 0 && isWord(hi - 1))
            --hi;
        if (hi < m + std::max(cut.hitLength, 1))
            hi = len;
    }
    const auto word = [&](int i) { return i >= lo && i < hi && isWord(i); };
    const auto tagChar = [&](int i) {
        if (i < lo || i >= hi)
            return false;
        const uint16_t k = cut.kinds[size_t(i)];
        return (k & 0xF800) == 0x0800 || k == kVisibleTagKind;
    };
    // The end of the word whose characters run on at i. Tag characters inside
    // a word belong to it; a second, different tag inside it ends it before
    // that tag (the word keeps the part with the tag met first).
    const auto wordEnd = [&](int i) {
        int first = 0;
        for (;;) {
            while (word(i))
                ++i;
            int j = i;
            bool other = false;
            for (; tagChar(j); ++j)
                if (const int t = TagNumberOf(cut.kinds[size_t(j)])) {
                    other |= first != 0 && t != first;
                    if (!first)
                        first = t;
                }
            if (j == i || other || !word(j))
                return i;
            i = j;
        }
    };
    // The same leftwards: the first character of the word that holds the word
    // character at i; the tag met first (nearest i) is the one the word keeps.
    const auto wordStart = [&](int i) {
        int first = 0;
        for (;;) {
            while (word(i - 1))
                --i;
            int j = i - 1;
            bool other = false;
            for (; tagChar(j); --j)
                if (const int t = TagNumberOf(cut.kinds[size_t(j)])) {
                    other |= first != 0 && t != first;
                    if (!first)
                        first = t;
                }
            if (j == i - 1 || other || !word(j))
                return i;
            i = j;
        }
    };
    for (int p = 0; p < kv::kSpanPositions; ++p)
        pos[p] = TSortInfoRec { int16_t(p < 50 ? lo - m : hi - m), 0, 0, 0 };
    leftLimit = std::clamp(leftLimit, 0, 50);
    rightLimit = std::clamp(rightLimit, 50, 101);

    // The centre: the word that holds the hit's first character. A hit that
    // opens with a numbered tag (the search word starts with it) starts at
    // that tag; tags without number that open it are passed over.
    int s50 = m;
    const bool numberedTagFirst = tagChar(m) && TagNumberOf(cut.kinds[size_t(m)]) != 0;
    if (tagChar(m)) {
        if (!numberedTagFirst)
            while (tagChar(s50))
                ++s50;
    } else if (word(s50))
        s50 = wordStart(s50);
    else
        while (word(s50 - 1))
            --s50;
    int e50 = std::min(hi, m + std::max(cut.hitLength, 0));
    if (word(e50 - 1))
        e50 = wordEnd(e50);
    else
        while (word(e50))
            ++e50;
    pos[50].start_position = int16_t(s50 - m);
    pos[50].coll_length = int16_t(e50 > s50 ? e50 - s50 : cut.hitLength);
    if (numberedTagFirst)
        pos[50].Tag_number_1Based = TagByteOf(cut.kinds[size_t(m)]);
    else
        for (int i = s50 - 1; i >= 0 && !word(i); --i)
            if (uint8_t t = TagByteOf(cut.kinds[size_t(i)])) {
                pos[50].Tag_number_1Based = t;
                break;
            }

    // Leftwards: the barrier between word p and p + 1 is kept at p. A word's
    // length runs from its start to its end, tags inside it included, as on
    // the right: its text is read from the line by start and length.
    int i = s50 - 1;
    for (int p = 49; p >= leftLimit; --p) {
        uint8_t barrier = 0, tag = 0;
        while (i >= 0 && !word(i)) {
            barrier = std::max(barrier, BarrierOf(cut.kinds[size_t(i)]));
            if (!tag)
                tag = TagByteOf(cut.kinds[size_t(i)]);
            --i;
        }
        if (i < 0)
            break;
        const int end = i + 1;
        i = wordStart(i);
        pos[p] = TSortInfoRec { int16_t(i - m), int16_t(end - i), barrier, tag };
        --i;
    }
    // Rightwards: the barrier met before word p is kept at p - 1.
    i = e50;
    for (int p = 51; p <= rightLimit; ++p) {
        uint8_t barrier = 0, tag = 0;
        while (i < len && !word(i)) {
            barrier = std::max(barrier, BarrierOf(cut.kinds[size_t(i)]));
            if (!tag)
                tag = TagByteOf(cut.kinds[size_t(i)]);
            ++i;
        }
        if (i >= len)
            break;
        pos[p - 1].barrier = barrier;
        const int start = i;
        i = wordEnd(i);
        pos[p] = TSortInfoRec { int16_t(start - m), int16_t(i - start), 0, tag };
    }
}

namespace {

bool KeepsSectionStarts(const TTextTagHandler* tags)
{
    if (tags)
        for (const TextTagRec& t : tags->ArrayOfTagfileTags)
            if (t.is_section_tag || t.FromSwapFile.isMediaTag)
                return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Chunk units

TChunkUnits CountChunkUnits(const uint16_t* kinds, qsizetype n)
{
    TChunkUnits units;
    bool prevWord = false;
    int64_t words = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint16_t k = kinds[i];
        const bool w = !(k & 0x800) && (k & (kv::C1_ALPHA | kv::C1_DIGIT));
        words += w && !prevWord;
        prevWord = w;
        if ((k & 0xF800) == 0x8800) {
            const int code = k & 0x7FF;
            if (code >= 15 && code <= 21 && (code & 1))
                units.ends.emplace_back((code - 13) / 2, words);
        }
    }
    units.words = words;
    return units;
}

// ---------------------------------------------------------------------------
// The line maker

TLineMaker::TLineMaker(const T_WholeLinewiseHolder& holder, TZudoveranceEngines& engines,
    const kv::TSearchWordItems& context, const kv::TSearchWordItems& exclusion, const kv::TSearchWordItems& tagContext)
    : H(holder)
    , fContextEngine(engines.context.get())
    , fExclusionEngine(engines.exclusion.get())
    , fTagContextEngine(engines.tagContext.get())
    , fContextItems(context)
    , fExclusionItems(exclusion)
    , fTagContextWordItems(tagContext)
{
    width_ = std::max<int>(H.fSettings.lineWidth, 10);
    const TTextsett_rec32& ts = const_cast<T_WholeLinewiseHolder&>(H).TextSettings();
    hideUnnumberedTags_ = ts.markupStartChar != 0 && ts.markupEndChar != 0;
    const auto& s = H.fSettings;
    leftLimit_ = std::min({ 45, 50 - s.collocateSpan.left, 50 - s.contextSpan.left, 50 - H.MakeOptions.exclusionLeft });
    rightLimit_
        = std::max({ 55, 50 + s.collocateSpan.right, 50 + s.contextSpan.right, 50 + H.MakeOptions.exclusionRight });
}

bool TLineMaker::Make(const kv::TSearchFoundRec& hit, int sw, int64_t bytePos, const TChunkView& chunk,
    TLinewiseEntryRec& line, bool withText)
{
    auto& b = line.base;
    b.ExtraLinewiseEntryDatNum = 2;
    b.extras = hit.stats;
    for (int u = 0; u < 5; ++u)
        b.extras.unit_words[u] = 0;
    b.extras.word_in_unit[0] = int32_t(hit.word_index + 1);
    b.byte_position = uint32_t(bytePos);
    b.byte_size_of_file = chunk.fileSize > 0 ? chunk.fileSize : kv::kUnknownFileSize;
    b.word_num = int32_t(hit.word_index + 1);
    b.hit_characters = int32_t(hit.length);

    TCutLine& cut = cut_;
    CutLineInto(cut, chunk.text - chunk.before, chunk.kinds - chunk.before, chunk.before + chunk.n + chunk.after,
        chunk.before + hit.position, hit.length, width_, hideUnnumberedTags_);
    b.midpoint = int16_t(cut.midpoint);
    b.hit_characters = cut.hitLength; // the hit as the cleaned line holds it
    b.conc_line_chars = std::min<int32_t>(int32_t(cut.length), width_);
    TSortInfoRec pos[kv::kSpanPositions];
    FillLinePositions(cut, leftLimit_, rightLimit_, pos);
    for (int p = 45; p <= 55; ++p)
        b.At(p) = pos[p];
    for (int p = 44; p >= 0 && pos[p].coll_length > 0; --p)
        line.other_left_collocs.push_back(pos[p]);
    for (int p = 56; p < kv::kSpanPositions && pos[p].coll_length > 0; ++p)
        line.other_right_collocs.push_back(pos[p]);
    b.sw_contains_a_tag = size_t(sw) < H.sw_tag_flags.size() && H.sw_tag_flags[size_t(sw)];

    if (!PassesContextChecks(cut, line))
        return false;

    // Tag positions: runs of the characters of one tag.
    const int len = int(cut.kinds.size());
    const auto& saved = H.fArrayOfSavedTags;
    for (int i = 0; i < len;) {
        const uint16_t k = cut.kinds[size_t(i)];
        const int16_t t = TagNumberOf(k);
        if (t == 0) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < len && cut.kinds[size_t(j)] == k)
            ++j;
        TTagPositionRec r {};
        r.tag_position = int16_t(i);
        r.used_length = int16_t(j - i);
        r.tagnumber_1Based = t;
        const bool known = size_t(t) <= saved.size();
        r.tag_colours[0] = known ? saved[size_t(t - 1)].tag.foreground_colour : kDefaultTagForeground;
        r.tag_colours[1] = known ? saved[size_t(t - 1)].tag.background_colour : kDefaultTagBackground;
        line.tag_positions_in_line.items.push_back(r);
        // The nearest numbered tag before the hit gives the tag context; an
        // end tag gives no distance. Sorting by tag context starts after the
        // tag's opening bracket (and its slash), so that a start tag and its
        // end tag sort together by the tag's name.
        if (i < cut.midpoint) {
            const QString context = cut.Text().mid(i, j - i).toString();
            line.tag_context = context;
            const bool endTag = known ? saved[size_t(t - 1)].tag.tag_type == off_tag
                                      : context.startsWith(QLatin1String("</"));
            b.tag_context_distance_from_SW = endTag ? 0 : cut.midpoint - j;
            b.tag_number_1_based = t;
            const QChar open = context.isEmpty() ? QChar() : context.front();
            const bool bracketed = !open.isLetterOrNumber() && !open.isSpace() && !open.isNull();
            b.tag_context_sort_Ptrpos
                = uint8_t(bracketed ? (context.size() > 1 && context[1] == QLatin1Char('/') ? 2 : 1) : 0);
        }
        i = j;
    }
    if (chunk.sections && !chunk.sections->empty()) {
        // The last section (or media) tag at or before the hit gives the
        // context; its distance is in bytes of the text.
        const auto after = std::upper_bound(chunk.sections->begin(), chunk.sections->end(), bytePos,
            [](int64_t pos, const TSectionStartHolder& s) { return pos < s.bytePos; });
        if (after != chunk.sections->begin()) {
            const TSectionStartHolder& section = *(after - 1);
            line.tag_context = section.tag;
            b.tag_context_distance_from_SW = int32_t(std::min<int64_t>(bytePos - section.bytePos, INT32_MAX));
        }
    }
    if (fTagContextEngine && !DoTagContextWordFound(line))
        return false;
    if (withText)
        line.conc_line = cut.Text().toString();

    // What the line takes from its search word and text.
    b.sw_number = sw;
    b.textfile_date = chunk.fileDate;
    b.sw_starts = int16_t(b.midpoint + b.At(50).start_position);
    b.sw_finishes = int16_t(b.sw_starts + b.At(50).coll_length);
    SetTagSortNumbers(line);
    if (!line.tag_positions_in_line.items.empty())
        line.tag_positions_in_line.extrainfoToWrite().centre_sw_position = b.At(50).start_position + b.midpoint;
    return true;
}

bool TLineMaker::WindowFinds(const TCutLine& cut, int left, int right,
    const kv::TSearchWordItems& items, kv::TAdditionalSearchAndDoEngine* engine, bool all, int exactPosition,
    TLinewiseEntryRec* record)
{
    TSortInfoRec pos[kv::kSpanPositions];
    FillLinePositions(cut, 50 - left, 50 + right, pos);
    int L = std::clamp(50 - left, 0, 50);
    int R = std::clamp(50 + right, 50, 101);
    if (const uint8_t barrier = H.fSettings.contextBarrier) {
        for (int p = 49; p >= L; --p)
            if (pos[p].barrier >= barrier) {
                L = p + 1;
                break;
            }
        for (int p = 50; p <= R; ++p)
            if (pos[p].barrier >= barrier) {
                R = p;
                break;
            }
    }
    const int m = cut.midpoint;
    const int lineLen = int(cut.length);
    const int from = std::clamp(m + pos[L].start_position, 0, lineLen);
    const int to = std::clamp(m + pos[R].start_position + std::max<int>(pos[R].coll_length, 0), from, lineLen);
    int exactStart = -1;
    if (exactPosition != 0) {
        const int p = 50 + exactPosition;
        if (p < 0 || p > 101 || pos[p].coll_length <= 0)
            return false;
        exactStart = m + pos[p].start_position;
    }
    const char16_t* w = cut.scratch.data() + from;
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("context %1L %2R").arg(50 - L).arg(R - 50));
    const auto logged = [&](bool result) {
        if (global_keeping_log)
            AddToLogFile((result ? QStringLiteral("*** FOUND in ") : QStringLiteral("not found in "))
                + cut.Text().mid(from, to - from).toString());
        return result;
    };
    int found = 0;
    std::vector<std::pair<int, int>> hits; // start in the line, length
    for (int i = 0; i < items.Count(); ++i) {
        std::pair<int, int> got { -1, 0 };
        auto onFound = [&](const kv::TSearchFoundRec& f) {
            const int start = from + int(f.position);
            if (exactStart >= 0 && std::abs(start - exactStart) > 1)
                return true; // not at the wanted place: look further
            got = { start, int(f.length) };
            return false;
        };
        if (items[i].sw.contains(QLatin1Char('<')))
            engine->SearchWindowIgnoringTags(w, to - from, items[i], onFound);
        else
            engine->SearchWindow(w, to - from, items[i], onFound);
        if (got.first >= 0) {
            ++found;
            hits.push_back(got);
            if (!all)
                break;
        } else if (all) {
            return logged(false);
        }
    }
    if (found == 0)
        return logged(false);
    logged(true);
    if (record) {
        for (const auto& [start, length] : hits) {
            int n = 0;
            const auto wordStart = [&](int i) { return i >= 0 && i < int(cut.kinds.size()) && IsWordKind(cut.kinds[size_t(i)]) && (i == 0 || !IsWordKind(cut.kinds[size_t(i - 1)])); };
            if (start > m) {
                for (int i = m + 1; i <= start; ++i)
                    n += wordStart(i);
            } else {
                for (int i = start; i < m; ++i)
                    n += wordStart(i);
            }
            const int p = start > m ? 50 + n : 50 - n;
            if (p >= 0 && p <= 101)
                record->other_context_words.push_back(TSortInfoRec { int16_t(start - m), int16_t(length), 0, 0 });
        }
    }
    return true;
}

bool TLineMaker::DoTagContextWordFound(const TLinewiseEntryRec& line)
{
    const QString& context = line.tag_context.Text();
    bool found = false;
    for (int i = 0; i < fTagContextWordItems.Count() && !found && !context.isEmpty(); ++i)
        fTagContextEngine->SearchWindow(reinterpret_cast<const char16_t*>(context.utf16()), context.size(),
            fTagContextWordItems[i], [&](const kv::TSearchFoundRec&) {
                found = true;
                return false;
            });
    if (global_keeping_log)
        AddToLogFile((found ? QStringLiteral("*** FOUND in ") : QStringLiteral("not found in ")) + context);
    return found;
}

bool TLineMaker::PassesContextChecks(const TCutLine& cut, TLinewiseEntryRec& line)
{
    const auto& s = H.fSettings;
    if (global_keeping_log && (s.contextWordsOn || s.exclusionWordsOn))
        AddToLogFile(QStringLiteral("context %1 %2").arg(fContextItems.AllTypedIn(), fExclusionItems.AllTypedIn()));
    if (s.exclusionWordsOn && fExclusionEngine && fExclusionItems.Count() > 0
        && WindowFinds(cut, H.MakeOptions.exclusionLeft, H.MakeOptions.exclusionRight, fExclusionItems,
            fExclusionEngine, false, 0, nullptr))
        return false;
    if (s.contextWordsOn && fContextEngine && fContextItems.Count() > 0
        && !WindowFinds(cut, s.contextSpan.left, s.contextSpan.right, fContextItems, fContextEngine,
            H.MakeOptions.requireAllContextWords, H.MakeOptions.exactContextPosition, &line))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// The lines of one text

TTextLines::TTextLines(T_WholeLinewiseHolder& holder, bool jumpMode)
    : H(holder)
    , jumpMode_(jumpMode)
{
    firstLineOfText = H.fZudoveranceList->Count();
    lastKeptWordOfSw.assign(size_t(std::max(1, H.fSWs.Count())), -1000);
}

void TTextLines::CarryOver(TZudoveranceEntry& line) const
{
    auto& b = line.fData.base;
    for (int u = 1; u < 5; ++u) {
        if (b.extras.unit_number[u] == 1)
            b.extras.word_in_unit[u] += wordsInOpenUnit_[u]; // the unit began in an earlier chunk
        b.extras.unit_number[u] += unitsEnded_[u];
    }
    b.extras.word_in_unit[0] = int32_t(wordsBeforeChunk_ + b.extras.word_in_unit[0]);
    b.word_num = int32_t(wordsBeforeChunk_ + b.word_num);
    b.filename_num_original = fCurrent_filenum;
}

void TTextLines::Add(std::unique_ptr<TZudoveranceEntry> line, int sw)
{
    TZudoveranceList& list = *H.fZudoveranceList;
    auto& b = line->fData.base;
    if (size_t(sw) < lastKeptWordOfSw.size())
        lastKeptWordOfSw[size_t(sw)] = b.word_num;
    if (list.sws_found_counter.size() <= size_t(sw))
        list.sws_found_counter.resize(size_t(sw) + 1, 0);
    if (++list.sws_found_counter[size_t(sw)] > H.fSettings.hitsWantedPerSw) {
        --list.sws_found_counter[size_t(sw)];
        list.sw_limit_reached = true;
        return;
    }
    ++H.fSWs[sw].found;
    if (jumpMode_) {
        b.extras = {};
        b.word_num = 0;
    }
    if (!line->fData.tag_positions_in_line.items.empty())
        list.fHasTagFileData = true;
    if (H.fSWs.Count() > 1 || H.MakeOptions.oneAtATime >= 0)
        line->SetSetText(H.fSWs[sw].typed);
    list.Add(std::move(line));
    ++lines_added;
}

void TTextLines::EndChunk(const TChunkUnits& units)
{
    int64_t wordsAtUnitStart[5] = {};
    for (const auto& [u, words] : units.ends) {
        unitWords_[u].push_back(wordsInOpenUnit_[u] + int32_t(words - wordsAtUnitStart[u]));
        ++unitsEnded_[u];
        wordsInOpenUnit_[u] = 0;
        wordsAtUnitStart[u] = words;
    }
    for (int u = 1; u < 5; ++u)
        wordsInOpenUnit_[u] += int32_t(units.words - wordsAtUnitStart[u]);
    wordsBeforeChunk_ += units.words;
}

void TTextLines::Finish()
{
    words_in_text = wordsBeforeChunk_;
    TZudoveranceList& list = *H.fZudoveranceList;
    for (int u = 1; u < 5; ++u)
        if (wordsInOpenUnit_[u] > 0)
            unitWords_[u].push_back(wordsInOpenUnit_[u]);
    for (int32_t i = firstLineOfText; i < list.Count(); ++i) {
        auto& b = list.Entry(i)->fData.base;
        for (int u = 1; u < 5; ++u) {
            const int32_t number = b.extras.unit_number[u];
            if (!jumpMode_ && number >= 1 && size_t(number) <= unitWords_[u].size())
                b.extras.unit_words[u] = unitWords_[u][size_t(number - 1)];
        }
        if (!jumpMode_ && words_in_text > 0) {
            b.percent_of_file = float(double(b.word_num) * 100.0 / double(words_in_text));
            b.has_percent = 1;
        }
    }
}

void TTextLines::RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords, int32_t gap)
{
    if (earlierWords.empty())
        return;
    std::vector<int32_t> sorted = earlierWords;
    std::sort(sorted.begin(), sorted.end());
    TZudoveranceList& list = *H.fZudoveranceList;
    bool removed = false;
    for (int32_t i = firstLineOfWord; i < list.Count(); ++i) {
        const int32_t w = list.Entry(i)->fData.base.word_num;
        // An earlier word's line at most the gap before this one (or at it).
        auto it = std::upper_bound(sorted.begin(), sorted.end(), w);
        if (it != sorted.begin() && w - *(it - 1) <= gap) {
            const int sw = list.Entry(i)->fData.base.sw_number;
            if (size_t(sw) < list.sws_found_counter.size())
                --list.sws_found_counter[size_t(sw)];
            --H.fSWs[sw].found;
            list.Extract(i);
            --lines_added;
            removed = true;
        }
    }
    if (removed)
        list.Pack();
}

// ---------------------------------------------------------------------------
// Chunks with the text around them

qsizetype TChunkCopy::MarginFor(int lineWidth)
{
    // A line's width on either side of a hit, and room for a phrase to run on.
    return qsizetype(std::max(lineWidth, 10)) + 4096;
}

void TChunkCopy::Take(TLinewiseBufferProcessor& p, const TChunkCopy* previous, qsizetype margin)
{
    const TChunkView v = p.ChunkView();
    firstByte = p.SourceBytePos(0);
    endByte = p.SourceBytePos(v.n);
    const qsizetype before
        = previous && previous->endByte == firstByte ? std::min(margin, previous->view.n) : 0;
    const size_t units = size_t(before + v.n) + 2;
    // Room for the text after it too, which comes with the next chunk.
    chars.reserve(units + size_t(margin));
    kinds.reserve(units + size_t(margin));
    chars.resize(units);
    kinds.resize(units);
    if (before > 0) {
        std::memcpy(chars.data(), previous->view.text + previous->view.n - before, size_t(before) * sizeof(char16_t));
        std::memcpy(kinds.data(), previous->view.kinds + previous->view.n - before, size_t(before) * sizeof(uint16_t));
    }
    std::memcpy(chars.data() + before, v.text, size_t(v.n + 2) * sizeof(char16_t));
    std::memcpy(kinds.data() + before, v.kinds, size_t(v.n + 2) * sizeof(uint16_t));
    p.SourceByteOffsets(v.n, nullptr, stride);
    if (!stride && v.n > 0) {
        offsets.resize(size_t(v.n));
        p.SourceByteOffsets(v.n, offsets.data(), stride);
    }
    view = v;
    view.text = chars.data() + before;
    view.kinds = kinds.data() + before;
    view.before = before;
    view.after = 0;
}

void TChunkCopy::Extend(const TChunkCopy& next, qsizetype margin)
{
    if (next.firstByte != endByte)
        return;
    const qsizetype after = std::min(margin, next.view.n);
    const size_t at = size_t(view.before + view.n);
    chars.resize(at + size_t(after) + 2);
    kinds.resize(at + size_t(after) + 2);
    std::memcpy(chars.data() + at, next.view.text, size_t(after) * sizeof(char16_t));
    std::memcpy(kinds.data() + at, next.view.kinds, size_t(after) * sizeof(uint16_t));
    chars[at + size_t(after)] = chars[at + size_t(after) + 1] = 0;
    kinds[at + size_t(after)] = kinds[at + size_t(after) + 1] = 0;
    view.text = chars.data() + view.before;
    view.kinds = kinds.data() + view.before;
    view.after = after;
}

// ---------------------------------------------------------------------------
// The processor

TLinewiseBufferProcessor::TLinewiseBufferProcessor(T_WholeLinewiseHolder* holder, const TChosenFileDetailsFullRec& d,
    bool isFirstFile, TZudoveranceEngines& engines, TChunkSink* sink)
    : TBufferProcessor(holder, isFirstFile, false, holder->ListType(), d, holder->TextTagHandler)
    , H(holder)
    , sink_(sink)
    , fSearchAndDoEngine(&engines.engine)
    , fPlugin(engines.plugin.get())
    , fRng(&engines.rng)
    , maker_(*holder, engines, holder->fContextItems, holder->fExclusionItems, holder->fTagContextWordItems)
    , lines_(*holder, !d.base.jumps.empty() || holder->fJumpToMode)
    , held_(engines.heldChunk)
    , next_(engines.nextChunk)
{
    allowed_last_word_gap = H->fSettings.allowedGap;
    for (int32_t j : d.base.jumps)
        jumps_.push_back(size_t(uint32_t(j)));
    std::sort(jumps_.begin(), jumps_.end());
    jumpMode_ = !jumps_.empty() || H->fJumpToMode;
    nextJumpOfSw_.assign(size_t(std::max(1, H->fSWs.Count())), 0);
    // A text dated in the chosen-texts list is dated by that date; the file's own time
    // stands in only where the list gives none.
    if (d.base.julianDate == 0 || !kv::TryJulianDateToDateTime(d.base.julianDate, fileDate_))
        fileDate_ = d.base.timeStamp;
    if (fileDate_ == 0 && d.base.zipMember == 0)
        kv::FileLastWriteDateTime(d.folderName + QLatin1Char('/') + d.base.name, fileDate_);
    // Random sampling as the user set it in the hub, unless the caller decided.
    const auto& o = H->MakeOptions;
    fRandomising = o.randomising.value_or(GetRandomising());
    fRandomRange = o.randomising.has_value() ? o.randomRange : int32_t(uint16_t(GetRandomRange()));
    if (o.readFromByte >= 0) {
        // The reader starts at a multiple of 256 bytes: the window keeps its end.
        fReadTheWholeFile = false;
        StartReadingFrom = o.readFromByte;
        SpareBufferSize = int32_t(std::min<int64_t>(INT32_MAX - 512, int64_t(std::max(0, o.readBytes)) + o.readFromByte % 256 + 2));
    }
}

bool TLinewiseBufferProcessor::SetupTheBuffer()
{
    if (!TBufferProcessor::SetupTheBuffer())
        return false;
    // The lines show the text as it is: nothing is taken out of the buffer.
    Removing_Punctuation = false;
    Removing_IgnoreTags = false;
    Removing_unwanted_TagFile_Tags = false;
    // Section and media tags give the lines their tag context: their places are kept.
    Retaining_Section_Starts = KeepsSectionStarts(fTagHandler);
    return true;
}

TChunkView TLinewiseBufferProcessor::ChunkView() const
{
    TChunkView v;
    auto* self = const_cast<TLinewiseBufferProcessor*>(this);
    v.text = self->StartOfText();
    v.kinds = self->GetWCharKindsStart();
    v.n = ValidBufferCharacters();
    v.fileSize = FileHandledInfo.size;
    v.fileDate = fileDate_;
    v.sections = Retaining_Section_Starts ? &SectionStarts : nullptr;
    return v;
}

bool TLinewiseBufferProcessor::ProcessAChunkOfFile(int, int, int)
{
    if (global_panic_state >= 2)
        return false;
    if (sink_)
        return sink_->TakeChunk(*this);
    // The chunk is held until the next one is read: the start of that one
    // ends the lines near its end.
    const qsizetype margin = TChunkCopy::MarginFor(H->fSettings.lineWidth);
    next_.Take(*this, holding_ ? &held_ : nullptr, margin);
    if (holding_) {
        held_.Extend(next_, margin);
        searchChunk(held_);
    }
    std::swap(held_, next_);
    holding_ = true;
    return true;
}

void TLinewiseBufferProcessor::FinishChunks()
{
    if (holding_ && !sink_ && global_panic_state < 2)
        searchChunk(held_);
    holding_ = false;
}

void TLinewiseBufferProcessor::searchChunk(const TChunkCopy& copy)
{
    lines_.fCurrent_filenum = H->fTextFilesWithSearchWord->Count();
    TZudoveranceList& list = *H->fZudoveranceList;
    const int32_t chunkFirstLine = list.Count();
    const int first = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : 0;
    const int last = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : H->fSWs.Count() - 1;
    const TChunkView& chunk = copy.view;
    for (int sw = first; sw <= last && sw < H->fSWs.Count(); ++sw) {
        MyYieldProcess();
        if (lines_.enough || H->CapReached())
            break;
        if (list.sws_found_counter.size() > size_t(sw) && list.sws_found_counter[size_t(sw)] >= H->fSettings.hitsWantedPerSw)
            continue;
        if (jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size())
            continue; // every place of this word's jump-to list is done
        const int32_t firstLineOfWord = list.Count();
        // The text after the chunk is searched too, for hits that start in it.
        fSearchAndDoEngine->PrepareFirst(chunk.text, chunk.n + chunk.after, [&](const kv::TSearchFoundRec& f) {
            if (f.position >= chunk.n)
                return false; // hits come in text order
            DoSearchFound(f, sw, copy);
            return !lines_.enough && global_panic_state < 2
                && !(jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size());
        });
        fSearchAndDoEngine->SetKinds(chunk.kinds);
        fSearchAndDoEngine->SearchAndDo(H->fSWs[sw], sw);
        if (allowed_last_word_gap >= 0 && sw > first) {
            std::vector<int32_t> earlier;
            for (int32_t i = lines_.firstLineOfText; i < firstLineOfWord; ++i)
                earlier.push_back(list.Entry(i)->fData.base.word_num);
            lines_.RemoveHitsWithinGap(std::max(firstLineOfWord, chunkFirstLine), earlier, allowed_last_word_gap);
        }
    }
    lines_.EndChunk(CountChunkUnits(chunk.kinds, chunk.n));
}

void TLinewiseBufferProcessor::DoSearchFound(const kv::TSearchFoundRec& hit, int sw, const TChunkCopy& chunk)
{
    if (H->CapReached()) {
        lines_.enough = true;
        return;
    }
    if (fRandomising && fRandomRange > 1) {
        std::uniform_int_distribution<int32_t> pick(0, fRandomRange - 1);
        if (pick(*fRng) != 0)
            return;
    }
    const int64_t bytePos = chunk.BytePos(hit.position);
    if (jumpMode_) {
        // Only the hits at the places still wanted; the search of this word
        // ends when none is left.
        size_t& next = nextJumpOfSw_[size_t(sw)];
        while (next < jumps_.size() && int64_t(jumps_[next]) < bytePos)
            ++next;
        if (next >= jumps_.size() || int64_t(jumps_[next]) != bytePos)
            return;
    }
    if (bytePos > int64_t(UINT32_MAX)) {
        // The line record keeps 32-bit byte positions.
        H->dud_compute_files.Add(fFullFilename);
        lines_.enough = true;
        return;
    }
    TLinewiseEntryRec made;
    if (!maker_.Make(hit, sw, bytePos, chunk.view, made))
        return;
    auto line = std::make_unique<TZudoveranceEntry>(H->fZudoveranceList, std::move(made));
    // Lines are many and each is new memory: it is asked for in large pages.
    kv::NoteBulkAllocation(line.get());
    lines_.CarryOver(*line);
    const auto& b = line->fData.base;
    if (allowed_last_word_gap >= 0) {
        const int32_t last
            = lines_.lastKeptWordOfSw[size_t(std::min<int>(sw, int(lines_.lastKeptWordOfSw.size()) - 1))];
        if (last >= 0 && b.word_num - last <= allowed_last_word_gap)
            return;
    }
    if (fPlugin
        && !fPlugin->Keeps(line->fData.conc_line, b.midpoint, b.hit_characters, b.byte_position, H->LCID(), fFullFilename))
        return;
    if (jumpMode_)
        ++nextJumpOfSw_[size_t(sw)];
    lines_.Add(std::move(line), sw);
}

// ---------------------------------------------------------------------------
// The holder's runs

bool T_WholeLinewiseHolder::CapReached() const
{
    const double cap = std::round(double(fZudoveranceList->fsearch_words_to_seek) * double(fSettings.hitsWantedPerSw));
    return double(fZudoveranceList->Count()) >= cap;
}

QString T_WholeLinewiseHolder::ResultName() const
{
    QStringList sws;
    for (int i = 0; i < fSWs.Count() && i < 4; ++i)
        sws << fSWs[i].typed;
    QString name = sws.join(QStringLiteral(", "));
    for (int i = 0; i < fContextItems.Count() && i < 4; ++i)
        name += QLatin1Char('-') + fContextItems[i].typed;
    return name;
}

bool T_WholeLinewiseHolder::MakeZudoverance(const std::vector<TChosenFileDetailsFullRec>& texts,
    const QString& searchWords, const TLinewiseJumpToList& jumpTo, int listKind)
{
    std::vector<TChosenFileDetailsFullRec> placed = texts;
    JumpsIntoChosenTexts(jumpTo, placed);
    // Texts without a place are not read.
    placed.erase(std::remove_if(placed.begin(), placed.end(), [](const auto& d) { return d.base.jumps.empty(); }),
        placed.end());
    if (placed.empty())
        return false;
    fJumpToMode = true;
    const bool made = MakeZudoverance(placed, searchWords, false, listKind);
    fJumpToMode = false;
    return made;
}

bool T_WholeLinewiseHolder::MakeZudoverance(
    const std::vector<TChosenFileDetailsFullRec>& texts, const QString& searchWords, bool batchMode, int listKind)
{
    QElapsedTimer timer;
    timer.start();
    kv::Global_Busy_Dont_Show_Data = true;
    global_panic_state = 0;
    kv::Global_batch_mode = batchMode;
    failed_texts = 0;
    dud_compute_files.Clear();
    MakeProblem.clear();
    struct BusyEnd {
        ~BusyEnd()
        {
            kv::Global_Busy_Dont_Show_Data = false;
            kv::Global_batch_mode = false;
        }
    } busyEnd;
    if (texts.empty())
        return false;
    TBatchProceduresRec& batch = BatchProcedures;
    if (batchMode && (batch.BatchRootFolder.isEmpty() || !QDir().mkpath(batch.BatchRootFolder))) {
        MakeProblem = QStringLiteral("The batch folder \"%1\" cannot be made.").arg(batch.BatchRootFolder);
        return false;
    }
    fTextFilesWithoutSearchWord.Clear();
    NotFoundFilesForNotesList.clear();
    fSWs = kv::TSearchWordItems(LCID());
    fSWs.AddedSearchWords(searchWords);
    takeItemLists();
    if (fSWs.Count() == 0)
        return false;
    rebuildTagFlags();
    SetListType(uint8_t(listKind));
    fTotalFilesToProcess = int32_t(texts.size());
    fZudoveranceList->sw_limit_reached = false;
    fZudoveranceList->sws_found_counter.assign(size_t(fSWs.Count()), 0);
    fZudoveranceList->fsearch_words_to_seek = MakeOptions.oneAtATime >= 0 ? 1 : fSWs.Count();
    SuggestedFilename = TKVFileDetails::SuggestedFilenameFor(texts) + QLatin1Char('_') + ResultName();
    for (QChar& c : SuggestedFilename)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            c = QLatin1Char('_');

    const std::unique_ptr<TZudoveranceEngines> engines = makeEngines();
    // Lines are many small allocations: heaps grow in large steps meanwhile.
    const kv::TBulkAllocationScope bulk;

    const int32_t n = int32_t(texts.size());
    const QString zipName = QFileInfo(batch.BatchRootFolder).fileName() + QStringLiteral(".zip");
    if (batchMode)
        batch.OnBatchFileNameAndMaxN(zipName, _KVCreating, n);
    int32_t saved = 0;
    const int threads = lineMakingThreads(texts, batchMode, *engines);
    if (threads > 0)
        makeLinesInParallel(texts, *engines, threads);
    for (int32_t c = 0; c < n && threads == 0; ++c) {
        // In batch mode the cap is per text: each text makes a zudoverance of its own.
        if (global_panic_state != 0 || (!batchMode && CapReached()))
            break;
        const TChosenFileDetailsFullRec& d = texts[size_t(c)];
        const QString fullName = d.folderName.isEmpty() ? d.base.name : d.folderName + QLatin1Char('/') + d.base.name;
        uint8_t status = 0, kind = 0;
        int32_t words = 0;
        if (!madeOneFile(d, c, n, status, kind, words, *engines))
            textNotRead(d);
        if (batchMode) {
            if (fZudoveranceList->Count() > 0 && global_panic_state == 0) {
                kv::Global_process_times[kv::lkZudoverance] = timer.restart();
                finishLines(QString::number(saved + 1), 1);
                if (BatchSaveToTempDir(fullName, c, n, d.base.julianDate))
                    ++saved;
                else if (fOnDudFile)
                    fOnDudFile(fullName);
            }
            clearForNextBatchText();
        }
    }
    if (global_panic_state != 0)
        return false;
    if (batchMode) {
        if (batch.Zip_Too && saved > 0 && !BatchZipFromTempDir(QStringLiteral(".cnc"), zipName, n))
            MakeProblem = QStringLiteral("The zudoverances could not all be zipped.");
        return saved > 0;
    }
    kv::Global_process_times[kv::lkZudoverance] = timer.elapsed();
    finishLines(QString(), n - failed_texts);
    return failed_texts < n;
}

void T_WholeLinewiseHolder::finishLines(const QString& batchNumber, int32_t textsRead)
{
    const bool zudoverance = ListType() == kv::lkZudoverance && MakeOptions.afterMaking;
    // Lines whose hit is a stop-list word go when the user asks for it.
    if (zudoverance && LoadStopListIfWanted() && GetStopListSettings(0) != 0)
        fZudoveranceList->CheckStops();
    if (GetRemoveDuplicatesAutomatically(int(current_tool_var))) {
        const TNumberAndTotalRec removed = fZudoveranceList->RemoveDuplicates();
        if (removed.total > 0)
            fZudoveranceList->Zap(false);
    }
    fTextFilesWithoutSearchWord.SortAlphabetically();
    fZudoveranceList->SetThreeSorts(fSettings.sortKinds[0], fSettings.sortKinds[1], fSettings.sortKinds[2]);
    fZudoveranceList->SetSortDirections();
    fZudoveranceList->DoASort(1, 0, fZudoveranceList->Count() - 1);
    // The lines stay as sorted; the next sort by the same kinds goes the other way.
    for (uint8_t& ascending : fZudoveranceList->sortState.ascending)
        ascending = ascending ? 0 : 1;
    fTextFilesWithSearchWord->EnsureOrderTableAllocated();
    fSettings.numberOfLines = fZudoveranceList->Count();
    SetKelvaneHolderMainListCount(fZudoveranceList->Count());
    // Counted from the lines as they stand: after the stop list and the
    // duplicates have gone, so that every result agrees with the lines shown.
    if (zudoverance)
        ComputeDerivedResults();
    StartStandardNotes(batchNumber, ListType(), _KVZudoveranceList, Format(_KVBasedOnNmanyFiles, { textsRead }));
    if (!fArrayOfSavedTags.empty())
        fNotes.append(QStringLiteral("\t") + Format(_KVDTagsHandled, { int32_t(fArrayOfSavedTags.size()) }));
    AddNotesOnSWResults();
    AddATimingNote(kv::lkZudoverance);
    if (zudoverance && !GetFastMinimalProcessing())
        for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
                 kv::lkTimeline })
            AddATimingNote(list);
    // The user asked for the texts' details after each run: written beside the
    // result's texts and named in the notes.
    if (batchNumber.isEmpty() && GetPostProcessSaveFilenames())
        CopyFilenameDetailsToNotepad(QString(), false);
}

void T_WholeLinewiseHolder::clearForNextBatchText()
{
    fZudoveranceList->Clear();
    fZudoveranceList->sws_found_counter.assign(size_t(std::max(1, fSWs.Count())), 0);
    fZudoveranceList->sw_limit_reached = false;
    fZudoveranceList->fFattest_hit = 0;
    for (int i = 0; i < fSWs.Count(); ++i)
        fSWs[i].found = 0;
    fTextFilesWithSearchWord->Clear();
    fTextFilesWithoutSearchWord.Clear();
    NotFoundFilesForNotesList.clear();
    fSettings.numberOfLines = 0;
}

void T_WholeLinewiseHolder::takeItemLists()
{
    fContextItems = kv::TSearchWordItems(LCID());
    fContextItems.AddedSearchWords(MakeOptions.contextWords);
    fExclusionItems = kv::TSearchWordItems(LCID());
    fExclusionItems.AddedSearchWords(MakeOptions.exclusionWords);
    fTagContextWordItems = kv::TSearchWordItems(LCID());
    fTagContextWordItems.AddedSearchWords(MakeOptions.tagContextWords);
}

std::unique_ptr<TZudoveranceEngines> T_WholeLinewiseHolder::makeSearchEngines() const
{
    auto e = std::make_unique<TZudoveranceEngines>(LCID());
    e->engine.settings.skipPunctuation = fSettings.skipPunctuation != 0;
    if (fSettings.contextWordsOn) {
        e->context = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
        e->context->SetContext_exact_gap_required(fSettings.contextExactGap);
    }
    if (fSettings.exclusionWordsOn)
        e->exclusion = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
    if (fTagContextWordItems.Count() > 0) {
        // Tag contexts are tags: they are searched as they stand.
        e->tagContext = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
        e->tagContext->settings.skipTags = false;
    }
    return e;
}

std::unique_ptr<TZudoveranceEngines> T_WholeLinewiseHolder::makeEngines()
{
    auto e = makeSearchEngines();
    // The line plug-in the user chose in the hub, unless the caller decided.
    if (MakeOptions.usePlugin.value_or(GetUseUserFilter(1))) {
        const QString path = MakeOptions.usePlugin.has_value() ? MakeOptions.pluginPath : GetUserDLLFileName();
        e->plugin = std::make_unique<TZudoverancePlugin>(path);
        if (!e->plugin->Loaded()) {
            MakeProblem = e->plugin->Error();
            e->plugin.reset();
        }
    }
    e->rng.seed(MakeOptions.randomSeed ? MakeOptions.randomSeed : uint32_t(std::random_device {}()));
    return e;
}

bool T_WholeLinewiseHolder::MadeOneFileZudoverance(const TChosenFileDetailsFullRec& text, int32_t index,
    int32_t count, uint8_t& status, uint8_t& fileKind, int32_t& words)
{
    // One text with the holder's search words and the same settings as a whole run.
    takeItemLists();
    if (sw_tag_flags.size() != size_t(fSWs.Count()))
        rebuildTagFlags();
    const std::unique_ptr<TZudoveranceEngines> engines = makeEngines();
    return madeOneFile(text, index, count, status, fileKind, words, *engines);
}

bool T_WholeLinewiseHolder::madeOneFile(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count,
    uint8_t& status, uint8_t& fileKind, int32_t& words, TZudoveranceEngines& engines)
{
    int32_t position = 0;
    TLinewiseFilenameEntry* entry = beginText(text, position);
    if (GlobalProgress && count > 0)
        GlobalProgress->OverallPercent(int32_t(int64_t(index) * 100 / count));

    TLinewiseBufferProcessor p(this, text, index == 0, engines);
    p.SwapChunkBuffers(engines.readBuffers);
    const bool ok = p.SetupTheBuffer() && p.ReadAndProcess(index);
    p.FinishChunks();
    if (ok)
        p.Lines().Finish();
    endText(entry, position, TTextReadOutcome::Of(p, ok), p.Lines(), status, fileKind, words);
    p.SwapChunkBuffers(engines.readBuffers);
    return ok;
}

TTextReadOutcome TTextReadOutcome::Of(const TLinewiseBufferProcessor& p, bool ok)
{
    TTextReadOutcome r;
    r.ok = ok;
    r.encoding = p.Encoding();
    r.info = p.FileHandledInfo;
    r.codePage = p.SourceCodePage();
    r.fullFilename = p.fFullFilename;
    r.zipMember = p.fone_data_to_process.base.zipMember > 0;
    r.julianDate = p.fone_data_to_process.base.julianDate;
    return r;
}

TLinewiseFilenameEntry* T_WholeLinewiseHolder::beginText(const TChosenFileDetailsFullRec& text, int32_t& position)
{
    position = fTextFilesWithSearchWord->Count();
    auto made = std::make_unique<TLinewiseFilenameEntry>(fTextFilesWithSearchWord, position, text);
    TLinewiseFilenameEntry* entry = made.get();
    fTextFilesWithSearchWord->Add(std::move(made));
    return entry;
}

void T_WholeLinewiseHolder::endText(TLinewiseFilenameEntry* entry, int32_t position, const TTextReadOutcome& r,
    const TTextLines& lines, uint8_t& status, uint8_t& fileKind, int32_t& words)
{
    status = 0;
    fileKind = 0;
    words = 0;
    if (r.ok) {
        words = int32_t(std::min<int64_t>(lines.words_in_text, INT32_MAX));
        switch (r.encoding) {
        case TTextEncoding::utf16le:
            fileKind = fc_Unicode;
            break;
        case TTextEncoding::utf16be:
            fileKind = fc_UnicodeBigEndian;
            break;
        case TTextEncoding::utf8:
            fileKind = fc_UTF8;
            break;
        default:
            fileKind = fc_Ansi;
        }
        if (r.zipMember || r.info.isZipped)
            fileKind |= fc_Zip;
        status = r.info.skipped ? 2 : 1;
        entry->data.words_in_source_file = words;
        entry->data.other_data.hits_this_file = lines.lines_added;
        entry->data.other_data.file_size = r.info.size;
        entry->data.other_data.KindOfFile[0] = fileKind;
        const int32_t cp = r.codePage;
        std::memcpy(entry->data.other_data.spare, &cp, 4);
        kv::TDateTime modified = 0;
        if (!(fileKind & fc_Zip) && kv::FileLastWriteDateTime(r.fullFilename, modified))
            entry->data.other_data.TextualDateAndTime = modified;
        entry->data.filestatus = 1;
    }
    if (!r.ok || lines.lines_added == 0) {
        if (r.ok && status == 1) {
            TUnusedFileRec u;
            u.old.Juliandate = r.julianDate;
            u.old.wordcount = words;
            u.filename = entry->data.full_filename;
            fTextFilesWithoutSearchWord.Add(u);
            // Five names at most; the fifth then carries the count so far.
            const int32_t without = fTextFilesWithoutSearchWord.Count();
            if (NotFoundFilesForNotesList.size() <= 4)
                NotFoundFilesForNotesList << QFileInfo(u.filename).fileName();
            else
                NotFoundFilesForNotesList.last()
                    = QStringLiteral("%1 (%2)").arg(QFileInfo(fTextFilesWithoutSearchWord.items[4].filename).fileName()).arg(without);
        }
        fTextFilesWithSearchWord->Remove(position);
    }
}

int T_WholeLinewiseHolder::lineMakingThreads(const std::vector<TChosenFileDetailsFullRec>& texts, bool batchMode,
    const TZudoveranceEngines& engines) const
{
    // What depends on the lines kept before it, or is not known to bear
    // threads, keeps every line to the reading thread.
    if (MakeOptions.threads < 0 || batchMode || fJumpToMode || MakeOptions.readFromByte >= 0
        || fSettings.hitsWantedPerSw != INT32_MAX || fSettings.allowedGap >= 0 || engines.plugin || global_keeping_log
        || KeepsSectionStarts(TextTagHandler))
        return 0;
    if (MakeOptions.randomising.value_or(GetRandomising())
        && (MakeOptions.randomising.has_value() ? MakeOptions.randomRange : int32_t(uint16_t(GetRandomRange()))) > 1)
        return 0;
    for (const TChosenFileDetailsFullRec& d : texts)
        if (!d.base.jumps.empty())
            return 0;
    if (MakeOptions.threads > 0)
        return MakeOptions.threads;
    const int cores = kv::UsableProcessors();
    return cores > 1 ? std::min(cores - 1, 15) : 0;
}

void T_WholeLinewiseHolder::textNotRead(const TChosenFileDetailsFullRec& d)
{
    // A text that cannot be read is reported; the others are still searched.
    const QString fullName = d.folderName.isEmpty() ? d.base.name : d.folderName + QLatin1Char('/') + d.base.name;
    ++failed_texts;
    dud_compute_files.Add(fullName);
    if (fOnDudFile)
        fOnDudFile(fullName);
}
