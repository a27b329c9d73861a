#pragma once
// Cutting the line of one hit out of a chunk of text and locating the words
// around the hit (TLineMaker), with the pieces it is made of: CutLine /
// CutLineInto clean the characters around a hit, FillLinePositions finds the
// 102 word positions of a cut line, CountChunkUnits counts a chunk's words and
// text units.
//
//   TLineMaker maker(holder, engines, holder.fContextItems, holder.fExclusionItems,
//       holder.fTagContextWordItems);            // one per thread that makes lines
//   TLinewiseEntryRec line;
//   if (maker.Make(hit, sw, bytePos, chunkView, line))
//       ...                                       // the line passed every check
#include "additional_search_engine.h"
#include "kv_memory.h"
#include "search_engine.h"
#include "tag_handler.h"
#include "zudoverance_entry.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

class T_WholeLinewiseHolder;
struct TZudoveranceEngines;

// The chunk lines are cut from, with what every line takes from its text.
struct TChunkView {
    const char16_t* text = nullptr;
    const uint16_t* kinds = nullptr; // n + 2 of them (n + after + 2 with text after the chunk)
    qsizetype n = 0;
    // The text of the chunks around it, when it is kept: text[-before, 0) and
    // text[n, n + after) may be read too. A line near the chunk's edge is cut
    // from them as from the chunk; a hit starts in the chunk.
    qsizetype before = 0;
    qsizetype after = 0;
    int64_t fileSize = kv::kUnknownFileSize;
    double fileDate = 0;
    // The section and media tags met so far, when the text keeps them.
    const TSectionStartsList* sections = nullptr;
};

// The line cut out of a chunk and cleaned, with its characters' kinds.
struct TCutLine {
    QString line; // made by CutLine; CutLineInto leaves the characters in Text()
    std::vector<uint16_t> kinds;
    int midpoint = 0;
    int hitLength = 0;
    // The line's edge falls inside a word of the text (the text goes on with
    // a word character): the piece of that word in the line is no word of it.
    bool leftEdgeInWord = false;
    bool rightEdgeInWord = false;
    // The cleaned characters (kept from cut to cut, so that cutting
    // allocates nothing once they have grown).
    std::vector<char16_t> scratch;
    qsizetype length = 0;
    qsizetype from = 0; // where in the text the cut starts
    QStringView Text() const { return QStringView(scratch.data(), length); }
};

// Cuts width characters around the hit at text[hit, hit + hitLen) (n units,
// kinds alongside) and cleans them: control characters and blanks become one
// blank (every one when its kind marks a text marker), character 1 goes, 0x19
// and 0x18 show as "<" and ">". The line ends with two blanks. With
// hideUnnumberedTags, the characters of tags without a number (kind 0x800) are
// left out, except in the hit and directly before it (kept as kind 0x400).
TCutLine CutLine(const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit, qsizetype hitLen, int width,
    bool hideUnnumberedTags = false);
// The same into cut, whose buffers are reused.
void CutLineInto(TCutLine& cut, const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit,
    qsizetype hitLen, int width, bool hideUnnumberedTags = false);
inline constexpr uint16_t kUnnumberedTagKind = 0x800;
inline constexpr uint16_t kVisibleTagKind = 0x400;
// The 102 word positions of a cut line, between the limits (inclusive). A
// word cut by the line's edge lies outside the line: its position and those
// beyond it stay empty, as beyond a text's end.
void FillLinePositions(const TCutLine& cut, int leftLimit, int rightLimit, TSortInfoRec positions[102]);
// Whether a kind is a word character.
inline bool IsWordKind(uint16_t k)
{
    return !(k & 0x800) && (k & 0x104);
}


// The words of one chunk and, in order, each text unit (kind 1..4: sentence,
// paragraph, heading, section) that ended in it, with the chunk's words
// before that end.
struct TChunkUnits {
    int64_t words = 0;
    std::vector<std::pair<int, int64_t>> ends;
};
TChunkUnits CountChunkUnits(const uint16_t* kinds, qsizetype n);

// Makes the line of a hit: cuts and cleans it, locates the words around the
// hit and runs the context, exclusion and tag-context checks. It holds only
// what a run leaves unchanged, the engines it searches with and its scratch:
// each thread that makes lines has one of its own.
class TLineMaker {
public:
    // The word lists are the holder's, or copies of them for another thread.
    TLineMaker(const T_WholeLinewiseHolder& holder, TZudoveranceEngines& engines, const kv::TSearchWordItems& context,
        const kv::TSearchWordItems& exclusion, const kv::TSearchWordItems& tagContext);
    // The line of a hit at bytePos in the text, its word number and text
    // units counted within the chunk (TTextLines::CarryOver adds what came
    // before); false when a check turns it down. Without withText the line's
    // characters are left in LastText() until the next line is made.
    bool Make(const kv::TSearchFoundRec& hit, int sw, int64_t bytePos, const TChunkView& chunk, TLinewiseEntryRec& line,
        bool withText = true);
    QStringView LastText() const { return cut_.Text(); }

private:
    bool PassesContextChecks(const TCutLine& cut, TLinewiseEntryRec& line);
    // Whether the items are found in the window of left and right words around
    // the hit (all of them, or any); the context words found go into record.
    bool WindowFinds(const TCutLine& cut, int left, int right, const kv::TSearchWordItems& items,
        kv::TAdditionalSearchAndDoEngine* engine, bool all, int exactPosition, TLinewiseEntryRec* record);
    // Whether a tag-context word is found in the line's tag context (true
    // when none are wanted).
    bool DoTagContextWordFound(const TLinewiseEntryRec& line);
    // The characters of the line just cut, whose cut starts at from in its
    // text: a stretch of the shared text (see shared_) when the line starts
    // within the one made before it or is too long for texts_' blocks, else
    // a string of its own.
    TLineText lineText(const char16_t* from);

    const T_WholeLinewiseHolder& H;
    kv::TAdditionalSearchAndDoEngine* fContextEngine;
    kv::TAdditionalSearchAndDoEngine* fExclusionEngine;
    kv::TAdditionalSearchAndDoEngine* fTagContextEngine;
    const kv::TSearchWordItems& fContextItems;
    const kv::TSearchWordItems& fExclusionItems;
    const kv::TSearchWordItems& fTagContextWordItems;
    int width_ = 1000;
    bool hideUnnumberedTags_ = false; // the text settings name mark-up characters
    int leftLimit_ = 45, rightLimit_ = 55;
    TCutLine cut_;
    // Lines cut close together (wide lines of a frequent word) keep their
    // characters, without the two closing blanks, as stretches of one text:
    // a line that begins within the last one placed there takes over the
    // characters they have in common and adds only those past them. The
    // text being filled, its units, how many are filled, and where the last
    // line placed in it starts, there and in its own text.
    TSharedLineText shared_;
    char16_t* sharedUnits_ = nullptr;
    qsizetype sharedLength_ = 0;
    qsizetype placedAt_ = 0;
    const char16_t* placedFrom_ = nullptr;
    // Where the last line made starts in its text, and its length.
    const char16_t* lastFrom_ = nullptr;
    qsizetype lastLength_ = 0;
    // The other lines' characters, short lines end to end in shared blocks.
    kv::TStringBlocks texts_;
};
