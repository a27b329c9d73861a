// The log file: written only while logging is on, a name is set and the file
// already exists; never created; one CR LF-ended UTF-8 line per call.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "log_file.h"
#include "kv_test_support.h"

namespace {

// Tests AddToLogFile against the global_keeping_log flag and the name given to SetLogFilename,
// reading the result back from files in a scratch directory. Each test sets the flag and name,
// writes, then checks the bytes on disk. TearDown turns logging off and clears the name so no test
// inherits another's settings.
class Logging : public ::testing::Test {
protected:
    void TearDown() override
    {
        global_keeping_log = false;
        SetLogFilename(QString());
    }
    kv::test::ScratchDir dir;
};

struct Row {
    bool keeping;
    bool named;
    bool exists;
};

TEST_F(Logging, OnlyAnExistingNamedFileWithLoggingOnIsWritten)
{
    // Three rows each lack exactly one of the three conditions, one has all three, and two lack
    // several.
    const Row rows[] = {
        { false, true, true },
        { true, false, true },
        { true, true, false },
        { true, true, true },
        { false, false, false },
        { false, true, false },
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
            << "keeping=" << r.keeping << " named=" << r.named << " exists=" << r.exists);
        // Each row gets its own file (log0.txt, log1.txt, ...), so one row's write cannot show up
        // in a later row's check.
        const QString file = dir.file(QStringLiteral("log%1.txt").arg(n++));
        if (r.exists) {
            ASSERT_TRUE(kv::test::writeAll(file, "old\r\n"));
        }
        global_keeping_log = r.keeping;
        SetLogFilename(r.named ? file : QString());
        AddToLogFile(QStringLiteral("new"));

        const bool shouldWrite = r.keeping && r.named && r.exists;
        if (r.exists) {
            EXPECT_EQ(
                kv::test::readAll(file), shouldWrite ? QByteArray("old\r\nnew\r\n") : QByteArray("old\r\n"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(file)) << "the log must never be created";
        }
    }
}

TEST_F(Logging, LinesAreAppendedInOrderAsUtf8WithCrLf)
{
    const QString file = dir.file(QStringLiteral("kelvane.log"));
    ASSERT_TRUE(kv::test::writeAll(file, QByteArray()));
    global_keeping_log = true;
    SetLogFilename(file);
    EXPECT_EQ(GetLogFilename(), file);

    AddToLogFile(QStringLiteral("first"));
    // The two non-ASCII characters must reach the file as these same UTF-8 bytes.
    AddToLogFile(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    // An empty string still adds a line: a bare CR LF.
    AddToLogFile(QString());
    EXPECT_EQ(kv::test::readAll(file), QByteArray("first\r\ncaf\xC3\xA9 \xE2\x82\xAC\r\n\r\n"));
}

TEST_F(Logging, ALogNameThatIsALinkWritesNothing)
{
    const QString target = dir.file(QStringLiteral("elsewhere.txt"));
    ASSERT_TRUE(kv::test::writeAll(target, "kept\r\n"));
    const QString log = dir.file(QStringLiteral("kelvane.log"));
    // The log name is a link to an existing file, and that file must keep its old contents.
    ASSERT_TRUE(QFile::link(target, log));
    global_keeping_log = true;
    SetLogFilename(log);
    AddToLogFile(QStringLiteral("line"));
    EXPECT_EQ(kv::test::readAll(target), QByteArray("kept\r\n"));
}

TEST_F(Logging, ANameThatIsAFolderWritesNothing)
{
    global_keeping_log = true;
    SetLogFilename(dir.path());
    AddToLogFile(QStringLiteral("line"));
    // Writing to a folder's name must leave it a folder.
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

} // namespace
