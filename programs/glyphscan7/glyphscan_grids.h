#pragma once
// The two grids of Glyphscan7 as models over the result lists: cells are made
// from the lists on demand (the grids hold no cell strings). The character grid
// colours its rows by code range (red below 32, the window text for 32 to 127,
// navy for 128 to 256, dark green above) and shows the character in bold; the
// n-gram grid numbers its rows. Both put the column titles in the header.
#include "glyphscan_lists.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>

// The text colour of a character row by its code.
QColor CharacterRowColour(int code, const QColor& windowText);

class TCharacterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TCharacterGridModel(TCharDataList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of a cell, as the grid shows it; empty past the list's end.
    QString cellText(int row, int column) const;
    // The grid's font; the character column shows it in bold.
    void setCellFont(const QFont& font);
    // After the list was rebuilt or edited.
    void reset();
    void rowsChanged(int first, int last);

private:
    TCharDataList& list_;
    QFont bold_;
    QStringList titles_;
};

class TCharGramGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TCharGramGridModel(TCharGramList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString cellText(int row, int column) const;
    // The grid's font; the n-gram column shows it in bold.
    void setCellFont(const QFont& font);
    void reset();

private:
    TCharGramList& list_;
    QFont bold_;
    QStringList titles_;
};
