/*
 * Tests kv::StreamReader and kv::StreamWriter, which read and write fixed-width binary fields over
 * either a QByteArray or a QIODevice. writeAllKinds and readAllKinds form a matched pair, checked
 * against the little-endian bytes in kAllKindsBytes on both kinds of backing. On a short read, a
 * reader fails without moving, zeroes the target and then stays failed, while readUpTo and canHold
 * report what fits without failing. Device readers and writers are compared with their array
 * counterparts across seeks, skips, overwrites and patches, and patchInt32At returns the writer to
 * the end. The last tests cover packed records and positions beyond the 32-bit range.
 */
#include "kv_stream.h"
#include "kv_test_support.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

using kv::StreamReader;
using kv::StreamWriter;

// Writes one field of every kind; the same order is read back by readAllKinds.
void writeAllKinds(StreamWriter& w)
{
    w.writeUInt8(0xFE);
    w.writeInt8(-2);
    w.writeBool(true);
    w.writeUInt16(0xBEEF);
    w.writeInt16(-12345);
    w.writeUInt32(0xDEADBEEFu);
    // Written as an expression because the literal 2147483648 does not fit an int; the result is
    // the smallest int32_t.
    w.writeInt32(-2147483647 - 1);
    w.writeInt64(-1234567890123456789LL);
    w.writeUInt64(0xFEDCBA9876543210ULL);
    w.writeSingle(1.5f);
    // -0.1 has no exact binary form, so the exact EXPECT_EQ after reading proves that all 64 bits
    // round-trip.
    w.writeDouble(-0.1);
    // Three zero bytes close the stream, and readAllKinds checks them through readBytes.
    w.writeZeros(3);
}

// Reads the fields back in exactly the order writeAllKinds wrote them. The && chain stops at the
// first failed read, and ASSERT_TRUE then returns from this helper only.
void readAllKinds(StreamReader& r)
{
    uint8_t u8 = 0;
    int8_t i8 = 0;
    bool b = false;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    // Starting at 1 lets the final OR prove that readBytes really stored zeros.
    char zeros[3] = { 1, 1, 1 };
    ASSERT_TRUE(r.readUInt8(u8) && r.readInt8(i8) && r.readBool(b) && r.readUInt16(u16) && r.readInt16(i16)
        && r.readUInt32(u32) && r.readInt32(i32) && r.readInt64(i64) && r.readUInt64(u64) && r.readSingle(f)
        && r.readDouble(d) && r.readBytes(zeros, 3));
    EXPECT_EQ(u8, 0xFE);
    EXPECT_EQ(i8, -2);
    EXPECT_TRUE(b);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i16, -12345);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(i64, -1234567890123456789LL);
    EXPECT_EQ(u64, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.1);
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2], 0);
    // Nothing may be left over, and no read may have failed.
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.ok());
}

// One hex group per field in write order: 1+1+1+2+2+4+4+8+8+4+8+3 makes 46 bytes.
const QByteArray kAllKindsBytes = QByteArray::fromHex("FE"
                                                      "FE"
                                                      "01"
                                                      "EFBE"
                                                      "C7CF"
                                                      "EFBEADDE"
                                                      "00000080"
                                                      "EB7E16820BEFDDEE"
                                                      "1032547698BADCFE"
                                                      "0000C03F"
                                                      "9A9999999999B9BF"
                                                      "000000");

TEST(StreamTest, FieldsAreLittleEndianAndRoundTripOnArraysAndFiles)
{
    QByteArray bytes;
    {
        StreamWriter w(bytes);
        writeAllKinds(w);
        EXPECT_TRUE(w.ok());
        // pos() counts the bytes written, 46 here.
        EXPECT_EQ(w.pos(), kAllKindsBytes.size());
    }
    // Comparing hex strings prints a readable difference on failure.
    EXPECT_EQ(bytes.toHex(), kAllKindsBytes.toHex());

    StreamReader fromArray(bytes);
    readAllKinds(fromArray);

    kv::test::ScratchDir dir;
    QFile file(dir.file("kinds.bin"));
    // ReadWrite lets the same handle be read back after writing, and Truncate empties any earlier
    // content.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    {
        StreamWriter w(&file);
        writeAllKinds(w);
        // The device writer's result is checked through flush() before the file is read back.
        EXPECT_TRUE(w.flush());
    }
    ASSERT_TRUE(file.seek(0));
    StreamReader fromFile(&file);
    EXPECT_EQ(fromFile.size(), kAllKindsBytes.size());
    readAllKinds(fromFile);
    // Reading the file by name confirms that the bytes reached the file, not only the reader.
    EXPECT_EQ(kv::test::readAll(file.fileName()), kAllKindsBytes);
}

TEST(StreamTest, AnyNonZeroByteReadsAsTrue)
{
    StreamReader r(QByteArray::fromHex("00017F80FF"));
    const bool expected[] = { false, true, true, true, true };
    for (bool e : expected) {
        // Starting at the opposite value makes a read that leaves b untouched fail the check.
        bool b = !e;
        ASSERT_TRUE(r.readBool(b));
        EXPECT_EQ(b, e);
    }
}

TEST(StreamTest, ShortReadFailsWithoutConsumingAndStaysFailed)
{
    // Three bytes left: every read wider than that fails, and the failure sticks.
    struct Case {
        const char* name;
        std::function<bool(StreamReader&)> read;
    };
    // Each lambda returns true if the read succeeded or left a non-zero value, so false proves
    // both the failure and the zeroing. Skip needs 4 bytes, Seek goes one past the size, and a
    // negative skip is refused.
    const Case cases[] = {
        { "Int32",
            [](StreamReader& r) {
                int32_t v = 7;
                return r.readInt32(v) || v != 0;
            } },
        { "UInt32",
            [](StreamReader& r) {
                uint32_t v = 7;
                return r.readUInt32(v) || v != 0;
            } },
        { "Int64",
            [](StreamReader& r) {
                int64_t v = 7;
                return r.readInt64(v) || v != 0;
            } },
        { "Double",
            [](StreamReader& r) {
                double v = 7;
                return r.readDouble(v) || v != 0;
            } },
        { "Single",
            [](StreamReader& r) {
                float v = 7;
                return r.readSingle(v) || v != 0;
            } },
        { "Bytes",
            [](StreamReader& r) {
                char v[4] = { 7, 7, 7, 7 };
                return r.readBytes(v, 4) || v[0] != 0;
            } },
        { "Skip", [](StreamReader& r) { return r.skip(4); } },
        { "Seek", [](StreamReader& r) { return r.seek(r.size() + 1); } },
        { "NegativeSkip", [](StreamReader& r) { return r.skip(-1); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReader r(QByteArray::fromHex("AABBCCDDEE"));
        // Two of the five bytes are consumed first, leaving three.
        ASSERT_TRUE(r.skip(2));
        EXPECT_FALSE(c.read(r)); // false, and the value zeroed
        EXPECT_FALSE(r.ok());
        // The failed call must not have moved the position.
        EXPECT_EQ(r.pos(), 2);
        uint8_t b = 0;
        EXPECT_FALSE(r.readUInt8(b)); // a byte is there, but the reader has failed
        // Seeking back does not clear the failed state.
        EXPECT_FALSE(r.seek(0));
    }
}

TEST(StreamTest, ReadUpToTakesWhatIsLeftWithoutFailing)
{
    StreamReader r(QByteArray::fromHex("0102030405"));
    char buf[8] = {};
    EXPECT_EQ(r.readUpTo(buf, 3), 3);
    // After three bytes only two remain, so asking for eight returns 2 and stores bytes 4 and 5 at
    // the front of buf. At the end it returns 0, and none of these short counts marks the reader
    // failed.
    EXPECT_EQ(r.readUpTo(buf, 8), 2);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(r.readUpTo(buf, 8), 0);
    EXPECT_TRUE(r.ok());
}

TEST(StreamTest, CanHoldChecksCountsWithoutOverflow)
{
    const qint64 big = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 left, count, unit;
        bool expected;
    };
    // Expected true only when count is not negative, unit is positive and count * unit fits in
    // what is left, judged without overflow. Multiplied directly, big/2+1 times 2 is big+1 and
    // would wrap to a negative number. A zero count fits even in an empty reader, and a zero unit
    // is refused even for a count of 1.
    const Case cases[] = {
        { 4, 2, 2, true },
        { 4, 3, 2, false },
        { 4, 0, 2, true },
        { 0, 0, 4, true },
        { 0, 1, 1, false },
        { 4, -1, 2, false },
        { 4, 1, 0, false },
        { 4, 2147483647, 2, false },
        { 4, big, 2, false }, // count * unit overflows
        { 4, 2, big, false },
        { 4, big / 2 + 1, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " bytes, " << c.count << " x " << c.unit);
        // The filler makes up the whole stream, so left is what remains at position 0.
        StreamReader r(QByteArray(int(c.left), 'x'));
        EXPECT_EQ(r.canHold(c.count, c.unit), c.expected);
        // A refused check leaves the reader usable.
        EXPECT_TRUE(r.ok());
    }
}

// A pattern long enough to cross the device reader's buffer several times.
QByteArray pattern(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    uint32_t x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        // A linear congruential step with a fixed seed, so every run sees the same bytes. The top
        // byte of the state is taken because the low bits of such a sequence repeat quickly.
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

TEST(StreamTest, DeviceReaderMatchesArrayReaderAcrossBufferEdges)
{
    const QByteArray data = pattern(300000);
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("p.bin"), data));
    QFile file(dir.file("p.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    StreamReader dev(&file);
    StreamReader arr(data);

    // Mixed steps: small fields, a block larger than the buffer, seeks back and forth.
    struct Step {
        char kind; // 'i' Int32, 'b' bytes, 's' seek, 'k' skip
        qint64 n;
    };
    const Step steps[]
        = { { 'b', 65533 }, { 'i', 0 }, { 'i', 0 }, { 'b', 100000 }, { 's', 65530 }, { 'i', 0 },
              { 'k', 70000 }, { 'b', 7 }, { 's', 10 }, { 'b', 65536 * 2 + 3 }, { 's', 299998 }, { 'b', 2 } };
    // Positions after each step: 65533, 65537, 65541, 165541, 65530, 65534, 135534, 135541, 10,
    // 131085, 299998, 300000. The first two Int32 reads and the long blocks straddle multiples of
    // 65536, and the last step ends exactly at the end of the file.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.kind << s.n << " at " << arr.pos());
        if (s.kind == 'i') {
            int32_t a = 0, b = 0;
            ASSERT_TRUE(arr.readInt32(a));
            ASSERT_TRUE(dev.readInt32(b));
            EXPECT_EQ(a, b);
        } else if (s.kind == 'b') {
            QByteArray a(s.n, 0), b(s.n, 0);
            ASSERT_TRUE(arr.readBytes(a.data(), s.n));
            ASSERT_TRUE(dev.readBytes(b.data(), s.n));
            EXPECT_TRUE(a == b);
        } else if (s.kind == 's') {
            ASSERT_TRUE(arr.seek(s.n));
            ASSERT_TRUE(dev.seek(s.n));
        } else {
            ASSERT_TRUE(arr.skip(s.n));
            ASSERT_TRUE(dev.skip(s.n));
        }
        // The positions must agree after every step, not only the data.
        EXPECT_EQ(arr.pos(), dev.pos());
    }
    EXPECT_TRUE(dev.atEnd());
    uint8_t b = 0;
    // At the end, a further read fails just as it would on an array.
    EXPECT_FALSE(dev.readUInt8(b));
}

TEST(StreamTest, DeviceReaderFailsOnAFileShorterThanItClaimed)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("s.bin"), pattern(200000)));
    QFile file(dir.file("s.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    StreamReader r(&file);
    ASSERT_TRUE(r.seek(150000));
    ASSERT_TRUE(file.resize(100000)); // cut behind the reader's back
    char buf[16];
    // The reader was built while the file held 200000 bytes and now sits at 150000, past the new
    // end. The read must fail rather than return stale buffered bytes.
    EXPECT_FALSE(r.readBytes(buf, 16));
    EXPECT_FALSE(r.ok());
}

TEST(StreamTest, ReaderRefusesDevicesItCannotRead)
{
    // A default-constructed QBuffer is not open, so neither reading nor writing is possible on it.
    QBuffer closed;
    StreamReader r(&closed);
    // The reader is already failed at construction.
    EXPECT_FALSE(r.ok());
    int32_t v = 1;
    EXPECT_FALSE(r.readInt32(v));
    StreamWriter w(&closed);
    EXPECT_FALSE(w.writeInt32(1));
}

// Writes the same script through a writer: fields, seeks back, overwrites, large blocks, patches.
void writeScript(StreamWriter& w, const QByteArray& block)
{
    w.writeInt32(0); // a count patched later
    for (int i = 0; i < 20000; ++i)
        w.writeInt32(i);
    w.writeBytes(block.constData(), block.size());
    // For the 150000-byte block used below, mid is 4 + 20000*4 + 150000 = 230004.
    const qint64 mid = w.pos();
    w.writeDouble(2.5);
    // Offset 6 is the upper half of the int32 0 written at offset 4, so that field reads back as
    // 0xABCD0000.
    ASSERT_TRUE(w.seek(6));
    w.writeUInt16(0xABCD); // overwrites inside what was written
    // Back to the end, at 230012, before appending; the 70000 zeros take it to 300012.
    ASSERT_TRUE(w.seek(w.size()));
    w.writeZeros(70000);
    // One patch goes to the count at 0 and one to the first four bytes of the double at mid. Each
    // must leave the position at the end, so the final byte lands at 300012 and the size becomes
    // 300013.
    ASSERT_TRUE(w.patchInt32At(0, 20000));
    ASSERT_TRUE(w.patchInt32At(mid, -7));
    w.writeUInt8(9);
}

TEST(StreamTest, DeviceWriterMatchesArrayWriter)
{
    const QByteArray block = pattern(150000);
    QByteArray expected;
    {
        // The array writer's output is the reference that the file must match byte for byte.
        StreamWriter w(expected);
        writeScript(w, block);
        EXPECT_TRUE(w.ok());
    }
    kv::test::ScratchDir dir;
    QFile file(dir.file("w.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        StreamWriter w(&file);
        writeScript(w, block);
        EXPECT_TRUE(w.flush());
        EXPECT_EQ(w.size(), expected.size());
    }
    file.close();
    const QByteArray got = kv::test::readAll(file.fileName());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);

    StreamReader r(got);
    int32_t count = 0, second = 0;
    ASSERT_TRUE(r.readInt32(count) && r.readInt32(second));
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(second, int32_t(0xABCD0000u)); // bytes 6-7 overwritten
    // This is mid, where the first four bytes of 2.5 were patched to -7.
    ASSERT_TRUE(r.seek(4 + 20000 * 4 + block.size()));
    int32_t patched = 0;
    ASSERT_TRUE(r.readInt32(patched));
    EXPECT_EQ(patched, -7);
    // The last byte shows that the final write went to the end after both patches.
    EXPECT_EQ(uint8_t(got.back()), 9);
}

TEST(StreamTest, PatchReturnsToTheEndAndRefusesPositionsBeyondIt)
{
    QByteArray bytes;
    StreamWriter w(bytes);
    w.writeInt32(-1);
    w.writeUInt16(5);
    ASSERT_TRUE(w.patchInt32At(0, 3));
    // Patching at 0 returned the position to 6, the end.
    EXPECT_EQ(w.pos(), 6);
    w.writeUInt8(1);
    // The -1 was replaced by 3, and the appended 1 follows the 16-bit 5.
    EXPECT_EQ(bytes.toHex(), QByteArray("03000000050001"));

    EXPECT_FALSE(w.patchInt32At(4, 1)); // would run past the end
    EXPECT_FALSE(w.ok());
    // A refused patch marks the writer failed; later writes are refused and the array stays at 7
    // bytes.
    EXPECT_FALSE(w.writeUInt8(1));
    EXPECT_EQ(bytes.size(), 7);
}

TEST(StreamTest, WriterAppendsToAnArrayThatHoldsData)
{
    QByteArray bytes("AB");
    StreamWriter w(bytes);
    // The writer starts at the end of what the array already holds.
    EXPECT_EQ(w.pos(), 2);
    w.writeUInt8('C');
    EXPECT_EQ(bytes, QByteArray("ABC"));
    // One past the size of 3 is refused, while seeking to the size itself is allowed, as
    // writeScript does.
    EXPECT_FALSE(w.seek(4));
}

#pragma pack(push, 1)
// With 1-byte packing the fields lie at offsets 0, 1, 5 and 13, 16 bytes in all, which the
// static_assert pins.
struct PackedRecord {
    uint8_t kind;
    int32_t count; // unaligned at 1
    double when;
    char name[3];
};
#pragma pack(pop)
static_assert(sizeof(PackedRecord) == 16);

TEST(StreamTest, RecordsGoByteForByte)
{
    PackedRecord rec { 7, 0x01020304, 1.0, { 'a', 'b', 'c' } };
    QByteArray bytes;
    StreamWriter w(bytes);
    ASSERT_TRUE(w.writeRecord(rec));
    // The expected bytes follow the packed layout with no padding: kind, count, when, then name.
    EXPECT_EQ(bytes.toHex(), QByteArray("0704030201000000000000f03f616263"));

    StreamReader r(bytes);
    PackedRecord back {};
    ASSERT_TRUE(r.readRecord(back));
    EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
    // All sixteen bytes have been consumed, so a second read finds nothing. The failed read zeroes
    // the target, since count held 0x01020304 before.
    EXPECT_FALSE(r.readRecord(back));
    EXPECT_EQ(decltype(back.count) { back.count }, 0); // a copy: the packed field may be misaligned
}

TEST(StreamTest, PositionsBeyondFourGigabytesOnASparseFile)
{
    // far is 3 GiB + 12345 = 3221237817, above 2^31, so positions need more than 31 value bits.
    const qint64 far = 3LL * 1024 * 1024 * 1024 + 12345;
    kv::test::ScratchDir dir;
    QFile file(dir.file("sparse.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // resize may be refused where large sparse files are not possible, and the test is skipped
    // then.
    if (!file.resize(far))
        GTEST_SKIP() << "no sparse file here";
    {
        StreamWriter w(&file);
        ASSERT_TRUE(w.seek(far));
        w.writeInt64(far);
        // far - 4 lies inside the zeros that resize created, just before the Int64.
        ASSERT_TRUE(w.patchInt32At(far - 4, 77));
        EXPECT_EQ(w.pos(), far + 8);
        EXPECT_TRUE(w.flush());
    }
    ASSERT_TRUE(file.seek(0));
    StreamReader r(&file);
    // The Int64 written at far makes the size far + 8.
    EXPECT_EQ(r.size(), far + 8);
    ASSERT_TRUE(r.seek(far - 4));
    int32_t patched = 0;
    int64_t value = 0;
    ASSERT_TRUE(r.readInt32(patched) && r.readInt64(value));
    EXPECT_EQ(patched, 77);
    EXPECT_EQ(value, far);
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.canHold(0, 1));
    ASSERT_TRUE(r.seek(8));
    // From position 8, far bytes remain. far/8 = 402654727 records of 8 bytes need 3221237816
    // bytes and fit; one more record needs 3221237824 and does not.
    EXPECT_TRUE(r.canHold(far / 8, 8));
    EXPECT_FALSE(r.canHold(far / 8 + 1, 8));
    file.close();
    // Removing the file frees the sparse space at once.
    file.remove();
}

} // namespace
