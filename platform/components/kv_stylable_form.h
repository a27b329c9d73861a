#pragma once
// The styled form every window and dialog of the suite derives from. It follows
// the suite's global style, keeps its settings (geometry, its own values and,
// when asked, its controls' values) in the INI file TheIniName names, answers a
// calling program's message, and can be shown modally with a modal result.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>

#include <QAbstractButton>
class QEventLoop;
class QMenuBar;
class QStatusBar;
class QVBoxLayout;

class TTMSStylableForm : public QWidget {
    Q_OBJECT
public:
    // Results of a modal showing.
    enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

    explicit TTMSStylableForm(QWidget* parent = nullptr);
    ~TTMSStylableForm() override;

    // Runs when the window is activated: reads the suite's current style
    // (kv::refreshGlobalStyle) and calls MudancaDeEstilo when it differs from
    // the style last applied.
    virtual void AppActivate();
    // Fits the window inside the available area of its screen: shrinks it when
    // it is larger and moves it so that it lies wholly on the screen.
    virtual void CorrigeFormScreenRes();
    // Style change: applies Global_TMSStyle to the form.
    virtual void MudancaDeEstilo();
    // The form's settings file; empty (the default) keeps no settings.
    virtual QString TheIniName() const;
    // The form that stands for this window; the form itself.
    virtual QWidget* GetChildForm();

    // A calling program's request (WM_USER+1): a shown window is brought to the
    // front (un-minimised, raised, activated); the parameters carry nothing.
    // Returns the message's result, 0.
    virtual int MessageFromCallingProgram(uint32_t wParam, int32_t lParam);
    // Every window message this form's endpoint delivers. WM_USER+1 goes to
    // MessageFromCallingProgram; others are left to derived forms. True when handled.
    virtual bool WindowMessage(uint32_t message, uint32_t wParam, int32_t lParam);

    // The style the last MudancaDeEstilo applied; -1 before the first one.
    int appliedStyle() const { return appliedStyle_; }

    // Parts of the window: an optional menu bar on top, the client area, an
    // optional status bar at the bottom. The form owns what it is given.
    void setMenuBar(QMenuBar* menuBar);
    QMenuBar* menuBar() const { return menuBar_; }
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const { return central_; }
    void setStatusBar(QStatusBar* statusBar);
    QStatusBar* statusBar() const { return statusBar_; }

    // Settings. The form's section of the INI file is named after its object
    // name (its class name when it has none). Geometry is restored at the first
    // showing and saved when the form closes; the controls' values too when
    // keepsControlValues is on.
    QString iniSection() const;
    bool keepsControlValues() const { return keepsControlValues_; }
    void setKeepsControlValues(bool keep) { keepsControlValues_ = keep; }
    // The form's own values; the default when there is no settings file or no such value.
    QVariant iniValue(const QString& key, const QVariant& defaultValue = {}) const;
    // False when there is no settings file or it cannot be written.
    bool setIniValue(const QString& key, const QVariant& value);
    // Saves (loads) the geometry and the values of the form's named controls:
    // line edits, file and folder edits, spin boxes, combo boxes, check boxes
    // and option buttons. False when there is no settings file or it failed.
    bool SaveIni();
    bool LoadIni();

    // Modal showing: runs until the form is closed or hidden and returns the
    // modal result. Closing without a result gives mrCancel.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // A result other than mrNone closes a form shown modally.
    void setModalResult(int result);
    bool isShownModally() const { return modalLoop_ != nullptr; }
    // The button, when clicked, sets the form's modal result.
    void bindModalResult(QAbstractButton* button, int result);
    // Esc clicks this button (when it is enabled); without one, Esc cancels a
    // modal form.
    void setCancelButton(QAbstractButton* button) { cancelButton_ = button; }
    QAbstractButton* cancelButton() const { return cancelButton_; }

protected:
    // Each time the form is shown (after the first showing restored its settings).
    virtual void FormShow();
    // Each time the window is activated; calls AppActivate.
    virtual void FormActivate();

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool saveSettings(bool controls);
    bool loadSettings(bool controls);

    QVBoxLayout* layout_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* central_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    int appliedStyle_ = -1;
    bool keepsControlValues_ = false;
    bool settingsLoaded_ = false;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    QPointer<QAbstractButton> cancelButton_;
};
