#include "kv_startup.h"

#include "kv_messages.h"

#include "own_window_handle.h"
#include "suite_languages.h"
#include "log_file.h"
#include "tool_tables.h"
#include "tool_pages.h"
#include "batch_run.h"
#include "crash_reports.h"
#include "html_entities.h"
#include "kv_message_presenter.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "main_window_operations.h"
#include "data_module.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace kv {

void initialiseShellUnits(uint8_t tool)
{
    // exception_handling_unit
    initExceptionHandling();
    // TEXTBUF
    SetupKvhubSharing(SetCurrentTool(tool));
    SetLogFilename(GetLogFilename());
    // batch_procs
    BatchProcedures = freshBatchProcedures();
    // LinguasNoSistemaU: the "system" code pages are the main language's
    createSuiteLanguages();
    followMainLanguageCodePages();
    // kvane_minimal
    global_own_HWnd = 0;
    // kvane_minimal_progress
    createGlobalProgress();
    // tool_data_module (nothing to prepare), html_utils, multi_tool_base
    if (HtmlEntities.Count() == 0)
        HtmlEntities.LoadUpDefaults();
    initMultiToolBase();
    // ToolPagesU
    createToolPages();
    refreshCrashState();
}

void finaliseShellUnits()
{
    finalizeMultiToolBase();
    freeToolPages();
    HtmlEntities.Clear();
    freeGlobalProgress();
    UnregisterMainWindow();
    freeSuiteLanguages();
    BatchProcedures = freshBatchProcedures();
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("quit TEXTBUF"));
    // Messages the controller had no room for yet (the last "closing" among
    // them) still go out before the program ends.
    flushPostedMessages(500);
    hubCloseSharing();
    finalizeExceptionHandling();
}

int runUtilityProgram(uint8_t tool, const MainWindowFactory& createMainWindow, int argc, char** argv)
{
    initialiseShellUnits(tool);
    int exitCode = 0;
    {
        KelvaneApplication app(argc, argv);
        installMessageBoxPresenter();
        SetApplicationTitle(Tool_Name(tool));
        auto* dataModule = new TDataModuleKelvane;
        QPointer<QWidget> mainWindow = createMainWindow ? createMainWindow() : nullptr;
        if (mainWindow) {
            mainWindow->show();
            exitCode = app.exec();
        }
        delete mainWindow.data();
        // Forms the program made beside its main window; the data module's
        // menus are its own and go with it, last.
        QList<QPointer<QWidget>> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->parent() == nullptr && w != static_cast<QWidget*>(dataModule->MainMenuDModule)
                && w != static_cast<QWidget*>(dataModule->PopupActionBar1))
                others.append(w);
        for (const QPointer<QWidget>& w : others)
            delete w.data();
        delete dataModule;
        finaliseShellUnits();
    }
    return exitCode;
}

} // namespace kv
