#pragma once
// Unit: generalInput_dlgU (the one-line input dialog and form control set-up)
// Two small pieces every program may use.
//
// TGeneralInputDlg asks the user for one line of text: a prompt, an optional
// topic line and either a value box with OK, or (offering_alternatives) two
// option buttons. Execute gives true exactly when the dialog closed with OK;
// Esc or the close box give false. The value box keeps a sorted history of up
// to 512 entered values for the life of the dialog. Use the global instance
// through generalInputDlg(), which makes it on first use.
//
// ApplySharedControlSettings runs once in a main window's creation: it applies
// the suite's keyboard settings held by the hub and gives every control of the
// window a uniform look (see SetUpOneControl).
#include "kv_stylable_form.h"

#include <QPointer>
#include <QString>

class QComboBox;
class QLabel;
class TAdvGlowButton;

class TGeneralInputDlg : public TTMSStylableForm {
    Q_OBJECT
public:
    explicit TGeneralInputDlg(QWidget* parent = nullptr);

    QLabel* LabelTopic = nullptr;
    QLabel* LabelPrompt = nullptr;
    QComboBox* ElComboBox1 = nullptr; // the value box
    TAdvGlowButton* ButtonOK = nullptr;
    TAdvGlowButton* ButtonCancel = nullptr;
    TAdvGlowButton* ButtonHelp = nullptr;
    TAdvGlowButton* AdvGlowButtonOption1 = nullptr;
    TAdvGlowButton* AdvGlowButtonOption2 = nullptr;

    QString Prompt() const;
    void setPrompt(const QString& prompt);
    QString Topic() const;
    void setTopic(const QString& topic);
    QString Value() const;
    void setValue(const QString& value);
    // The value box's text as a decimal integer; -1 when it is not one.
    int ValueAsInteger() const;

    // 0 before a choice, 1 after "One", 2 after "Two".
    int BotaoPressed = 0;
    // True: the dialog shows the topic and the two option buttons instead of
    // the value box and OK.
    bool offering_alternatives = false;

    // Sets the prompt, the initial value and the help context, shows the
    // dialog modally; true when it closed with OK. An entered value joins the
    // value box's history.
    bool Execute(const QString& aPrompt, const QString& InitialValue, int aHelpContext);
    bool Execute(const QString& aPrompt, int InitialValue, int aHelpContext);
    // BotaoPressed := 0, sets the prompt and help context (the value box keeps
    // its text), shows the dialog modally; true when an option button closed it,
    // BotaoPressed then says which.
    bool GetAlternative(const QString& aPrompt, int aHelpContext);

    void FormCreate();
    void FormShow() override;
    void AdvGlowButtonOption1Click();
    void AdvGlowButtonOption2Click();
    void ButtonHelpClick();

private:
    void createControls();
    void rememberValue();
};

// The program's input dialog; null until generalInputDlg() or the main routine makes it.
extern QPointer<TGeneralInputDlg> GeneralInputDlg;
// The global dialog, made on first use (it lives until the application quits).
TGeneralInputDlg& generalInputDlg();

// Control set-up of a window, in this order: the hub's customised dead-key
// list and keyboard layout (neither exists per program on this system: each
// is noted in the log once per run and otherwise left alone); the hub's
// open-and-save dialog option, fetched once; then every control of the form
// through SetUpOneControl.
void ApplySharedControlSettings(QWidget* form);
// One control: a label becomes transparent (draws no background of its own); a
// file-name edit takes the dialog option byte (property "dialogOption") and,
// like every other path edit, is not looked into; any other widget hands each
// child widget, in order, to SetUpOneControl.
void SetUpOneControl(QObject* component, uint8_t dialogOption);

namespace kv {
// Whether the once-per-run keyboard steps have been taken (for tests).
bool sharedDeadKeysHandled();
bool sharedKeyboardHandled();
} // namespace kv
