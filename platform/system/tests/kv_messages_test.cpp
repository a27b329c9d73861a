/*
 * Tests that window messages posted by window number travel as fixed-size datagrams over
 * per-window Unix domain sockets and come out as Qt events on an endpoint's target object.
 * Recorder stands in for the target and keeps each MessageEvent's fields in arrival order. sendRaw
 * writes arbitrary bytes straight to a window's socket path, to probe what the receiver accepts.
 * Each test makes a MessageEndpoint, posts, calls drain and then processEvents before checking.
 * The last tests cover stale-socket cleanup, the folder's permissions and how a private folder is
 * found when its usual name in /tmp is already taken.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include "kv_messages.h"
#include "kv_test_env.h"
#include "kv_test_support.h"

#include <QDir>
#include <functional>
#include <string>
#include <sys/stat.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The defaulted == lets whole vectors of received messages be compared in one EXPECT_EQ.
struct Received {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    bool operator==(const Received&) const = default;
};

class Recorder : public QObject {
public:
    std::vector<Received> got;
    // Only MessageEvents are recorded, and returning true marks them handled; every other event
    // goes to QObject as usual.
    bool event(QEvent* e) override
    {
        if (e->type() == kv::MessageEvent::eventType()) {
            auto* m = static_cast<kv::MessageEvent*>(e);
            got.push_back({ m->message, m->wParam, m->lParam });
            return true;
        }
        return QObject::event(e);
    }
};

// Bypasses postWindowMessage so that datagrams of any size can be sent; whether one was accepted
// shows only through drain.
void sendRaw(int32_t window, const QByteArray& bytes)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(kv::socketPathForWindow(window));
    // The {} initialiser zero-fills sun_path (108 bytes on Linux), so copying the path without its
    // terminator still leaves it terminated.
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
}

} // namespace

// 6104 | (7u << 16) is 464856, a wParam with its high word set, and -5 is a negative lParam, so
// both pass through unchanged and in posting order.
TEST(KvMessages, PostedMessagesArriveInOrderAsEvents)
{
    Recorder target;
    kv::MessageEndpoint endpoint(0x1234, &target);
    ASSERT_TRUE(endpoint.isListening()) << endpoint.errorString().toStdString();
    EXPECT_TRUE(kv::postWindowMessage(0x1234, kv::WM_USER + 228, 7, 99));
    EXPECT_TRUE(kv::postWindowMessage(0x1234, kv::WM_USER + 1, 6104 | (7u << 16), -5));
    // Drain reads the queued datagrams first; the Recorder sees nothing until processEvents
    // delivers the events.
    endpoint.drain();
    QCoreApplication::processEvents();
    const std::vector<Received> expected
        = { { kv::WM_USER + 228, 7, 99 }, { kv::WM_USER + 1, 6104 | (7u << 16), -5 } };
    EXPECT_EQ(target.got, expected);
}

TEST(KvMessages, WrongSizedDatagramsAreDropped)
{
    Recorder target;
    kv::MessageEndpoint endpoint(0x2345, &target);
    ASSERT_TRUE(endpoint.isListening());
    // Only the 12-byte datagram, three 4-byte fields, is taken, so drain counts 1; the 11- and
    // 13-byte ones are dropped.
    sendRaw(0x2345, QByteArray(11, '\1'));
    sendRaw(0x2345, QByteArray(13, '\1'));
    sendRaw(0x2345, QByteArray(12, '\0'));
    EXPECT_EQ(endpoint.drain(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(target.got.size(), 1u);
    // An all-zero payload decodes to message 0, wParam 0, lParam 0.
    EXPECT_EQ(target.got[0], (Received { 0, 0, 0 }));
}

TEST(KvMessages, NothingIsPostedToAMissingWindow)
{
    // A post needs a listening socket: window 0 and a window with no endpoint both fail.
    EXPECT_FALSE(kv::postWindowMessage(0, kv::WM_USER + 1, 1, 1));
    EXPECT_FALSE(kv::postWindowMessage(0x3456, kv::WM_USER + 1, 1, 1));
    {
        // An endpoint with no target still creates the socket file and accepts posts.
        kv::MessageEndpoint endpoint(0x3456, nullptr);
        EXPECT_TRUE(QFileInfo::exists(kv::socketPathForWindow(0x3456)));
        EXPECT_TRUE(kv::postWindowMessage(0x3456, kv::WM_USER + 1, 1, 1));
    }
    // The socket goes with its window.
    EXPECT_FALSE(QFileInfo::exists(kv::socketPathForWindow(0x3456)));
    EXPECT_FALSE(kv::postWindowMessage(0x3456, kv::WM_USER + 1, 1, 1));
}

TEST(KvMessages, AnotherProcessOfTheSameUserReachesTheWindow)
{
    Recorder target;
    kv::MessageEndpoint endpoint(0x4567, &target);
    ASSERT_TRUE(endpoint.isListening());
    // The child posts three messages with its own pid as lParam and exits with 1 if any post
    // failed; the parent waits first, so all three datagrams are queued before drain.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < 3; ++i)
            ok = kv::postWindowMessage(0x4567, kv::WM_USER + 1, 4600 + i, ::getpid()) && ok;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(endpoint.drain(), 3);
    QCoreApplication::processEvents();
    ASSERT_EQ(target.got.size(), 3u);
    // The third message carries wParam 4600 + 2 and the child's pid, so each datagram kept its
    // sender's values.
    EXPECT_EQ(target.got[2], (Received { kv::WM_USER + 1, 4602, int32_t(child) }));
}

TEST(KvMessages, SocketsLeftByEndedProgramsAreRemovedAndLiveOnesKept)
{
    Recorder recorder;
    kv::MessageEndpoint live(0x7E000001, &recorder);
    ASSERT_TRUE(live.isListening());
    // A killed program's socket: bound, then closed without removing its file.
    const QString stale = kv::socketPathForWindow(0x7E000002);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(stale);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(stale));
    // Other files of the folder are never touched.
    const QString other = kv::messageFolder() + QStringLiteral("/w7e000003");
    QFile plain(other);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Exactly one file goes, the stale socket; the live endpoint still takes posts and the plain
    // file named like a socket stays.
    EXPECT_EQ(kv::removeStaleMessageSockets(), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(kv::postWindowMessage(live.window(), kv::WM_USER + 1, 1, 2));
    QFile::remove(other);
}

TEST(KvMessages, TheMessageFolderIsPrivate)
{
    const QString folder = kv::messageFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Any group or other permission bit on the folder leaves the mask non-empty and fails.
    EXPECT_EQ(QFileInfo(folder).permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFileDevice::Permissions());
    // The largest positive window number gives the longest path, which must stay under 100 bytes
    // to fit sun_path.
    EXPECT_LT(kv::socketPathForWindow(0x7fffffff).toUtf8().size(), 100);
}

TEST(KvMessages, ABurstLargerThanTheReceiversQueueArrivesWholeAndInOrder)
{
    Recorder target;
    kv::MessageEndpoint endpoint(0x5678, &target);
    ASSERT_TRUE(endpoint.isListening());
    // 200 posts outnumber what the kernel datagram queue holds, so the surplus must wait in a
    // pending backlog instead of failing the post.
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_TRUE(kv::postWindowMessage(0x5678, kv::WM_USER + 1, i, 0));
    EXPECT_GT(kv::pendingPostedMessages(), 0u); // the kernel queue holds only a few
    QElapsedTimer waited;
    waited.start();
    // Events are pumped in 20 ms slices for up to 5 seconds while the backlog drains; afterwards
    // wParams must read 0 to 199 in order.
    while (target.got.size() < 200 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(target.got.size(), 200u);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(target.got[i].wParam, i);
    EXPECT_EQ(kv::pendingPostedMessages(), 0u);
}

namespace {


// lstat, not stat, so a symbolic link never counts as a folder; the folder must also belong to
// this user with mode exactly 0700.
bool isRealPrivateFolder(const QString& folder)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

// Without a runtime folder the message folder's usual name lies in the shared
// temporary folder, where anyone can take it first. Whatever holds the name, the
// programs of the user meet in a folder only they can enter.
TEST(KvMessages, ATakenFolderNameInTheSharedTemporaryFolderGivesAPrivateFolder)
{
    // Clearing XDG_RUNTIME_DIR sends the usual folder name into /tmp.
    const kv::test::EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
    kv::test::ScratchDir elsewhere; // a folder the planted link leads to
    ASSERT_TRUE(QFile::setPermissions(elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Each case plants something at the usual name before resolving; "nothing" is the control, in
    // which the usual name itself is used.
    struct Case {
        const char* what;
        std::function<bool(const QByteArray&)> plant;
    } cases[] = {
        { "a link to a private folder of the same user",
            [&](const QByteArray& at) { return ::symlink(QFile::encodeName(elsewhere.path()).constData(), at.constData()) == 0; } },
        { "a dangling link", [](const QByteArray& at) { return ::symlink("/nonexistent-kv7-target", at.constData()) == 0; } },
        { "a folder others may enter",
            [](const QByteArray& at) { return ::mkdir(at.constData(), 0700) == 0 && ::chmod(at.constData(), 0755) == 0; } },
        { "a file", [](const QByteArray& at) { return kv::test::writeAll(QFile::decodeName(at), "x"); } },
        { "nothing", [](const QByteArray&) { return true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir home;
        // A fresh KELVANE_HOME per case keeps one case's recorded folder out of the next.
        const kv::test::EnvGuard suiteHome("KELVANE_HOME", home.path().toUtf8());
        const QString usual = kv::defaultMessageFolder();
        // For uid 1000 the usual name starts with /tmp/kv7-1000-.
        ASSERT_TRUE(usual.startsWith(QStringLiteral("/tmp/kv7-%1-").arg(::getuid()))) << usual.toStdString();
        const QByteArray usualName = QFile::encodeName(usual);
        ASSERT_TRUE(c.plant(usualName));
        const bool taken = std::string(c.what) != "nothing";

        const QString folder = kv::resolveMessageFolder();
        EXPECT_TRUE(isRealPrivateFolder(folder)) << folder.toStdString();
        // The usual name is used exactly when nothing was planted there.
        EXPECT_EQ(folder == usual, !taken) << folder.toStdString();
        EXPECT_FALSE(folder.startsWith(elsewhere.path()));
        // Another program of the user, starting now, meets in the same folder.
        EXPECT_EQ(kv::resolveMessageFolder(), folder);
        if (taken) {
            // The chosen folder is written to the home's message-folder file.
            EXPECT_TRUE(kv::test::readAll(home.file(QStringLiteral("message-folder"))).contains(QFile::encodeName(folder)));
            // Messages go through it.
            Recorder target;
            kv::MessageEndpoint endpoint(0x6789, &target);
            ASSERT_TRUE(endpoint.isListening()) << endpoint.errorString().toStdString();
            EXPECT_TRUE(kv::socketPathForWindow(0x6789).startsWith(folder + u'/'));
            EXPECT_TRUE(kv::postWindowMessage(0x6789, kv::WM_USER + 1, 3, 4));
            EXPECT_EQ(endpoint.drain(), 1);
        }
        // Holds in every case, including the link to a private folder of the same user.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing is made through the link";
        // A recorded folder that has become something else is not used again.
        if (taken) {
            // The recorded folder is swapped for one of mode 0777; resolving again must reject it
            // and make another private folder.
            ASSERT_EQ(::rmdir(QFile::encodeName(folder).constData()), 0);
            ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
            const QString again = kv::resolveMessageFolder();
            EXPECT_NE(again, folder);
            EXPECT_TRUE(isRealPrivateFolder(again));
            ::rmdir(QFile::encodeName(again).constData());
            ::rmdir(QFile::encodeName(folder).constData());
        }
        // Clean the shared folder of what the case planted or made.
        ::unlink(usualName.constData());
        ::rmdir(usualName.constData());
    }
}
