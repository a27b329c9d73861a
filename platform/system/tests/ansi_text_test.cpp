/*
 * Tests for the text-file helpers. They check how decodeTextFile picks UTF-8 with a mark, UTF-16
 * with a mark, unmarked UTF-8 or an ANSI code page, and what it reports. They test the UTF-8
 * validator against a table and against ICU's reader, the writer side (CRLF joining and UTF-16LE
 * with a mark), and line splitting. They also check that reading the head of a large file matches
 * reading the whole file, and that cutting to a length keeps surrogate pairs together.
 */
#include <gtest/gtest.h>

#include "ansi_text.h"
#include "kv_test_support.h"
#include "codepages.h"

#include <unicode/ustring.h>

#include <random>

namespace {

std::string hex(const QByteArray& b)
{
    return b.toHex(' ').toStdString();
}

} // namespace

TEST(AnsiText, ReadRuleTable)
{
    using E = kv::TextEncoding;
    struct Case {
        const char* name;
        QByteArray bytes;
        int ansiCodePage;
        QStringView text;
        E encoding;
        int codePage;
        int bomBytes;
    };
    // Each case gives input bytes, the ANSI page passed in, and the expected text, encoding,
    // reported page and mark length. In the odd-length UTF-16LE case, five bytes are the two-byte
    // mark, "h\0", and a single stray byte that decodes to U+FFFD. Invalid UTF-8 (overlong,
    // surrogate or cut-off) falls back to the ANSI page byte by byte. Page 4242 is read and
    // reported as 1252. Interleaved NULs without a mark are not taken as UTF-16.
    const Case cases[] = {
        { "UTF-8 mark", QByteArray("\xEF\xBB\xBFh\xC3\xA9llo"), 1251, u"héllo", E::Utf8Bom, 65001, 3 },
        { "UTF-8 mark only", QByteArray("\xEF\xBB\xBF"), 1252, u"", E::Utf8Bom, 65001, 3 },
        { "UTF-16LE mark", QByteArray("\xFF\xFEh\0\xE9\0", 6), 1251, u"hé", E::Utf16LeBom, 1200, 2 },
        { "UTF-16BE mark", QByteArray("\xFE\xFF\0h\0\xE9", 6), 1251, u"hé", E::Utf16BeBom, 1201, 2 },
        { "UTF-16LE mark, odd length", QByteArray("\xFF\xFEh\0i", 5), 1252, u"h\xFFFD", E::Utf16LeBom, 1200,
            2 },
        { "UTF-8 without mark",
            QByteArray("Gr\xC3\xBC\xC3\x9F"
                       "e"),
            1251, u"Grüße", E::Utf8, 65001, 0 },
        { "pure ASCII", QByteArray("plain text\r\n"), 1251, u"plain text\r\n", E::CodePage, 1251, 0 },
        { "empty", QByteArray(), 1250, u"", E::CodePage, 1250, 0 },
        { "1252 bytes",
            QByteArray("Gr\xFC\xDF"
                       "e \x80"),
            1252, u"Grüße €", E::CodePage, 1252, 0 },
        { "1251 bytes", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"), 1251, u"Привет", E::CodePage, 1251, 0 },
        { "overlong UTF-8", QByteArray("a\xC0\xAF"), 1252, u"aÀ¯", E::CodePage, 1252, 0 },
        { "encoded surrogate", QByteArray("\xED\xA0\x80"), 1252, u"í\x00A0\x20AC", E::CodePage, 1252, 0 },
        { "cut-off UTF-8", QByteArray("caf\xC3"), 1252, u"cafÃ", E::CodePage, 1252, 0 },
        { "Shift-JIS bytes", QByteArray("\x93\xFA\x96\x7B"), 932, u"日本", E::CodePage, 932, 0 },
        { "unknown page reads as 1252", QByteArray("\xE9t\xE9"), 4242, u"été", E::CodePage, 1252, 0 },
        { "no UTF-16 guess without mark", QByteArray("h\0i\0", 4), 1252, QStringView(u"h\0i\0", 4),
            E::CodePage, 1252, 0 },
    };
    for (const Case& c : cases) {
        kv::TextEncodingInfo info;
        // Set to -1 first, so a decode that never writes bomBytes fails the check for 0.
        info.bomBytes = -1;
        const QString text = kv::decodeTextFile(c.bytes, c.ansiCodePage, &info);
        EXPECT_EQ(text, c.text.toString()) << c.name;
        EXPECT_EQ(info.encoding, c.encoding) << c.name;
        EXPECT_EQ(info.codePage, c.codePage) << c.name;
        EXPECT_EQ(info.bomBytes, c.bomBytes) << c.name;
    }
}

TEST(AnsiText, SystemPageIsReportedByNumber)
{
    // CP_ACP resolves to the system ANSI page set here. In 1251, byte C0 is U+0410, and the page
    // is reported as 1251, not as CP_ACP.
    kv::setSystemCodePages(1251, 866);
    kv::TextEncodingInfo info;
    EXPECT_EQ(kv::decodeTextFile(QByteArray("\xC0"), kv::CP_ACP, &info), QString(QChar(0x0410)));
    EXPECT_EQ(info.codePage, 1251);
    // Puts the pages back so the 1251 setting does not carry into later tests.
    kv::setSystemCodePages(1252, 850);
}

TEST(AnsiText, Utf8ValidationTable)
{
    struct Case {
        QByteArray bytes;
        bool valid;
        bool nonAscii;
    };
    const Case cases[] = {
        { QByteArray(), true, false },
        { QByteArray("plain ASCII that is longer than eight bytes"), true, false },
        { QByteArray("\xC2\x80"), true, true }, // U+0080
        { QByteArray("\xDF\xBF"), true, true }, // U+07FF
        { QByteArray("\xE0\xA0\x80"), true, true }, // U+0800
        { QByteArray("\xED\x9F\xBF"), true, true }, // U+D7FF
        { QByteArray("\xEE\x80\x80"), true, true }, // U+E000
        { QByteArray("\xEF\xBF\xBF"), true, true }, // U+FFFF
        { QByteArray("\xF0\x90\x80\x80"), true, true }, // U+10000
        { QByteArray("\xF4\x8F\xBF\xBF"), true, true }, // U+10FFFF
        { QByteArray("0123456789abcdef\xC3\xA9"), true, true }, // after the 8-byte stride
        { QByteArray("\xC0\x80"), false, false }, // overlong NUL
        { QByteArray("\xC1\xBF"), false, false },
        { QByteArray("\xE0\x9F\xBF"), false, false }, // overlong U+07FF
        { QByteArray("\xF0\x8F\xBF\xBF"), false, false }, // overlong U+FFFF
        { QByteArray("\xED\xA0\x80"), false, false }, // high surrogate
        { QByteArray("\xED\xBF\xBF"), false, false }, // low surrogate
        { QByteArray("\xF4\x90\x80\x80"), false, false }, // above U+10FFFF
        { QByteArray("\xF5\x80\x80\x80"), false, false }, { QByteArray("\xFF"), false, false },
        { QByteArray("\x80"), false, false }, // stray trail byte
        { QByteArray("\xC3"), false, false }, // cut off
        { QByteArray("\xE2\x82"), false, false }, { QByteArray("\xF0\x9F\x98"), false, false },
        { QByteArray("\xC3\x28"), false, false }, // lead without trail
        { QByteArray("0123456789abc\x80"), false, false }, // fault behind the stride
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so the check below fails unless isValidUtf8
        // writes it.
        bool nonAscii = !c.nonAscii;
        EXPECT_EQ(
            kv::isValidUtf8(c.bytes.constData(), static_cast<size_t>(c.bytes.size()), &nonAscii), c.valid)
            << hex(c.bytes);
        // The non-ASCII flag is checked only for valid input.
        if (c.valid) {
            EXPECT_EQ(nonAscii, c.nonAscii) << hex(c.bytes);
        }
    }
}

// The validator against ICU's strict UTF-8 reader on many short byte strings
// built from the bytes where UTF-8's rules change.
TEST(AnsiText, Utf8ValidationAgreesWithIcu)
{
    // Bytes where UTF-8's rules change: the ASCII edge, the edges of the trail-byte ranges, and
    // lead bytes that are never allowed, plain, or restricted in their next byte.
    const uint8_t interesting[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
        0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF };
    // A fixed seed gives the same 30000 strings on every run.
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> pick(0, sizeof(interesting) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    int disagreements = 0;
    int validSeen = 0;
    for (int i = 0; i < 30000; ++i) {
        QByteArray bytes;
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            bytes.append(static_cast<char>(interesting[pick(rng)]));
        // At most 12 input bytes make at most 12 UTF-16 units, so 64 is room enough. A failure
        // status means ICU rejected the bytes.
        UChar buffer[64];
        int32_t produced = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(buffer, 64, &produced, bytes.constData(), static_cast<int32_t>(bytes.size()), &err);
        const bool icuValid = U_SUCCESS(err);
        const bool ours = kv::isValidUtf8(bytes.constData(), static_cast<size_t>(bytes.size()));
        validSeen += ours;
        // Every disagreement is counted, but only the first five are printed.
        if (ours != icuValid && ++disagreements <= 5)
            ADD_FAILURE() << hex(bytes) << " ours " << ours << " ICU " << icuValid;
    }
    EXPECT_EQ(disagreements, 0);
    // Shows the random sample is not almost all invalid, so the valid side was exercised too.
    EXPECT_GT(validSeen, 200); // the sample holds both kinds
}

TEST(AnsiText, WriterSide)
{
    // Every line, the empty middle one and the last one included, ends in CRLF. An empty list
    // gives empty text.
    const QString text = kv::joinCrlf({ QString::fromUtf16(u"first é"), QString(), QStringLiteral("last") });
    EXPECT_EQ(text, QString::fromUtf16(u"first é\r\n\r\nlast\r\n"));
    EXPECT_TRUE(kv::joinCrlf({}).isEmpty());

    // FF FE, then each unit low byte first. U+4E2D gives 2D 4E, and the emoji is the pair D83D
    // DE00.
    const QByteArray bytes = kv::encodeUtf16LeWithBom(u"aé中😀");
    EXPECT_EQ(bytes,
        QByteArray("\xFF\xFE"
                   "a\0\xE9\0\x2D\x4E\x3D\xD8\x00\xDE",
            12))
        << hex(bytes);
    EXPECT_EQ(kv::encodeUtf16LeWithBom(QStringView()), QByteArray("\xFF\xFE"));

    kv::TextEncodingInfo info;
    // Round trip: the marked bytes are read back as UTF-16LE, whatever ANSI page is passed.
    EXPECT_EQ(kv::decodeTextFile(kv::encodeUtf16LeWithBom(text), 1252, &info), text);
    EXPECT_EQ(info.encoding, kv::TextEncoding::Utf16LeBom);
}

TEST(TextLines, SplitLikeAStringList)
{
    struct Row {
        const char16_t* text;
        QStringList lines;
    };
    // A final line break adds no empty line, but "\n\n" holds two empty lines. CR alone, LF alone
    // and CRLF each end a line.
    const Row rows[] = {
        { u"", {} },
        { u"a", { "a" } },
        { u"a\n", { "a" } },
        { u"a\r\nb\nc\rd", { "a", "b", "c", "d" } },
        { u"\n\n", { "", "" } },
        { u"a\r\n\r\nb\r\n", { "a", "", "b" } },
        { u"x\r", { "x" } },
    };
    for (const Row& r : rows)
        EXPECT_EQ(kv::splitLines(QStringView(r.text)), r.lines) << QString::fromUtf16(r.text).toStdString();
    // The second argument caps how many lines are returned.
    EXPECT_EQ(kv::splitLines(u"a\nb\nc", 2), QStringList({ "a", "b" }));
}

TEST(TextLines, TheBeginningOfALargeFileReadsLikeTheWhole)
{
    kv::test::ScratchDir dir;
    QStringList all;
    // 120000 lines keep both forms above 1 MiB (asserted below), so a read of the head alone stops
    // early in a large file.
    for (int i = 0; i < 120000; ++i)
        all << QStringLiteral("w\u00e9rd%1\t%2").arg(i).arg(i * 7);
    const QString text = all.join("\r\n") + "\r\n";
    struct Form {
        const char* name;
        QByteArray bytes;
    };
    const Form forms[] = {
        { "utf8", text.toUtf8() },
        { "utf16", kv::encodeUtf16LeWithBom(text) },
    };
    for (const Form& f : forms) {
        const QString path = dir.file(f.name);
        ASSERT_TRUE(kv::test::writeAll(path, f.bytes));
        ASSERT_GT(f.bytes.size(), 1 << 20);
        QStringList head;
        // A read capped at 21 lines must give exactly the whole read's first 21, in UTF-8 and in
        // marked UTF-16.
        ASSERT_TRUE(kv::loadTextFileLines(path, 1252, head, 21));
        EXPECT_EQ(head, all.mid(0, 21)) << f.name;
        QStringList whole;
        ASSERT_TRUE(kv::loadTextFileLines(path, 1252, whole));
        EXPECT_EQ(whole, all) << f.name;
    }
    QStringList none;
    // A missing file makes loadTextFileLines answer false.
    EXPECT_FALSE(kv::loadTextFileLines(dir.file("missing"), 1252, none));
}

TEST(AnsiText, CutsToALimitKeepSurrogatePairsWhole)
{
    const QString face = QStringLiteral("\U0001F600"); // two units
    const QString s = QStringLiteral("ab") + face + QStringLiteral("cd"); // a b hi lo c d
    struct Case {
        qsizetype n;
        QString left;
        QString right;
    };
    // s is a, b, high, low, c, d. With n=3, leftWhole would end on the high surrogate and stops at
    // "ab", and rightWhole would start on the low one and keeps "cd". An n at or past the length
    // gives all of s.
    const Case cases[] = {
        { 0, "", "" },
        { 2, "ab", "cd" },
        { 3, "ab", "cd" }, // would cut the pair in two
        { 4, QStringLiteral("ab") + face, face + QStringLiteral("cd") },
        { 6, s, s },
        { 9, s, s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::leftWhole(s, c.n), c.left) << c.n;
        EXPECT_EQ(kv::rightWhole(s, c.n), c.right) << c.n;
    }
    EXPECT_EQ(kv::leftWhole(s, -1), s);
    // A lone surrogate is no pair: it is cut like any unit.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QChar(0xD800);
    // Two lone high surrogates form no pair, so a cut at 2 keeps "a" and the first one.
    EXPECT_EQ(kv::leftWhole(lone, 2).size(), 2);
}
