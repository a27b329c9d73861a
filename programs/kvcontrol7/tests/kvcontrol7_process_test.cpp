/*
 * Starts the built kvcontrol7 binary as child processes with Qt's offscreen platform and watches
 * them through the shared hub. A second instance must exit with code 0, print "already runs" and
 * leave the first as the shell. SIGTERM must end the first through its ordinary shutdown, which
 * clears its hub registrations and its socket file. A tool window registered by this test process
 * means a manual close would ask first, so a clean exit shows the signal skips the question.
 */
#include <gtest/gtest.h>

#include "tool_tables.h"
#include "kv_messages.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <memory>

namespace {

// Process start-up and shutdown are slow, so every wait allows 15 s.
constexpr int kWaitMs = 15000;

std::unique_ptr<QProcess> startController()
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed: the offscreen platform lets the window code run in CI.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(KVCONTROL7_BIN), {});
    return p;
}

bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(Kvcontrol7Process, ASecondControllerLeavesAndTheFirstQuitsCleanOnSigterm)
{
    // A tool runs (this process's window): closing by hand would ask, a signal must not.
    const int32_t tool = kv::hubNewWindowToken();
    ASSERT_TRUE(SetNewWnd(ttTwinspot, tool));
    auto first = startController();
    ASSERT_TRUE(first->waitForStarted(kWaitMs));
    // A started process is not yet a running engine, so the test waits for the hub's initialised
    // flag.
    const bool initialised = waitUntil([] { return GetKVShellInitialised(); });
    if (!initialised) {
        // Killed before failing, so no controller is left holding the hub for later tests.
        first->kill();
        first->waitForFinished(kWaitMs);
        FAIL() << "the controller never reported itself initialised: "
               << first->readAllStandardError().toStdString();
    }
    const int32_t shell = GetShellWnd();
    ASSERT_NE(shell, 0);
    EXPECT_EQ(GetProgressWnd(), shell);
    EXPECT_TRUE(QFile::exists(kv::socketPathForWindow(shell)));

    auto second = startController();
    ASSERT_TRUE(second->waitForFinished(kWaitMs)) << "the second controller did not leave";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardOutput().contains("already runs"));
    EXPECT_EQ(GetShellWnd(), shell) << "the first controller stays the shell";
    EXPECT_TRUE(GetKVShellInitialised());

    // `terminate` sends SIGTERM on Unix, which goes through the signal handler rather than a kill.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(kWaitMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << "SIGTERM must end it through its clean path";
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(GetShellWnd(), 0);
    EXPECT_FALSE(GetKVShellInitialised());
    EXPECT_EQ(GetProgressWnd(), 0);
    EXPECT_FALSE(QFile::exists(kv::socketPathForWindow(shell))) << "its message socket is gone";
    // The tool window is unregistered so the shared hub is left as it was found.
    UnSetWnd(ttTwinspot, tool);
}
