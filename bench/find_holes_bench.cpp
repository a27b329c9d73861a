// Checks a large generated file for a hole near its end: the check streams the file, so its
// peak memory stays flat whatever the file's size. The file is made under /tmp and removed.
//   find_holes_bench [--mib N]   (default 1024)
#include "boxwright_work.h"

#include "bench_args.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 mib = mibArgument(argc, argv, 1024);
    QTemporaryDir dir(QStringLiteral("/tmp/kv-holes-bench-XXXXXX"));
    const QString name = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block(1 << 20, 'x');
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
        f.write(QByteArray("tail\0end", 8));
    }
    const qint64 size = mib * (1 << 20) + 8;
    const long before = peakMemoryKiB();
    const auto t0 = std::chrono::steady_clock::now();
    const THoleCheck c = CheckFileForHole(name);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("figure find holes file size: %lld MiB\n", static_cast<long long>(mib));
    std::printf("figure find holes throughput: %.0f MiB/s\n", double(size) / (1 << 20) / seconds);
    std::printf("figure find holes peak memory growth: %ld KiB\n", peakMemoryKiB() - before);
    const bool same = c.hasHole && c.unitsBeforeZero == size - 4;
    std::printf("identical: %s\n", same ? "yes" : "no");
    return same ? 0 : 1;
}
