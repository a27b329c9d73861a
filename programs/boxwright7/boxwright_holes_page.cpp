// The Find Holes page of the Boxwright7 window: lists the files of a folder tree with NUL
// holes, and deletes them when asked.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_file_names.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>

using namespace kv::boxwright;

void TFormBoxwright::AskSkipFileWithHole(
    const QString& fileName, int percent, const QString& context, bool& skip, bool utf16)
{
    Q_UNUSED(utf16); // the context is decoded already by the check
    // The box asks whether to delete: Yes deletes, No keeps; Esc and closing keep.
    const kv::DialogAnswer answer = kv::presentDialog({ kv::DialogKind::Question, kv::DialogButtons::YesNoAll,
        QString(), Format(_KVSHasHoleAtNDeleteIt, { fileName, percent, context.left(50) }), 5630 });
    THoleAnswer asked = THoleAnswer::Closed;
    switch (answer) {
    case kv::DialogAnswer::Yes:
        asked = THoleAnswer::NoOrCancel; // do not skip
        break;
    case kv::DialogAnswer::No:
        asked = THoleAnswer::YesOrOk; // skip
        break;
    case kv::DialogAnswer::YesToAll:
        asked = THoleAnswer::NoToAll;
        break;
    case kv::DialogAnswer::NoToAll:
        asked = THoleAnswer::YesToAll;
        break;
    default:
        break;
    }
    skip = holes_.question.skipFor(asked);
}

void TFormBoxwright::FileAndDirIteratorHolesFoundFile(const QString& fullName, const TSearchRec& rec)
{
    Q_UNUSED(rec);
    if (stopRequested()) {
        FileAndDirIteratorHoles.RequestStop();
        return;
    }
    for (const QString& line : holes_.ProcessFile(fullName))
        ListBoxHoles->addItem(kv::displayFileName(line));
    holes_deleted = holes_.holes_deleted;
    holes_skipped = holes_.holes_skipped;
}

bool TFormBoxwright::FileAndDirIteratorHolesFilesProgress(int percent)
{
    PCProgressBarHoles->setValue(percent);
    MyYieldProcess();
    return true;
}

void TFormBoxwright::ButtonHolesClick()
{
    holes_deleted = holes_skipped = 0;
    PCProgressBarHoles->setValue(0);
    ListBoxHoles->clear();
    const QString folder = ElFolderNameEditHoles->Folder().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ListBoxHoles->addItem(Format(_KVFolderSNotFound, { kv::displayFileName(folder) }));
        return;
    }
    FileAndDirIteratorHoles.RootFolder = folder;
    FileAndDirIteratorHoles.FileMask = FileFilterWithinFilterText(ELFilterComboHoles->currentText());
    FileAndDirIteratorHoles.SearchSubFolders = CheckBoxHolesSubFolders->isChecked();
    FileAndDirIteratorHoles.ReadZipFiles = false;
    const int64_t found = FileAndDirIteratorHoles.IterateFindingFiles();

    holes_.deleteAllFound = CheckBoxHolesDelete->isChecked();
    holes_.confirmFirst = CheckBoxHolesConfirm->isChecked();
    holes_.Ask = [this](const QString& file, int percent, const QString& context) {
        bool skip = true;
        AskSkipFileWithHole(file, percent, context, skip, false);
        // The state was updated by the question; hand back the decision in its terms.
        return skip ? THoleAnswer::YesOrOk : THoleAnswer::NoOrCancel;
    };
    ListBoxHoles->addItem(holes_.Start(found));
    // Without a question per file, say how many files would go and ask once.
    if (holes_.deleteAllFound && !holes_.confirmFirst && found > 0) {
        int64_t toGo = 0;
        for (const QString& f : FileAndDirIteratorHoles.AllFullNames()) {
            const THoleCheck c = CheckFileForHole(f);
            toGo += (c.readable && (c.size == 0 || c.hasHole)) ? 1 : 0;
        }
        if (toGo == 0
            || !AreYouSureYouWantTo(
                Format(_KVDeleteS, { Format(_KVNManyX, { qlonglong(toGo), _KVFiles }) }), 5630))
            holes_.deleteAllFound = false;
    }
    global_panic_state = 0;
    setRunning(true);
    FileAndDirIteratorHoles.ProcessAllFilesFound();
    setRunning(false);
    for (const QString& line : holes_.FinishLines())
        ListBoxHoles->addItem(line);
}
