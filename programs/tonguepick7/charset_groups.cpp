/*
 * Maps a Windows language id to a character set, and a character set to one of fifteen groups.
 * charsetGroups builds the group table once. CharsetForLanguage picks the set from the id's low 9
 * bits, and for Chinese it also checks the sub-language bits. CharsetGroup looks a set up in the
 * table and falls back to the Western group.
 */
#include "charset_groups.h"

namespace kv {

const std::array<CharsetGroupInfo, kCharsetGroupCount>& charsetGroups()
{
    // Built on the first call and kept for the run. Each entry's position is its group number, and
    // the fifteen character sets are all different, so CharsetGroup(groups[g].charset) gives back
    // g.
    static const std::array<CharsetGroupInfo, kCharsetGroupCount> groups { {
        { "Vietnamese symbols", 163 },
        { "Korean Johab symbols", 130 },
        { "Korean Hangeul symbols", 129 },
        { "Chinese Big 5 symbols", 136 },
        { "Chinese GB 2312 symbols", 134 },
        { "Japanese Shiftjis symbols", 128 },
        { "Arabic symbols", 178 },
        { "Greek symbols", 161 },
        { "Cyrillic symbols", 204 },
        { "Eastern European symbols", 238 },
        { "Baltic area symbols", 186 },
        { "Turkish symbols", 162 },
        { "Hebrew symbols", 177 },
        { "Thai symbols", 222 },
        { "Western European symbols", 0 },
    } };
    return groups;
}

} // namespace kv

namespace {

// Chinese written with simplified characters: the neutral id (0x0004), PRC
// (0x0804), Singapore (0x1004) and the "simplified" id (0x7804); the
// sub-language is the id above its low 10 bits.
bool isSimplifiedChinese(int32_t languageId)
{
    // The sub-language is bits 10 to 15. For example, 0x0804 gives 2 and 0x7804 gives 0x1E, both
    // true; 0x0C04 gives 3, which is false.
    switch ((uint32_t(languageId) >> 10) & 0x3F) {
    case 0x00:
    case 0x02:
    case 0x04:
    case 0x1E:
        return true;
    default:
        return false;
    }
}

} // namespace

uint8_t CharsetForLanguage(int32_t languageId)
{
    // Checked before the mask because 3098 & 0x1FF is 26, which the switch would map to 238.
    if (languageId == 3098)
        return 204;
    switch (languageId & 0x1FF) {
    case 1:
    case 41:
        return 178;
    case 2:
    case 25:
    case 34:
    case 35:
        return 204;
    case 4:
        return isSimplifiedChinese(languageId) ? 134 : 136;
    case 5:
    case 14:
    case 21:
    case 24:
    case 26:
    case 27:
    case 36:
        return 238;
    case 8:
        return 161;
    case 13:
        return 177;
    case 17:
        return 128;
    case 18:
        return 129;
    case 30:
        return 222;
    case 31:
        return 162;
    case 37:
    case 38:
    case 39:
        return 186;
    case 42:
        return 163;
    case 511:
        return 254;
    default:
        return 0;
    }
}

int CharsetGroup(uint8_t charset)
{
    const auto& groups = kv::charsetGroups();
    // Western (0) is the last group and also the answer for unknown sets.
    for (int g = 0; g < kv::kCharsetGroupCount - 1; ++g)
        if (groups[g].charset == charset)
            return g;
    // For example, 254 (what CharsetForLanguage gives for 511) matches no entry and ends up here
    // in group 14.
    return kv::kCharsetGroupCount - 1;
}
