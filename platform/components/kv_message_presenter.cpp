/*
 * Turns the runtime's dialog requests into modal QMessageBox dialogs. Each ask method fixes the
 * button set and calls run. run copies the request with those buttons, builds the box through
 * buildBox with the active window as parent, and executes it. It then maps the clicked standard
 * button back to a DialogAnswer. buildBox chooses the icon, title, plain text, buttons, default
 * and escape buttons, and can add a Help button tied to Global_HelpProc.
 * installMessageBoxPresenter registers one static instance with setDialogPresenter.
 */
#include "kv_message_presenter.h"

#include "list_kinds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace kv {

namespace {

QMessageBox::StandardButton toButton(DialogAnswer answer)
{
    switch (answer) {
    case DialogAnswer::Ok:
        return QMessageBox::Ok;
    case DialogAnswer::Cancel:
        return QMessageBox::Cancel;
    case DialogAnswer::Yes:
        return QMessageBox::Yes;
    case DialogAnswer::No:
        return QMessageBox::No;
    case DialogAnswer::YesToAll:
        return QMessageBox::YesToAll;
    case DialogAnswer::NoToAll:
        return QMessageBox::NoToAll;
    case DialogAnswer::Ignore:
        return QMessageBox::Ignore;
    }
    // This is reached only for a value outside the listed answers.
    return QMessageBox::NoButton;
}

QMessageBox::Icon toIcon(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information:
        return QMessageBox::Information;
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Question:
        return QMessageBox::Question;
    }
    // This is reached only for a kind outside the four listed.
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> MessageBoxPresenter::buildBox(const DialogRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(toIcon(request.kind));
    // An empty caption is replaced by the application name as the window title.
    box->setWindowTitle(request.caption.isEmpty() ? QApplication::applicationName() : request.caption);
    // Texts may break lines with CR alone or CR LF.
    QString text = request.text;
    // CR LF is replaced first; replacing lone CR first would turn each CR LF into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Plain text makes a character such as '<' show as typed instead of being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QMessageBox::StandardButtons buttons;
    // This default-button choice stays Ok for the Ok and OkCancel sets; every other set assigns
    // its own.
    QMessageBox::StandardButton first = QMessageBox::Ok;
    switch (request.buttons) {
    case DialogButtons::Ok:
        buttons = QMessageBox::Ok;
        break;
    case DialogButtons::OkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case DialogButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        first = QMessageBox::Yes;
        break;
    case DialogButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        first = QMessageBox::Yes;
        break;
    case DialogButtons::YesNoAll:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll;
        // For this set the non-safe default is No rather than Yes.
        first = QMessageBox::No;
        break;
    case DialogButtons::YesToAllCancel:
        buttons = QMessageBox::YesToAll | QMessageBox::Cancel;
        first = QMessageBox::YesToAll;
        break;
    case DialogButtons::YesIgnoreAll:
        buttons = QMessageBox::Yes | QMessageBox::Ignore | QMessageBox::NoToAll | QMessageBox::YesToAll;
        first = QMessageBox::Yes;
        break;
    }
    box->setStandardButtons(buttons);
    // With safeDefault set, Enter picks the same button as Esc; otherwise it picks first.
    box->setDefaultButton(request.safeDefault ? toButton(safeAnswer(request.buttons)) : first);
    box->setEscapeButton(toButton(safeAnswer(request.buttons)));
    if (request.helpContext > 0) {
        // Help opens the message's help page and leaves the box open: the
        // button is kept from the box's own closing on any click.
        QPushButton* help = box->addButton(QMessageBox::Help);
        // This removes every connection to clicked, including the box's own one that would close
        // it, before the help handler is connected.
        QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
        const int context = request.helpContext;
        // owner is also the connection's context object, so the connection ends when the box is
        // destroyed and the raw pointer is never used afterwards.
        QMessageBox* owner = box.get();
        QObject::connect(help, &QAbstractButton::clicked, owner, [owner, context] {
            // The global is set before the help procedure runs. When no procedure is set, only the
            // global changes.
            Global_MessageHelpCtx = context;
            if (Global_HelpProc)
                Global_HelpProc(owner);
        });
    }
    return box;
}

DialogAnswer MessageBoxPresenter::run(const DialogRequest& asked, DialogButtons buttons)
{
    DialogRequest request = asked;
    request.buttons = buttons;
    // The parent may be null when no window is active. The unique_ptr destroys the box when run
    // returns.
    const std::unique_ptr<QMessageBox> box = buildBox(request, QApplication::activeWindow());
    box->exec();
    // If no button was clicked, standardButton gives NoButton and the default branch returns the
    // safe answer.
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok:
        return DialogAnswer::Ok;
    case QMessageBox::Yes:
        return DialogAnswer::Yes;
    case QMessageBox::No:
        return DialogAnswer::No;
    case QMessageBox::Cancel:
        return DialogAnswer::Cancel;
    case QMessageBox::YesToAll:
        return DialogAnswer::YesToAll;
    case QMessageBox::NoToAll:
        return DialogAnswer::NoToAll;
    case QMessageBox::Ignore:
        return DialogAnswer::Ignore;
    default:
        return safeAnswer(request.buttons);
    }
}

void MessageBoxPresenter::showMessage(const DialogRequest& request)
{
    // The answer is discarded; showMessage only waits for the box to close.
    run(request, DialogButtons::Ok);
}

DialogAnswer MessageBoxPresenter::askYesNo(const DialogRequest& request)
{
    return run(request, DialogButtons::YesNo);
}

DialogAnswer MessageBoxPresenter::askYesNoCancel(const DialogRequest& request)
{
    return run(request, DialogButtons::YesNoCancel);
}

DialogAnswer MessageBoxPresenter::askOkCancel(const DialogRequest& request)
{
    return run(request, DialogButtons::OkCancel);
}

DialogAnswer MessageBoxPresenter::askYesNoAll(const DialogRequest& request)
{
    return run(request, DialogButtons::YesNoAll);
}

DialogAnswer MessageBoxPresenter::askChoice(const DialogRequest& request)
{
    // askChoice is the only method that keeps the button set carried by the request.
    return run(request, request.buttons);
}

void installMessageBoxPresenter()
{
    // The presenter is static so it outlives every call. A repeated call registers the same
    // instance again.
    static MessageBoxPresenter presenter;
    setDialogPresenter(&presenter);
}

} // namespace kv
