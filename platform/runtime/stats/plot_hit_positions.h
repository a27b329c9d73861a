#pragma once
// Unit: General_plotlistunit (the hit positions of one dispersion-plot row)
// The hit positions of one dispersion-plot row: the word numbers of the hits
// inside one text, the text's length in words and the number of divisions of
// the plot ruler, with an optional context text per hit. Plot lists own one
// per row; the dispersion of a row is computed from it.
//
// Stored form (docs/formats.md, "Plot hit lists"): Int32 words in the text,
// Int32 divisions, Int32 n, then n hits (Int32 word number, AString context).
// Reading checks n against the bytes left before anything is allocated.
#include "kv_stream.h"

#include <QString>

#include <cstdint>
#include <vector>

class TGeneralPlotDataList {
public:
    explicit TGeneralPlotDataList(int32_t words_in_file = 0, int32_t divisions = 8)
        : words_in_file(words_in_file)
        , divisions(divisions)
    {
    }

    int32_t words_in_file;
    int32_t divisions;
    // The hits' word numbers, and their contexts apart: none at all while no
    // hit has one (the usual plot: four bytes a hit), else one per hit.
    std::vector<int32_t> positions;
    std::vector<QString> contexts;

    int32_t Count() const { return int32_t(positions.size()); }
    bool Empty() const { return positions.empty(); }
    int32_t Position(size_t i) const { return positions[i]; }
    QString Context(size_t i) const { return contexts.empty() ? QString() : contexts[i]; }
    bool HasContexts() const { return !contexts.empty(); }
    void Add(int32_t wordnum, const QString& ctx = QString());
    void Clear()
    {
        positions.clear();
        contexts.clear();
    }
    // Hits in ascending word order (equal positions keep their order).
    void SortByPosition();
    // Juilland's D of the hits over the ruler's divisions (equal parts of the
    // text's 1-based word numbers; at least 2): 1 is perfectly even. kNotApplicable when there are no
    // hits or the text has no words.
    double ComputedDispersion() const;

    bool SaveToStream(kv::StreamWriter& w) const;
    bool ReadFromStream(kv::StreamReader& r);
};
