/*
 * Tests the file-mask matcher, the mask-list safety check and TFileAndDirIterator's walk over
 * scratch trees, covering name order, hidden entries, symbolic links, zip members, progress
 * callbacks and names whose bytes are not UTF-8. Each iterator test sets public fields
 * (RootFolder, FileMask, SearchSubFolders, ReadZipFiles, ZipMemberSizeCap) and then calls
 * IterateFindingFiles, which returns the number of files found. Results are read through
 * AllFullNames and through per-folder TFolderful objects picked by index with fGetOneFolderful.
 * ProcessAllFilesFound runs after a search, hands each found file to OnProcessingAFile and reports
 * a percentage to OnFilesProgress, whose false return ends the run.
 */
#include "kv_file_iterator.h"
#include "kv_file_names.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kv::test::ScratchDir;
using kv::test::writeAll;

// Windows-style rules: "*.*" also takes names without a dot, case is ignored even for non-ASCII
// letters, each "?" stands for exactly one character, ";" separates masks and spaces around them
// are trimmed, and a list with no non-empty mask matches every name.
TEST(FileMasks, WindowsRules)
{
    struct Row {
        const char* name;
        const char* masks;
        bool match;
    };
    const Row rows[] = {
        { "README", "*.*", true }, // "*.*" takes dot-less names
        { "a.txt", "*.*", true },
        { "notes", "notes.*", true },
        { "notes2", "notes.*", false },
        { "a.TXT", "*.txt", true }, // case-insensitive
        { "Ärger.txt", "ä*.TXT", true },
        { "a.txt.bak", "*.txt", false },
        { "a.xml", "*.txt;*.xml", true }, // ";" lists
        { "a.xml", " *.txt ; *.xml ", true },
        { "a.doc", "*.txt;*.xml", false },
        { "baby12.doll", "baby??.doll", true },
        { "baby1.doll", "baby??.doll", false },
        { "baby123.doll", "baby??.doll", false },
        { "abcabd", "*abd", true }, // back-tracking
        { "anything", "", true }, // empty list: all
        { "anything", ";;", true },
        { "x", "?", true },
        { "", "?", false },
    };
    // The streamed name and mask identify the failing row.
    for (const Row& r : rows)
        EXPECT_EQ(kv::MatchesMask(QString::fromUtf8(r.name), QString::fromUtf8(r.masks)), r.match)
            << r.name << " / " << r.masks;
}

TEST(FileMasks, MasksNamingFoldersAreUnsafe)
{
    // IsSafeMaskList rejects a whole list when any one mask holds "..", "/" or "\\", so "*.txt;.."
    // fails even though its first mask is harmless.
    EXPECT_TRUE(kv::IsSafeMaskList("*.txt;baby??.doll"));
    for (const char* bad : { "../*.txt", "sub/*.txt", "*.txt;..", "a\\b" })
        EXPECT_FALSE(kv::IsSafeMaskList(bad)) << bad;
}

namespace {

// At the root, "*.txt" matches a.txt, B.TXT and z.txt in mixed case, skip.doc fails the mask, and
// the dot-named file and folder must stay unlisted; A, b and b/inner each hold one matching file.
void makeTree(const QString& root)
{
    QDir d(root);
    d.mkpath("b/inner");
    d.mkpath("A");
    d.mkpath(".hidden");
    writeAll(root + "/z.txt", "z");
    writeAll(root + "/B.TXT", "B");
    writeAll(root + "/a.txt", "a");
    writeAll(root + "/skip.doc", "d");
    writeAll(root + "/.dot.txt", "hidden");
    writeAll(root + "/.hidden/h.txt", "hidden");
    writeAll(root + "/A/one.txt", "1");
    writeAll(root + "/b/two.txt", "2");
    writeAll(root + "/b/inner/three.txt", "3");
}

// Assumes every full name begins with root plus "/": for a root of "/tmp/x" (6 characters),
// "/tmp/x/A/one.txt" becomes "A/one.txt".
QStringList relative(const QString& root, const QStringList& full)
{
    QStringList out;
    for (const QString& f : full)
        out << f.mid(root.size() + 1);
    return out;
}

} // namespace

TEST(FileAndDirIterator, NameOrderFoldersFirstHiddenSkipped)
{
    ScratchDir dir;
    makeTree(dir.path());
    TFileAndDirIterator it;
    it.RootFolder = dir.path();
    it.FileMask = "*.txt";
    // Only the root is searched here, and the order a.txt, B.TXT, z.txt shows that names are
    // compared without regard to case.
    EXPECT_EQ(it.IterateFindingFiles(), 3);
    EXPECT_EQ(relative(dir.path(), it.AllFullNames()), QStringList({ "a.txt", "B.TXT", "z.txt" }));

    // The same object is searched again with new settings: the root's files come before any
    // subfolder's, and folder A sorts before b.
    it.SearchSubFolders = true;
    EXPECT_EQ(it.IterateFindingFiles(), 6);
    EXPECT_EQ(relative(dir.path(), it.AllFullNames()),
        QStringList({ "a.txt", "B.TXT", "z.txt", "A/one.txt", "b/two.txt", "b/inner/three.txt" }));
    // The four folders are the root, A, b and b/inner, numbered in the same order as their files;
    // .hidden is not counted.
    ASSERT_EQ(it.fGetTotalFolders(), 4);
    EXPECT_EQ(it.fGetOneFolderful(1).fGetDirName(), dir.path() + "/A");
    EXPECT_EQ(it.fGetOneFolderful(3).fGetAShortName(0), "three.txt");

    // With six files found, the percentages are 1*100/6 = 16 and 2*100/6 = 33 (truncated), then
    // 50; the callback returns false at 50, so only the three root files are processed.
    std::vector<int> percents;
    QStringList seen;
    it.OnProcessingAFile = [&](const QString& full, const TSearchRec& rec) {
        seen << rec.Name;
        EXPECT_TRUE(full.endsWith(rec.Name));
        // Every file in the tree holds one byte.
        EXPECT_EQ(rec.Size, 1);
    };
    it.OnFilesProgress = [&](int p) {
        percents.push_back(p);
        return p < 50; // stop once half is done
    };
    it.ProcessAllFilesFound();
    EXPECT_EQ(seen, QStringList({ "a.txt", "B.TXT", "z.txt" }));
    EXPECT_EQ(percents, std::vector<int>({ 16, 33, 50 }));
}

TEST(FileAndDirIterator, SymlinksAreNotFollowedAndMissingRootFindsNothing)
{
    ScratchDir dir;
    ScratchDir outside;
    writeAll(outside.file("secret.txt"), "s");
    QDir(dir.path()).mkdir("root");
    const QString root = dir.file("root");
    writeAll(root + "/own.txt", "o");
    // One link points at a folder outside the root and the other at a file outside it; neither is
    // followed or listed, so own.txt is the only file counted.
    ASSERT_TRUE(QFile::link(outside.path(), root + "/linked"));
    ASSERT_TRUE(QFile::link(outside.file("secret.txt"), root + "/secret-link.txt"));

    TFileAndDirIterator it;
    it.RootFolder = root;
    it.SearchSubFolders = true;
    EXPECT_EQ(it.IterateFindingFiles(), 1);
    EXPECT_EQ(relative(root, it.AllFullNames()), QStringList({ "own.txt" }));

    // A root that does not exist yields zero files rather than an error.
    it.RootFolder = dir.file("missing");
    EXPECT_EQ(it.IterateFindingFiles(), 0);
    it.ProcessAllFilesFound(); // nothing to do, no division by zero
}

TEST(FileAndDirIterator, ZipMembersListedWhenAskedUnsafeNamesDropped)
{
    ScratchDir dir;
    const QString archive = dir.file("pack.zip");
    {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        static const char a[] = "alpha", b[] = "beta", c[] = "evil";
        // Members are added with sub/b.txt first; the listing below puts a.txt first. The
        // "../escape.txt" member must be dropped for its unsafe name, and c.doc fails the mask.
        zip_file_add(z, "sub/b.txt", zip_source_buffer(z, b, 4, 0), 0);
        zip_file_add(z, "a.txt", zip_source_buffer(z, a, 5, 0), 0);
        zip_file_add(z, "../escape.txt", zip_source_buffer(z, c, 4, 0), 0);
        zip_file_add(z, "c.doc", zip_source_buffer(z, c, 4, 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    writeAll(dir.file("plain.txt"), "p");

    TFileAndDirIterator it;
    it.RootFolder = dir.path();
    it.FileMask = "*.txt";
    EXPECT_EQ(it.IterateFindingFiles(), 1); // archives stay closed unless asked
    it.ReadZipFiles = true;
    // 3 = plain.txt plus the members a.txt and sub/b.txt.
    ASSERT_EQ(it.IterateFindingFiles(), 3);
    // The archive counts as a second folder named by its own path, and each member's full name is
    // the archive path, "/" and the member name.
    ASSERT_EQ(it.fGetTotalFolders(), 2);
    const TFolderful& members = it.fGetOneFolderful(1);
    EXPECT_EQ(members.fGetDirName(), archive);
    EXPECT_EQ(members.fGetAShortName(0), "a.txt");
    EXPECT_EQ(members.fGetAFullname(1), archive + "/sub/b.txt");
    EXPECT_EQ(members.fGetSearchRec(1).ZipMember, "sub/b.txt");

    QByteArray bytes;
    EXPECT_TRUE(kv::ReadZipMember(archive, "sub/b.txt", bytes, 100));
    EXPECT_EQ(bytes, "beta");
    QString why;
    // a.txt is 5 bytes, over the 4-byte cap, so the read fails and fills in a reason.
    EXPECT_FALSE(kv::ReadZipMember(archive, "a.txt", bytes, 4, &why)); // over the cap
    EXPECT_FALSE(why.isEmpty());
    it.ZipMemberSizeCap = 4;
    // With the cap at 4, a.txt (5 bytes) is left out and sub/b.txt (exactly 4 bytes) stays, so a
    // member as large as the cap is kept: 2 = plain.txt + sub/b.txt.
    EXPECT_EQ(it.IterateFindingFiles(), 2); // a.txt (5 bytes) left out
}

// A name whose bytes are not UTF-8 (a Latin-1 "é", in a folder so named too) is found, and
// its full name opens the very file; pipes are not listed.
TEST(FileAndDirIterator, NamesThatAreNotUtf8AreFoundByTheirBytes)
{
    ScratchDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // The folder and files are made with POSIX calls on raw bytes, because these names cannot be
    // written as valid UTF-8.
    ASSERT_EQ(::mkdir((root + "/d\xE9j\xE0").constData(), 0700), 0);
    for (const QByteArray& name : { QByteArray("/r\xE9sum\xE9.txt"), QByteArray("/d\xE9j\xE0/in.txt") }) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        ::close(fd);
    }
    writeAll(dir.file("plain.txt"), "p");
    // A FIFO whose name matches "*.txt" must still not be counted.
    ASSERT_EQ(::mkfifo((root + "/pipe.txt").constData(), 0600), 0);

    TFileAndDirIterator it;
    it.RootFolder = dir.path();
    it.FileMask = "*.txt";
    it.SearchSubFolders = true;
    // 3 = plain.txt, the Latin-1 file in the root, and in.txt in the Latin-1 folder.
    ASSERT_EQ(it.IterateFindingFiles(), 3);
    const QStringList names = it.AllFullNames();
    EXPECT_EQ(relative(dir.path(), names).value(0), "plain.txt");
    // encodeFileName turns each listed name back into exactly the bytes on disk.
    EXPECT_EQ(kv::encodeFileName(names.value(1)), root + "/r\xE9sum\xE9.txt");
    EXPECT_EQ(kv::encodeFileName(names.value(2)), root + "/d\xE9j\xE0/in.txt");
    // displayFileName shows each byte that cannot be decoded as a "\x" escape with two hex digits.
    EXPECT_EQ(kv::displayFileName(it.fGetOneFolderful(0).fGetAShortName(1)), "r\\xE9sum\\xE9.txt");
    EXPECT_EQ(it.fGetOneFolderful(0).fGetSearchRec(1).Size, 3);
    QFile f;
    // The full name found by the search is enough to open the file, which holds the 3 bytes
    // written above.
    ASSERT_TRUE(kv::openRegularFile(f, names.value(2)));
    EXPECT_EQ(f.readAll(), "abc");
}
