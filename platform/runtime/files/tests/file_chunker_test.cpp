/*
 * Tests for kv::TFileChunker, which cuts a file into numbered pieces beside a ".kvchunks" manifest
 * and restores it from them, and for the Crc32 and Sha256 helpers it relies on. Each test works in
 * its own ScratchDir: it writes a source file, makes pieces with one chunker through
 * MakeChunkFiles, then restores with a second chunker whose FileName is the first piece and whose
 * Folder is the output. The cases cover the manifest's exact bytes and versions, damaged, missing,
 * piped or existing files, stop requests, copies between file systems, kept file modes and the
 * leftovers of a killed run.
 */
#include "kv_file_chunker.h"
#include "kv_sha256.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

// Fills n bytes from the index alone, so any run can rebuild the expected data; i = 7 gives (917 +
// 1) & 0xFF = 150, and a shifted or swapped piece shows up as a byte mismatch.
QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((unsigned(i) * 131u + unsigned(i) / 7u) & 0xFFu);
    return b;
}

// f.bin, 2500 bytes, cut into three pieces of 1000 in dir/c, with dir/r made to restore
// into; the first piece's name (empty when the chunking failed).
QString threePieces(const ScratchDir& dir, bool zipped)
{
    // 2500 bytes at 1000 per piece give pieces of 1000, 1000 and 500, so exactly 3 are expected
    // and anything else yields an empty name.
    writeAll(dir.file("f.bin"), pattern(2500));
    QDir().mkpath(dir.file("c"));
    QDir().mkpath(dir.file("r"));
    kv::TFileChunker ch;
    ch.FileName = dir.file("f.bin");
    ch.Folder = dir.file("c");
    ch.ChunkSize = 1000;
    ch.ZipToo = zipped;
    return ch.MakeChunkFiles() == 3 ? ch.FirstChunkName() : QString();
}

} // namespace

TEST(FileChunker, Crc32KnownValue)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; passing 0 as the first
    // argument starts a fresh checksum.
    EXPECT_EQ(kv::Crc32(0, "123456789", 9), 0xCBF43926u);
    // Continuing over two halves gives the same as one pass.
    EXPECT_EQ(kv::Crc32(kv::Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(FileChunker, Sha256KnownValues)
{
    kv::Sha256 h;
    h.add("a", 1);
    h.add("bc", 2);
    // The SHA-256 test vector for "abc", fed in two parts so that add() is shown to continue the
    // running hash.
    EXPECT_EQ(h.result().toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // After a result the hash starts again, empty.
    EXPECT_EQ(h.result().toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A manifest and pieces of "abc" in 2-byte pieces, made independently from the layout in
// docs/formats.md: they must restore, and chunking "abc" again must write the same bytes.
TEST(FileChunker, ManifestWrittenBeforeRestoresAndIsWrittenAlike)
{
    // A manifest written by hand, not by the code under test; the restore must accept it and the
    // later chunking must reproduce it byte for byte.
    const QByteArray manifest = QByteArray::fromHex("4b564348554e4b1a0100000000000000070000006162632e"
                                                    "74787403000000000000000200000000000000020000006d"
                                                    "48839e6fdfb906ba7816bf8f01cfea414140de5dae2223b0"
                                                    "0361a396177a9cb410ff61f20015ad77e058f4");
    ScratchDir dir;
    QDir().mkpath(dir.file("old"));
    QDir().mkpath(dir.file("back"));
    writeAll(dir.file("old/abc.txt.kvchunks"), manifest);
    writeAll(dir.file("old/abc.txt.001"), "ab");
    writeAll(dir.file("old/abc.txt.002"), "c");
    kv::TFileChunker back;
    back.FileName = dir.file("old/abc.txt.001");
    back.Folder = dir.file("back");
    // Only the first piece is named; the manifest is found beside it (".001" maps to ".kvchunks",
    // as checked further down).
    ASSERT_TRUE(back.RestoreAllChunks()) << back.LastError.toStdString();
    EXPECT_EQ(readAll(dir.file("back/abc.txt")), "abc");

    // Chunking "abc" again writes the same manifest in version 2: with the file's mode
    // (0640 here) after the hash, and the final CRC over that.
    QDir().mkpath(dir.file("new"));
    // Fixes the mode on the restored file so the mode bytes of the manifest written next are known
    // in advance.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file("back/abc.txt")).constData(), 0640), 0);
    kv::TFileChunker ch;
    ch.FileName = dir.file("back/abc.txt");
    ch.Folder = dir.file("new");
    ch.ChunkSize = 2;
    ASSERT_EQ(ch.MakeChunkFiles(), 2) << ch.LastError.toStdString();
    // The expected version 2 bytes: drop the old trailing 4-byte CRC, set byte 8 to 2, append 0640
    // (416 = 0x1A0) as four bytes, least significant first, then a CRC over all of it, again least
    // significant byte first.
    QByteArray v2 = manifest.left(manifest.size() - 4);
    v2[8] = 2;
    v2 += QByteArray::fromHex("a0010000");
    const uint32_t crc = kv::Crc32(0, v2.constData(), size_t(v2.size()));
    for (int i = 0; i < 4; ++i)
        v2 += char((crc >> (8 * i)) & 0xFF);
    EXPECT_EQ(readAll(dir.file("new/abc.txt.kvchunks")), v2);

    // Pieces that pass their CRCs but not the whole's SHA-256 leave nothing behind.
    kv::TChunkManifest m = *kv::TChunkManifest::fromBytes(manifest);
    // Flipping one bit of the stored whole-file hash leaves every piece CRC correct, so only the
    // SHA-256 check can reject the restore.
    m.sha256[0] = char(m.sha256[0] ^ 1);
    QFile::remove(dir.file("old/abc.txt.kvchunks"));
    writeAll(dir.file("old/abc.txt.kvchunks"), m.toBytes());
    QDir().mkpath(dir.file("again"));
    back.Folder = dir.file("again");
    EXPECT_FALSE(back.RestoreAllChunks());
    EXPECT_TRUE(back.LastError.contains("SHA-256")) << back.LastError.toStdString();
    // Hidden files are counted as well, so a temporary left by the failed restore would also fail
    // this check.
    EXPECT_EQ(QDir(dir.file("again")).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(FileChunker, RoundTripTable)
{
    // Each case gives the expected piece count: 3001 bytes at 1000 give 3 full pieces and 1 byte
    // (4); 20000001 at 9000000 give 9000000, 9000000 and 2000001 (3).
    struct Case {
        const char* what;
        int size;
        int chunk;
        bool zipped;
        int pieces;
    } cases[] = {
        { "exact multiple", 3000, 1000, false, 3 },
        { "one byte more", 3001, 1000, false, 4 },
        { "zipped", 3001, 1000, true, 4 },
        { "one piece", 10, 1000, false, 1 },
        // Pieces copied in several steps and checked in many blocks.
        { "large pieces", 20000001, 9000000, false, 3 },
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        QDir().mkpath(dir.file("chunks"));
        QDir().mkpath(dir.file("back"));
        const QByteArray data = pattern(c.size);
        writeAll(dir.file("big.dat"), data);
        kv::TFileChunker ch;
        ch.FileName = dir.file("big.dat");
        ch.Folder = dir.file("chunks");
        ch.ChunkSize = c.chunk;
        ch.ZipToo = c.zipped;
        ASSERT_EQ(ch.MakeChunkFiles(), c.pieces) << c.what << ch.LastError.toStdString();
        EXPECT_EQ(ch.FirstChunkName(), dir.file("chunks/big.dat.001"));
        EXPECT_TRUE(QFileInfo::exists(dir.file("chunks/big.dat.kvchunks")));
        // Zipped pieces hold compressed bytes, so only a plain first piece can be compared with
        // the data's first ChunkSize bytes.
        if (!c.zipped) {
            EXPECT_EQ(readAll(dir.file("chunks/big.dat.001")), data.left(c.chunk)) << c.what;
        }

        kv::TFileChunker back;
        back.FileName = ch.FirstChunkName();
        back.Folder = dir.file("back");
        back.ChunkSize = 77; // restore never uses the spin's size
        // With deletion on, a successful restore must remove every piece and the manifest, leaving
        // the pieces folder empty and only the restored file in "back".
        back.DeleteAfterRestore = true;
        ASSERT_TRUE(back.RestoreAllChunks()) << c.what << back.LastError.toStdString();
        EXPECT_EQ(back.RestoredFileName(), dir.file("back/big.dat"));
        EXPECT_EQ(readAll(dir.file("back/big.dat")), data) << c.what;
        EXPECT_EQ(QDir(dir.file("chunks")).entryList(QDir::Files | QDir::Hidden).size(), 0) << c.what;
        EXPECT_EQ(QDir(dir.file("back")).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.what;
    }
}

TEST(FileChunker, DamagedPiecesFailAndEverythingIsKept)
{
    // Every kind of damage must make the restore fail while the pieces and manifest stay in place.
    // TargetExists damages no piece; it puts a file at the restore's target name, which the
    // restore must not overwrite.
    enum Damage { Truncate, Corrupt, Missing, ZipCorrupt, TargetExists };
    for (Damage d : { Truncate, Corrupt, Missing, ZipCorrupt, TargetExists }) {
        ScratchDir dir;
        const QString first = threePieces(dir, d == ZipCorrupt);
        ASSERT_FALSE(first.isEmpty());
        const QString second = dir.file("c/f.bin.002");
        QByteArray piece = readAll(second);
        switch (d) {
        case Truncate:
            // One byte short of the 1000 that the manifest gives for the second piece.
            writeAll(second, piece.left(999));
            break;
        case Corrupt:
        case ZipCorrupt:
            // XOR with 0x55 changes a middle byte of the second piece; in the zipped case the zip
            // data itself is damaged.
            piece[piece.size() / 2] = char(piece[piece.size() / 2] ^ 0x55);
            writeAll(second, piece);
            break;
        case Missing:
            QFile::remove(second);
            break;
        case TargetExists:
            writeAll(dir.file("r/f.bin"), "keep me");
            break;
        }
        kv::TFileChunker back;
        back.FileName = first;
        back.Folder = dir.file("r");
        back.DeleteAfterRestore = true;
        EXPECT_FALSE(back.RestoreAllChunks()) << int(d);
        EXPECT_FALSE(back.LastError.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(dir.file("c/f.bin.001"))) << int(d);
        EXPECT_TRUE(QFileInfo::exists(dir.file("c/f.bin.kvchunks"))) << int(d);
        // Nothing written: no restored file, no temporary left behind.
        const QStringList left = QDir(dir.file("r")).entryList(QDir::Files | QDir::Hidden);
        // Only TargetExists leaves a file in "r", and it must be the earlier file, unchanged.
        EXPECT_EQ(left, d == TargetExists ? QStringList({ "f.bin" }) : QStringList()) << int(d);
        if (d == TargetExists) {
            EXPECT_EQ(readAll(dir.file("r/f.bin")), "keep me");
        }
    }
}

TEST(FileChunker, StoppingLeavesNoPiecesAndKeepsThePiecesOfARestore)
{
    ScratchDir dir;
    writeAll(dir.file("f.bin"), pattern(3000000));
    QDir().mkpath(dir.file("c"));
    QDir().mkpath(dir.file("r"));
    int calls = 0;
    kv::TFileChunker ch;
    ch.FileName = dir.file("f.bin");
    ch.Folder = dir.file("c");
    ch.ChunkSize = 1000000;
    // The callback answers false on its fifth call, stopping the chunking part way through 3
    // pieces of 1000000 bytes.
    ch.OnProgress = [&](int) { return ++calls < 5; };
    EXPECT_EQ(ch.MakeChunkFiles(), 0);
    EXPECT_EQ(ch.LastError, "Stopped.");
    // A stopped chunking must remove whatever it had written, hidden temporaries included.
    EXPECT_EQ(QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The same chunker, with its callback cleared, must then finish, so a stopped run leaves
    // nothing that blocks the next one.
    ch.OnProgress = nullptr;
    ASSERT_EQ(ch.MakeChunkFiles(), 3) << ch.LastError.toStdString();
    const QStringList pieces = QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden);
    calls = 0;
    kv::TFileChunker back;
    back.FileName = ch.FirstChunkName();
    back.Folder = dir.file("r");
    back.DeleteAfterRestore = true;
    back.OnProgress = [&](int) { return ++calls < 5; };
    EXPECT_FALSE(back.RestoreAllChunks());
    EXPECT_EQ(back.LastError, "Stopped.");
    // A stopped restore leaves the pieces exactly as they were, even with DeleteAfterRestore on,
    // and writes nothing to "r".
    EXPECT_EQ(QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden), pieces);
    EXPECT_EQ(QDir(dir.file("r")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Between two file systems the kernel will not copy; the pieces then go through a buffer.
TEST(FileChunker, RoundTripBetweenFileSystems)
{
    ScratchDir dir;
    // /dev/shm usually lies on a separate memory file system; when it does not, or cannot be used,
    // the test is skipped below.
    QTemporaryDir memory(QStringLiteral("/dev/shm/kv-chunker-XXXXXX"));
    struct stat a {
    }, b {};
    // Equal st_dev values mean both folders lie on one file system, so the copy between file
    // systems would not be exercised.
    if (!memory.isValid() || ::stat(QFile::encodeName(memory.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(dir.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to copy between";
    const QByteArray data = pattern(2500000);
    writeAll(memory.filePath("m.bin"), data);
    QDir().mkpath(memory.filePath("back"));
    kv::TFileChunker ch;
    ch.FileName = memory.filePath("m.bin");
    ch.Folder = dir.path();
    ch.ChunkSize = 1000000;
    ASSERT_EQ(ch.MakeChunkFiles(), 3) << ch.LastError.toStdString();
    // The third piece of 2500000 bytes at 1000000 holds the last 500000 bytes.
    EXPECT_EQ(readAll(dir.file("m.bin.003")), data.mid(2000000));
    kv::TFileChunker back;
    back.FileName = ch.FirstChunkName();
    back.Folder = memory.filePath("back");
    ASSERT_TRUE(back.RestoreAllChunks()) << back.LastError.toStdString();
    EXPECT_EQ(readAll(memory.filePath("back/m.bin")), data);
}

TEST(FileChunker, ExistingPiecesAreNeverReplaced)
{
    ScratchDir dir;
    writeAll(dir.file("f.bin"), pattern(1500));
    // A stray file with the second piece's name; 1500 bytes at 1000 would make ".001" and ".002".
    writeAll(dir.file("f.bin.002"), "earlier");
    kv::TFileChunker ch;
    ch.FileName = dir.file("f.bin");
    ch.Folder = dir.path();
    ch.ChunkSize = 1000;
    // The whole run is refused before any piece is written: ".002" keeps its bytes and no ".001"
    // appears.
    EXPECT_EQ(ch.MakeChunkFiles(), 0);
    EXPECT_EQ(readAll(dir.file("f.bin.002")), "earlier");
    EXPECT_FALSE(QFileInfo::exists(dir.file("f.bin.001")));
}

TEST(FileChunker, ManifestReaderRefusesBadManifests)
{
    // 2001 bytes at 1000 per piece make three pieces of 1000, 1000 and 1, hence three CRCs and
    // pieceLength(2) == 1.
    kv::TChunkManifest m;
    m.baseName = "a.txt";
    m.totalSize = 2001;
    m.chunkSize = 1000;
    m.crcs = { 1, 2, 3 };
    m.sha256 = QByteArray(32, 'x');
    const QByteArray good = m.toBytes();
    const auto back = kv::TChunkManifest::fromBytes(good);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->baseName, "a.txt");
    EXPECT_EQ(back->pieceLength(2), 1u);

    auto refused
        = [](kv::TChunkManifest x) { return !kv::TChunkManifest::fromBytes(x.toBytes()).has_value(); };
    kv::TChunkManifest bad = m;
    // A base name with a folder part would let a restore write outside its folder, so the reader
    // refuses it.
    bad.baseName = "../etc/passwd";
    EXPECT_TRUE(refused(bad));
    bad = m;
    bad.crcs = { 1, 2 }; // count does not fit the sizes
    EXPECT_TRUE(refused(bad));
    bad = m;
    bad.chunkSize = 0;
    EXPECT_TRUE(refused(bad));
    QByteArray flipped = good;
    // A single flipped bit inside an otherwise valid manifest must be rejected.
    flipped[20] = char(flipped[20] ^ 1);
    EXPECT_FALSE(kv::TChunkManifest::fromBytes(flipped).has_value());
    // Every strict prefix, the empty one included, is refused, so a cut-off manifest never parses.
    for (int n = 0; n < good.size(); ++n)
        EXPECT_FALSE(kv::TChunkManifest::fromBytes(good.left(n)).has_value()) << n;
    EXPECT_EQ(kv::ChunkManifestFor("/x/a.txt.001"), "/x/a.txt.kvchunks");
    // A name without a piece number has no manifest, and the result is an empty string.
    EXPECT_EQ(kv::ChunkManifestFor("/x/a.txt"), "");
}

TEST(FileChunker, RestoredFileKeepsTheOriginalsMode)
{
    // Each mode goes through both a plain and a zipped round trip.
    for (mode_t mode : { 0640, 0755, 0600 }) {
        ScratchDir dir;
        writeAll(dir.file("f.bin"), pattern(2500));
        ASSERT_EQ(::chmod(QFile::encodeName(dir.file("f.bin")).constData(), mode), 0);
        QDir().mkpath(dir.file("c"));
        QDir().mkpath(dir.file("r"));
        for (bool zipped : { false, true }) {
            const QString sub = zipped ? "c/z" : "c/p";
            QDir().mkpath(dir.file(sub));
            kv::TFileChunker ch;
            ch.FileName = dir.file("f.bin");
            ch.Folder = dir.file(sub);
            ch.ChunkSize = 1000;
            ch.ZipToo = zipped;
            ASSERT_EQ(ch.MakeChunkFiles(), 3) << ch.LastError.toStdString();
            const QString out = dir.file(zipped ? "r/z" : "r/p");
            QDir().mkpath(out);
            kv::TFileChunker back;
            back.FileName = ch.FirstChunkName();
            back.Folder = out;
            ASSERT_TRUE(back.RestoreAllChunks()) << back.LastError.toStdString();
            struct stat st { };
            ASSERT_EQ(::stat(QFile::encodeName(out + "/f.bin").constData(), &st), 0);
            // Masking with 07777 compares the permission bits along with setuid, setgid and
            // sticky, and drops the file type.
            EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode << " zipped " << zipped;
        }
    }
    // A version 1 manifest holds no mode: the restored file gets a new file's mode.
    ScratchDir dir;
    QDir().mkpath(dir.file("r"));
    kv::TChunkManifest m;
    m.baseName = "old.txt";
    m.totalSize = 3;
    m.chunkSize = 3;
    m.crcs = { kv::Crc32(0, "abc", 3) };
    kv::Sha256 h;
    h.add("abc", 3);
    m.sha256 = h.result();
    m.version = 1;
    const QByteArray v1 = m.toBytes();
    // 7 is the length of "old.txt" and 32 is the digest size, Sha256::kBytes.
    ASSERT_EQ(v1.size(), 8 + 4 + 4 + 4 + 7 + 8 + 8 + 4 + 4 + 32 + 4); // no mode field
    writeAll(dir.file("old.txt.kvchunks"), v1);
    writeAll(dir.file("old.txt.001"), "abc");
    // umask 027 clears group write and every bit for others, so the usual new-file mode 0666
    // becomes the expected 0640.
    const mode_t before = ::umask(027);
    kv::TFileChunker back;
    back.FileName = dir.file("old.txt.001");
    back.Folder = dir.file("r");
    const bool ok = back.RestoreAllChunks();
    ::umask(before);
    ASSERT_TRUE(ok) << back.LastError.toStdString();
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("r/old.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A pipe where a piece or the manifest should be is refused at once, never waited on.
TEST(FileChunker, PipesInPlaceOfPiecesAreRefusedWithoutWaiting)
{
    ::alarm(60); // a restore that waits on a pipe ends the test program
    // The pipe replaces a middle piece, the manifest and the first piece in turn, each in plain
    // and zipped form.
    for (const char* replaced : { "f.bin.002", "f.bin.kvchunks", "f.bin.001" }) {
        for (bool zipped : { false, true }) {
            ScratchDir dir;
            const QString first = threePieces(dir, zipped);
            ASSERT_FALSE(first.isEmpty());
            const QByteArray target = QFile::encodeName(dir.file(QStringLiteral("c/") + replaced));
            ASSERT_EQ(::unlink(target.constData()), 0);
            // A FIFO with no writer would block a plain open for reading; the alarm above ends the
            // program if the restore waits on it.
            ASSERT_EQ(::mkfifo(target.constData(), 0600), 0);
            kv::TFileChunker back;
            back.FileName = first;
            back.Folder = dir.file("r");
            back.DeleteAfterRestore = true;
            EXPECT_FALSE(back.RestoreAllChunks()) << replaced;
            EXPECT_TRUE(back.LastError.contains("not a regular file")) << back.LastError.toStdString();
            // The refusal comes before anything is written to "r".
            EXPECT_EQ(QDir(dir.file("r")).entryList(QDir::Files | QDir::Hidden), QStringList()) << replaced;
        }
    }
    // Nor is a pipe chunked.
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600), 0);
    kv::TFileChunker ch;
    ch.FileName = dir.file("pipe");
    ch.Folder = dir.path();
    EXPECT_EQ(ch.MakeChunkFiles(), 0);
    EXPECT_TRUE(ch.LastError.contains("not a regular file")) << ch.LastError.toStdString();
    ::alarm(0);
}

// A run killed part way leaves only what the next run recognises and clears: that run then
// makes the whole set.
TEST(FileChunker, KilledRunLeavesNothingTheNextRunTripsOn)
{
    ScratchDir dir;
    writeAll(dir.file("f.bin"), pattern(3000000));
    QDir().mkpath(dir.file("c"));
    // The child chunks and kills itself with SIGKILL halfway through, so none of its cleanup code
    // can run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kv::TFileChunker ch;
        ch.FileName = dir.file("f.bin");
        ch.Folder = dir.file("c");
        ch.ChunkSize = 100000;
        ch.OnProgress = [](int percent) {
            if (percent >= 50)
                ::raise(SIGKILL);
            return true;
        };
        // The result is ignored: the child is meant to die inside this call, and _exit only
        // follows if it never reaches 50 percent.
        ch.MakeChunkFiles();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died by a signal, proving the run was cut off rather than finished.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // What the killed run left must carry only the ".kvchunk-" temporary prefix, never a finished
    // piece or manifest name.
    for (const QString& name : QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name.startsWith(".kvchunk-")) << name.toStdString();

    // A run killed while it renamed: some pieces have their names, the manifest has not.
    const QString other = dir.file("c/g.bin");
    writeAll(other, pattern(2500));
    {
        kv::TFileChunker ch;
        ch.FileName = other;
        ch.Folder = dir.file("c");
        ch.ChunkSize = 1000;
        ASSERT_EQ(ch.MakeChunkFiles(), 3);
    }
    // Temporaries named with the dead child's pid look like leftovers of a process that no longer
    // runs.
    const QString deadTemp = QStringLiteral(".kvchunk-%1-AbCdEf").arg(child);
    ASSERT_TRUE(QFile::rename(dir.file("c/g.bin.kvchunks"), dir.file("c/" + deadTemp)));
    // g.bin's third piece and its manifest become temporaries, while ".001" and ".002" keep their
    // finished names.
    QFile::rename(dir.file("c/g.bin.003"), dir.file(QStringLiteral("c/.kvchunk-%1-GhIjKl").arg(child)));
    // A temporary of a process that still runs is left alone.
    const QString mine = QStringLiteral(".kvchunk-%1-MnOpQr").arg(::getpid());
    writeAll(dir.file("c/" + mine), "in use");

    kv::TFileChunker ch;
    ch.FileName = dir.file("f.bin");
    ch.Folder = dir.file("c");
    ch.ChunkSize = 100000;
    // 3000000 bytes at 100000 per piece make 30 pieces.
    ASSERT_EQ(ch.MakeChunkFiles(), 30) << ch.LastError.toStdString();
    QStringList left = QDir(dir.file("c")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), 30 + 1 + 1 + 1) << left.join(' ').toStdString(); // pieces, manifest, g.bin, mine
    EXPECT_TRUE(left.contains(mine));
    // The partial set of g.bin, left without a manifest, is cleared by the next run, and so are
    // the dead process's temporaries.
    EXPECT_FALSE(left.contains("g.bin.001"));
    EXPECT_FALSE(left.contains(deadTemp));
    kv::TFileChunker again;
    again.FileName = other;
    again.Folder = dir.file("c");
    again.ChunkSize = 1000;
    // With nothing of g.bin's set left, the file can be chunked again without hitting existing
    // pieces.
    EXPECT_EQ(again.MakeChunkFiles(), 3) << again.LastError.toStdString();
}
