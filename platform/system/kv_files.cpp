#include "kv_files.h"

#include "kv_file_names.h"
#include "kv_folders.h"
#include "ordered_jobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativeName(const QString& path)
{
    return kv::encodeFileName(path);
}

// 0 on success, else the errno of the failure.
int renameNoReplaceErrno(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // The file system cannot refuse to replace on rename: a hard link is made
    // atomically and fails on an existing target, then the old name goes.
    struct stat st { };
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return error;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        return unlinkError;
    }
    return 0;
}

// Copies everything from `in` to `out`; false on any read or write error.
bool copyContent(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!kv::writeFully(out, buffer, static_cast<size_t>(n)))
            return false;
    }
}

int utf8Length(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

} // namespace

namespace kv {

bool writeFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Puts what is written of a long file on the disk (fdatasync) on a thread of
// its own while the writing goes on, so that the disk empties its cache piece
// by piece instead of all at once when the file is complete. The file's bytes
// are the writer's business; this only asks for them to be kept. A failed
// sync is remembered: the error is told to the first sync that sees it only.
class BackgroundSync {
public:
    explicit BackgroundSync(int fd)
        : fd_(fd)
        , thread_([this] { run(); })
    {
    }
    ~BackgroundSync()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Asks for a sync of what is written now; one asked while another runs
    // follows it (a single one, however often asked).
    void request()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = true;
        }
        wake_.notify_one();
    }
    // Waits for the sync under way (if any) and answers the errno of the
    // first one that failed, 0 when none did.
    int finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = false;
        idle_.wait(lock, [this] { return !busy_; });
        return error_;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return wanted_ || stop_; });
            if (stop_)
                return;
            wanted_ = false;
            busy_ = true;
            lock.unlock();
            const int result = ::fdatasync(fd_);
            const int error = result == 0 ? 0 : errno;
            lock.lock();
            busy_ = false;
            if (error != 0 && error_ == 0)
                error_ = error;
            idle_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool wanted_ = false, busy_ = false, stop_ = false;
    int error_ = 0;
    std::thread thread_; // (last: it starts once the rest is ready)
};

// The temporary file of a save. A long file is handed to the disk as it grows
// (its pages written out without waiting for them, and kept by
// BackgroundSync), so that commit()'s fsync has only the tail left. Once
// allowed (the file handed out through AtomicFileWriter::device(), whose
// callers make their bytes as they write them), a long file is also written on
// a thread of its own: the caller goes on making the next bytes while the last
// ones are copied to the system. The bytes land where and in the order they
// were written, a later write over an earlier one included. A short file is
// written directly, without a thread.
class HandingFile : public QFile {
public:
    ~HandingFile() override { stop(); }

    // Waits until every byte handed over is written and the sync under way is
    // done; the errno of the first write or sync that failed, 0 when none did.
    int finishWriting()
    {
        if (threaded_) {
            handFilling();
            jobs_.Drain();
        }
        const int error = syncing_ ? syncing_->finish() : 0;
        const int failed = writeError_;
        return failed != 0 ? failed : error;
    }
    // Lets a long file be written on a thread of its own from now on.
    void allowThread() { threadable_ = true; }
    // Why a write failed; empty when none did.
    QString writeFailure() const
    {
        const int failed = writeError_;
        return failed != 0 ? QString::fromLocal8Bit(std::strerror(failed)) : QString();
    }
    void close() override
    {
        stop(); // before the handle the threads use goes
        QFile::close();
    }
    // Bytes handed to the writing thread count before they are in the file.
    qint64 size() const override { return std::max(QFile::size(), logicalEnd_); }

protected:
    qint64 writeData(const char* data, qint64 n) override
    {
        const qint64 at = pos();
        logicalEnd_ = std::max(logicalEnd_, at + n);
        if (!threaded_) {
            const qint64 done = QFile::writeData(data, n);
            if (done > 0)
                handed(at + done);
            if (done > 0 && end_ >= kHandOver && threadable_) {
                fd_ = handle();
                jobs_.Start([this](Block& b) { writeBlock(b); },
                    [this](Block& b) {
                        b.bytes.resize(0);
                        if (spares_.size() < kWaiting + 2)
                            spares_.push_back(std::move(b.bytes));
                    });
                threaded_ = true;
            }
            return done;
        }
        if (writeError_ != 0) {
            setErrorString(writeFailure());
            return -1;
        }
        // Bytes that follow the gathered ones join them; others start a block of their own.
        if (!filling_.bytes.isEmpty() && filling_.at + filling_.bytes.size() != at)
            handFilling();
        if (filling_.bytes.isEmpty())
            filling_.at = at;
        filling_.bytes.append(data, qsizetype(n));
        if (filling_.bytes.size() >= kBlock)
            handFilling();
        return n;
    }

private:
    struct Block {
        QByteArray bytes;
        qint64 at = 0;
    };
    static constexpr qint64 kHandOver = qint64(8) << 20;
    static constexpr qsizetype kBlock = qsizetype(1) << 20;
    static constexpr size_t kWaiting = 4;

    void handFilling()
    {
        if (filling_.bytes.isEmpty())
            return;
        jobs_.Hand(std::move(filling_), kWaiting);
        filling_.bytes = jobs_.Locked([&] {
            QByteArray b;
            if (!spares_.empty()) {
                b = std::move(spares_.back());
                spares_.pop_back();
            }
            return b;
        });
    }
    // On the writing thread.
    void writeBlock(const Block& b)
    {
        if (writeError_ != 0)
            return;
        const char* p = b.bytes.constData();
        qint64 left = b.bytes.size(), at = b.at;
        while (left > 0) {
            const ssize_t n = ::pwrite(fd_, p, size_t(left), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeError_ = n < 0 ? errno : EIO;
                return;
            }
            p += n;
            at += n;
            left -= n;
        }
        handed(b.at + b.bytes.size());
    }
    // Notes the end of what was written and hands what the disk has not
    // been given yet over once there is enough of it.
    void handed(qint64 end)
    {
        end_ = std::max(end_, end);
        if (end_ - handed_ < kHandOver)
            return;
        if (fd_ < 0)
            fd_ = handle();
        ::sync_file_range(fd_, handed_, end_ - handed_, SYNC_FILE_RANGE_WRITE);
        handed_ = end_;
        if (!syncing_)
            syncing_ = std::make_unique<BackgroundSync>(fd_);
        syncing_->request();
    }
    void stop()
    {
        jobs_.Stop();
        syncing_.reset();
    }

    // Once threaded_, end_, handed_ and syncing_ belong to the writing thread
    // (until it is drained); fd_ is set before.
    int fd_ = -1; // the handle, once long
    qint64 logicalEnd_ = 0; // the furthest byte handed over
    qint64 end_ = 0; // the furthest byte written
    qint64 handed_ = 0; // of which the disk has been asked to write
    bool threadable_ = false, threaded_ = false;
    std::atomic<int> writeError_ { 0 };
    Block filling_; // bytes gathered for the writing thread
    std::vector<QByteArray> spares_; // under the jobs' lock
    std::unique_ptr<BackgroundSync> syncing_;
    TOrderedJobs<Block> jobs_; // (last: its thread ends first)
};

} // namespace

// The temporary file beside the target (kv::createTemporaryFor): its process
// id in its name, so that what a killed save left is cleared by the next save
// of the same file.
struct AtomicFileWriter::File {
    HandingFile file;
    QByteArray temporary;
    QByteArray target;

    // Closes and removes the temporary file.
    void drop()
    {
        file.close();
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        temporary.clear();
    }
};

AtomicFileWriter::AtomicFileWriter() = default;

AtomicFileWriter::~AtomicFileWriter()
{
    cancel();
}

bool AtomicFileWriter::fail(const QString& why)
{
    if (!failed_)
        error_ = QStringLiteral("Could not save %1: %2").arg(path_, why);
    failed_ = true;
    if (file_) {
        file_->drop();
        delete file_;
        file_ = nullptr;
    }
    return false;
}

bool AtomicFileWriter::open(const QString& path)
{
    cancel();
    path_ = path;
    error_.clear();
    failed_ = false;
    pending_.clear();
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    if (isSymbolicLink(path))
        return fail(QStringLiteral("it is a symbolic link"));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("it is a folder"));
    // What a killed save of this file left goes first.
    clearLeftTemporariesOf(path);
    file_ = new File;
    file_->target = nativeName(path);
    const int fd = createTemporaryFor(path, file_->temporary);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // A file that is replaced keeps its permissions; a new one gets those of
    // any new file.
    struct stat st { };
    if (::lstat(file_->target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 0777);
    // Unbuffered, so that a write cut short (disk full, size limit) is seen
    // here. The writer gathers pieces itself.
    if (!file_->file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file_->file.errorString());
    }
    return true;
}

QIODevice* AtomicFileWriter::device()
{
    if (!flushPending())
        return nullptr;
    // Handed out with every byte written so far in the file.
    if (const int error = file_->file.finishWriting(); error != 0) {
        fail(QString::fromLocal8Bit(std::strerror(error)));
        return nullptr;
    }
    file_->file.allowThread();
    return &file_->file;
}

bool AtomicFileWriter::writeThrough(const char* data, qint64 n)
{
    if (file_->file.write(data, n) != n) {
        const QString failure = file_->file.writeFailure();
        return fail(!failure.isEmpty()                            ? failure
                : file_->file.error() != QFileDevice::NoError ? file_->file.errorString()
                                                                : QStringLiteral("short write"));
    }
    return true;
}

bool AtomicFileWriter::flushPending()
{
    if (failed_ || !file_)
        return false;
    if (pending_.isEmpty())
        return true;
    if (!writeThrough(pending_.constData(), pending_.size()))
        return false;
    pending_.clear();
    return true;
}

bool AtomicFileWriter::write(const QByteArray& bytes)
{
    return write(bytes.constData(), bytes.size());
}

bool AtomicFileWriter::write(const char* data, qint64 n)
{
    if (failed_ || !file_)
        return false;
    constexpr qint64 kGather = 1 << 16;
    if (n >= kGather) // large pieces go straight through, without a copy
        return flushPending() && writeThrough(data, n);
    pending_.append(data, n);
    return pending_.size() < kGather || flushPending();
}

bool AtomicFileWriter::commit()
{
    if (!flushPending())
        return false;
    // A sync that failed on the way may have been the only one told of the
    // error: its failure is the save's.
    if (const int error = file_->file.finishWriting(); error != 0)
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    if (::fsync(file_->file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file_->file.close();
    if (file_->file.error() != QFileDevice::NoError)
        return fail(file_->file.errorString());
    // A link put at the name since the writer was opened is refused too (the
    // rename would replace the link itself, never write where it leads).
    if (isSymbolicLink(path_))
        return fail(QStringLiteral("it is a symbolic link"));
    if (::rename(file_->temporary.constData(), file_->target.constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file_->temporary.clear();
    syncFolderOf(path_);
    delete file_;
    file_ = nullptr;
    return true;
}

void AtomicFileWriter::cancel()
{
    if (file_) {
        file_->drop();
        delete file_;
        file_ = nullptr;
    }
    pending_.clear();
}

bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    AtomicFileWriter writer;
    const bool saved = writer.open(path) && writer.write(bytes) && writer.commit();
    if (!saved && error)
        *error = writer.error();
    return saved;
}

void syncFolderOf(const QString& path)
{
    const QByteArray bytes = nativeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : bytes.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameNoReplace(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return renameNoReplaceErrno(nativeName(from), nativeName(to)) == 0;
}

bool nameTaken(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(nativeName(path).constData(), &st) == 0;
}

bool isSymbolicLink(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(nativeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool sameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa { };
    struct stat sb { };
    if (::stat(nativeName(a).constData(), &sa) != 0 || ::stat(nativeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString sanitiseFileName(const QString& name, int maxBytes)
{
    if (maxBytes < 1)
        maxBytes = 1;
    const QChar blank(u'_');
    QString out;
    out.reserve(name.size());
    int bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        QString glyph;
        char32_t codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, name.at(i + 1));
            glyph = name.mid(i, 2);
            ++i;
        } else if (c.isSurrogate() || codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || c == u'/'
            || c == u'\\') {
            codePoint = '_';
            glyph = blank;
        } else {
            glyph = c;
        }
        const int length = utf8Length(codePoint);
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        out += glyph;
    }
    // No hidden names, no "." or "..", nothing a program could take for an option.
    for (qsizetype i = 0; i < out.size() && (out.at(i) == u'.' || out.at(i) == u'-'); ++i)
        out[i] = blank;
    if (out.isEmpty())
        out = blank;
    return out;
}

QString pathInside(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty() || name.contains(QChar(0)) || QDir::isAbsolutePath(name))
        return {};
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    const QString joined = QDir::cleanPath(prefix + name);
    if (!joined.startsWith(prefix) || joined.size() <= prefix.size())
        return {};
    return joined;
}

QString exchangeFolder()
{
    return suiteFolder(QStringLiteral("exchange"));
}

} // namespace kv

QString GetTempPathW()
{
    const QString folder = kv::exchangeFolder();
    return folder.isEmpty() ? QString() : folder + u'/';
}

bool CopyFileW(const QString& src, const QString& dst, bool failIfExists)
{
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QByteArray target = nativeName(dst);

    const int in = kv::openRegularFileDescriptor(src);
    if (in < 0)
        return false;
    struct stat st { };
    struct stat existing { };
    const bool targetExists = ::lstat(target.constData(), &existing) == 0;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || (targetExists && failIfExists)
        || (targetExists && ::stat(target.constData(), &existing) == 0 && existing.st_dev == st.st_dev
            && existing.st_ino == st.st_ino)) {
        ::close(in);
        return false;
    }

    // The copy is made under a temporary name next to the target, once what
    // a killed copy to the same name left there is gone.
    kv::clearLeftTemporariesOf(dst);
    QByteArray temporary;
    const int out = kv::createTemporaryFor(dst, temporary);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    bool ok = copyContent(in, out) && ::fchmod(out, st.st_mode & 0777) == 0 && ::futimens(out, times) == 0
        && ::fsync(out) == 0;
    ::close(in);
    ok = (::close(out) == 0) && ok;
    if (ok) {
        if (failIfExists)
            ok = renameNoReplaceErrno(temporary, target) == 0;
        else
            ok = ::rename(temporary.constData(), target.constData()) == 0;
    }
    if (!ok)
        ::unlink(temporary.constData());
    else
        kv::syncFolderOf(dst);
    return ok;
}

bool MoveFile(const QString& src, const QString& dst)
{
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QByteArray source = nativeName(src);
    const QByteArray target = nativeName(dst);
    struct stat st { };
    if (::lstat(source.constData(), &st) != 0)
        return false;
    const int error = renameNoReplaceErrno(source, target);
    if (error == 0)
        return true;
    if (error != EXDEV || !S_ISREG(st.st_mode))
        return false;
    // Another file system: copy, then remove the source; when the source cannot
    // go, the copy goes instead, so a failed move leaves things as they were.
    if (!CopyFileW(src, dst, true))
        return false;
    if (::unlink(source.constData()) != 0) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}

QString BackupFileName(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return QDir(info.path()).filePath(stem + QStringLiteral(".bak"));
}

bool OKToOverwriteWithBackup(const QString& path, QString* backup, QString* error)
{
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Could not replace %1: %2").arg(path, why);
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no name"));
    struct stat st { };
    if (::lstat(nativeName(path).constData(), &st) != 0)
        return true; // nothing to keep
    if (S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("it is not a regular file"));
    const QString bak = BackupFileName(path);
    if (QFileInfo(bak).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return refuse(QStringLiteral("its backup would be the file itself"));
    struct stat old { };
    if (::lstat(nativeName(bak).constData(), &old) == 0) {
        if (S_ISLNK(old.st_mode))
            return refuse(QStringLiteral("its backup %1 is a symbolic link").arg(bak));
        if (!S_ISREG(old.st_mode))
            return refuse(QStringLiteral("its backup %1 is not a regular file").arg(bak));
    }
    if (!CopyFileW(path, bak, false))
        return refuse(QStringLiteral("its backup %1 could not be written").arg(bak));
    if (backup)
        *backup = bak;
    return true;
}

bool DeleteFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = nativeName(path);
    struct stat st { };
    if (::lstat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(name.constData()) == 0;
}
