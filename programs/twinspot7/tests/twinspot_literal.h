/*
 * Classifies each candidate of lengths L - 1, L and L + 1 by counting differing positions and
 * comparing per-code letter counts, then lets the rule's own check decide whether AddPairToLine
 * appends it to PairLine, in list order. ClassifyPair also leaves FirstMismatch for
 * ReportInsertion. CurrentRule is set before any report because Suffix's label and AddPairToLine's
 * refusal of rule 4 read it.
 */
#pragma once
// The pair search written out step by step, pair by pair, with two count tables over
// the codes 32..65535 per classification. Slow by design: it is the reference the
// indexed engine is checked against (tests and the benchmark).

#include "pair_search.h"

#include <QString>

#include <algorithm>
#include <array>
#include <vector>

class LiteralTwinspot {
public:
    int32_t StartMatch = 1;
    QString EndLetters;
    QChar PairSeparator = u',';
    bool ShowFrequencies = true;
    bool ShowRules = true;
    bool AllowInsertions = true;
    bool AllowSwaps = true;
    bool AllowOneLetter = true;
    bool AllowAnagrams = false;

    QString PairLine;
    int32_t FirstMismatch = 1000;
    uint8_t CurrentRule = 4;
    std::array<std::vector<word_and_freq>, kTwinspotMaxWordLength + 1> WordsByLength;

    // The tables have one entry per code from 32 to 65535, 65504 in all, indexed by code minus 32.
    LiteralTwinspot()
        : a_(65504)
        , b_(65504)
    {
    }

    bool FindPairsOfWord(int32_t minimumLength, const word_and_freq& W)
    {
        PairLine.clear();
        const int32_t L = int32_t(W.w.size());
        // The shorter list is searched first, then the word's own length, then the longer one,
        // each in list order. Lengths below minimumLength or outside 1..100 are skipped.
        for (int32_t i : { L - 1, L, L + 1 }) {
            if (i < minimumLength || i < 1 || i > kTwinspotMaxWordLength)
                continue;
            for (const word_and_freq& C : WordsByLength[i]) {
                // Only an entry equal in both text and frequency counts as the word itself; the
                // same text with another frequency is classified like any other word.
                if (C.w == W.w && C.f == W.f)
                    continue;
                const uint8_t rule = ClassifyPair(i == L, W, C);
                CurrentRule = rule;
                if (rule == 0)
                    ReportInsertion(W, C);
                else if (rule == 1 && AllowSwaps)
                    AddPairToLine(W, C);
                else if (rule == 2 && AllowOneLetter
                    && CountMismatches(W.w, C.w, int32_t(W.w.size()), 1) <= 1)
                    AddPairToLine(W, C);
                else if (rule == 3 && AllowAnagrams)
                    AddPairToLine(W, C);
            }
        }
        return true;
    }

    uint8_t ClassifyPair(bool sameLength, const word_and_freq& W, const word_and_freq& C)
    {
        int32_t r = 0;
        int32_t p = 0;
        // 1000 lies beyond any position of a 100-letter word, so it means no mismatch found yet.
        FirstMismatch = 1000;
        // The count check scans only codes from lowest to highest. That range covers every letter
        // of W and every differing letter of C, and the equal letters of C already lie in W's
        // range.
        int32_t highest = 32;
        int32_t lowest = 65535;
        std::fill(a_.begin(), a_.end(), 0);
        std::fill(b_.begin(), b_.end(), 0);
        if (sameLength) {
            const QString& w = W.w;
            const QString& c = C.w;
            for (int32_t k = StartMatch; k <= w.size(); ++k) {
                const int32_t x = w[k - 1].unicode();
                const int32_t y = c[k - 1].unicode();
                a_[x - 32]++;
                b_[y - 32]++;
                highest = std::max(highest, x);
                lowest = std::min(lowest, x);
                if (x != y) {
                    highest = std::max(highest, y);
                    lowest = std::min(lowest, y);
                    ++r;
                    if (r == 1)
                        FirstMismatch = k;
                    // More than two differing positions can only give an anagram, so without that
                    // rule the pair is dropped at once.
                    if (r > 2 && !AllowAnagrams)
                        return 4;
                }
            }
            for (int32_t code = lowest; code <= highest; ++code) {
                if (a_[code - 32] != b_[code - 32] && ++p > 2)
                    return 4;
            }
            // With equal counts, more than two differing positions make an anagram; otherwise the
            // pair is a swap, including zero positions (the same text) and two (form/from). With
            // unequal counts, only one differing position gives a 1-letter pair, e.g. cart/card
            // with t against d.
            if (p == 0)
                return r > 2 ? 3 : 1;
            return r == 1 ? 2 : 4;
        }
        // S is the shorter word and G the longer one. Positions up to S's length are compared, and
        // G's extra letter is only counted.
        const QString& S = W.w.size() < C.w.size() ? W.w : C.w;
        const QString& G = W.w.size() < C.w.size() ? C.w : W.w;
        const int32_t n = int32_t(S.size());
        for (int32_t k = StartMatch; k <= n; ++k) {
            a_[S[k - 1].unicode() - 32]++;
            b_[G[k - 1].unicode() - 32]++;
            if (S[k - 1] != G[k - 1]) {
                ++r;
                if (r == 1)
                    FirstMismatch = k;
            }
        }
        for (int32_t k = n + 1; k <= G.size(); ++k)
            b_[G[k - 1].unicode() - 32]++;
        // No differing position means G only adds a letter at its end, so the mismatch is placed
        // just past S: cat/cats gives 4.
        if (r == 0)
            FirstMismatch = n + 1;
        // At most one code may differ, the inserted letter. cart/cat differs only in r and is rule
        // 0, and so is cat/tacs, which ReportInsertion then refuses.
        for (int32_t code = 32; code <= 65535; ++code) {
            if (a_[code - 32] != b_[code - 32] && ++p > 1)
                return 4;
        }
        return 0;
    }

private:
    void ReportInsertion(const word_and_freq& W, const word_and_freq& C)
    {
        if (!AllowInsertions)
            return;
        if (StartMatch < FirstMismatch) {
            for (int32_t k = StartMatch; k <= FirstMismatch - 1; ++k) {
                if (W.w[k - 1] != C.w[k - 1])
                    return;
            }
        }
        const QString& S = W.w.size() < C.w.size() ? W.w : C.w;
        const QString& G = W.w.size() < C.w.size() ? C.w : W.w;
        // From its first mismatch, the shorter word must equal the longer one with that letter
        // skipped. cat against tacs mismatches at 1, and "cat" differs from "acs".
        if (S.mid(FirstMismatch - 1) != G.mid(FirstMismatch))
            return;
        // A longer word that only adds a final end letter, such as cats against cat with
        // EndLetters "s", is no pair.
        if (S.back() != G.back() && EndLetters.contains(G.back()))
            return;
        AddPairToLine(W, C);
    }

    int32_t CountMismatches(const QString& W, const QString& C, int32_t length, int32_t limit) const
    {
        int32_t count = 0;
        for (int32_t k = StartMatch; k <= length; ++k) {
            if (W[k - 1] != C[k - 1] && ++count > limit)
                break;
        }
        return count;
    }

    QString Suffix(const word_and_freq& C) const
    {
        QString s;
        if (ShowFrequencies)
            s += QStringLiteral("(%1)").arg(C.f);
        if (ShowRules)
            s += QStringLiteral("[%1]").arg(RuleLabels[CurrentRule]);
        return s;
    }

    void AddPairToLine(const word_and_freq& W, const word_and_freq& C)
    {
        if (CurrentRule == 4)
            return;
        // The first pair opens the line with the word and, if shown, its frequency. Later pairs
        // get the separator before and a space after.
        if (PairLine.isEmpty())
            PairLine = W.w + u'\t' + (ShowFrequencies ? QStringLiteral("(%1)\t").arg(W.f) : QString()) + C.w
                + Suffix(C);
        else
            PairLine += PairSeparator + C.w + Suffix(C) + u' ';
    }

    std::vector<int32_t> a_;
    std::vector<int32_t> b_;
};
