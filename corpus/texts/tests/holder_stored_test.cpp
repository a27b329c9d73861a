/*
 * Tests the binary layout that a holder writes and how it reads that layout back. Saved bytes open
 * with a 56-byte header: signature, negated DPI, the two size values passed to SaveToFile, and a
 * length-prefixed list name. A mark byte at 56 follows, then a 464-byte record from offset 57,
 * then the parent name as a 32-bit count of UTF-16 units followed by the units, and then the
 * tool's own blocks. Each test either saves a holder and inspects or patches those bytes, or
 * writes patched bytes and reads them with ReadWholeFromFile, whose b1 says whether the read
 * succeeded.
 */
#include "holder_support.h"

#include "list_kinds.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <functional>

using holder_test::TestHolder;

namespace {

// Reads four bytes at the offset in host byte order; the offset plus 4 must lie within the array.
int32_t int32At(const QByteArray& b, int at)
{
    int32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// Overwrites four bytes in place; the tests use it to plant a different version, signature or
// length in saved bytes.
void putInt32(QByteArray& b, int at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

constexpr int kRecordAt = 57; // the extra-stuff record follows the header
// The parent name's count sits after the 464-byte record. With "corpus.tokens" (13 units) the
// notes start 4 + 26 bytes further on, which is the offset the tests below splice at.
constexpr int kParentAt = 57 + 464;

class HolderFiles : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTool(ttWordlist); }

    // A saved result with two words, notes, a parent name and colours.
    QByteArray savedResult(const std::function<void(TestHolder&)>& adjust = {})
    {
        // The callback runs after these defaults are set, so a test can change the list kind
        // before the save; the save passes 300 and 400 as sizes and 120 as DPI.
        TestHolder h;
        h.list->add(QStringLiteral("alpha"), 3);
        h.list->add(QStringLiteral("beta"), 5);
        h.MainNotes() << QStringLiteral("note one") << QStringLiteral("note two");
        h.SaveAParentFilenameInExtraStuff(QStringLiteral("corpus.tokens"));
        h.vestigial_spare[0] = 0x11;
        h.vestigial_spare[191] = 0x22;
        h.kwSettings.maxWanted = 500;
        if (adjust)
            adjust(h);
        const QString name = dir.file(QStringLiteral("saved.lst"));
        EXPECT_TRUE(h.SaveToFile(name, 300, 400, 120));
        return kv::test::readAll(name);
    }

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("probe.lst"))
    {
        const QString f = dir.file(name);
        EXPECT_TRUE(kv::test::writeAll(f, bytes));
        return f;
    }

    kv::test::ScratchDir dir;
};

TEST_F(HolderFiles, SavedLayoutStartsWithHeaderRecordAndParentName)
{
    const QByteArray b = savedResult();
    ASSERT_GT(b.size(), kParentAt + 4);
    EXPECT_EQ(int32At(b, 0), CurrentSignature(ttWordlist));
    EXPECT_EQ(int32At(b, 4), -120); // DPI stored negated
    EXPECT_EQ(int32At(b, 8), 300);
    EXPECT_EQ(int32At(b, 12), 400);
    EXPECT_EQ(b.mid(16, 17), QByteArray("\x10KELVANE_WORDLIST"));
    EXPECT_EQ(uint8_t(b[56]), kv::kExtraStuffMark);
    EXPECT_EQ(int32At(b, kRecordAt), kv::kHolderLayoutVersion);
    EXPECT_EQ(int32At(b, kRecordAt + 56), 2); // main_list_count
    EXPECT_EQ(int32At(b, kParentAt), 13); // parent name: 13 UTF-16 units
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + kParentAt + 4), 13),
        QStringLiteral("corpus.tokens"));
}

// Reading back restores every saved part and reports the main list's two entries through the
// callback. Saving the holder that was read gives exactly the original bytes.
TEST_F(HolderFiles, SavedResultReadsBackIdenticalAndSavesToTheSameBytes)
{
    const QByteArray original = savedResult();
    const QString name = write(original);

    int32_t announced = -1;
    TestHolder h;
    h.fOnMainListEntriesKnown = [&](int32_t n) { announced = n; };
    const T2_BooleanRec r = h.ReadWholeFromFile(name, ttWordlist);
    ASSERT_TRUE(r.b1);
    EXPECT_TRUE(r.b2);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(h.OpenedFilename, name);
    EXPECT_EQ(h.ListType(), kv::lkWordList);
    ASSERT_EQ(h.list->Count(), 2);
    EXPECT_EQ(h.list->entry(0)->word, QStringLiteral("alpha"));
    EXPECT_EQ(h.list->entry(1)->freq, 5);
    EXPECT_EQ(h.MainNotes(), QStringList({ QStringLiteral("note one"), QStringLiteral("note two") }));
    EXPECT_EQ(h.ExtraStuffParentFilename(), QStringLiteral("corpus.tokens"));
    EXPECT_EQ(h.vestigial_spare[0], 0x11);
    EXPECT_EQ(h.vestigial_spare[191], 0x22);
    EXPECT_EQ(h.kwSettings.maxWanted, 500);

    const QString again = dir.file(QStringLiteral("again.lst"));
    ASSERT_TRUE(h.SaveToFile(again, 300, 400, 120));
    EXPECT_EQ(kv::test::readAll(again), original);
}

// How the header and the extra-stuff record decide what is read.
TEST_F(HolderFiles, HeaderTable)
{
    const QByteArray good = savedResult();

    // A file whose byte 56 is not 9: the tool's blocks follow the header.
    QByteArray noMark = good.left(57);
    // Zeroing byte 56 removes the mark. The record and the parent name (kParentAt + 4 + 26 bytes)
    // are cut out, because without the mark the tool's blocks follow the header directly.
    noMark[56] = 0;
    noMark += good.mid(kParentAt + 4 + 26); // notes onward

    // A version-17 record: 20 bytes of the older layout instead of the parent name.
    QByteArray v17 = good.left(kParentAt);
    // The version is patched to 17, and the 30-byte parent block is replaced by 20 bytes in the
    // older layout, which the reader must step over; the parent name then reads as empty.
    putInt32(v17, kRecordAt, 17);
    v17 += QByteArray(20, '\x7f');
    v17 += good.mid(kParentAt + 4 + 26);

    // Changing only the signature is enough for a word-list read to refuse the file.
    QByteArray wrongTool = good;
    putInt32(wrongTool, 0, CurrentSignature(ttZudoverancer));

    struct Case {
        const char* what;
        QByteArray bytes;
        bool read;
        QString parent;
    } cases[] = {
        { "mark 9, version 19", good, true, QStringLiteral("corpus.tokens") },
        { "mark absent", noMark, true, QString() },
        { "version 17", v17, true, QString() },
        { "other tool's signature", wrongTool, false, QString() },
        { "56 bytes", good.left(56), false, QString() },
        { "57 bytes with mark", good.left(57), false, QString() },
    };
    // A file holding only the header, or the header and its mark with no record, is too short and
    // is refused; a refused read leaves OpenedFilename empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHolder h;
        const T2_BooleanRec r = h.ReadWholeFromFile(write(c.bytes), ttWordlist);
        EXPECT_EQ(r.b1, c.read);
        if (c.read) {
            EXPECT_EQ(h.ExtraStuffParentFilename(), c.parent);
            ASSERT_EQ(h.list->Count(), 2);
            EXPECT_EQ(h.list->entry(1)->word, QStringLiteral("beta"));
        } else {
            EXPECT_TRUE(h.OpenedFilename.isEmpty());
        }
    }
}

// A 40-character list name does not fit. Its length byte 40 is stored at offset 16, but only 39
// characters follow, because byte 56 holds the mark. The reader still recovers the kind, and a
// header that is cleared and given that name without the mark keeps all 40 characters.
TEST_F(HolderFiles, FortyCharacterListNameKeepsItsKindUnderTheMark)
{
    const int kind = kv::lkKeyWordsDatabaseAssociates;
    ASSERT_EQ(ListSignature(kind).size(), 40);
    const QByteArray b = savedResult([&](TestHolder& h) { h.SetListType(uint8_t(kind)); });
    EXPECT_EQ(uint8_t(b[16]), 40);
    EXPECT_EQ(b.mid(17, 39), ListSignature(kind).left(39));
    EXPECT_EQ(uint8_t(b[56]), kv::kExtraStuffMark);

    // Read back as a key-words file: the kind is found although byte 56 is the mark.
    SetCurrentTool(ttKeywords);
    // The save is repeated with the key-words tool current, and the file is then read back under
    // ttKeywords.
    const QByteArray asKeywords = savedResult([&](TestHolder& h) { h.SetListType(uint8_t(kind)); });
    TestHolder h;
    ASSERT_TRUE(h.ReadWholeFromFile(write(asKeywords), ttKeywords).b1);
    EXPECT_EQ(h.ListType(), kind);
    EXPECT_EQ(h.ExtraStuffParentFilename(), QStringLiteral("corpus.tokens"));

    // And a header of that kind without the mark keeps its last character.
    TCheckSignature header {};
    header.Clear();
    header.SetListName(kind);
    EXPECT_FALSE(header.HasExtraStuffMark());
    EXPECT_EQ(header.ListName(), ListSignature(kind));
    EXPECT_EQ(header.ListKind(), kind);
}

// A version below the holder's current layout is raised on save, and one above it is kept: 17
// saves as kHolderLayoutVersion and 25 stays 25. Setting 3 afterwards does not lower it.
TEST_F(HolderFiles, VersionIsRaisedButNeverLowered)
{
    for (int32_t stored : { 17, 19, 25 }) {
        SCOPED_TRACE(stored);
        QByteArray b = savedResult();
        // Version-17 files carry 20 bytes where the parent name would be, so the bytes are rebuilt
        // in that layout before the version is patched.
        if (stored == 17) {
            QByteArray v17 = b.left(kParentAt);
            v17 += QByteArray(20, '\0');
            v17 += b.mid(kParentAt + 4 + 26);
            b = v17;
        }
        putInt32(b, kRecordAt, stored);
        TestHolder h;
        ASSERT_TRUE(h.ReadWholeFromFile(write(b), ttWordlist).b1);
        const QString out = dir.file(QStringLiteral("out.lst"));
        ASSERT_TRUE(h.SaveToFile(out, 0, 0, 0));
        ASSERT_TRUE(h.SaveToFile(out, 0, 0, 0)); // saving twice changes nothing
        EXPECT_EQ(int32At(kv::test::readAll(out), kRecordAt), std::max(stored, kv::kHolderLayoutVersion));
        h.SetKelvaneHolderVersionNumber(3);
        EXPECT_EQ(h.KelvaneHolderVersionNumber(), std::max(stored, kv::kHolderLayoutVersion));
    }
}

// Every prefix of a good file, from zero bytes up to one byte short of the whole, must be refused.
// So must a length that points past the end or is negative, a missing file, and a folder.
TEST_F(HolderFiles, TruncatedOrLyingFilesAnswerFalse)
{
    const QByteArray good = savedResult();
    for (qsizetype n = 0; n < good.size(); ++n) {
        TestHolder h;
        const QString name = write(good.left(n));
        ASSERT_FALSE(h.ReadWholeFromFile(name, ttWordlist).b1) << "read " << n << " bytes";
    }

    struct Lie {
        const char* what;
        int at;
        int32_t value;
    } lies[] = {
        { "parent name longer than the file", kParentAt, 0x3FFFFFFF },
        { "negative parent name length", kParentAt, -5 },
        { "note count beyond the file", kParentAt + 4 + 26, 0x7FFFFFFF },
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.what);
        QByteArray b = good;
        putInt32(b, lie.at, lie.value);
        TestHolder h;
        EXPECT_FALSE(h.ReadWholeFromFile(write(b), ttWordlist).b1);
    }

    TestHolder h;
    EXPECT_FALSE(h.ReadWholeFromFile(dir.file(QStringLiteral("missing.lst")), ttWordlist).b1);
    EXPECT_FALSE(h.ReadWholeFromFile(dir.path(), ttWordlist).b1); // a folder
}

TEST_F(HolderFiles, FailedSaveKeepsTheOldFile)
{
    const QByteArray original = savedResult();
    const QString name = write(original, QStringLiteral("kept.lst"));

    TestHolder h;
    h.list->add(QStringLiteral("gamma"), 1);
    h.failAfterHeader = true;
    EXPECT_FALSE(h.SaveToFile(name, 0, 0, 0));
    EXPECT_EQ(kv::test::readAll(name), original);
    // Hidden is included so that a dot-named temporary would be counted; the folder should hold
    // only saved.lst and kept.lst.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

    h.failAfterHeader = false;
    EXPECT_FALSE(h.SaveToFile(dir.file(QStringLiteral("no/such/folder/x.lst")), 0, 0, 0));

    // A name without an extension gets the list kind's.
    ASSERT_TRUE(h.SaveToFile(dir.file(QStringLiteral("plain")), 0, 0, 0));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("plain.lst"))));
}

// A size is known only when the header has a width. A height above three quarters of the screen is
// cut to (screen / 4) * 3 with integer division, so screens of 1000 and 1001 both give 250 * 3 =
// 750. With no width the height 300 still comes back, but it is flagged as unknown.
TEST_F(HolderFiles, ClientSizeFromTheHeader)
{
    struct Case {
        int32_t dpi, height, width, screen;
        bool isHeight;
        bool known;
        int32_t value;
    } cases[] = {
        { 0, 300, 0, 1000, true, false, 300 }, // no width: no size
        { 0, 300, 400, 1000, false, true, 400 },
        { 0, 900, 400, 1000, true, true, 750 }, // cut to 3/4 of the screen
        { 0, 900, 400, 1001, true, true, 750 }, // screen div 4 * 3
    };
    for (const Case& c : cases) {
        TestHolder h;
        h.fCheck.CheckDPI = c.dpi;
        h.fCheck.CheckHeight = c.height;
        h.fCheck.CheckWidth = c.width;
        const TIntegerAndBooleanRec r = h.TryToGetClientHeightOrWidth(c.screen, c.isHeight);
        EXPECT_EQ(r.b, c.known);
        EXPECT_EQ(r.i, c.value);
    }
}

} // namespace
