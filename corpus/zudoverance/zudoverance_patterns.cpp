#include "zudoverance_patterns.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "yield_process.h"
#include "locale_order.h"
#include "text_case.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

TPatternEntry::TPatternEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

QString TPatternEntry::GetAWordAsString(int column) const
{
    if (column < 1 || column > kPatternPositions)
        return TKVBaseListObject::GetAWordAsString(column);
    const auto* l = dynamic_cast<const TPatternsList*>(Owner());
    const int p = l ? l->PositionOfColumn(column) : kv::kFixedSpanFirst + column - 1;
    return data.ws[size_t(p - kv::kFixedSpanFirst)];
}

void TPatternEntry::SetAWordAsString(int column, const QString& word)
{
    if (column >= 1 && column <= kPatternPositions)
        data.ws[size_t(column - 1)] = word;
    else
        TKVBaseListObject::SetAWordAsString(column, word);
}

float TPatternEntry::GetAValueAsSingle(int column) const
{
    return column >= 1 && column <= kPatternPositions ? float(data.freqs[size_t(column - 1)]) : 0.0f;
}

bool TPatternEntry::SaveToStream(kv::StreamWriter& w) const
{
    const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
    bool ok = w.writeBytes(data.freqs.data(), qint64(sizeof data.freqs));
    for (const QString& s : data.ws)
        ok = ok && TKVBaseLemmaMatchCapableList::WriteListString(l, w, s);
    return ok && w.writeInt32(data.sw_number);
}

bool TPatternEntry::ReadFromStream(kv::StreamReader& r)
{
    data = {};
    auto* l = dynamic_cast<TPatternsList*>(Owner());
    if (!r.readBytes(data.freqs.data(), qint64(sizeof data.freqs)))
        return false;
    for (size_t i = 0; i < data.ws.size(); ++i) {
        if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, data.ws[i]))
            return false;
        if (l)
            l->NoteFrequency(data.freqs[i]);
    }
    if ((l ? l->version : kPatternsListVersion) <= 10)
        return true;
    return r.readInt32(data.sw_number);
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
    return e ? e->data : TPatternEntryRec {};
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
        return e->data.freqs[size_t(PositionOfColumn(column) - kv::kFixedSpanFirst)];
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
    cell.text = e->data.ws[p];
    if (e->data.freqs[p] > 0)
        cell.value = e->data.freqs[p];
    return cell;
}

TCloudDatum TPatternsList::GetOneCloudDatum(int32_t index) const
{
    const auto* e = Entry(index);
    if (!e || cloudColumn < 1 || cloudColumn > kPatternPositions)
        return {};
    const size_t p = size_t(cloudColumn - 1);
    return { e->data.ws[p], double(e->data.freqs[p]), index + 1 };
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

bool ComputePatterns(T_WholeLinewiseHolder& h)
{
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
    const size_t parts = kv::CountingThreads(size_t(lines.Count()) * kPatternPositions);
    const uint32_t numbers = words.Count() + 1;
    std::vector<std::array<int32_t, kPatternPositions>> counts(numbers, std::array<int32_t, kPatternPositions> {});
    kv::ForEachCountingTask(parts, [&](size_t part) {
        const uint32_t low = uint32_t(uint64_t(numbers) * part / parts);
        const uint32_t high = uint32_t(uint64_t(numbers) * (part + 1) / parts);
        for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
            if (!words.Counted(i))
                continue;
            const uint32_t* row = words.Row(i) + (kv::kFixedSpanFirst - words.From());
            for (size_t p = 0; p < kPatternPositions; ++p)
                if (row[p] >= low && row[p] < high && row[p] != 0)
                    ++counts[row[p]][p];
        }
    });
    const int minLength = h.fSettings.minPatternLength;
    const int32_t minFrequency = uint16_t(h.fSettings.minPatternFrequency);
    struct Ranked {
        uint32_t word;
        int32_t freq;
    };
    std::array<std::vector<Ranked>, kPatternPositions> ranked;
    std::vector<int8_t> stopped(stops ? numbers : 0, -1); // -1 not asked yet
    for (uint32_t w = 1; w < numbers; ++w) {
        const QStringView text = words.Text(w);
        if (text.size() <= minLength)
            continue;
        for (size_t p = 0; p < kPatternPositions; ++p) {
            const int32_t n = counts[w][p];
            if (n == 0 || n < minFrequency)
                continue;
            if (stops) {
                if (stopped[w] < 0)
                    stopped[w] = FoundInTheList(current_tool_var, text.toString(), kLemmaIgnoreCase, llStop) ? 1 : 0;
                if (stopped[w])
                    continue;
            }
            ranked[p].push_back({ w, n });
        }
    }
    // Equal frequencies in code-unit order: every ranked word's place in that
    // order, found once, then compared as a number.
    std::vector<uint32_t> place(numbers, 0);
    std::vector<uint32_t> ranking; // the ranked words, each once
    {
        for (const auto& r : ranked)
            for (const Ranked& x : r)
                if (place[x.word] == 0) {
                    place[x.word] = 1;
                    ranking.push_back(x.word);
                }
        // Each text with its first four units as one number (zeros after a
        // shorter text), which orders two texts as they do unless it is the
        // same for both.
        struct TText {
            uint64_t head;
            std::u16string_view text;
        };
        std::vector<TText> texts(ranking.size());
        for (size_t i = 0; i < ranking.size(); ++i) {
            const QStringView t = words.Text(ranking[i]);
            uint64_t head = 0;
            for (qsizetype k = 0; k < 4; ++k)
                head = (head << 16) | (k < t.size() ? t[k].unicode() : 0u);
            texts[i] = { head, std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())) };
        }
        std::vector<uint32_t> order(ranking.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = uint32_t(i);
        kv::SortOnCountingThreads(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return texts[x].head != texts[y].head ? texts[x].head < texts[y].head : texts[x].text < texts[y].text;
        });
        for (size_t i = 0; i < order.size(); ++i)
            place[ranking[order[i]]] = uint32_t(i);
    }
    kv::ForEachCountingTask(kPatternPositions, [&](size_t p) {
        std::sort(ranked[p].begin(), ranked[p].end(), [&](const Ranked& a, const Ranked& b) {
            return a.freq != b.freq ? a.freq > b.freq : place[a.word] < place[b.word];
        });
    });
    size_t rows = 0;
    for (const auto& r : ranked)
        rows = std::max(rows, r.size());
    // Each ranked word spelt once, its text shared by the rows it stands in.
    std::vector<QString> spelt(numbers);
    constexpr size_t kRowBlock = 4096;
    kv::ForEachCountingTask((ranking.size() + kRowBlock - 1) / kRowBlock, [&](size_t b) {
        for (size_t i = b * kRowBlock; i < std::min(ranking.size(), (b + 1) * kRowBlock); ++i)
            spelt[ranking[i]] = words.Text(ranking[i]).toString();
    });
    // The rows are made a block at a time on every thread.
    std::vector<std::unique_ptr<TPatternEntry>> made(rows);
    kv::ForEachCountingTask((rows + kRowBlock - 1) / kRowBlock, [&](size_t b) {
        for (size_t row = b * kRowBlock; row < std::min(rows, (b + 1) * kRowBlock); ++row) {
            auto e = std::make_unique<TPatternEntry>(&list);
            for (size_t p = 0; p < ranked.size(); ++p)
                if (row < ranked[p].size()) {
                    e->data.ws[p] = spelt[ranked[p][row].word];
                    e->data.freqs[p] = ranked[p][row].freq;
                }
            made[row] = std::move(e);
        }
    });
    for (size_t row = 0; row < rows; ++row) {
        for (size_t p = 0; p < ranked.size(); ++p)
            if (row < ranked[p].size())
                list.NoteFrequency(ranked[p][row].freq);
        list.Add(std::move(made[row]));
    }
    list.ShowShortMessage({});
    h.work_done.Patterns_computed = list.Count() > 0;
    return h.work_done.Patterns_computed;
}
