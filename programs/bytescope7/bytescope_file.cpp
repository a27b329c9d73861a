/*
 * Reads the file Bytescope7 shows through a whole-file memory mapping and turns its bytes into
 * decoded lines. The byte-order mark picks the encoding; lineStartAt and decodeLines walk line
 * feeds in units of one or two bytes, and decodeByteRange converts the bytes between. A
 * process-wide SIGBUS handler serves up to eight guarded ranges, putting zeros in place of a page
 * lost to a truncated file and marking the range faulted. TBytescopeFile registers its mapping
 * there, and followSizeChange remaps when the size changed or a fault was marked, counting remaps
 * in mapping_ so readers can tell their pointers are stale.
 */
#include "bytescope_file.h"

#include "codepages.h"

#include <QLocale>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

ByteFileEncoding detectByteFileEncoding(const uchar* data, int64_t size)
{
    // Starts as no mark and code page 1252, kept when no mark matches.
    ByteFileEncoding e;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        e = { 3, 65001 };
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        e = { 2, 1200 };
    else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        e = { 2, 1201 };
    return e;
}

int64_t byteRowCount(int64_t textSize, int hexColumns)
{
    // Guards the division; e.g. 100 bytes in 16 columns gives (100 + 16) / 16 + 1 = 8 rows.
    if (hexColumns < 1)
        hexColumns = 1;
    return (textSize + hexColumns) / hexColumns + 1;
}

QString byteOffsetText(int64_t offset, bool hex)
{
    if (hex)
        return QStringLiteral("%1").arg(qulonglong(offset), 8, 16, QLatin1Char('0')).toUpper();
    return QLocale::system().toString(qlonglong(offset));
}

QString decodeByteRange(
    const uchar* data, int64_t size, int64_t from, int64_t to, const ByteFileEncoding& encoding)
{
    // A reversed or out-of-range request shrinks to an empty range instead of reading outside the
    // data.
    from = std::clamp<int64_t>(from, 0, size);
    to = std::clamp<int64_t>(to, from, size);
    const char* p = reinterpret_cast<const char*>(data + from);
    const qsizetype n = qsizetype(to - from);
    switch (encoding.codePage) {
    case 65001:
        return QString::fromUtf8(p, n);
    case 1200:
    case 1201: {
        // A trailing odd byte is dropped: five bytes give two characters.
        QString out(n / 2, Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            const uchar a = uchar(p[i]), b = uchar(p[i + 1]);
            d[i / 2] = encoding.codePage == 1200 ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        return out;
    }
    default: {
        QString out;
        if (!decodeCodePage(encoding.codePage, p, size_t(n), out))
            out = QString::fromLatin1(p, n);
        return out;
    }
    }
}

namespace {

// The unit width of line ends: 2 for UTF-16, 1 otherwise.
int unitWidth(const ByteFileEncoding& e)
{
    return e.isUtf16() ? 2 : 1;
}

// True when the unit at p (aligned past the mark) is a line feed.
bool isLineFeed(const uchar* data, int64_t size, int64_t p, const ByteFileEncoding& e)
{
    if (!e.isUtf16())
        return data[p] == '\n';
    // A lone last byte cannot form a UTF-16 unit.
    if (p + 1 >= size)
        return false;
    return e.codePage == 1200 ? data[p] == '\n' && data[p + 1] == 0 : data[p] == 0 && data[p + 1] == '\n';
}

bool isCarriageReturnBefore(
    const uchar* data, int64_t size, int64_t end, int64_t start, const ByteFileEncoding& e)
{
    const int w = unitWidth(e);
    // The carriage return must lie inside the line; an empty line has none to strip.
    if (end - w < start)
        return false;
    const int64_t p = end - w;
    if (w == 1)
        return data[p] == '\r';
    return p + 1 < size
        && (e.codePage == 1200 ? data[p] == '\r' && data[p + 1] == 0 : data[p] == 0 && data[p + 1] == '\r');
}

} // namespace

int64_t lineStartAt(
    const uchar* data, int64_t size, int64_t pos, const ByteFileEncoding& encoding, int64_t maxBack)
{
    const int w = unitWidth(encoding);
    const int64_t floor = encoding.bomSize;
    // Clamped to the last byte; for an empty file size - 1 is below the floor, so the answer is
    // the mark's end.
    if (pos >= size)
        pos = size - 1;
    if (pos < floor)
        return floor;
    // E.g. UTF-16LE with a 2-byte mark, pos 7 becomes 2 + (5 / 2) * 2 = 6.
    pos = floor + (pos - floor) / w * w; // aligned on a unit
    const int64_t limit = std::max(floor, pos - maxBack);
    // The scan starts one unit before pos, so a line feed at pos itself belongs to the line being
    // found.
    for (int64_t p = pos - w; p >= limit; p -= w)
        if (isLineFeed(data, size, p, encoding))
            return p + w;
    // With no line feed within maxBack, the answer is the limit itself, which may fall inside a
    // longer line.
    return limit;
}

std::vector<DecodedLine> decodeLines(const uchar* data, int64_t size, int64_t start, int maxLines,
    const ByteFileEncoding& encoding, int64_t maxLineBytes)
{
    std::vector<DecodedLine> lines;
    const int w = unitWidth(encoding);
    int64_t p = std::max<int64_t>(start, encoding.bomSize);
    while (int(lines.size()) < maxLines && p < size) {
        DecodedLine line;
        line.start = p;
        // A line is cut at maxLineBytes; the cut part continues as the next line.
        const int64_t stop = std::min(size, p + maxLineBytes);
        int64_t q = p;
        if (w == 1) {
            const void* lf = std::memchr(data + p, '\n', size_t(stop - p));
            q = lf ? static_cast<const uchar*>(lf) - data : stop;
        } else {
            // Steps two bytes from p, so p has to lie on a unit boundary.
            while (q + 1 < stop && !isLineFeed(data, size, q, encoding))
                q += 2;
            if (q + 1 >= stop)
                q = stop;
        }
        // Past the line feed when one was found; otherwise the next line starts where this one
        // stopped. For "ab\nc": first line start 0, end 2, next 3; second start 3, end 4, next 4.
        line.next = q < size && q < stop ? q + w : q;
        // A CR before the LF is left out of the text: "ab\r\n" gives end 2, next 4.
        line.end = isCarriageReturnBefore(data, size, q, p, encoding) ? q - w : q;
        line.text = decodeByteRange(data, size, line.start, line.end, encoding);
        const int64_t next = line.next;
        lines.push_back(std::move(line));
        // Stops when no progress is possible, e.g. maxLineBytes 0 yields one empty line and ends.
        if (next <= p)
            break;
        p = next;
    }
    return lines;
}

} // namespace kv

namespace kv {

namespace {

// Atomics because the signal handler reads these fields; base 0 marks a free slot.
struct GuardSlot {
    std::atomic<uintptr_t> base { 0 };
    std::atomic<size_t> length { 0 };
    std::atomic<bool> faulted { false };
};
GuardSlot guardSlots[8];
struct sigaction previousBusAction { };
uintptr_t pageBytes = 4096;
std::once_flag busHandlerInstalled;

void onBusError(int sig, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        const uintptr_t base = slot.base.load(std::memory_order_acquire);
        const size_t length = slot.length.load(std::memory_order_acquire);
        // The subtraction is unsigned, safe only after the at >= base check.
        if (base == 0 || at < base || at - base >= length)
            continue;
        // A private page of zeros over the lost one; the read runs again on it.
        void* page = reinterpret_cast<void*>(at & ~(pageBytes - 1));
        // MAP_FIXED puts the zero page exactly over the lost one; returning from the handler
        // re-runs the faulting read, which then finds zeros.
        if (::mmap(page, size_t(pageBytes), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
    }
    // A fault outside every guarded range goes to the handler that was installed before.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(sig, info, context);
        return;
    }
    if (!(previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_handler != SIG_DFL
        && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(sig);
        return;
    }
    // Not ours and nobody else's: the fault comes again and ends the program.
    ::signal(SIGBUS, SIG_DFL);
}

void installBusHandler()
{
    // pageBytes keeps 4096 when the page size cannot be asked.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        pageBytes = uintptr_t(page);
    struct sigaction action { };
    action.sa_sigaction = onBusError;
    // SA_ONSTACK runs the handler on an alternate signal stack when the thread has set one up.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
}

} // namespace

int guardMappedRange(const void* base, size_t length)
{
    if (!base || length == 0)
        return -1;
    // The handler is installed once per process, at the first guard.
    std::call_once(busHandlerInstalled, installBusHandler);
    for (int i = 0; i < int(std::size(guardSlots)); ++i) {
        GuardSlot& slot = guardSlots[i];
        if (slot.base.load() != 0)
            continue;
        slot.faulted.store(false);
        // faulted is cleared and length stored before base, so the handler never matches a base
        // with a stale length.
        slot.length.store(length, std::memory_order_release);
        slot.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return i;
    }
    return -1;
}

void unguardMappedRange(int slot)
{
    if (slot < 0 || slot >= int(std::size(guardSlots)))
        return;
    // base goes to zero first, so the handler stops claiming the range before its length is
    // cleared.
    guardSlots[slot].base.store(0, std::memory_order_release);
    guardSlots[slot].length.store(0, std::memory_order_release);
}

bool mappedRangeFaulted(int slot)
{
    return slot >= 0 && slot < int(std::size(guardSlots))
        && guardSlots[slot].faulted.load(std::memory_order_acquire);
}

} // namespace kv

bool TBytescopeFile::open(const QString& path, QString* error)
{
    // Closing first releases any earlier mapping and its guard slot.
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    size_ = file_.size();
    mapping_ = 0;
    if (!mapWhole(error)) {
        file_.close();
        return false;
    }
    return true;
}

bool TBytescopeFile::mapWhole(QString* error)
{
    // An empty file maps nothing: data_ stays null, guard_ stays -1, and the encoding is the
    // default.
    if (size_ > 0) {
        data_ = file_.map(0, size_);
        if (!data_) {
            if (error)
                *error = file_.errorString();
            size_ = 0;
            encoding_ = {};
            return false;
        }
        // guard_ is -1 when all eight slots are taken; the mapping is then unguarded and a fault
        // in it goes to the earlier handler.
        guard_ = kv::guardMappedRange(data_, size_t(size_));
    }
    encoding_ = kv::detectByteFileEncoding(data_, size_);
    return true;
}

void TBytescopeFile::unmap()
{
    // The range is unguarded before it is unmapped, so the handler never claims addresses about to
    // be released.
    kv::unguardMappedRange(guard_);
    guard_ = -1;
    if (data_)
        file_.unmap(const_cast<uchar*>(data_));
    data_ = nullptr;
    size_ = 0;
    encoding_ = {};
}

bool TBytescopeFile::followSizeChange(QString* error)
{
    if (!file_.isOpen())
        return false;
    struct stat st { };
    // fstat on the open handle gives the size of the file that is open, even if its name has since
    // changed.
    if (::fstat(file_.handle(), &st) != 0)
        return false;
    if (int64_t(st.st_size) == size_ && !kv::mappedRangeFaulted(guard_))
        return false;
    unmap();
    size_ = int64_t(st.st_size);
    // The result of mapWhole is not checked: on failure the file shows as empty, and mapping_
    // still counts the attempt.
    mapWhole(error);
    ++mapping_;
    return true;
}

bool TBytescopeFile::readAt(int64_t offset, uchar* buffer, int64_t length) const
{
    const int fd = file_.handle();
    // The bound is the mapped size, not the size on disk now.
    if (fd < 0 || offset < 0 || length < 0 || offset + length > size_)
        return false;
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, size_t(length - done), off_t(offset + done));
        // A short read loops on; zero, the end of a file cut shorter than the mapping, or an error
        // gives false.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void TBytescopeFile::close()
{
    unmap();
    if (file_.isOpen())
        file_.close();
}
