/*
 * Collects the files under a root folder, optionally descending into subfolders, and lists the
 * members of zip archives in place of the archives; callbacks are then given the files one by one.
 * IterateFindingFiles clears the last result and calls searchFolder. That function reads one
 * folder, sorts it with nameLess, stores the matching files as one TFolderful, adds one TFolderful
 * per archive through addZipMembers, then recurses. ProcessAllFilesFound and AllFullNames later
 * walk folders_ in that stored order. stopRequested_ is shared by both phases: a callback
 * returning false sets it, and the loops check it before going on.
 */
#include "kv_file_iterator.h"

#include "zip_recognition.h"
#include "kv_file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Case-insensitive code-unit order, ties broken by the exact code units.
bool nameLess(const QString& a, const QString& b)
{
    // Case-insensitive order comes first so "b" and "B" sort together. The exact tie-break gives
    // distinct names a fixed order, with "A" before "a", so the sort result never depends on input
    // order.
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QChar folded(QChar c)
{
    return c.toCaseFolded();
}

// "*" any run, "?" one code unit, everything else compared case-insensitively. Greedy with
// one back-track point: linear in practice, never exponential.
bool wildMatch(const QString& name, const QString& mask)
{
    // starM is the mask position of the last '*', and starN is how far into the name that star
    // reaches. On a mismatch the star takes one more character and matching resumes after it. For
    // example, "*.txt" on "a.b.txt" fails at "b", grows the star to cover "a.b", and then matches
    // ".txt".
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == u'?' || folded(mask[m]) == folded(name[n]))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Once the name is used up, only stars may remain. So "abc*" matches "abc", and an empty name
    // matches only an empty or all-star mask.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool isZipName(const QString& name)
{
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// A member name we can list: relative, no "." or ".." parts, no backslash or control
// characters, no hidden part.
bool acceptableMemberName(const QString& member)
{
    // A trailing slash marks a folder entry and a leading slash an absolute path; both are
    // dropped.
    if (member.isEmpty() || member.startsWith(u'/') || member.endsWith(u'/'))
        return false;
    for (QChar c : member)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'\\')
            return false;
    // An empty part catches "a//b", and the dot test catches ".", ".." and hidden parts alike.
    for (const QString& part : member.split(u'/'))
        if (part.isEmpty() || part.startsWith(u'.'))
            return false;
    return true;
}

} // namespace

QStringList kv::SplitMaskList(const QString& masks)
{
    QStringList out;
    // For example, " *.txt ; ;*.doc" gives two masks, and ";" alone gives none.
    for (const QString& part : masks.split(u';')) {
        const QString m = part.trimmed();
        if (!m.isEmpty())
            out << m;
    }
    return out;
}

bool kv::MatchesOneMask(const QString& name, const QString& mask)
{
    // A mask ending in ".*" is retried without those two characters, so "*.*" also matches
    // "README", which has no dot. The empty name is excluded, because "*" alone would match it.
    if (wildMatch(name, mask))
        return true;
    // "X.*" also matches what "X" matches: names without that last part.
    if (mask.endsWith(QLatin1String(".*")))
        return wildMatch(name, mask.left(mask.size() - 2)) && !name.isEmpty();
    return false;
}

static bool matchesAny(const QString& name, const QStringList& masks)
{
    // An empty list lets every name pass, so an empty FileMask lists everything.
    if (masks.isEmpty())
        return true;
    return std::any_of(
        masks.begin(), masks.end(), [&](const QString& m) { return kv::MatchesOneMask(name, m); });
}

bool kv::MatchesMask(const QString& name, const QString& masks)
{
    return matchesAny(name, SplitMaskList(masks));
}

bool kv::IsSafeMaskList(const QString& masks)
{
    // False for any mask text holding a slash, a backslash or two dots in a row, even inside a
    // name such as "a..b".
    return !masks.contains(u'/') && !masks.contains(u'\\') && !masks.contains(QLatin1String(".."));
}

bool kv::ReadZipMember(
    const QString& archive, const QString& member, QByteArray& bytes, int64_t sizeCap, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        bytes.clear();
        return false;
    };
    // This handle lives only inside the block, long enough to find the member's index by its exact
    // name. The read itself goes through the index overload after the handle is gone.
    zip_int64_t index = -1;
    {
        kv::ReadOnlyZip zip(archive);
        if (!zip.get())
            return fail(QStringLiteral("cannot open the archive %1").arg(archive));
        index = zip_name_locate(zip.get(), member.toUtf8().constData(), 0);
    }
    if (index < 0)
        return fail(QStringLiteral("no member %1 in %2").arg(member, archive));
    QString why;
    // A negative cap is refused, and a larger cap is clamped to INT32_MAX. Every failure clears
    // bytes and wraps the inner reason with the member and archive names.
    if (sizeCap < 0 || !kv::ReadZipMember(archive, index, bytes, &why, std::min<int64_t>(sizeCap, INT32_MAX)))
        return fail(QStringLiteral("the member %1 of %2: %3").arg(member, archive, why));
    return true;
}

QString TFolderful::fGetAFullname(int i) const
{
    // For a zip member, dir_ is the archive's path and Name the member path, so the result reads
    // like "x.zip/sub/a.txt" and names no file on disk.
    return dir_ + u'/' + files_.at(size_t(i)).Name;
}

QString TFolderful::fGetAShortName(int i) const
{
    return files_.at(size_t(i)).Name;
}

void TFileAndDirIterator::Clear()
{
    folders_.clear();
    total_ = 0;
    stopRequested_ = false;
}

int64_t TFileAndDirIterator::IterateFindingFiles()
{
    // Earlier results and an earlier stop are dropped. A missing root, or a root that is not a
    // folder, gives 0.
    Clear();
    const QFileInfo head(RootFolder);
    if (RootFolder.isEmpty() || !head.isDir())
        return 0;
    // The root is made absolute and cleaned, so every full name built later shares one spelling of
    // it.
    searchFolder(QDir::cleanPath(head.absoluteFilePath()), kv::SplitMaskList(FileMask));
    return total_;
}

void TFileAndDirIterator::searchFolder(const QString& folder, const QStringList& masks)
{
    if (stopRequested_)
        return;
    // The callback is asked before the folder is read; a false answer stops this folder and every
    // later one.
    if (OnSearchingFolder && !OnSearchingFolder(folder)) {
        stopRequested_ = true;
        return;
    }
    // Read by the names' bytes: a name that is not UTF-8 is listed too, carried as
    // kv::decodeFileName gives it. No dot-names, no links, no pipes, sockets or devices.
    struct Entry {
        QString name;
        struct stat st;
    };
    std::vector<Entry> entries;
    const QByteArray native = kv::encodeFileName(folder);
    if (DIR* dir = ::opendir(native.constData())) {
        while (const dirent* d = ::readdir(dir)) {
            // Skipping each name that starts with a dot also drops "." and "..".
            if (d->d_name[0] == '.')
                continue;
            Entry e { kv::decodeFileName(QByteArray(d->d_name)), {} };
            // Without following links, a link is reported as a link, so it fails both tests below
            // and is neither listed nor entered. A folder that cannot be opened contributes
            // nothing.
            if (::fstatat(::dirfd(dir), d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(e.st.st_mode) || S_ISREG(e.st.st_mode))
                entries.push_back(std::move(e));
        }
        ::closedir(dir);
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return nameLess(a.name, b.name); });

    TFolderful here;
    here.dir_ = folder;
    std::vector<QString> zips;
    QStringList subFolders;
    for (const Entry& e : entries) {
        const QString& name = e.name;
        const QString full = folder + u'/' + name;
        if (S_ISDIR(e.st.st_mode)) {
            subFolders << full;
        } else {
            // Archives are set aside before the mask test, so with ReadZipFiles an archive never
            // appears itself, only its matching members.
            if (ReadZipFiles && isZipName(name)) {
                zips.push_back(full);
                continue;
            }
            if (!matchesAny(name, masks))
                continue;
            TSearchRec rec;
            rec.Name = name;
            rec.Size = int64_t(e.st.st_size);
            // The time is converted to milliseconds, and any precision finer than a millisecond is
            // dropped.
            rec.Time = kv::QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(
                qint64(e.st.st_mtim.tv_sec) * 1000 + e.st.st_mtim.tv_nsec / 1000000));
            here.files_.push_back(std::move(rec));
        }
    }
    // A folder without matching files gets no entry. The stored order is this folder, then its
    // archives by name, then its subfolders depth-first.
    if (!here.files_.empty()) {
        total_ += int64_t(here.files_.size());
        folders_.push_back(std::move(here));
    }
    for (const QString& z : zips)
        addZipMembers(z, masks);
    if (!SearchSubFolders)
        return;
    for (const QString& sub : subFolders) {
        if (stopRequested_)
            return;
        searchFolder(sub, masks);
    }
}

void TFileAndDirIterator::addZipMembers(const QString& archive, const QStringList& masks)
{
    // An archive that cannot be opened is skipped without an error.
    kv::ReadOnlyZip zip(archive);
    if (!zip.get())
        return;
    TFolderful members;
    members.dir_ = archive;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 || !st.name)
            continue;
        const QString member = QString::fromUtf8(st.name);
        if (!acceptableMemberName(member))
            continue;
        // Members whose size libzip does not report, or whose size exceeds ZipMemberSizeCap, are
        // left out.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > uint64_t(ZipMemberSizeCap))
            continue;
        // The mask is tested on the last path part only, so "*.txt" finds "docs/a.txt".
        if (!matchesAny(member.section(u'/', -1), masks))
            continue;
        TSearchRec rec;
        rec.Name = member;
        rec.Size = int64_t(st.size);
        // Without a stored time, Time keeps the TSearchRec default.
        if (st.valid & ZIP_STAT_MTIME)
            rec.Time = kv::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(st.mtime));
        rec.ZipArchive = archive;
        rec.ZipMember = member;
        members.files_.push_back(std::move(rec));
    }
    std::sort(members.files_.begin(), members.files_.end(),
        [](const TSearchRec& a, const TSearchRec& b) { return nameLess(a.Name, b.Name); });
    if (!members.files_.empty()) {
        total_ += int64_t(members.files_.size());
        folders_.push_back(std::move(members));
    }
}

void TFileAndDirIterator::ProcessAllFilesFound()
{
    int64_t done = 0;
    int lastPercent = -1;
    for (const TFolderful& folder : folders_) {
        if (stopRequested_)
            return;
        // The folder's index is its distance from folders_.data().
        if (OnProcessingAFolder)
            OnProcessingAFolder(folder.fGetDirName(), int(&folder - folders_.data()), folder.fGetTotalFiles(),
                int(folders_.size()));
        for (int i = 0; i < folder.fGetTotalFiles(); ++i) {
            if (stopRequested_)
                return;
            if (OnProcessingAFile)
                OnProcessingAFile(folder.fGetAFullname(i), folder.fGetSearchRec(i));
            ++done;
            // The percentage is reported only when it changes, so there are at most 101 calls;
            // with 3 files the callback sees 33, 66 and 100. A false answer stops before the next
            // file.
            const int percent = total_ > 0 ? int(done * 100 / total_) : 100;
            if (percent != lastPercent) {
                lastPercent = percent;
                if (OnFilesProgress && !OnFilesProgress(percent))
                    stopRequested_ = true;
            }
        }
    }
}

QStringList TFileAndDirIterator::AllFullNames() const
{
    QStringList out;
    // The order matches ProcessAllFilesFound, and zip members appear as the archive path followed
    // by the member path.
    for (const TFolderful& folder : folders_)
        for (int i = 0; i < folder.fGetTotalFiles(); ++i)
            out << folder.fGetAFullname(i);
    return out;
}
