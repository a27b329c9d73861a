// Recaster7's block-by-block conversion against its whole-text conversion:
// the same bytes converted both ways (the first two input bytes pick the
// character kinds, the code page and the block size) must give the same
// result, the same reason, the same notes and the same output bytes.
#include "recaster_engine.h"
#include "kv_fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {

struct Run {
    int result = -1;
    QString reason;
    QStringList notes;
    QByteArray bytes;
};

Run convert(const QString& file, const QString& target, uint8_t kinds, int page, qsizetype block)
{
    static const TFileConvertType pick[] = { RG_from_Unix, RG_from_Codepage, RG_into_Unicode,
        RG_curlies_and_dashes, RG_Replace_chars, RG_Force_Capitals, RG_Force_LowerCase, RG_adding_TXT };
    QDir(target).removeRecursively();
    TRecaster rc(1033);
    for (int i = 0; i < 8; ++i)
        if ((kinds >> i) & 1)
            rc.conversion_actions << pick[i];
    rc.fWinCodepageConvert = page;
    rc.CharsToReplace = QString::fromUtf16(u"e\u00E9\r");
    rc.ReplacementChar = (kinds & 0x80) ? QChar(0xFFFF) : QChar(u'\u0301');
    rc.StreamBlockBytes = block;
    rc.StartRun();
    rc.StartFile();
    Run r;
    r.result = rc.ConvertedAFile(file, QFileInfo(file).absolutePath(), target, 250, 1033, true, true);
    r.reason = rc.LastReason;
    r.notes = rc.notes;
    for (const QString& name : std::as_const(rc.resultsfilenames)) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            r.bytes += f.readAll();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const int pages[] = { 1252, 932, 65001, 1200 };
    const uint8_t kinds = data[0];
    const int page = pages[data[1] >> 6];
    const qsizetype block = 1 + (data[1] & 0x3F);
    const QString file = kv::fuzz::writeInput(data + 2, size - 2, ".text");
    const QString folder = QFileInfo(file).absolutePath();
    const Run whole = convert(file, folder + QStringLiteral("/whole"), kinds, page, 0);
    const Run blocks = convert(file, folder + QStringLiteral("/blocks"), kinds, page, block);
    if (whole.result != blocks.result || whole.reason != blocks.reason || whole.notes != blocks.notes
        || whole.bytes != blocks.bytes)
        std::abort();
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "cp1252.txt", QByteArray("\x03\x03  caf\xE9 \x93q\x94\r\nx\ry\n\n "));
    writeSeed(dir, "utf8.txt",
        QByteArray("\x6C\x42"
                   "e\xCC\x81 \xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r"));
    writeSeed(dir, "sjis.txt", QByteArray("\x03\x45\x82\xA0\r\n\x82\xA2\n\x88"));
    // Every kind, code page 1200, blocks of 64: a file with a NUL byte that the chosen
    // page reads as UTF-16 (once judged "no text" whole but converted in blocks).
    writeSeed(dir, "utf16-page-nul-byte.txt", QByteArray::fromBase64("//9sQmW+kSAKAgoNAA=="));
    // Curly quotes over a Shift-JIS word list every byte of which 1252 defines, and into
    // Unicode over UTF-16 without a mark, code page 1252, blocks of 6.
    writeSeed(dir, "sjis-list.txt",
        QByteArray::fromHex("080582f00d0a969c945c834783668342835e0d0a8365834c835883670d0a93fa967b8cea82cc9250"
                            "8cea0d0a938c8b9e93730d0a8cbe97740d0a"));
    writeSeed(dir, "utf16-unmarked.txt", QByteArray::fromHex("0405610020001c2062001d200d000a00"));
    // Page 1200 in blocks of five, an odd number of bytes: the lone last byte was
    // named whole but said to end inside a character in blocks.
    writeSeed(dir, "utf16-page-odd-length.txt", QByteArray::fromBase64("+8QAk1FuIQr9"));
    // The code page and small letters on a UTF-16 text (its mark) holding NULs: no note
    // that the page was not applied, whole or in blocks, since the file is no text.
    writeSeed(dir, "utf16be-mark-nul-page.txt", QByteArray::fromBase64("QkT+/wAlAAAAAAAAAAI="));
    writeSeed(dir, "utf16.txt",
        QByteArray("\x05\x07\xFF\xFE"
                   "a\0\r\0\n\0\x3D\xD8\x00\xDE",
            14));
}
