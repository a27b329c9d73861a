#include "zudoverance_counting.h"

#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "kv_task_runner.h"
#include "text_case.h"
#include "zudoverance_list.h"

#include <algorithm>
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

// Lines per task while numbering.
constexpr int32_t kBlockLines = 512;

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
    ids_.assign(size_t(n) * width_, 0);
    std::vector<uint32_t> hashes(ids_.size(), 0);
    std::vector<const TZudoveranceEntry*> entries(size_t(n), nullptr);
    constexpr uint32_t kParts = TPartitionedKeys::kParts;
    const size_t blocks = size_t((n + kBlockLines - 1) / kBlockLines);
    // Each block's places of a word, by the table their hash puts them in.
    std::vector<std::vector<std::vector<uint32_t>>> places(blocks);
    // The lemma list is asked on the calling thread only.
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        std::u16string scratch;
        auto& mine = places[b];
        mine.resize(kParts);
        const int32_t last = std::min<int32_t>(n, int32_t(b + 1) * kBlockLines);
        for (int32_t i = int32_t(b) * kBlockLines; i < last; ++i) {
            const TZudoveranceEntry& line = *lines.Entry(i);
            entries[size_t(i)] = &line;
            if (line.GetDeleted() || line.fData.conc_line.isEmpty())
                continue;
            counted_[size_t(i)] = 1;
            for (int p = from_; p <= to_; ++p) {
                const QStringView w = formOf(line, p, scratch);
                if (w.isEmpty())
                    continue;
                const size_t at = size_t(i) * width_ + size_t(p - from_);
                hashes[at] = hashOf(w);
                mine[TPartitionedKeys::PartOf(hashes[at])].push_back(uint32_t(at));
            }
        }
    }, heads);
    // Each table is filled by one task, from the blocks in order.
    kv::ForEachCountingTask(kParts, [&](size_t part) {
        std::u16string scratch;
        TExactKeyIndex& t = words_->Part(uint32_t(part));
        for (auto& block : places) {
            for (const uint32_t at : block[part]) {
                const QStringView w = formOf(*entries[at / width_], from_ + int(at % width_), scratch);
                bool isNew = false;
                ids_[at] = t.Number(t.FindOrAdd(
                    reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()), hashes[at], 0, isNew));
            }
            std::vector<uint32_t>().swap(block[part]);
        }
    }, heads);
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
        const size_t first = b * size_t(kBlockLines) * width_;
        const size_t last = std::min(ids_.size(), first + size_t(kBlockLines) * width_);
        for (size_t at = first; at < last; ++at)
            if (hashes[at] != 0)
                ids_[at] += base[TPartitionedKeys::PartOf(hashes[at])] + 1;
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
