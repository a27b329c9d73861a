#include "zudoverance_line_making.h"

#include "char_types.h"
#include "log_file.h"
#include "zudoverance_holder.h"
#include "zudoverance_maker.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first j in [i, stop) whose character does not stay as it is in a cut
// line: a control character, a blank after a blank (the one before text[i]
// is `before`; those before text[j], j > i, are text[j - 1]) or, with
// hideTags, a character of a tag without a number. stop when there is none.
qsizetype CopyableRunEnd(const char16_t* text, const uint16_t* kinds, qsizetype i, qsizetype stop, char16_t before,
    bool hideTags)
{
    const auto breaks = [&](qsizetype j, char16_t prev) {
        const char16_t c = text[j];
        return (c <= 0x20 && (c != u' ' || prev == u' ')) || (hideTags && kinds[j] == kUnnumberedTagKind);
    };
    if (i >= stop || breaks(i, before))
        return i;
    qsizetype j = i + 1;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    const __m128i tagKind = _mm_set1_epi16(short(kUnnumberedTagKind));
    for (; j + 8 <= stop; j += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j - 1));
        // c <= 0x20, less a blank whose character before is no blank.
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(c, blank), zero);
        const __m128i loneBlank = _mm_andnot_si128(_mm_cmpeq_epi16(p, blank), _mm_cmpeq_epi16(c, blank));
        __m128i stops = _mm_andnot_si128(loneBlank, low);
        if (hideTags)
            stops = _mm_or_si128(stops,
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + j)), tagKind));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(stops)))
            return j + std::countr_zero(mask) / 2;
    }
#endif
    for (; j < stop; ++j)
        if (breaks(j, text[j - 1]))
            return j;
    return stop;
}

// The first i in [from, to) whose kind is that of a numbered tag's character
// (0x0800..0x0FFF), to when there is none.
int FirstTagKind(const uint16_t* kinds, int from, int to)
{
    int i = from;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i tag = _mm_set1_epi16(0x0800);
    for (; i + 8 <= to; i += 8) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + i));
        if (const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(k, mask), tag))))
            return i + std::countr_zero(m) / 2;
    }
#endif
    for (; i < to; ++i)
        if ((kinds[i] & 0xF800) == 0x0800)
            return i;
    return to;
}

} // namespace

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
    cut.from = from;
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
            const qsizetype j
                = CopyableRunEnd(text, kinds, i, stop, w > 0 ? out[w - 1] : u' ', hideUnnumberedTags);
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

#if defined(__SSE2__)
// Per kind of eight, both bytes set where the kind is no word character's.
inline unsigned NoWordMask(const uint16_t* kinds)
{
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds));
    const __m128i tag = _mm_set1_epi16(0x800);
    const __m128i letter = _mm_set1_epi16(short(kv::C1_ALPHA | kv::C1_DIGIT));
    const __m128i noLetter = _mm_cmpeq_epi16(_mm_and_si128(k, letter), _mm_setzero_si128());
    return unsigned(_mm_movemask_epi8(_mm_or_si128(noLetter, _mm_cmpeq_epi16(_mm_and_si128(k, tag), tag))));
}
#endif

// The end of the run of word characters at i, within [i, hi): the first
// character from i on that is none (hi when all are).
int WordRunEnd(const uint16_t* kinds, int i, int hi)
{
#if defined(__SSE2__)
    for (; i + 8 <= hi; i += 8)
        if (const unsigned m = NoWordMask(kinds + i))
            return i + std::countr_zero(m) / 2;
#endif
    while (i < hi && IsWordKind(kinds[i]))
        ++i;
    return i;
}

// The start of the run of word characters that ends before i, within
// [lo, i): i when the character before it is none.
int WordRunStart(const uint16_t* kinds, int i, int lo)
{
#if defined(__SSE2__)
    for (; i - 8 >= lo; i -= 8)
        if (const unsigned m = NoWordMask(kinds + i - 8))
            return i - 8 + (31 - std::countl_zero(m)) / 2 + 1;
#endif
    while (i > lo && IsWordKind(kinds[i - 1]))
        --i;
    return i;
}

// n copies of r: eight at a time (48 bytes, three vector stores), as six-byte
// records one by one take many more.
void FillRecords(TSortInfoRec* to, size_t n, TSortInfoRec r)
{
    TSortInfoRec eight[8];
    std::fill_n(eight, 8, r);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(static_cast<void*>(to + i), eight, sizeof eight);
    std::memcpy(static_cast<void*>(to + i), eight, (n - i) * sizeof(TSortInfoRec));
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
    const uint16_t* kinds = cut.kinds.data();
    // As while (word(i)) ++i and while (word(i - 1)) --i, a run at a time.
    const auto pastWord = [&](int i) { return i >= lo ? WordRunEnd(kinds, i, hi) : i; };
    const auto backOverWord = [&](int i) { return i <= hi ? WordRunStart(kinds, i, lo) : i; };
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
            i = pastWord(i);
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
            i = backOverWord(i);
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
    FillRecords(pos, 50, TSortInfoRec { int16_t(lo - m), 0, 0, 0 });
    FillRecords(pos + 50, kv::kSpanPositions - 50, TSortInfoRec { int16_t(hi - m), 0, 0, 0 });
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
        s50 = backOverWord(s50);
    int e50 = std::min(hi, m + std::max(cut.hitLength, 0));
    if (word(e50 - 1))
        e50 = wordEnd(e50);
    else
        e50 = pastWord(e50);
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

// ---------------------------------------------------------------------------
// Chunk units

TChunkUnits CountChunkUnits(const uint16_t* kinds, qsizetype n)
{
    TChunkUnits units;
    bool prevWord = false;
    int64_t words = 0;
    // One character: a word starts at a word character after a character of
    // no word; a unit's end is a marker (never a word character).
    const auto one = [&](uint16_t k) {
        const bool w = !(k & 0x800) && (k & (kv::C1_ALPHA | kv::C1_DIGIT));
        words += w && !prevWord;
        prevWord = w;
        if ((k & 0xF800) == 0x8800) {
            const int code = k & 0x7FF;
            if (code >= 15 && code <= 21 && (code & 1))
                units.ends.emplace_back((code - 13) / 2, words);
        }
    };
    // Stretches without a unit's end are counted at once.
    for (qsizetype i = 0; i < n;) {
        i = kv::CountWordStarts(kinds, i, n, words, prevWord);
        for (const qsizetype e = std::min(i + 8, n); i < e; ++i)
            one(kinds[i]);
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
    // The words beyond 45..55 up to the first empty position on each side.
    TSortInfoRec left[kv::kFixedSpanFirst];
    size_t nLeft = 0;
    for (int p = 44; p >= 0 && pos[p].coll_length > 0; --p)
        left[nLeft++] = pos[p];
    int right = 56;
    while (right < kv::kSpanPositions && pos[right].coll_length > 0)
        ++right;
    line.other_collocs.Assign(left, nLeft, pos + 56, size_t(right - 56));
    b.sw_contains_a_tag = size_t(sw) < H.sw_tag_flags.size() && H.sw_tag_flags[size_t(sw)];

    if (!PassesContextChecks(cut, line))
        return false;

    // Tag positions: runs of the characters of one tag.
    const int len = int(cut.kinds.size());
    const auto& saved = H.fArrayOfSavedTags;
    for (int i = FirstTagKind(cut.kinds.data(), 0, len); i < len;) {
        const uint16_t k = cut.kinds[size_t(i)];
        const int16_t t = TagNumberOf(k);
        if (t == 0) {
            i = FirstTagKind(cut.kinds.data(), i + 1, len);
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
        line.TagPositionsToWrite().items.push_back(r);
        // The nearest numbered tag before the hit gives the tag context; an
        // end tag gives no distance. Sorting by tag context starts after the
        // tag's opening bracket (and its slash), so that a start tag and its
        // end tag sort together by the tag's name.
        if (i < cut.midpoint) {
            const QString context = cut.Text().mid(i, j - i).toString();
            line.SetTagContext(context);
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
            line.SetTagContext(section.tag);
            b.tag_context_distance_from_SW = int32_t(std::min<int64_t>(bytePos - section.bytePos, INT32_MAX));
        }
    }
    if (fTagContextEngine && !DoTagContextWordFound(line))
        return false;
    if (withText)
        line.conc_line = lineText(chunk.text - chunk.before + cut.from);

    // What the line takes from its search word and text.
    b.sw_number = sw;
    b.textfile_date = chunk.fileDate;
    b.sw_starts = int16_t(b.midpoint + b.At(50).start_position);
    b.sw_finishes = int16_t(b.sw_starts + b.At(50).coll_length);
    SetTagSortNumbers(line);
    if (line.HasTagPositions())
        line.TagPositionsToWrite().extrainfoToWrite().centre_sw_position = b.At(50).start_position + b.midpoint;
    return true;
}

TLineText TLineMaker::lineText(const char16_t* from)
{
    // The characters before the two blanks that end every cut line.
    const char16_t* units = cut_.scratch.data();
    const qsizetype n = cut_.length - 2;
    // The units of text from q to from; -1 when from lies before q (or q is
    // not known). Lines of another chunk lie anywhere: what follows is right
    // for them too, only seldom shared.
    const auto unitsFrom = [from](const char16_t* q) -> qsizetype {
        const uintptr_t a = reinterpret_cast<uintptr_t>(from), b = reinterpret_cast<uintptr_t>(q);
        return q && a >= b ? qsizetype((a - b) / sizeof(char16_t)) : -1;
    };
    // Whether the line starts within the characters of the line made before
    // it: lines as close as that share most of their characters.
    const qsizetype afterLast = unitsFrom(lastFrom_);
    const bool close = afterLast >= 0 && afterLast < lastLength_;
    lastFrom_ = from;
    lastLength_ = n;
    // Cleaning leaves out some characters (a blank after a blank, a hidden
    // tag) and a line keeps a blank it starts with: a line that begins d
    // units of text after the last one placed begins in the shared text at
    // most d units after it, mostly a few fewer. Wherever it is taken from,
    // the stretch holds the line's own characters: it is compared.
    qsizetype at = -1;
    const qsizetype afterPlaced = unitsFrom(placedFrom_);
    if (sharedUnits_ && afterPlaced >= 0 && afterPlaced < sharedLength_ - placedAt_) {
        const qsizetype guess = placedAt_ + afterPlaced;
        for (qsizetype a = guess; a >= std::max<qsizetype>(0, placedAt_ - 1) && at < 0; --a)
            if (units[0] == sharedUnits_[a]
                && std::equal(units, units + std::min(n, sharedLength_ - a), sharedUnits_ + a))
                at = a;
    }
    // A line far from the one before keeps a copy of its own, end to end
    // with others in blocks: a text shared with nothing would only keep
    // memory longer. A line too long for the blocks, which would be an
    // allocation of its own, goes into the shared text: a line cut close
    // after it then shares its characters rather than holding them again
    // (in wide lines of a frequent word, such repeats were ~9 % of the
    // characters).
    if (at < 0 && !close && size_t(cut_.length) + 1 <= kv::TStringBlocks::kBlockUnits / 4)
        return TLineText(texts_.Make(units, size_t(cut_.length)));
    if (at < 0)
        at = sharedLength_;
    if (!sharedUnits_ || at + n > shared_.size()) {
        // A new text, twice as long as the last one came to be, up to 64
        // lines: whatever keeps one of its lines keeps all of it. Each new
        // text holds again the whole first line placed in it, most of which
        // the last text held too, and its unfilled end is memory the lines
        // keep and never use: wide lines of a frequent word fill a text of
        // 16 lines with ~35 of them, and such repeats were ~3.5 % of their
        // characters.
        const qsizetype room = std::clamp<qsizetype>(2 * sharedLength_, 4 * (n + 2), 64 * (n + 2));
        sharedUnits_ = shared_.Renew(room);
        sharedLength_ = 0;
        at = 0;
    }
    if (at + n > sharedLength_) {
        std::copy(units + (sharedLength_ - at), units + n, sharedUnits_ + sharedLength_);
        sharedLength_ = at + n;
    }
    placedAt_ = at;
    placedFrom_ = from;
    return shared_.Stretch(sharedUnits_ + at, n);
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
                record->ContextWordsToWrite().push_back(TSortInfoRec { int16_t(start - m), int16_t(length), 0, 0 });
        }
    }
    return true;
}

bool TLineMaker::DoTagContextWordFound(const TLinewiseEntryRec& line)
{
    const QString& context = line.TagContext();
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
