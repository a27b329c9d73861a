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
};

// The line cut out of a chunk and cleaned, with its characters' kinds.
struct TCutLine {
    QString line;
    std::vector<uint16_t> kinds;
    int midpoint = 0;
    int hitLength = 0;
    // The line's edge falls inside a word of the text (the text goes on with
    // a word character): the piece of that word in the line is no word of it.
    bool leftEdgeInWord = false;
    bool rightEdgeInWord = false;
};

// Cuts width characters around the hit at text[hit, hit + hitLen) (n units,
// kinds alongside) and cleans them: control characters and blanks become one
// blank (every one when its kind marks a text marker), character 1 goes, 0x19
// and 0x18 show as "<" and ">". The line ends with two blanks. With
// hideUnnumberedTags, the characters of tags without a number (kind 0x800) are
// left out, except in the hit and directly before it (kept as kind 0x400).
TCutLine CutLine(const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit, qsizetype hitLen, int width,
    bool hideUnnumberedTags = false);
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

class TLinewiseBufferProcessor : public TBufferProcessor {
public:
    TLinewiseBufferProcessor(T_WholeLinewiseHolder* holder, const TChosenFileDetailsFullRec& d, bool isFirstFile,
        TZudoveranceEngines& engines);

    bool SetupTheBuffer() override;
    bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override;
    // Word counts of the text units, written into this text's lines.
    void FinishText();

    int32_t fCurrent_filenum = 0;
    int32_t lines_added = 0;
    int64_t words_in_text = 0;

private:
    void DoSearchFound(const kv::TSearchFoundRec& hit, int sw);
    bool PassesContextChecks(const TCutLine& cut, TLinewiseEntryRec& line);
    // Whether the items are found in the window of left and right words around
    // the hit (all of them, or any); the context words found go into record.
    bool WindowFinds(const TCutLine& cut, int left, int right, const kv::TSearchWordItems& items,
        kv::TAdditionalSearchAndDoEngine* engine, bool all, int exactPosition, TLinewiseEntryRec* record);
    // Whether a tag-context word is found in the line's tag context (true
    // when none are wanted).
    bool DoTagContextWordFound(const TLinewiseEntryRec& line);
    void AddLine(TLinewiseEntryRec&& line, int sw);
    void RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords);
    void countChunkUnits();

    T_WholeLinewiseHolder* H;
    kv::TWLSearchAndDo* fSearchAndDoEngine;
    kv::TAdditionalSearchAndDoEngine* fContextEngine;
    kv::TAdditionalSearchAndDoEngine* fExclusionEngine;
    kv::TAdditionalSearchAndDoEngine* fTagContextEngine;
    const TZudoverancePlugin* fPlugin;
    std::mt19937* fRng;
    bool fRandomising = false;
    int32_t fRandomRange = 0;
    int32_t allowed_last_word_gap = -1;
    int width_ = 1000;
    std::vector<size_t> jumps_; // byte positions still wanted (jump-to mode), ascending
    std::vector<size_t> nextJumpOfSw_; // per search word: the first place not yet reached
    bool jumpMode_ = false;
    bool enough_ = false;
    bool hideUnnumberedTags_ = false; // the text settings name mark-up characters
    // Running state over the chunks of the text.
    int64_t wordsBeforeChunk_ = 0;
    int32_t unitsEnded_[5] = {};
    int32_t wordsInOpenUnit_[5] = {}; // words of each open unit before this chunk
    int64_t wordsAtUnitStart_[5] = {}; // words of this chunk before the open unit began
    std::vector<int32_t> unitWords_[5]; // [unit number - 1] -> words, per unit kind
    int32_t firstLineOfText_ = 0;
    double fileDate_ = 0;
    std::vector<int32_t> lastKeptWordOfSw_;
};
