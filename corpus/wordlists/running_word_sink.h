#pragma once
// The running words a word list's counting hands on, in text order, to what is
// built beside the list (a corpus index): a TRunningWordSink is told them a
// word at a time, or a chunk at a time as a TRunningWordChunk.
//
//   struct Sink : TRunningWordSink {
//       bool TakesChunks() const override { return true; }
//       void RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>& records,
//           int64_t runningBefore) override;
//   };
//   tree.SetRunningWordSink(&sink);          // before the first chunk
#include "kv_page_arena.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <utility>
#include <vector>

// The running words of one chunk of text that count in a record, gathered on
// the thread that cut the chunk, for a sink that takes a chunk at a time.
struct TRunningWordChunk {
    // A running word: its place among the chunk's distinct words (bits 0-27)
    // and its marks (bits 28-30), the chunk's next token of the same place
    // (-1: none in the chunk), and its byte position less byteBase.
    struct Token {
        uint32_t word;
        int32_t next;
        uint32_t byteOffset;
    };
    static constexpr uint32_t kPlaceMask = 0x0FFFFFFF;
    static constexpr int kMarksShift = 28;
    // A chunk's words take megabytes, filled whole at once: on large pages
    // (a fault per 2 MB rather than per 4 KB).
    using Tokens = TOwnPagesVector<Token>;
    Tokens tokens;
    // The room a vector of the chunk is given for about n things: a quarter
    // more, so that a chunk a little larger than the one before is not
    // copied into fresh pages as it grows.
    static size_t RoomFor(size_t n) { return n + n / 4 + 4096; }
    // Room for a chunk of about n words, and as many places at most, made
    // at once (a vector grown a word or a place at a time is copied into
    // fresh pages at every step; room never written is never touched).
    void ReserveFor(size_t n)
    {
        const size_t room = RoomFor(n);
        tokens.reserve(room);
        first.reserve(room);
        last.reserve(room);
        count.reserve(room);
        lastRunning.reserve(room);
    }
    int64_t byteBase = 0;
    // Per place, in the order of first occurrence: its first and last token,
    // its number of tokens, and the running words of the chunk up to and
    // including its last token.
    std::vector<int32_t> first, last, count;
    std::vector<int64_t> lastRunning;
    // Marks of end markers met before the chunk's first token: they follow
    // the token told before the chunk.
    uint32_t leadingMarks = 0;
    // The places met (Add, Append).
    uint32_t places = 0;
    // Append's record of the running words: from token k on (until the next
    // step) the running words up to token j are j + lead, per step (k, lead);
    // before the first step j + 1. runningLead is the last step's lead.
    std::vector<std::pair<int64_t, int64_t>> runningSteps;
    int64_t runningLead = 1;
    // Appends a running word of place (a new place when place is first.size())
    // with marks (bits 0-2), linked to the last one of its place; running: the
    // running words up to it.
    void Add(uint32_t place, uint32_t marks, uint32_t byteOffset, int64_t running)
    {
        const auto k = int32_t(tokens.size());
        if (place == first.size()) {
            first.push_back(k);
            last.push_back(k);
            count.push_back(0);
            lastRunning.push_back(0);
        } else
            tokens[size_t(last[place])].next = k;
        tokens.push_back({ place | (marks & 7u) << kMarksShift, -1, byteOffset });
        last[place] = k;
        ++count[place];
        lastRunning[place] = running;
        places = uint32_t(first.size());
    }
    // Appends as Add does (place at most the places appended so far), but
    // leaves the links, the places' first and last tokens, counts and
    // running words to Link, which makes them once every word is in: per
    // word only the token is written, and the running words where they stop
    // being the tokens so far (a running word without a token between).
    void Append(uint32_t place, uint32_t marks, uint32_t byteOffset, int64_t running)
    {
        places += place == places ? 1 : 0;
        const auto k = int64_t(tokens.size());
        if (running - k != runningLead) {
            runningLead = running - k;
            runningSteps.emplace_back(k, runningLead);
        }
        tokens.push_back({ place | (marks & 7u) << kMarksShift, -1, byteOffset });
    }
    // After Append: each token linked to the next of its place, and each
    // place's first and last token, count and running words, in one pass from
    // the back. A chunk's tokens take megabytes, mostly out of the cache by
    // now: they are fetched a little ahead. What a token changes of its
    // place lies in one cell of 16 bytes, and its place's last token is set
    // without a branch (one taken once per place is mispredicted as often);
    // the running words follow, a place at a time.
    void Link()
    {
        struct Cell {
            int32_t first, count, last, spare;
        };
        thread_local std::vector<Cell> cells;
        cells.assign(places, Cell { -1, 0, -1, 0 });
        Cell* cell = cells.data();
        Token* tk = tokens.data();
        constexpr int32_t kAhead = 24;
        for (auto k = int32_t(tokens.size()); k-- > 0;) {
            if (k >= kAhead)
                __builtin_prefetch(tk + (k - kAhead), 1);
            Token& t = tk[size_t(k)];
            Cell& c = cell[t.word & kPlaceMask];
            t.next = c.first;
            c.last = c.first < 0 ? k : c.last;
            c.first = k;
            ++c.count;
        }
        first.resize(places);
        last.resize(places);
        count.resize(places);
        lastRunning.resize(places);
        for (uint32_t p = 0; p < places; ++p) {
            const Cell& c = cell[p];
            first[p] = c.first;
            last[p] = c.last;
            count[p] = c.count;
            // The lead of the last step at or before the place's last token.
            const auto step = std::upper_bound(runningSteps.begin(), runningSteps.end(), int64_t(c.last),
                [](int64_t k, const std::pair<int64_t, int64_t>& s) { return k < s.first; });
            lastRunning[p] = c.last + (step == runningSteps.begin() ? 1 : std::prev(step)->second);
        }
    }
    void clear()
    {
        places = 0;
        runningLead = 1;
        runningSteps.clear();
        tokens.clear();
        first.clear();
        last.clear();
        count.clear();
        lastRunning.clear();
        byteBase = 0;
        leadingMarks = 0;
    }
};

// Gives the byte offsets of a chunk's n characters from its first one: either
// stride > 0 when they are i * stride, or stride 0 and the n offsets in out
// (out null: only the stride is asked for).
using TChunkByteOffsets = std::function<void(int64_t n, uint32_t* out, uint32_t& stride)>;

// Told of every running word that counts in a record, in text order, with what
// follows it; a corpus index is built this way beside the word list. Marks are
// bits 0-2: 1 followed by punctuation, 2 ends a sentence, 4 ends a paragraph,
// heading or section.
class TRunningWordSink {
public:
    virtual ~TRunningWordSink() = default;
    // record: the record the word counts in (TWordlistTree::RecordWord);
    // bytePosition: of its first character in the text; runningWords: the
    // running words counted since the tree was made, this one included.
    virtual void RunningWord(int32_t record, uint32_t marks, int64_t bytePosition, int64_t runningWords)
    {
        (void)record, (void)marks, (void)bytePosition, (void)runningWords;
    }
    // An end marker follows the last running word told.
    virtual void MarkLastWord(uint32_t marks) { (void)marks; }
    // True when the sink takes the words a chunk at a time (RunningWords)
    // instead of one call per word and end marker.
    virtual bool TakesChunks() const { return false; }
    // The running words of one chunk, after those told before it: records
    // holds each place's record (-1: its words count in no record and are not
    // the sink's), runningBefore the running words counted before the chunk.
    // The chunk's marks of a token are those of RunningWord and MarkLastWord
    // together. The sink may swap the chunk's vectors for empty ones.
    virtual void RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>& records, int64_t runningBefore)
    {
        (void)chunk, (void)records, (void)runningBefore;
    }
    // Gives a chunk whose words vector has no room, about to be filled on a
    // cutting thread (several may ask at once), a vector the sink is done
    // with, when it has one: a chunk's words take megabytes, and memory
    // written before costs far less than fresh memory. Asked only as a cut
    // starts, so that no chunk holds a vector while it waits to be cut.
    virtual void SpareRoom(TRunningWordChunk& chunk) { (void)chunk; }
};
