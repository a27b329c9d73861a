#include "index_files.h"

#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tool whose signature index files carry: the one that owns list kind 23.
constexpr int kIndexOwnerTool = 0;

// Writes n bytes at pos; the bytes written before a failure in put.
bool writeAllAt(int fd, const char* in, int64_t n, int64_t pos, int64_t& put)
{
    put = 0;
    while (put < n) {
        const ssize_t got = ::pwrite(fd, in + put, size_t(n - put), off_t(pos + put));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        put += got;
    }
    return true;
}

} // namespace

QString IndexNameWithoutExtension(const QString& name)
{
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return name;
    return name.left(name.size() - suffix.size() - 1);
}

QString IndexFileName(const QString& indexName, const char* extension)
{
    return IndexNameWithoutExtension(indexName) + QLatin1String(extension);
}

std::vector<TGridHeadingRec> StandardIndexHeadings()
{
    const auto text = [](const char* t) {
        TGridHeadingRec h;
        h.title = QString::fromLatin1(t);
        return h;
    };
    const auto number = [](const char* t, int decimals) {
        TGridHeadingRec h;
        h.title = QString::fromLatin1(t);
        h.kind = 1;
        h.numeric = true;
        h.decimals = decimals;
        return h;
    };
    return { number("N", 0), text("Word"), number("Freq.", 0), number("%", 2), number("Texts", 0),
        number("%", 2), number("Dispersion", 2), number("Lemmas", 0), text("Set") };
}

bool WriteGridHeadings(kv::StreamWriter& w, const std::vector<TGridHeadingRec>& headings)
{
    bool ok = w.writeInt32(int32_t(headings.size()));
    for (const TGridHeadingRec& h : headings)
        ok = ok && kv::WriteAString(w, h.title) && w.writeInt32(h.kind) && w.writeInt32(h.colour)
            && w.writeInt32(h.backColour) && w.writeInt32(h.decimals) && w.writeInt32(h.width)
            && w.writeBool(h.visible) && w.writeBool(h.numeric);
    return ok;
}

bool ReadGridHeadings(kv::StreamReader& r, std::vector<TGridHeadingRec>& headings)
{
    headings.clear();
    int32_t n = 0;
    // A heading takes 26 bytes at least.
    if (!r.readInt32(n) || !r.canHold(n, 26)) {
        r.fail();
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        TGridHeadingRec h;
        if (!(kv::ReadAString(r, h.title) && r.readInt32(h.kind) && r.readInt32(h.colour)
                && r.readInt32(h.backColour) && r.readInt32(h.decimals) && r.readInt32(h.width)
                && r.readBool(h.visible) && r.readBool(h.numeric)))
            return false;
        headings.push_back(h);
    }
    return true;
}

namespace {
// The first Int32 of the section starts' form with texts and a stamp (the
// older form starts with the count, never negative).
constexpr int32_t kSectionStartsWithTexts = -2;
constexpr char kStampMagic[4] = { 'K', 'V', 'G', 'N' };
constexpr size_t kSettingsStampAt = offsetof(TWordlist_index_settings_rec, reserved3300);
static_assert(sizeof(TWordlist_index_settings_rec::reserved3300) >= size_t(kIndexStampSize));
} // namespace

bool WriteSectionStarts(kv::StreamWriter& w, const TSectionStartsList& starts, uint64_t generation)
{
    bool ok = w.writeInt32(kSectionStartsWithTexts) && w.writeUInt64(generation)
        && w.writeInt32(int32_t(starts.size()));
    for (const TSectionStartHolder& s : starts)
        ok = ok && w.writeInt64(s.bytePos) && w.writeInt32(s.text) && kv::WriteAString(w, s.tag);
    return ok;
}

bool ReadSectionStarts(kv::StreamReader& r, TSectionStartsList& starts, uint64_t* generation)
{
    starts.clear();
    if (generation)
        *generation = 0;
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    const bool withTexts = n == kSectionStartsWithTexts;
    uint64_t stamp = 0;
    if (withTexts && (!r.readUInt64(stamp) || !r.readInt32(n)))
        return false;
    // A start takes 12 bytes at least (16 with its text).
    if (n < 0 || !r.canHold(n, withTexts ? 16 : 12)) {
        r.fail();
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        TSectionStartHolder s;
        if (!r.readInt64(s.bytePos) || (withTexts && !r.readInt32(s.text)) || !kv::ReadAString(r, s.tag))
            return false;
        starts.push_back(s);
    }
    if (generation)
        *generation = stamp;
    return true;
}

QByteArray IndexStampTrailer(uint64_t generation)
{
    QByteArray b(kStampMagic, 4);
    b.append(reinterpret_cast<const char*>(&generation), 8);
    return b;
}

uint64_t IndexStampOfTrailer(const char* bytes, int64_t n)
{
    uint64_t g = 0;
    if (n != kIndexStampSize || std::memcmp(bytes, kStampMagic, 4) != 0)
        return 0;
    std::memcpy(&g, bytes + 4, 8);
    return g;
}

uint64_t IndexStampOfSettings(const TWordlist_index_settings_rec& settings)
{
    const auto* at = reinterpret_cast<const char*>(&settings) + kSettingsStampAt;
    return IndexStampOfTrailer(at, kIndexStampSize);
}

void SetIndexStampOfSettings(TWordlist_index_settings_rec& settings, uint64_t generation)
{
    auto* at = reinterpret_cast<char*>(&settings) + kSettingsStampAt;
    if (generation == 0) {
        std::memset(at, 0, size_t(kIndexStampSize));
        return;
    }
    const QByteArray b = IndexStampTrailer(generation);
    std::memcpy(at, b.constData(), size_t(kIndexStampSize));
}

// ---- TIndexFileStream ----

int32_t TIndexFileStream::IndexSignature()
{
    return CurrentSignature(kIndexOwnerTool);
}

TIndexFileStream::TIndexFileStream(const QString& fileName, Mode mode)
    : fileName_(fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    int flags = O_CLOEXEC;
    switch (mode) {
    case kCreate:
        // A new file: never written through a symbolic link left at the name.
        ::unlink(path.constData());
        flags |= O_RDWR | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW;
        break;
    case kReadWrite:
        flags |= O_RDWR;
        break;
    case kReadOnly:
        flags |= O_RDONLY;
        break;
    }
    fd_ = ::open(path.constData(), flags, 0644);
    if (fd_ >= 0) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

TIndexFileStream::TIndexFileStream(const QString& fileName, int fd)
    : fileName_(fileName)
    , fd_(fd)
{
}

bool TIndexFileStream::Synced() const
{
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

TIndexFileStream::~TIndexFileStream()
{
    if (map_)
        ::munmap(const_cast<uint8_t*>(map_), size_t(mapSize_));
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TIndexFileStream::Size() const
{
    if (map_)
        return mapSize_;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

bool TIndexFileStream::MapForReading()
{
    if (map_)
        return true;
    const int64_t size = Size();
    if (fd_ < 0 || size <= 0)
        return false;
    void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED)
        return false;
    map_ = static_cast<const uint8_t*>(p);
    mapSize_ = size;
    return true;
}

bool TIndexFileStream::ReadAt(int64_t pos, void* dst, int64_t n) const
{
    if (pos < 0 || n < 0)
        return false;
    if (n == 0)
        return true;
    if (map_) {
        if (n > mapSize_ || pos > mapSize_ - n)
            return false;
        std::memcpy(dst, map_ + pos, size_t(n));
        return true;
    }
    return ReadAtByCopy(pos, dst, n);
}

void TIndexFileStream::ReadAhead(int64_t pos, int64_t n) const
{
    if (fd_ >= 0 && pos >= 0 && n > 0)
        ::posix_fadvise(fd_, off_t(pos), off_t(n), POSIX_FADV_WILLNEED);
}

bool TIndexFileStream::ReadAtByCopy(int64_t pos, void* dst, int64_t n) const
{
    if (pos < 0 || n < 0)
        return false;
    if (fd_ < 0)
        return false;
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, out, size_t(n), off_t(pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        pos += got;
        n -= got;
    }
    return true;
}

bool TIndexFileStream::WriteAt(int64_t pos, const void* src, int64_t n)
{
    if (fd_ < 0 || map_ || pos < 0)
        return false;
    int64_t put = 0;
    return writeAllAt(fd_, static_cast<const char*>(src), n, pos, put);
}

bool TIndexFileStream::truncateTo(int64_t size)
{
    return fd_ >= 0 && !map_ && ::ftruncate(fd_, off_t(size)) == 0;
}

bool TIndexFileStream::WriteNEntries(int32_t count)
{
    if (yieldWhenWriting)
        MyYieldProcess();
    TIndexFileHeader h {};
    std::memset(&h, 0, sizeof h);
    h.signature = IndexSignature();
    h.version = 1;
    h.save_width = -1;
    kv::StoreShortStringField(h.name, kv::kMaxListNameLength, ListSignature(kv::lkIndex));
    h.entries = count;
    return WriteAt(0, &h, qint64(sizeof h));
}

bool TIndexFileStream::readHeader(TIndexFileHeader& h)
{
    return ReadAt(0, &h, int64_t(sizeof h));
}

bool TIndexFileStream::CheckSignature()
{
    TIndexFileHeader h {};
    list = -1;
    if (!ReadAt(0, &h, kv::kCheckHeaderSize) || h.signature != IndexSignature())
        return false;
    QByteArray name;
    if (!kv::LoadShortStringField(h.name, kv::kMaxListNameLength, name))
        return false;
    list = DiskFileType(name);
    return list == kv::lkIndex;
}

int32_t TIndexFileStream::ReadNEntries()
{
    TIndexFileHeader h {};
    if (!CheckSignature() || !readHeader(h))
        return -1;
    return h.entries;
}

int32_t TIndexFileStream::CheckSaveWidth()
{
    TIndexFileHeader h {};
    return readHeader(h) ? h.save_width : 0;
}

int32_t TIndexFileStream::HeaderVersion()
{
    TIndexFileHeader h {};
    return readHeader(h) ? h.version : -1;
}

// ---- TTokenFileStream ----

int64_t TTokenFileStream::RecordsInFile() const
{
    return std::max<int64_t>(0, (Size() - kIndexHeaderSize) / kTokenRecSize);
}

bool TTokenFileStream::WriteAtEnd(const TTokensFileRec& rec)
{
    return WriteAt(std::max(Size(), kIndexHeaderSize), &rec, kTokenRecSize);
}

bool TTokenFileStream::ReadTextOrderRec(int64_t i)
{
    MyYieldProcess();
    return i >= 0 && ReadAt(RecordPosition(i), &fTokenFileRec, kTokenRecSize);
}

bool TTokenFileStream::ReadSeveralTextOrderRecs(int64_t i, int count, TTokensFileRec* buf)
{
    MyYieldProcess();
    std::memset(static_cast<void*>(buf), 0xFF, sizeof(TTokensFileRec) * kMaxPhraseWords);
    if (i < 0 || count < 0 || count > kMaxPhraseWords)
        return false;
    // Only records of the index count: the settings block after them is no record.
    const int64_t have = std::clamp<int64_t>(fTokenEntries - i, 0, count);
    if (have > 0 && !ReadAt(RecordPosition(i), buf, have * kTokenRecSize))
        return false;
    return have == count;
}

void TTokenFileStream::ReadTokenRec(int64_t i, TTokensFileRec& rec)
{
    if (i < 0 || i >= fTokenEntries || !ReadAt(RecordPosition(i), &rec, kTokenRecSize))
        throw TIndexSeekProblem();
}

uint32_t TTokenFileStream::ReadTokenType(int64_t i, TTokensFileRec& rec)
{
    ReadTokenRec(i, rec);
    return TypeRecWithoutTextMarker(rec.word_type_number);
}

bool TTokenFileStream::UpdateNextKnownToken(int64_t i, int32_t next)
{
    TTokensFileRec rec {};
    if (i < 0 || !ReadAt(RecordPosition(i), &rec, kTokenRecSize))
        return false;
    rec.next_known_token = next;
    return WriteAt(RecordPosition(i), &rec, kTokenRecSize);
}

bool TTokenFileStream::MakeLastEntryEOT()
{
    const int64_t n = RecordsInFile();
    if (n <= 0)
        return true;
    TTokensFileRec rec {};
    if (!ReadAt(RecordPosition(n - 1), &rec, kTokenRecSize))
        return false;
    rec.word_type_number = (rec.word_type_number & kTypeNumberMask) | kTextEndBit;
    const bool ok = WriteAt(RecordPosition(n - 1), &rec, kTokenRecSize);
    MyYieldProcess();
    return ok;
}

bool TTokenFileStream::ReadIndexSettings(TWordlist_index_settings_rec& settings)
{
    return ReadAt(JumpToIndexSettings(), &settings, kIndexSettingsSize);
}

bool TTokenFileStream::WriteIndexSettings(const TWordlist_index_settings_rec& settings)
{
    return WriteAt(JumpToIndexSettings(), &settings, kIndexSettingsSize);
}

int64_t AvailableMemoryBytes()
{
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return -1;
    char line[256];
    long long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) != 1)
            kb = -1;
    std::fclose(f);
    return kb < 0 ? -1 : int64_t(kb) * 1024;
}

namespace {

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TFileReadBack::TFileReadBack(const QString& fileName, int64_t limit)
{
    thread_ = std::thread([this, name = QFile::encodeName(fileName), limit] { run(name, limit); });
}

TFileReadBack::~TFileReadBack()
{
    Finish(0);
}

void TFileReadBack::Finish(int64_t within)
{
    if (!thread_.joinable())
        return;
    const int64_t at = steadyNanoseconds() + within * 1000000;
    int64_t was = deadline_.load();
    while (at < was && !deadline_.compare_exchange_weak(was, at)) { }
    thread_.join();
}

void TFileReadBack::run(const QByteArray& name, int64_t limit)
{
    // The system reads ahead at most its read-ahead window per request (a
    // larger request is cut short): pieces of a megabyte stay within it on
    // most disks.
    constexpr int64_t kPiece = int64_t(1) << 20;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st { };
    if (limit < 0) {
        const int64_t available = AvailableMemoryBytes();
        limit = available < 0 ? 0 : available / 4;
    }
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit)
        for (int64_t at = 0; at < st.st_size && steadyNanoseconds() < deadline_.load(); at += kPiece) {
            const int64_t n = std::min(kPiece, int64_t(st.st_size) - at);
            if (::posix_fadvise(fd, off_t(at), off_t(n), POSIX_FADV_WILLNEED) != 0)
                break;
            asked_.fetch_add(n);
        }
    ::close(fd);
    done_ = true;
}

namespace {

// The read-backs kept beyond their starters' lives.
struct TKeptReadBacks {
    std::mutex mutex;
    std::vector<std::unique_ptr<TFileReadBack>> backs;
};

TKeptReadBacks& keptReadBacks()
{
    static TKeptReadBacks kept;
    return kept;
}

} // namespace

void KeepReadingBack(std::unique_ptr<TFileReadBack> back)
{
    if (!back)
        return;
    TKeptReadBacks& kept = keptReadBacks();
    std::vector<std::unique_ptr<TFileReadBack>> done; // ended outside the lock
    const std::lock_guard lock(kept.mutex);
    for (std::unique_ptr<TFileReadBack>& b : kept.backs)
        if (b->Done())
            done.push_back(std::move(b));
    std::erase(kept.backs, nullptr);
    kept.backs.push_back(std::move(back));
}

namespace {

// A thread that works on the file's bytes up to `want`, told of more as they
// come; `done` follows it.
struct FileHelper {
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    int64_t want = 0;
    int64_t done = 0;
    bool stop = false;

    // Asks the thread to end after the piece at hand.
    void askToStop()
    {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        wake.notify_one();
    }
};

// Ends the helper's thread and drops it.
template <class Helper> void endHelper(std::unique_ptr<Helper>& helper)
{
    if (!helper)
        return;
    helper->askToStop();
    helper->thread.join();
    helper.reset();
}

} // namespace

// want: the bytes to make ready end here (the file is that long).
struct TTokenFileStream::Readier : FileHelper {
    int64_t written = 0; // the records are written up to here: nothing before is made ready
    // Write buffers to make before the file's pages, the next to be filled
    // first: their memory is fresh the first time round.
    std::deque<std::pair<void*, size_t>> buffers;

    void run(int fd)
    {
        // A piece at a time, so that the writes never wait long for the lock.
        constexpr int64_t kPiece = int64_t(4) << 20;
        const int64_t page = ::sysconf(_SC_PAGESIZE);
        std::unique_lock lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || !buffers.empty() || done < want; });
            if (stop)
                return;
            if (!buffers.empty()) {
                const auto [p, n] = buffers.front();
                buffers.pop_front();
                // Only a head start: what is not made here the writes fault
                // in. A large page at a time, so that the end of the
                // buffering waits for one at most.
                constexpr size_t kStep = size_t(2) << 20;
                for (size_t at = 0; at < n && !stop; at += kStep) {
                    lock.unlock();
                    ReadyPages(static_cast<char*>(p) + at, std::min(kStep, n - at));
                    lock.lock();
                }
                continue;
            }
            const int64_t from = std::max(done, written) / page * page;
            const int64_t to = std::min(want, from + kPiece);
            if (from >= to) {
                done = want;
                continue;
            }
            lock.unlock();
            // The pages are faulted in for writing by the kernel in one call;
            // an older kernel without it only loses the head start.
            void* p = ::mmap(nullptr, size_t(to - from), PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(from));
            bool ok = p != MAP_FAILED;
            if (ok) {
                ok = ::madvise(p, size_t(to - from), kPopulateWrite) == 0;
                ::munmap(p, size_t(to - from));
            }
            lock.lock();
            done = to;
            if (!ok)
                return;
        }
    }
#ifdef MADV_POPULATE_WRITE
    static constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    static constexpr int kPopulateWrite = 23;
#endif
};

// want: the bytes written that are to go to the disk end here.
struct TTokenFileStream::Sender : FileHelper {
    // Each stretch written goes to the disk (sync_file_range), and then the
    // disk is told to put what it holds in its cache on the medium: the sync
    // at the end otherwise waits for all of it at once.
    // An fsync of the folder does the latter without writing the file's
    // pages made ready ahead (zeros, written again soon). None of this is
    // needed for the file to reach the disk (the sync at the end sees to
    // that): a call that fails only ends the sending.
    void run(int fd, int folder)
    {
        constexpr int64_t kFlushEvery = int64_t(16) << 20;
        int64_t flushed = 0;
        std::unique_lock lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || done < want; });
            if (stop)
                return;
            // From the start: the pages links changed since go again.
            const int64_t from = 0, to = want;
            lock.unlock();
            bool ok = ::sync_file_range(fd, off_t(from), off_t(to - from),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
                == 0;
            if (ok && folder >= 0 && to - flushed >= kFlushEvery) {
                ok = ::fsync(folder) == 0;
                flushed = to;
            }
            lock.lock();
            done = to;
            if (!ok)
                return;
        }
    }
};

// Writes the blocks handed to it straight to the disk, one after another,
// and tells the sender of each (which has the disk put them on its medium).
// A block the system refuses (or writes only in part) goes through the cache
// instead, and so does every one after it.
struct TTokenFileStream::Writer {
    struct Block {
        const char* bytes;
        int64_t at;
        int64_t n;
    };
    std::thread thread;
    std::mutex m;
    std::condition_variable wake, written;
    std::deque<Block> blocks;
    uint64_t done = 0; // blocks written
    int64_t writtenTo = 0; // the blocks are written up to this byte of the file
    int64_t directBytes = 0;
    bool stop = false;
    bool failed = false;

    void run(int directFd, int fd, FileHelper* sender)
    {
        bool direct = true;
        std::unique_lock lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || !blocks.empty(); });
            if (stop)
                return;
            const Block b = blocks.front();
            lock.unlock();
            int64_t put = 0, rest = 0;
            if (direct)
                direct = writeAllAt(directFd, b.bytes, b.n, b.at, put);
            const bool ok = put == b.n || writeAllAt(fd, b.bytes + put, b.n - put, b.at + put, rest);
            if (sender) {
                {
                    std::lock_guard sending(sender->m);
                    sender->want = std::max(sender->want, b.at + b.n);
                }
                sender->wake.notify_one();
            }
            lock.lock();
            blocks.pop_front();
            ++done;
            writtenTo = b.at + b.n;
            directBytes += put;
            failed = failed || !ok;
            written.notify_all();
        }
    }

    // Waits until block number `block` (from 0) is written.
    void waitFor(uint64_t block)
    {
        std::unique_lock lock(m);
        written.wait(lock, [&] { return done > block; });
    }
};

// Writes the links handed to it into records on the disk: their pages are
// read back from the disk, which the writing of the buffers need not wait for.
struct TTokenFileStream::Patcher {
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    std::vector<std::pair<int64_t, int32_t>> links;
    bool stop = false;
    bool failed = false;

    // Writes what it is given until asked to stop, and what is left then.
    void run(TTokenFileStream& stream)
    {
        std::unique_lock lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || !links.empty(); });
            if (links.empty())
                return;
            std::vector<std::pair<int64_t, int32_t>> batch;
            batch.swap(links);
            lock.unlock();
            const bool ok = stream.writeLinks(batch);
            lock.lock();
            failed = failed || !ok;
        }
    }
};

TTokenFileStream::TTokenFileStream(const QString& fileName, Mode mode)
    : TIndexFileStream(fileName, mode)
{
}

TTokenFileStream::TTokenFileStream(const QString& fileName, int fd)
    : TIndexFileStream(fileName, fd)
{
}

TTokenFileStream::~TTokenFileStream()
{
    // The writer tells the sender: it goes first.
    stopWriting(false);
    stopReadying();
    stopSending();
}

void TTokenFileStream::StartBuffered(int64_t firstIndex, size_t capacity, bool readyAhead)
{
    // The writer tells the sender: it goes first.
    stopWriting(false);
    stopReadying();
    stopSending();
    bufferStart_ = firstIndex;
    capacity_ = std::max<size_t>(capacity, 1);
    held_.clear();
    free_.clear();
    inFlight_.clear();
    fill_ = nullptr;
    filled_ = 0;
    ring_ = TLargePages();
    pendingLinks_.clear();
    grownTo_ = 0;
    buffersReadied_ = 0;
    directBytes_ = 0;
    open_.clear();
    countBase_ = countedTo_ = firstIndex;
    settledPieces_ = 0;
    headSent_ = false;
    direct_ = readyAhead && writeDirect && fd_ >= 0 && !map_ && startDirect();
    // Settled records go on in pieces of a quarter buffer, 2 MB at most.
    if (direct_)
        minSend_ = std::clamp<int64_t>(int64_t(capacity_) * kTokenRecSize / 4, align_, int64_t(2) << 20) / align_ * align_;
    const size_t recordBytes = capacity_ * sizeof(TTokensFileRec);
    // A slot holds a buffer and, before it, the bytes of the one before that
    // its first block takes (and the record they start in).
    slotLead_ = direct_ ? size_t(align_ + RecordPosition(bufferStart_) % align_) : 0;
    slotBytes_ = direct_ ? recordBytes + 2 * size_t(align_) : recordBytes;
    if (recordBytes / sizeof(TTokensFileRec) == capacity_ && slotBytes_ <= SIZE_MAX / ringSlots()) {
        try {
            ring_ = TLargePages(slotBytes_ * ringSlots());
        } catch (const std::bad_alloc&) {
        }
    }
    // No buffer (no memory for them) fails the first append.
    for (size_t i = 0; ring_.bytes() > 0 && i < ringSlots(); ++i)
        free_.push_back(reinterpret_cast<TTokensFileRec*>(ring_.as<char>() + i * slotBytes_ + slotLead_));
    if (!free_.empty()) {
        fill_ = free_.back();
        free_.pop_back();
    }
    carryFirst_ = bufferStart_;
    if (readyAhead && fd_ >= 0 && !map_) {
        readier_ = std::make_unique<Readier>();
        readier_->done = readier_->written = RecordPosition(bufferStart_);
        readier_->thread = std::thread([r = readier_.get(), fd = fd_] { r->run(fd); });
        // Written straight to the disk, the buffers are readied once the
        // first records come (readyRing): until then the memory the texts'
        // first chunks take is made first.
        if (!direct_) {
            readyBuffer(fill_);
            readyBuffer(free_.empty() ? nullptr : free_.back());
        }
        readyPagesAhead();
    }
    if (readyAhead && fd_ >= 0 && !map_) {
        const int folder = ::open(QFile::encodeName(QFileInfo(fileName_).absolutePath()).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sender_ = std::make_unique<Sender>();
        sender_->thread = std::thread([s = sender_.get(), fd = fd_, folder] {
            s->run(fd, folder);
            if (folder >= 0)
                ::close(folder);
        });
    }
    if (direct_) {
        writer_->thread = std::thread([w = writer_.get(), directFd = directFd_, fd = fd_, s = sender_.get()] {
            w->run(directFd, fd, s);
            ::close(directFd);
        });
        patcher_ = std::make_unique<Patcher>();
        patcher_->thread = std::thread([p = patcher_.get(), this] { p->run(*this); });
    }
}

bool TTokenFileStream::startDirect()
{
    // The file again, for writing past the cache: the same file, or none.
    const int directFd = ::open(QFile::encodeName(fileName_).constData(), O_WRONLY | O_DIRECT | O_CLOEXEC | O_NOFOLLOW);
    struct stat mine {}, again {};
    if (directFd < 0)
        return false;
    if (::fstat(fd_, &mine) != 0 || ::fstat(directFd, &again) != 0 || mine.st_dev != again.st_dev
        || mine.st_ino != again.st_ino) {
        ::close(directFd);
        return false;
    }
    // Blocks start and end at multiples of a page at least (what the file
    // system asks of the place in the file and in memory, when it says).
    int64_t align = ::sysconf(_SC_PAGESIZE);
#ifdef STATX_DIOALIGN
    struct statx sx {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN)) {
        if (sx.stx_dio_offset_align == 0) {
            ::close(directFd);
            return false;
        }
        align = std::max({ align, int64_t(sx.stx_dio_offset_align), int64_t(sx.stx_dio_mem_align) });
    }
#endif
    if (directAlignment > 0)
        align = directAlignment;
    // A buffer is whole blocks; the slots' memory is page aligned.
    const int64_t bufferBytes = int64_t(capacity_) * kTokenRecSize;
    if (align % kTokenRecSize != 0 || align > ::sysconf(_SC_PAGESIZE) || bufferBytes % align != 0
        || bufferBytes < 2 * align) {
        ::close(directFd);
        return false;
    }
    align_ = align;
    directFrom_ = directTo_ = (RecordPosition(bufferStart_) + align - 1) / align * align;
    handed_ = 0;
    writer_ = std::make_unique<Writer>();
    writer_->writtenTo = directTo_;
    directFd_ = directFd;
    return true;
}

// Where a block ends the record it cuts keeps its first bytes in that block
// and the rest in the next: a block's end lies 3 bytes into a record (the
// header's 61 bytes, blocks of whole multiples of 16). Only the link (bytes
// 4-7) and the marks (byte 3) of a record written are changed later, so the
// bytes a block took are never changed in memory again.
static_assert((kTokenRecSize - kIndexHeaderSize % kTokenRecSize) % kTokenRecSize == 3);
static_assert(offsetof(TTokensFileRec, next_known_token) == 4);

bool TTokenFileStream::sendDirect(TTokensFileRec* records, int64_t first, int64_t end, bool last, bool release)
{
    // The byte of the file at x lies at base + x.
    const char* base = reinterpret_cast<const char*>(records) - RecordPosition(first);
    bool ok = true;
    const int64_t from = RecordPosition(first);
    if (from < directFrom_ && !headSent_) {
        // The first buffer: what comes before the first block.
        ok = WriteAt(from, base + from, std::min(end, directFrom_) - from);
        headSent_ = true;
    }
    const int64_t to = end / align_ * align_;
    if (to > directTo_) {
        {
            std::lock_guard lock(writer_->m);
            writer_->blocks.push_back({ base + directTo_, directTo_, to - directTo_ });
        }
        writer_->wake.notify_one();
        ++handed_;
        directTo_ = to;
    }
    // Blocks of the buffer may have been handed on before: the slot waits
    // for the last block handed.
    if (release) {
        if (handed_ > 0)
            inFlight_.emplace_back(records, handed_ - 1);
        else
            free_.push_back(records);
    }
    if (last && end > directTo_) {
        ok = WriteAt(directTo_, base + directTo_, end - directTo_) && ok;
        directTo_ = end;
    }
    return ok;
}

TTokensFileRec* TTokenFileStream::freeSlot()
{
    if (free_.empty() && !inFlight_.empty()) {
        writer_->waitFor(inFlight_.front().second);
        free_.push_back(inFlight_.front().first);
        inFlight_.pop_front();
    }
    if (free_.empty())
        return nullptr;
    TTokensFileRec* slot = free_.back();
    free_.pop_back();
    return slot;
}

bool TTokenFileStream::stopWriting(bool finish)
{
    bool patched = true;
    if (patcher_) {
        {
            std::lock_guard lock(patcher_->m);
            patcher_->stop = true;
            if (!finish)
                patcher_->links.clear();
        }
        patcher_->wake.notify_one();
        patcher_->thread.join();
        patched = !patcher_->failed;
        patcher_.reset();
    }
    if (!writer_)
        return patched;
    if (finish && handed_ > 0)
        writer_->waitFor(handed_ - 1);
    bool failed = false;
    {
        std::lock_guard lock(writer_->m);
        writer_->stop = true;
        failed = writer_->failed;
        directBytes_ = writer_->directBytes;
    }
    writer_->wake.notify_one();
    if (writer_->thread.joinable())
        writer_->thread.join();
    else if (directFd_ >= 0)
        ::close(directFd_);
    directFd_ = -1;
    writer_.reset();
    inFlight_.clear();
    return !failed && patched;
}

bool TTokenFileStream::writeLinksWritten(bool all)
{
    if (!direct_ || all)
        return writeLinks(pendingLinks_);
    if (!patcher_)
        return false;
    // Only into blocks written: one on its way would be written over.
    int64_t safe = 0;
    {
        std::lock_guard lock(writer_->m);
        safe = writer_->writtenTo;
    }
    std::vector<std::pair<int64_t, int32_t>> ready;
    std::erase_if(pendingLinks_, [&](const std::pair<int64_t, int32_t>& l) {
        if (RecordPosition(l.first) + kTokenRecSize > safe)
            return false;
        ready.push_back(l);
        return true;
    });
    if (!ready.empty()) {
        {
            std::lock_guard lock(patcher_->m);
            patcher_->links.insert(patcher_->links.end(), ready.begin(), ready.end());
        }
        patcher_->wake.notify_one();
    }
    return true;
}

void TTokenFileStream::readyPagesAhead()
{
    if (!readier_ || direct_)
        return;
    // The pages of every buffer held and of the one filling, and of one
    // more: all are written ready, at the end too.
    const int64_t written = RecordPosition(held_.empty() ? bufferStart_ : held_.front().first);
    const int64_t want = RecordPosition(bufferStart_ + 2 * int64_t(capacity_));
    if (want > grownTo_) {
        if (::ftruncate(fd_, off_t(want)) != 0) {
            stopReadying();
            return;
        }
        grownTo_ = want;
    }
    {
        std::lock_guard lock(readier_->m);
        readier_->written = written;
        readier_->want = want;
    }
    readier_->wake.notify_one();
}

void TTokenFileStream::readyBuffer(TTokensFileRec* buffer)
{
    // Once every buffer was used their pages are there.
    if (!readier_ || !buffer || buffersReadied_ >= ringSlots())
        return;
    ++buffersReadied_;
    {
        std::lock_guard lock(readier_->m);
        readier_->buffers.emplace_back(reinterpret_cast<char*>(buffer) - slotLead_, slotBytes_);
    }
    readier_->wake.notify_one();
}

void TTokenFileStream::readyRing()
{
    // No page of the file to make: every buffer at once, the one filling
    // first and then the next ones to fill.
    readyBuffer(fill_);
    for (auto slot = free_.rbegin(); slot != free_.rend(); ++slot)
        readyBuffer(*slot);
}

void TTokenFileStream::stopReadying()
{
    endHelper(readier_);
}

void TTokenFileStream::sendUpTo(int64_t byte)
{
    if (!sender_)
        return;
    {
        std::lock_guard lock(sender_->m);
        sender_->want = std::max(sender_->want, byte);
    }
    sender_->wake.notify_one();
}

void TTokenFileStream::stopSending()
{
    endHelper(sender_);
}

bool TTokenFileStream::BufferedAppend(const TTokensFileRec& rec)
{
    size_t given = 0;
    TTokensFileRec* to = BufferedAppendRoom(1, given);
    if (!to || given == 0)
        return false;
    *to = rec;
    return true;
}

TTokensFileRec* TTokenFileStream::BufferedAppendRoom(size_t n, size_t& given)
{
    given = 0;
    if (direct_ && buffersReadied_ == 0)
        readyRing();
    if (direct_ && !sendSettled())
        return nullptr;
    if (filled_ >= capacity_ && !nextBuffer(pendingLinks_.size() >= kMaxPendingLinks))
        return nullptr;
    if (!fill_)
        return nullptr;
    const size_t at = filled_;
    given = std::min(n, capacity_ - at);
    filled_ += given;
    return fill_ + at;
}

int32_t& TTokenFileStream::openOfPiece(int64_t i)
{
    const auto piece = size_t((i - countBase_) / kSettlePiece);
    if (open_.size() <= piece)
        open_.resize(std::max(piece + 1, open_.size() * 2), 0);
    return open_[piece];
}

void TTokenFileStream::countOpen()
{
    const int64_t appended = BufferedRecords();
    if (countedTo_ >= appended || !fill_)
        return;
    // Only the buffer filling has records not counted yet: a piece at a time.
    for (int64_t i = std::max(countedTo_, bufferStart_); i < appended;) {
        const int64_t piece = (i - countBase_) / kSettlePiece;
        const int64_t end = std::min(appended, countBase_ + (piece + 1) * kSettlePiece);
        int32_t open = 0;
        for (const TTokensFileRec* r = fill_ + (i - bufferStart_); r != fill_ + (end - bufferStart_); ++r)
            open += r->next_known_token == -1 ? 1 : 0;
        openOfPiece(end - 1) += open;
        i = end;
    }
    countedTo_ = appended;
}

bool TTokenFileStream::sendSettled()
{
    countOpen();
    const int64_t appended = BufferedRecords();
    // A piece is settled when none of its records is open and the last
    // record appended lies after it; pieces handed on count as settled.
    const int64_t handed = headSent_ ? (directTo_ - kIndexHeaderSize) / kTokenRecSize : countBase_;
    for (;;) {
        const auto p = size_t(settledPieces_);
        const int64_t end = countBase_ + (settledPieces_ + 1) * kSettlePiece;
        if (p < open_.size() && (end <= handed || (end < appended && open_[p] == 0)))
            ++settledPieces_;
        else
            break;
    }
    const int64_t settled = countBase_ + settledPieces_ * kSettlePiece;
    const int64_t to = RecordPosition(settled) / align_ * align_;
    if (to < directTo_ + minSend_)
        return true;
    // The buffers held go in order: one settled whole leaves (its last bytes
    // wait before the next one's), else its settled part goes.
    bool ok = true;
    while (ok && directTo_ < to) {
        if (held_.empty()) {
            if (fill_)
                ok = sendDirect(fill_, bufferStart_, to, false, false);
            break;
        }
        const Held& h = held_.front();
        if (settled >= h.first + int64_t(h.n))
            ok = writeOldestHeld();
        else {
            ok = sendDirect(h.records, h.first, to, false, false);
            break;
        }
    }
    return ok;
}

TTokensFileRec* TTokenFileStream::inMemory(int64_t i)
{
    // Records handed on to the disk whole are there only: their bytes in
    // memory may be on their way. (Nothing is handed on before the bytes
    // ahead of the first block are written.)
    if (direct_ && headSent_ && RecordPosition(i) + kTokenRecSize <= directTo_)
        return nullptr;
    if (i >= bufferStart_ && i < BufferedRecords())
        return fill_ + (i - bufferStart_);
    for (auto h = held_.rbegin(); h != held_.rend(); ++h)
        if (i >= h->first)
            return i < h->first + int64_t(h->n) ? h->records + (i - h->first) : nullptr;
    // The bytes of the last buffer written that wait for the next.
    if (direct_ && i >= carryFirst_ && i < bufferStart_) {
        const Held oldest = held_.empty() ? Held { bufferStart_, fill_, 0 } : held_.front();
        if (i < oldest.first && oldest.records)
            return oldest.records - (oldest.first - i);
    }
    return nullptr;
}

bool TTokenFileStream::BufferedLink(int64_t previous, int32_t next)
{
    if (direct_)
        countOpen();
    if (TTokensFileRec* rec = inMemory(previous)) {
        // A link leaves the last record of its type so far, whose link is not
        // set: the record is only written, not read (it is mostly out of the
        // cache, and a store need not wait for it). Were it linked before,
        // its piece would count one open record too few and might go to the
        // disk early: a later link into it is then written there.
        if (direct_ && previous >= countBase_ && previous < countedTo_) {
            int32_t& open = open_[size_t((previous - countBase_) / kSettlePiece)];
            open = std::max(open - 1, 0);
        }
        rec->next_known_token = next;
        return true;
    }
    if (previous < 0 || previous >= BufferedRecords())
        return false;
    pendingLinks_.emplace_back(previous, next);
    return true;
}

bool TTokenFileStream::BufferedLinks(const std::pair<int64_t, int32_t>* links, size_t n)
{
    // The records linked from lie anywhere in the buffers: each is brought
    // in some links ahead (a link costs a few nanoseconds, a fetch from
    // memory a hundred or more).
    constexpr size_t kAhead = 48;
    for (size_t j = 0; j < n; ++j) {
        if (j + kAhead < n)
            if (const TTokensFileRec* ahead = inMemory(links[j + kAhead].first))
                __builtin_prefetch(ahead, 1);
        if (!BufferedLink(links[j].first, links[j].second))
            return false;
    }
    return true;
}

template <class F> bool TTokenFileStream::patchRecord(int64_t i, F change)
{
    if (TTokensFileRec* rec = inMemory(i)) {
        // A record whose first bytes went on with a block (the writer may be
        // reading them) has only the rest written: a change of its marks or
        // its link lies there.
        const int64_t gone = direct_ && headSent_ ? std::clamp<int64_t>(directTo_ - RecordPosition(i), 0, kTokenRecSize) : 0;
        if (gone == 0) {
            change(*rec);
            return true;
        }
        TTokensFileRec changed = *rec;
        change(changed);
        std::memcpy(reinterpret_cast<char*>(rec) + gone, reinterpret_cast<const char*>(&changed) + gone,
            size_t(kTokenRecSize - gone));
        return true;
    }
    // A record on its way to the disk is changed once it is there.
    if (writer_ && handed_ > 0)
        writer_->waitFor(handed_ - 1);
    TTokensFileRec rec {};
    if (i < 0 || i >= BufferedRecords() || !ReadAt(RecordPosition(i), &rec, kTokenRecSize))
        return false;
    change(rec);
    // Only the word's field is changed: the link beside it may be written
    // meanwhile (by the thread that writes links into records on the disk).
    return WriteAt(RecordPosition(i), &rec.word_type_number, sizeof rec.word_type_number);
}

bool TTokenFileStream::BufferedMarkTextEnd(int64_t i)
{
    return patchRecord(i, [](TTokensFileRec& rec) {
        rec.word_type_number = (rec.word_type_number & kTypeNumberMask) | kTextEndBit;
    });
}

bool TTokenFileStream::BufferedAddMarks(int64_t i, uint32_t marks)
{
    return patchRecord(i, [marks](TTokensFileRec& rec) {
        rec.word_type_number = rec.word_type_number | (marks & 0x70000000u);
    });
}

bool TTokenFileStream::writeLinks(std::vector<std::pair<int64_t, int32_t>>& links)
{
    if (links.empty())
        return true;
    // Links to records written before, in file order. Where several lie
    // close together the stretch they lie in (up to a few megabytes) is
    // read, patched and written back whole (a small positioned write each
    // costs more); a link with none near is written alone, so that the
    // pages between stay as they are (and need not go to the disk again).
    std::sort(links.begin(), links.end());
    constexpr int64_t kWindow = int64_t(4) << 20;
    constexpr int64_t kNear = 4096;
    if (direct_) {
        // Their pages went past the cache: all are asked for at once, so
        // that the disk reads them together.
        for (const auto& [previous, next] : links)
            ::posix_fadvise(fd_, off_t(RecordPosition(previous)), off_t(kTokenRecSize), POSIX_FADV_WILLNEED);
    }
    bool ok = true;
    for (size_t k = 0; k < links.size() && ok;) {
        const int64_t from = RecordPosition(links[k].first);
        size_t last = k;
        while (last + 1 < links.size() && RecordPosition(links[last + 1].first) - RecordPosition(links[last].first) <= kNear
            && RecordPosition(links[last + 1].first) + kTokenRecSize - from <= kWindow)
            ++last;
        const int64_t n = RecordPosition(links[last].first) + kTokenRecSize - from;
        const int64_t field = int64_t(offsetof(TTokensFileRec, next_known_token));
        // Written straight to the disk, a link is written alone (into a page
        // read back): a record may be changed by another thread meanwhile.
        if (direct_)
            last = k;
        if (last == k)
            ok = WriteAt(from + field, &links[k].second, sizeof links[k].second);
        else {
            // Left unwritten until read into: only the pages a stretch
            // covers are touched.
            if (!patchWindow_)
                patchWindow_ = std::make_unique_for_overwrite<char[]>(size_t(kWindow));
            char* bytes = patchWindow_.get();
            ok = ReadAt(from, bytes, n);
            for (size_t j = k; j <= last && ok; ++j)
                std::memcpy(bytes + RecordPosition(links[j].first) + field - from, &links[j].second, 4);
            ok = ok && WriteAt(from, bytes, n);
        }
        k = last + 1;
    }
    links.clear();
    links.shrink_to_fit();
    return ok;
}

bool TTokenFileStream::writeOldestHeld()
{
    const Held h = held_.front();
    held_.pop_front();
    const int64_t end = RecordPosition(h.first + int64_t(h.n));
    if (direct_) {
        const bool ok = sendDirect(h.records, h.first, end, false);
        // The records past the block's end wait before the next buffer's.
        const int64_t cut = (directTo_ - kIndexHeaderSize) / kTokenRecSize;
        TTokensFileRec* next = held_.empty() ? fill_ : held_.front().records;
        const int64_t nextFirst = held_.empty() ? bufferStart_ : held_.front().first;
        carryFirst_ = std::max(cut, h.first);
        if (next)
            std::memcpy(static_cast<void*>(next - (nextFirst - carryFirst_)), h.records + (carryFirst_ - h.first),
            size_t(nextFirst - carryFirst_) * sizeof(TTokensFileRec));
        return ok;
    }
    free_.push_back(h.records);
    const bool ok = WriteAt(RecordPosition(h.first), h.records, int64_t(h.n) * kTokenRecSize);
    if (ok)
        sendUpTo(end);
    return ok;
}

bool TTokenFileStream::nextBuffer(bool withLinks)
{
    bool ok = true;
    // The buffer filling is counted before it is put aside.
    if (direct_)
        countOpen();
    if (held_.size() >= kSettleAfter)
        ok = writeOldestHeld();
    if (filled_ > 0) {
        held_.push_back({ bufferStart_, fill_, filled_ });
        bufferStart_ += int64_t(filled_);
        filled_ = 0;
        fill_ = freeSlot();
    }
    readyBuffer(free_.empty() ? nullptr : free_.back());
    readyPagesAhead();
    // Few links into the file are written at once, so that the pages they
    // change go to the disk with the rest rather than at the end; many are
    // gathered, so that each stretch they lie in is written again only once.
    if (withLinks || pendingLinks_.size() <= kFewPendingLinks)
        ok = ok && writeLinksWritten(false);
    if (yieldWhenWriting)
        MyYieldProcess();
    return ok;
}

bool TTokenFileStream::FlushBuffered()
{
    if (direct_) {
        // The sender goes on while the last blocks are written, so that the
        // disk puts them on its medium meanwhile rather than all in the sync
        // that follows (which sees to what is left).
        stopReadying();
        bool ok = true;
        while (!held_.empty())
            ok = writeOldestHeld() && ok;
        if (fill_)
            ok = sendDirect(fill_, bufferStart_, RecordPosition(BufferedRecords()), true) && ok;
        ok = stopWriting(true) && ok;
        stopSending();
        bufferStart_ += int64_t(filled_);
        carryFirst_ = bufferStart_;
        filled_ = 0;
        fill_ = nullptr;
        free_.clear();
        ok = ok && writeLinksWritten(true);
        direct_ = false;
        ring_ = TLargePages();
        return ok;
    }
    // The last buffers go to the disk with the sync that follows: each is
    // sent on as soon as it is written, so that the disk takes it while the
    // next ones are written (the sync then waits for what is left).
    const bool sending = sender_ != nullptr;
    if (sender_)
        sender_->askToStop();
    // The pages of the records left were made ready while they filled: what
    // the readier would make now lies past the end.
    stopReadying();
    const auto sendOn = [&](int64_t first, int64_t n) {
        if (sending && n > 0)
            ::sync_file_range(fd_, off_t(RecordPosition(first)), off_t(n * kTokenRecSize), SYNC_FILE_RANGE_WRITE);
    };
    bool ok = true;
    while (!held_.empty()) {
        const Held h = held_.front();
        ok = writeOldestHeld() && ok;
        sendOn(h.first, int64_t(h.n));
    }
    if (fill_ && filled_ > 0) {
        ok = WriteAt(RecordPosition(bufferStart_), fill_, int64_t(filled_) * kTokenRecSize) && ok;
        sendOn(bufferStart_, int64_t(filled_));
    }
    bufferStart_ += int64_t(filled_);
    filled_ = 0;
    fill_ = nullptr;
    free_.clear();
    ok = ok && writeLinks(pendingLinks_);
    if (grownTo_ > 0) {
        ok = ok && truncateTo(RecordPosition(bufferStart_));
        grownTo_ = 0;
    }
    ring_ = TLargePages();
    return ok;
}

// ---- TTypeFileStream ----

TTypeFileStream::TTypeFileStream(const QString& fileName, Mode mode)
    : TIndexFileStream(fileName, mode)
{
    if (mode == kCreate)
        fGridHeadings = StandardIndexHeadings();
}

TTypeFileStream::TTypeFileStream(const QString& fileName, int fd)
    : TIndexFileStream(fileName, fd)
{
    fGridHeadings = StandardIndexHeadings();
}

QByteArray TTypeFileStream::HeadingsNotesAndStamp(
    const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings) const
{
    QByteArray out;
    {
        kv::StreamWriter w(out);
        if (!WriteGridHeadings(w, headings) || !notes.SaveToStream(w) || !w.ok())
            return {};
    }
    if (fStamp != 0)
        out.append(IndexStampTrailer(fStamp));
    return out;
}

bool TTypeFileStream::readTypeAt(int64_t pos, int64_t recSize, TIndexTypeRec& rec, int64_t& end)
{
    rec = TIndexTypeRec();
    if (!ReadAt(pos, &rec.r, recSize))
        return false;
    int32_t n = 0;
    if (!ReadAt(pos + recSize, &n, 4))
        return false;
    const int64_t unit = width == kv::TextWidth::Utf16 ? 2 : 1;
    end = pos + recSize + 4;
    if (n < 0) {
        // -1: a nil word; anything else is damage.
        return n == -1;
    }
    if (int64_t(n) * unit > Size() - end)
        return false;
    QByteArray bytes(qsizetype(int64_t(n) * unit), Qt::Uninitialized);
    if (!ReadAt(end, bytes.data(), bytes.size()))
        return false;
    end += bytes.size();
    QByteArray stored;
    kv::StreamWriter w(stored);
    w.writeInt32(n);
    w.writeBytes(bytes.constData(), bytes.size());
    kv::StreamReader r(stored);
    return kv::ReadUnknownLengthPointer(r, width, codePage, rec.w);
}

std::optional<TIndexTypeRec> TTypeFileStream::ReadTypeRec(int32_t i)
{
    TIndexTypeRec rec;
    if (!ReadTypeRecInto(i, rec))
        return std::nullopt;
    return rec;
}

bool TTypeFileStream::ReadTypeRecInto(int32_t i, TIndexTypeRec& rec)
{
    rec = TIndexTypeRec();
    int32_t pos = 0;
    int64_t end = 0;
    const int64_t recSize = HeaderVersion() == 0 ? kTypeRecV0Size : kTypeRecSize;
    if (i < 0 || i >= fTypeEntries || !ReadAt(TypeSlotPosition(i), &pos, 4) || pos < kIndexHeaderSize
        || !readTypeAt(pos, recSize, rec, end) || rec.r.word_type_num != uint32_t(i)) {
        rec = TIndexTypeRec();
        return false;
    }
    return true;
}

bool TTypeFileStream::WriteAllData(const std::vector<TIndexTypeRec>& types)
{
    const auto n = int64_t(types.size());
    if (n > kMaxIndexTypes)
        return false;
    fTypeEntries = int32_t(n);
    const int64_t unit = width == kv::TextWidth::Utf16 ? 2 : 1;
    // Where each record will lie: the slotAt hold 32-bit positions.
    int64_t pos = TypeSlotPosition(n);
    std::vector<int32_t> slotAt(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        if (pos > INT32_MAX)
            return false;
        slotAt[size_t(i)] = int32_t(pos);
        pos += kTypeRecSize + 4 + (types[size_t(i)].w.isNull() ? 0 : unit * types[size_t(i)].w.size());
    }
    if (!Truncate() || !WriteNEntries(fTypeEntries))
        return false;
    // The records are laid out in a buffer of a few megabytes, written and
    // refilled as it fills. A word of 16-bit units is copied as it stands
    // (from the string's own units: a string over borrowed units is not
    // copied to gain an ending); a narrower width takes the conversion.
    static_assert(sizeof(TIndexTypeFileRec) == kTypeRecSize);
    constexpr size_t kPiece = size_t(1) << 22;
    std::vector<char> out;
    out.reserve(kPiece + kTypeRecSize + 4);
    int64_t at = kIndexHeaderSize;
    const auto flush = [&] {
        const bool ok = WriteAt(at, out.data(), int64_t(out.size()));
        at += int64_t(out.size());
        out.clear();
        return ok;
    };
    const auto append = [&](const void* p, size_t bytes) {
        const auto* c = static_cast<const char*>(p);
        out.insert(out.end(), c, c + bytes);
    };
    append(slotAt.data(), slotAt.size() * 4);
    bool ok = out.size() < kPiece || flush();
    QByteArray narrow;
    for (int64_t i = 0; i < n && ok; ++i) {
        const TIndexTypeRec& t = types[size_t(i)];
        append(&t.r, sizeof t.r);
        if (t.w.isNull()) {
            const int32_t nil = -1;
            append(&nil, 4);
        } else if (width == kv::TextWidth::Utf16) {
            const auto length = int32_t(t.w.size());
            append(&length, 4);
            append(t.w.constData(), size_t(t.w.size()) * 2);
        } else {
            narrow.clear();
            kv::StreamWriter w(narrow);
            ok = kv::WriteUnknownLengthPointer(w, t.w, width, codePage);
            append(narrow.constData(), size_t(narrow.size()));
        }
        if (ok && out.size() > kPiece)
            ok = flush();
        if ((i & 1023) == 0)
            MyYieldProcess();
    }
    fGridHeadingsStart = at + int64_t(out.size());
    const QByteArray tail = HeadingsNotesAndStamp(fNotes, fGridHeadings);
    append(tail.constData(), size_t(tail.size()));
    ok = ok && !tail.isEmpty() && flush();
    return ok;
}

bool TTypeFileStream::ReadAllData(std::vector<TIndexTypeRec>& types, int32_t minFreq)
{
    types.clear();
    fTypeEntries = ReadNEntries();
    const int64_t recSize = HeaderVersion() == 0 ? kTypeRecV0Size : kTypeRecSize;
    // Each type takes its slot, its record and its word's length at least:
    // a count the file's bytes cannot hold allocates nothing.
    if (fTypeEntries < 0 || TypeSlotPosition(fTypeEntries) + int64_t(fTypeEntries) * (recSize + 4) > Size())
        return false;
    // The slotAt at once; then each record where its slot says.
    std::vector<int32_t> slotAt(static_cast<size_t>(fTypeEntries));
    if (!ReadAt(kIndexHeaderSize, slotAt.data(), int64_t(fTypeEntries) * 4))
        return false;
    types.resize(size_t(fTypeEntries));
    int64_t end = TypeSlotPosition(fTypeEntries);
    for (int32_t i = 0; i < fTypeEntries; ++i) {
        TIndexTypeRec& t = types[size_t(i)];
        // Records follow one another in number order; one that lies inside
        // the one before is damage (and would let a small file claim much).
        if (slotAt[size_t(i)] < end || !readTypeAt(slotAt[size_t(i)], recSize, t, end)
            || t.r.word_type_num != uint32_t(i)) {
            types.clear();
            return false;
        }
        if (recSize < kTypeRecSize)
            std::memset(t.r.spare, 0, sizeof t.r.spare);
        if (t.r.freq < minFreq) {
            const TIndexTypeFileRec kept = t.r;
            t = TIndexTypeRec();
            t.r.word_type_num = kept.word_type_num;
        }
        if ((i & 1023) == 0)
            MyYieldProcess();
    }
    // The headings and notes follow the last type.
    fGridHeadingsStart = end;
    const int64_t rest = Size() - end;
    QByteArray tail(qsizetype(std::max<int64_t>(rest, 0)), Qt::Uninitialized);
    if (rest > 0 && !ReadAt(end, tail.data(), rest))
        return false;
    kv::StreamReader r(tail);
    fNotes.clear();
    if (!ReadGridHeadings(r, fGridHeadings) || !fNotes.ReadFromStream(r))
        return false;
    fStamp = IndexStampOfTrailer(tail.constData() + r.pos(), r.bytesLeft());
    return true;
}

bool TTypeFileStream::RewriteHeadingsAndNotes(
    const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings)
{
    if (fGridHeadingsStart < kIndexHeaderSize)
        return false;
    const QByteArray out = HeadingsNotesAndStamp(notes, headings);
    if (out.isEmpty())
        return false;
    if (!WriteAt(fGridHeadingsStart, out.constData(), out.size())
        || !truncateTo(fGridHeadingsStart + out.size()))
        return false;
    fGridHeadings = headings;
    fNotes = notes;
    return true;
}
