#include "plot_hit_positions.h"

#include "corpus_statistics.h"
#include "kv_string_forms.h"

#include <algorithm>

void TGeneralPlotDataList::SortByPosition()
{
    std::stable_sort(hits.begin(), hits.end(),
        [](const TV2GeneralPlotDataRec& a, const TV2GeneralPlotDataRec& b) { return a.wordnum < b.wordnum; });
}

double TGeneralPlotDataList::ComputedDispersion() const
{
    const int64_t words = words_in_file;
    if (hits.empty() || words <= 0)
        return kNotApplicable;
    const int parts = std::max<int32_t>(2, divisions);
    std::vector<double> counts(size_t(parts), 0.0);
    // Word numbers are 1-based: word w lies in division (w - 1) * parts / words,
    // so the last word of a division stays in it. Positions outside the text
    // (a scaled overall hit rounded to 0 or past the end) count at its ends.
    for (const TV2GeneralPlotDataRec& h : hits) {
        const int64_t at = std::clamp<int64_t>(int64_t(h.wordnum) - 1, 0, words - 1);
        ++counts[size_t(at * parts / words)];
    }
    return kv::DispersionValue(counts);
}

bool TGeneralPlotDataList::SaveToStream(kv::StreamWriter& w) const
{
    if (!w.writeInt32(words_in_file) || !w.writeInt32(divisions) || !w.writeInt32(Count()))
        return false;
    for (const TV2GeneralPlotDataRec& h : hits)
        if (!w.writeInt32(h.wordnum) || !kv::WriteAString(w, h.ctx))
            return false;
    return w.ok();
}

bool TGeneralPlotDataList::ReadFromStream(kv::StreamReader& r)
{
    hits.clear();
    int32_t n = 0;
    // Every hit takes at least its word number and an empty context's length.
    if (!r.readInt32(words_in_file) || !r.readInt32(divisions) || !r.readInt32(n) || n < 0 || !r.canHold(n, 8)) {
        r.fail();
        return false;
    }
    hits.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        TV2GeneralPlotDataRec h;
        if (!r.readInt32(h.wordnum) || !kv::ReadAString(r, h.ctx))
            return false;
        hits.push_back(std::move(h));
    }
    return true;
}
