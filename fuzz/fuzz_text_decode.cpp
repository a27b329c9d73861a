// Text decoding of outside bytes: the Unicode test, the "ANSI" read rule,
// code-page decoding and line splitting.
#include "ansi_text.h"
#include "codepages.h"
#include "kv_fuzz_support.h"
#include "unicode_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    bool bigEndian = false;
    (void)kv::looksLikeUtf16(bytes, size, &bigEndian);
    (void)kv::IsTextUnicode(data, int(size));
    const QByteArray raw = QByteArray::fromRawData(bytes, qsizetype(size));
    // The first byte picks a code page, so single- and multi-byte pages are both reached.
    static const int pages[] = { 1252, 1250, 1251, 874, 932, 936, 949, 950, 437, 850 };
    const int page = size ? pages[data[0] % (sizeof pages / sizeof pages[0])] : 1252;
    const QString text = kv::decodeTextFile(raw, page);
    (void)kv::splitLines(text);
    QString out;
    (void)kv::decodeCodePage(page, bytes, size, out);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "utf8.txt", QByteArray("caf\xC3\xA9 na\xC3\xAFve\r\nline two\n"));
    writeSeed(dir, "cp1252.txt", QByteArray("caf\xE9 \x93quoted\x94\r\n"));
    writeSeed(dir, "utf16le.txt",
        QByteArray("\xFF\xFE"
                   "a\0b\0\r\0\n\0",
            10));
    writeSeed(dir, "utf16be.txt", QByteArray("\xFE\xFF\0a\0b\0\n", 8));
    writeSeed(dir, "sjis.txt", QByteArray("\x82\xA0\x82\xA2\r\n"));
}
