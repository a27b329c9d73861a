// The Compare 2 Files page of the Boxwright7 window: compares two files and offers to
// delete one of two perfect duplicates.

#include "boxwright_window.h"

#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>

namespace {

// Compares two chosen files with the shared FileComparer1 and shows the result as a
// match-percentage label plus four check boxes: size, contents, attributes and date/time.
// ButtonCompareClick first clears every result and disables both delete buttons, so no stale
// result survives a new compare or a bad path. The delete buttons are enabled only when all four
// flags hold. Each delete button calls deleteComparedFile with the other file as the copy that
// stays. This helper strips the folder from a path for shorter status messages.
QString shortName(const QString& fullName)
{
    return QFileInfo(fullName).fileName();
}

} // namespace

void TFormBoxwright::ButtonCompareClick()
{
    LabelMatchPercent->clear();
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    for (QCheckBox* box : CompareResults)
        box->setChecked(false);
    const QString f1 = ElFileNameEditCompare1->FileName().trimmed();
    const QString f2 = ElFileNameEditCompare2->FileName().trimmed();
    // When either path is not an existing file, the method returns without any message, leaving
    // the cleared results on screen.
    if (!QFileInfo(f1).isFile() || !QFileInfo(f2).isFile())
        return;
    FileComparer1.FileName1 = f1;
    FileComparer1.FileName2 = f2;
    // Because line-break differences are ignored, two files that differ only in CRLF versus LF can
    // still count as matching; the label notes when this happened.
    FileComparer1.IgnoreLineBreakDifferences = true;
    ShowStatusMessage(Format(_KVComparingS1S2, { shortName(f1), shortName(f2) }));
    QString error;
    setRunning(true);
    const bool ok = FileComparer1.Compare(&error);
    setRunning(false);
    if (!ok) {
        kv::showError(Format(_KVSCannotBeReadS, { f1 + QStringLiteral(", ") + f2, error }));
        return;
    }
    // Both names lead to one file, so no percentage or flags are shown and deletion stays
    // disabled.
    if (FileComparer1.SameFile) {
        ShowStatusMessage(Format(_KVSameFileUnderTwoNames, { f1, f2 }));
        return;
    }
    QString label = Format(
        kv::FormatLocale::user(), _KVFirstXPercentMatch, { double(FileComparer1.PercentMatching()) });
    if (FileComparer1.LineBreaksIgnored)
        label += u'\n' + _KVCRLFSWereIgnored;
    LabelMatchPercent->setText(label);
    // The order here must match the order of the CompareResults boxes, since index i sets box i.
    const bool flags[4] = { FileComparer1.SameSize, FileComparer1.SameContents, FileComparer1.SameAttributes,
        FileComparer1.SameDateTime };
    for (int i = 0; i < 4; ++i)
        CompareResults[i]->setChecked(flags[i]);
    if (flags[0] && flags[1] && flags[2] && flags[3]) {
        ShowStatusMessage(_KVPerfectDuplicates);
        ButtonDeleteFile1->setEnabled(true);
        ButtonDeleteFile2->setEnabled(true);
    } else {
        ShowStatusMessage(Format(_KVS1S2Differ, { shortName(f1), shortName(f2) }));
    }
}

void TFormBoxwright::deleteComparedFile(const QString& file, const QString& other)
{
    // Only while the other copy still exists as a file of its own is this one a spare.
    if (!QFileInfo(other).isFile() || kv::sameFile(file, other)) {
        ButtonDeleteFile1->setEnabled(false);
        ButtonDeleteFile2->setEnabled(false);
        ShowStatusMessage(Format(_KVSameFileUnderTwoNames, { file, other }));
        return;
    }
    // The buttons are disabled only when OKToDeleteFile returns true, so declining leaves them
    // usable.
    if (OKToDeleteFile(file)) {
        ButtonDeleteFile1->setEnabled(false);
        ButtonDeleteFile2->setEnabled(false);
    }
}

void TFormBoxwright::ButtonDeleteFile1Click()
{
    deleteComparedFile(
        ElFileNameEditCompare1->FileName().trimmed(), ElFileNameEditCompare2->FileName().trimmed());
}

void TFormBoxwright::ButtonDeleteFile2Click()
{
    deleteComparedFile(
        ElFileNameEditCompare2->FileName().trimmed(), ElFileNameEditCompare1->FileName().trimmed());
}

// After the first file is picked, the second file dialog opens in that file's folder.
void TFormBoxwright::ElFileNameEditCompareDialogExecute(bool accepted)
{
    const QString first = ElFileNameEditCompare1->FileName().trimmed();
    if (accepted && !first.isEmpty())
        ElFileNameEditCompare2->setInitialFolder(QFileInfo(first).absolutePath());
}
