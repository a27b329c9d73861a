#pragma once
// A table as it is to be printed: a title, a heading row and rows of cells. The
// engines that can print a list fill one; a window prints it (kv_table_printer.h
// of the components), since engines do not draw.
#include <QString>
#include <QStringList>

#include <vector>

struct TPrintTable {
    QString title; // printed in bold above the table
    QStringList headings; // printed in bold; one per column
    std::vector<QStringList> rows; // cells in the headings' order
    int firstRightAligned = 1; // the columns from this one on are right-aligned
};
