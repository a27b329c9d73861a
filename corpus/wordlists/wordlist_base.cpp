#include "wordlist_base.h"
#include "WordList_TreeU.h"
#include "wordlist_index_hook.h"

#include "ansi_text.h"
#include "keywords_base.h"
#include "wordlist_keywords_hook.h"
#include "kv_memory.h"
#include "kv_processors.h"
#include "kv_task_runner.h"

#include "Kvane_strings.h"
#include "Kvdef.h"
#include "Logging_utilities.h"
#include "My_types.h"
#include "My_kpsmall.h"
#include "My_types_mini.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kv_string_forms.h"
#include "kvane_minimal_progress.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "stats_unit.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

// Progress messages appear only for lists longer than this.
constexpr int32_t kProgressListThreshold = 2048;
constexpr int32_t kProgressRowMask = 0xFFF; // percentage every 4096 rows

int sign64(int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int32_t percentOf(int64_t part, int64_t whole)
{
    return whole > 0 ? int32_t(part * 100 / whole) : 0;
}

int32_t wordsInEntry(const QString& w)
{
    return w.isEmpty() ? 0 : int32_t(w.count(u' ')) + 1;
}

QString reversed(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = s.size(); i > 0; --i)
        r.append(s[i - 1]);
    return r;
}

bool parsedInt(const QString& text, int32_t& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

using kv::TaskRunner;

// Sorts v stably by the bits fromBit..toBit - 1 (0 the lowest) of the 64-bit
// key(x), ascending or descending. Eight bits at a time from the lowest, each
// pass counted and scattered in blocks on the runner's threads, and a pass
// skipped where every element has the same eight bits: linear in the elements.
// The array scattered into is in large pages, faulted in by the threads that
// fill it.
template <class T, class Key>
void radixSort(
    TZeroedArray<T>& v, const Key& key, int fromBit, int toBit, bool descending, const TaskRunner& runner)
{
    const size_t n = v.size();
    const size_t blocks = runner.threads();
    const size_t size = (n + blocks - 1) / blocks;
    TZeroedArray<T> out;
    std::vector<std::array<size_t, 256>> at(blocks);
    for (int shift = fromBit; shift < toBit; shift += 8) {
        runner.run(blocks, [&](size_t b) {
            at[b].fill(0);
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                ++at[b][size_t(key(v[i]) >> shift & 0xFF)];
        });
        // Where each block's elements of each byte go: the bytes in the
        // order asked for, and within a byte the blocks in their order.
        size_t next = 0;
        bool oneByte = false;
        for (size_t i = 0; i < 256 && !oneByte; ++i) {
            const size_t byte = descending ? 255 - i : i;
            size_t all = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const size_t count = at[b][byte];
                at[b][byte] = next;
                next += count;
                all += count;
            }
            oneByte = all == n;
        }
        if (oneByte)
            continue;
        if (out.size() != n)
            out = TZeroedArray<T>(n);
        runner.run(blocks, [&](size_t b) {
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                out[at[b][size_t(key(v[i]) >> shift & 0xFF)]++] = v[i];
        });
        std::swap(v, out);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TWordlistEntry

TWordlistEntry::TWordlistEntry(TKVBaseDataClass* owner)
    : TKVAffixedWordEntry(owner)
{
}

TKVWordList* TWordlistEntry::wordList() const
{
    return dynamic_cast<TKVWordList*>(Owner());
}

void TWordlistEntry::ZeroTheDataRec()
{
    data = TWordlist_entry_rec {};
}

bool TWordlistEntry::IsDuplicateOf(const TKVBaseListObject& other) const
{
    const auto* o = dynamic_cast<const TWordlistEntry*>(&other);
    if (!o)
        return false;
    return data.w == o->data.w && data.prefix() == o->data.prefix() && data.suffix() == o->data.suffix();
}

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

QString TWordlistEntry::GetAWordPlusAffixesAsString(int column) const
{
    if (column == 1)
        return data.prefix() + data.w + data.suffix();
    return GetAWordAsString(column);
}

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

int32_t TWordlistEntry::MainWordLength() const
{
    return int32_t(data.prefix().size() + data.w.size() + data.suffix().size());
}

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

bool TWordlistEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        ZeroTheDataRec();
        TKVWordList* list = wordList();
        const int32_t version = list ? list->EntryLayout() : kWordlistStreamVersion;
        TWordlistEntryFixed fixed;
        const int fixedSize
            = version >= kWordlistDispersionVersion ? int(sizeof fixed) : kWordlistEntryFixedOldSize;
        if (!r.readBytes(&fixed, fixedSize))
            return false;
        data.n_files = fixed.n_files;
        data.freq = fixed.freq;
        data.dispersion = fixedSize == int(sizeof fixed) ? fixed.dispersion : 0.0f;
        if (list) {
            if (data.dispersion != 0.0f && list->ListType() == 0)
                list->has_dispersion_data = true;
            list->NoteFrequency(data.freq);
        }
        auto readString
            = [&](QString& s) { return TKVBaseLemmaMatchCapableList::ReadListString(list, r, s); };
        if (!readString(data.w))
            return false;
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
    version = kWordlistStreamVersion;
    has_dispersion_data = ListType == 0;
    GetWordlistSettings(WordlistSettings);
    TTextsett_rec32 text {};
    GetTextSettings(text);
    MaxTextsPerWord = text.maxTextsPerWord;
    SetSortSettingsToDefault(true);
}

TKVWordList::TKVWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t ListType)
    : TKVWordList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TWordlistEntry>(list); }, signature,
        ListType)
{
}

TKVWordList::~TKVWordList() = default;

TWordlistEntry* TKVWordList::Entry(int32_t row) const
{
    return dynamic_cast<TWordlistEntry*>(Items(row));
}

int32_t TKVWordList::Add(std::unique_ptr<TKVBaseListObject> entry)
{
    if (entry)
        NoteFrequency(entry->MainWordFrequency());
    return TKVBaseLemmaMatchCapableList::Add(std::move(entry));
}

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

void TKVWordList::AdjustStopListWordLengths(const TKVBaseListObject& entry, TStatsWordLengths& lengths)
{
    if (subtract_stoplist_wordlengths)
        TKVBaseLemmaMatchCapableList::AdjustStopListWordLengths(entry, lengths);
}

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

void TKVWordList::DoAnyFreqSorting()
{
    TKVBaseLemmaMatchCapableList::DoAnyFreqSorting();
    setFrequencyOrder([this](int32_t row) { return frequencyOfEntry(Items(row)); });
}

int64_t TKVWordList::frequencyOfEntry(const TKVBaseListObject* e)
{
    return e ? int64_t(e->MainWordFrequency()) + e->JoinedWordDatum() : 0;
}

void TKVWordList::SetFrequencyOrder(std::span<const int32_t> frequencies)
{
    if (frequencies.size() != size_t(Count()))
        throw std::invalid_argument("a frequency for every row");
    if (!frequencyOrderByCounting(frequencies))
        setFrequencyOrder([&](int32_t row) { return frequencies[size_t(row)]; });
}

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
    if (apart.size() > n / 8)
        return false;
    SetListBusy(true);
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
    inBlocks([&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            fFreqNums[i] = int32_t(uint32_t(keys[i]));
    });
    SetListBusy(false);
}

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

void TKVWordList::AddMadeEntries(
    std::vector<std::unique_ptr<TKVBaseListObject>>&& entries, int32_t lowestFreq, int32_t highestFreq)
{
    if (entries.empty())
        return;
    if (items_.empty())
        items_ = std::move(entries);
    else
        items_.insert(items_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    std::vector<std::unique_ptr<TKVBaseListObject>>().swap(entries);
    NoteFrequency(lowestFreq);
    NoteFrequency(highestFreq);
    entriesChanged();
}

void TKVWordList::EntriesAddedInWordOrder()
{
    EnsureAlphabeticalAscendingSort();
    recordSort(MainWordColumn(), true);
}

void TKVWordList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    SetSecondSortAsWordSort();
}

void TKVWordList::SetSecondSortAsWordSort()
{
    Set1Sort(1, wsk_word);
}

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

int TKVWordList::compareEntries(const TWordlistEntry& a, const TWordlistEntry& b, int kind) const
{
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    const TWordlist_entry_rec& x = a.data;
    const TWordlist_entry_rec& y = b.data;
    switch (kind) {
    case wsk_word:
        return CompareAffixedWords(x.w, x.prefix(), x.suffix(), y.w, y.prefix(), y.suffix());
    case wsk_capital: {
        const bool cx = !x.w.isEmpty() && x.w[0].isUpper();
        const bool cy = !y.w.isEmpty() && y.w[0].isUpper();
        return int(cx) - int(cy);
    }
    case wsk_reversed:
        return kv::compareWords(coll, reversed(x.w), reversed(y.w));
    case wsk_length:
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

int TKVWordList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TWordlistEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    return compareEntries(*a, *b, sortState.kinds[level]);
}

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
    if (column == 6)
        return !(ListType() == 0 && has_dispersion_data);
    return TKVBaseLemmaMatchCapableList::IsEmptyDataColumn(column);
}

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
    case 5: {
        const TKVStatsList* stats = holderStats();
        const int32_t texts = stats ? stats->Count() : 0;
        return texts > 0 ? kv::NFilesCorrected(e->data.n_files, texts == 1) * 100.0 / texts : kNotApplicable;
    }
    case 6:
        return (ListType() == 0 && has_dispersion_data) ? double(e->data.dispersion) : kNotApplicable;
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

void TKVWordList::SetUpGridHeadings()
{
    if (!GridHeadings.empty())
        return;
    static const char* const kTitles[]
        = { "N", "Word", "Freq.", "%", "Texts", "%", "Dispersion", "Lemmas", "Set" };
    for (int c = 0; c < 9; ++c) {
        TGridHeadingRec h;
        h.title = QString::fromLatin1(kTitles[c]);
        h.kind = (c == 1 || c == 8) ? 0 : 1;
        h.numeric = !(c == 1 || c == 8);
        h.decimals = (c == 3 || c == 5 || c == 6) ? 2 : 0;
        // The dispersion column only where there are dispersion values.
        h.visible = c != 6 || (ListType() == 0 && has_dispersion_data);
        GridHeadings.push_back(h);
    }
}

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

bool TKVWordList::Remove(int32_t index)
{
    if (index < 0 || index >= Count())
        return false;
    const bool done = TKVBaseLemmaMatchCapableList::Remove(index);
    if (done)
        DoAnyFreqSorting();
    return done;
}

void TKVWordList::AddJoinedWordDataToStringlist(int32_t ARow, QStringList& aList) const
{
    const TKVBaseListObject* e = Items(ARow);
    if (!e)
        return;
    for (const auto& j : e->GetJoinListAndDetails())
        aList.append(j->GetAWordPlusAffixesAsString(1) + u'\t' + QString::number(j->MainWordFrequency()));
}

TCloudDatum TKVWordList::GetNextCloudDatum()
{
    // Walks the current view: the frequency order in the frequency view.
    if (cloudCursor_ >= Count())
        cloudCursor_ = 0;
    const int32_t row = ConvertedForFrequency(cloudCursor_, current_view);
    ++cloudCursor_;
    return GetOneCloudDatum(row);
}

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

int32_t TKVWordList::Find_Word(const QString& w, const QString& prefix, const QString& suffix) const
{
    if (!InWordOrder() || sortState.kinds[0] != wsk_word || !MainSortAscends())
        return findExact(w, prefix, suffix);
    // Binary search on the word, then a walk over the rows holding it.
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    int32_t lo = 0, hi = Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (kv::compareWords(coll, Entry(mid)->data.w, w) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int32_t i = lo; i < Count() && Entry(i)->data.w == w; ++i)
        if (Entry(i)->data.prefix() == prefix && Entry(i)->data.suffix() == suffix)
            return i;
    return -1;
}

int32_t TKVWordList::CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const
{
    const TWordlistEntry* e = Entry(ARow);
    if (!e)
        return 0;
    return Afull_lemma_processing ? e->data.freq + e->JoinedWordDatum() : e->data.freq;
}

TWordlist_entry_rec TKVWordList::WordlistData(bool ByFrequency, int32_t ARow) const
{
    const int32_t row = ByFrequency ? ConvertedForFrequency(ARow, kWordlistFrequencyView) : ARow;
    const TWordlistEntry* e = Entry(row);
    return e ? e->data : TWordlist_entry_rec {};
}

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

void TKVWordList::AddASpaceToWordNumber(int32_t n)
{
    if (TWordlistEntry* e = Entry(n)) {
        e->data.w.append(QChar(0x200B));
        fModified = true;
    }
}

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
        const bool firstLess = a->data.freq <= b->data.freq;
        p.row1 = firstLess ? i - 1 : i;
        p.row2 = firstLess ? i : i - 1;
        p.word1 = Entry(p.row1)->data.w;
        p.word2 = Entry(p.row2)->data.w;
        pairs.push_back(p);
    }
    return pairs;
}

bool TKVWordList::MergeEqualWords(const TEqualWordsPair& pair)
{
    TWordlistEntry* drop = Entry(pair.row1);
    TWordlistEntry* keep = Entry(pair.row2);
    if (!drop || !keep || drop == keep || drop->data.w != pair.word1 || keep->data.w != pair.word2)
        return false;
    keep->data.freq += drop->data.freq;
    NoteFrequency(keep->data.freq);
    return Remove(pair.row1);
}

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
        reading_ = true;
        const bool listRead = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
        reading_ = false;
        if (!listRead)
            return false;
        // A frequency order that does not fit the rows read (another count, rows
        // out of range, rows sorted again after reading) is rebuilt.
        const bool resorted = sortState.writtenSorted == 0 && global_panic_state == 0;
        if (n != Count()) {
            SortAlphabeticallyAscending();
        } else if (resorted || !freqNumsValid()) {
            DoAnyFreqSorting();
        }
        if (!has_dispersion_data)
            storedFlags.SomeDataFieldsMissing = true;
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

namespace {

// What a merge knows of one entry: its place in the list's word order (the
// word sort key of the word, then of the affixes in their sort order; an empty
// string sorts first) and its identity under the list's case rule (the
// collation keys of word, prefix and suffix). One key is made per part: the
// identity is the start of its order part (the collator's key, or without case
// the start of that up to the case level).
//
// A key is 32 bytes, as there is one per entry of both lists: the lengths are
// 16 bits wide. Parts of 65535 bytes or more are rare; such a key has kLong as
// its first order length, and its lengths, 32 bits wide, lie in front of its
// parts (LongLengths).
struct MergeKey {
    static constexpr uint16_t kEmptyPart = UINT16_MAX; // a part whose match key is that of ""
    static constexpr uint16_t kLong = UINT16_MAX; // order[0] of a key with long lengths
    const char* bytes = nullptr; // the order parts; none: not keyed (not a word-list entry)
    uint64_t hash = 0; // of the match parts
    uint16_t order[3] = {};
    uint16_t match[3] = {}; // kEmptyPart, or the length of the start of the order part
    bool valid() const { return bytes != nullptr; }
};
static_assert(sizeof(MergeKey) == 32);

// The lengths of a key with a part of 65535 bytes or more, in front of its parts.
struct LongLengths {
    static constexpr uint32_t kEmptyPart = UINT32_MAX;
    uint32_t order[3];
    uint32_t match[3];
};

class MergeKeys {
public:
    // Keys of a list's entries by the order collator (case-sensitive), their
    // identity under the list's case rule; typedSearch puts the suffix before
    // the prefix in the order.
    MergeKeys(uint32_t lcid, bool caseSensitive, bool typedSearch)
        : lcid_(lcid)
        , caseSensitive_(caseSensitive)
        , typedSearch_(typedSearch)
        , emptyMatch_(kv::Collator::forLcid(lcid, caseSensitive).sortKey(QString()))
    {
    }

    // Fills keys[i] for the word-list entries items[i] that wanted(i, entry)
    // asks for, on several threads for long lists (wanted is called on them).
    template <class Wanted>
    void build(const std::vector<std::unique_ptr<TKVBaseListObject>>& items, TZeroedArray<MergeKey>& keys,
        const Wanted& wanted)
    {
        keys = TZeroedArray<MergeKey>(items.size());
        constexpr size_t kBlock = 2048;
        const size_t blocks = (items.size() + kBlock - 1) / kBlock;
        // Room for about the usual keys of all the items in each piece of
        // memory the blocks' keys are moved to (in large pages for long lists).
        const size_t piece = std::clamp<size_t>(items.size() * 32, 64 << 10, 16 << 20);
        TaskRunner(items.size()).run(blocks, [&](size_t b) {
            const auto& order = kv::Collator::forLcid(lcid_, true);
            // A block's keys are made here, in memory the thread had for its
            // last block, then moved to where they stay.
            QByteArray arena;
            const size_t end = std::min(items.size(), (b + 1) * kBlock);
            // Room for the usual keys, and for the collator's first guess.
            arena.reserve(qsizetype(end - b * kBlock) * 48 + 512);
            std::array<uint32_t, kBlock> offsets;
            std::array<bool, kBlock> keyed;
            for (size_t i = b * kBlock; i < end; ++i) {
                offsets[i - b * kBlock] = uint32_t(arena.size());
                const auto* e = dynamic_cast<const TWordlistEntry*>(items[i].get());
                keyed[i - b * kBlock] = e && wanted(i, *e);
                if (keyed[i - b * kBlock])
                    add(*e, order, arena, keys[i]);
            }
            char* const home = place(size_t(arena.size()), piece);
            std::memcpy(home, arena.constData(), size_t(arena.size()));
            for (size_t i = b * kBlock; i < end; ++i)
                if (keyed[i - b * kBlock]) {
                    MergeKey& k = keys[i];
                    k.bytes = home + offsets[i - b * kBlock];
                    k.hash = hashOf(k);
                }
        });
    }

    std::string_view orderPart(const MergeKey& k, int part) const
    {
        if (k.order[0] == MergeKey::kLong)
            return longOrderPart(k, part);
        size_t at = 0;
        for (int p = 0; p < part; ++p)
            at += k.order[p];
        return { k.bytes + at, k.order[part] };
    }

    std::string_view matchPart(const MergeKey& k, int part) const
    {
        size_t length = k.match[part];
        bool empty = length == MergeKey::kEmptyPart;
        if (k.order[0] == MergeKey::kLong) {
            const LongLengths l = longLengths(k);
            length = l.match[part];
            empty = l.match[part] == LongLengths::kEmptyPart;
        }
        if (empty)
            return { emptyMatch_.constData(), size_t(emptyMatch_.size()) };
        return { orderPart(k, part).data(), length };
    }

    // The word order: true when a sorts before b.
    bool less(const MergeKey& a, const MergeKey& b) const
    {
        for (int p = 0; p < 3; ++p) {
            const int r = orderPart(a, p).compare(orderPart(b, p));
            if (r != 0)
                return r < 0;
        }
        return false;
    }

    // The same entry under the case rule.
    bool same(const MergeKey& a, const MergeKey& b) const
    {
        for (int p = 0; p < 3; ++p)
            if (matchPart(a, p) != matchPart(b, p))
                return false;
        return true;
    }

private:
    // Room for n bytes of keys that never moves, in pieces of at least
    // `piece` bytes (safe on several threads).
    char* place(size_t n, size_t piece)
    {
        const std::lock_guard lock(piecesMutex_);
        if (pieces_.empty() || pieceUsed_ + n > pieces_.back().bytes()) {
            pieces_.emplace_back(std::max({ piece, n, size_t(1) }));
            pieceUsed_ = 0;
        }
        char* const at = pieces_.back().as<char>() + pieceUsed_;
        pieceUsed_ += n;
        return at;
    }

    static LongLengths longLengths(const MergeKey& k)
    {
        LongLengths l;
        std::memcpy(&l, k.bytes, sizeof l);
        return l;
    }

    static std::string_view longOrderPart(const MergeKey& k, int part)
    {
        const LongLengths l = longLengths(k);
        size_t at = sizeof l;
        for (int p = 0; p < part; ++p)
            at += l.order[p];
        return { k.bytes + at, l.order[part] };
    }

    // Appends the entry's parts to the arena and gives k their lengths (k's
    // bytes are set once the arena no longer moves).
    void add(const TWordlistEntry& e, const kv::Collator& order, QByteArray& arena, MergeKey& k) const
    {
        const TWordlist_entry_rec& d = e.data;
        const QString* parts[3]
            = { &d.w, typedSearch_ ? &d.suffix() : &d.prefix(), typedSearch_ ? &d.prefix() : &d.suffix() };
        const qsizetype first = arena.size();
        LongLengths l {};
        bool isLong = false;
        for (int p = 0; p < 3; ++p) {
            if (parts[p]->isEmpty()) {
                l.match[p] = LongLengths::kEmptyPart;
                continue;
            }
            const qsizetype start = arena.size();
            const size_t collatorPart = kv::appendWordSortKey(order, *parts[p], arena);
            l.match[p] = uint32_t(caseSensitive_
                    ? collatorPart
                    : order.caseInsensitiveLength(arena.constData() + start, collatorPart));
            l.order[p] = uint32_t(arena.size() - start);
            isLong = isLong || l.order[p] >= MergeKey::kLong;
        }
        if (isLong) {
            arena.insert(first, reinterpret_cast<const char*>(&l), qsizetype(sizeof l));
            k.order[0] = MergeKey::kLong;
            return;
        }
        for (int p = 0; p < 3; ++p) {
            k.order[p] = uint16_t(l.order[p]);
            k.match[p] = l.match[p] == LongLengths::kEmptyPart ? MergeKey::kEmptyPart : uint16_t(l.match[p]);
        }
    }

    uint64_t hashOf(const MergeKey& k) const
    {
        uint64_t h = 0;
        for (int p = 0; p < 3; ++p)
            h = (h ^ std::hash<std::string_view> {}(matchPart(k, p))) * 0x9E3779B97F4A7C15ull;
        return h;
    }

    uint32_t lcid_;
    bool caseSensitive_;
    bool typedSearch_;
    QByteArray emptyMatch_;
    // The keys' bytes, in pieces of large pages that never move.
    std::mutex piecesMutex_;
    std::vector<TLargePages> pieces_;
    size_t pieceUsed_ = 0; // bytes of the last piece given out
};

// The first eight bytes of an entry's word key, big-endian and padded with
// zeros: a shorter key that starts another sorts first either way, so a lead
// below another's means the entry sorts first, and only equal leads need the
// whole keys.
uint64_t leadOf(std::string_view part)
{
    uint64_t lead = 0;
    for (size_t i = 0; i < 8; ++i)
        lead = lead << 8 | (i < part.size() ? uint8_t(part[i]) : 0u);
    return lead;
}

// A row of a list with the lead of its word key.
struct Ranked {
    uint64_t lead;
    uint32_t row;
};

// The rows (ascending) in word order, rows of the same key in row order, each
// with its lead. The rows are parted by the highest eight bits in which their
// leads differ, in order, and each part is sorted on its own on the threads,
// comparing the whole keys only where leads are equal. Rows already in order
// are left so.
TZeroedArray<Ranked> inWordOrder(
    std::span<const uint32_t> rows, const TZeroedArray<MergeKey>& keys, const MergeKeys& by)
{
    TZeroedArray<Ranked> ranked(rows.size());
    constexpr size_t kBlock = 16384;
    const TaskRunner runner(rows.size());
    runner.run((rows.size() + kBlock - 1) / kBlock, [&](size_t b) {
        for (size_t i = b * kBlock; i < std::min(rows.size(), (b + 1) * kBlock); ++i)
            ranked[i] = { leadOf(by.orderPart(keys[rows[i]], 0)), rows[i] };
    });
    const auto less = [&](const Ranked& x, const Ranked& y) {
        if (x.lead != y.lead)
            return x.lead < y.lead;
        if (by.less(keys[x.row], keys[y.row]))
            return true;
        return !by.less(keys[y.row], keys[x.row]) && x.row < y.row;
    };
    if (std::is_sorted(ranked.begin(), ranked.end(), less))
        return ranked;
    uint64_t inAll = ~uint64_t(0), inAny = 0;
    for (const Ranked& r : ranked) {
        inAll &= r.lead;
        inAny |= r.lead;
    }
    const uint64_t differing = inAll ^ inAny;
    const int shift = differing ? std::max(0, 63 - std::countl_zero(differing) - 7) : 0;
    radixSort(
        ranked, [](const Ranked& r) { return r.lead; }, shift, shift + 8, false, runner);
    std::vector<std::pair<size_t, size_t>> parts;
    for (size_t first = 0, end; first < ranked.size(); first = end) {
        const uint64_t part = ranked[first].lead >> shift & 0xFF;
        for (end = first + 1; end < ranked.size() && (ranked[end].lead >> shift & 0xFF) == part;)
            ++end;
        parts.emplace_back(first, end);
    }
    // Parts of up to a thread's share are sorted side by side; a larger one
    // (leads much alike) is sorted in pieces on the threads and merged.
    const size_t share = std::max<size_t>(TaskRunner::kItemsPerThread, ranked.size() / runner.threads());
    const auto at = [&](size_t i) { return ranked.begin() + ptrdiff_t(i); };
    runner.run(parts.size(), [&](size_t p) {
        if (parts[p].second - parts[p].first <= share)
            std::sort(at(parts[p].first), at(parts[p].second), less);
    });
    for (const auto& part : parts) {
        const size_t first = part.first, end = part.second;
        if (end - first <= share)
            continue;
        const size_t pieces = runner.threads();
        const size_t size = (end - first + pieces - 1) / pieces;
        const auto piece = [&](size_t k) { return at(std::min(end, first + k * size)); };
        runner.run(pieces, [&](size_t k) { std::sort(piece(k), piece(k + 1), less); });
        for (size_t width = 1; width < pieces; width *= 2)
            runner.run((pieces + 2 * width - 1) / (2 * width), [&](size_t m) {
                const size_t k = m * 2 * width;
                if (k + width < pieces)
                    std::inplace_merge(
                        piece(k), piece(k + width), piece(std::min(pieces, k + 2 * width)), less);
            });
    }
    return ranked;
}

// An open-addressed table of 32-bit values (value + 1 in a slot; 0 is free)
// under 64-bit hashes, filled on several threads at once: a slot is claimed by
// compare-and-swap, and two inserts of the same thing meet in the first free
// slot of their probe sequence, so each thing has one slot whatever the order
// of the threads. Read once filled.
class ConcurrentTable {
public:
    explicit ConcurrentTable(size_t entries)
    {
        size_t capacity = 16;
        while (capacity < 2 * entries)
            capacity *= 2;
        slots_ = TZeroedArray<uint64_t>(capacity);
        mask_ = capacity - 1;
    }

    // Records value under hash unless sameAs(recorded) finds it recorded; then
    // keep(recorded) says whether the recorded value stays (else value takes
    // its place). Answers the slot, which holds the thing from now on.
    template <class SameAs, class Keep>
    size_t insert(uint64_t hash, uint32_t value, const SameAs& sameAs, const Keep& keep)
    {
        const uint64_t mine = uint64_t(uint32_t(hash >> 32)) << 32 | (uint64_t(value) + 1);
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            std::atomic_ref<uint64_t> slot(slots_[s]);
            uint64_t seen = slot.load(std::memory_order_acquire);
            for (;;) {
                if (seen == 0) {
                    if (slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                        return s;
                    continue; // seen now holds what another thread put there
                }
                if (seen >> 32 != mine >> 32 || !sameAs(uint32_t(seen) - 1))
                    break; // another thing: probe on
                if (keep(uint32_t(seen) - 1)
                    || slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                    return s;
            }
        }
    }

    // The value recorded under hash that sameAs accepts, or -1.
    template <class SameAs> int64_t find(uint64_t hash, const SameAs& sameAs) const
    {
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            const uint64_t seen = loaded(s);
            if (seen == 0)
                return -1;
            if (seen >> 32 == uint32_t(hash >> 32) && sameAs(uint32_t(seen) - 1))
                return int64_t(uint32_t(seen)) - 1;
        }
    }

    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // The value in a slot that insert answered.
    uint32_t at(size_t slot) const
    {
        return uint32_t(loaded(slot)) - 1;
    }

private:
    // A slot read as an atomic (the table is read once filled).
    uint64_t loaded(size_t s) const
    {
        return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(slots_[s])).load(std::memory_order_relaxed);
    }

    TZeroedArray<uint64_t> slots_; // read and written as atomics
    size_t mask_ = 0;
};

// The hash of an entry's texts (word, prefix and suffix, code unit for code unit).
uint64_t textsHashOf(const TWordlist_entry_rec& d)
{
    uint64_t h = 0;
    for (const QString* part : { &d.w, &d.prefix(), &d.suffix() })
        h = (h ^ qHash(QStringView(*part))) * 0x9E3779B97F4A7C15ull;
    return h;
}

bool sameTexts(const TWordlist_entry_rec& a, const TWordlist_entry_rec& b)
{
    return a.w == b.w && a.prefix() == b.prefix() && a.suffix() == b.suffix();
}

} // namespace

bool TKVWordList::MergeWith(TKVBaseLemmaMatchCapableList* Another)
{
    auto* other = dynamic_cast<TKVWordList*>(Another);
    if (!other || !DonePreMergeChecks(*other))
        return false;
    // Entries are placed by sort keys whose byte order is the list's word order
    // (compareEntries with wsk_word), and matched by collation keys of the
    // list's case rule: O(n log n) in all, with the keys made once per entry on
    // several threads. Another's entries whose texts are those of an entry here
    // are found by the texts and need no key.
    MergeKeys by(LCID(), caseSensitive(), typed_search);
    TZeroedArray<MergeKey> myKeys, otherKeys;
    // The texts' hashes and the frequencies are taken while the entries are
    // at hand: the frequency order is made from them at the end.
    // (The large arrays of the merge are TZeroedArrays: made at no cost and
    // filled on the threads, where most of what they cost is faulting their
    // memory in.)
    TZeroedArray<uint64_t> myTexts(items_.size());
    TZeroedArray<int64_t> myFrequencies(items_.size()), otherFrequencies(other->items_.size());
    TZeroedArray<uint8_t> myKeyed(items_.size()); // 0: no frequency taken, read it from the entry
    by.build(items_, myKeys, [&](size_t i, const TWordlistEntry& e) {
        myTexts[i] = textsHashOf(e.data);
        myFrequencies[i] = frequencyOfEntry(&e);
        myKeyed[i] = 1;
        return true;
    });
    const auto entryHere = [&](size_t row) { return static_cast<const TWordlistEntry*>(items_[row].get()); };
    constexpr size_t kBlock = 4096;
    const auto inBlocks = [&](size_t count, const auto& task) {
        TaskRunner(count).run((count + kBlock - 1) / kBlock, [&](size_t b) {
            for (size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i)
                task(i);
        });
    };

    // This list in alphabetical order; the first place in it of each
    // spelling, and the rows by their texts. The tables are filled row by
    // row, in any order: a spelling keeps its first place whichever thread
    // comes first, and of rows with the same texts any one will do.
    TZeroedArray<uint32_t> rows(items_.size());
    inBlocks(rows.size(), [&](size_t row) { rows[row] = uint32_t(row); });
    const TZeroedArray<Ranked> mine = inWordOrder(rows, myKeys, by);
    TZeroedArray<uint32_t> placeOf(mine.size()), slotOf(mine.size());
    inBlocks(mine.size(), [&](size_t at) { placeOf[mine[at].row] = uint32_t(at); });
    ConcurrentTable spellings(mine.size()), texts(mine.size());
    inBlocks(mine.size(), [&](size_t row) {
        const MergeKey& k = myKeys[row];
        if (!k.valid())
            return;
        const uint32_t at = placeOf[row];
        slotOf[row] = uint32_t(spellings.insert(
            k.hash, at, [&](uint32_t p) { return by.same(myKeys[mine[p].row], k); },
            [&](uint32_t p) { return p < at; }));
        texts.insert(
            myTexts[row], uint32_t(row),
            [&](uint32_t r) { return sameTexts(entryHere(r)->data, entryHere(row)->data); },
            [](uint32_t) { return true; });
    });
    // Each row's first row of its spelling.
    TZeroedArray<uint32_t> firstOfSpelling(mine.size());
    inBlocks(mine.size(), [&](size_t row) {
        if (myKeys[row].valid())
            firstOfSpelling[row] = mine[spellings.at(slotOf[row])].row;
    });

    // Another's entries: the row here of the same spelling, found on several
    // threads by the texts or else by the keys.
    TZeroedArray<int64_t> found(other->items_.size());
    inBlocks(found.size(), [&](size_t k) { found[k] = -1; });
    TZeroedArray<uint64_t> otherTexts(other->items_.size());
    inBlocks(otherTexts.size(), [&](size_t k) {
        if (const auto* e = dynamic_cast<const TWordlistEntry*>(other->items_[k].get()))
            otherTexts[k] = textsHashOf(e->data);
    });
    by.build(other->items_, otherKeys, [&](size_t k, const TWordlistEntry& e) {
        constexpr size_t kAhead = 8; // look-ups in flight
        if (k + kAhead < otherTexts.size())
            texts.prefetch(otherTexts[k + kAhead]);
        const int64_t row
            = texts.find(otherTexts[k], [&](uint32_t r) { return sameTexts(entryHere(r)->data, e.data); });
        if (row < 0) {
            otherFrequencies[k] = frequencyOfEntry(&e);
            return true;
        }
        found[k] = firstOfSpelling[size_t(row)];
        return false;
    });
    inBlocks(found.size(), [&](size_t k) {
        if (!otherKeys[k].valid())
            return;
        const int64_t at = spellings.find(
            otherKeys[k].hash, [&](uint32_t p) { return by.same(myKeys[mine[p].row], otherKeys[k]); });
        found[k] = at < 0 ? -1 : int64_t(mine[size_t(at)].row);
    });

    // Entries joined under x go into target's join list: one equal to a joined
    // entry already there adds its counts, any other is moved.
    const auto& match = kv::Collator::forLcid(LCID(), caseSensitive());
    auto same = [&](const TWordlistEntry& a, const TWordlistEntry& b) {
        return match.compare(a.data.w, b.data.w) == 0 && match.compare(a.data.prefix(), b.data.prefix()) == 0
            && match.compare(a.data.suffix(), b.data.suffix()) == 0;
    };
    auto mergeJoined = [&](TWordlistEntry& target, TWordlistEntry& x) {
        for (auto& j : x.TakeJoined()) {
            auto* jw = dynamic_cast<TWordlistEntry*>(j.get());
            bool added = false;
            for (const auto& t : target.GetJoinListAndDetails()) {
                auto* tw = dynamic_cast<TWordlistEntry*>(t.get());
                if (tw && jw && same(*tw, *jw)) {
                    tw->data.freq += jw->data.freq;
                    tw->data.n_files += jw->data.n_files;
                    added = true;
                    break;
                }
            }
            if (!added)
                target.AddPrivateJoinInstance(std::move(j));
        }
    };

    // Added to the entry of the same spelling that was here before the merge,
    // or moved here.
    std::vector<uint32_t> movedRows;
    for (size_t k = 0; k < found.size(); ++k) {
        MyYieldProcess();
        if (found[k] < 0) {
            if (otherKeys[k].valid())
                movedRows.push_back(uint32_t(k));
            continue;
        }
        auto* x = static_cast<TWordlistEntry*>(other->items_[k].get());
        auto* t = static_cast<TWordlistEntry*>(items_[size_t(found[k])].get());
        t->data.freq += x->data.freq;
        t->data.n_files += x->data.n_files;
        NoteFrequency(t->data.freq);
        if (x->GetHasJoined())
            mergeJoined(*t, *x);
        myFrequencies[size_t(found[k])] = frequencyOfEntry(t);
        myKeyed[size_t(found[k])] = 1;
    }

    // The moved entries take their places among this list's rows: a moved
    // entry goes before the rows here that sort after it (the leads decide but
    // for equal ones). The places are worked out first, then the entries put
    // there on several threads.
    const TZeroedArray<Ranked> moved = inWordOrder(movedRows, otherKeys, by);
    const auto movedFirst = [&](const Ranked& x, const Ranked& m) {
        return x.lead != m.lead ? x.lead < m.lead : by.less(otherKeys[x.row], myKeys[m.row]);
    };
    constexpr uint32_t kMoved = 0x80000000u; // a place taken by moved[i], else mine[i]
    TZeroedArray<uint32_t> sources(mine.size() + moved.size());
    for (size_t a = 0, b = 0; a + b < sources.size();) {
        if (b == moved.size() || (a < mine.size() && !movedFirst(moved[b], mine[a]))) {
            sources[a + b] = uint32_t(a);
            ++a;
        } else {
            sources[a + b] = uint32_t(b) | kMoved;
            ++b;
        }
    }
    std::vector<std::unique_ptr<TKVBaseListObject>> merged;
    kv::ResizeInLargePages(merged, sources.size());
    TZeroedArray<int64_t> frequencies(sources.size());
    std::mutex frequencyMutex;
    TaskRunner(merged.size()).run((merged.size() + kBlock - 1) / kBlock, [&](size_t b) {
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (size_t i = b * kBlock; i < std::min(merged.size(), (b + 1) * kBlock); ++i) {
            if (!(sources[i] & kMoved)) {
                const uint32_t row = mine[sources[i]].row;
                merged[i] = std::move(items_[row]);
                frequencies[i] = myKeyed[row] ? myFrequencies[row] : frequencyOfEntry(merged[i].get());
                continue;
            }
            const uint32_t row = moved[sources[i] & ~kMoved].row;
            frequencies[i] = otherFrequencies[row];
            auto& item = merged[i] = std::move(other->items_[row]);
            item->SetOwner(this);
            const int32_t freq = item->MainWordFrequency();
            lowest = std::min(lowest, freq);
            highest = std::max(highest, freq);
        }
        if (lowest <= highest) {
            const std::lock_guard lock(frequencyMutex);
            NoteFrequency(lowest);
            NoteFrequency(highest);
        }
    });
    items_ = std::move(merged);
    other->Pack();
    other->DoAnyFreqSorting();
    entriesChanged();
    // The rows are in word order (the order of compareWords on the word, which
    // the keys follow): the sort is only recorded, and the frequency order rebuilt.
    EnsureAlphabeticalAscendingSort();
    const bool allKeyed
        = std::all_of(myKeys.begin(), myKeys.end(), [](const MergeKey& k) { return k.valid(); });
    recordSort(MainWordColumn(), allKeyed);
    TKVBaseLemmaMatchCapableList::DoAnyFreqSorting();
    setFrequencyOrder([&](int32_t row) { return frequencies[size_t(row)]; });
    return true;
}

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
        if (w.size() < minLength)
            continue;
        if (maxLength > 0 && w.size() > maxLength)
            w = kv::leftWhole(w, maxLength - 1) + u'+';
        auto e = std::make_unique<TWordlistEntry>(this);
        e->data.w = w;
        e->data.freq = freq;
        Add(std::move(e));
        const int32_t len = int32_t(w.size());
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
        o.word_length.mean = float(double(lengthTotal) / double(total));
        o.word_length.sd = float(sd);
    }
    if (OnImported && total > 0 && Count() > 0)
        OnImported(*this);
    SetSortSettingsToDefault(true);
    SortAlphabeticallyAscending();
    return total;
}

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
            TWordlistEntry* a = Entry(i);
            TWordlistEntry* b = Entry(j);
            if (!a || !b || a->GetJoinedElsewhere() || b->GetJoinedElsewhere())
                continue;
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
    DoAnyFreqSorting();
}

// ---------------------------------------------------------------------------
// T_WholeWordlistHolder

namespace {

TTextsett_rec32 hubTextSettings()
{
    TTextsett_rec32 s {};
    GetTextSettings(s);
    return s;
}

// Writes or reads the 24-byte word-list settings.
bool saveWordlistSettings(kv::StreamWriter& w, const TWordlist_settings_rec& s)
{
    return w.writeRecord(s);
}

bool readWordlistSettings(kv::StreamReader& r, TWordlist_settings_rec& s)
{
    // The whole record must be there: a file cut inside it is damaged.
    return r.readRecord(s);
}

} // namespace

T_WholeWordlistHolder::T_WholeWordlistHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
    TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile, uint8_t aListType,
    bool AUsingStoplist, bool AUsingLemmaList, TTextTagHandler* ATextTagHandler,
    TTextTagHandler* TagsToTranslateList)
    : TKelvaneholder(std::move(AOnCentreOfMainForm), std::move(AOnMainEntriesKnown), std::move(AOnDudFile),
        hubTextSettings(), AUsingStoplist, AUsingLemmaList, ATextTagHandler, TagsToTranslateList)
{
    SetListType(aListType);
    const int32_t wordlistSignature = CurrentSignature(kWordlistOwnerTool);
    fKeywordsList
        = std::make_unique<TKeyWordList>(this, CurrentSignature(kKeyWordsOwnerTool), kv::lkKeyWords);
    fDetailedConsistencyList = std::make_unique<TDetailedConsistencyList>(this, wordlistSignature);
    fIndexWords = std::make_unique<TKVWordList>(this, wordlistSignature, uint8_t(kv::lkIndex));
    fWLWords = std::make_unique<TKVWordList>(this, wordlistSignature, uint8_t(kv::lkWordList));
    fStats = std::make_unique<TKVStatsList>(this, wordlistSignature);
    fRelationships = std::make_unique<TRelationshipsList>(this, wordlistSignature);
    connectWordList(*fWLWords);
    connectWordList(*fIndexWords);
    global_panic_state = 0;
    RegisterBaseLists();
    UpdateSettingsFromTextbuf(233, fWLWords.get(), aListType);
}

void T_WholeWordlistHolder::SetIndexHandler(std::unique_ptr<TWordlistIndexHook> handler)
{
    fIndexHandler = std::move(handler);
}

namespace {

TWordlistComparer& wordlistComparer()
{
    static TWordlistComparer comparer;
    return comparer;
}

} // namespace

void SetWordlistComparer(TWordlistComparer comparer)
{
    wordlistComparer() = std::move(comparer);
}

const TWordlistComparer& WordlistComparer()
{
    return wordlistComparer();
}

TKVComputeResultRec T_WholeWordlistHolder::ComparedWordlists(
    const QString& Wordlist1Filename, const QString& WordList2Filename, uint8_t Ahandle_amount)
{
    std::unique_ptr<TKeyWordList> taken;
    const TKVComputeResultRec result = WordlistComparer()
        ? WordlistComparer()(*this, Wordlist1Filename, WordList2Filename, Ahandle_amount, taken)
        : TKVComputeResultRec {};
    if (taken) {
        taken->SetHolder(this);
        taken->fKWStats->SetHolder(this);
        fKeywordsList = std::move(taken);
        RegisterBaseLists();
        TKeyWordList& kw = *fKeywordsList;
        const QString when = kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        fNotes.append(when + u'\t'
            + Format(_KVDiceCoefficientIs,
                { double(kw.wds_considered_for_Dice[0]), double(kw.wds_considered_for_Dice[1]),
                    double(kw.KWSettings.minFrequency), double(kw.DiceCoefficient) }));
        kw.SetUpGridHeadings();
        if (kw.GridHeadings.size() > 5) {
            kw.GridHeadings[2].title = Format(_KVFreqInX, { QFileInfo(Wordlist1Filename).completeBaseName() });
            kw.GridHeadings[5].title = Format(_KVFreqInX, { QFileInfo(WordList2Filename).completeBaseName() });
        }
        kw.fModified = true;
    }
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}

T_WholeWordlistHolder::~T_WholeWordlistHolder()
{
    fIndexHandler.reset();
    fStats.reset();
    fRelationships.reset();
    fKeywordsList.reset();
    fDetailedConsistencyList.reset();
    // A cluster word list may be the main list itself: that one is freed once.
    for (auto& list : temp_cluster_wordlists)
        if (list.get() == fWLWords.get())
            list.release();
    temp_cluster_wordlists.clear();
    fIndexWords.reset();
    fWLWords.reset();
}

void T_WholeWordlistHolder::connectWordList(TKVWordList& list)
{
    list.StatsList = [this] { return fStats.get(); };
    list.GetTagTreatment = [this] { return TextSettings_TagTreatment(); };
    list.SetTagTreatment = [this](int t) { SetTextSettings_TagTreatment(t); };
    list.OnImported = [this](TKVWordList& imported) {
        if (Using_Stoplist) {
            imported.CheckStops();
            fStats->SetStopListInfo(
                imported.stoplist_types, imported.stoplist_tokens, imported.stoplist_wordlengths);
        }
        if (Using_Lemmalist)
            imported.CheckLemmas(false);
        fNotes.clear();
        fNotes.append(Format(_KVImportedByUser, { _KVWordList, Registry_Current_User() }) + u' '
            + kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        fNotes.append(Format(_KVLanguageUsed, { kv::lcidDisplayName(LCID()) }));
    };
}

TKVWordList* T_WholeWordlistHolder::WordlistOfListType(int aListType) const
{
    return aListType == kv::lkIndex ? fIndexWords.get() : fWLWords.get();
}

void T_WholeWordlistHolder::RegisterBaseLists()
{
    TKelvaneholder::RegisterBaseLists();
    fKVBaseLists.Add(fWLWords.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fIndexWords.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fKeywordsList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fStats.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fDetailedConsistencyList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(
        fDetailedConsistencyList->fDetailedConsistencyRelationsList.get(), fOnGetCentreOfMainForm);
    fKVBaseLists.Add(fRelationships.get(), fOnGetCentreOfMainForm);
    SetupListsGridHeadings();
}

void T_WholeWordlistHolder::SetupListsGridHeadings()
{
    fWLWords->SetUpGridHeadings();
    fIndexWords->SetUpGridHeadings();
    fDetailedConsistencyList->SetUpGridHeadings();
    fDetailedConsistencyList->fDetailedConsistencyRelationsList->SetUpGridHeadings();
    TKelvaneholder::SetupListsGridHeadings();
}

void T_WholeWordlistHolder::UpdateSettingsFromTextbuf(
    int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType)
{
    TKelvaneholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
    GetWordlistSettings(WordlistSettings);
    // The third byte of the stop-list settings asks for the word lengths of
    // removed stop words to be subtracted.
    const bool subtract = ((GetStopListSettings(0) >> 16) & 0xFF) != 0;
    for (TKVWordList* list : { fWLWords.get(), fIndexWords.get() }) {
        list->WordlistSettings = WordlistSettings;
        list->MaxTextsPerWord = TextSettings().maxTextsPerWord;
        list->subtract_stoplist_wordlengths = subtract;
    }
}

TKelvaneList_set T_WholeWordlistHolder::CollectModifiedFlags() const
{
    TKelvaneList_set set = 0;
    for (const TKVBaseDataClass* list : std::initializer_list<const TKVBaseDataClass*> { fWLWords.get(),
             fIndexWords.get(), fDetailedConsistencyList.get(),
             fDetailedConsistencyList->fDetailedConsistencyRelationsList.get(), fStats.get() })
        if (list && list->fModified && list->ListType() < kv::kListKindCount)
            set |= TKelvaneList_set(1) << list->ListType();
    return set;
}

void T_WholeWordlistHolder::ChangeAllToUnicode()
{
    TKelvaneholder::ChangeAllToUnicode();
}

void T_WholeWordlistHolder::AddSettingsNotes()
{
    TKelvaneholder::AddSettingsNotes();
    AddNoteDetails(std::make_unique<QStringList>(fWLWords->DetailsOfCurrentSettings()), 2);
    if (Using_Stoplist) {
        fNotes.append(QStringLiteral("\t")
            + Format(_KVNStoplistTypesRemov, { fStats->Overall_stats.stoplist_types_removed }));
        fNotes.append(QStringLiteral("\t")
            + Format(_KVNStoplistTokensRemo, { fStats->Overall_stats.stoplist_tokens_removed }));
    }
    if (MadeFromTaggedTexts) {
        static const char* const kTreatments[]
            = { "words only", "tag as prefix", "tag instead of the word", "only tagged words" };
        fNotes.append(QStringLiteral("\t")
            + Format(
                _KVTagTreatmentIs, { QString::fromLatin1(kTreatments[TextSettings_TagTreatment() & 3]) }));
    }
    TIndexAnalysesHook* index = Analyses() ? Analyses() : clusterNotesIndex;
    if (!index)
        return;
    AddNoteDetails(std::make_unique<QStringList>(index->DetailsOfCurrentSettings(false)), 2);
    if (adding_cluster_wordlist_notes) {
        TWordlist_index_settings_rec hub {};
        GetWordlistIndexSettings(hub);
        AddOneLaterNote(Format(_KVXtoYWordClusters, { hub.clusterSettings.minLength, hub.clusterSettings.maxLength }),
            _KVComputed + QLatin1Char(':'));
        AddNoteDetails(std::make_unique<QStringList>(index->DetailsOfCurrentSettings(true)), 2);
    }
}

void T_WholeWordlistHolder::WriteSettingsToLog(bool AResult, const QString& aProcedure)
{
    AddToLogFile(Format(_KVSettings + QStringLiteral(": %s success: %s"),
        { aProcedure, QString::fromLatin1(AResult ? "True" : "False") }));
}

bool T_WholeWordlistHolder::MergeWith(TKelvaneholder* Another, const QString& AnothersFilename)
{
    auto* other = dynamic_cast<T_WholeWordlistHolder*>(Another);
    if (!other)
        return false;
    if (ListType() == kv::lkRelationships) {
        // Pairs are scored against an index: they merge only while one is open.
        if (!IndexOpen() || other->ListType() != kv::lkRelationships
            || !fRelationships->MergeWith(other->fRelationships.get()))
            return false;
        fRelationships->SortByWordThenMI();
        fRelationships->fModified = true;
        return TKelvaneholder::MergeWith(Another, AnothersFilename);
    }
    bool ok = fWLWords->MergeWith(other->fWLWords.get());
    ok = ok && fDetailedConsistencyList->MergeWith(other->fDetailedConsistencyList.get());
    if (ok) {
        fKeywordsList->MergeWith(other->fKeywordsList.get()); // its answer is not used
        ok = fStats->MergeWith(other->fStats.get(), fWLWords->Count(), WordlistSettings.sttrSection,
            other->WordlistSettings.sttrSection);
    }
    if (!ok)
        return false;
    WordlistCounts.merged_running_words += other->WordlistCounts.running_words;
    WordlistCounts.merged_entries = fWLWords->Count();
    return TKelvaneholder::MergeWith(Another, AnothersFilename);
}

void T_WholeWordlistHolder::ApplyStopAndLemmaLists(
    TKVBaseLemmaMatchCapableList& list, bool adjusting, bool frequencyOrderMade)
{
    if (Using_Lemmalist)
        list.CheckLemmas(adjusting);
    if (Using_Stoplist) {
        list.CheckStops();
        fStats->SetStopListInfo(list.stoplist_types, list.stoplist_tokens, list.stoplist_wordlengths);
    }
    // Rows went or moved: the frequency order follows them.
    if (Using_Lemmalist || Using_Stoplist || !frequencyOrderMade)
        list.DoAnyFreqSorting();
}

void T_WholeWordlistHolder::DeleteAllTaggedWords(bool deleting_marked_words)
{
    fWLWords->DeleteAllTaggedWords(deleting_marked_words);
}

void T_WholeWordlistHolder::ComputedRankOrdersOfWords()
{
    fWLWords->ComputeRankOrders();
}

bool T_WholeWordlistHolder::SaveToFile(const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels)
{
    try {
        // An index's words live in its own files: the index saves them.
        if (ListType() == kv::lkIndex) {
            if (!fIndexHandler
                || !fIndexHandler->SaveIndexOfWordList(*fIndexWords, fNotes, fIndexWords->GridHeadings))
                return false;
            fIndexWords->fModified = false;
            return true;
        }
        return TKelvaneholder::SaveToFile(fname, cheight, cwidth, pixels);
    } catch (const std::exception&) {
        return false;
    }
}

bool T_WholeWordlistHolder::SaveToStream(kv::StreamWriter& Stream)
{
    try {
        switch (ListType()) {
        case kv::lkWordList:
            SetKelvaneHolderMainListCount(fWLWords->Count());
            break;
        case kv::lkDetailedConsistency:
            SetKelvaneHolderMainListCount(fDetailedConsistencyList->Count());
            break;
        case kv::lkIndex:
            SetKelvaneHolderMainListCount(fIndexWords->Count());
            break;
        case kv::lkRelationships:
            SetKelvaneHolderMainListCount(fRelationships->Count());
            // The parent of a relationships result is its index.
            SaveAParentFilenameInExtraStuff(fRelationships->fSourceIndexFilename);
            break;
        default:
            break;
        }
        // Stored word lists carry the word-list tool's signature, whoever writes them.
        fCheck.signature = CurrentSignature(kWordlistOwnerTool);
        if (!TKelvaneholder::SaveToStream(Stream))
            return false;
        if (!saveWordlistSettings(Stream, WordlistSettings) || !fNotes.SaveToStream(Stream)
            || !SavedTextSettings(Stream))
            return false;
        fWLWords->version = std::max(fWLWords->version, int32_t(kWordlistAffixesVersion));
        switch (ListType()) {
        case kv::lkWordList:
            return fWLWords->SaveToStream(Stream) && fStats->SaveToStream(Stream)
                && fKeywordsList->SaveToStream(Stream) && KWSettingsSaved(Stream, fKeywordsList->KWSettings)
                && SavedColours(Stream) && Stream.ok();
        case kv::lkDetailedConsistency:
            return fDetailedConsistencyList->SaveToStream(Stream) && fStats->SaveToStream(Stream)
                && Stream.ok();
        case kv::lkRelationships:
            return fRelationships->SaveToStream(Stream) && Stream.ok();
        default:
            return Stream.ok();
        }
    } catch (const std::exception&) {
        return false;
    }
}

T2_BooleanRec T_WholeWordlistHolder::ReadWholeFromFile(const QString& fname, int as_tool)
{
    return TKelvaneholder::ReadWholeFromFile(fname, as_tool);
}

bool T_WholeWordlistHolder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    bool result = false;
    try {
        result = TKelvaneholder::ReadWholeFromStream(Stream);
        const uint8_t kind = ListType();
        if (result && (kind == kv::lkWordList || kind == kv::lkDetailedConsistency)) {
            result = readWordlistSettings(Stream, WordlistSettings) && fNotes.ReadFromStream(Stream)
                && ReadTextSettings(Stream);
            if (result) {
                SetKVBaseListsLCIDToTextSettingsLCID();
                for (TKVWordList* list : { fWLWords.get(), fIndexWords.get() }) {
                    list->WordlistSettings = WordlistSettings;
                    list->MaxTextsPerWord = TextSettings().maxTextsPerWord;
                }
                if (GlobalProgress)
                    GlobalProgress->ProgressShortMessage(kv::lcidDisplayName(LCID()));
            }
            if (result && kind == kv::lkDetailedConsistency)
                result = fDetailedConsistencyList->ReadFromStream(Stream);
            if (result && kind == kv::lkWordList) {
                result = fWLWords->ReadFromStream(Stream);
                HasAllDataFields = !fWLWords->storedFlags.SomeDataFieldsMissing;
                MadeFromTaggedTexts = fWLWords->storedFlags.HasAffixes;
            }
            result = result && fStats->ReadFromStream(Stream);
            if (result) {
                if (!fWLWords->storedFlags.NTextsChecked)
                    fWLWords->storedFlags.NTextsChecked = fStats->Count() == 1;
                fStats->SetSortToFNameSort();
                fStats->SortNow();
            }
            // Older files (main list layout 0) end after the statistics list.
            if (result && kind == kv::lkWordList && fWLWords->version >= 1) {
                result = fKeywordsList->ReadFromStream(Stream)
                    && KWSettingsRead(Stream, fKeywordsList->KWSettings) && ReadColours(Stream);
            }
        } else if (result && kind == kv::lkRelationships) {
            result = readWordlistSettings(Stream, WordlistSettings) && fNotes.ReadFromStream(Stream)
                && ReadTextSettings(Stream);
            if (result) {
                SetKVBaseListsLCIDToTextSettingsLCID();
                result = fRelationships->ReadFromStream(Stream);
            }
        } else if (result) {
            // No other kind is stored in this form.
            result = false;
        }
        if (result && (kind == kv::lkWordList || kind == kv::lkDetailedConsistency))
            SetUnicode(GetUnicode());
        MarkListsSaved(result);
        if (GlobalProgress)
            GlobalProgress->ProgressShortMessage(QString());
        if (global_keeping_log)
            WriteSettingsToLog(result, QStringLiteral("ReadWholeFromStream"));
    } catch (const std::exception&) {
        result = false;
    }
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}
