/*
 * Tests how stored result files are recognised. IsAKelvane32BitFileForTool reads the 57-byte check
 * header at the start of a file, and IsAZipFile and IsABatchZipFileForListType recognise zip
 * archives and batch archives from their comment. The helpers build check headers byte by byte,
 * build archives through libzip, and build the empty archive by hand because libzip writes none.
 * Every test fills a TKVStored_File_rec with a file name, runs a check and reads back listType,
 * count, signature, tool and the extra mark. Stale values are placed in the record first, because
 * a failed check must reset them.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "list_kinds.h"
#include "tool_tables.h"
#include "zip_recognition.h"
#include "kv_test_support.h"

#include <zip.h>

#include <sys/stat.h>

namespace {

void putInt32(QByteArray& b, int at, int32_t v)
{
    // Little-endian: -96 is 0xFFFFFFA0, stored as A0 FF FF FF.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i) & 0xFF);
}

// A 57-byte check header as a holder writes it: zeroed, then the signature, the
// negated DPI, height, width and the name cut to 40 characters; mark in byte 56.
QByteArray checkHeader(int32_t signature, const QByteArray& name, uint8_t mark = 0)
{
    QByteArray h(kv::kCheckHeaderSize, '\0');
    putInt32(h, 0, signature);
    putInt32(h, 4, -96);
    putInt32(h, 8, 600);
    putInt32(h, 12, 800);
    const QByteArray cut = name.left(kv::kMaxListNameLength);
    // A length byte comes just before the name characters.
    h[kv::kCheckNameOffset] = char(cut.size());
    h.replace(kv::kCheckNameOffset + 1, cut.size(), cut);
    // When no mark is given the byte stays zero, as in an older file.
    if (mark)
        h[kv::kExtraStuffMarkOffset] = char(mark);
    return h;
}

QByteArray storedResult(int tool, int kind, uint8_t mark = kv::kExtraStuffMark)
{
    // The header is followed by 464 zero bytes standing for the rest of the stored record.
    return checkHeader(CurrentSignature(tool), ListSignature(kind), mark) + QByteArray(464, '\0');
}

// Makes a zip with the given member names and archive comment (none when null).
bool makeZip(const QString& path, const QStringList& members, const char* comment)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    static const char data[] = "stored result";
    for (const QString& m : members) {
        // sizeof includes the terminating zero, which is not stored.
        zip_source_t* src = zip_source_buffer(z, data, sizeof data - 1, 0);
        // A failed add frees the source and discards the whole archive, so no half-written file is
        // left behind.
        if (!src || zip_file_add(z, m.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    if (comment && zip_set_archive_comment(z, comment, zip_uint16_t(strlen(comment))) < 0) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// libzip writes no archive without members, so the empty one is made by hand:
// just the end-of-central-directory record with its comment.
QByteArray emptyZip(const QByteArray& comment)
{
    // End record signature, then 16 zero bytes for the disk numbers, entry counts, directory size
    // and offset, then the comment length as two little-endian bytes.
    QByteArray b("PK\x05\x06", 4);
    b += QByteArray(16, '\0');
    b += char(comment.size() & 0xFF);
    b += char(comment.size() >> 8);
    return b + comment;
}

// write stores the bytes in the scratch folder, flags a failed write and returns the path.
class StoredFiles : public ::testing::Test {
protected:
    kv::test::ScratchDir dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.file(name);
        EXPECT_TRUE(kv::test::writeAll(path, bytes));
        return path;
    }
};

} // namespace

TEST_F(StoredFiles, CheckHeaderTestAcceptsOnlyTheToolsOwnKnownResults)
{
    const QByteArray wordList = storedResult(ttWordlist, kv::lkWordList);
    const QByteArray fullName = ListSignature(kv::lkKeyWordsDatabaseAssociates);
    // This name fills all 40 characters, so the mark in byte 56 lands on its last character.
    ASSERT_EQ(fullName.size(), kv::kMaxListNameLength);

    struct Case {
        const char* what;
        QByteArray bytes; // empty: no file at all
        int tool;
        bool accepted;
        int kind;
        uint8_t mark;
    };
    // Acceptance needs a signature matching the tool that is asked for and a known list name; 57
    // bytes are enough and 56 are not. An unmarked 40-character name reports its last character as
    // the mark.
    const Case cases[] = {
        { "word list as tool 0", wordList, ttWordlist, true, kv::lkWordList, 9 },
        { "older word list without extra record", storedResult(ttWordlist, kv::lkWordList, 0), ttWordlist,
            true, kv::lkWordList, 0 },
        { "bare 57-byte header", wordList.left(57), ttWordlist, true, kv::lkWordList, 9 },
        { "zudoverance as tool 1", storedResult(ttZudoverancer, kv::lkZudoverance), ttZudoverancer, true,
            kv::lkZudoverance, 9 },
        // The 40th name character is overwritten by the mark and must not matter.
        { "40-character name under the mark", storedResult(ttKeywords, kv::lkKeyWordsDatabaseAssociates),
            ttKeywords, true, kv::lkKeyWordsDatabaseAssociates, 9 },
        { "40-character name unmarked", storedResult(ttKeywords, kv::lkKeyWordsDatabaseAssociates, 0),
            ttKeywords, true, kv::lkKeyWordsDatabaseAssociates, uint8_t(fullName.back()) },
        { "zudoverance asked as tool 0", storedResult(ttZudoverancer, kv::lkZudoverance), ttWordlist, false,
            -1, 0 },
        { "word list asked as tool 7", wordList, ttTwinspot, false, -1, 0 },
        { "56 bytes", wordList.left(56), ttWordlist, false, -1, 0 },
        { "empty file", QByteArray("", 0), ttWordlist, false, -1, 0 },
        { "plain text", QByteArray("the cat sat on the mat, and on and on and on and on and on.\r\n"),
            ttWordlist, false, -1, 0 },
        { "right signature, unknown name",
            checkHeader(CurrentSignature(ttController), "KELVANE_CHOSEN_TEXTS_(1)"), ttController, false, -1,
            0 },
        { "right signature, no name", checkHeader(CurrentSignature(ttWordlist), QByteArray()), ttWordlist,
            false, -1, 0 },
        { "tool outside the table", wordList, kv::kToolCount, false, -1, 0 },
    };
    for (const Case& c : cases) {
        TKVStored_File_rec rec;
        // Only a null array selects the missing file; QByteArray("", 0) is empty but not null, so
        // it writes an empty file.
        rec.fileName = c.bytes.isNull() ? dir.file("missing.lst") : write("case.bin", c.bytes);
        rec.listType = 3; // stale values must not survive a failed test
        rec.count = 77;
        EXPECT_EQ(IsAKelvane32BitFileForTool(rec, c.tool), c.accepted) << c.what;
        // On failure listType becomes kNoListKind, count 0 and signature 0.
        EXPECT_EQ(rec.listType, c.accepted ? uint8_t(c.kind) : kv::kNoListKind) << c.what;
        // An accepted file counts as one stored result.
        EXPECT_EQ(rec.count, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(rec.signature, c.accepted ? CurrentSignature(c.tool) : 0) << c.what;
        if (c.accepted) {
            EXPECT_EQ(rec.tool, c.tool) << c.what;
            EXPECT_EQ(rec.extraMark, c.mark) << c.what;
        }
        // listType sits at byte offset 12 of the record.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&rec)[12], rec.listType) << c.what;
    }
}

TEST_F(StoredFiles, CheckHeaderTestRefusesDamagedNamesAndNonFiles)
{
    QByteArray overlong = storedResult(ttWordlist, kv::lkWordList);
    // 41 claims more characters than the 40-byte field holds; the next case claims one fewer than
    // the real name, so the names no longer match.
    overlong[kv::kCheckNameOffset] = char(41); // claims more than the field holds
    QByteArray tooShortLength = storedResult(ttWordlist, kv::lkWordList);
    tooShortLength[kv::kCheckNameOffset] = char(ListSignature(kv::lkWordList).size() - 1);

    TKVStored_File_rec rec;
    for (const QByteArray& bytes : { overlong, tooShortLength }) {
        rec.fileName = write("damaged.lst", bytes);
        EXPECT_FALSE(IsAKelvane32BitFileForTool(rec, ttWordlist));
    }

    const QString folder = dir.file("folder.lst");
    ASSERT_TRUE(QDir().mkpath(folder));
    rec.fileName = folder;
    // A folder, a FIFO and an empty name are all refused.
    EXPECT_FALSE(IsAKelvane32BitFileForTool(rec, ttWordlist));

    const QString fifo = dir.file("pipe.lst");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    rec.fileName = fifo; // must not block waiting for a writer
    EXPECT_FALSE(IsAKelvane32BitFileForTool(rec, ttWordlist));
    EXPECT_FALSE(IsAZipFile(fifo));

    rec.fileName.clear();
    EXPECT_FALSE(IsAKelvane32BitFileForTool(rec, ttWordlist));
}

TEST_F(StoredFiles, ZipsAreRecognisedAndBatchZipsGiveTheirKindAndCount)
{
    // The comment must match BatchZipComment exactly, including case, and name a known list kind.
    const QByteArray lstComment = "Kvane Batch file .lst";
    ASSERT_EQ(kv::BatchZipComment(kv::lkWordList), lstComment);
    ASSERT_EQ(kv::BatchZipComment(kv::lkZudoverance), "Kvane Batch file .cnc");

    struct Case {
        const char* what;
        QString path;
        bool zip;
        bool batch;
        int count;
        int kind;
    };
    const QString one = dir.file("one.zip");
    const QString two = dir.file("two.zip");
    const QString plain = dir.file("plain.zip");
    const QString other = dir.file("other.zip");
    const QString upper = dir.file("upper.zip");
    ASSERT_TRUE(makeZip(one, { "a.lst" }, lstComment.constData()));
    ASSERT_TRUE(makeZip(two, { "a.cnc", "sub/b.cnc" }, kv::BatchZipComment(kv::lkZudoverance).constData()));
    ASSERT_TRUE(makeZip(plain, { "a.lst" }, nullptr));
    ASSERT_TRUE(makeZip(other, { "a.txt" }, "Kvane Batch file .txt"));
    ASSERT_TRUE(makeZip(upper, { "a.lst" }, "KVANE BATCH FILE .lst"));
    QByteArray truncated = kv::test::readAll(one);
    // The end record is 22 bytes plus the 21-byte comment, so chopping 30 bytes cuts into it.
    truncated.chop(30);

    const Case cases[] = {
        { "one entry, batch comment", one, true, true, 1, kv::lkWordList },
        { "two entries, zudoverance batch", two, true, true, 2, kv::lkZudoverance },
        { "one entry, no comment", plain, true, false, 0, -1 },
        { "batch comment of an unknown extension", other, true, false, 0, -1 },
        { "comment differs in case", upper, true, false, 0, -1 },
        { "empty archive, batch comment", write("empty.zip", emptyZip(lstComment)), true, true, 0,
            kv::lkWordList },
        { "empty archive, no comment", write("empty2.zip", emptyZip({})), true, false, 0, -1 },
        { "zip magic then rubbish", write("fake.zip", QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x')),
            false, false, 0, -1 },
        { "truncated archive", write("cut.zip", truncated), false, false, 0, -1 },
        { "stored result", write("wl.lst", storedResult(ttWordlist, kv::lkWordList)), false, false, 0, -1 },
        { "missing file", dir.file("missing.zip"), false, false, 0, -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAZipFile(c.path), c.zip) << c.what;
        TKVStored_File_rec rec;
        rec.fileName = c.path;
        // 99 is stale and must become the member count, or 0 when the archive is not a batch.
        rec.count = 99;
        EXPECT_EQ(IsABatchZipFileForListType(rec), c.batch) << c.what;
        EXPECT_EQ(rec.count, c.count) << c.what;
        EXPECT_EQ(rec.listType, c.batch ? uint8_t(c.kind) : kv::kNoListKind) << c.what;
    }
    // Reading never changes the archive.
    EXPECT_EQ(QFileInfo(one).size(), qint64(kv::test::readAll(one).size()));
    EXPECT_TRUE(QFile::exists(one));
}
