#pragma once
// A small corpus list for the export tests: rows of a number, a word, a
// frequency and a free text column, with the grid headings N, Word, Freq. and
// Set; and cells of the other kinds (dates, positions, timelines, lines) as
// the tests give them.
#include "list_kinds.h"
#include "corpus_list_base.h"

#include <memory>
#include <vector>

namespace kv::test {

class ExportRow : public TKVBaseListObject {
public:
    using TKVBaseListObject::TKVBaseListObject;
    QString word;
    int32_t freq = 0;
    QString set;
    QString GetAWordAsString(int) const override { return word; }
    void SetAWordAsString(int, const QString& w) override { word = w; }
    int32_t FrequencyNum() const override { return freq; }
};

class ExportList : public TKVBaseLemmaMatchCapableList {
public:
    explicit ExportList(TKVBaseHolder* holder, uint8_t kind = kv::lkWordList)
        : TKVBaseLemmaMatchCapableList(
            holder, [](TKVBaseDataClass* l) { return std::make_unique<ExportRow>(l); }, 1, kind, 0)
    {
        GridHeadings = { { QStringLiteral("N"), 1 }, { QStringLiteral("Word"), 0 },
            { QStringLiteral("Freq."), 1, -1, -1, 0, 64, true, true }, { QStringLiteral("Set"), 4 } };
    }
    ExportList& add(const QString& w, int32_t f, const QString& set = {})
    {
        auto* e = static_cast<ExportRow*>(Items(AddABlankEntryWithMainWord(w)));
        e->freq = f;
        e->set = set;
        return *this;
    }
    // Cells a test sets for a grid column, instead of the entries' own.
    std::vector<std::vector<TGrid_data_rec>> special; // [entry][column], empty: the entry's

    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int) const override
    {
        if (size_t(row) < special.size() && size_t(column) < special[size_t(row)].size())
            return special[size_t(row)][size_t(column)];
        TGrid_data_rec cell;
        const auto* e = static_cast<const ExportRow*>(Items(row));
        switch (column) {
        case 0:
            cell.isNumber = true;
            cell.value = row + 1;
            break;
        case 1:
            cell.text = e->word;
            break;
        case 2:
            cell.isNumber = true;
            cell.value = e->freq;
            break;
        default:
            cell.text = e->set;
        }
        return cell;
    }

    QStringList dates;
    std::vector<int32_t> dateWords;
    void TimeLineDataDateHeaders(QStringList& headers) const override { headers = dates; }
    std::vector<int32_t> TimeLineDateWordCounts() const override { return dateWords; }
};

} // namespace kv::test
