/*
 * Serves the holder's zudoverance list to Qt views without keeping a copy: every count, cell and
 * heading is read from holder_.fZudoveranceList when a view asks for it. Refresh resets the whole
 * model so that views query again, and SetLineWidth stores the width on the list before resetting.
 * Paint segments for column 1 come through SegmentsRole, while text, colour and alignment each
 * come from a single DrawgridDataRec record per cell.
 */
#include "zudoverance_table_model.h"

#include "zudoverance_holder.h"

#include <QColor>
#include <QVariantMap>

TZudoveranceTableModel::TZudoveranceTableModel(T_WholeLinewiseHolder& holder, QObject* parent)
    : QAbstractTableModel(parent)
    , holder_(holder)
{
}

void TZudoveranceTableModel::SetLineWidth(int width)
{
    // The width is kept on the list, so the LineForDisplay call in data picks it up on the next
    // query.
    holder_.fZudoveranceList->shown_width = width;
    Refresh();
}

void TZudoveranceTableModel::Refresh()
{
    // An empty begin/end pair is enough because the model stores no rows of its own; it only tells
    // views that every row and cell may have changed.
    beginResetModel();
    endResetModel();
}

int TZudoveranceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : holder_.fZudoveranceList->Count();
}

int TZudoveranceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TZudoveranceTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    TZudoveranceList& list = *holder_.fZudoveranceList;
    // Only column 1 of a line the list has an entry for carries segments; any other cell gives an
    // invalid QVariant for this role.
    if (role == SegmentsRole) {
        TZudoveranceEntry* line = list.Entry(index.row());
        if (!line || index.column() != 1)
            return {};
        QVariantList segments;
        for (const TPaintSegment& g : LineForDisplay(holder_, *line, list.shown_width).segments)
            segments << QVariantMap { { QStringLiteral("start"), g.start }, { QStringLiteral("length"), g.length },
                { QStringLiteral("kind"), int(g.kind) }, { QStringLiteral("tag"), g.tag_number },
                { QStringLiteral("hidden"), g.hidden } };
        return segments;
    }
    // Other roles return early, so the grid record is built only for the three roles that use it.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::TextAlignmentRole)
        return {};
    const TGrid_data_rec cell = list.DrawgridDataRec(index.column(), index.row(), list.GridKind());
    switch (role) {
    case Qt::ForegroundRole:
        // A negative colour means the cell has none of its own, so the view's default foreground
        // is kept.
        return cell.colour >= 0 ? QVariant(QColor::fromRgb(QRgb(cell.colour))) : QVariant();
    case Qt::TextAlignmentRole:
        return cell.isNumber ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        // A text whose date is unknown shows nothing.
        if (cell.dataKind == gdk_date && cell.value == 0.0)
            return QString();
        return GridCellAsText(cell);
    }
}

QVariant TZudoveranceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const TZudoveranceList& list = *holder_.fZudoveranceList;
    // Vertical headers, other roles and sections past the grid headings fall back to Qt's default.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0
        || size_t(section) >= list.GridHeadings.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    TGrid_data_rec cell;
    cell.text = list.GridHeadings[size_t(section)].title;
    list.TopRowDataRec(section, cell);
    list.CheckedPPMFormatHeading(section, cell);
    return cell.text;
}
