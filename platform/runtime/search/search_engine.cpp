#include "search_engine.h"

#include "char_types.h"
#include "codepages.h"
#include "text_case.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv {

namespace searchdetail {

enum class Op : uint8_t {
    Lit, // one character (folded when case is ignored)
    OneChar, // letter, digit or punctuation
    Letter,
    Number, // digits with inner "." or ","
    AnyRun, // "*" inside a search word, or at the start of a word search
    RestOfWord, // "*" at the end of a word search
    Blank, // one or more blanks (and tags in word searches)
    Gap, // any words between, at most `max`
};

struct Elem {
    Op op;
    char16_t ch = 0;
    int32_t max = 0;
};

struct Pattern {
    // what the pattern was made from, to know when it must be made again
    QString sw;
    uint8_t flags = 0;
    int32_t itemSpan = 0;
    bool wordSearch = false;
    int32_t engineSpan = 0;
    bool edgeBlanksAsTyped = false;

    std::vector<Elem> elems;
    bool caseSensitive = false;
    bool leftBound = false; // the hit must begin on a word edge
    bool rightBound = false; // ... and end on one
    bool leadingWordStar = false; // elems[0] is the word search's leading "*"
    bool matchesNothing = true;

    // The literal run the substring search looks for, and where it stands.
    std::u16string anchor; // folded unless case-sensitive
    qsizetype anchorOffset = 0; // elements before it (after a leading word "*"), all one unit wide
    std::array<char16_t, 4> firstVariants {};
    std::array<char16_t, 4> lastVariants {};
    int firstCount = 0;
    int lastCount = 0;

    // Elements from this index on are all one unit wide: whether they match at
    // a position does not depend on where the hit began.
    size_t fixedFrom = 0;
    bool hasGap = false;
    // One "*" between one-unit elements, the one after it a literal: where that
    // literal next occurs bounds the first start that can match, so starts
    // before it are skipped without trying them.
    bool starJump = false;
    qsizetype starAt = 0; // elements (one unit each) before the "*"
    qsizetype starMax = 0;
    char16_t afterStar = 0;
    std::array<char16_t, 4> afterStarVariants {}; // the units that fold to it
    int afterStarCount = 0;

    // Failure memo for patterns with two or more variable elements.
    bool useMemo = false;
    qsizetype window = 0; // longest possible hit
};

// Failed (element, offset) pairs of the candidate being matched, kept by the
// engine so that passes reuse the cells; a new stamp per candidate clears them.
struct Memo {
    std::vector<uint32_t> cells;
    uint32_t stamp = 0;
};

} // namespace searchdetail

using namespace searchdetail;

namespace {

constexpr uint16_t kWordTypes = C1_ALPHA | C1_DIGIT;
constexpr uint16_t kTagKindBit = 0x0800; // tags and text markers in a kinds array

// Simple lower-case mapping of every UTF-16 unit (surrogate halves unchanged).
const char16_t* foldTable()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(65536);
        for (size_t u = 0; u < t.size(); ++u)
            t[u] = char16_t(u);
        lowerInPlace(t.data(), t.size());
        for (size_t u = 0xD800; u <= 0xDFFF; ++u)
            t[u] = char16_t(u);
        return t;
    }();
    return table.data();
}

// Every unit whose folded form is c (at most 5 kept; more makes the SIMD filter
// fall back to the plain loop).
int unitsFoldingTo(char16_t c, bool caseSensitive, std::array<char16_t, 4>& out)
{
    if (caseSensitive) {
        out[0] = c;
        return 1;
    }
    const char16_t* fold = foldTable();
    int count = 0;
    for (size_t u = 0; u < 65536; ++u) {
        if (fold[u] != c)
            continue;
        if (count == int(out.size()))
            return count + 1;
        out[size_t(count++)] = char16_t(u);
    }
    return count;
}

bool isBlankUnit(char16_t c)
{
    return (charType(c) & C1_SPACE) != 0;
}

// "(digits)" right after a "*" inside a search word: the span of that "*".
qsizetype starSpanAt(const QString& sw, qsizetype i, int32_t& span)
{
    if (i >= sw.size() || sw[i] != u'(')
        return 0;
    qsizetype j = i + 1;
    int64_t value = 0;
    while (j < sw.size() && sw[j] >= u'0' && sw[j] <= u'9' && j - i <= 9) {
        value = value * 10 + (sw[j].unicode() - u'0');
        ++j;
    }
    if (j == i + 1 || j >= sw.size() || sw[j] != u')' || value < 1)
        return 0;
    span = int32_t(std::min<int64_t>(value, 1000000));
    return j + 1 - i;
}

bool isFixedWidth(Op op)
{
    return op == Op::Lit || op == Op::OneChar || op == Op::Letter;
}

std::shared_ptr<Pattern> compile(const QString& sw, uint8_t flags, int32_t itemSpan, bool wordSearch,
    int32_t engineSpan, bool edgeBlanksAsTyped)
{
    auto p = std::make_shared<Pattern>();
    p->sw = sw;
    p->edgeBlanksAsTyped = edgeBlanksAsTyped;
    p->flags = flags;
    p->itemSpan = itemSpan;
    p->wordSearch = wordSearch;
    p->engineSpan = engineSpan;
    p->caseSensitive = (flags & sw_case_sensitive) != 0;
    const int32_t span = std::max<int32_t>(1, engineSpan);
    const int32_t starSpan = (!wordSearch && itemSpan > 0) ? itemSpan : span;
    const char16_t* fold = foldTable();

    std::vector<Elem> e;
    const qsizetype n = sw.size();
    // With edge blanks as typed, the blanks before the first and after the last other
    // character are themselves; the blanks between stay runs.
    qsizetype innerFrom = 0;
    qsizetype innerTo = n;
    if (edgeBlanksAsTyped) {
        while (innerFrom < n && isBlankUnit(sw[innerFrom].unicode()))
            ++innerFrom;
        while (innerTo > innerFrom && isBlankUnit(sw[innerTo - 1].unicode()))
            --innerTo;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = sw[i].unicode();
        switch (c) {
        case kSwAnyRun: {
            int32_t s = starSpan;
            // "(n)" counts only inside the search word, not after its last "*"
            const qsizetype used = (i > 0 && i + 1 < n) ? starSpanAt(sw, i + 1, s) : 0;
            if (used)
                i += used;
            else
                s = starSpan;
            if (e.empty() || e.back().op != Op::AnyRun)
                e.push_back({ Op::AnyRun, 0, s });
            continue;
        }
        case kSwOneChar:
            e.push_back({ Op::OneChar });
            continue;
        case kSwLetter:
            e.push_back({ Op::Letter });
            continue;
        case kSwNumber:
            e.push_back({ Op::Number, 0, span });
            continue;
        case kSwWordsBetween:
            if (i + 2 < n && sw[i + 2] == QChar(kSwWordsBetween)
                && sw[i + 1].unicode() > kSwWordsBetweenCountBase) {
                const int32_t count = sw[i + 1].unicode() - kSwWordsBetweenCountBase;
                while (!e.empty()
                    && (e.back().op == Op::Blank || (e.back().op == Op::Lit && isBlankUnit(e.back().ch))))
                    e.pop_back();
                e.push_back({ Op::Gap, 0, count });
                i += 2;
                continue;
            }
            break;
        default:
            break;
        }
        if (isBlankUnit(c) && (i < innerFrom || i >= innerTo)) {
            // the gap takes the blanks around it
            if (e.empty() || e.back().op != Op::Gap)
                e.push_back({ Op::Lit, c });
            continue;
        }
        if (isBlankUnit(c)) {
            if (!e.empty() && (e.back().op == Op::Blank || e.back().op == Op::Gap))
                continue;
            e.push_back({ Op::Blank, 0, span });
            continue;
        }
        e.push_back({ Op::Lit, p->caseSensitive ? c : fold[c] });
    }
    // blanks at either end say nothing
    while (!e.empty() && e.back().op == Op::Blank)
        e.pop_back();
    while (!e.empty() && e.front().op == Op::Blank)
        e.erase(e.begin());
    // a gap needs something on both sides
    if (!e.empty() && e.front().op == Op::Gap)
        e.erase(e.begin());
    if (!e.empty() && e.back().op == Op::Gap)
        e.pop_back();

    const bool leadingStar = !e.empty() && e.front().op == Op::AnyRun;
    const bool trailingStar = !e.empty() && e.back().op == Op::AnyRun && (e.size() > 1 || !leadingStar);
    if (wordSearch) {
        if (leadingStar)
            e.front().max = span;
        if (trailingStar)
            e.back() = { Op::RestOfWord, 0, span };
        p->leadingWordStar = leadingStar;
    } else {
        if (trailingStar)
            e.pop_back();
        if (leadingStar)
            e.erase(e.begin());
    }
    if (leadingStar || trailingStar) {
        p->leftBound = !leadingStar;
        p->rightBound = !trailingStar;
    } else {
        p->leftBound = p->rightBound = (flags & sw_whole_word) != 0;
    }
    p->elems = std::move(e);
    const auto& el = p->elems;
    // a pattern that is only "*" in a rule, or only blanks, matches nothing
    p->matchesNothing = el.empty();

    // The anchor: the longest literal run whose offset from the hit's start (or
    // from the end of a leading word "*") is fixed.
    size_t from = p->leadingWordStar ? 1 : 0;
    size_t bestStart = 0;
    size_t bestLen = 0;
    for (size_t k = from; k < el.size();) {
        if (el[k].op != Op::Lit) {
            if (!isFixedWidth(el[k].op))
                break;
            ++k;
            continue;
        }
        size_t end = k;
        while (end < el.size() && el[end].op == Op::Lit)
            ++end;
        if (end - k > bestLen) {
            bestLen = end - k;
            bestStart = k;
        }
        k = end;
    }
    if (bestLen > 0) {
        for (size_t k = bestStart; k < bestStart + bestLen; ++k)
            p->anchor.push_back(el[k].ch);
        p->anchorOffset = qsizetype(bestStart - from);
        p->firstCount = unitsFoldingTo(p->anchor.front(), p->caseSensitive, p->firstVariants);
        p->lastCount = unitsFoldingTo(p->anchor.back(), p->caseSensitive, p->lastVariants);
    }

    int variable = 0;
    qsizetype window = 0;
    for (const Elem& x : el) {
        if (isFixedWidth(x.op)) {
            window += 1;
        } else {
            ++variable;
            window += (x.op == Op::Gap) ? span : x.max;
        }
    }
    p->window = window;
    p->useMemo = variable >= 2;
    p->fixedFrom = el.size();
    while (p->fixedFrom > 0 && isFixedWidth(el[p->fixedFrom - 1].op))
        --p->fixedFrom;
    p->hasGap = std::any_of(el.begin(), el.end(), [](const Elem& x) { return x.op == Op::Gap; });
    if (variable == 1 && !p->leadingWordStar && !p->anchor.empty()) {
        size_t star = 0;
        while (star < el.size() && isFixedWidth(el[star].op))
            ++star;
        if (star < el.size() && el[star].op == Op::AnyRun && p->fixedFrom == star + 1 && star + 1 < el.size()
            && el[star + 1].op == Op::Lit) {
            p->starJump = true;
            p->starAt = qsizetype(star);
            p->starMax = el[star].max;
            p->afterStar = el[star + 1].ch;
            p->afterStarCount = unitsFoldingTo(p->afterStar, p->caseSensitive, p->afterStarVariants);
        }
    }
    return p;
}

// The state of one pass over the buffer.
class Pass {
public:
    Pass(const Pattern& p, const TSearchSettings& s, const char16_t* t, qsizetype n, const uint16_t* kinds,
        Memo& memo)
        : P(p)
        , S(s)
        , text(t)
        , n(n)
        , kinds(kinds)
        , types(charTypeTable())
        , fold(foldTable())
        , memo(memo)
        , row(size_t(P.window + 2))
    {
        const size_t cells = (P.elems.size() + 1) * row;
        if (P.useMemo && memo.cells.size() < cells)
            memo.cells.resize(cells, 0);
    }

    // The next hit at or after `pos`; false when there is none.
    bool next(qsizetype pos, qsizetype& hitStart, qsizetype& hitEnd)
    {
        if (P.matchesNothing)
            return false;
        if (P.anchor.empty())
            return scanEveryPosition(pos, hitStart, hitEnd);
        qsizetype q = pos + P.anchorOffset;
        qsizetype lastTried = -1;
        while (true) {
            const qsizetype at = findAnchor(q);
            if (at < 0)
                return false;
            q = at + 1;
            qsizetype s = at - P.anchorOffset;
            if (P.leadingWordStar) {
                const qsizetype lowest = std::max(pos, s - qsizetype(P.elems.front().max));
                while (s > lowest && isWordCharAt(s - 1))
                    --s;
            }
            if (s < pos || s == lastTried)
                continue;
            if (P.starJump) {
                // The literal after the "*" must lie within its reach.
                const qsizetype from = s + P.starAt;
                afterStarAt = nextAfterStar(from);
                if (afterStarAt >= n)
                    return false;
                const qsizetype lowest = afterStarAt - P.starAt - P.starMax;
                if (s < lowest) {
                    q = lowest + P.anchorOffset;
                    continue;
                }
            }
            lastTried = s;
            if (tryAt(s, hitEnd)) {
                hitStart = s;
                return true;
            }
        }
    }

private:
    const Pattern& P;
    const TSearchSettings& S;
    const char16_t* text;
    qsizetype n;
    const uint16_t* kinds;
    const uint16_t* types;
    const char16_t* fold;
    qsizetype start = 0; // start of the candidate being matched
    qsizetype end = 0; // end of the last successful match
    Memo& memo;
    size_t row; // cells per element
    qsizetype afterStarAt = -1; // where the literal after the "*" next occurs
    qsizetype afterStarFrom = -1; // ... looking from here
    // Positions [starFailFrom, starFailTo] where the fixed elements after the
    // "*" were tried and failed: they fail for every later candidate too, so a
    // later candidate's "*" runs past them at once (a pass stays linear in the
    // text however dense it is in the start of a search word).
    size_t starElem = SIZE_MAX;
    qsizetype starFailFrom = -1;
    qsizetype starFailTo = -2;
    // tags met so far (text-based): the last one found and how far we looked
    qsizetype tagScan = 0;
    qsizetype tagFrom = -1;
    qsizetype tagTo = -1;

    uint16_t typeAt(qsizetype i) const { return types[text[i]]; }
    bool isAlnumAt(qsizetype i) const
    {
        return (typeAt(i) & kWordTypes) && !(kinds && (kinds[i] & kTagKindBit));
    }
    bool isMiddle(char16_t c) const { return S.middleChars.find(c) != std::u16string::npos; }
    bool isWordCharAt(qsizetype i) const
    {
        if (i < 0 || i >= n)
            return false;
        if (isAlnumAt(i))
            return true;
        return isMiddle(text[i]) && i > 0 && i + 1 < n && isAlnumAt(i - 1) && isAlnumAt(i + 1);
    }

    // End (one past the close) of a tag that opens at i, or -1.
    qsizetype tagEndAt(qsizetype i) const
    {
        if (kinds) {
            if (!(kinds[i] & kTagKindBit))
                return -1;
            qsizetype j = i;
            while (j < n && (kinds[j] & kTagKindBit))
                ++j;
            return j;
        }
        if (text[i] != S.tagOpen)
            return -1;
        const qsizetype last = std::min(n - 1, i + qsizetype(S.tagSpan) - 1);
        for (qsizetype j = i + 1; j <= last; ++j)
            if (text[j] == S.tagClose)
                return j + 1;
        return -1;
    }

    // Whether position q lies inside a tag, wherever it is (no state).
    bool inTagAt(qsizetype q) const
    {
        if (q < 0 || q >= n)
            return false;
        if (kinds)
            return (kinds[q] & kTagKindBit) != 0;
        const qsizetype lowest = std::max<qsizetype>(0, q - qsizetype(S.tagSpan) + 1);
        for (qsizetype o = q; o >= lowest; --o) {
            if (text[o] == S.tagOpen)
                return tagEndAt(o) > q;
            if (text[o] == S.tagClose && o < q)
                return false;
        }
        return false;
    }

    // Whether position s lies inside a tag; s grows from call to call within a pass.
    bool insideTag(qsizetype s)
    {
        if (kinds)
            return (kinds[s] & kTagKindBit) != 0;
        if (s < tagScan)
            return s >= tagFrom && s < tagTo;
        while (tagScan <= s) {
            qsizetype o = tagScan;
            while (o <= s && text[o] != S.tagOpen)
                ++o;
            if (o > s) {
                tagScan = s + 1;
                break;
            }
            const qsizetype e = tagEndAt(o);
            if (e > 0) {
                tagFrom = o;
                tagTo = e;
                tagScan = e;
            } else {
                tagScan = o + 1;
            }
        }
        return s >= tagFrom && s < tagTo;
    }

    bool tryAt(qsizetype s, qsizetype& hitEnd)
    {
        if (S.skipTags && insideTag(s))
            return false;
        if (P.leftBound && isWordCharAt(s) && isWordCharAt(s - 1))
            return false;
        start = s;
        if (P.useMemo && ++memo.stamp == 0) {
            std::fill(memo.cells.begin(), memo.cells.end(), 0);
            memo.stamp = 1;
        }
        if (!match(0, s) || end <= s)
            return false;
        hitEnd = end;
        return true;
    }

    bool scanEveryPosition(qsizetype pos, qsizetype& hitStart, qsizetype& hitEnd)
    {
        const Elem& first = P.elems.front();
        for (qsizetype s = pos; s < n; ++s) {
            if (first.op == Op::Lit && fold[text[s]] != first.ch && text[s] != first.ch)
                continue;
            if (P.leadingWordStar && isWordCharAt(s - 1))
                continue;
            if (tryAt(s, hitEnd)) {
                hitStart = s;
                return true;
            }
        }
        return false;
    }

    bool failedBefore(size_t ei, qsizetype p) const
    {
        return P.useMemo && memo.cells[ei * row + size_t(p - start)] == memo.stamp;
    }
    void markFailed(size_t ei, qsizetype p)
    {
        if (P.useMemo)
            memo.cells[ei * row + size_t(p - start)] = memo.stamp;
    }

    // Tries the rest of the pattern from element ei at position p, with memo.
    bool matchRest(size_t ei, qsizetype p)
    {
        if (p - start > P.window)
            return false;
        if (failedBefore(ei, p))
            return false;
        if (match(ei, p))
            return true;
        markFailed(ei, p);
        return false;
    }

    bool endsWell(qsizetype p) const
    {
        return !(P.rightBound && p > start && isWordCharAt(p - 1) && isWordCharAt(p));
    }

    bool match(size_t ei, qsizetype p)
    {
        const size_t m = P.elems.size();
        for (; ei < m; ++ei) {
            const Elem& e = P.elems[ei];
            switch (e.op) {
            case Op::Lit: {
                if (p >= n)
                    return false;
                const char16_t c = text[p];
                if ((P.caseSensitive ? c : fold[c]) != e.ch)
                    return false;
                ++p;
                break;
            }
            case Op::OneChar:
                if (p >= n || !(typeAt(p) & (C1_ALPHA | C1_DIGIT | C1_PUNCT))
                    || (S.skipTags && tagEndAt(p) > 0))
                    return false;
                ++p;
                break;
            case Op::Letter:
                if (p >= n || !(typeAt(p) & C1_ALPHA))
                    return false;
                ++p;
                break;
            case Op::RestOfWord: {
                const qsizetype limit = std::min(n, p + qsizetype(e.max));
                while (p < limit && isWordCharAt(p))
                    ++p;
                break;
            }
            case Op::Blank: {
                const qsizetype limit = std::min(n, p + qsizetype(e.max));
                const qsizetype from = p;
                while (p < limit) {
                    if (isBlankUnit(text[p])) {
                        ++p;
                        continue;
                    }
                    if (S.skipPunctuation && (typeAt(p) & C1_PUNCT) && !isWordCharAt(p)
                        && !(S.skipTags && tagEndAt(p) > 0)) {
                        ++p;
                        continue;
                    }
                    const qsizetype tagEnd = S.skipTags ? tagEndAt(p) : -1;
                    if (tagEnd > 0 && tagEnd <= limit) {
                        p = tagEnd;
                        continue;
                    }
                    break;
                }
                if (p == from)
                    return false;
                break;
            }
            case Op::AnyRun: {
                const qsizetype limit = std::min(n, p + qsizetype(e.max));
                if (P.starJump && !S.wordSearch && ei == size_t(P.starAt)) {
                    // Only where the literal after the "*" stands can the rest match.
                    for (qsizetype q = nextAfterStar(p); q <= limit && q < n; q = nextAfterStar(q + 1))
                        if (matchRest(ei + 1, q))
                            return true;
                    return false;
                }
                const bool restFixed = ei + 1 >= P.fixedFrom;
                const bool known = restFixed && starElem == ei;
                for (qsizetype q = p;; ++q) {
                    if (known && q >= starFailFrom && q < starFailTo)
                        q = starFailTo; // every position up to here failed before, and ended no run
                    else if (matchRest(ei + 1, q))
                        return true;
                    if (q >= limit || (S.wordSearch && !isWordCharAt(q))) {
                        if (restFixed) {
                            // This scan ran from p to q; one that went through the
                            // known stretch joins it.
                            if (!(known && p <= starFailTo && q >= starFailTo))
                                starFailFrom = p;
                            else
                                starFailFrom = std::min(starFailFrom, p);
                            starFailTo = q;
                            starElem = ei;
                        }
                        return false;
                    }
                }
            }
            case Op::Number: {
                if (p >= n || !(typeAt(p) & C1_DIGIT))
                    return false;
                // the longest number, then every shorter end after a digit
                const qsizetype limit = std::min(n, p + qsizetype(e.max));
                qsizetype q = p;
                while (q < limit) {
                    if (typeAt(q) & C1_DIGIT)
                        ++q;
                    else if ((text[q] == u'.' || text[q] == u',') && q + 1 < limit
                        && (typeAt(q + 1) & C1_DIGIT))
                        ++q;
                    else
                        break;
                }
                for (; q > p; --q)
                    if ((typeAt(q - 1) & C1_DIGIT) && matchRest(ei + 1, q))
                        return true;
                return false;
            }
            case Op::Gap: {
                // the part before the gap ends a word, the part after it starts one
                if (isWordCharAt(p - 1) && isWordCharAt(p))
                    return false;
                const qsizetype limit = std::min(n, p + qsizetype(S.span));
                int32_t words = 0;
                for (qsizetype q = p; q <= limit; ++q) {
                    const bool inWord = isWordCharAt(q);
                    if (inWord && !isWordCharAt(q - 1) && !inTagAt(q)) { // words inside tags are no words
                        if (matchRest(ei + 1, q))
                            return true;
                        if (++words > e.max)
                            return false;
                    }
                    if (q == limit)
                        return false;
                }
                return false;
            }
            }
        }
        if (p == start || !endsWell(p) || (P.hasGap && inTagAt(p - 1))) // a "~" hit never ends inside a tag
            return false;
        end = p;
        return true;
    }

    // The first position at or after `from` that holds the literal after the
    // "*" (any unit folding to it unless case counts), or n; remembered, since
    // starts and their runs ask from positions that mostly grow.
    qsizetype nextAfterStar(qsizetype from)
    {
        from = std::max<qsizetype>(from, 0);
        if (afterStarFrom >= 0 && from >= afterStarFrom && from <= afterStarAt)
            return afterStarAt;
        afterStarFrom = from;
        qsizetype i = from;
#if defined(__SSE2__)
        if (P.afterStarCount <= 4) {
            __m128i v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = _mm_set1_epi16(short(P.afterStarVariants[size_t(std::min(k, P.afterStarCount - 1))]));
            for (; i + 8 <= n; i += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
                __m128i m = _mm_cmpeq_epi16(a, v[0]);
                for (int k = 1; k < P.afterStarCount; ++k)
                    m = _mm_or_si128(m, _mm_cmpeq_epi16(a, v[k]));
                if (const unsigned mask = unsigned(_mm_movemask_epi8(m)))
                    return afterStarAt = i + std::countr_zero(mask) / 2;
            }
        }
#endif
        for (; i < n; ++i)
            if ((P.caseSensitive ? text[i] : fold[text[i]]) == P.afterStar)
                return afterStarAt = i;
        return afterStarAt = n;
    }

    bool verifyAnchor(qsizetype at) const
    {
        const size_t len = P.anchor.size();
        const char16_t* t = text + at;
        if (P.caseSensitive)
            return std::memcmp(t, P.anchor.data(), len * sizeof(char16_t)) == 0;
        for (size_t k = 0; k < len; ++k)
            if (fold[t[k]] != P.anchor[k])
                return false;
        return true;
    }

    // First occurrence of the anchor starting at or after `from`, or -1.
    qsizetype findAnchor(qsizetype from) const
    {
        const qsizetype len = qsizetype(P.anchor.size());
        if (from < 0)
            from = 0;
        const qsizetype lastStart = n - len;
        qsizetype i = from;
#if defined(__SSE2__)
        if (P.firstCount <= 4 && P.lastCount <= 4) {
            __m128i f[4];
            __m128i l[4];
            for (int k = 0; k < 4; ++k) {
                f[k] = _mm_set1_epi16(short(P.firstVariants[size_t(std::min(k, P.firstCount - 1))]));
                l[k] = _mm_set1_epi16(short(P.lastVariants[size_t(std::min(k, P.lastCount - 1))]));
            }
            for (; i + 7 <= lastStart; i += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + len - 1));
                __m128i ma = _mm_cmpeq_epi16(a, f[0]);
                __m128i mb = _mm_cmpeq_epi16(b, l[0]);
                for (int k = 1; k < P.firstCount; ++k)
                    ma = _mm_or_si128(ma, _mm_cmpeq_epi16(a, f[k]));
                for (int k = 1; k < P.lastCount; ++k)
                    mb = _mm_or_si128(mb, _mm_cmpeq_epi16(b, l[k]));
                unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
                while (mask) {
                    const int bit = std::countr_zero(mask);
                    const qsizetype at = i + bit / 2;
                    if (verifyAnchor(at))
                        return at;
                    mask &= ~(3u << bit);
                }
            }
        }
#endif
        for (; i <= lastStart; ++i)
            if (verifyAnchor(i))
                return i;
        return -1;
    }
};

} // namespace

qsizetype CountWordStarts(const uint16_t* kinds, qsizetype from, qsizetype to, int64_t& words, bool& prevWord)
{
    qsizetype i = from;
#if defined(__SSE2__)
    // Bits set in a 32-bit word, without the library call the compiler makes
    // for it on a processor it may not assume has the instruction.
    const auto bitsSet = [](uint32_t x) {
        x = x - ((x >> 1) & 0x55555555u);
        x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0Fu;
        return int((x * 0x01010101u) >> 24);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i tagBit = _mm_set1_epi16(short(kTagKindBit));
    const __m128i wordTypes = _mm_set1_epi16(short(kWordTypes));
    const __m128i markerMask = _mm_set1_epi16(short(0xF800));
    const __m128i marker = _mm_set1_epi16(short(0x8800));
    const auto load = [kinds](qsizetype at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + at)); };
    const auto markers = [&](__m128i k) { return _mm_cmpeq_epi16(_mm_and_si128(k, markerMask), marker); };
    // All ones in the lanes of characters of no word.
    const auto notWord = [&](__m128i k) {
        return _mm_or_si128(
            _mm_cmpeq_epi16(_mm_and_si128(k, tagBit), tagBit), _mm_cmpeq_epi16(_mm_and_si128(k, wordTypes), zero));
    };
    uint32_t prev = prevWord;
    int64_t n = 0;
    // Thirty-two characters at a time, one bit each, while no marker comes:
    // a word starts where the bit is set and the one before it is not.
    for (; i + 32 <= to; i += 32) {
        const __m128i k0 = load(i), k1 = load(i + 8), k2 = load(i + 16), k3 = load(i + 24);
        if (_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(markers(k0), markers(k1)), _mm_or_si128(markers(k2), markers(k3)))))
            break;
        const uint32_t low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(notWord(k0), notWord(k1))));
        const uint32_t high = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(notWord(k2), notWord(k3))));
        const uint32_t w = ~(low | high << 16);
        n += bitsSet(w & ~((w << 1) | prev));
        prev = w >> 31;
    }
    // Then eight at a time, up to the eight with a marker (the low bit of
    // each lane's two in the byte mask).
    for (; i + 8 <= to; i += 8) {
        const __m128i k = load(i);
        if (_mm_movemask_epi8(markers(k)))
            break;
        const uint32_t w = ~uint32_t(_mm_movemask_epi8(notWord(k))) & 0x5555u;
        n += bitsSet(w & ~((w << 2) | prev));
        prev = (w >> 14) & 1;
    }
    words += n;
    prevWord = prev != 0;
#else
    (void)kinds;
    (void)to;
    (void)words;
    (void)prevWord;
#endif
    return i;
}

namespace {

// Walks a kinds array alongside the hits: counts words and text units.
class UnitCounter {
public:
    UnitCounter(const uint16_t* kinds, qsizetype n, const TUnitEndProc& onEnd)
        : kinds(kinds)
        , n(n)
        , onEnd(onEnd)
    {
        for (int u = 0; u < 5; ++u)
            number[u] = 1;
    }

    // Counts up to and including position `to`; fills the hit's record.
    void advanceTo(qsizetype to, TSearchFoundRec& rec)
    {
        countTo(std::min(to + 1, n));
        for (int u = 0; u < 5; ++u) {
            rec.stats.unit_number[u] = number[u];
            rec.stats.word_in_unit[u] = words[u];
        }
        rec.word_index = words[0] - 1;
    }
    void finish() { countTo(n); }

private:
    const uint16_t* kinds;
    qsizetype n;
    const TUnitEndProc& onEnd;
    qsizetype at = 0;
    int32_t number[5] {};
    int32_t words[5] {};
    bool prevWord = false;

    static bool isWordKind(uint16_t k) { return !(k & kTagKindBit) && (k & kWordTypes); }

    // Counts up to stop: stretches without a unit's end at once, the rest
    // one by one.
    void countTo(qsizetype stop)
    {
        while (at < stop) {
            int64_t started = 0;
            at = CountWordStarts(kinds, at, stop, started, prevWord);
            if (started)
                for (int u = 0; u < 5; ++u)
                    words[u] += int32_t(started);
            for (const qsizetype e = std::min(at + 8, stop); at < e; ++at)
                step(at);
        }
    }

    void step(qsizetype i)
    {
        const uint16_t k = kinds[i];
        const bool w = isWordKind(k);
        if (w && !prevWord)
            for (int u = 0; u < 5; ++u)
                ++words[u];
        prevWord = w;
        if ((k & 0xF800) == 0x8800) {
            const int code = k & 0x7FF;
            if (code >= 15 && code <= 21 && (code & 1)) {
                const int unit = (code - 13) / 2;
                if (onEnd)
                    onEnd(unit, words[unit]);
                ++number[unit];
                words[unit] = 0;
            }
        }
    }
};

std::function<std::u16string(uint32_t)>& middleCharsSource()
{
    static std::function<std::u16string(uint32_t)> source;
    return source;
}

} // namespace

std::u16string LanguageMiddleChars(QStringView extraSymbols, bool hyphenBreaksWord)
{
    std::u16string chars(reinterpret_cast<const char16_t*>(extraSymbols.utf16()),
        size_t(std::min<qsizetype>(extraSymbols.size(), 10)));
    if (!hyphenBreaksWord && chars.find(u'-') == std::u16string::npos)
        chars.push_back(u'-');
    return chars;
}

void SetLanguageMiddleCharsSource(std::function<std::u16string(uint32_t lcid)> source)
{
    middleCharsSource() = std::move(source);
}

// ---------------------------------------------------------------------------

TSearchWordItem::TSearchWordItem(const QString& typedIn, const QString& translated, uint8_t flags)
    : typed(typedIn)
    , sw(translated)
    , flags(flags)
{
}

TSearchWordItems::TSearchWordItems(uint32_t anLCID, bool splitAtSlashes)
    : LCID(anLCID)
    , splitAtSlashes(splitAtSlashes)
{
}

TSearchWordItems::~TSearchWordItems() = default;

int TSearchWordItems::AddedSearchWords(const QString& text, uint8_t flags)
{
    const QStringList parts = splitAtSlashes ? text.split(u'/') : QStringList { text };
    int added = 0;
    for (const QString& part : parts) {
        const QString typed = part.trimmed();
        if (typed.isEmpty() || IndexOfTyped(typed) >= 0)
            continue;
        fItems.emplace_back(typed, translate ? TranslatedSearchWord(typed) : typed, flags);
        ++added;
    }
    if (added)
        changed = true;
    return added;
}

int TSearchWordItems::IndexOfTyped(const QString& typed) const
{
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i].typed == typed)
            return int(i);
    return -1;
}

QString TSearchWordItems::AllTypedIn() const
{
    QStringList all;
    for (const TSearchWordItem& it : fItems)
        all << it.typed;
    return all.join(u'/');
}

void TSearchWordItems::Clear()
{
    fItems.clear();
    changed = true;
}

void TSearchWordItems::ClearFound()
{
    for (TSearchWordItem& it : fItems)
        it.found = 0;
}

// ---------------------------------------------------------------------------

TSearchAndDoEngine::TSearchAndDoEngine(
    bool ABufferInUnicode, bool, uint32_t anLCID, const TSearchBufferDetails& ABufferDetails)
    : fBufferDetails(ABufferDetails)
    , fBufferInUnicode(ABufferInUnicode)
    , fLCID(anLCID)
    , fMemo(std::make_unique<Memo>())
{
    if (const auto& source = middleCharsSource())
        settings.middleChars = source(anLCID);
}

TSearchAndDoEngine::~TSearchAndDoEngine() = default;

void TSearchAndDoEngine::PrepareFirst(const char16_t* buffer, qsizetype length, TSearchFoundProc onFound)
{
    fText = buffer;
    fLength = buffer ? std::max<qsizetype>(0, length) : 0;
    if (fLength > 0) {
        const qsizetype nul = QStringView(buffer, fLength).indexOf(QChar(0));
        if (nul >= 0)
            fLength = nul;
    }
    fOnFound = std::move(onFound);
    fKinds = nullptr;
}

void TSearchAndDoEngine::PrepareFirst(std::u16string_view buffer, TSearchFoundProc onFound)
{
    PrepareFirst(buffer.data(), qsizetype(buffer.size()), std::move(onFound));
}

bool TSearchAndDoEngine::PrepareFirstAnsi(
    const char* buffer, qsizetype length, TSearchFoundProc onFound, int codePage)
{
    const int page = codePage ? codePage : ansiCodePageForLcid(fLCID);
    fAnsiCopy.clear();
    if (!isSingleByteCodePage(page)) {
        PrepareFirst(nullptr, 0, std::move(onFound));
        return false;
    }
    const qsizetype n = buffer ? qsizetype(strnlen(buffer, size_t(std::max<qsizetype>(0, length)))) : 0;
    QString decoded;
    decodeCodePage(page, buffer, size_t(n), decoded);
    fAnsiCopy.assign(reinterpret_cast<const char16_t*>(decoded.utf16()), size_t(decoded.size()));
    PrepareFirst(fAnsiCopy.data(), qsizetype(fAnsiCopy.size()), std::move(onFound));
    return true;
}

void TSearchAndDoEngine::SetKinds(const uint16_t* kinds, TUnitEndProc onUnitEnd)
{
    fKinds = kinds;
    fOnUnitEnd = std::move(onUnitEnd);
}

const Pattern& TSearchAndDoEngine::Compiled(const TSearchWordItem& item) const
{
    const auto& c = item.fCompiled;
    if (!c || c->sw != item.sw || c->flags != item.flags || c->itemSpan != item.span
        || c->wordSearch != settings.wordSearch || c->engineSpan != settings.span
        || c->edgeBlanksAsTyped != settings.edgeBlanksAsTyped)
        item.fCompiled = compile(
            item.sw, item.flags, item.span, settings.wordSearch, settings.span, settings.edgeBlanksAsTyped);
    return *item.fCompiled;
}

bool TSearchAndDoEngine::FirstHit(const TSearchWordItem& item, qsizetype& hitStart, qsizetype& hitEnd)
{
    if (!fText || fLength == 0)
        return false;
    Pass pass(Compiled(item), settings, fText, fLength, fKinds, *fMemo);
    return pass.next(0, hitStart, hitEnd);
}

int64_t TSearchAndDoEngine::SearchAndDo(const TSearchWordItem& item, int itemIndex)
{
    fStop = false;
    if (!fText || fLength == 0)
        return 0;
    const Pattern& pattern = Compiled(item);
    Pass pass(pattern, settings, fText, fLength, fKinds, *fMemo);
    std::optional<UnitCounter> units;
    if (fKinds)
        units.emplace(fKinds, fLength, fOnUnitEnd);
    int64_t hits = 0;
    qsizetype pos = 0;
    qsizetype s = 0;
    qsizetype e = 0;
    while (!fStop && pos < fLength && pass.next(pos, s, e)) {
        TSearchFoundRec rec;
        rec.text = fText;
        rec.position = s;
        rec.length = e - s;
        rec.item = itemIndex;
        if (units)
            units->advanceTo(s, rec);
        ++hits;
        if (fOnFound && !fOnFound(rec))
            fStop = true;
        pos = e;
    }
    if (units && !fStop)
        units->finish();
    return hits;
}

TWLSearchAndDo::TWLSearchAndDo(uint32_t anLCID)
    : TSearchAndDoEngine(true, true, anLCID)
{
    settings.wordSearch = true;
    settings.skipTags = true;
}

bool TWLSearchAndDo::QuickSearchFoundIgnoringTags(const TSearchWordItem& item)
{
    qsizetype s = 0;
    qsizetype e = 0;
    return FirstHit(item, s, e);
}

} // namespace kv
