// The Splitter page of the Boxwright7 window: cuts texts into pieces at a separator line.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "kv_controls.h"
#include "kv_file_names.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "text_splitting.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <vector>

using namespace kv::boxwright;

void TFormBoxwright::ButtonSplitterOKClick()
{
    constexpr int kHelp = 2450;
    // An empty filter becomes "*.*". The mask is checked for safety only when the source is a
    // folder.
    QString mask = FileFilterWithinFilterText(myAdvFilterComboSplitter->currentText());
    if (mask.isEmpty())
        mask = QStringLiteral("*.*");
    const QString sourceText = ElFolderNameEditSplitterSource->Folder().trimmed();
    QString message;
    QString sourceFolder;
    QString chosenFile; // one file chosen: that file alone is split
    const QFileInfo sourceInfo(sourceText);
    // A folder source has its tree searched. An existing file is split alone, with its folder as
    // sourceFolder. Anything else is a problem.
    if (!sourceText.isEmpty() && sourceInfo.isDir()) {
        sourceFolder = sourceInfo.absoluteFilePath();
        if (!masksAreSafe(mask))
            return;
    } else if (!sourceText.isEmpty() && sourceInfo.isFile()) {
        // Its name is shown as the filter, but it is never used as a mask: a name may hold
        // ";", "*" or "?", which would split other files (or not this one).
        sourceFolder = sourceInfo.absolutePath();
        chosenFile = sourceInfo.absoluteFilePath();
        if (myAdvFilterComboSplitter->isEditable())
            myAdvFilterComboSplitter->setCurrentText(sourceInfo.fileName());
    } else {
        message = _KVChooseASourceTextsFolder;
    }
    const QString destination = ElFolderNameEditSplitterDest->Folder().trimmed();
    // Each problem is appended to the message, so every problem found is shown together in one
    // box.
    if (destination.isEmpty()) {
        // An empty destination would put the pieces below the file-system root.
        message = AppendLineWithBreak(message, _KVChooseADestinationFolder);
    } else if (!folderMadeIfWanted(destination, kHelp)) {
        message = AppendLineWithBreak(message, _KVChooseADestinationFolder);
    }
    // This check runs only for a folder source with sub-folders on and an existing destination.
    // Canonical paths are compared with '/' appended to the source, so /t/out matches /t but /t2
    // does not.
    if (!sourceFolder.isEmpty() && chosenFile.isEmpty() && QFileInfo(destination).isDir()
        && AdvOfficeCheckBoxSplitterSubFolders->isChecked()) {
        // Pieces inside the searched tree would be split again by the next run.
        const QString s = QFileInfo(sourceFolder).canonicalFilePath();
        const QString d = QFileInfo(destination).canonicalFilePath();
        if (d == s || d.startsWith(s + u'/'))
            message = AppendLineWithBreak(message, _KVSourceandDestinationMustDiffer);
    }
    // The separator text is taken untrimmed, both for the check and for parsing.
    const QString typed = AdvEditSplitterEOT->text();
    const QString separatorProblem = SplitterSeparatorProblems(typed);
    if (!separatorProblem.isEmpty())
        message = AppendLineWithBreak(message, separatorProblem);
    if (!message.isEmpty()) {
        errorBoxWithHelp(message, kHelp);
        return;
    }
    LabelSplitterFolder->clear();
    ListBoxSplitter->clear();
    TTextSplitter splitter;
    splitter.separator = ParseSplitSeparator(typed);
    // Even a separator that passes the check stops the run if it parses to an empty prefix and
    // suffix.
    if (splitter.separator.prefix.isEmpty() && splitter.separator.suffix.isEmpty()) {
        errorBoxWithHelp(_KVChooseAnEndOfTextSeparator, kHelp);
        return;
    }
    splitter.settings.separatorTyped = typed;
    splitter.settings.destination = QDir(destination).absolutePath();
    splitter.settings.sourceFolder = sourceFolder;
    splitter.Status = [this](const QString& text) { ShowStatusMessage(text); };
    // This is asked for each piece file that already exists, and the answer goes back to the
    // splitter as is.
    splitter.OkToOverwrite = [](const QString& fileName) {
        return kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
            kv::DialogKind::Warning, 2450);
    };

    global_panic_state = 0;
    // The folders to work through, each with its files: the iterator's, or the chosen file.
    struct FolderFiles {
        QString folder;
        QStringList files;
    };
    std::vector<FolderFiles> work;
    setRunning(true);
    if (!chosenFile.isEmpty()) {
        work.push_back({ sourceFolder, { chosenFile } });
    } else {
        FileAndDirIteratorSplitter.Clear();
        FileAndDirIteratorSplitter.RootFolder = sourceFolder;
        FileAndDirIteratorSplitter.FileMask = mask;
        FileAndDirIteratorSplitter.SearchSubFolders = AdvOfficeCheckBoxSplitterSubFolders->isChecked();
        FileAndDirIteratorSplitter.ReadZipFiles = false;
        // All folders and their full names are copied out of the iterator before any splitting
        // begins.
        if (FileAndDirIteratorSplitter.IterateFindingFiles() > 0) {
            const int folders = FileAndDirIteratorSplitter.fGetTotalFolders();
            work.reserve(size_t(folders));
            for (int f = 0; f < folders; ++f) {
                const TFolderful& folder = FileAndDirIteratorSplitter.fGetOneFolderful(f);
                FolderFiles one { folder.fGetDirName(), {} };
                for (int i = 0; i < folder.fGetTotalFiles(); ++i)
                    one.files << folder.fGetAFullname(i);
                work.push_back(std::move(one));
            }
        }
    }
    const int folders = int(work.size());
    // The outer loop checks global_panic_state, and the inner loop checks stopRequested. A failed
    // save breaks out of both.
    for (int f = 0; f < folders && global_panic_state == 0; ++f) {
        const FolderFiles& folder = work[size_t(f)];
        ListBoxSplitter->clear();
        LabelSplitterFolder->setText(
            Format(QStringLiteral("(%d/%d) %s"), { f + 1, folders, kv::displayFileName(folder.folder) }));
        const int files = int(folder.files.size());
        for (int i = 0; i < files; ++i) {
            if (stopRequested())
                break;
            // The page's settings are read afresh for every file.
            splitter.settings.splitAfter = AdvOfficeCheckBoxSplitAFTERSeparator->isChecked();
            splitter.settings.bracketFirst = CheckBoxSplitterBracketFirst->isChecked();
            splitter.settings.titleLineNum = ElSpinEditSplitterTitleLineNum->Value();
            splitter.settings.minimum = ElSpinEditSplitterMin->Value();
            splitter.settings.maximum = ElSpinEditSplitterMax->Value();
            splitter.SplitOneFile(folder.files[i]);
            // The results are copied into the member after each file. The list shows only the
            // current folder, because it is cleared for each folder.
            SplitResults = splitter.SplitResults;
            for (const QString& line : std::as_const(SplitResults))
                ListBoxSplitter->addItem(kv::displayFileName(line));
            // Progress runs within each folder: with 3 files it shows 33, 66 and 100, then starts
            // again for the next folder.
            SetOverallProgressPosition(int((i + 1) * 100 / files));
            if (splitter.failed())
                break; // a piece that cannot be saved ends the run
        }
        if (splitter.failed())
            break;
    }
    setRunning(false);
    // The summary goes to the top of the list. It reports a failure, or a finish with any pieces
    // not replaced, or not-found when no piece was tried.
    if (splitter.failed()) {
        const QString summary = Format(_KVSplitStoppedNofNS,
            { double(splitter.piecesFailed), double(splitter.piecesTried), splitter.failure });
        ListBoxSplitter->insertItem(0, kv::displayFileName(summary));
        errorBoxWithHelp(summary, kHelp);
    } else if (splitter.piecesTried > 0) {
        ListBoxSplitter->insertItem(0,
            splitter.piecesNotReplaced > 0 ? _KVFinished + QStringLiteral(". ")
                    + Format(_KVNPiecesNotReplaced, { double(splitter.piecesNotReplaced) })
                                           : _KVFinished);
    } else {
        ListBoxSplitter->insertItem(0,
            QStringLiteral("\r\n ****") + Format(_KVNotFoundIn, { sourceFolder }) + QStringLiteral(" ****"));
    }
}
