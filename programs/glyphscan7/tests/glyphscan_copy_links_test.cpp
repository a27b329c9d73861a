// The converted copy is never written through a symbolic link standing at its name.
#include "glyphscan_lists.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// Four cases: the link at the copy's name points at an existing file or at nothing, and the
// conversion runs both with and without leave to replace an existing copy.
TEST(GlyphscanCopies, NoCopyIsWrittenThroughASymbolicLink)
{
    // A single row that turns tabs into spaces gives the conversion something to write.
    TCharDataList conversions;
    TCharDataRec tab;
    tab.code_number = 9;
    tab.replacement = QStringLiteral(" ");
    conversions.items.push_back(tab);
    for (const bool toFile : { false, true }) {
        for (const bool mayReplace : { false, true }) {
            kv::test::ScratchDir dir;
            const QString source = dir.file(QStringLiteral("a.txt"));
            ASSERT_TRUE(kv::test::writeAll(source, "x\ty\r\n"));
            const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
            if (toFile) {
                ASSERT_TRUE(kv::test::writeAll(elsewhere, "KEEP ME"));
            }
            // When toFile is false the link dangles, so the target still not existing afterwards
            // shows nothing was created through it.
            ASSERT_TRUE(QFile::link(elsewhere, ConvertedFileName(source)));
            QString error;
            EXPECT_FALSE(ConvertFile(conversions, source, QStringLiteral("x\ty\r\n"), mayReplace, &error));
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(QFileInfo(ConvertedFileName(source)).isSymLink());
            if (toFile) {
                EXPECT_EQ(kv::test::readAll(elsewhere), QByteArray("KEEP ME"));
            } else {
                EXPECT_FALSE(QFileInfo::exists(elsewhere));
            }
        }
    }
}
