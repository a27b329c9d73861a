#pragma once
// The runtime's named dialogs of the batch file pages. Every one goes through the dialog
// routines of dialog_routines.h, so tests answer them in advance.
#include <QString>

#include <cstdint>

// The form is not filled in correctly; `what` says what is missing.
void FormNotFilled(const QString& what);
// There are no files to process.
void NoFilesSelected();
// Shows a fact (information box).
void ReportedAFact(const QString& fact, int helpContext = 0);
// "Are you sure you want to <question>?"; true on Yes.
bool AreYouSureYouWantTo(const QString& question, int helpContext = 0);
// Two lines, Yes or No; true on Yes.
bool ConfirmOK(const QString& line1, const QString& line2 = QString(), int helpContext = 0);
// OK or Cancel on a one-line question; true on OK.
bool OKToDoXWord(const QString& text, int helpContext = 0);
// Reports the number of files deleted.
void NFilesDeleted(int64_t count);
// Asks whether to delete the file and deletes it on Yes. True when the file was deleted;
// a failed delete is reported.
bool OKToDeleteFile(const QString& fileName);
