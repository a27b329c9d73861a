#pragma once
// Tells whether a run of bytes without any other hint is UTF-16 text.
//
// The rules, in order:
//  1. Fewer than 2 bytes: no. A byte-order mark decides alone: FF FE is
//     little-endian, FE FF big-endian (a lone mark of 2 bytes counts).
//  2. Without a mark: an odd number of bytes, or fewer than 4 bytes, is no.
//  3. Zero units (both bytes 0) at the very end are padding and are left out;
//     nothing left means no.
//  4. Each byte order is tried on its own. An order fails at the first unit
//     that no text holds: U+0000; a C0 control other than TAB, LF, VT, FF and
//     CR; U+007F to U+009F; a surrogate that is not part of a proper pair; a
//     code point that is unassigned, a non-character (U+FFFE, U+FFFF, ...) or
//     private-use.
//  5. Text that reads as 8-bit text is no: when at least three units in four
//     have both bytes in printable ASCII (0x20-0x7E, TAB, LF, CR), the bytes
//     are ASCII-like single-byte text, whatever the orders say. Real UTF-16
//     stays below this even in kana-rich Japanese (about one half).
//  6. Big-endian is the answer when that order passes and its high bytes (the
//     bytes at even offsets) are zero more often than the little-endian high
//     bytes: reversed order needs this positive sign, because double-byte
//     code-page text (Shift-JIS kanji and kana) often reads as valid
//     big-endian CJK. Otherwise little-endian is the answer when that order
//     passes; otherwise no.
#include <cstddef>

namespace kv {

// True when data looks like UTF-16 by the rules above; *bigEndian (when given)
// says which byte order.
bool looksLikeUtf16(const char* data, size_t n, bool* bigEndian = nullptr);

// The system-call form: true only for little-endian UTF-16 (a big-endian text
// answers false, as it is not the machine's own order).
bool IsTextUnicode(const void* data, int size);

} // namespace kv
