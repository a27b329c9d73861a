#include "bytescope_search.h"

#include "Kvane_strings.h"
#include "codepages.h"
#include "kv_format.h"

#include <QStringList>

#include <cstring>

QString KVFormattedReadableStringToWorkString(const QString& readable)
{
    QString work = readable;
    work.replace(_KVEnter, QStringLiteral("\r\n"));
    return work;
}

QByteArray SearchTextToBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        if (c.unicode() >> 8)
            bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString InterspersedWithSpaces(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0)
            out += u' ';
        out += text[i];
    }
    return out;
}

namespace kv {

int64_t findBytes(const uchar* data, int64_t size, int64_t from, const QByteArray& pattern, bool evenOnly)
{
    const int64_t n = pattern.size();
    if (n == 0 || !data)
        return -1;
    from = std::max<int64_t>(from, 0);
    if (evenOnly && (from & 1))
        ++from;
    while (from + n <= size) {
        const void* hit = memmem(data + from, size_t(size - from), pattern.constData(), size_t(n));
        if (!hit)
            return -1;
        const int64_t at = static_cast<const uchar*>(hit) - data;
        if (!evenOnly || !(at & 1))
            return at;
        from = at + 1;
    }
    return -1;
}

int64_t searchFileFrom(
    const uchar* data, int64_t size, int64_t from, const QString& workText, TDelicacy delicacy)
{
    if (workText.isEmpty())
        return -1;
    if (delicacy == as_words) {
        QByteArray utf16(reinterpret_cast<const char*>(workText.utf16()), workText.size() * 2);
        return findBytes(data, size, from, utf16, true);
    }
    const int64_t a = findBytes(data, size, from, SearchTextToBytes(workText));
    if (workText.size() < 2)
        return a;
    QByteArray spaced;
    encodeCodePage(1252, InterspersedWithSpaces(workText), spaced);
    // Only up to the first hit is worth searching for the second form.
    const int64_t limit = a < 0 ? size : std::min<int64_t>(size, a + spaced.size());
    const int64_t b = findBytes(data, limit, from, spaced);
    if (a < 0)
        return b;
    return b < 0 ? a : std::min(a, b);
}

} // namespace kv

int64_t TByteSearch::Next(const uchar* data, int64_t size, const QString& boxText, TDelicacy delicacy)
{
    const QString work = KVFormattedReadableStringToWorkString(boxText);
    if (work != last_search) {
        last_search = work;
        last_found_pos = 0;
    } else if (last_found_pos >= size) {
        last_found_pos = 0;
    }
    const int64_t p = kv::searchFileFrom(data, size, last_found_pos, last_search, delicacy);
    if (p >= 0)
        last_found_pos = p + 1 + int(delicacy);
    return p;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes is below 32.
inline bool anyBelow32(uint64_t x)
{
    return ((x - kOnes * 32) & ~x & kHighs) != 0;
}

} // namespace

TAnomalyReport ScanForAnomalies(const uchar* data, int64_t size, int64_t encodingsize, TDelicacy delicacy,
    const std::function<bool(int percent)>& progress)
{
    TAnomalyReport r;
    if (!data || size <= 0)
        return r;
    const int step = delicacy == as_words ? 2 : 1;
    auto unit = [&](int64_t p) { return kv::unitAt(data, size, p, delicacy); };
    auto note = [&](int64_t p, uint16_t u) {
        if (u == 0) {
            if (!r.has_zeroes) {
                r.has_zeroes = true;
                r.firstZero = p;
                r.zeroPercent = int(p * 100 / size);
                const int64_t from = std::max<int64_t>(encodingsize, p - 99 * step);
                QString before;
                for (int64_t q = from; q < p; q += step)
                    before += QChar(unit(q));
                if (delicacy == as_bytes) {
                    const QByteArray raw = before.toLatin1();
                    QString decoded;
                    if (kv::decodeCodePage(1252, raw, decoded))
                        before = decoded;
                }
                r.textBeforeZero = before;
            }
        } else if (u < 32 && u != 9 && u != 10 && u != 13) {
            ++r.total;
            ++r.counts[u];
        }
    };

    constexpr int64_t kBlock = 1 << 22; // 4 MB between progress reports
    // Whole units only: a last odd byte of a word file reads with the filler.
    int64_t pos = encodingsize;
    if (delicacy == as_words && (pos & 1))
        ++pos;
    while (pos < size) {
        if (progress && !progress(int(pos * 100 / size))) {
            r.stopped = true;
            break;
        }
        const int64_t blockEnd = std::min(size, pos + kBlock);
        while (pos < blockEnd) {
            // Eight bytes at a time where none is below 32.
            if (pos + 8 <= blockEnd) {
                uint64_t x;
                std::memcpy(&x, data + pos, 8);
                if (!anyBelow32(x)) {
                    pos += 8;
                    continue;
                }
            }
            const int64_t stop = std::min(blockEnd, pos + 8);
            for (; pos < stop; pos += step) {
                const uint16_t u = unit(pos);
                if (u < 32)
                    note(pos, u);
            }
        }
    }
    return r;
}

QString AnomalyMessage(const TAnomalyReport& report)
{
    QStringList parts;
    for (int code = 0; code < 32; ++code)
        if (report.counts[size_t(code)] > 0)
            parts << Format(
                _KVCharacter + QStringLiteral(" (%d): %d"), { code, report.counts[size_t(code)] });
    return Format(_KVNAnomalousCharacters, { double(report.total) }) + QStringLiteral(" :")
        + parts.join(u',');
}
