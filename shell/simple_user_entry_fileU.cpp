/*
 * Reads a user text file of entries and hands each entry to the reader's AddIfFormatOK.
 * LoadedFromFile opens the file, and LoadedFromStream reads all its bytes. A UTF-16 byte-order
 * mark picks the wide parser; any other file is decoded by userAnsiText and split with the
 * narrower separator set. splitEntries cuts the text at separators, trims each piece, skips
 * comments that start with ";" up to the end of their line, and passes the non-empty pieces on.
 * Every read failure surfaces as a std::runtime_error carrying kReadError.
 */
#include "simple_user_entry_fileU.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace {

const char* const kReadError = "TSimpleUserTextFileReader.LoadedFromStream";

// Code page 1252 from 0x80 to 0x9F; the five unassigned bytes keep their value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

QString fromCp1252(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // One unit per byte. Bytes outside 0x80 to 0x9F keep their own value, and bytes in that
        // range are looked up in kCp1252High.
        d[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

bool isAnsiSeparator(QChar c)
{
    // The comma separates entries as well as line ends, so "&gt; 62,&lt; 60" on one line gives two
    // entries.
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
    // A comment runs on past commas and ends only at a line end or a NUL.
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
    // Wide files also split at parentheses, so "(&gt; 62)" gives the entry "&gt; 62".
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
        // The comment test is made on the trimmed piece, so a ";" after leading blanks still
        // starts a comment.
        if (entry.startsWith(u';')) {
            // The scan restarts from the start of the piece because the piece stopped at the first
            // comma. That way a comment containing commas is skipped whole.
            i = start;
            while (i < n && !endsComment(text[i]))
                ++i;
        } else if (!entry.isEmpty()) {
            reader.AddIfFormatOK(entry.toString());
        }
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
        // Reading goes in 64 KiB chunks until read returns 0. A negative result is a read error.
        const qint64 got = stream.read(chunk, sizeof chunk);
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
    // Everything up to U+0020, control characters included, is trimmed. The result is a view into
    // the same text.
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.sliced(b, e - b);
}

QString userAnsiText(const QByteArray& bytes)
{
    // The decoders are tried in order: UTF-8 with its mark, then pure ASCII as Latin-1, then valid
    // UTF-8, and finally code page 1252. A lone byte 0xE9 is not valid UTF-8, so it falls through
    // to code page 1252 and gives "é".
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromCp1252(bytes);
}

} // namespace kv

bool TSimpleUserTextFileReader::LoadedFromFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A missing file, an empty name or a folder answers false without throwing. Only an existing
    // file that cannot be opened throws.
    if (fileName.isEmpty() || !info.exists() || !info.isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(kReadError);
    return LoadedFromStream(file);
}

bool TSimpleUserTextFileReader::LoadedFromStream(QIODevice& stream)
{
    try {
        const QByteArray bytes = readRest(stream);
        // Fewer than two bytes counts as not loaded, so a one-byte file answers false.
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
        // Answers true once the text has been parsed, even if no entry was accepted.
        return true;
    } catch (...) {
        // Any exception, including one from a subclass's AddIfFormatOK, is rethrown as this same
        // read error.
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
