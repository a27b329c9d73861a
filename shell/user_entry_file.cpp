/*
 * Reads small user entry files. readRest takes every remaining byte, and LoadedFromStream picks
 * UTF-16 by its mark or decodes the bytes as ANSI text. splitEntries then walks the text with one
 * separator test and one comment-end test for each of the two flavours, handing each trimmed,
 * non-empty entry to AddIfFormatOK. Any exception inside LoadedFromStream comes out as a
 * runtime_error carrying kReadError.
 */
#include "user_entry_file.h"

#include "ansi_text.h"
#include "kvhub7.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace {

const char* const kReadError = "TSimpleUserTextFileReader.LoadedFromStream";

bool isAnsiSeparator(QChar c)
{
    switch (c.unicode()) {
    case 0:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case u',':
        return true;
    default:
        return false;
    }
}

bool endsAnsiComment(QChar c)
{
    // A comma separates entries but does not end a comment; the other separators do.
    return c != u',' && isAnsiSeparator(c);
}

bool isWideSeparator(QChar c)
{
    switch (c.unicode()) {
    case 0:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case u'(':
    case u')':
    case u',':
        return true;
    default:
        return false;
    }
}

bool endsWideComment(QChar c)
{
    // Same rule for UTF-16, so "(" and ")" also end a comment there.
    return c != u',' && isWideSeparator(c);
}

template <typename IsSeparator, typename EndsComment>
void splitEntries(
    TSimpleUserTextFileReader& reader, QStringView text, IsSeparator isSeparator, EndsComment endsComment)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !isSeparator(text[i]))
            ++i;
        const QStringView entry = kv::trimmedControls(text.sliced(start, i - start));
        // The entry may have stopped at a comma, so the scan restarts from its beginning and runs
        // to the first character that ends a comment.
        if (entry.startsWith(u';')) {
            i = start;
            while (i < n && !endsComment(text[i]))
                ++i;
        } else if (!entry.isEmpty()) {
            reader.AddIfFormatOK(entry.toString());
        }
        // Consumes one separator, or CR LF as a pair, so each scan starts on the next piece.
        if (i < n)
            i += (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
    }
}

QByteArray readRest(QIODevice& stream)
{
    if (!stream.isReadable())
        throw std::runtime_error(kReadError);
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const qint64 got = stream.read(chunk, sizeof chunk);
        // A negative count means a failed read and throws; a count of zero ends the input.
        if (got < 0)
            throw std::runtime_error(kReadError);
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    return bytes;
}

QString utf16Text(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    // For example, seven bytes read from offset 2 give (7-2)/2 = 2 units.
    const qsizetype units = (bytes.size() - from) / 2; // an odd last byte is dropped
    QString out(units, Qt::Uninitialized);
    QChar* d = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + from);
    for (qsizetype i = 0; i < units; ++i, p += 2)
        d[i] = QChar(bigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]));
    return out;
}

} // namespace

namespace kv {

QStringView trimmedControls(QStringView text)
{
    qsizetype b = 0, e = text.size();
    // Every code up to 0x20 is trimmed, so 0xA0 stays.
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.sliced(b, e - b);
}

QString userAnsiText(const QByteArray& bytes)
{
    return decodeTextFile(bytes, hubAnsiCodePage(), nullptr);
}

} // namespace kv

bool TSimpleUserTextFileReader::LoadedFromFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || !info.isFile())
        return false;
    QFile file(fileName);
    // The file was found as a file but could not be opened, which is reported like a read error.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(kReadError);
    return LoadedFromStream(file);
}

bool TSimpleUserTextFileReader::LoadedFromStream(QIODevice& stream)
{
    try {
        const QByteArray bytes = readRest(stream);
        // The length is checked after reading, so a one-byte stream is consumed and then answers
        // false.
        if (bytes.size() < 2)
            return false;
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE)
            ParseWideText(utf16Text(bytes, 2, false));
        else if (b0 == 0xFE && b1 == 0xFF)
            ParseWideText(utf16Text(bytes, 2, true));
        else
            ParseAnsiText(kv::userAnsiText(bytes));
        return true;
    } catch (...) {
        throw std::runtime_error(kReadError);
    }
}

void TSimpleUserTextFileReader::ParseAnsiText(QStringView text)
{
    splitEntries(*this, text, isAnsiSeparator, endsAnsiComment);
}

void TSimpleUserTextFileReader::ParseWideText(QStringView text)
{
    splitEntries(*this, text, isWideSeparator, endsWideComment);
}
