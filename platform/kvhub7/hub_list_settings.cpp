// Lemma, match and stop list settings kept in the hub, per tool.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Lemma, match and stop lists --------------------------------------------------------

int32_t GetLemmaListSettings(int tool)
{
    // Each per-tool accessor here checks toolOk first, so a tool outside 0..kHubToolSlots-1 reads
    // as 0, false, empty or defaults and never indexes the arrays.
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().lemmaSettings[tool];
}

bool SetLemmaListSettings(int tool, int32_t value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().lemmaSettings[tool] = value;
    l.changed();
    return true;
}

// A bad tool fills settings with its defaults rather than leaving it untouched.
void GetMatchListSettings(int tool, TMatchListSettings& settings)
{
    if (!toolOk(tool)) {
        settings.SetAllDefaults();
        return;
    }
    Locked l;
    // The record is copied byte for byte under the lock, so the caller gets one consistent record
    // even while another process is setting it.
    std::memcpy(static_cast<void*>(&settings), &l.settings().match[tool], sizeof settings);
}

bool SetMatchListSettings(int tool, const TMatchListSettings& settings)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().match[tool]), &settings, sizeof settings);
    l.changed();
    return true;
}

uint32_t GetStopListSettings(int tool)
{
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().stopSettings[tool];
}

bool SetStopListSettings(int tool, uint32_t value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().stopSettings[tool] = value;
    l.changed();
    return true;
}

// kind picks one of the four list slots per tool, 0 to 3 by listKindOk; listWanted and listFiles
// share this indexing.
bool GetLemmaMatchStopWanted(int tool, int kind)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    return l.settings().listWanted[tool][kind] != 0;
}

bool SetLemmaMatchStopWanted(int tool, int kind, bool value)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    l.settings().listWanted[tool][kind] = value ? 1 : 0;
    l.changed();
    return true;
}

QString GetLemmaMatchStopFilename(int tool, int kind)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return {};
    Locked l;
    return read(l.settings().listFiles[tool][kind]);
}

bool SetLemmaMatchStopFilename(int tool, int kind, const QString& name)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    // A name that setFixedString refuses leaves the stored file name and the generation unchanged.
    if (!write(l.settings().listFiles[tool][kind], name))
        return false;
    l.changed();
    return true;
}

bool GetLemmaHeadWordFreqOnly()
{
    return getFlag(&Settings::lemmaHeadWordFreqOnly);
}
void SetLemmaHeadWordFreqOnly(bool value)
{
    setFlag(&Settings::lemmaHeadWordFreqOnly, value);
}

bool GetRemoveDuplicatesAutomatically(int tool)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    return l.settings().removeDuplicates[tool] != 0;
}

bool SetRemoveDuplicatesAutomatically(int tool, bool value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().removeDuplicates[tool] = value ? 1 : 0;
    l.changed();
    return true;
}
