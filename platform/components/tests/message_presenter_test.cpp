/*
 * Checks how MessageBoxPresenter::buildBox turns a dialog request into an unshown QMessageBox. The
 * tests cover the icon for each kind, the standard buttons for each button set, the Return and
 * Escape buttons, the title, and text converted from carriage returns to plain-text newlines. They
 * also check that installMessageBoxPresenter makes it the current presenter and that a nonzero
 * help context adds a Help button. That button calls Global_HelpProc without closing the box.
 * Tests that change global hooks restore them before they end.
 */
#include "kv_message_presenter.h"
#include "list_kinds.h"

#include <QPushButton>

#include <gtest/gtest.h>

using kv::DialogButtons;
using kv::DialogKind;

namespace {

TEST(MessagePresenter, BoxesGetTheIconAndButtonsOfTheirRequest)
{
    const struct {
        DialogKind kind;
        DialogButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons standard;
        QMessageBox::StandardButton byDefault;
        QMessageBox::StandardButton onEscape;
        // Defaults to false, so only the cases that set it ask for a safe default.
        bool safeDefault = false;
    } cases[] = {
        { DialogKind::Information, DialogButtons::Ok, QMessageBox::Information, QMessageBox::Ok,
            QMessageBox::Ok, QMessageBox::Ok },
        { DialogKind::Warning, DialogButtons::YesNo, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
            QMessageBox::Yes, QMessageBox::No },
        { DialogKind::Error, DialogButtons::Ok, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok,
            QMessageBox::Ok },
        { DialogKind::Question, DialogButtons::OkCancel, QMessageBox::Question,
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel },
        { DialogKind::Question, DialogButtons::YesNoCancel, QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::Cancel },
        { DialogKind::Question, DialogButtons::YesToAllCancel, QMessageBox::Question,
            QMessageBox::YesToAll | QMessageBox::Cancel, QMessageBox::YesToAll, QMessageBox::Cancel },
        { DialogKind::Question, DialogButtons::YesIgnoreAll, QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::Ignore | QMessageBox::NoToAll | QMessageBox::YesToAll,
            QMessageBox::Yes, QMessageBox::NoToAll },
        // A question whose Yes cannot be undone: Return answers No.
        { DialogKind::Question, DialogButtons::YesNo, QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No, true },
    };
    for (const auto& c : cases) {
        const auto box = kv::MessageBoxPresenter::buildBox(
            { c.kind, c.buttons, "Fatal Error", "Can't start \rtool7", 0, c.safeDefault });
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), c.standard);
        EXPECT_EQ(box->defaultButton(), box->button(c.byDefault));
        EXPECT_EQ(box->escapeButton(), box->button(c.onEscape));
        EXPECT_EQ(box->windowTitle(), "Fatal Error");
        // The carriage return in the request comes out as a newline in the box.
        EXPECT_EQ(box->text(), "Can't start \ntool7");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_FALSE(box->isVisible());
    }
}

TEST(MessagePresenter, InstallingMakesItTheRuntimesPresenter)
{
    // setDialogPresenter returns the presenter it replaces, so the same call that clears it saves
    // it for the restore at the end.
    kv::DialogPresenter* before = kv::setDialogPresenter(nullptr);
    kv::installMessageBoxPresenter();
    EXPECT_NE(dynamic_cast<kv::MessageBoxPresenter*>(&kv::dialogPresenter()), nullptr);
    kv::setDialogPresenter(before);
}

} // namespace

TEST(MessagePresenter, AHelpContextAddsAHelpButtonThatKeepsTheBoxOpen)
{
    EXPECT_EQ(kv::MessageBoxPresenter::buildBox({ kv::DialogKind::Error, kv::DialogButtons::Ok, "c", "t", 0 })
                  ->button(QMessageBox::Help),
        nullptr);

    const auto box = kv::MessageBoxPresenter::buildBox(
        { kv::DialogKind::Question, kv::DialogButtons::YesNo, "c", "t", 4220 });
    QAbstractButton* help = box->button(QMessageBox::Help);
    ASSERT_NE(help, nullptr);
    int asked = 0;
    // The real help procedure is swapped for one that records the context the box published in
    // Global_MessageHelpCtx.
    const auto before = Global_HelpProc;
    Global_HelpProc = [&](QObject*) { asked = Global_MessageHelpCtx; };
    bool finished = false;
    QObject::connect(box.get(), &QDialog::finished, [&] { finished = true; });
    box->show();
    help->click();
    // The hook is restored right after the click, before any expectation can fail.
    Global_HelpProc = before;
    EXPECT_EQ(asked, 4220);
    EXPECT_FALSE(finished) << "help leaves the question open";
    EXPECT_TRUE(box->isVisible());
    // Adding the Help button must not take the default away from Yes.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
}
