/*
 * Runs a reader in a forked child whose address space is capped, and carries its DocumentText back
 * through a pipe. serialise and deserialise fix the byte layout both sides share. The parent reads
 * the pipe until end of file or the deadline, kills the child on a timeout, reaps it, and turns a
 * signal, a nonzero exit or malformed bytes into a failed result.
 */
#include "reader_process.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <exception>
#include <new>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv {

namespace {

// Loops over partial writes and retries on EINTR; an error or a zero-byte write gives false.
bool writeAllBytes(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// ok (1 byte), then the reason and the text, each as a 64-bit unit count and
// the UTF-16 units (this machine's order; the helper is this same program).
QByteArray serialise(const DocumentText& d)
{
    QByteArray out;
    out += char(d.ok ? 1 : 0);
    for (const QString* s : { &d.reason, &d.text }) {
        const uint64_t n = uint64_t(s->size());
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(reinterpret_cast<const char*>(s->utf16()), qsizetype(n * 2));
    }
    return out;
}

// Reverses serialise exactly: ok is true only for a first byte of 1, and every count is checked
// against the bytes left.
bool deserialise(const QByteArray& in, DocumentText& d)
{
    qsizetype at = 0;
    if (in.isEmpty())
        return false;
    d.ok = in[at++] == 1;
    for (QString* s : { &d.reason, &d.text }) {
        uint64_t n = 0;
        if (in.size() - at < qsizetype(sizeof n))
            return false;
        std::memcpy(&n, in.constData() + at, sizeof n);
        at += sizeof n;
        // Compared against half the bytes left before multiplying, so a huge count cannot
        // overflow: with 100 bytes left, at most 50 units pass.
        if (n > uint64_t(in.size() - at) / 2)
            return false;
        *s = QString(reinterpret_cast<const QChar*>(in.constData() + at), qsizetype(n));
        at += qsizetype(n * 2);
    }
    // Trailing bytes after the text make the message invalid.
    return at == in.size();
}

} // namespace

DocumentText readInHelperProcess(const std::function<DocumentText()>& reader, int timeoutMs)
{
    int fds[2];
    // When neither a pipe nor a fork can be made, the reader runs in this process, without the cap
    // or the time limit.
    if (::pipe(fds) != 0)
        return reader();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return reader();
    }
    // The child turns a thrown exception into a failed result, and its exit code says whether the
    // whole message reached the pipe.
    if (pid == 0) {
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its shadow memory, so
        // the cap is left out of sanitizer builds (the helper would fail at its first mmap).
        rlimit limit { rlim_t(kReaderProcessMemory), rlim_t(kReaderProcessMemory) };
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        DocumentText d;
        try {
            d = reader();
        } catch (const std::bad_alloc&) {
            d = DocumentText::failed(QStringLiteral("the document needs more memory than a reader may use"));
        } catch (const std::exception& e) {
            d = DocumentText::failed(QString::fromUtf8(e.what()));
        }
        const QByteArray bytes = serialise(d);
        ::_exit(writeAllBytes(fds[1], bytes.constData(), size_t(bytes.size())) ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    bool timedOut = false;
    char buffer[65536];
    // Reading ends at end of file, once the child has exited and its write end is closed. Each
    // poll waits at most a second, so the deadline is checked again.
    for (;;) {
        pollfd p { fds[0], POLLIN, 0 };
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, qsizetype(n));
    }
    ::close(fds[0]);
    // Only a timed-out child is killed; waitpid reaps the child in every case.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (timedOut)
        return DocumentText::failed(
            QStringLiteral("reading took longer than %1 seconds and was stopped").arg(timeoutMs / 1000.0));
    if (WIFSIGNALED(status))
        return DocumentText::failed(
            QStringLiteral("the reader stopped on this document (signal %1)").arg(WTERMSIG(status)));
    DocumentText d;
    // The child exits 0 only after a full write, so a nonzero code or an incomplete message means
    // it failed before sending its result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialise(received, d))
        return DocumentText::failed(
            QStringLiteral("the reader ran out of memory or stopped on this document"));
    return d;
}

} // namespace kv
