/*
 * Splits a file into numbered pieces, each plain or inside a one-member zip, plus a manifest, and
 * rebuilds the file from them. The manifest (TChunkManifest) holds the name, the sizes, a CRC-32
 * per piece and the SHA-256 of the whole, and ends with a CRC-32 of its own bytes. Both directions
 * push every block through a CheckPipe, whose two worker threads compute the CRC and the hash
 * while the calling thread reads and writes; the caller takes pieceCrc after each piece and result
 * once at the end. Restoring writes into a hidden temporary file and names it only after every
 * check passes.
 */
#include "kv_file_chunker.h"

#include "kv_files.h"
#include "kv_sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv {

namespace {

constexpr char kMagic[8] = { 'K', 'V', 'C', 'H', 'U', 'N', 'K', '\x1A' };
// Bounds the UTF-8 name length that fromBytes accepts.
constexpr int kMaxNameBytes = 1024;
// RestoreAllChunks refuses larger manifests before reading them into memory.
constexpr qint64 kMaxManifestBytes = qint64(64) * 1024 * 1024;
// Blocks this small stay in the cache between the read, the CRC, the write and the hash;
// megabyte blocks measured markedly slower.
constexpr qint64 kBlock = qint64(256) << 10;

// Little-endian: 0x01020304 is appended as the bytes 04 03 02 01.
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
    // Referenced, not copied, so the bytes must outlive the Reader.
    const QByteArray& b;
    qsizetype pos = 0;
    bool ok = true;
    // Reads n bytes (at most 8) as a little-endian value. Once a read fails, ok stays false and
    // later reads give 0 or empty, so the caller checks ok once after a run of reads.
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

// The CRC-32 of each piece and the SHA-256 of the whole, each on a worker thread of its own,
// so that both run alongside reading and writing (each of the three is about as fast as the
// copy alone). The caller fills the block acquire() gives and hands it over with submit(), or
// simply acquires again to drop it; blocks go round a ring of kDepth, so memory does not
// depend on the size. A block is filled again only after both workers are done with it.
class CheckPipe {
public:
    // Sixteen blocks of kBlock bytes, 4 MiB in all, whatever the file size.
    static constexpr int kDepth = 16;

    // The block area is page-aligned, and its size, kBlock times kDepth, is a multiple of kPage as
    // std::aligned_alloc requires; the workers start only after it and every other member exist.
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
        // Slot submitted_ % kDepth is free once the slower worker has moved past it. Example: with
        // submitted_ 20 and shaDone_ 4, 16 is not below 16, so it waits until block 4 is hashed
        // and then hands out slot 4.
        changed_.wait(lock, [&] { return submitted_ - std::min(crcDone_, shaDone_) < kDepth; });
        // Acquiring again without submit returns the same slot, which is how a block is dropped.
        return block(size_t(submitted_ % kDepth));
    }
    // Hands over the first n bytes of the block last acquired.
    void submit(size_t n)
    {
        {
            std::lock_guard lock(mutex_);
            // The length is stored before submitted_ moves on, under the lock the workers read
            // submitted_ under, so they see it.
            lengths_[size_t(submitted_ % kDepth)] = n;
            ++submitted_;
        }
        changed_.notify_all();
    }
    // The CRC-32 of everything submitted since the last call (waits for its worker).
    uint32_t pieceCrc()
    {
        std::unique_lock lock(mutex_);
        // Only the CRC worker writes crc_, and it is idle once crcDone_ equals submitted_.
        changed_.wait(lock, [&] { return crcDone_ == submitted_; });
        const uint32_t crc = crc_;
        // Back to 0, the start value of Crc32, so the next piece's CRC starts fresh.
        crc_ = 0;
        return crc;
    }
    // The SHA-256 of everything submitted (waits for the workers).
    QByteArray result()
    {
        // stop lets both workers drain every submitted block before they are joined, so the hash
        // covers all of them; nothing can be submitted after this.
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
                // Wakes for new blocks or for stop; with stopping_ set it still finishes the
                // blocks already submitted.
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
    // Called by result and again by the destructor; the second call finds both threads already
    // joined.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (crcWorker_.joinable())
            crcWorker_.join();
        if (shaWorker_.joinable())
            shaWorker_.join();
    }

    Sha256 sha_;
    uint32_t crc_ = 0; // of the current piece; the CRC worker's, read under the lock when idle
    // Blocks start on page boundaries, as the file offsets they are copied to and from do.
    static constexpr size_t kPage = 4096;
    char* block(size_t k) { return blocks_.get() + k * size_t(kBlock); }
    // Freed with std::free, to match std::aligned_alloc.
    std::unique_ptr<char, decltype(&std::free)> blocks_;
    std::vector<size_t> lengths_;
    // submitted_, crcDone_ and shaDone_ only grow; block k of the sequence sits in slot k %
    // kDepth.
    uint64_t submitted_ = 0;
    uint64_t crcDone_ = 0;
    uint64_t shaDone_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread crcWorker_;
    std::thread shaWorker_;
};

// libzip's message for the archive's last error, or a plain label when there is no archive.
QString zipError(zip_t* za)
{
    return za ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("zip archive");
}

// Reads the data of one piece (plain or zipped) into blocks of the pipe, hands each to
// `sink` and then to the pipe's checks. False with `error` when the piece is missing,
// unreadable or not exactly `expected` bytes long, or when `sink` says stop.
bool readPiece(const QString& path, bool zipped, uint64_t expected, CheckPipe& pipe,
    const std::function<bool(const char*, size_t)>& sink, QString& error)
{
    uint64_t got = 0;
    // One block: read, checked, handed on. n < 0 is a read error.
    const auto step = [&](const std::function<qint64(char*)>& read, bool& more) {
        // A read of 0 ends the piece and returns true; a read error, a piece longer than expected
        // or a refusing sink returns false, and that block, never submitted, is dropped by the
        // next acquire.
        char* buf = pipe.acquire();
        const qint64 n = read(buf);
        more = n > 0;
        if (n <= 0)
            return n == 0;
        got += uint64_t(n);
        // Checked before the sink, so a piece that runs long stops at its first excess block and
        // that block is not written.
        if (got > expected || !sink(buf, size_t(n)))
            return false;
        pipe.submit(size_t(n));
        return true;
    };
    if (!zipped) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            error = path + QStringLiteral(": ") + f.errorString();
            return false;
        }
        // The size check up front refuses a wrong plain piece before any of it is written.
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
        // A zipped piece must hold exactly one member, which is read whatever its name.
        bool ok = zip_get_num_entries(za, 0) == 1;
        zip_file_t* zf = ok ? zip_fopen_index(za, 0, 0) : nullptr;
        if (!zf)
            ok = false;
        for (bool more = ok; ok && more;)
            ok = step([&](char* buf) { return qint64(zip_fread(zf, buf, zip_uint64_t(kBlock))); }, more);
        if (zf && zip_fclose(zf) != 0)
            ok = false; // the member's own CRC did not match
        // Opened read-only, so discard only closes it.
        zip_discard(za);
        if (!ok) {
            error = path + QStringLiteral(": damaged zipped piece");
            return false;
        }
    }
    // Catches pieces that end early; long ones are already stopped inside step.
    if (got != expected) {
        error = path + QStringLiteral(": wrong size");
        return false;
    }
    return true;
}

} // namespace

// zlib's running CRC: Crc32(Crc32(0, a), b) equals Crc32(0, a followed by b), which lets the
// worker feed a piece block by block.
uint32_t Crc32(uint32_t crc, const char* data, size_t n)
{
    return uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

// Example: totalSize 1000 and chunkSize 300 give pieces of 300, 300, 300 and 1000 - 900 = 100
// bytes; an index out of range gives 0.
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
    // Layout, all little-endian: magic, version, flags, name length and UTF-8 name, total size,
    // chunk size, piece count, the CRCs, the SHA-256, then a CRC-32 of everything before it.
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
    // Zero-padded or cut to exactly Sha256::kBytes, the length fromBytes expects.
    out.append(sha256.leftJustified(Sha256::kBytes, '\0', true));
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
    // The trailing CRC is checked before any field is parsed, so damage anywhere is reported as a
    // check-sum failure.
    if (uint32_t(tail.get(4)) != Crc32(0, bytes.constData(), size_t(body)))
        return fail("the manifest is damaged (check sum)");
    // Fields are parsed from the bytes without the trailing CRC, so no field can read into it.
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
    // Invalid UTF-8 does not survive the round trip, so such names are refused.
    if (m.baseName.toUtf8() != rawName)
        return fail("bad file name in the manifest");
    m.totalSize = r.get(8);
    m.chunkSize = r.get(8);
    const uint64_t count = r.get(4);
    if (!r.ok)
        return fail("the manifest is cut short");
    // A name that sanitiseFileName would change, or "..", is refused; restoring joins baseName
    // directly onto the output folder.
    if (m.baseName != sanitiseFileName(m.baseName) || m.baseName == QStringLiteral(".."))
        return fail("bad file name in the manifest");
    if (m.chunkSize == 0 || m.totalSize == 0 || count == 0)
        return fail("bad sizes in the manifest");
    // The count must equal the number of pieces the sizes give: total 1000 and chunk 300 give 999
    // / 300 + 1 = 4.
    if ((m.totalSize - 1) / m.chunkSize + 1 != count)
        return fail("the manifest's sizes do not add up");
    // What is left must be exactly the CRCs and the hash, which also bounds the reserve below by
    // the manifest's real length.
    if (uint64_t(content.size() - r.pos) != count * 4 + Sha256::kBytes)
        return fail("the manifest's length does not match its piece count");
    m.crcs.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i)
        m.crcs.append(uint32_t(r.get(4)));
    m.sha256 = r.take(Sha256::kBytes);
    if (!r.ok)
        return fail("the manifest is cut short");
    return m;
}

QString ChunkPieceName(const QString& baseName, int index, int count)
{
    // 1-based and zero-padded to at least three digits or the count's width: index 0 of 4 pieces
    // of "f.bin" gives "f.bin.001", of 1500 pieces "f.bin.0001".
    const int width = std::max(3, int(QString::number(count).size()));
    return baseName + u'.' + QString::number(index + 1).rightJustified(width, u'0');
}

QString ChunkManifestName(const QString& baseName)
{
    return baseName + QStringLiteral(".kvchunks");
}

// A manifest name passes through; a piece name such as "f.bin.001" maps to "f.bin.kvchunks";
// anything else gives an empty string.
QString ChunkManifestFor(const QString& pieceOrManifest)
{
    if (pieceOrManifest.endsWith(QStringLiteral(".kvchunks")))
        return pieceOrManifest;
    const qsizetype dot = pieceOrManifest.lastIndexOf(u'.');
    // No dot, a leading dot or a trailing dot leaves no number to strip.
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
    // A percentage, e.g. 50 of 200 bytes gives 25; a total of 0 counts as done. OnProgress
    // returning false stops the caller.
    return OnProgress(total ? int(done * 100 / total) : 100);
}

// Returns the number of pieces made, or 0 with LastError.
int TFileChunker::MakeChunkFiles()
{
    LastError.clear();
    firstChunk_.clear();
    QFile src(FileName);
    if (ChunkSize <= 0) {
        LastError = QStringLiteral("The chunk size must be above 0.");
        return 0;
    }
    // Unbuffered, so reads go straight into the pipe's blocks.
    if (!src.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LastError = FileName + QStringLiteral(": ") + src.errorString();
        return 0;
    }
    TChunkManifest m;
    m.baseName = QFileInfo(FileName).fileName();
    m.totalSize = uint64_t(src.size());
    m.chunkSize = uint64_t(ChunkSize);
    m.zipped = ZipToo;
    // An empty file is refused; fromBytes would refuse a manifest with total size 0 anyway.
    if (m.totalSize == 0) {
        LastError = FileName + QStringLiteral(": the file is empty.");
        return 0;
    }
    const uint64_t count64 = (m.totalSize - 1) / m.chunkSize + 1;
    // Caps the piece count at 100,000,000 so it fits the int used for counts and piece names.
    if (count64 > 100000000ull) {
        LastError = QStringLiteral("The chunk size is too small for this file.");
        return 0;
    }
    const int count = int(count64);
    const QString dir = QDir(Folder).absolutePath() + u'/';
    const QString manifestPath = dir + ChunkManifestName(m.baseName);
    // Every target name is checked before anything is written, so a later failure removes only
    // files this call made.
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
    CheckPipe checks;
    uint64_t done = 0;
    for (int i = 0; i < count; ++i) {
        const QString piece = dir + ChunkPieceName(m.baseName, i, count);
        QFile out(piece);
        if (!ZipToo) {
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            // Recorded right after creation so that any later failure removes it.
            written << piece;
        }
        // The manifest's piece lengths are known only once all CRCs are in; count them here.
        const uint64_t length = std::min(m.chunkSize, m.totalSize - m.chunkSize * uint64_t(i));
        uint64_t left = length;
        while (left > 0) {
            const qint64 want = qint64(std::min<uint64_t>(left, uint64_t(kBlock)));
            char* buf = checks.acquire();
            const qint64 n = src.read(buf, want);
            // A short or failed read means the file shrank or cannot be read.
            if (n <= 0)
                return failWith(FileName + QStringLiteral(": the file changed or cannot be read."));
            if (!ZipToo && out.write(buf, n) != n)
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            // Submitted only after the write, since the block must stay the caller's while it is
            // written.
            checks.submit(size_t(n));
            left -= uint64_t(n);
            done += uint64_t(n);
            if (!progress(done, m.totalSize))
                return failWith(QStringLiteral("Stopped."));
        }
        // Waits until the CRC worker has taken every block of this piece.
        m.crcs.append(checks.pieceCrc());
        if (!ZipToo) {
            // Pieces are flushed like any copy; the manifest and a restored file are also synced.
            if (!out.flush())
                return failWith(piece + QStringLiteral(": ") + out.errorString());
            out.close();
        } else {
            int err = 0;
            // ZIP_EXCL refuses an existing file of that name.
            zip_t* za = zip_open(QFile::encodeName(piece).constData(), ZIP_CREATE | ZIP_EXCL, &err);
            if (!za)
                return failWith(piece + QStringLiteral(": cannot be created."));
            written << piece;
            // In zip mode the piece's bytes are read again from the source, length bytes from
            // offset chunkSize * i, when zip_close writes the archive; the blocks read above only
            // fed the checks.
            zip_source_t* s = zip_source_file(
                za, QFile::encodeName(FileName).constData(), m.chunkSize * uint64_t(i), zip_int64_t(length));
            if (!s
                || zip_file_add(za, QFile::encodeName(ChunkPieceName(m.baseName, i, count)).constData(), s, 0)
                    < 0) {
                // After a failed zip_file_add the source still belongs to the caller, so it is
                // freed here.
                if (s)
                    zip_source_free(s);
                const QString why = zipError(za);
                zip_discard(za);
                return failWith(piece + QStringLiteral(": ") + why);
            }
            // When zip_close fails the archive stays open and must be discarded.
            if (zip_close(za) != 0) {
                const QString why = zipError(za);
                zip_discard(za);
                return failWith(piece + QStringLiteral(": ") + why);
            }
        }
    }
    // Not being at the end, or a changed size, means the file grew while it was read.
    if (!src.atEnd() || uint64_t(src.size()) != m.totalSize)
        return failWith(FileName + QStringLiteral(": the file changed while it was read."));
    m.sha256 = checks.result();
    QFile man(manifestPath);
    const QByteArray bytes = m.toBytes();
    // The manifest is written last, with NewOnly, and synced, so it exists only once every piece
    // does.
    if (!man.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failWith(manifestPath + QStringLiteral(": ") + man.errorString());
    written << manifestPath;
    if (man.write(bytes) != bytes.size() || !man.flush() || ::fsync(man.handle()) != 0)
        return failWith(manifestPath + QStringLiteral(": ") + man.errorString());
    man.close();
    firstChunk_ = dir + ChunkPieceName(m.baseName, 0, count);
    return count;
}

// FileName may be the manifest or any piece. Returns false with LastError; once the manifest is
// read, restored_ names the target even on failure.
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
    // An oversized manifest is refused before readAll brings it into memory.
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
    // Pieces are looked for next to the manifest; the file is restored into Folder.
    const QString pieceDir = QFileInfo(manifestPath).absolutePath() + u'/';
    const QString outDir = QDir(Folder).absolutePath();
    restored_ = outDir + u'/' + m->baseName;
    // exists follows symbolic links, so a dangling link is caught by isSymLink.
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
    // Writes go through the descriptor with writeFully; while autoRemove is on, every early return
    // below removes the temporary file.
    const int fd = out.handle();
    CheckPipe checks;
    for (int i = 0; i < count; ++i) {
        const QString piece = pieceDir + ChunkPieceName(m->baseName, i, count);
        bool writeOk = true;
        if (!readPiece(
                piece, m->zipped, m->pieceLength(i), checks,
                [&](const char* d, size_t n) {
                    // A failed write clears writeOk, so the error below comes from errno rather
                    // than from readPiece.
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
        // pieceCrc waits for the CRC worker and restarts the CRC for the next piece.
        if (checks.pieceCrc() != m->crcs[i]) {
            LastError = piece + QStringLiteral(": the piece is damaged (CRC-32 does not match).");
            return false;
        }
    }
    // The data is synced before the hash check and the rename, and its size must match the
    // manifest.
    if (::fsync(fd) != 0 || uint64_t(out.size()) != m->totalSize) {
        LastError = restored_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (checks.result() != m->sha256) {
        LastError = restored_ + QStringLiteral(": the restored file does not match the original (SHA-256).");
        return false;
    }
    // The verified file gets its name only if nothing of that name exists.
    if (!renameNoReplace(out.fileName(), restored_)) {
        LastError = restored_ + QStringLiteral(" already exists or cannot be made; it is not replaced.");
        return false;
    }
    // Keeps the renamed file from being removed when out is closed or destroyed.
    out.setAutoRemove(false);
    out.close();

    // 3. Only now may the pieces go.
    if (DeleteAfterRestore) {
        // Reached only after a successful rename.
        for (int i = 0; i < count; ++i)
            QFile::remove(pieceDir + ChunkPieceName(m->baseName, i, count));
        QFile::remove(manifestPath);
    }
    return true;
}

} // namespace kv
