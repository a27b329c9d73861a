/*
 * Tests that lines read in a code page that fails on their bytes can be saved elsewhere but not
 * back over their own file. Reading the same file in a page that handles its bytes, or a valid
 * file, allows saving back byte for byte.
 */
#include "kv_text_stringlist.h"

#include "codepages.h"
#include "kv_test_support.h"

#include <gtest/gtest.h>

using kv::test::readAll;
using kv::test::ScratchDir;

// Lines read in a code page that does not read every byte are never saved back over
// their file; a valid text, or another file, is written.
TEST(TextStringList, ATextItsPageDoesNotReadWholeIsNotSavedBackOverItself)
{
    ScratchDir dir;
    const QString sjis = dir.file(QStringLiteral("sjis.txt"));
    const QString latin = dir.file(QStringLiteral("latin.txt"));
    const QByteArray sjisBytes = QByteArrayLiteral("\x90\xE0\x96\xBE\r\n"); // two kanji
    ASSERT_TRUE(kv::test::writeAll(sjis, sjisBytes));
    ASSERT_TRUE(kv::test::writeAll(latin, QByteArrayLiteral("caf\xE9\r\n")));

    kv::TPossiblyDodgyTextStringlist list;
    // Read in 1252, these bytes must leave an InvalidReason naming that page.
    ASSERT_TRUE(list.LoadFromFile(sjis, 1252));
    EXPECT_TRUE(list.InvalidReason.contains(QStringLiteral("code page 1252")));
    QString error;
    EXPECT_FALSE(list.SaveToFile(sjis, list.Encoding, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not rewritten")));
    // The refused save leaves the original bytes untouched.
    EXPECT_EQ(readAll(sjis), sjisBytes);
    EXPECT_TRUE(list.SaveToFile(dir.file(QStringLiteral("copy.txt")), list.Encoding));

    // Read in 932, the same bytes decode whole, so saving back rewrites the identical four bytes
    // followed by CR LF.
    ASSERT_TRUE(list.LoadFromFile(sjis, 932));
    EXPECT_TRUE(list.InvalidReason.isEmpty());
    EXPECT_TRUE(list.SaveToFile(sjis, list.Encoding));
    EXPECT_EQ(readAll(sjis), sjisBytes);

    ASSERT_TRUE(list.LoadFromFile(latin, 1252));
    EXPECT_TRUE(list.InvalidReason.isEmpty());
    // 0xE9 is valid in 1252; after appending "s" the save gives caf, E9, s and CR LF, so the edit
    // survives the re-encoding.
    list.Strings[0] += QStringLiteral("s");
    EXPECT_TRUE(list.SaveToFile(latin, list.Encoding));
    EXPECT_EQ(readAll(latin), QByteArrayLiteral("caf\xE9s\r\n"));
}
