// Making, sorting, saving and reading a zudoverance of a generated English-like
// corpus, against grep on the same texts in the same run.
//
//   zudoverance_bench [MEGABYTES] [--mb N] [--texts N] [--rounds N] [--threads N] [--make-only [--width 90|1000]]
//                     [--derived-mb N] [--derived-only] [--clusters-only] [--collocates-only]
//                     [--sort-only] [--cluster-sort-only] [--recount-only] [--cnc]
//
// The corpus (under /tmp, UTF-8, ASCII only, lines of about 80 characters; N MB,
// default 100, cut at line ends into --texts texts, default 1) is made from a
// list of common English words in a Zipf-like mixture, with "the" at about one
// word in eighteen (about 1 M hits in 100 MB) and "quixotic" at about one in
// 100,000.
//
// Making: the zudoverance of the frequent word, sort included (by text
// position, the default), through the whole road (text reader, search engine,
// cutting, positions), at line widths 90 and 1000, best of --rounds (default
// 3), is timed against
//   LC_ALL=C grep -obw WORD TEXTS | wc -l
// (the byte places of the same hits; best of the same rounds; --threads: the
// threads that make lines beside the reading one, 0 as many as the machine
// has further cores, -1 none), with the peak
// memory of each make per line against 2 x width + 512 bytes (--make-only: only
// this, for profiling; --width: one width alone); the lines made at width 90 are checked, as stored,
// against those made on the reading thread alone. The derived
// results (collocates, clusters...) are not part of the timed make. Then the
// rare word's lines are timed against the older reference
//   LC_ALL=C grep -oP '.{0,40}\bWORD\b.{0,40}'
// and the hits' places of both words are compared with those of
//   LC_ALL=C grep -obiw WORD TEXTS
// It then counts the frequent word's collocates (span 5 left and right) and its
// clusters (2 to 3 words within 5 either side), each timed against a plain
// Python script that counts the same words and n-grams from the same lines
// (the words at positions 45..55 and the boundaries after them, written out
// first) by the same rules (in capitals: the hub's word lists fold case);
// "identical" says whether every count agrees.
// Last it sorts the frequent word's lines on three levels (checked against a
// literal sort that asks the collator at every comparison), saves them as .cnc,
// reads the file back, and reports the peak memory against the lines' own size.
// Then (alone with --derived-only) a zudoverance made as a user makes it, its
// derived results included, of a corpus whose vocabulary grows as a real
// one's (--derived-mb N, default 140: about 20 M words), against grep -obw,
// with the derived results counted on one thread compared with those counted
// on every core. With --clusters-only, the clusters of that zudoverance alone;
// with --collocates-only, its collocates alone;
// with --sort-only, the sort its lines get as it is made, alone;
// with --cluster-sort-only, its clusters sorted by their related clusters;
// with --recount-only, its derived results counted again (as after a merge).
// Alone with --cnc: the frequent word's lines (width 90) made, saved as .cnc
// and read back, best of --rounds each: the read against the make (with the
// peak memory of each), the save against a durable write (write and
// fdatasync) of as many bytes; "identical" says whether every line read back
// stores as the made one does.
#include "bench_args.h"
#include "current_tool.h"
#include "kv_dates.h"
#include "zudoverance_counting.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "zudoverance_clusters.h"
#include "zudoverance_collocates.h"
#include "zudoverance_holder.h"
#include "zudoverance_plot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Appends a word and what follows it (p drawn from [0, 1)): a sentence end
// for p below 0.06, a comma below 0.1, else a blank; a line end instead once
// the line is past 80 characters. True when a line ended.
bool appendWord(std::string& text, const std::string& w, double p, size_t& lineStart, bool& sentenceStart)
{
    text += w;
    sentenceStart = p < 0.06;
    if (text.size() - lineStart > 80) {
        text += sentenceStart ? ".\n" : "\n";
        lineStart = text.size();
        return true;
    }
    text += sentenceStart ? ". " : p < 0.1 ? ", " : " ";
    return false;
}

std::string makeText(size_t bytes)
{
    static const char* const common[] = { "of", "and", "to", "a", "in", "is", "was", "that", "for", "it", "with",
        "as", "his", "on", "be", "at", "by", "had", "not", "are", "but", "from", "or", "have", "an", "they", "which",
        "one", "you", "were", "her", "all", "she", "there", "would", "their", "we", "him", "been", "has", "when",
        "who", "will", "more", "no", "if", "out", "so", "said", "what", "up", "its", "about", "into", "than", "them",
        "can", "only", "other", "new", "some", "could", "time", "these", "two", "may", "then", "do", "first", "any",
        "my", "now", "such", "like", "our", "over", "man", "me", "even", "most", "made", "after", "also", "did",
        "many", "before", "must", "through", "back", "years", "where", "much", "your", "way", "well", "down",
        "should", "because", "each", "just", "those", "people", "how", "too", "little", "state", "good", "very",
        "make", "world", "still", "own", "see", "men", "work", "long", "get", "here", "between", "both", "life",
        "being", "under", "never", "day", "same", "another", "know", "while", "last", "might", "us", "great",
        "old", "year", "off", "come", "since", "against", "go", "came", "right", "used", "take", "three" };
    const size_t n = sizeof common / sizeof *common;
    std::vector<double> weights;
    for (size_t i = 0; i < n; ++i)
        weights.push_back(1.0 / double(i + 1));
    std::mt19937 rng(11);
    std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string text;
    text.reserve(bytes + 100);
    size_t lineStart = 0;
    bool sentenceStart = true;
    while (text.size() < bytes) {
        const double x = u(rng);
        std::string w = x < 0.055 ? "the" : x < 0.05501 ? "quixotic" : common[zipf(rng)];
        if (sentenceStart)
            w[0] = char(w[0] - 'a' + 'A');
        appendWord(text, w, u(rng), lineStart, sentenceStart);
    }
    return text;
}

struct GrepRun {
    double seconds = 1e9;
    long lines = 0;
};

// The best time of rounds runs of a shell command that prints a count.
GrepRun timeCount(const std::string& command, int rounds)
{
    GrepRun best;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return best;
        if (std::fscanf(pipe, "%ld", &best.lines) != 1)
            best.lines = -1;
        pclose(pipe);
        best.seconds = std::min(best.seconds, since(t0));
    }
    return best;
}

std::string joined(const std::vector<std::string>& files)
{
    std::string out;
    for (const std::string& f : files)
        out += ' ' + f;
    return out;
}

// The hits' places (text name, byte) as grep -obiw finds them.
std::vector<std::pair<std::string, long>> grepPositions(const std::string& word, const std::vector<std::string>& files)
{
    std::vector<std::pair<std::string, long>> out;
    const std::string command = "LC_ALL=C grep -H -obiw " + word + joined(files);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char row[4096];
    while (std::fgets(row, sizeof row, pipe)) {
        // path:byte:match
        char* colon = std::strchr(row, ':');
        if (!colon)
            continue;
        const std::string path(row, colon);
        out.emplace_back(path.substr(path.rfind('/') + 1), std::atol(colon + 1));
    }
    pclose(pipe);
    std::sort(out.begin(), out.end());
    return out;
}

int gThreads = 0;

// The processor time the system has spent for the process so far (most of it,
// while lines are made, giving it fresh memory), in seconds.
double systemSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<T_WholeLinewiseHolder> newHolder(int width = 90)
{
    auto h = std::make_unique<T_WholeLinewiseHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
    h->fSettings.SetAllDefaults();
    h->fSettings.lineWidth = int16_t(width);
    h->fSettings.sortKinds[0] = h->fSettings.sortKinds[1] = h->fSettings.sortKinds[2] = 30;
    // The lines alone: the collocates and clusters are timed on their own below.
    h->MakeOptions.afterMaking = false;
    h->MakeOptions.threads = gThreads;
    return h;
}

// The reference: counts collocates ("colloc") or clusters ("clusters") from the
// words at positions 45..55 of each line (TAB-separated, then their 11
// boundaries), stopping at a boundary of at least STOP as the engine does.
const char* const kPythonCounter = R"PY(
import sys, collections
mode, path, out, stop = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
counts = collections.Counter()
with open(path, encoding='utf-8') as f:
    for row in f:
        cells = row.rstrip('\n').split('\t')
        words, bars = cells[:11], [int(x) for x in cells[11:22]]
        if mode == 'colloc':
            first = 5
            while first > 0 and words[first - 1] and not (stop and bars[first - 1] >= stop):
                first -= 1
            last = 5
            while last < 10:
                if last != 5 and not words[last]:
                    break
                if stop and bars[last] >= stop:
                    break
                last += 1
            for p in range(first, last + 1):
                w = words[p].upper()
                if w:
                    counts['#' if any(c.isdigit() for c in w) else w] += 1
        else:
            for s in range(11):
                if not words[s]:
                    continue
                for n in (2, 3):
                    if s + n - 1 > 10:
                        break
                    if any(not words[p] or (p < s + n - 1 and bars[p] != 0 and bars[p] >= stop)
                           for p in range(s, s + n)):
                        break
                    counts[' '.join(words[s:s + n]).upper()] += 1
keep = 1 if mode == 'colloc' else 2
with open(out, 'w', encoding='utf-8') as o:
    for k, v in counts.items():
        if v >= keep:
            o.write('%s\t%d\n' % (k, v))
)PY";

double runPython(const std::string& script, const std::string& mode, const std::string& words,
    const std::string& out, int stop)
{
    const std::string command = "python3 " + script + " " + mode + " " + words + " " + out + " "
        + std::to_string(stop);
    const auto t0 = Clock::now();
    const int rc = std::system(command.c_str());
    return rc == 0 ? since(t0) : -1.0;
}

std::map<std::string, long> readCounts(const std::string& file)
{
    std::map<std::string, long> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = std::atol(line.c_str() + tab + 1);
    }
    return out;
}

// Whether two sets of counts agree; when not, the first few differences are shown.
bool sameCounts(const std::map<std::string, long>& ours, const std::map<std::string, long>& theirs)
{
    if (ours == theirs)
        return true;
    int shown = 0;
    for (const auto& [k, v] : ours) {
        const auto it = theirs.find(k);
        if ((it == theirs.end() || it->second != v) && shown++ < 5)
            std::printf("  ours %s: %ld, reference: %ld\n", k.c_str(), v, it == theirs.end() ? 0L : it->second);
    }
    for (const auto& [k, v] : theirs)
        if (!ours.count(k) && shown++ < 10)
            std::printf("  reference only %s: %ld\n", k.c_str(), v);
    return false;
}

// Collocates and clusters of the holder's lines against the reference; the
// ratios go to results. Answers whether every count agreed.
bool benchCollocatesAndClusters(T_WholeLinewiseHolder& h, const std::string& base, std::vector<std::string>& results)
{
    const TZudoveranceList& lines = *h.fZudoveranceList;
    const int stop = h.fSettings.collocateStopAt;
    const std::string words = base + ".words", script = base + ".py", out = base + ".counts";
    {
        std::ofstream w(words, std::ios::binary);
        for (int32_t i = 0; i < lines.Count(); ++i) {
            const TZudoveranceEntry& line = *lines.Entry(i);
            std::string row;
            for (int p = kv::kFixedSpanFirst; p <= kv::kFixedSpanLast; ++p) {
                row += line.WordViewAtSpan(p).toUtf8().toStdString();
                row += '\t';
            }
            for (int p = kv::kFixedSpanFirst; p <= kv::kFixedSpanLast; ++p) {
                row += std::to_string(int(line.SortInfoAtSpan(p).barrier));
                row += p < kv::kFixedSpanLast ? '\t' : '\n';
            }
            w << row;
        }
        std::ofstream(script) << kPythonCounter;
    }
    h.fSettings.collocateSpan = { 5, 5 };
    TCollocateFilters filters;
    auto t0 = Clock::now();
    ComputeCollocates(h, filters);
    const double ours = since(t0);
    const double python = runPython(script, "colloc", words, out, stop);
    std::map<std::string, long> mine;
    for (int32_t i = 0; i < h.fCollocateList->Count(); ++i) {
        const TCollocateEntry& e = *h.fCollocateList->Entry(i);
        mine[e.word.toUtf8().toStdString()] += e.rec.total; // one entry per word and search-word form
    }
    const bool sameCollocates = python > 0 && sameCounts(mine, readCounts(out));
    std::printf("collocates: ours %.3f s, %zu words; python %.3f s; %s\n", ours, mine.size(), python,
        sameCollocates ? "the same counts" : "DIFFERENT");
    char line[160];
    std::snprintf(line, sizeof line, "ratio collocates vs python: %.3f", ours / python);
    results.push_back(line);

    TClusterOptions o;
    o.smallest = 2;
    o.largest = 3;
    o.left = o.right = 5;
    o.minimumFrequency = 2;
    t0 = Clock::now();
    ComputeClusters(h, o);
    const double oursClusters = since(t0);
    const double pythonClusters = runPython(script, "clusters", words, out, stop);
    mine.clear();
    for (int32_t i = 0; i < h.fClusterList->Count(); ++i) {
        const auto& d = h.fClusterList->Entry(i)->data;
        mine[d.line.toUtf8().toStdString()] = d.frequency;
    }
    const bool sameClusters = pythonClusters > 0 && sameCounts(mine, readCounts(out));
    std::printf("clusters: ours %.3f s, %zu clusters; python %.3f s; %s\n", oursClusters, mine.size(),
        pythonClusters, sameClusters ? "the same counts" : "DIFFERENT");
    std::snprintf(line, sizeof line, "ratio clusters vs python: %.3f", oursClusters / pythonClusters);
    results.push_back(line);
    std::remove(words.c_str());
    std::remove(script.c_str());
    std::remove(out.c_str());
    return sameCollocates && sameClusters;
}

// A corpus whose vocabulary grows as a real one does: words drawn by a
// Zipf-Mandelbrot law (rank r weighted 1 / (r + 2.7)^1.05) from a generated
// vocabulary of 700,000 pronounceable words, about 24 words in 1000 being the
// search word "emv" (outside the vocabulary), cut into texts of about 2 MB.
// About 140 MB holds 20 M words and a few hundred thousand distinct ones.
std::vector<std::string> makeZipfCorpus(const std::string& folder, size_t megabytes,
    std::vector<TChosenFileDetailsFullRec>& texts, size_t& distinct)
{
    static const char* const onsets[] = { "b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t",
        "v", "w", "z", "br", "ch", "cl", "dr", "fl", "gr", "pl", "pr", "sh", "st", "th", "tr", "" };
    static const char* const nuclei[] = { "a", "e", "i", "o", "u", "ea", "ou", "ai", "ie", "y" };
    static const char* const codas[] = { "", "", "n", "r", "s", "t", "l", "nd", "st", "m", "ck", "ng" };
    const size_t vocabulary = 700000;
    std::mt19937_64 rng(67);
    std::vector<std::string> words;
    {
        std::unordered_set<std::string> seen { "emv" };
        words.reserve(vocabulary);
        while (words.size() < vocabulary) {
            // Frequent words are short: one syllable for the first hundred,
            // two for the common ones, two or three for the rare ones.
            const size_t n = words.size();
            const size_t syllables = n < 100 ? 1 : n < 20000 ? 1 + rng() % 2 : 2 + rng() % 2;
            std::string w;
            for (size_t s = 0; s < syllables; ++s) {
                w += onsets[rng() % std::size(onsets)];
                w += nuclei[rng() % std::size(nuclei)];
                w += codas[rng() % std::size(codas)];
            }
            if (seen.insert(w).second)
                words.push_back(std::move(w));
        }
    }
    std::vector<double> cumulative(vocabulary);
    double sum = 0;
    for (size_t r = 0; r < vocabulary; ++r)
        cumulative[r] = sum += 1.0 / std::pow(double(r + 1) + 2.7, 1.05);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<uint8_t> met(vocabulary, 0);
    const size_t bytes = megabytes * 1000 * 1000, perText = 2 * 1000 * 1000;
    std::vector<std::string> files;
    std::string text;
    bool sentenceStart = true;
    size_t written = 0, lineStart = 0;
    const auto flush = [&] {
        char name[32];
        std::snprintf(name, sizeof name, "/z%04zu.txt", files.size() + 1);
        files.push_back(folder + name);
        std::ofstream(files.back(), std::ios::binary).write(text.data(), std::streamsize(text.size()));
        TChosenFileDetailsFullRec d;
        d.folderName = QString::fromStdString(folder);
        d.base.name = QString::fromLatin1(name + 1);
        texts.push_back(d);
        written += text.size();
        text.clear();
        lineStart = 0;
    };
    while (written + text.size() < bytes) {
        std::string w;
        if (u(rng) < 0.024)
            w = "emv";
        else {
            const size_t r = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng) * sum) - cumulative.begin());
            const size_t rank = std::min(r, vocabulary - 1);
            met[rank] = 1;
            w = words[rank];
        }
        // The search word keeps its case, so that grep -w finds every hit.
        if (sentenceStart && w != "emv")
            w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
        if (appendWord(text, w, u(rng), lineStart, sentenceStart) && text.size() >= perText)
            flush();
    }
    if (!text.empty())
        flush();
    distinct = size_t(std::count(met.begin(), met.end(), 1)) + 1;
    return files;
}

// The derived results as text, row by row, for comparing two makings.
std::vector<std::string> derivedRows(const T_WholeLinewiseHolder& h)
{
    std::vector<std::string> out;
    const TCollocateList& c = *h.fCollocateList;
    for (int32_t i = 0; i < c.Count(); ++i) {
        const TCollocateEntry& e = *c.Entry(i);
        std::string row = "c " + e.word.toStdString() + " " + e.search_word.toStdString() + " "
            + std::to_string(e.rec.sw_number) + " " + std::to_string(e.rec.n_texts);
        for (const int32_t n : e.counts)
            row += " " + std::to_string(n);
        out.push_back(std::move(row));
    }
    const TPatternsList& p = *h.fPatternsList;
    for (int32_t i = 0; i < p.Count(); ++i) {
        const TPatternEntryRec d = p.PatternData(i);
        std::string row = "p";
        for (size_t k = 0; k < 11; ++k)
            row += " " + d.ws[k].toStdString() + " " + std::to_string(d.freqs[k]);
        out.push_back(std::move(row));
    }
    const TZudoveranceClusterList& k = *h.fClusterList;
    for (int32_t i = 0; i < k.Count(); ++i) {
        const TClusterEntryRec d = k.Entry(i)->Rec();
        out.push_back("k " + d.line.toStdString() + " " + std::to_string(d.frequency) + " "
            + std::to_string(d.cluster_length) + " " + d.related_line.toStdString());
    }
    // The plot's rows with every hit's place and context.
    const TConcPlotList& plot = *h.fConcPlotList;
    const auto plotRow = [&out](const TZudoverancePlotEntry& e) {
        const TVersion21PlotEntryRec& d = e.data;
        std::string row = "pl " + std::to_string(d.plot_file_number) + " " + std::to_string(d.plot_search_word_number)
            + " " + std::to_string(d.hits) + " " + std::to_string(d.words_in_file) + " "
            + std::to_string(d.divisions) + " " + std::to_string(d.dispersion_value) + " "
            + d.plot_filename.toStdString() + " " + d.plot_sw_string.toStdString();
        if (const TGeneralPlotDataList* hits = d.general_PlotEntryList.get())
            for (size_t i = 0; i < hits->positions.size(); ++i)
                row += " " + std::to_string(hits->positions[i]) + ":" + hits->Context(i).toStdString();
        out.push_back(std::move(row));
    };
    for (int32_t i = 0; i < plot.Count(); ++i)
        plotRow(*plot.Entry(i));
    if (plot.OverallPlotEntry)
        plotRow(*plot.OverallPlotEntry);
    return out;
}

// Making a zudoverance as a user does, with the hub's default settings and the
// derived results (collocates, clusters, patterns, plot, timeline), of a word
// met about half a million times in a corpus with a realistic vocabulary,
// against grep -obw on the same texts.
bool benchMadeWithDerivedResults(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    const std::string folder = "/tmp/kv_zudoverance_bench_zipf_" + std::to_string(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<TChosenFileDetailsFullRec> texts;
    size_t distinct = 0;
    const std::vector<std::string> files = makeZipfCorpus(folder, megabytes, texts, distinct);
    std::printf("corpus with a growing vocabulary: %zu MB in %zu texts, %zu distinct words\n", megabytes,
        files.size(), distinct);
    const GrepRun places = timeCount("LC_ALL=C grep -obw emv" + joined(files) + " | wc -l", rounds);
    bool same = true;
    std::unique_ptr<T_WholeLinewiseHolder> single;
    for (const int width : { 90, 1000 }) {
        double best = 1e9, cpu = 0;
        std::unique_ptr<T_WholeLinewiseHolder> h;
        for (int round = 0; round < rounds; ++round) {
            h.reset();
            h = std::make_unique<T_WholeLinewiseHolder>(
                TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
            h->fSettings.SetAllDefaults();
            h->fSettings.lineWidth = int16_t(width);
            const auto t0 = Clock::now();
            const double cpu0 = processSeconds();
            if (!h->MakeZudoverance(texts, QStringLiteral("emv"))) {
                std::fprintf(stderr, "no zudoverance of emv\n");
                return false;
            }
            const double took = since(t0);
            if (took < best) {
                best = took;
                cpu = processSeconds() - cpu0;
            }
        }
        std::printf("emv with derived results, width %d: %d lines, %d collocates, %d clusters, %d pattern rows, "
                    "%d plot rows in %.3f s (%.3f s of processor time); grep -obw %.3f s, %ld places\n",
            width, h->fZudoveranceList->Count(), h->fCollocateList->Count(), h->fClusterList->Count(),
            h->fPatternsList->Count(), h->fConcPlotList->Count(), best, cpu, places.seconds, places.lines);
        for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
                 kv::lkTimeline })
            std::printf("  list kind %d: %lld ms\n", list, static_cast<long long>(kv::Global_process_times[size_t(list)]));
        same = same && h->fZudoveranceList->Count() == places.lines;
        if (width == 90) {
            // Counted on the calling thread alone: the same results.
            kv::gZudoveranceCountingThreads = 1;
            auto one = std::make_unique<T_WholeLinewiseHolder>(
                TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
            one->fSettings.SetAllDefaults();
            one->fSettings.lineWidth = int16_t(width);
            const auto t0 = Clock::now();
            one->MakeZudoverance(texts, QStringLiteral("emv"));
            const double took = since(t0);
            kv::gZudoveranceCountingThreads = 0;
            const bool equal = derivedRows(*one) == derivedRows(*h);
            std::printf("  derived results counted on one thread in %.3f s: %s\n", took,
                equal ? "the same" : "DIFFERENT");
            same = same && equal;
        }
        char line[160];
        std::snprintf(line, sizeof line, "ratio make with derived results vs grep -obw (width %d): %.2f", width,
            best / places.seconds);
        results.push_back(line);
    }
    QDir(QString::fromStdString(folder)).removeRecursively();
    return same;
}

// The lines alone (width 90) of emv in the corpus with a growing vocabulary;
// null when none are made.
std::unique_ptr<T_WholeLinewiseHolder> linesOfTheGrowingVocabulary(size_t megabytes)
{
    const std::string folder = "/tmp/kv_zudoverance_bench_zipf_" + std::to_string(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<TChosenFileDetailsFullRec> texts;
    size_t distinct = 0;
    makeZipfCorpus(folder, megabytes, texts, distinct);
    auto h = newHolder(90);
    const bool made = h->MakeZudoverance(texts, QStringLiteral("emv"));
    QDir(QString::fromStdString(folder)).removeRecursively();
    if (!made) {
        std::fprintf(stderr, "no zudoverance of emv\n");
        h.reset();
    }
    return h;
}

// Those lines with their words numbered beforehand, as a zudoverance's
// derived results number them once between them (while the sharing lives).
struct TNumberedLines {
    std::unique_ptr<T_WholeLinewiseHolder> holder;
    std::unique_ptr<TSharedCountedWords> sharing;
    std::shared_ptr<TCountedWords> numbered;
};
TNumberedLines numberedLinesOfTheGrowingVocabulary(size_t megabytes)
{
    TNumberedLines out;
    out.holder = linesOfTheGrowingVocabulary(megabytes);
    if (out.holder) {
        const TZudoveranceList& lines = *out.holder->fZudoveranceList;
        out.sharing = std::make_unique<TSharedCountedWords>(lines);
        out.numbered = CountedWordsOf(
            lines, kv::kFixedSpanFirst, kv::kFixedSpanLast, ZudoveranceCountsInCapitals(*out.holder), false);
    }
    return out;
}

// A digest of rows, for comparing two builds.
uint64_t rowsDigest(const std::vector<std::string>& rows)
{
    uint64_t digest = 1469598103934665603ull;
    for (const std::string& row : rows)
        for (const char c : row + '\n')
            digest = (digest ^ uint8_t(c)) * 1099511628211ull;
    return digest;
}

// The clusters alone (2 to 3 words within 5 either side, as a zudoverance's
// defaults count them) of the same zudoverance of the same corpus, its words
// numbered beforehand as its derived results number them once between them:
// best of rounds, against the same counted on the calling thread alone.
bool benchClustersAlone(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    const TNumberedLines numbered = numberedLinesOfTheGrowingVocabulary(megabytes);
    const auto& h = numbered.holder;
    if (!h)
        return false;
    const TClusterOptions o;
    double best = 1e9, cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        const double cpu0 = processSeconds();
        ComputeClusters(*h, o);
        const double took = since(t0);
        if (took < best) {
            best = took;
            cpu = processSeconds() - cpu0;
        }
    }
    const std::vector<std::string> rows = derivedRows(*h);
    kv::gZudoveranceCountingThreads = 1;
    ComputeClusters(*h, o);
    kv::gZudoveranceCountingThreads = 0;
    const bool same = derivedRows(*h) == rows;
    const uint64_t digest = rowsDigest(rows);
    std::printf("clusters of %d lines of emv: %d kept, highest %d, in %.3f s (%.3f s of processor time); "
                "on one thread: %s; rows digest %016llx\n",
        h->fZudoveranceList->Count(), h->fClusterList->Count(), h->max_clusters_found, best, cpu,
        same ? "the same" : "DIFFERENT", static_cast<unsigned long long>(digest));
    char line[160];
    std::snprintf(line, sizeof line, "figure clusters of the growing vocabulary (width 90): %.3f s", best);
    results.push_back(line);
    return same;
}

// The clusters of the same zudoverance (counted as its derived results count
// them) sorted by their related clusters (column 5, sort kind 4), ascending
// and then descending, as a click on that column sorts them: each round from
// the clusters' alphabetical order, best of rounds, with the processor time
// of that round. The order is checked against a plain sort of the spelt
// related texts, and its digest (the rows' clusters in order) is printed for
// comparing two builds.
bool benchClusterSortAlone(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    const TNumberedLines numbered = numberedLinesOfTheGrowingVocabulary(megabytes);
    const auto& h = numbered.holder;
    if (!h)
        return false;
    ComputeClusters(*h, TClusterOptions {});
    TZudoveranceClusterList& clusters = *h->fClusterList;
    std::vector<QString> plain;
    plain.reserve(size_t(clusters.Count()));
    for (int32_t i = 0; i < clusters.Count(); ++i)
        plain.push_back(clusters.ClusterData(i).related_line);
    bool same = true;
    for (const bool ascending : { true, false }) {
        double best = 1e9, cpu = 0;
        for (int round = 0; round < rounds; ++round) {
            clusters.SortAlphabeticallyAscending();
            clusters.Set1Sort(0, 4);
            clusters.sortState.levels = 1;
            clusters.sortState.ascending[0] = ascending ? 1 : 0;
            const auto t0 = Clock::now();
            const double cpu0 = processSeconds();
            clusters.DoASort(5, 0, clusters.Count() - 1);
            const double took = since(t0);
            if (took < best) {
                best = took;
                cpu = processSeconds() - cpu0;
            }
        }
        std::vector<QString> expected = plain;
        if (ascending)
            std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a < b; });
        else
            std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return b < a; });
        bool inOrder = clusters.Count() == int32_t(expected.size());
        uint64_t digest = 1469598103934665603ull;
        for (int32_t i = 0; inOrder && i < clusters.Count(); ++i) {
            const TClusterEntryRec r = clusters.ClusterData(i);
            inOrder = r.related_line == expected[size_t(i)];
            for (const QChar c : r.line + u'\n')
                digest = (digest ^ c.unicode()) * 1099511628211ull;
        }
        std::printf("sort of %d clusters of emv by their related clusters, %s, in %.3f s (%.3f s of processor "
                    "time); related texts %s a plain sort's; order digest %016llx\n",
            clusters.Count(), ascending ? "ascending" : "descending", best, cpu,
            inOrder ? "in" : "NOT in", static_cast<unsigned long long>(digest));
        char line[160];
        std::snprintf(line, sizeof line, "figure sort of the clusters by related clusters, %s (width 90): %.3f s",
            ascending ? "ascending" : "descending", best);
        results.push_back(line);
        same = same && inOrder;
    }
    return same;
}

// The derived results of the same zudoverance counted again from its lines,
// as a merge counts them (each result that was counted, one after another):
// best of rounds, with the processor time of that round, the rows checked
// against those counted as the zudoverance was made.
bool benchRecount(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    const std::string folder = "/tmp/kv_zudoverance_bench_zipf_" + std::to_string(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<TChosenFileDetailsFullRec> texts;
    size_t distinct = 0;
    makeZipfCorpus(folder, megabytes, texts, distinct);
    // Made as a user makes it (the derived results with it).
    auto h = std::make_unique<T_WholeLinewiseHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
    h->fSettings.SetAllDefaults();
    const bool madeLines = h->MakeZudoverance(texts, QStringLiteral("emv"));
    QDir(QString::fromStdString(folder)).removeRecursively();
    if (!madeLines || !h->work_done.Collocates_computed) {
        std::fprintf(stderr, "no zudoverance of emv with derived results\n");
        return false;
    }
    const std::vector<std::string> made = derivedRows(*h);
    bool same = true;
    double best = 1e9, cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        const double cpu0 = processSeconds();
        h->RecountDerivedResults();
        const double took = since(t0);
        if (took < best) {
            best = took;
            cpu = processSeconds() - cpu0;
        }
        same = same && derivedRows(*h) == made;
    }
    std::printf("derived results of %d lines of emv counted again in %.3f s (%.3f s of processor time): %s\n",
        h->fZudoveranceList->Count(), best, cpu, same ? "the same" : "DIFFERENT");
    char line[160];
    std::snprintf(line, sizeof line, "figure derived results counted again (width 90): %.3f s", best);
    results.push_back(line);
    return same;
}

// The collocates alone (span 5 left and right, the defaults) of the same
// zudoverance of the same corpus, its words numbered beforehand as its derived
// results number them once between them: best of rounds, against the same
// counted on the calling thread alone.
bool benchCollocatesAlone(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    const TNumberedLines numbered = numberedLinesOfTheGrowingVocabulary(megabytes);
    const auto& h = numbered.holder;
    if (!h)
        return false;
    // Each round into an empty list, as a new zudoverance's collocates are
    // counted (the rows of the round before freed first, untimed).
    double best = 1e9, cpu = 1e9;
    for (int round = 0; round < rounds; ++round) {
        h->fCollocateList->Clear();
        const auto t0 = Clock::now();
        const double cpu0 = processSeconds();
        ComputeCollocates(*h);
        best = std::min(best, since(t0));
        cpu = std::min(cpu, processSeconds() - cpu0);
    }
    // Every field of every row, its figures' bytes included, in list order.
    const auto collocateRows = [&] {
        std::vector<std::string> out;
        const TCollocateList& c = *h->fCollocateList;
        for (int32_t i = 0; i < c.Count(); ++i) {
            const TCollocateEntry& e = *c.Entry(i);
            std::string row = (e.PrefixOrTag() + QLatin1Char(' ') + e.word + QLatin1Char(' ') + e.Suffix()
                + QLatin1Char(' ') + e.search_word + QLatin1Char(' ') + e.GetSetText())
                                  .toStdString();
            const TCollocateEntryRec32 record = e.Record();
            row.append(reinterpret_cast<const char*>(&record), 124); // its figures (the record's spare bytes are zero)
            for (const int32_t n : e.counts)
                row += " " + std::to_string(n);
            row += " |";
            for (const int32_t n : e.LemmaCounts())
                row += " " + std::to_string(n);
            row += " " + std::to_string(e.first_position) + " " + std::to_string(e.CategoryColour()) + " "
                + std::to_string(e.CategoryNumber());
            out.push_back(std::move(row));
        }
        return out;
    };
    const std::vector<std::string> rows = collocateRows();
    kv::gZudoveranceCountingThreads = 1;
    double alone = 1e9;
    for (int round = 0; round < rounds; ++round) {
        h->fCollocateList->Clear();
        const double cpu0 = processSeconds();
        ComputeCollocates(*h);
        alone = std::min(alone, processSeconds() - cpu0);
    }
    kv::gZudoveranceCountingThreads = 0;
    const bool same = collocateRows() == rows;
    const uint64_t digest = rowsDigest(rows);
    std::printf("collocates of %d lines of emv: %d kept, in %.3f s (least processor time %.3f s); "
                "on one thread (%.3f s of processor time): %s; rows digest %016llx\n",
        h->fZudoveranceList->Count(), h->fCollocateList->Count(), best, cpu, alone, same ? "the same" : "DIFFERENT",
        static_cast<unsigned long long>(digest));
    char line[160];
    std::snprintf(line, sizeof line, "figure collocates of the growing vocabulary (width 90): %.3f s", best);
    results.push_back(line);
    return same;
}

// The lines of the same zudoverance sorted as a default-settings make sorts
// them (by the word five to the left, ignoring case), from their text order:
// best of rounds, against the same sorted on the calling thread alone.
bool benchSortAlone(size_t megabytes, int rounds, std::vector<std::string>& results)
{
    auto h = linesOfTheGrowingVocabulary(megabytes);
    if (!h)
        return false;
    TZudoveranceList& lines = *h->fZudoveranceList;
    const auto sortedAsMade = [&] {
        lines.SetThreeSorts(13, 30, 30); // text, then byte: each line's own place
        lines.SetSortDirections();
        lines.DoASort(1, 0, lines.Count() - 1);
        TConcSettingsRec32 defaults;
        defaults.SetAllDefaults();
        lines.SetThreeSorts(defaults.sortKinds[0], defaults.sortKinds[1], defaults.sortKinds[2]);
        lines.SetSortDirections();
        const auto t0 = Clock::now();
        const double cpu0 = processSeconds();
        lines.DoASort(1, 0, lines.Count() - 1);
        return std::pair(since(t0), processSeconds() - cpu0);
    };
    const auto order = [&] {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < lines.Count(); ++i)
            out.push_back(lines.Entry(i)->fData.base.byte_position ^ uint32_t(lines.Entry(i)->fData.base.filename_num_original) << 24);
        return out;
    };
    double best = 1e9, cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto [took, processor] = sortedAsMade();
        if (took < best) {
            best = took;
            cpu = processor;
        }
    }
    const std::vector<uint32_t> sorted = order();
    kv::gZudoveranceCountingThreads = 1;
    sortedAsMade();
    kv::gZudoveranceCountingThreads = 0;
    const bool same = order() == sorted;
    uint64_t digest = 1469598103934665603ull;
    for (const uint32_t x : sorted)
        digest = (digest ^ x) * 1099511628211ull;
    std::printf("sort of %d lines of emv by the word five to the left in %.3f s (%.3f s of processor time); "
                "on one thread: %s; order digest %016llx\n",
        lines.Count(), best, cpu, same ? "the same" : "DIFFERENT", static_cast<unsigned long long>(digest));
    char line[160];
    std::snprintf(line, sizeof line, "figure sort of the growing vocabulary's lines (width 90): %.3f s", best);
    results.push_back(line);
    return same;
}

std::vector<std::pair<std::string, long>> linePositions(const T_WholeLinewiseHolder& h)
{
    std::vector<std::pair<std::string, long>> out;
    for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
        const TZudoveranceEntry& e = *h.fZudoveranceList->Entry(i);
        out.emplace_back(h.LineFilename(e).section(QLatin1Char('/'), -1).toStdString(), long(e.fData.base.byte_position));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes one line stores.
QByteArray storedLine(const TZudoveranceEntry& e)
{
    QByteArray out;
    kv::StreamWriter w(out);
    e.SaveToStream(w);
    return out;
}

// Makes, saves and reads back the frequent word's lines; the ratio lines go
// to results. Answers whether the lines read back store as the made ones.
bool benchStoredFile(const std::vector<TChosenFileDetailsFullRec>& texts, const QString& cnc, int rounds,
    std::vector<std::string>& results)
{
    std::unique_ptr<T_WholeLinewiseHolder> made;
    double make = 1e9, save = 1e9, durable = 1e9, read = 1e9;
    long makeKb = 0, readKb = 0;
    for (int round = 0; round < rounds; ++round) {
        made.reset();
        const long before = peakKb();
        const long base = startPeak();
        made = newHolder(90);
        const auto t0 = Clock::now();
        if (!made->MakeZudoverance(texts, QStringLiteral("the"))) {
            std::fprintf(stderr, "no zudoverance of the\n");
            return false;
        }
        make = std::min(make, since(t0));
        makeKb = std::max(makeKb, peakGrowth(base, before));
    }
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(cnc);
        const auto t0 = Clock::now();
        if (!made->SaveToFile(cnc, 0, 0, 96)) {
            std::fprintf(stderr, "saving %s failed\n", qPrintable(cnc));
            return false;
        }
        save = std::min(save, since(t0));
    }
    const qint64 bytes = QFile(cnc).size();
    for (int round = 0; round < rounds; ++round) {
        const double d = durableWriteSeconds(QFile::encodeName(cnc + QStringLiteral(".durable")).constData(), bytes);
        if (d < 0) {
            std::fprintf(stderr, "the durable write failed\n");
            return false;
        }
        durable = std::min(durable, d);
    }
    std::unique_ptr<T_WholeLinewiseHolder> back;
    for (int round = 0; round < rounds; ++round) {
        back.reset();
        const long before = peakKb();
        const long base = startPeak();
        back = newHolder(90);
        const auto t0 = Clock::now();
        if (!back->ReadWholeFromFile(cnc, int(current_tool_var)).b1) {
            std::fprintf(stderr, "reading %s failed\n", qPrintable(cnc));
            return false;
        }
        read = std::min(read, since(t0));
        readKb = std::max(readKb, peakGrowth(base, before));
    }
    const TZudoveranceList& a = *made->fZudoveranceList;
    const TZudoveranceList& b = *back->fZudoveranceList;
    bool same = a.Count() == b.Count();
    for (int32_t i = 0; same && i < a.Count(); ++i)
        same = storedLine(*a.Entry(i)) == storedLine(*b.Entry(i));
    QFile::remove(cnc);
    std::printf("the, width 90: %d lines made in %.3f s (peak %.0f MB); .cnc of %.0f MB saved in %.3f s (durable write "
                "%.3f s), read in %.3f s (peak %.0f MB); lines read back %s\n",
        a.Count(), make, double(makeKb) / 1024.0, double(bytes) / 1e6, save, durable, read, double(readKb) / 1024.0,
        same ? "the same" : "DIFFERENT");
    char line[160];
    std::snprintf(line, sizeof line, "ratio read .cnc vs make: %.2f", read / make);
    results.push_back(line);
    std::snprintf(line, sizeof line, "ratio save .cnc vs durable write of its bytes: %.2f", save / durable);
    results.push_back(line);
    std::snprintf(line, sizeof line, "ratio peak memory of reading vs making: %.2f",
        double(readKb) / double(std::max(1L, makeKb)));
    results.push_back(line);
    std::snprintf(line, sizeof line, "figure read .cnc memory per line: %.0f bytes",
        double(readKb) * 1024.0 / double(std::max(1, b.Count())));
    results.push_back(line);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString home = QDir::tempPath() + QStringLiteral("/kv_zudoverance_bench_home_%1").arg(getpid());
    QDir().mkpath(home);
    qputenv("KELVANE_HOME", home.toUtf8());
    const long long firstNumber = argc > 1 && argv[1][0] != '-' ? std::atoll(argv[1]) : 100;
    const size_t megabytes = size_t(std::max(1LL, numberArgument(argc, argv, "mb", firstNumber)));
    const int textCount = int(std::clamp(numberArgument(argc, argv, "texts", 1), 1LL, 10000LL));
    const int rounds = int(std::clamp(numberArgument(argc, argv, "rounds", 3), 1LL, 100LL));
    gThreads = int(std::clamp(numberArgument(argc, argv, "threads", 0), -1LL, 64LL));
    bool derivedOnly = false;
    for (int i = 1; i < argc; ++i)
        derivedOnly = derivedOnly || !std::strcmp(argv[i], "--derived-only");
    const size_t derivedMegabytes = size_t(std::max(1LL, numberArgument(argc, argv, "derived-mb", 140)));
    bool clustersOnly = false;
    for (int i = 1; i < argc; ++i)
        clustersOnly = clustersOnly || !std::strcmp(argv[i], "--clusters-only");
    bool collocatesOnly = false;
    for (int i = 1; i < argc; ++i)
        collocatesOnly = collocatesOnly || !std::strcmp(argv[i], "--collocates-only");
    bool sortOnly = false;
    for (int i = 1; i < argc; ++i)
        sortOnly = sortOnly || !std::strcmp(argv[i], "--sort-only");
    bool recountOnly = false;
    for (int i = 1; i < argc; ++i)
        recountOnly = recountOnly || !std::strcmp(argv[i], "--recount-only");
    bool clusterSortOnly = false;
    for (int i = 1; i < argc; ++i)
        clusterSortOnly = clusterSortOnly || !std::strcmp(argv[i], "--cluster-sort-only");
    if (derivedOnly || clustersOnly || collocatesOnly || sortOnly || recountOnly || clusterSortOnly) {
        std::vector<std::string> results;
        const bool same = sortOnly   ? benchSortAlone(derivedMegabytes, rounds, results)
            : clusterSortOnly        ? benchClusterSortAlone(derivedMegabytes, rounds, results)
            : recountOnly            ? benchRecount(derivedMegabytes, rounds, results)
            : clustersOnly           ? benchClustersAlone(derivedMegabytes, rounds, results)
            : collocatesOnly         ? benchCollocatesAlone(derivedMegabytes, rounds, results)
                                     : benchMadeWithDerivedResults(derivedMegabytes, rounds, results);
        for (const std::string& r : results)
            std::printf("%s\n", r.c_str());
        QDir(home).removeRecursively();
        std::printf("identical: %s\n", same ? "yes" : "no");
        return same ? 0 : 1;
    }
    const std::string folder = "/tmp/kv_zudoverance_bench_" + std::to_string(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<std::string> files;
    std::vector<TChosenFileDetailsFullRec> texts;
    {
        const std::string text = makeText(megabytes * 1000 * 1000);
        const size_t share = text.size() / size_t(textCount) + 1;
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.size(), at + share);
            while (end < text.size() && text[end - 1] != '\n')
                ++end;
            char name[32];
            std::snprintf(name, sizeof name, "/text%04zu.txt", files.size() + 1);
            files.push_back(folder + name);
            std::ofstream out(files.back(), std::ios::binary);
            out.write(text.data() + at, std::streamsize(end - at));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", files.back().c_str());
                return 1;
            }
            TChosenFileDetailsFullRec d;
            d.folderName = QString::fromStdString(folder);
            d.base.name = QString::fromLatin1(name + 1);
            texts.push_back(d);
            at = end;
        }
        std::printf("corpus: %zu MB of generated English-like words in %zu texts\n", text.size() / 1000000,
            files.size());
    }
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--cnc")) {
            std::vector<std::string> results;
            const bool same = benchStoredFile(texts, QString::fromStdString(folder + "/bench.cnc"), rounds, results);
            QDir(QString::fromStdString(folder)).removeRecursively();
            QDir(home).removeRecursively();
            for (const std::string& r : results)
                std::printf("%s\n", r.c_str());
            std::printf("identical: %s\n", same ? "yes" : "no");
            return same ? 0 : 1;
        }
    const double baseline = double(peakKb()) / 1024.0;

    std::vector<std::string> results;
    bool allIdentical = true;
    const auto checkPlaces = [&](const T_WholeLinewiseHolder& h, const std::string& word) {
        const bool same = linePositions(h) == grepPositions(word, files);
        allIdentical = allIdentical && same;
        return same;
    };

    // The frequent word at two widths against grep -obw.
    std::unique_ptr<T_WholeLinewiseHolder> frequent;
    const GrepRun places = timeCount("LC_ALL=C grep -obw the" + joined(files) + " | wc -l", rounds);
    // --make-only --width N: that width alone (for profiling a make).
    bool makeOnly = false;
    for (int i = 1; i < argc; ++i)
        makeOnly = makeOnly || !std::strcmp(argv[i], "--make-only");
    const long long onlyWidth = makeOnly ? numberArgument(argc, argv, "width", 0) : 0;
    for (const int width : { 90, 1000 }) {
        if (onlyWidth > 0 && width != onlyWidth)
            continue;
        std::unique_ptr<T_WholeLinewiseHolder> h;
        double ours = 1e9, cpu = 0, system = 0;
        long growthKb = 0;
        for (int round = 0; round < rounds; ++round) {
            h.reset();
            const long before = peakKb();
            const long base = startPeak();
            h = newHolder(width);
            const auto t0 = Clock::now();
            const double cpu0 = processSeconds();
            const double system0 = systemSeconds();
            if (!h->MakeZudoverance(texts, QStringLiteral("the"))) {
                std::fprintf(stderr, "no zudoverance of the\n");
                return 1;
            }
            const double took = since(t0);
            if (took < ours) {
                ours = took;
                cpu = processSeconds() - cpu0;
                system = systemSeconds() - system0;
            }
            growthKb = std::max(growthKb, peakGrowth(base, before));
        }
        const long lines = h->fZudoveranceList->Count();
        const double perLine = double(growthKb) * 1024.0 / double(std::max(1L, lines));
        const bool same = checkPlaces(*h, "the");
        std::printf("the, width %d: made %ld lines in %.3f s (%.3f s of processor time, %.3f s of it in the system); "
                    "grep -obw %.3f s, %ld places; peak %.0f MB, %.0f bytes per line (goal %d); places %s grep -obiw's\n",
            width, lines, ours, cpu, system, places.seconds, places.lines, double(growthKb) / 1024.0, perLine, 2 * width + 512,
            same ? "the same as" : "DIFFERENT from");
        char line[160];
        std::snprintf(line, sizeof line, "ratio make vs grep -obw (width %d): %.2f", width, ours / places.seconds);
        results.push_back(line);
        std::snprintf(line, sizeof line, "figure memory per line (width %d): %.0f bytes (goal %d)", width, perLine,
            2 * width + 512);
        results.push_back(line);
        if (width == 90) {
            // The lines made on every core against those made on the reading
            // thread alone, line by line as they are stored.
            if (gThreads >= 0) {
                const int threads = gThreads;
                gThreads = -1;
                auto alone = newHolder(width);
                gThreads = threads;
                bool same = alone->MakeZudoverance(texts, QStringLiteral("the"))
                    && alone->fZudoveranceList->Count() == h->fZudoveranceList->Count();
                for (int32_t i = 0; same && i < h->fZudoveranceList->Count(); ++i)
                    same = storedLine(*h->fZudoveranceList->Entry(i)) == storedLine(*alone->fZudoveranceList->Entry(i));
                std::printf("the, width %d: lines %s those made on the reading thread alone\n", width,
                    same ? "the same as" : "DIFFERENT from");
                allIdentical = allIdentical && same;
            }
            frequent = std::move(h);
        }
    }

    if (makeOnly) {
        for (const std::string& r : results)
            std::printf("%s\n", r.c_str());
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir(home).removeRecursively();
        std::printf("identical: %s\n", allIdentical ? "yes" : "no");
        return 0;
    }

    // The rare word against the older reference.
    {
        std::unique_ptr<T_WholeLinewiseHolder> h;
        double ours = 1e9;
        for (int round = 0; round < rounds; ++round) {
            h.reset();
            h = newHolder();
            const auto t0 = Clock::now();
            if (!h->MakeZudoverance(texts, QStringLiteral("quixotic"))) {
                std::fprintf(stderr, "no zudoverance of quixotic\n");
                return 1;
            }
            ours = std::min(ours, since(t0));
        }
        const GrepRun grep = timeCount("LC_ALL=C grep -oP '.{0,40}\\bquixotic\\b.{0,40}'" + joined(files) + " | wc -l", rounds);
        const bool same = checkPlaces(*h, "quixotic");
        std::printf("quixotic: ours %.3f s, %d lines; grep -oP %.3f s, %ld lines; places %s grep -obiw's\n", ours,
            h->fZudoveranceList->Count(), grep.seconds, grep.lines, same ? "the same as" : "DIFFERENT from");
        char line[160];
        std::snprintf(line, sizeof line, "ratio lines vs grep (quixotic): %.2f", ours / grep.seconds);
        results.push_back(line);
    }

    const std::string file = folder + "/bench";
    allIdentical = benchCollocatesAndClusters(*frequent, file, results) && allIdentical;
    allIdentical = benchMadeWithDerivedResults(derivedMegabytes, rounds, results) && allIdentical;

    TZudoveranceList& list = *frequent->fZudoveranceList;
    const double linesMB = [&] {
        double bytes = 0;
        for (int32_t i = 0; i < list.Count(); ++i)
            bytes += double(list.Entry(i)->fData.conc_line.size()) * 2;
        return bytes / 1e6;
    }();
    // Three levels: the word left of the hit, the word right of it, the text position.
    list.SetThreeSorts(4, 6, 30);
    list.sortState.ascending[0] = list.sortState.ascending[1] = list.sortState.ascending[2] = 1;
    std::vector<const TZudoveranceEntry*> literal;
    for (int32_t i = 0; i < list.Count(); ++i)
        literal.push_back(list.Entry(i));
    auto t0 = Clock::now();
    const double cpu0 = processSeconds();
    list.DoASort(1, 0, list.Count() - 1);
    const double sortSeconds = since(t0);
    const double sortCpu = processSeconds() - cpu0;
    // The literal sort: every comparison asks the collator about the two words.
    t0 = Clock::now();
    {
        const auto& left = kv::Collator::forLcid(list.LCID(), list.fSpecialCmpFlags[0] == 0);
        const auto& right = kv::Collator::forLcid(list.LCID(), list.fSpecialCmpFlags[1] == 0);
        const auto cmp = [](const kv::Collator& c, QStringView a, QStringView b) {
            return c.caseSensitive() ? kv::compareWords(c, a, b) : c.compare(a, b);
        };
        std::stable_sort(literal.begin(), literal.end(), [&](const TZudoveranceEntry* a, const TZudoveranceEntry* b) {
            if (const int c = cmp(left, a->WordViewAtSpan(49), b->WordViewAtSpan(49)))
                return c < 0;
            if (const int c = cmp(right, a->WordViewAtSpan(51), b->WordViewAtSpan(51)))
                return c < 0;
            return a->fData.base.byte_position < b->fData.base.byte_position;
        });
    }
    const double literalSeconds = since(t0);
    bool sameOrder = int32_t(literal.size()) == list.Count();
    for (int32_t i = 0; sameOrder && i < list.Count(); ++i)
        sameOrder = literal[size_t(i)] == list.Entry(i);
    allIdentical = allIdentical && sameOrder;

    const QString cnc = QString::fromStdString(file) + QStringLiteral(".cnc");
    t0 = Clock::now();
    const bool saved = frequent->SaveToFile(cnc, 0, 0, 96);
    const double saveSeconds = since(t0);
    const int32_t count = list.Count();
    frequent.reset();
    auto back = newHolder();
    t0 = Clock::now();
    const bool read = back->ReadWholeFromFile(cnc, int(current_tool_var)).b1;
    const double readSeconds = since(t0);
    const bool sameCount = read && back->fZudoveranceList->Count() == count;
    const double cncMB = double(QFile(cnc).size()) / 1e6;
    const double peak = double(peakKb()) / 1024.0;
    QFile::remove(cnc);
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir(home).removeRecursively();

    std::printf("sorted %d lines on three levels in %.3f s; .cnc %.0f MB saved in %.3f s (%s), read in %.3f s (%s)\n",
        count, sortSeconds, cncMB, saveSeconds, saved ? "ok" : "FAILED", readSeconds, sameCount ? "all lines" : "FAILED");
    for (const std::string& r : results)
        std::printf("%s\n", r.c_str());
    std::printf("sort order %s the literal sort's (%.3f s)\n", sameOrder ? "is" : "is NOT", literalSeconds);
    std::printf("ratio sort vs literal sort: %.3f\n", sortSeconds / literalSeconds);
    std::printf("figure sort 1M lines, three levels: %.3f seconds (%.3f s of processor time)\n",
        sortSeconds * 1e6 / std::max(1, count), sortCpu * 1e6 / std::max(1, count));
    std::printf("figure save .cnc: %.3f seconds\n", saveSeconds);
    std::printf("figure read .cnc: %.3f seconds\n", readSeconds);
    std::printf("figure line text: %.0f MB\n", linesMB);
    std::printf("figure peak memory above the start: %.0f MB\n", peak - baseline);
    std::printf("figure memory per line: %.0f bytes\n", (peak - baseline) * 1048576.0 / std::max(1, count));
    std::printf("identical: %s\n", allIdentical && sameCount ? "yes" : "no");
    return 0;
}
