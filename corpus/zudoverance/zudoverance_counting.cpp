#include "zudoverance_counting.h"

#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "kv_task_runner.h"
#include "text_case.h"
#include "zudoverance_list.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace kv {

int gZudoveranceCountingThreads = 0;

void AskAheadForRecord(const TZudoveranceEntry* line)
{
    if (!line)
        return;
    const char* at = reinterpret_cast<const char*>(line);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(&line->fData.conc_line);
}

size_t CountingThreads(size_t items)
{
    // Lines of a few thousand words are counted faster on one thread than
    // parted out.
    constexpr size_t kItemsWorthAThread = 2048;
    size_t threads = TaskRunner(items, false, kItemsWorthAThread).threads();
    if (gZudoveranceCountingThreads > 0)
        threads = std::min(threads, size_t(gZudoveranceCountingThreads));
    return std::max<size_t>(threads, 1);
}

void ForEachCountingTask(size_t count, const std::function<void(size_t)>& task, bool callingThreadOnly)
{
    const size_t threads = callingThreadOnly ? 1 : CountingThreads(count * TaskRunner::kItemsPerThread);
    // itemsPerThread 1 over `threads` items: exactly that many threads.
    TaskRunner runner(threads, true, 1);
    if (runner.threads() <= 1) {
        for (size_t i = 0; i < count; ++i) {
            task(i);
            MyYieldProcess();
        }
        return;
    }
    runner.run(count, task);
}

void SortStablyByBits(std::vector<uint64_t>& v, int fromBit, int toBit)
{
    std::vector<uint64_t> out;
    for (int shift = fromBit; shift < toBit; shift += 8) {
        const uint64_t digits = uint64_t(1) << std::min(8, toBit - shift);
        const auto digitOf = [&](uint64_t x) { return size_t(x >> shift & (digits - 1)); };
        std::array<size_t, 257> at {};
        for (const uint64_t x : v)
            ++at[digitOf(x) + 1];
        if (std::find(at.begin() + 1, at.end(), v.size()) != at.end())
            continue;
        for (size_t d = 0; d < 256; ++d)
            at[d + 1] += at[d];
        out.resize(v.size());
        for (const uint64_t x : v)
            out[at[digitOf(x)]++] = x;
        v.swap(out);
    }
}

} // namespace kv

namespace {

// Lines per task while numbering: a larger block finds more of its forms
// among its own, leaving fewer for the tables to number; fewer lines are still
// parted into several blocks.
int32_t blockLinesFor(int32_t lines) { return lines >= 32 * 2048 ? 2048 : 512; }

constexpr uint32_t kParts = TPartitionedKeys::kParts;

uint32_t hashOf(QStringView w)
{
    // Never 0, which marks no word (the table takes the same hash throughout).
    return TExactKeyIndex::Hash(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size())) | 1u;
}

// w in capitals, copied into scratch: as upperInPlace makes them, with the
// letters a-z (most words' all) done here.
QStringView inCapitals(QStringView w, std::u16string& scratch)
{
    const size_t n = size_t(w.size());
    if (scratch.size() < n)
        scratch.resize(std::max<size_t>(n, 64));
    const auto* in = reinterpret_cast<const char16_t*>(w.utf16());
    char16_t* out = scratch.data();
    char16_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = in[i];
        any |= c;
        out[i] = c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    }
    if (any >= 0x80)
        kv::upperInPlace(out, n);
    return QStringView(out, qsizetype(n));
}

} // namespace

namespace {

// The word at position p of a line whose text is `text`, as
// TZudoveranceEntry::WordViewAtSpan gives it: for the positions every record
// holds read here, without a call and a fetch of the text per word.
QStringView wordAt(const TZudoveranceEntry& line, QStringView text, int p)
{
    if (p < kv::kFixedSpanFirst || p > kv::kFixedSpanLast)
        return line.WordViewAtSpan(p);
    return line.WordIn(text, line.fData.base.At(p));
}

} // namespace

QStringView TCountedWords::formOf(QStringView w, std::u16string& scratch) const
{
    if (w.isEmpty())
        return w;
    if (heads_) {
        const QString head = HeadOfVariant(int(current_tool_var), w.toString(), kLemmaIgnoreCase);
        if (!head.isEmpty()) {
            scratch.assign(reinterpret_cast<const char16_t*>(head.utf16()), size_t(head.size()));
            if (fold_)
                kv::upperInPlace(scratch.data(), scratch.size());
            return QStringView(scratch.data(), qsizetype(scratch.size()));
        }
    }
    return fold_ ? inCapitals(w, scratch) : w;
}

namespace kv {

// Distinct forms numbered from 0 in the order added, each with its hash, end
// to end in one run of units, with their open look-up.
struct TCountedForms {
    struct Cell {
        uint32_t hash;
        uint32_t form; // + 1; 0: an empty cell
    };
    std::vector<Cell> cells = std::vector<Cell>(256); // a power of two, never more than half full
    std::u16string units;
    std::vector<uint32_t> start { 0 }; // form -> its first unit; one more at the end
    std::vector<uint32_t> hash;
    std::vector<uint32_t> number; // form -> its number in the numbering (the tables' forms)

    uint32_t size() const { return uint32_t(hash.size()); }
    size_t length(uint32_t f) const { return start[f + 1] - start[f]; }
    const char16_t* text(uint32_t f) const { return units.data() + start[f]; }
    // Empty again, keeping the memory.
    void clear()
    {
        std::fill(cells.begin(), cells.end(), Cell {});
        units.clear();
        start.assign(1, 0);
        hash.clear();
    }
    // The form of units k[0..n) (hash h), added when new.
    uint32_t find(const char16_t* k, size_t n, uint32_t h)
    {
        const size_t mask = cells.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            const Cell c = cells[at];
            if (c.form == 0) {
                const uint32_t f = size();
                cells[at] = { h, f + 1 };
                units.append(k, n);
                start.push_back(uint32_t(units.size()));
                hash.push_back(h);
                if (2 * size_t(f + 1) > cells.size())
                    grow();
                return f;
            }
            if (c.hash == h && length(c.form - 1) == n && TExactKeyIndex::SameUnits(text(c.form - 1), k, n))
                return c.form - 1;
        }
    }

private:
    void grow()
    {
        cells.assign(cells.size() * 2, Cell {});
        const size_t mask = cells.size() - 1;
        for (uint32_t f = 0; f < size(); ++f) {
            size_t at = hash[f] & mask;
            while (cells[at].form != 0)
                at = (at + 1) & mask;
            cells[at] = { hash[f], f + 1 };
        }
    }
};

} // namespace kv

namespace {

// A block's distinct counted forms as kept until the tables number them:
// by table, each table's in the order met. Its arrays are kept for the next
// block read into it, grown when that one has more.
struct TBlockForms {
    std::vector<char16_t> units; // the forms one after another
    std::vector<uint32_t> start; // place -> its form's first unit; one more at the end
    std::vector<uint32_t> key; // place -> its form's hash, then its form in its table
    std::array<uint32_t, kParts + 1> partStart {}; // table -> its first place; one more at the end

    // Takes the forms met, each to its place by table (place: form -> its place).
    void take(const kv::TCountedForms& met, std::vector<uint32_t>& place)
    {
        const uint32_t n = met.size();
        partStart.fill(0);
        for (const uint32_t h : met.hash)
            ++partStart[TPartitionedKeys::PartOf(h) + 1];
        for (uint32_t p = 0; p < kParts; ++p)
            partStart[p + 1] += partStart[p];
        auto next = partStart;
        place.resize(n);
        start.resize(n + 1);
        key.resize(n);
        start[0] = 0;
        for (uint32_t f = 0; f < n; ++f) {
            const uint32_t at = next[TPartitionedKeys::PartOf(met.hash[f])]++;
            place[f] = at;
            key[at] = met.hash[f];
            start[at + 1] = uint32_t(met.length(f));
        }
        for (uint32_t at = 0; at < n; ++at)
            start[at + 1] += start[at];
        units.resize(met.units.size());
        for (uint32_t f = 0; f < n; ++f)
            std::copy_n(met.units.data() + met.start[f], met.length(f), units.data() + start[place[f]]);
    }
};

// Asks for a line's text around the hit, once its record is in
// (kv::AskAheadForRecord).
void askAheadForText(const TZudoveranceEntry* line)
{
    if (!line)
        return;
    const auto at = reinterpret_cast<uintptr_t>(line->fData.conc_line.Held().utf16())
        + uintptr_t(std::max<int16_t>(0, line->fData.base.midpoint)) * sizeof(char16_t);
    for (int k = -2; k <= 2; ++k)
        __builtin_prefetch(reinterpret_cast<const void*>(at + uintptr_t(k * 64)));
}

} // namespace

TCountedWords::TCountedWords(const TZudoveranceList& lines, int from, int to, bool fold, bool heads)
    : from_(from)
    , to_(std::max(from, to))
    , width_(size_t(to_ - from_ + 1))
    , fold_(fold)
    , heads_(heads)
    , parts_(std::make_unique<kv::TCountedForms[]>(kParts))
{
    const int32_t n = lines.Count();
    counted_.assign(size_t(n), 0);
    ids_ = TZeroedArray<uint32_t>(size_t(n) * width_);
    const int32_t blockLines = blockLinesFor(n);
    const size_t blocks = size_t((n + blockLines - 1) / blockLines);
    // The blocks are numbered a round at a time, so that the forms kept for
    // one round reuse the memory of the round before: each block's words
    // read once, its distinct forms kept and each place holding its form's
    // place among them + 1; then the tables take the round's forms, and each
    // place holds its form's table and number there (a TPartitionedKeys id)
    // + 1 until every table's numbers are known.
    constexpr size_t kRoundBlocks = 32;
    std::vector<TBlockForms> formsIn(std::min(blocks, kRoundBlocks));
    const auto placesOf = [&](size_t b) {
        const size_t first = b * size_t(blockLines) * width_;
        return std::pair(ids_.data() + first, ids_.data() + std::min(ids_.size(), first + size_t(blockLines) * width_));
    };
    const auto readBlock = [&](size_t b) {
        // The forms met are kept by the thread for its next block.
        thread_local kv::TCountedForms met;
        thread_local std::vector<uint32_t> place;
        met.clear();
        std::u16string scratch;
        const int32_t first = int32_t(b) * blockLines;
        const int32_t last = std::min<int32_t>(n, first + blockLines);
        constexpr int32_t kAhead = 8;
        for (int32_t i = first; i < std::min(last, first + kAhead); ++i)
            kv::AskAheadForRecord(lines.Entry(i));
        for (int32_t i = first; i < last; ++i) {
            if (i + kAhead < last)
                kv::AskAheadForRecord(lines.Entry(i + kAhead));
            if (i + kAhead / 2 < last)
                askAheadForText(lines.Entry(i + kAhead / 2));
            const TZudoveranceEntry& line = *lines.Entry(i);
            if (line.GetDeleted() || line.fData.conc_line.isEmpty())
                continue;
            counted_[size_t(i)] = 1;
            uint32_t* row = ids_.data() + size_t(i) * width_;
            const QStringView text = line.fData.conc_line.Held();
            for (int p = from_; p <= to_; ++p) {
                const QStringView w = formOf(wordAt(line, text, p), scratch);
                if (!w.isEmpty())
                    row[p - from_]
                        = met.find(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()), hashOf(w)) + 1;
            }
        }
        formsIn[b % kRoundBlocks].take(met, place);
        const auto [begin, end] = placesOf(b);
        for (uint32_t* at = begin; at < end; ++at)
            if (*at != 0)
                *at = place[*at - 1] + 1;
    };
    for (size_t firstBlock = 0; firstBlock < blocks; firstBlock += kRoundBlocks) {
        const size_t round = std::min(blocks - firstBlock, kRoundBlocks);
        // The lemma list is asked on the calling thread only.
        kv::ForEachCountingTask(round, [&](size_t r) { readBlock(firstBlock + r); }, heads);
        // Each table is filled by one task, from the blocks in order: the
        // same numbers as adding every place in the order of the lines.
        kv::ForEachCountingTask(kParts, [&](size_t part) {
            kv::TCountedForms& t = parts_[part];
            for (size_t r = 0; r < round; ++r) {
                TBlockForms& forms = formsIn[r];
                for (uint32_t i = forms.partStart[part]; i < forms.partStart[part + 1]; ++i)
                    forms.key[i] = t.find(
                        forms.units.data() + forms.start[i], forms.start[i + 1] - forms.start[i], forms.key[i]);
            }
        });
        kv::ForEachCountingTask(round, [&](size_t r) {
            TBlockForms& forms = formsIn[r];
            for (uint32_t p = 0; p < kParts; ++p)
                for (uint32_t i = forms.partStart[p]; i < forms.partStart[p + 1]; ++i)
                    forms.key[i] = uint32_t(TPartitionedKeys::Id(p, forms.key[i])) + 1;
            const auto [begin, end] = placesOf(firstBlock + r);
            for (uint32_t* at = begin; at < end; ++at)
                if (*at != 0)
                    *at = forms.key[*at - 1];
        });
    }
    std::vector<TBlockForms>().swap(formsIn);
    // Numbers from 1, table by table.
    std::vector<uint32_t> base(kParts + 1, 0);
    for (uint32_t p = 0; p < kParts; ++p)
        base[p + 1] = base[p] + parts_[p].size();
    keys_.resize(base[kParts]);
    // Each table's forms numbered by a task of their own.
    kv::ForEachCountingTask(kParts, [&](size_t p) {
        kv::TCountedForms& t = parts_[p];
        t.number.resize(t.size());
        for (uint32_t k = 0; k < t.size(); ++k) {
            t.number[k] = base[p] + k + 1;
            keys_[base[p] + k] = TPartitionedKeys::Id(uint32_t(p), k);
        }
    });
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const auto [begin, end] = placesOf(b);
        for (uint32_t* at = begin; at < end; ++at)
            if (*at != 0) {
                const auto id = int32_t(*at - 1);
                *at = base[TPartitionedKeys::PartOfId(id)] + TPartitionedKeys::NumberOfId(id) + 1;
            }
    });
}

TCountedWords::~TCountedWords() = default;

QStringView TCountedWords::Text(uint32_t number) const
{
    if (number == 0 || number > keys_.size())
        return {};
    const int32_t id = keys_[number - 1];
    const kv::TCountedForms& t = parts_[TPartitionedKeys::PartOfId(id)];
    const uint32_t k = TPartitionedKeys::NumberOfId(id);
    return QStringView(t.text(k), qsizetype(t.length(k)));
}

uint32_t TCountedWords::Intern(QStringView counted)
{
    const uint32_t hash = hashOf(counted);
    const uint32_t p = TPartitionedKeys::PartOf(hash);
    kv::TCountedForms& t = parts_[p];
    const uint32_t k = t.find(reinterpret_cast<const char16_t*>(counted.utf16()), size_t(counted.size()), hash);
    if (k == t.number.size()) {
        keys_.push_back(TPartitionedKeys::Id(p, k));
        t.number.push_back(uint32_t(keys_.size()));
    }
    return t.number[k];
}

namespace {
thread_local TSharedCountedWords* tSharing = nullptr;
} // namespace

TSharedCountedWords::TSharedCountedWords(const TZudoveranceList& lines)
    : lines_(&lines)
    , outer_(tSharing)
{
    tSharing = this;
}

TSharedCountedWords::~TSharedCountedWords()
{
    tSharing = outer_;
}

TSharedCountedWords::TJoined::TJoined(TSharedCountedWords& sharing)
    : outer_(tSharing)
{
    tSharing = &sharing;
}

TSharedCountedWords::TJoined::~TJoined() { tSharing = outer_; }

size_t TSharedCountedWords::Asks() const
{
    const std::lock_guard lock(mutex_);
    return asks_;
}

void TSharedCountedWords::WaitUntil(const std::function<bool(size_t asks)>& ready)
{
    std::unique_lock lock(mutex_);
    asked_.wait(lock, [&] { return ready(asks_); });
}

void TSharedCountedWords::Wake()
{
    {
        // Taken so that a waiter between looking and sleeping misses nothing.
        const std::lock_guard lock(mutex_);
    }
    asked_.notify_all();
}

std::shared_ptr<TCountedWords> CountedWordsOf(const TZudoveranceList& lines, int from, int to, bool fold, bool heads)
{
    TSharedCountedWords* sharing = tSharing && tSharing->lines_ == &lines ? tSharing : nullptr;
    if (!sharing)
        return std::make_shared<TCountedWords>(lines, from, to, fold, heads);
    std::shared_ptr<TCountedWords> found;
    {
        // Held while a numbering is made: another thread asking meanwhile
        // waits for it rather than make its own.
        const std::lock_guard lock(sharing->mutex_);
        for (auto& made : sharing->made_)
            if (made->Folds() == fold && made->Heads() == heads && made->From() <= from && made->To() >= to) {
                found = made;
                break;
            }
        if (!found) {
            // Wide enough for the patterns' positions too.
            found = std::make_shared<TCountedWords>(
                lines, std::min(from, kv::kFixedSpanFirst), std::max(to, kv::kFixedSpanLast), fold, heads);
            std::erase_if(sharing->made_, [&](const auto& m) { return m->Folds() == fold && m->Heads() == heads; });
            sharing->made_.push_back(found);
            ++sharing->makes_;
        }
        ++sharing->asks_;
    }
    sharing->asked_.notify_all();
    return found;
}

void SettleCountedWords(const TZudoveranceList& lines)
{
    TSharedCountedWords* sharing = tSharing && tSharing->lines_ == &lines ? tSharing : nullptr;
    if (!sharing)
        return;
    {
        const std::lock_guard lock(sharing->mutex_);
        sharing->settled_ = true;
    }
    sharing->asked_.notify_all();
}
