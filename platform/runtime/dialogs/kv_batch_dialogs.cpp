/*
 * Builds each named dialog of the batch pages as a request, or as a call to the general kv
 * routines, so every one goes through the installed presenter and a test can answer it in advance.
 */
#include "kv_batch_dialogs.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_files.h"
#include "kv_format.h"

void FormNotFilled(const QString& what)
{
    kv::showMessage(
        _KVWarning, _KVFormNotFilledInRight + QStringLiteral("\r\n") + what, kv::DialogKind::Warning);
}

void NoFilesSelected()
{
    kv::showMessage(_KVWarning, _KVNoFilesToProcess, kv::DialogKind::Warning);
}

void ReportedAFact(const QString& fact, int helpContext)
{
    // Passed straight to presentDialog with an empty caption, so the help context reaches the
    // presenter along with the fact.
    kv::presentDialog({ kv::DialogKind::Information, kv::DialogButtons::Ok, QString(), fact, helpContext });
}

bool AreYouSureYouWantTo(const QString& question, int helpContext)
{
    // What this asks about cannot be undone: Return answers No.
    kv::DialogRequest request;
    request.kind = kv::DialogKind::Question;
    request.buttons = kv::DialogButtons::YesNo;
    request.text = Format(_KVAreYouSureYouWantToS, { question });
    request.helpContext = helpContext;
    request.safeDefault = true;
    return kv::presentDialog(request) == kv::DialogAnswer::Yes;
}

bool ConfirmOK(const QString& line1, const QString& line2, int helpContext)
{
    // The second line is added after a CRLF only when it is given, so ConfirmOK("a") shows just
    // "a".
    const QString text = line2.isEmpty() ? line1 : line1 + QStringLiteral("\r\n") + line2;
    return kv::askYesNo(QString(), text, kv::DialogKind::Question, helpContext);
}

bool OKToDoXWord(const QString& text, int helpContext)
{
    return kv::askOkCancel(QString(), text, kv::DialogKind::Question, helpContext);
}

void NFilesDeleted(int64_t count)
{
    ReportedAFact(Format(_KVNFilesDeleted, { qlonglong(count) }));
}

// Answering No leaves the file untouched. After Yes, a failed DeleteFile is reported as an error
// and also returns false, so callers can count only the files really deleted.
bool OKToDeleteFile(const QString& fileName)
{
    if (!kv::askYesNo(QString(), Format(_KVDeleteFileQ, { fileName }), kv::DialogKind::Warning))
        return false;
    if (DeleteFile(fileName))
        return true;
    kv::showError(Format(_KVSNotDeleted, { fileName }));
    return false;
}
