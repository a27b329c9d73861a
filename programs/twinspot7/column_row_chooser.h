#pragma once
// Unit: text_format_checkerU (the column-and-row chooser)
// The column-and-row chooser: previews the beginning of a tab-separated text and
// lets the user say in which row the data start and which column holds the words
// (the next column holds the frequencies).
#include "kv_stylable_form.h"

#include <QColor>
#include <QString>

class QLabel;
class QTableWidget;
class TAdvGlowButton;
class TElSpinEdit;

class TFormChooseColsAndRows : public TTMSStylableForm {
    Q_OBJECT
public:
    explicit TFormChooseColsAndRows(QWidget* parent = nullptr);

    QTableWidget* StringGrid1 = nullptr;
    TElSpinEdit* ElSpinEditRowStart = nullptr;
    QLabel* Label3 = nullptr;
    TElSpinEdit* ElSpinEditColumnStart = nullptr;
    QLabel* Label4 = nullptr;
    TAdvGlowButton* Button1 = nullptr;

    int lines_to_skip = 0;
    int first_column = 0;
    int last_column = 0;
    QString filename;

    // Lines shown at most in the preview.
    static constexpr int kPreviewLines = 21;

    void SetColumnRangeAllowed(int value) { column_range_allowed = value; }
    int ColumnRangeAllowed() const { return column_range_allowed; }

    bool LoadedTheText();
    // The colour of a grid cell: white for the word and frequency columns from
    // the start row down, grey elsewhere.
    QColor StringGrid1DrawCell(int ACol, int ARow) const;
    static bool CellIsGrey(int ACol, int ARow, int startColumn, int startRow);
    void ElSpinEditChange(QObject* sender);

protected:
    void FormShow() override;

private:
    void createControls();
    void FormCreate();

    int column_range_allowed = 0;
};
