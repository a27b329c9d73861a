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
// - it extends over tag characters, defined digits, defined alphabetic
//   characters and characters that are only defined; anything else ends it;
// - a word is cut before its first tag character without a number (0x800);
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
struct TWordCounts {
    int32_t f = 0;
    int32_t n_files = 0;
    int32_t file_number = 0; // last text the word was seen in (from 1)
    int32_t run_w = 0; // running words at its last occurrence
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
            __builtin_prefetch(&slots_[hash & (size_ - 1)]);
    }
    template <class F> void ForEach(F f) const
    {
        for (size_t i = 0; i < size_; ++i)
            if (slots_[i].sized != 0)
                f(slots_[i]);
    }
    int32_t Count() const { return count_; }
    void Clear();

private:
    bool sameKey(const Slot& s, const char16_t* k, size_t n) const;
    void grow();
    struct FreeSlots {
        size_t bytes; // value-initialised (0) in an empty pointer
        void operator()(Slot* p) const;
    };
    // Slots in memory of their own, zero until written and on large pages
    // where the system has them (a large table is read at random, and small
    // pages would miss the TLB).
    std::unique_ptr<Slot[], FreeSlots> slots_;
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

    // ---- Per text ----
    // Zeroes the text's counters; file_number from 1.
    void StartText(int32_t file_number);
    // Cuts and counts the words of one chunk. start_of_buffer is the corpus byte
    // position of the chunk's first character and bytePos (optional) gives each
    // character's byte offset within the text, for the dispersion divisions.
    // False when stopped.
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
    TOne_text_stats_rec OverallStats() const;
    // Empties the records and the overall statistics (batch lists).
    void Clear();

    // The number of distinct words counted so far.
    int32_t RecordCount() const { return int32_t(recordKeys_.size()); }
    bool HasTags() const { return ATextHasTags; }
    int64_t RunningWords() const { return totalRunningWords_; }
    // Checked between words; true stops the cutting.
    std::function<bool()> stopRequested;

    bool ATextHasTags = false;
    int64_t total_bytes = 0; // the whole corpus, for the divisions

private:
    struct UnitCounter { // words since the last mark of a unit kind
        int32_t words = 0;
        double sum = 0, sumsq = 0;
        int32_t n = 0;
    };
    void countPlainWord(const char16_t* p, int64_t n, bool number, int64_t bytePosition, uint32_t hash);
    bool countAsRunningWord(qsizetype len, bool number);
    void countWord(QString word, int tagNumber, bool number, int64_t bytePosition);
    void addToTree(const QString& word, const QString& prefix, int tagNumber, int64_t bytePosition);
    void addKey(const char16_t* key, size_t n, uint32_t hash, size_t wordLength, int64_t bytePosition);
    int32_t newRecord(const char16_t* key, size_t n, size_t wordLength, int division, TWordCounts& c);
    static Wordlist_tree_rec recordOf(const char16_t* key, size_t n, size_t wordLength);
    void foundMatch(int32_t record, TWordCounts& c, int division);
    int divisionOf(int64_t bytePosition) const;
    void closeUnit(UnitCounter& u);
    void foldSection();
    void handleMarker(int marker);
    static void finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out);

    TWordlistMakeSettings s_;
    // A record's counts: in its index slot, or with the plug-in (several
    // spellings to one record) in hot_; MakeEntries gathers them into hot_.
    std::vector<TWordCounts> hot_;
    // Each record's exact key (keyOf) in recordUnits_, and its word's length.
    struct RecordKey {
        uint32_t start, length, wordLength;
    };
    std::vector<RecordKey> recordKeys_;
    std::vector<char16_t> recordUnits_;
    std::vector<int32_t> divisionFreqs_; // record r's divisions at r * divisions
    // Exact key of a spelling -> its record (-1: dropped by the plug-in), and,
    // with a plug-in, exact key of a replacement -> its record.
    TExactKeyIndex index_;
    TExactKeyIndex final_;
    std::u16string keyScratch_;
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
