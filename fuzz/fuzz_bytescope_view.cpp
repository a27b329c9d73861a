// What Bytescope7 does with the bytes of any file it opens: the encoding from
// the mark, the rows of units, the decoded lines, the search and the scan.
#include "bytescope_file.h"
#include "bytescope_search.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    const int64_t n = int64_t(size);
    const kv::ByteFileEncoding e = kv::detectByteFileEncoding(bytes, n);
    for (TDelicacy d : { as_bytes, as_words }) {
        const TAnomalyReport r = ScanForAnomalies(bytes, n, e.bomSize, d);
        if (r.has_zeroes && (r.firstZero < 0 || r.firstZero >= n))
            __builtin_trap();
        for (int64_t p = 0; p < n + 4; ++p)
            (void)kv::unitAt(bytes, n, p, d);
    }
    // Lines from the start and from a line start found in the middle.
    const auto lines = kv::decodeLines(bytes, n, 0, 50, e, 64);
    for (const auto& line : lines)
        if (line.start < 0 || line.end > n || line.end < line.start || line.next > n)
            __builtin_trap();
    if (n > 0)
        (void)kv::decodeLines(bytes, n, kv::lineStartAt(bytes, n, n / 2, e, 32), 5, e, 64);
    // The first few bytes as a search text against the rest.
    if (n > 4) {
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), 3);
        for (TDelicacy d : { as_bytes, as_words }) {
            const int64_t at = kv::searchFileFrom(bytes, n, 1, text, d);
            if (at >= n)
                __builtin_trap();
        }
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "text.txt", QByteArray("line\tone\r\nline\ftwo\r\n\0hole"));
    writeSeed(dir, "utf16.txt",
        QByteArray("\xFF\xFE"
                   "a\0\r\0\n\0b\0\x0C\0",
            12));
    writeSeed(dir, "utf16be.txt", QByteArray("\xFE\xFF\0a\0\n\0b", 8));
    writeSeed(dir, "utf8.txt",
        QByteArray("\xEF\xBB\xBF"
                   "caf\xC3\xA9\n"));
}
