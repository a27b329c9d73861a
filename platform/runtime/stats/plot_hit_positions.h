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

struct TV2GeneralPlotDataRec {
    int32_t wordnum = 0; // word number of the hit inside the text
    QString ctx; // context text around the hit (may be empty)
};

class TGeneralPlotDataList {
public:
    explicit TGeneralPlotDataList(int32_t words_in_file = 0, int32_t divisions = 8)
        : words_in_file(words_in_file)
        , divisions(divisions)
    {
    }

    int32_t words_in_file;
    int32_t divisions;
    std::vector<TV2GeneralPlotDataRec> hits;

    int32_t Count() const { return int32_t(hits.size()); }
    void Add(int32_t wordnum, const QString& ctx = QString()) { hits.push_back({ wordnum, ctx }); }
    void Clear() { hits.clear(); }
    // Hits in ascending word order (equal positions keep their order).
    void SortByPosition();
    // Juilland's D of the hits over the ruler's divisions (equal parts of the
    // text's 1-based word numbers; at least 2): 1 is perfectly even. kNotApplicable when there are no
    // hits or the text has no words.
    double ComputedDispersion() const;

    bool SaveToStream(kv::StreamWriter& w) const;
    bool ReadFromStream(kv::StreamReader& r);
};
