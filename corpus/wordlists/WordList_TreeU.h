#pragma once
// Cutting texts into words and counting them: the counting structure behind
// making a word list.
//
// TWordlistTree takes one chunk of a text at a time (its UTF-16 characters and
// the reader's kind array, FileBufHandler.h) through Processed_Buffer, cuts the
// words, counts running words, numbers, word lengths and the unit lengths of the
// mark-up markers for the current text, and counts every word in one record per
// distinct word. The user's word plug-in, when there is one, is asked once per
// new spelling; every occurrence of the spelling then counts in the record of
// its replacement (or nowhere, when the plug-in drops it). At the end
// MakeEntries() filters the records by frequency and texts and adds one
// TWordlistEntry per kept word to a TKVWordList.
//
//   TWordlistTree tree(settings);
//   tree.StartText(1);
//   tree.Processed_Buffer(chars, kinds, n, 0);   // every chunk of text 1
//   tree.EndText(bytes);                         // the text's statistics
//   tree.MakeEntries(list);                      // then sort the list
//
// Threads: after UseThreads(n) each chunk handed to Processed_Buffer is copied
// and cut on one of n threads into a table of that thread's own; the counts
// are then taken into the list chunk by chunk in text order, so the list, its
// order and every statistic are those of the same text cut on one thread.
// EndText and the result calls wait for the chunks in hand. Without threads
// (the default) each chunk is cut and counted by the caller. The callbacks of
// the settings (stop list, tag display, plug-in) are always called on the
// caller's thread: with any of them set the list is made without threads.
//
// Words are counted by a hash on the exact key (word, tag text, tag number):
// the word lists compare words by their code units in the end (locale_order.h,
// compareWords), so two spellings are one entry exactly when they are the same
// string, and the records come out in one sort at the end. The tests hold a
// plain search tree fed the same words and check that both give the same list.
//
// Cutting rules, per position of the kind array:
// - a word starts at a character of a kept tag (0x800 + n, n > 0), a defined
//   digit or a defined alphabetic character; marker characters (bit 15) are
//   handled as markers; everything else is skipped;
// - it extends over kept-tag characters, defined digits, defined alphabetic
//   characters and characters that are only defined; anything else ends it,
//   a tag character without a number (0x800, a blanked tag) too, so the word
//   after a blanked tag is a word of its own;
// - a word shorter than the minimum length is dropped and not counted at all;
//   a word longer than the maximum is cut to maximum - 1 characters and "+"
//   (unless exact lengths are asked for);
// - a number becomes "#" unless numbers are included, and counts as removed;
// - a word "<tag>word" is split into its tag and the word; the tag treatment
//   then decides what is counted (TWordListTagTreatment).
// A supplementary letter has the kinds of its code point on both halves, so it
// starts and extends words like any letter.
#include "stats_unit.h"
#include "wordlist_base.h"
#include "wordlist_make_settings.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One distinct word being counted, as MakeEntries reads it.
struct Wordlist_tree_rec {
    QString w;
    QString prefixo_or_tag;
    QString suffixo;
    uint16_t tag_number_1Based = 0;
    int32_t n_files = 0;
    int32_t f = 0;
};

// The counts of one distinct word that change on every occurrence.
// (In a cutting thread's own table the slot's counts hold other figures: see
// TWordlistTree::cutKey.)
struct TWordCounts {
    int32_t f = 0;
    int32_t n_files = 0;
    int32_t file_number = 0; // last text the word was seen in (from 1)
    int32_t run_w = 0; // running words at its last occurrence
};

// Anonymous memory of its own for large arrays: zero until written, and on
// large pages where the system has them, so that filling a fresh array costs
// few page faults and reading one at random few TLB misses.
class TLargePages {
public:
    TLargePages() = default;
    explicit TLargePages(size_t bytes); // throws std::bad_alloc
    ~TLargePages();
    TLargePages(TLargePages&& o) noexcept { swap(o); }
    TLargePages& operator=(TLargePages&& o) noexcept
    {
        swap(o);
        return *this;
    }
    void swap(TLargePages& o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(bytes_, o.bytes_);
    }
    template <class T> T* as() const { return static_cast<T*>(p_); }
    size_t bytes() const { return bytes_; }

private:
    void* p_ = nullptr;
    size_t bytes_ = 0;
};

// Exact keys (runs of UTF-16 code units) to an int32 value and the key's
// counts, by open addressing with one cache line a slot: a key of up to 18
// units lives in its slot (longer ones in one growing arena), so looking up a
// known key touches one line and allocates nothing. At most 70% of the slots
// are used.
class TExactKeyIndex {
public:
    static constexpr size_t kInlineUnits = 18;
    struct alignas(64) Slot {
        uint32_t hash = 0;
        uint32_t sized = 0; // the key's length + 1; 0: an empty slot (all bytes 0)
        int32_t value = 0;
        TWordCounts counts;
        union {
            char16_t units[kInlineUnits];
            uint32_t offset; // into the arena, for longer keys
        } key {};
    };
    static_assert(sizeof(Slot) == 64);

    static uint32_t Hash(const char16_t* k, size_t n);
    // The slot of key k[0..n) (hash: Hash(k, n)), added with `value` and zero
    // counts when new (isNew true). The reference holds until the next add.
    Slot& FindOrAdd(const char16_t* k, size_t n, uint32_t hash, int32_t value, bool& isNew);
    // Asks the processor to bring in the slot a key of this hash starts at.
    void Prefetch(uint32_t hash) const
    {
        if (size_ > 0)
            __builtin_prefetch(slots_.as<Slot>() + (hash & (size_ - 1)));
    }
    int32_t Count() const { return count_; }
    void Clear();

private:
    bool sameKey(const Slot& s, const char16_t* k, size_t n) const;
    void grow();
    // Slots in memory of their own, zero until written and on large pages
    // where the system has them (a large table is read at random, and small
    // pages would miss the TLB).
    TLargePages slots_;
    size_t size_ = 0;
    std::vector<char16_t> arena_;
    int32_t count_ = 0;
};

// Dispersion of counts over equal divisions: Juilland's D, 1 - V / sqrt(n - 1)
// where V is the coefficient of variation (population standard deviation /
// mean) of the counts; 0 for fewer than two divisions or no occurrence, and
// clipped to 0..1. Written down in docs/formats.md.
float DispersionValue(const std::vector<int32_t>& counts);

// Division of byte position pos (0-based) among the division starts; -1 outside.
int CorrectDivision(const std::vector<int64_t>& starts, int64_t totalBytes, int64_t pos);

class TWordlistTree {
public:
    explicit TWordlistTree(TWordlistMakeSettings settings);
    ~TWordlistTree();
    TWordlistTree(const TWordlistTree&) = delete;
    TWordlistTree& operator=(const TWordlistTree&) = delete;

    // Cuts chunks on `threads` threads of their own (0: on the caller's
    // thread). Ignored once a chunk was handed over, and when a callback of
    // the settings is set. With chunkCharacters (the most characters a chunk
    // will have) the threads start now and ready their memory while the
    // first chunk is read; else with the first chunk.
    void UseThreads(int threads, size_t chunkCharacters = 0);
    // The threads worth using on this machine beside the one that reads the
    // texts: one fewer than the processor's cores, at least 0 and at most 15.
    static int ThreadsForThisMachine();

    // ---- Per text ----
    // Zeroes the text's counters; file_number from 1.
    void StartText(int32_t file_number);
    // Cuts and counts the words of one chunk (with threads: copies it and
    // queues it, waiting while enough chunks are queued). start_of_buffer is
    // the corpus byte position of the chunk's first character and bytePos
    // (optional, rising with the character) gives each character's byte
    // offset within the text, for the dispersion divisions. False when
    // stopped.
    bool Processed_Buffer(const char16_t* buf, const uint16_t* wchar_types, int64_t len_in_characters,
        int64_t start_of_buffer, const std::function<int64_t(int64_t)>& bytePos = {});
    // Finishes the current text's statistics (text size in bytes) and adds the
    // text's figures to the overall ones.
    TOne_text_stats_rec EndText(int64_t textBytes);

    // ---- The result ----
    // Filters the records and adds an entry per kept word to list, in the
    // list's alphabetical order (word, then tag text, by compareWords in the
    // list's language); the caller need not sort again. Records joined by the
    // plug-in add all their counts.
    void MakeEntries(TKVWordList& list);
    // Finished overall statistics of every text since creation or Clear().
    TOne_text_stats_rec OverallStats();
    // Empties the records and the overall statistics (batch lists).
    void Clear();

    // The number of distinct words counted so far (after EndText).
    int32_t RecordCount() const { return int32_t(recordKeys_.size()); }
    bool HasTags() const { return ATextHasTags; }
    int64_t RunningWords() const { return totalRunningWords_; }
    // Checked between words (with threads: between chunks) on the caller's
    // thread; true stops the cutting.
    std::function<bool()> stopRequested;

    bool ATextHasTags = false;
    int64_t total_bytes = 0; // the whole corpus, for the divisions

private:
    struct UnitCounter { // words since the last mark of a unit kind
        int32_t words = 0;
        double sum = 0, sumsq = 0;
        int32_t n = 0;
    };
    struct CutState; // a cutting thread's own words
    struct ChunkWork; // one chunk, cut
    struct Pool; // the cutting threads
    // Each record's exact key (keyOf) in recordUnits_, and its word's length.
    struct RecordKey {
        uint32_t start, length, wordLength;
    };

    // Cutting (any thread; reads only the settings).
    bool cutChunk(CutState& cs, ChunkWork& w, const std::function<bool()>& stop) const;
    void cutPlainWord(CutState& cs, ChunkWork& w, const char16_t* p, int64_t n, bool number, uint32_t hash,
        int division) const;
    void cutTaggedWord(
        CutState& cs, ChunkWork& w, QString full, int tagNumber, bool number, int division) const;
    bool cutRunningWord(ChunkWork& w, qsizetype len, bool number) const;
    void cutKey(CutState& cs, ChunkWork& w, const char16_t* key, size_t n, uint32_t hash, size_t wordLength,
        int division) const;
    // Counting (one chunk at a time, in text order).
    void applyChunk(ChunkWork& w);
    int32_t recordFor(const char16_t* key, size_t n, uint32_t hash, size_t wordLength);
    int32_t newRecord(const char16_t* key, size_t n, size_t wordLength);
    static Wordlist_tree_rec recordOf(const char16_t* key, size_t n, size_t wordLength);
    std::vector<std::pair<int64_t, int>> divisionsOfChunk(
        int64_t n, int64_t start, const std::function<int64_t(int64_t)>& bytePos) const;
    int divisionOf(int64_t bytePosition) const;
    void closeUnit(UnitCounter& u);
    void foldSection();
    void handleMarker(int marker);
    static void finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out);
    // Waits until every chunk handed over is counted; rethrows a thread's failure.
    void drain();
    void startPool(size_t chunkCharacters);

    TWordlistMakeSettings s_;
    std::vector<TWordCounts> hot_; // per record
    std::vector<RecordKey> recordKeys_;
    std::vector<char16_t> recordUnits_;
    std::vector<int32_t> divisionFreqs_; // record r's divisions at r * divisions
    // Exact key of a spelling -> its record (-1: dropped by the plug-in), and,
    // with a plug-in, exact key of a replacement -> its record.
    TExactKeyIndex index_;
    TExactKeyIndex final_;
    // Cutting on the caller's thread, and the threads when there are any.
    std::unique_ptr<CutState> inline_;
    std::unique_ptr<ChunkWork> inlineWork_;
    std::unique_ptr<Pool> pool_;
    int threads_ = 0;
    // applyChunk's scratch, per distinct word of the chunk.
    std::vector<int32_t> chunkRecords_, chunkPlaces_, placeRecords_, placeCounts_, placeRunning_;
    std::vector<int32_t> placeLast_;
    std::vector<uint32_t> newHashes_; // of the keys new to a cutter
    std::vector<uint32_t> recordPlace_; // per record: its place + 1 in the chunk being counted
    // Per text.
    TOne_text_stats_rec text_ {};
    int32_t file_number_ = 0;
    int64_t textRunningWords_ = 0;
    int32_t sectionWords_ = 0, sectionTypes_ = 0;
    double sttrSum_ = 0, sttrSumSq_ = 0;
    int32_t sttrN_ = 0;
    UnitCounter sentence_, paragraph_, heading_, section_;
    bool inHeading_ = false;
    // Overall.
    TOne_text_stats_rec overall_ {};
    double oSttrSum_ = 0, oSttrSumSq_ = 0;
    int32_t oSttrN_ = 0;
    UnitCounter oSentence_, oParagraph_, oHeading_, oSection_;
    int64_t totalRunningWords_ = 0;
    int64_t countedWords_ = 0; // running words counted for the texts
};
