/*
 * Tests the batch routines: reading dates out of file names, setting modification dates, parsing
 * and formatting dates in user formats, TFileComparer, folder names built from templates, template
 * files, copying or moving while keeping the folder structure, masked deletion and new names built
 * from a mask and a template. Most tests work in a ScratchDir, write files with writeAll and check
 * the results on disk with readAll and QFileInfo. TFileComparer is driven by setting FileName1,
 * FileName2 and IgnoreLineBreakDifferences, calling Compare, and reading its Same* flags and
 * PercentMatching. The same comparer is reused for several pairs, so each Compare has to replace
 * the results of the one before it.
 */
#include "kv_file_batch.h"
#include "kv_file_compare.h"
#include "kv_file_dates.h"
#include "kv_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

// A mask matches at the start of the name unless it begins with "*", and the folder part of the
// path is ignored. A missing month and day come out as 7 and 15. "YY" takes its century from the
// choice: 99 gives 1899, 1999 or 2099, and lowercase "yy" with no choice gives 2099. A mask with
// no year, an empty mask, missing digits or an impossible day all fail.
TEST(DateFromFileName, Table)
{
    struct Row {
        const char* mask;
        const char* name;
        TCenturyChoice century;
        int year, month, day; // year 0: no date
    };
    const Row rows[] = {
        { "YYYY_MM_DD", "/x/2012_03_15.txt", TCenturyChoice::None, 2012, 3, 15 },
        { "*YYYY", "report 2019 final.txt", TCenturyChoice::None, 2019, 7, 15 },
        { "YYYY", "report 2019 final.txt", TCenturyChoice::None, 0, 0, 0 },
        { "YYYY", "2019 notes.txt", TCenturyChoice::None, 2019, 7, 15 },
        { "YY", "99 notes.txt", TCenturyChoice::Nineteenth, 1899, 7, 15 },
        { "YY", "99 notes.txt", TCenturyChoice::Twentieth, 1999, 7, 15 },
        { "YY", "99 notes.txt", TCenturyChoice::TwentyFirst, 2099, 7, 15 },
        { "yy", "99 notes.txt", TCenturyChoice::None, 2099, 7, 15 },
        { "*DD.MM.YY", "minutes 24.12.98.txt", TCenturyChoice::Twentieth, 1998, 12, 24 },
        { "MM", "03 only month.txt", TCenturyChoice::None, 0, 0, 0 }, // no year
        { "", "2012.txt", TCenturyChoice::None, 0, 0, 0 },
        { "YYYY", "no digits.txt", TCenturyChoice::None, 0, 0, 0 },
        { "YYYY_MM_DD", "2012_13_45.txt", TCenturyChoice::None, 0, 0, 0 }, // no such day
    };
    for (const Row& r : rows) {
        TDateFromName d;
        const bool got = DateFromFileName(r.mask, QString::fromUtf8(r.name), d, r.century);
        // A row with year 0 requires DateFromFileName to return false.
        EXPECT_EQ(got, r.year != 0) << r.mask << " " << r.name;
        if (got && r.year != 0) {
            EXPECT_EQ(d.year, r.year) << r.name;
            EXPECT_EQ(d.month, r.month) << r.name;
            EXPECT_EQ(d.day, r.day) << r.name;
        }
    }
}

TEST(FileDates, SetFileDateAndUserFormats)
{
    ScratchDir dir;
    const QString f = dir.file("a.txt");
    writeAll(f, "x");
    // SetFileDate takes day, month and year as strings, in that order; 31 April is refused, and so
    // is a missing file.
    ASSERT_TRUE(SetFileDate(f, "15", "3", "2019"));
    EXPECT_EQ(QFileInfo(f).lastModified().date(), QDate(2019, 3, 15));
    EXPECT_FALSE(SetFileDate(f, "31", "4", "2019"));
    EXPECT_FALSE(SetFileDate(dir.file("missing.txt"), "1", "1", "2019"));
    EXPECT_EQ(YearMonthDayAsString(2012, 3, 5), "2012-03-05");

    TYrMmDyHrMn d;
    // In these formats "yyyy", "yy", "mm" and "dd" read digits and other characters must match
    // literally.
    ASSERT_TRUE(DatefromUsersString("2019_03_15", "yyyy_mm_dd", d));
    EXPECT_EQ(StringFromTYrMmDyHrMn(d, "dd.mm.yyyy"), "15.03.2019");
    EXPECT_EQ(StringFromTYrMmDyHrMn(d, "yymmdd"), "190315");
    // "ddmmyy hhhnn" against "150398 10h05" reads day 15, month 03, year 98 (taken as 1998), hour
    // 10, a literal "h", then minutes 05 under "nn".
    ASSERT_TRUE(DatefromUsersString("150398 10h05", "ddmmyy hhhnn", d));
    EXPECT_EQ(d.year, 1998);
    EXPECT_EQ(d.hour, 10);
    EXPECT_EQ(d.minute, 5);
    // Refused: month 13, a non-digit in the month, and a string shorter than its format.
    for (const char* bad : { "2019_13_15", "2019_0x_15", "2019_03" })
        EXPECT_FALSE(DatefromUsersString(bad, "yyyy_mm_dd", d)) << bad;
}

TEST(FileComparer, DuplicatesLineBreaksAndPercent)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "one\r\ntwo\r\n");
    writeAll(dir.file("b"), "one\r\ntwo\r\n");
    writeAll(dir.file("lf"), "one\ntwo\n");
    writeAll(dir.file("half"), "abcd");
    writeAll(dir.file("half2"), "abXd");
    writeAll(dir.file("e1"), "");
    writeAll(dir.file("e2"), "");
    // b gets a's permissions and modification time so that SameAttributes and SameDateTime can
    // hold between the two separate files.
    QFile::setPermissions(dir.file("b"), QFile::permissions(dir.file("a")));
    {
        QFile b(dir.file("b"));
        ASSERT_TRUE(b.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            b.setFileTime(QFileInfo(dir.file("a")).lastModified(), QFileDevice::FileModificationTime));
    }

    TFileComparer cmp;
    cmp.IgnoreLineBreakDifferences = true;
    cmp.FileName1 = dir.file("a");
    cmp.FileName2 = dir.file("b");
    // Same bytes in two different files: every Same* flag holds except SameFile.
    ASSERT_TRUE(cmp.Compare());
    EXPECT_TRUE(cmp.SameSize && cmp.SameContents && cmp.SameAttributes && cmp.SameDateTime);
    EXPECT_FALSE(cmp.SameFile);
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 100);

    // "lf" is 8 bytes against a's 10. With line breaks ignored, SameContents stays false while
    // LineBreaksIgnored is set and the match is 100 percent.
    cmp.FileName2 = dir.file("lf");
    ASSERT_TRUE(cmp.Compare());
    EXPECT_FALSE(cmp.SameContents);
    EXPECT_TRUE(cmp.LineBreaksIgnored);
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 100);
    cmp.IgnoreLineBreakDifferences = false;
    ASSERT_TRUE(cmp.Compare());
    EXPECT_FALSE(cmp.LineBreaksIgnored);
    // The files first differ at index 3 ("\r" against "\n"), so 3 of a's 10 bytes agree: 30
    // percent.
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 30); // "one\r" of 10 bytes

    cmp.FileName1 = dir.file("half");
    cmp.FileName2 = dir.file("half2");
    ASSERT_TRUE(cmp.Compare());
    // "abcd" and "abXd" share a prefix of 2 of 4 bytes: 50 percent.
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 50);
    EXPECT_TRUE(cmp.SameSize);
    EXPECT_FALSE(cmp.SameContents);

    cmp.FileName1 = dir.file("e1");
    cmp.FileName2 = dir.file("e2");
    ASSERT_TRUE(cmp.Compare());
    // Two empty files count as matching 100 percent, not as 0/0.
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 100);

    cmp.FileName2 = dir.file("missing");
    // Compare returns false when either file is missing.
    EXPECT_FALSE(cmp.Compare());
}

// Files of several megabytes: differences and line breaks at and around the places where a
// reader's blocks meet, worked out from the bytes as written.
TEST(FileComparer, LargeFilesAgreeUpToTheirFirstDifference)
{
    ScratchDir dir;
    const qsizetype mib = qsizetype(1) << 20;
    // Over 3 MiB with a letter at every 97th byte, so the file spans several block boundaries and
    // its bytes vary.
    QByteArray base(3 * mib + 123, 'x');
    for (qsizetype i = 0; i < base.size(); i += 97)
        base[i] = char('a' + i % 26);
    writeAll(dir.file("base"), base);
    struct Case {
        const char* what;
        qsizetype at; // where the other file differs (-1: it is shorter by 10 bytes)
        qint64 prefix;
    } cases[] = {
        { "last byte", base.size() - 1, base.size() - 1 },
        { "first byte", 0, 0 },
        { "at a block edge", mib, mib },
        { "just before it", mib - 1, mib - 1 },
        { "shorter", -1, base.size() - 10 },
    };
    // Each case expects PercentMatching = common prefix * 100 / base size; for "at a block edge"
    // the other file differs at index mib, so mib bytes agree.
    for (const Case& c : cases) {
        QByteArray other = base;
        if (c.at < 0)
            other.chop(10);
        else
            other[c.at] = '#';
        writeAll(dir.file("other"), other);
        TFileComparer cmp;
        cmp.FileName1 = dir.file("base");
        cmp.FileName2 = dir.file("other");
        ASSERT_TRUE(cmp.Compare()) << c.what;
        EXPECT_FALSE(cmp.SameContents) << c.what;
        // SameSize holds only when a byte was replaced and not when 10 bytes were chopped off.
        EXPECT_EQ(cmp.SameSize, c.at >= 0) << c.what;
        EXPECT_FLOAT_EQ(cmp.PercentMatching(), float(double(c.prefix) * 100.0 / double(base.size())))
            << c.what;
    }
    // CR LF against LF, with a CR as the very last byte of a raw block and elsewhere: the
    // line breaks fold, and both agree whole.
    QByteArray crlf, lf;
    // Lines of 37 to 86 characters, until the text is within 300 bytes of mib - 2; that line is
    // then sized to end exactly there, so its CR lands at index mib - 2 and its LF at mib - 1.
    for (int i = 0; crlf.size() < 2 * mib + 50; ++i) {
        const qsizetype wanted = mib - 2 - crlf.size(); // puts a CR at index mib - 2
        const QByteArray text(wanted > 0 && wanted < 300 ? wanted : 37 + i % 50, char('a' + i % 26));
        crlf += text + "\r\n";
        lf += text + "\n";
    }
    crlf += "\r"; // a lone CR at the end is a break too
    lf += "\n";
    writeAll(dir.file("crlf"), crlf);
    writeAll(dir.file("lf"), lf);
    TFileComparer cmp;
    cmp.FileName1 = dir.file("crlf");
    cmp.FileName2 = dir.file("lf");
    cmp.IgnoreLineBreakDifferences = true;
    ASSERT_TRUE(cmp.Compare());
    // Raw bytes differ, but with breaks folded the two files agree all the way through.
    EXPECT_FALSE(cmp.SameContents);
    EXPECT_TRUE(cmp.LineBreaksIgnored);
    EXPECT_FLOAT_EQ(cmp.PercentMatching(), 100);
}

TEST(FileComparer, PipesAreNotCompared)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "abc");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600), 0);
    TFileComparer cmp;
    cmp.FileName1 = dir.file("a");
    cmp.FileName2 = dir.file("pipe");
    // A FIFO in either place makes Compare return false.
    EXPECT_FALSE(cmp.Compare());
}

// The same path, the path with "/./" in it, and a hard link all report SameFile. The other Same*
// flags stay false, so a file is never reported as a duplicate of itself.
TEST(FileComparer, OneFileUnderTwoNamesIsNeverADuplicate)
{
    ScratchDir dir;
    writeAll(dir.file("a.txt"), "same");
    ASSERT_EQ(::link(QFile::encodeName(dir.file("a.txt")).constData(),
                  QFile::encodeName(dir.file("hard.txt")).constData()),
        0);
    for (const QString& other : { dir.file("a.txt"), dir.path() + "/./a.txt", dir.file("hard.txt") }) {
        TFileComparer cmp;
        cmp.FileName1 = dir.file("a.txt");
        cmp.FileName2 = other;
        ASSERT_TRUE(cmp.Compare());
        EXPECT_TRUE(cmp.SameFile) << other.toStdString();
        EXPECT_FALSE(cmp.SameSize || cmp.SameContents || cmp.SameAttributes || cmp.SameDateTime)
            << other.toStdString();
    }
}

TEST(FolderNameFromTemplate, KeepsNonQuestionPositionsAndRefusesUnsafeNames)
{
    EXPECT_EQ(FolderNameFromTemplate("XY12notes.txt", "??AA"), "12");
    EXPECT_EQ(FolderNameFromTemplate("/a/b/XY12notes.txt", "AAAA"), "XY12");
    EXPECT_EQ(FolderNameFromTemplate("ab.txt", "AAAA"), "ab");
    EXPECT_EQ(FolderNameFromTemplate("ab.txt", "??"), "");
    EXPECT_EQ(FolderNameFromTemplate("..x.txt", "AA"), "");
    EXPECT_EQ(FolderNameFromTemplate(QString("a") + QChar(1) + "b.txt", "AAA"), "");
}

TEST(TemplateFile, AcceptedLinesBecomeMasks)
{
    ScratchDir dir;
    // Lines starting with ";" are dropped, text from "//" on is cut, leading spaces go, and lines
    // that end up empty are left out, so only "*.txt" and "*.xml" remain.
    writeAll(dir.file("t.txt"), ";comment\r\n*.txt // texts\r\n\r\n// note\r\n  *.xml\r\n //\r\n");
    TAcceptableTemplateStringlist masks;
    ASSERT_TRUE(masks.LoadFromFile(dir.file("t.txt")));
    EXPECT_EQ(masks.Strings, QStringList({ "*.txt", "*.xml" }));
}

TEST(CopyOrMove, KeepsTreeNeverReplacesRefusesUnsafe)
{
    ScratchDir src, dst;
    QDir(src.path()).mkpath("deep");
    writeAll(src.file("deep/XY12a.txt"), "new");
    QString target;
    // The target is the destination root, then the source's folder relative to its root ("deep"),
    // then the new subfolder "12", then the file name. The true argument keeps the source, as
    // checked two lines below.
    EXPECT_EQ(CopyOrMoveAFileRetainingDirStructure(
                  src.file("deep/XY12a.txt"), "12", dst.path(), true, src.path(), &target),
        TCopyMoveOutcome::Done);
    EXPECT_EQ(target, dst.path() + "/deep/12/XY12a.txt");
    EXPECT_EQ(readAll(target), "new");
    EXPECT_TRUE(QFile::exists(src.file("deep/XY12a.txt")));

    // A taken target is left alone, and so is the source.
    writeAll(target, "old");
    EXPECT_EQ(
        CopyOrMoveAFileRetainingDirStructure(src.file("deep/XY12a.txt"), "12", dst.path(), false, src.path()),
        TCopyMoveOutcome::TargetTaken);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(readAll(src.file("deep/XY12a.txt")), "new");

    // A ".." subfolder is refused, so nothing can be placed outside the destination.
    EXPECT_EQ(
        CopyOrMoveAFileRetainingDirStructure(src.file("deep/XY12a.txt"), "..", dst.path(), false, src.path()),
        TCopyMoveOutcome::Refused);
    // An empty subfolder puts the file straight into dst/deep, and false moves it, so the source
    // is gone afterwards.
    EXPECT_EQ(
        CopyOrMoveAFileRetainingDirStructure(src.file("deep/XY12a.txt"), "", dst.path(), false, src.path()),
        TCopyMoveOutcome::Done);
    EXPECT_FALSE(QFile::exists(src.file("deep/XY12a.txt")));
    EXPECT_EQ(readAll(dst.path() + "/deep/XY12a.txt"), "new");
}

TEST(DeleteAllFilesOn, DeletesMatchesRemovesEmptyFoldersFollowsNoLink)
{
    ScratchDir dir, outside;
    writeAll(outside.file("keep.txt"), "k");
    const QString root = dir.file("root");
    QDir().mkpath(root + "/sub/deeper");
    QDir().mkpath(root + "/mixed");
    writeAll(root + "/a.txt", "a");
    writeAll(root + "/b.doc", "b");
    writeAll(root + "/sub/deeper/c.TXT", "c");
    writeAll(root + "/mixed/d.txt", "d");
    writeAll(root + "/mixed/e.xml", "e");
    // The link leads to a folder holding keep.txt, which matches the mask.
    ASSERT_TRUE(QFile::link(outside.path(), root + "/link"));

    // 3 = a.txt, c.TXT and d.txt; keep.txt is not counted, so the link is not followed. Without
    // recursion only a.txt is counted.
    EXPECT_EQ(ListOfFilesAndDirs(root, "*.txt", true), 3);
    EXPECT_EQ(ListOfFilesAndDirs(root, "*.txt", false), 1);
    const TDeleteResult r = DeleteAllFilesOn(root, "*.txt", true, true);
    EXPECT_EQ(r.deleted, 3);
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_EQ(r.foldersRemoved, 2); // sub/deeper, then sub
    EXPECT_TRUE(QFile::exists(root + "/b.doc"));
    EXPECT_TRUE(QFile::exists(root + "/mixed/e.xml"));
    // sub ended up empty and was removed; mixed still holds e.xml and stays.
    EXPECT_FALSE(QFileInfo::exists(root + "/sub"));
    EXPECT_TRUE(QFile::exists(outside.file("keep.txt")));
    // The root is kept even though files were deleted from it.
    EXPECT_TRUE(QFileInfo(root).isDir());
}

TEST(NewNameFromMaskAndTemplate, Table)
{
    struct Row {
        const char* mask;
        const char* templ;
        const char* newFormat;
        int number;
        const char* name;
        const char* ext;
        const char* expected; // "" for no name
    };
    // In a mask, a run of "#" pads the number to the run's width (1 gives "SUN001") and wider
    // numbers stay whole ("SUN1234"). A mask with its own extension supplies it, and "PAGE" gives
    // just the number. In a template, "A" keeps a character, "~" drops one and "^" marks
    // characters read as a date and rewritten in newDateFormat ("2019_03_15" becomes
    // "15.03.2019"); when they are not a date they stay as they are. A result holding "/", a ".."
    // result and an empty result are all refused.
    const Row rows[] = {
        { "SUN###", "", "yyyy_mm_dd", 1, "a", ".txt", "SUN001.txt" },
        { "SUN###", "", "yyyy_mm_dd", 1234, "a", ".txt", "SUN1234.txt" },
        { "SUN#.TXT", "", "yyyy_mm_dd", 7, "noext", "", "SUN7.TXT" },
        { "PAGE", "", "yyyy_mm_dd", 1, "a", ".txt", "1.txt" },
        { "", "AAAA", "yyyy_mm_dd", 0, "abcdef", ".txt", "abcd.txt" },
        { "N#_", "~~AA", "yyyy_mm_dd", 3, "xyzw", ".txt", "N3zw.txt" },
        { "", "^^^^^^^^^^~~~~", "dd.mm.yyyy", 0, "2019_03_15_abc", ".txt", "15.03.2019.txt" },
        { "", "^^^^^^^^^^~~~~", "dd.mm.yyyy", 0, "notadate!!_abc", ".txt", "notadate!!.txt" },
        { "", "^^^^^^^^^^", "dd/mm/yyyy", 0, "2019_03_15", ".txt", "" }, // would hold "/"
        { "", "AA", "yyyy_mm_dd", 0, "..", "", "" },
        { "", "~~~", "yyyy_mm_dd", 0, "abc", ".txt", "" },
    };
    for (const Row& r : rows) {
        TRenameSettings s;
        s.startFolder = "/start";
        s.mask = r.mask;
        s.templ = r.templ;
        s.newDateFormat = r.newFormat;
        TNewName out;
        // The new name is placed in the file's own folder, "/start/sub".
        const bool got = NewNameFromMaskAndTemplate(s, "/start/sub", r.number, r.name, r.ext, out);
        EXPECT_EQ(got, *r.expected != 0) << r.mask << "|" << r.templ << "|" << r.name;
        if (got) {
            EXPECT_EQ(out.fullName, QString("/start/sub/") + r.expected);
        }
    }

    TRenameSettings byDate;
    byDate.startFolder = "/start";
    byDate.templ = "^^^^^^^^^^~~~~";
    byDate.newDateFormat = "dd.mm.yyyy";
    // With moveByDate the file goes under startFolder/year/month instead of its own folder, and
    // out.date holds the date that was read.
    byDate.moveByDate = true;
    TNewName out;
    ASSERT_TRUE(NewNameFromMaskAndTemplate(byDate, "/start/sub", 0, "2019_03_15_abc", ".txt", out));
    EXPECT_EQ(out.fullName, "/start/2019/03/15.03.2019.txt");
    EXPECT_EQ(out.date.day, 15);
}
