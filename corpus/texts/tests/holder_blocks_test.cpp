/*
 * Tests how the holder writes and reads its binary settings blocks through kv::StreamWriter and
 * kv::StreamReader. KWSettingsRead picks the byte layout of the key-words record from
 * KelvaneHolderVersion, so readKW sets that version on the holder before each read and reports how
 * many bytes were consumed. The older layouts are built as raw byte images by writing integers at
 * fixed offsets. The last test round-trips the text-settings and colour blocks, and checks when a
 * stored font survives reading.
 */
#include "holder_support.h"

#include "tool_tables.h"

#include <gtest/gtest.h>

#include <cstring>

using holder_test::TestHolder;

namespace {

void putInt32(QByteArray& b, int at, int32_t v)
{
    // Copies the 4 bytes in host order; at + 4 must not pass the end of b.
    std::memcpy(b.data() + at, &v, 4);
}

KV_keywords_settings_type32 readKW(
    TestHolder& h, int32_t holderVersion, const QByteArray& bytes, bool& ok, qint64* consumed = nullptr)
{
    h.KelvaneExtraStuff->rec.KelvaneHolderVersion = holderVersion;
    KV_keywords_settings_type32 s {};
    kv::StreamReader r(bytes);
    ok = h.KWSettingsRead(r, s);
    if (consumed)
        *consumed = r.pos();
    return s;
}

TEST(HolderBlocks, KeyWordsSettingsStoreTheirLimitNegatedAndReadItBack)
{
    SetCurrentTool(ttWordlist);
    struct Case {
        int32_t maxWanted;
        int32_t stored;
        int32_t readBack;
    } cases[] = { { 500, -500, 500 }, { -40, -40, 40 }, { 0, -1, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWanted);
        TestHolder h;
        KV_keywords_settings_type32 s {};
        s.SetAllDefaults();
        s.version = 3;
        s.maxWanted = c.maxWanted;
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(h.KWSettingsSaved(w, s));
        // The current record layout is 2664 bytes.
        ASSERT_EQ(bytes.size(), 2664);
        KV_keywords_settings_type32 stored {};
        std::memcpy(&stored, bytes.constData(), sizeof stored);
        EXPECT_EQ(stored.maxWanted, c.stored);
        EXPECT_EQ(stored.version, kv::kKeyWordsSettingsVersion); // raised to 7
        EXPECT_EQ(stored.lang.reserved2[0], 1);
        EXPECT_EQ(s.maxWanted, c.maxWanted); // the live record keeps its value

        bool ok = false;
        const KV_keywords_settings_type32 back = readKW(h, kv::kHolderLayoutVersion, bytes, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(back.maxWanted, c.readBack);
        EXPECT_EQ(back.version, kv::kKeyWordsSettingsVersion);
    }
}

TEST(HolderBlocks, KeyWordsSettingsOfOlderHolderVersions)
{
    SetCurrentTool(ttWordlist);
    TestHolder h;
    bool ok = false;
    qint64 used = 0;

    // Fourth version: 1212 bytes, the Int32 at 640 not negative.
    QByteArray v4(1212, '\0');
    const float p = 0.05f;
    std::memcpy(v4.data(), &p, 4);
    putInt32(v4, 8, -300);
    putInt32(v4, 12, 12345);
    putInt32(v4, 640, 4);
    // 3000 trailing bytes follow; used is 1212 because the non-negative 4 at offset 640 selects
    // the fourth-version layout, and the -300 at offset 8 reads back as 300.
    KV_keywords_settings_type32 s = readKW(h, 4, v4 + QByteArray(3000, 'x'), ok, &used);
    EXPECT_TRUE(ok);
    EXPECT_EQ(used, 1212);
    EXPECT_FLOAT_EQ(s.maxP, 0.05f);
    EXPECT_EQ(s.maxWanted, 300);
    EXPECT_EQ(s.studyTokens, 12345);

    // Old fifth version: 2256 bytes, -1 at 640 and 3 at 1184.
    QByteArray v5old(2256, '\0');
    putInt32(v5old, 640, -1);
    putInt32(v5old, 1052, 777);
    putInt32(v5old, 1184, 3);
    // With -1 at 640 and 3 at 1184, holder version 4 reads the 2256-byte layout, which takes
    // studyTokens from offset 1052.
    s = readKW(h, 4, v5old + QByteArray(1000, 'x'), ok, &used);
    EXPECT_TRUE(ok);
    EXPECT_EQ(used, 2256);
    EXPECT_EQ(s.studyTokens, 777);

    // Neither: the current 2664-byte layout.
    QByteArray current(2664, '\0');
    putInt32(current, 640, -1);
    putInt32(current, 1052, 888);
    // Without the 3 at 1184, the full 2664 bytes are read.
    s = readKW(h, 4, current, ok, &used);
    EXPECT_TRUE(ok);
    EXPECT_EQ(used, 2664);
    EXPECT_EQ(s.studyTokens, 888);

    // Fifth version: the old font record at byte 8 becomes the font block.
    QByteArray v5(2664, '\0');
    // Offset 8 is the charset and 9 the size, then a length byte of 5 followed by the 5 name
    // bytes.
    v5[8] = char(238);
    v5[9] = char(14);
    v5[10] = 5;
    std::memcpy(v5.data() + 11, "Arial", 5);
    s = readKW(h, 5, v5, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.lang.fontCharset, 238);
    EXPECT_EQ(s.lang.fontSize, 14);
    EXPECT_EQ(kv::fixedString(s.lang.fontName, 101), QStringLiteral("Arial"));

    // Short streams fail whatever the version.
    struct Short {
        int32_t version;
        int size;
    } shorts[] = { { 19, 0 }, { 19, 2663 }, { 5, 2663 }, { 4, 0 }, { 4, 1211 }, { 4, 2663 } };
    for (const Short& c : shorts) {
        QByteArray bytes(c.size, '\0');
        if (c.size > 644)
            putInt32(bytes, 640, -1); // not a fourth-version record
        readKW(h, c.version, bytes, ok);
        EXPECT_FALSE(ok) << "version " << c.version << ", " << c.size << " bytes";
    }
}

TEST(HolderBlocks, TextSettingsAndColours)
{
    SetCurrentTool(ttWordlist);
    TestHolder h;
    // The spare bytes are filled beforehand so the check below can show that reading leaves them
    // alone.
    h.vestigial_spare.fill(0xA5);
    TTextsett_rec32 settings = holder_test::hubTextSettings();
    settings.maxTextsPerWord = 0;
    settings.lang.lcid = 1046;
    h.SetTextSettings(settings);
    EXPECT_EQ(h.TextSettings().maxTextsPerWord, INT32_MAX); // no limit becomes the largest
    EXPECT_EQ(h.LCID(), 1033u); // the holder's LCID follows only the language setter
    h.SetTextSettings_Language(settings.lang);
    EXPECT_EQ(h.LCID(), 1046u);

    QByteArray bytes;
    kv::StreamWriter w(bytes);
    ASSERT_TRUE(h.SavedTextSettings(w));
    ASSERT_TRUE(h.SavedColours(w));
    // The text-settings block is 3028 bytes and the colour block 192.
    ASSERT_EQ(bytes.size(), 3028 + 192);
    EXPECT_EQ(bytes[2], 1);

    // Another language than the hub's: the stored font stays.
    QByteArray otherFont = bytes;
    // The read-back results show that byte 331 holds the font size and that the LCID starts at
    // byte 4.
    otherFont[331] = char(99);
    TestHolder back;
    kv::StreamReader r(otherFont);
    ASSERT_TRUE(back.ReadTextSettings(r));
    ASSERT_TRUE(back.ReadColours(r));
    EXPECT_EQ(back.TextSettings().lang.lcid, 1046);
    EXPECT_EQ(back.TextSettings().lang.fontSize, 99);
    EXPECT_EQ(back.vestigial_spare[100], 0xA5);

    // The hub's language: the hub's current font replaces the stored one.
    const TTextsett_rec32 hub = holder_test::hubTextSettings();
    QByteArray hubLanguage = bytes;
    std::memcpy(hubLanguage.data() + 4, &hub.lang.lcid, 4);
    // With the hub's LCID, the stored size + 1 is ignored and the hub's size is kept.
    hubLanguage[331] = char(hub.lang.fontSize + 1);
    TestHolder third;
    kv::StreamReader r2(hubLanguage);
    ASSERT_TRUE(third.ReadTextSettings(r2));
    EXPECT_EQ(third.TextSettings().lang.fontSize, hub.lang.fontSize);

    // One byte short of the 3028-byte block makes the read fail.
    kv::StreamReader shortReader(bytes.left(3027));
    EXPECT_FALSE(third.ReadTextSettings(shortReader));
}

} // namespace
