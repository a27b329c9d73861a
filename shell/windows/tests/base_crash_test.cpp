/*
 * Tests the crash hooks. Fatal failures run in a forked child, so the test process lives on while
 * the child's report file and log are read back. A survived error must be shown through scripted
 * dialogs and saved without quitting, and a save into a missing folder must log its failure. A
 * report name that is a link must not be written through. The notify and error callbacks must log
 * their stage lines exactly.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "log_file.h"
#include "tool_tables.h"
#include "kv_test_controller.h"
#include "test_log.h"
#include "crash_reports.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <exception>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using kv::test::firstMissingInOrder;
using kv::test::logLines;

namespace {

QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Runs `crash` in a forked child with the crash hooks installed, reports going
// to `folder` and logging into `log`; returns the child's wait status. The
// child never returns into the test.
int crashInChild(const QString& folder, const QString& log, void (*crash)())
{
    // The hooks end the program, so they run only in the forked child. There the tool, hooks,
    // report folder and log are all set up before the crash, and refreshCrashState comes after
    // logging is switched on.
    const pid_t child = ::fork();
    if (child == 0) {
        SetCurrentTool(ttRecaster);
        kv::initExceptionHandling();
        SetCrashReportFolder(folder);
        SetLogFilename(log);
        global_keeping_log = true;
        kv::refreshCrashState();
        crash();
        ::_exit(0); // not reached when the hooks end the program
    }
    // waitpid blocks until the child has ended; the caller decodes the status with WIFSIGNALED and
    // WTERMSIG.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

void throwAndTerminate()
{
    // Throwing and catching first leaves a current exception when terminate runs, so the report
    // can give its type and message.
    try {
        throw std::runtime_error("boom in the child");
    } catch (...) {
        std::terminate();
    }
}

void raiseSegv()
{
    ::raise(SIGSEGV);
}

} // namespace

TEST(CrashHooks, FatalErrorsWriteTheReportLogEveryStageAndEndTheProgram)
{
    // Each case gives a way to crash, the signal the child must die of (SIGABRT for terminate) and
    // the error line the report must hold.
    const struct {
        const char* what;
        void (*crash)();
        int signal;
        const char* errorLine;
    } cases[] = {
        { "terminate", throwAndTerminate, SIGABRT,
            "Error: unhandled exception std::runtime_error: boom in the child" },
        { "signal", raiseSegv, SIGSEGV, "Error: signal 11 (SIGSEGV)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        const QString log = dir.file(QStringLiteral("kelvane.log"));
        // The log starts empty, so every line read afterwards came from the child.
        ASSERT_TRUE(kv::test::writeAll(log, QByteArray()));
        const int status = crashInChild(dir.path(), log, c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        // The report is named after the running program with ".elf" and lies in the folder the
        // child was given.
        const QString report = dir.file(programName() + QStringLiteral(".elf"));
        const QString text = QString::fromUtf8(kv::test::readAll(report));
        // "Recaster7" is the name of ttRecaster, the tool the child set before crashing.
        EXPECT_TRUE(text.contains(QStringLiteral("Tool: Recaster7\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.errorLine))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Call stack:\n")));

        const QStringList wanted = {
            QStringLiteral("Kelvane Error noticed"),
            QStringLiteral("Outputpath = ") + dir.path(),
            QStringLiteral("Module 1: ") + programName(),
            QStringLiteral("Showing error"),
            QStringLiteral("finished showing"),
            QStringLiteral("Saving error in ") + report,
            QStringLiteral("Saved"),
            QStringLiteral("Quitting"),
        };
        const QStringList lines = logLines(log);
        EXPECT_EQ(firstMissingInOrder(lines, wanted), QString()) << lines.join(u'|').toStdString();
        // Equal counts mean nothing else was logged, so exactly one report was made even though
        // the crash passes through more than one hook.
        EXPECT_EQ(lines.size(), wanted.size()) << "one report only";
    }
}

TEST(CrashHooks, ASurvivedErrorIsShownAndSavedAndAFailedSaveIsLogged)
{
    SetCurrentTool(ttBytescope);
    kv::test::ScratchDir dir;
    const QString log = kv::test::startLog(dir);
    // ScriptedDialogs answers the error dialog at once and keeps what was shown, so the test can
    // check that exactly one dialog came.
    kv::ScriptedDialogs dialogs;

    SetCrashReportFolder(dir.path());
    EXPECT_TRUE(kv::reportSurvivedError(QStringLiteral("std::logic_error: bad step")));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("bad step")));
    const QString report = dir.file(programName() + QStringLiteral(".elf"));
    EXPECT_EQ(kv::crashReportFileName(), report);
    EXPECT_TRUE(QString::fromUtf8(kv::test::readAll(report))
                    .contains(QStringLiteral("Error: std::logic_error: bad step\n")));
    QStringList lines = logLines(log);
    EXPECT_EQ(firstMissingInOrder(lines,
                  { QStringLiteral("Kelvane Error noticed"), QStringLiteral("Outputpath = ") + dir.path(),
                      QStringLiteral("Showing error"), QStringLiteral("finished showing"),
                      QStringLiteral("Saving error in ") + report, QStringLiteral("Saved") }),
        QString());
    // A survived error logs every stage up to "Saved" but never "Quitting".
    EXPECT_FALSE(lines.contains(QStringLiteral("Quitting"))) << "the program goes on";

    // A folder that cannot take the report.
    SetCrashReportFolder(dir.file(QStringLiteral("no/such/folder")));
    // A failed save returns false and leaves "***" followed by "Failed to save" as the last two
    // log lines.
    EXPECT_FALSE(kv::reportSurvivedError(QStringLiteral("second")));
    lines = logLines(log);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
        (QStringList { QStringLiteral("***"), QStringLiteral("Failed to save") }));
}

TEST(CrashHooks, AReportNameThatIsALinkIsNotWrittenThrough)
{
    SetCurrentTool(ttBytescope);
    kv::test::ScratchDir dir;
    const QString log = kv::test::startLog(dir);
    kv::ScriptedDialogs dialogs;
    const QString target = dir.file(QStringLiteral("elsewhere.txt"));
    ASSERT_TRUE(kv::test::writeAll(target, "kept\n"));
    // The report's name is made a link to another file. Refusing it must return false, keep the
    // target's content and log the failed save.
    ASSERT_TRUE(QFile::link(target, dir.file(programName() + QStringLiteral(".elf"))));
    SetCrashReportFolder(dir.path());
    EXPECT_FALSE(kv::reportSurvivedError(QStringLiteral("through a link")));
    EXPECT_EQ(kv::test::readAll(target), QByteArray("kept\n"));
    EXPECT_TRUE(logLines(log).contains(QStringLiteral("Failed to save")));
}

TEST(CrashHooks, StageLinesOfTheHooksWordForWord)
{
    kv::test::ScratchDir dir;
    const QString log = kv::test::startLog(dir);
    const TCrashRecord record { QStringLiteral("x"), false };
    // Four notify stages give three log lines, and each leaves perform true. The eight error
    // stages give seven failure lines, each paired with "***".
    for (int stage : { 4, 5, 8, 6 }) {
        bool perform = false;
        CrashActionNotify(record, stage, perform);
        EXPECT_TRUE(perform);
    }
    for (int stage : { 0, 1, 2, 3, 4, 5, 8, 7 })
        CrashActionError(record, stage, 5);
    EXPECT_EQ(logLines(log),
        (QStringList { "Sending email", "Sent email", "Quitting", "***", "Failed to show", "***",
            "Failed to complete showing", "***", "Failed to save", "***", "Failed to complete save", "***",
            "Failed to send", "***", "Failed to complete send", "***", "Failed to quit", "***" }));
}
