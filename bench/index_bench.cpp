// Building a corpus index of a large text against making the plain word list
// of the same text, opening it, and finding every context of a word and of a
// phrase against `grep -ob -w` over the text, in the same run.
//
//   index_bench [--mb N] [--types N] [--keep] [--build-only] [--buffer-records N] [--text FILE]
//               [--through-cache]
//   index_bench --contexts-of DIR [--rounds N]
//
// The text is the King James Bible of the bible-kjv-text package repeated to
// N MB (default 100) when the package is installed, else N MB of a generated
// Zipf text over --types distinct words (default 100,000) with commas and
// sentence ends. It lies in the temporary folder ($TMPDIR, else /tmp) and is
// removed afterwards unless --keep.
// --build-only stops after building the index (for profiling the build);
// --text FILE takes that text (a copy of it) instead of making one;
// --through-cache writes the token file through the system's cache rather
// than straight to the disk;
// --buffer-records N sets the token file's write buffer (records).
// --contexts-of DIR opens the index a run with --keep left in DIR and finds
// the most frequent word's contexts N times (default 3) with its files
// dropped from the page cache, then N times with them cached, twice in a row
// (for profiling the look-up alone), printing the wall and processor time of
// each and the share of the token file cached before it; the index is opened
// afresh each time.
// The word list the ratio takes is made in a process of its own, as the index
// is built in a fresh one: a process's first use of memory costs more than
// its reuse (on a virtual machine that hands freed memory back to its host,
// much more), and the word list made after the index in this process reuses
// what the index freed. That one is shown too.
// What leaving the token file's bytes on the disk costs on its own is shown
// beside the build: as many bytes written by one writer and synced, three
// times (the fastest and the slowest), and the fastest against the word list:
// about the lowest `ratio build vs wordlist` this disk allows, as the build
// has to write and sync them too.
// Output lines: figures per step, `ratio build vs wordlist`, `ratio build vs
// wordlist + durable write` (the build against the word list and the fastest
// durable write of the token file's bytes, one after the other), `ratio contexts
// vs grep` (the most frequent word), `ratio phrase contexts vs grep` (three
// words), `ratio contexts vs grep, files not cached` (the most frequent word
// again, the index's files and the text dropped from the page cache first),
// `ratio token file read from the disk vs grep` (the token file read once from
// the disk by itself: about the least the two ratios of the most frequent
// word can be while the token file is not cached; the build writes it past
// the cache, then has it read back in the background), the same read by
// several threads at once (the disk's best here), the time the builder's
// holder takes to end (the read-back goes on without it), the share of the
// token file in the page cache
// before each of the two look-ups of the most frequent word (the one with the
// files not cached is marked `not cold` on its ratio when it found more than
// 1 % of the token file cached),
// and `identical: yes|no` when every context found equals grep's
// positions mapped to the words.
#include "bench_args.h"
#include "index_handler.h"
#include "kv_processors.h"
#include "text_statistics.h"
#include "wordlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kKjv = "/usr/share/bible-kjv-text/bible.txt";

bool writeText(const QString& path, int64_t bytes, int types)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QFile kjv(QString::fromLatin1(kKjv));
    if (kjv.open(QIODevice::ReadOnly)) {
        const QByteArray once = kjv.readAll();
        for (int64_t written = 0; !once.isEmpty() && written < bytes; written += once.size())
            out.write(once);
        return true;
    }
    // Distinct lower-case words, drawn with Zipf weights.
    std::vector<std::string> vocab;
    std::mt19937 rng(11);
    for (int i = 0; i < types; ++i) {
        std::string w(1, char('a' + rng() % 26));
        for (int n = i; n > 0; n /= 26)
            w += char('a' + n % 26);
        vocab.push_back(w);
    }
    std::vector<double> cumulative;
    double sum = 0;
    for (int i = 0; i < types; ++i)
        cumulative.push_back(sum += 1.0 / (i + 1));
    std::mt19937_64 r(5);
    std::uniform_real_distribution<double> u(0, sum);
    std::string buf;
    int64_t written = 0;
    int inSentence = 0;
    while (written < bytes) {
        const auto i = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(r)) - cumulative.begin());
        buf += vocab[std::min(i, vocab.size() - 1)];
        ++inSentence;
        buf += inSentence % 13 == 0 ? ".\n" : inSentence % 7 == 0 ? ", " : " ";
        if (buf.size() > (1 << 20)) {
            written += out.write(buf.data(), qint64(buf.size()));
            buf.clear();
        }
    }
    out.write(buf.data(), qint64(buf.size()));
    return true;
}

std::unique_ptr<T_WholeWordlistHolder> holderFor(int kind);

// Makes the plain word list of the text; its time and processor time.
bool makeWordlist(const TChosenFileDetailsFullRec& d, double& time, double& cpuTime)
{
    auto wh = holderFor(kv::lkWordList);
    int converted = 0;
    const double cpu = processSeconds();
    const auto t = std::chrono::steady_clock::now();
    if (!wh->MakeWordlist({ d }, 0, kv::lkWordList, converted)) {
        std::fprintf(stderr, "making the word list failed: %s\n", qPrintable(wh->error_message));
        return false;
    }
    time = seconds(t);
    cpuTime = processSeconds() - cpu;
    return true;
}

// Drops the files of a folder from the page cache (they are on the disk: the
// index syncs its files), so that the next reads come from the disk.
void dropFromCache(const QString& dir)
{
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files)) {
        const int fd = ::open(QFile::encodeName(f.absoluteFilePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The share of a file's pages in the page cache (0 to 1; -1 when it cannot be
// told): a look-up timed as not cached must find its file out of the cache.
double cachedShare(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    double share = -1;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            std::vector<unsigned char> in(size_t((st.st_size + 4095) / 4096));
            if (::mincore(map, size_t(st.st_size), in.data()) == 0)
                share = double(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }))
                    / double(in.size());
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return share;
}

// Seconds to read a file once from the disk (dropped from the page cache
// first). By one thread: the whole of it asked of the system at once, then
// read in order, 4 MB at a time. By several: each reads the next 256 KB not
// yet taken, as a look-up's readers do. About the least a look-up that needs
// every page of the file can take while it is not cached. -1 when it cannot
// be read.
double coldReadSeconds(const QString& path, int threads = 1)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::atomic<bool> failed { false };
    const auto t = std::chrono::steady_clock::now();
    if (threads <= 1) {
        std::vector<char> block(size_t(4) << 20);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        ssize_t got = 0;
        while ((got = ::read(fd, block.data(), block.size())) > 0) {
        }
        failed = got != 0;
    } else {
        constexpr off_t kPiece = 256 << 10;
        std::atomic<off_t> next { 0 };
        std::vector<std::thread> readers;
        for (int n = 0; n < threads; ++n)
            readers.emplace_back([&] {
                std::vector<char> block(static_cast<size_t>(kPiece));
                for (off_t at; (at = next.fetch_add(kPiece)) >= 0;) {
                    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
                    if (got < 0)
                        failed = true;
                    if (got <= 0)
                        return;
                }
            });
        for (std::thread& r : readers)
            r.join();
    }
    const double took = seconds(t);
    ::close(fd);
    return failed ? -1 : took;
}

std::unique_ptr<T_WholeWordlistHolder> holderFor(int kind)
{
    auto h = std::make_unique<T_WholeWordlistHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(kind), false, false);
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.caseSensitive = 1; // words as grep sees them
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    h->WordlistSettings.minFrequency = 1;
    TTextsett_rec32 ts = h->TextSettings();
    ts.includeNumbers = 1;
    h->SetTextSettings(ts);
    return h;
}

// grep's byte offsets of the whole words (or words) pattern, and its time.
std::vector<uint32_t> grepPositions(const QString& pattern, const QString& text, double& time)
{
    const QString out = text + QStringLiteral(".grep");
    const auto t = std::chrono::steady_clock::now();
    QProcess p;
    p.setStandardOutputFile(out);
    p.start(QStringLiteral("grep"), { QStringLiteral("-ob"), QStringLiteral("-w"), pattern, text });
    p.waitForFinished(-1);
    time = seconds(t);
    std::vector<uint32_t> at;
    QFile f(out);
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            at.push_back(uint32_t(line.left(line.indexOf(':')).toULongLong()));
        }
    QFile::remove(out);
    return at;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int64_t mb = 100;
    int types = 100000;
    bool keep = false, buildOnly = false, throughCache = false;
    size_t bufferRecords = 0;
    QString wordlistOf; // a run of its own: only the word list of this text
    QString given; // a text to take instead of a made one
    QString contextsOf; // a kept index whose contexts alone are timed
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mb") && i + 1 < argc)
            mb = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--types") && i + 1 < argc)
            types = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--build-only"))
            buildOnly = true;
        else if (!std::strcmp(argv[i], "--through-cache"))
            throughCache = true;
        else if (!std::strcmp(argv[i], "--buffer-records") && i + 1 < argc)
            bufferRecords = size_t(std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--text") && i + 1 < argc)
            given = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--wordlist-of") && i + 1 < argc)
            wordlistOf = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--contexts-of") && i + 1 < argc)
            contextsOf = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    if (!contextsOf.isEmpty()) {
        // Opened afresh for every look-up: pages an open index has mapped stay
        // in the cache however it is told to drop them.
        auto oh = holderFor(kv::lkIndex);
        const QString base = contextsOf + QStringLiteral("/corpus");
        QString word;
        for (const bool cached : { false, true })
            for (int r = 0; r < rounds; ++r) {
                if (!cached)
                    dropFromCache(contextsOf);
                TIndexHandler index(oh.get(), 2, base);
                if (!index.LoadedTheFiles()) {
                    std::fprintf(stderr, "opening the index failed: %s\n", qPrintable(index.LastError()));
                    return 1;
                }
                if (word.isEmpty()) {
                    int32_t top = 0;
                    for (int32_t i = 0; i < index.GetTypes(); ++i)
                        if (index.PointerFromWordType(i)
                            && index.PointerFromWordType(i)->r.freq > index.PointerFromWordType(top)->r.freq)
                            top = i;
                    word = index.WordFromWordType(top);
                }
                index.SortedWords();
                const double inCache = cachedShare(base + QStringLiteral(".tokens"));
                TLinewiseJumpToList places;
                const auto look = [&](const char* what) {
                    places.Clear();
                    const double cpu = processSeconds();
                    const auto t = std::chrono::steady_clock::now();
                    const bool ok = index.AddListOfAllContextsTo(word, places);
                    std::printf("figure contexts of %s%s: %.3f s (processor %.3f s, %d places%s; token file %.1f %% "
                                "cached before)\n",
                        qPrintable(word), what, seconds(t), processSeconds() - cpu, places.Count(), ok ? "" : ", failed",
                        inCache * 100);
                };
                look(cached ? ", index just opened" : ", files not cached");
                if (cached)
                    look(", again");
            }
        return 0;
    }
    if (!wordlistOf.isEmpty()) {
        const QFileInfo f(wordlistOf);
        TChosenFileDetailsFullRec d;
        d.folderName = f.absolutePath();
        d.base.name = f.fileName();
        double time = 0, cpuTime = 0;
        if (!makeWordlist(d, time, cpuTime))
            return 1;
        std::printf("%.6f %.6f\n", time, cpuTime);
        return 0;
    }
    const QString dir = QDir::tempPath() + QStringLiteral("/kv_index_bench.%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const QString text = dir + QStringLiteral("/corpus.txt");
    if (!given.isEmpty() ? !QFile::copy(given, text) : !writeText(text, mb << 20, types)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(text));
        return 1;
    }
    // The text's bytes go to the disk before anything is timed: their
    // writing back would otherwise share the disk with the index's files.
    {
        const int fd = ::open(QFile::encodeName(text).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
    }
    TChosenFileDetailsFullRec d;
    d.folderName = dir;
    d.base.name = QStringLiteral("corpus.txt");
    int converted = 0;

    // The index first, so that the peak memory is its own.
    const QString base = dir + QStringLiteral("/corpus");
    auto ih = holderFor(kv::lkIndex);
    QString why;
    const long before = peakKb();
    double cpu = processSeconds();
    auto t = std::chrono::steady_clock::now();
    bool started = false;
    {
        auto handler = std::make_unique<TIndexHandler>(ih.get(), 0, base);
        if (bufferRecords > 0)
            handler->write_buffer_records = bufferRecords;
        handler->write_direct = !throughCache;
        started = handler->LoadedTheFiles();
        if (started)
            ih->SetIndexHandler(std::move(handler));
        else
            why = handler->LastError();
    }
    if (!started || !ih->MakeWordlist({ d }, 0, kv::lkIndex, converted)) {
        std::fprintf(stderr, "building the index failed: %s %s\n", qPrintable(why), qPrintable(ih->error_message));
        return 1;
    }
    const double build = seconds(t);
    const double buildCpu = processSeconds() - cpu;
    const long growth = peakKb() - before;
    // The holder and its handler end (the token file's read-back into the
    // cache goes on without them).
    t = std::chrono::steady_clock::now();
    ih.reset();
    const double ended = seconds(t);
    if (buildOnly) {
        std::printf("figure building the index: %.2f s\n", build);
        std::printf("figure building the index, processor time: %.2f s\n", buildCpu);
        if (!keep)
            QDir(dir).removeRecursively();
        return 0;
    }

    // The word list in a fresh process, as the index was built in one.
    double wordlist = 0, wordlistCpu = 0;
    {
        QProcess own;
        own.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        own.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--wordlist-of"), text });
        own.waitForFinished(-1);
        const QList<QByteArray> got = own.readAllStandardOutput().trimmed().split(' ');
        if (own.exitStatus() != QProcess::NormalExit || own.exitCode() != 0 || got.size() != 2) {
            std::fprintf(stderr, "making the word list in a process of its own failed\n");
            return 1;
        }
        wordlist = got[0].toDouble();
        wordlistCpu = got[1].toDouble();
    }
    // And in this one, after the index.
    double wordlistAfter = 0, wordlistAfterCpu = 0;
    if (!makeWordlist(d, wordlistAfter, wordlistAfterCpu))
        return 1;

    // The floor the disk sets: the token file's bytes written and synced.
    double durableMin = 1e30, durableMax = 0;
    const int64_t tokenBytes = QFileInfo(base + QStringLiteral(".tokens")).size();
    for (int r = 0; r < 3; ++r) {
        const double d = durableWriteSeconds(QFile::encodeName(dir + QStringLiteral("/durable.bin")).constData(), tokenBytes);
        if (d < 0) {
            std::fprintf(stderr, "writing %lld bytes to %s failed\n", static_cast<long long>(tokenBytes),
                qPrintable(dir));
            return 1;
        }
        durableMin = std::min(durableMin, d);
        durableMax = std::max(durableMax, d);
    }

    auto oh = holderFor(kv::lkIndex);
    t = std::chrono::steady_clock::now();
    auto opened = std::make_unique<TIndexHandler>(oh.get(), 2, base);
    TIndexHandler& index = *opened;
    if (!index.LoadedTheFiles()) {
        std::fprintf(stderr, "opening the index failed: %s\n", qPrintable(index.LastError()));
        return 1;
    }
    index.SortedWords(); // the look-up by word is part of opening for analysis
    const double open = seconds(t);

    // The most frequent word, and a phrase of three words that starts with it,
    // taken from the middle of the text where no punctuation parts them.
    int32_t top = 0;
    for (int32_t i = 0; i < index.GetTypes(); ++i)
        if (index.PointerFromWordType(i) && index.PointerFromWordType(i)->r.freq > index.PointerFromWordType(top)->r.freq)
            top = i;
    const QString word = index.WordFromWordType(top);
    QString phrase;
    QFile tf(text);
    tf.open(QIODevice::ReadOnly);
    const uchar* bytes = tf.map(0, tf.size());
    for (int64_t i = index.CurrentTokenIndexSize() / 2; phrase.isEmpty() && i + 2 < index.CurrentTokenIndexSize(); ++i) {
        TTokensFileRec r[3];
        for (int k = 0; k < 3; ++k)
            index.IndexTokenRecFromN(i + k, r[k]);
        if (TypeRecWithoutTextMarker(r[0].word_type_number) != uint32_t(top)
            || !TypeRecIsUnmarked(r[0].word_type_number) || !TypeRecIsUnmarked(r[1].word_type_number))
            continue;
        QStringList w;
        for (const TTokensFileRec& x : r)
            w << index.WordFromWordType(int32_t(TypeRecWithoutTextMarker(x.word_type_number)));
        const QByteArray spelled = w.join(QLatin1Char(' ')).toUtf8();
        if (bytes && std::memcmp(bytes + r[0].file_byte_position, spelled.constData(), size_t(spelled.size())) == 0)
            phrase = w.join(QLatin1Char(' '));
    }

    const QString tokenFile = base + QStringLiteral(".tokens");
    const double cachedAfterBuild = cachedShare(tokenFile);
    t = std::chrono::steady_clock::now();
    cpu = processSeconds();
    TLinewiseJumpToList wordPlaces, phrasePlaces;
    const bool wordOk = index.AddListOfAllContextsTo(word, wordPlaces);
    const double wordTime = seconds(t);
    const double wordCpu = processSeconds() - cpu;
    t = std::chrono::steady_clock::now();
    const bool phraseOk = index.AllContextsOf(phrase, phrasePlaces);
    const double phraseTime = seconds(t);

    double grepWord = 0, grepPhrase = 0;
    const std::vector<uint32_t> grepW = grepPositions(word, text, grepWord);
    const std::vector<uint32_t> grepP = grepPositions(phrase, text, grepPhrase);

    // The same with nothing in the page cache: the index and the text read
    // from the disk. The index is closed first and opened again (not timed):
    // pages it has mapped stay in the cache however it is told to drop them.
    const int64_t tokens = index.CurrentTokenIndexSize();
    const int32_t indexTypes = index.GetTypes();
    opened.reset();
    dropFromCache(dir);
    opened = std::make_unique<TIndexHandler>(oh.get(), 2, base);
    if (!opened->LoadedTheFiles()) {
        std::fprintf(stderr, "opening the index again failed: %s\n", qPrintable(opened->LastError()));
        return 1;
    }
    opened->SortedWords();
    const double cachedBeforeCold = cachedShare(tokenFile);
    t = std::chrono::steady_clock::now();
    TLinewiseJumpToList coldPlaces;
    const bool coldOk = opened->AddListOfAllContextsTo(word, coldPlaces);
    const double coldTime = seconds(t);
    opened.reset();
    dropFromCache(dir);
    double grepCold = 0;
    const std::vector<uint32_t> grepColdW = grepPositions(word, text, grepCold);
    // What the disk alone allows: the token file read from it (the most
    // frequent word's places lie all over the file, so its look-up needs every
    // page of it), the faster of two reads.
    // Also read by as many threads as the look-up reads with (the disk
    // brings in more at once that way).
    const int readThreads = std::clamp(kv::UsableProcessors(), 2, 8);
    double tokenRead = 1e30, tokenReadThreads = 1e30;
    for (int r = 0; r < 2; ++r) {
        const double s = coldReadSeconds(tokenFile);
        if (s >= 0)
            tokenRead = std::min(tokenRead, s);
        const double p = coldReadSeconds(tokenFile, readThreads);
        if (p >= 0)
            tokenReadThreads = std::min(tokenReadThreads, p);
    }
    std::vector<uint32_t> ours;
    for (int32_t i = 0; i < wordPlaces.Count(); ++i)
        ours.push_back(wordPlaces.Item(i).byte_position);
    bool same = wordOk && phraseOk && ours == grepW && coldOk && grepColdW == grepW
        && coldPlaces.Count() == wordPlaces.Count();
    // grep finds the phrase only where single spaces part its words; the
    // index finds it across commas and line ends too: those places must spell
    // the words with other separators between.
    std::set<uint32_t> grepped(grepP.begin(), grepP.end());
    const QByteArray spelled = phrase.toUtf8();
    size_t found = 0;
    for (int32_t i = 0; i < phrasePlaces.Count(); ++i) {
        const uint32_t p = phrasePlaces.Item(i).byte_position;
        const bool exact = bytes && std::memcmp(bytes + p, spelled.constData(), size_t(spelled.size())) == 0;
        found += exact ? 1 : 0;
        same = same && exact == (grepped.count(p) > 0);
    }
    same = same && found == grepP.size();

    std::printf("text: %lld MB, %lld running words, %d types (%s)\n", static_cast<long long>(mb),
        static_cast<long long>(tokens), indexTypes,
        QFile::exists(QString::fromLatin1(kKjv)) ? "King James Bible" : "generated Zipf text");
    std::printf("most frequent word: %s (%d places); phrase: \"%s\" (%d places, %zu as grep spells it)\n",
        qPrintable(word), wordPlaces.Count(), qPrintable(phrase), phrasePlaces.Count(), grepP.size());
    std::printf("figure building the index: %.2f s\n", build);
    std::printf("figure making the word list: %.2f s\n", wordlist);
    std::printf("figure writing and syncing the token file's %.0f MB alone: %.2f-%.2f s (3 runs)\n",
        tokenBytes / 1048576.0, durableMin, durableMax);
    std::printf("figure building the index, processor time: %.2f s\n", buildCpu);
    std::printf("figure making the word list, processor time: %.2f s\n", wordlistCpu);
    std::printf("figure making the word list after the index in the same process: %.2f s (processor %.2f s)\n",
        wordlistAfter, wordlistAfterCpu);
    std::printf("figure index peak memory growth: %.1f MB\n", growth / 1024.0);
    std::printf("figure index peak memory per type: %.0f bytes\n", growth * 1024.0 / std::max(1, indexTypes));
    std::printf("figure opening the index: %.3f s\n", open);
    std::printf("figure ending the index's holder after the build: %.3f s\n", ended);
    std::printf("figure token file in the page cache before the look-up after the build: %.1f %%\n",
        cachedAfterBuild * 100);
    std::printf("figure contexts of the most frequent word: %.3f s\n", wordTime);
    std::printf("figure contexts of the most frequent word, processor time: %.3f s\n", wordCpu);
    std::printf("figure grep of the most frequent word: %.3f s\n", grepWord);
    std::printf("figure token file in the page cache before the look-up with files not cached: %.1f %%\n",
        cachedBeforeCold * 100);
    std::printf("figure contexts of the most frequent word, files not cached: %.3f s\n", coldTime);
    std::printf("figure grep of the most frequent word, text not cached: %.3f s\n", grepCold);
    std::printf("figure reading the token file from the disk alone: %.3f s (the faster of 2)\n", tokenRead);
    std::printf("figure reading the token file from the disk alone by %d threads: %.3f s (the faster of 2)\n",
        readThreads, tokenReadThreads);
    std::printf("figure contexts of the phrase: %.3f s\n", phraseTime);
    std::printf("figure grep of the phrase: %.3f s\n", grepPhrase);
    std::printf("ratio build vs wordlist: %.3f\n", build / wordlist);
    // The floor of a build: the word list's work and the token file's bytes
    // leaving for the disk at once. Against the two one after the other.
    std::printf("ratio build vs wordlist + durable write: %.3f (the write's fastest of 3)\n",
        build / (wordlist + durableMin));
    std::printf("ratio durable write of the token file vs wordlist: %.3f (fastest of 3)\n", durableMin / wordlist);
    const auto cold = [](double share) { return share < 0 || share > 0.01 ? " (not cold)" : ""; };
    std::printf("ratio contexts vs grep: %.3f\n", wordTime / grepWord);
    std::printf("ratio phrase contexts vs grep: %.3f\n", phraseTime / grepPhrase);
    std::printf("ratio contexts vs grep, files not cached: %.3f%s\n", coldTime / grepCold, cold(cachedBeforeCold));
    std::printf("ratio token file read from the disk vs grep: %.3f\n", tokenRead / grepWord);
    std::printf("ratio token file read from the disk by %d threads vs grep: %.3f\n", readThreads,
        tokenReadThreads / grepWord);
    std::printf("identical: %s\n", same ? "yes" : "no");
    if (!keep)
        QDir(dir).removeRecursively();
    return same ? 0 : 1;
}
