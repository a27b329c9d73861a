#pragma once
// Key words of one study word list against a reference word list: the two
// passes over the lists, the test of each word, affix variants, trimming to the
// number wanted and the final order.
//
// The computation reads word lists through the corpus list base
// (TKVBaseLemmaMatchCapableList: word, prefix, suffix, frequency, number of
// texts, joined forms), so it does not depend on the stored word-list code;
// whoever reads the stored word lists hands them over as TKeywordsWordlist
// (corpus/wordlists provides that reader).
#include "corpus_statistics.h"
#include "keyword_entries.h"
#include "kvhub7_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TKVStatsList;
class TKeywordsLookup;

// A word list's rows as a key-words computation needs them: word, prefix,
// suffix, frequency, the frequency of the forms joined to the word, number of
// texts and the two marks (deleted, joined under another head word). The words
// lie in one arena, so a list of many rows costs few allocations; the rows keep
// the list's order.
class TKeywordsRows {
public:
    struct Row {
        uint32_t word = 0, wordLen = 0;
        uint32_t prefix = 0, prefixLen = 0;
        uint32_t suffix = 0, suffixLen = 0;
        int32_t freq = 0;
        int32_t joinedFreq = 0;
        int32_t texts = 0;
        bool deleted = false;
        bool joinedElsewhere = false;
    };

    // The rows of a list (every row; a missing entry becomes a deleted row).
    static TKeywordsRows FromList(const TKVBaseLemmaMatchCapableList& list);

    void Reserve(size_t rows, size_t units);
    void Add(std::u16string_view word, std::u16string_view prefix, std::u16string_view suffix, int32_t freq,
        int32_t joinedFreq, int32_t texts, bool deleted, bool joinedElsewhere);
    // The same with the three strings given as so many UTF-16 code units at
    // any address (as they lie in a stored list's bytes).
    void AddUnits(const void* word, size_t wordLen, const void* prefix, size_t prefixLen, const void* suffix,
        size_t suffixLen, int32_t freq, int32_t joinedFreq, int32_t texts, bool deleted, bool joinedElsewhere);
    int32_t Count() const { return int32_t(rows_.size()); }
    const Row& At(int32_t i) const { return rows_[size_t(i)]; }
    std::u16string_view Word(const Row& r) const { return { arena_.data() + r.word, r.wordLen }; }
    std::u16string_view Prefix(const Row& r) const { return { arena_.data() + r.prefix, r.prefixLen }; }
    std::u16string_view Suffix(const Row& r) const { return { arena_.data() + r.suffix, r.suffixLen }; }
    bool HasAffixes() const { return hasAffixes_; }

private:
    uint32_t put(const void* units, size_t count);
    std::vector<Row> rows_;
    std::u16string arena_;
    bool hasAffixes_ = false;
};

// A word list read for a key-words computation, with what the computation
// needs to know of the result it came from.
class TKeywordsWordlist {
public:
    virtual ~TKeywordsWordlist() = default;
    // The entries (word list entries, or any list whose entries give word,
    // affixes, frequency and number of texts).
    virtual TKVBaseLemmaMatchCapableList& List() = 0;
    // The rows the computation walks and looks up; by default made once from
    // List() (after ConvertToUnicode). A reader that has them without making the
    // list's entries answers them itself.
    virtual const TKeywordsRows& Rows();
    // The per-text statistics of the list's texts (may be null).
    virtual TKVStatsList* Stats() = 0;
    // Takes the statistics list over (the source no longer owns it).
    virtual std::unique_ptr<TKVStatsList> TakeStats() = 0;
    // The text settings the list was made with (language first).
    virtual const TTextsett_rec32& TextSettings() const = 0;
    // Number of texts and running words (tokens) of the list.
    virtual int32_t Texts() const = 0;
    virtual int64_t RunningWords() const = 0;
    // Makes the list's words UTF-16 when they are single-byte.
    virtual void ConvertToUnicode() { }
    virtual bool IsUnicode() const { return true; }
    // For each of Rows(), the first row holding its word in `lookup`'s rows
    // (-1: none; TKeywordsLookup::kNotLookedUp: not looked up), when the
    // reader looked them up ahead (empty: not).
    virtual std::span<const int32_t> FoundIn(const TKeywordsLookup& /*lookup*/) const { return {}; }

private:
    std::unique_ptr<TKeywordsRows> rows_;
};

// Reads a stored word list (a file, or a zip member given as bytes); null and
// the reason when it cannot.
using TKeywordsWordlistReader = std::function<std::unique_ptr<TKeywordsWordlist>(const QString& fname, QString& why)>;
using TKeywordsWordlistBytesReader
    = std::function<std::unique_ptr<TKeywordsWordlist>(const QByteArray& bytes, QString& why)>;
// Reading a stored word list in two steps: the first (any thread, ahead of
// the list's turn) reads what it can from the file alone and answers the
// second, which makes the list on the thread that uses it (null and the
// reason when it cannot). Given the reference's lookup (it may be null), the
// first step also looks up in it the words of the rows counted minCount
// times or more (FoundIn), so that the thread using the list need not.
using TKeywordsWordlistFinish = std::function<std::unique_ptr<TKeywordsWordlist>(QString& why)>;
using TKeywordsWordlistPrereader
    = std::function<TKeywordsWordlistFinish(const QString& fname, const TKeywordsLookup* reference, int32_t minCount)>;

// Rows by word, for looking words up without comparing strings in locale
// order and without sorting the list (built once per list, kept while the rows
// do not change; the rows must outlive it). Rows holding the same word (affix
// variants) are chained in list order.
class TKeywordsLookup {
public:
    explicit TKeywordsLookup(const TKeywordsRows& rows);
    static uint64_t Hash(std::u16string_view word);
    // The first row holding the word (hash: Hash(word)), or -1.
    int32_t Find(std::u16string_view word, uint64_t hash) const;
    int32_t Find(std::u16string_view word) const { return Find(word, Hash(word)); }
    int32_t Find(const QString& word) const { return Find(std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()))); }
    // Find for each row of `rows` that is neither deleted nor joined under
    // another head and whose frequency (with or without its joined forms) or
    // number of texts reaches minCount, a few look-ups in flight; any other
    // row gets kNotLookedUp.
    static constexpr int32_t kNotLookedUp = INT32_MIN;
    std::vector<int32_t> FindRows(const TKeywordsRows& rows, int32_t minCount) const;
    // Asks the processor to bring in the slot a word of this hash starts at;
    // once it is in, the row and word it holds. (A walk a few words ahead of
    // its look-ups finds them in the cache.)
    void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
    void PrefetchRow(uint64_t hash) const
    {
        const uint64_t slot = slots_[hash & mask_];
        if (slot != 0) {
            const TKeywordsRows::Row& r = rows_.At(int32_t(uint32_t(slot)) - 1);
            __builtin_prefetch(&r);
            __builtin_prefetch(rows_.Word(r).data());
        }
    }
    // The next row holding the same word as `row`, or -1.
    int32_t NextVariant(int32_t row) const { return row >= 0 && size_t(row) < next_.size() ? next_[size_t(row)] : -1; }
    bool HasAffixes() const { return rows_.HasAffixes(); }

private:
    const TKeywordsRows& rows_;
    // Open addressing: the high half of the word's hash and its first row + 1
    // (0: empty), so that a probe passes other words without reading them.
    std::vector<uint64_t> slots_;
    std::vector<int32_t> next_;
    size_t mask_ = 0;
};

// Settings of one computation beyond those of the key-words settings record.
struct TKeywordsRunOptions {
    bool secondPass = false; // the handling amount asks for the second pass
    bool trimByKeyness = false; // trim beyond the number wanted by keyness (else BIC)
    bool fullLemmaProcessing = false; // frequencies include joined forms
    bool affixPreference = false; // the text settings prefer the exact affixed form
    kv::TKeynessProcedure procedure = kv::TKeynessProcedure::LogLikelihood;
    // Before trimming to the number wanted: join the forms of the running
    // tool's lemma list under their heads, and take out its stop-list words.
    bool joinLemmas = false;
    bool removeStops = false;
};

// Counters of one pass.
struct TKeywordsPassCounts {
    int32_t tested = 0;
    int32_t found = 0;
    int32_t notFound = 0;
    int32_t tooRareInTexts = 0;
};

// What one computation found out.
struct TKeywordsOutcome {
    int32_t added = 0; // entries in the list after trimming; -1 after an exception
    TKeywordsPassCounts pass[2];
    int32_t removedBelowBIC = 0;
    int32_t stopTypesRemoved = 0; // key words taken out as stop-list words
    bool foundNothing = false; // no word of the walked list in the other one (last pass)
};

// The key words of `study` against `reference` into `kwList` (cleared first,
// grid headings kept). The settings record of kwList gives the maximum p, the
// minimum frequency, the minimum percentage of texts, the maximum wanted, the
// positive-only switch, the minimum BIC and log ratio and keyness by texts; its
// running words and texts must already hold both lists' (GetRunningWordsIntoSettings).
// Either lookup may be null (then it is built here). studyFound, when it has a
// row for each study row, gives the study rows' words as found by
// referenceLookup (as TKeywordsWordlist::FoundIn; a row not looked up there is
// looked up here). The lists need not be sorted.
TKeywordsOutcome KeyWordsTwoPasses(const TKeywordsRows& study, const TKeywordsRows& reference, TKeyWordList& kwList,
    const TKeywordsRunOptions& options, const TKeywordsLookup* studyLookup = nullptr,
    const TKeywordsLookup* referenceLookup = nullptr, std::span<const int32_t> studyFound = {});
// The same over two lists (their rows are taken first).
TKeywordsOutcome KeyWordsTwoPasses(const TKVBaseLemmaMatchCapableList& study,
    const TKVBaseLemmaMatchCapableList& reference, TKeyWordList& kwList, const TKeywordsRunOptions& options);

// Whether some row of the list has a prefix or a suffix.
bool ListHasAffixes(const TKVBaseLemmaMatchCapableList& list);

