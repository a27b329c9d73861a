#include "log_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

bool global_keeping_log = false;

namespace {

struct LogName {
    std::mutex lock;
    QString name;
};

// Made on first use, so the log routines work during any static initialisation.
LogName& logName()
{
    static LogName instance;
    return instance;
}

} // namespace

void SetLogFilename(const QString& name)
{
    LogName& log = logName();
    std::lock_guard guard(log.lock);
    log.name = name;
}

QString GetLogFilename()
{
    LogName& log = logName();
    std::lock_guard guard(log.lock);
    return log.name;
}

void AddToLogFile(const QString& line)
{
    if (!global_keeping_log)
        return;
    const QString name = GetLogFilename();
    if (name.isEmpty())
        return;

    // No O_CREAT: a missing log stays missing. O_NONBLOCK keeps a FIFO without
    // a reader from holding the program; only a regular file is written, and
    // never through a symbolic link.
    const QByteArray path = QFile::encodeName(name);
    const int fd
        = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One write per line, so lines of several programs sharing the log never interleave.
        const QByteArray bytes = line.toUtf8() + "\r\n";
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            data += written;
            left -= written;
        }
    }
    ::close(fd);
}
