#pragma once
// Character types of UTF-16 code units: the flag word every text chunk's kind
// array starts from. One 65,536-entry table, built once from the Unicode
// character database (ICU) on first use, answers each unit by a plain index.
//
// How the flags are chosen (the same for every language: the table does not
// depend on a locale):
//   C1_UPPER    general category Lu or Lt (titlecase digraphs count as capitals)
//   C1_LOWER    general category Ll
//   C1_ALPHA    every letter (L*), every letter number (Nl, e.g. Roman numerals)
//               and every combining mark (Mn, Mc, Me). Marks are letters here so
//               that a word written with a decomposed accent (e + U+0301) stays
//               one word; they carry no case flag.
//   C1_DIGIT    decimal digits of every script (Nd: 0-9, Arabic-Indic, Devanagari,
//               fullwidth...). Superscripts, fractions and other numbers (No)
//               are punctuation.
//   C1_XDIGIT   0-9, A-F, a-f and their fullwidth forms only.
//   C1_SPACE    every White_Space character: TAB, LF, VT, FF, CR, U+0085, every
//               space separator (Zs, NBSP included), U+2028, U+2029.
//   C1_BLANK    TAB and the space separators (Zs, NBSP included).
//   C1_CNTRL    the C0 and C1 controls (Cc); TAB, LF, CR... are also SPACE.
//   C1_PUNCT    punctuation (P*: apostrophe, hyphen, quotes...), symbols (S*),
//               other numbers (No) and format characters (Cf: soft hyphen,
//               zero-width joiner and non-joiner, byte-order mark...).
//   C1_DEFINED  every assigned code point, private use included.
// Surrogate halves and private-use units are C1_DEFINED only: a half is no
// letter on its own. Unassigned units and noncharacters are 0.
#include <cstddef>
#include <cstdint>

namespace kv {

inline constexpr uint16_t C1_UPPER = 0x0001;
inline constexpr uint16_t C1_LOWER = 0x0002;
inline constexpr uint16_t C1_DIGIT = 0x0004;
inline constexpr uint16_t C1_SPACE = 0x0008;
inline constexpr uint16_t C1_PUNCT = 0x0010;
inline constexpr uint16_t C1_CNTRL = 0x0020;
inline constexpr uint16_t C1_BLANK = 0x0040;
inline constexpr uint16_t C1_XDIGIT = 0x0080;
inline constexpr uint16_t C1_ALPHA = 0x0100;
inline constexpr uint16_t C1_DEFINED = 0x0200;

// The flags of one code point, straight from the character database (any plane).
uint16_t codePointType(char32_t cp);

// The table of all 65,536 UTF-16 code units. Built on the first call (safe when
// several threads make it at once); the pointer stays valid for the process.
const uint16_t* charTypeTable();

// The flags of one code unit (a surrogate half gives C1_DEFINED).
inline uint16_t charType(char16_t c)
{
    return charTypeTable()[c];
}

// Fills out[0..n) with the flags of text[0..n), one word per code unit. A
// well-formed surrogate pair gives both of its units the flags of the code point
// it encodes (so a supplementary-plane letter is a letter); a lone half keeps
// C1_DEFINED. text and out may not overlap.
void fillCharTypes(const char16_t* text, size_t n, uint16_t* out);

} // namespace kv
