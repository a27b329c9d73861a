/*
 * Checks that the suite home and its sub-folders are created on demand where an environment
 * variable points, each with mode 0700, and that makePrivateFolder fails on an empty path or when
 * a file stands at the name.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "kv_folders.h"
#include "kv_test_support.h"

#include <sys/stat.h>

TEST(KvFolders, HomeAndSubFoldersArePrivateAndFollowKelvaneHome)
{
    kv::test::ScratchDir scratch;
    // The old value is put back at the end so later tests see the original home.
    const QByteArray saved = qgetenv("KELVANE_HOME");
    qputenv("KELVANE_HOME", (scratch.path() + "/deep/home").toUtf8());

    const QString home = kv::suiteHome();
    EXPECT_EQ(home, scratch.path() + "/deep/home");
    const QString sub = kv::suiteFolder("exchange");
    EXPECT_EQ(sub, home + "/exchange");

    for (const QString& p : {home, sub}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p.toStdString();
    }
    qputenv("KELVANE_HOME", saved);
}

TEST(KvFolders, AFileInTheWayIsNotAFolder)
{
    kv::test::ScratchDir scratch;
    ASSERT_TRUE(kv::test::writeAll(scratch.file("blocked"), "x"));
    EXPECT_FALSE(kv::makePrivateFolder(scratch.file("blocked")));
    EXPECT_FALSE(kv::makePrivateFolder(QString()));
}
