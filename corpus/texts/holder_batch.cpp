// Batch output: one stored result per text saved into the batch folder, and at
// the end those results put into one or more zip archives.
#include "result_holder.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"
#include "log_file.h"
#include "zip_recognition.h"
#include "batch_run.h"
#include "kv_dates.h"
#include "kv_file_dates.h"
#include "kv_files.h"
#include "progress_reporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <vector>

namespace {

// Notes a copy or delete failure in the log; the zipping goes on.
void noteBatchFailure(const QString& what, const QString& name)
{
    AddToLogFile(QStringLiteral("batch: %1 failed: %2").arg(what, name));
}

// Asks whether an existing file may be replaced by a new version.
bool OKtoReplaceWithNewVersion(const QString& name)
{
    return kv::askYesNo(_KVZipping, Format(_KVXExistsReplaceWithNewVersion, { name }));
}

// The sub-folder number a result file was saved into, -1 when it lies in no
// sub-folder of the batch.
int subFolderNumberOf(const QString& fileName, const QString& root)
{
    static const QString kMark = QStringLiteral("gFg7guj");
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (QFileInfo(folder).absolutePath() != QFileInfo(root).absoluteFilePath())
        return -1;
    const QString name = QFileInfo(folder).fileName();
    if (!name.endsWith(kMark))
        return -1;
    bool ok = false;
    const int n = name.left(name.size() - kMark.size()).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

// The zip's name for a section: the number goes before the ".zip".
QString sectionZipName(const QString& base, int section)
{
    const QString suffix = QStringLiteral(".zip");
    if (base.endsWith(suffix, Qt::CaseInsensitive))
        return base.left(base.size() - suffix.size()) + QString::number(section) + suffix;
    return base + QString::number(section);
}

struct ZipCallbacks {
    const TBatchProceduresRec* rec = nullptr;
};

void zipProgress(zip_t*, double progress, void* state)
{
    const auto* cb = static_cast<ZipCallbacks*>(state);
    bool cancel = false;
    cb->rec->OnZipProgress(progress, cancel);
}

// Adds the files to the zip archive `zipName` (made when missing), each under
// its plain file name (a name already in the archive gets " (2)" ... before its
// extension), and sets the batch comment. Answers how many entries were added,
// -1 when the archive could not be written (it is then left as it was).
int64_t addFilesToZip(const QString& zipName, const QByteArray& comment, const QStringList& files,
    const TBatchProceduresRec& rec)
{
    // The archive is written beside its name and renamed into place; a link
    // standing at the name is refused rather than replaced.
    if (kv::isSymbolicLink(zipName))
        return -1;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(zipName).constData(), ZIP_CREATE, &error);
    if (!z)
        return -1;
    ZipCallbacks callbacks { &rec };
    zip_register_progress_callback_with_state(z, 0.01, zipProgress, nullptr, &callbacks);
    zip_set_archive_comment(z, comment.constData(), zip_uint16_t(comment.size()));

    int64_t added = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        bool cancel = false;
        rec.OnAddingToZip(file, files.isEmpty() ? 1.0 : double(i) / double(files.size()), cancel);
        if (cancel)
            break;
        const QFileInfo info(file);
        QString entry = info.fileName();
        for (int k = 2; zip_name_locate(z, entry.toUtf8().constData(), 0) >= 0; ++k) {
            const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
            entry = info.completeBaseName() + QStringLiteral(" (%1)").arg(k) + ext;
        }
        zip_source_t* src = zip_source_file(z, QFile::encodeName(file).constData(), 0, -1);
        if (!src) {
            noteBatchFailure(QStringLiteral("zip"), file);
            continue;
        }
        if (zip_file_add(z, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            noteBatchFailure(QStringLiteral("zip"), file);
            continue;
        }
        ++added;
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return -1;
    }
    return added;
}

} // namespace

QString kv::batchSubFolderName(int32_t n)
{
    return QString::number(std::max<int32_t>(n, 0) / kBatchResultsPerFolder) + QStringLiteral("gFg7guj");
}

bool TKelvaneholder::BatchSaveToTempDir(
    const QString& sourceName, int32_t n, int32_t out_of, double aFileDate)
{
    TBatchProceduresRec& rec = BatchProcedures;
    rec.UseExtraFolders = out_of >= kv::kBatchResultsPerFolder && rec.mode <= 1;
    if (rec.BatchRootFolder.isEmpty())
        return false;
    QString folder = rec.BatchRootFolder;
    if (rec.UseExtraFolders)
        folder = QDir(folder).filePath(kv::batchSubFolderName(n));
    if (!QDir().mkpath(folder))
        return false;

    const QString ext = DefaultExtFromListType(ListType());
    const QString base = kv::sanitiseFileName(QFileInfo(sourceName).completeBaseName(), 200);
    const QString fname = kv::ForcedToBeNewFile(QDir(folder).filePath(base + ext));

    const bool saved = SaveToFile(fname, 0, 0, 0);
    if (saved) {
        if (rec.Preserve_FileDates && kv::IsValidDateTime(aFileDate))
            SetFileModificationTime(fname, kv::DateTimeToQDateTime(aFileDate)); // a failure is ignored
        if (rec.UseExtraFolders)
            rec.ExtraFoldersUsed = std::max(rec.ExtraFoldersUsed, n / kv::kBatchResultsPerFolder + 1);
        // Every result of the batch is noted, so that zipping takes exactly these.
        rec.BatchTempFileNames.append(fname);
        OneBatchFname = fname;
        rec.OnProgressing(n);
    }
    return saved;
}

bool TKelvaneholder::BatchZipFromTempDir(
    const QString& TheseDataFileExts, const QString& SuggestedShortZipname, int32_t NumberofFiles)
{
    TBatchProceduresRec& rec = BatchProcedures;
    if (GlobalProgress)
        GlobalProgress->Hide();
    fzips_added = 0;
    rec.OnBatchFileNameAndMaxN(SuggestedShortZipname, _KVZipping, NumberofFiles);

    SetBatchZipName(SuggestedShortZipname, TheseDataFileExts);
    const QString zipName = kv::batchZipFullName(rec);
    if (zipName.isEmpty() || kv::isSymbolicLink(zipName))
        return false; // a link at the zip's name is neither followed nor replaced
    if (QFileInfo::exists(zipName)) {
        if (!OKtoReplaceWithNewVersion(zipName))
            return false; // nothing zipped: the batch folder stays as it is
        const QString bak = QFileInfo(zipName).path() + QLatin1Char('/')
            + QFileInfo(zipName).completeBaseName() + QStringLiteral(".bak");
        if (!CopyFileW(zipName, bak, false) || !QFile::remove(zipName))
            return false;
    }

    const QByteArray comment = kv::BatchZipComment(ListType());
    const QString root = rec.BatchRootFolder;
    bool allWritten = true;

    if (rec.UseExtraFolders && rec.ExtraFoldersUsed > 0) {
        const int sections = rec.ExtraFoldersUsed;
        for (int i = 0; i < sections; ++i) {
            QString sectionZip = zipName;
            if (NumberofFiles > kv::kBatchFilesPerZip) {
                rec.ZipShortFilename = sectionZipName(rec.ZipShortFilenameBase, i);
                sectionZip = kv::batchZipFullName(rec);
            }
            QStringList own;
            for (const QString& f : std::as_const(rec.BatchTempFileNames)) {
                if (subFolderNumberOf(f, root) == i && QFileInfo::exists(f))
                    own.append(f);
            }
            rec.OnZippingASection(i + 1, sections, i == sections - 1, true);
            const int64_t added = addFilesToZip(sectionZip, comment, own, rec);
            if (added < 0) {
                allWritten = false;
                continue; // the section's results stay where they are
            }
            fzips_added += int32_t(added);
            last_batch_zip_Fullname = sectionZip;
            if (rec.Delete_Results_After_Zipping) {
                for (const QString& f : own) {
                    if (!QFile::remove(f))
                        noteBatchFailure(QStringLiteral("delete"), f);
                }
            }
            rec.BatchTempFileNames.removeIf([&](const QString& f) { return own.contains(f); });
        }
        for (int i = 0; i < sections; ++i)
            QDir(root).rmdir(kv::batchSubFolderName(i * kv::kBatchResultsPerFolder));
    } else {
        // The batch's own results lying in the root folder, moved into the zip.
        QStringList own;
        for (const QString& f : std::as_const(rec.BatchTempFileNames)) {
            const QFileInfo info(f);
            if (info.absolutePath() == QFileInfo(root).absoluteFilePath()
                && f.endsWith(TheseDataFileExts, Qt::CaseInsensitive) && info.exists())
                own.append(f);
        }
        rec.OnZippingASection(fzips_added + 1, NumberofFiles, true, false);
        const int64_t added = addFilesToZip(zipName, comment, own, rec);
        if (added < 0) {
            allWritten = false;
        } else {
            fzips_added += int32_t(added);
            last_batch_zip_Fullname = zipName;
            for (const QString& f : own) {
                if (!QFile::remove(f))
                    noteBatchFailure(QStringLiteral("move"), f);
            }
            rec.BatchTempFileNames.removeIf([&](const QString& f) { return own.contains(f); });
        }
    }
    if (!rec.BatchRootCopyTo.isEmpty())
        QDir().rmdir(rec.BatchRootCopyTo); // only when empty
    return allWritten;
}
