/*
 * Exercises ControllerEngine in two ways: some tests feed `handleMessage` directly with no hub or
 * socket, and others call `start()` and reach it through real posts to its window token. They
 * check the hub registrations that `start` makes and `stop` undoes, the running-tools list, the
 * progress model and the memory and time texts. `report` reproduces a tool's two-message post.
 * `storeProgress` edits the shared progress record that progress codes are read from. Injected
 * clocks and memory sources keep the timing and memory figures fixed, so the expected texts can be
 * computed exactly.
 */
#include <gtest/gtest.h>

#include "controller_engine.h"

#include "tool_tables.h"
#include "kv_messages.h"
#include "kv_suite_mutex.h"
#include "kv_test_support.h"
#include "kvhub7.h"

#include <QCoreApplication>

#include <unistd.h>

namespace {

using kv::ControllerEngine;

// A tool's report as it posts it: the announcement, then the code word.
void report(ControllerEngine& e, uint16_t code, uint8_t tool, int32_t token)
{
    // A tool first announces itself with its tool number as the word, then posts the code word
    // built from code and tool, both with the same window token; the engine is fed in that order.
    e.handleMessage(kv::kMsgAnnounce, tool, token);
    e.handleMessage(kv::kMsgToolCode, kv::controllerMessageWord(code, tool), token);
}

// Read-modify-write of the hub's progress record. Only the fields a test names change, and the
// rest stay as stored, which is how a tool fills the record before posting a progress code.
void storeProgress(const std::function<void(tProgressParams&)>& change)
{
    tProgressParams p;
    GetProgressParams(p);
    change(p);
    SetProgressParams(p);
}

// Tokens in list order, so a comparison checks both which rows exist and their order.
QList<int32_t> listedTokens(const ControllerEngine& e)
{
    QList<int32_t> tokens;
    for (const auto& t : e.runningTools())
        tokens.append(t.token);
    return tokens;
}

} // namespace

// Needs the hub and the message socket, so `start` must return Started before anything else is
// checked.
TEST(ControllerEngine, StartRegistersTheShellAndStopLeavesTheHubClean)
{
    ControllerEngine e;
    ASSERT_EQ(e.start(), ControllerEngine::StartResult::Started) << e.errorString().toStdString();
    // The engine's token doubles as the shell window and the progress window in the hub.
    EXPECT_NE(e.token(), 0);
    EXPECT_EQ(GetShellWnd(), e.token());
    EXPECT_EQ(GetProgressWnd(), e.token());
    EXPECT_TRUE(GetKVShellInitialised());
    // The suite's lock is held while the controller runs.
    const QString mutex = QString::fromUtf16(kKelvaneToolsMutexName);
    // A positive value shows the named lock exists; that value is handed back to SuiteMutexRelease
    // so the probe itself leaves nothing held.
    const int seen = SuiteMutexExists(mutex);
    EXPECT_GT(seen, 0);
    SuiteMutexRelease(seen);

    // A tool's post reaches the engine through its window token.
    ASSERT_TRUE(kv::postWindowMessage(
        e.token(), kv::kMsgToolCode, kv::controllerMessageWord(kv::codeToolStarted, ttTwinspot), 4242));
    // The post travels through the socket and arrives only when events are processed, so the loop
    // pumps up to 200 × 10 ms (about 2 s) until a row appears.
    for (int i = 0; i < 200 && e.runningTools().isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(listedTokens(e), QList<int32_t> { 4242 });

    // After `stop`, each registration made by `start` is undone: shell and progress windows back
    // to 0, initialised flag off, lock gone.
    e.stop();
    EXPECT_FALSE(e.isRunning());
    EXPECT_EQ(GetShellWnd(), 0);
    EXPECT_FALSE(GetKVShellInitialised());
    EXPECT_EQ(GetProgressWnd(), 0);
    EXPECT_EQ(SuiteMutexExists(mutex), 0);

    // Stopped, it can start again (a fresh window).
    ASSERT_EQ(e.start(), ControllerEngine::StartResult::Started);
    EXPECT_EQ(GetShellWnd(), e.token());
    e.stop();
    EXPECT_EQ(GetShellWnd(), 0);
}

TEST(ControllerEngine, TheUsersSettingsSurviveAControllerStartButOldProgressDoesNot)
{
    // The test joins the hub as the controller itself, so it can write settings before any engine
    // exists.
    SetupKvhubSharing(ttController);
    SetLogging(true);
    SetDisplayWordsPerMillion(3);
    // 77 stands for a previous session's progress: `start` resets the record to 0 but keeps
    // logging and the words-per-million setting.
    tProgressParams old {};
    old.currentPercent = 77;
    SetProgressParams(old);
    ControllerEngine e;
    ASSERT_EQ(e.start(), ControllerEngine::StartResult::Started);
    EXPECT_TRUE(GetLogging());
    EXPECT_EQ(GetDisplayWordsPerMillion(), 3);
    tProgressParams now {};
    GetProgressParams(now);
    EXPECT_EQ(now.currentPercent, 0);
}

// No `start`: `handleMessage` is called directly, so rows come only from these reports and none
// are adopted from the hub.
TEST(ControllerEngine, StartedAndClosingReportsKeepTheListOfRunningTools)
{
    ControllerEngine e;
    report(e, kv::codeToolStarted, ttTwinspot, 701);
    report(e, kv::codeToolStarted, ttTonguepick, 1001);
    // The same tool and token again must not add a second row; the list stays at two.
    report(e, kv::codeToolStarted, ttTwinspot, 701); // its window reports twice
    ASSERT_EQ(e.runningTools().size(), 2);
    EXPECT_EQ(e.runningTools()[0].tool, ttTwinspot);
    EXPECT_EQ(e.runningTools()[0].name, Tool_Name(ttTwinspot));
    EXPECT_EQ(e.runningTools()[1].tool, ttTonguepick);
    EXPECT_EQ(e.runningTools()[1].token, 1001);

    // Rows match on token, so a closing report from token 702 leaves the row of 701 in place.
    report(e, kv::codeToolClosing, ttTwinspot, 702); // another window of the tool
    EXPECT_EQ(listedTokens(e), (QList<int32_t> { 701, 1001 }));
    report(e, kv::codeToolClosing, ttTwinspot, 701);
    EXPECT_EQ(listedTokens(e), QList<int32_t> { 1001 });

    // Damaged words are not reports: a set top byte, a tool beyond 17, no window.
    e.handleMessage(kv::kMsgToolCode, kv::controllerMessageWord(kv::codeToolStarted, 8) | 0x01000000u, 801);
    e.handleMessage(kv::kMsgToolCode, kv::controllerMessageWord(kv::codeToolStarted, 18), 1801);
    e.handleMessage(kv::kMsgToolCode, kv::controllerMessageWord(kv::codeToolStarted, 8), 0);
    EXPECT_EQ(listedTokens(e), QList<int32_t> { 1001 });

    // A code that is neither started nor closing leaves the list alone and only sets the status
    // line, which names the change and the tool.
    report(e, kv::codeFavouriteLanguagesChanged, ttTonguepick, 1001);
    EXPECT_TRUE(e.statusLine().contains(QStringLiteral("Favourite languages changed")));
    EXPECT_TRUE(e.statusLine().contains(Tool_Name(ttTonguepick)));
}

TEST(ControllerEngine, ListedToolsNameTheirProgramAndASecondControllerAsksForTheWindow)
{
    ControllerEngine e;
    ASSERT_EQ(e.start(), ControllerEngine::StartResult::Started);
    // A token registered with the hub through SetNewWnd gets a process text ending in this test's
    // pid; token 777 was never registered and gets an empty one.
    const int32_t window = kv::hubNewWindowToken();
    ASSERT_TRUE(SetNewWnd(ttBoxwright, window));
    report(e, kv::codeToolStarted, ttBoxwright, window);
    report(e, kv::codeToolStarted, ttTwinspot, 777); // a window the hub does not list
    ASSERT_EQ(e.runningTools().size(), 2);
    EXPECT_TRUE(e.runningTools()[0].process.endsWith(QStringLiteral("(process %1)").arg(::getpid())))
        << e.runningTools()[0].process.toStdString();
    EXPECT_TRUE(e.runningTools()[1].process.isEmpty());

    int raised = 0;
    QObject::connect(&e, &ControllerEngine::raiseWindowRequested, [&raised] { ++raised; });
    // A started report from the controller tool with token 0 is how a second controller asks the
    // running one for its window. It raises once and adds no row.
    report(e, kv::codeToolStarted, ttController, 0);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(e.runningTools().size(), 2); // the other controller is no tool
    // Unregistered by hand, since the hub is shared and a leftover window would be adopted by
    // later tests.
    UnSetWnd(ttBoxwright, window);
    e.stop();
}

TEST(ControllerEngine, AControllerStartedAfterTwoToolsListsBoth)
{
    // Two tools registered their windows while no controller ran; a third
    // registered and closed again.
    const int32_t twinspot = kv::hubNewWindowToken();
    const int32_t recaster = kv::hubNewWindowToken();
    const int32_t closed = kv::hubNewWindowToken();
    ASSERT_TRUE(SetNewWnd(ttTwinspot, twinspot));
    ASSERT_TRUE(SetNewWnd(ttBoxwright, closed));
    ASSERT_TRUE(SetNewWnd(ttRecaster, recaster));
    ASSERT_TRUE(UnSetWnd(ttBoxwright, closed));
    ControllerEngine e;
    int changes = 0;
    // Connected before `start`, so the change signal from adopting at start is counted.
    QObject::connect(&e, &ControllerEngine::toolsChanged, [&changes] { ++changes; });
    ASSERT_EQ(e.start(), ControllerEngine::StartResult::Started);
    // Only windows still registered are adopted: the Boxwright window was unset before start and
    // is absent.
    EXPECT_EQ(listedTokens(e), (QList<int32_t> { twinspot, recaster }));
    EXPECT_EQ(e.runningTools()[0].tool, ttTwinspot);
    EXPECT_EQ(e.runningTools()[1].name, Tool_Name(ttRecaster));
    EXPECT_TRUE(e.runningTools()[1].process.endsWith(QStringLiteral("(process %1)").arg(::getpid())));
    EXPECT_EQ(e.statusLine(), QStringLiteral("2 tools were already running"));
    // Adopting two tools sends one change signal, not one per tool.
    EXPECT_EQ(changes, 1);
    // Their later "started" reports add nothing; adopting again neither.
    report(e, kv::codeToolStarted, ttTwinspot, twinspot);
    // `adoptRunningTools` returns how many rows it added; both windows are already listed, so 0.
    EXPECT_EQ(e.adoptRunningTools(), 0);
    EXPECT_EQ(e.runningTools().size(), 2);
    UnSetWnd(ttRecaster, recaster);
    UnSetWnd(ttTwinspot, twinspot);
    e.stop();
}

TEST(ControllerEngine, ToolsTheHubNoLongerListsAreDroppedAfterTheGraceTime)
{
    qint64 clock = 0;
    ControllerEngine e;
    // The injected clock replaces real time, so the grace period can be crossed by assignment
    // instead of waiting.
    e.setClock([&] { return clock; });
    e.setSweepGraceMs(5000);

    const int32_t live = kv::hubNewWindowToken();
    ASSERT_TRUE(SetNewWnd(ttTwinspot, live));
    report(e, kv::codeToolStarted, ttTwinspot, live);
    report(e, kv::codeToolStarted, ttGlyphscan, 901); // never registered with the hub
    // At clock 0 even token 901, which the hub never listed, is within the 5000 ms grace and kept.
    EXPECT_EQ(e.sweepGoneTools(), 0) << "within the grace time nothing is dropped";

    // 6000 > 5000: token 901 is dropped, while the live one stays because the hub still lists it.
    clock = 6000;
    EXPECT_EQ(e.sweepGoneTools(), 1);
    EXPECT_EQ(listedTokens(e), QList<int32_t> { live });

    UnSetWnd(ttTwinspot, live);
    // Once unregistered, the live window is also dropped at once, as the clock is already past the
    // grace time.
    EXPECT_EQ(e.sweepGoneTools(), 1);
    EXPECT_TRUE(e.runningTools().isEmpty());
}

TEST(ControllerEngine, ProgressCodesUpdateTheModelFromTheHubRecord)
{
    qint64 clock = 0;
    ControllerEngine e;
    e.setClock([&] { return clock; });
    // 8388608 kB is 8 GB total and 2097152 kB is 2 GB available, which gives 6 of 8 GB, 75%, in
    // use.
    e.setMemoryInfoSource([] { return QByteArray("MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\n"); });
    int raises = 0;
    QObject::connect(&e, &ControllerEngine::raiseProgressRequested, [&] { ++raises; });

    // A task starts: show, then clear all with the tool's window centre.
    storeProgress([](tProgressParams& p) { p.SetAllDefaults(); });
    report(e, kv::codeProgressShow, ttTwinspot, 701);
    storeProgress([](tProgressParams& p) {
        p.centreX = 300;
        p.centreY = 200;
    });
    report(e, kv::codeProgressClearAll, ttTwinspot, 701);
    EXPECT_TRUE(e.progress().shown);
    EXPECT_EQ(e.progress().centre, QPoint(300, 200));
    // Both Show and ClearAll on a shown window ask to raise it, so two requests.
    EXPECT_EQ(raises, 2);

    storeProgress([](tProgressParams& p) { p.currentPercent = 40; });
    report(e, kv::codeProgressCurrentPercent, ttTwinspot, 701);
    EXPECT_EQ(e.progress().currentPercent, 40);
    EXPECT_EQ(e.progress().overallPercent, 0) << "the code names the one field that changed";

    // Both texts are 200 characters, one made of a non-ASCII letter, so the fixed fields written
    // with a length of 201 are read back at full length and beyond ASCII.
    const QString shortText(200, QChar(u'\u00e9'));
    const QString longText = QStringLiteral("reading ") + QString(192, QLatin1Char('x'));
    storeProgress([&](tProgressParams& p) {
        p.overallPercent = 25;
        p.runningCount = 123456;
        kv::setFixedString(p.shortMessage, 201, shortText);
        kv::setFixedString(p.longMessage, 201, longText);
    });
    for (uint16_t code : { kv::codeProgressOverallPercent, kv::codeProgressShortMessage,
             kv::codeProgressLongMessage, kv::codeProgressRunningCount })
        report(e, code, ttTwinspot, 701);
    EXPECT_EQ(e.progress().overallPercent, 25);
    EXPECT_EQ(e.progress().shortMessage, shortText);
    EXPECT_EQ(e.progress().longMessage, longText);
    EXPECT_EQ(e.progress().runningCount, 123456);

    // A quarter done after 10 s leaves 30 s to go.
    clock = 10000;
    // The estimate uses the overall 25%, not the current 40%: elapsed 10000 ms since Show at clock
    // 0, so 10000 × 75 / 25 = 30000 ms, shown as 0:00:30.
    report(e, kv::codeProgressTimeToGo, ttTwinspot, 701);
    EXPECT_EQ(e.progress().timeToGo, QStringLiteral("0:00:30"));
    report(e, kv::codeProgressMemory, ttTwinspot, 701);
    EXPECT_EQ(e.progress().memory, QStringLiteral("2.0 GB free of 8.0 GB (75% in use)"));

    // Percentages outside 0..100 in the record are held to the bar's range.
    storeProgress([](tProgressParams& p) { p.currentPercent = 250; });
    // 250 in the record is clamped to 100 on the way into the model.
    report(e, kv::codeProgressCurrentPercent, ttTwinspot, 701);
    EXPECT_EQ(e.progress().currentPercent, 100);

    report(e, kv::codeProgressClearBars, ttTwinspot, 701);
    EXPECT_EQ(e.progress().currentPercent, 0);
    EXPECT_EQ(e.progress().overallPercent, 0);
    EXPECT_EQ(e.progress().shortMessage, shortText) << "clearing the bars keeps the messages";

    // After Hide, a ClearAll resets the texts but keeps the window hidden and sends no raise
    // request, so the count stays 2.
    report(e, kv::codeProgressHide, ttTwinspot, 701);
    EXPECT_FALSE(e.progress().shown);
    storeProgress([](tProgressParams& p) { p.SetAllDefaults(); });
    report(e, kv::codeProgressClearAll, ttTwinspot, 701);
    EXPECT_FALSE(e.progress().shown) << "clearing does not show a hidden window";
    EXPECT_TRUE(e.progress().shortMessage.isEmpty());
    EXPECT_TRUE(e.progress().timeToGo.isEmpty());
    EXPECT_EQ(raises, 2) << "nothing asks to raise a hidden window";
}

TEST(ControllerEngine, MemoryAndTimeTextsRefuseWhatTheyCannotRead)
{
    // MemAvailable is used and MemFree ignored: 524288 of 1048576 kB free is 0.5 of 1.0 GB, 50% in
    // use.
    EXPECT_EQ(kv::memoryStatusText("MemTotal:  1048576 kB\nMemFree: 1 kB\nMemAvailable:   524288 kB\n"),
        QStringLiteral("0.5 GB free of 1.0 GB (50% in use)"));
    // Each of these is refused with an empty text: no input, a missing field, a non-number, a zero
    // total, more available than total, a negative total.
    for (const char* bad : { "", "MemTotal: 100 kB\n", "MemAvailable: 10 kB\n",
             "MemTotal: lots kB\nMemAvailable: 10 kB\n", "MemTotal: 0 kB\nMemAvailable: 0 kB\n",
             "MemTotal: 10 kB\nMemAvailable: 20 kB\n", "MemTotal: -5 kB\nMemAvailable: 1 kB\n" })
        EXPECT_TRUE(kv::memoryStatusText(bad).isEmpty()) << bad;

    // timeToGoText(elapsed ms, percent): 3600000 × 50 / 50 leaves one hour; at 100% nothing is
    // left; 1000 × 99 / 1 = 99000 ms = 1:39.
    EXPECT_EQ(kv::timeToGoText(3600 * 1000, 50), QStringLiteral("1:00:00"));
    EXPECT_EQ(kv::timeToGoText(5000, 100), QStringLiteral("0:00:00"));
    EXPECT_EQ(kv::timeToGoText(1000, 1), QStringLiteral("0:01:39"));
    // 0% gives no estimate (it would divide by zero) and 101% lies outside the range; both give
    // empty.
    EXPECT_TRUE(kv::timeToGoText(5000, 0).isEmpty());
    EXPECT_TRUE(kv::timeToGoText(5000, 101).isEmpty());
}

TEST(ControllerEngine, EveryProgressWindowOpensWithTheRecordAndTheMemory)
{
    qint64 clock = 0;
    ControllerEngine e;
    e.setClock([&] { return clock; });
    QByteArray meminfo("MemTotal: 8388608 kB\nMemAvailable: 2097152 kB\n");
    e.setMemoryInfoSource([&] { return meminfo; });

    // The tool filled the record before asking for the window: it opens with it.
    storeProgress([](tProgressParams& p) {
        p.SetAllDefaults();
        p.currentPercent = 12;
        kv::setFixedString(p.shortMessage, 201, QStringLiteral("Recaster7"));
        kv::setFixedString(p.longMessage, 201, QStringLiteral("converting big.txt"));
    });
    // Show copies the whole record into the model, so the fields the tool wrote beforehand appear
    // without their own codes.
    report(e, kv::codeProgressShow, ttRecaster, 701);
    EXPECT_EQ(e.progress().shortMessage, QStringLiteral("Recaster7"));
    EXPECT_EQ(e.progress().longMessage, QStringLiteral("converting big.txt"));
    EXPECT_EQ(e.progress().currentPercent, 12);
    // Show also reads the memory source without waiting for a memory code.
    EXPECT_EQ(e.progress().memory, QStringLiteral("2.0 GB free of 8.0 GB (75% in use)"))
        << "no memory report was sent";

    // Later reports bring it up to date, at most once a second.
    meminfo = "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n";
    storeProgress([](tProgressParams& p) { p.currentPercent = 20; });
    // At 500 ms the last memory reading is under a second old, so the old text stays although the
    // source changed.
    clock = 500;
    report(e, kv::codeProgressCurrentPercent, ttRecaster, 701);
    EXPECT_EQ(e.progress().memory, QStringLiteral("2.0 GB free of 8.0 GB (75% in use)"));
    clock = 1500;
    // At 1500 ms a second has passed: 4194304 of 8388608 kB free gives 4.0 of 8.0 GB, 50% in use.
    report(e, kv::codeProgressCurrentPercent, ttRecaster, 701);
    EXPECT_EQ(e.progress().memory, QStringLiteral("4.0 GB free of 8.0 GB (50% in use)"));
}
