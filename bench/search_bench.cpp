// The runtime's word search against grep on the same generated text.
//
//   search_bench [MEGABYTES]     (default 100)
//
// Writes a text of plain words (ASCII letters, blanks, "." and ",", lines of
// about 80 characters) under /tmp, holds it as UTF-16 and searches it for a plain
// word, a word with a trailing "*" and five alternatives, whole words with case
// ignored. grep -c -w -i runs on the same text as UTF-8 in the same run. For each
// search the benchmark prints our time over grep's (best of three each) and
// whether both found the same number of lines. Last, "a*b" over text dense in
// "a" against a plain "ab": the "*" stays within ten times the plain search.
#include "search_engine.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

std::string makeText(size_t bytes)
{
    std::mt19937 rng(7);
    std::vector<std::string> vocabulary;
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(2, 9);
    for (int i = 0; i < 6000; ++i) {
        std::string w;
        for (int k = length(rng); k > 0; --k)
            w += char(letter(rng));
        vocabulary.push_back(w);
    }
    for (const char* w : { "colour", "colours", "walk", "walks", "walked", "walking", "sidewalk", "river",
             "stone", "light", "water", "house" })
        vocabulary.insert(vocabulary.end(), 3, w);
    std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    text.reserve(bytes + 100);
    size_t lineStart = 0;
    while (text.size() < bytes) {
        std::string w = vocabulary[pick(rng)];
        if (percent(rng) < 10)
            w[0] = char(w[0] - 'a' + 'A');
        text += w;
        const int p = percent(rng);
        if (text.size() - lineStart > 80) {
            text += ".\n";
            lineStart = text.size();
        } else {
            text += p < 5 ? ". " : p < 10 ? ", " : " ";
        }
    }
    return text;
}

// Lines (0-based line numbers) that hold the given offsets.
std::vector<size_t> linesOf(std::vector<qsizetype> offsets, const std::vector<size_t>& lineStarts)
{
    std::sort(offsets.begin(), offsets.end());
    std::vector<size_t> lines;
    for (qsizetype at : offsets) {
        const size_t line = size_t(
            std::upper_bound(lineStarts.begin(), lineStarts.end(), size_t(at)) - lineStarts.begin() - 1);
        if (lines.empty() || lines.back() != line)
            lines.push_back(line);
    }
    return lines;
}

struct GrepRun {
    double seconds = 1e9;
    long count = -1;
};

GrepRun timeGrep(const std::string& args, const std::string& file)
{
    GrepRun best;
    const std::string command = "LC_ALL=C.UTF-8 grep -c -w -i " + args + " " + file;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return best;
        long count = -1;
        if (std::fscanf(pipe, "%ld", &count) != 1)
            count = -1;
        pclose(pipe);
        best.seconds = std::min(best.seconds, std::chrono::duration<double>(Clock::now() - t0).count());
        best.count = count;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 100;
    const std::string file = "/tmp/kv_search_bench_" + std::to_string(getpid()) + ".txt";
    const std::string utf8 = makeText(megabytes * 1000 * 1000);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(utf8.data(), std::streamsize(utf8.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    const std::u16string text(utf8.begin(), utf8.end()); // ASCII: one unit per byte
    std::vector<size_t> lineStarts { 0 };
    for (size_t i = 0; i < utf8.size(); ++i)
        if (utf8[i] == '\n')
            lineStarts.push_back(i + 1);
    std::printf("text: %zu MB, %zu lines, held as UTF-16\n", utf8.size() / 1000000, lineStarts.size());

    struct Search {
        const char* what;
        QString typed;
        std::string grepArgs;
    };
    const Search searches[] = {
        { "plain word", "colour", "colour" },
        { "trailing star", "walk*", "'walk[[:alnum:]]*'" },
        { "five alternatives", "river/stone/light/water/house", "-E 'river|stone|light|water|house'" },
    };
    TWLSearchAndDo engine(1033);
    std::vector<std::string> lines;
    bool allIdentical = true;
    for (const Search& s : searches) {
        TSearchWordItems items(1033);
        items.AddedSearchWords(s.typed);
        std::vector<qsizetype> offsets;
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            offsets.clear();
            engine.PrepareFirst(text, [&](const TSearchFoundRec& h) {
                offsets.push_back(h.position);
                return true;
            });
            const auto t0 = Clock::now();
            for (int i = 0; i < items.Count(); ++i)
                engine.SearchAndDo(items[i], i);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        const size_t ourLines = linesOf(offsets, lineStarts).size();
        const GrepRun grep = timeGrep(s.grepArgs, file);
        std::printf("%-18s engine %.3f s, %zu hits on %zu lines; grep %.3f s, %ld lines\n", s.what, best,
            offsets.size(), ourLines, grep.seconds, grep.count);
        char line[200];
        std::snprintf(line, sizeof line, "ratio search %s: %.2f", s.what, best / grep.seconds);
        lines.push_back(line);
        if (s.what == searches[0].what) {
            std::snprintf(
                line, sizeof line, "figure search %s: %.0f MB/s", s.what, double(utf8.size()) / 1e6 / best);
            lines.push_back(line);
        }
        allIdentical = allIdentical && grep.count >= 0 && size_t(grep.count) == ourLines;
    }
    std::remove(file.c_str());

    // A "*" over text dense in the character before it: "a*b" in runs of "a"
    // longer than the span, against the plain "ab" (rules, best of three).
    {
        std::u16string dense;
        while (dense.size() < megabytes * 100000)
            dense += std::u16string(1500, u'a') + u"b ";
        TSearchAndDoEngine rules(true, true, 1033);
        const auto timed = [&](const QString& typed, int64_t& hits) {
            double best = 1e9;
            TSearchWordItem item(typed, TranslatedSearchWord(typed), 0);
            for (int round = 0; round < 3; ++round) {
                rules.PrepareFirst(dense, {});
                const auto t0 = Clock::now();
                hits = rules.SearchAndDo(item);
                best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
            }
            return best;
        };
        int64_t starHits = 0, plainHits = 0;
        const double star = timed("a*b", starHits);
        const double plain = timed("ab", plainHits);
        std::printf("dense star         a*b %.3f s (%lld hits); ab %.3f s (%lld hits)\n", star,
            static_cast<long long>(starHits), plain, static_cast<long long>(plainHits));
        char line[200];
        std::snprintf(line, sizeof line, "ratio dense a*b over ab: %.2f (bound 10)", star / plain);
        lines.push_back(line);
    }
    for (const std::string& l : lines)
        std::printf("%s\n", l.c_str());
    std::printf("identical: %s\n", allIdentical ? "yes" : "no");
    return 0;
}
