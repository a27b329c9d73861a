#pragma once
// A Qt table model over the lines of a zudoverance, showing each cell as the
// lines' grid does: through the list's DrawgridDataRec. Columns: 0 row
// number, 1 the line as shown (LineForDisplay), 2 category, 3 tag context, 4
// word number, 5..12 sentence, paragraph, heading and section numbers with
// the position in each, 13 file name (empty in quiz mode), 14 text date, 15
// percentage of the text (5 decimals). Not-applicable numbers are empty
// cells; a cell with its own colour (a percentage, when the hub colours
// percentages) gives it as its foreground. The paint segments of a line come
// with SegmentsRole, one QVariantMap per segment (start, length, kind, tag,
// hidden). Headings are the list's grid headings.
//
// The model holds no widget; a view shows it as it is.
#include "zudoverance_display.h"

#include <QAbstractTableModel>

class T_WholeLinewiseHolder;

class TZudoveranceTableModel : public QAbstractTableModel {
public:
    static constexpr int SegmentsRole = Qt::UserRole + 1;
    static constexpr int kColumns = 16;

    explicit TZudoveranceTableModel(T_WholeLinewiseHolder& holder, QObject* parent = nullptr);

    // The width of the shown line (0: the settings' line width).
    void SetLineWidth(int width);
    // Call after the lines or the display settings changed.
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    T_WholeLinewiseHolder& holder_;
};
