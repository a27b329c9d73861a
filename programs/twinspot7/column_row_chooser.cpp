/*
 * Dialog that previews the first lines of a tab-separated text file in a grid and lets the user
 * choose the row where data start and the column holding the words; the column after it is taken
 * as the frequencies. The constructor builds the widgets and FormCreate resets the values. The
 * caller sets filename and the column range before the dialog is shown. FormShow centres the
 * dialog and loads the preview only for an existing file and a positive range; otherwise it shows
 * an error. Cell colours are computed at paint time: the delegate asks StringGrid1DrawCell, which
 * reads both spins, so a spin change only needs a repaint.
 */
#include "column_row_chooser.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "ansi_text.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_image_lists.h"
#include "kvhub7.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Paints each cell in the colour the form gives it.
class CellColourDelegate : public QStyledItemDelegate {
public:
    // The form pointer is not owned; the delegate is parented to the grid and only reads the spins
    // through the form.
    CellColourDelegate(const TFormChooseColsAndRows* form, QObject* parent)
        : QStyledItemDelegate(parent)
        , form_(form)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The colour is filled first; the background brush is then cleared so the style does not
        // paint over it, and the text is forced black to stay readable on both grey and white.
        painter->fillRect(option.rect, form_->StringGrid1DrawCell(index.column(), index.row()));
        QStyleOptionViewItem opt(option);
        opt.backgroundBrush = Qt::NoBrush;
        opt.palette.setColor(QPalette::Text, Qt::black);
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    const TFormChooseColsAndRows* form_;
};

} // namespace

TFormChooseColsAndRows::TFormChooseColsAndRows(QWidget* parent)
    : TTMSStylableForm(parent)
{
    setObjectName(QStringLiteral("FormChooseColsAndRows"));
    createControls();
    FormCreate();
}

void TFormChooseColsAndRows::createControls()
{
    setWindowTitle(QStringLiteral("Choose columns and rows for processing"));
    resize(500, 311);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    StringGrid1 = new QTableWidget(client);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setFixedHeight(225);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(150);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The grid is a read-only preview; edits would not reach the file anyway.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setItemDelegate(new CellColourDelegate(this, StringGrid1));
    layout->addWidget(StringGrid1);

    auto* rowLine = new QHBoxLayout;
    auto* rowsLabel = new QLabel(QStringLiteral("Rows"), client);
    ElSpinEditRowStart = new TElSpinEdit(client);
    ElSpinEditRowStart->setObjectName(QStringLiteral("ElSpinEditRowStart"));
    ElSpinEditRowStart->setRange(1, 10000000);
    ElSpinEditRowStart->setValue(1);
    rowsLabel->setBuddy(ElSpinEditRowStart);
    Label3 = new QLabel(QStringLiteral("to the end"), client);
    Label3->setObjectName(QStringLiteral("Label3"));
    rowLine->addWidget(rowsLabel);
    rowLine->addWidget(ElSpinEditRowStart);
    rowLine->addWidget(Label3);
    rowLine->addStretch();

    auto* columnLine = new QHBoxLayout;
    auto* columnLabel = new QLabel(QStringLiteral("Column"), client);
    ElSpinEditColumnStart = new TElSpinEdit(client);
    ElSpinEditColumnStart->setObjectName(QStringLiteral("ElSpinEditColumnStart"));
    ElSpinEditColumnStart->setMinimum(1);
    ElSpinEditColumnStart->setValue(1);
    columnLabel->setBuddy(ElSpinEditColumnStart);
    // The initial text matches the start column 1 plus one; ElSpinEditChange rewrites it whenever
    // the column spin moves.
    Label4 = new QLabel(QStringLiteral("and 2"), client);
    Label4->setObjectName(QStringLiteral("Label4"));
    columnLine->addWidget(columnLabel);
    columnLine->addWidget(ElSpinEditColumnStart);
    columnLine->addWidget(Label4);
    columnLine->addStretch();
    Button1 = new TAdvGlowButton(QStringLiteral("OK"), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    columnLine->addWidget(Button1);

    layout->addLayout(rowLine);
    layout->addLayout(columnLine);
    setCentralWidget(client);

    // OK is also the Cancel button: Esc confirms too; only the close box does not.
    bindModalResult(Button1, mrOk);
    setCancelButton(Button1);
    // Each lambda passes its own spin as the sender, so ElSpinEditChange can tell whether the
    // label must change.
    connect(
        ElSpinEditRowStart, &QSpinBox::valueChanged, this, [this] { ElSpinEditChange(ElSpinEditRowStart); });
    connect(ElSpinEditColumnStart, &QSpinBox::valueChanged, this,
        [this] { ElSpinEditChange(ElSpinEditColumnStart); });
}

void TFormChooseColsAndRows::FormCreate()
{
    Button1->setImageNumber(140);
    // A zero range makes FormShow report "Must set column range" until the caller sets a value
    // through SetColumnRangeAllowed.
    column_range_allowed = 0;
    ElSpinEditRowStart->setValue(1);
    ElSpinEditColumnStart->setValue(1);
}

void TFormChooseColsAndRows::FormShow()
{
    TTMSStylableForm::FormShow();
    // The chooser stands in the middle of the screen the program runs on.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Any nonzero range without a loaded preview reports the file name as not found; only a zero
    // range gives the range message.
    if (!filename.isEmpty() && QFileInfo(filename).isFile() && column_range_allowed > 0) {
        LoadedTheText();
    } else if (column_range_allowed != 0) {
        kv::showMessage(QString(), QStringLiteral("\"%1\" not found").arg(filename), kv::DialogKind::Error);
    } else {
        kv::showMessage(QString(), QStringLiteral("Must set column range"), kv::DialogKind::Error);
    }
}

bool TFormChooseColsAndRows::LoadedTheText()
{
    // clear() removes items but keeps the sizes, so the counts are reset here and then shrunk to
    // the number of lines actually read.
    StringGrid1->clear();
    StringGrid1->setColumnCount(1);
    StringGrid1->setRowCount(20);
    first_column = 0;
    last_column = 0;
    lines_to_skip = 0;

    QStringList lines;
    kv::loadTextFileLines(filename, kv::hubAnsiCodePage(), lines, kPreviewLines);
    // At most 21 rows: a 5-line file shows 5 rows, and a longer file shows 21.
    const int shown = int(std::min<qsizetype>(kPreviewLines, lines.size()));
    StringGrid1->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        // Trimming removes leading and trailing tabs too, so a line such as "word\t" has no tab
        // left and is counted as a line to skip.
        const QString line = lines[row].trimmed();
        if (line.contains(u'\t')) {
            const QStringList cells = line.split(u'\t');
            if (StringGrid1->columnCount() < cells.size())
                StringGrid1->setColumnCount(int(cells.size()));
            for (int col = 0; col < cells.size(); ++col)
                StringGrid1->setItem(row, col, new QTableWidgetItem(cells[col]));
        } else {
            StringGrid1->setItem(row, 0, new QTableWidgetItem(line));
            // Every tab-less line in the preview is counted, not only the leading ones; a heading
            // and a blank line above the data give lines_to_skip 2.
            ++lines_to_skip;
        }
    }
    // The result is true in every case; a missing or unreadable file just leaves the grid with no
    // rows.
    return true;
}

bool TFormChooseColsAndRows::CellIsGrey(int ACol, int ARow, int startColumn, int startRow)
{
    // ACol and ARow are zero-based while the spins are one-based. With start column 2 and start
    // row 3, grid columns 1 and 2 are white from grid row 2 down, and everything else is grey.
    return ACol + 1 < startColumn || ACol + 1 > startColumn + 1 || ARow < startRow - 1;
}

QColor TFormChooseColsAndRows::StringGrid1DrawCell(int ACol, int ARow) const
{
    return CellIsGrey(ACol, ARow, ElSpinEditColumnStart->value(), ElSpinEditRowStart->value())
        ? QColor(128, 128, 128)
        : QColor(Qt::white);
}

void TFormChooseColsAndRows::ElSpinEditChange(QObject* sender)
{
    // The label shows the frequency column, which is the start column plus one, after the _KVAnd
    // text; trimmed drops any leading or trailing space of the joined text.
    if (sender == ElSpinEditColumnStart)
        Label4->setText(
            Format(_KVAnd + QStringLiteral("%d"), { ElSpinEditColumnStart->value() + 1 }).trimmed());
    // Only a repaint is needed, because the colours are read from the spins while painting.
    StringGrid1->viewport()->update();
}
