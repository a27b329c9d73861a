// Boxwright7's one-text window on a large text with a frequent word: loads a generated text
// ("the cat <w>sat</w> on the mat" per line, 15.5 MB at the default 500,000 lines, so one
// million hits of "the" and two million tags), then times the first resize after the load,
// the highlighting, the grey-out, a repaint after each, a jump to the middle of the text with
// its repaint, and a step to the next hit. Offscreen Qt; the text is made under /tmp and
// removed.
//   one_text_window_bench [--lines N]   (default 500000)
#include "one_text_window.h"
#include "codepages.h"
#include "ansi_text.h"

#include "bench_args.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The best of three runs of `work`, in milliseconds: the machine may be busy with other work.
template <typename F> double bestMs(F&& work)
{
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(best, seconds(t0) * 1000.0);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const long long lines = numberArgument(argc, argv, "lines", 500000);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QStringLiteral("/tmp/kv-one-text-bench-XXXXXX"));
    const QString name = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray line("the cat <w>sat</w> on the mat\r\n");
        QByteArray block;
        for (int i = 0; i < 1000; ++i)
            block += line;
        for (long long i = 0; i < lines / 1000; ++i)
            f.write(block);
        for (long long i = 0; i < lines % 1000; ++i)
            f.write(line);
    }
    const double mb = double(QFileInfo(name).size()) / 1e6;

    // Reading and decoding the file alone, for comparison with the whole load.
    double readMs = 0;
    {
        const auto r0 = std::chrono::steady_clock::now();
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QString text = kv::decodeTextFile(f.readAll(), kv::systemAnsiCodePage());
        if (text.isEmpty())
            return 1;
        readMs = seconds(r0) * 1000.0;
    }

    TFormOneTextFileShower w;
    w.confirm_RTF_save = false;
    w.resize(1000, 700);
    auto t0 = std::chrono::steady_clock::now();
    if (!w.OpenAndShowAText(name))
        return 1;
    const double loadMs = seconds(t0) * 1000.0;
    // A new width lays the text out again: the first time each line gets its layout.
    const auto r0 = std::chrono::steady_clock::now();
    w.resize(1100, 700);
    QApplication::processEvents();
    const double resizeMs = seconds(r0) * 1000.0;
    w.AddWords({ QStringLiteral("the") });
    // Grabbing the viewport runs its whole paint, whatever the platform shows.
    auto repaint = [&] { (void)w.SourceTextRich->viewport()->grab(); };
    repaint();

    int hits = 0;
    const double highlightMs = bestMs([&] { hits = w.HighlightAnyKWS(); });
    const double repaintAfterHighlightMs = bestMs([&] {
        w.SourceTextRich->setSpans(w.SourceTextRich->greys(), w.SourceTextRich->keyWords());
        repaint();
    });
    const int formattedForOneScreen = w.SourceTextRich->blocksFormatted();
    const double greyMs = bestMs([&] { w.GreyOutAnyMarkup(); });
    const double repaintAfterGreyMs = bestMs([&] {
        w.SourceTextRich->setSpans(w.SourceTextRich->greys(), w.SourceTextRich->keyWords());
        repaint();
    });
    QScrollBar* bar = w.SourceTextRich->verticalScrollBar();
    int step = 0;
    const double jumpMs = bestMs([&] {
        bar->setValue(bar->maximum() / (2 + step++));
        repaint();
    });
    const double nextHitMs = bestMs([&] {
        w.GoToNextHit(1);
        repaint();
    });

    std::printf("figure one-text window text: %.1f MB, %lld lines\n", mb, lines);
    std::printf(
        "figure one-text window load: %.0f ms (reading and decoding the file: %.0f ms)\n", loadMs, readMs);
    std::printf("figure one-text window first resize after load: %.0f ms\n", resizeMs);
    std::printf("figure one-text window highlight %d hits: %.0f ms\n", hits, highlightMs);
    std::printf("figure one-text window repaint after highlight: %.1f ms\n", repaintAfterHighlightMs);
    std::printf(
        "figure one-text window grey-out %zu tags: %.0f ms\n", w.SourceTextRich->greys().size(), greyMs);
    std::printf("figure one-text window repaint after grey-out: %.1f ms\n", repaintAfterGreyMs);
    std::printf("figure one-text window jump into the text and repaint: %.1f ms\n", jumpMs);
    std::printf("figure one-text window next hit and repaint: %.1f ms\n", nextHitMs);
    std::printf("figure one-text window peak memory: %ld kB\n", peakKb());
    std::printf("figure one-text window lines given formats for one screen: %d of %d\n",
        formattedForOneScreen, w.SourceTextRich->document()->blockCount());
    return hits == 2 * lines ? 0 : 1;
}
