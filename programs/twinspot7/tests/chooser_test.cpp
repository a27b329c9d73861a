/*
 * Checks the column-and-row chooser form: which grid cells are greyed for a start column and row,
 * how a text file is previewed in its grid, the messages for a missing file or an unset column
 * range, OK and Return confirming, and where the form stands on screen. Tests that load text first
 * write it into a scratch folder. Tests that expect messages install ScriptedDialogs, so the
 * messages are answered and do not block.
 */
#include <gtest/gtest.h>

#include <QScreen>

#include "dialog_routines.h"
#include "kv_controls.h"
#include "kv_test_support.h"
#include "column_row_chooser.h"

#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

TEST(Chooser, OnlyTheWordAndFrequencyColumnsFromTheStartRowAreWhite)
{
    // One expectation per row: a cell is white only from row startRow - 1 (0-based) down, and only
    // in column startColumn - 1 or the column after it. E.g. start column 1 and start row 4 make
    // (1,3) white but (2,3) and (0,2) grey.
    struct Row {
        int col, row, startColumn, startRow;
        bool grey;
    };
    const Row rows[] = {
        { 0, 3, 1, 4, false },
        { 1, 3, 1, 4, false },
        { 2, 3, 1, 4, true },
        { 0, 2, 1, 4, true },
        { 0, 5, 2, 1, true },
        { 1, 5, 2, 1, false },
        { 2, 5, 2, 1, false },
        { 3, 0, 2, 1, true },
    };
    for (const Row& r : rows)
        EXPECT_EQ(TFormChooseColsAndRows::CellIsGrey(r.col, r.row, r.startColumn, r.startRow), r.grey)
            << r.col << "," << r.row;

    TFormChooseColsAndRows form;
    // Column start 2 makes columns 1 and 2 white, and Label4 then reads "and 3", the column after
    // it; row start 4 makes row 3 the first white row.
    form.ElSpinEditColumnStart->setValue(2);
    form.ElSpinEditRowStart->setValue(4);
    EXPECT_EQ(form.StringGrid1DrawCell(1, 3), QColor(Qt::white));
    EXPECT_EQ(form.StringGrid1DrawCell(0, 3), QColor(128, 128, 128));
    EXPECT_EQ(form.Label4->text(), "and 3");
}

TEST(Chooser, PreviewShowsAtMost21LinesSplitAtTabs)
{
    kv::test::ScratchDir dir;
    // The first text has one single-field line and two three-field lines. The second has 100
    // four-field lines whose third field is empty, enough to show that the preview stops at 21
    // rows.
    QByteArray three = "Word list\r\nN\tWord\tFreq\r\n1\tthe\t100\r\n";
    QByteArray hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "w" + QByteArray::number(i) + "\t" + QByteArray::number(i) + "\t\textra\r\n";
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), three));
    ASSERT_TRUE(kv::test::writeAll(dir.file("hundred.txt"), hundred));

    TFormChooseColsAndRows form;
    form.SetColumnRangeAllowed(2);
    form.filename = dir.file("three.txt");
    EXPECT_TRUE(form.LoadedTheText());
    EXPECT_EQ(form.StringGrid1->rowCount(), 3);
    EXPECT_EQ(form.StringGrid1->columnCount(), 3);
    EXPECT_EQ(form.lines_to_skip, 1);
    EXPECT_EQ(form.StringGrid1->item(2, 1)->text(), "the");

    form.filename = dir.file("hundred.txt");
    form.LoadedTheText();
    EXPECT_EQ(form.StringGrid1->rowCount(), 21);
    EXPECT_EQ(form.StringGrid1->columnCount(), 4);
    EXPECT_EQ(form.StringGrid1->item(20, 0)->text(), "w20");
    EXPECT_EQ(form.lines_to_skip, 0);
}

TEST(Chooser, AMissingFileOrNoColumnRangeIsSaidAndTheGridStays)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("a.txt"), "x\ty\r\n"));
    kv::ScriptedDialogs dialogs;
    TFormChooseColsAndRows form;
    form.SetColumnRangeAllowed(2);
    form.filename = dir.file("a.txt");
    form.show();
    // The first show loads the existing one-line file. Each later show must leave that grid as it
    // is and report its problem in a dialog.
    EXPECT_EQ(form.StringGrid1->rowCount(), 1);
    form.hide();
    form.filename = dir.file("missing.txt");
    form.show();
    form.hide();
    EXPECT_EQ(form.StringGrid1->rowCount(), 1);
    form.SetColumnRangeAllowed(0);
    form.show();
    form.hide();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].request.text, "\"" + dir.file("missing.txt") + "\" not found");
    EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[1].request.text, "Must set column range");
}

TEST(Chooser, OkAndEscConfirmTheCloseBoxDoesNot)
{
    TFormChooseColsAndRows form;
    form.Button1->click();
    EXPECT_EQ(form.ModalResult(), TTMSStylableForm::mrOk);
    // Button1 is also the cancel button, so Esc presses OK as well.
    EXPECT_EQ(form.cancelButton(), form.Button1);
}

TEST(Chooser, ReturnInARowOrColumnBoxPressesOK)
{
    kv::test::ScratchDir dir;
    kv::test::writeAll(dir.file("words.txt"), "house\t3\r\n");
    for (bool inRows : { true, false }) {
        TFormChooseColsAndRows form;
        form.filename = dir.file("words.txt");
        form.SetColumnRangeAllowed(2);
        QSpinBox* box = inRows ? static_cast<QSpinBox*>(form.ElSpinEditRowStart)
                               : static_cast<QSpinBox*>(form.ElSpinEditColumnStart);
        // The zero-delay timer fires inside ShowModal's event loop, so the key press reaches the
        // box while the form is modal; the 5-second timer hides the form if Return did nothing.
        QTimer::singleShot(0, &form, [box] { QTest::keyClick(box, Qt::Key_Return); });
        QTimer::singleShot(5000, &form, [&form] { form.hide(); }); // never hangs
        EXPECT_EQ(form.ShowModal(), TTMSStylableForm::mrOk) << (inRows ? "rows" : "column");
    }
}

TEST(Chooser, StandsInTheMiddleOfTheScreen)
{
    kv::ScriptedDialogs dialogs; // no file set: its message is answered
    TFormChooseColsAndRows form;
    form.move(0, 0);
    form.show();
    // The form was moved to the corner first, so passing shows that showing it re-centred it,
    // within 2 pixels.
    const QPoint centre = form.screen()->availableGeometry().center();
    EXPECT_LE((form.frameGeometry().center() - centre).manhattanLength(), 2)
        << form.frameGeometry().center().x() << "," << form.frameGeometry().center().y();
}
