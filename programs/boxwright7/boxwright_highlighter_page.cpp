// The Highlighter page of the Boxwright7 window: loads a text and a list of words into the
// one-text window, which highlights them.

#include "boxwright_window.h"

#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "one_text_window.h"
#include "simple_searchlist.h"

#include <QApplication>
#include <QFileInfo>

void TFormBoxwright::AdvGlowButtonHighlightClick()
{
    const QString textName = AdvFileNameEditHighlighter->FileName().trimmed();
    const QString wordsName = AdvFileNameEditHighlightWords->FileName().trimmed();
    // Both names must be existing files; a blank or missing one returns with no message. The word
    // list is loaded only after this check.
    if (!QFileInfo(textName).isFile() || !QFileInfo(wordsName).isFile())
        return;
    kv::TSimpleSearchlist list(kv::DefaultSimpleSearchSettings());
    if (!list.LoadFromFile(wordsName))
        return;
    // The shower window is made once and kept for later clicks. Its stop-panel hook passes the
    // opposite of its visible flag to ResetProgressPanels.
    if (!FormOneTextFileShower) {
        FormOneTextFileShower = new TFormOneTextFileShower(this);
        FormOneTextFileShower->PaiStopPanel = [this](bool visible) { ResetProgressPanels(!visible); };
    }
    // The wait cursor covers only the opening of the text. The words are added after it, then the
    // shower decides whether to highlight.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FormOneTextFileShower->OpenAndShowAText(textName);
    QApplication::restoreOverrideCursor();
    QStringList words;
    for (int i = 0; i < list.Count(); ++i)
        words << list.GetATypedInSW(i);
    FormOneTextFileShower->AddWords(words);
    FormOneTextFileShower->DecideWhetherToHighlightNow();
    FormOneTextFileShower->raise();
}

void TFormBoxwright::AdvGlowButtonHighlighterEditClick()
{
    const QString wordsName = AdvFileNameEditHighlightWords->FileName().trimmed();
    // A blank name does nothing. Any other name goes to TryToEdit with its folder, without
    // checking that the file exists.
    if (!wordsName.isEmpty())
        TryToEdit(wordsName, QFileInfo(wordsName).absolutePath());
}
