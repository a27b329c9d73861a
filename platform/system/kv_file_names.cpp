/*
 * Converts file-name bytes to QString and back without losing any byte, and uses those names for
 * low-level file work. Valid UTF-8 runs decode normally, and each byte outside a valid sequence
 * becomes the unit U+DC00 plus that byte; encoding turns such units back into the bytes. The other
 * functions encode paths with encodeFileName before calling the POSIX API: they open only regular
 * files without blocking, create directory chains, and create temporaries named prefix, process
 * id, a dash and six letters or digits. Leftovers whose process no longer exists are then found by
 * parsing that same shape.
 */
#include "kv_file_names.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A raw byte b is stored as U+DC00 + b. ASCII bytes are always valid UTF-8, so only 0x80-0xFF
// become raw, giving U+DC80-U+DCFF; for example 0xFF becomes U+DCFF.
constexpr char16_t kRawByteBase = 0xDC00;

bool isRawByte(char16_t u)
{
    return u >= 0xDC80 && u <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at s[0..n), or 0 when none starts there.
int validSequence(const unsigned char* s, qsizetype n)
{
    const unsigned char c = s[0];
    int len = 0;
    char32_t min = 0;
    char32_t cp = 0;
    if (c < 0x80)
        return 1;
    // Lead bytes 0xC0, 0xC1 and 0xF5-0xFF are rejected here, because they can only start overlong
    // or out-of-range sequences.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Rejects overlong forms, surrogate code points and values above U+10FFFF. For example, E0 80
    // 80 gives cp 0, which is below 0x800, and ED A0 80 gives U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace kv {

// Each valid run is decoded in one fromUtf8 call, and each invalid byte becomes one unit. For
// example, "a\xFFb" decodes to 'a', U+DCFF, 'b'. A truncated sequence at the end becomes one raw
// unit per byte.
QString decodeFileName(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n;) {
        const int len = validSequence(s + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        out += QChar(char16_t(kRawByteBase + s[i]));
        runStart = ++i;
    }
    out += QString::fromUtf8(bytes.constData() + runStart, n - runStart);
    return out;
}

QByteArray encodeFileName(const QString& name)
{
    // A name with no raw units goes through QFile::encodeName whole.
    if (!hasRawBytes(name))
        return QFile::encodeName(name);
    QByteArray out;
    const char16_t* u = reinterpret_cast<const char16_t*>(name.constData());
    const qsizetype n = name.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A unit in the raw range right after a high surrogate is the low half of a real
        // supplementary character, not a raw byte. hasRawBytes and displayFileName use the same
        // rule.
        const bool paired = i > 0 && QChar::isHighSurrogate(u[i - 1]);
        if (!isRawByte(u[i]) || paired)
            continue;
        out += QStringView(u + runStart, i - runStart).toUtf8();
        out += char(u[i] - kRawByteBase);
        runStart = i + 1;
    }
    out += QStringView(u + runStart, n - runStart).toUtf8();
    return out;
}

bool hasRawBytes(const QString& name)
{
    const char16_t* u = reinterpret_cast<const char16_t*>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isRawByte(u[i]) && !(i > 0 && QChar::isHighSurrogate(u[i - 1])))
            return true;
    return false;
}

QString displayFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    const char16_t* u = reinterpret_cast<const char16_t*>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = u[i];
        const bool paired = i > 0 && QChar::isHighSurrogate(u[i - 1]);
        if (isRawByte(c) && !paired) {
            // Raw bytes are at least 0x80, so this always prints two hex digits. For example, byte
            // 0xE9 is shown as \xE9.
            out += QStringLiteral("\\x") + QString::number(c - kRawByteBase, 16).toUpper();
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            out += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

bool existsNoFollow(const QString& path)
{
    struct stat st { };
    // lstat counts a dangling symlink as existing.
    return !path.isEmpty() && ::lstat(encodeFileName(path).constData(), &st) == 0;
}

bool makePath(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray path = encodeFileName(folder);
    struct stat st { };
    // Calls mkdir on every prefix that ends before a '/', then on the whole path. The search
    // starts at 1 so a leading '/' yields no empty part. For example, "a/b/c" creates "a", "a/b"
    // and "a/b/c". EEXIST is tolerated, so the final stat checks that a directory really stands
    // there.
    for (qsizetype at = 1;; ++at) {
        at = path.indexOf('/', at);
        const QByteArray part = at < 0 ? path : path.left(at);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (at < 0)
            break;
    }
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int openRegularFileDescriptor(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    if (path.isEmpty())
        return fail(errnoText(ENOENT));
    const QByteArray native = encodeFileName(path);
    struct stat st { };
    // The type is known before anything is opened: opening a pipe for reading waits for a
    // writer, and opening a device can act on it.
    if (::lstat(native.constData(), &st) != 0)
        return fail(errnoText(errno));
    // A symlink is followed once, so a link to a regular file is accepted.
    if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0)
        return fail(errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    // Whatever stands there by the time it is opened cannot make the open wait.
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errnoText(errno));
    // Checks the opened descriptor again, since the path may have been replaced between the lstat
    // and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // O_NONBLOCK is only needed for the open; clearing it gives later reads normal blocking
    // behaviour.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool openRegularFile(QFile& file, const QString& path, QString* error)
{
    const int fd = openRegularFileDescriptor(path, error);
    if (fd < 0)
        return false;
    // After a successful open the QFile owns fd and closes it; after a failed open it is closed
    // here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

int createRunTemporary(const QString& folder, const QString& prefix, QByteArray& path)
{
    // The shape prefix<pid>-XXXXXX is what runTemporaryProcess parses back. mkostemp replaces the
    // six X characters in place.
    path = encodeFileName(folder) + '/' + encodeFileName(prefix) + QByteArray::number(qint64(::getpid()))
        + "-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        path.clear();
    return fd;
}

namespace {

// The name `prefix` stands for in `name`: the process id when `name` is
// exactly <prefix><digits>-<six letters or digits>, else 0.
qint64 runTemporaryProcess(const QByteArray& name, const QByteArray& prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    // Requires 1-10 digits and exactly six characters after the dash. For example, prefix "t" and
    // name "t4321-aB3xY9" give dash 5 and size 12 = 5 + 7, so pid is 4321.
    const qsizetype dash = name.indexOf('-', prefix.size());
    if (dash <= prefix.size() || dash - prefix.size() > 10 || name.size() != dash + 7)
        return 0;
    qint64 pid = 0;
    for (qsizetype i = prefix.size(); i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    for (qsizetype i = dash + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return 0;
    }
    return pid;
}

QByteArray folderOf(const QString& target)
{
    const QByteArray bytes = encodeFileName(target);
    const qsizetype slash = bytes.lastIndexOf('/');
    // A bare name lives in "."; a name directly under the root gets "/".
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : bytes.left(slash);
}

QByteArray prefixBytesFor(const QString& target)
{
    QByteArray name = encodeFileName(target);
    name = name.mid(name.lastIndexOf('/') + 1);
    // ".partial-", up to 10 digits and "-XXXXXX" after it within the 255 bytes of a name.
    constexpr qsizetype kRoom = 255 - 9 - 10 - 7;
    // kRoom is 229. Truncating counts bytes, so a multi-byte character may be cut; decodeFileName
    // then keeps its bytes as raw units.
    name.truncate(kRoom);
    return name + ".partial-";
}

} // namespace

uint32_t newFileMode()
{
    // The umask is read from /proc, since setting it to read it back is not thread-safe.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // For example, "Umask:\t0022" gives "0022", read in base 8 as 18, so the mode is
                // 0666 & ~022 = 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666u & ~mask;
            }
        }
    }
    const mode_t mask = ::umask(022); // only where /proc has no answer
    ::umask(mask);
    return 0666u & ~uint32_t(mask);
}

int forEachLeftRunTemporary(
    const QString& folder, const QString& prefix, const std::function<void(const QByteArray&)>& clear)
{
    const QByteArray dirName = encodeFileName(folder);
    const QByteArray start = encodeFileName(prefix);
    DIR* dir = ::opendir(dirName.constData());
    if (!dir)
        return 0;
    int found = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const qint64 pid = runTemporaryProcess(name, start);
        // Only a process that is gone: a run going on beside this one keeps its files.
        if (pid <= 0 || pid > INT32_MAX || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = dirName + '/' + name;
        struct stat st { };
        // lstat skips symlinks; only regular files owned by the effective user are handed to
        // clear.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ++found;
        clear(path);
    }
    ::closedir(dir);
    return found;
}

QString temporaryPrefixFor(const QString& target)
{
    return decodeFileName(prefixBytesFor(target));
}

int createTemporaryFor(const QString& target, QByteArray& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // For example, target "/d/f.txt" gives "/d/f.txt.partial-<pid>-" followed by six random
    // letters or digits. This is the shape forEachLeftRunTemporary matches with
    // temporaryPrefixFor's prefix.
    const QByteArray start
        = folderOf(target) + '/' + prefixBytesFor(target) + QByteArray::number(qint64(::getpid())) + '-';
    // Tries up to 100 names. Only a name clash tries again; any other error stops. The caller sees
    // the errno of the last open, saved around path.clear().
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = start;
        for (int i = 0; i < 6; ++i)
            path += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        int fd = -1;
        do
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    path.clear();
    errno = error;
    return -1;
}

int clearLeftTemporariesOf(const QString& target)
{
    int removed = 0;
    // Folder and prefix are decoded to names, and forEachLeftRunTemporary encodes them again. Raw
    // units make that round trip give the same bytes. Only successful unlinks are counted.
    forEachLeftRunTemporary(decodeFileName(folderOf(target)), temporaryPrefixFor(target),
        [&](const QByteArray& path) { removed += ::unlink(path.constData()) == 0 ? 1 : 0; });
    return removed;
}

} // namespace kv
