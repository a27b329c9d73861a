/*
 * Reports the progress of long operations through one shared TProgressClass, which
 * createGlobalProgress makes and freeGlobalProgress deletes. Each setter first updates the fparams
 * record and then calls PublishProgress. That call pushes the whole record with SetProgressParams
 * and sends one code to the shell with TellShell. While Hidden is set, every report except an
 * error is dropped. SuspendProgress and ResumeProgress hide the display and later show it again at
 * the place that was remembered.
 */
#include "progress_reporter.h"

#include "ansi_text.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_registration.h"
#include "kvhub7.h"

#include <cstring>

// Null until createGlobalProgress runs; SuspendProgress and ResumeProgress check for that.
TProgressClass* GlobalProgress = nullptr;

namespace kv {

std::function<void()> bringApplicationToFront;

QString progressMessageText(const QString& text)
{
    return kv::leftWhole(text, 200);
}

void createGlobalProgress()
{
    // A repeated call keeps the existing reporter and its state.
    if (!GlobalProgress)
        GlobalProgress = new TProgressClass;
}

void freeGlobalProgress()
{
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("quit kvane_minimal_progress, "));
    delete GlobalProgress;
    GlobalProgress = nullptr;
}

} // namespace kv

namespace {

// Shared by SuspendProgress and ResumeProgress. Its starting value means a Resume with no Suspend
// before it shows progress at the shell.
TShellOrTool rememberedPlace = so_shell;

void bringToFront()
{
    if (kv::bringApplicationToFront)
        kv::bringApplicationToFront();
}

void setMessage(char16_t* field, const QString& text)
{
    // The whole 201-unit field is zeroed first, so no tail of a longer earlier message is left
    // after the new text. The field must hold at least 201 units.
    std::memset(field, 0, 201 * sizeof(char16_t));
    kv::setFixedString(field, 201, kv::progressMessageText(text));
}

} // namespace

TProgressClass::TProgressClass()
{
    fparams.SetAllDefaults();
}

void TProgressClass::PublishProgress(Kind kind)
{
    using namespace kv::progress_code;
    MyYieldProcess();
    // An error is shown even while progress is hidden: only the progress
    // reports are dropped then, never a message the user must see.
    if (Hidden && kind != kError)
        return;
    // An error while hidden does not write the hub's record. Its text is read from the local
    // fparams at the kError case.
    if (!Hidden)
        SetProgressParams(fparams);
    switch (kind) {
    case kThisPercent:
        TellShell(thisPercent);
        break;
    case kOverallPercent:
        TellShell(overallPercent);
        break;
    case kShortMessage:
        TellShell(shortMessage);
        break;
    case kLongMessage:
        TellShell(longMessage);
        break;
    case kShow:
        TellShell(show);
        break;
    case kRunningCount:
        TellShell(runningCount);
        break;
    case kMemory:
        TellShell(memory);
        break;
    case kClearAll:
        TellShell(clearAll);
        break;
    case kTimeToGo:
        TellShell(timeToGo);
        break;
    case kError:
        kv::showMessage(_KVError, kv::fixedString(fparams.longMessage, 201), kv::DialogKind::Warning);
        break;
    }
    MyYieldProcess();
}

void TProgressClass::ClearAllAndShow(QPoint centre, TShellOrTool where)
{
    // The controller raises its own progress window when it is told to show it.
    AtShellOrTool = where;
    // Showing comes first because it clears Hidden, so the kClearAll report that follows is not
    // dropped.
    ShowWhere(where);
    ResetAllProgress(centre);
}

void TProgressClass::ResetAllProgress(QPoint centre)
{
    fparams.SetAllDefaults();
    fparams.centreX = centre.x();
    fparams.centreY = centre.y();
    PublishProgress(kClearAll);
}

void TProgressClass::ShowWhere(TShellOrTool where)
{
    AtShellOrTool = where;
    Hidden = false;
    PublishProgress(kShow);
}

void TProgressClass::ShowTimeToGo()
{
    Hidden = false;
    PublishProgress(kTimeToGo);
}

bool TProgressClass::ThisPercent(int32_t value)
{
    // An unchanged value sends nothing and answers false, so callers can report on every item at
    // little cost.
    if (fparams.currentPercent == value)
        return false;
    fparams.currentPercent = value;
    PublishProgress(kThisPercent);
    return true;
}

bool TProgressClass::OverallPercent(int32_t value)
{
    if (fparams.overallPercent == value)
        return false;
    fparams.overallPercent = value;
    PublishProgress(kOverallPercent);
    return true;
}

void TProgressClass::ClearBarsOnly()
{
    // Only a bar that is not already at zero produces a report.
    ThisPercent(0);
    OverallPercent(0);
}

void TProgressClass::ProgressShortMessage(const QString& text)
{
    setMessage(fparams.shortMessage, text);
    PublishProgress(kShortMessage);
}

void TProgressClass::ProgressShortMessageOutOf(const QString& text, int64_t position, int64_t outOf)
{
    ProgressShortMessage(text);
    // The result is not clamped. A position beyond outOf gives more than 100, and outOf <= 0 sets
    // only the message.
    if (outOf > 0)
        ThisPercent(int32_t(position * 100 / outOf)); // 64-bit: positions pass 2^31 / 100
}

void TProgressClass::ProgressLongMessage(const QString& text)
{
    setMessage(fparams.longMessage, text);
    PublishProgress(kLongMessage);
}

void TProgressClass::RunningWords(int32_t value)
{
    // Unlike the percentages, every call reports, even when the count has not changed.
    fparams.runningCount = value;
    PublishProgress(kRunningCount);
}

void TProgressClass::Memory()
{
    PublishProgress(kMemory);
}

void TProgressClass::ShowError(const QString& text)
{
    // The error text overwrites the long message held in the record.
    setMessage(fparams.longMessage, text);
    PublishProgress(kError);
}

void TProgressClass::Hide()
{
    // The bars are cleared while the reporter is still shown, so their zero reports go out before
    // the hide code is sent.
    ClearBarsOnly();
    TellShell(kv::progress_code::hide);
    Hidden = true;
    bringToFront();
}

bool SuspendProgress()
{
    if (!GlobalProgress)
        return false;
    // The bars are not cleared, unlike Hide, so ResumeProgress shows the values they had before.
    TellShell(kv::progress_code::hide);
    rememberedPlace = GlobalProgress->AtShellOrTool;
    GlobalProgress->Hidden = true;
    bringToFront();
    return true;
}

bool ResumeProgress()
{
    if (!GlobalProgress)
        return false;
    // ShowWhere clears Hidden and sends the show code for the remembered place.
    GlobalProgress->ShowWhere(rememberedPlace);
    bringToFront();
    return true;
}
