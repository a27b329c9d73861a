#pragma once
// Unit: Zip_utils (recognising zip archives and batch zips)
// Recognising zip archives and the suite's batch zips (read-only).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

struct TKVStored_File_rec;
struct zip;

namespace kv {
// An archive opened read-only with libzip; get() is null when the name is not a file or
// not an archive. Discarded (never written) when the object goes.
class ReadOnlyZip {
public:
    explicit ReadOnlyZip(const QString& name);
    ~ReadOnlyZip();
    ReadOnlyZip(const ReadOnlyZip&) = delete;
    ReadOnlyZip& operator=(const ReadOnlyZip&) = delete;
    struct zip* get() const { return zip_; }

private:
    struct zip* zip_ = nullptr;
};

// The archive comment that marks a batch zip of a list kind's results:
// "Kvane Batch file " + the kind's default extension; empty for an unused kind.
QByteArray BatchZipComment(int kind);
} // namespace kv

// True when the file starts like a zip archive ("PK\3\4", or "PK\5\6" for an
// empty archive) and the zip library can open it.
bool IsAZipFile(const QString& name);

// True when rec.fileName is a zip archive whose comment is a batch comment
// (kv::BatchZipComment) of a known kind; then rec.count is the number of
// entries and rec.listType the kind of the comment's extension. Otherwise
// false, and rec keeps only its file name. Nothing is extracted.
bool IsABatchZipFileForListType(TKVStored_File_rec& rec);

namespace kv {

// Members larger than this are refused by ReadZipMember (whatever the archive claims).
constexpr qint64 kMaxZipMemberBytes = qint64(1) << 30;

// The number of members of a zip archive (folders included), or -1 when it
// cannot be opened as one.
int64_t ZipMemberCount(const QString& archive);

// The members' names, sanitised (see SanitisedZipMemberName), in archive order;
// index i is member i + 1 in the 1-based numbering of the chosen-texts list.
bool ZipMemberNames(const QString& archive, QStringList& names);

// A member name made safe to be part of a path: "\" becomes "/", "." and ".."
// parts, empty parts and a leading "/" are dropped, control characters become "_".
QString SanitisedZipMemberName(const QString& name);

// Reads member `index` (0-based) whole. Refuses a member larger than cap (by its
// declared size and by what is actually read, which is never more than cap + 1
// bytes) and one whose CRC does not match. False with a reason otherwise.
bool ReadZipMember(const QString& archive, int64_t index, QByteArray& out, QString* why = nullptr,
    qint64 cap = kMaxZipMemberBytes);

} // namespace kv
