#include "kv_file_chunker.h"

#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kv {

namespace {

constexpr char kMagic[8] = { 'K', 'V', 'C', 'H', 'U', 'N', 'K', '\x1A' };
constexpr int kMaxNameBytes = 1024;
constexpr qint64 kMaxManifestBytes = qint64(64) * 1024 * 1024;
// Blocks this small stay in the cache between the read, the CRC, the write and the hash;
// megabyte blocks measured markedly slower.
constexpr qint64 kBlock = qint64(256) << 10;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Temporary files of a run (pieces being written, the manifest before it is committed, a
// file being restored) are named ".kvchunk-<process id>-XXXXXX" in the folder they are
// for, so that what a killed run left is known by its name and its dead process.
const QString kTempPrefix = QStringLiteral(".kvchunk-");

// A temporary file of this process in `folder`; removed again unless kept.
struct TempFile {
    QByteArray path;
    int fd = -1;
    bool keep = false;

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& o) noexcept
        : path(std::move(o.path))
        , fd(std::exchange(o.fd, -1))
        , keep(std::exchange(o.keep, true))
    {
    }
    ~TempFile()
    {
        closeFd();
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
    // Makes the file (mode 0600); false with errno set.
    bool create(const QString& folder)
    {
        fd = createRunTemporary(folder, kTempPrefix, path);
        return fd >= 0;
    }
    bool closeFd()
    {
        const bool ok = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return ok;
    }
    QString name() const { return decodeFileName(path); }
};

// One plain piece of either direction: the copy to make and where its bytes are read back.
struct PlainPiece {
    int fd = -1; // the piece's own file, closed when done with
    int in = -1;
    uint64_t inOff = 0;
    int out = -1;
    uint64_t outOff = 0;
    uint64_t length = 0;
    int readFd = -1;
    uint64_t readOff = 0;
};

// The plain pieces open while their copy runs ahead of the checks, closed when done with
// (and all of them when this goes out of scope, after the copy that uses them has stopped).
struct OpenPieces {
    std::deque<PlainPiece> pieces;

    OpenPieces() = default;
    OpenPieces(const OpenPieces&) = delete;
    OpenPieces& operator=(const OpenPieces&) = delete;
    ~OpenPieces()
    {
        for (const PlainPiece& p : pieces)
            ::close(p.fd);
    }
    // Whether one more piece may be opened and queued, with `ahead` bytes queued beyond the
    // checks: always when none is open, else up to a limit of files and of bytes.
    bool mayQueue(uint64_t ahead) const
    {
        return pieces.empty() || (pieces.size() < 32 && ahead < (uint64_t(256) << 20));
    }
    void closeFront()
    {
        ::close(pieces.front().fd);
        pieces.pop_front();
    }
};

void putU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void putU64(QByteArray& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Reads little-endian values from bytes; every read is bounds-checked.
struct Reader {
    const QByteArray& b;
    qsizetype pos = 0;
    bool ok = true;
    uint64_t get(int n)
    {
        if (!ok || b.size() - pos < n) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(uint8_t(b[pos + i])) << (8 * i);
        pos += n;
        return v;
    }
    QByteArray take(qsizetype n)
    {
        if (!ok || n < 0 || b.size() - pos < n) {
            ok = false;
            return {};
        }
        QByteArray r = b.mid(pos, n);
        pos += n;
        return r;
    }
};

// Sets a worker's `stopping` flag under its lock, wakes it and waits for it to end.
void stopWorkers(std::mutex& mutex, bool& stopping, std::condition_variable& changed,
    std::initializer_list<std::thread*> workers)
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread* t : workers)
        if (t->joinable())
            t->join();
}

// The CRC-32 of each piece and the SHA-256 of the whole, each on a worker thread of its own,
// so that both run alongside reading and writing (each of the three is about as fast as the
// copy alone). The caller fills the block acquire() gives and hands it over with submit(), or
// simply acquires again to drop it; blocks go round a ring of kDepth, so memory does not
// depend on the size. A block is filled again only after both workers are done with it.
class CheckPipe {
public:
    static constexpr int kDepth = 16;

    CheckPipe()
        : blocks_(static_cast<char*>(std::aligned_alloc(kPage, size_t(kBlock) * kDepth)), &std::free)
        , lengths_(kDepth, 0)
    {
        if (!blocks_)
            throw std::bad_alloc();
        crcWorker_ = std::thread(
            [this] { run(crcDone_, [this](const char* d, size_t n) { crc_ = Crc32(crc_, d, n); }); });
        shaWorker_
            = std::thread([this] { run(shaDone_, [this](const char* d, size_t n) { sha_.add(d, n); }); });
    }
    ~CheckPipe() { stop(); }
    CheckPipe(const CheckPipe&) = delete;
    CheckPipe& operator=(const CheckPipe&) = delete;

    // The next block of kBlock bytes to fill; waits while the workers are kDepth blocks behind.
    char* acquire()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return submitted_ - std::min(crcDone_, shaDone_) < kDepth; });
        return block(size_t(submitted_ % kDepth));
    }
    // Hands over the first n bytes of the block last acquired.
    void submit(size_t n)
    {
        {
            std::lock_guard lock(mutex_);
            lengths_[size_t(submitted_ % kDepth)] = n;
            ++submitted_;
        }
        changed_.notify_all();
    }
    // The CRC-32 of everything submitted since the last call (waits for its worker).
    uint32_t pieceCrc()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return crcDone_ == submitted_; });
        const uint32_t crc = crc_;
        crc_ = 0;
        return crc;
    }
    // The SHA-256 of everything submitted (waits for the workers).
    QByteArray result()
    {
        stop();
        return sha_.result();
    }

private:
    // A worker: works through the submitted blocks in order, counting them in `done`.
    template <typename Work> void run(uint64_t& done, Work work)
    {
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done < submitted_ || stopping_; });
                if (done == submitted_)
                    return;
                k = size_t(done % kDepth);
            }
            // The block is the caller's again only after `done` moves on, so it is read unlocked.
            work(block(k), lengths_[k]);
            {
                std::lock_guard lock(mutex_);
                ++done;
            }
            changed_.notify_all();
        }
    }
    void stop() { stopWorkers(mutex_, stopping_, changed_, { &crcWorker_, &shaWorker_ }); }

    Sha256 sha_;
    uint32_t crc_ = 0; // of the current piece; the CRC worker's, read under the lock when idle
    // Blocks start on page boundaries, as the file offsets they are copied to and from do.
    static constexpr size_t kPage = 4096;
    char* block(size_t k) { return blocks_.get() + k * size_t(kBlock); }
    std::unique_ptr<char, decltype(&std::free)> blocks_;
    std::vector<size_t> lengths_;
    uint64_t submitted_ = 0;
    uint64_t crcDone_ = 0;
    uint64_t shaDone_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread crcWorker_;
    std::thread shaWorker_;
};

// Copies byte ranges from file to file on a thread of its own, in the order they are queued:
// by the kernel (copy_file_range, no copy through this process) where the two files allow
// it, else through a buffer. The caller reads back what is copied as far as waitFor() says
// it is there, so the check sums are taken from the bytes as they were written.
class BackgroundCopy {
public:
    struct Options {
        // Hands the copied ranges to the disk at once, so that a final fsync finds little
        // left to write (without it, the fsync of a file of gigabytes took several times
        // longer here).
        bool startWriteBack = false;
        // Drops the source's cached pages once a range is copied, for sources deleted
        // afterwards: the deleting then has less to do, and it is done while the checks run.
        bool dropCopiedSource = false;
    };
    explicit BackgroundCopy(Options options)
        : options_(options)
        , worker_([this] { run(); })
    {
    }
    ~BackgroundCopy() { stop(); }
    BackgroundCopy(const BackgroundCopy&) = delete;
    BackgroundCopy& operator=(const BackgroundCopy&) = delete;

    // Queues `length` bytes of `in` from inOff to `out` at outOff. The descriptors must stay
    // open until waitFor() has seen the range done or stop() has returned.
    void add(int in, uint64_t inOff, int out, uint64_t outOff, uint64_t length)
    {
        {
            std::lock_guard lock(mutex_);
            ranges_.push_back({ in, inOff, out, outOff, length });
        }
        changed_.notify_all();
    }
    // Waits until the first `bytes` bytes of all ranges queued are copied; false when the
    // copy failed before that (failedRange() and failedErrno() say where and why).
    bool waitFor(uint64_t bytes)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return copied_ >= bytes || failed_; });
        return copied_ >= bytes;
    }
    // Drops what is not copied yet and waits for the thread; the descriptors are then free.
    void stop() { stopWorkers(mutex_, stopping_, changed_, { &worker_ }); }
    // The 0-based number, in the order added, of the range that failed.
    uint64_t failedRange()
    {
        std::lock_guard lock(mutex_);
        return failedRange_;
    }
    // The system's error number of the failure; 0 when the source ended early.
    int failedErrno()
    {
        std::lock_guard lock(mutex_);
        return failedErrno_;
    }

private:
    struct Range {
        int in;
        uint64_t inOff;
        int out;
        uint64_t outOff;
        uint64_t length;
    };
    // Each call copies at most this much, so that the reader can follow closely and a stop
    // is seen soon.
    static constexpr uint64_t kStep = uint64_t(8) << 20;

    void run()
    {
        for (uint64_t index = 0;; ++index) {
            Range r {};
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !ranges_.empty() || stopping_; });
                if (stopping_)
                    return;
                r = ranges_.front();
                ranges_.pop_front();
            }
            const Range whole = r;
            while (r.length > 0) {
                const uint64_t at = r.outOff;
                const ssize_t n = copyStep(r);
                if (n <= 0) {
                    const int error = n < 0 ? errno : 0;
                    std::lock_guard lock(mutex_);
                    failed_ = true;
                    failedRange_ = index;
                    failedErrno_ = error;
                    changed_.notify_all();
                    return;
                }
                if (options_.startWriteBack) // only a start; the final fsync reports any write error
                    ::sync_file_range(r.out, off64_t(at), off64_t(n), SYNC_FILE_RANGE_WRITE);
                {
                    std::lock_guard lock(mutex_);
                    copied_ += uint64_t(n);
                    if (stopping_)
                        return;
                }
                changed_.notify_all();
            }
            if (options_.dropCopiedSource) // only advice: nothing is lost when it is not taken
                ::posix_fadvise(whole.in, off_t(whole.inOff), off_t(whole.length), POSIX_FADV_DONTNEED);
        }
    }
    // Copies the next step of r and moves r on; the bytes copied, 0 when the source ended
    // early, -1 on an error (errno).
    ssize_t copyStep(Range& r)
    {
        const size_t want = size_t(std::min(r.length, kStep));
        for (;;) {
            if (kernelCopy_) {
                auto inOff = loff_t(r.inOff);
                auto outOff = loff_t(r.outOff);
                const ssize_t n = ::copy_file_range(r.in, &inOff, r.out, &outOff, want, 0);
                if (n > 0) {
                    advance(r, size_t(n));
                    return n;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // Files the kernel cannot copy between (other file systems, special files),
                // or a file system that reports nothing copied: the buffer decides.
                if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                    kernelCopy_ = false;
                    continue;
                }
                return -1;
            }
            if (!buffer_)
                buffer_.reset(new char[kStep]);
            const ssize_t n = ::pread(r.in, buffer_.get(), want, off_t(r.inOff));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n;
            for (ssize_t put = 0; put < n;) {
                const ssize_t w
                    = ::pwrite(r.out, buffer_.get() + put, size_t(n - put), off_t(r.outOff) + put);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    if (w == 0)
                        errno = EIO;
                    return -1;
                }
                put += w;
            }
            advance(r, size_t(n));
            return n;
        }
    }
    static void advance(Range& r, size_t n)
    {
        r.inOff += n;
        r.outOff += n;
        r.length -= n;
    }

    const Options options_;
    bool kernelCopy_ = true; // the thread's own
    std::unique_ptr<char[]> buffer_; // the thread's own
    std::deque<Range> ranges_;
    uint64_t copied_ = 0;
    bool failed_ = false;
    uint64_t failedRange_ = 0;
    int failedErrno_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_; // last: starts once everything above is made
};

enum class ReadBack { Done, CopyFailed, ReadFailed, Stopped };

// Reads `length` bytes of fd from `offset` into blocks of the pipe, each handed to the
// checks, as soon as the copy has them there; `copiedBefore` is the copy's byte count where
// they start. `progress` is told every block's size and may say stop. On ReadFailed errno
// says why.
ReadBack readBackCopied(int fd, uint64_t offset, uint64_t length, uint64_t copiedBefore, BackgroundCopy& copy,
    CheckPipe& checks, const std::function<bool(uint64_t)>& progress)
{
    for (uint64_t pos = 0; pos < length;) {
        const uint64_t n = std::min(length - pos, uint64_t(kBlock));
        if (!copy.waitFor(copiedBefore + pos + n))
            return ReadBack::CopyFailed;
        char* buf = checks.acquire();
        for (uint64_t got = 0; got < n;) {
            const ssize_t r = ::pread(fd, buf + got, size_t(n - got), off_t(offset + pos + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                if (r == 0)
                    errno = EIO;
                return ReadBack::ReadFailed;
            }
            got += uint64_t(r);
        }
        checks.submit(size_t(n));
        pos += n;
        if (!progress(n))
            return ReadBack::Stopped;
    }
    return ReadBack::Done;
}

// How the plain pass of a direction words its failures.
struct PlainPassErrors {
    // Copying piece i failed with errno e; e is 0 when the source ended early.
    std::function<QString(int i, int e)> copy;
    // Reading piece i's copy back failed with errno e.
    std::function<QString(int i, int e)> read;
};

// The pass of both directions over plain pieces: the kernel copies them on a thread of its
// own, some pieces ahead, and the bytes as written are read back into the checks. `open`
// makes piece i ready (false with `error`; a piece whose fd it set is closed either way),
// `done` takes piece i's CRC (false with `error`), `progress` is told every block's size.
bool copyPlainPieces(int count, BackgroundCopy::Options options, CheckPipe& checks,
    const std::function<bool(int, PlainPiece&, QString&)>& open,
    const std::function<bool(int, uint32_t, QString&)>& done, const PlainPassErrors& errors,
    const std::function<bool(uint64_t)>& progress, QString& error)
{
    OpenPieces ahead;
    BackgroundCopy copy(options); // stops before `ahead` closes its files
    uint64_t queued = 0;
    uint64_t checked = 0;
    int next = 0;
    const auto step = [&](uint64_t n) {
        checked += n;
        return progress(n);
    };
    for (int i = 0; i < count; ++i) {
        while (next < count && ahead.mayQueue(queued - checked)) {
            PlainPiece p;
            const bool ok = open(next, p, error);
            if (p.fd >= 0)
                ahead.pieces.push_back(p);
            if (!ok)
                return false;
            copy.add(p.in, p.inOff, p.out, p.outOff, p.length);
            queued += p.length;
            ++next;
        }
        const PlainPiece p = ahead.pieces.front();
        const ReadBack r = readBackCopied(p.readFd, p.readOff, p.length, checked, copy, checks, step);
        const int readErrno = errno;
        switch (r) {
        case ReadBack::Done:
            break;
        case ReadBack::CopyFailed:
            error = errors.copy(int(copy.failedRange()), copy.failedErrno());
            return false;
        case ReadBack::ReadFailed:
            error = errors.read(i, readErrno);
            return false;
        case ReadBack::Stopped:
            error = QStringLiteral("Stopped.");
            return false;
        }
        if (!done(i, checks.pieceCrc(), error))
            return false;
        ahead.closeFront();
    }
    return true;
}

QString zipError(zip_t* za)
{
    return za ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("zip archive");
}

// Reads the data of one zipped piece into blocks of the pipe, hands each to `sink` and
// then to the pipe's checks. False with `error` when the piece is missing, unreadable or
// not exactly `expected` bytes long, or when `sink` says stop.
bool readZippedPiece(const QString& path, uint64_t expected, CheckPipe& pipe,
    const std::function<bool(const char*, size_t)>& sink, QString& error)
{
    int err = 0;
    QString why;
    const int fd = openRegularFileDescriptor(path, &why);
    if (fd < 0) {
        error = path + QStringLiteral(": ") + why;
        return false;
    }
    zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &err); // owns fd once open
    if (!za) {
        ::close(fd);
        error = path + QStringLiteral(": not a readable zip archive");
        return false;
    }
    bool ok = zip_get_num_entries(za, 0) == 1;
    zip_file_t* zf = ok ? zip_fopen_index(za, 0, 0) : nullptr;
    if (!zf)
        ok = false;
    uint64_t got = 0;
    while (ok) {
        char* buf = pipe.acquire();
        const zip_int64_t n = zip_fread(zf, buf, zip_uint64_t(kBlock));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += uint64_t(n);
        if (got > expected || !sink(buf, size_t(n))) {
            ok = false;
            break;
        }
        pipe.submit(size_t(n));
    }
    if (zf && zip_fclose(zf) != 0)
        ok = false; // the member's own CRC did not match
    zip_discard(za);
    if (!ok) {
        error = path + QStringLiteral(": damaged zipped piece");
        return false;
    }
    if (got != expected) {
        error = path + QStringLiteral(": wrong size");
        return false;
    }
    return true;
}

} // namespace

uint32_t Crc32(uint32_t crc, const char* data, size_t n)
{
    return uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

uint64_t TChunkManifest::pieceLength(int i) const
{
    if (i < 0 || i >= pieceCount())
        return 0;
    if (i + 1 < pieceCount())
        return chunkSize;
    return totalSize - chunkSize * uint64_t(pieceCount() - 1);
}

QByteArray TChunkManifest::toBytes() const
{
    QByteArray out(kMagic, sizeof kMagic);
    putU32(out, version);
    putU32(out, zipped ? kFlagZipped : 0);
    const QByteArray name = baseName.toUtf8();
    putU32(out, uint32_t(name.size()));
    out.append(name);
    putU64(out, totalSize);
    putU64(out, chunkSize);
    putU32(out, uint32_t(crcs.size()));
    for (uint32_t c : crcs)
        putU32(out, c);
    out.append(sha256.leftJustified(Sha256::kBytes, '\0', true));
    if (version >= 2)
        putU32(out, mode & 0777u);
    putU32(out, Crc32(0, out.constData(), size_t(out.size())));
    return out;
}

std::optional<TChunkManifest> TChunkManifest::fromBytes(const QByteArray& bytes, QString* error)
{
    auto fail = [&](const char* why) -> std::optional<TChunkManifest> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (bytes.size() < qsizetype(sizeof kMagic) + 4
        || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return fail("not a chunk manifest");
    const qsizetype body = bytes.size() - 4;
    Reader tail { bytes, body };
    if (uint32_t(tail.get(4)) != Crc32(0, bytes.constData(), size_t(body)))
        return fail("the manifest is damaged (check sum)");
    const QByteArray content = bytes.left(body);
    Reader r { content, qsizetype(sizeof kMagic) };
    const uint32_t version = uint32_t(r.get(4));
    if (version < 1 || version > kVersion)
        return fail("unknown manifest version");
    TChunkManifest m;
    m.version = version;
    const uint32_t flags = uint32_t(r.get(4));
    if ((flags & ~kFlagZipped) != 0)
        return fail("unknown manifest flags");
    m.zipped = (flags & kFlagZipped) != 0;
    const uint64_t nameLen = r.get(4);
    if (nameLen == 0 || nameLen > uint64_t(kMaxNameBytes))
        return fail("bad file name in the manifest");
    const QByteArray rawName = r.take(qsizetype(nameLen));
    m.baseName = QString::fromUtf8(rawName);
    if (m.baseName.toUtf8() != rawName)
        return fail("bad file name in the manifest");
    m.totalSize = r.get(8);
    m.chunkSize = r.get(8);
    const uint64_t count = r.get(4);
    if (!r.ok)
        return fail("the manifest is cut short");
    if (m.baseName != sanitiseFileName(m.baseName) || m.baseName == QStringLiteral(".."))
        return fail("bad file name in the manifest");
    if (m.chunkSize == 0 || m.totalSize == 0 || count == 0)
        return fail("bad sizes in the manifest");
    if ((m.totalSize - 1) / m.chunkSize + 1 != count)
        return fail("the manifest's sizes do not add up");
    const uint64_t modeBytes = version >= 2 ? 4 : 0;
    if (uint64_t(content.size() - r.pos) != count * 4 + Sha256::kBytes + modeBytes)
        return fail("the manifest's length does not match its piece count");
    m.crcs.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i)
        m.crcs.append(uint32_t(r.get(4)));
    m.sha256 = r.take(Sha256::kBytes);
    if (version >= 2) {
        m.mode = uint32_t(r.get(4));
        if ((m.mode & ~0777u) != 0)
            return fail("bad file mode in the manifest");
    } else {
        m.mode = newFileMode();
    }
    if (!r.ok)
        return fail("the manifest is cut short");
    return m;
}

QString ChunkPieceName(const QString& baseName, int index, int count)
{
    const int width = std::max(3, int(QString::number(count).size()));
    return baseName + u'.' + QString::number(index + 1).rightJustified(width, u'0');
}

QString ChunkManifestName(const QString& baseName)
{
    return baseName + QStringLiteral(".kvchunks");
}

QString ChunkManifestFor(const QString& pieceOrManifest)
{
    if (pieceOrManifest.endsWith(QStringLiteral(".kvchunks")))
        return pieceOrManifest;
    const qsizetype dot = pieceOrManifest.lastIndexOf(u'.');
    if (dot <= 0 || dot == pieceOrManifest.size() - 1)
        return {};
    for (qsizetype i = dot + 1; i < pieceOrManifest.size(); ++i)
        if (!pieceOrManifest[i].isDigit() || pieceOrManifest[i].unicode() > 0x7F)
            return {};
    return ChunkManifestName(pieceOrManifest.left(dot));
}

int ClearLeftTemporaries(const QString& folder)
{
    int removed = 0;
    const QString base = QDir(folder).absolutePath() + u'/';
    forEachLeftRunTemporary(folder, kTempPrefix, [&](const QByteArray& path) {
        // A manifest not yet committed names the pieces its run had already renamed; they
        // belong to no finished set (that run checked they did not exist before it began).
        QFile f;
        if (openRegularFile(f, decodeFileName(path)) && f.size() <= kMaxManifestBytes) {
            if (const auto m = TChunkManifest::fromBytes(f.readAll());
                m && !QFileInfo::exists(base + ChunkManifestName(m->baseName)))
                for (int i = 0; i < m->pieceCount(); ++i)
                    removed += DeleteFile(base + ChunkPieceName(m->baseName, i, m->pieceCount())) ? 1 : 0;
        }
        removed += ::unlink(path.constData()) == 0 ? 1 : 0;
    });
    return removed;
}

bool TFileChunker::progress(uint64_t done, uint64_t total)
{
    if (!OnProgress)
        return true;
    return OnProgress(total ? int(done * 100 / total) : 100);
}

int TFileChunker::MakeChunkFiles()
{
    LastError.clear();
    firstChunk_.clear();
    QFile src;
    if (ChunkSize <= 0) {
        LastError = QStringLiteral("The chunk size must be above 0.");
        return 0;
    }
    QString openError;
    if (!openRegularFile(src, FileName, &openError)) {
        LastError = FileName + QStringLiteral(": ") + openError;
        return 0;
    }
    struct stat srcStat { };
    if (::fstat(src.handle(), &srcStat) != 0) {
        LastError = FileName + QStringLiteral(": ") + systemError(errno);
        return 0;
    }
    TChunkManifest m;
    m.mode = uint32_t(srcStat.st_mode) & 0777u;
    m.baseName = QFileInfo(FileName).fileName();
    m.totalSize = uint64_t(src.size());
    m.chunkSize = uint64_t(ChunkSize);
    m.zipped = ZipToo;
    if (m.totalSize == 0) {
        LastError = FileName + QStringLiteral(": the file is empty.");
        return 0;
    }
    const uint64_t count64 = (m.totalSize - 1) / m.chunkSize + 1;
    if (count64 > 100000000ull) {
        LastError = QStringLiteral("The chunk size is too small for this file.");
        return 0;
    }
    const int count = int(count64);
    ClearLeftTemporaries(Folder);
    const QString dir = QDir(Folder).absolutePath() + u'/';
    const QString manifestPath = dir + ChunkManifestName(m.baseName);
    for (int i = 0; i < count; ++i)
        if (QFileInfo::exists(dir + ChunkPieceName(m.baseName, i, count))) {
            LastError = dir + ChunkPieceName(m.baseName, i, count) + QStringLiteral(" already exists.");
            return 0;
        }
    if (QFileInfo::exists(manifestPath)) {
        LastError = manifestPath + QStringLiteral(" already exists.");
        return 0;
    }

    // Every piece and the manifest are written under temporary names first; the pieces get
    // their names only when all are whole, and the manifest's rename commits the set. A run
    // that fails (or is killed) leaves temporaries only, removed now or by the next run.
    std::vector<TempFile> temps;
    QStringList renamed;
    auto failWith = [&](const QString& why) {
        LastError = why;
        temps.clear();
        for (const QString& w : renamed)
            DeleteFile(w);
        return 0;
    };
    CheckPipe checks;
    uint64_t done = 0;
    const auto step = [&](uint64_t n) {
        done += n;
        return progress(done, m.totalSize);
    };
    if (!ZipToo) {
        // Each piece is read back for its CRC and the whole's hash, so the manifest describes
        // the pieces as written.
        const auto pieceName = [&](int i) { return dir + ChunkPieceName(m.baseName, i, count); };
        QString why;
        const bool ok = copyPlainPieces(
            count, {}, checks,
            [&](int i, PlainPiece& p, QString& error) {
                TempFile t;
                if (!t.create(dir)) {
                    error = pieceName(i) + QStringLiteral(": ") + systemError(errno);
                    return false;
                }
                // The copy owns the descriptor from here; the name is the run's to remove.
                p.fd = std::exchange(t.fd, -1);
                temps.push_back(std::move(t));
                p.in = src.handle();
                p.inOff = m.chunkSize * uint64_t(i);
                p.out = p.readFd = p.fd;
                p.length = std::min(m.chunkSize, m.totalSize - p.inOff);
                return true;
            },
            [&](int, uint32_t crc, QString&) {
                m.crcs.append(crc);
                return true;
            },
            { [&](int i, int e) {
                 return e == 0 ? FileName + QStringLiteral(": the file changed or cannot be read.")
                               : pieceName(i) + QStringLiteral(": ") + systemError(e);
             },
                [&](int i, int e) { return pieceName(i) + QStringLiteral(": ") + systemError(e); } },
            step, why);
        if (!ok)
            return failWith(why);
    } else {
        // libzip reads each piece's data from the source itself; the same data is read here
        // for the CRCs and the hash.
        for (int i = 0; i < count; ++i) {
            const QString piece = dir + ChunkPieceName(m.baseName, i, count);
            const uint64_t start = m.chunkSize * uint64_t(i);
            const uint64_t length = std::min(m.chunkSize, m.totalSize - start);
            for (uint64_t left = length; left > 0;) {
                char* buf = checks.acquire();
                const qint64 n = src.read(buf, qint64(std::min<uint64_t>(left, uint64_t(kBlock))));
                if (n <= 0)
                    return failWith(FileName + QStringLiteral(": the file changed or cannot be read."));
                checks.submit(size_t(n));
                left -= uint64_t(n);
                if (!step(uint64_t(n)))
                    return failWith(QStringLiteral("Stopped."));
            }
            m.crcs.append(checks.pieceCrc());
            TempFile t;
            if (!t.create(dir))
                return failWith(piece + QStringLiteral(": ") + systemError(errno));
            t.closeFd();
            temps.push_back(std::move(t));
            int err = 0;
            zip_t* za = zip_open(temps.back().path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            if (!za)
                return failWith(piece + QStringLiteral(": cannot be created."));
            zip_source_t* s
                = zip_source_file(za, encodeFileName(FileName).constData(), start, zip_int64_t(length));
            if (!s
                || zip_file_add(za, QFile::encodeName(ChunkPieceName(m.baseName, i, count)).constData(), s, 0)
                    < 0) {
                if (s)
                    zip_source_free(s);
                const QString why = zipError(za);
                zip_discard(za);
                return failWith(piece + QStringLiteral(": ") + why);
            }
            if (zip_close(za) != 0) {
                const QString why = zipError(za);
                zip_discard(za);
                return failWith(piece + QStringLiteral(": ") + why);
            }
        }
    }
    if (uint64_t(src.size()) != m.totalSize)
        return failWith(FileName + QStringLiteral(": the file changed while it was read."));
    m.sha256 = checks.result();
    const QByteArray bytes = m.toBytes();
    // Like the pieces (and as any copy), the manifest is left to the system to write out: on
    // a journalling file system, syncing it alone made the pieces' data be written first,
    // seconds for gigabytes. A restore checks the manifest and every piece in any case.
    TempFile man;
    if (!man.create(dir) || !writeFully(man.fd, bytes.constData(), size_t(bytes.size())) || !man.closeFd())
        return failWith(manifestPath + QStringLiteral(": ") + systemError(errno));
    // The pieces are all whole: they take their names, then the manifest takes its own. A
    // run killed in between leaves its manifest under its temporary name, which tells the
    // next run which pieces to clear.
    for (int i = 0; i < count; ++i) {
        const QString piece = dir + ChunkPieceName(m.baseName, i, count);
        if (!renameNoReplace(temps[size_t(i)].name(), piece))
            return failWith(piece + QStringLiteral(" already exists or cannot be made."));
        temps[size_t(i)].keep = true;
        renamed << piece;
    }
    if (!renameNoReplace(man.name(), manifestPath))
        return failWith(manifestPath + QStringLiteral(" already exists or cannot be made."));
    man.keep = true;
    firstChunk_ = dir + ChunkPieceName(m.baseName, 0, count);
    return count;
}

bool TFileChunker::RestoreAllChunks()
{
    LastError.clear();
    restored_.clear();
    const QString manifestPath = ChunkManifestFor(QFileInfo(FileName).absoluteFilePath());
    if (manifestPath.isEmpty()) {
        LastError = FileName + QStringLiteral(": not a chunk file.");
        return false;
    }
    QFile mf;
    QString openError;
    if (!openRegularFile(mf, manifestPath, &openError)) {
        LastError = manifestPath + QStringLiteral(": ") + openError;
        return false;
    }
    if (mf.size() > kMaxManifestBytes) {
        LastError = manifestPath + QStringLiteral(": not a chunk manifest");
        return false;
    }
    QString why;
    const std::optional<TChunkManifest> m = TChunkManifest::fromBytes(mf.readAll(), &why);
    mf.close();
    if (!m) {
        LastError = manifestPath + QStringLiteral(": ") + why;
        return false;
    }
    const QString pieceDir = QFileInfo(manifestPath).absolutePath() + u'/';
    const QString outDir = QDir(Folder).absolutePath();
    restored_ = outDir + u'/' + m->baseName;
    if (QFileInfo::exists(restored_) || QFileInfo(restored_).isSymLink()) {
        LastError = restored_ + QStringLiteral(" already exists; it is not replaced.");
        return false;
    }
    const int count = m->pieceCount();
    const uint64_t total = m->totalSize;

    // One pass: every piece is checked against its CRC, and the whole against the SHA-256,
    // while it is copied into a hidden temporary file, which is removed again when anything
    // fails. Only a verified file is given its name.
    ClearLeftTemporaries(outDir);
    TempFile out;
    if (!out.create(outDir)) {
        LastError = outDir + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    const int fd = out.fd;
    CheckPipe checks;
    uint64_t done = 0;
    const auto step = [&](uint64_t n) {
        done += n;
        return progress(done, total);
    };
    const auto pieceName = [&](int i) { return pieceDir + ChunkPieceName(m->baseName, i, count); };
    const auto damaged = [&](int i) {
        return pieceName(i) + QStringLiteral(": the piece is damaged (CRC-32 does not match).");
    };
    if (!m->zipped) {
        // The pieces are copied into the file (which starts going to the disk at once; the
        // pieces' cached pages go when they are to be deleted), and what was written is read
        // back for the checks.
        const bool ok = copyPlainPieces(
            count, { .startWriteBack = true, .dropCopiedSource = DeleteAfterRestore }, checks,
            [&](int i, PlainPiece& p, QString& error) {
                const QString piece = pieceName(i);
                QString why;
                p.fd = openRegularFileDescriptor(piece, &why);
                if (p.fd < 0) {
                    error = piece + QStringLiteral(": ") + why;
                    return false;
                }
                p.length = m->pieceLength(i);
                struct stat st { };
                if (::fstat(p.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != p.length) {
                    error = piece + QStringLiteral(": wrong size");
                    return false;
                }
                p.in = p.fd;
                p.out = p.readFd = fd;
                p.outOff = p.readOff = m->chunkSize * uint64_t(i);
                return true;
            },
            [&](int i, uint32_t crc, QString& error) {
                if (crc == m->crcs[i])
                    return true;
                error = damaged(i);
                return false;
            },
            { [&](int i, int e) {
                 return e == 0 ? pieceName(i) + QStringLiteral(": wrong size")
                               : restored_ + QStringLiteral(": ") + systemError(e);
             },
                [&](int, int e) { return restored_ + QStringLiteral(": ") + systemError(e); } },
            step, why);
        if (!ok) {
            LastError = why;
            return false;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            bool writeOk = true;
            if (!readZippedPiece(
                    pieceName(i), m->pieceLength(i), checks,
                    [&](const char* d, size_t n) {
                        writeOk = writeFully(fd, d, n);
                        return writeOk && step(n);
                    },
                    why)) {
                LastError = writeOk ? why : restored_ + QStringLiteral(": ") + systemError(errno);
                return false;
            }
            if (checks.pieceCrc() != m->crcs[i]) {
                LastError = damaged(i);
                return false;
            }
        }
    }
    struct stat outStat { };
    // The restored file gets the original's permission bits (or, from an older manifest that
    // does not hold them, those of any new file of the user).
    if (::fchmod(fd, mode_t(m->mode)) != 0 || ::fsync(fd) != 0 || ::fstat(fd, &outStat) != 0
        || uint64_t(outStat.st_size) != m->totalSize) {
        LastError = restored_ + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    if (checks.result() != m->sha256) {
        LastError = restored_ + QStringLiteral(": the restored file does not match the original (SHA-256).");
        return false;
    }
    if (!renameNoReplace(out.name(), restored_)) {
        LastError = restored_ + QStringLiteral(" already exists or cannot be made; it is not replaced.");
        return false;
    }
    out.keep = true;
    out.closeFd();

    // 3. Only now may the pieces go.
    if (DeleteAfterRestore) {
        for (int i = 0; i < count; ++i)
            QFile::remove(pieceDir + ChunkPieceName(m->baseName, i, count));
        QFile::remove(manifestPath);
    }
    return true;
}

} // namespace kv
