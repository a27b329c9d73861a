#include "kv_message_presenter.h"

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
    }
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
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> MessageBoxPresenter::buildBox(const DialogRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(toIcon(request.kind));
    box->setWindowTitle(request.caption.isEmpty() ? QApplication::applicationName() : request.caption);
    // Texts may break lines with CR alone or CR LF.
    QString text = request.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QMessageBox::StandardButtons buttons;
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
        first = QMessageBox::No;
        break;
    }
    box->setStandardButtons(buttons);
    box->setDefaultButton(first);
    box->setEscapeButton(toButton(safeAnswer(request.buttons)));
    return box;
}

DialogAnswer MessageBoxPresenter::run(const DialogRequest& asked, DialogButtons buttons)
{
    DialogRequest request = asked;
    request.buttons = buttons;
    const std::unique_ptr<QMessageBox> box = buildBox(request, QApplication::activeWindow());
    box->exec();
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
    default:
        return safeAnswer(request.buttons);
    }
}

void MessageBoxPresenter::showMessage(const DialogRequest& request)
{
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

void installMessageBoxPresenter()
{
    static MessageBoxPresenter presenter;
    setDialogPresenter(&presenter);
}

} // namespace kv
