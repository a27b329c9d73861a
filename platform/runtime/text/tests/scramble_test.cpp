#include "kv_scramble.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

TEST(Scramble, RoundTripByRangesAndRefusals)
{
    QByteArray plain;
    for (int i = 0; i < 1000; ++i)
        plain += char('a' + i % 26);
    QByteArray file;
    ASSERT_TRUE(kv::ScrambleBytes(plain, "open sesame", file));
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
        QByteArray part = file.mid(kv::kScrambleMarkSize + from, len);
        u.apply(part.data(), std::size_t(part.size()), uint64_t(from));
        EXPECT_EQ(part, plain.mid(from, len)) << from;
    }

    QString why;
    kv::Unscrambler wrong;
    EXPECT_FALSE(wrong.open(file, "open sesamE", &why));
    EXPECT_FALSE(why.isEmpty());
    QByteArray tampered = file;
    tampered[500] = char(tampered[500] ^ 1);
    EXPECT_FALSE(kv::Unscrambler().open(tampered, "open sesame"));
    EXPECT_FALSE(kv::Unscrambler().open(file.left(file.size() - 1), "open sesame"));
    EXPECT_FALSE(kv::Unscrambler().open(plain, "open sesame"));
}

} // namespace
