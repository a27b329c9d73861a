// Key words of 1,000 study word lists against one reference word list of
// 200,000 types, through the key-words holder (stored word lists read and
// compared, as a run of the suite does), against a plain Python script that
// computes the same log-likelihood keyness from the same frequency tables.
//
//   keywords_bench [--lists N] [--types N] [--keep]
//
// Each study list is the word list of a generated text of 2,000 to 20,000
// words (a Zipf distribution over the reference vocabulary, each text with a
// few words of its own topic raised); the reference list holds every type with a
// Zipf frequency. Both are made and stored as .lst files, and written as
// tab-separated tables for Python, before any timing. Output lines: the two
// times, the processor time of our run (every thread), their ratio, the peak
// memory growth of our run, and whether both found the same key words with the
// same keyness to 4 significant digits.
#include "bench_args.h"
#include "keywords_holder.h"
#include "text_statistics.h"
#include "wordlist.h"
#include "wordlist_keywords.h"

#include "tool_tables.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kMaxP = 0.000001;
constexpr int kMinFrequency = 3;

QString wordOf(int i)
{
    QString w = QStringLiteral("W");
    for (int n = i; n > 0; n /= 26)
        w += QChar(u'A' + n % 26);
    return w;
}

// A stored word list of the given counts (word index -> frequency), one text.
bool storeList(const QString& name, const std::map<int, int32_t>& counts, const std::vector<QString>& words)
{
    T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    int64_t total = 0;
    for (const auto& [i, f] : counts) {
        auto made = h.fWLWords->NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = words[size_t(i)];
        e->data.freq = f;
        e->data.n_files = 1;
        h.fWLWords->Add(std::move(made));
        total += f;
    }
    h.fWLWords->SortAlphabeticallyAscending();
    h.fWLWords->DoAnyFreqSorting();
    TOne_text_stats_rec text;
    text.filename = name + QStringLiteral(".txt");
    text.running_words = int32_t(total);
    h.fStats->Add(std::make_unique<TStatsEntry>(text, h.fStats.get(), false));
    h.fStats->Overall_stats.running_words = int32_t(total);
    return h.SaveToFile(name, 300, 400, 96);
}

QString fourDigits(double v)
{
    return QString::asprintf("%.4g", v);
}

const char* kPython = R"PY(
import math, sys
ref_path, study_path, out_path, max_p, min_f = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
ref = {}
for line in open(ref_path, encoding="utf-8"):
    w, f = line.rstrip("\n").split("\t")
    ref[w] = int(f)
D = sum(ref.values())
out = open(out_path, "w", encoding="utf-8")
def term(o, e):
    return o * math.log(o / e) if o > 0 else 0.0
def flush(idx, words):
    C = sum(f for _, f in words)
    N = C + D
    for w, a in words:
        if a < min_f:
            continue
        b = ref.get(w, 0)
        r1, r2 = a + b, N - a - b
        k = 2 * (term(a, r1 * C / N) + term(b, r1 * D / N) + term(C - a, r2 * C / N) + term(D - b, r2 * D / N))
        k = max(0.0, k)
        if math.erfc(math.sqrt(k / 2)) > max_p:
            continue
        neg = a * D < b * C
        if not neg:
            lr = math.log2((a / C) / ((b if b > 0 else 0.5) / D))
            if lr < 0 or k - math.log(N) < 0:
                continue
        out.write("%s\t%s\t%.4g\n" % (idx, w, -k if neg else k))
cur, words = None, []
for line in open(study_path, encoding="utf-8"):
    idx, w, f = line.rstrip("\n").split("\t")
    if idx != cur:
        if cur is not None:
            flush(cur, words)
        cur, words = idx, []
    words.append((w, int(f)))
if cur is not None:
    flush(cur, words)
)PY";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetCurrentTool(ttTwinspot);
    int lists = 1000;
    int types = 200000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lists") && i + 1 < argc)
            lists = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--types") && i + 1 < argc)
            types = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    const QString dir = QStringLiteral("/tmp/kv_keywords_bench.%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);

    // ---- The tables, the stored lists and the Python input (not timed) ----
    std::vector<QString> words;
    words.reserve(size_t(types));
    for (int i = 0; i < types; ++i)
        words.push_back(wordOf(i));
    std::mt19937 rng(17);
    std::vector<double> zipf(static_cast<size_t>(types));
    for (int i = 0; i < types; ++i)
        zipf[size_t(i)] = 1.0 / (i + 1);
    std::discrete_distribution<int> draw(zipf.begin(), zipf.end());
    std::map<int, int32_t> reference;
    for (int i = 0; i < types; ++i)
        reference[i] = std::max(1, int32_t(std::lround(20000000.0 / (i + 1) / 13.0)));
    const QString refLst = dir + QStringLiteral("/reference.lst");
    if (!storeList(refLst, reference, words)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(refLst));
        return 1;
    }
    QFile refTsv(dir + QStringLiteral("/reference.tsv"));
    QFile studyTsv(dir + QStringLiteral("/study.tsv"));
    if (!refTsv.open(QIODevice::WriteOnly) || !studyTsv.open(QIODevice::WriteOnly))
        return 1;
    for (const auto& [i, f] : reference)
        refTsv.write((words[size_t(i)] + u'\t' + QString::number(f) + u'\n').toUtf8());
    refTsv.close();
    QStringList studyNames;
    std::uniform_int_distribution<int> length(2000, 20000), topic(100, types - 1);
    for (int l = 0; l < lists; ++l) {
        std::map<int, int32_t> counts;
        const int n = length(rng);
        int topicWords[5];
        for (int& t : topicWords)
            t = topic(rng);
        for (int k = 0; k < n; ++k) {
            // One word in fifty from the text's own topic.
            const int i = (k % 50 == 0) ? topicWords[k % 5] : draw(rng);
            ++counts[i];
        }
        const QString name = dir + QStringLiteral("/study%1.lst").arg(l, 4, 10, QLatin1Char('0'));
        if (!storeList(name, counts, words))
            return 1;
        studyNames << name;
        QByteArray block;
        for (const auto& [i, f] : counts)
            block += (QString::number(l) + u'\t' + words[size_t(i)] + u'\t' + QString::number(f) + u'\n').toUtf8();
        studyTsv.write(block);
    }
    studyTsv.close();

    // ---- Ours: the key-words holder over the stored lists ----
    KV_keywords_settings_type32 s {};
    GetKeywordsSettings(s);
    s.maxP = float(kMaxP);
    s.minFrequency = kMinFrequency;
    s.maxWanted = 1000000;
    s.positiveOnly = 0;
    s.minBIC = 0;
    s.minLogRatio = 0;
    s.minPercentOfTexts = 0;
    s.keynessByTexts = 0;
    SetKeywordsSettings(s);
    std::map<QString, QString> ours; // "list\tword" -> keyness
    int32_t listIndex = -1;
    const long before = peakKb();
    const double cpuBefore = processSeconds();
    auto t = std::chrono::steady_clock::now();
    T_WholeKeywordsHolder holder(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        kv::lkKeyWords, false, false);
    UseStoredWordlists(holder);
    holder.AfterKeyWordsOfOneList = [&](T_WholeKeywordsHolder& h) {
        const QString list = QFileInfo(kv::Utf16FieldToString(h.fKWList->KWSettings.studySource, 261)).baseName();
        listIndex = list.mid(5).toInt();
        for (int32_t r = 0; r < h.fKWList->Count(); ++r) {
            const TKeyWordEntry* e = h.fKWList->Entry(r);
            ours[QString::number(listIndex) + u'\t' + e->data.w] = fourDigits(e->data.fixed.keyness);
        }
    };
    // First pass only: the keyness of each study word, as the Python script does.
    const TKVComputeResultRec r = holder.ComputeKWs(studyNames, refLst, QString(), 0, 0, kv::lkKeyWords, false);
    const double oursSeconds = seconds(t);
    const double oursCpu = processSeconds() - cpuBefore;
    const long grew = peakKb() - before;

    // ---- Python ----
    const QString pyOut = dir + QStringLiteral("/python.out");
    t = std::chrono::steady_clock::now();
    const int rc = QProcess::execute(QStringLiteral("python3"),
        { QStringLiteral("-c"), QString::fromUtf8(kPython), refTsv.fileName(), studyTsv.fileName(), pyOut,
            QString::number(kMaxP, 'g', 10), QString::number(kMinFrequency) });
    const double pythonSeconds = seconds(t);
    std::map<QString, QString> theirs;
    QFile py(pyOut);
    if (rc == 0 && py.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : py.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 3)
                theirs[QString::fromUtf8(f[0]) + u'\t' + QString::fromUtf8(f[1])] = QString::fromUtf8(f[2]);
        }
    }
    // Keyness to 4 significant digits: a value on a rounding boundary may round
    // either way from single precision, so a difference in the last digit is
    // checked against the values themselves.
    bool same = r.OK && !ours.empty() && ours.size() == theirs.size();
    int differ = 0;
    for (const auto& [key, value] : ours) {
        const auto it = theirs.find(key);
        if (it == theirs.end()) {
            same = false;
            ++differ;
        } else if (it->second != value && std::fabs(it->second.toDouble() - value.toDouble()) > 1.5e-4 * std::fabs(value.toDouble())) {
            same = false;
            ++differ;
        }
    }
    std::printf("figure study lists: %d, reference types: %d\n", lists, types);
    std::printf("figure key words found: %zu (python %zu), differing: %d\n", ours.size(), theirs.size(), differ);
    std::printf("figure keywords ours: %.2f s\n", oursSeconds);
    std::printf("figure keywords ours, processor time: %.2f s\n", oursCpu);
    std::printf("figure keywords python: %.2f s\n", pythonSeconds);
    std::printf("ratio keywords vs python: %.3f\n", oursSeconds / pythonSeconds);
    std::printf("figure peak memory growth: %.1f MB\n", grew / 1024.0);
    std::printf("identical: %s\n", same ? "yes" : "no");
    if (!keep)
        QDir(dir).removeRecursively();
    return same ? 0 : 2;
}
