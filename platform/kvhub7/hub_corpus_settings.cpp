// Corpus settings kept in the hub: word lists and indexes, key words,
// zudoverances (with randomising and the buffer file), and the procedure
// switches of batch runs.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Word lists and indexes ------------------------------------------------------------------

void GetWordlistSettings(TWordlist_settings_rec& settings)
{
    // Each record getter and setter pair uses one Settings member through getRecord/setRecord. The
    // matching Set writes back the member this Get reads.
    getRecord(settings, &Settings::wordlist);
}
void SetWordlistSettings(const TWordlist_settings_rec& settings)
{
    setRecord(settings, &Settings::wordlist);
}
void GetWordlistIndexSettings(TWordlist_index_settings_rec& settings)
{
    getRecord(settings, &Settings::index);
}
void SetWordlistIndexSettings(const TWordlist_index_settings_rec& settings)
{
    setRecord(settings, &Settings::index);
}
// Single values go through getValue/setValue on a Settings member.
int32_t GetWordListDispersionDivisions()
{
    return getValue(&Settings::dispersionDivisions);
}
void SetWordListDispersionDivisions(int32_t divisions)
{
    setValue(&Settings::dispersionDivisions, divisions);
}
void GetDetailedConsistencySettings(TDetailedConsistencySettings32& settings)
{
    getRecord(settings, &Settings::detailedConsistency);
}
void SetDetailedConsistencySettings(const TDetailedConsistencySettings32& settings)
{
    setRecord(settings, &Settings::detailedConsistency);
}
void GetMovingWindowSettings(TMovingWindowSettings& settings)
{
    getRecord(settings, &Settings::movingWindow);
}
void SetMovingWindowSettings(const TMovingWindowSettings& settings)
{
    setRecord(settings, &Settings::movingWindow);
}

// ---- Key words ---------------------------------------------------------------------------------

void GetKeywordsSettings(KV_keywords_settings_type32& settings)
{
    getRecord(settings, &Settings::keywords);
}
void SetKeywordsSettings(const KV_keywords_settings_type32& settings)
{
    setRecord(settings, &Settings::keywords);
}
void GetKeywordsDatabaseSettings(TKeyWord_Database_settings& settings)
{
    getRecord(settings, &Settings::keywordsDatabase);
}
void SetKeywordsDatabaseSettings(const TKeyWord_Database_settings& settings)
{
    setRecord(settings, &Settings::keywordsDatabase);
}
// Yes/no values go through getFlag/setFlag.
bool GetFastMinimalProcessing()
{
    return getFlag(&Settings::fastMinimal);
}
void SetFastMinimalProcessing(bool value)
{
    setFlag(&Settings::fastMinimal, value);
}

// ---- Zudoverances ------------------------------------------------------------------------------

void GetConcSaveRec(TConcSettingsRec32& settings)
{
    getRecord(settings, &Settings::conc);
}
void SetConcSaveRec(const TConcSettingsRec32& settings)
{
    setRecord(settings, &Settings::conc);
}

// These setters change one field of the conc record while the Locked guard is held, then call
// changed(). The rest of the record is left as it is.
void SetConcSaveRecColouringOptions(uint32_t options)
{
    Locked l;
    l.settings().conc.colouringOptions = options;
    l.changed();
}

void SetConcSaveRecHideOptions(uint8_t options)
{
    Locked l;
    l.settings().conc.hideOptions = options;
    l.changed();
}

void SetConcSaveRecDisplayOptions(uint8_t options)
{
    Locked l;
    l.settings().conc.displayOptions = options;
    l.changed();
}

void SetConcSaveRecEntriesWantedPerSw(int32_t n)
{
    Locked l;
    l.settings().conc.hitsWantedPerSw = n;
    l.changed();
}

// Any nonzero stored value reads as true.
bool GetConcSaveRecSkipPunctuation()
{
    Locked l;
    return l.settings().conc.skipPunctuation != 0;
}

void SetConcSaveRecSkipPunctuation(bool value)
{
    Locked l;
    // The stored field holds only 1 or 0.
    l.settings().conc.skipPunctuation = value ? 1 : 0;
    l.changed();
}

// This value lies outside the conc record and is read and written on its own.
int32_t GetConcCharactersForTextOnly()
{
    return getValue(&Settings::concCharactersForTextOnly);
}
void SetConcCharactersForTextOnly(int32_t n)
{
    setValue(&Settings::concCharactersForTextOnly, n);
}
void GetCollocateScriptSettings(TCollocateScriptSettings& settings)
{
    getRecord(settings, &Settings::collocateScript);
}
void SetCollocateScriptSettings(const TCollocateScriptSettings& settings)
{
    setRecord(settings, &Settings::collocateScript);
}
void GetConcgramMutualChecks(TConcgramMutualChecks& checks)
{
    getRecord(checks, &Settings::concgramChecks);
}
void SetConcgramMutualChecks(const TConcgramMutualChecks& checks)
{
    setRecord(checks, &Settings::concgramChecks);
}
// The randomising switch and its range are separate values, and each is set on its own.
bool GetRandomising()
{
    return getFlag(&Settings::randomising);
}
void SetRandomising(bool value)
{
    setFlag(&Settings::randomising, value);
}
int32_t GetRandomRange()
{
    return getValue(&Settings::randomRange);
}
void SetRandomRange(int32_t range)
{
    setValue(&Settings::randomRange, range);
}
// Batch-run switches for the buffer file and for saving file names are kept as separate flags.
bool GetMaySaveKVBufferFile()
{
    return getFlag(&Settings::maySaveBuffer);
}
void SetMaySaveKVBufferFile(bool value)
{
    setFlag(&Settings::maySaveBuffer, value);
}
bool GetPostProcessSaveFilenames()
{
    return getFlag(&Settings::postProcessSaveNames);
}
void SetPostProcessSaveFilenames(bool value)
{
    setFlag(&Settings::postProcessSaveNames, value);
}

// A tag outside 0 to kHubProcedureTags-1 reads as false and never touches the array. For example,
// tag -1 gives false.
bool GetCarryoutProcedureTagBoolean(int tag)
{
    if (tag < 0 || tag >= kv::kHubProcedureTags)
        return false;
    Locked l;
    return l.settings().procedureTags[tag] != 0;
}

// An out-of-range tag returns false and stores nothing. A valid tag stores 1 or 0, calls changed()
// and returns true.
bool SetCarryoutProcedureTagBoolean(int tag, bool value)
{
    if (tag < 0 || tag >= kv::kHubProcedureTags)
        return false;
    Locked l;
    l.settings().procedureTags[tag] = value ? 1 : 0;
    l.changed();
    return true;
}
