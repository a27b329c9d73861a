// Style, display and printer settings kept in the hub.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Style, display, printer ----------------------------------------------------------

int32_t GetCurrentTMSStyle()
{
    // The style number is stored here as it is passed in, without any range check.
    return getValue(&Settings::style);
}
void SetCurrentTMSStyle(int32_t style)
{
    setValue(&Settings::style, style);
}
// GetPrinterRec and GetPrinterPrefs read the same printer member, so both return the same
// preferences.
void GetPrinterRec(TPrinterPrefs& prefs)
{
    getRecord(prefs, &Settings::printer);
}
void GetPrinterPrefs(TPrinterPrefs& prefs)
{
    getRecord(prefs, &Settings::printer);
}
void SetPrinterPrefs(const TPrinterPrefs& prefs)
{
    setRecord(prefs, &Settings::printer);
}

// A tool that toolOk rejects gives a width of 0. The setter returns false for it and writes
// nothing.
int32_t GetBaseHeadingsWidth(int tool)
{
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().headingsWidth[tool];
}

bool SetBaseHeadingsWidth(int tool, int32_t width)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    // A valid tool's width is written under the lock and reported through changed().
    l.settings().headingsWidth[tool] = width;
    l.changed();
    return true;
}

int32_t GetDisplayWordsPerMillion()
{
    return getValue(&Settings::wordsPerMillion);
}
void SetDisplayWordsPerMillion(int32_t mode)
{
    setValue(&Settings::wordsPerMillion, mode);
}
bool GetShouldColourPercentages()
{
    return getFlag(&Settings::colourPercentages);
}
void SetShouldColourPercentages(bool value)
{
    setFlag(&Settings::colourPercentages, value);
}
void GetRulerPlotWordCloudFeatures(TGeneralPlotSettings& settings)
{
    getRecord(settings, &Settings::plot);
}
void SetRulerPlotWordCloudFeatures(const TGeneralPlotSettings& settings)
{
    setRecord(settings, &Settings::plot);
}
// The timeline base and its rounding are stored as single bytes.
uint8_t GetTimeLinePlotBase()
{
    return getValue(&Settings::timelineBase);
}
void SetTimeLinePlotBase(uint8_t base)
{
    setValue(&Settings::timelineBase, base);
}
uint8_t GetTimeLinePlotBaseRounding()
{
    return getValue(&Settings::timelineRounding);
}
void SetTimeLinePlotBaseRounding(uint8_t rounding)
{
    setValue(&Settings::timelineRounding, rounding);
}
