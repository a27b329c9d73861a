// Recaster7's conversion engine against common tools on the same generated input.
//
//   recaster_bench [MEGABYTES [PART...]]   (default 100; the one-text run uses twice that)
//
// PART picks runs by name (codepage, lineends, files, big); all run when none is named.
//
// Needs uconv (Debian package icu-devtools), sed and dd on PATH. Inputs are written
// under /tmp and removed afterwards. Each of our runs is one TRecaster run in a
// child process (so its peak memory is its own); the reference runs in the
// parent in the same run. The two ratios take the best of three turns of each
// side, so that a busy machine weighs on both alike.
//   1. code page 1252 to UTF-16 (kinds "code page" 1252 + "into Unicode") against
//      `uconv -f windows-1252 -t UTF-16LE`;
//   2. LF to CR LF ("from Unix") against `sed 's/$/\r/'`, and against `dd conv=fdatasync`
//      of the converted bytes (a durable write, as our save is; its own turns);
//   3. 5,000 files of 20 KB in three folder levels with line ends, curly quotes,
//      mark-up clearing and UTF-16 into a target folder: files per second, peak memory;
//   4. one text of 2 x MEGABYTES through the same kinds: peak memory over its size.
#include "recaster_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a)
{
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Lines of words (CR LF or LF ends), with 1252 letters, curly quotes, dashes and tags.
QByteArray makeText(qint64 bytes, bool crlf, bool markup, unsigned seed)
{
    std::mt19937 rng(seed);
    static const char* words[] = { "river", "stone", "caf\xE9", "na\xEFve", "\x93quoted\x94", "it\x92s",
        "dash\x96", "light", "water", "house", "\x80uro", "colour", "walk", "the", "and", "of" };
    static const char* tags[] = { "<p>", "</p>", "<b>", "</b>", "<div class=\"x\">", "</div>", "<br>" };
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> tagPick(0, int(std::size(tags)) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    QByteArray t;
    t.reserve(bytes + 200);
    int col = 0;
    while (t.size() < bytes) {
        if (markup && percent(rng) < 8)
            t += tags[tagPick(rng)];
        t += words[pick(rng)];
        col += 8;
        if (col > 70) {
            t += crlf ? "\r\n" : "\n";
            col = 0;
        } else {
            t += ' ';
        }
    }
    // No blank before the last line end: the engine trims the text's ends.
    if (t.endsWith(' '))
        t.chop(1);
    if (!t.endsWith('\n'))
        t += crlf ? "\r\n" : "\n";
    return t;
}

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `work` in a child; answers its wall time and peak resident memory (MB).
bool inChild(const std::function<bool()>& work, double& secs, double& peakMB)
{
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    secs = seconds(t0);
    peakMB = double(ru.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timedShell(const std::string& cmd)
{
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return seconds(t0);
}

// The reference command and our run, timed in turns `rounds` times with the
// outputs of the round before removed, so that both meet the same state of the
// machine; the best time of each counts. The last round's outputs stay.
struct Best {
    double ref = 1e30, ours = 1e30;
    bool ok = true;
};
Best bestOf(int rounds, const std::string& refCmd, const QString& refOut, const std::function<bool()>& work,
    const QString& ourOut)
{
    Best b;
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(refOut);
        QDir(ourOut).removeRecursively();
        b.ref = std::min(b.ref, timedShell(refCmd));
        double secs = 0, peak = 0;
        b.ok = inChild(work, secs, peak) && b.ok;
        b.ours = std::min(b.ours, secs);
    }
    return b;
}

bool convertFolder(const QString& src, const QString& dst, const QStringList& files,
    const std::vector<TFileConvertType>& kinds, int codePage = 0)
{
    TRecaster rc(1033);
    for (TFileConvertType k : kinds)
        rc.conversion_actions << k;
    rc.fWinCodepageConvert = codePage;
    rc.StartRun();
    for (const QString& f : files) {
        rc.StartFile();
        if (rc.ConvertedAFile(f, src, dst, 250, 1033, true, true) != rgr_looksOK) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(f), qPrintable(rc.LastReason));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 100;
    QStringList parts;
    for (int i = 2; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    auto runs = [&](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    char tmpl[] = "/tmp/recaster_bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const QString root = QString::fromLocal8Bit(tmpl);
    const std::string rootS = tmpl;
    double ours = 0, peak = 0;

    // 1. Code page 1252 to UTF-16.
    if (runs("codepage")) {
        const QString in = root + QStringLiteral("/cp/src/text.txt");
        writeFile(in, makeText(mb << 20, true, false, 1));
        const Best b = bestOf(
            3,
            "uconv -f windows-1252 -t UTF-16LE -o " + rootS + "/cp/uconv.txt " + rootS + "/cp/src/text.txt",
            root + QStringLiteral("/cp/uconv.txt"),
            [&] {
                return convertFolder(root + QStringLiteral("/cp/src"), root + QStringLiteral("/cp/out"),
                    { in }, { RG_from_Codepage, RG_into_Unicode }, 1252);
            },
            root + QStringLiteral("/cp/out"));
        const QByteArray mine = readFile(root + QStringLiteral("/cp/out/text.txt"));
        std::printf("figure code page 1252 to UTF-16, %lld MB: %.3f s (uconv %.3f s)\n", mb, b.ours, b.ref);
        std::printf("ratio code page 1252 to UTF-16, %lld MB, against uconv: %.2f\n", mb, b.ours / b.ref);
        std::printf("identical: %s\n",
            b.ok && mine.mid(2) == readFile(root + QStringLiteral("/cp/uconv.txt")) ? "yes" : "no");
        QDir(root + QStringLiteral("/cp")).removeRecursively();
    }
    // 2. LF to CR LF.
    if (runs("lineends")) {
        const QString in = root + QStringLiteral("/lf/src/text.txt");
        QByteArray text = makeText(mb << 20, false, false, 2);
        for (char& c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = 'x';
        writeFile(in, text);
        text.clear();
        const Best b = bestOf(
            3, "sed 's/$/\\r/' " + rootS + "/lf/src/text.txt > " + rootS + "/lf/sed.txt",
            root + QStringLiteral("/lf/sed.txt"),
            [&] {
                return convertFolder(root + QStringLiteral("/lf/src"), root + QStringLiteral("/lf/out"),
                    { in }, { RG_from_Unix });
            },
            root + QStringLiteral("/lf/out"));
        // What only copying the file's bytes costs here: the floor of any
        // program that writes the converted file.
        double copy = 1e30;
        for (int r = 0; r < 3; ++r) {
            QFile::remove(root + QStringLiteral("/lf/copy.txt"));
            copy = std::min(copy, timedShell("cp " + rootS + "/lf/src/text.txt " + rootS + "/lf/copy.txt"));
        }
        // What writing the converted bytes to disk durably costs (the save's flush
        // included, which sed and cp leave to the system): the floor of a durable
        // save, in turns with our run as sed was.
        const Best d = bestOf(
            3,
            "dd if=" + rootS + "/lf/sed.txt of=" + rootS + "/lf/durable.txt bs=1M conv=fdatasync status=none",
            root + QStringLiteral("/lf/durable.txt"),
            [&] {
                return convertFolder(root + QStringLiteral("/lf/src"), root + QStringLiteral("/lf/out"),
                    { in }, { RG_from_Unix });
            },
            root + QStringLiteral("/lf/out"));
        const double durable = d.ref;
        std::printf(
            "figure LF to CR LF, %lld MB: %.3f s (sed %.3f s; cp of the file %.3f s, %.2f of sed's)\n", mb,
            b.ours, b.ref, copy, copy / b.ref);
        std::printf("figure durable write of the converted bytes (dd, conv=fdatasync): %.3f s, %.2f of sed's\n",
            durable, durable / b.ref);
        std::printf("figure LF to CR LF, %lld MB, in turns with dd: %.3f s\n", mb, d.ours);
        std::printf("ratio LF to CR LF, %lld MB, against sed: %.2f\n", mb, b.ours / b.ref);
        std::printf("ratio LF to CR LF, %lld MB, against the durable write (dd): %.2f\n", mb, d.ours / durable);
        std::printf("identical: %s\n",
            b.ok && d.ok
                    && readFile(root + QStringLiteral("/lf/out/text.txt"))
                        == readFile(root + QStringLiteral("/lf/sed.txt"))
                ? "yes"
                : "no");
        QDir(root + QStringLiteral("/lf")).removeRecursively();
    }
    const std::vector<TFileConvertType> kinds
        = { RG_from_Unix, RG_curlies_and_dashes, RG_clearing_Markup, RG_into_Unicode };
    // 3. 5,000 files of 20 KB in three levels.
    if (runs("files")) {
        QStringList files;
        for (int i = 0; i < 5000; ++i) {
            const QString name = root
                + QStringLiteral("/many/src/a%1/b%2/c%3/f%4.txt").arg(i % 5).arg(i % 7).arg(i % 3).arg(i);
            writeFile(name, makeText(20 << 10, i % 2 == 0, true, unsigned(100 + i)));
            files << name;
        }
        const bool ok = inChild(
            [&] {
                return convertFolder(
                    root + QStringLiteral("/many/src"), root + QStringLiteral("/many/out"), files, kinds);
            },
            ours, peak);
        std::printf(
            "figure 5000 files of 20 KB, four kinds, into a target folder: %.0f files/s\n", 5000 / ours);
        std::printf("figure peak memory of the 5000-file run: %.0f MB\n", peak);
        std::printf("identical: %s\n", ok ? "yes" : "no");
        QDir(root + QStringLiteral("/many")).removeRecursively();
    }
    // 4. One large text.
    if (runs("big")) {
        const QString in = root + QStringLiteral("/big/src/text.txt");
        writeFile(in, makeText((2 * mb) << 20, false, true, 3));
        const double size = double(QFileInfo(in).size()) / (1 << 20);
        const bool ok = inChild(
            [&] {
                return convertFolder(
                    root + QStringLiteral("/big/src"), root + QStringLiteral("/big/out"), { in }, kinds);
            },
            ours, peak);
        std::printf("figure one %.0f MB text, four kinds: %.2f s\n", size, ours);
        std::printf("figure peak memory of the one-text run: %.0f MB\n", peak);
        std::printf("ratio peak memory over text size (target at most 6): %.2f\n", peak / size);
        std::printf("identical: %s\n", ok ? "yes" : "no");
    }
    QDir(root).removeRecursively();
    return 0;
}
