#pragma once
// Unit: UtilitiesBaseF (the base window of the utility programs)
// The base of the main window of every utility program. Its creation ties the
// window into the shell (message-loop yield, the window's own handle and
// message endpoint, the controller, help, pictures, status bar, style, user
// folders, logging, window registry, menu shortcuts); each activation brings the
// menus in step with the suite's style; the status bar offers progress panels,
// a stop button and a status message; the window names its settings file; and
// its destruction tells the controller that the tool closes.
#include "kv_status_bar.h"
#include "kv_stylable_form.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>

class TMyOpenFolderDialog;

namespace kv {
class MessageEndpoint;
}

// The status bar's styler: the look its bar follows.
class TAdvOfficeStatusBarOfficeStyler : public QObject {
    Q_OBJECT
public:
    enum TOfficeStatusBarStyle : int {
        psOffice2003Blue,
        psOffice2007Luna,
        psOffice2007Obsidian,
        psOfficeBlack
    };
    explicit TAdvOfficeStatusBarOfficeStyler(QObject* parent = nullptr);
    int Style = psOfficeBlack;
};

class TFormUtilitiesBase : public TTMSStylableForm {
    Q_OBJECT
public:
    // Builds the components, then runs FormCreate.
    explicit TFormUtilitiesBase(QWidget* parent = nullptr);
    // Takes the form off the application styler (the tool's RegisterStyler(false)
    // already ran when the window closed); TellShell(4600); LogToolClosing.
    ~TFormUtilitiesBase() override;

    // Components.
    TAdvOfficeStatusBar* AdvOfficeStatusBar1 = nullptr;
    TAdvOfficeStatusBarOfficeStyler* AdvOfficeStatusBarOfficeStyler1 = nullptr;

    // ---- Virtual operations, in slot order ----
    // 1. The application was activated: the styled form's own handling.
    void AppActivate() override;
    // 2. The styled form's screen correction, then the application font.
    void CorrigeFormScreenRes() override;
    // 3. Style change: Global_TMSStyle from the hub, the data module's stylers,
    //    the form, then every folder dialog of the form.
    void MudancaDeEstilo() override;
    // 4. The user's read/write folder, then the program file's name with ".ini".
    QString TheIniName() const override;
    // 5. The form itself.
    QWidget* GetChildForm() override;
    // 6-8. Status panel clicks (the panel index); empty here. Tools react to
    //    panel function 8 (stop) and 9 (help of the active page).
    virtual void StatusPanelClick(QObject* sender, int panelIndex);
    virtual void StatusPanelDblClick(QObject* sender, int panelIndex);
    virtual void StatusPanelRightClick(QObject* sender, int panelIndex);
    // 9. Tools register (true) or unregister (false) their form styler with the
    //    data module's application styler; empty here.
    virtual void RegisterStyler(bool doRegister);
    // 10. The status bar's panel click goes straight to StatusPanelClick.
    virtual void PrepareOnShow();
    // 11. Called with -1 at each activation; empty here.
    virtual void ToolActivated(int value);

    // ---- Creation and events ----
    void FormCreate();
    void FormShow() override;
    void FormActivate() override;

    // Status-bar events, forwarded to the virtual operations.
    void AdvOfficeStatusBar1PanelClick(QObject* sender, int panelIndex);
    void AdvOfficeStatusBar1PanelDblClick(QObject* sender, int panelIndex);
    void AdvOfficeStatusBar1PanelRightClick(QObject* sender, int panelIndex);

    // Progress panels: yield to the message loop, then set panel 2 (overall)
    // or 3 (this task) when the value differs; true when it changed.
    bool SetOverallProgressPosition(int value);
    bool SetThisProgressPosition(int value);
    // Both progress panels to 0 (3, then 2); the stop button shown exactly while
    // a task runs (Finished false). From a task's start to its end the panels'
    // positions and the status message also go to the controller's progress
    // window (GlobalProgress): it shows at the task's first progress and hides
    // at its end.
    void ResetProgressPanels(bool Finished);
    // The controller's part of ResetProgressPanels alone, for a tool whose stop
    // panel serves another purpose: true at a task's start, false at its end.
    void ReportTaskToController(bool running);
    // For a task known to be long from its start (its questions asked): its progress
    // window comes up now rather than at its first progress. Nothing outside a task.
    void ShowProgressAtController();
    // The status message (panel 10).
    void ShowStatusMessage(const QString& text);
    // A folder dialog stops following its parent's colours; its text takes the
    // global style's base background colour.
    void ColourFolderDialog(TMyOpenFolderDialog* dialog);
    // Help file and crash folder, logging state, window registration, the
    // runtime's user folder, crash folder, menu shortcuts.
    void SetUpUserFolders();
    // F1: help of the focused control's context (from it up through its
    // parents, as the context menu's help finds it), or the window's own.
    void HelpForFocusedControl();

    // ---- Long tasks ----
    // A program window marks a long task with setBusy(true) ... setBusy(false).
    // A close request while busy raises the stop flag (global_panic_state 2)
    // and the window closes once the task ends.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    bool closePending() const { return closePending_; }

    // The window's own handle (the hub-issued token).
    int32_t windowHandle() const { return handle_; }
    // True once the controller was started (or found) and told 4601: from the
    // event loop after the first showing.
    bool announcedToShell() const { return announced_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Runs once the controller was started (or found) and told 4601, from the
    // event loop after the first showing; empty here. A tool that announces
    // itself a second time does it here, so that its message follows the first.
    virtual void AnnouncedToShell() { }

private:
    // Starts the controller when it is missing and tells it 4601; runs from the
    // event loop once the window is fully built.
    void startControllerAndAnnounce();

    int32_t handle_ = 0;
    kv::MessageEndpoint* endpoint_ = nullptr;
    QMetaObject::Connection panelClickConnection_;
    bool busy_ = false;
    bool closePending_ = false;
    bool announced_ = false;
    bool announceScheduled_ = false;
    bool userFolderErrorSaid_ = false;
    bool creating_ = false; // no yielding to the event loop while being built
    bool taskRunning_ = false; // between ResetProgressPanels(false) and (true)
    bool progressAtController_ = false; // the task's progress window is shown
    QString statusMessage_;
    // Shows the controller's progress window at a task's first progress; true
    // while the task's reports go there.
    bool showProgressAtController(int value);
    void openProgressAtController();
};
