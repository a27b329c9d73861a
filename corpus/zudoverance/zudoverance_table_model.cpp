#include "zudoverance_table_model.h"

#include "Kvane_strings.h"
#include "Maths_routines.h"
#include "kv_dates.h"
#include "zudoverance_holder.h"

#include <QVariantMap>

TZudoveranceTableModel::TZudoveranceTableModel(T_WholeLinewiseHolder& holder, QObject* parent)
    : QAbstractTableModel(parent)
    , holder_(holder)
{
}

void TZudoveranceTableModel::SetLineWidth(int width)
{
    width_ = width;
    Refresh();
}

void TZudoveranceTableModel::Refresh()
{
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
    if (!index.isValid() || (role != Qt::DisplayRole && role != SegmentsRole))
        return {};
    TZudoveranceEntry* line = holder_.fZudoveranceList->Entry(index.row());
    if (!line)
        return {};
    const int column = index.column();
    if (column == 1) {
        const TShownLine shown = LineForDisplay(holder_, *line, width_);
        if (role == Qt::DisplayRole)
            return shown.text;
        QVariantList segments;
        for (const TPaintSegment& g : shown.segments)
            segments << QVariantMap { { QStringLiteral("start"), g.start }, { QStringLiteral("length"), g.length },
                { QStringLiteral("kind"), int(g.kind) }, { QStringLiteral("tag"), g.tag_number },
                { QStringLiteral("hidden"), g.hidden } };
        return segments;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case 2:
        return line->GetSetText();
    case 3:
        return line->fData.tag_context;
    case 13:
        return holder_.fSettings.quizMode ? QString() : holder_.LineFilename(*line);
    case 14: {
        const double date = line->fData.base.textfile_date;
        return date == 0 ? QString() : kv::DateTimeToQDateTime(date).date().toString(Qt::ISODate);
    }
    default:
        break;
    }
    const double v = holder_.fZudoveranceList->NumericalData(column, index.row() + 1);
    if (v == kNotApplicable)
        return QString();
    if (column == 15)
        return QString::number(v, 'f', 5);
    return QString::number(qint64(v));
}

QVariant TZudoveranceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const names[kColumns] = { "N", "Zudoverance", "Set", "Tag", "Word #", "Sent.", "Sent. Pos.",
        "Para.", "Para. Pos.", "Head.", "Head. Pos.", "Sect.", "Sect. Pos.", "File", "Date", "%" };
    return section >= 0 && section < kColumns ? QString::fromLatin1(names[section]) : QVariant();
}
