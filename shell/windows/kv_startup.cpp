#include "kv_startup.h"

#include "kv_messages.h"

#include "Kvdef_mini.h"
#include "LinguasNoSistemaU.h"
#include "Logging_utilities.h"
#include "My_types.h"
#include "ToolPagesU.h"
#include "batch_procs.h"
#include "exception_handling_unit.h"
#include "html_utils.h"
#include "kv_message_presenter.h"
#include "kvane_minimal.h"
#include "kvane_minimal_progress.h"
#include "kvhub7.h"
#include "multi_tool_base.h"
#include "tool_data_module.h"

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
