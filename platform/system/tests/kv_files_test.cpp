/*
 * Exercises the kv file helpers and the CopyFileW, MoveFile, DeleteFile, GetTempPathW and backup
 * functions, each test in a fresh ScratchDir, checking both the result and that the folder holds
 * no leftovers. Failures are caused by lowering RLIMIT_FSIZE through FileSizeLimit, so a write
 * stops part-way as if the disk filled, and by placing symbolic links, folders and files where a
 * save would go. The atomic save, the piece-by-piece AtomicFileWriter and the copy are each
 * expected to leave the old target whole when they fail. A later save is expected to remove
 * temporaries left by a killed process, and only those.
 */
#include "kv_files.h"
#include "kv_folders.h"
#include "kv_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

// Lists every name in the folder, hidden and system ones included, sorted by name, so a test can
// compare the whole folder with an exact list and catch any temporary left behind.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The file is opened read-write because QFile::setFileTime needs an open file; false comes back if
// either step fails.
bool setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Limits the size of files this process may write while it lives.
class FileSizeLimit {
public:
    // Saves the current limits and the old SIGXFSZ handler before changing anything, so the
    // destructor can restore both. SIGXFSZ is ignored so that a write past the limit fails with an
    // error instead of ending the process. Only the soft limit rlim_cur changes; the hard limit
    // stays as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor: the saved limits first, then the saved handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // Limits in force before the constructor ran.
    rlimit saved_ {};
    void (*oldHandler_)(int) = nullptr;
};

// Old content is written first, so the save has to replace a file; afterwards the folder holds
// result.txt alone, so no temporary was left.
TEST(Files, AtomicSaveReplacesAnExistingFileAndLeavesNothingBehind)
{
    ScratchDir dir;
    const QString target = dir.file("result.txt");
    ASSERT_TRUE(writeAll(target, "old content"));
    QString error;
    EXPECT_TRUE(kv::saveFileAtomically(target, "new", &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(entries(dir.path()), QStringList { "result.txt" });
}

// With a 16-byte limit, a 4096-byte save cannot finish. The inner block ends the limit before the
// checks, so readAll and entries run with no limit.
TEST(Files, FailedAtomicSaveKeepsTheOldFileAndSaysWhy)
{
    ScratchDir dir;
    const QString target = dir.file("result.txt");
    ASSERT_TRUE(writeAll(target, "old"));
    QString error;
    {
        // The disk "fills up" in the middle of the save.
        FileSizeLimit limit(16);
        EXPECT_FALSE(kv::saveFileAtomically(target, QByteArray(4096, 'x'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entries(dir.path()), QStringList { "result.txt" });

    // A parent that is a file, and a target that is a folder.
    error.clear();
    // target is a file, so target/inner.txt has a file as its parent folder and cannot be created.
    EXPECT_FALSE(kv::saveFileAtomically(target + "/inner.txt", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(target), "old");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A folder at the target's name must stay a folder and not be replaced by the saved file.
    EXPECT_FALSE(kv::saveFileAtomically(dir.file("folder"), "x", &error));
    EXPECT_TRUE(QFileInfo(dir.file("folder")).isDir());
}

TEST(Files, NoSaveWritesThroughASymbolicLink)
{
    // Both ways of saving, at a name that is a link leading nowhere and at one
    // leading to a file: the save fails and nothing is written where the link
    // points; the link stays as it was.
    enum class Link { Dangling, ToFile };
    // Four runs, one for each kind of link with each way of saving, each in a fresh ScratchDir.
    for (const Link link : { Link::Dangling, Link::ToFile }) {
        for (const bool pieceByPiece : { false, true }) {
            ScratchDir dir;
            const QString pointed = dir.file("elsewhere/keys");
            ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
            if (link == Link::ToFile) {
                ASSERT_TRUE(writeAll(pointed, "KEEP ME"));
            }
            const QString name = dir.file("out.txt");
            // QFile::link(target, linkName) makes out.txt a symbolic link to pointed, which does
            // not exist in the Dangling run.
            ASSERT_TRUE(QFile::link(pointed, name));
            // nameTaken counts even a dangling link as taken, whereas QFileInfo::exists follows
            // the link and would say false.
            EXPECT_TRUE(kv::nameTaken(name));
            EXPECT_TRUE(kv::isSymbolicLink(name));

            QString error;
            if (pieceByPiece) {
                kv::AtomicFileWriter writer;
                // The chain stops at the first false, so error holds the reason from whichever
                // step refused.
                EXPECT_FALSE(writer.open(name) && writer.write(QByteArray("planted")) && writer.commit());
                error = writer.error();
            } else {
                EXPECT_FALSE(kv::saveFileAtomically(name, "planted", &error));
            }
            EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
            // In the Dangling run, pointed must still not exist, which shows the save did not
            // create it through the link.
            EXPECT_EQ(QFileInfo::exists(pointed), link == Link::ToFile);
            if (link == Link::ToFile) {
                EXPECT_EQ(readAll(pointed), "KEEP ME");
            }
            EXPECT_TRUE(QFileInfo(name).isSymLink());
            // Only the two names from the setup remain, so no temporary was left beside the link.
            EXPECT_EQ(entries(dir.path()), (QStringList { "elsewhere", "out.txt" }));
        }
    }
    ScratchDir dir;
    EXPECT_FALSE(kv::nameTaken(dir.file("free")));
    // A real folder is taken but is not a link.
    EXPECT_FALSE(kv::isSymbolicLink(dir.path()));
    EXPECT_TRUE(kv::nameTaken(dir.path()));
}

// renameNoReplace refuses when anything stands at the new name, even a dangling link, and it fails
// once the source is gone.
TEST(Files, RenameNoReplaceNeverReplacesAnExistingTarget)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.file("a"), "A"));
    ASSERT_TRUE(writeAll(dir.file("b"), "B"));
    ASSERT_TRUE(QFile::link(dir.file("nowhere"), dir.file("dangling")));

    EXPECT_FALSE(kv::renameNoReplace(dir.file("a"), dir.file("b")));
    // The dangling link counts as an existing target although QFileInfo::exists would say false
    // for it.
    EXPECT_FALSE(kv::renameNoReplace(dir.file("a"), dir.file("dangling")));
    EXPECT_EQ(readAll(dir.file("a")), "A");
    EXPECT_EQ(readAll(dir.file("b")), "B");

    EXPECT_TRUE(kv::renameNoReplace(dir.file("a"), dir.file("c")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("a")));
    EXPECT_EQ(readAll(dir.file("c")), "A");
    EXPECT_FALSE(kv::renameNoReplace(dir.file("a"), dir.file("d")));
}

// sameFile compares the file itself. A hard link, a symbolic link and a path through /./ all lead
// to f, while a copy with equal bytes does not. A missing or empty path gives false, even when
// compared with itself.
TEST(Files, SameFileFollowsLinksAndComparesIdentityNotContent)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.file("f"), "same"));
    ASSERT_TRUE(writeAll(dir.file("copy"), "same"));
    // ::link makes a hard link, a second name for the same inode; QFile::link makes only symbolic
    // links.
    ASSERT_EQ(
        ::link(QFile::encodeName(dir.file("f")).constData(), QFile::encodeName(dir.file("hard")).constData()),
        0);
    ASSERT_TRUE(QFile::link(dir.file("f"), dir.file("soft")));

    EXPECT_TRUE(kv::sameFile(dir.file("f"), dir.file("hard")));
    EXPECT_TRUE(kv::sameFile(dir.file("soft"), dir.file("f")));
    EXPECT_TRUE(kv::sameFile(dir.file("f"), dir.path() + "/./f"));
    EXPECT_FALSE(kv::sameFile(dir.file("f"), dir.file("copy")));
    EXPECT_FALSE(kv::sameFile(dir.file("missing"), dir.file("missing")));
    EXPECT_FALSE(kv::sameFile(dir.file("f"), QString()));
}

TEST(Files, SanitisedNamesAreOneHarmlessComponent)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        { "../etc/passwd", "___etc_passwd" },
        { "a/b", "a_b" },
        { "a\\b", "a_b" },
        { "", "_" },
        { ".", "_" },
        { "..", "__" },
        { ".hidden", "_hidden" },
        { "con\n", "con_" },
        { "-rf", "_rf" },
        { "--help", "__help" },
        { QString("x") + QChar(0) + "y", "x_y" },
        { QString("tab\there\x7f"), "tab_here_" },
        { QString::fromUtf8("Ölçü – 語 😀.txt"), QString::fromUtf8("Ölçü – 語 😀.txt") },
        { QString("ok") + QChar(0xD800) + "x", "ok_x" },
        { "en-GB", "en-GB" },
    };
    // Each case shows a rule. Separators, NUL, control characters and unpaired surrogates each
    // become _, and so does each leading dot or dash. An empty name becomes _, while other Unicode
    // and a dash inside a name pass unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(kv::sanitiseFileName(c.in), c.out) << c.in.toStdString();

    // Long names are cut at a character boundary within 255 bytes of UTF-8.
    const QString longNames[] = { QString(300, u'a'), QString(200, QChar(0xE9)),
        QString::fromUtf8("😀").repeated(100), "x" + QString::fromUtf8("😀").repeated(100) };
    // The four inputs use one-byte ASCII, two-byte é, four-byte emoji, and emoji shifted by one
    // byte. For example, 200 é are 400 bytes and cut to 127 of them, 254 bytes; x followed by
    // emoji cuts to 1 + 4·63 = 253. So up to three bytes may be dropped to reach a boundary, hence
    // 252. A cut inside a character would fail the fromUtf8 round trip.
    for (const QString& name : longNames) {
        const QString out = kv::sanitiseFileName(name);
        const QByteArray utf8 = out.toUtf8();
        EXPECT_LE(utf8.size(), 255);
        EXPECT_GE(utf8.size(), 252);
        EXPECT_TRUE(name.startsWith(out));
        EXPECT_EQ(QString::fromUtf8(utf8), out);
    }
    // A second argument lowers the byte limit; in ASCII, 250 bytes are 250 characters.
    EXPECT_EQ(kv::sanitiseFileName(QString(300, u'a'), 250).size(), 250);

    // Whatever the input, the result stays one name inside the folder.
    ScratchDir dir;
    // Each sanitised name joins to exactly dir/out, so pathInside accepts every output as a single
    // component.
    for (const auto& c : cases)
        EXPECT_EQ(kv::pathInside(dir.path(), kv::sanitiseFileName(c.in)), dir.file(c.out));
}

TEST(Files, PathInsideRefusesEveryWayOut)
{
    const QString folder = "/data/results";
    const struct {
        QString name;
        QString joined;
    } cases[] = {
        { "list.txt", "/data/results/list.txt" },
        { "sub/list.txt", "/data/results/sub/list.txt" },
        { "sub/../list.txt", "/data/results/list.txt" },
        { "../list.txt", "" },
        { "../results2/list.txt", "" },
        { "sub/../../list.txt", "" },
        { "/etc/passwd", "" },
        { "", "" },
        { ".", "" },
        { "sub/..", "" },
        { QString("a") + QChar(0) + "b", "" },
    };
    // Each case runs with and without a trailing slash on the folder, and that must not change the
    // result. An empty result means refused: any path that climbs above the folder, is absolute or
    // empty, names the folder itself (. or sub/..), or holds NUL.
    for (const auto& c : cases) {
        EXPECT_EQ(kv::pathInside(folder, c.name), c.joined) << c.name.toStdString();
        EXPECT_EQ(kv::pathInside(folder + "/", c.name), c.joined) << c.name.toStdString();
    }
}

// exchangeFolder lies under suiteHome, is a folder with mode 0700, and is what GetTempPathW
// returns, with a trailing slash added.
TEST(Files, ExchangeFolderIsPrivateAndIsTheTemporaryPath)
{
    const QString folder = kv::exchangeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(kv::suiteHome() + "/"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 0777 drops the type and special bits, so only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempPathW(), folder + "/");
}

TEST(Files, CopyFileWCopiesBytesAndDateAndHonoursFailIfExists)
{
    ScratchDir dir;
    const QString src = dir.file("src.txt");
    const QString dst = dir.file("dst.txt");
    ASSERT_TRUE(writeAll(src, "source bytes"));
    // A fixed modification time far from now shows that the copy carries the source's date rather
    // than the time of copying.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    ASSERT_TRUE(setModified(src, when));

    // The third argument is fail-if-exists: true refuses an existing dst, and false replaces it.
    EXPECT_TRUE(CopyFileW(src, dst, true));
    EXPECT_EQ(readAll(dst), "source bytes");
    EXPECT_EQ(modified(dst), when);

    ASSERT_TRUE(writeAll(dst, "keep me"));
    EXPECT_FALSE(CopyFileW(src, dst, true));
    EXPECT_EQ(readAll(dst), "keep me");

    EXPECT_TRUE(CopyFileW(src, dst, false));
    EXPECT_EQ(readAll(dst), "source bytes");

    // A copy that cannot be finished leaves the old target whole.
    ASSERT_TRUE(writeAll(dir.file("big"), QByteArray(100000, 'b')));
    {
        // A 4096-byte limit cannot hold the 100000-byte source, so the copy fails part-way, and
        // dst must still hold its old bytes.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(CopyFileW(dir.file("big"), dst, false));
    }
    EXPECT_EQ(readAll(dst), "source bytes");
    // big is removed so that the final listing names only dst.txt and src.txt.
    ASSERT_TRUE(QFile::remove(dir.file("big")));

    // Refusals that must not harm anything.
    EXPECT_FALSE(CopyFileW(src, src, false));
    // Copying onto itself, onto a folder, from a missing file, from a folder, or into a missing
    // folder must each fail. The listing below shows that no stray file was made.
    EXPECT_FALSE(CopyFileW(src, dir.path(), false));
    EXPECT_FALSE(CopyFileW(dir.file("missing"), dir.file("new"), false));
    EXPECT_FALSE(CopyFileW(dir.path(), dir.file("new"), false));
    EXPECT_FALSE(CopyFileW(src, dir.file("no such folder/x"), false));
    EXPECT_EQ(readAll(src), "source bytes");
    EXPECT_EQ(entries(dir.path()), (QStringList { "dst.txt", "src.txt" }));
}

TEST(Files, MoveFileNeverReplacesAndMovesAcrossFileSystems)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.file("a"), "A"));
    ASSERT_TRUE(writeAll(dir.file("b"), "B"));
    // MoveFile refuses an existing target and leaves both files as they were.
    EXPECT_FALSE(MoveFile(dir.file("a"), dir.file("b")));
    EXPECT_EQ(readAll(dir.file("a")), "A");
    EXPECT_EQ(readAll(dir.file("b")), "B");
    EXPECT_TRUE(MoveFile(dir.file("a"), dir.file("c")));
    EXPECT_EQ(readAll(dir.file("c")), "A");
    EXPECT_FALSE(QFileInfo::exists(dir.file("a")));

    // Memory-backed /dev/shm usually lies on another file system than the scratch folder.
    QTemporaryDir other("/dev/shm/kvtest-XXXXXX");
    struct stat here { };
    struct stat there { };
    // st_dev differs only across file systems. An equal value means the move would be a plain
    // rename, leaving the move between file systems untested, so the rest is skipped.
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    // The date is set just before the move, so the check below shows that a move across file
    // systems keeps the modification time.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'200'000'000);
    ASSERT_TRUE(setModified(dir.file("c"), when));
    const QString moved = other.path() + "/c";
    EXPECT_TRUE(MoveFile(dir.file("c"), moved));
    EXPECT_FALSE(QFileInfo::exists(dir.file("c")));
    EXPECT_EQ(readAll(moved), "A");
    EXPECT_EQ(modified(moved), when);
    // Across file systems too, an existing target is not replaced.
    EXPECT_FALSE(MoveFile(dir.file("b"), moved));
    EXPECT_EQ(readAll(dir.file("b")), "B");
    EXPECT_EQ(readAll(moved), "A");
}

// DeleteFile removes a link without touching what it leads to, refuses a folder, and fails on a
// missing or empty name.
TEST(Files, DeleteFileRemovesFilesAndLinksOnly)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.file("f"), "x"));
    ASSERT_TRUE(QFile::link(dir.file("f"), dir.file("link")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));

    EXPECT_TRUE(DeleteFile(dir.file("link")));
    EXPECT_EQ(readAll(dir.file("f")), "x");
    EXPECT_FALSE(DeleteFile(dir.file("sub")));
    EXPECT_TRUE(QFileInfo(dir.file("sub")).isDir());
    EXPECT_TRUE(DeleteFile(dir.file("f")));
    EXPECT_FALSE(DeleteFile(dir.file("f")));
    EXPECT_FALSE(DeleteFile(QString()));
}

// Replacing a file with a backup: the old bytes survive under ".bak" (an older
// backup gives way), a fresh name needs none, and a link at either name, or a
// folder, stops it with nothing changed.
TEST(Files, OverwriteWithBackupKeepsTheOldFileAndRefusesLinks)
{
    ScratchDir dir;
    const QString target = dir.file("words.details.txt");
    // The backup name replaces only the last suffix with .bak, so words.details.txt gives
    // words.details.bak; a name with no suffix gets .bak appended.
    EXPECT_EQ(BackupFileName(target), dir.file("words.details.bak"));
    EXPECT_EQ(BackupFileName(dir.file("plain")), dir.file("plain.bak"));

    // backup is preset so the test can see that it is left untouched when there is nothing to back
    // up.
    QString backup = "unchanged";
    QString error;
    EXPECT_TRUE(OKToOverwriteWithBackup(target, &backup, &error));
    EXPECT_EQ(backup, "unchanged"); // nothing stood there: no backup
    EXPECT_EQ(entries(dir.path()), QStringList {});

    ASSERT_TRUE(writeAll(target, "first"));
    ASSERT_TRUE(writeAll(dir.file("words.details.bak"), "older backup"));
    // An older backup gives way to the current target's bytes.
    EXPECT_TRUE(OKToOverwriteWithBackup(target, &backup, &error)) << error.toStdString();
    EXPECT_EQ(backup, dir.file("words.details.bak"));
    EXPECT_EQ(readAll(backup), "first");
    // The call without an error pointer shows that the out-parameter may be left out.
    ASSERT_TRUE(kv::saveFileAtomically(target, "second"));
    EXPECT_EQ(readAll(target), "second");
    EXPECT_EQ(readAll(backup), "first");
    EXPECT_EQ(entries(dir.path()), (QStringList { "words.details.bak", "words.details.txt" }));

    // A link at the file's name or at the backup's name.
    ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
    ASSERT_TRUE(writeAll(dir.file("elsewhere/keep"), "KEEP ME"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/keep"), dir.file("linked.txt")));
    // Passing nullptr for backup shows that a caller may skip learning the backup name.
    EXPECT_FALSE(OKToOverwriteWithBackup(dir.file("linked.txt"), nullptr, &error));
    EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
    // The call is refused before anything is written, so no backup appears beside the link.
    EXPECT_FALSE(QFileInfo::exists(dir.file("linked.bak")));

    ASSERT_TRUE(writeAll(dir.file("own.txt"), "mine"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/keep"), dir.file("own.bak")));
    // A link at the backup's name is refused rather than written through, so the file it leads to
    // still reads KEEP ME.
    EXPECT_FALSE(OKToOverwriteWithBackup(dir.file("own.txt"), nullptr, &error));
    EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.file("own.bak")).isSymLink());
    EXPECT_EQ(readAll(dir.file("elsewhere/keep")), "KEEP ME");
    EXPECT_EQ(readAll(dir.file("own.txt")), "mine");

    // A folder at either name; a file already named ".bak" has no other backup name.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.txt"));
    EXPECT_FALSE(OKToOverwriteWithBackup(dir.file("sub.txt"), nullptr, &error));
    ASSERT_TRUE(writeAll(dir.file("x.txt"), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("x.bak"));
    EXPECT_FALSE(OKToOverwriteWithBackup(dir.file("x.txt"), nullptr, &error));
    ASSERT_TRUE(writeAll(dir.file("y.bak"), "y"));
    // The backup name of y.bak would be y.bak itself, so the call fails and the file is left as it
    // was.
    EXPECT_FALSE(OKToOverwriteWithBackup(dir.file("y.bak"), nullptr, &error));
    EXPECT_EQ(readAll(dir.file("y.bak")), "y");
}

} // namespace

// Output written piece by piece as a task runs replaces the target only at the
// end; given up, it leaves the old file alone.
TEST(Files, APieceByPieceSaveReplacesTheTargetOnlyWhenCommitted)
{
    kv::test::ScratchDir dir;
    const QString target = dir.file("out.txt");
    ASSERT_TRUE(kv::test::writeAll(target, "old"));
    {
        kv::AtomicFileWriter writer;
        ASSERT_TRUE(writer.open(target));
        for (int i = 0; i < 5000; ++i) // more than the writer gathers before writing
            ASSERT_TRUE(writer.write(QByteArray(40, 'x')));
        // Mid-write, the target still reads old: the 5000·40 = 200000 bytes are held apart until
        // commit.
        EXPECT_EQ(kv::test::readAll(target), "old");
    } // dropped without commit
    // Destroying the writer without commit leaves the target old and removes the writer's
    // temporary.
    EXPECT_EQ(kv::test::readAll(target), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "out.txt" })) << "no temporary left";

    kv::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    EXPECT_TRUE(writer.write("new ") && writer.write("text"));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(kv::test::readAll(target), "new text");

    // Small pieces are gathered and large ones written straight: the order holds.
    QByteArray expected;
    kv::AtomicFileWriter mixed;
    ASSERT_TRUE(mixed.open(target));
    for (int i = 0; i < 6; ++i) {
        // Even values of i give (9 << 20) + i bytes and odd values give 100. The sizes are
        // 9437184, 100, 9437186, 100, 9437188 and 100, each piece in its own letter, so any
        // reordering shows up in the comparison.
        const QByteArray piece(i % 2 ? 100 : (9 << 20) + i, char('a' + i));
        ASSERT_TRUE(mixed.write(piece.constData(), piece.size()));
        expected += piece;
    }
    ASSERT_TRUE(mixed.commit());
    EXPECT_TRUE(kv::test::readAll(target) == expected);

    kv::AtomicFileWriter intoFolder;
    // open on a folder fails, and every later call on the same writer fails too, still reporting
    // the message from open.
    EXPECT_FALSE(intoFolder.open(dir.path()));
    EXPECT_FALSE(intoFolder.write("x"));
    EXPECT_FALSE(intoFolder.commit());
    EXPECT_TRUE(intoFolder.error().startsWith("Could not save " + dir.path()));
}

// What a writer writes through the file itself, going back now and then to
// patch bytes written before, lands as it would in Qt's own buffer, also once
// the file is long enough to be written on a thread of its own (a patch over
// bytes in the file, over bytes still on their way, across pieces). A write
// that fails on that thread fails the save and leaves the old file.
TEST(Files, AFileWrittenThroughItsDeviceHoldsWhatWasWrittenInOrder)
{
    ScratchDir dir;
    const QString target = dir.file("long.bin");
    ASSERT_TRUE(writeAll(target, "old"));
    QBuffer model;
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    kv::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    QIODevice* file = writer.device();
    ASSERT_NE(file, nullptr);
    // A fixed seed makes the sizes and patch places the same on every run.
    std::mt19937 rng(7);
    qint64 written = 0;
    for (int piece = 0; written < (24 << 20); ++piece) {
        // Every fifth piece is 3 MB plus its index, and the rest are 1 to 70000 bytes. The loop
        // stops once at least 24 MB are in.
        const qsizetype n = piece % 5 == 0 ? (3 << 20) + piece : qsizetype(1 + rng() % 70000);
        QByteArray bytes(n, char('a' + piece % 26));
        // The first byte holds the piece's index, marking where each piece begins.
        bytes[0] = char(piece);
        ASSERT_EQ(file->write(bytes), n);
        ASSERT_EQ(model.write(bytes), n);
        written += n;
        // Every third piece, starting with piece 1, seeks back, writes a patch and returns to the
        // end. model gets the same seeks and writes, so its data is the expected file.
        if (piece % 3 == 1) {
            // Odd pieces (1, 7, 13, …) patch anywhere in what is written; even ones (4, 10, …)
            // patch within the last 3000 bytes, near data that may still be on its way.
            const qint64 at = piece % 2 ? qint64(rng() % quint64(written))
                                        : std::max<qint64>(0, written - 1 - qint64(rng() % 3000));
            // left(written - at) keeps the patch from running past the end, so the size stays
            // written: with written 10 and at 8, only 2 bytes are kept.
            const QByteArray patch = QByteArray::number(piece).repeated(4).left(int(written - at));
            ASSERT_TRUE(file->seek(at) && model.seek(at));
            ASSERT_EQ(file->write(patch), patch.size());
            ASSERT_EQ(model.write(patch), patch.size());
            ASSERT_TRUE(file->seek(written) && model.seek(written));
        }
    }
    EXPECT_EQ(file->size(), written);
    ASSERT_TRUE(writer.commit()) << writer.error().toStdString();
    EXPECT_TRUE(readAll(target) == model.data()) << "the file differs from what was written";
    EXPECT_EQ(entries(dir.path()), QStringList { "long.bin" });

    {
        // Under a 12 MB limit, the loop writes up to 20 MB in 1 MB pieces and stops at the first
        // short write. The failure may surface only at commit, which must fail and name the
        // target.
        FileSizeLimit limit(12 << 20);
        kv::AtomicFileWriter failing;
        ASSERT_TRUE(failing.open(target));
        QIODevice* out = failing.device();
        ASSERT_NE(out, nullptr);
        const QByteArray mb(1 << 20, 'y');
        for (int i = 0; i < 20 && out->write(mb) == mb.size(); ++i) { }
        EXPECT_FALSE(failing.commit());
        EXPECT_TRUE(failing.error().startsWith("Could not save " + target + ": ")) << failing.error().toStdString();
    }
    // The target still holds what the first writer committed.
    EXPECT_TRUE(readAll(target) == model.data());
    EXPECT_EQ(entries(dir.path()), QStringList { "long.bin" });
}

// A process that has ended: its id names no running process any more.
static pid_t goneProcess()
{
    // The child exits at once, and waitpid reaps it, so its id no longer names a process, not even
    // a zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(Files, ASaveClearsWhatKilledSavesOfTheSameFileLeftAndNothingElse)
{
    const pid_t gone = goneProcess();
    ASSERT_GT(gone, 0);
    // dead is the reaped child's id, and alive is this test process's own.
    const QString dead = QString::number(gone), alive = QString::number(::getpid());
    // Every writer that replaces a file: the atomic save and the copy.
    enum class Writer { Save, Copy };
    for (const Writer writer : { Writer::Save, Writer::Copy }) {
        SCOPED_TRACE(int(writer));
        ScratchDir dir;
        const QString target = dir.file("z.cnc");
        ASSERT_TRUE(writeAll(target, "old"));
        ASSERT_TRUE(writeAll(dir.file("outside"), "KEEP"));
        // Only the exact shape target.partial-<dead pid>-<six characters> is cleared. Each entry
        // of kept differs from it by one detail: a live pid, five or seven characters, no suffix,
        // a sign or extra character around the pid, another file's name, or an extension.
        const QString cleared = "z.cnc.partial-" + dead + "-AbCd3f";
        const QStringList kept = {
            "z.cnc.partial-" + alive + "-AbCdEf", // a save going on in a running process
            "z.cnc.partial-" + dead + "-AbCdE", // not the exact pattern
            "z.cnc.partial-" + dead + "-AbCdEfG",
            "z.cnc.partial-" + dead,
            "z.cnc.partial-+" + dead + "-AbCdEf",
            "z.cnc.partial-" + dead + "x-AbCdEf",
            "y.cnc.partial-" + dead + "-AbCdEf", // another file's
            "z.cnc.partial-" + dead + "-AbCdEf.txt",
        };
        ASSERT_TRUE(writeAll(dir.file(cleared), "16 MB of an unfinished save"));
        for (const QString& name : kept)
            ASSERT_TRUE(writeAll(dir.file(name), "keep"));
        // A link with a dead process's name is neither followed nor removed.
        const QString link = "z.cnc.partial-" + dead + "-L1nkEd";
        ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file(link)));
        if (writer == Writer::Save) {
            QString error;
            ASSERT_TRUE(kv::saveFileAtomically(target, "new", &error)) << error.toStdString();
        } else {
            ASSERT_TRUE(writeAll(dir.file("source"), "new"));
            // With false as the third argument, CopyFileW replaces the existing target, and it is
            // expected to clear the same leftovers as the save.
            ASSERT_TRUE(CopyFileW(dir.file("source"), target, false));
        }
        EXPECT_EQ(readAll(target), "new");
        EXPECT_EQ(readAll(dir.file("outside")), "KEEP");
        // Everything but the cleared name remains, the link included.
        QStringList want = kept;
        want << link << "outside" << "z.cnc";
        if (writer == Writer::Copy)
            want << "source";
        want.sort();
        EXPECT_EQ(entries(dir.path()), want);
    }
}

TEST(Files, ASaveKilledBeforeItsRenameLeavesATemporaryTheNextSaveRemoves)
{
    ScratchDir dir;
    const QString target = dir.file("z.kws");
    ASSERT_TRUE(writeAll(target, "old"));
    // 0640 is an uncommon mode, so the final check shows that the replaced file kept it.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens a writer, writes 1 MB and kills itself with SIGKILL, so no destructor or
    // cleanup runs. _exit(1) is reached only if a step failed, which the WIFSIGNALED check below
    // catches.
    if (child == 0) {
        kv::AtomicFileWriter writer;
        if (writer.open(target) && writer.write(QByteArray(1 << 20, 'x')) && writer.device())
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList left = entries(dir.path());
    // Sorted by name, the target comes first and the temporary second, since z.kws is a prefix of
    // the temporary's name.
    ASSERT_EQ(left.size(), 2);
    // The temporary is named target.partial-<child pid>- plus six characters; right(6) copies
    // those characters, so only the rest is compared.
    EXPECT_EQ(left[1], QStringLiteral("z.kws.partial-%1-").arg(child) + left[1].right(6));
    EXPECT_EQ(readAll(target), "old");

    QString error;
    // The next save, made by this process, clears the dead child's temporary.
    ASSERT_TRUE(kv::saveFileAtomically(target, "new", &error)) << error.toStdString();
    EXPECT_EQ(entries(dir.path()), QStringList { "z.kws" });
    EXPECT_EQ(readAll(target), "new");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // a replaced file keeps its permissions
}
