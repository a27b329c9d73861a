// Glyphscan7's counting engine on outside bytes: decoding (signature, strict UTF-8,
// UTF-16 of either order, code page), header cut, case merging and both counts.
// Characters are counted in small blocks and checked against counting the whole
// decoded text.
#include "glyphscan_lists.h"
#include "glyphscan_work.h"
#include "kv_fuzz_support.h"
#include "text_case.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the options; the rest is the text.
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    static TGlyphscanWork work;
    work.li.lcid = (options & 1) ? 1049 : 1033;
    work.analysis = (options & 2) ? chargrams : characters;
    work.chargram_length = 2 + (options >> 5);
    work.allow_spaces_in_chargrams = options & 4;
    work.merge_case = options & 8;
    work.header_to_cut = (options & 16) ? QStringLiteral("<") : QString();
    work.block_units = 4 + (options >> 5);
    work.last_text_limit = 1 << 20;
    work.StartRun();
    work.AnalyseBuffer(reinterpret_cast<const char*>(data + 1), int64_t(size - 1));
    if (work.analysis == characters && size - 1 >= 3) {
        static TGlyphscanWork whole;
        whole.li = work.li;
        whole.analysis = characters;
        whole.StartRun();
        QString text = whole.DecodeBuffer(reinterpret_cast<const char*>(data + 1), int64_t(size - 1));
        const qsizetype at = work.header_to_cut.isEmpty() ? -1 : text.indexOf(work.header_to_cut);
        if (at >= 0)
            text.remove(0, at + work.header_to_cut.size());
        if (work.merge_case)
            text = kv::upperKeepLength(text);
        whole.last_text = text;
        whole.CountTextCharacters();
        if (whole.character_data != work.character_data || whole.last_text != work.last_text)
            std::abort();
        // A unit that never occurred has no positions.
        for (int u = 0; u < 65536; ++u)
            for (int p = 1; p <= kWordPositions && work.character_data[size_t(u)] > 0; ++p)
                if (whole.WordPositionCount(p, u) != work.WordPositionCount(p, u))
                    std::abort();
    }
    TCharDataList chars;
    BuildCharacterList(work, chars);
    (void)CharacterListCopyText(chars);
    TCharGramList grams;
    BuildCharGramList(work, grams);
    (void)CharGramListCopyText(grams);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "utf8sig.txt",
        QByteArray("\x00\xEF\xBB\xBF"
                   "caf\xC3\xA9 don't",
            15));
    writeSeed(dir, "utf16le.txt",
        QByteArray("\x02\xFF\xFE"
                   "a\0b\0 \0c\0",
            11));
    writeSeed(dir, "utf16be.txt", QByteArray("\x03\xFE\xFF\0W\0O\0R\0D", 11));
    writeSeed(dir, "cp1251.txt", QByteArray("\x11\xEF\xF0\xE8<\xE2\xE5\xF2"));
}
