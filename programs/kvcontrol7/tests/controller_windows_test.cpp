/*
 * Drives ControllerWindow and its ProgressWindow against a started engine. Reports are posted as
 * datagrams to the shell token and the event loop runs until the widgets show them. Widgets are
 * found by object name, so renaming one breaks these tests. ScriptedDialogs stands in for the
 * close question: it records what was asked and hands out scripted answers in order.
 */
#include <gtest/gtest.h>

#include "controller_engine.h"
#include "controller_windows.h"

#include "tool_tables.h"
#include "kv_messages.h"
#include "kvhub7.h"
#include "help_window.h"
#include "dialog_routines.h"

#include <QtTest/QTest>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

namespace {

// Posts a tool's report to the controller's window as real datagrams.
void post(int32_t controller, uint16_t code, uint8_t tool, int32_t token)
{
    // An ASSERT in a void helper leaves only the helper, but the failure still marks the test as
    // failed.
    ASSERT_TRUE(kv::postWindowMessage(controller, kv::kMsgAnnounce, tool, token));
    ASSERT_TRUE(
        kv::postWindowMessage(controller, kv::kMsgToolCode, kv::controllerMessageWord(code, tool), token));
}

// Runs the event loop until `done` holds or two seconds have passed.
bool processUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked once more after the loop, so a condition that became true at the deadline still
    // counts.
    return done();
}

} // namespace

TEST(ControllerWindows, PostedReportsReachTheListAndTheProgressWindow)
{
    kv::ControllerEngine engine;
    ASSERT_EQ(engine.start(), kv::ControllerEngine::StartResult::Started);
    kv::ControllerWindow window(engine);
    window.show();
    const int32_t shell = GetShellWnd();
    ASSERT_EQ(shell, engine.token());

    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("toolList"));
    kv::ProgressWindow* progress = window.progressWindow();
    auto* bar = progress->findChild<QProgressBar*>(QStringLiteral("currentBar"));
    auto* shortLabel = progress->findChild<QLabel*>(QStringLiteral("shortMessageLabel"));
    // Each lookup must succeed, because later steps dereference these pointers.
    ASSERT_TRUE(list && bar && shortLabel);

    post(shell, kv::codeToolStarted, ttTwinspot, 701);
    post(shell, kv::codeToolStarted, ttTonguepick, 1001);
    ASSERT_TRUE(processUntil([&] { return list->topLevelItemCount() == 2; }));
    EXPECT_EQ(list->topLevelItem(0)->text(1), Tool_Name(ttTwinspot));
    // Windows the hub does not list show their number, never a bare token.
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("window 1001"));

    EXPECT_FALSE(progress->isVisible());
    post(shell, kv::codeProgressShow, ttTwinspot, 701);
    ASSERT_TRUE(processUntil([&] { return progress->isVisible(); }));

    // The record is written before the codes are posted, since the engine reads the values from
    // the record when each code arrives.
    tProgressParams p;
    p.SetAllDefaults();
    p.currentPercent = 40;
    kv::setFixedString(p.shortMessage, 201, QStringLiteral("reading texts"));
    SetProgressParams(p);
    post(shell, kv::codeProgressCurrentPercent, ttTwinspot, 701);
    post(shell, kv::codeProgressShortMessage, ttTwinspot, 701);
    // Waits on the label, the last of the two posts to be handled, before reading the bar.
    ASSERT_TRUE(processUntil([&] { return shortLabel->text() == QStringLiteral("reading texts"); }));
    EXPECT_EQ(bar->value(), 40);

    post(shell, kv::codeProgressHide, ttTwinspot, 701);
    post(shell, kv::codeToolClosing, ttTwinspot, 701);
    // Hide and the closing report are awaited together: the window hides and one row, Tonguepick,
    // remains.
    ASSERT_TRUE(processUntil([&] { return !progress->isVisible() && list->topLevelItemCount() == 1; }));
    EXPECT_EQ(list->topLevelItem(0)->text(1), Tool_Name(ttTonguepick));
}

TEST(ControllerWindows, AloneItSaysWhatItWillShowAndClosingWhileToolsRunAsksFirst)
{
    kv::ControllerEngine engine;
    ASSERT_EQ(engine.start(), kv::ControllerEngine::StartResult::Started);
    kv::ControllerWindow window(engine);
    window.show();
    auto* note = window.findChild<QLabel*>(QStringLiteral("emptyNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Progress window")));
    // Alone, it closes without a question.
    {
        kv::ScriptedDialogs dialogs;
        // With no tools there is no question text, and ScriptedDialogs records no dialog shown.
        EXPECT_TRUE(window.closeQuestion().isEmpty());
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(dialogs.shown().empty());
    }
    // The window can be shown again after a close, so the same engine and window carry on.
    window.show();
    const int32_t shell = GetShellWnd();
    post(shell, kv::codeToolStarted, ttTwinspot, 701);
    post(shell, kv::codeToolStarted, ttRecaster, 1501);
    ASSERT_TRUE(processUntil([&] { return engine.runningTools().size() == 2; }));
    EXPECT_FALSE(note->isVisible());
    kv::ScriptedDialogs dialogs;
    // Answers are used in order: the first close gets No, the second Yes.
    dialogs.answer(kv::DialogAnswer::No).answer(kv::DialogAnswer::Yes);
    EXPECT_FALSE(window.close()); // No: it stays
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.close()); // Yes: it goes
    ASSERT_EQ(dialogs.shown().size(), 2u);
    const QString question = dialogs.shown()[0].request.text;
    // The question gives the count and names the tools in list order.
    EXPECT_TRUE(question.startsWith(QStringLiteral("2 programs are still running (%1, %2).")
                                        .arg(Tool_Name(ttTwinspot), Tool_Name(ttRecaster))))
        << question.toStdString();
    // Counts dialogs that had no scripted answer; every dialog here was scripted.
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

// F1 in either window of the controller opens the controller's help page.
TEST(ControllerWindows, F1OpensTheControllersHelpPage)
{
    kv::ControllerEngine engine;
    ASSERT_EQ(engine.start(), kv::ControllerEngine::StartResult::Started);
    kv::ControllerWindow window(engine);
    window.show();
    window.activateWindow();
    // F1 is handled by the active window, so the test waits for activation before pressing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_NE(kv::helpWindow(), nullptr) << "F1 opened no help";
    EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith(QStringLiteral("/controller.html")))
        << kv::helpWindow()->shownFile().toStdString();
    // Deleted so the second check can only pass if F1 in the progress window opens a new help
    // window.
    delete kv::helpWindow();

    kv::ProgressWindow* progress = window.progressWindow();
    progress->show();
    progress->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isActiveWindow(); }));
    QTest::keyClick(progress, Qt::Key_F1);
    ASSERT_NE(kv::helpWindow(), nullptr) << "F1 opened no help";
    EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith(QStringLiteral("/controller.html")));
    delete kv::helpWindow();
}

TEST(ControllerWindows, AShortTasksProgressWindowNeverFlashesUp)
{
    kv::ControllerEngine engine;
    ASSERT_EQ(engine.start(), kv::ControllerEngine::StartResult::Started);
    kv::ControllerWindow window(engine);
    const int32_t shell = GetShellWnd();
    kv::ProgressWindow* progress = window.progressWindow();
    auto* memory = progress->findChild<QLabel*>(QStringLiteral("memoryLabel"));
    ASSERT_TRUE(memory);
    bool everShown = false;
    QObject::connect(
        &engine, &kv::ControllerEngine::progressChanged, [&] { everShown |= progress->isVisible(); });

    // Shown and hidden again before the window's delay: it never comes up.
    progress->showDelayMs = 60 * 60 * 1000;
    post(shell, kv::codeProgressShow, ttRecaster, 1501);
    post(shell, kv::codeProgressHide, ttRecaster, 1501);
    // The engine has handled both posts once it knows the tool and is no longer shown; one more
    // event pass lets any queued show run before the checks.
    ASSERT_TRUE(
        processUntil([&] { return !engine.progress().shown && engine.progress().tool == ttRecaster; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(progress->isVisible());

    // A task still running after the delay gets its window, with the memory filled in.
    progress->showDelayMs = 0;
    post(shell, kv::codeProgressShow, ttRecaster, 1501);
    ASSERT_TRUE(processUntil([&] { return progress->isVisible(); }));
    EXPECT_FALSE(memory->text().isEmpty());
    post(shell, kv::codeProgressHide, ttRecaster, 1501);
    ASSERT_TRUE(processUntil([&] { return !progress->isVisible(); }));
}

TEST(ControllerWindows, StartedByAProgramItComesUpBeneathIt)
{
    // Run once alone and once with a tool window registered in the hub.
    for (const bool toolRuns : { false, true }) {
        SCOPED_TRACE(toolRuns ? "a tool runs" : "alone");
        const int32_t tool = kv::hubNewWindowToken();
        if (toolRuns) {
            ASSERT_TRUE(SetNewWnd(ttTwinspot, tool));
        }
        {
            kv::ControllerEngine engine;
            ASSERT_EQ(engine.start(), kv::ControllerEngine::StartResult::Started);
            kv::ControllerWindow window(engine);
            window.showAtStart();
            EXPECT_TRUE(window.isVisible());
            // The window comes up beneath only when a tool is registered, yet it may still take
            // the keyboard when raised later.
            EXPECT_EQ(window.shownBeneath(), toolRuns);
            EXPECT_FALSE(window.testAttribute(Qt::WA_ShowWithoutActivating))
                << "later raises take the keyboard";
        }
        // Unregistered so the next pass and later tests see a hub without this window.
        if (toolRuns)
            UnSetWnd(ttTwinspot, tool);
    }
}
