// The Move files page of the Boxwright7 window: copies or moves the files of a folder tree
// into sub-folders named by a template.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "ansi_text.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_file_batch.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "kvhub7.h"
#include "yield_process.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

using namespace kv::boxwright;

void TFormBoxwright::AdvOfficeRadioGroupMoveFilesActionClick()
{
    // Index 1 means move, and any other index means copy. This matches how settings.copy is set
    // below.
    const bool move = AdvOfficeRadioGroupMoveFilesAction->ItemIndex() == 1;
    AdvGlowButtonMoveToSubFolders->setText(Format(_KVXNow, { move ? _KVMove : _KVCopy }));
}

void TFormBoxwright::AdvGlowButtonMoveToSubFoldersClick()
{
    const QString source = AdvDirectoryEditMoveSubFolders->Folder().trimmed();
    const QString templ = AdvEditMoveSubFoldersTemplate->text().trimmed();
    TMoveToSubFoldersRun run;
    // finish reports the run's done and notDone counts. The not-done part appears only when
    // notDone is above zero. Before Run, finish shows whatever a fresh TMoveToSubFoldersRun holds.
    auto finish = [&] {
        ShowStatusMessage(_KVFinished.toUpper() + QStringLiteral(". ")
            + Format(_KVDoneN, { qlonglong(run.done) })
            + (run.notDone > 0
                    ? QStringLiteral(". ") + Format(_KVNotDoneNTargetTaken, { qlonglong(run.notDone) })
                    : QString()));
    };
    // A missing source folder or an empty template gives no error box, only the finish status.
    if (source.isEmpty() || !QFileInfo(source).isDir() || templ.isEmpty()) {
        finish();
        return;
    }
    TMoveSettings settings;
    settings.sourceFolder = QDir(source).absolutePath();
    const QString destination = MyOpenFolderDialogMoveFilesDestin->Folder().trimmed();
    // An empty destination puts the sub-folders under the source folder itself.
    settings.destination = destination.isEmpty() ? settings.sourceFolder : QDir(destination).absolutePath();
    settings.asExplained = AdvOfficeRadioGroupTemplateUse->ItemIndex() != 1;
    settings.copy = AdvOfficeRadioGroupMoveFilesAction->ItemIndex() != 1;
    // In explained mode only the part before the first '*' is used, so "yyyy*mm" becomes "yyyy". A
    // template that starts with '*' leaves nothing, which is caught just below.
    settings.workingTemplate = settings.asExplained ? templ.section(u'*', 0, 0) : templ;
    if (settings.workingTemplate.isEmpty()) {
        FormNotFilled(_KVTemplate);
        return;
    }
    // In the other mode, the name of an existing file is read as a list of masks. Any other text
    // is itself the mask and must pass masksAreSafe.
    const bool templateFile = !settings.asExplained && QFileInfo(settings.workingTemplate).isFile();
    if (!settings.asExplained && !templateFile && !masksAreSafe(settings.workingTemplate))
        return;
    const QString verb = settings.copy ? _KVCopy : _KVMove;
    if (!ConfirmOK(Format(_KVUseXasTemplate, { settings.workingTemplate }),
            Format(_KVVerbNounToPlace, { verb, _KVFiles, settings.destination }), 5500))
        return;
    global_panic_state = 0;
    setRunning(true);
    // The masks from the file are loaded after running has been set, so the load counts as part of
    // the run.
    if (templateFile) {
        TAcceptableTemplateStringlist masks;
        masks.LoadFromFile(settings.workingTemplate);
        settings.masksFromFile = masks.Strings;
    }
    // Zip members cannot be copied or moved one by one, so archives are taken as files.
    FileAndDirIteratorMoveSubFolders.Clear();
    FileAndDirIteratorMoveSubFolders.RootFolder = settings.sourceFolder;
    FileAndDirIteratorMoveSubFolders.FileMask = QStringLiteral("*");
    FileAndDirIteratorMoveSubFolders.SearchSubFolders = true;
    FileAndDirIteratorMoveSubFolders.ReadZipFiles = false;
    // Every file is found with "*", always including sub-folders. The count is ignored; Run works
    // through the iterator itself.
    FileAndDirIteratorMoveSubFolders.IterateFindingFiles();
    run.Status = [this](const QString& text) { ShowStatusMessage(text); };
    // A negative current value leaves the per-file bar unchanged and moves only the overall bar.
    run.Progress = [this](int overall, int current) {
        if (current >= 0)
            SetThisProgressPosition(current);
        SetOverallProgressPosition(overall);
    };
    run.StopRequested = [this] { return stopRequested(); };
    run.Run(FileAndDirIteratorMoveSubFolders, settings);
    setRunning(false);
    finish();
    if (!run.problems.isEmpty()) {
        // Every file skipped is listed: the box shows the first ones, the report all of them.
        const QString report = GetUserReadWriteFolder() + QStringLiteral("/boxwright_skipped_files.txt");
        QString error;
        const bool saved
            = kv::saveFileAtomically(report, kv::encodeUtf16LeWithBom(kv::joinCrlf(run.problems)), &error);
        kv::showMessage(_KVWarning,
            Format(_KVNotDoneNTargetTaken, { qlonglong(run.notDone) }) + QStringLiteral("\r\n")
                + firstLines(run.problems)
                + (saved ? QStringLiteral("\r\n\r\n") + report : QStringLiteral("\r\n") + error),
            kv::DialogKind::Warning);
        if (saved)
            TryToEdit(report, QFileInfo(report).absolutePath());
    }
}
