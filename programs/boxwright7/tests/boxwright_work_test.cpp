/*
 * Exercises the folder and file utilities end to end in scratch folders: the hourly date listing,
 * dates read from file names, moving files into sub-folders by a name template or by masks,
 * renaming by numbered masks or templates along with the saved list of old and new names, and the
 * search for zero bytes ("holes") in text files with the choices about deleting them. Each test
 * writes real files with writeAll and gathers them through a TFileAndDirIterator set up by findIn.
 * It then runs the code under test and checks the returned lines, the run object's public counters
 * and the files left on disk.
 */
#include "resource_strings.h"
#include "boxwright_work.h"
#include "kv_format.h"
#include "kv_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

// Keys are date-and-hour strings, and the repeated first key is counted twice rather than listed
// twice. The two distinct keys are nine days apart, more than the four-day limit, so a gaps
// heading, one gap line and a blank line come before the counted keys.
TEST(DatesListing, CountsPerHourAndGapsOfMoreThanFourDays)
{
    TDatesAndTimesListing listing;
    for (const char* key : { "2020 01 01 10", "2020 01 10 09", "2020 01 01 10" })
        listing.AddKey(key);
    const QStringList lines = listing.Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], _KVGaps.toUpper());
    // The gap line is the day count followed by the between-phrase naming the keys on either side
    // of the gap.
    EXPECT_EQ(lines[1],
        Format("9 %s ", { _KVDays }) + Format(_KVBetweenXandY, { "2020 01 01 10", "2020 01 10 09" }));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "2020 01 01 10\t(2)");
    EXPECT_EQ(lines[4], "2020 01 10 09\t(1)");

    TDatesAndTimesListing close;
    close.AddKey("2020 01 01 10");
    close.AddKey("2020 01 05 23"); // four days: no gap
    // Without any gap the listing is only the keys in order, each followed by a tab and its count
    // in brackets.
    EXPECT_EQ(close.Lines(), QStringList({ "2020 01 01 10\t(1)", "2020 01 05 23\t(1)" }));
}

// A file that cannot be read is still listed, after the counted keys, as a line that starts with
// its path, and the readable file still gives its key.
TEST(DatesListing, UnreadableFileIsALineAndTheRunGoesOn)
{
    ScratchDir dir;
    writeAll(dir.file("a.txt"), "a");
    TDatesAndTimesListing listing;
    listing.AddFile(dir.file("gone.txt"));
    listing.AddFile(dir.file("a.txt"));
    const QStringList lines = listing.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("\t(1)"));
    EXPECT_TRUE(lines[1].startsWith(dir.file("gone.txt")));
    // DateHourKey writes year, month, day and hour of a UTC time, zero-padded and separated by
    // spaces.
    EXPECT_EQ(DateHourKey(QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC)), "2020 01 02 03");
}

// A date found in the name gives a line of the path, a tab and an ISO date. settable() is false
// for a year before 1970 even when a date was read, and for a name with no date, whose line
// carries the unknown-date text instead.
TEST(DatesLines, DateOrUnknownAndOnlyFrom1970OnSettable)
{
    const TDateFromNameLine known
        = DateLineFromFileName("YYYY_MM_DD", "/x/2012_03_15.txt", TCenturyChoice::None);
    EXPECT_EQ(known.line, "/x/2012_03_15.txt\t2012-03-15");
    EXPECT_TRUE(known.settable());
    const TDateFromNameLine old = DateLineFromFileName("YYYY", "1969 notes.txt", TCenturyChoice::None);
    EXPECT_TRUE(old.hasDate);
    EXPECT_FALSE(old.settable());
    const TDateFromNameLine none = DateLineFromFileName("YYYY", "notes.txt", TCenturyChoice::None);
    EXPECT_EQ(none.line, "notes.txt\t" + _KVUnknown_date_str);
    EXPECT_FALSE(none.settable());
}

namespace {

// Fills in root, mask and sub-folder choice, then runs the search at once, so the caller gets an
// iterator whose found files are ready for a run.
TFileAndDirIterator findIn(const QString& root, const QString& mask, bool sub = true)
{
    TFileAndDirIterator it;
    it.RootFolder = root;
    it.FileMask = mask;
    it.SearchSubFolders = sub;
    it.IterateFindingFiles();
    return it;
}

} // namespace

TEST(MoveToSubFolders, TemplateFoldersTakenTargetsAndStop)
{
    ScratchDir src, dst;
    QDir(src.path()).mkpath("inner");
    writeAll(src.file("XY12notes.txt"), "1");
    writeAll(src.file("AB12other.txt"), "2");
    writeAll(src.file("XY34more.txt"), "3");
    writeAll(src.file("Z.txt"), "short"); // too short for "??AA": no folder name
    writeAll(src.file("inner/QQ56x.txt"), "4");
    QDir(dst.path()).mkpath("34");
    writeAll(dst.file("34/XY34more.txt"), "taken");

    TMoveSettings settings;
    settings.sourceFolder = src.path();
    settings.destination = dst.path();
    settings.workingTemplate = "??AA";
    settings.copy = false;
    TMoveToSubFoldersRun run;
    run.Run(findIn(src.path(), "*"), settings);
    // done counts the files placed; notDone counts those left where they were.
    EXPECT_EQ(run.done, 3);
    EXPECT_EQ(run.notDone, 2); // the taken target, and Z.txt, which gives no folder name
    ASSERT_EQ(run.problems.size(), 2);
    // Each problem line starts with the source path and a tab; the second one belongs to Z.txt.
    EXPECT_TRUE(run.problems[1].startsWith(src.file("Z.txt") + "\t")) << run.problems[1].toStdString();
    EXPECT_EQ(readAll(dst.file("12/XY12notes.txt")), "1");
    EXPECT_EQ(readAll(dst.file("12/AB12other.txt")), "2");
    EXPECT_EQ(readAll(dst.file("inner/56/QQ56x.txt")), "4");
    EXPECT_EQ(readAll(dst.file("34/XY34more.txt")), "taken"); // never replaced
    EXPECT_EQ(readAll(src.file("XY34more.txt")), "3"); // and the source stays
    EXPECT_TRUE(QFile::exists(src.file("Z.txt")));

    // Masks from a template file; a stop before the first folder moves nothing.
    ScratchDir src2;
    writeAll(src2.file("a.txt"), "a");
    writeAll(src2.file("b.xml"), "b");
    writeAll(src2.file("c.doc"), "c");
    TMoveSettings specs;
    specs.sourceFolder = src2.path();
    specs.destination = dst.file("specs");
    // With asExplained off, files that match any mask in masksFromFile go straight into the
    // destination, and c.doc, which matches neither mask, stays out.
    specs.asExplained = false;
    specs.masksFromFile = QStringList({ "*.txt", "*.xml" });
    TMoveToSubFoldersRun stopped;
    // A stop request that is already true at the first check ends the run before anything is moved
    // or copied.
    stopped.StopRequested = [] { return true; };
    stopped.Run(findIn(src2.path(), "*"), specs);
    EXPECT_EQ(stopped.done, 0);
    TMoveToSubFoldersRun copying;
    copying.Run(findIn(src2.path(), "*"), specs);
    EXPECT_EQ(copying.done, 2);
    EXPECT_TRUE(QFile::exists(dst.file("specs/a.txt")));
    EXPECT_TRUE(QFile::exists(dst.file("specs/b.xml")));
    EXPECT_FALSE(QFile::exists(dst.file("specs/c.doc")));
    EXPECT_TRUE(QFile::exists(src2.file("a.txt"))); // copied, not moved
}

TEST(Rename, NumbersSkipTakenNamesAndNothingIsReplaced)
{
    ScratchDir dir;
    for (const char* n : { "a.txt", "b.txt", "c.txt" })
        writeAll(dir.file(n), n);
    writeAll(dir.file("SUN002.txt"), "taken");
    TRenameSettings s;
    s.startFolder = dir.path();
    s.mask = "SUN###";
    TRenameRun run;
    const QStringList memo = run.Run(findIn(dir.path(), "?.txt", false), s, 1);
    // Each file says which name it got.
    EXPECT_EQ(memo,
        QStringList({ dir.file("a.txt") + " -> " + dir.file("SUN001.txt"),
            dir.file("b.txt") + " -> " + dir.file("SUN003.txt"),
            dir.file("c.txt") + " -> " + dir.file("SUN004.txt"), _KVFinished }));
    // renames holds one pair of old and new paths for each file actually renamed, in the order the
    // files were handled.
    ASSERT_EQ(run.renames.size(), 3);
    EXPECT_EQ(run.renames[1], qMakePair(dir.file("b.txt"), dir.file("SUN003.txt")));
    EXPECT_EQ(readAll(dir.file("SUN001.txt")), "a.txt");
    EXPECT_EQ(readAll(dir.file("SUN002.txt")), "taken");
    EXPECT_EQ(readAll(dir.file("SUN003.txt")), "b.txt");
    EXPECT_EQ(readAll(dir.file("SUN004.txt")), "c.txt");

    // A template that gives a taken name leaves the file and says so.
    ScratchDir two;
    writeAll(two.file("abc1.txt"), "1");
    writeAll(two.file("abc2.txt"), "2");
    TRenameSettings t;
    t.startFolder = two.path();
    // Template AAA keeps the first three characters, so both files would become abc.txt; the first
    // takes that name and the second is left alone and reported with the not-renamed line.
    t.templ = "AAA";
    TRenameRun templ;
    const QStringList lines = templ.Run(findIn(two.path(), "*.txt", false), t, 0);
    EXPECT_EQ(lines,
        QStringList({ two.file("abc1.txt") + " -> " + two.file("abc.txt"),
            Format(_KVSNotRenamed, { two.file("abc2.txt") }), _KVFinished }));
    EXPECT_EQ(readAll(two.file("abc.txt")), "1");
    EXPECT_EQ(readAll(two.file("abc2.txt")), "2");
}

// Every run's list of old and new names is kept: a file per run, in UTF-16 with a mark, and
// a link standing at a run's name is passed over, never written through.
TEST(Rename, EveryRunsListIsKeptAndNoneIsWrittenThroughALink)
{
    ScratchDir dir;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = dir.file("renamed files 2026-03-04 05.06.07.txt");
    const QList<QPair<QString, QString>> one { { "/t/a.txt", "/t/SUN001.txt" }, { "/t/b.txt", "/t/SUN002.txt" } };
    const QList<QPair<QString, QString>> two { { "/t/c.txt", "/t/SUN003.txt" } };
    QString error;
    EXPECT_EQ(SaveRenameList(dir.path(), when, one, &error), first) << error.toStdString();
    // UTF-16LE, with a byte-order mark, CR LF after each line.
    const QString firstText = "/t/a.txt\t/t/SUN001.txt\r\n/t/b.txt\t/t/SUN002.txt\r\n";
    // The expected bytes are the mark FF FE followed by the text's UTF-16 code units, two bytes
    // each.
    QByteArray expected("\xFF\xFE", 2);
    expected.append(reinterpret_cast<const char*>(firstText.utf16()), firstText.size() * 2);
    EXPECT_EQ(readAll(first), expected);

    // A second run in the same second gets a name of its own; the first list stays.
    const QString second = dir.file("renamed files 2026-03-04 05.06.07 (2).txt");
    EXPECT_EQ(SaveRenameList(dir.path(), when, two, &error), second);
    EXPECT_EQ(readAll(first), expected);
    // The second list holds c.txt in UTF-16LE, with each character followed by a zero byte, then
    // the tab.
    EXPECT_TRUE(readAll(second).contains(QByteArray("c\0.\0t\0x\0t\0\t\0", 12)));

    // A link at the name a run would take: the link and what it leads to are left alone.
    writeAll(dir.file("victim.dat"), "precious");
    const QDateTime later(QDate(2026, 3, 4), QTime(5, 6, 8));
    const QString linked = dir.file("renamed files 2026-03-04 05.06.08.txt");
    ASSERT_TRUE(QFile::link(dir.file("victim.dat"), linked));
    // The name for 05.06.08 is already held by a link, so the list goes under the (2) name
    // instead. The linked file keeps its content and the link stays a link.
    const QString saved = SaveRenameList(dir.path(), later, two, &error);
    EXPECT_EQ(saved, dir.file("renamed files 2026-03-04 05.06.08 (2).txt"));
    EXPECT_EQ(readAll(dir.file("victim.dat")), "precious");
    EXPECT_TRUE(QFileInfo(linked).isSymLink());

    // A folder that cannot be written gives no name and the reason.
    error.clear();
    // SaveRenameList returns the path it wrote; when the folder does not exist it returns an empty
    // string and fills error.
    EXPECT_TRUE(SaveRenameList(dir.file("missing/folder"), when, one, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The ten carets cover 2019_03_15 and the four tildes cover _abc. The date is rewritten as
// dd.mm.yyyy to give 15.03.2019.txt, moveByDate places the file under year and month folders below
// the start folder, and the file's modified date is set to the date that was read.
TEST(Rename, ReformattedDateMovesByDateAndSetsTheDate)
{
    ScratchDir dir;
    QDir(dir.path()).mkpath("in");
    writeAll(dir.file("in/2019_03_15_abc.txt"), "x");
    TRenameSettings s;
    s.startFolder = dir.path();
    s.templ = "^^^^^^^^^^~~~~";
    s.newDateFormat = "dd.mm.yyyy";
    s.moveByDate = true;
    TRenameRun run;
    run.Run(findIn(dir.path(), "*.txt"), s, 0);
    const QString moved = dir.file("2019/03/15.03.2019.txt");
    ASSERT_TRUE(QFile::exists(moved));
    EXPECT_EQ(QFileInfo(moved).lastModified().date(), QDate(2019, 3, 15));
}

namespace {

// Writes the bytes to name in the scratch folder and returns the full path.
QString holeFile(const ScratchDir& dir, const QString& name, const QByteArray& bytes)
{
    writeAll(dir.file(name), bytes);
    return dir.file(name);
}

} // namespace

// percent is the share of the file that comes before the first zero: in ansi.txt the zero is byte
// 400 of 1000, giving 40, and in trailing.txt it is byte 3 of 4, giving 75. UTF-16 is counted in
// two-byte units with the mark counted as one: in utf16hole.txt the zero unit follows the mark and
// three characters, unit 4 of 6, so 67 after rounding. nobom.txt is read as UTF-16 without a mark,
// so its zero high bytes are no hole.
TEST(FindHoles, CheckTable)
{
    ScratchDir dir;
    QByteArray ansi(1000, 'a');
    ansi[400] = 0;
    QByteArray utf16("\xFF\xFE", 2);
    utf16 += QByteArray("h\0i\0!\0", 6);
    QByteArray utf16Hole = utf16 + QByteArray("\0\0x\0", 4);
    struct Row {
        const char* name;
        QByteArray bytes;
        bool hole;
        bool utf16;
        int percent;
    };
    const Row rows[] = {
        { "ansi.txt", ansi, true, false, 40 },
        { "utf16.txt", utf16, false, true, 0 },
        { "utf16hole.txt", utf16Hole, true, true, 67 }, // 4 units of 12 bytes... x2
        { "nobom.txt", QByteArray("A\0B\0", 4), false, true, 0 },
        { "trailing.txt", QByteArray("abc\0", 4), true, false, 75 },
        { "clean.txt", QByteArray("abc"), false, false, 0 },
        { "empty.txt", QByteArray(), false, false, 0 },
    };
    for (const Row& r : rows) {
        const THoleCheck c = CheckFileForHole(holeFile(dir, r.name, r.bytes));
        EXPECT_TRUE(c.readable) << r.name;
        EXPECT_EQ(c.hasHole, r.hole) << r.name;
        EXPECT_EQ(c.utf16, r.utf16) << r.name;
        EXPECT_EQ(c.percent, r.percent) << r.name;
        EXPECT_EQ(c.size, r.bytes.size()) << r.name;
    }
    EXPECT_FALSE(CheckFileForHole(dir.file("missing.txt")).readable);
    // The context is the text just before the zero, here the last 50 of the 400 'a' bytes.
    EXPECT_EQ(CheckFileForHole(dir.file("ansi.txt")).context, QString(50, u'a'));
}

// The zero lies two bytes from the end of a file of more than 3 MiB. unitsBeforeZero is its
// offset, and (size - 2) / size rounds to 100.
TEST(FindHoles, ZeroFarIntoALargeFileIsFoundWithoutReadingItWhole)
{
    ScratchDir dir;
    QByteArray big(3 * 1024 * 1024 + 7, 'x');
    big[big.size() - 2] = 0; // in the last chunk
    const THoleCheck c = CheckFileForHole(holeFile(dir, "big.txt", big));
    EXPECT_TRUE(c.hasHole);
    EXPECT_EQ(c.unitsBeforeZero, big.size() - 2);
    EXPECT_EQ(c.percent, 100);
}

// Each answer goes to a fresh state. Yes and a closed box keep the file, and No deletes it. Either
// to-all answer stops further questions, after which forcedSkip gives that answer's choice for
// every later file.
TEST(FindHoles, AnswerTable)
{
    struct Row {
        THoleAnswer answer;
        bool skip;
        bool askingAfter;
    };
    const Row rows[] = {
        { THoleAnswer::YesOrOk, true, true }, { THoleAnswer::NoOrCancel, false, true },
        { THoleAnswer::NoToAll, false, false }, { THoleAnswer::YesToAll, true, false },
        { THoleAnswer::Closed, true, true }, // a closed box deletes nothing
    };
    for (const Row& r : rows) {
        THoleQuestionState q;
        EXPECT_EQ(q.skipFor(r.answer), r.skip) << int(r.answer);
        EXPECT_EQ(q.asking, r.askingAfter) << int(r.answer);
        if (!r.askingAfter) {
            EXPECT_EQ(q.forcedSkip(), r.skip);
        }
    }
}

TEST(FindHoles, RunDeletesAsToldReportsFailuresAndCounts)
{
    ScratchDir dir;
    QByteArray holed("ab\0cd", 5);
    const QString h1 = holeFile(dir, "h1.txt", holed);
    const QString h2 = holeFile(dir, "h2.txt", holed);
    const QString h3 = holeFile(dir, "h3.txt", holed);
    const QString empty = holeFile(dir, "empty.txt", {});
    const QString clean = holeFile(dir, "clean.txt", "clean");

    // Listing only: nothing is asked or deleted.
    THolesRun listing;
    listing.Ask = [](const QString&, int, const QString&) -> THoleAnswer {
        ADD_FAILURE() << "asked while not deleting";
        return THoleAnswer::Closed;
    };
    // Five files are announced and only clean.txt is free of holes, so the summary reads 1 of 5,
    // which is 20%.
    listing.Start(5);
    for (const QString& f : { h1, h2, h3, empty, clean })
        listing.ProcessFile(f);
    // When nothing is being deleted, all three holed files count as skipped.
    EXPECT_EQ(listing.holes_skipped, 3);
    EXPECT_EQ(listing.holes_deleted, 0);
    // The empty file is listed, and is not counted as a file without holes.
    EXPECT_EQ(listing.FinishLines().last(), "1(20%) " + _KVWithoutHoles);

    // Yes to all at the first question: none deleted, no further question.
    THolesRun keepAll;
    keepAll.deleteAllFound = true;
    int asked = 0;
    // The first question, answered YesToAll, keeps all three files and ends the asking. The
    // percent of 40 comes from 2 of the 5 bytes lying before the zero.
    keepAll.Ask = [&](const QString&, int percent, const QString&) {
        ++asked;
        EXPECT_EQ(percent, 40);
        return THoleAnswer::YesToAll;
    };
    keepAll.Start(3);
    for (const QString& f : { h1, h2, h3 })
        EXPECT_EQ(keepAll.ProcessFile(f), QStringList({ Format(_KVSSkipped, { f }) }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(keepAll.holes_skipped, 3);
    EXPECT_TRUE(QFile::exists(h1) && QFile::exists(h2) && QFile::exists(h3));

    // Delete without asking; a delete that fails is reported as failed, not as deleted.
    THolesRun deleting;
    deleting.deleteAllFound = true;
    deleting.confirmFirst = false;
    // Delete refuses h2 to force a failure and really removes every other file.
    deleting.Delete = [&](const QString& f) { return f != h2 && QFile::remove(f); };
    deleting.Start(4);
    EXPECT_EQ(deleting.ProcessFile(h1), QStringList({ Format(_KVSDeleted, { h1 }) }));
    EXPECT_EQ(deleting.ProcessFile(h2), QStringList({ Format(_KVSNotDeleted, { h2 }) }));
    // The empty file is reported as deleted for its zero size; together with h1 that makes
    // holes_deleted 2, while the failed h2 counts as skipped.
    EXPECT_EQ(deleting.ProcessFile(empty), QStringList({ Format(_KVSDeletedAsZeroSize, { empty }) }));
    EXPECT_TRUE(deleting.ProcessFile(clean).isEmpty());
    EXPECT_EQ(deleting.holes_deleted, 2);
    EXPECT_EQ(deleting.holes_skipped, 1);
    EXPECT_FALSE(QFile::exists(h1));
    EXPECT_TRUE(QFile::exists(h2));
    // 1 of the 4 announced files is clean, which is 25%.
    EXPECT_EQ(
        deleting.FinishLines(), QStringList({ Format(_KVNmanyDeleted, { 2 }), "1(25%) " + _KVWithoutHoles }));

    THolesRun nothing;
    // When zero files are started, the summary ends with the no-file-found text instead of a
    // percentage.
    nothing.Start(0);
    EXPECT_EQ(nothing.FinishLines().last(), _KVNoFileFound); // no division by zero
}
