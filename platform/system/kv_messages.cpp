#include "kv_messages.h"

#include "kv_files.h"
#include "kv_folders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <mutex>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr size_t kDatagramSize = 12;

void putLE32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getLE32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool fillAddress(const QString& path, sockaddr_un& addr)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || size_t(native.size()) >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    return true;
}

} // namespace

namespace {

QString messageFolderBase()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QStringLiteral("/tmp");
}

// The start of every message folder's name in the base folder.
QString messageFolderPrefix()
{
    return messageFolderBase() + QStringLiteral("/kv7-%1-").arg(::getuid());
}

// A folder is ours to use only when it is a real folder (not a link to one),
// owned by this user, that nobody else may enter.
bool isPrivateFolder(const QString& folder)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

QString recordFileName()
{
    return suiteHome() + QStringLiteral("/message-folder");
}

// The private folder a program made earlier when the usual name was taken,
// when it is still a private folder of ours.
QString recordedMessageFolder()
{
    QFile record(recordFileName());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QString folder = QFile::decodeName(record.read(4096).trimmed());
    const QString prefix = messageFolderPrefix();
    if (!folder.startsWith(prefix) || folder.contains(QStringLiteral("/..")) || !isPrivateFolder(folder))
        return {};
    return folder;
}

} // namespace

QString defaultMessageFolder()
{
    // Socket paths must stay short, so the folder lives in the runtime folder (or /tmp)
    // and is named after a digest of the suite's home: every KELVANE_HOME gets its own.
    const QByteArray digest
        = QCryptographicHash::hash(QFile::encodeName(suiteHome()), QCryptographicHash::Sha256)
              .toHex()
              .left(12);
    return messageFolderPrefix() + QString::fromLatin1(digest);
}

QString resolveMessageFolder()
{
    // A private folder recorded earlier stays in use while it exists, so that
    // every program of the user keeps meeting in it.
    QString folder = recordedMessageFolder();
    if (!folder.isEmpty())
        return folder;
    const QString usual = defaultMessageFolder();
    const QByteArray usualName = QFile::encodeName(usual);
    if (::mkdir(usualName.constData(), 0700) == 0)
        ::chmod(usualName.constData(), 0700); // made just now by us: whatever the umask left out
    if (isPrivateFolder(usual))
        return usual;
    // The usual name is taken by something that is not our private folder (a
    // link, another user's folder, one others may enter): a folder of our own
    // with an unguessable name, recorded in the suite's home so that every
    // program of this user finds it.
    QByteArray pattern = QFile::encodeName(usual + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    folder = QFile::decodeName(pattern);
    if (!isPrivateFolder(folder) || !saveFileAtomically(recordFileName(), QFile::encodeName(folder) + '\n')) {
        ::rmdir(pattern.constData());
        return {};
    }
    // Another program may have recorded its own folder at the same moment: the
    // record decides.
    const QString recorded = recordedMessageFolder();
    if (!recorded.isEmpty() && recorded != folder) {
        ::rmdir(pattern.constData());
        return recorded;
    }
    return folder;
}

namespace {

enum class SendResult { Sent, Full, Failed };

SendResult sendNow(int32_t window, const unsigned char* bytes)
{
    sockaddr_un addr {};
    if (window == 0 || !fillAddress(socketPathForWindow(window), addr))
        return SendResult::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SendResult::Failed;
    ssize_t sent;
    do {
        sent = ::sendto(fd, bytes, kDatagramSize, MSG_DONTWAIT | MSG_NOSIGNAL,
            reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (sent < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (sent == ssize_t(kDatagramSize))
        return SendResult::Sent;
    return sent < 0 && (error == EAGAIN || error == EWOULDBLOCK) ? SendResult::Full : SendResult::Failed;
}

// Messages a receiver had no room for yet, in the order they were posted. They
// go out from the event loop as soon as the receiver has read its queue; posting
// never waits for that.
struct PendingMessage {
    int32_t window;
    unsigned char bytes[kDatagramSize];
};
constexpr size_t kMaxPending = 10000;
std::mutex g_pendingMutex;
std::deque<PendingMessage> g_pending;

// Sends what is pending, in order, until a receiver is full; a message whose
// receiver is gone is dropped. True when nothing is left.
bool sendPending()
{
    std::lock_guard<std::mutex> guard(g_pendingMutex);
    while (!g_pending.empty()) {
        const PendingMessage& m = g_pending.front();
        if (sendNow(m.window, m.bytes) == SendResult::Full)
            return false;
        g_pending.pop_front();
    }
    return true;
}

void scheduleSending()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            static QTimer* timer = nullptr;
            if (!timer) {
                timer = new QTimer(QCoreApplication::instance());
                timer->setInterval(5);
                QObject::connect(timer, &QTimer::timeout, [] {
                    if (sendPending())
                        timer->stop();
                });
            }
            if (!timer->isActive())
                timer->start();
        },
        Qt::QueuedConnection);
}

} // namespace

QString messageFolder()
{
    static std::mutex cacheMutex;
    static QString cachedKey;
    static QString cachedFolder;
    const QString key = qEnvironmentVariable("KELVANE_HOME") + u'\n' + qEnvironmentVariable("XDG_DATA_HOME")
        + u'\n' + qEnvironmentVariable("XDG_RUNTIME_DIR");
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (cachedFolder.isEmpty() || key != cachedKey || !QFileInfo(cachedFolder).isDir()) {
        cachedFolder = resolveMessageFolder();
        cachedKey = key;
    }
    return cachedFolder;
}

QString socketPathForWindow(int32_t window)
{
    const QString folder = messageFolder();
    if (folder.isEmpty() || window == 0)
        return {};
    return folder + QStringLiteral("/w%1").arg(uint32_t(window), 8, 16, QLatin1Char('0'));
}

bool postWindowMessage(int32_t window, uint32_t message, uint32_t wParam, int32_t lParam)
{
    if (window == 0)
        return false;
    PendingMessage m { window, {} };
    putLE32(m.bytes, message);
    putLE32(m.bytes + 4, wParam);
    putLE32(m.bytes + 8, uint32_t(lParam));
    {
        std::lock_guard<std::mutex> guard(g_pendingMutex);
        if (!g_pending.empty()) {
            // Earlier messages still wait: this one goes behind them.
            if (g_pending.size() >= kMaxPending)
                return false;
            g_pending.push_back(m);
            return true;
        }
        switch (sendNow(window, m.bytes)) {
        case SendResult::Sent:
            return true;
        case SendResult::Failed:
            return false;
        case SendResult::Full:
            g_pending.push_back(m);
            break;
        }
    }
    scheduleSending();
    return true;
}

bool flushPostedMessages(int waitMilliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!sendPending()) {
        if (waited.elapsed() >= waitMilliseconds)
            return false;
        ::usleep(1000);
    }
    return true;
}

size_t pendingPostedMessages()
{
    std::lock_guard<std::mutex> guard(g_pendingMutex);
    return g_pending.size();
}

QEvent::Type MessageEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(uint32_t message, uint32_t wParam, int32_t lParam)
    : QEvent(eventType())
    , message(message)
    , wParam(wParam)
    , lParam(lParam)
{
}

int removeStaleMessageSockets()
{
    const QString folder = messageFolder();
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList({ QStringLiteral("w????????") }, QDir::System);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        sockaddr_un addr {};
        struct stat st { };
        const QByteArray native = QFile::encodeName(path);
        if (!fillAddress(path, addr) || ::lstat(native.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return removed;
        const bool refused
            = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
        ::close(fd);
        if (refused && ::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

MessageEndpoint::MessageEndpoint(int32_t window, QObject* target, QObject* parent)
    : QObject(parent)
    , window_(window)
    , target_(target)
{
    static std::once_flag staleSocketsRemoved;
    std::call_once(staleSocketsRemoved, [] { removeStaleMessageSockets(); });
    path_ = socketPathForWindow(window);
    sockaddr_un addr {};
    if (!fillAddress(path_, addr)) {
        error_ = QStringLiteral("no private message folder for window %1").arg(window);
        return;
    }
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // A socket file left by a window whose program died is replaced; tokens are
    // never issued twice, so it cannot belong to a live window.
    ::unlink(addr.sun_path);
    const int on = 1;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::chmod(addr.sun_path, 0600);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

MessageEndpoint::~MessageEndpoint()
{
    if (fd_ >= 0) {
        delete notifier_;
        ::close(fd_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

int MessageEndpoint::drain()
{
    int delivered = 0;
    while (fd_ >= 0) {
        unsigned char buf[kDatagramSize + 1];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov { buf, sizeof buf };
        msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: nothing more waiting
        }
        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred {};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sameUser = cred.uid == ::getuid();
            }
        }
        if (!sameUser || (msg.msg_flags & MSG_TRUNC) || n != ssize_t(kDatagramSize))
            continue;
        const uint32_t message = getLE32(buf);
        const uint32_t wParam = getLE32(buf + 4);
        const int32_t lParam = int32_t(getLE32(buf + 8));
        ++delivered;
        emit messageReceived(message, wParam, lParam);
        if (target_)
            QCoreApplication::postEvent(target_, new MessageEvent(message, wParam, lParam));
    }
    return delivered;
}

} // namespace kv
