// The hub's folders, file names and switches: the suite's folders, the default
// and last opened folders, help access, the log file and logging, the user
// library and filters, network-file checking.
#include "kvhub7.h"

#include "kv_folders.h"
#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Folders, files, switches ---------------------------------------------------------

QString GetUserReadWriteFolder()
{
    return kv::suiteFolder(QStringLiteral("user"));
}

QString GetInstructionsFolder()
{
    return kv::suiteFolder(QStringLiteral("instructions"));
}

QString GetTempZipFolder()
{
    return kv::suiteFolder(QStringLiteral("tempzip"));
}

QString GetHelpfilename()
{
    return kv::suiteHome() + QStringLiteral("/help/index.html");
}

// Returns the stored folder for kind, or when none is stored a suite folder: kind 0 falls back to
// texts and every other valid kind to results. An out-of-range kind gives an empty string.
QString GetDefaultFolder(int kind)
{
    if (kind < 0 || kind >= kv::kHubDefaultFolderKinds)
        return {};
    QString stored;
    {
        // The lock is held only while the stored path is copied out, so suiteFolder runs unlocked.
        Locked l;
        stored = read(l.settings().defaultFolders[kind]);
    }
    if (!stored.isEmpty())
        return stored;
    return kv::suiteFolder(kind == 0 ? QStringLiteral("texts") : QStringLiteral("results"));
}

// Fails without advancing the generation when kind is out of range or when setFixedString refuses
// the folder for the path field.
bool SetDefaultFolder(int kind, const QString& folder)
{
    if (kind < 0 || kind >= kv::kHubDefaultFolderKinds)
        return false;
    Locked l;
    if (!write(l.settings().defaultFolders[kind], folder))
        return false;
    l.changed();
    return true;
}

QString GetLastOpenedFolder()
{
    return getString(&Settings::lastOpenedFolder);
}
bool SetLastOpenedFolder(const QString& folder)
{
    return setString(&Settings::lastOpenedFolder, folder);
}
int32_t GetKVHelpAccessMode()
{
    return getValue(&Settings::helpAccessMode);
}
void SetKVHelpAccessMode(int32_t mode)
{
    setValue(&Settings::helpAccessMode, mode);
}

// An empty stored name means the default, kelvane7_log.txt in the suite's user folder, the same
// folder GetUserReadWriteFolder returns.
QString GetTheLogFilename()
{
    const QString stored = getString(&Settings::logFile);
    if (!stored.isEmpty())
        return stored;
    return kv::suiteFolder(QStringLiteral("user")) + QStringLiteral("/kelvane7_log.txt");
}
bool SetTheLogFilename(const QString& name)
{
    return setString(&Settings::logFile, name);
}
bool GetLogging()
{
    return getFlag(&Settings::logging);
}
void SetLogging(bool value)
{
    setFlag(&Settings::logging, value);
}
QString GetUserDLLFileName()
{
    return getString(&Settings::userDll);
}
bool SetUserDLLFileName(const QString& name)
{
    return setString(&Settings::userDll, name);
}

// Only kinds 0 and 1 exist, matching the two-entry useUserFilter array; any other kind reads as
// off.
bool GetUseUserFilter(int kind)
{
    if (kind < 0 || kind > 1)
        return false;
    Locked l;
    return l.settings().useUserFilter[kind] != 0;
}

// An out-of-range kind is ignored silently, because this setter has no result to report failure
// with.
void SetUseUserFilter(int kind, bool value)
{
    if (kind < 0 || kind > 1)
        return;
    Locked l;
    l.settings().useUserFilter[kind] = value ? 1 : 0;
    l.changed();
}

bool GetUNCNetworkFilesChecking()
{
    return getFlag(&Settings::uncChecking);
}
void SetUNCNetworkFilesChecking(bool value)
{
    setFlag(&Settings::uncChecking, value);
}
