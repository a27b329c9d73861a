/*
 * Batch routines over a user's folder tree: checking single names, reading template lines, copying
 * or moving a file into the same relative place under a destination, listing and deleting by
 * masks, and building new names from a mask and a template. Every name that is made is checked
 * with IsSafeSingleName before it is used. DeleteAllFilesOn lists through ListOfFilesAndDirs and
 * then prunes empty sub-folders. NewNameFromMaskAndTemplate builds a name and may call
 * ReformatDateInName on it.
 */
#include "kv_file_batch.h"

#include "ansi_text.h"
#include "kv_file_iterator.h"
#include "kv_file_names.h"
#include "kv_files.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

bool kv::IsSafeSingleName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The check runs over UTF-16 units, so NUL and the other characters below 0x20, as well as
    // 0x7F, are caught.
    for (QChar c : name)
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // The limit is counted in UTF-8 bytes, so 100 CJK characters (300 bytes) fail even though they
    // are only 100 characters.
    return name.toUtf8().size() <= 255;
}

QString FolderNameFromTemplate(const QString& fileName, const QString& workingTemplate)
{
    // completeBaseName drops only the last suffix, so "a.b.txt" is walked as "a.b".
    const QString name = QFileInfo(fileName).completeBaseName();
    QString out;
    const qsizetype n = std::min(name.size(), workingTemplate.size());
    for (qsizetype i = 0; i < n; ++i)
        if (workingTemplate[i] != u'?')
            out += name[i];
    return kv::IsSafeSingleName(out) ? out : QString();
}

bool TBaseAcceptableCheckStringlist::LoadFromFile(const QString& fileName, int ansiCodePage)
{
    QStringList lines;
    if (!kv::loadTextFileLines(fileName, ansiCodePage, lines))
        return false;
    // The old list is cleared only after the file was read, so a failed load keeps it. Lines the
    // check rejects are dropped without notice.
    Strings.clear();
    for (QString& line : lines)
        Add(std::move(line));
    return true;
}

bool TBaseAcceptableCheckStringlist::Add(QString line)
{
    if (!IsAcceptableLine(line))
        return false;
    Strings << line;
    return true;
}

bool TAcceptableTemplateStringlist::IsAcceptableTemplateLine(QString& line)
{
    QString s = line.trimmed();
    // A line starting with ";" or "//" is a whole comment line; for example, "  *.txt // docs "
    // comes out as "*.txt".
    if (s.isEmpty() || s.startsWith(u';') || s.startsWith(QLatin1String("//")))
        return false;
    const qsizetype comment = s.indexOf(QLatin1String("//"));
    if (comment >= 0)
        s = s.left(comment).trimmed();
    if (s.isEmpty())
        return false;
    line = s;
    return true;
}

TCopyMoveOutcome CopyOrMoveAFileRetainingDirStructure(const QString& fullName, const QString& subFolderName,
    const QString& destination, bool copy, const QString& sourceRoot, QString* target, QString* error)
{
    auto say = [&](TCopyMoveOutcome outcome, const QString& why) {
        if (error)
            *error = why;
        return outcome;
    };
    // An empty sub-folder name is allowed and leaves that level out.
    if (!subFolderName.isEmpty() && !kv::IsSafeSingleName(subFolderName))
        return say(TCopyMoveOutcome::Refused, QStringLiteral("unsafe sub-folder name"));
    const QFileInfo source(fullName);
    const QString relative = QDir(sourceRoot).relativeFilePath(source.absolutePath());
    // A relative path starting with ".." or an absolute one means the file's folder is not under
    // sourceRoot.
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return say(TCopyMoveOutcome::Refused, QStringLiteral("the file lies outside the source folder"));
    QString folder = QDir::cleanPath(destination);
    // A file directly in sourceRoot gives ".", which adds no level.
    if (relative != QLatin1String("."))
        folder += u'/' + relative;
    if (!subFolderName.isEmpty())
        folder += u'/' + subFolderName;
    const QString to = folder + u'/' + source.fileName();
    if (target)
        *target = to;
    // Both sides are cleaned paths, so "a/./b" and "a/b" compare equal.
    if (QDir::cleanPath(to) == QDir::cleanPath(source.absoluteFilePath()))
        return say(TCopyMoveOutcome::TargetTaken, QStringLiteral("the target is the file itself"));
    // This check runs before any folder is made, so a taken target leaves the tree unchanged.
    if (kv::existsNoFollow(to))
        return say(TCopyMoveOutcome::TargetTaken, QStringLiteral("the target exists"));
    if (!kv::makePath(folder))
        return say(TCopyMoveOutcome::Failed, QStringLiteral("cannot make the folder %1").arg(folder));
    const bool ok = copy ? CopyFileW(fullName, to, true) : MoveFile(fullName, to);
    if (ok)
        return TCopyMoveOutcome::Done;
    // A target that appeared meanwhile was not replaced; say so rather than "failed".
    if (kv::existsNoFollow(to))
        return say(TCopyMoveOutcome::TargetTaken, QStringLiteral("the target exists"));
    // The error text names no system cause, only that the copy or move failed.
    return say(TCopyMoveOutcome::Failed, QStringLiteral("the file system refused"));
}

int64_t ListOfFilesAndDirs(const QString& root, const QString& masks, bool subFolders, QStringList* files)
{
    TFileAndDirIterator it;
    it.RootFolder = root;
    it.FileMask = masks;
    it.SearchSubFolders = subFolders;
    // The count is returned even when the caller wants no list.
    const int64_t n = it.IterateFindingFiles();
    if (files)
        *files = it.AllFullNames();
    return n;
}

TDeleteResult DeleteAllFilesOn(
    const QString& root, const QString& masks, bool subFolders, bool removeEmptySubFolders)
{
    TDeleteResult result;
    QStringList files;
    ListOfFilesAndDirs(root, masks, subFolders, &files);
    // Every listed file is tried, and failures are collected instead of stopping the loop.
    for (const QString& f : files) {
        if (DeleteFile(f))
            ++result.deleted;
        else
            result.failed << f;
    }
    // Pruning runs only when both flags are set and root is a directory.
    if (!subFolders || !removeEmptySubFolders || !QFileInfo(root).isDir())
        return result;
    // std::function lets the lambda call itself.
    std::function<void(const QString&)> removeEmpty = [&](const QString& folder) {
        const QFileInfoList subs
            = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& sub : subs) {
            // Hidden folders and links are never entered; children are handled before their
            // parent, so the deepest folders go first.
            if (sub.isSymLink() || sub.fileName().startsWith(u'.'))
                continue;
            removeEmpty(sub.absoluteFilePath());
            if (QDir().rmdir(sub.absoluteFilePath())) // only succeeds when empty
                ++result.foldersRemoved;
        }
    };
    // Only sub-folders are passed to rmdir, so root itself stays.
    removeEmpty(QDir(root).absolutePath());
    return result;
}

static QString extensionOf(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    // Only the last suffix is taken, with its dot: "a.tar.gz" gives ".gz", and a name without a
    // suffix gives an empty string.
    return suffix.isEmpty() ? QString() : u'.' + suffix;
}

QString TRenameSettings::extensionForNamesWithout() const
{
    const QString fromMask = extensionOf(mask);
    return fromMask.isEmpty() ? extensionOf(templ) : fromMask;
}

bool ReformatDateInName(
    int position, QString& name, const QString& oldFormat, const QString& newFormat, TYrMmDyHrMn& date)
{
    // Every character of the old format must lie inside the name.
    if (position < 0 || position + oldFormat.size() > name.size())
        return false;
    TYrMmDyHrMn read;
    if (!DatefromUsersString(name.mid(position, oldFormat.size()), oldFormat, read))
        return false;
    // date and name change only after the date has been read successfully.
    date = read;
    name.replace(position, oldFormat.size(), StringFromTYrMmDyHrMn(read, newFormat));
    return true;
}

bool NewNameFromMaskAndTemplate(const TRenameSettings& settings, const QString& fileFolder, int number,
    const QString& nameWithoutExt, const QString& ownExt, TNewName& out)
{
    // Resetting out leaves the date zero unless a template date is read.
    out = TNewName();
    out.folder = fileFolder;
    QString name;
    if (!settings.mask.isEmpty()) {
        const qsizetype hash = settings.mask.indexOf(u'#');
        // Without "#" the name is the number alone; otherwise mask "SUN###" with number 7 has hash
        // 3 and run 3, giving "SUN007". Anything after the run is not used, and a number wider
        // than the run is not cut.
        if (hash < 0) {
            name = QString::number(number);
        } else {
            qsizetype run = 0;
            while (hash + run < settings.mask.size() && settings.mask[hash + run] == u'#')
                ++run;
            name = settings.mask.left(hash) + QString::number(number).rightJustified(run, u'0');
        }
    }
    if (!settings.templ.isEmpty()) {
        const QString ext = extensionOf(settings.templ);
        // The walk uses the template without its extension, up to the shorter of the two lengths;
        // "~" drops the name's character, and "^" keeps it and counts it as a date character.
        const QString walk = settings.templ.left(settings.templ.size() - ext.size());
        const qsizetype n = std::min(walk.size(), nameWithoutExt.size());
        qsizetype firstDate = -1;
        int dateChars = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (walk[i] == u'~')
                continue;
            if (walk[i] == u'^') {
                // firstDate is the position in the built name, after any mask prefix, where the
                // first date character lands.
                if (firstDate < 0)
                    firstDate = name.size();
                ++dateChars;
            }
            name += nameWithoutExt[i];
        }
        // The date is reformatted only when the number of "^" equals the old format's length, 10
        // for "yyyy_mm_dd"; a failed read leaves the name and a zero date.
        if (dateChars > 0 && dateChars == settings.oldDateFormat.size())
            ReformatDateInName(
                int(firstDate), name, settings.oldDateFormat, settings.newDateFormat, out.date);
    }
    if (name.isEmpty())
        return false;
    // With a date read, the folder becomes startFolder/YYYY/MM, for example ".../2024/03".
    if (settings.moveByDate && out.date.year > 0)
        out.folder = QDir::cleanPath(settings.startFolder)
            + QStringLiteral("/%1/%2")
                  .arg(out.date.year, 4, 10, QLatin1Char('0'))
                  .arg(out.date.month, 2, 10, QLatin1Char('0'));
    // A file without its own extension takes the mask's, else the template's.
    const QString fileName = name + (ownExt.isEmpty() ? settings.extensionForNamesWithout() : ownExt);
    if (!kv::IsSafeSingleName(fileName))
        return false;
    out.fullName = out.folder + u'/' + fileName;
    return true;
}
