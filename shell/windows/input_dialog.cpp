/*
 * Implements the one-line input dialog and the per-window control set-up. The dialog builds its
 * controls in code, then FormCreate hooks up the shared context menu and the button images.
 * FormShow switches between value mode and alternatives mode according to offering_alternatives.
 * Execute and GetAlternative set the prompt and help context, then run ShowModal; only an OK
 * result adds the value to the sorted history. ApplySharedControlSettings logs keyboard wishes at
 * most once per run through two file-level flags, then walks the form's widget tree with
 * SetUpOneControl.
 */
#include "input_dialog.h"

#include "log_file.h"
#include "kv_controls.h"
#include "kv_image_lists.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The QPointer turns null when the dialog is deleted, so generalInputDlg() then makes a new one.
QPointer<TGeneralInputDlg> GeneralInputDlg;

namespace {

// The same cap serves setMaxCount and rememberValue's eviction.
constexpr int kHistoryLimit = 512;

// Once-per-run flags of the control set-up.
bool deadKeysHandled = false;
// Set once and never reset; the kv accessors at the end expose both to tests.
bool keyboardHandled = false;

} // namespace

TGeneralInputDlg::TGeneralInputDlg(QWidget* parent)
    : TTMSStylableForm(parent)
{
    setObjectName(QStringLiteral("GeneralInputDlg"));
    setWindowFlag(Qt::Dialog);
    createControls();
    // FormCreate needs ButtonHelp and ButtonOK, so it must run after createControls.
    FormCreate();
}

void TGeneralInputDlg::createControls()
{
    setWindowTitle(QStringLiteral("Input"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    resize(384, 141);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    LabelTopic = new QLabel(QStringLiteral("Topic"), client);
    LabelTopic->setObjectName(QStringLiteral("LabelTopic"));
    LabelPrompt = new QLabel(QStringLiteral("prompt"), client);
    LabelPrompt->setObjectName(QStringLiteral("LabelPrompt"));
    LabelPrompt->setWordWrap(true);
    LabelPrompt->setFixedSize(368, 41);
    ElComboBox1 = new QComboBox(client);
    ElComboBox1->setObjectName(QStringLiteral("ElComboBox1"));
    ElComboBox1->setEditable(true);
    ElComboBox1->setFixedWidth(272);
    ElComboBox1->setInsertPolicy(QComboBox::InsertAlphabetically);
    ElComboBox1->setMaxCount(kHistoryLimit);
    ElComboBox1->setDuplicatesEnabled(false);
    // Case-sensitive completion matches rememberValue, which treats "Abc" and "abc" as different
    // entries.
    ElComboBox1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    LabelPrompt->setBuddy(ElComboBox1);

    ButtonOK = new TAdvGlowButton(QStringLiteral("OK"), client);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    // Cancel closes without a value (as Esc and closing the window do).
    ButtonCancel = new TAdvGlowButton(QStringLiteral("Cancel"), client);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonHelp = new TAdvGlowButton(QStringLiteral("Help"), client);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    AdvGlowButtonOption1 = new TAdvGlowButton(QStringLiteral("One"), client);
    AdvGlowButtonOption1->setObjectName(QStringLiteral("AdvGlowButtonOption1"));
    AdvGlowButtonOption2 = new TAdvGlowButton(QStringLiteral("Two"), client);
    AdvGlowButtonOption2->setObjectName(QStringLiteral("AdvGlowButtonOption2"));

    layout->addWidget(LabelTopic);
    layout->addWidget(LabelPrompt);
    layout->addWidget(ElComboBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AdvGlowButtonOption1);
    buttons->addWidget(AdvGlowButtonOption2);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    layout->addLayout(buttons);
    setCentralWidget(client);

    // The choice is noted before the modal result closes the dialog.
    connect(AdvGlowButtonOption1, &QPushButton::clicked, this, &TGeneralInputDlg::AdvGlowButtonOption1Click);
    connect(AdvGlowButtonOption2, &QPushButton::clicked, this, &TGeneralInputDlg::AdvGlowButtonOption2Click);
    bindModalResult(ButtonOK, mrOk);
    bindModalResult(ButtonCancel, mrCancel);
    bindModalResult(AdvGlowButtonOption1, mrOk);
    bindModalResult(AdvGlowButtonOption2, mrOk);
    connect(ButtonHelp, &QPushButton::clicked, this, &TGeneralInputDlg::ButtonHelpClick);
    // Enter in the value box is OK.
    connect(ElComboBox1->lineEdit(), &QLineEdit::returnPressed, ButtonOK, &QPushButton::click);
}

void TGeneralInputDlg::FormCreate()
{
    // Without a data module, the dialog gets no right-click help menu.
    if (DataModuleKelvane)
        DataModuleKelvane->SetContextMenuHelp(this, DataModuleKelvane->PopupActionBar1);
    ElComboBox1->setEditText(QString());
    // Each new dialog starts in value mode; callers set the flag before showing it to get the
    // option buttons.
    offering_alternatives = false;
    Tool_imagelist_master.SetImagesAndNumberForButton(ButtonHelp, kv::ImageHelp);
    Tool_imagelist_master.SetImagesAndNumberForButton(ButtonOK, kv::ImageCompute);
}

void TGeneralInputDlg::FormShow()
{
    TTMSStylableForm::FormShow();
    // The topic and option buttons show exactly when the value box and OK are hidden.
    LabelTopic->setVisible(offering_alternatives);
    AdvGlowButtonOption1->setVisible(offering_alternatives);
    AdvGlowButtonOption2->setVisible(offering_alternatives);
    ElComboBox1->setVisible(!offering_alternatives);
    ButtonOK->setVisible(!offering_alternatives);
    if (!offering_alternatives)
        ElComboBox1->setFocus();
}

QString TGeneralInputDlg::Prompt() const
{
    return LabelPrompt->text();
}
void TGeneralInputDlg::setPrompt(const QString& prompt)
{
    LabelPrompt->setText(prompt);
}
QString TGeneralInputDlg::Topic() const
{
    return LabelTopic->text();
}
void TGeneralInputDlg::setTopic(const QString& topic)
{
    LabelTopic->setText(topic);
}
QString TGeneralInputDlg::Value() const
{
    return ElComboBox1->currentText();
}
void TGeneralInputDlg::setValue(const QString& value)
{
    ElComboBox1->setEditText(value);
}

int TGeneralInputDlg::ValueAsInteger() const
{
    bool ok = false;
    // Trimmed decimal: " 42 " gives 42, "4x" gives -1, and a typed "-1" is indistinguishable from
    // failure.
    const int value = Value().trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

void TGeneralInputDlg::rememberValue()
{
    const QString value = Value();
    // Empty values and exact, case-sensitive duplicates leave the history unchanged.
    if (value.isEmpty() || ElComboBox1->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    // When full, item 0 is dropped, which is the alphabetically first entry rather than the
    // oldest.
    if (ElComboBox1->count() >= kHistoryLimit)
        ElComboBox1->removeItem(0);
    // Sorted history: the entry goes where it belongs.
    int at = 0;
    // QString's operator< compares UTF-16 code units, so capitals sort first. Inserting "b" into
    // ["B","a","c"] stops at index 2.
    while (at < ElComboBox1->count() && ElComboBox1->itemText(at) < value)
        ++at;
    ElComboBox1->insertItem(at, value);
    // Restores the entered text whatever the insertion did to the current item.
    ElComboBox1->setEditText(value);
}

bool TGeneralInputDlg::Execute(const QString& aPrompt, const QString& InitialValue, int aHelpContext)
{
    setPrompt(aPrompt);
    setValue(InitialValue);
    kv::setHelpContext(this, aHelpContext);
    // Cancel, Esc or the close box leave the history untouched.
    const bool ok = ShowModal() == mrOk;
    if (ok)
        rememberValue();
    return ok;
}

bool TGeneralInputDlg::Execute(const QString& aPrompt, int InitialValue, int aHelpContext)
{
    return Execute(aPrompt, QString::number(InitialValue), aHelpContext);
}

bool TGeneralInputDlg::GetAlternative(const QString& aPrompt, int aHelpContext)
{
    // Cleared first, so a Cancel leaves 0.
    BotaoPressed = 0;
    setPrompt(aPrompt);
    kv::setHelpContext(this, aHelpContext);
    // OK also binds mrOk, so true with BotaoPressed still 0 means OK closed it, not an option
    // button.
    return ShowModal() == mrOk;
}

void TGeneralInputDlg::AdvGlowButtonOption1Click()
{
    BotaoPressed = 1;
}
void TGeneralInputDlg::AdvGlowButtonOption2Click()
{
    BotaoPressed = 2;
}

void TGeneralInputDlg::ButtonHelpClick()
{
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(kv::helpContext(this));
}

TGeneralInputDlg& generalInputDlg()
{
    if (!GeneralInputDlg) {
        // Parentless; the aboutToQuit hook deletes it, and the QPointer then reads null.
        GeneralInputDlg = new TGeneralInputDlg;
        if (auto* app = QCoreApplication::instance())
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, GeneralInputDlg.data(), &QObject::deleteLater);
    }
    return *GeneralInputDlg;
}

void SetUpOneControl(QObject* component, uint8_t dialogOption)
{
    // Labels end the walk; their children are not visited.
    if (auto* label = qobject_cast<QLabel*>(component)) {
        label->setAutoFillBackground(false);
        label->setAttribute(Qt::WA_NoSystemBackground, true);
        return;
    }
    if (auto* edit = qobject_cast<kv::PathEdit*>(component)) {
        // Only TElFileNameEdit takes the property, while every PathEdit stops the recursion.
        if (qobject_cast<TElFileNameEdit*>(edit))
            edit->setProperty("dialogOption", int(dialogOption));
        return;
    }
    // Recursion covers widget children only, in children() order; other QObjects are skipped.
    if (auto* widget = qobject_cast<QWidget*>(component)) {
        for (QObject* child : widget->children())
            if (child->isWidgetType())
                SetUpOneControl(child, dialogOption);
    }
}

void ApplySharedControlSettings(QWidget* form)
{
    // A program cannot have keyboard layouts or dead keys of its own here; the
    // user's desktop decides them. The wish is noted once per run.
    if (!deadKeysHandled && GetDeadKeyListCustomised()) {
        AddToLogFile(
            QStringLiteral("customised dead keys: not applied (the desktop's keyboard settings hold)"));
        deadKeysHandled = true;
    }
    // Fetched on every call, unlike the dead-key check, but logged only once; 0 means nothing is
    // logged.
    const int32_t layout = GetKeyboardChoice();
    if (!keyboardHandled && layout != 0) {
        AddToLogFile(
            QStringLiteral("keyboard layout %1: not activated (the desktop's keyboard settings hold)")
                .arg(layout, 8, 16, QLatin1Char('0')));
        keyboardHandled = true;
    }
    // Fetched on every call, so each window gets the hub's current value.
    const uint8_t dialogOption = GetOpenAndSaveDialogOption();
    // With a null form, the keyboard steps still run and only the control walk is skipped.
    if (form)
        SetUpOneControl(form, dialogOption);
}

namespace kv {
// Read-only views of the two once-per-run flags.
bool sharedDeadKeysHandled()
{
    return deadKeysHandled;
}
bool sharedKeyboardHandled()
{
    return keyboardHandled;
}
} // namespace kv
