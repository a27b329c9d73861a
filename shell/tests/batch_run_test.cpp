/*
 * Tests how the batch run names its zip file and how its event record fires handlers. batchZipName
 * and SetBatchZipName turn a procedure name and a word-list name into a short zip name, and
 * batchZipFullName places that name under BatchRootFolder. The event tests use both the global
 * BatchProcedures and records from kv::freshBatchProcedures(). Every event must stay callable
 * after a copy, and after its handler is cleared.
 */
#include <gtest/gtest.h>

#include "batch_run.h"
#include "kv_test_support.h"

TEST(BatchProcedures, ZipNames)
{
    struct Case {
        QString name;
        QString listName;
        QString zip;
    };
    // In the list name, dots are dropped and each "%s" in the name becomes that list name. Path
    // separators and a leading dot become underscores, and ".zip" is appended unless it is already
    // there in any case. Trace: "" with "../../etc/passwd" gives "//etc/passwd", then
    // "__etc_passwd", then "batch___etc_passwd.zip". Other % sequences stay as literal text.
    const Case cases[] = {
        { "", "my.word.list", "batch_mywordlist.zip" },
        { "results", "x", "results.zip" },
        { "results.zip", "x", "results.zip" },
        { "RESULTS.ZIP", "x", "RESULTS.ZIP" },
        { "texts.tar", "x", "texts.tar.zip" },
        { "run_%s", ".lst", "run_lst.zip" },
        { "%s-%s", "a.b", "ab-ab.zip" },
        { "100%d %n %x", "x", "100%d %n %x.zip" },
        { "", "../../etc/passwd", "batch___etc_passwd.zip" },
        { "../../evil", "x", "___.._evil.zip" },
        { "sub/dir\\name", "x", "sub_dir_name.zip" },
        { ".zip", "x", "_.zip" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::batchZipName(c.name, c.listName), c.zip) << c.name.toStdString();
}

TEST(BatchProcedures, SetBatchZipNameFillsBothNamesAndStaysInTheBatchFolder)
{
    // The global is restored at the end so later tests see it unchanged; the checks are EXPECTs,
    // so a failure still reaches the restore.
    const TBatchProceduresRec saved = BatchProcedures;
    // Trace: "../x.y" loses its dots to become "/x" + "y" = "/xy", the slash becomes "_", and the
    // empty name adds the "batch_" prefix, giving "batch__xy.zip".
    SetBatchZipName("", "../x.y");
    EXPECT_EQ(BatchProcedures.ZipShortFilename, "batch__xy.zip");
    EXPECT_EQ(BatchProcedures.ZipShortFilenameBase, BatchProcedures.ZipShortFilename);

    BatchProcedures.BatchRootFolder = "/data/batch";
    EXPECT_EQ(kv::batchZipFullName(BatchProcedures), "/data/batch/batch__xy.zip");
    // A short name that climbs out of the root folder makes batchZipFullName answer "", and so
    // does an empty root.
    BatchProcedures.ZipShortFilename = "../outside.zip"; // set by hand, not through SetBatchZipName
    EXPECT_EQ(kv::batchZipFullName(BatchProcedures), "");
    BatchProcedures.BatchRootFolder.clear();
    EXPECT_EQ(kv::batchZipFullName(BatchProcedures), "");
    BatchProcedures = saved;
}

namespace {

// Fires every event of the record once.
void fireAll(const TBatchProceduresRec& rec)
{
    bool cancel = false;
    rec.OnAddingToZip("a.lst", 0.5, cancel);
    rec.OnZipProgress(0.25, cancel);
    rec.OnBatchFileNameAndMaxN("b.zip", "Zipping", 3);
    rec.OnZippingASection(1, 3, true, false);
    rec.OnProgressing(7);
}

} // namespace

TEST(BatchProcedures, EveryEventCanBeFiredWithoutTesting)
{
    // The heap copy is deleted inside the loop; the global one must not be.
    for (const TBatchProceduresRec* rec :
        { &BatchProcedures, new TBatchProceduresRec(kv::freshBatchProcedures()) }) {
        EXPECT_TRUE(rec->OnAddingToZip.assigned());
        EXPECT_TRUE(rec->OnZipProgress.assigned());
        EXPECT_TRUE(rec->OnBatchFileNameAndMaxN.assigned());
        EXPECT_TRUE(rec->OnZippingASection.assigned());
        EXPECT_TRUE(rec->OnProgressing.assigned());
        EXPECT_NO_THROW(fireAll(*rec));
        if (rec != &BatchProcedures)
            delete rec;
    }
    // Firing the global's default handlers must leave the record's settings at their fresh values.
    EXPECT_EQ(BatchProcedures.mode, 0);
    EXPECT_EQ(BatchProcedures.ExtraFoldersUsed, 0);
    EXPECT_TRUE(BatchProcedures.ZipShortFilename.isEmpty());
    EXPECT_FALSE(BatchProcedures.Zip_Too);

    // Clearing a handler leaves an event that is still safe to fire.
    TBatchProceduresRec cleared = kv::freshBatchProcedures();
    // Assigning nullptr unassigns an event, yet firing it must still not throw.
    cleared.OnAddingToZip = nullptr;
    cleared.OnZipProgress = nullptr;
    cleared.OnBatchFileNameAndMaxN = nullptr;
    cleared.OnZippingASection = nullptr;
    cleared.OnProgressing = nullptr;
    EXPECT_FALSE(cleared.OnProgressing.assigned());
    EXPECT_NO_THROW(fireAll(cleared));
}

TEST(BatchProcedures, HandlersReceiveWhatIsFired)
{
    TBatchProceduresRec rec = kv::freshBatchProcedures();
    QStringList seen;
    // The handler sets cancel, and the check below confirms the caller's flag is written through
    // the reference.
    rec.OnAddingToZip = [&](const QString& f, double p, bool& cancel) {
        seen << QStringLiteral("add %1 %2").arg(f).arg(p);
        cancel = true;
    };
    rec.OnZipProgress = [&](double p, bool&) { seen << QStringLiteral("zip %1").arg(p); };
    rec.OnBatchFileNameAndMaxN = [&](const QString& f, const QString& what, int32_t n) {
        seen << QStringLiteral("file %1 %2 %3").arg(f, what).arg(n);
    };
    rec.OnZippingASection = [&](int32_t upTo, int32_t maxN, bool last, bool sections) {
        seen << QStringLiteral("section %1/%2 %3 %4").arg(upTo).arg(maxN).arg(last).arg(sections);
    };
    rec.OnProgressing = [&](int32_t n) { seen << QStringLiteral("saved %1").arg(n); };

    // A copy of the record carries the same handlers.
    const TBatchProceduresRec copy = rec;
    bool cancel = false;
    copy.OnAddingToZip("a.lst", 0.5, cancel);
    EXPECT_TRUE(cancel);
    fireAll(copy);
    // Bools go through arg as 1 and 0, so last=true and sections=false print as "1 0".
    EXPECT_EQ(seen,
        QStringList({ "add a.lst 0.5", "add a.lst 0.5", "zip 0.25", "file b.zip Zipping 3", "section 1/3 1 0",
            "saved 7" }));
}
