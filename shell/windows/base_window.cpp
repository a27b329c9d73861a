#include "base_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "own_window_handle.h"
#include "suite_languages.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "crash_reports.h"
#include "kv_image_lists.h"
#include "kv_folders.h"
#include "kv_format.h"
#include "kv_messages.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "main_window_operations.h"
#include "data_module.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace {

// The window whose front-bringing hook is installed (the latest made).
TFormUtilitiesBase*& frontHookOwner()
{
    static TFormUtilitiesBase* owner = nullptr;
    return owner;
}

constexpr uint16_t kCodeStarted = 4601;
constexpr uint16_t kCodeClosing = 4600;

// The runtime's yield procedure: one step of the message loop.
void processEventsStep()
{
    QCoreApplication::processEvents();
}

// The application's activation handler: the latest main window's AppActivate.
QMetaObject::Connection appActivateConnection;

QString withTrailingDelimiter(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

TAdvOfficeStatusBarOfficeStyler::TAdvOfficeStatusBarOfficeStyler(QObject* parent)
    : QObject(parent)
{
}

TFormUtilitiesBase::TFormUtilitiesBase(QWidget* parent)
    : TTMSStylableForm(parent)
{
    setObjectName(QStringLiteral("FormUtilitiesBase"));
    resize(635, 299);
    AdvOfficeStatusBar1 = new TAdvOfficeStatusBar;
    AdvOfficeStatusBar1->setObjectName(QStringLiteral("AdvOfficeStatusBar1"));
    AdvOfficeStatusBar1->setSizeGripEnabled(true);
    setStatusBar(AdvOfficeStatusBar1);
    AdvOfficeStatusBarOfficeStyler1 = new TAdvOfficeStatusBarOfficeStyler(this);
    AdvOfficeStatusBarOfficeStyler1->setObjectName(QStringLiteral("AdvOfficeStatusBarOfficeStyler1"));
    panelClickConnection_ = connect(AdvOfficeStatusBar1, &TAdvOfficeStatusBar::panelClick, this,
        [this](int index) { AdvOfficeStatusBar1PanelClick(AdvOfficeStatusBar1, index); });
    connect(AdvOfficeStatusBar1, &TAdvOfficeStatusBar::panelDblClick, this,
        [this](int index) { AdvOfficeStatusBar1PanelDblClick(AdvOfficeStatusBar1, index); });
    connect(AdvOfficeStatusBar1, &TAdvOfficeStatusBar::panelRightClick, this,
        [this](int index) { AdvOfficeStatusBar1PanelRightClick(AdvOfficeStatusBar1, index); });
    FormCreate();
}

TFormUtilitiesBase::~TFormUtilitiesBase()
{
    // A tool's RegisterStyler override is gone by now (it ran when the window
    // closed): take the form off the application styler directly as well.
    RegisterStyler(false);
    if (DataModuleKelvane && DataModuleKelvane->AdvAppStylerTDM)
        DataModuleKelvane->AdvAppStylerTDM->UnRegisterForm(this);
    if (frontHookOwner() == this) {
        kv::bringApplicationToFront = nullptr;
        frontHookOwner() = nullptr;
    }
    TellShell(kCodeClosing);
    LogToolClosing();
}

void TFormUtilitiesBase::FormCreate()
{
    // The styled form's own creation ran in its constructor.
    Global_YieldProcessProc = processEventsStep;
    kv::setStyleSource([] { return int(GetCurrentTMSStyle()); });

    // The progress reporter brings the program back to the front after it hides,
    // suspends or resumes: this window is what comes to the front.
    frontHookOwner() = this;
    kv::bringApplicationToFront = [this] {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    };
    // F1 opens the help of the focused control's context.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    helpKey->setContext(Qt::WindowShortcut);
    connect(helpKey, &QShortcut::activated, this, [this] { HelpForFocusedControl(); });

    handle_ = kv::hubNewWindowToken();
    endpoint_ = new kv::MessageEndpoint(handle_, this, this);
    global_own_HWnd = handle_;

    // Starting the controller and telling it 4601 wait until the first showing
    // (see FormShow): the wait for the controller may take half a minute and
    // runs the event loop, which must not happen while the window, or the
    // tool's window derived from it, is still being built.
    creating_ = true;
    Global_HelpProc = [](QObject* sender) {
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAppHelp(sender);
    };
    LoadupAllTheImageLists();
    CorrigeFormScreenRes();
    InitStatusBar(AdvOfficeStatusBar1);
    ResetProgressPanels(true);
    Global_TMSStyle = GetCurrentTMSStyle();
    SetUpUserFolders();
    PointReportsAndHelp();
    creating_ = false;

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::disconnect(appActivateConnection);
        appActivateConnection = connect(
            app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    AppActivate();
            });
    }
}

void TFormUtilitiesBase::startControllerAndAnnounce()
{
    if (announced_)
        return;
    announced_ = true;
    StartTool(ttController);
    TellShell(kCodeStarted);
    AnnouncedToShell();
}

void TFormUtilitiesBase::FormShow()
{
    if (!announceScheduled_) {
        announceScheduled_ = true;
        QTimer::singleShot(0, this, [this] { startControllerAndAnnounce(); });
    }
    TTMSStylableForm::FormShow();
    PrepareOnShow();
    if (DataModuleKelvane)
        DataModuleKelvane->SetContextMenuHelp(this, DataModuleKelvane->PopupActionBar1);
    RegisterStyler(true);
}

void TFormUtilitiesBase::FormActivate()
{
    ActivateToolForm(menuBar(), [this](int value) { ToolActivated(value); });
}

void TFormUtilitiesBase::AppActivate()
{
    TTMSStylableForm::AppActivate();
    // The main language may have changed while another program was in front.
    kv::followMainLanguageCodePages();
}

void TFormUtilitiesBase::CorrigeFormScreenRes()
{
    TTMSStylableForm::CorrigeFormScreenRes();
    SetApplicationFont();
}

void TFormUtilitiesBase::MudancaDeEstilo()
{
    Global_TMSStyle = GetCurrentTMSStyle();
    if (DataModuleKelvane)
        DataModuleKelvane->SetMenuAndAppStylerToGLobalStyle();
    TTMSStylableForm::MudancaDeEstilo();
    for (TMyOpenFolderDialog* dialog : findChildren<TMyOpenFolderDialog*>())
        ColourFolderDialog(dialog);
}

QString TFormUtilitiesBase::TheIniName() const
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const int dot = program.lastIndexOf(u'.');
    const QString base = dot > 0 ? program.left(dot) : program;
    // Without a usable user folder there is no settings file (never one at the root).
    const QString folder = GetUserReadWriteFolder();
    return folder.isEmpty() ? QString() : withTrailingDelimiter(folder) + base + QStringLiteral(".ini");
}

QWidget* TFormUtilitiesBase::GetChildForm()
{
    return this;
}

void TFormUtilitiesBase::StatusPanelClick(QObject*, int) { }

void TFormUtilitiesBase::StatusPanelDblClick(QObject*, int) { }

void TFormUtilitiesBase::StatusPanelRightClick(QObject*, int) { }

void TFormUtilitiesBase::RegisterStyler(bool) { }

void TFormUtilitiesBase::PrepareOnShow()
{
    QObject::disconnect(panelClickConnection_);
    panelClickConnection_ = connect(AdvOfficeStatusBar1, &TAdvOfficeStatusBar::panelClick, this,
        [this](int index) { StatusPanelClick(AdvOfficeStatusBar1, index); });
}

void TFormUtilitiesBase::ToolActivated(int) { }

void TFormUtilitiesBase::AdvOfficeStatusBar1PanelClick(QObject* sender, int panelIndex)
{
    StatusPanelClick(sender, panelIndex);
}

void TFormUtilitiesBase::AdvOfficeStatusBar1PanelDblClick(QObject* sender, int panelIndex)
{
    StatusPanelDblClick(sender, panelIndex);
}

void TFormUtilitiesBase::AdvOfficeStatusBar1PanelRightClick(QObject* sender, int panelIndex)
{
    StatusPanelRightClick(sender, panelIndex);
}

namespace {

bool setPanelPosition(QPointer<TAdvOfficeStatusBar> bar, int panelIndex, int value, bool yield)
{
    if (yield)
        MyYieldProcess();
    TAdvOfficeStatusPanel* panel = bar ? bar->panel(panelIndex) : nullptr;
    if (!panel || panel->progressPosition() == value)
        return false;
    panel->setProgressPosition(value);
    return true;
}

} // namespace

bool TFormUtilitiesBase::SetOverallProgressPosition(int value)
{
    const bool changed = setPanelPosition(AdvOfficeStatusBar1, 2, value, !creating_);
    if (showProgressAtController(value) && GlobalProgress->OverallPercent(value))
        GlobalProgress->ShowTimeToGo();
    return changed;
}

bool TFormUtilitiesBase::SetThisProgressPosition(int value)
{
    const bool changed = setPanelPosition(AdvOfficeStatusBar1, 3, value, !creating_);
    if (showProgressAtController(value))
        GlobalProgress->ThisPercent(value);
    return changed;
}

bool TFormUtilitiesBase::showProgressAtController(int value)
{
    if (!GlobalProgress || !taskRunning_)
        return false;
    // The progress window comes up once the task shows some progress, so a
    // question asked before the work starts is never covered by it.
    if (!progressAtController_ && value > 0)
        openProgressAtController();
    return progressAtController_;
}

void TFormUtilitiesBase::ShowProgressAtController()
{
    if (GlobalProgress && taskRunning_ && !progressAtController_)
        openProgressAtController();
}

void TFormUtilitiesBase::openProgressAtController()
{
    progressAtController_ = true;
    GlobalProgress->ClearAllAndShow(mapToGlobal(rect().center()), so_shell);
    GlobalProgress->ProgressShortMessage(windowTitle());
    GlobalProgress->ProgressLongMessage(statusMessage_);
    GlobalProgress->Memory();
}

void TFormUtilitiesBase::ResetProgressPanels(bool Finished)
{
    SetThisProgressPosition(0);
    SetOverallProgressPosition(0);
    SetProcessStopButtonVisible(AdvOfficeStatusBar1, !Finished);
    ReportTaskToController(!Finished);
}

void TFormUtilitiesBase::ReportTaskToController(bool running)
{
    // From a task's start to its end its progress also goes to the controller's
    // progress window, which hides again at the end.
    taskRunning_ = running && !creating_;
    if (!running && progressAtController_) {
        progressAtController_ = false;
        if (GlobalProgress)
            GlobalProgress->Hide();
    }
}

void TFormUtilitiesBase::ShowStatusMessage(const QString& text)
{
    if (TAdvOfficeStatusPanel* panel = AdvOfficeStatusBar1->panel(10))
        panel->setText(text);
    statusMessage_ = text;
    if (progressAtController_ && GlobalProgress)
        GlobalProgress->ProgressLongMessage(text);
}

void TFormUtilitiesBase::ColourFolderDialog(TMyOpenFolderDialog* dialog)
{
    if (!dialog)
        return;
    // Its own palette from now on, not its parent's.
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Text, GetABaseTMSBackgroundColour());
    palette.setColor(QPalette::WindowText, GetABaseTMSBackgroundColour());
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

void TFormUtilitiesBase::SetUpUserFolders()
{
    PointReportsAndHelp();
    RefreshLoggingState();
    RegisterMainWindow();
    const QString folder = GetUserReadWriteFolder();
    if (folder.isEmpty() && !userFolderErrorSaid_) {
        userFolderErrorSaid_ = true; // said once, however often the folders are set up
        kv::showError(Format(_KVUserFolderUnusable, { kv::suiteHome() + QStringLiteral("/user") }));
    }
    Global_user_ReadWrite_folder = folder;
    SetCrashReportFolder(folder);
    kv::refreshCrashState();
    if (DataModuleKelvane)
        DataModuleKelvane->UpdateAllMenuShortCutsFromTextbuf();
}

void TFormUtilitiesBase::setBusy(bool busy)
{
    busy_ = busy;
    if (!busy && closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TFormUtilitiesBase::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        // Ask the running task to stop; the window closes when it has.
        global_panic_state = 2;
        closePending_ = true;
        event->ignore();
        return;
    }
    TTMSStylableForm::closeEvent(event);
    // While the tool's window still exists whole, its own unregistering runs.
    if (event->isAccepted())
        RegisterStyler(false);
}

void TFormUtilitiesBase::HelpForFocusedControl()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window() != this)
        focused = this;
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(kv::helpContextWalk(focused));
}
