// Byte viewer benchmark. Generates a text file under /tmp (2 GB by default:
// text lines with a form feed now and then and one NUL near the end), writes
// it out and reads it once so that every measurement finds it in the cache, then
//  - opens it, draws the first screen of the byte pane and jumps to the end,
//    against `xxd -l 4096` (the first screen) and `xxd | tail` (the end) on the
//    same file;
//  - scans the first 1 GB for anomalies, against a plain unit-by-unit walk,
//    checking that both find the same;
// and prints the times and the peak memory of the open-and-draw part. The file
// is removed at the end unless --keep is given.
//
//   bytescope_bench [--size-mb N] [--scan-mb N] [--keep] [--no-xxd-tail]

#include "bytescope_file.h"
#include "bytescope_panes.h"
#include "bytescope_search.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double peakMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool generate(const char* path, int64_t size)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    // One block of text lines, written again and again; every block holds one form feed.
    std::string block;
    int line = 0;
    while (block.size() < (1 << 20) - 100) {
        block += "line " + std::to_string(line++) + " of the benchmark text, with words\tand a tab\r\n";
        if (line == 5000)
            block += '\f';
    }
    block.resize(1 << 20, 'x');
    int64_t written = 0;
    while (written < size) {
        const size_t n = size_t(std::min<int64_t>(int64_t(block.size()), size - written));
        if (std::fwrite(block.data(), 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
        written += int64_t(n);
    }
    // One NUL hole 1 KB before the end.
    std::fseek(f, long(size - 1024), SEEK_SET);
    std::fputc(0, f);
    // On disk and read once, so that every measurement finds the same warm cache.
    if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
        std::fclose(f);
        return false;
    }
    std::rewind(f);
    std::vector<char> buffer(1 << 22);
    while (std::fread(buffer.data(), 1, buffer.size(), f) > 0) { }
    return std::fclose(f) == 0;
}

double timeShell(const std::string& command)
{
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "warning: '%s' failed\n", command.c_str());
    return secondsSince(t0);
}

// The scan as a walk over every unit, for comparison.
TAnomalyReport literalScan(const uchar* data, int64_t size)
{
    TAnomalyReport r;
    for (int64_t p = 0; p < size; ++p) {
        const uchar u = data[p];
        if (u == 0) {
            if (!r.has_zeroes) {
                r.has_zeroes = true;
                r.firstZero = p;
            }
        } else if (u < 32 && u != 9 && u != 10 && u != 13) {
            ++r.total;
            ++r.counts[u];
        }
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int64_t sizeMB = 2048, scanMB = 1024;
    bool keep = false, xxdTail = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size-mb") && i + 1 < argc)
            sizeMB = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--scan-mb") && i + 1 < argc)
            scanMB = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--no-xxd-tail"))
            xxdTail = false;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int64_t size = sizeMB << 20;
    const std::string path = "/tmp/bytescope_bench_" + std::to_string(getpid()) + ".txt";
    std::printf("generating %lld MB at %s\n", (long long)sizeMB, path.c_str());
    if (!generate(path.c_str(), size)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    TBytePane pane;
    pane.resize(1000, 800);
    pane.grab(); // fonts and the paint engine are ready before the clock starts
    const double baseMB = peakMB();

    // Open, draw the first screen, jump to the end and draw: three times, the
    // best of each counts (the machine may be busy with other work).
    double firstScreen = 1e9, jumpEnd = 1e9, firstRoundScreen = 0, firstRoundJump = 0;
    bool drawn = true;
    TBytescopeFile file;
    for (int round = 0; round < 3; ++round) {
        file.close();
        pane.setSource(nullptr, 0);
        auto t0 = Clock::now();
        if (!file.open(QString::fromStdString(path))) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        pane.setSource(file.data(), file.size());
        const QPixmap first = pane.grab();
        firstScreen = std::min(firstScreen, secondsSince(t0));
        t0 = Clock::now();
        pane.setCurrentRow(pane.rowCount() - 1);
        const QPixmap last = pane.grab();
        jumpEnd = std::min(jumpEnd, secondsSince(t0));
        if (round == 0) {
            firstRoundScreen = firstScreen;
            firstRoundJump = jumpEnd;
        }
        drawn = drawn && !first.isNull() && !last.isNull()
            && !pane.rowPieces(pane.rowCount() - 2).offset.isEmpty();
    }
    const double openPeak = peakMB();

    const double xxdFirst = timeShell("xxd -l 4096 '" + path + "' > /dev/null");
    const double xxdEnd = xxdTail ? timeShell("xxd '" + path + "' | tail -n 50 > /dev/null") : 0.0;

    // Scan, best of three, against the unit walk through a mapping of its own.
    const int64_t scanSize = std::min(size, scanMB << 20);
    TBytescopeFile second;
    second.open(QString::fromStdString(path));
    TAnomalyReport ours, walk;
    double scanSeconds = 1e9, walkSeconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        ours = ScanForAnomalies(
            file.data(), scanSize, 0, as_bytes, [](int) { return true; },
            [&file](int64_t offset, uchar* buffer, int64_t length) {
                return file.readAt(offset, buffer, length);
            });
        scanSeconds = std::min(scanSeconds, secondsSince(t0));
        t0 = Clock::now();
        walk = literalScan(second.data(), scanSize);
        walkSeconds = std::min(walkSeconds, secondsSince(t0));
    }
    const bool same
        = ours.total == walk.total && ours.counts == walk.counts && ours.firstZero == walk.firstZero;

    if (!keep)
        std::remove(path.c_str());

    std::printf("file: %lld MB, rows: %lld, window baseline %.1f MB\n", (long long)sizeMB,
        (long long)pane.rowCount(), baseMB);
    std::printf("open + first screen %.4f s; jump to end %.4f s; xxd -l 4096 %.4f s; xxd | tail %.2f s\n",
        firstScreen, jumpEnd, xxdFirst, xxdEnd);
    std::printf("first of the three rounds: open + first screen %.4f s; jump to end %.4f s\n",
        firstRoundScreen, firstRoundJump);
    std::printf("scan of %lld MB: %.3f s (unit walk %.3f s), %lld anomalies\n", (long long)(scanSize >> 20),
        scanSeconds, walkSeconds, (long long)ours.total);
    std::printf("ratio first screen vs xxd -l 4096: %.3f\n", firstScreen / xxdFirst);
    if (xxdTail)
        std::printf("ratio jump to end vs xxd | tail: %.6f\n", jumpEnd / xxdEnd);
    std::printf("ratio scan vs unit walk: %.3f\n", scanSeconds / walkSeconds);
    std::printf("figure first screen: %.4f s\n", firstScreen);
    std::printf("figure jump to end: %.4f s\n", jumpEnd);
    std::printf("figure peak memory: %.1f MB\n", openPeak);
    std::printf("figure scan: %.0f MB/s\n", double(scanSize >> 20) / scanSeconds);
    std::printf("identical: %s\n", same && drawn ? "yes" : "no");
    return same && drawn ? 0 : 1;
}
