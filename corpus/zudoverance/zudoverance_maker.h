#pragma once
// Making zudoverance lines from one text (TLinewiseBufferProcessor): the text
// reader hands over each chunk with its kinds, the runtime search engine
// reports every hit of each search word, and each hit is decided on (random
// sampling, context and exclusion words, the distance rule, quotas, the jump-to
// places, the user plug-in), cut out of the chunk, cleaned and turned into a
// line with the words around the hit located.
//
// Guarantees: a line's byte position is the hit's true offset in the text's own
// encoding (the reader's SourceBytePos); a cut never reads outside the chunk;
// word numbers, text units and the distance rule run over the whole text, not
// chunk by chunk, so where the reader cuts chunks changes no line.
//
// The user plug-in (docs/formats.md, "Zudoverance plug-in") is a shared library
// named by an absolute path in the user's settings, exporting
//   extern "C" int32_t HandleZudoveranceLine(const char16_t* line, uint32_t midpoint,
//       uint32_t hit_length, uint32_t byte_position, uint32_t lcid, uint32_t unicode,
//       const char16_t* file_name);
// (both strings NUL-terminated UTF-16, unicode 65535); a non-zero answer keeps
// the line.
#include "FileBufHandler.h"
#include "kv_user_library.h"
#include "additional_search_engine.h"
#include "search_engine.h"
#include "zudoverance_entry.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

class T_WholeLinewiseHolder;

extern "C" {
using THandleZudoveranceLineFn = int32_t (*)(const char16_t* line, uint32_t midpoint, uint32_t hit_length,
    uint32_t byte_position, uint32_t lcid, uint32_t unicode, const char16_t* file_name);
}

// The plug-in library, loaded by absolute path only.
class TZudoverancePlugin {
public:
    explicit TZudoverancePlugin(const QString& path);
    ~TZudoverancePlugin();
    TZudoverancePlugin(const TZudoverancePlugin&) = delete;
    TZudoverancePlugin& operator=(const TZudoverancePlugin&) = delete;
    bool Loaded() const { return fn_ != nullptr; }
    const QString& Error() const { return library_.Error(); }
    bool Keeps(const QString& line, int midpoint, int hitLength, uint32_t bytePosition, uint32_t lcid,
        const QString& fileName) const;

private:
    kv::TUserLibrary library_;
    THandleZudoveranceLineFn fn_ = nullptr;
};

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

class TLinewiseBufferProcessor;

// A chunk copied out of the reader, with up to a margin of the text on either
// side of it (the end of the chunk read before it and the start of the one
// read after it, when they join on to it), so that a line near the chunk's
// edge is cut whole and a phrase that runs on past its end is found.
struct TChunkCopy {
    TChunkVector<char16_t> chars; // before | the chunk | after | two zeros
    TChunkVector<uint16_t> kinds;
    std::vector<uint32_t> offsets; // byte offsets from the chunk's first character, when not regular
    uint32_t stride = 0; // else: bytes per character
    int64_t firstByte = 0; // of the chunk's first character in the text
    int64_t endByte = 0; // the byte after the chunk
    TChunkView view; // the chunk in chars and kinds

    // The margin kept for lines of the given width.
    static qsizetype MarginFor(int lineWidth);
    // Copies the processor's chunk, with the end of `previous` before it when
    // that chunk ends where this one starts.
    void Take(TLinewiseBufferProcessor& p, const TChunkCopy* previous, qsizetype margin);
    // Adds the start of `next` after the chunk, when it starts where this one ends.
    void Extend(const TChunkCopy& next, qsizetype margin);
    int64_t BytePos(qsizetype i) const
    {
        return firstByte + (stride ? int64_t(stride) * i : int64_t(offsets[size_t(i)]));
    }
};

// What one run of making searches with: the search engine, the context,
// exclusion and tag-context engines (when their words are wanted), the line
// plug-in (when the user chose one) and the random numbers of sampling.
struct TZudoveranceEngines {
    explicit TZudoveranceEngines(uint32_t lcid)
        : engine(lcid)
    {
    }
    kv::TWLSearchAndDo engine;
    std::unique_ptr<kv::TAdditionalSearchAndDoEngine> context;
    std::unique_ptr<kv::TAdditionalSearchAndDoEngine> exclusion;
    std::unique_ptr<kv::TAdditionalSearchAndDoEngine> tagContext;
    std::unique_ptr<TZudoverancePlugin> plugin;
    std::mt19937 rng;
    // The reader's chunk buffers, kept from text to text.
    TBufferProcessor::TChunkBuffers readBuffers;
    // A chunk held until the next one is read, and the next one.
    TChunkCopy heldChunk, nextChunk;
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
};

// The lines of one text as they join the holder's list, in text order: word
// numbers and text units carried on from chunk to chunk, the quotas, the
// distance rule and the text's own counts.
class TTextLines {
public:
    TTextLines(T_WholeLinewiseHolder& holder, bool jumpMode);
    // What came before the line's chunk, added to its word number and units.
    void CarryOver(TZudoveranceEntry& line) const;
    // Adds the line to the list, unless the search word's quota is full.
    void Add(std::unique_ptr<TZudoveranceEntry> line, int sw);
    // The chunk's words and units, once its lines are in.
    void EndChunk(const TChunkUnits& units);
    // Word counts of the text units and shares of the text, written into this
    // text's lines.
    void Finish();
    // Takes out the lines from firstLineOfWord on that lie within the allowed
    // gap after a line of an earlier search word (word numbers given).
    void RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords, int32_t gap);

    int32_t fCurrent_filenum = 0;
    int32_t lines_added = 0;
    int64_t words_in_text = 0;
    int32_t firstLineOfText = 0;
    bool enough = false; // no more lines from this text
    std::vector<int32_t> lastKeptWordOfSw;

private:
    T_WholeLinewiseHolder& H;
    bool jumpMode_;
    int64_t wordsBeforeChunk_ = 0;
    int32_t unitsEnded_[5] = {};
    int32_t wordsInOpenUnit_[5] = {}; // words of each open unit before this chunk
    std::vector<int32_t> unitWords_[5]; // [unit number - 1] -> words, per unit kind
};

// What reading one text found out, for its entry in the list of texts.
struct TTextReadOutcome {
    bool ok = false;
    TTextEncoding encoding = TTextEncoding::unknown;
    TTextReadInfo info;
    int32_t codePage = 0;
    QString fullFilename;
    bool zipMember = false;
    double julianDate = 0;
    static TTextReadOutcome Of(const TLinewiseBufferProcessor& p, bool ok);
};

// Takes each chunk of a text instead of the processor searching it.
class TChunkSink {
public:
    virtual ~TChunkSink() = default;
    virtual bool TakeChunk(TLinewiseBufferProcessor& p) = 0;
};

class TLinewiseBufferProcessor : public TBufferProcessor {
public:
    // With a sink, the chunks go to it; else they are searched here and their
    // lines join the holder's list at once.
    TLinewiseBufferProcessor(T_WholeLinewiseHolder* holder, const TChosenFileDetailsFullRec& d, bool isFirstFile,
        TZudoveranceEngines& engines, TChunkSink* sink = nullptr);

    bool SetupTheBuffer() override;
    bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override;
    // The chunk as the lines are cut from it.
    TChunkView ChunkView() const;
    // Searches the chunk still held (each chunk waits for the next, whose
    // start ends the lines near its end); after the last chunk of a text.
    void FinishChunks();
    TTextLines& Lines() { return lines_; }

private:
    void searchChunk(const TChunkCopy& chunk);
    void DoSearchFound(const kv::TSearchFoundRec& hit, int sw, const TChunkCopy& chunk);

    T_WholeLinewiseHolder* H;
    TChunkSink* sink_;
    kv::TWLSearchAndDo* fSearchAndDoEngine;
    const TZudoverancePlugin* fPlugin;
    std::mt19937* fRng;
    TLineMaker maker_;
    TTextLines lines_;
    TChunkCopy& held_;
    TChunkCopy& next_;
    bool holding_ = false;
    bool fRandomising = false;
    int32_t fRandomRange = 0;
    int32_t allowed_last_word_gap = -1;
    std::vector<size_t> jumps_; // byte positions still wanted (jump-to mode), ascending
    std::vector<size_t> nextJumpOfSw_; // per search word: the first place not yet reached
    bool jumpMode_ = false;
    double fileDate_ = 0;
};
