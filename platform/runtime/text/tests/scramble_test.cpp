/*
 * Tests the round trip through ScrambleBytes and Unscrambler and the deciphering of ranges at
 * arbitrary offsets. It also checks refusal of a wrong pass phrase and of altered, truncated or
 * never-scrambled input. Marks whose key-derivation cost fields ask for more than the suite writes
 * must be refused too.
 */
#include "kv_scramble.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>

namespace {

TEST(Scramble, RoundTripByRangesAndRefusals)
{
    // 1000 bytes of a to z repeated, so a misplaced keystream shows up as wrong letters.
    QByteArray plain;
    for (int i = 0; i < 1000; ++i)
        plain += char('a' + i % 26);
    QByteArray file;
    ASSERT_TRUE(kv::ScrambleBytes(plain, "open sesame", file));
    // The ciphertext is as long as the plain text, so 1000 plain bytes give a file of 102 + 1000
    // bytes.
    ASSERT_EQ(file.size(), plain.size() + kv::kScrambleMarkSize);
    EXPECT_TRUE(kv::IsScrambleMark(file.constData(), std::size_t(file.size())));
    EXPECT_NE(file.mid(kv::kScrambleMarkSize), plain);

    QBuffer dev(&file);
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    kv::Unscrambler u;
    ASSERT_TRUE(u.open(dev, "open sesame"));
    EXPECT_EQ(u.plainSize(), uint64_t(plain.size()));
    // Ranges that start and end inside keystream blocks decipher on their own.
    for (const auto& [from, len] :
        { std::pair { 0, 1000 }, { 3, 61 }, { 63, 2 }, { 130, 500 }, { 999, 1 } }) {
        // With 64-byte XChaCha20 blocks, 3..64 stays inside block 0, 63..65 crosses the first
        // boundary, 130 starts inside block 2 and 999 is the final byte.
        QByteArray part = file.mid(kv::kScrambleMarkSize + from, len);
        u.apply(part.data(), std::size_t(part.size()), uint64_t(from));
        EXPECT_EQ(part, plain.mid(from, len)) << from;
    }

    QString why;
    kv::Unscrambler wrong;
    // The pass phrase differs only in the case of its last letter, and the refusal still comes
    // with a reason.
    EXPECT_FALSE(wrong.open(file, "open sesamE", &why));
    EXPECT_FALSE(why.isEmpty());
    QByteArray tampered = file;
    // File byte 500 is ciphertext byte 398; flipping one bit there must break the MAC over the
    // ciphertext. The following lines drop the last byte, then offer a text with no mark.
    tampered[500] = char(tampered[500] ^ 1);
    EXPECT_FALSE(kv::Unscrambler().open(tampered, "open sesame"));
    EXPECT_FALSE(kv::Unscrambler().open(file.left(file.size() - 1), "open sesame"));
    EXPECT_FALSE(kv::Unscrambler().open(plain, "open sesame"));
}

// A mark may not ask for a costlier key derivation than the suite's own files
// carry: such a file is refused at once, before any key is made.
TEST(Scramble, MarksAskingForMoreWorkThanTheSuiteWritesAreRefused)
{
    QByteArray file;
    ASSERT_TRUE(kv::ScrambleBytes("some text", "pass", file));
    // Mark bytes 12..15 and 16..19 are read in host byte order as the two cost fields.
    uint32_t ops = 0, memKiB = 0;
    std::memcpy(&ops, file.constData() + 12, 4);
    std::memcpy(&memKiB, file.constData() + 16, 4);
    // Each entry asks for more: one more op, one more KiB, 1 GiB of memory, and the largest op
    // count.
    const struct {
        uint32_t ops;
        uint32_t memKiB;
    } costlier[] = { { ops + 1, memKiB }, { ops, memKiB + 1 }, { 10, 1024 * 1024 }, { 0xFFFFFFFF, memKiB } };
    for (const auto& c : costlier) {
        QByteArray bad = file;
        std::memcpy(bad.data() + 12, &c.ops, 4);
        std::memcpy(bad.data() + 16, &c.memKiB, 4);
        QString why;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(kv::Unscrambler().open(bad, "pass", &why)) << c.ops << " " << c.memKiB;
        EXPECT_TRUE(why.contains(QLatin1String("more key-derivation work"))) << why.toStdString();
        // The time bound checks that refusal does not wait on a key derivation at the requested
        // cost.
        EXPECT_LT(clock.elapsed(), 1000);
    }
    // The suite's own cost is accepted.
    EXPECT_TRUE(kv::Unscrambler().open(file, "pass"));
}

} // namespace
