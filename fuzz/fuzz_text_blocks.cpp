// Texts read block by block (the splitter's way) must give exactly the characters and the
// encoding of the whole-file read, whatever the block size and the bytes.
#include "ansi_text.h"
#include "codepages.h"
#include "kv_fuzz_support.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the block size and the page; the rest is the file.
    static const int pages[] = { 1252, 1251, 874, 932, 936, 949, 950, 850 };
    const int page = pages[data[0] % (sizeof pages / sizeof pages[0])];
    const qint64 block = 16 + (data[0] >> 3);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    static const QString path
        = QDir::tempPath() + QStringLiteral("/kv-fuzz-text-blocks-%1.txt").arg(qint64(::getpid()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    kv::TextEncodingInfo whole;
    const QString expected = kv::decodeTextFile(bytes, page, &whole);

    kv::TextFileBlockReader reader(block);
    if (!reader.open(path, page))
        __builtin_trap();
    QString got;
    while (reader.readBlock(got)) { }
    const kv::TextEncodingInfo& blocks = reader.encoding();
    if (reader.failed() || got != expected || blocks.encoding != whole.encoding
        || blocks.codePage != whole.codePage || blocks.bomBytes != whole.bomBytes)
        __builtin_trap();

    // The decoder alone, fed in blocks of three bytes.
    kv::CodePageDecoder d(page);
    if (d.isValid()) {
        QString pieces;
        for (size_t at = 0; at < size_t(bytes.size()); at += 3)
            d.decode(bytes.constData() + at, std::min<size_t>(3, size_t(bytes.size()) - at),
                at + 3 >= size_t(bytes.size()), pieces);
        QString one;
        kv::decodeCodePage(page, bytes, one);
        if (bytes.isEmpty())
            d.decode(nullptr, 0, true, pieces);
        if (pieces != one)
            __builtin_trap();
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "utf8.txt",
        QByteArray("\x10"
                   "caf\xC3\xA9 na\xC3\xAFve\r\nline \xF0\x9F\x98\x80 two\n"));
    writeSeed(dir, "utf8bom.txt", QByteArray("\x20\xEF\xBB\xBF\xE2\x82\xAC\xC3"));
    writeSeed(dir, "cp1252.txt",
        QByteArray("\x00"
                   "caf\xE9 \x93quoted\x94\r\n",
            17));
    writeSeed(dir, "utf16le.txt",
        QByteArray("\x08\xFF\xFE"
                   "a\0b\0\r\0\n\0z",
            12));
    writeSeed(dir, "sjis.txt", QByteArray("\x03\x82\xA0\x82\xA2\r\n\x82"));
}
