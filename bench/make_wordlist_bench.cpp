// Making a word list of a large generated text against the shell's
// `tr | sort | uniq -c | sort -rn` pipeline and a Python Counter on the same
// file, in the same run.
//
//   make_wordlist_bench [--mb N] [--types N[,N...]] [--keep] [--make-only] [--no-merge] [--merge-only]
//                       [--text FILE]
//
// For each number of types the text (N MB, default 100, of a Zipf
// distribution over that many distinct words, default 100,000) is generated
// under /tmp and removed afterwards unless --keep is given. Output lines per
// run: figures, the ratios of our time to the pipeline's and to Python's, the
// peak memory growth while making the list (in all and per entry of the list)
// and whether our counts equal the pipeline's; then the merge of two lists.
// --make-only makes the lists and stops, --merge-only only merges (for
// profiling either alone). --text reads FILE (one written with --keep, for
// runs that should not wait for a text to be made) instead of generating one.
#include "bench_args.h"
#include "text_statistics.h"
#include "wordlist.h"

#include "kvhub7.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct lower-case words: word i spells i in base 26 with a leading stem, so
// every word is letters only and unique.
std::vector<std::string> vocabulary(int types)
{
    std::vector<std::string> v;
    v.reserve(size_t(types));
    std::mt19937 rng(11);
    for (int i = 0; i < types; ++i) {
        std::string w(1, char('a' + rng() % 26));
        for (int n = i; n > 0; n /= 26)
            w += char('a' + n % 26);
        v.push_back(w);
    }
    return v;
}

bool generate(const char* path, int64_t bytes, int types)
{
    const auto vocab = vocabulary(types);
    std::vector<double> cumulative(static_cast<size_t>(types), 0.0);
    double sum = 0;
    for (int i = 0; i < types; ++i)
        cumulative[size_t(i)] = (sum += 1.0 / (i + 1));
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0, sum);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::string buf;
    buf.reserve(1 << 20);
    int64_t written = 0;
    int inSentence = 0;
    while (written < bytes) {
        const size_t i
            = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng)) - cumulative.begin());
        buf += vocab[std::min(i, vocab.size() - 1)];
        buf += ++inSentence % 12 == 0 ? ".\n" : " ";
        if (buf.size() >= (1 << 20) - 64) {
            written += int64_t(std::fwrite(buf.data(), 1, buf.size(), f));
            buf.clear();
        }
    }
    written += int64_t(std::fwrite(buf.data(), 1, buf.size(), f));
    return std::fclose(f) == 0;
}

// Processor time (user and system, every thread) of the process so far.
double processorSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    const auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return of(u.ru_utime) + of(u.ru_stime);
}

double runShell(const QString& command)
{
    const auto t = std::chrono::steady_clock::now();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
    return seconds(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int64_t mb = 100;
    std::vector<int> typeCounts;
    bool keep = false;
    bool makeOnly = false;
    bool merge = true;
    bool mergeOnly = false;
    QString given;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mb") && i + 1 < argc)
            mb = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--types") && i + 1 < argc) {
            for (const QByteArray& t : QByteArray(argv[++i]).split(','))
                if (t.toInt() > 0)
                    typeCounts.push_back(t.toInt());
        } else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--make-only"))
            makeOnly = true;
        else if (!std::strcmp(argv[i], "--no-merge"))
            merge = false;
        else if (!std::strcmp(argv[i], "--merge-only"))
            mergeOnly = true;
        else if (!std::strcmp(argv[i], "--text") && i + 1 < argc)
            given = QString::fromLocal8Bit(argv[++i]);
    }
    if (!given.isEmpty()) {
        keep = true;
        typeCounts.resize(std::min<size_t>(typeCounts.size(), 1));
    }
    if (typeCounts.empty())
        typeCounts.push_back(100000);
    // Names of this run's own, so that runs side by side do not share files.
    const QString stem = QStringLiteral("kv_make_wordlist_bench.%1").arg(QCoreApplication::applicationPid());
    const QString text = given.isEmpty() ? QStringLiteral("/tmp/%1.txt").arg(stem) : given;
    const QString piped = QStringLiteral("/tmp/%1.pipeline").arg(stem);
    bool allSame = true;
    std::unique_ptr<T_WholeWordlistHolder> last;
    if (typeCounts.size() > 1) {
        // Each count in a process of its own, so that no run finds the memory
        // an earlier one gave back still at hand; the merge follows here.
        for (const int types : typeCounts) {
            QStringList args { QStringLiteral("--mb"), QString::number(mb), QStringLiteral("--types"),
                QString::number(types), QStringLiteral("--no-merge") };
            if (keep)
                args << QStringLiteral("--keep");
            if (makeOnly)
                args << QStringLiteral("--make-only");
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QCoreApplication::applicationFilePath(), args);
            run.waitForFinished(-1);
            allSame = allSame && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        }
        typeCounts.clear();
    }
    if (mergeOnly)
        typeCounts.clear();
    if (typeCounts.empty() && !makeOnly && merge) {
        last = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        last->WordlistSettings.SetAllDefaults();
        last->WordlistSettings.caseSensitive = 1;
    }
    for (const int types : typeCounts) {
        if (given.isEmpty() && !generate(qPrintable(text), mb << 20, types)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(text));
            return 1;
        }
        // The text (and whatever earlier runs wrote) goes to disk now, so that
        // writing it back does not fall into one of the timed runs.
        ::sync();

        last.reset();
        auto holder = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {},
            TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        T_WholeWordlistHolder& h = *holder;
        h.WordlistSettings.SetAllDefaults();
        h.WordlistSettings.caseSensitive = 1;
        h.WordlistSettings.minWordLength = 1;
        h.WordlistSettings.maxWordLength = 49;
        h.WordlistSettings.minFrequency = 1;
        TChosenFileDetailsFullRec d;
        d.folderName = QFileInfo(text).absolutePath();
        d.base.name = QFileInfo(text).fileName();
        const long before = peakKb();
        const long base = startPeak();
        auto t = std::chrono::steady_clock::now();
        const double processorBefore = processorSeconds();
        int converted = 0;
        const bool made = h.MakeWordlist({ d }, 0, 0, converted);
        const double ours = seconds(t);
        const double processor = processorSeconds() - processorBefore;
        const long growth = peakGrowth(base, before);
        if (!made) {
            std::fprintf(stderr, "making the list failed: %s\n", qPrintable(h.error_message));
            return 1;
        }
        const auto perEntry
            = [&] { return h.fWLWords->Count() > 0 ? growth * 1024.0 / h.fWLWords->Count() : 0.0; };
        if (makeOnly) {
            std::printf("text: %lld MB, %d types, %d entries\n", static_cast<long long>(mb), types,
                h.fWLWords->Count());
            std::printf("figure making the list: %.2f s\n", ours);
            std::printf("figure processor time making the list: %.2f s\n", processor);
            std::printf("figure peak memory growth: %.1f MB\n", growth / 1024.0);
            std::printf("figure peak memory per entry: %.0f bytes\n", perEntry());
            if (!keep)
                QFile::remove(text);
            continue;
        }

        const double pipeline = runShell(QStringLiteral(
            "LC_ALL=C tr -cs 'A-Za-z' '\\n' < %1 | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn > %2")
                                             .arg(text, piped));
        const double python
            = runShell(QStringLiteral("python3 -c \"import collections,re,sys; "
                                      "c=collections.Counter(re.findall(r'[A-Za-z]+', "
                                      "open(sys.argv[1]).read())); print(len(c))\" %1 > /dev/null")
                           .arg(text));

        // Our counts against the pipeline's.
        std::map<QString, int32_t> theirs;
        QFile f(piped);
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd()) {
                const QByteArray line = f.readLine().trimmed();
                const int sp = line.indexOf(' ');
                if (sp > 0 && line.size() > sp + 1)
                    theirs[QString::fromLatin1(line.mid(sp + 1))] = line.left(sp).toInt();
            }
        bool same = int64_t(theirs.size()) == h.fWLWords->Count();
        for (int32_t i = 0; same && i < h.fWLWords->Count(); ++i) {
            const auto& e = h.fWLWords->Entry(i)->data;
            const auto it = theirs.find(e.w);
            same = it != theirs.end() && it->second == e.freq;
        }
        if (!keep) {
            QFile::remove(text);
            QFile::remove(piped);
        }
        allSame = allSame && same;

        const double mbs = double(mb);
        std::printf("text: %lld MB, %d types, %lld running words, %d entries\n", static_cast<long long>(mb),
            types, static_cast<long long>(h.fStats->Overall_stats.running_words), h.fWLWords->Count());
        std::printf("figure making the list: %.2f s\n", ours);
        std::printf("figure making the list: %.1f MB/s\n", mbs / ours);
        std::printf("figure processor time making the list: %.2f s\n", processor);
        std::printf("figure pipeline: %.2f s\n", pipeline);
        std::printf("figure python Counter: %.2f s\n", python);
        std::printf("figure peak memory growth: %.1f MB\n", growth / 1024.0);
        std::printf("figure peak memory per entry: %.0f bytes\n", perEntry());
        std::printf("ratio pipeline: %.3f\n", ours / pipeline);
        std::printf("ratio python: %.3f\n", ours / python);
        std::printf("identical: %s\n", same ? "yes" : "no");
        std::fflush(stdout);
        last = std::move(holder);
    }
    if (makeOnly || !merge || !last)
        return allSame ? 0 : 1;
    T_WholeWordlistHolder& h = *last;
    // Merging two word lists of 1,000,000 words each (half of the words in
    // both), against `sort | uniq -c` over the words of both lists.
    {
        constexpr int kMergeWords = 1000000;
        const auto words = vocabulary(kMergeWords * 3 / 2);
        const auto frequencyOf = [](int i) { return 1 + i % 97; };
        TKVWordList a(&h, h.fWLWords->Signature(), 0);
        TKVWordList b(&h, h.fWLWords->Signature(), 0);
        a.WordlistSettings = b.WordlistSettings = h.WordlistSettings;
        const QString both = QStringLiteral("/tmp/kv_merge_bench.words");
        QFile out(both);
        const bool opened = out.open(QIODevice::WriteOnly);
        for (auto [list, from] : { std::pair { &a, 0 }, std::pair { &b, kMergeWords / 2 } })
            for (int i = 0; i < kMergeWords; ++i) {
                const std::string& w = words[size_t(from + i)];
                auto e = std::make_unique<TWordlistEntry>(list);
                e->data.w = QString::fromStdString(w);
                e->data.freq = frequencyOf(i);
                e->data.n_files = 1;
                list->Add(std::move(e));
                if (opened)
                    out.write(w.data(), qint64(w.size())), out.write("\n", 1);
            }
        out.close();
        const auto tm = std::chrono::steady_clock::now();
        const double processorBefore = processorSeconds();
        const bool merged = a.MergeWith(&b);
        const double mergeSeconds = seconds(tm);
        const double mergeProcessor = processorSeconds() - processorBefore;
        const double sortUniq = runShell(QStringLiteral("LC_ALL=C sort %1 | uniq -c > /dev/null").arg(both));
        QFile::remove(both);
        // This list holds the union in word order, a word of both lists with the
        // sums of its counts; the other keeps exactly the shared words, untouched.
        struct Expected {
            int32_t freq = 0, texts = 0, left = 0; // left: the frequency staying in the other list
            bool here = false, inOther = false; // met in the merged lists (each word once)
        };
        std::map<QString, Expected> expected;
        for (int i = 0; i < kMergeWords; ++i) {
            Expected& x = expected[QString::fromStdString(words[size_t(i)])];
            x.freq += frequencyOf(i), x.texts += 1;
        }
        int32_t shared = 0;
        for (int i = 0; i < kMergeWords; ++i) {
            Expected& x = expected[QString::fromStdString(words[size_t(kMergeWords / 2 + i)])];
            if (x.texts > 0)
                x.left = frequencyOf(i), ++shared;
            x.freq += frequencyOf(i), x.texts += 1;
        }
        bool mergedRight
            = merged && a.Count() == int32_t(expected.size()) && a.InWordOrder() && b.Count() == shared;
        for (int32_t i = 0; mergedRight && i < a.Count(); ++i) {
            const auto& e = a.Entry(i)->data;
            const auto it = expected.find(e.w);
            mergedRight = it != expected.end() && !std::exchange(it->second.here, true)
                && it->second.freq == e.freq && it->second.texts == e.n_files;
        }
        for (int32_t i = 0; mergedRight && i < b.Count(); ++i) {
            const auto& e = b.Entry(i)->data;
            const auto it = expected.find(e.w);
            mergedRight = it != expected.end() && !std::exchange(it->second.inOther, true)
                && it->second.left > 0 && it->second.left == e.freq && e.n_files == 1;
        }
        std::printf("figure merging two lists of 1,000,000 words: %.2f s\n", mergeSeconds);
        std::printf("figure processor time merging: %.2f s\n", mergeProcessor);
        std::printf("figure merge pipeline: %.2f s\n", sortUniq);
        std::printf("ratio merge pipeline: %.3f\n", mergeSeconds / sortUniq);
        if (!mergedRight) {
            std::fprintf(stderr, "the merged list is not the union of the two lists\n");
            return 1;
        }
    }
    return allSame ? 0 : 1;
}
