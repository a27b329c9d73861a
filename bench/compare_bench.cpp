// Compares two identical large files (the slowest case: every byte is read) with the
// Compare 2 Files page's comparer and with cmp, best of three runs each, both from the
// page cache. The files are made under /tmp and removed.
//   compare_bench [--mib N]   (default 1024)
#include "kv_file_compare.h"

#include "bench_args.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

double bestSeconds(const std::function<bool()>& run)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 mib = mibArgument(argc, argv, 1024);
    QTemporaryDir dir(QStringLiteral("/tmp/kv-compare-bench-XXXXXX"));
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    for (const QString& name : { a, b }) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, 'x');
        for (qint64 i = 0; i < mib; ++i) {
            // Lines of text, different in every block, the same in both files.
            for (int k = 0; k < block.size(); k += 64)
                block[k] = (k / 64 % 50 == 49) ? '\n' : char('a' + (i + k / 64) % 26);
            f.write(block);
        }
    }
    TFileComparer cmp;
    cmp.FileName1 = a;
    cmp.FileName2 = b;
    cmp.IgnoreLineBreakDifferences = true; // as the page sets it
    bool same = false;
    const QByteArray command = "cmp -s '" + QFile::encodeName(a) + "' '" + QFile::encodeName(b) + "'";
    const double cmpSeconds = bestSeconds([&] { return std::system(command.constData()) == 0; });
    const double ours = bestSeconds([&] {
        same = cmp.Compare() && cmp.SameContents;
        return same;
    });
    std::printf("figure compare file size: %lld MiB\n", static_cast<long long>(mib));
    std::printf("figure compare seconds: %.3f\n", ours);
    std::printf("figure cmp seconds: %.3f\n", cmpSeconds);
    std::printf("ratio compare vs cmp: %.2f (target at most 1.5)\n", ours / cmpSeconds);
    std::printf("identical: %s\n", same ? "yes" : "no");
    return same && cmpSeconds > 0 ? 0 : 1;
}
