/*
 * Prepares crash reporting so that it can still run after a fatal signal or an unhandled C++
 * exception. Normal code fills fixed buffers in one shared state (program path, folders, tool
 * name, log path, logging flag), and the fatal paths read only those buffers, building text
 * without allocating and writing with plain system calls. A fatal error runs the same sequence
 * each time: a notice, a message on standard error, the report appended to a file, then quitting.
 * Each stage is logged. initExceptionHandling must run first; it installs the hooks once and
 * refreshes the state on every call. Errors that are caught and survived take the same sequence
 * through reportSurvivedError, but they log through the runtime's routine and show a dialog.
 */
#include "crash_reports.h"

#include "dialog_routines.h"
#include "log_file.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "tool_registration.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace {

constexpr size_t kPathBytes = 4096;

// Everything the fatal paths need, kept ready in fixed buffers (UTF-8, NUL
// terminated). Written from normal code only.
struct SafeState {
    // Paths use kPathBytes so that the fatal paths can copy any of them into another path buffer
    // without a length check.
    char programPath[kPathBytes];
    char programFolder[kPathBytes];
    char programName[256];
    char toolName[128];
    char crashFolder[kPathBytes]; // CrashReportFolder
    char outputPath[kPathBytes]; // the reporter's output path
    char logPath[kPathBytes];
    // Read from a signal handler, hence sig_atomic_t; set only by refreshCrashState.
    volatile sig_atomic_t logging;
};
SafeState safe {};

// Set by the first fatal path that enters, so a second fault or a terminate during the report
// skips straight to the default action.
volatile sig_atomic_t inFatalReport = 0;
bool hooksInstalled = false;

constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

// Room for a stack overflow's report.
alignas(16) char alternateStack[64 * 1024];

// Stores text in a buffer; text that does not fit is not cut (a cut path would
// name another file): the buffer becomes empty and false is returned.
bool store(char* buffer, size_t capacity, const QString& text)
{
    // Encoded as the file system expects. A string of exactly capacity bytes is rejected, because
    // the terminator needs one more: with 256 bytes of room, at most 255 bytes fit.
    const QByteArray bytes = QFile::encodeName(text);
    if (size_t(bytes.size()) >= capacity || bytes.contains('\0')) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = 0;
    return true;
}

// A text built without allocating, for the fatal paths.
class SafeText {
public:
    SafeText() { buffer_[0] = 0; }
    SafeText& add(const char* text)
    {
        // Text beyond the capacity is dropped silently; the buffer always stays NUL terminated.
        while (text && *text && length_ < kCapacity - 1)
            buffer_[length_++] = *text++;
        buffer_[length_] = 0;
        return *this;
    }
    SafeText& addChar(char c)
    {
        const char text[2] = { c, 0 };
        return add(text);
    }
    SafeText& addNumber(long long value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        // The magnitude is taken in unsigned arithmetic, so the most negative value does not
        // overflow when negated.
        unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0 && n < 24);
        // Zero padding, added as leading digits because the digits are collected in reverse. For
        // example, -7 with minDigits 2 collects '7', '0' and writes "-07".
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        if (value < 0)
            addChar('-');
        while (n > 0)
            addChar(digits[--n]);
        return *this;
    }
    SafeText& addHex(uintptr_t value)
    {
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            // Nibbles from the lowest up, written back in reverse: 255 gives "0xff", and 0 gives
            // "0x0".
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < int(sizeof digits));
        add("0x");
        while (n > 0)
            addChar(digits[--n]);
        return *this;
    }
    // The current time in UTC, "YYYY-MM-DD hh:mm:ss".
    SafeText& addUtcTime()
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const long long seconds = now.tv_sec;
        long long days = seconds / 86400;
        long long rest = seconds % 86400;
        // Floor division for times before the epoch: seconds -1 gives days -1 and rest 86399,
        // which prints as 23:59:59 on the day before. Seconds 90061 gives days 1 and rest 3661,
        // which prints as 01:01:01.
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Civil date from a day count (proleptic Gregorian calendar).
        const long long z = days + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long day = doy - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        addNumber(year, 4).addChar('-').addNumber(month, 2).addChar('-').addNumber(day, 2);
        addChar(' ').addNumber(rest / 3600, 2).addChar(':').addNumber(rest / 60 % 60, 2);
        return addChar(':').addNumber(rest % 60, 2);
    }
    const char* text() const { return buffer_; }
    size_t length() const { return length_; }

private:
    static constexpr size_t kCapacity = 3 * kPathBytes;
    char buffer_[kCapacity];
    size_t length_ = 0;
};

bool writeAll(int fd, const char* data, size_t length)
{
    // Continues after partial writes and retries when a signal interrupts the call. A zero-byte
    // write or any other error returns false, with errno left as the call set it.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const SafeText& text)
{
    return writeAll(fd, text.text(), text.length());
}

// Where log lines go: the runtime's log routine from normal code, a direct
// append from the fatal paths. Both append the line and CR LF to an existing
// log file only, and only while logging is on.
using LogSink = void (*)(const char* line);

void qtLog(const char* line)
{
    AddToLogFile(QString::fromUtf8(line));
}

void safeLog(const char* line)
{
    // Both conditions are read from the prepared state only, since this runs inside signal
    // handlers.
    if (!safe.logging || !safe.logPath[0])
        return;
    // No O_CREAT, so only an existing log file receives lines. O_NONBLOCK keeps a FIFO in that
    // place from blocking the fatal path, and the fstat check below writes only to a regular file.
    const int fd = ::open(safe.logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        SafeText t;
        t.add(line).add("\r\n");
        writeAll(fd, t);
    }
    ::close(fd);
}

// The report file's full name for the current output path.
void reportFileName(SafeText& out)
{
    // Falls back to the program's folder when no output path is set. A folder of "/tmp" and a
    // program "prog" give "/tmp/prog.elf". An empty folder gives a bare name, relative to the
    // current directory.
    const char* folder = safe.outputPath[0] ? safe.outputPath : safe.programFolder;
    out.add(folder);
    if (folder[0] && folder[std::strlen(folder) - 1] != '/')
        out.addChar('/');
    out.add(safe.programName).add(".elf");
}

// ---- The hooks' log lines ---------------------------------------------------------

void noticeLines(LogSink log)
{
    // Each notice resets the output path to the crash folder, overriding the program folder that
    // initExceptionHandling set. The buffers have the same size, so the whole buffer, terminator
    // included, is copied. After finalizeExceptionHandling empties the crash folder, reports fall
    // back to the program folder.
    std::memcpy(safe.outputPath, safe.crashFolder, sizeof safe.outputPath);
    log("Kelvane Error noticed");
    SafeText t;
    t.add("Outputpath = ").add(safe.crashFolder);
    log(t.text());
}

// Shared by the fatal paths (safeLog) and the survived-error hooks (qtLog), so both write
// identical log lines.
void actionLines(LogSink log, int stage)
{
    switch (stage) {
    case kv::csShowing: {
        // The modules of the error: the program itself.
        SafeText t;
        t.add("Module ").addNumber(1).add(": ").add(safe.programName);
        log(t.text());
        log("Showing error");
        break;
    }
    case kv::csShown:
        log("finished showing");
        break;
    case kv::csSaving: {
        SafeText t;
        t.add("Saving error in ");
        reportFileName(t);
        log(t.text());
        break;
    }
    case kv::csSaved:
        log("Saved");
        break;
    case kv::csSendingEmail:
        log("Sending email");
        break;
    case kv::csSentEmail:
        log("Sent email");
        break;
    case kv::csQuitting:
        log("Quitting");
        break;
    default:
        break;
    }
}

void errorLines(LogSink log, int stage)
{
    log("***");
    switch (stage) {
    case kv::csShowing:
        log("Failed to show");
        break;
    case kv::csShown:
        log("Failed to complete showing");
        break;
    case kv::csSaving:
        log("Failed to save");
        break;
    case kv::csSaved:
        log("Failed to complete save");
        break;
    case kv::csSendingEmail:
        log("Failed to send");
        break;
    case kv::csSentEmail:
        log("Failed to complete send");
        break;
    case kv::csQuitting:
        log("Failed to quit");
        break;
    default:
        break;
    }
}

// Writes (appends) the report. Returns -1 when it was saved, else the stage
// that failed (csSaving: the file could not be opened; csSaved: it could not be
// written completely) with the error code in `error`.
int writeReport(const char* message, const char* step, int& error)
{
    SafeText path;
    reportFileName(path);
    // Never through a symbolic link, and only into a regular file.
    const int fd = ::open(
        path.text(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = errno;
        return kv::csSaving;
    }
    struct stat st { };
    // The fstat check rejects a FIFO, a device or a directory that sits under the report's name.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = EINVAL;
        return kv::csSaving;
    }
    SafeText head;
    head.add("==== Kelvane error report ====\n");
    head.add("Program: ").add(safe.programPath).addChar('\n');
    head.add("Tool: ").add(safe.toolName).addChar('\n');
    head.add("Process: ").addNumber(::getpid()).addChar('\n');
    head.add("Time (UTC): ").addUtcTime().addChar('\n');
    head.add("Error: ").add(message).addChar('\n');
    if (step && *step)
        head.add("Step: ").add(step).addChar('\n');
    head.add("Call stack:\n");
    bool ok = writeAll(fd, head);
    if (ok) {
        void* frames[64];
        const int count = backtrace(frames, 64);
        // Writes the symbolised frames straight to the descriptor, without the allocation that
        // backtrace_symbols would need.
        backtrace_symbols_fd(frames, count, fd);
        ok = writeAll(fd, "\n", 1);
    }
    // errno is captured before close can change it. A failing close still turns a complete write
    // into csSaved, because buffered data may be lost.
    error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? -1 : kv::csSaved;
}

bool showOnStandardError(const char* message)
{
    SafeText t;
    t.add(safe.programName).add(": fatal error: ").add(message).addChar('\n');
    return writeAll(STDERR_FILENO, t);
}

// The whole report of a fatal error, from the fatal paths: notice, show (on
// standard error), save, quit. The caller then ends the program.
void fatalReport(const char* message, const char* step)
{
    // Only the prepared buffers and system calls are used from here on; the step text is prepared
    // by the caller.
    noticeLines(safeLog);
    actionLines(safeLog, kv::csShowing);
    if (showOnStandardError(message))
        actionLines(safeLog, kv::csShown);
    else
        errorLines(safeLog, kv::csShowing);
    actionLines(safeLog, kv::csSaving);
    int error = 0;
    const int failed = writeReport(message, step, error);
    if (failed >= 0)
        errorLines(safeLog, failed);
    else
        actionLines(safeLog, kv::csSaved);
    actionLines(safeLog, kv::csQuitting);
}

void resetToDefault(int sig)
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// Runs on the alternate stack, so that a stack overflow can still be reported.
void onFatalSignal(int sig, siginfo_t* info, void*)
{
    if (!inFatalReport) {
        inFatalReport = 1;
        const int savedErrno = errno;
        SafeText message;
        message.add("signal ").addNumber(sig);
        // sigabbrev_np gives the name without its prefix, so SIGSEGV reads as "signal 11 (SIGSEGV)
        // at address 0x…". The fault address is left out for SIGABRT.
        if (const char* name = sigabbrev_np(sig))
            message.add(" (SIG").add(name).addChar(')');
        if (sig != SIGABRT && info)
            message.add(" at address ").addHex(reinterpret_cast<uintptr_t>(info->si_addr));
        fatalReport(message.text(), nullptr);
        errno = savedErrno;
    }
    // The default action ends the program once the handler returns (a fault
    // repeats at its instruction; a raised signal is delivered then).
    resetToDefault(sig);
    // A signal that was sent rather than caused by a fault (si_code zero or less, as from kill or
    // raise) would not come back after the return, so it is raised again, this time with the
    // default action.
    if (sig == SIGABRT || (info && info->si_code <= 0))
        ::raise(sig);
}

std::string demangled(const char* name)
{
    int status = 0;
    // The demangler allocates its result; when demangling fails, the raw type name is used
    // instead.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && readable) ? readable : name;
    std::free(readable);
    return out;
}

std::string describeCurrentException()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return "std::terminate called without an active exception";
    try {
        // Rethrowing inside the terminate handler is the only way to learn the active exception's
        // type and text.
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return "unhandled exception " + demangled(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "unhandled exception of an unknown type";
    }
}

QString currentStep()
{
    // An empty caption means that no step is being tracked, and the report then has no Step line.
    return BugRec.caption.isEmpty() ? QString() : BugReportText();
}

[[noreturn]] void onTerminate()
{
    if (!inFatalReport) {
        inFatalReport = 1;
        const std::string message = describeCurrentException();
        // In the terminate handler, unlike the signal handler, normal code may still run, so the
        // tool name and the log path are brought up to date first.
        kv::refreshCrashState();
        const QByteArray step = currentStep().toUtf8();
        fatalReport(message.c_str(), step.constData());
    }
    // The default action is restored so that abort does not enter onFatalSignal again.
    resetToDefault(SIGABRT);
    std::abort();
}

// The program's own file, its folder and name, taken once.
void noteProgramIdentity()
{
    if (safe.programName[0])
        return;
    char link[kPathBytes];
    // readlink does not NUL terminate, so n is passed on as the length. A failure leaves every
    // path empty.
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    const QString program = n > 0 ? QFile::decodeName(QByteArray(link, int(n))) : QString();
    const QFileInfo info(program);
    store(safe.programPath, sizeof safe.programPath, program);
    store(safe.programFolder, sizeof safe.programFolder, program.isEmpty() ? QString() : info.absolutePath());
    // A name that is too long or empty gets a fixed fallback, so programName is never empty after
    // the first call and the early return above keeps later calls cheap.
    if (!store(safe.programName, sizeof safe.programName, info.fileName()) || !safe.programName[0])
        std::strcpy(safe.programName, "kelvane");
}

} // namespace

// ---- CrashReportFolder and the hooks ------------------------------------------------

QString CrashReportFolder()
{
    return QFile::decodeName(safe.crashFolder);
}

void SetCrashReportFolder(const QString& folder)
{
    store(safe.crashFolder, sizeof safe.crashFolder, folder);
}

void CrashExceptionNotify(const TCrashRecord&, bool& handled)
{
    noticeLines(qtLog);
    // This hook always accepts the error, and the one below always lets each stage run.
    handled = true;
}

void CrashActionNotify(const TCrashRecord&, int stage, bool& perform)
{
    perform = true;
    actionLines(qtLog, stage);
}

void CrashActionError(const TCrashRecord&, int stage, int)
{
    errorLines(qtLog, stage);
}

namespace kv {

void initExceptionHandling()
{
    noteProgramIdentity();
    // Every call resets the output path to the program folder.
    setCrashOutputPath(crashProgramFolder());
    refreshCrashState();

    if (hooksInstalled)
        return;
    hooksInstalled = true;
    // The first backtrace loads the unwinder, so that a later one in a signal
    // handler does not have to.
    void* frame[1];
    // Done before the handlers are installed, because loading the unwinder can allocate, and
    // allocating inside a signal handler is not allowed.
    backtrace(frame, 1);
    std::set_terminate(onTerminate);
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    for (int sig : kFatalSignals) {
        struct sigaction action { };
        action.sa_sigaction = onFatalSignal;
        // SA_ONSTACK moves the handler onto alternateStack. The mask is left empty, so other
        // signals can still arrive during the report.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

void finalizeExceptionHandling()
{
    AddToLogFile(QStringLiteral("quitting exception_handling_unit\r\n") + QString(50, u'*'));
    // Empties the crash folder, so a later notice leaves the output path empty as well.
    SetCrashReportFolder(QString());
}

QString crashOutputPath()
{
    return QFile::decodeName(safe.outputPath);
}

void setCrashOutputPath(const QString& folder)
{
    store(safe.outputPath, sizeof safe.outputPath, folder);
}

QString crashProgramFolder()
{
    noteProgramIdentity();
    return QFile::decodeName(safe.programFolder);
}

QString crashReportFileName()
{
    noteProgramIdentity();
    SafeText name;
    reportFileName(name);
    return QFile::decodeName(name.text());
}

void refreshCrashState()
{
    noteProgramIdentity();
    store(safe.logPath, sizeof safe.logPath, GetLogFilename());
    safe.logging = global_keeping_log ? 1 : 0;
    store(safe.toolName, sizeof safe.toolName, Tool_Name(current_tool_var));
}

bool reportSurvivedError(const QString& what)
{
    // A survived error reads the live state directly, but the refresh keeps the fatal paths
    // current for any crash that follows.
    refreshCrashState();
    const TCrashRecord record { what, false };
    bool handled = false;
    CrashExceptionNotify(record, handled);
    if (!handled)
        return false;
    const QString step = currentStep();
    bool perform = true;
    CrashActionNotify(record, csShowing, perform);
    if (perform) {
        // The step, when one is tracked, is shown on a second line below the error.
        showError(step.isEmpty() ? what : what + QStringLiteral("\n") + step);
        CrashActionNotify(record, csShown, perform);
    }
    CrashActionNotify(record, csSaving, perform);
    // Only saving depends on perform; showing is skipped without ending the sequence.
    if (!perform)
        return false;
    int error = 0;
    const int failed = writeReport(what.toUtf8().constData(), step.toUtf8().constData(), error);
    if (failed >= 0) {
        CrashActionError(record, failed, error);
        return false;
    }
    CrashActionNotify(record, csSaved, perform);
    // True only once the report was written completely.
    return true;
}

KelvaneApplication::KelvaneApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool KelvaneApplication::notify(QObject* receiver, QEvent* event)
{
    // Catches an exception that escapes an event handler. The error is reported and the event
    // counts as not handled (false), and the program keeps running instead of reaching
    // onTerminate.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportSurvivedError(QString::fromStdString(demangled(typeid(e).name()) + ": " + e.what()));
    } catch (...) {
        reportSurvivedError(QStringLiteral("an exception of an unknown type"));
    }
    return false;
}

} // namespace kv
