// The small values programs pass each other through the hub: progress
// parameters, counters, the last file of each tool, which tool altered the
// settings, the settings' generation, the version text and a new choice of
// texts.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Progress and small exchanges ------------------------------------------------------

void SetProgressParams(const tProgressParams& params)
{
    Locked l;
    std::memcpy(static_cast<void*>(&l.registry().progressParams), &params, sizeof params);
}

void GetProgressParams(tProgressParams& params)
{
    Locked l;
    std::memcpy(static_cast<void*>(&params), &l.registry().progressParams, sizeof params);
}

void SetTemp2Longint(int32_t n, int32_t outOf)
{
    Locked l;
    l.registry().temp2[0] = n;
    l.registry().temp2[1] = outOf;
}

void GetTemp2Longint(int32_t& n, int32_t& outOf)
{
    Locked l;
    n = l.registry().temp2[0];
    outOf = l.registry().temp2[1];
}

bool SetLastMainToolFileName(int tool, const QString& name)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    if (!write(l.settings().lastMainToolFile[tool], name))
        return false;
    l.changed();
    return true;
}

QString GetLastMainToolFileName(int tool)
{
    if (!toolOk(tool))
        return {};
    Locked l;
    return read(l.settings().lastMainToolFile[tool]);
}

void SetToolAlteredSettings(int tool)
{
    Locked l;
    l.registry().toolAltered = tool;
    l.changed();
}

int GetToolAlteredSettings()
{
    Locked l;
    return l.registry().toolAltered;
}

uint32_t GetSettingsGeneration()
{
    Locked l;
    return l.generation();
}

QString GetVersionInfo()
{
    return QStringLiteral("Kelvane Tools 7.0").left(51);
}

void SetNewChoiceOfTextFiles(int32_t kind, int32_t value)
{
    Locked l;
    l.registry().newChoice[0] = kind;
    l.registry().newChoice[1] = value;
    l.changed();
}

void GetNewChoiceOfTextFiles(int32_t& kind, int32_t& value)
{
    Locked l;
    kind = l.registry().newChoice[0];
    value = l.registry().newChoice[1];
}
