#include "kv_file_chunker.h"

#include "kv_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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

class Sha256 {
public:
    Sha256()
    {
        // The hash needs no set-up of its own; the library is started once all the same.
        [[maybe_unused]] const int started = sodium_init();
        crypto_hash_sha256_init(&state_);
    }
    void add(const char* data, size_t n)
    {
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(data), n);
    }
    QByteArray result()
    {
        QByteArray out(crypto_hash_sha256_BYTES, '\0');
        crypto_hash_sha256_final(&state_, reinterpret_cast<unsigned char*>(out.data()));
        return out;
    }

private:
    crypto_hash_sha256_state state_;
};

// SHA-256 on a worker thread, so that hashing runs alongside reading, the CRC and writing.
// The caller fills blocks it takes with acquire() and hands them over with submit() (or back
// unused with release()); at most kDepth blocks exist, so memory does not depend on the size.
class Sha256Pipe {
public:
    static constexpr int kDepth = 8;

    Sha256Pipe()
        : blocks_(kDepth)
        , lengths_(kDepth, 0)
    {
        for (int k = 0; k < kDepth; ++k)
            free_.push_back(k);
        worker_ = std::thread([this] { run(); });
    }
    ~Sha256Pipe() { stop(); }
    Sha256Pipe(const Sha256Pipe&) = delete;
    Sha256Pipe& operator=(const Sha256Pipe&) = delete;

    // A block of kBlock bytes to fill; waits while all blocks are being hashed.
    char* acquire(int& k)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        k = free_.front();
        free_.pop_front();
        std::vector<char>& b = blocks_[size_t(k)];
        if (b.empty())
            b.resize(size_t(kBlock));
        return b.data();
    }
    void submit(int k, size_t n)
    {
        {
            std::lock_guard lock(mutex_);
            lengths_[size_t(k)] = n;
            full_.push_back(k);
        }
        changed_.notify_all();
    }
    void release(int k)
    {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(k);
        }
        changed_.notify_all();
    }
    // The hash of everything submitted (waits for the worker).
    QByteArray result()
    {
        stop();
        return sha_.result();
    }

private:
    void run()
    {
        for (;;) {
            int k = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !full_.empty() || stopping_; });
                if (full_.empty())
                    return;
                k = full_.front();
                full_.pop_front();
            }
            sha_.add(blocks_[size_t(k)].data(), lengths_[size_t(k)]);
            release(k);
        }
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    Sha256 sha_;
    std::vector<std::vector<char>> blocks_;
    std::vector<size_t> lengths_;
    std::deque<int> free_;
    std::deque<int> full_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

QString zipError(zip_t* za)
{
    return za ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("zip archive");
}

// Reads the data of one piece (plain or zipped) into blocks of the pipe, hands each to
// `sink` and then to the pipe's hash. False with `error` when the piece is missing,
// unreadable or not exactly `expected` bytes long, or when `sink` says stop.
bool readPiece(const QString& path, bool zipped, uint64_t expected, Sha256Pipe& pipe,
    const std::function<bool(const char*, size_t)>& sink, QString& error)
{
    uint64_t got = 0;
    // One block: read, checked, handed on. n < 0 is a read error.
    const auto step = [&](const std::function<qint64(char*)>& read, bool& more) {
        int k = 0;
        char* buf = pipe.acquire(k);
        const qint64 n = read(buf);
        more = n > 0;
        if (n <= 0) {
            pipe.release(k);
            return n == 0;
        }
        got += uint64_t(n);
        if (got > expected || !sink(buf, size_t(n))) {
            pipe.release(k);
            return false;
        }
        pipe.submit(k, size_t(n));
        return true;
    };
    if (!zipped) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            error = path + QStringLiteral(": ") + f.errorString();
            return false;
        }
        if (uint64_t(f.size()) != expected) {
            error = path + QStringLiteral(": wrong size");
            return false;
        }
        for (bool more = true; more;)
            if (!step([&](char* buf) { return f.read(buf, kBlock); }, more)) {
                error = path + QStringLiteral(": ")
                    + (f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("wrong size"));
                return false;
            }
    } else {
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!za) {
            error = path + QStringLiteral(": not a readable zip archive");
            return false;
        }
        bool ok = zip_get_num_entries(za, 0) == 1;
        zip_file_t* zf = ok ? zip_fopen_index(za, 0, 0) : nullptr;
        if (!zf)
            ok = false;
        for (bool more = ok; ok && more;)
            ok = step([&](char* buf) { return qint64(zip_fread(zf, buf, zip_uint64_t(kBlock))); }, more);
        if (zf && zip_fclose(zf) != 0)
            ok = false; // the member's own CRC did not match
        zip_discard(za);
        if (!ok) {
            error = path + QStringLiteral(": damaged zipped piece");
            return false;
        }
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
    putU32(out, kVersion);
    putU32(out, zipped ? kFlagZipped : 0);
    const QByteArray name = baseName.toUtf8();
    putU32(out, uint32_t(name.size()));
    out.append(name);
    putU64(out, totalSize);
    putU64(out, chunkSize);
    putU32(out, uint32_t(crcs.size()));
    for (uint32_t c : crcs)
        putU32(out, c);
    out.append(sha256.leftJustified(crypto_hash_sha256_BYTES, '\0', true));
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
    if (uint64_t(content.size() - r.pos) != count * 4 + crypto_hash_sha256_BYTES)
        return fail("the manifest's length does not match its piece count");
    m.crcs.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i)
        m.crcs.append(uint32_t(r.get(4)));
    m.sha256 = r.take(crypto_hash_sha256_BYTES);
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
    QFile src(FileName);
    if (ChunkSize <= 0) {
        LastError = QStringLiteral("The chunk size must be above 0.");
        return 0;
    }
    if (!src.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LastError = FileName + QStringLiteral(": ") + src.errorString();
        return 0;
    }
    TChunkManifest m;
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

    QStringList written;
    auto failWith = [&](const QString& why) {
        LastError = why;
        for (const QString& w : written)
            QFile::remove(w);
        return 0;
    };
    Sha256Pipe sha;
    uint64_t done = 0;
    for (int i = 0; i < count; ++i) {
        const QString piece = dir + ChunkPieceName(m.baseName, i, count);
        QFile out(piece);
        if (!ZipToo) {
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            written << piece;
        }
        uint32_t crc = 0;
        // The manifest's piece lengths are known only once all CRCs are in; count them here.
        const uint64_t length = std::min(m.chunkSize, m.totalSize - m.chunkSize * uint64_t(i));
        uint64_t left = length;
        while (left > 0) {
            const qint64 want = qint64(std::min<uint64_t>(left, uint64_t(kBlock)));
            int k = 0;
            char* buf = sha.acquire(k);
            const qint64 n = src.read(buf, want);
            if (n <= 0) {
                sha.release(k);
                return failWith(FileName + QStringLiteral(": the file changed or cannot be read."));
            }
            crc = Crc32(crc, buf, size_t(n));
            if (!ZipToo && out.write(buf, n) != n) {
                sha.release(k);
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            }
            sha.submit(k, size_t(n));
            left -= uint64_t(n);
            done += uint64_t(n);
            if (!progress(done, m.totalSize))
                return failWith(QStringLiteral("Stopped."));
        }
        m.crcs.append(crc);
        if (!ZipToo) {
            // Pieces are flushed like any copy; the manifest and a restored file are also synced.
            if (!out.flush())
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            out.close();
        } else {
            int err = 0;
            zip_t* za = zip_open(QFile::encodeName(piece).constData(), ZIP_CREATE | ZIP_EXCL, &err);
            if (!za)
                return failWith(piece + QStringLiteral(": cannot be created."));
            written << piece;
            zip_source_t* s = zip_source_file(
                za, QFile::encodeName(FileName).constData(), m.chunkSize * uint64_t(i), zip_int64_t(length));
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
    if (!src.atEnd() || uint64_t(src.size()) != m.totalSize)
        return failWith(FileName + QStringLiteral(": the file changed while it was read."));
    m.sha256 = sha.result();
    QFile man(manifestPath);
    const QByteArray bytes = m.toBytes();
    if (!man.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failWith(manifestPath + QStringLiteral(": ") + man.errorString());
    written << manifestPath;
    if (man.write(bytes) != bytes.size() || !man.flush() || ::fsync(man.handle()) != 0)
        return failWith(manifestPath + QStringLiteral(": ") + man.errorString());
    man.close();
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
    QFile mf(manifestPath);
    if (!mf.open(QIODevice::ReadOnly)) {
        LastError = manifestPath + QStringLiteral(": ") + mf.errorString();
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
    uint64_t done = 0;

    // One pass: every piece is checked against its CRC, and the whole against the SHA-256,
    // while it is copied into a hidden temporary file, which is removed again when anything
    // fails. Only a verified file is given its name.
    QTemporaryFile out(outDir + QStringLiteral("/.") + m->baseName + QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        LastError = outDir + QStringLiteral(": ") + out.errorString();
        return false;
    }
    const int fd = out.handle();
    Sha256Pipe sha;
    for (int i = 0; i < count; ++i) {
        uint32_t crc = 0;
        const QString piece = pieceDir + ChunkPieceName(m->baseName, i, count);
        bool writeOk = true;
        if (!readPiece(
                piece, m->zipped, m->pieceLength(i), sha,
                [&](const char* d, size_t n) {
                    crc = Crc32(crc, d, n);
                    writeOk = writeFully(fd, d, n);
                    done += n;
                    return writeOk && progress(done, total);
                },
                why)) {
            LastError = writeOk
                ? why
                : restored_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (crc != m->crcs[i]) {
            LastError = piece + QStringLiteral(": the piece is damaged (CRC-32 does not match).");
            return false;
        }
    }
    if (::fsync(fd) != 0 || uint64_t(out.size()) != m->totalSize) {
        LastError = restored_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (sha.result() != m->sha256) {
        LastError = restored_ + QStringLiteral(": the restored file does not match the original (SHA-256).");
        return false;
    }
    if (!renameNoReplace(out.fileName(), restored_)) {
        LastError = restored_ + QStringLiteral(" already exists or cannot be made; it is not replaced.");
        return false;
    }
    out.setAutoRemove(false);
    out.close();

    // 3. Only now may the pieces go.
    if (DeleteAfterRestore) {
        for (int i = 0; i < count; ++i)
            QFile::remove(pieceDir + ChunkPieceName(m->baseName, i, count));
        QFile::remove(manifestPath);
    }
    return true;
}

} // namespace kv
