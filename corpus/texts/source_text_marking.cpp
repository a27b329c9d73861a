/*
 * Writes marks into source text files on disk and keeps a log of such changes. Each change is
 * guarded the same way. hasBackup demands a regular file at name + ".original", which
 * BackUpSourceTextOnce creates, so that function must have run for a file first. The text is then
 * read whole (up to 2 GiB), changed in memory and written back whole through
 * kv::saveFileAtomically. InsertMarkerIntoFile edits raw bytes at a byte position, while the space
 * replacement decodes the text, edits a character range and encodes it again. The log path comes
 * from a process-wide static that SetModificationsLogFilename overrides.
 */
#include "source_text_marking.h"

#include "list_kinds.h"
#include "zip_recognition.h"
#include "ansi_text.h"
#include "codepages.h"
#include "kv_dates.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

// 2^31 bytes (2 GiB): readWhole refuses any larger file before opening it, so a size past this
// never reaches readAll.
constexpr qint64 kMaxSourceBytes = qint64(1) << 31;

// Function-local static, so the log name is one value for the whole process and stays empty until
// SetModificationsLogFilename stores one; ModificationsLogFilename treats empty as unset.
QString& logName()
{
    static QString name;
    return name;
}

// Fails on a size above kMaxSourceBytes or on a failed open; a missing file reports size 0 and
// then fails at the open. On success bytes holds the whole file.
bool readWhole(const QString& filename, QByteArray& bytes)
{
    QFile f(filename);
    if (QFileInfo(filename).size() > kMaxSourceBytes || !f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

bool replaceWhole(const QString& filename, const QByteArray& bytes)
{
    // Each writer in this file replaces a whole file through this one call.
    return kv::saveFileAtomically(filename, bytes);
}

// What stands at the name itself (a link is not followed): 0 nothing, 1 a
// regular file, -1 anything else (a link, a folder, a pipe).
int standingAt(const QString& name)
{
    // lstat, unlike stat, describes a link itself, so a link to a regular file answers -1. ENOENT
    // is the only error read as absence; any other failure, such as no permission, answers -1.
    struct stat st { };
    if (::lstat(kv::encodeFileName(name).constData(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    return S_ISREG(st.st_mode) ? 1 : -1;
}

QString backupName(const QString& filename)
{
    // The backup sits beside the text: "a/b.txt" has "a/b.txt.original".
    return filename + ".original";
}

// Only a regular file counts as the backup: a link planted at its name, leading
// to some other file or nowhere, is no copy of the text.
bool hasBackup(const QString& filename)
{
    return standingAt(backupName(filename)) == 1;
}

// Writes each UTF-16 unit as two bytes in the chosen order, with no byte-order mark: U+0041
// becomes 00 41 big-endian and 41 00 little-endian; a surrogate pair is two units and so four
// bytes.
QByteArray utf16Bytes(QStringView text, bool bigEndian)
{
    QByteArray out(text.size() * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[2 * i + (bigEndian ? 1 : 0)] = char(c & 0xFF);
        out[2 * i + (bigEndian ? 0 : 1)] = char(c >> 8);
    }
    return out;
}

bool replaceSpaces(const QString& filename, QChar joiner, int64_t first, QString& unchanged, int64_t length,
    bool asUtf16, int codePage)
{
    // Cleared first so that every failing return leaves unchanged empty; it is filled only after
    // the write has succeeded.
    unchanged.clear();
    QByteArray bytes;
    // first is 1-based, so 0 or below is refused; the backup must exist before anything is read.
    if (first < 1 || length < 0 || !hasBackup(filename) || !readWhole(filename, bytes))
        return false;
    QString text;
    if (asUtf16) {
        text = kv::decodeTextFile(bytes, 1252);
    } else if (!kv::decodeCodePage(codePage, bytes, text)) {
        return false;
    }
    // Example: first 5, length 3 covers indices 4, 5 and 6; with a 6-character text 4 + 3 > 6
    // refuses.
    const qsizetype from = qsizetype(first - 1);
    if (from + length > text.size())
        return false;
    const QString before = text.mid(from, qsizetype(length));
    // The bracket state starts outside a tag at from, so only brackets within the range are seen;
    // in "a b<x y>c" the space between x and y is kept.
    bool inTag = false;
    for (qsizetype i = from; i < from + length; ++i) {
        if (text[i] == '<')
            inTag = true;
        else if (text[i] == '>')
            inTag = false;
        else if (text[i] == ' ' && !inTag)
            text[i] = joiner;
    }
    // The W form is written back as UTF-16 little-endian with a byte-order mark, the A form in the
    // code page it was decoded from; a failed encoding returns before any write.
    QByteArray out;
    if (asUtf16)
        out = kv::encodeUtf16LeWithBom(text);
    else if (!kv::encodeCodePage(codePage, text, out))
        return false;
    if (!replaceWhole(filename, out))
        return false;
    unchanged = before;
    return true;
}

} // namespace

QString TimeStampNow()
{
    return kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyyMMddhhmm"));
}

// A text is only completed, never escaped: "abc" gives "<ut_abc/>", "<b>" stays, "<b" gets "/>"
// appended, and "b>" gets "<ut_" prepended to read "<ut_b>".
QString MarkerTagFor(const QString& text)
{
    QString t = text;
    if (!t.startsWith('<'))
        t = "<ut_" + t;
    if (!t.endsWith('>'))
        t += "/>";
    return t;
}

bool BackUpSourceTextOnce(const QString& filename, QStringList& saved, QString* why)
{
    // refuse stores the reason only when why is non-null and answers false, so each refusal is a
    // single return.
    const auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (filename.isEmpty())
        return refuse(QStringLiteral("no file name"));
    // The text is rewritten by replacing its name, which is never done to a link.
    if (standingAt(filename) != 1)
        return refuse(QStringLiteral("not a plain file (a symbolic link or missing)"));
    const QString backup = backupName(filename);
    // The backup's own name is checked without following links; only an absent name leads to a
    // copy.
    switch (standingAt(backup)) {
    case 1: // kept from before: never overwritten
        break;
    case 0:
        // A name already in saved whose backup has since vanished is refused rather than copied
        // again from a text that may already have been changed.
        if (saved.contains(filename) || !CopyFileW(filename, backup, true))
            return refuse(QStringLiteral("its backup %1 could not be made").arg(backup));
        break;
    default:
        return refuse(
            QStringLiteral("%1 is not a plain file (a symbolic link or a folder), so it is no backup")
                .arg(backup));
    }
    // A backup kept from before is recorded too, so the name enters saved once whichever branch
    // ran.
    if (!saved.contains(filename))
        saved << filename;
    return true;
}

int32_t InsertMarkerIntoFile(
    const QString& filename, QString& marker, int64_t bytePosition, bool isUTF16, int codePage)
{
    // The tag form is stored into marker before any check, so the caller sees it even when 0 is
    // answered.
    marker = MarkerTagFor(marker);
    QByteArray bytes;
    if (bytePosition < 0 || !hasBackup(filename) || !readWhole(filename, bytes))
        return 0;
    QByteArray tag;
    if (isUTF16) {
        // Byte order comes from the leading mark: FE FF means big-endian, and anything else,
        // including no mark, means little-endian.
        const bool big = bytes.startsWith("\xFE\xFF");
        // An odd position is rounded down to a unit boundary: byte 7 inserts at byte 6.
        const int64_t at = (bytePosition / 2) * 2;
        if (at > bytes.size())
            return 0;
        tag = utf16Bytes(marker, big);
        bytes.insert(qsizetype(at), tag);
    } else {
        if (bytePosition > bytes.size() || !kv::encodeCodePage(codePage, marker, tag))
            return 0;
        bytes.insert(qsizetype(bytePosition), tag);
    }
    if (!replaceWhole(filename, bytes))
        return 0;
    // UTF-16 answers characters, an 8-bit text answers bytes of the encoded tag: marker "x1"
    // becomes "<ut_x1/>", 8 characters, which occupy 16 bytes in UTF-16.
    return int32_t(isUTF16 ? marker.size() : tag.size());
}

bool ReplaceSpacesInRangeW(
    const QString& filename, QChar joiner, int64_t first, QString& unchanged, int64_t length)
{
    return replaceSpaces(filename, joiner, first, unchanged, length, true, 0);
}

bool ReplaceSpacesInRangeA(
    const QString& filename, QChar joiner, int64_t first, QString& unchanged, int64_t length, int codePage)
{
    return replaceSpaces(filename, joiner, first, unchanged, length, false, codePage);
}

QString ModificationsLogFilename()
{
    if (!logName().isEmpty())
        return logName();
    // Without a set name the log lives in the suite's user folder; an empty folder answer leaves
    // the name empty, which AddToModificationsLog treats as failure.
    const QString folder = kv::suiteFolder("user");
    return folder.isEmpty() ? QString() : folder + "/modifications_log.txt";
}

void SetModificationsLogFilename(const QString& filename)
{
    logName() = filename;
}

bool AddToModificationsLog(const QString& markerText, const QString& filename, const QString& userGivenName,
    QString& markerTag, TModifySourceTexts kind, int32_t count, const QString& searchWord,
    const QString& dateText)
{
    // Indexed by the kind's numeric value; a kind above mst_undo is written with the empty name at
    // index 0.
    static const char* const kKinds[] = { "", "SET", "SEARCHWORD", "UNDO" };
    const QString log = ModificationsLogFilename();
    if (log.isEmpty())
        return false;
    QStringList lines;
    // The whole log is read, one line is appended and the whole is rewritten; a log that exists
    // but cannot be read stops here, so it is not overwritten with only the new line.
    if (QFileInfo::exists(log) && !kv::loadTextFileLines(log, 1252, lines))
        return false;
    // The marker number is the line count after appending: with 4 lines and no given name the tag
    // is "<ut__5/>", and with given name "ab" it is "<ut_ab5/>".
    const int n = int(lines.size()) + 1;
    markerTag = MarkerTagFor(
        userGivenName.isEmpty() ? "_" + QString::number(n) : userGivenName + QString::number(n));
    // Fields: the given name or else the current user, date, file, tag, kind and count, each
    // followed by a TAB. A set line adds two empty fields and the marker tag, a search-word line
    // adds the marker text and the search word, and each line ends with one more TAB.
    QString line = (userGivenName.isEmpty() ? Registry_Current_User() : userGivenName) + '\t' + dateText
        + '\t' + filename + '\t' + markerTag + '\t' + QString::fromLatin1(kKinds[kind <= mst_undo ? kind : 0])
        + '\t' + QString::number(count) + '\t';
    if (kind == mst_set)
        line += "\t\t" + MarkerTagFor(markerText);
    else if (kind == mst_search_word)
        line += markerText + '\t' + searchWord + '\t';
    line += '\t';
    lines << line;
    // Written as UTF-16 little-endian with a byte-order mark and CRLF line ends.
    return replaceWhole(log, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)));
}

int32_t ZipMemberCount(const QString& filename)
{
    if (!QFileInfo(filename).isFile())
        return 0;
    // A negative answer from kv::ZipMemberCount is clamped to 0; a folder or a missing name
    // answers 0 before any archive is opened.
    return int32_t(std::max<int64_t>(kv::ZipMemberCount(filename), 0));
}
