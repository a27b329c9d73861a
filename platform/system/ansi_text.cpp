/*
 * Shared text-file reading. It validates UTF-8 and chooses an encoding in a fixed order:
 * byte-order mark, then valid UTF-8 holding a non-ASCII byte, then the caller's code page. It also
 * provides surrogate-aware cutting, CR LF joining and line splitting, and a loader that decodes
 * only a leading part of a large file when few lines are wanted. TextFileBlockReader::open chooses
 * the encoding while holding only one block in memory, then readBlock decodes block by block until
 * the last block or a failure closes the file.
 */
#include "ansi_text.h"

#include <string>

#include <QFile>

#include "codepages.h"
#include "kv_file_names.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace kv {

namespace {

bool isTrail(uint8_t b)
{
    // A trail byte has the form 10xxxxxx.
    return (b & 0xC0) == 0x80;
}

} // namespace

// *hasNonAscii is set to false first and updated only on success, so after a false return it
// always reads false.
bool isValidUtf8(const char* data, size_t n, bool* hasNonAscii)
{
    if (hasNonAscii)
        *hasNonAscii = false;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* const end = p + n;
    bool nonAscii = false;
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // The word is copied with memcpy so an unaligned p is never dereferenced; as soon as a
            // word holds a byte above 0x7F, the scan goes on byte by byte.
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        nonAscii = true;
        const size_t left = static_cast<size_t>(end - p);
        // C0 and C1 are excluded because they could only encode code points below U+0080.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isTrail(p[1]))
                return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isTrail(p[1]) || !isTrail(p[2]))
                return false;
            // After E0 the second byte must be at least A0, otherwise the code point is below
            // U+0800; after ED it must be at most 9F, which excludes the surrogates
            // U+D800..U+DFFF.
            if (lead == 0xE0 && p[1] < 0xA0) // overlong
                return false;
            if (lead == 0xED && p[1] > 0x9F) // surrogate
                return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isTrail(p[1]) || !isTrail(p[2]) || !isTrail(p[3]))
                return false;
            // After F0 the second byte must be at least 90, keeping code points at or above
            // U+10000; after F4 it must be at most 8F, capping them at U+10FFFF.
            if (lead == 0xF0 && p[1] < 0x90) // overlong
                return false;
            if (lead == 0xF4 && p[1] > 0x8F) // above U+10FFFF
                return false;
            p += 4;
        } else {
            return false; // stray trail byte, C0/C1 overlong lead, F5-FF
        }
    }
    if (hasNonAscii)
        *hasNonAscii = nonAscii;
    return true;
}

// The marks are tested in the order EF BB BF, FF FE, FE FF, and bomBytes records how many bytes
// were skipped. Pure ASCII is valid UTF-8 without a non-ASCII byte, so it takes the code-page
// branch and is reported as CodePage.
QString decodeTextFile(const QByteArray& bytes, int ansiCodePage, TextEncodingInfo* info)
{
    TextEncodingInfo found;
    QString text;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());

    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        found = { TextEncoding::Utf8Bom, CP_UTF8, 3 };
        decodeCodePage(CP_UTF8, bytes.constData() + 3, n - 3, text);
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        found = { TextEncoding::Utf16LeBom, CP_UTF16LE, 2 };
        decodeCodePage(CP_UTF16LE, bytes.constData() + 2, n - 2, text);
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        found = { TextEncoding::Utf16BeBom, CP_UTF16BE, 2 };
        decodeCodePage(CP_UTF16BE, bytes.constData() + 2, n - 2, text);
    } else {
        bool nonAscii = false;
        if (isValidUtf8(bytes.constData(), n, &nonAscii) && nonAscii) {
            found = { TextEncoding::Utf8, CP_UTF8, 0 };
            text = QString::fromUtf8(bytes); // known to be valid, so nothing is replaced
        } else {
            int page = ansiCodePage;
            // When decoding in the given page fails, 1252 is used instead. CP_ACP and CP_OEMCP are
            // resolved only after a successful decode, so the info names a real page.
            if (!decodeCodePage(page, bytes, text)) {
                page = 1252;
                decodeCodePage(page, bytes, text);
            } else if (page == CP_ACP || page == CP_OEMCP) {
                page = page == CP_ACP ? systemAnsiCodePage() : systemOemCodePage();
            }
            found = { TextEncoding::CodePage, page, 0 };
        }
    }
    if (info)
        *info = found;
    return text;
}

QByteArray encodeUtf16LeWithBom(QStringView text)
{
    QByteArray out;
    // Two mark bytes plus two bytes per unit: 3 units give 8 bytes. Surrogate pairs stay as two
    // units.
    out.resize(2 + text.size() * 2);
    uchar* dst = reinterpret_cast<uchar*>(out.data());
    dst[0] = 0xFF;
    dst[1] = 0xFE;
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(src[i], dst + 2 + 2 * i);
    return out;
}

// A negative n, or n at least the size, returns the whole string. If the cut would fall between a
// high and a low surrogate, one unit fewer is kept. Example: for units a, high, low with n = 2,
// only "a" is kept.
QString leftWhole(const QString& s, qsizetype n)
{
    if (n < 0 || s.size() <= n)
        return s;
    if (n > 0 && s[n - 1].isHighSurrogate() && s[n].isLowSurrogate())
        --n;
    return s.left(n);
}

QString rightWhole(const QString& s, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (s.size() <= n)
        return s;
    // start is at least 1 here because the size exceeds n, so start - 1 is in range. Example: size
    // 3 with n = 1 and a pair at units 1..2 returns an empty string.
    const qsizetype start = s.size() - n;
    if (s[start].isLowSurrogate() && s[start - 1].isHighSurrogate())
        --n;
    return s.right(n);
}

QString utf16UnitsAsString(const char16_t* units, qsizetype n)
{
    // A null pointer or a count of zero or less gives an empty string.
    if (!units || n <= 0)
        return QString();
    return QString(reinterpret_cast<const QChar*>(units), n);
}

QString utf16UnitsAsString(const char16_t* units)
{
    // The length is found by scanning to the first zero unit.
    return units ? utf16UnitsAsString(units, qsizetype(std::char_traits<char16_t>::length(units)))
                 : QString();
}

// Every line, the last one included, gets CR LF; an empty list gives an empty string.
QString joinCrlf(const QStringList& lines)
{
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 2;
    QString out;
    out.reserve(total);
    for (const QString& line : lines) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

// A lone CR, a lone LF or CR LF each end a line. A text that ends with a line end gives no
// trailing empty line, because the loop stops once start reaches n. Example: "a\r\n\r\nb" gives
// "a", "" and "b". A negative maxLines sets no limit.
QStringList splitLines(QStringView text, qsizetype maxLines)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n && (maxLines < 0 || lines.size() < maxLines)) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines.append(text.mid(start, end - start).toString());
        // Only a CR directly followed by LF is taken as one line end; start = end + 1 skips the
        // final end character.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

bool loadTextFileLines(const QString& path, int ansiCodePage, QStringList& lines, qsizetype maxLines)
{
    // lines is cleared before anything else.
    lines.clear();
    QFile file;
    if (!kv::openRegularFile(file, path))
        return false;
    // The prefix path is taken only for files larger than 1 MiB when a line limit is given.
    constexpr qint64 kPrefix = 1 << 20;
    if (maxLines >= 0 && file.size() > kPrefix) {
        // Decode only the beginning, cut after its last line end so that no
        // character is split; fall back to the whole file when that is too short.
        QByteArray head = file.read(kPrefix);
        // The search for a line end follows the mark: in UTF-16LE an LF is 0A 00 starting at an
        // even index, in UTF-16BE it is 00 0A with the 0A at an odd index, and otherwise it is any
        // 0A byte. The indexes count from the file start, mark included, and the cut falls just
        // after that LF.
        const bool utf16le = head.startsWith("\xFF\xFE");
        const bool utf16be = head.startsWith("\xFE\xFF");
        qsizetype cut = -1;
        for (qsizetype i = head.size() - 1; i >= 0 && cut < 0; --i) {
            if (utf16le && i % 2 == 0 && i + 1 < head.size() && head[i] == '\n' && head[i + 1] == 0)
                cut = i + 2;
            else if (utf16be && i % 2 == 1 && head[i] == '\n' && head[i - 1] == 0)
                cut = i + 1;
            else if (!utf16le && !utf16be && head[i] == '\n')
                cut = i + 1;
        }
        // When the prefix yields the wanted number of lines the function is done. When the prefix
        // holds no line end, or too few lines, the whole file is read from the start.
        if (cut > 0) {
            lines = splitLines(decodeTextFile(head.left(cut), ansiCodePage), maxLines);
            if (lines.size() >= maxLines)
                return true;
        }
        if (!file.seek(0))
            return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    lines = splitLines(decodeTextFile(bytes, ansiCodePage), maxLines);
    return true;
}

// The block size is at least 16 bytes.
TextFileBlockReader::TextFileBlockReader(qint64 blockBytes)
    : block_(std::max<qint64>(blockBytes, 16))
{
}

// The file is unbuffered, so a single read may return fewer bytes than asked; the loop keeps
// reading until n bytes arrive or a read returns 0 at the end. A failure sets error_ and returns
// -1.
qint64 TextFileBlockReader::read(char* to, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const qint64 r = file_.read(to + got, n - got);
        if (r < 0) {
            error_ = file_.errorString();
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

// Every call resets the reader, so one object can be reopened. Any failure records its reason in
// error_ and in *error and closes the file.
bool TextFileBlockReader::open(const QString& path, int ansiCodePage, QString* error)
{
    auto fail = [&](const QString& why) {
        error_ = why;
        if (error)
            *error = why;
        file_.close();
        return false;
    };
    file_.close();
    error_.clear();
    done_ = false;
    position_ = 0;
    QString why;
    // A pipe or device never makes the reader wait; a name that is not UTF-8 opens by its bytes.
    const int fd = kv::openRegularFileDescriptor(path, &why);
    if (fd < 0)
        return fail(why);
    if (!file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file_.errorString());
    }
    size_ = file_.size();

    char head[3] = {};
    // Fewer than 3 bytes can still carry a two-byte mark, because those tests need only headBytes
    // >= 2.
    const qint64 headBytes = read(head, 3);
    if (headBytes < 0)
        return fail(error_);
    const auto b = [&](int i) { return uint8_t(head[i]); };
    if (headBytes >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        info_ = { TextEncoding::Utf8Bom, CP_UTF8, 3 };
    } else if (headBytes >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
        info_ = { TextEncoding::Utf16LeBom, CP_UTF16LE, 2 };
    } else if (headBytes >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
        info_ = { TextEncoding::Utf16BeBom, CP_UTF16BE, 2 };
    } else {
        // Valid UTF-8 holding a byte above 0x7F, tested block by block: each block is cut
        // before a sequence its end leaves open, and that sequence goes on with the next.
        if (!file_.seek(0))
            return fail(file_.errorString());
        bool valid = true;
        bool nonAscii = false;
        // The 4 spare bytes hold the carried tail of the previous block, which is at most 3 bytes
        // because lead steps back over at most three trail bytes.
        buffer_.resize(block_ + 4);
        qsizetype carry = 0;
        for (;;) {
            const qint64 n = read(buffer_.data() + carry, block_);
            if (n < 0)
                return fail(error_);
            const qsizetype len = carry + qsizetype(n);
            const auto* p = reinterpret_cast<const uint8_t*>(buffer_.constData());
            qsizetype cut = len;
            if (n > 0) {
                // Finds the lead of the last sequence and its length from the lead byte: F0 and up
                // needs 4 bytes, E0 and up 3, C0 and up 2. Example: a block ending in E2 82 gives
                // lead = len - 2 and need = 3. The cut falls before E2, and those 2 bytes are
                // carried into the next block.
                qsizetype lead = len - 1;
                while (lead > 0 && len - lead < 4 && isTrail(p[lead]))
                    --lead;
                const int need = p[lead] >= 0xF0 ? 4 : p[lead] >= 0xE0 ? 3 : p[lead] >= 0xC0 ? 2 : 1;
                if (lead + need > len)
                    cut = lead;
            }
            bool blockNonAscii = false;
            if (!isValidUtf8(buffer_.constData(), size_t(cut), &blockNonAscii)) {
                valid = false;
                break;
            }
            nonAscii = nonAscii || blockNonAscii;
            // At end of file n is 0 and cut equals len, so a carried sequence left unfinished is
            // validated as it stands and fails.
            if (n == 0)
                break;
            carry = len - cut;
            std::memmove(buffer_.data(), buffer_.constData() + cut, size_t(carry));
        }
        // A page with no known converter is replaced by 1252 here, before any decoder is built.
        int page = ansiCodePage;
        if (page == CP_ACP || page == CP_OEMCP)
            page = page == CP_ACP ? systemAnsiCodePage() : systemOemCodePage();
        if (valid && nonAscii)
            info_ = { TextEncoding::Utf8, CP_UTF8, 0 };
        else
            info_ = { TextEncoding::CodePage, isKnownCodePage(page) ? page : 1252, 0 };
    }
    // If no decoder exists for the chosen page, code-page text falls back to 1252. A marked or
    // UTF-8 text without a decoder fails instead of falling back.
    decoder_ = std::make_unique<CodePageDecoder>(info_.codePage);
    if (!decoder_->isValid()) {
        if (info_.encoding == TextEncoding::CodePage)
            decoder_ = std::make_unique<CodePageDecoder>(1252);
        if (!decoder_->isValid())
            return fail(QStringLiteral("no converter for code page %1").arg(info_.codePage));
        info_.codePage = 1252;
    }
    // Seeking past the mark keeps it away from the decoder; position_ counts bytes from the file's
    // start.
    if (!file_.seek(info_.bomBytes))
        return fail(file_.errorString());
    position_ = info_.bomBytes;
    return true;
}

// Returns false after the end, on a closed file, or on a read or decode failure. A block shorter
// than block_ is the last one: the decoder is told so that it can finish any bytes it still holds,
// and the file is closed.
bool TextFileBlockReader::readBlock(QString& out)
{
    if (done_ || !file_.isOpen())
        return false;
    buffer_.resize(block_);
    const qint64 n = read(buffer_.data(), block_);
    if (n < 0) {
        done_ = true;
        return false;
    }
    position_ += n;
    const bool last = n < block_;
    if (!decoder_->decode(buffer_.constData(), size_t(n), last, out)) {
        done_ = true;
        file_.close();
        error_ = QStringLiteral("the text cannot be decoded in code page %1").arg(info_.codePage);
        return false;
    }
    if (last) {
        done_ = true;
        file_.close();
    }
    // When the file ends exactly on a block edge, the final read returns 0 bytes; that call still
    // returns true if the decoder produced text.
    return n > 0 || !out.isEmpty();
}

} // namespace kv
