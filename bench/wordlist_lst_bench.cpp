// Saves a stored word list (.lst) of many entries through the word-list holder
// and reads it back, printing the time of each step and the peak memory. Run by
// hand:
//   wordlist_lst_bench [--entries N] [--keep FILE]
#include "wordlist.h"

#include "list_kinds.h"
#include "text_statistics.h"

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

// Elapsed seconds since t0, on the monotonic clock.
double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Peak resident size in KiB. It only ever grows, so it is read after each stage.
long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The i-th word of seven lower-case letters, in alphabetical order.
QString wordNumber(int i)
{
    // Base-26 digits, with the last letter the least significant: i = 27 gives "aaaaabb". Words
    // stay distinct and in order up to 26^7 entries.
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
    // A home already set in the environment is kept. Otherwise the temporary one is used.
    if (!qEnvironmentVariableIsSet("KELVANE_HOME"))
        qputenv("KELVANE_HOME", home.path().toUtf8());
    const QString fileName = keep ? QString::fromLocal8Bit(keep) : home.filePath(QStringLiteral("bench.lst"));
    std::printf("entries: %d\n", entries);

    // Both holders are built with the same arguments, so the read-back list is made the same way
    // as the saved one.
    auto newHolder = [] {
        return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
    };
    auto holder = newHolder();
    TKVWordList& list = *holder->fWLWords;
    auto t0 = Clock::now();
    for (int i = 0; i < entries; ++i) {
        auto e = std::make_unique<TWordlistEntry>(&list);
        e->data.w = wordNumber(i);
        // Unsigned multiplication wraps modulo 2^32, spreading frequencies over 1 to 100000: i = 1
        // gives 2654435761 % 100000 + 1 = 35762.
        e->data.freq = 1 + int32_t((uint32_t(i) * 2654435761u) % 100000u);
        e->data.n_files = 1 + i % 50;
        e->data.dispersion = float(i % 1000) / 1000.0f;
        list.Add(std::move(e));
    }
    // The list is frequency-sorted before saving, so what is saved and what is compared after the
    // read reflect that order.
    list.DoAnyFreqSorting();
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("/corpus/all.txt");
    text.running_words = 50000000;
    holder->fStats->Add(std::make_unique<TStatsEntry>(text, holder->fStats.get(), false));
    std::printf("made: %.3f s\n", secondsSince(t0));
    const long memoryMade = peakMemoryKiB();

    t0 = Clock::now();
    if (!holder->SaveToFile(fileName, 0, 0, 96)) {
        std::printf("save failed\n");
        return 1;
    }
    const double saveSeconds = secondsSince(t0);
    std::printf("saved: %.3f s, %lld bytes\n", saveSeconds, QFile(fileName).size());

    auto back = newHolder();
    t0 = Clock::now();
    if (!back->ReadWholeFromFile(fileName, kWordlistOwnerTool).b1) {
        std::printf("read failed\n");
        return 1;
    }
    const double readSeconds = secondsSince(t0);
    // Only the entry count and fFreqNums are compared, not the word texts.
    const bool same = back->fWLWords->Count() == list.Count() && back->fWLWords->fFreqNums == list.fFreqNums;
    std::printf("read: %.3f s, %d entries, identical: %s\n", readSeconds, back->fWLWords->Count(),
        same ? "yes" : "no");
    const QString txtName = fileName + QStringLiteral(".txt");
    t0 = Clock::now();
    const bool exported = back->SaveListAsTXT(back->fWLWords.get(), txtName);
    std::printf("text export: %.3f s, %lld bytes%s\n", secondsSince(t0), QFile(txtName).size(),
        exported ? "" : " (failed)");
    std::printf("peak memory: %ld KiB (%ld KiB after making the list)\n", peakMemoryKiB(), memoryMade);
    // The text export's result is printed but does not affect the exit status.
    return same ? 0 : 1;
}
