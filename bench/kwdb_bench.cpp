// The key-words database built from 2,000 generated key-word results (about
// 300 key words each, drawn from a Zipf distribution over 50,000 words) and its
// associates, against a plain Python script that gathers the same words and
// counts, for every database word, the other database words key in some of
// the same texts and the texts they share.
//
//   kwdb_bench [--texts N] [--words N] [--per-text N] [--keep]
//
// The results are made in memory before any timing and written as a
// tab-separated table (text, word) for Python. Output lines: both times, their
// ratio, the peak memory growth of our run, and whether both found the same
// associate counts for every word.
#include "bench_args.h"
#include "keywords_database.h"
#include "keywords_holder.h"
#include "text_statistics.h"

#include "tool_tables.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int kMinTexts = 5;

QString wordOf(int i)
{
    QString w = QStringLiteral("w");
    for (int n = i + 1; n > 0; n /= 26)
        w += QChar(u'a' + n % 26);
    return w;
}

// argv: table, output, minimum texts. Output: word TAB associates TAB shared texts.
const char* const kPython = R"PY(
import sys
from collections import defaultdict
table, out, min_texts = sys.argv[1], sys.argv[2], int(sys.argv[3])
texts_of = defaultdict(list)
with open(table, encoding='utf-8') as f:
    for line in f:
        t, w = line.rstrip('\n').split('\t')
        texts_of[w].append(int(t))
words_in = defaultdict(list)
for w, ts in texts_of.items():
    if len(set(ts)) >= min_texts:
        for t in set(ts):
            words_in[t].append(w)
pairs = defaultdict(lambda: defaultdict(int))
for t, ws in words_in.items():
    for a in ws:
        pa = pairs[a]
        for b in ws:
            if a != b:
                pa[b] += 1
with open(out, 'w', encoding='utf-8') as f:
    for w, ts in texts_of.items():
        if len(set(ts)) >= min_texts:
            p = pairs.get(w, {})
            f.write('%s\t%d\t%d\n' % (w, len(p), sum(p.values())))
)PY";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int texts = 2000, words = 50000, perText = 300;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--texts") && i + 1 < argc)
            texts = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--words") && i + 1 < argc)
            words = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--per-text") && i + 1 < argc)
            perText = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    // The database takes its settings from the hub: a hub of its own.
    QTemporaryDir home;
    if (!qEnvironmentVariableIsSet("KELVANE_HOME"))
        qputenv("KELVANE_HOME", home.path().toUtf8());
    const QString dir = QDir::tempPath() + QStringLiteral("/kwdb_bench_%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);

    // ---- The key-word results, made before timing ----
    std::mt19937 rng(20261214);
    std::vector<double> weights(static_cast<size_t>(words), 0.0);
    for (int i = 0; i < words; ++i)
        weights[size_t(i)] = 1.0 / (i + 1);
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::vector<QString> vocabulary;
    for (int i = 0; i < words; ++i)
        vocabulary.push_back(wordOf(i));
    std::vector<std::unique_ptr<T_WholeKeywordsHolder>> results;
    QFile table(dir + QStringLiteral("/table.tsv"));
    if (!table.open(QIODevice::WriteOnly))
        return 1;
    for (int t = 0; t < texts; ++t) {
        auto h = std::make_unique<T_WholeKeywordsHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, kv::lkKeyWords, false, false);
        std::set<int> chosen;
        while (int(chosen.size()) < perText)
            chosen.insert(zipf(rng));
        QByteArray lines;
        for (int w : chosen) {
            auto e = std::make_unique<TKeyWordEntry>(h->fKWList.get());
            e->data.w = vocabulary[size_t(w)];
            e->data.fixed.freq = 1 + int32_t(rng() % 50);
            e->data.fixed.keyness = 20.0f;
            h->fKWList->Add(std::move(e));
            lines += QByteArray::number(t + 1) + '\t' + vocabulary[size_t(w)].toUtf8() + '\n';
        }
        table.write(lines);
        TOne_text_stats_rec d {};
        d.filename = QStringLiteral("/texts/t%1.txt").arg(t + 1);
        d.running_words = 10000;
        h->fKWList->fKWStats->Add(std::make_unique<TStatsEntry>(d, h->fKWList->fKWStats.get(), false));
        results.push_back(std::move(h));
    }
    table.close();

    // ---- Ours ----
    T_WholeKeywordsHolder owner(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        kv::lkKeyWordsDatabase, false, false);
    const long before = peakKb();
    auto t0 = std::chrono::steady_clock::now();
    TKeyWord_Database_settings settings {};
    GetKeywordsDatabaseSettings(settings);
    settings.minTextsKeyIn = kMinTexts;
    settings.minKeyWords = 1;
    settings.associationMeasure = kv::rs_Dice;
    settings.maxAssociatesPerEntry = 100;
    SetKeywordsDatabaseSettings(settings);
    TKWDBList db(&owner);
    db.BeganTheDatabase();
    for (const auto& h : results)
        db.AddToDatabase(*h->fKWList, h->fKWList->fKWStats->GetFilename(0));
    const auto tGathered = std::chrono::steady_clock::now();
    const bool ok = db.FinishedTheDatabase(db.database_total_text_files);
    const double oursSeconds = seconds(t0);
    const double associatesSeconds = seconds(tGathered);
    const long grew = peakKb() - before;
    int64_t pairs = 0;
    std::map<QString, std::pair<int64_t, int64_t>> ours;
    for (int32_t i = 0; i < db.Count(); ++i) {
        const TKWDBEntry* e = db.Entry(i);
        ours[db.WordOf(e->data.base_word_entry_number)] = { e->associates_found, e->common_texts_found };
        pairs += e->associates_found;
    }

    // ---- Python ----
    const QString pyOut = dir + QStringLiteral("/python.out");
    auto t1 = std::chrono::steady_clock::now();
    const int rc = QProcess::execute(QStringLiteral("python3"),
        { QStringLiteral("-c"), QString::fromUtf8(kPython), table.fileName(), pyOut, QString::number(kMinTexts) });
    const double pythonSeconds = seconds(t1);
    std::map<QString, std::pair<int64_t, int64_t>> theirs;
    QFile py(pyOut);
    if (rc == 0 && py.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : py.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 3)
                theirs[QString::fromUtf8(f[0])] = { f[1].toLongLong(), f[2].toLongLong() };
        }
    }
    const bool same = ok && !ours.empty() && ours == theirs;
    std::printf("figure texts: %d, key words per text: %d, vocabulary: %d\n", texts, perText, words);
    std::printf("figure database entries: %d (python %zu), associate pairs found: %lld\n", db.Count(),
        theirs.size(), (long long)pairs);
    std::printf("figure database ours: %.2f s (associates %.2f s)\n", oursSeconds, associatesSeconds);
    std::printf("figure pair counts python: %.2f s\n", pythonSeconds);
    std::printf("ratio associates vs python: %.3f\n", oursSeconds / pythonSeconds);
    std::printf("figure peak memory growth: %.1f MB (%.0f bytes per entry)\n", grew / 1024.0,
        db.Count() ? grew * 1024.0 / db.Count() : 0.0);
    std::printf("identical: %s\n", same ? "yes" : "no");
    if (!keep)
        QDir(dir).removeRecursively();
    return same ? 0 : 2;
}
