/*
 * Tests the general input dialog by queueing a polling step with whenShown before each blocking
 * Execute or GetAlternative call. The step runs inside the modal loop, checks which controls are
 * shown, then ends the loop by clicking a button, pressing Escape or closing the dialog. The other
 * cases check integer parsing of the value, the lazily made global dialog, and how
 * ApplySharedControlSettings walks nested widgets and logs keyboard steps only once.
 */
#include <gtest/gtest.h>

#include "input_dialog.h"
#include "kv_controls.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kv_test_controller.h"
#include "test_log.h"
#include "kvhub7.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace {

// Runs `step` once the dialog is shown modally.
void whenShown(TGeneralInputDlg& dlg, std::function<void()> step)
{
    // Parenting the timer to the dialog deletes it with the dialog even if the step never runs.
    auto* timer = new QTimer(&dlg);
    timer->setInterval(5);
    // The step is captured by value because whenShown returns before the timer fires, while
    // Execute is still to be called.
    QObject::connect(timer, &QTimer::timeout, &dlg, [&dlg, timer, step] {
        // The step waits until the modal loop has really started, so a click or close made there
        // ends that loop and not an earlier one.
        if (dlg.isShownModally() && dlg.isVisible()) {
            timer->stop();
            // deleteLater is used because this runs inside the timer's own timeout slot; stopping
            // first makes the step run only once.
            timer->deleteLater();
            step();
        }
    });
    timer->start();
}

void pressEscape(QWidget* widget)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key at once, inside the running modal loop.
    QCoreApplication::sendEvent(widget, &esc);
}

} // namespace

TEST(GeneralInputDlg, ExecuteGivesTheTypedValueOnOkAndFalseOnEscape)
{
    TGeneralInputDlg dlg;
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.ElComboBox1->isVisible());
        EXPECT_FALSE(dlg.AdvGlowButtonOption1->isVisible());
        EXPECT_EQ(dlg.ElComboBox1->currentText(), QStringLiteral("7"));
        dlg.ElComboBox1->setEditText(QStringLiteral("_"));
        dlg.ButtonOK->click();
    });
    // The integer 7 is shown as the starting text "7", and OK makes Execute return true.
    EXPECT_TRUE(dlg.Execute(QStringLiteral("divider?"), 7, 1234));
    EXPECT_EQ(dlg.Prompt(), QStringLiteral("divider?"));
    EXPECT_EQ(dlg.Value(), QStringLiteral("_"));
    EXPECT_EQ(kv::helpContext(&dlg), 1234);
    // The entered value joined the history.
    EXPECT_GE(dlg.ElComboBox1->findText(QStringLiteral("_")), 0);

    // Escape and close each end the dialog with false.
    whenShown(dlg, [&] { pressEscape(&dlg); });
    EXPECT_FALSE(dlg.Execute(QStringLiteral("again"), QStringLiteral("x"), 0));
    whenShown(dlg, [&] { dlg.close(); });
    EXPECT_FALSE(dlg.Execute(QStringLiteral("again"), QStringLiteral("x"), 0));
    // Cancel is a button of its own beside OK.
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.ButtonCancel->isVisible());
        dlg.ElComboBox1->setEditText(QStringLiteral("typed"));
        dlg.ButtonCancel->click();
    });
    EXPECT_FALSE(dlg.Execute(QStringLiteral("again"), QStringLiteral("x"), 0));
    // A value typed before Cancel is not added to the history.
    EXPECT_LT(dlg.ElComboBox1->findText(QStringLiteral("typed")), 0);
}

TEST(GeneralInputDlg, GetAlternativeSaysWhichButtonClosedItAndZeroWhenCancelled)
{
    TGeneralInputDlg dlg;
    // With alternatives offered, the topic label and the option buttons replace the combo box and
    // OK.
    dlg.offering_alternatives = true;
    dlg.setTopic(QStringLiteral("choose"));
    for (int which : { 1, 2 }) {
        whenShown(dlg, [&, which] {
            EXPECT_TRUE(dlg.LabelTopic->isVisible());
            EXPECT_FALSE(dlg.ElComboBox1->isVisible());
            EXPECT_FALSE(dlg.ButtonOK->isVisible());
            (which == 1 ? dlg.AdvGlowButtonOption1 : dlg.AdvGlowButtonOption2)->click();
        });
        EXPECT_TRUE(dlg.GetAlternative(QStringLiteral("which?"), 0));
        // BotaoPressed holds 1 or 2 for the option clicked and 0 after Escape.
        EXPECT_EQ(dlg.BotaoPressed, which);
    }
    whenShown(dlg, [&] { pressEscape(&dlg); });
    EXPECT_FALSE(dlg.GetAlternative(QStringLiteral("which?"), 0));
    EXPECT_EQ(dlg.BotaoPressed, 0);
}

TEST(GeneralInputDlg, ValueAsIntegerIsMinusOneForAnythingButAnInteger)
{
    TGeneralInputDlg dlg;
    const std::pair<const char*, int> cases[]
        = { { "12", 12 }, { "-3", -3 }, { "", -1 }, { "1.5", -1 }, { "abc", -1 }, { "0x10", -1 } };
    for (const auto& [text, expected] : cases) {
        dlg.setValue(QString::fromLatin1(text));
        EXPECT_EQ(dlg.ValueAsInteger(), expected) << text;
    }
}

TEST(GeneralInputDlg, GlobalDialogIsMadeOnceOnFirstUse)
{
    TGeneralInputDlg& first = generalInputDlg();
    EXPECT_EQ(&first, GeneralInputDlg.data());
    EXPECT_EQ(&generalInputDlg(), &first);
    // The guarded global pointer must become null once the dialog is deleted, so no dangling
    // pointer is left.
    delete GeneralInputDlg.data();
    EXPECT_TRUE(GeneralInputDlg.isNull());
}

TEST(SharedControlSettings, NestedLabelsAndFileEditsAreSetUpAndKeyboardStepsLoggedOncePerRun)
{
    kv::test::ScratchDir dir;
    const QString log = kv::test::startLog(dir);
    SetDeadKeyListCustomised(true);
    SetKeyboardChoice(0x0409);
    SetOpenAndSaveDialogOption(3);

    QWidget form;
    QWidget* parent = &form;
    for (int depth = 0; depth < 3; ++depth)
        parent = new QWidget(parent); // three panels deep
    auto* label = new QLabel(QStringLiteral("deep"), parent);
    label->setAutoFillBackground(true);
    auto* fileEdit = new TElFileNameEdit(parent);
    auto* folderEdit = new TElFolderNameEdit(&form);

    ApplySharedControlSettings(&form);
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(fileEdit->property("dialogOption").toInt(), 3);
    // Only the file edit gets the open-and-save option; the folder edit is left without that
    // property.
    EXPECT_FALSE(folderEdit->property("dialogOption").isValid());
    EXPECT_TRUE(kv::sharedDeadKeysHandled());
    EXPECT_TRUE(kv::sharedKeyboardHandled());

    QWidget second;
    // A second form must not log the dead-key and layout steps again, so each line appears once,
    // with 0x0409 written as eight hex digits.
    ApplySharedControlSettings(&second);
    const QStringList lines = kv::test::logLines(log);
    EXPECT_EQ(lines.filter(QStringLiteral("dead keys")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("keyboard layout 00000409")).size(), 1);
}
