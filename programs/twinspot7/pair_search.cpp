/*
 * Finds, for one word, the words one letter shorter, of equal length and one letter longer that
 * differ from it by an insertion, a swap, one letter or an anagram, and joins them into a result
 * line. PrepareSearch builds per-length sorted hash indexes of each word's compared part, the
 * letters from StartMatch on. It is rebuilt only when StartMatch or a list size changes.
 * CollectCandidates looks hashes up to get a superset of possible pairs. ClassifyPair then decides
 * the rule by counting letters in the shared tables countsW_ and countsC_, and the reporters apply
 * the Allow flags before AddPairToLine appends to PairLine. Yield and StopPairSearch let a caller
 * keep the interface alive and stop a search.
 */
#include "pair_search.h"

#include <algorithm>

// PairSuffixText indexes this with CurrentRule clamped to rule_none.
const std::array<QString, 5> RuleLabels = {
    QStringLiteral("Insert"),
    QStringLiteral("Swap"),
    QStringLiteral("1-letter"),
    QStringLiteral("Anag."),
    QStringLiteral("U"),
};

namespace {

// All hash arithmetic wraps modulo 2^64, so different strings can share a hash; that is acceptable
// because every candidate is reclassified letter by letter.
constexpr uint64_t kHashBase = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kWildcard = 0x10001; // outside the UTF-16 range, so never a letter

struct Powers {
    // p[i] holds B^i, for exponents up to one more than the longest word.
    std::array<uint64_t, kTwinspotMaxWordLength + 2> p {};
    Powers()
    {
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * kHashBase;
    }
};
const Powers kPowers;

// The compared part of a word: its letters from StartMatch on.
QStringView comparedPart(const QString& w, int32_t startMatch)
{
    // StartMatch is one-based: StartMatch 3 turns "house" into "use", and a word with fewer
    // letters than that gives an empty view.
    const qsizetype from = startMatch - 1;
    if (from >= w.size())
        return {};
    return QStringView(w).mid(from);
}

// prefix[i] = hash of s[0..i); hash(s) = sum s[i] * B^(m-1-i).
void prefixHashes(QStringView s, std::array<uint64_t, kTwinspotMaxWordLength + 2>& prefix)
{
    // Horner's rule: for "ab", prefix[1] = a and prefix[2] = a*B + b.
    prefix[0] = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        prefix[i + 1] = prefix[i] * kHashBase + s[i].unicode();
}

uint64_t hashWithout(
    QStringView s, const std::array<uint64_t, kTwinspotMaxWordLength + 2>& prefix, qsizetype j)
{
    const qsizetype m = s.size();
    // The hash of s with letter j removed: for "abc" and j = 1, tailPow = B, tail = (aB² + bB + c)
    // − (aB + b)·B = c, and the result aB + c equals hash("ac").
    const uint64_t tailPow = kPowers.p[m - j - 1];
    const uint64_t tail = prefix[m] - prefix[j + 1] * tailPow;
    return prefix[j] * tailPow + tail;
}

uint64_t hashWildcard(
    QStringView s, const std::array<uint64_t, kTwinspotMaxWordLength + 2>& prefix, qsizetype j)
{
    const qsizetype m = s.size();
    // The hash of s with letter j replaced by the wildcard, obtained by adding the difference at
    // its weight; "cat" and "cut" give the same value at j = 1, which is how one-letter candidates
    // meet.
    return prefix[m] + (kWildcard - s[j].unicode()) * kPowers.p[m - 1 - j];
}

uint64_t hashOfLetters(QStringView s)
{
    // Sorting the letters gives every anagram the same hash; letters past the maximum word length
    // are ignored.
    std::array<char16_t, kTwinspotMaxWordLength + 1> letters {};
    const qsizetype m = std::min<qsizetype>(s.size(), kTwinspotMaxWordLength);
    for (qsizetype i = 0; i < m; ++i)
        letters[i] = s[i].unicode();
    std::sort(letters.begin(), letters.begin() + m);
    uint64_t h = 0;
    for (qsizetype i = 0; i < m; ++i)
        h = h * kHashBase + letters[i];
    return h;
}

} // namespace

// 65536 entries let every char16_t index the count tables directly.
TTwinspotWork::TTwinspotWork()
    : countsW_(65536, 0)
    , countsC_(65536, 0)
{
    touched_.reserve(2 * (kTwinspotMaxWordLength + 1));
}

void TTwinspotWork::ClearWordLists()
{
    for (auto& list : WordsByLength)
        list.clear();
    // -1 never equals a StartMatch, so the next FindPairsOfWord rebuilds the index even when the
    // list sizes happen to match.
    indexStartMatch_ = -1;
}

// ---------------------------------------------------------------------------
// Classification of one pair

void TTwinspotWork::CountLetter(std::vector<int32_t>& table, char16_t code)
{
    // The test comes before the increment, so each code enters touched_ once per pair; afterwards
    // one of its counts is nonzero.
    if (countsW_[code] == 0 && countsC_[code] == 0)
        touched_.push_back(code);
    ++table[code];
}

void TTwinspotWork::ResetCounts()
{
    // Only touched codes are zeroed, instead of the 131072 entries in the two tables.
    for (char16_t code : touched_) {
        countsW_[code] = 0;
        countsC_[code] = 0;
    }
    touched_.clear();
}

// Number of codes whose two counts differ; stops counting once it exceeds stopAbove.
// Codes nobody counted have two zero counts, so only the touched ones can differ.
int32_t TTwinspotWork::DifferingCodes(int32_t stopAbove)
{
    int32_t p = 0;
    for (char16_t code : touched_) {
        // Counting stops at stopAbove + 1, which is enough for the callers' comparisons.
        if (countsW_[code] != countsC_[code] && ++p > stopAbove)
            break;
    }
    return p;
}

void TTwinspotWork::CountLettersOfUnequalLengths(const QString& S, const QString& G, int32_t& r)
{
    // S is the shorter word. Both words are compared position by position up to S's end; r counts
    // the mismatches and FirstMismatch records the first one. G's remaining letters go into
    // countsC_ only.
    const int32_t n = int32_t(S.size());
    for (int32_t k = StartMatch; k <= n; ++k) {
        const char16_t s = S[k - 1].unicode();
        const char16_t g = G[k - 1].unicode();
        CountLetter(countsW_, s);
        CountLetter(countsC_, g);
        if (s != g) {
            ++r;
            if (r == 1)
                FirstMismatch = k;
        }
    }
    // std::max with 1 keeps the loop from reading position 0 when S is empty.
    for (int32_t k = std::max(n + 1, 1); k <= int32_t(G.size()); ++k)
        CountLetter(countsC_, G[k - 1].unicode());
    // With no mismatch, G is S with letters added at the end, so the first difference is just past
    // S.
    if (r == 0)
        FirstMismatch = n + 1;
}

// Examples with StartMatch 1: "stop"/"spot" has 2 mismatches and equal counts, giving swap;
// "cat"/"cut" has 1 mismatch and 2 differing codes, giving one letter; "listen"/"silent" has 5
// mismatches and equal counts, giving anagram, or none at the third mismatch when anagrams are not
// allowed.
uint8_t TTwinspotWork::ClassifySameLength(const QString& W, const QString& C)
{
    int32_t r = 0;
    const int32_t length = int32_t(W.size());
    for (int32_t k = StartMatch; k <= length; ++k) {
        const char16_t w = W[k - 1].unicode();
        const char16_t c = C[k - 1].unicode();
        CountLetter(countsW_, w);
        CountLetter(countsC_, c);
        if (w != c) {
            ++r;
            if (r == 1)
                FirstMismatch = k;
            if (r > 2 && !AllowAnagrams)
                return rule_none;
        }
    }
    const int32_t p = DifferingCodes(2);
    if (p > 2)
        return rule_none;
    if (p == 0)
        return r > 2 ? rule_anagram : rule_swap;
    return r == 1 ? rule_one_letter : rule_none;
}

uint8_t TTwinspotWork::ClassifyPair(bool sameLength, const word_and_freq& W, const word_and_freq& C)
{
    // Set before every pair so no position from the previous pair survives; when equal-length
    // compared parts match entirely, it keeps this value.
    FirstMismatch = 1000;
    // Counts are cleared both before and after, so the shared tables are clean between pairs
    // whichever path returns.
    ResetCounts();
    uint8_t result = rule_none;
    if (sameLength) {
        result = ClassifySameLength(W.w, C.w);
    } else {
        const bool wShorter = W.w.size() < C.w.size();
        const QString& S = wShorter ? W.w : C.w;
        const QString& G = wShorter ? C.w : W.w;
        int32_t r = 0;
        CountLettersOfUnequalLengths(S, G, r);
        // A longer word that is the shorter one plus a letter differs in exactly one code;
        // positions are checked later by ReportInsertion.
        if (DifferingCodes(1) <= 1)
            result = rule_insert;
    }
    ResetCounts();
    return result;
}

// ---------------------------------------------------------------------------
// Reporters and the result line

QString TTwinspotWork::CurrentWordFreqText(const word_and_freq& W) const
{
    if (!ShowFrequencies)
        return {};
    return u'(' + QString::number(W.f) + u')' + u'\t';
}

QString TTwinspotWork::PairSuffixText(const word_and_freq& C) const
{
    QString text;
    if (ShowFrequencies)
        text += u'(' + QString::number(C.f) + u')';
    if (ShowRules)
        text += u'[' + RuleLabels[std::min<uint8_t>(CurrentRule, rule_none)] + u']';
    return text;
}

bool TTwinspotWork::TailsDiffer(const QString& S, const QString& G) const
{
    // An insertion means that skipping one letter of G realigns the rest: for "cat"/"cart",
    // FirstMismatch is 3, S's tail "t" equals G's tail after 'r', "t", so the tails agree.
    const qsizetype from = FirstMismatch - 1;
    const QStringView sTail = from < S.size() ? QStringView(S).mid(from) : QStringView();
    const QStringView gTail = from + 1 < G.size() ? QStringView(G).mid(from + 1) : QStringView();
    return sTail != gTail;
}

bool TTwinspotWork::EndLetterIgnored(const QString& S, const QString& G) const
{
    if (S.isEmpty() || G.isEmpty())
        return false;
    const QChar sLast = S.back();
    const QChar gLast = G.back();
    // For example, if EndLetters holds 's', "cat"/"cats" is dropped: the tails are both empty, the
    // last letters 't' and 's' differ, and 's' is listed.
    return sLast != gLast && EndLetters.contains(gLast);
}

int32_t TTwinspotWork::CountMismatches(
    const QString& W, const QString& C, int32_t length, int32_t limit) const
{
    int32_t count = 0;
    // Comparison stops at the end of the shorter word, so no index runs past either string.
    const int32_t last = std::min<int32_t>(length, int32_t(std::min(W.size(), C.size())));
    for (int32_t k = StartMatch; k <= last; ++k) {
        if (W[k - 1] != C[k - 1] && ++count > limit)
            break;
    }
    return count;
}

void TTwinspotWork::ReportInsertion(const word_and_freq& W, const word_and_freq& C)
{
    if (!AllowInsertions)
        return;
    // The letters from StartMatch up to the first mismatch must agree; a difference, or a word
    // ending first, drops the pair.
    if (StartMatch < FirstMismatch) {
        for (int32_t k = StartMatch; k <= FirstMismatch - 1; ++k) {
            if (k > W.w.size() || k > C.w.size() || W.w[k - 1] != C.w[k - 1])
                return;
        }
    }
    const bool wShorter = W.w.size() < C.w.size();
    const QString& S = wShorter ? W.w : C.w;
    const QString& G = wShorter ? C.w : W.w;
    if (TailsDiffer(S, G) || EndLetterIgnored(S, G))
        return;
    AddPairToLine(W, C);
}

void TTwinspotWork::ReportSwap(const word_and_freq& W, const word_and_freq& C)
{
    if (AllowSwaps)
        AddPairToLine(W, C);
}

void TTwinspotWork::ReportOneLetter(const word_and_freq& W, const word_and_freq& C)
{
    // At most one positional mismatch is allowed over W's length from StartMatch on.
    if (AllowOneLetter && CountMismatches(W.w, C.w, int32_t(W.w.size()), 1) <= 1)
        AddPairToLine(W, C);
}

void TTwinspotWork::ReportAnagram(const word_and_freq& W, const word_and_freq& C)
{
    if (AllowAnagrams)
        AddPairToLine(W, C);
}

void TTwinspotWork::AddPairToLine(const word_and_freq& W, const word_and_freq& C)
{
    // When set, the status callback receives the current word for every pair that reaches this
    // point.
    if (WordStatusPanel)
        WordStatusPanel(W.w);
    if (CurrentRule == rule_none)
        return;
    // The first pair gives, for example, "cat\t(5)\tcut(2)[1-letter]"; later pairs append
    // PairSeparator, the word, its suffix and a space.
    if (PairLine.isEmpty()) {
        PairLine = W.w + u'\t' + CurrentWordFreqText(W) + C.w + PairSuffixText(C);
    } else {
        PairLine += PairSeparator;
        PairLine += C.w;
        PairLine += PairSuffixText(C);
        PairLine += u' ';
    }
}

// ---------------------------------------------------------------------------
// Candidate indexes

void TTwinspotWork::PrepareSearch()
{
    // For each length, four key lists of (hash, list index) are built: the whole compared part,
    // its sorted letters, one entry per deleted letter and one per wildcard position. Sorting them
    // allows binary search and keeps entries with equal hashes in list order.
    std::array<uint64_t, kTwinspotMaxWordLength + 2> prefix {};
    for (int length = 1; length <= kTwinspotMaxWordLength; ++length) {
        LengthIndex& idx = index_[length];
        idx = LengthIndex();
        const auto& list = WordsByLength[length];
        idx.listSize = list.size();
        // The number of compared letters: length 5 with StartMatch 3 gives 3; it is zero for words
        // shorter than StartMatch.
        const size_t perWord = size_t(std::max(0, length - StartMatch + 1));
        idx.exact.reserve(list.size());
        idx.letters.reserve(list.size());
        idx.deleted.reserve(list.size() * perWord);
        idx.wildcard.reserve(list.size() * perWord);
        for (uint32_t i = 0; i < list.size(); ++i) {
            const QStringView s = comparedPart(list[i].w, StartMatch);
            prefixHashes(s, prefix);
            idx.exact.emplace_back(prefix[s.size()], i);
            idx.letters.emplace_back(hashOfLetters(s), i);
            for (qsizetype j = 0; j < s.size(); ++j) {
                idx.deleted.emplace_back(hashWithout(s, prefix, j), i);
                idx.wildcard.emplace_back(hashWildcard(s, prefix, j), i);
            }
        }
        for (auto* keys : { &idx.exact, &idx.deleted, &idx.wildcard, &idx.letters })
            std::sort(keys->begin(), keys->end());
    }
    indexStartMatch_ = StartMatch;
}

bool TTwinspotWork::IndexIsCurrent() const
{
    // The index counts as current when StartMatch and every list's size equal those recorded when
    // it was built.
    if (indexStartMatch_ != StartMatch)
        return false;
    for (int length = 1; length <= kTwinspotMaxWordLength; ++length) {
        if (index_[length].listSize != WordsByLength[length].size())
            return false;
    }
    return true;
}

void TTwinspotWork::Lookup(const std::vector<Key>& keys, uint64_t hash, std::vector<uint32_t>& out)
{
    // Indexes are never below 0, so (hash, 0) finds the first entry with that hash.
    auto it = std::lower_bound(keys.begin(), keys.end(), Key(hash, 0));
    for (; it != keys.end() && it->first == hash; ++it)
        out.push_back(it->second);
}

// Every entry of the candidate length that can be a pair of w: a superset of the
// entries the rules accept, in list order and without repeats.
void TTwinspotWork::CollectCandidates(const QString& w, int32_t candidateLength, std::vector<uint32_t>& out)
{
    // Lookups depend on the candidate length. For equal lengths, the letters hash covers swaps and
    // anagrams, and the wildcard hashes cover one-letter changes. For a shorter candidate, each
    // letter of w is deleted and the result is looked up in exact. For a longer candidate, w's own
    // hash is looked up among the candidates' deleted hashes.
    out.clear();
    const int32_t length = int32_t(w.size());
    const LengthIndex& idx = index_[candidateLength];
    const int32_t shorter = std::min(length, candidateLength);
    // When the shorter word ends before the compared part begins, the rules compare no
    // letters at all: every entry of the other length is a candidate.
    if ((candidateLength != length && shorter < StartMatch)
        || (candidateLength == length && length < StartMatch)) {
        out.resize(idx.listSize);
        for (uint32_t i = 0; i < idx.listSize; ++i)
            out[i] = i;
        return;
    }
    const QStringView s = comparedPart(w, StartMatch);
    std::array<uint64_t, kTwinspotMaxWordLength + 2> prefix {};
    prefixHashes(s, prefix);
    if (candidateLength == length) {
        Lookup(idx.letters, hashOfLetters(s), out);
        for (qsizetype j = 0; j < s.size(); ++j)
            Lookup(idx.wildcard, hashWildcard(s, prefix, j), out);
    } else if (candidateLength == length - 1) {
        for (qsizetype j = 0; j < s.size(); ++j)
            Lookup(idx.exact, hashWithout(s, prefix, j), out);
    } else {
        Lookup(idx.deleted, prefix[s.size()], out);
    }
    // One entry can match through several keys; sorting and removing repeats restores list order
    // and gives one entry per candidate.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool TTwinspotWork::FindPairsOfWord(int32_t minimumLength, const word_and_freq& W)
{
    // PairLine holds one word's result and is started afresh for each word.
    PairLine.clear();
    if (!IndexIsCurrent())
        PrepareSearch();
    const int32_t length = int32_t(W.w.size());
    // Lengths below minimumLength or outside 1..maximum are skipped, and so is every length once
    // StopPairSearch is set.
    for (int32_t i : { length - 1, length, length + 1 }) {
        if (i < minimumLength || i < 1 || i > kTwinspotMaxWordLength || StopPairSearch)
            continue;
        const auto& list = WordsByLength[i];
        CollectCandidates(W.w, i, candidates_);
        for (uint32_t c : candidates_) {
            if (StopPairSearch)
                break;
            // Called once per candidate, so a caller can process events and set StopPairSearch
            // while a long search runs.
            if (Yield)
                Yield();
            const word_and_freq& C = list[c];
            // Skips the entry identical to W in both word and frequency, so a word is not paired
            // with itself.
            if (C.f == W.f && C.w == W.w)
                continue;
            const uint8_t rule = ClassifyPair(i == length, W, C);
            // Stored before reporting because AddPairToLine and PairSuffixText read CurrentRule.
            CurrentRule = rule;
            switch (rule) {
            case rule_insert:
                ReportInsertion(W, C);
                break;
            case rule_swap:
                ReportSwap(W, C);
                break;
            case rule_one_letter:
                ReportOneLetter(W, C);
                break;
            case rule_anagram:
                ReportAnagram(W, C);
                break;
            default:
                break;
            }
        }
    }
    // The result is true even after a stop; the caller reads the found pairs from PairLine.
    return true;
}
