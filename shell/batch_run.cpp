/*
 * Builds the program's one batch record and its zip name. freshBatchProcedures points every event
 * at the do-nothing handlers of a namespace-scope TDummy, and BatchProcedures starts as such a
 * record. SetBatchZipName derives the short name through batchZipName and stores it in both name
 * fields.
 */
#include "batch_run.h"

#include "resource_strings.h"
#include "kv_files.h"

namespace {

// Handlers of fresh batch records; lives as long as the program.
TDummy dummy;

} // namespace

void TDummy::NoteBatchFileAndMax(const QString&, const QString&, int32_t) { }
void TDummy::NoteBatchProgress(int32_t) { }
void TDummy::NoteZippingSection(int32_t, int32_t, bool, bool) { }
void TDummy::NoteAddingToZip(const QString&, double, bool&) { }
void TDummy::NoteZipProgress(double, bool&) { }

namespace kv {

TBatchProceduresRec freshBatchProcedures()
{
    TBatchProceduresRec rec;
    // The lambdas capture a pointer to the namespace-scope dummy, which outlives every record, so
    // copies of the record keep working handlers.
    TDummy* d = &dummy;
    rec.OnBatchFileNameAndMaxN = [d](const QString& name, const QString& process, int32_t maxN) {
        d->NoteBatchFileAndMax(name, process, maxN);
    };
    rec.OnProgressing = [d](int32_t n) { d->NoteBatchProgress(n); };
    rec.OnZippingASection = [d](int32_t upTo, int32_t maxN, bool endOfSection, bool bySections) {
        d->NoteZippingSection(upTo, maxN, endOfSection, bySections);
    };
    rec.OnAddingToZip = [d](const QString& fileName, double progress, bool& cancel) {
        d->NoteAddingToZip(fileName, progress, cancel);
    };
    rec.OnZipProgress = [d](double progress, bool& cancel) { d->NoteZipProgress(progress, cancel); };
    return rec;
}

QString batchZipName(const QString& name, const QString& listName)
{
    QString zip = name.isEmpty() ? _KVBatchXZipname : name;
    // Every "%s" takes the list name without dots; for example "res_%s" with "a.b.txt" becomes
    // "res_abtxt.zip".
    if (zip.contains(QStringLiteral("%s"))) {
        QString list = listName;
        list.remove(u'.');
        zip.replace(QStringLiteral("%s"), list);
    }
    const QString ext = QStringLiteral(".zip");
    const bool hasExt = zip.endsWith(ext, Qt::CaseInsensitive);
    // An existing extension keeps its own case, so "Out.ZIP" stays "Out.ZIP".
    const QString tail = hasExt ? zip.right(ext.size()) : ext;
    QString stem = hasExt ? zip.chopped(ext.size()) : zip;
    // The stem is sanitised with a limit of 251 so that the stem plus the four-character extension
    // fits in 255.
    return sanitiseFileName(stem, 255 - static_cast<int>(ext.size())) + tail;
}

QString batchZipFullName(const TBatchProceduresRec& rec)
{
    // If either part is empty, no full name is built.
    if (rec.BatchRootFolder.isEmpty() || rec.ZipShortFilename.isEmpty())
        return {};
    return pathInside(rec.BatchRootFolder, rec.ZipShortFilename);
}

} // namespace kv

TBatchProceduresRec BatchProcedures = kv::freshBatchProcedures();

void SetBatchZipName(const QString& name, const QString& listName)
{
    BatchProcedures.ZipShortFilename = kv::batchZipName(name, listName);
    BatchProcedures.ZipShortFilenameBase = BatchProcedures.ZipShortFilename;
}
