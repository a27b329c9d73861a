#include "recaster_earlier_copies.h"

#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

// The list of earlier copies is the target folder's own file: it is kept whole
// from run to run, and a link at its name is never written through.
TEST(RecasterEarlierCopies, TheListIsSavedWholeAndNeverThroughALink)
{
    ScratchDir dir;
    const QString out = dir.file("out");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(writeAll(dir.file("out/a.txt"), "a"));
    ASSERT_TRUE(writeAll(dir.file("out/b.txt"), "bb"));
    QString error;
    ASSERT_TRUE(recaster::RecordCopies(out, { { dir.file("src/a.txt"), dir.file("out/a.txt") } }, &error)) << error.toStdString();
    ASSERT_TRUE(recaster::RecordCopies(out, { { dir.file("src/b.txt"), dir.file("out/b.txt") } }, &error)) << error.toStdString();
    const QList<recaster::TEarlierCopy> read = recaster::ReadEarlierCopies(out);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].copy, QDir::cleanPath(dir.file("out/a.txt")));
    EXPECT_EQ(read[1].size, 2);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary left";

    // A link at the list's name: refused with a reason, what it points at untouched.
    const QString list = recaster::earlierCopiesListName(out);
    ASSERT_TRUE(QFile::remove(list));
    ASSERT_TRUE(writeAll(dir.file("elsewhere.txt"), "keep me"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere.txt"), list));
    error.clear();
    EXPECT_FALSE(recaster::RecordCopies(out, { { dir.file("src/a.txt"), dir.file("out/a.txt") } }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("link"))) << error.toStdString();
    EXPECT_EQ(readAll(dir.file("elsewhere.txt")), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(list).isSymLink());
}

} // namespace
