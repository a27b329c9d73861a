#pragma once
// The suite's search syntax: what a user types as a search word, rule or
// separator, and the control characters it becomes for the search engine.
//
// A caller that takes a search word from the user runs, in this order:
//   Parse_Retain(text)            escapes {CHR(42)} {CHR(35)} {CHR(39)} {CHR(126)}
//                                 become U+E000..U+E003 ({CHR(63)} and {CHR(94)}, as
//                                 in tags, U+E004 and U+E005), so nothing below reads them
//   DoMainParse_Translates(text)  wildcards become control characters (table below)
//   Parse_Restore(text)           the protected escapes become the literal
//                                 "*", "#", "'", "~", "?" and "^" they stand for
// and hands the result to the engine (search_engine.h), which treats only the
// control characters as wildcards. TSearchWordItems::AddedSearchWords does these
// three steps itself for callers that add typed words.
//
//   user   after translation                matches
//   *      U+001D                           any run of characters (see the engine)
//   ?      U+001C                           one letter, digit or punctuation mark
//   ^      U+001E                           one letter
//   #      U+001B                           a number: digits, inner "." or "," allowed
//   a~b    a U+0015 <n> U+0015 b            any words between, at most n (25 for "~",
//   a~n~b                                   n for "~n~"); <n> is the unit 0x100 + n
//
// "*(n)" keeps its "(n)" after translation; the engine reads it as the span of
// that asterisk. Every routine here is total: any text, also an empty one or one
// of only wildcards, gives an answer and nothing is read outside the text.
#include <QString>

#include <cstdint>

namespace kv {

inline constexpr char16_t kSwAnyRun = 0x001D; // "*"
inline constexpr char16_t kSwOneChar = 0x001C; // "?"
inline constexpr char16_t kSwLetter = 0x001E; // "^"
inline constexpr char16_t kSwNumber = 0x001B; // "#"
inline constexpr char16_t kSwWordsBetween = 0x0015; // "~": U+0015, count unit, U+0015
inline constexpr char16_t kSwWordsBetweenCountBase = 0x0100; // count unit = base + n
inline constexpr int kSwDefaultWordsBetween = 25;
inline constexpr int kSwMaxWordsBetween = 1000;
inline constexpr char16_t kSwEscapeBase = 0xE000; // default base of the protected escapes

// Search-word flags (one byte, stored with rules and search words).
inline constexpr uint8_t sw_whole_word = 1; // both ends on word edges (an end "*" frees that end)
inline constexpr uint8_t sw_confirm = 2; // the caller asks before acting on a hit
inline constexpr uint8_t sw_case_sensitive = 4; // compare case; otherwise simple case mapping

// Wildcards into control characters. "~" becomes the words-between marker only
// with text on both sides; "~n~" takes its count n (1..1000). Nothing else changes.
QString DoMainParse_Translates(const QString& text);

// The flags a from-text asks for: whole word unless it starts or ends with "*"
// (typed or translated); case-sensitive when it holds a capital letter outside
// the escapes and readable forms (so "{CHR(42)}" or "<Enter>" never make a rule
// case-sensitive).
uint8_t FlagsFromSW(const QString& text);

// Protects the escapes {CHR(42)} {CHR(35)} {CHR(39)} {CHR(126)} {CHR(63)}
// {CHR(94)} as base, base + 1, ... base + 5.
QString Parse_Retain(const QString& text, char16_t base = kSwEscapeBase);

// Replaces every occurrence of one escape text by one character.
QString Parse_RetainOne(const QString& text, const QString& escape, char16_t as);

// The protected escapes back as the literal characters "*", "#", "'", "~", "?"
// and "^".
QString Parse_Restore(const QString& text, char16_t base = kSwEscapeBase);

// A typed word the way the engine wants it: Parse_Retain, DoMainParse_Translates,
// Parse_Restore.
QString TranslatedSearchWord(const QString& typed);

// Readable forms into their characters: "<Enter>" CR LF, "<Tab>" TAB (case of the
// names ignored); every other text is kept as it stands.
QString KVFormattedReadableStringToWorkString(const QString& text);
// The reverse: CR LF as "<Enter>", TAB as "<Tab>"; every other character is kept.
QString KVFormattedWorkStringToReadableString(const QString& text);

// The 1-based position of the first sentence end at or after the 1-based
// position `from` in text, or -1 when there is none. A sentence ends at ".", "!",
// "?" (or the ideographic and Devanagari full stops) followed by the end of the
// text, a blank, or closing quotes and brackets and then a blank or the end; a
// "." between two digits ends nothing.
qsizetype EndOfSentence(qsizetype from, const QString& text);

} // namespace kv
