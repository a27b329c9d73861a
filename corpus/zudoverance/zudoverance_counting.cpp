#include "zudoverance_counting.h"

#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "kv_task_runner.h"
#include "text_case.h"
#include "zudoverance_list.h"

#include <algorithm>
#include <array>
#include <string>

namespace kv {

int gZudoveranceCountingThreads = 0;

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

} // namespace kv

namespace {

// Lines per task while numbering: a larger block finds more of its forms
// among its own, leaving fewer for the tables to number; fewer lines are still
// parted into several blocks.
int32_t blockLinesFor(int32_t lines) { return lines >= 32 * 2048 ? 2048 : 512; }

uint32_t hashOf(QStringView w)
{
    // Never 0, which marks no word (the table takes the same hash throughout).
    return TExactKeyIndex::Hash(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size())) | 1u;
}

} // namespace

QStringView TCountedWords::formOf(const TZudoveranceEntry& line, int p, std::u16string& scratch) const
{
    QStringView w = line.WordViewAtSpan(p);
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
    if (!fold_)
        return w;
    scratch.assign(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()));
    kv::upperInPlace(scratch.data(), scratch.size());
    return QStringView(scratch.data(), qsizetype(scratch.size()));
}

namespace {

// The distinct counted forms of one block of lines, numbered from 0 in the
// order first met, each with its hash; then, once the tables hold them, the
// number each has in its table.
struct TBlockForms {
    std::u16string units; // the forms one after another
    std::vector<uint32_t> start { 0 }; // form -> its first unit; one more at the end
    std::vector<uint32_t> hash;
    std::vector<uint32_t> byPart; // the forms by table, each table's in the order met
    std::array<uint32_t, TPartitionedKeys::kParts + 1> partStart {};
    std::vector<uint32_t> number; // form -> its number in its table

    uint32_t size() const { return uint32_t(hash.size()); }
    const char16_t* form(uint32_t f) const { return units.data() + start[f]; }
    size_t length(uint32_t f) const { return start[f + 1] - start[f]; }
};

// Finds or adds form w (of hash h) among a block's forms; cells: an open
// look-up of a power of two cells holding form + 1 (0 empty), never more
// than half full.
uint32_t blockFormOf(TBlockForms& forms, std::vector<uint32_t>& cells, QStringView w, uint32_t h)
{
    const auto* k = reinterpret_cast<const char16_t*>(w.utf16());
    const size_t n = size_t(w.size());
    const size_t mask = cells.size() - 1;
    for (size_t at = h & mask;; at = (at + 1) & mask) {
        const uint32_t f = cells[at];
        if (f == 0) {
            cells[at] = forms.size() + 1;
            forms.units.append(k, n);
            forms.start.push_back(uint32_t(forms.units.size()));
            forms.hash.push_back(h);
            return forms.size() - 1;
        }
        if (forms.hash[f - 1] == h && forms.length(f - 1) == n && TExactKeyIndex::SameUnits(forms.form(f - 1), k, n))
            return f - 1;
    }
}

} // namespace

TCountedWords::TCountedWords(const TZudoveranceList& lines, int from, int to, bool fold, bool heads)
    : from_(from)
    , to_(std::max(from, to))
    , width_(size_t(to_ - from_ + 1))
    , fold_(fold)
    , heads_(heads)
    , words_(std::make_unique<TPartitionedKeys>())
{
    const int32_t n = lines.Count();
    counted_.assign(size_t(n), 0);
    ids_ = TZeroedArray<uint32_t>(size_t(n) * width_);
    constexpr uint32_t kParts = TPartitionedKeys::kParts;
    const int32_t blockLines = blockLinesFor(n);
    const size_t blocks = size_t((n + blockLines - 1) / blockLines);
    // Each block's words are read once: its distinct forms, and each place
    // holds its form's number in the block + 1 until the tables number them.
    std::vector<TBlockForms> formsOf(blocks);
    // The lemma list is asked on the calling thread only.
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        std::u16string scratch;
        TBlockForms& forms = formsOf[b];
        const int32_t first = int32_t(b) * blockLines;
        const int32_t last = std::min<int32_t>(n, first + blockLines);
        size_t cellCount = 64;
        while (cellCount < 2 * size_t(last - first) * width_)
            cellCount *= 2;
        // The look-up cells are kept by the thread for its next block.
        thread_local std::vector<uint32_t> cells;
        cells.assign(cellCount, 0);
        // Room for a block of words of a few units each, about half distinct.
        const size_t places = size_t(last - first) * width_;
        forms.units.reserve(places * 4);
        forms.start.reserve(places + 1);
        forms.hash.reserve(places);
        for (int32_t i = first; i < last; ++i) {
            const TZudoveranceEntry& line = *lines.Entry(i);
            if (line.GetDeleted() || line.fData.conc_line.isEmpty())
                continue;
            counted_[size_t(i)] = 1;
            uint32_t* row = ids_.data() + size_t(i) * width_;
            for (int p = from_; p <= to_; ++p) {
                const QStringView w = formOf(line, p, scratch);
                if (!w.isEmpty())
                    row[p - from_] = blockFormOf(forms, cells, w, hashOf(w)) + 1;
            }
        }
        // The forms by table, in the order met within each.
        auto& partStart = forms.partStart;
        for (const uint32_t h : forms.hash)
            ++partStart[TPartitionedKeys::PartOf(h) + 1];
        for (uint32_t p = 0; p < kParts; ++p)
            partStart[p + 1] += partStart[p];
        forms.byPart.resize(forms.size());
        auto next = partStart;
        for (uint32_t f = 0; f < forms.size(); ++f)
            forms.byPart[next[TPartitionedKeys::PartOf(forms.hash[f])]++] = f;
        forms.number.resize(forms.size());
    }, heads);
    // Each table is filled by one task, from the blocks in order: the same
    // numbers as adding every place in the order of the lines.
    kv::ForEachCountingTask(kParts, [&](size_t part) {
        TExactKeyIndex& t = words_->Part(uint32_t(part));
        for (TBlockForms& forms : formsOf) {
            for (uint32_t i = forms.partStart[part]; i < forms.partStart[part + 1]; ++i) {
                const uint32_t f = forms.byPart[i];
                bool isNew = false;
                forms.number[f] = t.Number(t.FindOrAdd(forms.form(f), forms.length(f), forms.hash[f], 0, isNew));
            }
        }
    });
    // Numbers from 1, table by table.
    std::vector<uint32_t> base(kParts + 1, 0);
    for (uint32_t p = 0; p < kParts; ++p)
        base[p + 1] = base[p] + uint32_t(words_->Part(p).Count());
    keys_.resize(base[kParts]);
    for (uint32_t p = 0; p < kParts; ++p) {
        TExactKeyIndex& t = words_->Part(p);
        for (uint32_t k = 0; k < uint32_t(t.Count()); ++k) {
            t.At(k).value = int32_t(base[p] + k + 1);
            keys_[base[p] + k] = TPartitionedKeys::Id(p, k);
        }
    }
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        TBlockForms& forms = formsOf[b];
        for (uint32_t f = 0; f < forms.size(); ++f)
            forms.number[f] += base[TPartitionedKeys::PartOf(forms.hash[f])] + 1;
        const size_t first = b * size_t(blockLines) * width_;
        const size_t last = std::min(ids_.size(), first + size_t(blockLines) * width_);
        for (size_t at = first; at < last; ++at)
            if (ids_[at] != 0)
                ids_[at] = forms.number[ids_[at] - 1];
        forms = TBlockForms();
    });
}

QStringView TCountedWords::Text(uint32_t number) const
{
    if (number == 0 || number > keys_.size())
        return {};
    const int32_t id = keys_[number - 1];
    return QStringView(words_->KeyOf(id), qsizetype(words_->EntryOf(id).length));
}

uint32_t TCountedWords::Intern(QStringView counted)
{
    const uint32_t hash = hashOf(counted);
    bool isNew = false;
    const int32_t id = words_->IdOf(
        reinterpret_cast<const char16_t*>(counted.utf16()), size_t(counted.size()), hash, 0, isNew);
    if (isNew) {
        keys_.push_back(id);
        words_->EntryOf(id).value = int32_t(keys_.size());
    }
    return uint32_t(words_->EntryOf(id).value);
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

std::shared_ptr<TCountedWords> CountedWordsOf(const TZudoveranceList& lines, int from, int to, bool fold, bool heads)
{
    TSharedCountedWords* sharing = tSharing && tSharing->lines_ == &lines ? tSharing : nullptr;
    if (!sharing)
        return std::make_shared<TCountedWords>(lines, from, to, fold, heads);
    for (auto& made : sharing->made_)
        if (made->Folds() == fold && made->Heads() == heads && made->From() <= from && made->To() >= to)
            return made;
    // Wide enough for the patterns' positions too.
    auto made = std::make_shared<TCountedWords>(
        lines, std::min(from, kv::kFixedSpanFirst), std::max(to, kv::kFixedSpanLast), fold, heads);
    std::erase_if(sharing->made_, [&](const auto& m) { return m->Folds() == fold && m->Heads() == heads; });
    sharing->made_.push_back(made);
    return made;
}
