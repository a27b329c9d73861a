// Reads a generated 100 MB text (UTF-8, cp1252, UTF-16LE) through the text reader
// with a tag handler (keep, exclude and entity lists, unwanted mark-up) and
// prints the throughput and the peak memory of each run, measured in a child
// process so the figures do not mix. The reference is the plain work any reader
// must do: read the file in 2 MB pieces and decode them to UTF-16.
//
//   text_reader_bench [MB]      (default 100; files go to $TMPDIR or /tmp)
#include "text_reader.h"
#include "codepages.h"
#include "kv_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Result {
    double seconds = 0;
    double peakMB = 0;
    int64_t chars = 0;
};

double peakMB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Runs f in a child process and brings back its Result.
template <class F> Result inChild(F f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = f();
        r.peakMB = peakMB();
        [[maybe_unused]] const auto w = write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    [[maybe_unused]] const auto got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

struct Counter : TBufferProcessor {
    using TBufferProcessor::TBufferProcessor;
    int64_t chars = 0;
    bool ProcessAChunkOfFile(int, int, int) override
    {
        const uint16_t* k = GetWCharKindsStart();
        for (qsizetype i = 0; i < ValidBufferCharacters(); ++i)
            chars += (k[i] & 0x100) ? 1 : 0; // touch every kind, as a tool's walk would
        return true;
    }
};

Result readWithReader(const QString& path)
{
    TTextTagHandler tags(0x809, 1252);
    for (const char* t : { "<p>", "</p>", "<s n=*>", "<head>", "<hi rend=*>", "</hi>" }) {
        TStoredTagRec r;
        r.tag = t;
        tags.items.push_back({ r });
    }
    tags.PrepareKeepTags();
    TStoredTagRec ex;
    ex.tag = "<note>*</note>";
    tags.FExcludeTagList.items.push_back({ ex });
    tags.PrepareExcludeTags();
    tags.ArrayOfTranslationTagfileTags = { { u'&', 0x10, "&amp;" }, { u'\u20ac', 0x10, "&euro;" } };
    tags.fUnwantedTags.open[0] = u'<';
    tags.fUnwantedTags.close[0] = u'>';

    TChosenFileDetailsFullRec d;
    d.folderName = QFileInfo(path).path();
    d.base.name = QFileInfo(path).fileName();
    QElapsedTimer t;
    t.start();
    Counter c(nullptr, true, false, 0, d, &tags);
    c.SetupTheBuffer();
    c.Retaining_TagFileTags = c.Removing_unwanted_TagFile_Tags = c.Translating_Tags = true;
    c.ReadAndProcess(0);
    return { double(t.nsecsElapsed()) / 1e9, 0, c.chars };
}

Result readPlain(const QString& path, int cp, qsizetype skip)
{
    QElapsedTimer t;
    t.start();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    f.seek(skip);
    int64_t chars = 0;
    while (!f.atEnd()) {
        const QByteArray b = f.read(kChunkBytes);
        QString s;
        kv::decodeCodePage(cp, b, s);
        chars += s.size();
    }
    return { double(t.nsecsElapsed()) / 1e9, 0, chars };
}

void writeText(const QString& path, int cp, qint64 megabytes)
{
    QString para;
    for (int i = 0; i < 200; ++i)
        para += QString("<p><s n=%1>The caf\u00e9 na\u00efve <hi rend=\"b\">r\u00e9sum\u00e9</hi> &amp; "
                        "price 3.50 &euro;. "
                        "Another sentence, with <note>a note</note> words; and more.</p>\r\n")
                    .arg(i);
    QByteArray block;
    kv::encodeCodePage(cp, para, block);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    if (cp == kv::CP_UTF16LE)
        f.write("\xFF\xFE", 2);
    while (f.size() < megabytes * 1024 * 1024)
        f.write(block);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir home;
    qputenv("KELVANE_HOME", home.path().toUtf8());
    QTemporaryDir dir;
    struct Enc {
        const char* name;
        int cp;
    } encs[] = { { "utf8", kv::CP_UTF8 }, { "cp1252", 1252 }, { "utf16le", kv::CP_UTF16LE } };
    for (const Enc& e : encs) {
        const QString path = dir.filePath(QString("text_%1.txt").arg(e.name));
        writeText(path, e.cp, mb);
        const double size = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
        const Result ours = inChild([&] { return readWithReader(path); });
        const Result plain = inChild([&] { return readPlain(path, e.cp, e.cp == kv::CP_UTF16LE ? 2 : 0); });
        QFile::remove(path);
        std::printf("# %s: %.0f MB in %.3f s (plain read and decode %.3f s), %lld letters\n", e.name, size,
            ours.seconds, plain.seconds, static_cast<long long>(ours.chars));
        std::printf("ratio text_reader_%s: %.2f\n", e.name, ours.seconds / plain.seconds);
        std::printf("figure text_reader_%s: %.0f MB/s\n", e.name, size / ours.seconds);
        std::printf("figure text_reader_%s_peak_memory: %.1f MB\n", e.name, ours.peakMB);
    }
    return 0;
}
