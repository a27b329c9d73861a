/*
 * Implements how a tool deals with the controller. It starts the controller and waits for it to
 * report itself initialised, posts the announce and code messages and registers the main window
 * with the hub. It also handles the logging switch, the help address, the bug notes and single
 * bytes of the list settings. StartTool takes its start function and clock from one file-level
 * environment that tests replace. BugRec keeps the step last passed to NoteBugPlace for
 * BugReportText.
 */
#include "tool_registration.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "own_window_handle.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kv_messages.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

TBugRec BugRec;

namespace {

kv::StartToolEnvironment& startEnvironment()
{
    // Built from the defaults on first use and replaced only through setStartToolEnvironment.
    static kv::StartToolEnvironment env = kv::defaultStartToolEnvironment();
    return env;
}

} // namespace

namespace kv {

uint32_t messageWord(uint16_t code, int tool)
{
    // The tool is cut to 8 bits, so tool 16 with code 4601 gives 4601 | 0x100000.
    return uint32_t(code) | (uint32_t(uint8_t(tool)) << 16);
}

StartToolEnvironment defaultStartToolEnvironment()
{
    StartToolEnvironment env;
    env.start = [](const QString& program) { return QProcess::startDetached(program, {}); };
    env.millisecondsNow = [] {
        // One static clock, started on the first question, serves every copy of this function, so
        // times count from that first question.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return int64_t(clock.elapsed());
    };
    return env;
}

void setStartToolEnvironment(const StartToolEnvironment& env)
{
    // With an empty start function every other member is taken from the defaults as well.
    startEnvironment() = env.start ? env : defaultStartToolEnvironment();
}

} // namespace kv

void SetApplicationTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(title);
}

void SetApplicationFont()
{
    // The desktop's own interface font and size serve where the original used a
    // fixed face: nothing to change here on this platform.
}

bool StartTool(int tool)
{
    if (tool == ttController && GetShellWnd() != 0)
        return true;
    // A program file is startable when it exists as a file and may be executed.
    const QString program = GetFullToolFilename(tool);
    const QFileInfo info(program);
    // An unusable program file returns false without a dialog.
    if (program.isEmpty() || !info.isFile() || !info.isExecutable())
        return false;

    // A copy, so the whole wait uses the environment that was in force at its start.
    const kv::StartToolEnvironment env = startEnvironment();
    // The start time is read before the program is started, so the wait counts from just before
    // the start.
    const int64_t started = env.millisecondsNow();
    if (!env.start(program)) {
        kv::showMessage(QStringLiteral("Fatal Error"), QStringLiteral("Can't start \r") + program,
            kv::DialogKind::Warning);
        return false;
    }

    // Wait for the controller from a timer: the event loop keeps running, user
    // input is held back, and nothing spins.
    if (GetKVShellInitialised())
        return true;
    bool initialised = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(env.pollMilliseconds);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (GetKVShellInitialised()) {
            initialised = true;
            loop.quit();
        } else if ((env.millisecondsNow() - started) / 1000 > env.limitSeconds) {
            loop.quit();
        }
    });
    poll.start();
    // Other events keep running while user input is held back until the loop quits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return initialised;
}

void AnnounceToShell()
{
    kv::postWindowMessage(GetShellWnd(), kv::kAnnounceMessage, current_tool_var, global_own_HWnd);
}

bool TellShell(uint16_t code)
{
    const int32_t shell = GetShellWnd();
    // Nothing is posted without an own window or a controller, or when both windows are the same.
    if (global_own_HWnd == 0 || shell == 0 || shell == global_own_HWnd)
        return false;
    AnnounceToShell();
    kv::postWindowMessage(shell, kv::kCodeMessage, kv::messageWord(code, current_tool_var), global_own_HWnd);
    return true;
}

bool TellOwnWindow(uint16_t code)
{
    kv::postWindowMessage(
        global_own_HWnd, kv::kCodeMessage, kv::messageWord(code, current_tool_var), global_own_HWnd);
    return true;
}

void RegisterMainWindow()
{
    SetNewWnd(current_tool_var, global_own_HWnd);
    SetActiveMainToolWindow(current_tool_var, global_own_HWnd);
}

void UnregisterMainWindow()
{
    if (global_keeping_log)
        AddToLogFile(Format(
            "unset %s main window and quit kvane_minimal", { GetShortToolFilename(current_tool_var) }));
    // The controller keeps its hub entry, but every tool forgets its handle.
    if (global_own_HWnd != 0 && current_tool_var != ttController)
        UnSetWnd(current_tool_var, global_own_HWnd);
    global_own_HWnd = 0;
}

void RefreshLoggingState()
{
    const QString name = GetTheLogFilename();
    SetLogFilename(name);
    // An existing file is required, so logging never creates one.
    global_keeping_log = GetLogging() && !name.isEmpty() && QFileInfo::exists(name);
}

QString HelpUrlForContext(int context)
{
    return KelvaneHelpURL() + QStringLiteral("index.html") + Format("?contextid=%d", { context });
}

void NoteBugPlace(const QString& caption, const QString& routine)
{
    // The place is logged before it is stored, and it is stored even when logging is off.
    if (global_keeping_log)
        AddToLogFile(Format("%s: %s", { caption, routine }));
    BugRec.caption = caption;
    BugRec.routine = routine;
}

QString BugReportText()
{
    return Format(_KVBugReport, { BugRec.caption, BugRec.routine });
}

uint8_t LemmaMatchStopFlag(int kind, int tool)
{
    switch (kind) {
    case 0:
        return uint8_t(GetLemmaListSettings(tool) & 0xFF);
    case 1: {
        TMatchListSettings match {};
        GetMatchListSettings(tool, match);
        return match.wanted; // byte 104
    }
    case 2:
        return uint8_t(GetStopListSettings(tool) >> 24);
    default:
        return 0;
    }
}
