// Recaster7's rule pass against `sed -f` with the same literal rules.
//
//   rules_bench [MEGABYTES]     (default 100)
//
// Two runs on generated lower-case texts under /tmp (CR LF lines of plain words):
// 1,000 rules over a 1 MB text, and 10 rules over a text of MEGABYTES. Each rule
// turns one whole word into another ("w123" -> "zq123"); sed gets the same rules
// as s/\bw123\b/zq123/g. Our side is one TRecaster run with the rule file (kind
// "multiple changes") into a target folder. Prints our time over sed's and
// whether both outputs are the same bytes.
#include "recaster_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a)
{
    return std::chrono::duration<double>(Clock::now() - a).count();
}

QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void run(const QString& root, int rules, qint64 bytes)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> ruleWord(0, rules - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    static const char* filler[]
        = { "river", "stone", "light", "water", "house", "the", "and", "of", "walk", "w" };
    std::uniform_int_distribution<int> fillerPick(0, int(std::size(filler)) - 1);
    QByteArray text;
    text.reserve(bytes + 100);
    int col = 0;
    while (text.size() < bytes) {
        if (percent(rng) < 30)
            text += "w" + QByteArray::number(ruleWord(rng));
        else
            text += filler[fillerPick(rng)];
        col += 6;
        if (col > 70) {
            text += ".\r\n";
            col = 0;
        } else {
            text += percent(rng) < 10 ? ", " : " ";
        }
    }
    text += ".\r\n";
    const QString src = root + QStringLiteral("/src");
    const QString in = src + QStringLiteral("/text.txt");
    writeFile(in, text);
    text.clear();
    QByteArray ruleFile, sedFile;
    for (int i = 0; i < rules; ++i) {
        ruleFile += "\"w" + QByteArray::number(i) + "\" -> \"zq" + QByteArray::number(i) + "\"\r\n";
        sedFile += "s/\\bw" + QByteArray::number(i) + "\\b/zq" + QByteArray::number(i) + "/g\n";
    }
    writeFile(root + QStringLiteral("/convert.txt"), ruleFile);
    writeFile(root + QStringLiteral("/rules.sed"), sedFile);

    const std::string r = root.toStdString();
    auto t0 = Clock::now();
    if (std::system(("sed -f " + r + "/rules.sed " + r + "/src/text.txt > " + r + "/sed.txt").c_str()) != 0)
        std::fprintf(stderr, "sed failed\n");
    const double sed = seconds(t0);

    t0 = Clock::now();
    TRecaster rc(1033);
    rc.conversion_actions << RG_multiple_changes;
    bool ok = rc.TranslationFileProcessed(root + QStringLiteral("/convert.txt"), RG_multiple_changes)
        && rc.PreparedForConversion();
    rc.StartRun();
    rc.StartFile();
    ok = ok
        && rc.ConvertedAFile(in, src, root + QStringLiteral("/out"), 250, 1033, true, true) == rgr_looksOK;
    const double ours = seconds(t0);
    std::printf("ratio %d rules over %lld MB against sed -f: %.2f\n", rules, bytes >> 20, ours / sed);
    std::printf("figure %d rules over %lld MB: %.2f s (sed %.2f s)\n", rules, bytes >> 20, ours, sed);
    std::printf("identical: %s\n",
        ok && readFile(root + QStringLiteral("/out/text.txt")) == readFile(root + QStringLiteral("/sed.txt"))
            ? "yes"
            : "no");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 100;
    char tmpl[] = "/tmp/rules_bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const QString root = QString::fromLocal8Bit(tmpl);
    run(root + QStringLiteral("/a"), 1000, qint64(1) << 20);
    run(root + QStringLiteral("/b"), 10, mb << 20);
    QDir(root).removeRecursively();
    return 0;
}
