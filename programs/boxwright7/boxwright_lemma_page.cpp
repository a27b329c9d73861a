// The Lemma file page of the Boxwright7 window: builds a lemma file from the mark-up of the
// texts of a folder tree.

#include "boxwright_window.h"

#include "boxwright_window_parts.h"
#include "kv_controls.h"
#include "kv_file_names.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "lemma_tags.h"
#include "yield_process.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

using namespace kv::boxwright;

void TFormBoxwright::AdvGlowButtonBuildLemmaFileClick()
{
    SetOverallProgressPosition(0);
    // The three required contexts are parsed with true, and the optional POS context with false.
    // An empty POS text gives nullopt and is allowed. A POS text that fails to parse stops the
    // page like a bad required context.
    const auto markup = ParseContextEdit(ElEditLemmaMarkupContext->text(), true);
    const auto lemma = ParseContextEdit(ElEditLemmaAttributeContext->text(), true);
    const auto word = ParseContextEdit(ElEditLemmaWordContext->text(), true);
    const QString extraText = ElEditPOS->text().trimmed();
    const auto extra = extraText.isEmpty() ? std::nullopt : ParseContextEdit(extraText, false);
    const QString outName = ElFileNameEditLemmaFilename->FileName().trimmed();
    if (!markup || !lemma || !word || outName.isEmpty() || (!extraText.isEmpty() && !extra)
        || !MyOpenFolderDialogLemmaFile->ChosenExistingFileOrFolder()) {
        ShowStatusMessage(_KVFormNotFilledInRight);
        return;
    }
    // Permission to write the output is settled before any text is read.
    if (!mayWriteOutput(outName, 5980))
        return;
    const TLemmaContexts contexts { *markup, *lemma, *word, extra };
    THeadWordStringlistWithSubStringlist list;
    list.minimum_headword_Freq = AdvSpinEditLemmaMinFreq->Value();
    list.min_variant_freq = AdvSpinEditLemmaVariantMinFreq->Value();
    QStringList unreadable;
    FileAndDirIteratorLemmaFile.Clear();
    FileAndDirIteratorLemmaFile.RootFolder = MyOpenFolderDialogLemmaFile->Folder().trimmed();
    FileAndDirIteratorLemmaFile.FileMask = FileFilterWithinFilterText(myAdvFilterComboLemma->currentText());
    FileAndDirIteratorLemmaFile.SearchSubFolders = true;
    FileAndDirIteratorLemmaFile.ReadZipFiles = false;
    // Unreadable files are noted with their error and skipped. Every readable text adds its lemma
    // pairs to the list. The lambda captures locals by reference, which is why it is reset after
    // the run.
    FileAndDirIteratorLemmaFile.OnProcessingAFile = [&](const QString& fullName, const TSearchRec&) {
        Label8->setText(QFileInfo(fullName).fileName());
        QString text;
        QString error;
        if (!readWholeText(fullName, text, error)) {
            unreadable << Format(_KVSCannotBeReadS, { kv::displayFileName(fullName), error });
            return;
        }
        AddLemmaPairsOfText(text, contexts, list);
        MyYieldProcess();
    };
    FileAndDirIteratorLemmaFile.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    setRunning(true);
    const int64_t found = FileAndDirIteratorLemmaFile.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorLemmaFile.ProcessAllFilesFound();
    FileAndDirIteratorLemmaFile.OnProcessingAFile = nullptr;
    FileAndDirIteratorLemmaFile.OnFilesProgress = nullptr;
    Label8->setText(Format(_KVDoneN, { qlonglong(found) }));
    // The list is saved only when it holds headwords; otherwise lines stays 0. A negative return
    // means the save failed: the error is shown and 0 entries are reported.
    int lines = 0;
    QString error;
    if (!list.headwords.empty())
        lines = list.ProcessAndSaveToFile(outName, &error);
    // Running is turned off only after saving, so the save counts as part of the run.
    setRunning(false);
    if (lines < 0) {
        kv::showError(Format(_KVSCannotBeSavedS, { outName, error }));
        lines = 0;
    }
    ShowStatusMessage(Format(_KVNmanyEntriesFound, { qlonglong(lines) }));
    // Unreadable files are reported after the entry count, in a single warning box.
    if (!unreadable.isEmpty())
        kv::showMessage(_KVWarning, firstLines(unreadable), kv::DialogKind::Warning);
}
