// Pair search benchmark: builds a word list with Zipf frequencies (lengths 3 to 15,
// fixed seed, a share of words made as one-letter variants of others so that pairs
// exist), runs the indexed engine over every word and the pair-by-pair reference over
// a sample of words, checks that the sampled lines are identical, and prints the
// speed-up per word. With --fast-only it times the indexed engine alone and reports
// its peak memory.
//
//   twinspot_bench [--words N] [--sample-seconds S] [--fast-only]

#include "twinspot_literal.h"
#include "pair_search.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns wall time since t0 in seconds, on the monotonic clock, so that clock changes during a
// run do not distort the figures.
double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The fixed seed makes every run build the same list. Only distinct words are kept, so the loop
// runs until count different words exist.
std::vector<word_and_freq> makeWords(int count)
{
    std::mt19937 rng(7);
    // Letters are drawn uniformly from this string, so each letter turns up in proportion to how
    // often it is repeated here.
    const char* letters = "eeeeeeeeeeeettttttttaaaaaaaaooooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrrddddllllcccuuu"
                          "mmwwffggyyppbbvkjxqz";
    const int nLetters = int(std::strlen(letters));
    std::uniform_int_distribution<int> length(3, 15);
    std::vector<QString> words;
    std::set<QString> seen;
    words.reserve(count);
    while (int(words.size()) < count) {
        QString w;
        // After the first word, about one draw in five makes a variant of an existing word. This
        // is what gives the engines pairs to find.
        if (!words.empty() && rng() % 5 == 0) {
            // a variant of an earlier word: one letter changed, inserted, deleted or swapped
            w = words[rng() % words.size()];
            // Every stored word has at least 3 letters, so the modulo never divides by zero.
            const int pos = int(rng() % w.size());
            switch (rng() % 4) {
            case 0:
                w[pos] = QChar(letters[rng() % nLetters]);
                break;
            case 1:
                w.insert(pos, QChar(letters[rng() % nLetters]));
                break;
            case 2:
                // Deletion is only done on words longer than 3 letters, so a variant never drops
                // below the minimum length.
                if (w.size() > 3)
                    w.remove(pos, 1);
                break;
            default:
                // When pos is the last letter there is nothing to swap. The unchanged copy is then
                // thrown out as a duplicate at the set check.
                if (pos + 1 < w.size())
                    std::swap(w[pos], w[pos + 1]);
                break;
            }
            // An insertion into a 15-letter word gives 16 letters. Such variants are dropped
            // rather than stored.
            if (w.size() < 3 || w.size() > 15)
                continue;
        } else {
            const int len = length(rng);
            for (int i = 0; i < len; ++i)
                w += QChar(letters[rng() % nLetters]);
        }
        if (seen.insert(w).second)
            words.push_back(w);
    }
    // Shuffling breaks the link between a word's frequency rank and the order it was made in, so
    // variants do not all get low frequencies.
    std::shuffle(words.begin(), words.end(), rng);
    std::vector<word_and_freq> out;
    out.reserve(words.size());
    for (size_t rank = 0; rank < words.size(); ++rank)
        out.push_back({ words[rank], std::max(1, int(1000000.0 / double(rank + 1))) });
    return out;
}

// Both engines get the same grouping by length and the same case-insensitive order, so differences
// in PairLine come from the search alone.
template <class Engine> void setUp(Engine& e, const std::vector<word_and_freq>& words)
{
    for (const auto& w : words)
        e.WordsByLength[w.w.size()].push_back(w);
    for (auto& list : e.WordsByLength)
        std::sort(list.begin(), list.end(), [](const word_and_freq& a, const word_and_freq& b) {
            return QString::compare(a.w, b.w, Qt::CaseInsensitive) < 0;
        });
    e.AllowInsertions = e.AllowSwaps = e.AllowOneLetter = e.AllowAnagrams = true;
    e.ShowFrequencies = e.ShowRules = true;
}

// ru_maxrss is a high-water mark in KiB on Linux. It never goes down, so a later reading shows the
// growth since an earlier one.
long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 50000;
    double sampleSeconds = 20.0;
    bool fastOnly = false;
    // A flag given without its value is ignored, and the default stays.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--words") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sample-seconds") && i + 1 < argc)
            sampleSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--fast-only"))
            fastOnly = true;
    }
    const auto words = makeWords(count);
    std::printf("words: %d\n", count);

    const long memoryBefore = peakMemoryKiB();
    TTwinspotWork fast;
    setUp(fast, words);
    auto t0 = Clock::now();
    // The index is built before any FindPairsOfWord call and timed on its own. Its cost is still
    // added into the per-word figure.
    fast.PrepareSearch();
    const double prepare = secondsSince(t0);
    std::vector<QString> fastLines;
    fastLines.reserve(words.size());
    long pairsLines = 0;
    t0 = Clock::now();
    for (int len = 1; len <= kTwinspotMaxWordLength; ++len) {
        for (const auto& w : fast.WordsByLength[len]) {
            fast.FindPairsOfWord(1, w);
            pairsLines += !fast.PairLine.isEmpty();
            // PairLine is overwritten by each search, so it is copied for the later comparison.
            fastLines.push_back(fast.PairLine);
        }
    }
    const double search = secondsSince(t0);
    const double fastTotal = prepare + search;
    std::printf("fast engine: index %.3f s, search %.3f s, total %.3f s, %ld lines with pairs\n", prepare,
        search, fastTotal, pairsLines);
    std::printf("peak memory: %ld KiB (%ld KiB before the engine)\n", peakMemoryKiB(), memoryBefore);
    if (fastOnly)
        return 0;

    // The reference over an evenly spread sample of words, within the time budget.
    LiteralTwinspot slow;
    setUp(slow, words);
    std::vector<std::pair<size_t, word_and_freq>> order; // position in fastLines, word
    size_t position = 0;
    // This walks the same lengths and words in the same order as the timed loop, so each position
    // indexes the line the fast engine gave for that word.
    for (int len = 1; len <= kTwinspotMaxWordLength; ++len)
        for (const auto& w : fast.WordsByLength[len])
            order.emplace_back(position++, w);
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    bool identical = true;
    size_t sampled = 0;
    t0 = Clock::now();
    for (const auto& [pos, w] : order) {
        slow.FindPairsOfWord(1, w);
        identical = identical && slow.PairLine == fastLines[pos];
        ++sampled;
        // The sample ends only once the budget is spent and at least 20 words are done, or when
        // every word has been checked.
        if (secondsSince(t0) > sampleSeconds && sampled >= 20)
            break;
    }
    const double slowSample = secondsSince(t0);
    const double slowPerWord = slowSample / double(sampled);
    const double fastPerWord = fastTotal / double(words.size());
    std::printf("reference: %zu sampled words in %.3f s, %.6f s per word (estimated %.0f s for all)\n",
        sampled, slowSample, slowPerWord, slowPerWord * double(words.size()));
    std::printf("fast engine: %.9f s per word (index build included)\n", fastPerWord);
    std::printf("speedup: %.0f\n", slowPerWord / fastPerWord);
    std::printf("identical: %s\n", identical ? "yes" : "no");
    // The exit status reflects only whether the sampled lines matched, not the timings.
    return identical ? 0 : 1;
}
