#pragma once
// Shows the runtime's dialogs as modal message boxes. A program installs it at
// start-up, once its QApplication exists, with installMessageBoxPresenter().
#include "dialog_routines.h"

#include <QMessageBox>

#include <memory>

namespace kv {

class MessageBoxPresenter : public DialogPresenter {
public:
    void showMessage(const DialogRequest& request) override;
    DialogAnswer askYesNo(const DialogRequest& request) override;
    DialogAnswer askYesNoCancel(const DialogRequest& request) override;
    DialogAnswer askOkCancel(const DialogRequest& request) override;
    DialogAnswer askYesNoAll(const DialogRequest& request) override;
    DialogAnswer askChoice(const DialogRequest& request) override;

    // The box for a request: icon from its kind, buttons from its buttons, the
    // first button as default and the safe answer on Esc or close; with a help
    // context, a Help button that opens that help (Global_HelpProc) and leaves
    // the box open. Not shown.
    static std::unique_ptr<QMessageBox> buildBox(const DialogRequest& request, QWidget* parent = nullptr);

private:
    static DialogAnswer run(const DialogRequest& request, DialogButtons buttons);
};

// Installs one MessageBoxPresenter for the rest of the program's life.
void installMessageBoxPresenter();

} // namespace kv
