/*
 * Tests file-name handling for names whose bytes may not be UTF-8. decodeFileName maps raw bytes
 * to a QString that encodeFileName turns back into the same bytes. displayFileName shows bytes
 * that are not UTF-8, and control characters, as escapes, and hasRawBytes reports whether a name
 * carries such bytes. openRegularFile is checked against pipes, sockets, folders, symlinks and
 * missing paths, and the file services are run on a name that is not UTF-8, all inside a
 * ScratchDir.
 */
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using kv::test::ScratchDir;
using kv::test::writeAll;

TEST(FileNames, BytesGoBackExactlyAndShowEscaped)
{
    struct Case {
        QByteArray bytes;
        const char* shown;
    };
    // Only bytes that fail UTF-8 decoding are escaped as \xHH, including an encoded surrogate and
    // a sequence cut at the end; tab and newline take their C escapes.
    const Case cases[] = {
        { "plain.txt", "plain.txt" },
        { "caf\xC3\xA9.txt", "caf\xC3\xA9.txt" }, // valid UTF-8 stays as it is
        { "caf\xE9.txt", "caf\\xE9.txt" }, // Latin-1 byte
        { "a\xFF\xFE" "b", "a\\xFF\\xFEb" },
        { "\xED\xB2\x80", "\\xED\\xB2\\x80" }, // an encoded surrogate is not UTF-8
        { "\xC3", "\\xC3" }, // cut sequence at the end
        { "line\nbreak\ttab", "line\\nbreak\\ttab" },
        { "bell\x07", "bell\\x07" },
    };
    for (const Case& c : cases) {
        const QString name = kv::decodeFileName(c.bytes);
        EXPECT_EQ(kv::encodeFileName(name), c.bytes) << c.shown;
        EXPECT_EQ(kv::displayFileName(name), QString::fromUtf8(c.shown)) << c.shown;
    }
    EXPECT_FALSE(kv::hasRawBytes(kv::decodeFileName("caf\xC3\xA9")));
    EXPECT_TRUE(kv::hasRawBytes(kv::decodeFileName("caf\xE9")));
    // A character outside the BMP (a valid surrogate pair) is not taken for raw bytes.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_FALSE(kv::hasRawBytes(emoji));
    EXPECT_EQ(kv::encodeFileName(emoji), QByteArray("\xF0\x9F\x98\x80"));
}

TEST(FileNames, OpensOnlyRegularFilesAndNeverBlocks)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.file("file.txt"), "abc"));
    const QByteArray fifo = QFile::encodeName(dir.file("pipe"));
    // A FIFO with no writer would block an ordinary open for reading, and the timing check below
    // detects that.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.constData(), QFile::encodeName(dir.file("link-to-pipe")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("file.txt")).constData(),
                  QFile::encodeName(dir.file("link-to-file")).constData()),
        0);
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.file("folder")).constData(), 0700), 0);
    // Binding the socket creates a socket entry at sockPath, another kind of file that is not
    // regular.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(dir.file("sock"));
    // Strictly less than sun_path, so the zero-filled addr still ends the path with a NUL.
    ASSERT_LT(size_t(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The 0xE9 bytes are not UTF-8, so this file exercises the raw-byte path through opening,
    // copying, renaming and deleting.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/r\xE9sum\xE9.txt";
    {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "raw", 3), 3);
        ::close(fd);
    }

    // All five refusals together must take under five seconds; an open that blocks on the pipe or
    // on the link to it would exceed that.
    const auto t0 = std::chrono::steady_clock::now();
    for (const char* special : { "pipe", "link-to-pipe", "folder", "sock", "missing" }) {
        QFile f;
        QString why;
        // Each refusal must also give a reason in why.
        EXPECT_FALSE(kv::openRegularFile(f, dir.file(special), &why)) << special;
        EXPECT_FALSE(why.isEmpty()) << special;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // A symlink to a regular file and the name that is not UTF-8 must open like the plain file.
    for (const QString& name : { dir.file("file.txt"), dir.file("link-to-file"), kv::decodeFileName(raw) }) {
        QFile f;
        ASSERT_TRUE(kv::openRegularFile(f, name)) << name.toStdString();
        EXPECT_EQ(f.readAll().size(), 3);
        // Blocking again once open, as any file.
        EXPECT_EQ(::fcntl(f.handle(), F_GETFL) & O_NONBLOCK, 0);
    }
    // The file services work on the byte name too.
    const QString rawName = kv::decodeFileName(raw);
    EXPECT_TRUE(CopyFileW(rawName, rawName + QStringLiteral(".copy"), true));
    EXPECT_TRUE(kv::renameNoReplace(rawName + QStringLiteral(".copy"), rawName + QStringLiteral(".moved")));
    EXPECT_EQ(::access((raw + ".moved").constData(), F_OK), 0);
    EXPECT_TRUE(DeleteFile(rawName + QStringLiteral(".moved")));
    // A FIFO as the source is refused by CopyFileW as well.
    EXPECT_FALSE(CopyFileW(dir.file("pipe"), dir.file("pipe-copy"), true));
    ::close(sock);
}
