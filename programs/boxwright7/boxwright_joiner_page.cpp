// The Joiner page of the Boxwright7 window: joins the texts of a folder tree into larger
// files with an end-of-text marker between them.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "text_joiner.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>

using namespace kv::boxwright;

void TFormBoxwright::CheckBoxOneFilePerFolderClick()
{
    // The maximum-size edit is enabled only while one file per folder is off.
    ElSpinEditJoinerMaxSize->setEnabled(!CheckBoxOneFilePerFolder->isChecked());
}

void TFormBoxwright::ButtonJoinClick()
{
    constexpr int kHelp = 4670;
    PCProgressBarJoiner->setValue(0);
    const QString destination = ElFolderNameEditJoinerDestination->Folder().trimmed();
    const QString source = ElFolderNameEditJoinerSource->Folder().trimmed();
    const QString marker = AdvEditJoinerEOT->text().trimmed();
    QString problem;
    // A typed destination that does not exist yet is made when the user agrees,
    // once everything else is in order (so a refused join makes no folder).
    const bool destinationMissing = !destination.isEmpty() && !QFileInfo::exists(destination);
    // Only the first problem found is kept. For example, an empty source and an empty marker
    // together report only the source. The source and destination are compared as typed strings,
    // ignoring case, so "C:\Texts" and "c:\texts" count as the same folder.
    if (destination.isEmpty() || (!destinationMissing && !QFileInfo(destination).isDir()))
        problem = _KVChooseADestinationFolder;
    else if (source.isEmpty() || !QFileInfo(source).isDir())
        problem = _KVChooseASourceTextsFolder;
    else if (marker.isEmpty())
        problem = _KVChooseAnEndOfTextSeparator;
    else if (source.compare(destination, Qt::CaseInsensitive) == 0)
        problem = _KVSourceandDestinationMustDiffer;
    else if (destinationMissing && !folderMadeIfWanted(destination, kHelp))
        problem = _KVChooseADestinationFolder;
    else
        problem = JoinerFoldersProblem(source, destination);
    // An empty mask falls back to "*.*". The mask is checked for safety only after any problem box
    // has been shown.
    QString mask = ElEditJoinerFileSpecs->text().trimmed();
    if (mask.isEmpty())
        mask = QStringLiteral("*.*");
    if (!problem.isEmpty()) {
        errorBoxWithHelp(problem, kHelp);
        return;
    }
    if (!masksAreSafe(mask))
        return;
    TFileJoiner joiner(QDir(destination).absolutePath());
    joiner.joiner_settings.eot = marker;
    joiner.joiner_settings.base_input_dir = QDir(source).absolutePath();
    joiner.joiner_settings.filemask = mask;
    // The spin value is multiplied by 1000 as int64_t, so 500 gives a max_size of 500000.
    joiner.joiner_settings.max_size = int64_t(ElSpinEditJoinerMaxSize->Value()) * 1000;
    joiner.joiner_settings.create_same_structure = CheckBoxCreateSameStructure->isChecked();
    joiner.joiner_settings.one_file_per_folder = CheckBoxOneFilePerFolder->isChecked();
    joiner.joiner_settings.sub_folders_too = CheckBoxJoinerSubFolders->isChecked();
    // This is asked for each output file left from an earlier join, and the answer goes back to
    // the joiner as is.
    joiner.AppendToEarlier = [](const QString& fileName) {
        return kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n")
                + QStringLiteral("This output file is left from an earlier join. Append "
                                 "to it? (No: the join uses the next free numbers.)"),
            kv::DialogKind::Question, 4670);
    };

    global_panic_state = 0;
    // The iterator is a member, so it is cleared and set up again on every run. Its root is the
    // absolute source path.
    FileAndDirIteratorJoiner.Clear();
    FileAndDirIteratorJoiner.RootFolder = joiner.joiner_settings.base_input_dir;
    FileAndDirIteratorJoiner.FileMask = mask;
    FileAndDirIteratorJoiner.SearchSubFolders = joiner.joiner_settings.sub_folders_too;
    FileAndDirIteratorJoiner.ReadZipFiles = false;
    // The handlers capture the local joiner by reference. All three are therefore reset to nullptr
    // after the run, before joiner goes out of scope. Folders with no files inside are skipped,
    // and so are folders reached after a stop request.
    FileAndDirIteratorJoiner.OnProcessingAFolder = [&](const QString& folder, int, int filesWithin, int) {
        if (filesWithin == 0 || stopRequested())
            return;
        ShowStatusMessage(folder);
        MyYieldProcess();
        joiner.ProcessingAFolder(folder, filesWithin);
    };
    FileAndDirIteratorJoiner.OnProcessingAFile
        = [&](const QString& fullName, const TSearchRec&) { joiner.AddToJoinerFile(fullName); };
    // The handler returns false once a stop has been requested.
    FileAndDirIteratorJoiner.OnFilesProgress = [this](int percent) {
        PCProgressBarJoiner->setValue(percent);
        return !stopRequested();
    };
    setRunning(true);
    // ProcessAllFilesFound runs only when files were found. A count of zero is reported after the
    // handlers are cleared and running is turned off.
    const int64_t found = FileAndDirIteratorJoiner.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorJoiner.ProcessAllFilesFound();
    setRunning(false);
    FileAndDirIteratorJoiner.OnProcessingAFolder = nullptr;
    FileAndDirIteratorJoiner.OnProcessingAFile = nullptr;
    FileAndDirIteratorJoiner.OnFilesProgress = nullptr;
    if (found == 0) {
        errorBoxWithHelp(_KVNoFilesToProcess, kHelp);
        return;
    }
    // The count is passed as a double to Format.
    QString text = Format(_KVNmanyJoined, { double(joiner.joiner_files_handled) });
    if (!joiner.unicodeOutputs.isEmpty())
        text += QStringLiteral("\r\n\r\n")
            + QStringLiteral(
                "Some texts hold characters the ANSI code page cannot; they were written as UTF-8 to:")
            + QStringLiteral("\r\n") + firstLines(joiner.unicodeOutputs);
    if (!joiner.problems.isEmpty())
        text += QStringLiteral("\r\n\r\n") + firstLines(joiner.problems);
    kv::DialogRequest r;
    // The box is a warning only when the joiner gathered problems. UTF-8 outputs alone leave it an
    // information box.
    r.kind = joiner.problems.isEmpty() ? kv::DialogKind::Information : kv::DialogKind::Warning;
    r.caption = Tool_Name(ttBoxwright);
    r.text = text;
    r.helpContext = kHelp;
    kv::dialogPresenter().showMessage(r);
}
