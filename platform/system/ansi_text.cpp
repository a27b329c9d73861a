#include "ansi_text.h"

#include "codepages.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace kv {

namespace {

bool isTrail(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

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
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isTrail(p[1]))
                return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isTrail(p[1]) || !isTrail(p[2]))
                return false;
            if (lead == 0xE0 && p[1] < 0xA0) // overlong
                return false;
            if (lead == 0xED && p[1] > 0x9F) // surrogate
                return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isTrail(p[1]) || !isTrail(p[2]) || !isTrail(p[3]))
                return false;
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
    out.resize(2 + text.size() * 2);
    uchar* dst = reinterpret_cast<uchar*>(out.data());
    dst[0] = 0xFF;
    dst[1] = 0xFE;
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(src[i], dst + 2 + 2 * i);
    return out;
}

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

} // namespace kv
