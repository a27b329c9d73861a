/*
 * Recognises zip archives and the suite's batch zips, and lists and reads their members, all
 * through ReadOnlyZip, which opens an archive read-only and discards it unchanged when it goes out
 * of scope. Each function opens its own ReadOnlyZip, so no archive handle is shared between calls.
 * Member names pass through SanitisedZipMemberName before they are returned, and member data is
 * read whole under a size cap and checked against the declared size and the CRC.
 */
#include "zip_recognition.h"

#include "list_kinds.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <limits>

namespace {

constexpr char kBatchCommentPrefix[] = "Kvane Batch file ";

} // namespace

kv::ReadOnlyZip::ReadOnlyZip(const QString& name)
{
    // A missing name or a folder gives a null handle without asking libzip.
    if (!QFileInfo(name).isFile())
        return;
    int error = 0;
    // The libzip error code is not kept; a failure shows only as a null zip_.
    zip_ = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
}

kv::ReadOnlyZip::~ReadOnlyZip()
{
    // zip_discard closes the archive without writing anything back.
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
    // Checking the first four bytes keeps libzip away from most other files; an archive with other
    // leading bytes is refused here even if libzip could open it.
    if (magic != QByteArrayView("PK\x03\x04", 4) && magic != QByteArrayView("PK\x05\x06", 4))
        return false;
    return kv::ReadOnlyZip(name).get() != nullptr;
}

bool IsABatchZipFileForListType(TKVStored_File_rec& rec)
{
    // Cleared first so that every false return leaves rec without earlier findings.
    rec.clearFindings();
    kv::ReadOnlyZip zip(rec.fileName);
    if (!zip.get())
        return false;
    int length = 0;
    // Taken as raw bytes, with no encoding conversion, so it compares byte for byte with the
    // prefix.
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
    // rec.count is an int32_t, so a larger entry count is refused rather than cut.
    if (entries < 0 || entries > std::numeric_limits<int32_t>::max())
        return false;
    rec.count = int32_t(entries);
    rec.listType = uint8_t(kind);
    return true;
}

namespace kv {

int64_t ZipMemberCount(const QString& archive)
{
    ReadOnlyZip z(archive);
    if (!z.get())
        return -1;
    return zip_get_num_entries(z.get(), 0);
}

QString SanitisedZipMemberName(const QString& name)
{
    QString n = name;
    n.replace('\\', '/');
    QStringList parts;
    // Example: "a\..\b.txt" becomes "a/../b.txt", splits into a, .. and b.txt, and joins as
    // "a/b.txt"; ".." is dropped, not resolved.
    for (QString part : n.split('/', Qt::SkipEmptyParts)) {
        if (part == "." || part == "..")
            continue;
        for (QChar& c : part)
            if (c.unicode() < 32 || c.unicode() == 0x7F)
                c = '_';
        parts << part;
    }
    return parts.join('/');
}

bool ZipMemberNames(const QString& archive, QStringList& names)
{
    names.clear();
    ReadOnlyZip z(archive);
    if (!z.get())
        return false;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // A null name becomes an empty entry, so index i still matches member i.
        const char* name = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        names << SanitisedZipMemberName(name ? QString::fromUtf8(name) : QString());
    }
    return true;
}

bool ReadZipMember(const QString& archive, int64_t index, QByteArray& out, QString* why, qint64 cap)
{
    // Cleared first so out is empty on every false return.
    out.clear();
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    ReadOnlyZip z(archive);
    if (!z.get())
        return fail(QStringLiteral("not a readable zip archive"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(z.get(), zip_uint64_t(index), 0, &st) != 0)
        return fail(QStringLiteral("no such member"));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(cap))
        return fail(QStringLiteral("member too large"));
    zip_file_t* f = zip_fopen_index(z.get(), zip_uint64_t(index), 0);
    if (!f)
        return fail(QStringLiteral("member cannot be opened"));
    QByteArray data;
    // Sized from the declared size but at most 1 MiB, so a false size cannot force a large
    // allocation up front.
    data.reserve(qsizetype(std::min<qint64>(qint64(st.size), 1 << 20)));
    char buf[65536];
    bool ok = true;
    while (true) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            ok = false; // a read error or a CRC mismatch at the end
            break;
        }
        if (got == 0)
            break;
        // Checked before appending, so data never grows past cap even when the declared size was
        // missing or too small.
        if (qint64(data.size()) + got > cap) {
            zip_fclose(f);
            return fail(QStringLiteral("member too large"));
        }
        data.append(buf, qsizetype(got));
    }
    const int closeError = zip_fclose(f);
    // A member that reads more or fewer bytes than its declared size is refused like a CRC
    // failure.
    if (!ok || closeError != 0 || ((st.valid & ZIP_STAT_SIZE) && zip_uint64_t(data.size()) != st.size))
        return fail(QStringLiteral("member damaged (size or CRC does not match)"));
    out = std::move(data);
    return true;
}

} // namespace kv
