/*
 * Tests the holder's batch output. BatchSaveToTempDir writes each result under the batch root: a
 * batch of 511 stays flat, while one of 512 or more goes into numbered sub-folders of 512.
 * BatchZipFromTempDir then moves or copies the results into zips, one for each section in a larger
 * batch. The global BatchProcedures drives both calls, so SetUp gives it a fresh mode-1 setup
 * rooted in a scratch directory and TearDown resets it. The helpers read a zip's comment and
 * member names, and list the .lst files of one folder.
 */
#include "holder_support.h"

#include "dialog_routines.h"
#include "tool_tables.h"
#include "batch_run.h"
#include "kv_dates.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <set>

using holder_test::TestHolder;

namespace {

struct ZipContents {
    bool opened = false;
    QByteArray comment;
    std::set<QString> names;
};

ZipContents zipContents(const QString& name)
{
    ZipContents z;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return z;
    z.opened = true;
    int length = 0;
    // The comment is read raw, without any encoding conversion.
    if (const char* c = zip_get_archive_comment(zip, &length, ZIP_FL_ENC_RAW))
        z.comment = QByteArray(c, length);
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        z.names.insert(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)));
    // Discarding closes the read-only archive without writing anything back.
    zip_discard(zip);
    return z;
}

class HolderBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCurrentTool(ttWordlist);
        BatchProcedures = kv::freshBatchProcedures();
        BatchProcedures.mode = 1;
        BatchProcedures.BatchRootFolder = dir.path();
        BatchProcedures.BatchRootCopyTo = dir.file(QStringLiteral("copies"));
        // The copies folder must exist before the run; a test below shows it is removed once empty
        // after zipping.
        QDir().mkpath(BatchProcedures.BatchRootCopyTo);
        holder.list->add(QStringLiteral("word"), 1);
    }
    void TearDown() override { BatchProcedures = kv::freshBatchProcedures(); }

    // Saves results numbered first .. first + count - 1 of a batch of outOf.
    void saveResults(int32_t first, int32_t count, int32_t outOf)
    {
        for (int32_t n = first; n < first + count; ++n) {
            // n is the result's index and outOf the batch size; the date 0.0 does not matter while
            // Preserve_FileDates is off.
            ASSERT_TRUE(holder.BatchSaveToTempDir(QStringLiteral("/texts/text%1.txt").arg(n), n, outOf, 0.0));
        }
    }
    QStringList resultsIn(const QString& folder) const
    {
        // Lists only files directly in the folder, so results in sub-folders are counted per
        // folder.
        return QDir(folder).entryList({ QStringLiteral("*.lst") }, QDir::Files);
    }

    kv::test::ScratchDir dir;
    TestHolder holder;
};

TEST_F(HolderBatch, SubFolderNumbers)
{
    const struct {
        int32_t n;
        const char* folder;
    } cases[] = { { 0, "0gFg7guj" }, { 511, "0gFg7guj" }, { 512, "1gFg7guj" }, { 1023, "1gFg7guj" },
        { 1024, "2gFg7guj" } };
    // Indexes 0 to 511 share the first folder name, and 512 starts the second.
    for (const auto& c : cases)
        EXPECT_EQ(kv::batchSubFolderName(c.n), QString::fromUtf8(c.folder)) << c.n;
}

TEST_F(HolderBatch, FiveHundredElevenResultsZipAtOnceWithoutStrayFiles)
{
    // A file of the user's that merely has the same extension stays out of the zip.
    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("users_own.lst")), "keep me"));
    saveResults(0, 511, 511);
    EXPECT_FALSE(BatchProcedures.UseExtraFolders);
    // 511 results plus the user's own file give 512.
    EXPECT_EQ(resultsIn(dir.path()).size(), 512);
    EXPECT_TRUE(QDir(dir.path()).entryList({ QStringLiteral("*gFg7guj") }, QDir::Dirs).isEmpty());
    // OneBatchFname is the path of the last result saved, index 510.
    EXPECT_EQ(holder.OneBatchFname, dir.file(QStringLiteral("text510.lst")));

    ASSERT_TRUE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QString(), 511));
    EXPECT_EQ(holder.ZipsAdded(), 511);
    const ZipContents z = zipContents(holder.last_batch_zip_Fullname);
    ASSERT_TRUE(z.opened);
    EXPECT_EQ(z.comment, QByteArray("Kvane Batch file .lst"));
    EXPECT_EQ(z.names.size(), 511u);
    EXPECT_EQ(z.names.count(QStringLiteral("users_own.lst")), 0u);
    // The results were moved into the zip; the user's file is where it was.
    EXPECT_EQ(resultsIn(dir.path()), QStringList({ QStringLiteral("users_own.lst") }));
    EXPECT_FALSE(QFileInfo::exists(BatchProcedures.BatchRootCopyTo)); // removed when empty
}

TEST_F(HolderBatch, FiveHundredTwelveResultsGoIntoSubFoldersAndOneZip)
{
    // With deletion after zipping, the emptied sub-folder goes too (checked at the end of this
    // test).
    BatchProcedures.Delete_Results_After_Zipping = true;
    saveResults(0, 512, 512);
    EXPECT_TRUE(BatchProcedures.UseExtraFolders);
    EXPECT_EQ(BatchProcedures.ExtraFoldersUsed, 1);
    EXPECT_EQ(resultsIn(dir.file(QStringLiteral("0gFg7guj"))).size(), 512);
    EXPECT_TRUE(resultsIn(dir.path()).isEmpty());

    // A given name becomes "<name>.zip" in the batch root.
    ASSERT_TRUE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QStringLiteral("mine"), 512));
    EXPECT_EQ(holder.last_batch_zip_Fullname, dir.file(QStringLiteral("mine.zip")));
    EXPECT_EQ(zipContents(holder.last_batch_zip_Fullname).names.size(), 512u);
    EXPECT_EQ(holder.ZipsAdded(), 512);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("0gFg7guj")))); // emptied and removed
}

TEST_F(HolderBatch, ManyResultsGiveOneZipPerSection)
{
    const int32_t outOf = kv::kBatchFilesPerZip + 1;
    // Indexes 0 and 1 fall in the first sub-folder and 600 in the second, so two folders are used
    // and two zips, batch_lst0 and batch_lst1, are made.
    saveResults(0, 2, outOf);
    saveResults(600, 1, outOf);
    EXPECT_EQ(BatchProcedures.ExtraFoldersUsed, 2);
    ASSERT_TRUE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QString(), outOf));
    EXPECT_EQ(zipContents(dir.file(QStringLiteral("batch_lst0.zip"))).names,
        (std::set<QString> { QStringLiteral("text0.lst"), QStringLiteral("text1.lst") }));
    EXPECT_EQ(zipContents(dir.file(QStringLiteral("batch_lst1.zip"))).names,
        (std::set<QString> { QStringLiteral("text600.lst") }));
    // Without deleting after zipping, the results stay in their sub-folders.
    EXPECT_EQ(
        resultsIn(dir.file(QStringLiteral("1gFg7guj"))), QStringList({ QStringLiteral("text600.lst") }));
}

TEST_F(HolderBatch, SameSourceNamesGetUniqueResultNames)
{
    ASSERT_TRUE(holder.BatchSaveToTempDir(QStringLiteral("/a/report.txt"), 0, 2, 0.0));
    ASSERT_TRUE(holder.BatchSaveToTempDir(QStringLiteral("/b/report.txt"), 1, 2, 0.0));
    // The second "report" gets " (2)"; entryList sorts by name, so it comes first.
    EXPECT_EQ(resultsIn(dir.path()),
        QStringList({ QStringLiteral("report (2).lst"), QStringLiteral("report.lst") }));
    ASSERT_TRUE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QString(), 2));
    EXPECT_EQ(zipContents(holder.last_batch_zip_Fullname).names.size(), 2u);
}

TEST_F(HolderBatch, ExistingZipIsReplacedOnlyWithConsent)
{
    saveResults(0, 3, 3);
    const QString zip = dir.file(QStringLiteral("batch_lst.zip"));
    ASSERT_TRUE(kv::test::writeAll(zip, "old zip"));
    {
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::No);
        // When the user refuses, the call fails, the old zip stays, the results stay and no backup
        // is made.
        EXPECT_FALSE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QString(), 3));
        EXPECT_EQ(dialogs.shown().size(), 1u);
    }
    EXPECT_EQ(kv::test::readAll(zip), QByteArray("old zip"));
    EXPECT_EQ(resultsIn(dir.path()).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("batch_lst.bak"))));
    {
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::Yes);
        // When the user agrees, the old zip is kept as batch_lst.bak and a new zip is written in
        // its place.
        EXPECT_TRUE(holder.BatchZipFromTempDir(QStringLiteral(".lst"), QString(), 3));
    }
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("batch_lst.bak"))), QByteArray("old zip"));
    EXPECT_EQ(zipContents(zip).names.size(), 3u);
}

TEST_F(HolderBatch, FileDatesArePreservedWhenAsked)
{
    BatchProcedures.Preserve_FileDates = true;
    const double date = 40000.5; // 2009-07-06 12:00
    ASSERT_TRUE(holder.BatchSaveToTempDir(QStringLiteral("/t/a.txt"), 0, 1, date));
    // The result file's modification time is set from the given date.
    EXPECT_EQ(QFileInfo(holder.OneBatchFname).lastModified(), kv::DateTimeToQDateTime(date));
}

} // namespace
