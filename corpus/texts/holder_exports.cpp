// The stored-result holder's list exports and its spreadsheet jobs.
#include "result_holder.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"

#include <QFileInfo>

// Creates the holder's workbook only when none exists yet, then has StartListWorkbook define the
// list's formats and name sheet 1. A null list answers false and leaves any book as it was.
bool TKelvaneholder::DoStartAnExcelFile(TExcel_job_task, TKVBaseLemmaMatchCapableList* aList)
{
    if (!aList)
        return false;
    if (!fExcelBook)
        fExcelBook = std::make_unique<kv::XlsxWorkbook>();
    return kv::StartListWorkbook(*aList, this, *fExcelBook);
}

bool TKelvaneholder::StartAndDefineHeaderExcelFile(TKVBaseLemmaMatchCapableList* aList)
{
    return DoStartAnExcelFile(exc_saveas, aList);
}

// Refuses an empty name and a name with no file part, such as one ending in a slash; the book is
// kept in that case. Otherwise the book is saved, a failure is shown, and the book is discarded
// either way, so the next start builds a fresh one.
bool TKelvaneholder::DoCloseAnExcelfile(const QString& aFilename, const QString&)
{
    if (!fExcelBook || aFilename.isEmpty() || QFileInfo(aFilename).fileName().isEmpty())
        return false;
    const bool saved = fExcelBook->SaveAnExcelFile(aFilename);
    if (!saved)
        kv::showError(Format(_KVFailedToSaveX, { aFilename }));
    fExcelBook.reset();
    return saved;
}

// The book exists here because a successful start always makes one. It is dropped whether or not
// saving worked, and unlike DoCloseAnExcelfile a failed save shows no message.
bool TKelvaneholder::SaveListAsExcel(TKVBaseLemmaMatchCapableList* aList, const QString& fname)
{
    if (!aList || !StartAndDefineHeaderExcelFile(aList))
        return false;
    kv::WriteListToWorkbook(*aList, this, *fExcelBook, OpenedFilename);
    const bool saved = fExcelBook->SaveAnExcelFile(fname);
    fExcelBook.reset();
    return saved;
}

// Each of these three answers false for a null list and otherwise hands the whole export to the
// matching kv routine.
bool TKelvaneholder::SaveListAsRTF(
    TKVBaseLemmaMatchCapableList* aList, const QString& fname, kv::RtfDocument& RTFEdit)
{
    return aList && kv::ExportListAsRTF(*aList, this, fname, RTFEdit, OpenedFilename);
}

bool TKelvaneholder::SaveListAsTXT(TKVBaseLemmaMatchCapableList* aList, const QString& fname)
{
    return aList && kv::ExportListAsTXT(*aList, this, fname);
}

bool TKelvaneholder::SaveListAsXML(TKVBaseLemmaMatchCapableList* aList, const QString& fname)
{
    return aList && kv::ExportListAsXML(*aList, this, fname);
}
