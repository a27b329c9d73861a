#include "plot_hit_positions.h"

#include "corpus_statistics.h"
#include "kv_string_forms.h"

#include <algorithm>
#include <numeric>

void TGeneralPlotDataList::Add(int32_t wordnum, const QString& ctx)
{
    // From the first context met on, one a hit (the hits before it take
    // empty ones).
    if (!contexts.empty() || !ctx.isEmpty()) {
        contexts.resize(positions.size());
        contexts.push_back(ctx);
    }
    positions.push_back(wordnum);
}

void TGeneralPlotDataList::SortByPosition()
{
    if (contexts.empty()) {
        std::sort(positions.begin(), positions.end());
        return;
    }
    // Contexts go with their hits: a stable order of the hits' indexes.
    std::vector<uint32_t> order(positions.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(
        order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return positions[a] < positions[b]; });
    std::vector<int32_t> sortedPositions(order.size());
    std::vector<QString> sortedContexts(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sortedPositions[i] = positions[order[i]];
        sortedContexts[i] = std::move(contexts[order[i]]);
    }
    positions = std::move(sortedPositions);
    contexts = std::move(sortedContexts);
}

double TGeneralPlotDataList::ComputedDispersion() const
{
    const int64_t words = words_in_file;
    if (positions.empty() || words <= 0)
        return kNotApplicable;
    const int parts = std::max<int32_t>(2, divisions);
    std::vector<double> counts(size_t(parts), 0.0);
    // Word numbers are 1-based: word w lies in division (w - 1) * parts / words,
    // so the last word of a division stays in it. Positions outside the text
    // (a scaled overall hit rounded to 0 or past the end) count at its ends.
    for (const int32_t p : positions) {
        const int64_t at = std::clamp<int64_t>(int64_t(p) - 1, 0, words - 1);
        ++counts[size_t(at * parts / words)];
    }
    return kv::DispersionValue(counts);
}

bool TGeneralPlotDataList::SaveToStream(kv::StreamWriter& w) const
{
    if (!w.writeInt32(words_in_file) || !w.writeInt32(divisions) || !w.writeInt32(Count()))
        return false;
    for (size_t i = 0; i < positions.size(); ++i)
        if (!w.writeInt32(positions[i]) || !kv::WriteAString(w, Context(i)))
            return false;
    return w.ok();
}

bool TGeneralPlotDataList::ReadFromStream(kv::StreamReader& r)
{
    Clear();
    int32_t n = 0;
    // Every hit takes at least its word number and an empty context's length.
    if (!r.readInt32(words_in_file) || !r.readInt32(divisions) || !r.readInt32(n) || n < 0 || !r.canHold(n, 8)) {
        r.fail();
        return false;
    }
    positions.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t wordnum = 0;
        QString ctx;
        if (!r.readInt32(wordnum) || !kv::ReadAString(r, ctx))
            return false;
        Add(wordnum, ctx);
    }
    return true;
}
