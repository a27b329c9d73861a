#include "zudoverance_list.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "current_tool.h"
#include "codepages.h"
#include "progress_reporter.h"
#include "kv_dates.h"
#include "kv_files.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "source_text_marking.h"
#include "zudoverance_display.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"
#include "kv_memory.h"
#include "kv_task_runner.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <string_view>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

int SortSpanFromSort(int kind)
{
    return kv::kFixedSpanFirst + std::clamp(kind, 0, 10);
}

bool SortKindAscends(int kind)
{
    kind &= 0x7F;
    return kind < 12 || kind == 28 || kind == 29;
}

int FarthestSpanPosition(bool left, int limit, int barrierLimit, const TZudoveranceEntry& line)
{
    int p = kv::kSpanCentre;
    if (left) {
        while (p > limit) {
            const TSortInfoRec s = line.SortInfoAtSpan(p - 1);
            if (s.coll_length <= 0 || (barrierLimit != 0 && s.barrier >= barrierLimit))
                break;
            --p;
        }
    } else {
        while (p < limit) {
            const TSortInfoRec s = line.SortInfoAtSpan(p);
            if (p != kv::kSpanCentre && s.coll_length <= 0)
                break;
            if (barrierLimit != 0 && s.barrier >= barrierLimit)
                break;
            ++p;
        }
    }
    return p;
}

TZudoveranceList::TZudoveranceList(TKVBaseHolder* holder, uint8_t listKind, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TZudoveranceEntry>(l); }, signature, listKind, 0)
{
    version = kv::kZudoveranceListVersion;
    SetSortSettingsToDefault(false);
    SetUpGridHeadings();
}

TZudoveranceEntry* TZudoveranceList::Entry(int32_t i) const
{
    return static_cast<TZudoveranceEntry*>(Items(i));
}

T_WholeLinewiseHolder* TZudoveranceList::LinewiseHolder() const
{
    return dynamic_cast<T_WholeLinewiseHolder*>(Holder());
}

int32_t TZudoveranceList::Add(std::unique_ptr<TKVBaseListObject> entry)
{
    if (auto* e = dynamic_cast<TZudoveranceEntry*>(entry.get()))
        fFattest_hit = std::max(fFattest_hit, decltype(fFattest_hit)(e->fData.base.hit_characters));
    return TKVBaseLemmaMatchCapableList::Add(std::move(entry));
}

void TZudoveranceList::TryToSetCaseSensitivity(int level)
{
    if (level < 0 || level > 2)
        return;
    const auto* h = LinewiseHolder();
    const bool caseSensitive = h && h->fSettings.caseSensitiveSort[level] != 0;
    fSpecialCmpFlags[level] = caseSensitive ? 0 : 1;
}

void TZudoveranceList::Set1Sort(int level, int kind)
{
    TKVBaseLemmaMatchCapableList::Set1Sort(level, kind);
    if (level < 0 || level > 2)
        return;
    if (auto* h = LinewiseHolder())
        h->fSettings.sortKinds[level] = uint8_t(kind);
    const int k = kind & 0x7F;
    if (k <= 10 && level == 0)
        fcurrentsort_span = SortSpanFromSort(k);
    if (k <= 10 || k == 12 || k == 28)
        TryToSetCaseSensitivity(level);
}

void TZudoveranceList::Set2Sorts(int a, int b)
{
    sortState.levels = 1;
    Set1Sort(0, a);
    Set1Sort(1, b);
}

void TZudoveranceList::SetThreeSorts(int a, int b, int c)
{
    sortState.levels = 1;
    Set1Sort(0, a);
    Set1Sort(1, b);
    Set1Sort(2, c);
}

void TZudoveranceList::SetSortDirections()
{
    for (int level = 0; level < 3; ++level)
        sortState.ascending[level] = SortKindAscends(sortState.kinds[level]) ? 1 : 0;
}

void TZudoveranceList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    sortState.kinds[0] = 13;
    sortState.ascending[0] = 1;
}

void TZudoveranceList::EnsureAlphabeticalAscendingSort()
{
    Set2Sorts(13, 18);
    sortState.ascending[0] = sortState.ascending[1] = 1;
}

void TZudoveranceList::SortAlphabeticallyAscending()
{
    Set2Sorts(5, 4);
    sortState.ascending[0] = sortState.ascending[1] = 1;
    DoASort(1, 0, Count() - 1);
}

int TZudoveranceList::HeaderColumnToSortNeeded(int level, int column) const
{
    if (level > 2)
        return TKVBaseLemmaMatchCapableList::HeaderColumnToSortNeeded(level, column);
    static constexpr int level0[16] = { -1, 0, 12, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 13, 0, 17 };
    static constexpr int levels12[16] = { -1, 0, 12, 17, 18, 20, 19, 22, 21, 24, 23, 26, 25, 18, 0, 17 };
    if (column >= 1 && column <= 15)
        return level == 0 ? level0[column] : levels12[column];
    if (column > 15)
        return 12; // set columns
    return TKVBaseLemmaMatchCapableList::HeaderColumnToSortNeeded(level, column);
}

namespace {

double positionInUnit(const kv::TSearchStatsRec& s, int unit)
{
    const int32_t words = s.unit_words[unit];
    return words > 0 ? double(s.word_in_unit[unit]) * 100.0 / words : 0.0;
}

// Code units as big-endian bytes: their byte order is the code-unit order.
void appendPlainKey(QStringView s, QByteArray& out)
{
    for (const QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
}

// Lines per task where each line is met once.
constexpr size_t kLinesPerTask = 8192;

// Runs work(from, to) over [0, n) in blocks of `per`, on the counting threads.
template <class Work> void forEachBlock(size_t n, const Work& work, size_t per = kLinesPerTask)
{
    kv::ForEachCountingTask((n + per - 1) / per, [&](size_t b) { work(b * per, std::min(n, (b + 1) * per)); });
}

// Writes into rank the rank of each line's number (numberOf(i), never NaN,
// asked once a line on the counting threads) among the distinct numbers,
// ascending; answers the highest rank.
template <class NumberOf> uint32_t rankNumbers(size_t n, const NumberOf& numberOf, uint32_t* rank)
{
    const auto numbers = std::make_unique_for_overwrite<double[]>(n);
    // Numbers already ascending (lines in text order sorted by their place
    // in it) are ranked along: one more at each change, each block starting
    // from the changes before it.
    const size_t blocks = (n + kLinesPerTask - 1) / kLinesPerTask;
    std::vector<uint8_t> ascending(blocks, 1);
    std::vector<uint32_t> changes(blocks + 1, 0);
    forEachBlock(n, [&](size_t from, size_t to) {
        bool up = true;
        uint32_t changed = 0;
        for (size_t i = from; i < to; ++i) {
            numbers[i] = numberOf(i);
            if (i > from && up) {
                up = !(numbers[i] < numbers[i - 1]);
                changed += numbers[i] != numbers[i - 1];
            }
        }
        ascending[from / kLinesPerTask] = up;
        changes[from / kLinesPerTask + 1] = changed;
    });
    bool up = std::find(ascending.begin(), ascending.end(), 0) == ascending.end();
    for (size_t b = 1; b < blocks && up; ++b) {
        const size_t first = b * kLinesPerTask; // and the last of the block before
        up = !(numbers[first] < numbers[first - 1]);
        changes[b + 1] += numbers[first] != numbers[first - 1];
    }
    if (up) {
        std::partial_sum(changes.begin(), changes.end(), changes.begin());
        forEachBlock(n, [&](size_t from, size_t to) {
            uint32_t r = changes[from / kLinesPerTask];
            for (size_t i = from; i < to; ++i) {
                r += i > 0 && numbers[i] != numbers[i - 1];
                rank[i] = r;
            }
        });
        return changes[blocks];
    }
    // Else each number is found among the distinct ones, sorted.
    const auto values = std::make_unique_for_overwrite<double[]>(n);
    forEachBlock(n, [&](size_t from, size_t to) { std::copy(numbers.get() + from, numbers.get() + to, values.get() + from); });
    kv::SortOnCountingThreads(values.get(), values.get() + n, std::less<double>());
    const double* const first = values.get();
    const double* const end = std::unique(values.get(), values.get() + n);
    forEachBlock(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            rank[i] = uint32_t(std::lower_bound(first, end, numbers[i]) - first);
    });
    return uint32_t(end - first - 1);
}

// Distinct texts' keys (text d's at keys[d]): each one's rank among the
// distinct keys, in their bytes' order, into rankOf; answers the highest rank.
// Sorted and ranked on the counting threads.
uint32_t rankKeys(const std::vector<std::string_view>& keys, std::vector<uint32_t>& rankOf)
{
    const size_t count = keys.size();
    rankOf.resize(count);
    if (count == 0)
        return 0;
    // The key at hand with its text, so the sort reads no other array.
    struct TKeyOfText {
        std::string_view key;
        uint32_t text;
    };
    const auto order = std::make_unique_for_overwrite<TKeyOfText[]>(count);
    forEachBlock(count, [&](size_t from, size_t to) {
        for (size_t d = from; d < to; ++d)
            order[d] = TKeyOfText { keys[d], uint32_t(d) };
    });
    kv::SortOnCountingThreads(order.get(), order.get() + count,
        [](const TKeyOfText& a, const TKeyOfText& b) { return a.key < b.key; });
    // One more rank at each change of key: each block counts its changes, then
    // starts from the changes before it.
    const size_t blocks = (count + kLinesPerTask - 1) / kLinesPerTask;
    std::vector<uint32_t> changes(blocks + 1, 0);
    const auto changed = [&](size_t j) { return j > 0 && order[j].key != order[j - 1].key; };
    forEachBlock(count, [&](size_t from, size_t to) {
        uint32_t c = 0;
        for (size_t j = from; j < to; ++j)
            c += changed(j);
        changes[from / kLinesPerTask + 1] = c;
    });
    std::partial_sum(changes.begin(), changes.end(), changes.begin());
    forEachBlock(count, [&](size_t from, size_t to) {
        uint32_t r = changes[from / kLinesPerTask];
        for (size_t j = from; j < to; ++j) {
            r += changed(j);
            rankOf[order[j].text] = r;
        }
    });
    return changes[blocks];
}

// The keys end to end in one buffer (key d from ends[d] to ends[d + 1]) as views.
std::vector<std::string_view> keysIn(const QByteArray& keys, const std::vector<size_t>& ends)
{
    std::vector<std::string_view> out(ends.size() - 1);
    for (size_t d = 0; d + 1 < ends.size(); ++d)
        out[d] = std::string_view(keys.constData() + ends[d], ends[d + 1] - ends[d]);
    return out;
}

// How keys run from line to line: never falling, never rising, or neither
// (equal keys run up).
enum class TKeysRun { Up, Down, Neither };
template <class Key> TKeysRun runOfKeys(size_t n, const Key& key)
{
    const size_t blocks = (n + kLinesPerTask - 1) / kLinesPerTask;
    std::vector<uint8_t> up(blocks, 1), down(blocks, 1);
    forEachBlock(n, [&](size_t from, size_t to) {
        bool u = true, d = true;
        uint64_t last = key(from > 0 ? from - 1 : from);
        for (size_t i = from; i < to && (u || d); ++i) {
            const uint64_t k = key(i);
            u = u && k >= last;
            d = d && k <= last;
            last = k;
        }
        up[from / kLinesPerTask] = u;
        down[from / kLinesPerTask] = d;
    });
    const auto all = [](const std::vector<uint8_t>& v) { return std::find(v.begin(), v.end(), 0) == v.end(); };
    return all(up) ? TKeysRun::Up : all(down) ? TKeysRun::Down : TKeysRun::Neither;
}

// A sort key too wide to share a number with the line's place.
struct TKeyAndPlace {
    uint64_t key;
    uint64_t place;
    bool operator<(const TKeyAndPlace& o) const { return key != o.key ? key < o.key : place < o.place; }
};

// Moves the lines into their sorted places, place i taking the line that was
// at source(i), on the counting threads: each line's pointer is first taken
// into slot(i) (which may be where source(i) was read from), then put back
// into place i.
template <class Slot, class Source>
void placeLines(std::unique_ptr<TKVBaseListObject>* lines, size_t n, const Slot& slot, const Source& source)
{
    forEachBlock(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const size_t at = source(i);
            slot(i) = uint64_t(reinterpret_cast<uintptr_t>(lines[at].release()));
        }
    });
    forEachBlock(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            lines[i].reset(reinterpret_cast<TKVBaseListObject*>(uintptr_t(slot(i))));
    });
}

} // namespace

int32_t TZudoveranceList::HighlightCount(TZudoveranceEntry& line, int level) const
{
    line.ClearHighlight();
    if (!HighlightRec.active || HighlightRec.colloc_w.isEmpty())
        return 0;
    const auto* h = LinewiseHolder();
    const int stopAt = h ? h->fSettings.collocateStopAt : 0;
    const int leftEdge = FarthestSpanPosition(true, kv::kSpanCentre - collocLeft, stopAt, line);
    const int rightEdge = FarthestSpanPosition(false, kv::kSpanCentre + collocRight, stopAt, line);
    // Case as the level compares it.
    const auto& coll = kv::Collator::forLcid(LCID(), (fSpecialCmpFlags[std::clamp(level, 0, 2)] & 1) == 0);
    const auto matches = [&](int p) { return coll.compare(line.WordAtSpan(p), HighlightRec.colloc_w) == 0; };
    auto& set = line.HighlightToSet().Highlight_span_pos_set;
    if (HighlightRec.span_pos == 101) {
        if (matches(kv::kSpanCentre))
            set.push_back(kv::kSpanCentre);
        if (!HighlightRec.only_right)
            for (int p = 49; p >= leftEdge; --p)
                if (matches(p))
                    set.push_back(p);
        if (!HighlightRec.only_left)
            for (int p = 51; p <= rightEdge; ++p)
                if (matches(p))
                    set.push_back(p);
    } else if (HighlightRec.span_pos >= leftEdge && HighlightRec.span_pos <= rightEdge
        && matches(HighlightRec.span_pos)) {
        set.push_back(HighlightRec.span_pos);
    }
    line.HighlightToSet().Highlight_number = int32_t(set.size());
    return int32_t(set.size());
}

void TZudoveranceList::ClearHighlightCollocFreqs()
{
    // Every line is visited: in blocks on the counting threads.
    forEachBlock(size_t(Count()), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            Entry(int32_t(i))->ClearHighlight();
    });
}

TZudoveranceList::SortSource TZudoveranceList::sourceOf(TZudoveranceEntry& e, int level) const
{
    SortSource k;
    const auto& b = e.fData.base;
    const int kind = sortState.kinds[level] & 0x7F;
    const bool ignoreCase = fSpecialCmpFlags[level] & 1;
    // Text that stays where it is while the list sorts is taken without a copy.
    const auto text = [&](QStringView s, SortSource::Mode mode) {
        k.text = QString::fromRawData(s.data(), s.size());
        k.mode = mode;
    };
    const auto collated = [&](bool caseSensitive) {
        return caseSensitive ? SortSource::CollatedExact : SortSource::Collated;
    };
    switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
        text(e.WordViewAtSpan(SortSpanFromSort(kind)), collated(!ignoreCase));
        break;
    case 11:
        k.text = FirstContextWordText(e); // an owned copy: the raw views above need a living line
        k.mode = SortSource::Plain;
        break;
    case 12:
        k.text = e.GetSetText();
        k.mode = collated(!ignoreCase);
        break;
    case 13: {
        const auto* h = LinewiseHolder();
        k.text = h ? h->LineFilename(e) : QString();
        k.mode = SortSource::CollatedExact;
        break;
    }
    case 14:
        k.number = b.textfile_date;
        break;
    case 15:
        text(QStringView(e.fData.TagContext()).mid(std::min<qsizetype>(b.tag_context_sort_Ptrpos, e.fData.TagContext().size())),
            SortSource::CollatedExact);
        break;
    case 16:
        k.number = b.tag_context_distance_from_SW;
        break;
    case 17:
        k.number = b.percent_of_file;
        break;
    case 18:
        k.number = b.word_num;
        break;
    case 19: case 21: case 23: case 25:
        k.number = b.extras.unit_number[(kind - 19) / 2 + 1];
        break;
    case 20: case 22: case 24: case 26:
        k.number = positionInUnit(b.extras, (kind - 20) / 2 + 1);
        break;
    case 27:
        // Worked out once per line and sort, and kept with the line.
        if (const auto* h = LinewiseHolder())
            e.fData.base.zudoverance_line_mean_word_rank = h->LineMeanWordRank(e);
        k.number = e.fData.base.zudoverance_line_mean_word_rank;
        break;
    case 28:
        k.number = HighlightCount(e, level);
        break;
    case 29:
        if (e.fData.conc_line.IsSharedStretch()) {
            k.text = e.fData.conc_line.Text(); // made for the sort: a raw view of it would outlive it
            k.mode = SortSource::CollatedExact;
        } else {
            text(e.fData.conc_line.Held(), SortSource::CollatedExact);
        }
        break;
    case 30:
        k.number = b.byte_position;
        break;
    default:
        break; // kinds above 30 compare nothing
    }
    if (std::isnan(k.number))
        k.number = 0;
    return k;
}

void TZudoveranceList::appendKeyBytes(QStringView text, SortSource::Mode mode, QByteArray& out) const
{
    if (mode == SortSource::Plain) {
        appendPlainKey(text, out);
        return;
    }
    const bool exact = mode == SortSource::CollatedExact;
    kv::Collator::forLcid(LCID(), exact).appendSortKey(text, out);
    if (exact) {
        // Only identical texts are equal: the code units break ties.
        out.append('\0');
        appendPlainKey(text, out);
    }
}

int TZudoveranceList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TZudoveranceEntry>(entry, level);
    if (!a)
        return 0;
    const SortSource x = sourceOf(const_cast<TZudoveranceEntry&>(*a), level);
    const SortSource y = sourceOf(const_cast<TZudoveranceEntry&>(*b), level);
    if (x.mode != SortSource::Number) {
        QByteArray kx, ky;
        appendKeyBytes(x.text, x.mode, kx);
        appendKeyBytes(y.text, y.mode, ky);
        const int c = kx.compare(ky);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
}

TZudoveranceList::LevelRanks TZudoveranceList::wordRanks(
    int span, SortSource::Mode mode, int32_t start, size_t n) const
{
    // The lines' words are looked up on the counting threads, a block of lines
    // each, and told apart within the block while its text is at hand: each
    // line's rank first holds the block's first line with its word. Those
    // first lines' words are then told apart in parts by their hash, each part
    // on a thread, and each distinct word collated once, by the part's thread.
    const auto words = std::make_unique_for_overwrite<QStringView[]>(n);
    const auto hashes = std::make_unique_for_overwrite<uint32_t[]>(n);
    LevelRanks out { std::make_unique_for_overwrite<uint32_t[]>(n), 0 };
    uint32_t* const firstInBlock = out.rank.get();
    forEachBlock(n, [&](size_t from, size_t to) {
        // An open look-up: line + 1, 0 empty; at most half full.
        std::vector<uint32_t> cells(std::bit_ceil(2 * (to - from)), 0);
        const size_t mask = cells.size() - 1;
        for (size_t i = from; i < to; ++i) {
            words[i] = Entry(start + int32_t(i))->WordViewAtSpan(span);
            hashes[i] = uint32_t(qHash(words[i]));
            size_t at = hashes[i] & mask;
            uint32_t first = uint32_t(i);
            for (; cells[at] != 0; at = (at + 1) & mask) {
                const uint32_t j = cells[at] - 1;
                if (hashes[j] == hashes[i] && words[j] == words[i]) {
                    first = j;
                    break;
                }
            }
            if (first == i)
                cells[at] = first + 1;
            firstInBlock[i] = first;
        }
    });
    const size_t parts = kv::CountingThreads(n);
    const auto partOf = [&](uint32_t h) { return size_t((uint64_t(h) * parts) >> 32); };
    std::vector<std::vector<uint32_t>> firstLineOf(parts); // a part's distinct words -> the line first holding each
    const auto ids = std::make_unique_for_overwrite<uint32_t[]>(n); // line -> its word's number within its part
    std::vector<QByteArray> partKeys(parts); // a part's distinct words' keys, end to end
    std::vector<std::vector<size_t>> partEnds(parts); // where each ends in them, after a 0
    kv::ForEachCountingTask(parts, [&](size_t part) {
        std::vector<uint32_t>& firsts = firstLineOf[part];
        std::vector<uint32_t> cells(1024, 0); // an open look-up: distinct word + 1, 0 empty; at most half full
        const auto cellOf = [&](size_t line) {
            const size_t mask = cells.size() - 1;
            size_t at = hashes[line] & mask;
            while (cells[at] != 0) {
                const uint32_t d = cells[at] - 1;
                if (hashes[firsts[d]] == hashes[line] && words[firsts[d]] == words[line])
                    break;
                at = (at + 1) & mask;
            }
            return at;
        };
        for (size_t i = 0; i < n; ++i) {
            if (firstInBlock[i] != i || partOf(hashes[i]) != part)
                continue;
            size_t at = cellOf(i);
            if (cells[at] == 0) {
                if (2 * (firsts.size() + 1) > cells.size()) {
                    cells.assign(cells.size() * 2, 0);
                    for (uint32_t d = 0; d < uint32_t(firsts.size()); ++d)
                        cells[cellOf(firsts[d])] = d + 1;
                    at = cellOf(i);
                }
                firsts.push_back(uint32_t(i));
                cells[at] = uint32_t(firsts.size());
            }
            ids[i] = cells[at] - 1;
        }
        // The part's distinct words collated by this thread's collator, into
        // one buffer of the part's.
        QByteArray& keys = partKeys[part];
        std::vector<size_t>& ends = partEnds[part];
        ends.reserve(firsts.size() + 1);
        ends.push_back(0);
        for (const uint32_t line : firsts) {
            appendKeyBytes(words[line], mode, keys);
            ends.push_back(size_t(keys.size()));
        }
    });
    std::vector<uint32_t> partStart(parts + 1, 0);
    for (size_t p = 0; p < parts; ++p)
        partStart[p + 1] = partStart[p] + uint32_t(firstLineOf[p].size());
    std::vector<std::string_view> keys;
    keys.reserve(partStart[parts]);
    for (size_t p = 0; p < parts; ++p) {
        const std::vector<std::string_view> part = keysIn(partKeys[p], partEnds[p]);
        keys.insert(keys.end(), part.begin(), part.end());
    }
    std::vector<uint32_t> rankOf;
    out.top = rankKeys(keys, rankOf);
    // Each line's slot gives its block's first line with its word, then takes its rank.
    forEachBlock(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out.rank[i] = rankOf[partStart[partOf(hashes[i])] + ids[firstInBlock[i]]];
    });
    return out;
}

TZudoveranceList::LevelRanks TZudoveranceList::levelRanks(int level, int32_t start, size_t n)
{
    // Every line's key for the level becomes its rank among the level's distinct
    // keys: equal keys share a rank, and ranks keep the keys' order. Texts are
    // collated once per distinct text.
    const int kind = sortState.kinds[level] & 0x7F;
    if (kind <= 10)
        return wordRanks(SortSpanFromSort(kind),
            (fSpecialCmpFlags[level] & 1) ? SortSource::Collated : SortSource::CollatedExact, start, n);
    LevelRanks out { std::make_unique_for_overwrite<uint32_t[]>(n), 0 };
    if (kind != 11 && kind != 12 && kind != 13 && kind != 15 && kind != 29) {
        // A number for each line (no two lines share anything sourceOf writes).
        out.top = rankNumbers(
            n, [&](size_t i) { return sourceOf(*Entry(start + int32_t(i)), level).number; }, out.rank.get());
        return out;
    }
    const std::unique_ptr<uint32_t[]>& ranks = out.rank;
    QHash<QString, uint32_t> distinct;
    std::vector<SortSource> texts; // one per distinct text
    QHash<int32_t, uint32_t> byText; // sort kind 13: one name per text number
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0xFFF) == 0)
            MyYieldProcess();
        TZudoveranceEntry& e = *Entry(start + int32_t(i));
        if (kind == 13) {
            const int32_t t = e.fData.base.filename_num_original;
            if (const auto it = byText.constFind(t); it != byText.constEnd()) {
                ranks[i] = *it;
                continue;
            }
        }
        SortSource k = sourceOf(e, level);
        auto it = distinct.constFind(k.text);
        if (it == distinct.constEnd()) {
            // The hash keeps a text of its own: the line's may be a view.
            const uint32_t id = uint32_t(texts.size());
            k.text = QString(k.text.constData(), k.text.size());
            it = distinct.insert(k.text, id);
            texts.push_back(std::move(k));
        }
        ranks[i] = *it;
        if (kind == 13)
            byText.insert(int32_t(e.fData.base.filename_num_original), *it);
    }
    QByteArray keys;
    std::vector<size_t> ends(1, 0);
    ends.reserve(texts.size() + 1);
    for (const SortSource& text : texts) {
        if ((ends.size() & 0xFFF) == 0)
            MyYieldProcess();
        appendKeyBytes(text.text, text.mode, keys);
        ends.push_back(size_t(keys.size()));
    }
    std::vector<uint32_t> rankOf;
    const uint32_t r = rankKeys(keysIn(keys, ends), rankOf);
    forEachBlock(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            ranks[i] = rankOf[ranks[i]];
    });
    out.top = r;
    return out;
}

bool TZudoveranceList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    ClearHighlightCollocFreqs();
    start = std::max<int32_t>(start, 0);
    finish = std::min<int32_t>(finish, Count() - 1);
    if (start < finish) {
        const int levels = std::clamp<int>(sortState.levels, 1, 3);
        const size_t n = size_t(finish - start + 1);
        std::vector<LevelRanks> ranks;
        for (int level = 0; level < levels; ++level) {
            // A level that repeats an earlier one's kind and case rule cannot change the order.
            bool repeats = false;
            for (int earlier = 0; earlier < level; ++earlier)
                repeats |= (sortState.kinds[earlier] & 0x7F) == (sortState.kinds[level] & 0x7F)
                    && fSpecialCmpFlags[earlier] == fSpecialCmpFlags[level] && (sortState.kinds[level] & 0x7F) != 28;
            if (repeats)
                continue;
            LevelRanks r = levelRanks(level, start, n);
            if (!sortState.ascending[level] && r.top > 0)
                forEachBlock(n, [&](size_t from, size_t to) {
                    for (size_t i = from; i < to; ++i)
                        r.rank[i] = r.top - r.rank[i];
                });
            ranks.push_back(std::move(r));
        }
        // The levels' ranks packed into one number, most significant first; the
        // line's place breaks ties, so equal lines keep their order. (Every rank
        // up to the top is given, in either direction.)
        int bits = 0;
        std::vector<int> widths;
        for (const LevelRanks& r : ranks) {
            widths.push_back(r.top == 0 ? 0 : 32 - __builtin_clz(r.top));
            bits += widths.back();
        }
        const int placeBits = 64 - __builtin_clzll(uint64_t(n));
        const auto keyOf = [&](size_t i) {
            uint64_t key = 0;
            for (size_t l = 0; l < ranks.size(); ++l)
                key = widths[l] == 0 ? key : (key << widths[l]) | ranks[l].rank[i];
            return key;
        };
        auto* lines = items_.data() + start;
        // Keys that never fall leave every line in its place; keys that never
        // rise (lines in text order sorted by their place in it, the other
        // way) put the runs of equal keys in reverse, each keeping its order.
        // Else the keys are sorted on the counting threads (no two alike: the
        // places differ, so the order is the same on any number of threads),
        // and the lines move to their places.
        const TKeysRun run = bits <= 64 ? runOfKeys(n, keyOf) : TKeysRun::Neither;
        if (run == TKeysRun::Up) {
            ranks.clear();
        } else if (run == TKeysRun::Down) {
            std::reverse(lines, lines + n); // place j now holds the line from n - 1 - j
            for (size_t j = 0, end; j < n; j = end) {
                const uint64_t key = keyOf(n - 1 - j);
                for (end = j + 1; end < n && keyOf(n - 1 - end) == key;)
                    ++end;
                std::reverse(lines + j, lines + end);
            }
            ranks.clear();
        } else if (bits + placeBits <= 64) {
            // Key and place in one number: the smallest sort, and the ranks go first.
            const auto keyed = std::make_unique_for_overwrite<uint64_t[]>(n);
            forEachBlock(n, [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    keyed[i] = (keyOf(i) << placeBits) | i;
            });
            ranks.clear();
            kv::SortOnCountingThreads(keyed.get(), keyed.get() + n, std::less<uint64_t>());
            const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
            placeLines(lines, n, [&](size_t i) -> uint64_t& { return keyed[i]; },
                [&](size_t i) { return size_t(keyed[i] & placeMask); });
        } else if (bits <= 64) {
            const auto keyed = std::make_unique_for_overwrite<TKeyAndPlace[]>(n);
            forEachBlock(n, [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    keyed[i] = TKeyAndPlace { keyOf(i), i };
            });
            ranks.clear();
            kv::SortOnCountingThreads(keyed.get(), keyed.get() + n, std::less<TKeyAndPlace>());
            placeLines(lines, n, [&](size_t i) -> uint64_t& { return keyed[i].place; },
                [&](size_t i) { return size_t(keyed[i].place); });
        } else {
            // Too many bits for one number: the places sorted by the levels'
            // ranks in turn, then by the place itself.
            const auto order = std::make_unique_for_overwrite<uint32_t[]>(n);
            forEachBlock(n, [&](size_t from, size_t to) { std::iota(order.get() + from, order.get() + to, uint32_t(from)); });
            kv::SortOnCountingThreads(order.get(), order.get() + n, [&](uint32_t a, uint32_t b) {
                for (const LevelRanks& r : ranks)
                    if (r.rank[a] != r.rank[b])
                        return r.rank[a] < r.rank[b];
                return a < b;
            });
            ranks.clear();
            const auto spare = std::make_unique_for_overwrite<uint64_t[]>(n);
            placeLines(lines, n, [&](size_t i) -> uint64_t& { return spare[i]; }, [&](size_t i) { return size_t(order[i]); });
        }
    }
    recordSort(ATrueCol, false);
    if (GlobalProgress)
        GlobalProgress->ClearBarsOnly();
    return true;
}

double TZudoveranceList::NumericalData(int column, int32_t row) const
{
    const auto* e = Entry(row - 1);
    if (column == 0)
        return row;
    if (!e)
        return 0;
    const auto& b = e->fData.base;
    // A line converted from an old record carries no unit numbers.
    if (column >= 5 && column <= 12 && b.ExtraLinewiseEntryDatNum == 0)
        return kNotApplicable;
    switch (column) {
    case 3:
        return b.tag_context_distance_from_SW;
    case 4:
        return b.word_num;
    case 5: case 7: case 9: case 11:
        return b.extras.unit_number[(column - 5) / 2 + 1];
    case 6:
    case 8:
    case 10:
    case 12: {
        const int unit = (column - 6) / 2 + 1;
        int32_t position = b.extras.word_in_unit[unit];
        int32_t words = b.extras.unit_words[unit];
        if (position > 1)
            --position;
        if (words > 1)
            --words;
        if (!showing_percentages)
            return position;
        return words > 0 ? AsPercentOrPPMOfTotal(position, words, GetDisplayWordsPerMillion())
                         : kNotApplicable;
    }
    case 15:
        return b.percent_of_file;
    default:
        if (column > 15)
            return e->GetSetText().toDouble();
        return 0;
    }
}

TGrid_data_rec TZudoveranceList::DrawgridDataRec(int column, int32_t row, int) const
{
    TZudoveranceEntry* line = Entry(row);
    if (!line)
        return {};
    if (column == 0)
        return NumberCell(row + 1, 0);
    T_WholeLinewiseHolder* h = LinewiseHolder();
    TGrid_data_rec cell;
    switch (column) {
    case 1: {
        if (!h)
            return cell;
        if (reread_shown_lines)
            LinewiseDataReRead(*h, row);
        const TShownLine shown = LineForDisplay(*h, *line, shown_width);
        cell.text = shown.text;
        cell.columnKind = kConcLineColumnKind;
        cell.concHitPos = shown.midpoint;
        cell.concHitLength = shown.hit_length;
        cell.concStart = shown.sentence_start > 0 ? shown.sentence_start - 1 : 0;
        return cell;
    }
    case 2:
        cell.text = line->GetSetText();
        return cell;
    case 3:
        cell.text = line->fData.TagContext();
        cell.value = int32_t(line->fData.base.tag_number_1_based);
        return cell;
    case 13:
        if (!h || h->fSettings.quizMode == 0)
            cell.text = line->GetAWordAsString(13);
        return cell;
    case 14: {
        const double date = line->fData.base.textfile_date;
        cell.dataKind = gdk_date;
        cell.value = date == 0 ? 0.0 : kv::DateTimeToJulianDate(date);
        return cell;
    }
    default:
        break;
    }
    if (column > 15) {
        cell.text = line->GetSetText();
        return cell;
    }
    const double v = NumericalData(column, row + 1);
    const bool share = showing_percentages && (column == 6 || column == 8 || column == 10 || column == 12);
    if (column != 15 && !share)
        return NumberCell(v, 0);
    cell = NumberCell(v, 5);
    if (v == kNotApplicable)
        return cell;
    if (share) {
        const int32_t perMillion = GetDisplayWordsPerMillion();
        MarkAsShareCell(cell, perMillion, _KVTokens);
        cell.numberDisplay = 5;
        ColourByPercentage(cell, perMillion != 0 ? v / 10000.0 : v);
    } else {
        ColourByPercentage(cell, v);
    }
    return cell;
}

void TZudoveranceList::SetUpGridHeadings()
{
    if (!GridHeadings.empty())
        return;
    static const char* const titles[] = { "N", "Zudoverance", "Set", "Tag", "Word #", "Sent.", "Sent. Pos.",
        "Para.", "Para. Pos.", "Head.", "Head. Pos.", "Sect.", "Sect. Pos.", "File", "Date", "%" };
    for (int c = 0; c < 16; ++c) {
        TGridHeadingRec h;
        h.title = QString::fromLatin1(titles[c]);
        const bool text = c == 1 || c == 2 || c == 3 || c == 13 || c == 14;
        h.kind = c == 1 ? kConcLineColumnKind : (text ? 0 : 1);
        h.numeric = !text;
        h.decimals = c == 15 ? 5 : 0;
        GridHeadings.push_back(h);
    }
}

QStringList TZudoveranceList::SearchWordsAsStringlist() const
{
    QStringList out;
    if (const auto* h = LinewiseHolder())
        for (int i = 0; i < h->fSWs.Count(); ++i)
            out << h->fSWs[i].typed;
    return out;
}

bool TZudoveranceList::SaveToStream(kv::StreamWriter& w)
{
    version = std::max(version, kv::kZudoveranceListVersion);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w) && w.writeBytes(fSpare_colours.data(), 192);
}

bool TZudoveranceList::ReadFromStream(kv::StreamReader& r)
{
    Dud_CNC_Filenames_found = false;
    fHasTagFileData = false;
    readTally_ = {};
    if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
        return false;
    auto* h = LinewiseHolder();
    if (!(h && h->fKV4data) && !r.readBytes(fSpare_colours.data(), 192))
        return false;
    if (h && Count() > 0 && !Entry(0)->fData.base.has_percent) {
        for (int32_t i = 0; i < Count(); ++i) {
            auto& b = Entry(i)->fData.base;
            const auto* t = h->fTextFilesWithSearchWord->EntryOfLineNumber(b.filename_num_original);
            const int32_t words = t ? t->data.words_in_source_file : 0;
            b.percent_of_file = words < 1 ? 0.01f : float(double(b.word_num) * 100.0 / words);
            b.has_percent = 1;
        }
    }
    countReadLines();
    return true;
}

void TZudoveranceList::countReadLines()
{
    TReadTally tally = std::move(readTally_);
    readTally_ = {};
    auto* h = LinewiseHolder();
    if (!h)
        return;
    auto& found = sws_found_counter;
    found.assign(size_t(std::max(1, h->fSWs.Count())), 0);
    TLinewiseFilenamelist* texts = h->fTextFilesWithSearchWord;
    const bool textsNeeded = !texts->OriginalFilenumbersKnown;
    // The tally serves when it counted every line (in whatever order they
    // stand now) for as many search words and texts as there are.
    if (tally.lines != Count() || tally.perSearchWord.size() != found.size()
        || (textsNeeded && tally.texts.size() != (size_t(texts->Count()) + 63) / 64)) {
        for (int32_t i = 0; i < Count(); ++i) {
            const int32_t sw = Entry(i)->fData.base.sw_number;
            if (sw >= 0 && size_t(sw) < found.size())
                ++found[size_t(sw)];
        }
        RebuildFilenameFilenumbersFromConcLines();
        return;
    }
    found = std::move(tally.perSearchWord);
    if (textsNeeded)
        for (int32_t n = 0; n < texts->Count(); ++n)
            if (tally.texts[size_t(n) / 64] >> (n % 64) & 1)
                texts->Entry(n)->data.other_data.zero_based_filename_num = n;
    texts->EnsureOrderTableAllocated();
}

namespace {

// The bytes of the two fixed records a line of the current layout begins with.
constexpr qint64 kFixed = qint64(sizeof(TLinewiseEntryRecBase) + sizeof(TLinewiseEntryRecExtraBase));

// The length of the stored line of the current layout that starts the bytes
// [p, p + avail), with the two flag bytes after it: 0 when the line goes on
// past them, -1 when it is of an older layout, has a private part or joined
// entries, or a count of it is not one a line of this layout has: such a
// line is left to the line-by-line reading, which tells the damage apart.
qint64 CurrentLineLength(const char* p, qint64 avail)
{
    constexpr qint64 kGoesOn = 0, kNotHere = -1;
    if (avail < kFixed)
        return kGoesOn;
    qint64 at = 0;
    const auto int32At = [&](int32_t& v) {
        if (avail - at < 4)
            return false;
        std::memcpy(&v, p + at, 4);
        at += 4;
        return true;
    };
    int32_t first = 0;
    int32At(first);
    if (first != 0 && first != kv::kLineSentinel && first != -kv::kLineSentinel)
        return kNotHere;
    at = kFixed;
    // A counted part: its count, then count units (none for a nil string, -1,
    // or a list with a count below 0). Answers 1, or kGoesOn or kNotHere.
    const auto counted = [&](qint64 unit, bool nilAllowed) -> qint64 {
        int32_t n = 0;
        if (!int32At(n))
            return kGoesOn;
        if (n < 0)
            return n == -1 || !nilAllowed ? 1 : kNotHere;
        at += qint64(n) * unit;
        return 1;
    };
    // The line and its tag context, then the context words.
    for (const auto& [unit, nil] : { std::pair { qint64(2), true }, std::pair { qint64(2), true },
             std::pair { qint64(sizeof(TSortInfoRec)), false } })
        if (const qint64 c = counted(unit, nil); c != 1)
            return c;
    int32_t tags = 0;
    if (!int32At(tags))
        return kGoesOn;
    if (tags > 0)
        return kNotHere;
    if (tags < 0)
        at += qint64(sizeof(TTagPositionsExtraRec)) - qint64(tags) * qint64(sizeof(TTagPositionRec));
    for (int list = 0; list < 2; ++list)
        if (const qint64 c = counted(qint64(sizeof(TSortInfoRec)), false); c != 1)
            return c;
    // No private part, no joined entries.
    if (avail - at < 2)
        return kGoesOn;
    return p[at] == 0 && p[at + 1] == 0 ? at + 2 : kNotHere;
}

// Lets go of the whole pages of a read-only view of a file within [from, to),
// once their bytes are read: they no longer count as the process's memory,
// and are read again from the file (or its cache) if looked at again.
void ForgetViewedPages(const char* from, const char* to)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace

int32_t TZudoveranceList::ReadEntriesInBulk(kv::StreamReader& r, int32_t n)
{
    const T_WholeLinewiseHolder* h = LinewiseHolder();
    constexpr int32_t kBatchLines = 32768;
    constexpr qint64 kBatchBytes = qint64(16) << 20;
    if (!h || h->fKV4data || version < 25 || ListTextWidth() != kv::TextWidth::Utf16
        || n < 2 * int32_t(kv::TaskRunner::kItemsPerThread))
        return 0;
    // Lines are many small allocations, each new memory: heaps grow in large
    // steps meanwhile, and the lines are asked for in large pages.
    const kv::TBulkAllocationScope bulk;
    const qint64 room = std::min(kBatchBytes, r.bytesLeft());
    // A file is looked at where it lies, a batch's bytes at a time, rather
    // than copied into a buffer first (the copy took the calling thread longer
    // than the parse took the others); a view is let go once its batch is
    // parsed, so that no more of the file is held than a buffer would hold.
    // Other devices, and files that cannot be viewed, are read into buffers.
    QFileDevice* const file = qobject_cast<QFileDevice*>(r.device());
    bool viewed = false;
    if (file && room > 0 && file->size() == r.size())
        if (uchar* trial = file->map(r.pos(), 1)) {
            file->unmap(trial);
            viewed = true;
        }
    // The view of a file a batch looks at.
    struct View {
        QFileDevice* file = nullptr;
        uchar* at = nullptr;
        View() = default;
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        ~View() { release(); }
        void release()
        {
            if (at)
                file->unmap(at);
            at = nullptr;
        }
    };
    // A batch: bytes of the stream (first those the last batch left over,
    // when they are read into a buffer), where each of its lines starts (and
    // where the last ends), and where its bytes lie in the stream; then, once
    // handed out, its lines as they are parsed, a piece at a time, and what
    // parsing them found (all but lines under the parsing's mutex).
    struct Batch {
        QByteArray bytes;
        View view;
        const char* data = nullptr;
        qint64 filled = 0;
        qint64 streamAt = 0;
        std::vector<qint64> starts;
        size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
        qint64 taken() const { return starts.empty() ? 0 : starts.back(); }
        std::vector<std::unique_ptr<TKVBaseListObject>> lines;
        bool forgetPages = false;
        size_t pieces = 0;
        size_t piecesTaken = 0;
        size_t piecesParsed = 0;
        TLineReadFindings found;
        int32_t fattest = 0;
    };
    Batch batches[2];
    batches[0].view.file = batches[1].view.file = file;
    bool more = true;
    int32_t gathered = 0;
    // Where the first line not taken starts: the line-by-line reading goes on
    // from there.
    qint64 resume = r.pos();
    // Gathers the next batch's lines, up to the first one left to the
    // line-by-line reading, after the last batch's. False when the reader
    // failed. A view that cannot be made ends the batches.
    const auto gather = [&](Batch& b, const Batch& last) {
        b.starts.clear();
        b.streamAt = last.streamAt + last.taken();
        b.filled = 0;
        if (viewed) {
            b.view.release();
            const qint64 length = std::min(room, r.size() - b.streamAt);
            if (length > 0 && (b.view.at = file->map(b.streamAt, length)))
                b.filled = length;
            b.data = reinterpret_cast<const char*>(b.view.at);
        } else {
            if (b.bytes.size() < room)
                b.bytes.resize(room);
            const qint64 over = last.filled - last.taken();
            if (over > 0)
                std::memcpy(b.bytes.data(), last.data + last.taken(), size_t(over));
            b.filled = over;
            b.data = b.bytes.constData();
        }
        const auto ended = [&] { return viewed ? b.streamAt + b.filled >= r.size() : r.atEnd(); };
        // Bytes read into a buffer come a step at a time, each looked through
        // while it is still in the processor's cache.
        constexpr qint64 kStep = qint64(128) << 10;
        // A view's counts are asked for well ahead of the line looked at: each
        // line's counts tell where the next are, so that waiting on memory for
        // them one at a time would take longer than the looking. Lines of a
        // list are mostly of one length: the counts of the line kAhead lines
        // on are asked for where they lie if the lines to it are as long as
        // the last one (its start, its text's count, what follows its text and
        // its end). Only those bytes are asked for, not all of the view's:
        // this thread needs no more of them, and bringing in all took it
        // longer than the parsing took the others.
        constexpr qint64 kAhead = 16;
        qint64 lastLength = 0;
        qint64 lastTextEnd = 0;
        qint64 at = 0;
        while (more && gathered < n && int32_t(b.starts.size()) < kBatchLines) {
            if (viewed && lastLength > 0) {
                const qint64 ahead = at + kAhead * lastLength;
                if (ahead + lastLength <= b.filled) {
                    __builtin_prefetch(b.data + ahead);
                    __builtin_prefetch(b.data + ahead + kFixed);
                    __builtin_prefetch(b.data + ahead + lastTextEnd);
                    __builtin_prefetch(b.data + ahead + lastLength - 1);
                }
            }
            const qint64 length = CurrentLineLength(b.data + at, b.filled - at);
            if (length > 0) {
                if (viewed) {
                    // (A line of this layout has its text's count after its
                    // fixed records.)
                    int32_t units = 0;
                    std::memcpy(&units, b.data + at + kFixed, 4);
                    lastLength = length;
                    lastTextEnd = std::clamp<qint64>(kFixed + 4 + 2 * qint64(std::max(units, 0)), 0, length - 1);
                }
                b.starts.push_back(at);
                at += length;
                ++gathered;
                continue;
            }
            if (length == 0 && !viewed && b.filled < room && !r.atEnd()) {
                b.filled += r.readUpTo(b.bytes.data() + b.filled, std::min(kStep, room - b.filled));
                if (!r.ok())
                    return false;
                continue;
            }
            // A line that goes on past the batch waits for the next one,
            // unless it is cut short by the end of the data or fills a batch.
            if (length < 0 || ended() || b.starts.empty())
                more = false;
            break;
        }
        b.starts.push_back(at);
        resume = b.streamAt + at;
        return true;
    };
    // What each worker counted of the lines it parsed, over all batches (see
    // TReadTally): kept apart so that no worker writes where another does.
    struct WorkerTally {
        std::vector<int32_t> perSearchWord;
        std::vector<uint64_t> texts;
    };
    const size_t searchWords = size_t(std::max(1, h->fSWs.Count()));
    const TLinewiseFilenamelist* textList = h->fTextFilesWithSearchWord;
    const int32_t texts = textList && !textList->OriginalFilenumbersKnown ? textList->Count() : 0;
    // One run of the workers reads all the batches. The calling thread
    // (worker 0) gathers the next batch while the others parse the last one,
    // and hands it out at once: a worker that finds no piece of the last
    // batch left goes on with the next rather than waiting for the last
    // pieces of it (one thread held up, as by another process on its core,
    // held up all of them at each batch's end). The calling thread then
    // parses with them until all of the last batch is parsed, puts its lines
    // in the list and gathers the one after into its place. (A thread started
    // and the workers woken for each batch cost about a millisecond a batch,
    // a third of the time the parsing took, and the thread was one more than
    // the cores.)
    const kv::TaskRunner runner(size_t(n), false);
    const size_t workers = runner.threads();
    std::vector<WorkerTally> tallies;
    for (size_t w = 0; w < workers; ++w)
        tallies.push_back({ std::vector<int32_t>(searchWords), std::vector<uint64_t>((size_t(texts) + 63) / 64) });
    // The lines' texts, each worker's of its own over all batches (so that
    // lines share texts across the batches' ends too).
    std::vector<std::unique_ptr<TReadLineTexts>> lineTexts;
    for (size_t w = 0; w < workers; ++w)
        lineTexts.push_back(std::make_unique<TReadLineTexts>());
    std::atomic<bool> damaged { false };
    constexpr size_t kPiece = 512;
    // Parses the lines [piece * kPiece, ...) of a batch, as worker; answers
    // what they found, and their widest hit.
    const auto parsePiece = [&](Batch& b, size_t piece, size_t worker, TLineReadFindings& found,
                                int32_t& widest) {
        const size_t count = b.count();
        // Counted here, and written where the others look once a piece.
        WorkerTally& tally = tallies[worker];
        int32_t sw = -1, swLines = 0, textNumber = 0;
        const auto noteSearchWord = [&] {
            if (sw >= 0 && size_t(sw) < searchWords)
                tally.perSearchWord[size_t(sw)] += swLines;
        };
        for (size_t i = piece * kPiece; i < std::min(count, (piece + 1) * kPiece) && !damaged; ++i) {
            const qint64 length = b.starts[i + 1] - b.starts[i] - 2;
            const QByteArray bytes = QByteArray::fromRawData(b.data + b.starts[i], length);
            kv::StreamReader lineReader(bytes);
            // (The list's lines are all of this one kind: see the constructor.)
            auto line = std::make_unique<TZudoveranceEntry>(this);
            if (!line->ReadCurrentLine(*this, lineReader, found, *lineTexts[worker]) || !lineReader.ok()
                || !lineReader.atEnd()) {
                damaged = true;
                return;
            }
            kv::NoteBulkAllocation(line.get());
            const TLinewiseEntryRecBase& base = line->fData.base;
            widest = std::max(widest, base.hit_characters);
            if (base.sw_number != sw) {
                noteSearchWord();
                sw = base.sw_number;
                swLines = 0;
            }
            ++swLines;
            // (Numbered from 1; 0 names no text.)
            if (base.filename_num_original != textNumber) {
                textNumber = base.filename_num_original;
                if (textNumber >= 1 && textNumber <= texts)
                    tally.texts[size_t(textNumber - 1) / 64] |= uint64_t(1) << ((textNumber - 1) % 64);
            }
            b.lines[i] = std::move(line);
        }
        noteSearchWord();
        // The piece's bytes are not looked at again: pages of a view that
        // hold no other piece's go (those it shares with the pieces on
        // either side go with the view).
        if (b.view.at && b.forgetPages) {
            const size_t end = std::min(count, (piece + 1) * kPiece);
            ForgetViewedPages(b.data + b.starts[piece * kPiece], b.data + b.starts[end]);
        }
    };
    // The batches handed out and not all parsed yet, oldest first (at most
    // two: the one being parsed and the next), under mutex. A worker that
    // takes a piece counts itself busy until it has parsed it, so that the
    // batches are let go once none is busy any more.
    struct Parsing {
        std::mutex mutex;
        std::condition_variable handedOut;
        std::condition_variable parsed;
        Batch* open[2] = {};
        size_t opened = 0;
        size_t busy = 0;
        bool over = false;
        std::exception_ptr failure;
    } parsing;
    // Under mutex: the oldest open batch with a piece not taken (of the
    // oldest open batch alone when oldestOnly), and takes that piece; null
    // when there is none.
    const auto takePiece = [&](size_t& piece, bool oldestOnly = false) -> Batch* {
        if (parsing.over || damaged)
            return nullptr;
        for (size_t i = 0; i < (oldestOnly ? std::min<size_t>(parsing.opened, 1) : parsing.opened); ++i)
            if (Batch* b = parsing.open[i]; b->piecesTaken < b->pieces) {
                piece = b->piecesTaken++;
                ++parsing.busy;
                return b;
            }
        return nullptr;
    };
    // Parses a piece taken, with the lock released meanwhile, and notes it
    // parsed (and what it found) in its batch.
    const auto parseTaken = [&](std::unique_lock<std::mutex>& lock, Batch& b, size_t piece, size_t worker) {
        lock.unlock();
        TLineReadFindings found;
        int32_t fattestHere = 0;
        std::exception_ptr failure;
        try {
            parsePiece(b, piece, worker, found, fattestHere);
        } catch (...) {
            failure = std::current_exception();
            damaged = true;
        }
        lock.lock();
        if (failure && !parsing.failure)
            parsing.failure = failure;
        b.found.unknownText = b.found.unknownText || found.unknownText;
        b.found.tagData = b.found.tagData || found.tagData;
        b.fattest = std::max(b.fattest, fattestHere);
        ++b.piecesParsed;
        --parsing.busy;
        if (b.piecesParsed == b.pieces || parsing.busy == 0 || damaged)
            parsing.parsed.notify_all();
    };
    const auto work = [&](size_t worker) {
        std::unique_lock lock(parsing.mutex);
        for (;;) {
            size_t piece = 0;
            Batch* b = nullptr;
            parsing.handedOut.wait(lock, [&] { return parsing.over || (b = takePiece(piece)) != nullptr; });
            if (!b)
                return;
            parseTaken(lock, *b, piece, worker);
        }
    };
    // Hands a batch out to the workers.
    const auto handOut = [&](Batch& b, bool forgetPages) {
        {
            const std::lock_guard lock(parsing.mutex);
            b.lines.clear();
            b.lines.resize(b.count());
            b.forgetPages = forgetPages;
            b.pieces = (b.count() + kPiece - 1) / kPiece;
            b.piecesTaken = b.piecesParsed = 0;
            b.found = {};
            b.fattest = 0;
            parsing.open[parsing.opened++] = &b;
        }
        parsing.handedOut.notify_all();
    };
    // Parses with the workers until all of the oldest open batch is parsed,
    // then closes it. Answers false when a line was damaged. (Its last
    // pieces, taken by others, are waited for rather than pieces of the next
    // batch taken meanwhile: the batch after is gathered the sooner, which is
    // what the workers wait for when they are many; when they are few, this
    // thread parses pieces of the next batch once it is the oldest.)
    const auto parseOldest = [&](size_t worker) {
        std::unique_lock lock(parsing.mutex);
        Batch& oldest = *parsing.open[0];
        while (oldest.piecesParsed < oldest.pieces && !damaged) {
            size_t piece = 0;
            if (Batch* b = takePiece(piece, true))
                parseTaken(lock, *b, piece, worker);
            else
                parsing.parsed.wait(lock);
        }
        if (parsing.failure)
            std::rethrow_exception(parsing.failure);
        if (damaged)
            return false;
        parsing.open[0] = parsing.open[1];
        parsing.open[1] = nullptr;
        --parsing.opened;
        return true;
    };
    // Room for the lines in the list: as many as the bytes left can hold
    // (every line taken here has its two fixed records).
    items_.reserve(items_.size() + size_t(std::min<qint64>(n, r.bytesLeft() / kFixed)));
    kv::AdviseLargePages(items_.data(), items_.capacity() * sizeof(items_[0]));
    batches[1].streamAt = r.pos();
    if (!gather(batches[0], batches[1]))
        return -1;
    int32_t done = 0;
    // A view's pages count as the process's memory until it is let go; near
    // the end of the lines, where the lines read take almost all the memory
    // they will, they would add to the most the reading takes, and are let go
    // as soon as they are read. Before, the lines still to come take more than
    // two views hold, and each page let go early interrupts every thread of
    // the process, which costs time. (gathered counts the batch's lines.)
    const auto nearTheEnd = [&](const Batch& b) {
        const int64_t batchLines = int64_t(b.count());
        return int64_t(n) - gathered < 4 * batchLines;
    };
    // The calling thread's part: answers false when the reading fails.
    const auto lead = [&] {
        if (batches[0].count() > 0)
            handOut(batches[0], nearTheEnd(batches[0]));
        for (int current = 0; batches[current].count() > 0; current ^= 1) {
            if (global_panic_state >= 2)
                return false;
            Batch& batch = batches[current];
            Batch& next = batches[current ^ 1];
            // (The next batch's place was let go: its lines are in the list.)
            if (!gather(next, batch))
                return false;
            if (next.count() > 0)
                handOut(next, nearTheEnd(next));
            if (!parseOldest(0))
                return false;
            Dud_CNC_Filenames_found = Dud_CNC_Filenames_found || batch.found.unknownText;
            fHasTagFileData = fHasTagFileData || batch.found.tagData;
            fFattest_hit = std::max(fFattest_hit, batch.fattest);
            // The lines were made with this list as their owner.
            std::move(batch.lines.begin(), batch.lines.end(), std::back_inserter(items_));
            batch.lines.clear();
            entriesChanged();
            done += int32_t(batch.count());
            current_entry_loading = done - 1;
            if (!(GlobalProgress && GlobalProgress->Hidden))
                ShowPercent(int32_t(int64_t(done) * 100 / n));
            MyYieldProcess();
        }
        return true;
    };
    bool read = false;
    bool led = false;
    runner.run(workers, [&](size_t, size_t worker) {
        if (worker != 0 || led) {
            work(worker);
            return;
        }
        led = true;
        // The workers stop however the calling thread's part ends; pieces
        // they are parsing are waited for (their bytes and lines go with this
        // frame).
        struct Over {
            Parsing& parsing;
            ~Over()
            {
                std::unique_lock lock(parsing.mutex);
                parsing.over = true;
                parsing.handedOut.notify_all();
                parsing.parsed.wait(lock, [&] { return parsing.busy == 0; });
            }
        } over { parsing };
        read = lead();
    });
    if (!read) {
        r.fail();
        return -1;
    }
    readTally_.lines = done;
    readTally_.perSearchWord.assign(searchWords, 0);
    readTally_.texts.assign((size_t(texts) + 63) / 64, 0);
    for (const WorkerTally& t : tallies) {
        for (size_t i = 0; i < searchWords; ++i)
            readTally_.perSearchWord[i] += t.perSearchWord[i];
        for (size_t i = 0; i < t.texts.size(); ++i)
            readTally_.texts[i] |= t.texts[i];
    }
    return r.seek(resume) ? done : -1;
}

void TZudoveranceList::RebuildFilenameFilenumbersFromConcLines()
{
    auto* h = LinewiseHolder();
    if (!h)
        return;
    TLinewiseFilenamelist* texts = h->fTextFilesWithSearchWord;
    if (!texts->OriginalFilenumbersKnown)
        for (int32_t i = 0; i < Count(); ++i) {
            const int32_t n = Entry(i)->fData.base.filename_num_original - 1;
            if (n >= 0 && n < texts->Count())
                texts->Entry(n)->data.other_data.zero_based_filename_num = n;
        }
    texts->EnsureOrderTableAllocated();
}

void TZudoveranceList::ChangeTagColours(const std::vector<std::pair<int32_t, int32_t>>& colours)
{
    for (int32_t i = 0; i < Count(); ++i)
        if (Entry(i)->fData.HasTagPositions())
            Entry(i)->fData.TagPositionsToWrite().ChangeColoursTo(colours);
    fModified = true;
}

void TZudoveranceList::RemoveAStopWord(
    const QString& word, int, int32_t total, int32_t current, bool, bool)
{
    if (total > 0)
        ShowPercent(int32_t(int64_t(current) * 100 / total));
    for (int32_t i = 0; i < Count(); ++i) {
        auto* e = Entry(i);
        if (e->GetDeleted())
            continue;
        if (e->WordAtSpan(kv::kSpanCentre).compare(word, Qt::CaseInsensitive) == 0) {
            DeleteOne(i, true);
            ++stoplist_tokens;
            // What was counted from the lines no longer describes them.
            if (auto* h = LinewiseHolder())
                h->ClearDerivedResults();
        }
    }
}

bool TZudoveranceList::MergeWith(TKVBaseLemmaMatchCapableList* Another)
{
    auto* other = dynamic_cast<TZudoveranceList*>(Another);
    if (!other || other == this)
        return false;
    fModified = true;
    for (int32_t i = 0; i < other->Count(); ++i) {
        auto e = other->Extract(i);
        auto* z = static_cast<TZudoveranceEntry*>(e.get());
        z->fData.base.filename_num_original += 0x1FFFFFFF;
        z->fData.base.sw_number += 0x1FFFFFFF;
        e->SetOwner(this);
        Add(std::move(e));
    }
    other->Pack();
    return true;
}

// ---------------------------------------------------------------------------
// Marks written back into the source texts

namespace {

struct TextEncoding {
    enum { utf16le, utf16be, utf8, codePage } kind = codePage;
    int cp = 1252;
};

QByteArray encoded(const QString& s, const TextEncoding& enc)
{
    QByteArray out;
    switch (enc.kind) {
    case TextEncoding::utf16le:
    case TextEncoding::utf16be:
        for (const QChar c : s) {
            const uint16_t u = c.unicode();
            if (enc.kind == TextEncoding::utf16le) {
                out.append(char(u & 0xFF));
                out.append(char(u >> 8));
            } else {
                out.append(char(u >> 8));
                out.append(char(u & 0xFF));
            }
        }
        return out;
    case TextEncoding::utf8:
        return s.toUtf8();
    default:
        kv::encodeCodePage(enc.cp, s, out);
        return out;
    }
}

} // namespace

int32_t TZudoveranceList::ModifySourceTexts(int how, QChar SW_char, const QString& initials, bool dated)
{
    modify_refusals.clear();
    if (how == mst_none)
        return TKVBaseLemmaMatchCapableList::ModifySourceTexts(how, SW_char, initials, dated);
    auto* h = LinewiseHolder();
    if (!h)
        return 0;
    const QString stamp = TimeStampNow();
    QStringList backedUp;
    int32_t insertions = 0;

    // The lines of each text, by the text's entry (numbers mapped).
    std::map<TLinewiseFilenameEntry*, std::vector<TZudoveranceEntry*>> byText;
    for (int32_t i = 0; i < Count(); ++i) {
        auto* e = Entry(i);
        if (e->GetDeleted())
            continue;
        if (auto* t = h->fTextFilesWithSearchWord->EntryOfLineNumber(e->fData.base.filename_num_original))
            byText[t].push_back(e);
    }
    for (auto& [text, lines] : byText) {
        MyYieldProcess();
        const QString name = text->data.full_filename;
        const QFileInfo fi(name);
        const auto refuse = [&](const QString& why) { modify_refusals << name + QStringLiteral(": ") + why; };
        if (text->data.other_data.KindOfFile[0] & fc_Zip) {
            refuse(QStringLiteral("a member of a zip archive is not written"));
            continue;
        }
        if (fi.isSymLink() || !fi.isFile()) {
            refuse(QStringLiteral("not a plain file"));
            continue;
        }
        if (!fi.isWritable()) {
            refuse(QStringLiteral("read-only"));
            continue;
        }
        QFile in(name);
        if (!in.open(QIODevice::ReadOnly)) {
            refuse(QStringLiteral("cannot be read"));
            continue;
        }
        QByteArray bytes = in.readAll();
        in.close();
        if (text->data.other_data.file_size != 0 && bytes.size() != text->data.other_data.file_size) {
            refuse(QStringLiteral("changed since the zudoverance was made (size)"));
            continue;
        }
        kv::TDateTime modified = 0;
        const double madeDate = text->data.other_data.TextualDateAndTime;
        if (madeDate != 0 && kv::FileLastWriteDateTime(name, modified) && std::fabs(modified - madeDate) > 2.0 / 86400.0) {
            refuse(QStringLiteral("changed since the zudoverance was made (date)"));
            continue;
        }
        TextEncoding enc;
        const uint8_t kind = text->data.other_data.KindOfFile[0];
        if (kind & fc_Unicode)
            enc.kind = TextEncoding::utf16le;
        else if (kind & fc_UnicodeBigEndian)
            enc.kind = TextEncoding::utf16be;
        else if (kind & fc_UTF8)
            enc.kind = TextEncoding::utf8;
        else {
            std::memcpy(&enc.cp, text->data.other_data.spare, 4);
            if (enc.cp == 0)
                enc.cp = h->CodePage();
        }
        // Each change: where, how many bytes it replaces, and its bytes.
        struct Change {
            int64_t at;
            int64_t replaced;
            QByteArray with;
            TZudoveranceEntry* line;
            QString logged;
            int64_t before = 0; // bytes that come before the hit's own first byte
            bool applied = false;
        };
        std::vector<Change> changes;
        bool hitsInPlace = true;
        for (TZudoveranceEntry* e : lines) {
            const auto& b = e->fData.base;
            const QString hit = e->fData.conc_line.mid(b.midpoint, std::max(0, int(b.hit_characters)));
            const QByteArray hitBytes = encoded(hit, enc);
            // The hit must still be where the line says; else the text has changed.
            if (int64_t(b.byte_position) + hitBytes.size() > bytes.size()
                || (how == mst_search_word && bytes.mid(qsizetype(b.byte_position), hitBytes.size()) != hitBytes)) {
                hitsInPlace = false;
                break;
            }
            if (how == mst_set) {
                QString mark = e->GetSetText();
                if (mark.isEmpty())
                    continue;
                if (!initials.isEmpty())
                    mark += QStringLiteral(" tid=\"") + initials + QLatin1Char('"');
                const QByteArray tag = encoded(MarkerTagFor(mark), enc);
                changes.push_back({ int64_t(b.byte_position), 0, tag, e, mark, tag.size() });
            } else if (how == mst_search_word) {
                const QString plain = b.sw_number >= 0 && b.sw_number < h->fSWs.Count() ? h->fSWs[b.sw_number].typed : QString();
                if (!plain.contains(QLatin1Char(' ')) || !hit.contains(QLatin1Char(' ')))
                    continue;
                QString joined = hit;
                joined.replace(QLatin1Char(' '), SW_char);
                changes.push_back({ int64_t(b.byte_position), hitBytes.size(), encoded(joined, enc), e, hit });
            }
        }
        if (!hitsInPlace) {
            refuse(QStringLiteral("changed since the zudoverance was made (hit not in place)"));
            continue;
        }
        if (changes.empty())
            continue;
        QString noBackup;
        if (!BackUpSourceTextOnce(name, backedUp, &noBackup)) {
            refuse(noBackup);
            continue;
        }
        std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
        // Overlapping hits: the first one wins; the others change nothing.
        int64_t end = 0;
        for (Change& c : changes) {
            c.applied = c.at >= end;
            if (c.applied)
                end = c.at + c.replaced;
        }
        if (how == mst_search_word && (dated || !initials.isEmpty())) {
            // Each joined hit is marked: by its line in the log when dated,
            // else by a marker tag made from the marker text and its number.
            int32_t n = insertions;
            for (Change& c : changes) {
                if (!c.applied)
                    continue;
                ++n;
                QString tag;
                if (dated)
                    AddToModificationsLog(c.logged, name, initials, tag, TModifySourceTexts(how), n,
                        c.line->fData.base.sw_number >= 0 && c.line->fData.base.sw_number < h->fSWs.Count()
                            ? h->fSWs[c.line->fData.base.sw_number].typed
                            : QString(),
                        stamp);
                else
                    tag = MarkerTagFor(initials + QString::number(n));
                const QByteArray mark = encoded(tag, enc);
                c.with.prepend(mark);
                c.before = mark.size();
            }
        }
        QByteArray out;
        out.reserve(bytes.size() + 64 * qsizetype(changes.size()));
        int64_t from = 0;
        for (const Change& c : changes) {
            if (!c.applied)
                continue;
            out.append(bytes.constData() + from, qsizetype(c.at - from));
            out.append(c.with);
            from = c.at + c.replaced;
        }
        out.append(bytes.constData() + from, qsizetype(bytes.size() - from));
        QString notWritten;
        if (!kv::saveFileAtomically(name, out, &notWritten)) {
            refuse(notWritten);
            continue;
        }
        // Lines after a change move by the bytes it added; a line at a
        // change by the bytes put before its hit.
        for (TZudoveranceEntry* e : lines) {
            const int64_t at = int64_t(e->fData.base.byte_position);
            int64_t shift = 0;
            for (const Change& c : changes)
                if (!c.applied)
                    continue;
                else if (c.at < at)
                    shift += c.with.size() - c.replaced;
                else if (c.at == at)
                    shift += c.before;
            e->fData.base.byte_position = uint32_t(at + shift);
        }
        text->data.other_data.file_size = out.size();
        kv::TDateTime now = 0;
        if (kv::FileLastWriteDateTime(name, now))
            text->data.other_data.TextualDateAndTime = now;
        for (Change& c : changes) {
            if (!c.applied)
                continue;
            ++insertions;
            if (dated && how == mst_set) {
                QString tag;
                AddToModificationsLog(c.logged, name, initials, tag, TModifySourceTexts(how), insertions,
                    h->fSWs.Count() > 0 ? h->fSWs[0].typed : QString(), stamp);
            }
        }
    }
    return insertions;
}

QString TZudoveranceList::ALineAsTextOnly(const QString& text) const
{
    return text.left(ConcCharactersToExport(false, int32_t(text.size())));
}

QStringList TZudoveranceList::DetailsOfCurrentSettings() const
{
    QStringList details = TKVBaseLemmaMatchCapableList::DetailsOfCurrentSettings();
    if (const auto* h = LinewiseHolder())
        details << _KVSearchWord + QStringLiteral(": ") + h->fSWs.AllTypedIn();
    return details;
}

void TZudoveranceList::ClearHighlightRec()
{
    HighlightRec = TZudoveranceHighlightRec {};
}

bool TZudoveranceList::AnyUnknownAverageWordFrequency() const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (Entry(i)->fData.base.zudoverance_line_mean_word_rank == 0)
            return true;
    return false;
}

QString TZudoveranceList::FirstContextWordText(const TZudoveranceEntry& line)
{
    if (line.fData.ContextWords().empty())
        return {};
    const TSortInfoRec& w = line.fData.ContextWords().front();
    const qsizetype start = qsizetype(line.fData.base.midpoint) + w.start_position;
    if (w.coll_length <= 0 || start < 0 || start >= line.fData.conc_line.size())
        return {};
    return line.fData.conc_line.mid(start, w.coll_length);
}

TZudoveranceList::TSpanWord TZudoveranceList::WordAtSpanPosition(
    const TZudoveranceEntry& line, int span, char mode) const
{
    TSpanWord out;
    const TSortInfoRec at = line.SortInfoAtSpan(span);
    // (A word is never one of the blanks a shared stretch leaves out.)
    const QStringView text = line.fData.conc_line.Held();
    const qsizetype start = qsizetype(line.fData.base.midpoint) + at.start_position;
    if (at.coll_length <= 0 || start < 0 || start + at.coll_length > text.size())
        return out;
    QStringView w = text.mid(start, at.coll_length);
    if (mode == '2') {
        // A tag around the word is no part of it.
        if (w.startsWith(u'<')) {
            const qsizetype close = w.indexOf(u'>');
            if (close >= 0)
                w = w.mid(close + 1);
        }
        const qsizetype open = w.indexOf(u'<');
        if (open >= 0)
            w = w.left(open);
    }
    if (w.isEmpty() || !w.back().isLetterOrNumber())
        return out;
    out.word = w;
    out.tag = at.Tag_number_1Based;
    const auto* h = LinewiseHolder();
    if (mode != '2' && h && h->Using_Lemmalist && ListLoaded(int(current_tool_var), llLemma))
        out.lemma = HeadOfVariant(int(current_tool_var), w.toString(), kLemmaIgnoreCase);
    return out;
}
