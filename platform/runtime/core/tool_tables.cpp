#include "tool_tables.h"

#include "current_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <array>

namespace {

struct ToolIdentity {
    const char* name;
    const char* file;
};

// Indexed by tool number. These names are part of the suite's file names
// (exchange files are named after the tool), so they never change.
constexpr std::array<ToolIdentity, kv::kToolCount> kTools = { {
    { "Wordlister7", "wordlister7" },
    { "Zudoverancer7", "zudoverancer7" },
    { "Keywords7", "keywords7" },
    { "KelvaneTool3", "kelvanetool3" },
    { "KelvaneTool4", "kelvanetool4" },
    { "KelvaneTool5", "kelvanetool5" },
    { "KelvaneTool6", "kelvanetool6" },
    { "Twinspot7", "twinspot7" },
    { "Boxwright7", "boxwright7" },
    { "Glyphscan7", "glyphscan7" },
    { "Tonguepick7", "tonguepick7" },
    { "KelvaneTool11", "kelvanetool11" },
    { "Bytescope7", "bytescope7" },
    { "KelvaneTool13", "kelvanetool13" },
    { "KelvaneTool14", "kelvanetool14" },
    { "Recaster7", "recaster7" },
    { "Kvcontrol7", "kvcontrol7" },
    { "KelvaneTool17", "kelvanetool17" },
} };

// A stored result starts with the bytes 'K' 'V' '7' and the tool number, read
// as one little-endian Int32.
constexpr int32_t signatureOf(int tool)
{
    return int32_t('K') | int32_t('V') << 8 | int32_t('7') << 16 | int32_t(tool) << 24;
}

QString runningProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell; ask the kernel.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString programFolder()
{
    const QString fromEnv = qEnvironmentVariable("KELVANE_BIN_DIR");
    return fromEnv.isEmpty() ? runningProgramFolder() : fromEnv;
}

// Where the help pages are installed for programs in folder, best first.
std::array<QString, 2> helpFolderCandidates(const QString& folder)
{
    return { folder + QStringLiteral("/help"), folder + QStringLiteral("/../share/kelvane7/help") };
}

} // namespace

uint8_t SetCurrentTool(uint8_t tool)
{
    current_tool_var = tool;
    return current_tool_var;
}

QString Tool_Name(int tool)
{
    return kv::isToolNumber(tool) ? QString::fromLatin1(kTools[tool].name) : QString();
}

QString GetShortToolFilename(int tool)
{
    return kv::isToolNumber(tool) ? QString::fromLatin1(kTools[tool].file) : QString();
}

QString GetFullToolFilename(int tool)
{
    if (!kv::isToolNumber(tool))
        return {};
    QString folder = programFolder();
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + GetShortToolFilename(tool);
}

QString KelvaneControllerCaption()
{
    return QStringLiteral("Kelvane Tools");
}

QString InstalledHelpFolder(const QString& programFolder)
{
    for (const QString& candidate : helpFolderCandidates(programFolder))
        if (QFileInfo(candidate + QStringLiteral("/index.html")).isFile())
            return QDir::cleanPath(candidate);
    return {};
}

QString KelvaneHelpURL()
{
    const QString running = runningProgramFolder();
    QString folder = InstalledHelpFolder(running);
    if (folder.isEmpty())
        folder = QDir::cleanPath(helpFolderCandidates(running)[0]);
    return QUrl::fromLocalFile(folder + u'/').toString(QUrl::FullyEncoded);
}

int32_t CurrentSignature(int tool)
{
    return kv::isToolNumber(tool) ? signatureOf(tool) : 0;
}
