#pragma once
// The hub: the state the suite's programs share for one user. It lives in one
// memory-mapped file under kv::suiteHome() ("kvhub7.state", mode 0600) guarded
// by a process-shared robust mutex, so a Set in one program is seen by the next
// Get in every other, and settings persist across runs.
//
// Every function maps the state lazily; SetupKvhubSharing only does it early.
// When the state file cannot be used at all, the hub works on a private
// in-memory copy with defaults (and says so once on stderr), never crashing.
//
// Strings are stored in fixed-capacity UTF-16 fields; a Set whose value does
// not fit is refused (returns false) and leaves the stored value as it was.
// Tags, tools and entry numbers out of range read as 0 / false / empty and are
// refused by the Sets.
#include <cstdint>

#include <QString>

#include "kvhub7_records.h"

namespace kv {

// Capacities (UTF-16 units, without the terminator) of the stored strings.
constexpr int kHubPathCapacity = 1023; // folders and file names
constexpr int kHubShortCapacity = 255; // header markers, cluster tag, favourite languages
constexpr int kHubToolSlots = 20; // tool numbers 0..19 have per-tool values
constexpr int kHubDefaultFolderKinds = 8; // GetDefaultFolder kinds 0..7
constexpr int kHubProcedureTags = 256; // GetCarryoutProcedureTagBoolean tags 0..255
constexpr int kHubWindowSlots = 64; // main windows registered at once

// A fresh non-zero 32-bit window token, unique across the user's processes.
int32_t hubNewWindowToken();

// The state file's full name.
QString hubStateFileName();

// Unmaps the state (sealing it with a checksum when this is the last user).
// The next call maps it again.
void hubCloseSharing();

} // namespace kv

// ---- Identity and windows ----------------------------------------------------
bool SetupKvhubSharing(int tool);
void SetAllDefaults(); // resets the settings; keeps windows, tokens and the progress record

int32_t GetShellWnd(); // 0 when no controller is registered and alive
bool SetShellWnd(int32_t hwnd); // the controller registers itself (0 unregisters)
bool GetKVShellInitialised(); // false when no controller is alive
void SetKVShellInitialised(bool value);
int32_t GetProgressWnd(); // 0 when no controller is alive
void SetProgressWnd(int32_t hwnd);

bool SetNewWnd(int tool, int32_t hwnd);
bool SetActiveMainToolWindow(int tool, int32_t hwnd);
bool UnSetWnd(int tool, int32_t hwnd);
int32_t GetMainToolWnd(int tool); // the tool's latest live main window, 0 when none
int32_t GetWndProcess(int32_t hwnd); // the process of a live registered window, 0 when none
int32_t GetActiveMainToolWindow(); // the active live main window, 0 when none
int GetActiveMainTool(); // its tool, -1 when none

// ---- Progress and small exchanges ----------------------------------------------
void SetProgressParams(const tProgressParams& params);
void GetProgressParams(tProgressParams& params);
void SetTemp2Longint(int32_t n, int32_t outOf);
void GetTemp2Longint(int32_t& n, int32_t& outOf);
bool SetLastMainToolFileName(int tool, const QString& name);
QString GetLastMainToolFileName(int tool);
void SetToolAlteredSettings(int tool); // a tool changed shared settings
int GetToolAlteredSettings(); // the last such tool, -1 when none
uint32_t GetSettingsGeneration(); // grows with every Set
QString GetVersionInfo(); // at most 51 characters
void SetNewChoiceOfTextFiles(int32_t kind, int32_t value);
void GetNewChoiceOfTextFiles(int32_t& kind, int32_t& value);

// ---- Folders, files, switches --------------------------------------------------
QString GetUserReadWriteFolder(); // suiteHome/user
QString GetInstructionsFolder(); // suiteHome/instructions
QString GetTempZipFolder(); // suiteHome/tempzip
QString GetHelpfilename(); // suiteHome/help/index.html
QString GetDefaultFolder(int kind);
bool SetDefaultFolder(int kind, const QString& folder);
QString GetLastOpenedFolder();
bool SetLastOpenedFolder(const QString& folder);
int32_t GetKVHelpAccessMode(); // 0 local help file, 1 online
void SetKVHelpAccessMode(int32_t mode);
QString GetTheLogFilename();
bool SetTheLogFilename(const QString& name);
bool GetLogging();
void SetLogging(bool value);
QString GetUserDLLFileName();
bool SetUserDLLFileName(const QString& name);
bool GetUseUserFilter(int kind); // kind 0 word lists, 1 zudoverances
void SetUseUserFilter(int kind, bool value);
bool GetUNCNetworkFilesChecking();
void SetUNCNetworkFilesChecking(bool value);

// ---- Menu state by tag -----------------------------------------------------------
bool GetMenuItemChecked(int tag); // tags 0..231
bool SetMenuItemChecked(int tag, bool value); // also sets the menu-altered flag
uint16_t GetMenuShortcut(int tag, int which); // tags 0..224; `which` is 0
bool SetMenuShortcut(int tag, uint16_t shortcut); // also sets the menu-altered flag
void GetMenuCurrentShortcuts(TMenuShortcuts& shortcuts);
bool GetMenuAltered();
void SetMenuAltered(bool value);
bool GetPopupMenuTagInUse(int tag);
bool SetPopupMenuTagInUse(int tag, bool value);
void ClearPopupMenuTagsInUse();

// ---- Style, display, printer -----------------------------------------------------
int32_t GetCurrentTMSStyle();
void SetCurrentTMSStyle(int32_t style);
void GetPrinterRec(TPrinterPrefs& prefs);
void GetPrinterPrefs(TPrinterPrefs& prefs);
void SetPrinterPrefs(const TPrinterPrefs& prefs);
int32_t GetBaseHeadingsWidth(int tool);
bool SetBaseHeadingsWidth(int tool, int32_t width);
int32_t GetDisplayWordsPerMillion(); // 0 percentages, else the per-million display kind
void SetDisplayWordsPerMillion(int32_t mode);
bool GetShouldColourPercentages();
void SetShouldColourPercentages(bool value);
void GetRulerPlotWordCloudFeatures(TGeneralPlotSettings& settings);
void SetRulerPlotWordCloudFeatures(const TGeneralPlotSettings& settings);
uint8_t GetTimeLinePlotBase();
void SetTimeLinePlotBase(uint8_t base);
uint8_t GetTimeLinePlotBaseRounding();
void SetTimeLinePlotBaseRounding(uint8_t rounding);

// ---- Text and language -------------------------------------------------------------
// The second and third arguments select nothing yet: every caller gets the
// suite's current text settings.
void GetTextSettings(TTextsett_rec32& settings, int listByte = 0, int reserved = 0);
void SetTextSettings(const TTextsett_rec32& settings);
void SetLangDetails(const Tfixed_lang_details32& details);
namespace kv {
// The current language's Windows code page (1252 when the language names none):
// the page texts without a byte-order mark are read in when they are not UTF-8.
int hubAnsiCodePage();
// The current language's sorting locale (Windows locale id; 1033 when none is set).
int32_t hubLcid();
} // namespace kv
bool SetNamesOfFavouriteLanguages(const QString& namesJoinedByTab);
QString GetNamesOfFavouriteLanguages();
int32_t GetConvertTextFileOptions();
void SetConvertTextFileOptions(int32_t options);
bool GetDeadKeyListCustomised();
void SetDeadKeyListCustomised(bool value);
int32_t GetKeyboardChoice();
void SetKeyboardChoice(int32_t layout);
uint8_t GetOpenAndSaveDialogOption();
void SetOpenAndSaveDialogOption(uint8_t option);

// ---- Tags and selection ------------------------------------------------------------
int32_t GetTagsWanted();
void SetTagsWanted(int32_t count);
int32_t GetTagsExcludeWanted();
void SetTagsExcludeWanted(int32_t count);
int32_t GetTagsTranslateWanted();
void SetTagsTranslateWanted(int32_t count);
bool GetTagModified();
void SetTagModified(bool value);
bool GetTagsExcludeModified();
void SetTagsExcludeModified(bool value);
bool GetTagTranslateModified();
void SetTagTranslateModified(bool value);
bool GetReplaceTagsWithDescriptions();
void SetReplaceTagsWithDescriptions(bool value);
int32_t GetIgnoreTagsSpan();
void SetIgnoreTagsSpan(int32_t span);
QString GetEndOfTextHeader();
bool SetEndOfTextHeader(const QString& markers);
void IncTimesEndOfTextHeaderCut();
int32_t GetTimesEndOfTextHeaderCut();
void SetTimesEndOfTextHeaderCut(int32_t n);
bool GetTextSelectingAtAll();
void SetTextSelectingAtAll(bool value);
bool GetTextSelectAtAllString(int i, TTextSelectEntry& entry); // i 1..28
bool SetTextSelectAtAllString(int i, const TTextSelectEntry& entry);
bool GetTextSelectingWithin();
void SetTextSelectingWithin(bool value);
TTextSelectEntry GetTextSelectWithinContext(int i); // i 1..28; zeroed when out of range
bool SetTextSelectWithinContext(int i, const TTextSelectEntry& entry);
int32_t GetCutStartOfTextLine();
void SetCutStartOfTextLine(int32_t value);
QString GetWordListClusterTag();
bool SetWordListClusterTag(const QString& tag);
bool GetCutLowCase();
void SetCutLowCase(bool value);
bool GetExactWordLength();
void SetExactWordLength(bool value);

// ---- Lemma, match and stop lists (per tool) ----------------------------------------
int32_t GetLemmaListSettings(int tool);
bool SetLemmaListSettings(int tool, int32_t value);
void GetMatchListSettings(int tool, TMatchListSettings& settings);
bool SetMatchListSettings(int tool, const TMatchListSettings& settings);
uint32_t GetStopListSettings(int tool);
bool SetStopListSettings(int tool, uint32_t value);
bool GetLemmaMatchStopWanted(int tool, int kind); // kind 0 lemma, 1 match, 2 stop, 3 spare
bool SetLemmaMatchStopWanted(int tool, int kind, bool value);
QString GetLemmaMatchStopFilename(int tool, int kind);
bool SetLemmaMatchStopFilename(int tool, int kind, const QString& name);
bool GetLemmaHeadWordFreqOnly();
void SetLemmaHeadWordFreqOnly(bool value);
bool GetRemoveDuplicatesAutomatically(int tool);
bool SetRemoveDuplicatesAutomatically(int tool, bool value);

// ---- Word lists and indexes ----------------------------------------------------------
void GetWordlistSettings(TWordlist_settings_rec& settings);
void SetWordlistSettings(const TWordlist_settings_rec& settings);
void GetWordlistIndexSettings(TWordlist_index_settings_rec& settings);
void SetWordlistIndexSettings(const TWordlist_index_settings_rec& settings);
int32_t GetWordListDispersionDivisions();
void SetWordListDispersionDivisions(int32_t divisions);
void GetDetailedConsistencySettings(TDetailedConsistencySettings32& settings);
void SetDetailedConsistencySettings(const TDetailedConsistencySettings32& settings);
void GetMovingWindowSettings(TMovingWindowSettings& settings);
void SetMovingWindowSettings(const TMovingWindowSettings& settings);

// ---- Key words ---------------------------------------------------------------------
void GetKeywordsSettings(KV_keywords_settings_type32& settings);
void SetKeywordsSettings(const KV_keywords_settings_type32& settings);
void GetKeywordsDatabaseSettings(TKeyWord_Database_settings& settings);
void SetKeywordsDatabaseSettings(const TKeyWord_Database_settings& settings);
bool GetFastMinimalProcessing();
void SetFastMinimalProcessing(bool value);

// ---- Zudoverances --------------------------------------------------------------------
void GetConcSaveRec(TConcSettingsRec32& settings);
void SetConcSaveRec(const TConcSettingsRec32& settings);
void SetConcSaveRecColouringOptions(uint32_t options);
void SetConcSaveRecHideOptions(uint8_t options);
void SetConcSaveRecDisplayOptions(uint8_t options);
void SetConcSaveRecEntriesWantedPerSw(int32_t n);
bool GetConcSaveRecSkipPunctuation();
void SetConcSaveRecSkipPunctuation(bool value);
int32_t GetConcCharactersForTextOnly();
void SetConcCharactersForTextOnly(int32_t n);
void GetCollocateScriptSettings(TCollocateScriptSettings& settings);
void SetCollocateScriptSettings(const TCollocateScriptSettings& settings);
void GetConcgramMutualChecks(TConcgramMutualChecks& checks);
void SetConcgramMutualChecks(const TConcgramMutualChecks& checks);
bool GetRandomising();
void SetRandomising(bool value);
int32_t GetRandomRange();
void SetRandomRange(int32_t range);
bool GetMaySaveKVBufferFile();
void SetMaySaveKVBufferFile(bool value);
bool GetPostProcessSaveFilenames();
void SetPostProcessSaveFilenames(bool value);
bool GetCarryoutProcedureTagBoolean(int tag);
bool SetCarryoutProcedureTagBoolean(int tag, bool value);
