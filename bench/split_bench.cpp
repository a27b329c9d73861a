// The Splitter and the File Chunker against common tools on the same generated files:
//   - splitting a text at a separator line, against csplit;
//   - chunking a file and restoring it, against split -b and cat.
// Inputs are made under /tmp and removed afterwards.
// What the restore lines time: "restore" is the whole job (copy and check every piece, sync
// the file once, rename it, delete the pieces); "cat" is cat of the pieces into one file;
// "cat then sync" adds syncing that file; "cat, sync and rm" also deletes the pieces, as the
// restore does.
//   split_bench [--text-mib N] [--chunk-mib N] [--chunk-kb N]   (defaults 1024, 4096, 100000)
#include "kv_file_chunker.h"
#include "text_splitting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double peakMiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

template <typename F> double seconds(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool sh(const QString& command)
{
    return QProcess::execute(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }) == 0;
}

// Every timed step starts with no unwritten data in the page cache, so that no step pays
// for writing back what an earlier one left.
void settle()
{
    sh(QStringLiteral("sync"));
}

qint64 folderBytes(const QString& folder, int* files)
{
    qint64 total = 0;
    *files = 0;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files)) {
        total += fi.size();
        ++*files;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    qint64 textMiB = 1024;
    qint64 chunkMiB = 4096;
    qint64 chunkKb = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--text-mib"))
            textMiB = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--chunk-mib"))
            chunkMiB = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--chunk-kb"))
            chunkKb = std::atoll(argv[++i]);
    }
    QTemporaryDir dir(QStringLiteral("/tmp/kv-split-bench-XXXXXX"));
    const QString root = dir.path();
    bool allSame = true;

    // ---- Splitting a text ----
    if (textMiB > 0) {
        const QString text = root + QStringLiteral("/corpus.txt");
        {
            QFile f(text);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            QByteArray block;
            for (int line = 0; line < 200; ++line)
                block += "Line " + QByteArray::number(line) + " of a text that goes on for a while.\r\n";
            block += "</text>\r\n";
            const qint64 target = textMiB << 20;
            while (f.size() < target)
                f.write(block);
        }
        QDir().mkpath(root + QStringLiteral("/ours"));
        QDir().mkpath(root + QStringLiteral("/tool"));
        TTextSplitter s;
        s.settings.separatorTyped = QStringLiteral("</text>");
        s.settings.destination = root + QStringLiteral("/ours");
        s.settings.sourceFolder = root;
        s.settings.minimum = 1;
        s.settings.maximum = 10000000;
        s.settings.bracketFirst = false;
        s.separator = ParseSplitSeparator(s.settings.separatorTyped);
        settle();
        const double before = peakMiB();
        int pieces = 0;
        const double ours = seconds([&] { pieces = s.SplitOneFile(text); });
        const double oursPeak = peakMiB() - before;
        settle();
        const double tool = seconds([&] {
            sh(QStringLiteral("cd %1/tool && csplit -s -z -n 6 %2 '/^<\\/text>/+1' '{*}'").arg(root, text));
        });
        int oursFiles = 0;
        int toolFiles = 0;
        const qint64 oursBytes = folderBytes(root + QStringLiteral("/ours/corpustxt"), &oursFiles);
        const qint64 toolBytes = folderBytes(root + QStringLiteral("/tool"), &toolFiles);
        const bool same = oursFiles == toolFiles && oursBytes == toolBytes && pieces == oursFiles;
        allSame = allSame && same;
        std::printf("figure split text size: %lld MiB\n", static_cast<long long>(textMiB));
        std::printf("figure split pieces: %d\n", pieces);
        std::printf("figure split time: %.2f s\n", ours);
        std::printf("figure csplit time: %.2f s\n", tool);
        std::printf("figure split peak memory growth: %.0f MiB\n", oursPeak);
        std::printf("ratio split vs csplit: %.2f\n", ours / tool);
        std::printf("identical: %s\n", same ? "yes" : "no");
        QFile::remove(text);
        QDir(root + QStringLiteral("/ours")).removeRecursively();
        QDir(root + QStringLiteral("/tool")).removeRecursively();
    }

    // ---- Chunking and restoring a file ----
    if (chunkMiB > 0) {
        const QString big = root + QStringLiteral("/big.bin");
        {
            QFile f(big);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            QByteArray block(1 << 20, '\0');
            for (int i = 0; i < block.size(); ++i)
                block[i] = char((i * 2654435761u) >> 24);
            for (qint64 i = 0; i < chunkMiB; ++i) {
                block[0] = char(i);
                f.write(block);
            }
        }
        // Three alternating turns per side, each from a settled page cache; the best turn of
        // each counts, as the machine's load swings between turns.
        const double before = peakMiB();
        double chunkOurs = 1e30, restoreOurs = 1e30, chunkTool = 1e30, restoreTool = 1e30,
               restoreToolSynced = 1e30, restoreToolWhole = 1e30;
        // Both chunkers start with the whole source in the page cache (the restores start
        // with their pieces there, just written).
        const auto warmSource = [&] { sh(QStringLiteral("cat %1 > /dev/null").arg(big)); };
        int pieces = 0;
        bool restored = false;
        for (int turn = 0; turn < 3; ++turn) {
            for (const char* sub : { "/chunks", "/back", "/toolchunks" }) {
                QDir(root + QLatin1String(sub)).removeRecursively();
                QDir().mkpath(root + QLatin1String(sub));
            }
            QFile::remove(root + QStringLiteral("/tool.bin"));
            kv::TFileChunker c;
            c.FileName = big;
            c.Folder = root + QStringLiteral("/chunks");
            c.ChunkSize = chunkKb * 1000;
            warmSource();
            settle();
            chunkOurs = std::min(chunkOurs, seconds([&] { pieces = c.MakeChunkFiles(); }));
            kv::TFileChunker r;
            r.FileName = c.FirstChunkName();
            r.Folder = root + QStringLiteral("/back");
            r.DeleteAfterRestore = true;
            settle();
            restoreOurs = std::min(restoreOurs, seconds([&] { restored = r.RestoreAllChunks(); }));
            warmSource();
            settle();
            chunkTool = std::min(chunkTool, seconds([&] {
                sh(QStringLiteral("split -a 4 -d -b %1 %2 %3/toolchunks/p.").arg(c.ChunkSize).arg(big, root));
            }));
            settle();
            restoreTool = std::min(restoreTool,
                seconds([&] { sh(QStringLiteral("cat %1/toolchunks/p.* > %1/tool.bin").arg(root)); }));
            // The restore syncs the file it makes once (cat never does); the same with a sync.
            QFile::remove(root + QStringLiteral("/tool.bin"));
            settle();
            restoreToolSynced = std::min(restoreToolSynced, seconds([&] {
                sh(QStringLiteral("cat %1/toolchunks/p.* > %1/tool.bin && sync %1/tool.bin").arg(root));
            }));
            // The restore's whole job: also deleting the pieces (last, as it uses them up).
            QFile::remove(root + QStringLiteral("/tool.bin"));
            settle();
            restoreToolWhole = std::min(restoreToolWhole, seconds([&] {
                sh(QStringLiteral(
                    "cat %1/toolchunks/p.* > %1/tool.bin && sync %1/tool.bin && rm %1/toolchunks/p.*")
                        .arg(root));
            }));
            if (!restored)
                break;
        }
        const double oursPeak = peakMiB() - before;
        const bool same = restored && sh(QStringLiteral("cmp -s %1 %2/back/big.bin").arg(big, root));
        allSame = allSame && same;
        std::printf(
            "what is timed: chunk = pieces, check sums and manifest, nothing synced (as split -b);\n"
            "  restore = copy and check every piece, sync the file once, rename it, delete the pieces;\n"
            "  cat = cat of the pieces into one file; cat then sync = that and syncing the file;\n"
            "  cat, sync and rm = that and deleting the pieces (the restore's whole job)\n");
        std::printf(
            "figure chunk file size: %lld MiB in %d pieces\n", static_cast<long long>(chunkMiB), pieces);
        std::printf("figure chunk time: %.2f s\n", chunkOurs);
        std::printf("figure split -b time: %.2f s\n", chunkTool);
        std::printf("figure restore time: %.2f s\n", restoreOurs);
        std::printf("figure cat time: %.2f s\n", restoreTool);
        std::printf("figure cat then sync time: %.2f s\n", restoreToolSynced);
        std::printf("figure cat, sync and rm time: %.2f s\n", restoreToolWhole);
        std::printf("figure chunk and restore peak memory growth: %.0f MiB\n", oursPeak);
        std::printf("ratio chunk vs split -b: %.2f\n", chunkOurs / chunkTool);
        std::printf("ratio restore vs cat: %.2f\n", restoreOurs / restoreTool);
        std::printf("ratio restore vs cat then sync: %.2f\n", restoreOurs / restoreToolSynced);
        std::printf("ratio restore vs cat, sync and rm: %.2f\n", restoreOurs / restoreToolWhole);
        std::printf("identical: %s\n", same ? "yes" : "no");
    }
    return allSame ? 0 : 1;
}
