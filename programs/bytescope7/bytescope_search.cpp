/*
 * Finds typed text in a mapped file and scans the file for control codes. Search text becomes one
 * or more byte forms: raw UTF-16 for word files, or for byte files its low/high-byte form plus
 * lossless code-page encodings of the text and its spaced-out copy. Each form is located with
 * findBytes and the earliest hit wins. TByteSearch::Next keeps the last text and position, so
 * repeated calls step through hits and wrap to the start. ScanForAnomalies walks the file in 4 MB
 * blocks, optionally read through a block reader, flagging codes below 32 other than TAB, LF and
 * CR; AnomalyMessage turns the counts into text.
 */
#include "bytescope_search.h"

#include "resource_strings.h"
#include "codepages.h"
#include "kv_format.h"
#include "search_syntax.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

QByteArray SearchTextToBytes(const QString& text)
{
    // Each character gives its low byte, then its high byte if that is nonzero. For example, "A€"
    // (U+0041, U+20AC) gives 41 AC 20.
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
    // For example, "abc" gives "a b c", while a one-character text comes back unchanged.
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
    // An empty pattern and null data both find nothing.
    if (n == 0 || !data)
        return -1;
    from = std::max<int64_t>(from, 0);
    // An odd start is rounded up, so in even-only mode a hit at 5 is skipped and the search goes
    // on from 6.
    if (evenOnly && (from & 1))
        ++from;
    while (from + n <= size) {
        const void* hit = memmem(data + from, size_t(size - from), pattern.constData(), size_t(n));
        if (!hit)
            return -1;
        const int64_t at = static_cast<const uchar*>(hit) - data;
        if (!evenOnly || !(at & 1))
            return at;
        // An odd hit is skipped by searching again from the byte after it.
        from = at + 1;
    }
    return -1;
}

int64_t searchFileFrom(const uchar* data, int64_t size, int64_t from, const QString& workText,
    TDelicacy delicacy, int codePage, int64_t* length)
{
    if (workText.isEmpty())
        return -1;
    std::vector<QByteArray> forms;
    if (delicacy == as_words) {
        // The string's UTF-16 storage, byte for byte, with 2 bytes per character.
        forms.emplace_back(reinterpret_cast<const char*>(workText.utf16()), workText.size() * 2);
    } else {
        forms.push_back(SearchTextToBytes(workText));
        // Code pages 1200 and 1201 are replaced by 1252 before encoding.
        if (codePage == 1200 || codePage == 1201)
            codePage = 1252;
        // A one-character text spaced out is the character itself.
        for (const QString& text : { workText, InterspersedWithSpaces(workText) }) {
            QByteArray bytes;
            bool lossy = false;
            // A form is added only if the encoding succeeds, loses nothing, is not empty and
            // duplicates no earlier form.
            if (encodeCodePage(codePage, text, bytes, &lossy) && !lossy && !bytes.isEmpty()
                && std::find(forms.begin(), forms.end(), bytes) == forms.end())
                forms.push_back(bytes);
        }
    }
    int64_t best = -1;
    int64_t bestLength = 0;
    for (const QByteArray& form : forms) {
        // Past the best hit so far, only a form that starts earlier matters.
        const int64_t limit = best < 0 ? size : std::min<int64_t>(size, best - 1 + form.size());
        const int64_t at = findBytes(data, limit, from, form, delicacy == as_words);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestLength = form.size();
        }
    }
    if (length)
        *length = best < 0 ? 0 : bestLength;
    return best;
}

} // namespace kv

int64_t TByteSearch::Next(
    const uchar* data, int64_t size, const QString& boxText, TDelicacy delicacy, int codePage)
{
    const QString work = kv::KVFormattedReadableStringToWorkString(boxText);
    // A new text starts again at the file's start; so does a saved position at or past the end.
    if (work != last_search) {
        last_search = work;
        last_found_pos = 0;
    } else if (last_found_pos >= size) {
        last_found_pos = 0;
    }
    int64_t length = 0;
    const int64_t p
        = kv::searchFileFrom(data, size, last_found_pos, last_search, delicacy, codePage, &length);
    if (p >= 0) {
        // The next call starts past the start of this hit, so overlapping hits are found too.
        last_found_pos = p + 1 + int(delicacy);
        last_found_length = length;
    }
    return p;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kLows7 = 0x7F7F7F7F7F7F7F7FULL;

// Per byte, the high bit set exactly where the byte is 0.
inline uint64_t zeroBytes(uint64_t x)
{
    // Example, per byte: 0x00 gives 0x7F | 0x00, which is then negated to a set high bit; 0x05
    // gives 0x84 and 0x80 gives 0xFF, both cleared. The low 7 bits plus 0x7F never exceed 0xFE, so
    // no carry crosses bytes.
    return ~(((x & kLows7) + kLows7) | x) & kHighs;
}

// Per byte, the high bit set exactly where the byte is below 32.
inline uint64_t below32(uint64_t x)
{
    // Adding 0x60 to the low 7 bits carries into the high bit from 0x20 up: 0x1F gives 0x7F and is
    // flagged, 0x20 gives 0x80 and is not. ORing in x excludes bytes of 0x80 and above.
    return ~(((x & kLows7) + kOnes * 0x60) | x) & kHighs;
}

// Per byte, the high bit set where the byte is a code the scan notes: 0, or
// 1..31 other than TAB, LF and CR.
inline uint64_t notedBytes(uint64_t x)
{
    return below32(x) & ~zeroBytes(x ^ (kOnes * 9)) & ~zeroBytes(x ^ (kOnes * 10))
        & ~zeroBytes(x ^ (kOnes * 13));
}

// Calls noteAt(i) for every i in [0, n) (step 2 for words, i even) where the
// unit is a code the scan notes. For words the bytes hold whole units from an
// even file offset, the last one possibly without its high byte.
template <class NoteAt> void markNotedUnits(const uchar* bytes, int64_t n, bool words, NoteAt noteAt)
{
    int64_t i = 0;
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi8(31);
    const __m128i tab = _mm_set1_epi8(9), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // min(v, 31) == v holds exactly for bytes up to 31.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
        const __m128i passed = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        uint32_t marks = uint32_t(_mm_movemask_epi8(_mm_andnot_si128(passed, low)));
        if (!marks)
            continue;
        if (words)
            marks &= 0x5555u & (uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) >> 1);
        while (marks) {
            noteAt(i + __builtin_ctz(marks));
            marks &= marks - 1;
        }
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        x = qFromLittleEndian(x);
        uint64_t marks = notedBytes(x);
        if (!marks)
            continue;
        if (words) // a low byte marked and its high byte 0
            marks &= 0x0080008000800080ULL & (zeroBytes(x) >> 8);
        while (marks) {
            noteAt(i + __builtin_ctzll(marks) / 8);
            marks &= marks - 1;
        }
    }
    for (; i < n; i += words ? 2 : 1) {
        // A lone last low byte gets 0xFF00 as its high byte, so it is never below 32.
        const uint16_t u = words ? uint16_t(bytes[i] | (i + 1 < n ? bytes[i + 1] << 8 : 0xFF00)) : bytes[i];
        if (u < 32 && u != 9 && u != 10 && u != 13)
            noteAt(i);
    }
}

} // namespace

TAnomalyReport ScanForAnomalies(const uchar* data, int64_t size, int64_t encodingsize, TDelicacy delicacy,
    const std::function<bool(int percent)>& progress, const TBlockReader& read)
{
    TAnomalyReport r;
    if (!data || size <= 0)
        return r;
    const int step = delicacy == as_words ? 2 : 1;
    auto note = [&](int64_t p) {
        const uint16_t u = kv::unitAt(data, size, p, delicacy);
        // Only the first zero is recorded; later zeros are ignored, and zeros never count toward
        // total.
        if (u == 0) {
            if (r.has_zeroes)
                return;
            r.has_zeroes = true;
            r.firstZero = p;
            r.zeroPercent = int(p * 100 / size);
            // Up to 99 units before the zero, never reaching back into the first encodingsize
            // bytes. Byte files decode with code page 1252 and fall back to Latin-1.
            const int64_t from = std::max<int64_t>(encodingsize, p - 99 * step);
            if (delicacy == as_bytes) {
                QString decoded;
                const auto* chars = reinterpret_cast<const char*>(data + from);
                if (!kv::decodeCodePage(1252, chars, size_t(p - from), decoded))
                    decoded = QString::fromLatin1(chars, qsizetype(p - from));
                r.textBeforeZero = decoded;
            } else {
                QString before;
                for (int64_t q = from; q < p; q += 2)
                    before += QChar(kv::unitAt(data, size, q, delicacy));
                r.textBeforeZero = before;
            }
        } else {
            ++r.total;
            ++r.counts[u];
        }
    };

    constexpr int64_t kBlock = 1 << 22; // 4 MB between progress reports
    // The buffer exists only when a reader is given; a read that returns false falls back to the
    // mapped bytes.
    std::vector<uchar> buffer(read ? size_t(kBlock) : 0);
    // Whole units from the end of the mark; a last odd byte of a word file
    // reads with the filler and is never a control code.
    int64_t pos = encodingsize;
    // pos and kBlock are both even in word mode, so every block starts on a unit.
    if (delicacy == as_words && (pos & 1))
        ++pos;
    while (pos < size) {
        // Progress is reported before each block; a false answer stops the scan and sets stopped.
        if (progress && !progress(int(pos * 100 / size))) {
            r.stopped = true;
            break;
        }
        const int64_t length = std::min(size - pos, kBlock);
        const uchar* bytes = data + pos;
        if (read && read(pos, buffer.data(), length))
            bytes = buffer.data();
        const int64_t base = pos;
        markNotedUnits(bytes, length, delicacy == as_words, [&](int64_t i) { note(base + i); });
        pos += length;
    }
    return r;
}

QString AnomalyMessage(const TAnomalyReport& report)
{
    QStringList parts;
    // Only codes 0..31 with a nonzero count are listed, joined by commas after the total.
    for (int code = 0; code < 32; ++code)
        if (report.counts[size_t(code)] > 0)
            parts << Format(
                _KVCharacter + QStringLiteral(" (%d): %d"), { code, report.counts[size_t(code)] });
    return Format(_KVNAnomalousCharacters, { double(report.total) }) + QStringLiteral(" :")
        + parts.join(u',');
}
