// The Tags page of the Boxwright7 window: reports the start and end tags of the texts of a
// folder tree that do not match.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "kv_controls.h"
#include "kv_file_names.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "resource_strings.h"
#include "lemma_tags.h"
#include "yield_process.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace kv::boxwright;

void TFormBoxwright::AdvGlowButtonTagMismatchesClick()
{
    SetOverallProgressPosition(0);
    // The tags are kept in members that the file handler reads. An empty tag, an empty output name
    // or no chosen folder returns without a message.
    tag_mismatch_on = ElEditTagSwitchOn->text().trimmed();
    tag_mismatch_off = ElEditTagSwitchOff->text().trimmed();
    const QString outName = ElFileNameEditTagsMismatched->FileName().trimmed();
    if (tag_mismatch_on.isEmpty() || tag_mismatch_off.isEmpty() || outName.isEmpty()
        || !MyOpenFolderDialogTagMismatches->ChosenExistingFileOrFolder())
        return;
    comment_tag = ElEditTagComment->text().trimmed();
    check_uppercase_tags = AdvOfficeCheckBoxTagsCheckUppercaseTags->isChecked();
    tag_allowed_span = AdvSpinEditTagAllowedSpan->Value();
    tag_mismatches.clear();
    FileAndDirIteratorTags.Clear();
    FileAndDirIteratorTags.RootFolder = MyOpenFolderDialogTagMismatches->Folder().trimmed();
    FileAndDirIteratorTags.FileMask = FileFilterWithinFilterText(myELFilterComboTagMismatch->currentText());
    FileAndDirIteratorTags.SearchSubFolders = true;
    FileAndDirIteratorTags.ReadZipFiles = false;
    // current_Filename is set before checking because the problem callback reads it.
    FileAndDirIteratorTags.OnProcessingAFile = [this](const QString& fullName, const TSearchRec&) {
        current_Filename = fullName;
        QString text;
        QString error;
        // An unreadable file adds two lines: its name, then a tab-led error.
        if (!readWholeText(fullName, text, error)) {
            tag_mismatches << kv::displayFileName(fullName)
                           << u'\t' + Format(_KVSCannotBeReadS, { kv::displayFileName(fullName), error });
            return;
        }
        // Each problem the checker reports is appended through TagProblemLines. The callback
        // returns false for every problem.
        TTagChecker checker(comment_tag, tag_allowed_span, [this](const TTagProblem& p) {
            tag_mismatches << TagProblemLines(current_Filename, p);
            return false;
        });
        checker.CheckText(text, check_uppercase_tags, tag_mismatch_on, tag_mismatch_off);
        MyYieldProcess();
    };
    FileAndDirIteratorTags.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    setRunning(true);
    const int64_t found = FileAndDirIteratorTags.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorTags.ProcessAllFilesFound();
    FileAndDirIteratorTags.OnProcessingAFile = nullptr;
    FileAndDirIteratorTags.OnFilesProgress = nullptr;
    setRunning(false);
    // The found count is reported even if the run was stopped part way.
    ShowStatusMessage(Format(_KVDoneN, { qlonglong(found) }));
    SetOverallProgressPosition(0);
    // Results are saved and opened only when there are mismatches and the output may be written;
    // otherwise nothing is written.
    if (!tag_mismatches.isEmpty() && mayWriteOutput(outName, 5990))
        saveAndOpenResults(outName, tag_mismatches);
}
