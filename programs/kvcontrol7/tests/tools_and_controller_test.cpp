// Programs of the suite and the controller together: separate processes that join
// the hub, find the one controller and report to it through the shell's routines.
#include <gtest/gtest.h>

#include "own_window_handle.h"
#include "tool_tables.h"
#include "controller_engine.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kv_messages.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A tool program in a child process: joins the hub, finds the running controller,
// says it started and, for Twinspot7, reports some progress.
pid_t startToolProcess(int tool)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    SetCurrentTool(uint8_t(tool));
    SetupKvhubSharing(tool);
    global_own_HWnd = kv::hubNewWindowToken();
    RegisterMainWindow();
    bool ok = StartTool(ttController) && TellShell(4601);
    if (tool == ttTwinspot) {
        TProgressClass progress;
        progress.ShowWhere(so_shell);
        progress.ProgressShortMessage(QStringLiteral("comparing words"));
        ok = ok && progress.ThisPercent(40) && progress.OverallPercent(75);
    }
    ok = kv::flushPostedMessages(5000) && ok;
    ::_exit(ok ? 0 : 1);
}

} // namespace

TEST(ToolsAndController, TwoProgramsFindOneControllerWhichListsBothAndShowsProgress)
{
    kv::ControllerEngine controller;
    ASSERT_EQ(controller.start(), kv::ControllerEngine::StartResult::Started);

    for (int tool : { ttTwinspot, ttTonguepick }) {
        const pid_t child = startToolProcess(tool);
        ASSERT_GT(child, 0);
        // The controller keeps reading while the tool reports.
        int status = 0;
        QElapsedTimer running;
        running.start();
        while (::waitpid(child, &status, WNOHANG) == 0 && running.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tool " << tool;
    }

    QElapsedTimer waited;
    waited.start();
    while (controller.runningTools().size() < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_EQ(controller.runningTools().size(), 2);
    EXPECT_EQ(controller.runningTools()[0].tool, ttTwinspot);
    EXPECT_EQ(controller.runningTools()[1].tool, ttTonguepick);
    EXPECT_TRUE(controller.progress().shown);
    EXPECT_EQ(controller.progress().currentPercent, 40);
    EXPECT_EQ(controller.progress().overallPercent, 75);
    EXPECT_EQ(controller.progress().shortMessage, "comparing words");
    controller.stop();
    EXPECT_EQ(GetShellWnd(), 0);
}
