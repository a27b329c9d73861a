/*
 * Keeps a hidden list in a target folder of the copies a run wrote, with each copy's size and
 * last-modified time, and uses it to tell which copies a later run may treat as its own.
 * RecordCopies merges the new copies into the list and ReadEarlierCopies parses it back.
 * OwnCopiesStillThere keeps only entries whose file still matches the recorded size and time
 * exactly. TSetAsideCopies then moves those copies into a hidden folder before a run; Finish,
 * called after that run, drops each one that was written anew and moves the others back.
 */
#include "recaster_earlier_copies.h"

#include "kv_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace recaster {

namespace {

// Both paths are cleaned first, so a target of "/t/" holds "/t/a.txt" but not "/tx/a.txt" or "/t"
// itself.
bool isInside(const QString& name, const QString& folder)
{
    const QString f = QDir::cleanPath(folder);
    return QDir::cleanPath(name).startsWith(f + u'/');
}

} // namespace

QString earlierCopiesListName(const QString& targetFolder)
{
    return QDir(targetFolder).filePath(QStringLiteral(".recaster7 copies.txt"));
}

QString setAsideFolderName(const QString& targetFolder)
{
    return QDir(targetFolder).filePath(QStringLiteral(".recaster7 earlier copies"));
}

QList<TEarlierCopy> ReadEarlierCopies(const QString& targetFolder)
{
    QList<TEarlierCopy> out;
    QFile file(earlierCopiesListName(targetFolder));
    // A list that is a link, or that cannot be opened, reads as no list at all.
    if (kv::isSymbolicLink(file.fileName()) || !file.open(QIODevice::ReadOnly))
        return out;
    // A list is small; anything far larger is not one of ours.
    if (file.size() > 64ll * 1024 * 1024)
        return out;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Carriage returns are stripped so that lists ending lines with CR LF, as RecordCopies
        // writes them, parse the same as LF-only ones.
        const QStringList f = QString::fromUtf8(raw).remove(u'\r').split(u'\t');
        if (f.size() != 4)
            continue;
        bool okSize = false;
        bool okTime = false;
        TEarlierCopy c { f[0], f[1], f[2].toLongLong(&okSize), f[3].toLongLong(&okTime) };
        // An entry needs both numbers to parse and both names to be non-empty; otherwise its line
        // is dropped without notice.
        if (okSize && okTime && !c.source.isEmpty() && !c.copy.isEmpty())
            out << c;
    }
    return out;
}

bool RecordCopies(
    const QString& targetFolder, const QList<QPair<QString, QString>>& sourceAndCopy, QString* error)
{
    QList<TEarlierCopy> list;
    QSet<QString> written;
    for (const auto& [source, copy] : sourceAndCopy)
        written.insert(QDir::cleanPath(copy));
    // An old entry for a copy this run wrote again is dropped, so each copy appears once and
    // carries its new size and time.
    for (const TEarlierCopy& c : ReadEarlierCopies(targetFolder))
        if (!written.contains(QDir::cleanPath(c.copy)) && QFileInfo(c.copy).isFile())
            list << c;
    for (const auto& [source, copy] : sourceAndCopy) {
        const QFileInfo info(copy);
        if (!info.isFile() || !isInside(copy, targetFolder))
            continue;
        // Names are stored cleaned, so OwnCopiesStillThere only matches `sources` given in the
        // same cleaned form.
        list << TEarlierCopy { QDir::cleanPath(source), QDir::cleanPath(copy), info.size(),
            info.lastModified().toMSecsSinceEpoch() };
    }
    QByteArray bytes;
    for (const TEarlierCopy& c : list)
        bytes += (c.source + u'\t' + c.copy + u'\t' + QString::number(c.size) + u'\t'
            + QString::number(c.modifiedMs) + QStringLiteral("\r\n"))
                     .toUtf8();
    // The suite's writer refuses a link at the name, also one planted while the list is written.
    return kv::saveFileAtomically(earlierCopiesListName(targetFolder), bytes, error);
}

QList<TEarlierCopy> OwnCopiesStillThere(const QString& targetFolder, const QSet<QString>& sources)
{
    QList<TEarlierCopy> out;
    for (const TEarlierCopy& c : ReadEarlierCopies(targetFolder)) {
        if (!sources.contains(c.source) || !isInside(c.copy, targetFolder) || kv::isSymbolicLink(c.copy))
            continue;
        const QFileInfo info(c.copy);
        if (info.isFile() && info.size() == c.size && info.lastModified().toMSecsSinceEpoch() == c.modifiedMs)
            out << c;
    }
    return out;
}

TSetAsideCopies::TSetAsideCopies(QString targetFolder)
    : target_(std::move(targetFolder))
{
}

int TSetAsideCopies::SetAside(const QList<TEarlierCopy>& copies)
{
    const QString aside = setAsideFolderName(target_);
    for (const TEarlierCopy& c : copies) {
        const QString relative = QDir(target_).relativeFilePath(c.copy);
        const QString to = QDir(aside).filePath(relative);
        // An existing file at the set-aside name is never overwritten; that copy simply stays in
        // place.
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || QFileInfo::exists(to))
            continue;
        if (QFile::rename(c.copy, to))
            moved_.append({ c.copy, to });
    }
    // The count covers every move since the last Finish, not only the moves made by this call.
    return int(moved_.size());
}

int TSetAsideCopies::Finish()
{
    int back = 0;
    for (const auto& [copy, aside] : moved_) {
        // If a file is back at the copy's name, the run wrote it anew, so the set-aside one is
        // deleted.
        if (QFileInfo::exists(copy))
            QFile::remove(aside);
        else if (QFile::rename(aside, copy))
            ++back;
    }
    moved_.clear();
    // The set-aside folder goes when nothing is left in it.
    const QString aside = setAsideFolderName(target_);
    if (QFileInfo(aside).isDir()) {
        QStringList folders;
        QDirIterator it(
            aside, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        // Longest paths come first, so children are removed before their parents; rmdir leaves any
        // folder that still holds files.
        std::sort(folders.begin(), folders.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& f : folders)
            QDir().rmdir(f);
        QDir().rmdir(aside);
    }
    return back;
}

} // namespace recaster
