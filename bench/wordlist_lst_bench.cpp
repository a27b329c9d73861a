// Saves a word list of many entries and reads it back, printing the time of
// each step and the peak memory. Run by hand:
//   wordlist_lst_bench [--entries N] [--keep FILE]
#include "wordlist_base.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The i-th word of seven lower-case letters, in alphabetical order.
QString wordNumber(int i)
{
    char16_t units[7];
    for (int k = 6; k >= 0; --k) {
        units[k] = char16_t(u'a' + i % 26);
        i /= 26;
    }
    return QString::fromUtf16(units, 7);
}

} // namespace

int main(int argc, char** argv)
{
    int entries = 1000000;
    const char* keep = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--entries") && i + 1 < argc)
            entries = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
            keep = argv[++i];
    }
    QTemporaryDir home;
    if (!qEnvironmentVariableIsSet("KELVANE_HOME"))
        qputenv("KELVANE_HOME", home.path().toUtf8());
    const QString fileName = keep ? QString::fromLocal8Bit(keep) : home.filePath(QStringLiteral("bench.lst"));
    std::printf("entries: %d\n", entries);

    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    auto t0 = Clock::now();
    for (int i = 0; i < entries; ++i) {
        auto e = std::make_unique<TWordlistEntry>(&list);
        e->data.w = wordNumber(i);
        e->data.freq = 1 + int32_t((uint32_t(i) * 2654435761u) % 100000u);
        e->data.n_files = 1 + i % 50;
        e->data.dispersion = float(i % 1000) / 1000.0f;
        list.Add(std::move(e));
    }
    list.DoAnyFreqSorting();
    std::printf("made: %.3f s\n", secondsSince(t0));
    const long memoryMade = peakMemoryKiB();

    t0 = Clock::now();
    {
        QFile out(fileName);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::printf("cannot create %s\n", qPrintable(fileName));
            return 1;
        }
        kv::StreamWriter w(&out);
        if (!list.SaveToStream(w) || !w.flush()) {
            std::printf("save failed\n");
            return 1;
        }
    }
    const double saveSeconds = secondsSince(t0);
    std::printf("saved: %.3f s, %lld bytes\n", saveSeconds, QFile(fileName).size());

    TKVBaseHolder holder2;
    TKVWordList back(&holder2, 0x0037564B, 0);
    t0 = Clock::now();
    {
        QFile in(fileName);
        if (!in.open(QIODevice::ReadOnly)) {
            std::printf("cannot open %s\n", qPrintable(fileName));
            return 1;
        }
        kv::StreamReader r(&in);
        if (!back.ReadFromStream(r)) {
            std::printf("read failed\n");
            return 1;
        }
    }
    const double readSeconds = secondsSince(t0);
    const bool same = back.Count() == list.Count() && back.fFreqNums == list.fFreqNums;
    std::printf("read: %.3f s, %d entries, identical: %s\n", readSeconds, back.Count(), same ? "yes" : "no");
    std::printf("peak memory: %ld KiB (%ld KiB after making the list)\n", peakMemoryKiB(), memoryMade);
    return same ? 0 : 1;
}
