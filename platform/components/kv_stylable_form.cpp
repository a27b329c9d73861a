/*
 * Implements the suite's base form. It lays out an optional menu bar, client widget and status bar
 * in one vertical layout. Settings go to the INI file TheIniName names: geometry and values in the
 * form's section, control values in a ".Controls" group, and free values under ".Values". Settings
 * are loaded at the first showing and saved on each close. ShowModal runs a local event loop that
 * hideEvent, the destructor or setModalResult's close ends. Key handling maps Esc and Return to
 * the cancel and default buttons.
 */
#include "kv_stylable_form.h"

#include "kv_screen_fit.h"

#include "kv_folders.h"
#include "kv_messages.h"
#include "kv_path_edits.h"
#include "kv_styles.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Largest width or height taken from a settings file.
constexpr int kMaxStoredExtent = 100000;

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kMaximized = QStringLiteral("Maximized");

// Only named widgets are stored, and names beginning with "qt_" are skipped. Those names are the
// ones Qt gives its own internal child widgets.
bool isSavedControl(const QWidget* w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The value a control keeps in the settings file; invalid for controls that keep none.
QVariant controlValue(const QWidget* w)
{
    if (auto* path = qobject_cast<const kv::PathEdit*>(w))
        return path->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* spin = qobject_cast<const QSpinBox*>(w))
        return spin->value();
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(w))
        return spin->value();
    // An editable combo keeps its text; a fixed-list combo keeps its index.
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable() ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
    // A non-checkable button gives an invalid value, so saveSettings writes nothing for it.
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isCheckable() ? QVariant(button->isChecked()) : QVariant();
    return {};
}

// Puts a stored value back; values that do not fit the control are ignored.
void setControlValue(QWidget* w, const QVariant& value)
{
    bool ok = false;
    if (auto* path = qobject_cast<kv::PathEdit*>(w)) {
        path->setText(value.toString());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value.toString());
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        const int v = value.toInt(&ok);
        if (ok)
            spin->setValue(v);
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
        const double v = value.toDouble(&ok);
        if (ok)
            spin->setValue(v);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable()) {
            combo->setCurrentText(value.toString());
        } else {
            const int index = value.toInt(&ok);
            // An index of -1 is accepted and clears the selection. An index out of range for the
            // current item list is ignored.
            if (ok && index >= -1 && index < combo->count())
                combo->setCurrentIndex(index);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->isCheckable())
            button->setChecked(value.toBool());
    }
}

} // namespace

// Qt::Window makes the form a top-level window even when it has a parent.
TTMSStylableForm::TTMSStylableForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    kv::applyStyle(this, Global_TMSStyle);
}

TTMSStylableForm::~TTMSStylableForm()
{
    // Ends a modal loop still running for this form, so ShowModal's exec returns. The QPointer
    // there then reports the form as gone.
    if (modalLoop_)
        modalLoop_->quit();
}

void TTMSStylableForm::AppActivate()
{
    kv::refreshGlobalStyle();
    if (Global_TMSStyle != appliedStyle_)
        MudancaDeEstilo();
}

void TTMSStylableForm::CorrigeFormScreenRes()
{
    const QScreen* s = screen();
    if (!s)
        return;
    kv::fitIntoAvailableArea(this);
}

void TTMSStylableForm::MudancaDeEstilo()
{
    kv::applyStyle(this, Global_TMSStyle);
    appliedStyle_ = Global_TMSStyle;
}

QString TTMSStylableForm::TheIniName() const
{
    return {};
}

QWidget* TTMSStylableForm::GetChildForm()
{
    return this;
}

int TTMSStylableForm::MessageFromCallingProgram(uint32_t, int32_t)
{
    if (!isVisible())
        return 0;
    // Only the minimised flag is cleared, so a maximised window returns to maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    return 0;
}

bool TTMSStylableForm::WindowMessage(uint32_t message, uint32_t wParam, int32_t lParam)
{
    // Only WM_USER + 1 is handled here. Returning false lets derived forms tell that the message
    // is still theirs to take.
    if (message != kv::WM_USER + 1)
        return false;
    MessageFromCallingProgram(wParam, lParam);
    return true;
}

void TTMSStylableForm::setMenuBar(QMenuBar* menuBar)
{
    if (menuBar_ == menuBar)
        return;
    // The old part is deleted before the new one is installed. The early return above keeps a
    // repeated call from deleting the part it is passing in.
    delete menuBar_;
    menuBar_ = menuBar;
    layout_->setMenuBar(menuBar);
}

void TTMSStylableForm::setCentralWidget(QWidget* widget)
{
    if (central_ == widget)
        return;
    delete central_;
    central_ = widget;
    // Inserted at position 0 with stretch 1, the client widget sits above any status bar and takes
    // the spare height. The menu bar goes through setMenuBar, outside the item list.
    if (widget)
        layout_->insertWidget(0, widget, 1);
}

void TTMSStylableForm::setStatusBar(QStatusBar* statusBar)
{
    if (statusBar_ == statusBar)
        return;
    delete statusBar_;
    statusBar_ = statusBar;
    if (statusBar)
        layout_->addWidget(statusBar);
}

QString TTMSStylableForm::iniSection() const
{
    return objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
}

QVariant TTMSStylableForm::iniValue(const QString& key, const QVariant& defaultValue) const
{
    const QString ini = TheIniName();
    if (ini.isEmpty() || key.isEmpty())
        return defaultValue;
    QSettings settings(ini, QSettings::IniFormat);
    // Free values live in a "<section>.Values" group, apart from geometry and control values. For
    // a form named "Main" and key "Zoom", the path is "Main.Values/Zoom".
    return settings.value(iniSection() + QStringLiteral(".Values/") + key, defaultValue);
}

bool TTMSStylableForm::setIniValue(const QString& key, const QVariant& value)
{
    const QString ini = TheIniName();
    // The settings folder is created first. If it cannot be made, nothing is written.
    if (ini.isEmpty() || key.isEmpty() || !kv::makePrivateFolder(QFileInfo(ini).absolutePath()))
        return false;
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(iniSection() + QStringLiteral(".Values/") + key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool TTMSStylableForm::SaveIni()
{
    return saveSettings(true);
}

bool TTMSStylableForm::LoadIni()
{
    return loadSettings(true);
}

bool TTMSStylableForm::saveSettings(bool controls)
{
    const QString ini = TheIniName();
    if (ini.isEmpty() || !kv::makePrivateFolder(QFileInfo(ini).absolutePath()))
        return false;
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup(iniSection());
    const bool maximized = isMaximized();
    // A maximised form stores its normal geometry, so restoring gives the un-maximised size and
    // position.
    const QRect g = maximized ? normalGeometry() : geometry();
    settings.setValue(kLeft, g.left());
    settings.setValue(kTop, g.top());
    settings.setValue(kWidth, g.width());
    settings.setValue(kHeight, g.height());
    settings.setValue(kMaximized, maximized);
    settings.endGroup();
    if (controls) {
        settings.beginGroup(iniSection() + QStringLiteral(".Controls"));
        // findChildren searches all descendants, not only direct children. Every named control in
        // nested layouts is therefore stored.
        for (const QWidget* w : findChildren<QWidget*>()) {
            if (!isSavedControl(w))
                continue;
            const QVariant value = controlValue(w);
            if (value.isValid())
                settings.setValue(w->objectName(), value);
        }
        settings.endGroup();
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool TTMSStylableForm::loadSettings(bool controls)
{
    const QString ini = TheIniName();
    // Loading requires an existing file. A missing file returns false without creating it.
    if (ini.isEmpty() || !QFileInfo(ini).isFile())
        return false;
    QSettings settings(ini, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(iniSection());
    bool okLeft = false, okTop = false, okWidth = false, okHeight = false;
    const int left = settings.value(kLeft).toInt(&okLeft);
    const int top = settings.value(kTop).toInt(&okTop);
    const int width = settings.value(kWidth).toInt(&okWidth);
    const int height = settings.value(kHeight).toInt(&okHeight);
    const bool maximized = settings.value(kMaximized, false).toBool();
    settings.endGroup();
    // Geometry is applied only when all four values parsed and lie within kMaxStoredExtent with a
    // positive size. A damaged entry leaves the current geometry instead.
    if (okLeft && okTop && okWidth && okHeight && width > 0 && height > 0 && width <= kMaxStoredExtent
        && height <= kMaxStoredExtent && std::abs(left) <= kMaxStoredExtent
        && std::abs(top) <= kMaxStoredExtent) {
        setGeometry(left, top, width, height);
        // The stored geometry may come from a larger screen, so it is fitted to the current one.
        CorrigeFormScreenRes();
    }
    // Maximised is applied after the geometry, so un-maximising returns to the stored rectangle.
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (controls) {
        settings.beginGroup(iniSection() + QStringLiteral(".Controls"));
        for (QWidget* w : findChildren<QWidget*>()) {
            if (isSavedControl(w) && settings.contains(w->objectName()))
                setControlValue(w, settings.value(w->objectName()));
        }
        settings.endGroup();
    }
    return true;
}

int TTMSStylableForm::ShowModal()
{
    // A second call while the loop runs returns mrNone without showing again.
    if (modalLoop_)
        return mrNone;
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    // The QPointer detects the form being deleted while the loop runs. Its members must not be
    // touched after that.
    QPointer<TTMSStylableForm> self(this);
    QEventLoop loop;
    modalLoop_ = &loop;
    // If the form is no longer visible after show(), the loop is skipped and the current modal
    // result is returned.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrCancel;
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TTMSStylableForm::setModalResult(int result)
{
    modalResult_ = result;
    // Storing mrNone never closes the form. Any other result closes it only while it is shown
    // modally.
    if (result != mrNone && modalLoop_)
        close();
}

void TTMSStylableForm::bindModalResult(QAbstractButton* button, int result)
{
    if (!button)
        return;
    // The lambda is tied to this form as context, so the connection ends when the form is
    // destroyed.
    connect(button, &QAbstractButton::clicked, this, [this, result] { setModalResult(result); });
}

void TTMSStylableForm::FormShow() { }

void TTMSStylableForm::FormActivate()
{
    AppActivate();
}

bool TTMSStylableForm::event(QEvent* event)
{
    // Message events are consumed here and passed to WindowMessage, whose answer is not used.
    if (event->type() == kv::MessageEvent::eventType()) {
        const auto* message = static_cast<kv::MessageEvent*>(event);
        WindowMessage(message->message, message->wParam, message->lParam);
        return true;
    }
    return QWidget::event(event);
}

void TTMSStylableForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Settings are restored once, at the first showing. Later showings keep the geometry the user
    // left.
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        loadSettings(keepsControlValues_);
    }
    FormShow();
}

void TTMSStylableForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the form, for example by close(), ends ShowModal's loop.
    if (modalLoop_)
        modalLoop_->quit();
}

void TTMSStylableForm::closeEvent(QCloseEvent* event)
{
    // A close without a chosen result reports mrCancel to ShowModal.
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    // Settings are saved on every close, whether or not the form was shown modally.
    saveSettings(keepsControlValues_);
    event->accept();
}

void TTMSStylableForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TTMSStylableForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc uses the cancel button only when it still exists (the QPointer) and is enabled and
        // visible. A modal form without one is cancelled directly.
        if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible()) {
            cancelButton_->click();
            event->accept();
            return;
        }
        if (modalLoop_) {
            setModalResult(mrCancel);
            event->accept();
            return;
        }
    }
    // In a form shown modally Return presses its default button, as in a dialog
    // (the spin and line edits pass Return on).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modalLoop_
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The first visible, enabled default push button found among the descendants is clicked.
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
