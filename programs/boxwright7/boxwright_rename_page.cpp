// The Rename page of the Boxwright7 window: finds files by a mask and renames them by a
// numbered mask or a date template, writing down every name before and after.

#include "boxwright_window.h"

#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_file_names.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "kvhub7.h"
#include "yield_process.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

namespace {

// A name part (mask, template, date format) may not hold a separator or control character.
bool holdsSeparatorOrControl(const QString& text)
{
    // Characters below 0x20 and 0x7F count as control characters. For example, "a/b*.txt" and
    // "x\y" are rejected.
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

void TFormBoxwright::ButtonFindRenamesClick()
{
    // Only emptiness is checked here. Whether the folder exists is left to the iterator.
    const QString folder = ElFolderNameEditRename->Folder().trimmed();
    if (folder.isEmpty()) {
        kv::showError(_KVChooseADriveAndFolder);
        return;
    }
    const QString mask = ElEditRenameFindMask->text().trimmed();
    if (!masksAreSafe(mask))
        return;
    MemoRename->clear();
    FileAndDirIteratorRename.Clear();
    FileAndDirIteratorRename.FileMask = mask;
    FileAndDirIteratorRename.RootFolder = folder;
    FileAndDirIteratorRename.SearchSubFolders = CheckBoxRenameEnterSubFolders->isChecked();
    // Rename is enabled only when files were found. Names are listed only for fewer than 1000
    // files, but the count line is always added, so 1500 files show just the count.
    const int64_t n = FileAndDirIteratorRename.IterateFindingFiles();
    ButtonRename->setEnabled(n > 0);
    QStringList lines;
    if (n < 1000)
        for (const QString& name : FileAndDirIteratorRename.AllFullNames())
            lines << kv::displayFileName(name);
    lines << Format(kv::FormatLocale::user(), _KVNManyX, { qlonglong(n), _KVFiles });
    MemoRename->setPlainText(lines.join(u'\n'));
}

void TFormBoxwright::ButtonRenameClick()
{
    MemoRename->clear();
    TRenameSettings settings;
    // The settings are read afresh from the page. The files renamed are the ones the iterator
    // holds from the last Find.
    settings.startFolder = QDir(ElFolderNameEditRename->Folder().trimmed()).absolutePath();
    settings.mask = LabeledEditRenameMask->text().trimmed();
    settings.templ = AdvEditRenameTemplate->text().trimmed();
    settings.oldDateFormat = AdvEditRenameDateFormatOLD->text();
    settings.newDateFormat = AdvEditRenameDateFormatNEW->text();
    settings.moveByDate = AdvOfficeCheckBoxRenameMoveByDate->isChecked();
    // The mask and the template are always checked. The new date format is checked only when a
    // template is given.
    for (const QString& part : { settings.mask, settings.templ }) {
        if (holdsSeparatorOrControl(part)) {
            kv::showMessage(_KVWarning, Format(_KVMasksMayNotNameFolders, { part }), kv::DialogKind::Warning);
            return;
        }
    }
    if (!settings.templ.isEmpty() && holdsSeparatorOrControl(settings.newDateFormat)) {
        kv::showMessage(_KVWarning, Format(_KVDateFormatMayNotHoldS, { settings.newDateFormat }),
            kv::DialogKind::Warning);
        return;
    }
    // The mask is offered first. If there is no mask or the user declines it, the template is
    // offered instead. Moving by date then needs one more confirmation.
    bool go = !settings.mask.isEmpty() && OKToDoXWord(Format(_KVUseXasMask, { settings.mask }), 4190);
    if (!go && !settings.templ.isEmpty())
        go = OKToDoXWord(Format(_KVUseXasTemplate, { settings.templ }), 4190);
    if (go && settings.moveByDate)
        go = ConfirmOK(
            Format(_KVUseXOptionToDoY, { _KVYearAndMonth, Format("%s %s", { _KVMove, _KVFiles }) }),
            QString(), 4190);
    if (!go) {
        MemoRename->setPlainText(_KVFinished);
        return;
    }
    global_panic_state = 0;
    setRunning(true);
    TRenameRun run;
    run.Progress = [this](int percent) { SetOverallProgressPosition(percent); };
    run.StopRequested = [this] { return stopRequested(); };
    QStringList memo = run.Run(FileAndDirIteratorRename, settings, ElSpinEditRename->value());
    setRunning(false);
    // The names before and after are also written down, a list per run, so that every
    // rename can be traced (and undone by hand) after the memo is gone.
    if (!run.renames.isEmpty()) {
        const QString folder = GetUserReadWriteFolder();
        QString error;
        // The list goes to the user's folder, stamped with the current time. An empty name means
        // the save failed, and the memo then shows the folder and the error.
        const QString list = SaveRenameList(folder, QDateTime::currentDateTime(), run.renames, &error);
        memo << (!list.isEmpty() ? Format(_KVOldAndNewNamesListedInS, { list })
                                 : Format(_KVSCannotBeSavedS, { folder, error }));
    }
    MemoRename->setPlainText(memo.join(u'\n'));
}
