#pragma once
// Cutting a chunk of text into words, for TWordlistTree (word_counting.h,
// whose opening comment gives the cutting rules): what the reader's kind array
// (text_reader.h) says of a character, the mark-up markers, the events a cut
// chunk is told as, the exact key of a record, a cutting thread's scratch
// (CutState) and one chunk with what was found in it (ChunkWork). The tree's
// counting and its pool of cutting threads (chunk_pool.h) read these too; the
// structures are the tree's own parts, for the files that define the tree.
//
//   ChunkWork& w = ...;                       // text, kinds, length, divisions
//   if (cutChunk(cutState, w, stop))          // the chunk's words, with their ids
//       applyChunk(w);                        // counted in text order
//
// The character tests are inline: they run once per character.
#include "word_counting.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Kind-array values (text_reader.h).
constexpr uint16_t kDigit = 0x4;
constexpr uint16_t kAlpha = 0x100;
constexpr uint16_t kDefined = 0x200;
// A defined letter that is not a digit, a tag character or a marker, under
// the bits that tell those apart: it only goes on with a word.
constexpr uint16_t kLetterBits = 0xF800 | kDefined | kAlpha | kDigit;
constexpr uint16_t kLetter = kDefined | kAlpha;

inline bool isMarker(uint16_t k)
{
    return (k & 0x8000) != 0;
}
inline bool isTagChar(uint16_t k)
{
    return !isMarker(k) && (k & 0xF800) == 0x800;
}
inline int tagNumber(uint16_t k)
{
    return k - 0x800;
}
inline bool isDefinedDigit(uint16_t k)
{
    return !isMarker(k) && (k & (kDefined | kDigit)) == (kDefined | kDigit);
}
inline bool isDefinedAlpha(uint16_t k)
{
    return !isMarker(k) && (k & (kDefined | kAlpha)) == (kDefined | kAlpha);
}
inline bool isOnlyDefined(uint16_t k)
{
    return k == kDefined;
}

enum Marker : int {
    mSentenceStart = 14,
    mSentenceEnd,
    mParagraphStart,
    mParagraphEnd,
    mHeadingStart,
    mHeadingEnd,
    mSectionStart,
    mSectionEnd,
};

// The exact key of a record: the word alone when it has no tag, else word, tag
// text and tag number separated by zero units (which no word holds), so that no
// two different triples give one key.
std::u16string keyOf(const QString& w, const QString& prefix, int tag);

// Events of a cut chunk, one per running word or marker in text order: the
// place of the word in the chunk's list of words, or one of these.
constexpr uint32_t kEventMarker = 0xFFFFFF00u; // + the marker's number
constexpr uint32_t kEventRunning = 0xFFFFFFFFu; // a running word counted in no record

// A cutting thread's scratch: the slots that find the distinct keys of the
// chunk being cut, and the keys by table. A slot holds what a look-up
// compares (the key's hash, length and first kHead units, zeros after a
// shorter key) and the key's count in the chunk, so that finding a word met
// before reads one slot, and that slot is asked for as soon as the word is
// found; the key's place (+ 1; 0: an empty slot) leads to the rest of a key
// longer than kHead units. Once the chunk is cut the slots, read front to
// back, give the keys by table with what the tables compare (hash, length,
// head): a key of kHead units or fewer is then not read again in the text.
struct TWordlistTree::CutState {
    static constexpr size_t kHead = TExactKeyIndex::kHead;
    struct Slot {
        uint32_t hash, place;
        uint32_t length;
        int32_t count;
        TExactKeyIndex::Head head;
    };
    TLargePages slotPages;
    size_t slotCount = 0; // a power of 2, or 0
    bool slotsUsed = false; // by a chunk whose cutting stopped half way
    // (Qt takes the plainer name.)
    Slot* slotArray() const { return slotPages.as<Slot>(); }
    // A key as its table compares it (its occurrences in the chunk wait in
    // the chunk's words, at its place, until its id takes their room). The
    // head is kept as four 4-byte words, so that a key takes 28 bytes.
    struct TableKey {
        uint32_t headWords[4];
        uint32_t length, hash, place;
        TExactKeyIndex::Head head() const
        {
            TExactKeyIndex::Head h;
            std::memcpy(&h, headWords, sizeof h);
            return h;
        }
    };
    static_assert(sizeof(TableKey) == 28);
    TOwnPagesVector<TableKey> byTable;
    // The chunk's distinct keys per table (counted as they are met), then
    // where each table's keys start in byTable.
    uint32_t tableKeys[TPartitionedKeys::kParts] = {};
    uint32_t tableStarts[TPartitionedKeys::kParts + 1] = {};
    // One table's keys: the entry each probably is (+ 1; 0: none), and the
    // keys in the order of those entries.
    std::vector<uint32_t> probable, entryOrder;
    std::u16string scratch;
};

// One chunk: what the cutting needs, and what it found.
struct TWordlistTree::ChunkWork {
    // In: the chunk's characters and kinds, a copy in `copy` when cut on a
    // thread of the pool.
    TLargePages copy;
    const char16_t* text = nullptr;
    const uint16_t* kinds = nullptr;
    int64_t length = 0;
    std::vector<std::pair<int64_t, int>> divisionAt; // from character: division (-1: none)
    uint64_t sequence = 0;
    // Out: the words met in the chunk in their order of first occurrence
    // (their spellings' ids once the chunk is cut; their counts in the chunk
    // while it is between cut and resolved), their counts per division (dWidth from dLo;
    // with oneDivision the chunk lies in division dLo alone and the counts are those), the
    // events, the keys new to the cutter, and the chunk's plain figures.
    std::vector<int32_t> words;
    int dLo = 0, dWidth = 0;
    bool oneDivision = false;
    std::vector<int32_t> divisions;
    TOwnPagesVector<uint32_t> events;
    // With a running-word sink: per event, where the word starts in the chunk
    // and whether punctuation follows it; and the chunk's byte positions.
    struct EventPlace {
        int64_t start;
        bool punctuation;
    };
    std::vector<EventPlace> places;
    // With a sink that takes chunks: the chunk's running words, built here.
    TRunningWordChunk run;
    const std::function<int64_t(int64_t)>* bytePos = nullptr;
    // Cut on a thread of the pool the caller's bytePos is gone: the byte
    // position of each character, taken while the chunk was handed over, as
    // byteBase + byteOffsets[i] (empty: the character's number).
    // (byteStride > 0: byteBase + byteStride * i).
    std::vector<uint32_t> byteOffsets;
    int64_t byteBase = 0;
    uint32_t byteStride = 0;
    int64_t byteOf(int64_t i) const
    {
        if (byteStride > 0)
            return byteBase + int64_t(byteStride) * i;
        if (!byteOffsets.empty())
            return byteBase + byteOffsets[size_t(i)];
        return bytePos && *bytePos ? (*bytePos)(i) : i;
    }
    // Per word (place): its key, in the chunk's text or in ownUnits (keys
    // made while cutting), and its hash; with the plug-in also its
    // occurrences in the chunk, known once the chunk is cut (without it the
    // counts go from the cutter's slots to the records at once).
    struct PlaceKey {
        uint32_t at : 31;
        uint32_t own : 1;
        uint32_t length, hash;
    };
    TOwnPagesVector<PlaceKey> keys;
    std::vector<int32_t> placeCounts;
    std::vector<char16_t> ownUnits;
    const char16_t* keyOf(const PlaceKey& k) const { return (k.own ? ownUnits.data() : text) + k.at; }
    // The text the chunk belongs to (from 1); once its words have their ids
    // (resolved), the records new to the text and new to the list, whose
    // counts are then in (without the plug-in).
    int32_t fileNumber = 0;
    bool resolved = false;
    int64_t newTypes = 0, newRecords = 0;
    int64_t running = 0, numbersRemoved = 0, tokensUsed = 0, stopWords = 0;
    int32_t lengths[kv::kMaxCountedWordLength + 1] = {};
    bool hasTags = false;

    void reset()
    {
        words.clear();
        resolved = false;
        newTypes = newRecords = 0;
        divisions.clear();
        events.clear();
        places.clear();
        run.clear();
        keys.clear();
        placeCounts.clear();
        ownUnits.clear();
        running = numbersRemoved = tokensUsed = stopWords = 0;
        std::fill(std::begin(lengths), std::end(lengths), 0);
        hasTags = false;
        dLo = dWidth = 0;
        int lo = INT32_MAX, hi = -1;
        bool outside = false;
        for (const auto& [at, d] : divisionAt)
            if (d >= 0) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            } else
                outside = true;
        if (hi >= 0) {
            dLo = lo;
            dWidth = hi - lo + 1;
        }
        oneDivision = dWidth == 1 && !outside;
    }
};
