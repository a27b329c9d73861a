/*
 * Joins text files into numbered output files. Each text gets a marker line and CR LF line ends.
 * ProcessingAFolder picks each source folder's output place through CreateDirStructure or
 * StartFolderFile, and both end in StartOutputFile(0). AddToJoinerFile moves to the next number
 * when the size limit or the ANSI code page needs it, and writeText appends to the file named in
 * current_joiner_rec. The running character count, the UTF-8 flag and the once-asked append answer
 * are shared by these steps, so calls follow the order of the folder walk.
 */
#include "text_joiner.h"

#include "resource_strings.h"
#include "codepages.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_text_stringlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString JoinerFoldersProblem(const QString& source, const QString& destination)
{
    const QString s = QFileInfo(source).canonicalFilePath();
    const QString d = QFileInfo(destination).canonicalFilePath();
    // A path that does not exist has no canonical form, and no problem is reported for it here.
    if (s.isEmpty() || d.isEmpty())
        return {};
    // Refused: the same folder in any letter case, a destination below the source (the added slash
    // keeps "/src2" from matching "/src"), or the root as source, under which every destination
    // lies.
    if (s.compare(d, Qt::CaseInsensitive) == 0 || d.startsWith(s + u'/') || s == QStringLiteral("/"))
        return _KVSourceandDestinationMustDiffer;
    return {};
}

TFileJoiner::TFileJoiner(const QString& baseOutputDir)
{
    joiner_settings.base_output_dir = baseOutputDir;
    current_folder = baseOutputDir;
}

QString TFileJoiner::ExpandMarkerNumber(const QString& marker) const
{
    QString r = marker;
    // Every '#' becomes the number this text will have: with 4 texts joined, "--#--" becomes
    // "--5--".
    r.replace(u'#', QString::number(joiner_files_handled + 1));
    return r;
}

bool TFileJoiner::isEarlierFile(const QString& name)
{
    // A file this join already made or appended to is never asked about, and a name not yet on
    // disk is free.
    if (started_.count(name) || !QFileInfo::exists(name))
        return false;
    // The answer is asked once and holds for every later earlier file; with no AppendToEarlier set
    // the answer is no, so such files are passed over.
    if (askedAppend_ < 0)
        askedAppend_ = (AppendToEarlier && AppendToEarlier(name)) ? 1 : 0;
    return askedAppend_ == 0;
}

void TFileJoiner::StartOutputFile(int n)
{
    has_saved = true;
    // Tries numbers upward until a name is free or may be appended to; with 0.txt and 1.txt
    // existing and the answer no, this gives 2.txt.
    for (;; ++n) {
        current_joiner_rec.create_bytes = 0;
        current_joiner_rec.create_file_num = n;
        // Only the first number of a folder file takes the folder's name; if that name is passed
        // over, numbering goes on as 1.txt.
        QString base = (n == 0 && !current_filename.isEmpty() && joiner_settings.one_file_per_folder)
            ? current_filename
            : QString::number(n);
        current_joiner_rec.create_filename = current_folder + u'/' + base + QStringLiteral(".txt");
        if (!isEarlierFile(current_joiner_rec.create_filename))
            break;
    }
    const QString& name = current_joiner_rec.create_filename;
    currentUtf8_ = false;
    if (QFileInfo::exists(name)) {
        // Appending to an earlier output: keep its encoding and count what it holds.
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) {
            // A UTF-8 byte-order mark at the start means later texts are added as UTF-8 too; the
            // file's size starts the count toward max_size.
            currentUtf8_ = f.peek(3) == QByteArray("\xEF\xBB\xBF");
            current_joiner_rec.create_bytes = f.size();
        }
    }
}

void TFileJoiner::ProcessingAFolder(const QString& folder, int validFilesWithin)
{
    if (validFilesWithin <= 0)
        return;
    if (joiner_settings.create_same_structure)
        CreateDirStructure(folder);
    else if (joiner_settings.one_file_per_folder)
        StartFolderFile(folder);
}

void TFileJoiner::StartFolderFile(const QString& folder)
{
    current_folder = joiner_settings.base_output_dir;
    current_filename.clear();
    QString part = QDir(joiner_settings.base_input_dir).relativeFilePath(QDir::cleanPath(folder));
    // The source folder itself (".") and folders outside it keep an empty name, so their texts go
    // to 0.txt.
    if (part != QStringLiteral(".") && !part.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(part)) {
        // Folders of one name in different places each get a file of their own.
        const QString name = kv::sanitiseFileName(QFileInfo(part).fileName(), 200);
        current_filename = name;
        // Compared case-folded: folders "a/Notes" and "b/notes" give "Notes" and "notes (2)".
        for (int n = 2; folderFileNames_.count(current_filename.toCaseFolded()); ++n)
            current_filename = name + QStringLiteral(" (%1)").arg(n);
        folderFileNames_.insert(current_filename.toCaseFolded());
    }
    StartOutputFile(0);
}

void TFileJoiner::CreateDirStructure(const QString& folder)
{
    current_filename.clear();
    const QString base = joiner_settings.base_output_dir;
    QString part = QDir(joiner_settings.base_input_dir).relativeFilePath(QDir::cleanPath(folder));
    if (part == QStringLiteral("."))
        part.clear();
    current_folder = base;
    if (!part.isEmpty()) {
        const QString inside = kv::pathInside(base, part);
        if (inside.isEmpty()) {
            problems << folder + QStringLiteral(": not below the source folder; its texts go to ") + base;
        } else {
            current_folder = inside;
            if (joiner_settings.one_file_per_folder) {
                current_filename = kv::sanitiseFileName(QFileInfo(inside).fileName());
                current_folder = QFileInfo(inside).path();
            }
        }
    }
    if (current_folder != base) {
        // Made with its parents; a link among them must not lead out of the destination.
        const QString root = QFileInfo(base).canonicalFilePath();
        const bool made = QDir().mkpath(current_folder);
        const QString real = QFileInfo(current_folder).canonicalFilePath();
        // The made folder's real path must lie strictly below the destination's; otherwise texts
        // fall back to the destination, numbering still restarting at 0.
        if (!made || root.isEmpty() || !real.startsWith(root + u'/')) {
            problems << current_folder
                    + (made ? QStringLiteral(": leads out of the destination folder; its texts go to ")
                            : QStringLiteral(": cannot be made; its texts go to "))
                    + base;
            current_folder = base;
            current_filename.clear();
        }
    }
    StartOutputFile(0);
}

bool TFileJoiner::writeText(const QString& marker, const QStringList& lines, bool utf8, QString& error)
{
    const QString& name = current_joiner_rec.create_filename;
    // Each line, the marker first, ends in CR LF whatever the input's line ends were.
    QString text = marker + QStringLiteral("\r\n");
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    // Opened without following a link at the name: texts are added to the file
    // itself, never to whatever a link there points to.
    const int fd = ::open(kv::encodeFileName(name).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = errno == ELOOP ? QStringLiteral("it is a symbolic link")
                               : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st { };
    // Only a regular file is appended to; a device or pipe at the name is refused after opening,
    // and O_NONBLOCK keeps that open from waiting.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("not a regular file");
        return false;
    }
    QFile f;
    // Once opened, the QFile owns the descriptor; only when its open fails is the descriptor
    // closed here.
    if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = f.errorString();
        return false;
    }
    const qint64 before = f.size();
    QByteArray bytes;
    if (utf8) {
        bytes = text.toUtf8();
        // The byte-order mark goes only at the start of an empty file, so appending never puts one
        // mid-file.
        if (before == 0)
            bytes.prepend("\xEF\xBB\xBF");
    } else {
        kv::encodeCodePage(kv::CP_ACP, text, bytes);
    }
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        error = f.errorString();
        f.resize(before); // no half text is left behind
        return false;
    }
    // Recording the name keeps isEarlierFile from treating this join's own file as earlier;
    // outputs lists each file once.
    started_.insert(name);
    if (!outputs.contains(name))
        outputs << name;
    return true;
}

void TFileJoiner::AddToJoinerFile(const QString& fileName)
{
    if (!kv::existsNoFollow(fileName))
        return;
    // A text before any folder step goes to the destination itself, at the current number.
    if (!has_saved) {
        current_folder = joiner_settings.base_output_dir;
        StartOutputFile(current_joiner_rec.create_file_num);
    }
    kv::TPossiblyDodgyTextStringlist text;
    QString error;
    if (!text.LoadFromFile(fileName, kv::CP_ACP, &error)) {
        problems << Format(_KVSCannotBeReadS, { fileName, error });
        return;
    }
    int64_t length = 0;
    for (const QString& l : text.Strings)
        length += l.size() + 2;
    // A text that would pass max_size starts the next number: 999000 written plus 2000 more passes
    // a limit of 1000000. The marker is not counted here, and a text longer than the limit still
    // goes whole into one file; one file per folder has no limit.
    if (!joiner_settings.one_file_per_folder
        && joiner_settings.max_size < current_joiner_rec.create_bytes + length)
        StartOutputFile(current_joiner_rec.create_file_num + 1);

    const QString marker = ExpandMarkerNumber(joiner_settings.eot);
    bool lossy = false;
    QByteArray probe;
    // Encoded only to learn whether the ANSI page loses characters; these bytes are not written.
    kv::encodeCodePage(kv::CP_ACP, marker + text.Strings.join(u'\n'), probe, &lossy);
    if (lossy && !currentUtf8_) {
        // The ANSI page cannot hold this text: it starts an output file of its own in UTF-8
        // (unless the current one is still empty).
        if (current_joiner_rec.create_bytes > 0 || QFileInfo::exists(current_joiner_rec.create_filename))
            StartOutputFile(current_joiner_rec.create_file_num + 1);
        // A current output not yet on disk can become UTF-8 from its first byte.
        if (!QFileInfo::exists(current_joiner_rec.create_filename)) {
            currentUtf8_ = true;
            unicodeOutputs << current_joiner_rec.create_filename;
        }
    }
    // Still lossy only when the next file is an earlier ANSI file being appended to; the text is
    // then not joined.
    if (lossy && !currentUtf8_) {
        problems << fileName + QStringLiteral(": its characters do not fit the output file's code page");
        return;
    }
    if (!writeText(marker, text.Strings, currentUtf8_, error)) {
        problems << current_joiner_rec.create_filename + QStringLiteral(": ") + error + QStringLiteral(" (")
                + fileName + u')';
        return;
    }
    // The marker and its CR LF are counted too; joiner_files_handled moves on only after a
    // successful write, so a failed text leaves the next marker's number unchanged.
    current_joiner_rec.create_bytes += marker.size() + 2 + length;
    ++joiner_files_handled;
}
