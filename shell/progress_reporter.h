#pragma once
// Unit: kvane_minimal_progress (the progress reporter)
// The program's one progress reporter. Long operations report percentages,
// messages, running counts and time to go through it; each report stores the
// whole parameter record in the hub and then posts one code to the controller,
// whose progress window shows it.
#include "kvhub7_records.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

// Where progress is shown: 0 the controller's progress window, 1 the tool.
enum TShellOrTool : uint8_t { so_shell = 0, so_tool = 1 };

// Codes of WM_USER+1 to the controller for progress.
namespace kv::progress_code {
constexpr uint16_t show = 6100;
constexpr uint16_t memory = 6101;
constexpr uint16_t timeToGo = 6102;
constexpr uint16_t thisPercent = 6104;
constexpr uint16_t overallPercent = 6105;
constexpr uint16_t longMessage = 6106;
constexpr uint16_t hide = 6107;
constexpr uint16_t runningCount = 6108;
constexpr uint16_t clearAll = 6112;
constexpr uint16_t shortMessage = 6113;
} // namespace kv::progress_code

class TProgressClass {
public:
    TProgressClass();

    tProgressParams fparams {};
    bool Hidden = false;
    TShellOrTool AtShellOrTool = so_shell;

    void ClearAllAndShow(QPoint centre, TShellOrTool where);
    void ResetAllProgress(QPoint centre);
    void ShowWhere(TShellOrTool where);
    void ShowTimeToGo();
    bool ThisPercent(int32_t value);
    bool OverallPercent(int32_t value);
    void ClearBarsOnly();
    void ProgressShortMessage(const QString& text);
    void ProgressShortMessageOutOf(const QString& text, int64_t position, int64_t outOf);
    void ProgressLongMessage(const QString& text);
    void RunningWords(int32_t value);
    void Memory();
    void ShowError(const QString& text);
    void Hide();

    // Report kinds (the record tells what changed; the kind picks the code).
    enum Kind : uint8_t {
        kThisPercent = 0,
        kOverallPercent = 1,
        kShortMessage = 2,
        kLongMessage = 3,
        kShow = 4,
        kRunningCount = 5,
        kMemory = 7,
        kClearAll = 8,
        kTimeToGo = 10,
        kError = 11,
    };
    void PublishProgress(Kind kind);
};

extern TProgressClass* GlobalProgress;

bool SuspendProgress();
bool ResumeProgress();

namespace kv {
// Brings the program's own window to the front; installed by the window layer
// (nothing happens without a window).
extern std::function<void()> bringApplicationToFront;

// At most 200 characters of a message, as the progress record holds them.
QString progressMessageText(const QString& text);

// Creates and frees GlobalProgress (unit start-up and shut-down).
void createGlobalProgress();
void freeGlobalProgress();
} // namespace kv
