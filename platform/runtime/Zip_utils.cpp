/*
 * Opens zip archives read-only through libzip and recognises batch archives, whose archive comment
 * is a fixed prefix followed by a list type's default extension. ReadOnlyZip holds the handle for
 * one scope and discards it on destruction, so nothing is written back. BatchZipComment builds the
 * comment that IsABatchZipFileForListType parses back into a list type and entry count.
 */
#include "Zip_utils.h"

#include "Kvdef.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <limits>

namespace {

constexpr char kBatchCommentPrefix[] = "Kvane Batch file ";

} // namespace

kv::ReadOnlyZip::ReadOnlyZip(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return;
    int error = 0;
    // zip_ stays null if the path is not a regular file or libzip cannot open it, and callers test
    // get() for that; the error code is not kept.
    zip_ = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
}

kv::ReadOnlyZip::~ReadOnlyZip()
{
    if (zip_)
        zip_discard(zip_);
}

QByteArray kv::BatchZipComment(int kind)
{
    const QString ext = DefaultExtFromListType(kind);
    if (ext.isEmpty())
        return {};
    return QByteArray(kBatchCommentPrefix) + ext.toLatin1();
}

bool IsAZipFile(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return false;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = f.read(4);
    f.close();
    // Only a local-file header or an end-of-central-directory record (an empty archive) may begin
    // the file; opening it with libzip then confirms it.
    if (magic != QByteArrayView("PK\x03\x04", 4) && magic != QByteArrayView("PK\x05\x06", 4))
        return false;
    return kv::ReadOnlyZip(name).get() != nullptr;
}

bool IsABatchZipFileForListType(TKVStored_File_rec& rec)
{
    // Findings are cleared first, so a false return leaves none from an earlier call.
    rec.clearFindings();
    kv::ReadOnlyZip zip(rec.fileName);
    if (!zip.get())
        return false;
    int length = 0;
    const char* comment = zip_get_archive_comment(zip.get(), &length, ZIP_FL_ENC_RAW);
    if (!comment || length <= 0)
        return false;
    const QByteArrayView text(comment, length);
    const QByteArrayView prefix(kBatchCommentPrefix);
    if (!text.startsWith(prefix))
        return false;
    const int kind = kv::ListTypeFromDefaultExt(QString::fromLatin1(text.sliced(prefix.size())));
    if (kind < 0)
        return false;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    // count is 32-bit, so a larger entry count is rejected rather than truncated.
    if (entries < 0 || entries > std::numeric_limits<int32_t>::max())
        return false;
    rec.count = int32_t(entries);
    rec.listType = uint8_t(kind);
    return true;
}
