/*
 * Named suite locks are files in the message folder, locked with flock. SuiteMutexCreate makes the
 * file with owner-only access and takes an exclusive lock without waiting. SuiteMutexExists opens
 * the file and probes it with a shared lock. The handle both calls return is a descriptor, and 0
 * means no lock; when the message folder is unknown, neither call makes a file.
 */
#include "kv_suite_mutex.h"

#include "kv_files.h"
#include "kv_messages.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString SuiteMutexFileName(const QString& name)
{
    const QString folder = kv::messageFolder();
    if (folder.isEmpty())
        return QString();
    return folder + u'/' + kv::sanitiseFileName(name) + QStringLiteral(".lock");
}

int SuiteMutexExists(const QString& name)
{
    const QString path = SuiteMutexFileName(name);
    if (path.isEmpty())
        return 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    // Nobody holds it when a shared lock can be had at once.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return 0;
    }
    // The probe failed, so another descriptor holds the exclusive lock. This descriptor holds no
    // lock of its own and is returned open.
    return fd;
}

int SuiteMutexCreate(const QString& name)
{
    const QString path = SuiteMutexFileName(name);
    if (path.isEmpty())
        return 0;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    // A non-blocking exclusive lock fails at once if another process holds the file. The lock
    // lasts as long as this descriptor stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 0;
    }
    return fd;
}

void SuiteMutexRelease(int handle)
{
    if (handle > 0)
        ::close(handle);
}
