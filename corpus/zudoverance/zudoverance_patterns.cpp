#include "zudoverance_patterns.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "kv_memory.h"
#include "yield_process.h"
#include "locale_order.h"
#include "text_case.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

TPatternWords::TPatternWords(std::vector<char16_t> units, std::vector<uint32_t> ends)
    : units_(std::move(units))
    , ends_(std::move(ends))
{
}

QString TPatternWords::Word(uint32_t k) const
{
    if (k == 0)
        return {};
    const uint32_t from = ends_[k - 1];
    return from == ends_[k] ? QStringLiteral("")
                            : QString(reinterpret_cast<const QChar*>(units_.data() + from), qsizetype(ends_[k] - from));
}

QString TPatternWords::Viewed(uint32_t k) const
{
    if (k == 0 || ends_[k - 1] == ends_[k])
        return Word(k);
    const uint32_t from = ends_[k - 1];
    return QString::fromRawData(reinterpret_cast<const QChar*>(units_.data() + from), qsizetype(ends_[k] - from));
}

// A row is its base's two pointers, eleven frequencies and word numbers, its
// search word's number and its words' set: 120 bytes, many to a block (its
// words held once for all the rows of a count).
static_assert(sizeof(void*) != 8 || sizeof(TPatternEntry) <= 120);

TPatternEntry::TPatternEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

TPatternEntry::~TPatternEntry()
{
    if (words_)
        words_->Release();
}

QString TPatternEntry::Word(size_t p) const
{
    return words_ ? words_->Word(numbers_[p]) : QString();
}

TPatternEntryRec TPatternEntry::Rec() const
{
    TPatternEntryRec r;
    r.freqs = freqs_;
    for (size_t p = 0; p < kPatternPositions; ++p)
        r.ws[p] = Word(p);
    r.sw_number = sw_number_;
    return r;
}

void TPatternEntry::ReadFrom(const TPatternWords& words, const std::array<uint32_t, kPatternPositions>& numbers,
    const std::array<int32_t, kPatternPositions>& freqs)
{
    if (words_)
        words_->Release();
    words_ = &words;
    numbers_ = numbers;
    freqs_ = freqs;
}

void TPatternEntry::Own(const std::array<QString, kPatternPositions>& ws)
{
    // Word p + 1 is position 45 + p's, or none (0) for a null one.
    std::vector<char16_t> units;
    std::vector<uint32_t> ends { 0 };
    std::array<uint32_t, kPatternPositions> numbers {};
    for (size_t p = 0; p < kPatternPositions; ++p) {
        if (ws[p].isNull())
            continue;
        units.insert(units.end(), ws[p].utf16(), ws[p].utf16() + ws[p].size());
        ends.push_back(uint32_t(units.size()));
        numbers[p] = uint32_t(ends.size() - 1);
    }
    auto* words = new TPatternWords(std::move(units), std::move(ends));
    words->Hold();
    ReadFrom(*words, numbers, freqs_);
}

QString TPatternEntry::GetAWordAsString(int column) const
{
    if (column < 1 || column > kPatternPositions)
        return TKVBaseListObject::GetAWordAsString(column);
    const auto* l = dynamic_cast<const TPatternsList*>(Owner());
    const int p = l ? l->PositionOfColumn(column) : kv::kFixedSpanFirst + column - 1;
    return Word(size_t(p - kv::kFixedSpanFirst));
}

void TPatternEntry::SetAWordAsString(int column, const QString& word)
{
    if (column >= 1 && column <= kPatternPositions) {
        // The others' words may share this row's set: the row takes one of its own.
        std::array<QString, kPatternPositions> ws = Rec().ws;
        ws[size_t(column - 1)] = word;
        Own(ws);
    } else {
        TKVBaseListObject::SetAWordAsString(column, word);
    }
}

float TPatternEntry::GetAValueAsSingle(int column) const
{
    return column >= 1 && column <= kPatternPositions ? float(freqs_[size_t(column - 1)]) : 0.0f;
}

void TPatternEntry::ZeroTheDataRec()
{
    if (words_)
        words_->Release();
    words_ = nullptr;
    freqs_ = {};
    numbers_ = {};
    sw_number_ = 0;
}

bool TPatternEntry::SaveToStream(kv::StreamWriter& w) const
{
    const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
    bool ok = w.writeBytes(freqs_.data(), qint64(sizeof freqs_));
    for (size_t p = 0; p < kPatternPositions; ++p)
        ok = ok
            && TKVBaseLemmaMatchCapableList::WriteListString(
                l, w, words_ ? words_->Viewed(numbers_[p]) : QString());
    return ok && w.writeInt32(sw_number_);
}

bool TPatternEntry::ReadFromStream(kv::StreamReader& r)
{
    ZeroTheDataRec();
    auto* l = dynamic_cast<TPatternsList*>(Owner());
    if (!r.readBytes(freqs_.data(), qint64(sizeof freqs_)))
        return false;
    std::array<QString, kPatternPositions> ws;
    for (size_t i = 0; i < ws.size(); ++i) {
        if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, ws[i]))
            return false;
        if (l)
            l->NoteFrequency(freqs_[i]);
    }
    Own(ws);
    if ((l ? l->version : kPatternsListVersion) <= 10)
        return true;
    return r.readInt32(sw_number_);
}

TPatternsList::TPatternsList(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TPatternEntry>(l); }, signature,
          uint8_t(kv::lkPatterns), 0)
{
    SetSortSettingsToDefault(false);
}

TPatternEntry* TPatternsList::Entry(int32_t i) const
{
    return dynamic_cast<TPatternEntry*>(Items(i));
}

TPatternEntryRec TPatternsList::PatternData(int32_t row) const
{
    const auto* e = Entry(row);
    return e ? e->Rec() : TPatternEntryRec {};
}

int TPatternsList::PositionOfColumn(int column) const
{
    const bool rightToLeft
        = QLocale(kv::lcidToLocaleName(Holder() ? Holder()->LCID() : LCID())).textDirection() == Qt::RightToLeft;
    return rightToLeft ? kv::kFixedSpanLast - (column - 1) : kv::kFixedSpanFirst + (column - 1);
}

double TPatternsList::NumericalData(int column, int32_t row) const
{
    if (column == 0)
        return row;
    const auto* e = Entry(row - 1);
    if (!e)
        return 0;
    if (column >= 1 && column <= kPatternPositions)
        return e->Frequency(size_t(PositionOfColumn(column) - kv::kFixedSpanFirst));
    // Beyond the positions: the category (set) value, as parsed.
    return e->GetSetText().toDouble();
}

TGrid_data_rec TPatternsList::DrawgridDataRec(int column, int32_t row, int) const
{
    if (column == 0 || column > kPatternPositions) {
        TGrid_data_rec number
            = NumberCell(column == 0 || Entry(row) ? NumericalData(column, row + 1) : kNotApplicable, 0);
        // A parsed value is coloured as a percentage when the hub colours them.
        if (column > kPatternPositions && number.value != kNotApplicable)
            ColourByPercentage(number, number.value);
        return number;
    }
    TGrid_data_rec cell;
    const TPatternEntry* e = Entry(row);
    if (!e || column < 0)
        return cell;
    const size_t p = size_t(PositionOfColumn(column) - kv::kFixedSpanFirst);
    cell.text = e->Word(p);
    if (e->Frequency(p) > 0)
        cell.value = e->Frequency(p);
    return cell;
}

TCloudDatum TPatternsList::GetOneCloudDatum(int32_t index) const
{
    const auto* e = Entry(index);
    if (!e || cloudColumn < 1 || cloudColumn > kPatternPositions)
        return {};
    const size_t p = size_t(cloudColumn - 1);
    return { e->Word(p), double(e->Frequency(p)), index + 1 };
}

TCloudDatum TPatternsList::GetNextCloudDatum()
{
    // After the last row: an empty datum, and the walk starts again.
    if (cloudCursor_ >= Count()) {
        cloudCursor_ = 0;
        return {};
    }
    return GetOneCloudDatum(cloudCursor_++);
}

bool TPatternsList::SaveToStream(kv::StreamWriter& w)
{
    version = std::max(version, kPatternsListVersion);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

bool TPatternsList::ReadFromStream(kv::StreamReader& r)
{
    return TKVBaseLemmaMatchCapableList::ReadFromStream(r);
}

namespace {

// The words of a range of numbers kept at some position, in the order of
// their numbers, each with the positions it is kept at and its counts there
// (most words are kept at one or two positions).
struct TKeptWords {
    std::vector<uint32_t> words;
    std::vector<uint16_t> positions; // per word: position 45 + p as bit p
    std::vector<int32_t> counts; // per word, at its positions in their order
    size_t size() const { return words.size(); }
    // Calls take(p, count) for word i's positions, whose counts begin at
    // counts[from], and answers where the next word's begin.
    template <class Take> size_t Each(size_t i, size_t from, const Take& take) const
    {
        for (uint32_t bits = positions[i]; bits != 0; bits &= bits - 1)
            take(size_t(std::countr_zero(bits)), counts[from++]);
        return from;
    }
    // Leaves out the words for which leave(word) answers true.
    template <class Leave> void LeaveOut(const Leave& leave)
    {
        size_t kept = 0, keptCounts = 0, from = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            const size_t n = size_t(std::popcount(positions[i]));
            if (!leave(words[i])) {
                words[kept] = words[i];
                positions[kept++] = positions[i];
                std::copy_n(counts.begin() + ptrdiff_t(from), n, counts.begin() + ptrdiff_t(keptCounts));
                keptCounts += n;
            }
            from += n;
        }
        words.resize(kept);
        positions.resize(kept);
        counts.resize(keptCounts);
    }
};

// Counts every word of the counted lines at its position (45..55) and keeps,
// per range of word numbers in their order, the counts for which
// keptAt(count) answers true of the words for which keeps(word) does. The
// word numbers are parted into ranges whose counts stay in the processor's
// caches; each block of lines sorts its (word, position) places by range, and
// each range is then counted on a thread of its own from every block's
// places of it, so that each line is read once whatever the number of
// threads. A range is counted in a table the thread keeps for its next range
// (and next count), and only the counts kept leave it: no array of counts for
// every word and position is made (tens of megabytes of fresh pages a count).
// The places of all the blocks lie in one array of large pages, each block's
// where its lines' could at most reach: two bytes a place (the ranges small
// enough for that), ten megabytes or more touched a 2 MB page at a time
// rather than 4 KB.
template <class KeptAt, class Keeps>
std::vector<TKeptWords> countPlaces(
    int32_t lineCount, const TCountedWords& words, const KeptAt& keptAt, const Keeps& keeps)
{
    static_assert(kPatternPositions <= 16, "a position fits in four bits");
    constexpr int kRangeBits = 12; // 4096 words: 176 KB of counts, a place in 16 bits
    constexpr uint32_t kInRange = (1u << kRangeBits) - 1;
    const uint32_t numbers = words.Count() + 1;
    const size_t ranges = (size_t(numbers) >> kRangeBits) + 1;
    constexpr int32_t kBlockLines = 8192;
    const size_t blocks = size_t((lineCount + kBlockLines - 1) / kBlockLines);
    // Block b's places (the word's place in its range and the position, as
    // one number) from places[b * kBlockLines * kPatternPositions] on, by
    // range: range r's from placesFrom[b][r] on.
    TZeroedArray<uint16_t> places(size_t(lineCount) * kPatternPositions);
    std::vector<std::vector<uint32_t>> placesFrom(blocks);
    const auto rowOf = [&](int32_t i) { return words.Row(i) + (kv::kFixedSpanFirst - words.From()); };
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const int32_t first = int32_t(b) * kBlockLines;
        const int32_t last = std::min(lineCount, first + kBlockLines);
        std::vector<uint32_t>& from = placesFrom[b];
        from.assign(ranges + 1, 0);
        for (int32_t i = first; i < last; ++i)
            if (words.Counted(i))
                for (const uint32_t w : std::span(rowOf(i), kPatternPositions))
                    if (w != 0)
                        ++from[(w >> kRangeBits) + 1];
        for (size_t r = 0; r < ranges; ++r)
            from[r + 1] += from[r];
        uint16_t* const in = places.data() + size_t(first) * kPatternPositions;
        std::vector<uint32_t> next(from.begin(), from.end() - 1);
        for (int32_t i = first; i < last; ++i) {
            if (!words.Counted(i))
                continue;
            const uint32_t* row = rowOf(i);
            for (uint32_t p = 0; p < kPatternPositions; ++p)
                if (row[p] != 0)
                    in[next[row[p] >> kRangeBits]++] = uint16_t((row[p] & kInRange) << 4 | p);
        }
    });
    std::vector<TKeptWords> keptIn(ranges);
    kv::ForEachCountingTask(ranges, [&](size_t r) {
        const uint32_t low = uint32_t(r << kRangeBits);
        if (low >= numbers)
            return;
        const uint32_t high = std::min<uint32_t>(numbers, low + kInRange + 1);
        thread_local std::vector<std::array<int32_t, kPatternPositions>> at;
        if (at.empty())
            at.resize(size_t(kInRange) + 1);
        std::fill_n(at.begin(), high - low, std::array<int32_t, kPatternPositions> {});
        for (size_t b = 0; b < blocks && global_panic_state < 2; ++b) {
            const uint16_t* const in = places.data() + b * kBlockLines * kPatternPositions;
            for (uint32_t k = placesFrom[b][r]; k < placesFrom[b][r + 1]; ++k)
                ++at[in[k] >> 4][in[k] & 15];
        }
        TKeptWords& kept = keptIn[r];
        for (uint32_t w = std::max<uint32_t>(1, low); w < high; ++w) {
            uint16_t positions = 0;
            for (size_t p = 0; p < kPatternPositions; ++p)
                positions |= uint16_t(keptAt(at[w - low][p]) ? 1u << p : 0u);
            if (positions == 0 || !keeps(w))
                continue;
            kept.words.push_back(w);
            kept.positions.push_back(positions);
            for (uint32_t bits = positions; bits != 0; bits &= bits - 1)
                kept.counts.push_back(at[w - low][size_t(std::countr_zero(bits))]);
        }
    });
    return keptIn;
}

} // namespace

bool ComputePatterns(T_WholeLinewiseHolder& h)
{
    // The rows and their words are many small allocations: heaps grow in
    // large steps meanwhile.
    const kv::TBulkAllocationScope bulk;
    TPatternsList& list = *h.fPatternsList;
    list.Clear();
    h.work_done.Patterns_computed = false;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    if (lines.Count() == 0)
        return false;
    const bool stops = h.LoadStopListIfWanted();
    list.ShowShortMessage(_KVPatterns);
    // One count per word number and position, the numbers parted between the
    // threads; at a position the words are ranked by frequency, equal ones in
    // code-unit order.
    const bool fold = ZudoveranceCountsInCapitals(h);
    const std::shared_ptr<TCountedWords> numbering = CountedWordsOf(
        lines, kv::kFixedSpanFirst, kv::kFixedSpanLast, fold, h.Using_Lemmalist && ListLoaded(current_tool_var, llLemma));
    const TCountedWords& words = *numbering;
    const int minLength = h.fSettings.minPatternLength;
    const int32_t minFrequency = uint16_t(h.fSettings.minPatternFrequency);
    // Whether a word is kept at position p by its count there (when kept at
    // all: longer than the minimum, not a stop word).
    const auto keptAt = [&](int32_t n) { return n != 0 && n >= minFrequency; };
    // Per range of numbers, in their order: the words kept at any position.
    std::vector<TKeptWords> keptIn = countPlaces(
        lines.Count(), words, keptAt, [&](uint32_t w) { return words.Text(w).size() > minLength; });
    // Stop-list words left out: the list is asked on the calling thread, once
    // a word, in the order of the numbers.
    if (stops)
        for (TKeptWords& kept : keptIn)
            kept.LeaveOut([&](uint32_t w) {
                return FoundInTheList(current_tool_var, words.Text(w).toString(), kLemmaIgnoreCase, llStop);
            });
    // Equal frequencies in code-unit order: every kept word's place in that
    // order, found once. A word's leads are its first four units and its next
    // four as numbers (zeros after a shorter word), which order two words as
    // they do unless they are the same for both (their texts then read
    // again). Kept words are numbered in the order of their ranges, range b's
    // from keptBefore[b] on.
    struct TLed {
        uint64_t lead;
        uint64_t next;
        uint32_t word;
        uint32_t kept;
    };
    const auto unitsOf = [&](uint32_t w) {
        const QStringView t = words.Text(w);
        return std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size()));
    };
    std::vector<size_t> keptBefore(keptIn.size() + 1, 0);
    for (size_t b = 0; b < keptIn.size(); ++b)
        keptBefore[b + 1] = keptBefore[b] + keptIn[b].size();
    std::vector<TLed> byText(keptBefore.back());
    kv::ForEachCountingTask(keptIn.size(), [&](size_t b) {
        size_t i = keptBefore[b];
        for (const uint32_t w : keptIn[b].words) {
            const QStringView t = words.Text(w);
            uint64_t lead[2] = {};
            for (qsizetype u = 0; u < 8; ++u)
                lead[u / 4] = (lead[u / 4] << 16) | (u < t.size() ? t[u].unicode() : 0u);
            byText[i] = { lead[0], lead[1], w, uint32_t(i) };
            ++i;
        }
    });
    kv::SortOnCountingThreads(byText.begin(), byText.end(), [&](const TLed& x, const TLed& y) {
        return x.lead != y.lead ? x.lead < y.lead
            : x.next != y.next  ? x.next < y.next
                                : unitsOf(x.word) < unitsOf(y.word);
    });
    // Each kept word's place in code-unit order, by its number among the kept.
    constexpr size_t kRowBlock = 4096;
    const size_t placeBlocks = (byText.size() + kRowBlock - 1) / kRowBlock;
    std::vector<uint32_t> placeOf(byText.size());
    kv::ForEachCountingTask(placeBlocks, [&](size_t b) {
        for (size_t i = b * kRowBlock; i < std::min(byText.size(), (b + 1) * kRowBlock); ++i)
            placeOf[byText[i].kept] = uint32_t(i);
    });
    // Each position's words, ranked: as one number each, the frequency's
    // complement above the word's place in code-unit order, ascending. Each
    // range of numbers counts the words it keeps at every position, and then
    // writes them where that position's words of the range go; each
    // position's are then sorted.
    std::vector<std::array<uint32_t, kPatternPositions>> keptFrom(keptIn.size());
    kv::ForEachCountingTask(keptIn.size(), [&](size_t b) {
        std::array<uint32_t, kPatternPositions> kept {};
        for (const uint16_t positions : keptIn[b].positions)
            for (size_t p = 0; p < kPatternPositions; ++p)
                kept[p] += positions >> p & 1;
        keptFrom[b] = kept;
    });
    std::array<std::vector<uint64_t>, kPatternPositions> ranked;
    for (size_t p = 0; p < kPatternPositions; ++p) {
        uint32_t n = 0;
        for (auto& from : keptFrom)
            n += std::exchange(from[p], n);
        kv::ResizeInLargePages(ranked[p], n);
    }
    kv::ForEachCountingTask(keptIn.size(), [&](size_t b) {
        std::array<uint32_t, kPatternPositions>& at = keptFrom[b];
        const TKeptWords& kept = keptIn[b];
        for (size_t k = 0, from = 0; k < kept.size(); ++k) {
            const uint32_t place = placeOf[keptBefore[b] + k];
            from = kept.Each(k, from, [&](size_t p, int32_t n) {
                ranked[p][at[p]++] = uint64_t(UINT32_MAX - uint32_t(n)) << 32 | place;
            });
        }
        keptIn[b] = {};
    });
    std::vector<uint32_t>().swap(placeOf);
    const int placeBits = int(std::bit_width(byText.size()));
    kv::ForEachCountingTask(kPatternPositions, [&](size_t p) {
        uint32_t highest = 0;
        for (const uint64_t r : ranked[p])
            highest = std::max(highest, UINT32_MAX - uint32_t(r >> 32));
        // By frequency, highest first, and those of the same frequency by
        // place: the complements differ in their lowest bits alone.
        kv::SortStablyByBits(ranked[p], 0, placeBits);
        kv::SortStablyByBits(ranked[p], 32, 32 + int(std::bit_width(highest)));
    });
    const auto freqOf = [](uint64_t r) { return int32_t(UINT32_MAX - uint32_t(r >> 32)); };
    size_t rows = 0;
    for (const auto& r : ranked)
        rows = std::max(rows, r.size());
    // The kept words' texts once each, word i + 1 the i-th in code-unit
    // order, held by the rows that show them (and here until they are made).
    std::vector<uint32_t> ends(byText.size() + 1, 0);
    for (size_t i = 0; i < byText.size(); ++i)
        ends[i + 1] = ends[i] + uint32_t(words.Text(byText[i].word).size());
    std::vector<char16_t> units(ends.back());
    kv::ForEachCountingTask(placeBlocks, [&](size_t b) {
        for (size_t i = b * kRowBlock; i < std::min(byText.size(), (b + 1) * kRowBlock); ++i)
        {
            const std::u16string_view t = unitsOf(byText[i].word);
            std::copy(t.begin(), t.end(), units.begin() + ends[i]);
        }
    });
    auto* const spelt = new TPatternWords(std::move(units), std::move(ends));
    spelt->Hold();
    const struct TRelease {
        const TPatternWords* words;
        ~TRelease() { words->Release(); }
    } release { spelt };
    // The rows are made a block at a time on every thread, many to a block of
    // memory.
    std::vector<std::unique_ptr<TKVBaseListObject>> made(rows);
    kv::ForEachCountingTask((rows + kRowBlock - 1) / kRowBlock, [&](size_t b) {
        const size_t end = std::min(rows, (b + 1) * kRowBlock);
        // A hold for every row of the block at once (those of rows not made
        // given back).
        struct THolds {
            const TPatternWords& words;
            uint32_t left;
            ~THolds()
            {
                if (left != 0)
                    words.Release(left);
            }
        } holds { *spelt, uint32_t(end - b * kRowBlock) };
        spelt->Hold(holds.left);
        for (size_t row = b * kRowBlock; row < end; ++row) {
            std::array<uint32_t, kPatternPositions> numbers {};
            std::array<int32_t, kPatternPositions> freqs {};
            for (size_t p = 0; p < ranked.size(); ++p)
                if (row < ranked[p].size()) {
                    numbers[p] = uint32_t(ranked[p][row]) + 1;
                    freqs[p] = freqOf(ranked[p][row]);
                }
            auto e = std::make_unique<TPatternEntry>(&list);
            kv::NoteBulkAllocation(e.get());
            e->ReadFrom(*spelt, numbers, freqs);
            --holds.left;
            made[row] = std::move(e);
        }
    });
    // The frequencies' range: each position's first and last.
    int32_t lowest = INT32_MAX, highest = 0;
    for (const auto& r : ranked)
        if (!r.empty()) {
            lowest = std::min(lowest, freqOf(r.back()));
            highest = std::max(highest, freqOf(r.front()));
        }
    list.AddMadeEntries(std::move(made), lowest, highest);
    list.ShowShortMessage({});
    h.work_done.Patterns_computed = list.Count() > 0;
    return h.work_done.Patterns_computed;
}
