/*
 * Checks TTwinspotWork, the indexed pair search. It covers the result line for small hand-made
 * lists, the line's format under the display settings, words of the maximum length with a minimum
 * length, stopping inside a word, rebuilding the index after lists or StartMatch change, and exact
 * agreement with LiteralTwinspot, the pair-by-pair reference, on random lists and settings. Every
 * test fills the per-length lists through fill() before asking for a word's line.
 */
#include <gtest/gtest.h>

#include "twinspot_literal.h"
#include "pair_search.h"

#include <random>

namespace {

// One hand-made scenario: after one FindPairsOfWord for query, run with frequencies hidden,
// PairLine must equal expected.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> words;
    const char* query;
    int queryFreq;
    int startMatch;
    const char* endLetters;
    bool anagrams;
    const char* expected; // the result line with rule labels and no frequencies
};

// Puts each word into the list of its length, dropping empty words and words longer than
// kTwinspotMaxWordLength, then sorts each list without regard to case. The stable sort keeps words
// that differ only in case, such as "Cart" and "cart", in input order. The template lets the
// engine and the reference be filled alike.
template <class Engine> void fill(Engine& e, const std::vector<std::pair<QString, int>>& words)
{
    for (auto& list : e.WordsByLength)
        list.clear();
    for (const auto& [w, f] : words) {
        if (w.size() >= 1 && w.size() <= kTwinspotMaxWordLength)
            e.WordsByLength[w.size()].push_back({ w, f });
    }
    for (auto& list : e.WordsByLength)
        std::stable_sort(list.begin(), list.end(), [](const word_and_freq& a, const word_and_freq& b) {
            return QString::compare(a.w, b.w, Qt::CaseInsensitive) < 0;
        });
}

} // namespace

TEST(TwinspotWork, RulesOnSmallLists)
{
    // Same length: one differing position with unequal letter counts is a 1-letter pair, and two
    // differing positions with equal counts are a swap whatever their distance (form/from,
    // bat/tab, abcd/dbca). Different lengths: the pair is an insertion only when the rest matches
    // after skipping one letter, so cat against tacs is no pair.
    const std::vector<Case> cases = {
        { "changed letter", { { "cart", 1 }, { "card", 1 } }, "cart", 1, 1, "", false,
            "cart\tcard[1-letter]" },
        { "swapped neighbours", { { "form", 1 }, { "from", 1 } }, "form", 1, 1, "", false,
            "form\tfrom[Swap]" },
        { "anagram on", { { "listen", 1 }, { "silent", 1 } }, "listen", 1, 1, "", true,
            "listen\tsilent[Anag.]" },
        { "anagram off", { { "listen", 1 }, { "silent", 1 } }, "listen", 1, 1, "", false, "" },
        { "deleted inside, longer side", { { "cart", 1 }, { "cat", 1 } }, "cart", 1, 1, "", false,
            "cart\tcat[Insert]" },
        { "deleted inside, shorter side", { { "cart", 1 }, { "cat", 1 } }, "cat", 1, 1, "", false,
            "cat\tcart[Insert]" },
        { "added at end", { { "cat", 1 }, { "cats", 1 } }, "cat", 1, 1, "", false, "cat\tcats[Insert]" },
        { "added end letter ignored", { { "cat", 1 }, { "cats", 1 } }, "cat", 1, 1, "s", false, "" },
        { "first and last exchanged", { { "bat", 1 }, { "tab", 1 } }, "bat", 1, 1, "", false,
            "bat\ttab[Swap]" },
        { "start letters not compared", { { "xcat", 1 }, { "ycat", 1 } }, "xcat", 1, 2, "", false,
            "xcat\tycat[Swap]" },
        { "same word, other frequency", { { "the", 5 }, { "the", 7 } }, "the", 5, 1, "", false,
            "the\tthe[Swap]" },
        { "same entry meets itself", { { "the", 5 } }, "the", 5, 1, "", false, "" },
        { "case matters", { { "Cart", 1 }, { "cart", 1 } }, "cart", 1, 1, "", false, "cart\tCart[1-letter]" },
        { "letters only reordered far apart are no pair", { { "abcd", 1 }, { "dbca", 1 } }, "abcd", 1, 1, "",
            false, "abcd\tdbca[Swap]" },
        { "two changes", { { "abcd", 1 }, { "axcy", 1 } }, "abcd", 1, 1, "", false, "" },
        { "inserted plus reordered", { { "cat", 1 }, { "tacs", 1 } }, "cat", 1, 1, "", false, "" },
        { "several pairs in list order", { { "cart", 1 }, { "card", 1 }, { "carts", 1 }, { "cat", 1 } },
            "cart", 1, 1, "", false, "cart\tcat[Insert],card[1-letter] ,carts[Insert] " },
    };
    for (const Case& c : cases) {
        TTwinspotWork e;
        e.ShowFrequencies = false;
        e.StartMatch = c.startMatch;
        e.EndLetters = QString::fromUtf8(c.endLetters);
        e.AllowAnagrams = c.anagrams;
        std::vector<std::pair<QString, int>> words;
        for (auto& [w, f] : c.words)
            words.emplace_back(QString::fromUtf8(w), f);
        fill(e, words);
        e.PrepareSearch();
        // A minimum length of 1 lets the lists of lengths L - 1, L and L + 1 all be searched.
        e.FindPairsOfWord(1, { QString::fromUtf8(c.query), c.queryFreq });
        EXPECT_EQ(e.PairLine, QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(TwinspotWork, LineFormatWithFrequenciesAndSeparators)
{
    TTwinspotWork e;
    fill(e, { { "cart", 5 }, { "card", 3 }, { "carts", 2 } });
    e.FindPairsOfWord(1, { "cart", 5 });
    // The query's frequency follows it after a tab. Each later pair gets the separator before it
    // and a space after it, so a line holding two or more pairs ends in a space.
    EXPECT_EQ(e.PairLine, "cart\t(5)\tcard(3)[1-letter],carts(2)[Insert] ");

    e.PairSeparator = u'\t';
    e.ShowRules = false;
    e.FindPairsOfWord(1, { "cart", 5 });
    EXPECT_EQ(e.PairLine, "cart\t(5)\tcard(3)\tcarts(2) ");

    e.ShowFrequencies = false;
    e.ShowRules = true;
    e.AllowOneLetter = false;
    e.FindPairsOfWord(1, { "cart", 5 });
    // card is no longer reported, so carts is the first pair and gets no trailing space.
    EXPECT_EQ(e.PairLine, "cart\tcarts[Insert]");
}

TEST(TwinspotWork, LongestWordsAndMinimumLength)
{
    const QString w100(100, u'a');
    const QString w99(99, u'a');
    QString other100 = w100;
    other100[50] = u'b';
    TTwinspotWork e;
    e.ShowFrequencies = false;
    fill(e, { { w100, 1 }, { w99, 1 }, { other100, 1 } });
    e.FindPairsOfWord(1, { w100, 1 });
    // L + 1 is 101, past the last list, so only the lists of 99 and 100 letters are searched; the
    // shorter list's pair leads the line.
    EXPECT_EQ(e.PairLine, w100 + "\t" + w99 + "[Insert]," + other100 + "[1-letter] ");

    // With a minimum length of 100 the shorter list is not looked at.
    e.FindPairsOfWord(100, { w100, 1 });
    EXPECT_EQ(e.PairLine, w100 + "\t" + other100 + "[1-letter]");
}

TEST(TwinspotWork, StopDuringAWordKeepsThePairsFoundSoFar)
{
    TTwinspotWork e;
    e.ShowFrequencies = false;
    e.ShowRules = false;
    fill(e, { { "cara", 1 }, { "card", 1 }, { "care", 1 }, { "carp", 1 }, { "cart", 1 } });
    int yields = 0;
    // The second yield asks for a stop. The line keeps the two pairs found by then, cara and card,
    // and there is no further yield.
    e.Yield = [&] {
        if (++yields == 2)
            e.StopPairSearch = true;
    };
    e.FindPairsOfWord(1, { "cart", 1 });
    // The candidate in hand when Stop came is still classified, nothing after it.
    EXPECT_EQ(e.PairLine, "cart\tcara,card ");
    EXPECT_EQ(yields, 2);
}

TEST(TwinspotWork, IndexFollowsChangedListsAndStartMatch)
{
    TTwinspotWork e;
    e.ShowFrequencies = false;
    fill(e, { { "xcat", 1 }, { "ycat", 1 } });
    e.PrepareSearch();
    e.FindPairsOfWord(1, { "xcat", 1 });
    EXPECT_EQ(e.PairLine, "xcat\tycat[1-letter]");
    // From position 3 both words read "at". No position differs and the counts are equal, which is
    // a swap.
    e.StartMatch = 3; // no rebuild asked for: the engine notices
    e.FindPairsOfWord(1, { "xcat", 1 });
    EXPECT_EQ(e.PairLine, "xcat\tycat[Swap]");
    // The word is pushed unsorted at the end. The list's new size alone makes the engine rebuild
    // its index.
    e.WordsByLength[4].push_back({ "zcat", 1 });
    e.FindPairsOfWord(1, { "xcat", 1 });
    EXPECT_EQ(e.PairLine, "xcat\tycat[Swap],zcat[Swap] ");
}

// The indexed engine must give exactly the lines of the pair-by-pair reference for
// every setting: generated lists over a small alphabet (so pairs abound), with
// duplicates, equal words with other frequencies and short words.
TEST(TwinspotWork, SameLinesAsThePairByPairReference)
{
    // A fixed seed makes every run generate the same rounds, so a failing round can be replayed.
    std::mt19937 rng(20261213);
    // A few letters make pairs common. The capital A and the accented letter test case and codes
    // above ASCII, and s with the accented letter serve as end letters.
    const QString alphabet = QStringLiteral("abcdAs\u00e9");
    int linesWithPairs = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::pair<QString, int>> words;
        const int n = 40 + int(rng() % 50);
        for (int i = 0; i < n; ++i) {
            // About one word in six repeats an earlier one, half of those with a new frequency.
            // The lists therefore hold entries equal in text and frequency as well as entries
            // equal in text only.
            if (!words.empty() && rng() % 6 == 0) {
                auto copy = words[rng() % words.size()];
                if (rng() % 2)
                    copy.second = 1 + int(rng() % 3);
                words.push_back(copy);
                continue;
            }
            const int len = 1 + int(rng() % 6);
            QString w;
            for (int k = 0; k < len; ++k)
                w += alphabet[int(rng() % alphabet.size())];
            words.emplace_back(w, 1 + int(rng() % 3));
        }
        TTwinspotWork fast;
        LiteralTwinspot slow;
        fast.StartMatch = slow.StartMatch = 1 + int(rng() % 4);
        fast.EndLetters = slow.EndLetters = (rng() % 2) ? QString() : QStringLiteral("s\u00e9");
        fast.AllowInsertions = slow.AllowInsertions = rng() % 4 != 0;
        fast.AllowSwaps = slow.AllowSwaps = rng() % 4 != 0;
        fast.AllowOneLetter = slow.AllowOneLetter = rng() % 4 != 0;
        fast.AllowAnagrams = slow.AllowAnagrams = rng() % 2 == 0;
        fast.ShowFrequencies = slow.ShowFrequencies = rng() % 2 == 0;
        fast.ShowRules = slow.ShowRules = rng() % 3 != 0;
        const QChar seps[] = { u',', u' ', u'\t' };
        fast.PairSeparator = slow.PairSeparator = seps[rng() % 3];
        const int minimumLength = 1 + int(rng() % 3);
        fill(fast, words);
        fill(slow, words);
        // Only the engine is prepared, because the reference keeps no index. Both are asked about
        // every word of the engine's lists from minimumLength up.
        fast.PrepareSearch();
        for (int len = minimumLength; len <= kTwinspotMaxWordLength; ++len) {
            for (const word_and_freq& w : fast.WordsByLength[len]) {
                fast.FindPairsOfWord(minimumLength, w);
                slow.FindPairsOfWord(minimumLength, w);
                ASSERT_EQ(fast.PairLine, slow.PairLine)
                    << "round " << round << " word " << w.w.toStdString() << " start " << fast.StartMatch;
                linesWithPairs += !fast.PairLine.isEmpty();
            }
        }
    }
    // Guards against generated lists so sparse that the comparison would pass without finding any
    // pairs.
    EXPECT_GT(linesWithPairs, 500); // the generated lists really exercise the rules
}
