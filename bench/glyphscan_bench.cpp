// Character-count benchmark: makes a UTF-8 text (default 100 MB, words with some
// accented letters, fixed seed) under /tmp, then counts its characters with the
// Glyphscan7 engine (reading the file included), with Python's collections.Counter
// and with `grep -o . | sort | uniq -c` in the same run, checks that the engine's
// counts equal Counter's, and counts its bigrams. Prints MB/s and the ratios
// (our time divided by the reference's).
//
//   glyphscan_bench [--mb N] [--keep] [--no-grep] [--engine-only] [--threads N]
//
// --engine-only times the engine alone (no references, no bigrams), for profiling;
// --threads N counts on N threads (default: one per core; 1 shows one thread's speed).

#include "glyphscan_work.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Words of 1 to 12 letters from a skewed alphabet, about one letter in thirty
// accented (as in French or German prose), separated by spaces, punctuation now
// and then, lines of about 80 characters.
QByteArray makeText(size_t bytes)
{
    static const char* const letters[] = { "e", "e", "e", "t", "t", "a", "a", "o", "o", "i", "n", "n", "s",
        "h", "r", "d", "l", "c", "u", "m", "w", "f", "g", "y", "p", "b", "v", "k", "x", "q", "z", "j",
        "\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\xA7", "\xC3\xB1" };
    const int nLetters = int(sizeof letters / sizeof letters[0]);
    const int nPlain = nLetters - 5;
    std::mt19937 rng(9);
    QByteArray text;
    text.reserve(qsizetype(bytes + 64));
    int lineLength = 0;
    while (size_t(text.size()) < bytes) {
        const int length = 1 + int(rng() % 12);
        for (int i = 0; i < length; ++i)
            text += letters[rng() % 30 == 0 ? rng() % unsigned(nLetters) : rng() % unsigned(nPlain)];
        lineLength += length + 1;
        const unsigned r = rng() % 20;
        if (r == 0)
            text += ',';
        else if (r == 1)
            text += '.';
        if (lineLength > 80) {
            text += '\n';
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

bool readFile(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

// "code count" lines, ascending by code.
std::map<long, long long> readCounts(const char* path)
{
    std::map<long, long long> counts;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return counts;
    long code = 0;
    long long n = 0;
    while (std::fscanf(f, "%ld %lld", &code, &n) == 2)
        counts[code] = n;
    std::fclose(f);
    return counts;
}

double runShell(const std::string& command)
{
    const auto t0 = Clock::now();
    const int rc = std::system(command.c_str());
    const double s = secondsSince(t0);
    return rc == 0 ? s : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    size_t megabytes = 100;
    bool keep = false;
    bool withGrep = true;
    bool engineOnly = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mb") && i + 1 < argc)
            megabytes = size_t(std::atol(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--no-grep"))
            withGrep = false;
        else if (!std::strcmp(argv[i], "--engine-only"))
            engineOnly = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
    }
    const std::string base = "/tmp/glyphscan_bench_" + std::to_string(::getpid());
    const std::string textPath = base + ".txt";
    const std::string pyOut = base + ".python";
    {
        const QByteArray text = makeText(megabytes * 1000 * 1000);
        QFile f(QString::fromStdString(textPath));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", textPath.c_str());
            return 1;
        }
    }
    const double mb = double(megabytes);
    std::printf("text: %s, %zu MB of UTF-8\n", textPath.c_str(), megabytes);

    // The engine: characters (best of three runs, each reading the file).
    TGlyphscanWork work;
    work.count_threads = threads;
    QByteArray readBuffer; // reused from run to run, as the window reuses its own
    double ours = 1e9;
    double first = 0;
    for (int run = 0; run < 3; ++run) {
        work.analysis = characters;
        work.StartRun();
        const auto t0 = Clock::now();
        QFile f(QString::fromStdString(textPath));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        readBuffer.resize(f.size());
        glyphscan::AdviseLargeBuffer(readBuffer.data(), size_t(readBuffer.size()));
        if (f.read(readBuffer.data(), f.size()) != f.size())
            return 1;
        work.AnalyseBuffer(readBuffer.constData(), readBuffer.size());
        const double t = secondsSince(t0);
        std::printf("engine characters, run %d: %.3f s\n", run + 1, t);
        if (run == 0)
            first = t;
        ours = std::min(ours, t);
    }
    std::printf("engine characters: %.3f s\n", ours);
    if (engineOnly) {
        work.analysis = chargrams;
        work.chargram_length = 2;
        work.StartRun();
        const auto tb = Clock::now();
        work.AnalyseBuffer(readBuffer.constData(), readBuffer.size());
        std::printf("engine bigrams: %.3f s\n", secondsSince(tb));
        std::remove(textPath.c_str());
        std::printf("figure characters: %.1f MB/s\n", mb / ours);
        return 0;
    }

    // Python's collections.Counter over the same file.
    const std::string python
        = "LC_ALL=C.UTF-8 python3 -c 'import collections,sys; "
          "c=collections.Counter(open(sys.argv[1]).read()); "
          "open(sys.argv[2],\"w\").write(\"\".join(\"%d %d\\n\" % (ord(k), v) for k, v in c.items()))' "
        + textPath + " " + pyOut;
    const double counter = runShell(python);
    std::printf("python collections.Counter: %.3f s\n", counter);

    // grep -o . | sort | uniq -c
    double grep = -1.0;
    if (withGrep) {
        grep = runShell(
            "LC_ALL=C.UTF-8 grep -o . " + textPath + " | LC_ALL=C.UTF-8 sort | uniq -c > /dev/null");
        std::printf("grep -o . | sort | uniq -c: %.3f s\n", grep);
    }

    // Bigrams.
    work.analysis = chargrams;
    work.chargram_length = 2;
    work.StartRun();
    const auto tb = Clock::now();
    {
        QByteArray bytes;
        readFile(QString::fromStdString(textPath), bytes);
        work.AnalyseBuffer(bytes.constData(), bytes.size());
    }
    const double bigrams = secondsSince(tb);
    std::printf("engine bigrams: %.3f s, %zu distinct entries\n", bigrams, work.CharGramCount());

    // The engine's character counts against Counter's (line ends as Python reads them: LF).
    work.analysis = characters;
    work.StartRun();
    {
        QByteArray bytes;
        readFile(QString::fromStdString(textPath), bytes);
        work.AnalyseBuffer(bytes.constData(), bytes.size());
    }
    std::map<long, long long> mine;
    for (long u = 0; u < 65536; ++u)
        if (work.character_data[size_t(u)] > 0)
            mine[u] = work.character_data[size_t(u)];
    const bool identical = counter > 0 && mine == readCounts(pyOut.c_str());

    if (!keep)
        std::remove(textPath.c_str());
    std::remove(pyOut.c_str());

    std::printf("figure characters: %.1f MB/s\n", mb / ours);
    std::printf("figure characters, first run with fresh memory: %.1f MB/s\n", mb / first);
    std::printf("figure bigrams: %.1f MB/s\n", mb / bigrams);
    if (counter > 0)
        std::printf("ratio characters vs python collections.Counter: %.4f\n", ours / counter);
    if (grep > 0)
        std::printf("ratio characters vs grep -o . | sort | uniq -c: %.4f\n", ours / grep);
    std::printf("identical: %s\n", identical ? "yes" : "no");
    return identical ? 0 : 1;
}
