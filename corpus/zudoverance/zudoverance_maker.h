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
#include "text_reader.h"
#include "kv_user_library.h"
#include "additional_search_engine.h"
#include "search_engine.h"
#include "zudoverance_entry.h"
#include "zudoverance_line_making.h"
#include "zudoverance_text_lines.h"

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

class TLinewiseBufferProcessor;

// Lines are made of chunks smaller than the text reader's own: each chunk in
// hand (the one read, the one held for its end, those being searched) keeps
// its text and kinds, so smaller chunks touch less fresh memory, and the
// threads that make lines get their first chunk sooner.
inline constexpr int64_t kLineChunkBytes = 512 * 1024;

// A chunk taken over from the reader, with up to a margin of the text on
// either side of it (the end of the chunk read before it and the start of the
// one read after it, when they join on to it), so that a line near the chunk's
// edge is cut whole and a phrase that runs on past its end is found.
struct TChunkCopy {
    TChunkVector<char16_t> chars; // room | before | the chunk | after | two zeros
    TChunkVector<uint16_t> kinds;
    qsizetype start = 0; // of the chunk in chars and kinds
    std::vector<uint32_t> offsets; // byte offsets from the chunk's first character, when not regular
    uint32_t stride = 0; // else: bytes per character
    int64_t firstByte = 0; // of the chunk's first character in the text
    int64_t endByte = 0; // the byte after the chunk
    TChunkView view; // the chunk in chars and kinds

    // The margin kept for lines of the given width.
    static qsizetype MarginFor(int lineWidth);
    // Takes the processor's chunk (its buffers, for those held here; the
    // processor's chunk lead must be at least the margin), with the end of
    // `previous` before it when that chunk ends where this one starts. With
    // later, that end is only made room for (view.before says how much) and
    // the buffers keep room for a margin after the chunk, so that neither
    // Extend nor FillMargins moves them.
    void Take(TLinewiseBufferProcessor& p, const TChunkCopy* previous, qsizetype margin, bool later = false);
    // Adds the start of `next` after the chunk, when it starts where this one
    // ends; with later, only its room (view.after) and the two zeros after it.
    void Extend(const TChunkCopy& next, qsizetype margin, bool later = false);
    // Copies what Take and Extend made room for with later: the end of
    // previous and the start of next (each only where its room was made).
    void FillMargins(const TChunkCopy* previous, const TChunkCopy* next);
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
