#pragma once
// Unit: exception_handling_unit (the crash-report hooks and folder)
// Crash reports. When the program meets an error it cannot handle (an exception
// that reaches std::terminate, a fatal signal) or an exception that escaped an
// event handler, the crash hooks write a plain-text report "<program>.elf" into
// the crash-report folder and log each step of the report to the suite's log.
// Reports are only written to disk: nothing is ever sent anywhere.
//
// The fatal paths run in a signal handler or after std::terminate, so they use
// only async-signal-safe calls: every path and name they need is kept ready in
// fixed buffers, refreshed from normal code whenever it changes.
#include <QApplication>
#include <QString>

// The folder where crash reports go: empty at start, the user's read/write
// folder once the main window has set up the user folders.
QString CrashReportFolder();
void SetCrashReportFolder(const QString& folder);

// What the hooks are told about one error.
struct TCrashRecord {
    QString message; // what went wrong
    bool fatal = false; // the program ends after the report
};

// The reporter noticed an error: its output path becomes CrashReportFolder;
// logs "Kelvane Error noticed" and "Outputpath = " + CrashReportFolder; handled
// becomes true.
void CrashExceptionNotify(const TCrashRecord& record, bool& handled);
// A stage of the report begins (perform is set to true first): logs the stage's
// line(s) (see kv::CrashStage).
void CrashActionNotify(const TCrashRecord& record, int stage, bool& perform);
// A stage failed: logs "***" and the stage's failure line.
void CrashActionError(const TCrashRecord& record, int stage, int errorCode);

namespace kv {

// The stages of a report. Stages 4 and 5 (sending the report by e-mail) belong
// to the hooks' vocabulary but are never reached: reports are never sent.
enum CrashStage : int {
    csShowing = 0,
    csShown = 1,
    csSaving = 2,
    csSaved = 3,
    csSendingEmail = 4,
    csSentEmail = 5,
    csQuitting = 8,
};

// Unit start-up: the reporter's output path becomes the folder of the program's
// own file, and the hooks are installed: std::set_terminate, the fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on an alternate stack. Safe to call
// again.
void initExceptionHandling();
// Unit shut-down: logs "quitting exception_handling_unit", CR LF and fifty "*",
// and clears CrashReportFolder. The hooks stay installed to the end.
void finalizeExceptionHandling();

// The reporter's output path (set from CrashReportFolder at every error; the
// program's folder at start).
QString crashOutputPath();
void setCrashOutputPath(const QString& folder);
// The folder of the program's own file.
QString crashProgramFolder();
// The report file for the current output path: the output path, or the
// program's folder when it is empty, then the program file's name and ".elf".
QString crashReportFileName();

// Takes the log's current name and switch (Logging_utilities) and the running
// tool's name into the fixed buffers the fatal paths use. Called whenever the
// logging state may have changed.
void refreshCrashState();

// Reports an error the program survives: the hooks' stages 0 to 3 (the error is
// shown through the runtime's dialogs and the report saved), then the program
// goes on. Returns true when the report was saved.
bool reportSurvivedError(const QString& what);

// The application object of the suite's programs: an exception that escapes an
// event handler is reported (reportSurvivedError) instead of leaving the event
// loop, and the event counts as not handled.
class KelvaneApplication : public QApplication {
    Q_OBJECT
public:
    KelvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kv
