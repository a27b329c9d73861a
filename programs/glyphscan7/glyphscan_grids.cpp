/*
 * Implements the two grid models over Glyphscan7's result lists. Each data call reads the
 * referenced list directly and builds the cell text with the helpers of glyphscan_lists, so a
 * model holds only that reference, a bold font and its column titles. The models learn of changes
 * only when the owner calls them: reset() after a list is rebuilt, and rowsChanged() on the
 * character grid after rows are changed in place. setCellFont keeps a bold copy of the grid font
 * and reports only column 1 as changed.
 */
#include "glyphscan_grids.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace {

// 14 matches the fourteen titles of CharactersColumnTitles, and 5 the five of
// CharGramsColumnTitles.
constexpr int kCharacterColumns = 14;
constexpr int kCharGramColumns = 5;

// Every horizontal alignment also gets vertical centring, returned as an int, the form Qt's
// TextAlignmentRole carries.
QVariant alignment(Qt::Alignment a)
{
    return QVariant::fromValue(int(a | Qt::AlignVCenter));
}

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

// Colour by code range: 0–31 red, 32–127 the palette's window text, 128–256 navy, 257 and up dark
// green. For example, 9 (tab) is red, 65 uses the window text, and 233 is navy.
QColor CharacterRowColour(int code, const QColor& windowText)
{
    if (code < 32)
        return QColor(Qt::red);
    if (code <= 127)
        return windowText;
    if (code <= 256)
        return QColor(0, 0, 128);
    return QColor(0, 100, 0);
}

TCharacterGridModel::TCharacterGridModel(TCharDataList& list, QObject* parent)
    : QAbstractTableModel(parent)
    , list_(list)
    , bold_(boldOf(QGuiApplication::font()))
    , titles_(CharactersColumnTitles())
{
}

int TCharacterGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : list_.Count();
}

int TCharacterGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kCharacterColumns;
}

QString TCharacterGridModel::cellText(int row, int column) const
{
    if (row < 0 || row >= list_.Count())
        return QString();
    const TCharDataRec& rec = list_.items[size_t(row)];
    switch (column) {
    case 0:
        return QString::number(rec.code_number);
    case 1:
        return rec.code_name;
    case 2:
        return rec.replacement;
    case 3:
        return CharKindText(rec);
    case 4:
        return CharShareText(rec, list_);
    case 5:
        return UserNumberText(rec.freq);
    default:
        // Columns from 6 on show word-position counts, for letters only; column 7, for example,
        // reads word_positions[1]. For other kinds these cells stay empty.
        if (column >= 6 && column < 6 + kShownPositions && rec.charkind == c_letter)
            return UserNumberText(rec.word_positions[size_t(column - 6)]);
        return QString();
    }
}

QVariant TCharacterGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= list_.Count())
        return {};
    const int column = index.column();
    const TCharDataRec& rec = list_.items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), column);
    case Qt::ForegroundRole:
        // Every cell of a row gets the same colour, taken from the current palette at each call.
        return CharacterRowColour(rec.code_number, QGuiApplication::palette().color(QPalette::WindowText));
    case Qt::FontRole:
        if (column == 1)
            return bold_;
        return {};
    case Qt::TextAlignmentRole:
        // The character and replacement columns are centred, the kind is left-aligned, and the
        // numbers are right-aligned.
        if (column == 1 || column == 2)
            return alignment(Qt::AlignHCenter);
        if (column == 3)
            return alignment(Qt::AlignLeft);
        return alignment(Qt::AlignRight);
    case Qt::ToolTipRole:
        if (column == 1)
            return CharacterNameOf(char16_t(rec.code_number));
        return {};
    default:
        return {};
    }
}

QVariant TCharacterGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header is filled: the title for each section, aligned left.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
        return titles_[section];
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return alignment(Qt::AlignLeft);
    return {};
}

void TCharacterGridModel::setCellFont(const QFont& font)
{
    bold_ = boldOf(font);
    // Only column 1 uses bold_, so only its FontRole is reported. An empty list reports nothing,
    // since it has no row 0 to name.
    if (list_.Count() > 0)
        emit dataChanged(index(0, 1), index(list_.Count() - 1, 1), { Qt::FontRole });
}

void TCharacterGridModel::reset()
{
    // An empty reset makes views read every row again after the list was rebuilt in place.
    beginResetModel();
    endResetModel();
}

void TCharacterGridModel::rowsChanged(int first, int last)
{
    // All 14 columns of the rows are reported, with no roles named, so every role is read again.
    emit dataChanged(index(first, 0), index(last, kCharacterColumns - 1));
}

TCharGramGridModel::TCharGramGridModel(TCharGramList& list, QObject* parent)
    : QAbstractTableModel(parent)
    , list_(list)
    , bold_(boldOf(QGuiApplication::font()))
    , titles_(CharGramsColumnTitles())
{
}

int TCharGramGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : list_.Count();
}

int TCharGramGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kCharGramColumns;
}

QString TCharGramGridModel::cellText(int row, int column) const
{
    if (row < 0 || row >= list_.Count())
        return QString();
    const TCharGramRec& rec = list_.items[size_t(row)];
    switch (column) {
    case 0:
        // The number is the row's position plus one and is not stored in the record, so it follows
        // the list's current order.
        return QString::number(row + 1);
    case 1:
        return rec.chargram;
    case 2:
        return UserNumberText(rec.freq);
    case 3:
        return CharGramShareText(rec, list_);
    case 4:
        return WordPositionText(rec.word_position);
    default:
        return QString();
    }
}

QVariant TCharGramGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= list_.Count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::FontRole:
        if (index.column() == 1)
            return bold_;
        return {};
    case Qt::TextAlignmentRole:
        // Only the n-gram column is centred; all others are right-aligned.
        return alignment(index.column() == 1 ? Qt::AlignHCenter : Qt::AlignRight);
    default:
        return {};
    }
}

QVariant TCharGramGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
        return titles_[section];
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return alignment(Qt::AlignLeft);
    return {};
}

void TCharGramGridModel::setCellFont(const QFont& font)
{
    bold_ = boldOf(font);
    if (list_.Count() > 0)
        emit dataChanged(index(0, 1), index(list_.Count() - 1, 1), { Qt::FontRole });
}

void TCharGramGridModel::reset()
{
    beginResetModel();
    endResetModel();
}
