// Relationships, clusters and the moving window of a generated corpus index,
// each of the first two timed against a plain Python script that counts the
// same pairs and n-grams from the token sequence.
//
//   index_analyses_bench [--tokens N] [--types N] [--texts N] [--skip-python] [--keep]
//
// The index (default 20,000,000 tokens over 200,000 Zipf-weighted types in
// 1,000 texts, a sentence end every 8 to 24 words) is built straight from
// generated running words under /tmp. The token sequence is written beside it
// (Int32 type with its marks, Int32 text per token) for the script.
// Relationships: span 5, left and right, stop at sentence ends, minimum joint
// frequency 3. Clusters: 2 to 5 words, minimum frequency 3, stop at sentence
// ends. Both sides reduce what they count to a checksum and a count, and
// `identical: yes` is printed when they agree. Moving window: W = 1000, R = 4.
// Peak memory (resident, kB) after each step.
#include "bench_args.h"
#include "index_handler.h"
#include "moving_window.h"
#include "wordlist.h"

#include "yield_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Both checksums are taken modulo 2^61 − 1, the same M the script uses, so the fixed-width sums
// here and Python's unbounded integers reduce to the same value.
constexpr uint64_t kMod = (uint64_t(1) << 61) - 1;

// The product of two values below 2^64 can need 128 bits, so it is formed in unsigned __int128
// before reducing. For example, (kMod − 1) × 2 gives kMod − 2.
uint64_t mulMod(uint64_t a, uint64_t b)
{
    return uint64_t((unsigned __int128)a * b % kMod);
}

// The script reads the token file as pairs of int32: the low 28 bits of the first are the type and
// its top four bits the marks, and the second is the text. It counts pairs or n-grams in plain
// dictionaries, reduces those kept to a count and a checksum, and prints "count checksum seconds".
// Its clock starts only after the file has been read.
const char* kScript = R"PY(
import sys, array, time
path, what = sys.argv[1], sys.argv[2]
M = (1 << 61) - 1
raw = array.array('i'); raw.frombytes(open(path, 'rb').read())
types = [v & 0x0FFFFFFF for v in raw[0::2]]
marks = [(v >> 28) & 0xF for v in raw[0::2]]
texts = raw[1::2]
n = len(types)
# a barrier: the end of a text, a sentence end or more
bar = [(m & 8) != 0 or (m & 6) != 0 for m in marks]
t0 = time.time()
if what == 'pairs':
    span, minjoint = 5, 3
    counts = {}
    for k in range(n):
        w1 = types[k]
        d = 1
        while d <= span and k - d >= 0:
            if bar[k - d]: break
            key = (w1, types[k - d]); counts[key] = counts.get(key, 0) + 1
            d += 1
        if not bar[k]:
            d = 1
            while d <= span and k + d < n:
                key = (w1, types[k + d]); counts[key] = counts.get(key, 0) + 1
                if bar[k + d]: break
                d += 1
    total, m = 0, 0
    for (a, b), c in counts.items():
        if a != b and c >= minjoint:
            total = (total + (a * 1000003 + b) * 31 + c) % M; m += 1
else:
    lo, hi, minfreq = 2, 5, 3
    counts = {}
    for k in range(n):
        for L in range(lo, hi + 1):
            if k + L > n or bar[k + L - 2] or texts[k] != texts[k + L - 1]: break
            key = tuple(types[k:k + L]); counts[key] = counts.get(key, 0) + 1
    total, m = 0, 0
    for key, c in counts.items():
        if c >= minfreq:
            h = 0
            for t in key: h = (h * 1000003 + t + 1) % M
            total = (total + h * 31 + c) % M; m += 1
print('%d %d %.3f' % (m, total, time.time() - t0))
)PY";

} // namespace

// main builds the index from generated words, reopens it, and dumps the token sequence for the
// script. It then times relationships, clusters and the moving window in that order, and compares
// the first two with the script when it is run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int64_t tokens = 20'000'000;
    int types = 200'000, texts = 1000;
    bool python = true, keep = false;
    // Unknown arguments are ignored. A value that is not a number reads as 0.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tokens" && i + 1 < argc)
            tokens = std::atoll(argv[++i]);
        else if (a == "--types" && i + 1 < argc)
            types = std::atoi(argv[++i]);
        else if (a == "--texts" && i + 1 < argc)
            texts = std::atoi(argv[++i]);
        else if (a == "--skip-python")
            python = false;
        else if (a == "--keep")
            keep = true;
    }
    // The directory is wiped before use, so files from an earlier run cannot mix into this one.
    const QString dir = QDir::temp().filePath(QStringLiteral("kv_index_analyses_bench"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString base = QDir(dir).filePath(QStringLiteral("corpus"));

    // ---- Build ----
    std::vector<QString> vocab;
    std::mt19937 rng(11);
    // Each type is a random letter followed by the base-26 digits of its index, least significant
    // first, so no two types share a spelling. For example, i = 27 gives a letter followed by
    // "BB", and i = 0 gives the letter alone.
    for (int i = 0; i < types; ++i) {
        QString w(QChar(u'A' + int(rng() % 26)));
        for (int n = i; n > 0; n /= 26)
            w += QChar(u'A' + n % 26);
        vocab.push_back(w);
    }
    // cumulative[i] is the harmonic sum up to 1/(i+1). With three types it holds 1, 1.5 and 1.833.
    std::vector<double> cumulative;
    double sum = 0;
    for (int i = 0; i < types; ++i)
        cumulative.push_back(sum += 1.0 / (i + 1));
    std::mt19937_64 r(5);
    std::uniform_real_distribution<double> u(0, sum);
    auto start = std::chrono::steady_clock::now();
    {
        // The building handler lives in this block, so it is gone before the saved index is opened
        // again below.
        T_WholeWordlistHolder holder({}, {}, {}, uint8_t(kv::lkIndex), false, false);
        TIndexHandler h(&holder, 0, base);
        if (!h.LoadedTheFiles() || !h.ReadyToStartComputing()) {
            std::fprintf(stderr, "cannot build: %s\n", qPrintable(h.LastError()));
            return 1;
        }
        // Each text gets tokens / texts tokens and the last takes the remainder. With 10 tokens in
        // 3 texts, that is 3, 3 and 4.
        const int64_t perText = std::max<int64_t>(1, tokens / texts);
        int64_t running = 0;
        // The countdown is not reset at a text start. The first sentence end falls on the 8th
        // token, and each later one 8 to 24 tokens after the previous one.
        int untilSentenceEnd = 8;
        for (int t = 1; t <= texts; ++t) {
            h.SetRunningWordsAtFileStart(running);
            const int64_t n = t == texts ? tokens - running : perText;
            for (int64_t i = 0; i < n; ++i) {
                // lower_bound picks the first cumulative weight at or above the draw, so type i
                // comes up with probability proportional to 1/(i+1). The min on the next use keeps
                // a draw rounded up to the total inside the vocabulary.
                const auto w = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(r)) - cumulative.begin());
                uint32_t marks = 0;
                if (--untilSentenceEnd == 0) {
                    marks = kMarkPunctuation | kMarkSentenceEnd;
                    untilSentenceEnd = 8 + int(r() % 17);
                }
                // running is incremented before the call, so the first word of the corpus is
                // passed as 1.
                ++running;
                h.HandleAWord(vocab[std::min(w, vocab.size() - 1)], marks, running, i * 6, t);
            }
            h.MakeLastEntryEOT();
        }
        if (!h.Save(h.Notes, h.GridHeadings)) {
            std::fprintf(stderr, "cannot save: %s\n", qPrintable(h.LastError()));
            return 1;
        }
    }
    std::printf("index: %lld tokens, %d types, %d texts, built in %.2f s\n", (long long)tokens, types, texts,
        seconds(start));

    T_WholeWordlistHolder holder({}, {}, {}, uint8_t(kv::lkWordList), false, false);
    TIndexHandler h(&holder, 2, base);
    if (!h.LoadedTheFiles()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(h.LastError()));
        return 1;
    }
    // The token sequence for the script.
    const QString seq = QDir(dir).filePath(QStringLiteral("tokens.bin"));
    {
        // Two int32 per token are written in the machine's own byte order, which array('i') reads
        // back on the same machine. At 20,000,000 tokens the file is 160,000,000 bytes.
        QFile f(seq);
        f.open(QIODevice::WriteOnly);
        std::vector<int32_t> out;
        out.reserve(size_t(2 * tokens));
        for (int64_t i = 0; i < tokens; ++i) {
            TTokensFileRec rec;
            h.IndexTokenRecFromN(i, rec);
            out.push_back(int32_t(rec.word_type_number));
            out.push_back(rec.file_number);
        }
        f.write(reinterpret_cast<const char*>(out.data()), qint64(out.size() * 4));
    }
    const QString script = QDir(dir).filePath(QStringLiteral("count.py"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(kScript);
    }
    // The script is run without a timeout. Output that does not split into exactly three fields
    // counts as a failed run.
    const auto runPython = [&](const char* what, long long& count, long long& sumOut, double& secs) {
        QProcess p;
        p.start(QStringLiteral("python3"), { script, seq, QString::fromLatin1(what) });
        p.waitForFinished(-1);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 3)
            return false;
        count = parts[0].toLongLong();
        sumOut = parts[1].toLongLong();
        secs = parts[2].toDouble();
        return true;
    };

    // Span 5, minimum joint frequency 3 and the 2-to-5 word lengths match the constants written
    // into the script.
    TWordlist_index_settings_rec& s = h.IndexSettings;
    s.relationSettings.SetAllDefaults();
    s.relationSettings.span = 5;
    s.relationSettings.stopAt = 2;
    s.relationSettings.numbersRemoved = 0;
    s.relationSettings.minJointFrequency = 3;
    s.relationSettings.anyScorePasses = 1;
    s.clusterSettings.SetAllDefaults();
    s.clusterSettings.minFrequency = 1; // every word is worked on, as in the script
    s.clusterSettings.minLength = 2;
    s.clusterSettings.maxLength = 5;
    s.clusterSettings.phraseFramesOff = 1;

    // ---- Relationships ----
    uint64_t pairSum = 0;
    long long pairs = 0;
    // Each reported pair adds (a·1000003 + b)·31 + joint, as the script does. A sum does not
    // depend on the order in which pairs arrive, and the fourth argument plays no part.
    h.OnIndexCollocatesIdentified = [&](int32_t a, int32_t b, int32_t joint, int32_t) {
        pairSum = (pairSum + mulMod(uint64_t(a) * 1000003 + uint64_t(b), 31) + uint64_t(joint)) % kMod;
        ++pairs;
    };
    TRelationshipsList list(&holder, 0);
    start = std::chrono::steady_clock::now();
    if (!h.ComputeMIAssociation(list)) {
        std::fprintf(stderr, "relationships failed: %s\n", qPrintable(h.LastError()));
        return 1;
    }
    const double relSecs = seconds(start);
    std::printf("relationships: %.2f s, %lld pairs counted, %d entered, peak %ld kB\n", relSecs, pairs, list.Count(),
        peakKb());
    // The list is emptied before clusters, so its entries do not add to the clusters' peak memory.
    list.Clear();

    // ---- Clusters ----
    s.clusterSettings.minFrequency = 3;
    uint64_t clusterSum = 0;
    long long clusters = 0;
    // The script counts every n-gram; the index counts those whose first word
    // is frequent enough (minimum frequency 3), which holds every n-gram of
    // frequency 3 or more.
    start = std::chrono::steady_clock::now();
    const bool clustersOk = h.ComputeClusters(
        [&](const TNeighbourRec& c, int32_t, int32_t) {
            // Folding t + 1 rather than t keeps type 0 from vanishing from the hash. For types (0,
            // 2), the hash goes 1 and then 1·1000003 + 3 = 1000006, as in the script.
            uint64_t hh = 0;
            for (const uint32_t t : c.neighbours)
                hh = (mulMod(hh, 1000003) + t + 1) % kMod;
            clusterSum = (clusterSum + mulMod(hh, 31) + uint64_t(c.freq)) % kMod;
            ++clusters;
        },
        {});
    const double clSecs = seconds(start);
    if (!clustersOk) {
        std::fprintf(stderr, "clusters failed: %s\n", qPrintable(h.LastError()));
        return 1;
    }
    std::printf("clusters: %.2f s, %lld clusters, peak %ld kB\n", clSecs, clusters, peakKb());

    // ---- Moving window ----
    start = std::chrono::steady_clock::now();
    // A window of 1000 words with 4 runs, as named in the printed line.
    auto mw = h.ComputeMovingWindow(1000, 4, {});
    const double mwSecs = seconds(start);
    std::printf("moving window W=1000 R=4: %.2f s, %d runs, peak %ld kB\n", mwSecs, mw->NumberOfWindows(), peakKb());
    start = std::chrono::steady_clock::now();
    mw->SaveToFiles(QDir(dir).filePath(QStringLiteral("mw.txt")), QDir(dir).filePath(QStringLiteral("mw.plotdata")));
    std::printf("moving window files: %.2f s, report %lld bytes\n", seconds(start),
        (long long)QFile(QDir(dir).filePath(QStringLiteral("mw.txt"))).size());

    if (python) {
        long long pc = 0, ps = 0, cc = 0, cs = 0;
        double pSecs = 0, cSecs = 0;
        const bool pOk = runPython("pairs", pc, ps, pSecs);
        std::printf("python pairs: %.2f s, %lld pairs\n", pSecs, pc);
        // The ratio divides the index's time, which includes its own reading, by the script's
        // time, which leaves reading out. A failed or zero-time script run prints −1.
        std::printf("ratio relationships vs python: %.3f\n", pOk && pSecs > 0 ? relSecs / pSecs : -1.0);
        // Both the count and the checksum must match for "yes". A script checksum below 2^61 fits
        // in long long.
        std::printf("identical: %s (relationships)\n", pOk && pc == pairs && uint64_t(ps) == pairSum ? "yes" : "no");
        const bool cOk = runPython("clusters", cc, cs, cSecs);
        std::printf("python clusters: %.2f s, %lld clusters\n", cSecs, cc);
        std::printf("ratio clusters vs python: %.3f\n", cOk && cSecs > 0 ? clSecs / cSecs : -1.0);
        std::printf("identical: %s (clusters)\n", cOk && cc == clusters && uint64_t(cs) == clusterSum ? "yes" : "no");
    }
    // The directory holds the index, the token file, the script and the moving-window files, and
    // all of them go unless --keep is given.
    if (!keep)
        QDir(dir).removeRecursively();
    // The exit status is 0 even when a comparison printed "no". Agreement shows only in the
    // printed lines.
    return 0;
}
