#pragma once
// Unit: kvane_minimal (start-up, registration and messages to the controller)
// A program's identity towards the suite: starting the controller when it is
// missing, registering the main window with the hub, the two messages to the
// controller, the logging switch, the online help address and the notes kept for
// error reports.
#include <QString>

#include <cstdint>
#include <functional>

// The step in progress, for a later error report.
struct TBugRec {
    QString caption;
    QString routine;
};
extern TBugRec BugRec;

// Application title and font.
void SetApplicationTitle(const QString& title);
void SetApplicationFont();

// Starts the program of a tool when it does not run yet; every caller passes 16,
// the controller. True when the controller runs (already, or once it reports
// itself initialised within the wait limit).
bool StartTool(int tool);

// Posts WM_USER+228 (tool number, own window) to the controller.
void AnnounceToShell();
// Posts a code to the controller: WM_USER+228, then WM_USER+1 with the message
// word. False, and nothing posted, while the own window is 0, when there is no
// controller, or when the controller's window is the own window.
bool TellShell(uint16_t code);
// Posts WM_USER+1 with the message word to the program's own main window.
bool TellOwnWindow(uint16_t code);

void RegisterMainWindow();
void UnregisterMainWindow();

// Takes the log file name from the hub; logging is on only when the hub says so,
// the name is not empty and the file already exists.
void RefreshLoggingState();

QString HelpUrlForContext(int context);

void NoteBugPlace(const QString& caption, const QString& routine);
QString BugReportText();

// One byte of the hub's lemma (kind 0), match (1) or stop list (2) settings.
uint8_t LemmaMatchStopFlag(int kind, int tool);

namespace kv {

// The 32-bit word sent with WM_USER+1: the code in bits 0-15, the tool in 16-23.
uint32_t messageWord(uint16_t code, int tool);

constexpr uint32_t kAnnounceMessage = 0x0400 + 228;
constexpr uint32_t kCodeMessage = 0x0400 + 1;

// What StartTool uses to start a program and to wait; tests replace it.
struct StartToolEnvironment {
    // Starts the program file; false when it could not be started.
    std::function<bool(const QString& program)> start;
    // Milliseconds on a monotonic clock; the wait counts the whole seconds
    // between the start and now, so it lasts its full limit in real time.
    std::function<int64_t()> millisecondsNow;
    // Milliseconds between two questions to the hub while waiting.
    int pollMilliseconds = 100;
    // The wait ends without success once more than this many whole seconds passed.
    int limitSeconds = 30;
};
StartToolEnvironment defaultStartToolEnvironment();
// Installs a replacement (an empty start function restores the default).
void setStartToolEnvironment(const StartToolEnvironment& env);

} // namespace kv
