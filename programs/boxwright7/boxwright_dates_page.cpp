// The Dates page of the Boxwright7 window: lists the dates and times of the files of a
// folder, or reads a date from each name by a mask and sets it as the file's date.

#include "boxwright_window.h"

#include "kv_batch_dialogs.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

// Runs the Dates page in one of two modes over the shared FileAndDirIteratorTimeDate: listing the
// dates of files, or reading a date from each file name through a mask and optionally setting it.
// Each handler sets TimeDateJustListing first and then calls datesCommonStart. That call validates
// the input folder and output file, clears all collected results, configures the iterator and
// searches, so it must come before ProcessAllFilesFound. The per-file callback sends each file to
// datesListing_ or dateLines_ according to that flag. saveAndOpenResults writes the output. This
// method maps radio indexes 0 to 2 onto centuries; any other index, including no selection, gives
// None.
TCenturyChoice TFormBoxwright::centuryChoice() const
{
    switch (AdvOfficeRadioGroupCentury->ItemIndex()) {
    case 0:
        return TCenturyChoice::Nineteenth;
    case 1:
        return TCenturyChoice::Twentieth;
    case 2:
        return TCenturyChoice::TwentyFirst;
    default:
        return TCenturyChoice::None;
    }
}

bool TFormBoxwright::datesCommonStart()
{
    const QString folder = ElFolderNameEditDateTimeInput->Folder().trimmed();
    DatesAndTimesFilename = AdvFileNameEditDatesAndTimes->FileName().trimmed();
    // The output file's folder must already exist, and the output path must not itself be a
    // folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || DatesAndTimesFilename.isEmpty()
        || !QFileInfo(QFileInfo(DatesAndTimesFilename).absolutePath()).isDir()
        || QFileInfo(DatesAndTimesFilename).isDir()) {
        FormNotFilled(_KVSelectFolder);
        return false;
    }
    FileAndDirIteratorTimeDate.RootFolder = folder;
    FileAndDirIteratorTimeDate.FileMask = QStringLiteral("*.*");
    FileAndDirIteratorTimeDate.SearchSubFolders = AdvOfficeCheckBoxSubFoldersTooDates->isChecked();
    DatesAndTimesStringlist.clear();
    dateLines_.clear();
    datesListing_ = TDatesAndTimesListing();
    // If the search finds no files, the user is told and neither handler goes on to process
    // anything.
    if (FileAndDirIteratorTimeDate.IterateFindingFiles() == 0) {
        NoFilesSelected();
        return false;
    }
    return true;
}

void TFormBoxwright::FileAndDirIteratorTimeDateProcessingAFile(const QString& fullName, const TSearchRec& rec)
{
    Q_UNUSED(rec);
    // A stop request is passed on to the iterator, but the current file is still recorded.
    if (stopRequested())
        FileAndDirIteratorTimeDate.RequestStop();
    if (TimeDateJustListing)
        datesListing_.AddFile(fullName);
    else
        dateLines_ << DateLineFromFileName(DatesAndTimeMask, fullName, centuryChoice());
}

void TFormBoxwright::AdvGlowButtonDatesTimesOKClick()
{
    TimeDateJustListing = false;
    DatesAndTimeMask = AdvEditMaskTime->text().trimmed();
    if (!datesCommonStart())
        return;
    setRunning(true);
    global_panic_state = 0;
    FileAndDirIteratorTimeDate.ProcessAllFilesFound();
    setRunning(false);

    // Dates are written into the files only after saying how many will change.
    const qsizetype settable = std::count_if(
        dateLines_.begin(), dateLines_.end(), [](const TDateFromNameLine& l) { return l.settable(); });
    // The question is asked only when at least one line is settable. For example, 3 settable lines
    // out of 10 ask about 3 files; answering no writes all 10 lines unchanged.
    const bool setDates = settable > 0
        && kv::askYesNo(QString(), Format(_KVNFilesGetDateFromName, { qlonglong(settable) }),
            kv::DialogKind::Question, 5600);
    for (TDateFromNameLine& l : dateLines_) {
        QString line = l.line;
        QString why;
        // Every line is kept. A failed date change only adds a tab and the reason to its line.
        if (setDates && l.settable()
            && !SetFileDate(l.fullName, QString::number(l.date.day), QString::number(l.date.month),
                QString::number(l.date.year), &why))
            line += u'\t' + Format(_KVDateNotSetS, { why });
        DatesAndTimesStringlist << line;
    }
    // datesSorted_ is set only by listing. Once a listing has run, mask results are sorted too.
    if (datesSorted_)
        DatesAndTimesStringlist.sort();
    saveAndOpenResults(DatesAndTimesFilename, DatesAndTimesStringlist);
}

void TFormBoxwright::AdvGlowButtonShowDatesTimesClick()
{
    TimeDateJustListing = true;
    if (!datesCommonStart())
        return;
    // The list stays sorted as text for as long as the program runs.
    datesSorted_ = true;
    setRunning(true);
    global_panic_state = 0;
    FileAndDirIteratorTimeDate.ProcessAllFilesFound();
    setRunning(false);
    DatesAndTimesStringlist = datesListing_.Lines();
    saveAndOpenResults(DatesAndTimesFilename, DatesAndTimesStringlist);
}
