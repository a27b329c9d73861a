#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "own_window_handle.h"
#include "log_file.h"
#include "tool_tables.h"
#include "kv_test_support.h"
#include "kv_format.h"
#include "tool_registration.h"
#include "kv_test_controller.h"

#include <QFile>

namespace {

class KvaneMinimal : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupKvhubSharing(ttTwinspot);
        SetCurrentTool(ttTwinspot);
        global_own_HWnd = 0;
    }
    void TearDown() override
    {
        global_own_HWnd = 0;
        // An empty environment has no start function, so setStartToolEnvironment installs the
        // default one again.
        kv::setStartToolEnvironment({});
    }
};

} // namespace

TEST_F(KvaneMinimal, MessageWordHoldsCodeAndTool)
{
    // Twinspot's tool number, 7, lands in bits 16-23 above the code.
    EXPECT_EQ(kv::messageWord(6104, 7), 6104u | (7u << 16));
    // Tool 16 fits in the low byte of the upper half, so bits 24-31 stay zero.
    EXPECT_EQ(kv::messageWord(4601, 16) >> 24, 0u);
    // A full 16-bit code fills bits 0-15 without reaching into the tool byte.
    EXPECT_EQ(kv::messageWord(0xFFFF, 17), 0xFFFFu | (17u << 16));
}

TEST_F(KvaneMinimal, TellShellPostsNothingUntilThereAreTwoDistinctWindows)
{
    // No controller and no own window.
    EXPECT_FALSE(TellShell(4601));
    kv::test::StandInController controller;
    // A controller but no own window yet.
    EXPECT_FALSE(TellShell(4601));
    // The own window is the controller's.
    global_own_HWnd = controller.token;
    // The controller's window equals the own window, which TellShell refuses just like a missing
    // window.
    EXPECT_FALSE(TellShell(4601));
    EXPECT_TRUE(controller.take().empty());

    // A fresh token differs from the controller's, so all three conditions of TellShell now hold.
    global_own_HWnd = kv::hubNewWindowToken();
    EXPECT_TRUE(TellShell(6104));
    const auto got = controller.take();
    // AnnounceToShell posts first, so the code message is the second of the two.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, 0x0400u + 228);
    EXPECT_EQ(got[0].wParam, 7u);
    EXPECT_EQ(got[0].lParam, global_own_HWnd);
    EXPECT_EQ(got[1].message, 0x0400u + 1);
    EXPECT_EQ(got[1].wParam, 6104u | (7u << 16));
    EXPECT_EQ(got[1].lParam, global_own_HWnd);
}

TEST_F(KvaneMinimal, TellOwnWindowReachesTheOwnWindow)
{
    global_own_HWnd = kv::hubNewWindowToken();
    kv::MessageEndpoint own(global_own_HWnd, nullptr);
    std::vector<kv::test::PostedMessage> got;
    QObject::connect(&own, &kv::MessageEndpoint::messageReceived, [&](uint32_t m, uint32_t w, int32_t l) {
        got.push_back({ m, w, l });
    });
    EXPECT_TRUE(TellOwnWindow(5640));
    // The expectations are checked only after drain, once the posted message is expected to have
    // reached messageReceived.
    own.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 5640u | (7u << 16));
}

TEST_F(KvaneMinimal, RegisteringAndUnregisteringTheMainWindow)
{
    global_own_HWnd = kv::hubNewWindowToken();
    RegisterMainWindow();
    EXPECT_EQ(GetMainToolWnd(ttTwinspot), global_own_HWnd);
    UnregisterMainWindow();
    EXPECT_EQ(GetMainToolWnd(ttTwinspot), 0);
    // UnregisterMainWindow removed Twinspot's entry and zeroed the handle.
    EXPECT_EQ(global_own_HWnd, 0);

    // The controller never removes its own entry, but still forgets its handle.
    SetCurrentTool(ttController);
    const int32_t token = kv::hubNewWindowToken();
    global_own_HWnd = token;
    RegisterMainWindow();
    UnregisterMainWindow();
    // For the controller UnSetWnd is skipped, so its entry still holds the token.
    EXPECT_EQ(GetMainToolWnd(ttController), token);
    EXPECT_EQ(global_own_HWnd, 0);
    // The test removes the controller's entry by hand so that it does not outlive the test.
    UnSetWnd(ttController, token);
}

TEST_F(KvaneMinimal, StartToolKeepsToTheControllerThatRuns)
{
    kv::test::StandInController controller;
    int starts = 0;
    kv::StartToolEnvironment env = kv::defaultStartToolEnvironment();
    // The start function would count any call, so zero starts shows StartTool returned early
    // because a controller window already exists.
    env.start = [&](const QString&) { return ++starts > 0; };
    kv::setStartToolEnvironment(env);
    EXPECT_TRUE(StartTool(ttController));
    EXPECT_EQ(starts, 0);
}

TEST_F(KvaneMinimal, StartToolWaitsForTheControllerUpToItsLimit)
{
    kv::test::ScratchDir bin;
    const QString program = bin.file("kvcontrol7");
    ASSERT_TRUE(kv::test::writeAll(program, "#!/bin/sh\n"));
    qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());

    // Not executable yet: not startable, and nothing is said.
    int starts = 0;
    // A clock that starts between two whole seconds and moves 250 ms per question.
    int64_t fakeMs = 900;
    // -1 never matches a fake time, because those start at 900 and only grow.
    int64_t readyAt = -1;
    std::unique_ptr<kv::test::StandInController> controller;
    kv::StartToolEnvironment env;
    env.start = [&](const QString& p) {
        EXPECT_EQ(p, program);
        ++starts;
        return true;
    };
    // Each question returns the current fake time and then advances it by 250 ms. When the
    // returned time equals readyAt, a controller appears and reports itself initialised, and the
    // next poll finds it.
    env.millisecondsNow = [&] {
        const int64_t now = fakeMs;
        fakeMs += 250;
        if (now == readyAt) {
            controller = std::make_unique<kv::test::StandInController>();
            SetKVShellInitialised(true);
        }
        return now;
    };
    // A zero interval makes the poll timer fire on every pass of the event loop, so the test runs
    // without real waiting.
    env.pollMilliseconds = 0;
    kv::setStartToolEnvironment(env);
    {
        kv::ScriptedDialogs dialogs;
        // The file exists but is not executable, so StartTool gives up before starting anything or
        // showing a dialog.
        EXPECT_FALSE(StartTool(ttController));
        EXPECT_EQ(starts, 0);
        EXPECT_TRUE(dialogs.shown().empty());
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A controller that reports itself initialised after 5 seconds.
    readyAt = 900 + 5000;
    EXPECT_TRUE(StartTool(ttController));
    EXPECT_EQ(starts, 1);
    // The start reads 900 and the polls read 1150, 1400 and so on. The read at 5900 raises the
    // flag, and that read leaves fakeMs at 6150, after which no more reads happen.
    EXPECT_EQ(fakeMs, readyAt + 250);
    controller.reset();

    // One that never does: given up once 31 whole seconds have passed since the
    // start, in real time (not at the 31st tick of a clock read in whole seconds).
    readyAt = -1;
    fakeMs = 900;
    // With limitSeconds 30 the wait ends at the first read where (now-900)/1000 exceeds 30, i.e.
    // at now = 31900. Because the clock starts at 900, a count of whole-second ticks would stop
    // earlier.
    EXPECT_FALSE(StartTool(ttController));
    EXPECT_EQ(fakeMs - 250, 900 + 31000) << "the last question came 31 s after the start";

    // A start that fails says so and goes on.
    env.start = [](const QString&) { return false; };
    kv::setStartToolEnvironment(env);
    kv::ScriptedDialogs dialogs;
    EXPECT_FALSE(StartTool(ttController));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.caption, "Fatal Error");
    EXPECT_EQ(dialogs.shown()[0].request.text, "Can't start \r" + program);
    qunsetenv("KELVANE_BIN_DIR");
}

TEST_F(KvaneMinimal, LoggingOnlyWhenSwitchedOnNamedAndPresent)
{
    kv::test::ScratchDir dir;
    const QString log = dir.file("suite.log");
    struct Row {
        bool hubSwitch;
        bool named;
        bool exists;
    };
    // Each of the first three rows switches off one condition; only the last has all three.
    for (const Row& r : { Row { false, true, true }, Row { true, false, true }, Row { true, true, false },
             Row { true, true, true } }) {
        QFile::remove(log);
        if (r.exists) {
            ASSERT_TRUE(kv::test::writeAll(log, ""));
        }
        SetLogging(r.hubSwitch);
        SetTheLogFilename(r.named ? log : QString());
        RefreshLoggingState();
        NoteBugPlace("Compute", "ReadWordsIntoLists");
        const bool shouldLog = r.hubSwitch && r.named && r.exists;
        EXPECT_EQ(global_keeping_log, shouldLog);
        // RefreshLoggingState only tests whether the file exists, and logging never creates the
        // file.
        EXPECT_EQ(QFile::exists(log), r.exists); // the log is never created
        if (r.exists) {
            EXPECT_EQ(kv::test::readAll(log),
                shouldLog ? QByteArray("Compute: ReadWordsIntoLists\r\n") : QByteArray());
        }
    }
    SetLogging(false);
    RefreshLoggingState();
    // NoteBugPlace records the place whether or not logging is on, so the report text uses the
    // last caption and routine.
    EXPECT_EQ(BugReportText(), Format(_KVBugReport, { "Compute", "ReadWordsIntoLists" }));
}

TEST_F(KvaneMinimal, HelpAddressAndListFlags)
{
    EXPECT_EQ(HelpUrlForContext(4200), KelvaneHelpURL() + "index.html?contextid=4200");

    SetLemmaListSettings(ttTwinspot, 0x12345601);
    SetStopListSettings(ttTwinspot, 0x9A000000u);
    TMatchListSettings match {};
    match.SetAllDefaults();
    match.wanted = 3;
    SetMatchListSettings(ttTwinspot, match);
    // Kind 0 is the low byte of 0x12345601, kind 1 is match.wanted, kind 2 is the top byte of
    // 0x9A000000, and any other kind gives 0.
    EXPECT_EQ(LemmaMatchStopFlag(0, ttTwinspot), 0x01);
    EXPECT_EQ(LemmaMatchStopFlag(1, ttTwinspot), 3);
    EXPECT_EQ(LemmaMatchStopFlag(2, ttTwinspot), 0x9A);
    EXPECT_EQ(LemmaMatchStopFlag(3, ttTwinspot), 0);
}
