#pragma once
// The runtime's one text search engine. Every caller that looks for search
// words in a text goes through it: the rule pass of the converter, the text
// splitter and the highlighter, the word-list match pass, the zudoverancer.
//
// How a caller uses it:
//   TSearchWordItems items(lcid);                 // the search words
//   items.AddedSearchWords("colour/colo*r");      // typed syntax, "/" = two items
//   TSearchAndDoEngine engine(true, true, lcid);  // or TWLSearchAndDo for words
//   engine.PrepareFirst(buffer, onFound);         // the text and the callback
//   engine.SearchAndDo(items[0]);                 // calls onFound once per hit
// onFound receives the hit's offset and length (in units of the buffer, from its
// start), left to right, hits never overlapping; it answers false (or the
// caller calls FoundEnough) to stop the pass. The buffer ends at its length or
// at its first NUL, whichever comes first; nothing outside it is ever read. The
// callback may overwrite the hit itself (same length, no NUL): the engine goes
// on after it.
//
// What a search word means (after translation, see search_syntax.h):
//   letters, digits, marks   themselves; without sw_case_sensitive compared by
//                            the simple (one-to-one) Unicode lower-case mapping
//   U+001D  "*"   inside: any run of characters up to the span (rules; default
//                 1000, the item's span, or "*(n)"); in word searches any run of
//                 word characters. At either end of the search word: that end is
//                 free (rules: the hit stops at the literal part; word searches:
//                 the hit takes in the rest of the word on that side).
//   U+001C  "?"   one letter, digit or punctuation mark
//   U+001E  "^"   one letter
//   U+001B  "#"   a number: digits, with "." or "," allowed between two digits
//   U+0015  "~"   any words between the parts (whole words), at most the
//                 marker's count
//   a blank      one or more blanks (word searches: also the tags among them,
//                and with settings.skipPunctuation the punctuation marks);
//                blanks at either end say nothing, unless settings.edgeBlanksAsTyped:
//                then each of them is exactly itself
// Tags (settings.skipTags, on in word searches): no hit begins inside a tag,
// and a tag is never part of a word.
// Whole words (sw_whole_word): a hit may not begin or end inside a word. Word
// characters are letters and digits, and the middle characters between two of
// them: the language's (SetLanguageMiddleCharsSource), else apostrophes. With an
// "*" at one end of a search word only the other end is bound to a word edge,
// whatever the flag says. A hit with words between ("~") never ends inside a
// tag, and words inside tags are not counted among the words between.
//
// Guarantees: a pass is linear in the text. The literal part of a search word
// is found by a vectorised substring search, and the wildcards are tried only
// where it occurs; every "*", number, blank run and words-between gap is bounded
// by its span, so the work per candidate is bounded too. Search words that can
// only match nothing (empty, only blanks) find nothing.
#include "search_syntax.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

namespace searchdetail {
struct Pattern;
struct Memo;
} // namespace searchdetail

// The characters a language joins words with (word characters between two
// letters or digits): its extra word symbols, and "-" unless hyphens separate
// its words. The text reader makes words with the same set.
std::u16string LanguageMiddleChars(QStringView extraSymbols, bool hyphenBreaksWord);
// Where a new engine takes the middle characters of its language from (by the
// engine's LCID). Without a source an engine keeps TSearchSettings' apostrophes.
void SetLanguageMiddleCharsSource(std::function<std::u16string(uint32_t lcid)> source);

// What the engine searches with; the constructors set the defaults.
struct TSearchSettings {
    bool wordSearch = false; // "*" within one word; end stars take in the rest of the word
    bool skipTags = false; // no hit inside a tag; blanks in a search word also take tags
    // Word searches: a blank in a search word also takes the punctuation
    // between the two words ("new york" finds "new, york" and "new-york").
    bool skipPunctuation = false;
    char16_t tagOpen = u'<';
    char16_t tagClose = u'>';
    int32_t tagSpan = 1000; // longest tag, open to close
    int32_t span = 1000; // longest run of a "*", number, blank run or gap
    std::u16string middleChars = u"'\u2019"; // word characters between two letters or digits
    // Rules: the blanks at either end of a search word are themselves (a line break, a tab,
    // a space) and are kept there, instead of being dropped; a blank between other
    // characters still matches any run of blanks.
    bool edgeBlanksAsTyped = false;
};

// The text units of a hit, as the engine counts them over a kinds array. Index
// 0 is the whole buffer, 1 sentence, 2 paragraph, 3 heading, 4 section. 64 bytes,
// stored inside zudoverance lines: unit numbers at 0..19, the hit's word
// position in each unit at 20..39, the units' word counts at 40..59.
struct TSearchStatsRec {
    int32_t unit_number[5]; // 1-based number of the unit that holds the hit
    int32_t word_in_unit[5]; // 1-based position of the hit's word in that unit
    int32_t unit_words[5]; // words of the unit; 0 until the unit has ended
    int32_t spare;
};
static_assert(sizeof(TSearchStatsRec) == 64);

// What the buffer is: the text it comes from and where in that text it starts.
// The engine only keeps it for its callers (their callbacks read it back).
struct TSearchBufferDetails {
    QString fileName;
    int64_t startByte = 0; // byte offset of the buffer's first unit in the file
};

// One hit, as the callback receives it.
struct TSearchFoundRec {
    const char16_t* text = nullptr; // start of the buffer (an ANSI buffer's UTF-16 copy)
    qsizetype position = 0; // offset of the hit, in units
    qsizetype length = 0; // length of the hit, in units
    int item = 0; // the index the caller gave to SearchAndDo
    int64_t word_index = -1; // 0-based word of the hit in the buffer (with kinds), else -1
    TSearchStatsRec stats {}; // filled when the buffer came with kinds
};
using TSearchFoundProc = std::function<bool(const TSearchFoundRec&)>;
// A text unit ended (unit 1..4 as in TSearchStatsRec) after this many words.
using TUnitEndProc = std::function<void(int unit, int32_t words)>;

// Counts the words that start in kinds[from, to) of a kinds array: a word
// character is a letter or digit outside a tag, and a word starts at one
// whose character before is none (prevWord tells of the one before from).
// Goes eight characters at a time and stops before the first eight that hold
// a marker of the text's units (kind 0x88xx), or before the last few that
// make no eight: answers where it stopped, with prevWord for the character
// before that. What is left is for the caller to go through one by one.
qsizetype CountWordStarts(const uint16_t* kinds, qsizetype from, qsizetype to, int64_t& words, bool& prevWord);

// One search word.
class TSearchWordItem {
public:
    TSearchWordItem() = default;
    TSearchWordItem(const QString& typedIn, const QString& translated, uint8_t flags);

    QString typed; // as the user typed it
    QString sw; // the engine's form (control characters for wildcards)
    uint8_t flags = sw_whole_word;
    int32_t span = 0; // longest "*" in rules; 0: the engine's span
    int64_t found = 0; // hits counted by the caller

private:
    friend class TSearchAndDoEngine;
    mutable std::shared_ptr<const searchdetail::Pattern> fCompiled;
};

// The search words of one search, in the order they were added.
class TSearchWordItems {
public:
    explicit TSearchWordItems(uint32_t anLCID = 1033, bool splitAtSlashes = true);
    virtual ~TSearchWordItems();

    uint32_t LCID;
    bool splitAtSlashes; // "/" separates alternatives
    bool translate = true; // added words are typed syntax (else already translated)
    bool changed = false;

    // Adds the words of a text: split at "/" (when splitting), trimmed, turned
    // into the engine's form; empty ones and ones already present are skipped.
    // Each new item gets `flags`. Answers how many were added.
    int AddedSearchWords(const QString& text, uint8_t flags = sw_whole_word);
    int Count() const { return int(fItems.size()); }
    TSearchWordItem& operator[](int i) { return fItems[size_t(i)]; }
    const TSearchWordItem& operator[](int i) const { return fItems[size_t(i)]; }
    // Index of the item with this typed-in form, -1 when none.
    int IndexOfTyped(const QString& typed) const;
    // All typed-in forms joined by "/".
    QString AllTypedIn() const;
    void Clear();
    void ClearFound();

private:
    std::vector<TSearchWordItem> fItems;
};

class TSearchAndDoEngine {
public:
    // The buffer width (UTF-16, or single-byte ANSI of the language's code page),
    // the search words' width (always UTF-16 here), the language and the buffer's
    // origin.
    TSearchAndDoEngine(bool ABufferInUnicode, bool ASearchWordsInUnicode, uint32_t anLCID,
        const TSearchBufferDetails& ABufferDetails = {});
    virtual ~TSearchAndDoEngine();
    TSearchAndDoEngine(const TSearchAndDoEngine&) = delete;
    TSearchAndDoEngine& operator=(const TSearchAndDoEngine&) = delete;

    TSearchSettings settings;
    TSearchBufferDetails fBufferDetails;

    // The text to search and the callback for its hits.
    void PrepareFirst(const char16_t* buffer, qsizetype length, TSearchFoundProc onFound);
    void PrepareFirst(std::u16string_view buffer, TSearchFoundProc onFound);
    // An ANSI buffer of a single-byte code page (0: the language's): offsets are
    // byte offsets. False for a multi-byte page; nothing is then searched.
    bool PrepareFirstAnsi(const char* buffer, qsizetype length, TSearchFoundProc onFound, int codePage = 0);
    // One 16-bit kind per unit of the buffer (as the text reader fills them):
    // tags are then known by their kinds, and hits carry their word and units.
    // Call it after PrepareFirst (which forgets the kinds); the array must cover
    // the buffer. nullptr switches it off.
    void SetKinds(const uint16_t* kinds, TUnitEndProc onUnitEnd = {});

    // Searches the prepared buffer for one item, calling the callback per hit
    // with `itemIndex`. Answers the number of hits reported.
    int64_t SearchAndDo(const TSearchWordItem& item, int itemIndex = 0);
    // Stops the running pass after the current hit.
    void FoundEnough() { fStop = true; }

    bool BufferInUnicode() const { return fBufferInUnicode; }
    uint32_t LCID() const { return fLCID; }
    qsizetype BufferLength() const { return fLength; }

protected:
    const searchdetail::Pattern& Compiled(const TSearchWordItem& item) const;
    // The first hit of the item in the prepared buffer, without the callback.
    bool FirstHit(const TSearchWordItem& item, qsizetype& hitStart, qsizetype& hitEnd);

private:
    bool fBufferInUnicode;
    uint32_t fLCID;
    const char16_t* fText = nullptr;
    qsizetype fLength = 0;
    std::u16string fAnsiCopy;
    const uint16_t* fKinds = nullptr;
    TSearchFoundProc fOnFound;
    TUnitEndProc fOnUnitEnd;
    bool fStop = false;
    std::unique_ptr<searchdetail::Memo> fMemo;
};

// The engine for word searches: whole words, case ignored unless an item asks,
// tags skipped, "*" within one word.
class TWLSearchAndDo : public TSearchAndDoEngine {
public:
    explicit TWLSearchAndDo(uint32_t anLCID);
    // True when the item occurs in the prepared buffer (the search stops at the
    // first hit; the callback is not called).
    bool QuickSearchFoundIgnoringTags(const TSearchWordItem& item);
};

} // namespace kv
