// The Count and/or Delete page of the Boxwright7 window: counts the files that match a mask
// list, and deletes them after asking.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "kv_batch_dialogs.h"
#include "kv_file_batch.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

using namespace kv::boxwright;

// Both handlers validate the root folder and mask list the same way. They return silently on an
// empty or missing folder, an empty mask list, or masks that masksAreSafe rejects. Count only
// reports the total from ListOfFilesAndDirs, under a wait cursor. Delete counts again, asks for
// confirmation in a question naming the masks, the folder and the count, then calls
// DeleteAllFilesOn. It reports the files deleted and, when some failed, their number and first
// lines.
void TFormBoxwright::AdvGlowButtonCountClick()
{
    const QString root = ElFolderNameEditRootDelete->Folder().trimmed();
    const QString specs = AdvEditDeleteFileSpecs->text().trimmed();
    if (root.isEmpty() || !QFileInfo(root).isDir() || specs.isEmpty() || !masksAreSafe(specs))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int64_t n = ListOfFilesAndDirs(root, specs, AdvOfficeCheckBoxDeleteSubFolders->isChecked());
    QApplication::restoreOverrideCursor();
    ReportedAFact(Format(_KVNTotalFilesToProcess, { qlonglong(n) }));
}

void TFormBoxwright::AdvGlowButtonDeleteNowClick()
{
    const QString root = ElFolderNameEditRootDelete->Folder().trimmed();
    const QString specs = AdvEditDeleteFileSpecs->text().trimmed();
    if (root.isEmpty() || !QFileInfo(root).isDir() || specs.isEmpty() || !masksAreSafe(specs))
        return;
    const bool subFolders = AdvOfficeCheckBoxDeleteSubFolders->isChecked();
    // The list is rebuilt here rather than reused from Count, because files may have changed since
    // then.
    const int64_t n = ListOfFilesAndDirs(root, specs, subFolders);
    // With no matching files, the run still goes ahead when both subfolder boxes are ticked, since
    // empty subfolders may still be removed.
    if (n == 0 && !(subFolders && AdvOfficeCheckBoxDeleteRemoveSubFolders->isChecked())) {
        NoFilesSelected();
        return;
    }
    const QString question = Format(_KVDeleteS, { Format(_KVXTextFiles, { specs }) }) + u' '
        + Format(_KVInX, { root + (subFolders ? _KVAndAllSubFolders : QString()) }) + QStringLiteral(" (")
        + Format(_KVNTotalFilesToProcess, { qlonglong(n) }) + u')';
    // Confirmation comes before setRunning, so a declined question changes nothing.
    if (!AreYouSureYouWantTo(question, 5890))
        return;
    setRunning(true);
    const TDeleteResult r
        = DeleteAllFilesOn(root, specs, subFolders, AdvOfficeCheckBoxDeleteRemoveSubFolders->isChecked());
    setRunning(false);
    NFilesDeleted(r.deleted);
    if (!r.failed.isEmpty())
        kv::showError(Format(_KVNFilesNotDeleted, { qlonglong(r.failed.size()) }) + QStringLiteral("\r\n")
            + firstLines(r.failed));
}
