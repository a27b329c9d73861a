/*
 * Keeps a frequency word list: each entry holds a word with optional prefix and suffix, its
 * frequency, its count of texts and a dispersion value, and the list adds two row orders on top of
 * its stored order. fFreqNums lists the rows by falling frequency, ties with the later row first,
 * and is rebuilt by DoAnyFreqSorting after any sort, removal, lemma check or cluster join, because
 * the frequency view reads rows through it. fRankOrders is its inverse. Streams write that order
 * ahead of the base list's rows and check it on reading. The rest feeds the grid, searching,
 * merging of equal words, importing from plain text and cluster joining.
 */
#include "wordlist.h"
#include "wordlist_radix_sort.h"

#include "ansi_text.h"
#include "kv_memory.h"
#include "kv_task_runner.h"

#include "resource_strings.h"
#include "kv_format.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>

namespace {

// Progress messages appear only for lists longer than this.
constexpr int32_t kProgressListThreshold = 2048;
constexpr int32_t kProgressRowMask = 0xFFF; // percentage every 4096 rows

// Sign of a 64-bit difference, so that comparing two 32-bit values by subtraction cannot overflow.
int sign64(int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Whole percent, rounded down, with 0 for an empty or negative whole: 3 of 8 gives 37.
int32_t percentOf(int64_t part, int64_t whole)
{
    return whole > 0 ? int32_t(part * 100 / whole) : 0;
}

// Counts spaces plus one, so "new york" gives 2; an empty word gives 0, and each extra space
// counts as a word.
int32_t wordsInEntry(const QString& w)
{
    return w.isEmpty() ? 0 : int32_t(w.count(u' ')) + 1;
}

// Builds the string unit by unit from the last, for the reversed-word sort.
QString reversed(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = s.size(); i > 0; --i)
        r.append(s[i - 1]);
    return r;
}

// Accepts surrounding whitespace; on a failed parse value is left as it was, so callers keep their
// old number.
bool parsedInt(const QString& text, int32_t& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

using kv::TaskRunner;

} // namespace

// ---------------------------------------------------------------------------
// TWordlistEntry

TWordlistEntry::TWordlistEntry(TKVBaseDataClass* owner)
    : TKVAffixedWordEntry(owner)
{
}

// Null when the owner is not a word list; stream reading and writing then fall back to defaults.
TKVWordList* TWordlistEntry::wordList() const
{
    return dynamic_cast<TKVWordList*>(Owner());
}

// Resets every field to its default so that nothing from an earlier read survives into a shorter
// or older record.
void TWordlistEntry::ZeroTheDataRec()
{
    data = TWordlist_entry_rec {};
}

// Duplicates share word, prefix and suffix unit for unit; frequencies are not compared, and an
// entry of another class never matches.
bool TWordlistEntry::IsDuplicateOf(const TKVBaseListObject& other) const
{
    const auto* o = dynamic_cast<const TWordlistEntry*>(&other);
    if (!o)
        return false;
    return data.w == o->data.w && data.prefix() == o->data.prefix() && data.suffix() == o->data.suffix();
}

// Columns 2, 4 and 6 are frequency, texts and dispersion; any other column gives kNotApplicable.
float TWordlistEntry::GetAValueAsSingle(int column) const
{
    switch (column) {
    case 2:
        return float(data.freq);
    case 4:
        return float(data.n_files);
    case 6:
        return data.dispersion;
    default:
        return float(kNotApplicable);
    }
}

// Column 8 is the set text; columns without a case here go to the base class.
QString TWordlistEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return data.w;
    case 2:
        return QString::number(data.freq);
    case 4:
        return QString::number(data.n_files);
    case 8:
        return GetSetText();
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

// Only the word column gains its affixes; other columns read as in GetAWordAsString.
QString TWordlistEntry::GetAWordPlusAffixesAsString(int column) const
{
    if (column == 1)
        return data.prefix() + data.w + data.suffix();
    return GetAWordAsString(column);
}

// A null word is stored as an empty string, and only the word column marks the owning list
// modified. Numeric columns keep their value when the text does not parse, so "12x" leaves the
// frequency unchanged.
void TWordlistEntry::SetAWordAsString(int column, const QString& word)
{
    int32_t v = 0;
    switch (column) {
    case 1:
        data.w = word.isNull() ? QStringLiteral("") : word;
        if (Owner())
            Owner()->fModified = true;
        break;
    case 2:
        if (parsedInt(word, v))
            data.freq = v;
        break;
    case 4:
        if (parsedInt(word, v))
            data.n_files = v;
        break;
    case 8:
        SetSetText(word);
        break;
    default:
        break;
    }
}

// Length counted with the affixes, in UTF-16 units; the length sort and the grid use this total.
int32_t TWordlistEntry::MainWordLength() const
{
    return int32_t(data.prefix().size() + data.w.size() + data.suffix().size());
}

// Writes the fixed record and then word, prefix and suffix, stopping at the first failed write;
// ReadFromStream expects exactly this order.
bool TWordlistEntry::SaveToStream(kv::StreamWriter& w) const
{
    const TKVWordList* list = wordList();
    TWordlistEntryFixed fixed;
    fixed.n_files = data.n_files;
    fixed.freq = data.freq;
    fixed.dispersion = data.dispersion;
    return w.writeRecord(fixed) && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.w)
        && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.prefix())
        && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.suffix());
}

// Reads an entry laid out for the owning list's layout version, or the current one when there is
// no owning list. Any exception turns into a false result.
bool TWordlistEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        TKVWordList* list = wordList();
        const int32_t version = list ? list->EntryLayout() : kWordlistStreamVersion;
        TWordlistEntryFixed fixed;
        // Layouts older than the dispersion version hold a shorter fixed record, whose dispersion
        // is then set to 0.
        const int fixedSize
            = version >= kWordlistDispersionVersion ? int(sizeof fixed) : kWordlistEntryFixedOldSize;
        if (!r.readBytes(&fixed, fixedSize))
            return false;
        data.n_files = fixed.n_files;
        data.freq = fixed.freq;
        data.dispersion = fixedSize == int(sizeof fixed) ? fixed.dispersion : 0.0f;
        if (list) {
            // One nonzero dispersion is enough to show the dispersion column for a list of type 0.
            if (data.dispersion != 0.0f && list->ListType() == 0)
                list->has_dispersion_data = true;
            list->NoteFrequency(data.freq);
        }
        auto readString
            = [&](QString& s) { return TKVBaseLemmaMatchCapableList::ReadListString(list, r, s); };
        if (!readString(data.w))
            return false;
        // Layouts older than the affixes version end after the word, leaving both affixes empty.
        if (version < kWordlistAffixesVersion)
            return true;
        QString prefix, suffix;
        if (!readString(prefix) || !readString(suffix))
            return false;
        data.setPrefix(std::move(prefix));
        data.setSuffix(std::move(suffix));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// TKVWordList

TKVWordList::TKVWordList(
    TKVBaseHolder* APatrao, TEntryFactory TheEntriesClass, int32_t signature, uint8_t ListType)
    : TKVBaseLemmaMatchCapableList(
        APatrao, std::move(TheEntriesClass), signature, ListType, kWordlistAlphabeticalView)
{
    // A list of type 0 starts out claiming dispersion data; ReadFromStream resets this to false
    // until an entry shows a nonzero value.
    version = kWordlistStreamVersion;
    has_dispersion_data = ListType == 0;
    GetWordlistSettings(WordlistSettings);
    TTextsett_rec32 text {};
    GetTextSettings(text);
    MaxTextsPerWord = text.maxTextsPerWord;
    SetSortSettingsToDefault(true);
}

// Same as the constructor above, with a factory that makes TWordlistEntry rows, which Entry() and
// the comparisons rely on.
TKVWordList::TKVWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t ListType)
    : TKVWordList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TWordlistEntry>(list); }, signature,
        ListType)
{
}

TKVWordList::~TKVWordList() = default;

// Null for an out-of-class or missing item, so callers test the result before use.
TWordlistEntry* TKVWordList::Entry(int32_t row) const
{
    return dynamic_cast<TWordlistEntry*>(Items(row));
}

// The frequency is noted before ownership passes to the base list, which leaves the pointer empty.
int32_t TKVWordList::Add(std::unique_ptr<TKVBaseListObject> entry)
{
    if (entry)
        NoteFrequency(entry->MainWordFrequency());
    return TKVBaseLemmaMatchCapableList::Add(std::move(entry));
}

// Only the length is fixed here: added slots hold 0 and the last holds n - 1, so after growing
// from 3 to 5 rows the order reads [a, b, c, 0, 4]. That is not a permutation of the rows, which
// freqNumsValid detects before the order is saved or ranked.
void TKVWordList::AdjustEntryCount()
{
    TKVBaseLemmaMatchCapableList::AdjustEntryCount();
    // An order of the right length is kept (the base also calls this while saving).
    const int32_t n = Count();
    if (int32_t(fFreqNums.size()) == n)
        return;
    fFreqNums.resize(size_t(n));
    if (n > 0)
        fFreqNums.back() = n - 1;
}

// Stop-list word lengths are subtracted only when subtract_stoplist_wordlengths is set.
void TKVWordList::AdjustStopListWordLengths(const TKVBaseListObject& entry, TStatsWordLengths& lengths)
{
    if (subtract_stoplist_wordlengths)
        TKVBaseLemmaMatchCapableList::AdjustStopListWordLengths(entry, lengths);
}

// True only when the order has one slot per row and names every row exactly once; an empty list
// with an empty order passes.
bool TKVWordList::freqNumsValid() const
{
    const int32_t n = Count();
    if (int32_t(fFreqNums.size()) != n)
        return false;
    std::vector<bool> seen(size_t(n), false);
    for (int32_t row : fFreqNums) {
        if (row < 0 || row >= n || seen[size_t(row)])
            return false;
        seen[size_t(row)] = true;
    }
    return true;
}

// Frequencies come from Items in blocks of 4096 rows on the runner's threads, so 10000 rows make 3
// blocks. A value that does not fit 32 bits sets the atomic flag, and the whole order is then
// built by setFrequencyOrder with 64-bit values instead.
void TKVWordList::DoAnyFreqSorting()
{
    TKVBaseLemmaMatchCapableList::DoAnyFreqSorting();
    // The rows' frequencies in 32 bits, where they fit, are counted into the
    // order (frequencyOrderByCounting): half the memory of the sort's keys,
    // and no second array to sort them into.
    const size_t n = size_t(Count());
    TZeroedArray<int32_t> frequencies(n);
    std::atomic<bool> wide { false };
    constexpr size_t kBlock = 4096;
    TaskRunner(n, false).run((n + kBlock - 1) / kBlock, [&](size_t b) {
        for (size_t row = b * kBlock; row < std::min(n, (b + 1) * kBlock); ++row) {
            const int64_t f = frequencyOfEntry(Items(int32_t(row)));
            frequencies[row] = int32_t(f);
            if (f < INT32_MIN || f > INT32_MAX)
                wide = true;
        }
    });
    if (wide || !frequencyOrderByCounting({ frequencies.data(), n }))
        setFrequencyOrder([this](int32_t row) { return frequencyOfEntry(Items(row)); });
}

// Head word frequency plus the joined word datum, so the lemmas' forms count towards the head; a
// null entry counts 0.
int64_t TKVWordList::frequencyOfEntry(const TKVBaseListObject* e)
{
    return e ? int64_t(e->MainWordFrequency()) + e->JoinedWordDatum() : 0;
}

// Takes frequencies from the caller instead of the entries, one per row, or throws.
void TKVWordList::SetFrequencyOrder(std::span<const int32_t> frequencies)
{
    if (frequencies.size() != size_t(Count()))
        throw std::invalid_argument("a frequency for every row");
    if (!frequencyOrderByCounting(frequencies))
        setFrequencyOrder([&](int32_t row) { return frequencies[size_t(row)]; });
}

// Returns false, leaving fFreqNums untouched, for an empty or over-long list or when more than an
// eighth of the rows fall outside 0..4095. The order it builds is the one setFrequencyOrder
// builds: falling frequency, later row first.
bool TKVWordList::frequencyOrderByCounting(std::span<const int32_t> frequencies)
{
    // Most words of a list are rare: the rows of each frequency below
    // kCounted are counted, block by block, and then put straight at their
    // places (two passes over the rows, where the sort of the keys takes a
    // pass to make them and two per byte of the frequencies). The few others
    // are sorted on their own: those above go first, the negative ones last.
    constexpr int32_t kCounted = 4096;
    const size_t n = frequencies.size();
    if (n == 0 || n > size_t(INT32_MAX))
        return false;
    const TaskRunner runner(n, false);
    // One block per thread, each covering a contiguous run of about n / blocks rows.
    const size_t blocks = runner.threads();
    const size_t size = (n + blocks - 1) / blocks;
    std::vector<std::vector<uint32_t>> at(blocks);
    std::vector<std::vector<int32_t>> others(blocks);
    // The order's array, its pages made ready by the blocks side by side
    // before it is made whole.
    std::vector<int32_t> order;
    order.reserve(n);
    kv::AdviseLargePages(order.data(), n * sizeof(int32_t));
    runner.run(blocks, [&](size_t b) {
        ReadyPagesOf(order.data() + std::min(n, b * size), order.data() + std::min(n, (b + 1) * size));
        at[b].assign(size_t(kCounted), 0);
        for (size_t row = b * size; row < std::min(n, (b + 1) * size); ++row) {
            if (const int32_t f = frequencies[row]; f >= 0 && f < kCounted)
                ++at[b][size_t(f)];
            else
                others[b].push_back(int32_t(row));
        }
    });
    std::vector<int32_t> apart;
    for (const std::vector<int32_t>& o : others)
        apart.insert(apart.end(), o.begin(), o.end());
    // Too many rows outside the counted range would make the comparison sort dominate, so the
    // caller falls back to the key sort.
    if (apart.size() > n / 8)
        return false;
    SetListBusy(true);
    // Falling frequency and, among equals, the later row first; rows above kCounted come first and
    // the negative ones form the tail.
    std::sort(apart.begin(), apart.end(), [&](int32_t a, int32_t b) {
        const int32_t fa = frequencies[size_t(a)], fb = frequencies[size_t(b)];
        return fa != fb ? fa > fb : a > b;
    });
    const auto firstNegative = std::partition_point(
        apart.begin(), apart.end(), [&](int32_t row) { return frequencies[size_t(row)] >= 0; });
    // Where each block's rows of each frequency go: the frequencies from the
    // highest, and within one the later blocks first.
    size_t next = size_t(firstNegative - apart.begin());
    for (int32_t f = kCounted - 1; f >= 0; --f)
        for (size_t b = blocks; b-- > 0;) {
            const uint32_t count = at[b][size_t(f)];
            at[b][size_t(f)] = uint32_t(next);
            next += count;
        }
    // The negative rows fill the slots from next to the end, since next now equals n minus their
    // count.
    order.resize(n);
    fFreqNums = std::move(order);
    std::copy(apart.begin(), firstNegative, fFreqNums.begin());
    std::copy(firstNegative, apart.end(), fFreqNums.begin() + std::ptrdiff_t(next));
    // Within a block the later rows first.
    runner.run(blocks, [&](size_t b) {
        for (size_t row = std::min(n, (b + 1) * size); row-- > b * size;)
            if (const int32_t f = frequencies[row]; f >= 0 && f < kCounted)
                fFreqNums[at[b][size_t(f)]++] = int32_t(row);
    });
    SetListBusy(false);
    return true;
}

// Builds the order by sorting; callers use it when counting is not possible, and an empty list
// leaves an empty order.
void TKVWordList::setFrequencyOrder(const std::function<int64_t(int32_t row)>& frequencyOf)
{
    const int32_t n = Count();
    fFreqNums.clear();
    if (n == 0)
        return;
    const bool showing = n > kProgressListThreshold;
    SetListBusy(true);
    if (showing)
        ShowShortMessage(_KVFrequencyInput);
    // Descending by frequency and, among equal frequencies, the later row
    // first. Both go into one 64-bit key (the frequency biased to unsigned
    // above the row) while the frequencies fit 32 bits; the keys are laid out
    // from the last row to the first, so a stable sort on the frequency half
    // alone gives the order, and the rows are read out of the keys. (The
    // arrays are filled on the threads, which fault their pages in side by
    // side.)
    TZeroedArray<uint64_t> keys(static_cast<size_t>(n));
    std::atomic<bool> narrow { true };
    constexpr size_t kBlock = 4096; // rows; the percentage is shown between blocks
    const size_t blocks = (size_t(n) + kBlock - 1) / kBlock;
    std::atomic<size_t> blocksDone { 0 };
    // No yield to the message loop: callers (reading, saving, sorting) rely on none.
    const TaskRunner runner(size_t(n), false);
    // Runs a task over blocks of rows; only the calling thread shows the percentage, while every
    // block still counts towards it.
    const auto inBlocks = [&](const auto& task) {
        blocksDone = 0;
        runner.run(blocks, [&](size_t b) {
            task(b * kBlock, std::min(size_t(n), (b + 1) * kBlock));
            if (showing && runner.onCallingThread())
                ShowPercent(percentOf(int64_t(++blocksDone), int64_t(blocks)));
            else
                ++blocksDone;
        });
    };
    inBlocks([&](size_t from, size_t to) {
        for (size_t row = from; row < to; ++row) {
            const int64_t f = frequencyOf(int32_t(row));
            if (f < INT32_MIN || f > INT32_MAX)
                narrow = false;
            // Flipping the top bit makes unsigned key order match signed frequency order: -1
            // becomes 0x7FFFFFFF and 0 becomes 0x80000000.
            keys[size_t(n) - 1 - row] = (uint64_t(uint32_t(int32_t(f))) ^ 0x80000000u) << 32 | uint32_t(row);
        }
    });
    if (showing)
        ShowShortMessage(_KVFrequencySort);
    if (narrow) {
        radixSort(
            keys, [](uint64_t k) { return k; }, 32, 64, true, runner);
    } else {
        std::vector<int64_t> freqs(static_cast<size_t>(n));
        for (int32_t row = 0; row < n; ++row)
            freqs[size_t(row)] = frequencyOf(row);
        for (int32_t row = 0; row < n; ++row)
            keys[size_t(row)] = uint32_t(row);
        std::sort(keys.begin(), keys.end(), [&](uint64_t a, uint64_t b) {
            const int64_t fa = freqs[size_t(a)], fb = freqs[size_t(b)];
            return fa != fb ? fa > fb : a > b;
        });
    }
    if (showing)
        ShowShortMessage(_KVFrequencyOutput);
    kv::ResizeInLargePages(fFreqNums, size_t(n));
    // The low 32 bits of each sorted key are its row.
    inBlocks([&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            fFreqNums[i] = int32_t(uint32_t(keys[i]));
    });
    SetListBusy(false);
}

// Makes the rank of each row its position in the frequency order: an order [2, 0, 1] gives ranks
// [1, 2, 0]. A stale order is rebuilt first.
void TKVWordList::ComputeRankOrders()
{
    if (!freqNumsValid())
        DoAnyFreqSorting();
    fRankOrders.assign(size_t(Count()), 0);
    for (size_t i = 0; i < fFreqNums.size(); ++i)
        fRankOrders[size_t(fFreqNums[i])] = int32_t(i);
}

bool TKVWordList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    // Shows which key is sorted on for long lists; the kind is clamped to the 13 names so the
    // table lookup stays in range.
    if (Count() > kProgressListThreshold && GlobalProgress && !GlobalProgress->Hidden) {
        static const char* const kKeyNames[]
            = { "word", "capital", "word reversed", "word length", "prefix", "suffix", "texts", "dispersion",
                  "set", "lemmas", "parsed column", "relative entropy", "words in entry" };
        const int kind = std::clamp<int>(sortState.kinds[0], 0, 12);
        GlobalProgress->ProgressLongMessage(_KVSort + QStringLiteral(": ")
            + QString::fromLatin1(kKeyNames[kind]) + QStringLiteral(" (") + kv::lcidDisplayName(LCID())
            + QStringLiteral(")"));
    }
    const bool done = TKVBaseLemmaMatchCapableList::DoASort(ATrueCol, start, finish);
    // Rows moved: the frequency order must point at the new rows.
    DoAnyFreqSorting();
    return done;
}

void TKVWordList::EnsureAlphabeticalAscendingSort()
{
    TKVBaseLemmaMatchCapableList::EnsureAlphabeticalAscendingSort();
}

// Records the main word column as sorted ascending so that the list's sort state matches the order
// the entries were added in.
void TKVWordList::EntriesAddedInWordOrder()
{
    EnsureAlphabeticalAscendingSort();
    recordSort(MainWordColumn(), true);
}

// The word sort becomes the second level after the defaults, so ties on the first key fall back to
// word order.
void TKVWordList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    SetSecondSortAsWordSort();
}

void TKVWordList::SetSecondSortAsWordSort()
{
    Set1Sort(1, wsk_word);
}

// The texts count and its percentage sort alike; columns beyond 8 use the parsed sort.
int TKVWordList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    switch (ATrueCol) {
    case 4:
    case 5:
        return wsk_texts;
    case 6:
        return wsk_dispersion;
    case 7:
        return wsk_lemmas;
    case 8:
        return wsk_set;
    default:
        return ATrueCol > 8 ? wsk_parsed : wsk_word;
    }
}

// Returns negative, zero or positive for a below, equal to or above b under the given sort kind.
// Word, reversed-word, affix and set comparisons use the list locale's collator.
int TKVWordList::compareEntries(const TWordlistEntry& a, const TWordlistEntry& b, int kind) const
{
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    const TWordlist_entry_rec& x = a.data;
    const TWordlist_entry_rec& y = b.data;
    switch (kind) {
    case wsk_word:
        return CompareAffixedWords(x.w, x.prefix(), x.suffix(), y.w, y.prefix(), y.suffix());
    // Words starting in lower case come before capitalised ones; empty words count as lower case.
    case wsk_capital: {
        const bool cx = !x.w.isEmpty() && x.w[0].isUpper();
        const bool cy = !y.w.isEmpty() && y.w[0].isUpper();
        return int(cx) - int(cy);
    }
    case wsk_reversed:
        return kv::compareWords(coll, reversed(x.w), reversed(y.w));
    case wsk_length:
        // The length includes both affixes.
        return sign64(int64_t(a.MainWordLength()) - b.MainWordLength());
    case wsk_prefix:
        return kv::compareWords(coll, x.prefix(), y.prefix());
    case wsk_suffix:
        return kv::compareWords(coll, x.suffix(), y.suffix());
    case wsk_texts:
        return sign64(int64_t(x.n_files) - y.n_files);
    case wsk_dispersion:
        return x.dispersion < y.dispersion ? -1 : (x.dispersion > y.dispersion ? 1 : 0);
    case wsk_set:
        return kv::compareWords(coll, a.GetSetText(), b.GetSetText());
    case wsk_lemmas:
        return sign64(int64_t(a.JoinedWordDatum()) - b.JoinedWordDatum());
    case wsk_words_in_entry:
        return sign64(int64_t(wordsInEntry(x.w)) - wordsInEntry(y.w));
    default:
        // Parsed columns and the lemmas' relative entropy are not kept by this list.
        return 0;
    }
}

// Entries that are not word list entries go to the base comparison.
int TKVWordList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TWordlistEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    return compareEntries(*a, *b, sortState.kinds[level]);
}

// Maps a view row to a list row; outside the frequency view the row is returned unchanged. A row
// out of range, or an order whose length differs from the row count, gives -1.
int32_t TKVWordList::ConvertedForFrequency(int32_t row, int window_type) const
{
    if (window_type != kWordlistFrequencyView)
        return row;
    if (row < 0 || row >= int32_t(fFreqNums.size()) || int32_t(fFreqNums.size()) != Count())
        return -1;
    return fFreqNums[size_t(row)];
}

int32_t TKVWordList::Cumulative_distinguisher() const
{
    return current_view == kWordlistFrequencyView ? 2 : 1;
}

bool TKVWordList::DataHasAssociatedIndexData() const
{
    const auto* holder = dynamic_cast<const T_WholeWordlistHolder*>(Holder());
    return holder && holder->IndexHandler() != nullptr;
}

// Null when no stats provider is set.
TKVStatsList* TKVWordList::holderStats() const
{
    return StatsList ? StatsList() : nullptr;
}

bool TKVWordList::BasedOnOneTextFile() const
{
    const TKVStatsList* stats = holderStats();
    return stats && stats->Count() == 1;
}

bool TKVWordList::IsEmptyDataColumn(int column) const
{
    // The dispersion column counts as empty unless this is a type 0 list with dispersion values.
    if (column == 6)
        return !(ListType() == 0 && has_dispersion_data);
    return TKVBaseLemmaMatchCapableList::IsEmptyDataColumn(column);
}

// Values in list row order; column 0 is the 1-based row number.
double TKVWordList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TWordlistEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    switch (ATrueCol) {
    case 0:
        return ARow + 1;
    case 2:
        return e->data.freq;
    case 3: {
        // Share of the running words: a percentage, or per million words.
        const TKVStatsList* stats = holderStats();
        const double total = stats ? double(stats->Overall_stats.running_words) : 0.0;
        if (total <= 0.0)
            return kNotApplicable;
        return AsPercentOrPPMOfTotal(e->data.freq, total, GetDisplayWordsPerMillion());
    }
    case 4:
        return kv::NFilesCorrected(e->data.n_files, BasedOnOneTextFile());
    // Texts as a share of all texts: 3 texts out of 12 gives 25, before the correction
    // NFilesCorrected applies.
    case 5: {
        const TKVStatsList* stats = holderStats();
        const int32_t texts = stats ? stats->Count() : 0;
        return texts > 0 ? kv::NFilesCorrected(e->data.n_files, texts == 1) * 100.0 / texts : kNotApplicable;
    }
    case 6:
        return (ListType() == 0 && has_dispersion_data) ? double(e->data.dispersion) : kNotApplicable;
    // With head-word-only frequencies the lemma column is the plain frequency; entries containing
    // '*' show only the joined datum.
    case 7: {
        if (GetLemmaHeadWordFreqOnly())
            return e->data.freq;
        if (e->data.w.contains(u'*'))
            return e->JoinedWordDatum();
        return double(e->data.freq) + e->JoinedWordDatum();
    }
    default:
        return TKVBaseLemmaMatchCapableList::NumericalData(ATrueCol, ARow);
    }
}

// The row is converted for the view first, so column 0 numbers the view's rows while the data come
// from the mapped entry. A row the order cannot map gives a blank cell.
TGrid_data_rec TKVWordList::DrawgridDataRec(int column, int32_t row, int gridAlternative) const
{
    TGrid_data_rec cell;
    const int32_t r = ConvertedForFrequency(row, gridAlternative);
    const TWordlistEntry* e = Entry(r);
    if (column == 0) {
        cell.value = row + 1;
        cell.isNumber = true;
        cell.dataKind = gdk_number;
        cell.text = QString::number(row + 1);
        return cell;
    }
    if (!e)
        return cell;
    if (column == 1) {
        cell.text = e->GetAWordPlusAffixesAsString(1);
        return cell;
    }
    if (column == 8) {
        cell.text = e->GetSetText();
        return cell;
    }
    cell.value = NumericalData(column, r);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    // Shares and dispersion with two decimals, counts as integers.
    cell.numberDisplay = (column == 3 || column == 5 || column == 6) ? 2 : 0;
    return cell;
}

// Built once; later calls keep the existing headings.
void TKVWordList::SetUpGridHeadings()
{
    if (!GridHeadings.empty())
        return;
    static const char* const kTitles[]
        = { "N", "Word", "Freq.", "%", "Texts", "%", "Dispersion", "Lemmas", "Set" };
    for (int c = 0; c < 9; ++c) {
        TGridHeadingRec h;
        h.title = QString::fromLatin1(kTitles[c]);
        // Word and set are text columns, all others numeric.
        h.kind = (c == 1 || c == 8) ? 0 : 1;
        h.numeric = !(c == 1 || c == 8);
        h.decimals = (c == 3 || c == 5 || c == 6) ? 2 : 0;
        // The dispersion column only where there are dispersion values.
        h.visible = c != 6 || (ListType() == 0 && has_dispersion_data);
        GridHeadings.push_back(h);
    }
}

// Sums the frequencies of all rows into the running words, clamped to INT32_MAX.
void TKVWordList::RecomputeTokens()
{
    TKVStatsList* stats = holderStats();
    if (!stats)
        return;
    int64_t total = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (const TKVBaseListObject* e = Items(i))
            total += e->MainWordFrequency();
    stats->Overall_stats.running_words = int32_t(std::min<int64_t>(total, INT32_MAX));
}

// Rejects a bad index itself, and rebuilds the frequency order after a removal because the rows
// after it move up.
bool TKVWordList::Remove(int32_t index)
{
    if (index < 0 || index >= Count())
        return false;
    const bool done = TKVBaseLemmaMatchCapableList::Remove(index);
    if (done)
        DoAnyFreqSorting();
    return done;
}

// One line per joined form: word with affixes, a tab, then its frequency.
void TKVWordList::AddJoinedWordDataToStringlist(int32_t ARow, QStringList& aList) const
{
    const TKVBaseListObject* e = Items(ARow);
    if (!e)
        return;
    for (const auto& j : e->GetJoinListAndDetails())
        aList.append(j->GetAWordPlusAffixesAsString(1) + u'\t' + QString::number(j->MainWordFrequency()));
}

// The cursor wraps to the start after the last row. In the frequency view a stale order maps the
// row to -1, which is passed on as is.
TCloudDatum TKVWordList::GetNextCloudDatum()
{
    // Walks the current view: the frequency order in the frequency view.
    if (cloudCursor_ >= Count())
        cloudCursor_ = 0;
    const int32_t row = ConvertedForFrequency(cloudCursor_, current_view);
    ++cloudCursor_;
    return GetOneCloudDatum(row);
}

// Linear scan comparing unit for unit; gives the first matching row or -1.
int32_t TKVWordList::findExact(const QString& w, const QString& prefix, const QString& suffix) const
{
    for (int32_t i = 0; i < Count(); ++i) {
        const TWordlistEntry* e = Entry(i);
        if (e && e->data.w == w && e->data.prefix() == prefix && e->data.suffix() == suffix)
            return i;
    }
    return -1;
}

int32_t TKVWordList::Find_Word(const QString& w) const
{
    return TKVBaseLemmaMatchCapableList::Find_Word(w, kCaseMustMatch, 0);
}

// The binary search only holds for a list sorted ascending by word; otherwise the linear scan is
// used.
int32_t TKVWordList::Find_Word(const QString& w, const QString& prefix, const QString& suffix) const
{
    if (!InWordOrder() || sortState.kinds[0] != wsk_word || !MainSortAscends())
        return findExact(w, prefix, suffix);
    // Binary search on the word, then a walk over the rows holding it.
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    // Lower bound: lo ends at the first row whose word does not collate below w.
    int32_t lo = 0, hi = Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (kv::compareWords(coll, Entry(mid)->data.w, w) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Only a run of rows whose word is identical to w is walked, so a collator-equal spelling that
    // differs in units stops the search.
    for (int32_t i = lo; i < Count() && Entry(i)->data.w == w; ++i)
        if (Entry(i)->data.prefix() == prefix && Entry(i)->data.suffix() == suffix)
            return i;
    return -1;
}

// With full lemma processing the joined forms' datum is added to the head frequency.
int32_t TKVWordList::CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const
{
    const TWordlistEntry* e = Entry(ARow);
    if (!e)
        return 0;
    return Afull_lemma_processing ? e->data.freq + e->JoinedWordDatum() : e->data.freq;
}

// A default record when the row is invalid, including a frequency order that cannot map it.
TWordlist_entry_rec TKVWordList::WordlistData(bool ByFrequency, int32_t ARow) const
{
    const int32_t row = ByFrequency ? ConvertedForFrequency(ARow, kWordlistFrequencyView) : ARow;
    const TWordlistEntry* e = Entry(row);
    return e ? e->data : TWordlist_entry_rec {};
}

// When adjusting, joined forms' counts are folded into their heads before Zap(false); the
// frequency order is rebuilt in either case.
void TKVWordList::CheckLemmas(bool adjusting_frequencies_and_zapping)
{
    TKVBaseLemmaMatchCapableList::CheckLemmas(adjusting_frequencies_and_zapping);
    if (adjusting_frequencies_and_zapping) {
        for (int32_t i = 0; i < Count(); ++i)
            if (TWordlistEntry* e = Entry(i); e && e->GetHasJoined())
                e->data.freq += e->JoinedWordDatum();
        Zap(false);
    }
    DoAnyFreqSorting();
}

// Tagged means the word with affixes has both '<' and '>', so "<b>" is tagged; the flag chooses
// whether tagged or untagged rows are deleted.
void TKVWordList::DeleteAllTaggedWords(bool deleting_marked_words)
{
    for (int32_t i = 0; i < Count(); ++i) {
        const TWordlistEntry* e = Entry(i);
        if (!e)
            continue;
        const QString all = e->GetAWordPlusAffixesAsString(1);
        const bool tagged = all.contains(u'<') && all.contains(u'>');
        DeleteOne(i, tagged ? deleting_marked_words : !deleting_marked_words);
    }
}

// Appends a zero-width space, so the word still displays the same but no longer equals its
// neighbour unit for unit.
void TKVWordList::AddASpaceToWordNumber(int32_t n)
{
    if (TWordlistEntry* e = Entry(n)) {
        e->data.w.append(QChar(0x200B));
        fModified = true;
    }
}

// Compares neighbours only, so equal words are found only where the list's order places them side
// by side.
std::vector<TEqualWordsPair> TKVWordList::CheckForEqualStrings() const
{
    std::vector<TEqualWordsPair> pairs;
    // The same word: collator-equal and identical unit for unit, so that a word
    // told apart by AddASpaceToWordNumber is no longer reported.
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    for (int32_t i = 1; i < Count(); ++i) {
        const TWordlistEntry* a = Entry(i - 1);
        const TWordlistEntry* b = Entry(i);
        if (!a || !b)
            continue;
        if (!kv::sameWord(coll, a->data.w, b->data.w) || !kv::sameWord(coll, a->data.prefix(), b->data.prefix())
            || !kv::sameWord(coll, a->data.suffix(), b->data.suffix()))
            continue;
        TEqualWordsPair p;
        // row1 is the less frequent of the pair, or the earlier row on a tie: frequencies 3 and 7
        // make the 3 row1. MergeEqualWords drops row1.
        const bool firstLess = a->data.freq <= b->data.freq;
        p.row1 = firstLess ? i - 1 : i;
        p.row2 = firstLess ? i : i - 1;
        p.word1 = Entry(p.row1)->data.w;
        p.word2 = Entry(p.row2)->data.w;
        pairs.push_back(p);
    }
    return pairs;
}

// The stored words must still be at the recorded rows; after an earlier merge has shifted rows,
// stale pairs are refused rather than merging the wrong entries.
bool TKVWordList::MergeEqualWords(const TEqualWordsPair& pair)
{
    TWordlistEntry* drop = Entry(pair.row1);
    TWordlistEntry* keep = Entry(pair.row2);
    if (!drop || !keep || drop == keep || drop->data.w != pair.word1 || keep->data.w != pair.word2)
        return false;
    keep->data.freq += drop->data.freq;
    NoteFrequency(keep->data.freq);
    // Remove rebuilds the frequency order.
    return Remove(pair.row1);
}

// Only entries containing a space are clusters; each one is dropped or kept by whether it has a
// '*', per the index settings, and every other entry is marked for saving.
void TKVWordList::markClustersNotForSaving()
{
    TWordlist_index_settings_rec idx {};
    GetWordlistIndexSettings(idx);
    const bool dropWithoutStar = idx.clusterSettings.dropClustersWithoutStar != 0;
    const bool dropWithStar = idx.clusterSettings.dropClustersWithStar != 0;
    for (int32_t i = 0; i < Count(); ++i) {
        TWordlistEntry* e = Entry(i);
        if (!e)
            continue;
        bool drop = false;
        if (e->data.w.contains(u' ')) {
            const bool star = e->data.w.contains(u'*');
            drop = (dropWithoutStar && !star) || (dropWithStar && star);
        }
        e->SetNotForSaving(drop);
    }
}

// Stream layout: a zero byte, the row count, the frequency order as n 32-bit rows, then the base
// list. The order is validated first so that a proper permutation is written.
bool TKVWordList::SaveToStream(kv::StreamWriter& w)
{
    try {
        version = std::max(version, kWordlistStreamVersion);
        markClustersNotForSaving();
        if (!freqNumsValid())
            DoAnyFreqSorting();
        const int32_t n = Count();
        if (!w.writeUInt8(0) || !w.writeInt32(n))
            return false;
        if (n > 0 && !w.writeBytes(fFreqNums.data(), qint64(n) * 4))
            return false;
        return TKVBaseLemmaMatchCapableList::SaveToStream(w);
    } catch (const std::exception&) {
        return false;
    }
}

// Resets the frequency bounds, flags and rows before reading, so a failed read leaves an empty
// list.
bool TKVWordList::ReadFromStream(kv::StreamReader& r)
{
    try {
        has_dispersion_data = false;
        storedFlags = TWordlistStoredFlags {};
        fLowestFreq = INT32_MAX;
        fHighestFreq = 0;
        Clear();
        fFreqNums.clear();
        uint8_t reserved = 0;
        int32_t n = 0;
        if (!r.readUInt8(reserved) || !r.readInt32(n))
            return false;
        // Never allocate what the stream cannot hold.
        if (n < 0 || !r.canHold(n, 4)) {
            r.fail();
            return false;
        }
        fFreqNums.resize(size_t(n));
        if (n > 0 && !r.readBytes(fFreqNums.data(), qint64(n) * 4))
            return false;
        // reading_ is set only for the base read of the rows and is cleared before the result is
        // checked.
        reading_ = true;
        const bool listRead = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
        reading_ = false;
        if (!listRead)
            return false;
        // A frequency order that does not fit the rows read (another count, rows
        // out of range, rows sorted again after reading) is rebuilt.
        const bool resorted = sortState.writtenSorted == 0 && global_panic_state == 0;
        // A count mismatch is handled by an alphabetical sort, whose DoASort rebuilds the
        // frequency order.
        if (n != Count()) {
            SortAlphabeticallyAscending();
        } else if (resorted || !freqNumsValid()) {
            DoAnyFreqSorting();
        }
        if (!has_dispersion_data)
            storedFlags.SomeDataFieldsMissing = true;
        // Flags are worked out from the rows only for older streams or when neither flag was
        // stored; the scan stops once affixes are found.
        if (version < kWordlistStreamVersion || (!storedFlags.HasAffixes && !storedFlags.HasWords)) {
            for (int32_t i = 0; i < Count(); ++i) {
                const TWordlistEntry* e = Entry(i);
                if (!e)
                    continue;
                if (!storedFlags.BasedOnClusters && e->data.w.trimmed().contains(u' '))
                    storedFlags.BasedOnClusters = true;
                if (!e->data.w.isEmpty())
                    storedFlags.HasWords = true;
                if (!e->data.prefix().isEmpty() || !e->data.suffix().isEmpty()) {
                    storedFlags.HasAffixes = true;
                    break;
                }
                if (storedFlags.HasAffixes && storedFlags.HasWords)
                    break;
            }
        }
        // Affixed lists switch tag treatment from 0 to 1, when both callbacks are set.
        if (storedFlags.HasAffixes && GetTagTreatment && SetTagTreatment && GetTagTreatment() == 0)
            SetTagTreatment(1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QStringList TKVWordList::DetailsOfCurrentSettings() const
{
    QStringList lines = TKVBaseLemmaMatchCapableList::DetailsOfCurrentSettings();
    const TWordlist_settings_rec& s = WordlistSettings;
    lines << Format(_KVMinimumXIs, { _KVFrequency, double(s.minFrequency) })
          << Format(_KVMaximumXIs, { _KVFrequency, double(s.maxFrequency) })
          << Format(_KVMinimumXIs, { _KVTexts, double(s.minTexts) })
          << Format(_KVMaximumXIs, { _KVTexts, double(MaxTextsPerWord) })
          << Format(_KVMinimumXIs, { _KVWordLength, double(s.minWordLength) })
          << Format(_KVMaximumXIs, { _KVWordLength, double(s.maxWordLength) })
          << _KVCaseSensitive
            + Format(QStringLiteral(": %s"), { QString::fromLatin1(s.caseSensitive ? "True" : "False") });
    return lines;
}

// Adds one line per head with joined forms, as "head -> form1,form2".
QStringList TKVWordList::LemmaListFromThisList() const
{
    QStringList lines = TKVBaseLemmaMatchCapableList::LemmaListFromThisList();
    for (int32_t i = 0; i < Count(); ++i) {
        const TKVBaseListObject* e = Items(i);
        if (!e || !e->GetHasJoined())
            continue;
        QStringList forms;
        for (const auto& j : e->GetJoinListAndDetails())
            forms << j->GetAWordPlusAffixesAsString(1);
        lines << e->GetAWordPlusAffixesAsString(1) + QStringLiteral(" -> ") + forms.join(u',');
    }
    return lines;
}

// Each line is a word, optionally followed by a tab and its frequency; a missing or unparsable
// frequency counts 0.
int32_t TKVWordList::ImportDataFromStringList(const QStringList& lines)
{
    std::vector<std::pair<QString, int32_t>> items;
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(u'\t');
        int32_t f = 0;
        if (tab >= 0)
            parsedInt(line.mid(tab + 1), f);
        items.emplace_back(tab >= 0 ? line.left(tab) : line, f);
    }
    ImportDataFromStringList(items, 0);
    return Count();
}

// Replaces the list with the given words and frequencies and returns the total; a nonzero aTotal
// overrides the summed total. The list ends sorted alphabetically with default sort settings.
int64_t TKVWordList::ImportDataFromStringList(
    const std::vector<std::pair<QString, int32_t>>& AWSList, int64_t aTotal)
{
    Clear();
    fFreqNums.clear();
    fLowestFreq = INT32_MAX;
    fHighestFreq = 0;
    TKVStatsList* stats = holderStats();
    kv::TOne_text_stats_fixed lengths {};
    int64_t total = 0;
    int64_t lengthTotal = 0;
    const int32_t n = int32_t(AWSList.size());
    for (int32_t i = 0; i < n; ++i) {
        if ((i & 0xFF) == 0)
            ShowPercent(percentOf(i, n));
        MyYieldProcess();
        QString w = AWSList[size_t(i)].first;
        const int32_t freq = AWSList[size_t(i)].second;
        const int minLength = WordlistSettings.minWordLength;
        const int maxLength = WordlistSettings.maxWordLength;
        // Words shorter than the minimum length are skipped. Over-long ones are cut by
        // kv::leftWhole to maxLength - 1 and marked with a trailing '+'.
        if (w.size() < minLength)
            continue;
        if (maxLength > 0 && w.size() > maxLength)
            w = kv::leftWhole(w, maxLength - 1) + u'+';
        auto e = std::make_unique<TWordlistEntry>(this);
        e->data.w = w;
        e->data.freq = freq;
        Add(std::move(e));
        const int32_t len = int32_t(w.size());
        // Lengths beyond kMaxCountedWordLength are counted in slot 0; each slot is clamped to
        // INT32_MAX.
        int32_t& counted = lengths.word_lengths[len <= kv::kMaxCountedWordLength ? len : 0];
        counted = int32_t(std::min<int64_t>(int64_t(counted) + freq, INT32_MAX));
        lengthTotal += int64_t(len) * freq;
        total += freq;
    }
    ShowPercent(0);
    if (aTotal != 0)
        total = aTotal;
    if (stats && total > 0 && Count() > 0) {
        TOne_text_stats_rec& o = stats->Overall_stats;
        for (int k = 0; k <= kv::kMaxCountedWordLength; ++k)
            o.word_lengths[k] = lengths.word_lengths[k];
        o.running_words = int32_t(std::min<int64_t>(total, INT32_MAX));
        stats->SetOverallEntries(Count());
        o.filename = _KVimported;
        double mean = 0.0, sd = 0.0;
        kv::MeanAndSDWordLength(o, mean, sd);
        o.word_length.count = o.running_words;
        // The mean is weighted by frequency: "a" at 2 and "bb" at 3 give 8 / 5 = 1.6. Only the
        // standard deviation comes from MeanAndSDWordLength.
        o.word_length.mean = float(double(lengthTotal) / double(total));
        o.word_length.sd = float(sd);
    }
    if (OnImported && total > 0 && Count() > 0)
        OnImported(*this);
    SetSortSettingsToDefault(true);
    SortAlphabeticallyAscending();
    return total;
}

// Joins every pair of entries where one cluster contains the other, comparing each pair once. The
// direction depends on small_to_large, and entries already joined elsewhere are skipped.
void TKVWordList::JoinClusters(bool small_to_large)
{
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
        if ((i & 0x3F) == 0 && Entry(i))
            ShowShortMessage(Entry(i)->data.w);
        if ((i & kProgressRowMask) == 0)
            ShowPercent(percentOf(i, n));
        MyYieldProcess();
        for (int32_t j = i + 1; j < n; ++j) {
            // Entries are fetched again for each pair so that flags set by an earlier join are
            // seen.
            TWordlistEntry* a = Entry(i);
            TWordlistEntry* b = Entry(j);
            if (!a || !b || a->GetJoinedElsewhere() || b->GetJoinedElsewhere())
                continue;
            // The trailing space makes matches end at a word boundary: "new " is in "new york "
            // but not in "news york ". A match may also lie inside, as "york " does.
            const QString sa = a->data.w + u' ';
            const QString sb = b->data.w + u' ';
            const bool aInB = sb.contains(sa);
            const bool bInA = !aInB && sa.contains(sb);
            if (!aInB && !bInA)
                continue;
            // The shorter cluster is the one contained in the other.
            const int32_t shorter = aInB ? i : j;
            const int32_t longer = aInB ? j : i;
            if (small_to_large)
                Join(shorter, longer, false);
            else
                Join(longer, shorter, false);
        }
    }
    ShowPercent(0);
    // Joins change the joined data that frequencyOfEntry adds, so the frequency order is rebuilt.
    DoAnyFreqSorting();
}
