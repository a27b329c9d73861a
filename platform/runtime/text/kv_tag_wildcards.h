#pragma once
// Tag wildcards: the user's wildcard characters in tags and text markers turned
// into the control codes below 32 that the tag handler and the search engine read.
//
//   user writes   code     matches (in a tag or marker)
//   *             U+001D   any run of characters
//   ?             U+001C   any one character
//   ^             U+001E   one letter
//   #             U+001B   a number: one or more digits
//
// A literal "*", "?", "^" or "#" is written as {CHR(42)}, {CHR(63)}, {CHR(94)} or
// {CHR(35)} and passes through unchanged. Converting twice changes nothing (the
// codes are not wildcard characters), and the result is never longer than the
// input. Use TagWildcardConverted() for a whole tag; the single converters exist
// for callers that allow only some wildcards.
#include <QString>
#include <QStringView>

namespace kv {

constexpr char16_t kTagWildNumber = 0x1B; // "#"
constexpr char16_t kTagWildOneChar = 0x1C; // "?"
constexpr char16_t kTagWildAnyRun = 0x1D; // "*"
constexpr char16_t kTagWildLetter = 0x1E; // "^"

// The five converters: one per wildcard, and all four together.
QString TagWildcardConverted(QStringView tag);
QString TagWildcardAnyRunConverted(QStringView tag);
QString TagWildcardOneCharConverted(QStringView tag);
QString TagWildcardLetterConverted(QStringView tag);
QString TagWildcardNumberConverted(QStringView tag);

// True for the four codes above.
constexpr bool isTagWildcardCode(char16_t c)
{
    return c >= kTagWildNumber && c <= kTagWildLetter;
}

// 0-based index of the first wildcard code in s, or -1.
qsizetype firstTagWildcardPos(QStringView s);
// 0-based index of the last wildcard code in s, or -1.
qsizetype lastTagWildcardPos(QStringView s);

} // namespace kv
