#pragma once
// Unit: font_basicsU (character sets and their groups)
// Character sets of languages and the fifteen groups the suite offers fonts by.
//
// A language (a Windows language id, LCID) maps to a character set, the number a
// font declares for the script it was made for (204 Cyrillic, 238 Eastern
// European, 0 Western, ...). Character sets fall into fifteen groups; the
// language window offers the fonts of the language's group. Korean maps to its
// Hangeul set and Chinese to the simplified or traditional set by its
// sub-language, so each of them finds fonts that write it.
#include <QString>

#include <array>
#include <cstdint>

namespace kv {

// The number of character-set groups.
inline constexpr int kCharsetGroupCount = 15;

// One group: its name for people and the character set that stands for it.
struct CharsetGroupInfo {
    const char* name;
    uint8_t charset;
};

// The groups in order: 0 Vietnamese, 1 Korean Johab, 2 Korean Hangeul, 3 Chinese
// Big 5, 4 Chinese GB 2312, 5 Japanese, 6 Arabic, 7 Greek, 8 Cyrillic, 9 Eastern
// European, 10 Baltic, 11 Turkish, 12 Hebrew, 13 Thai, 14 Western European.
const std::array<CharsetGroupInfo, kCharsetGroupCount>& charsetGroups();

} // namespace kv

// The character set of a language id: 3098 (Serbian, Cyrillic) gives 204;
// otherwise by the primary language in the low 9 bits: Arabic and Farsi 178;
// Bulgarian, Russian, Ukrainian, Belarusian 204; Chinese 134 for the simplified
// sub-languages (PRC, Singapore, the neutral and simplified ids) and 136 for the
// others; Czech, Hungarian, Polish, Romanian, Croatian, Slovak, Slovenian 238;
// Greek 161; Hebrew 177; Japanese 128; Korean 129; Thai 222; Turkish 162;
// Estonian, Latvian, Lithuanian 186; Vietnamese 163; 511 gives 254; any other 0.
uint8_t CharsetForLanguage(int32_t languageId);

// The group (0..14) of a character set; sets outside the table give 14, Western.
int CharsetGroup(uint8_t charset);
