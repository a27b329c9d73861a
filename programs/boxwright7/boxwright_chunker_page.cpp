// The File Chunker page of the Boxwright7 window: cuts a large file into chunks and restores
// it from them.

#include "boxwright_window.h"

#include "kv_controls.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "text_splitting.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

namespace {

// Drives the File Chunker page. Each button reads paths from the page's edits and collects every
// input problem into one multi-line message. If there are any problems, it shows that message and
// stops; otherwise it sets up the shared FileChunker1 object and runs it between setRunning(true)
// and setRunning(false). Progress comes back through an OnProgress callback that moves the bar and
// returns false once a stop has been requested. After a successful cut, the restore page's
// first-chunk edit is filled in. kChunkerHelp goes to folderMadeIfWanted each time a missing
// folder is offered.
constexpr int kChunkerHelp = 4180;

} // namespace

// Each message goes on its own line of the growing error text, so all problems are shown together
// in one dialog.
void TFormBoxwright::AddErrorLine(QString& errors, const QString& message)
{
    errors = AppendLineWithBreak(errors, message);
}

void TFormBoxwright::ButtonCopyBigFileClick()
{
    const QString name = ElFileNameEditFileToChunk->FileName().trimmed();
    const QString folder = ElFolderNameEditCopyChunks->Folder().trimmed();
    const int64_t spin = ElSpinEditChunkSize->Value();
    QString errors;
    const QFileInfo info(name);
    if (name.isEmpty())
        AddErrorLine(errors, _KVNoFileSpecified);
    else if (!info.isFile())
        AddErrorLine(errors, Format(_KVXNotFound, { name }));
    else if (info.size() <= spin * 1024)
        AddErrorLine(errors, _KVFileIsntBiggerThanChunkSize);
    // A missing folder is offered to be made once nothing else is wrong.
    if (errors.isEmpty() ? !folderMadeIfWanted(folder, kChunkerHelp) : !QFileInfo(folder).isDir())
        AddErrorLine(errors, Format(_KVSIsntAFolder, { u'"' + folder + u'"' }));
    if (!errors.isEmpty()) {
        kv::showError(errors);
        return;
    }
    // Absolute paths are stored, so the chunker does not depend on the current directory.
    FileChunker1.FileName = info.absoluteFilePath();
    FileChunker1.ChunkSize = spin * 1000;
    FileChunker1.Folder = QDir(folder).absolutePath();
    FileChunker1.ZipToo = CheckBoxCompressWhileChunking->isChecked();
    // The callback returns false once the user has asked to stop.
    FileChunker1.OnProgress = [this](int percent) {
        SetThisProgressPosition(percent);
        return !stopRequested();
    };
    // Cleared before each run.
    global_panic_state = 0;
    ShowStatusMessage(Format(_KVCuttingXIntoChunksInY, { FileChunker1.FileName, FileChunker1.Folder }));
    setRunning(true);
    ShowProgressAtController();
    // A result of zero means no chunks were made, and LastError then holds the reason.
    const int made = FileChunker1.MakeChunkFiles();
    setRunning(false);
    if (made == 0) {
        kv::showError(FileChunker1.LastError);
        return;
    }
    ShowStatusMessage(Format(_KVDChunksCreatedInS, { made, FileChunker1.Folder }));
    // Pre-fills the restore page with the first chunk just made, so the pieces can be restored
    // without browsing for them.
    ElFileNameEditRestoreFirstChunk->setFileName(FileChunker1.FirstChunkName());
}

void TFormBoxwright::ButtonRestoreBigFileClick()
{
    const QString name = ElFileNameEditRestoreFirstChunk->FileName().trimmed();
    const QString folder = ElFolderNameEditRestoreChunks->Folder().trimmed();
    QString errors;
    if (name.isEmpty())
        AddErrorLine(errors, _KVNoFileSpecified);
    else if (!QFileInfo(name).isFile())
        AddErrorLine(errors, Format(_KVXNotFound, { name }));
    // As on the cut side, the folder is only offered for creation when the file check passed;
    // otherwise it is just checked for existence.
    if (errors.isEmpty() ? !folderMadeIfWanted(folder, kChunkerHelp) : !QFileInfo(folder).isDir())
        AddErrorLine(errors, Format(_KVSIsntAFolder, { u'"' + folder + u'"' }));
    if (!errors.isEmpty()) {
        kv::showError(errors);
        return;
    }
    // The manifest beside the pieces decides sizes and names; the spin is not used.
    FileChunker1.FileName = QFileInfo(name).absoluteFilePath();
    FileChunker1.Folder = QDir(folder).absolutePath();
    FileChunker1.DeleteAfterRestore = CheckBoxDeleteChunks->isChecked();
    FileChunker1.OnProgress = [this](int percent) {
        SetThisProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    ShowStatusMessage(Format(_KVRestoringXFromChunksInY, { FileChunker1.FileName, FileChunker1.Folder }));
    setRunning(true);
    ShowProgressAtController();
    const bool ok = FileChunker1.RestoreAllChunks();
    setRunning(false);
    // When the chunker could not name the restored file, the error names the chunk the user chose
    // instead.
    if (ok)
        ShowStatusMessage(Format(_KVChunksRestoredAs, { FileChunker1.RestoredFileName() }));
    else
        kv::showError(
            Format(_KVProblemRestoring,
                { FileChunker1.RestoredFileName().isEmpty() ? name : FileChunker1.RestoredFileName() })
            + QStringLiteral("\r\n") + FileChunker1.LastError);
}
