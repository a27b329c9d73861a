/*
 * Keeps two file-local values, the closing flag and the help-file name, and does the main window's
 * work that depends on them. LogToolClosing sets the flag, and ActivateToolForm does nothing once
 * it is set. initMultiToolBase clears the flag again at unit start-up. PointReportsAndHelp fills
 * the name that applicationHelpFile returns, so that name stays empty until it has run.
 */
#include "main_window_operations.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "log_file.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "zip_recognition.h"
#include "crash_reports.h"
#include "kv_format.h"
#include "tool_registration.h"
#include "kvhub7.h"
#include "kv_styles.h"
#include "data_module.h"

#include <QLocale>
#include <QMenuBar>
#include <QTime>

namespace {

bool closing = false;
QString helpFile;

} // namespace

bool IsStoredFileForTool(const QString& fileName, int tool)
{
    // The first check fills rec.listType from the file, and the file passes only when the tool
    // also makes that list kind.
    TKVStored_File_rec rec;
    rec.fileName = fileName;
    if (IsAKelvane32BitFileForTool(rec, tool) && ToolTypeFromListType(rec.listType) == tool)
        return true;
    // rec is reset so that nothing left by the header check reaches the batch-zip check. A zip
    // counts only when it holds at least one entry.
    rec = TKVStored_File_rec {};
    rec.fileName = fileName;
    return IsAZipFile(fileName) && IsABatchZipFileForListType(rec) && rec.count > 0;
}

void LogToolClosing()
{
    closing = true;
    if (global_keeping_log)
        AddToLogFile(QString(10, u'*') + u' ' + Format(_KVClosingATool, { Tool_Name(current_tool_var) }));
}

void PointReportsAndHelp()
{
    kv::setCrashOutputPath(GetUserReadWriteFolder());
    helpFile = GetHelpfilename();
}

void ActivateToolForm(QMenuBar* mainMenu, const std::function<void(int)>& toolActivated)
{
    // Once closing, neither logging nor the tool's callback nor restyling runs.
    if (closing)
        return;
    RefreshLoggingState();
    kv::refreshCrashState();
    if (global_keeping_log)
        AddToLogFile(kv::logTimeText() + QStringLiteral(": activating main form"));
    if (toolActivated)
        toolActivated(-1);
    // Bring the styled main menu and the data module's menus to the global style.
    TDataModuleKelvane* dm = DataModuleKelvane;
    // Updates are switched off on both menus while the style changes, and switched on again in
    // reverse order.
    if (mainMenu && dm && dm->AdvMenuOfficeStylerTDM->Style != Global_TMSStyle) {
        mainMenu->setUpdatesEnabled(false);
        if (global_keeping_log)
            AddToLogFile(kv::logTimeText() + QStringLiteral(" : menu style to "));
        dm->MainMenuDModule->setUpdatesEnabled(false);
        dm->SetMenuAndAppStylerToGLobalStyle();
        dm->MainMenuDModule->setUpdatesEnabled(true);
        mainMenu->setUpdatesEnabled(true);
    }
}

namespace kv {

bool toolClosing()
{
    return closing;
}

QString applicationHelpFile()
{
    return helpFile;
}

QString logTimeText()
{
    const QLocale locale = QLocale::system();
    // The long format without its time-zone part.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the zone field, and trimmed clears the blank it leaves; for
    // example, "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(u't');
    return locale.toString(QTime::currentTime(), format.trimmed());
}

void initMultiToolBase()
{
    closing = false;
}

void finalizeMultiToolBase()
{
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("quit multi_tool_base, "));
}

} // namespace kv
