/*
 * Tests the code-page conversion layer. It covers which page numbers are known, byte-exact round
 * trips for single- and multi-byte pages, replacement of unmappable or broken input, and the
 * system ANSI and OEM pages that CP_ACP and CP_OEMCP stand for. It also covers default pages per
 * language id, streaming decoding through CodePageDecoder, finding the first unreadable byte, and
 * looksLikeOtherEncoding's guess of another charset. decodeCodePage and encodeCodePage return
 * false and clear their output on an unknown page, while MultiByteToWideChar and
 * WideCharToMultiByte return the result directly. setSystemCodePages changes global state, so the
 * tests that call it set 1252 and 850 again before they end.
 */
#include <gtest/gtest.h>

#include "codepages.h"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

// All 256 byte values in order, so index b holds byte b.
QByteArray allBytes()
{
    QByteArray bytes(256, '\0');
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<char>(b);
    return bytes;
}

// Space-separated hex dump used in failure messages.
std::string hex(const QByteArray& b)
{
    return b.toHex(' ').toStdString();
}

} // namespace

TEST(CodePages, TheListedPagesAreKnown)
{
    // The list includes 65001 for UTF-8 and 1200/1201 for UTF-16 low-byte-first and
    // high-byte-first, as the round-trip cases below show, and 28591, which maps 0x81 to U+0081.
    for (int cp : { 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936, 949, 950, 437, 850,
             65001, 1200, 1201, 28591 }) {
        EXPECT_TRUE(kv::isKnownCodePage(cp)) << cp;
        EXPECT_FALSE(kv::codePageName(cp).isEmpty()) << cp;
    }
    // Numbers next to real pages (1249, 1259, 65000) and a negative number must be rejected, and
    // an unknown page must have an empty name.
    for (int cp : { 2, 42, 1249, 1259, 65000, -1 }) {
        EXPECT_FALSE(kv::isKnownCodePage(cp)) << cp;
        EXPECT_TRUE(kv::codePageName(cp).isEmpty()) << cp;
    }
}

// Every byte of every single-byte page decodes to a unit of its own and
// encodes back to itself, bytes the page leaves undefined included.
TEST(CodePages, SingleBytePagesAreByteTransparent)
{
    const QByteArray bytes = allBytes();
    // Only pages that isSingleByteCodePage accepts are counted. The floor of 12 stops the test
    // from passing by skipping every page.
    int singleBytePages = 0;
    for (int cp : kv::knownCodePages()) {
        if (!kv::isSingleByteCodePage(cp))
            continue;
        ++singleBytePages;
        QString text;
        ASSERT_TRUE(kv::decodeCodePage(cp, bytes, text)) << cp;
        ASSERT_EQ(text.size(), 256) << cp;
        // 256 distinct units means no two bytes decode to the same unit, which is what lets
        // encoding restore every byte, undefined ones included.
        const std::set<char16_t> distinct(text.utf16(), text.utf16() + text.size());
        EXPECT_EQ(distinct.size(), 256u) << cp;
        // Bytes below 0x80 must decode to the same value on every single-byte page, OEM pages
        // included.
        for (int b = 0; b < 0x80; ++b)
            EXPECT_EQ(text[b].unicode(), b) << cp << " byte " << b;

        QByteArray back;
        // Starts true, so the check shows that encodeCodePage clears the flag rather than leaving
        // it untouched.
        bool lossy = true;
        ASSERT_TRUE(kv::encodeCodePage(cp, text, back, &lossy)) << cp;
        EXPECT_FALSE(lossy) << cp;
        EXPECT_EQ(back, bytes) << cp;
    }
    // Twelve is the minimum number of single-byte pages the known list must contain.
    EXPECT_GE(singleBytePages, 12);
}

TEST(CodePages, SingleByteMappings)
{
    struct Case {
        int cp;
        uchar byte;
        char16_t unit;
    };
    // Each byte must decode to one unit and encode back to itself. Undefined bytes such as 0x81 in
    // 1252 or 0xD2 in 1253 decode to the unit of equal value, which is how the byte transparency
    // above is kept.
    const Case cases[] = {
        { 1252, 0x80, 0x20AC }, // euro sign
        { 1252, 0x81, 0x0081 }, // undefined: its own value
        { 1252, 0x8D, 0x008D },
        { 1252, 0xE9, 0x00E9 },
        { 1250, 0x8A, 0x0160 },
        { 1251, 0xC0, 0x0410 },
        { 1251, 0xFF, 0x044F },
        { 1253, 0xC1, 0x0391 },
        { 1253, 0xD2, 0x00D2 }, // undefined in Greek
        { 1254, 0xD0, 0x011E },
        { 1255, 0xE0, 0x05D0 },
        { 1256, 0xC7, 0x0627 },
        { 1257, 0xD0, 0x0160 },
        { 1258, 0xD2, 0x0309 },
        { 874, 0xA1, 0x0E01 },
        { 437, 0x1A, 0x001A }, // control codes stay themselves on the OEM pages
        { 437, 0x7F, 0x007F },
        { 437, 0x1C, 0x001C },
        { 437, 0xB0, 0x2591 },
        { 850, 0x82, 0x00E9 },
        { 866, 0x80, 0x0410 },
        { 28591, 0x81, 0x0081 },
    };
    for (const Case& c : cases) {
        const QByteArray byte(1, static_cast<char>(c.byte));
        // The size check catches a byte that is dropped or split into several units before the
        // value is compared.
        const QString text = kv::MultiByteToWideChar(c.cp, byte);
        ASSERT_EQ(text.size(), 1) << c.cp;
        EXPECT_EQ(text[0].unicode(), c.unit) << c.cp << " byte " << int(c.byte);
        EXPECT_EQ(kv::WideCharToMultiByte(c.cp, text), byte) << c.cp;
    }
}

TEST(CodePages, MultiByteRoundTrips)
{
    struct Case {
        int cp;
        const char16_t* text;
        QByteArray bytes;
    };
    // Under 932, backslash and tilde stay the single ASCII bytes 0x5C and 0x7E. The UTF-16 cases
    // give their lengths explicitly because the bytes contain NUL: 'A' is 41 00 under 1200 and 00
    // 41 under 1201.
    const Case cases[] = {
        { 932, u"日本語 abc\\~", QByteArray("\x93\xFA\x96\x7B\x8C\xEA abc\\~") },
        { 932, u"ｱｲｳ", QByteArray("\xB1\xB2\xB3") }, // half-width katakana are single bytes
        { 936, u"中文 x", QByteArray("\xD6\xD0\xCE\xC4 x") },
        { 949, u"한국어", QByteArray("\xC7\xD1\xB1\xB9\xBE\xEE") },
        { 950, u"中文", QByteArray("\xA4\xA4\xA4\xE5") },
        { 65001, u"Grüße 中 😀",
            QByteArray("Gr\xC3\xBC\xC3\x9F"
                       "e \xE4\xB8\xAD \xF0\x9F\x98\x80") },
        { 1200, u"A中", QByteArray("A\0\x2D\x4E", 4) },
        { 1201, u"A中", QByteArray("\0A\x4E\x2D", 4) },
    };
    // Each case is checked in both directions: the text encodes to the bytes without loss, and the
    // bytes decode back to the text.
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QByteArray bytes;
        bool lossy = true;
        ASSERT_TRUE(kv::encodeCodePage(c.cp, text, bytes, &lossy)) << c.cp;
        EXPECT_FALSE(lossy) << c.cp;
        EXPECT_EQ(bytes, c.bytes) << c.cp << ": " << hex(bytes);
        QString back;
        ASSERT_TRUE(kv::decodeCodePage(c.cp, c.bytes, back)) << c.cp;
        EXPECT_EQ(back, text) << c.cp;
    }
}

TEST(CodePages, UnmappableCharactersBecomeQuestionMarks)
{
    struct Case {
        int cp;
        const char16_t* text;
        QByteArray bytes;
        bool lossy;
    };
    // Each character a page cannot hold becomes one '?', and a surrogate pair counts as one
    // character. Under 65001 a lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD. The last
    // case maps fully and must report lossy as false.
    const Case cases[] = {
        { 1252, u"Ā€", QByteArray("?\x80"), true },
        { 1252, u"a😀b", QByteArray("a?b"), true }, // one mark for a surrogate pair
        { 1251, u"日", QByteArray("?"), true },
        { 437, u"€", QByteArray("?"), true },
        { 932, u"a😀", QByteArray("a?"), true },
        { 936, u"한", QByteArray("?"), true },
        { 65001,
            u"a\xD800"
            "b",
            QByteArray("a\xEF\xBF\xBD"
                       "b"),
            true },
        { 1252, u"café", QByteArray("caf\xE9"), false },
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        // lossy starts opposite to the expected value, so a call that never writes it fails the
        // check.
        bool lossy = !c.lossy;
        ASSERT_TRUE(kv::encodeCodePage(c.cp, QString::fromUtf16(c.text), bytes, &lossy)) << c.cp;
        EXPECT_EQ(bytes, c.bytes) << c.cp << ": " << hex(bytes);
        EXPECT_EQ(lossy, c.lossy) << c.cp;
    }
    // The cached converter does not carry the flag over to the next call.
    QByteArray bytes;
    bool lossy = true;
    // The loop's last 932 call was lossy, so this clean text must report false even though it
    // comes right after.
    ASSERT_TRUE(kv::encodeCodePage(932, u"日本", bytes, &lossy));
    EXPECT_FALSE(lossy);
}

TEST(CodePages, BrokenMultiByteInputDecodesToReplacement)
{
    struct Case {
        int cp;
        QByteArray bytes;
        const char16_t* text;
    };
    // A lead byte without its trail, and a lone last byte under 1200, each give one U+FFFD. The
    // encoded surrogate gives three and the overlong pair gives two, one for each byte that fails.
    const Case cases[] = {
        { 932, QByteArray("a\x93"), u"a\xFFFD" }, // lead byte without its trail
        { 65001, QByteArray("a\xED\xA0\x80z"), u"a\xFFFD\xFFFD\xFFFDz" }, // encoded surrogate
        { 65001, QByteArray("\xC0\xAF"), u"\xFFFD\xFFFD" }, // overlong "/"
        { 1200, QByteArray("A\0B", 3), u"A\xFFFD" }, // lone last byte
    };
    for (const Case& c : cases) {
        QString text;
        ASSERT_TRUE(kv::decodeCodePage(c.cp, c.bytes, text)) << c.cp;
        EXPECT_EQ(text, QString::fromUtf16(c.text)) << c.cp << ": " << hex(c.bytes);
    }
}

TEST(CodePages, UnknownPageConvertsNothing)
{
    // Both outputs start non-empty, to show that an unknown page clears them instead of keeping
    // old content.
    QString text = "old";
    EXPECT_FALSE(kv::decodeCodePage(4242, QByteArray("abc"), text));
    EXPECT_TRUE(text.isEmpty());
    QByteArray bytes = "old";
    EXPECT_FALSE(kv::encodeCodePage(4242, u"abc", bytes));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(kv::MultiByteToWideChar(4242, "abc").isEmpty());
    EXPECT_TRUE(kv::WideCharToMultiByte(4242, u"abc").isEmpty());
}

TEST(CodePages, SystemPagesStandForZeroAndOne)
{
    // Expects the ANSI page to be 1252 on entry, which reads 0xC0 as U+00C0. After the switch,
    // 0xC0 under 1251 and 0x80 under OEM 866 both read as U+0410.
    EXPECT_EQ(kv::MultiByteToWideChar(kv::CP_ACP, "\xC0"), QString(QChar(0x00C0)));
    kv::setSystemCodePages(1251, 866);
    EXPECT_EQ(kv::MultiByteToWideChar(kv::CP_ACP, "\xC0"), QString(QChar(0x0410)));
    EXPECT_EQ(kv::MultiByteToWideChar(kv::CP_OEMCP, "\x80"), QString(QChar(0x0410)));
    // Both values are refused together, and the 1251/866 pair set before stays in force.
    kv::setSystemCodePages(4242, 4243); // unknown pages are refused
    EXPECT_EQ(kv::systemAnsiCodePage(), 1251);
    EXPECT_EQ(kv::systemOemCodePage(), 866);
    // Restores the pages that the other tests expect.
    kv::setSystemCodePages(1252, 850);
    EXPECT_EQ(kv::MultiByteToWideChar(kv::CP_ACP, "\xC0"), QString(QChar(0x00C0)));
}

TEST(CodePages, ConversionsOnSeveralThreadsAgree)
{
    const QString text = QString::fromUtf16(u"日本語のテキスト, Grüße, Привет");
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads use 932 and even threads 65001, and only the UTF-8 round trip is
            // compared with the text. Each thread also sends all 256 bytes through its own page
            // 1250 + t, so six single-byte pages and two multi-byte converters are in use at once.
            const int cp = (t % 2) ? 932 : 65001;
            for (int i = 0; i < 200; ++i) {
                QByteArray bytes;
                QString back;
                kv::encodeCodePage(cp, text, bytes);
                kv::decodeCodePage(cp, bytes, back);
                const QString latin = kv::MultiByteToWideChar(1250 + t, allBytes());
                if ((cp == 65001 && back != text) || latin.size() != 256
                    || kv::WideCharToMultiByte(1250 + t, latin) != allBytes())
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(CodePages, DefaultPagesOfLanguages)
{
    struct Case {
        uint32_t lcid;
        int ansi;
        int oem;
    };
    // Language ids 0 and 0xFFFFFFFF fall back to 1252 and 850, as do languages without a page of
    // their own. Every page returned must also be one the converters know.
    const Case cases[] = {
        { 0x0409, 1252, 437 }, // English, United States
        { 0x0809, 1252, 850 }, // English, United Kingdom
        { 0x0407, 1252, 850 }, // German
        { 0x040C, 1252, 850 }, // French
        { 0x0405, 1250, 852 }, // Czech
        { 0x0415, 1250, 852 }, // Polish
        { 0x041A, 1250, 852 }, // Croatian
        { 0x0C1A, 1251, 855 }, // Serbian, Cyrillic
        { 0x081A, 1250, 852 }, // Serbian, Latin
        { 0x0419, 1251, 866 }, // Russian
        { 0x0422, 1251, 866 }, // Ukrainian
        { 0x0408, 1253, 737 }, // Greek
        { 0x041F, 1254, 857 }, // Turkish
        { 0x042C, 1254, 857 }, // Azeri, Latin
        { 0x082C, 1251, 866 }, // Azeri, Cyrillic
        { 0x040D, 1255, 862 }, // Hebrew
        { 0x0401, 1256, 720 }, // Arabic
        { 0x0429, 1256, 720 }, // Persian
        { 0x0420, 1256, 720 }, // Urdu
        { 0x0425, 1257, 775 }, // Estonian
        { 0x0427, 1257, 775 }, // Lithuanian
        { 0x042A, 1258, 1258 }, // Vietnamese
        { 0x041E, 874, 874 }, // Thai
        { 0x0411, 932, 932 }, // Japanese
        { 0x0804, 936, 936 }, // Chinese, PRC
        { 0x1004, 936, 936 }, // Chinese, Singapore
        { 0x0412, 949, 949 }, // Korean
        { 0x0404, 950, 950 }, // Chinese, Taiwan
        { 0x0C04, 950, 950 }, // Chinese, Hong Kong
        { 0x1404, 950, 950 }, // Chinese, Macau
        { 0x0439, 1252, 850 }, // Hindi: no page of its own
        { 0x0000, 1252, 850 },
        { 0xFFFFFFFF, 1252, 850 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::ansiCodePageForLcid(c.lcid), c.ansi) << std::hex << c.lcid;
        EXPECT_EQ(kv::oemCodePageForLcid(c.lcid), c.oem) << std::hex << c.lcid;
        EXPECT_TRUE(kv::isKnownCodePage(c.ansi));
        EXPECT_TRUE(kv::isKnownCodePage(c.oem));
    }
}

// Bytes decoded piece by piece, cut anywhere (inside a lead and trail byte, a
// UTF-8 sequence, a UTF-16 unit), give what the whole bytes give, broken
// sequences and a lone last byte included.
TEST(CodePages, DecodingPieceByPieceMatchesTheWhole)
{
    const struct {
        int page;
        QByteArray bytes;
    } cases[] = {
        { 1252, QByteArrayLiteral("caf\xE9 \x80\x81\x93x\x94\r\n") },
        { 932,
            QByteArrayLiteral("\x82\xA0\x82\xA2"
                              "a\x88\x9F\x81"
                              "b\xFF\x82") }, // broken pair, lone last lead
        { 65001, QByteArrayLiteral("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3(\xE2\x82") }, // cut at the end
        { 1200, QByteArrayLiteral("a\0\x3D\xD8\x00\xDE\r\0!") }, // odd length
        { 1201, QByteArrayLiteral("\0a\xD8\x3D\xDE\x00\0\r") },
    };
    for (const auto& c : cases) {
        QString whole;
        ASSERT_TRUE(kv::decodeCodePage(c.page, c.bytes, whole));
        // Pieces of 1 to 4 bytes move the cut points across every offset. The final call with no
        // bytes and true flushes what the decoder still holds, such as a lone last byte, so the
        // output matches the one-shot decode.
        for (qsizetype piece = 1; piece <= 4; ++piece) {
            // A new decoder for each piece size, since the decoder keeps unfinished sequences
            // between calls.
            kv::CodePageDecoder decoder(c.page);
            ASSERT_TRUE(decoder.isValid());
            QString out;
            for (qsizetype at = 0; at < c.bytes.size(); at += piece)
                ASSERT_TRUE(decoder.decode(
                    c.bytes.constData() + at, size_t(std::min(piece, c.bytes.size() - at)), false, out));
            ASSERT_TRUE(decoder.decode(nullptr, 0, true, out));
            EXPECT_EQ(out, whole) << "page " << c.page << ", pieces of " << piece;
        }
    }
    // An unknown page gives an invalid decoder. singleByteUnits returns a table for a single-byte
    // page and null for a multi-byte page such as 932.
    EXPECT_FALSE(kv::CodePageDecoder(12345).isValid());
    EXPECT_NE(kv::CodePageDecoder(1252).singleByteUnits(), nullptr);
    EXPECT_EQ(kv::CodePageDecoder(932).singleByteUnits(), nullptr);
}

TEST(CodePages, BytesAPageDoesNotReadWhole)
{
    const struct {
        int page;
        QByteArray bytes;
        qsizetype first;
    } cases[] = {
        { 1252, QByteArrayLiteral("caf\xE9 \x93q\x94"), -1 },
        { 1252, QByteArrayLiteral("ab\x81"
                                  "c"),
            2 }, // 0x81, 0x8D, 0x8F, 0x90, 0x9D are no characters of 1252
        { 1252, QByteArrayLiteral("\x9D"), 0 },
        { 1251, QByteArrayLiteral("\xCF\xF0\xE8\x97"), -1 },
        // Shift-JIS: "説明" whole, then cut in the middle of a character, then a lead byte
        // followed by a byte no character continues with.
        { 932, QByteArrayLiteral("\x90\xE0\x96\xBE"), -1 },
        { 932, QByteArrayLiteral("\x90\xE0\x96"), 2 },
        { 932, QByteArrayLiteral("a\x81 b"), 1 },
        { 65001, QByteArrayLiteral("caf\xC3\xA9"), -1 },
        { 65001, QByteArrayLiteral("ab\xC3("), 2 },
        { 1200, QByteArray("a\0b", 3), 2 },
        { 1200, QByteArray("a\0", 2), -1 },
        { 4242, QByteArrayLiteral("abc"), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::firstInvalidByte(c.page, c.bytes.constData(), size_t(c.bytes.size())), c.first)
            << c.page << " " << c.bytes.toHex(' ').toStdString();
}

// A text without a mark is asked what it is before it is read as a page: the
// bytes come from ICU's own converters for the encodings named.
TEST(CodePages, TextsOfAnotherEncodingAreToldFromTheirPage)
{
    // Builds the samples with this layer's own encoder and fails the test if a page cannot hold
    // its text.
    auto bytesOf = [](int page, const char16_t* text) {
        QByteArray b;
        EXPECT_TRUE(kv::encodeCodePage(page, QString::fromUtf16(text), b));
        return b;
    };
    const QByteArray sjisList = bytesOf(932, u"を\r\n万能エディタ\r\nテキスト\r\n日本語の単語\r\n東京都\r\n言葉\r\n");
    const QByteArray sjisShort = bytesOf(932, u"を\r\n万能\r\n");
    const QByteArray cp1251 = bytesOf(1251, u"Привет, “мир” — да");
    const QByteArray russianUtf8 = QString::fromUtf16(u"Привет, мир").toUtf8();
    const QByteArray german = bytesOf(1252, u"Über die Brücke gehen wir schön langsam nach Hause.\r\n");
    const QByteArray vietnamese
        = bytesOf(1258, u"Tiếng Việt là ngôn ngữ của người Việt và là ngôn ngữ chính thức tại Việt Nam.\r\n");
    const QByteArray french = bytesOf(1252, u"Le garçon a mangé une pêche à la fête de l’été dernier.\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        int page;
        const char* charset; // null: the page's own text
    } cases[] = {
        { "ASCII only", QByteArray("plain words, \"quoted\"\r\n"), 1251, nullptr },
        { "UTF-8 under 1251", russianUtf8, 1251, "UTF-8" },
        { "UTF-8 under 932", russianUtf8, 932, "UTF-8" },
        { "UTF-8 as UTF-8", russianUtf8, 65001, nullptr },
        { "Shift-JIS list under 1252", sjisList, 1252, "Shift_JIS" },
        { "Shift-JIS list under 1251", sjisList, 1251, "Shift_JIS" },
        { "Shift-JIS list under 1258", sjisList, 1258, "Shift_JIS" },
        { "Shift-JIS list under 932", sjisList, 932, nullptr },
        { "two Shift-JIS words: too few to tell", sjisShort, 1252, nullptr },
        { "cp1251 under 1252", cp1251, 1252, "windows-1251" },
        { "cp1251 under 1251", cp1251, 1251, nullptr },
        { "cp1251 under 0, which stands for 1251", cp1251, kv::CP_ACP, nullptr },
        { "German under 1252", german, 1252, nullptr },
        { "German under 1251", german, 1251, "ISO-8859-1" },
        { "French, also ranked as 1250, under 1252", french, 1252, nullptr },
        { "Vietnamese under its page, which the detector cannot rank", vietnamese, 1258, nullptr },
        { "unknown page", sjisList, 4242, nullptr },
        // Short texts of their own page: too few bytes above 0x7F to tell by letters.
        { "five kana under 932", bytesOf(932, u"こんにちは\r\n"), 932, nullptr },
        { "two hangul under 949", bytesOf(949, u"안녕\r\n"), 949, nullptr },
        { "one Turkish letter under 1254", bytesOf(1254, u"İstanbul ve Ankara\r\n"), 1254, nullptr },
        // The bytes looked at start a little before the first byte above 0x7F.
        { "Shift-JIS list after 100 KB of ASCII under 1252", QByteArray(100 << 10, 'a') + "\r\n" + sjisList, 1252,
            "Shift_JIS" },
    };
    // The system ANSI page is 1251 during this loop, which is why CP_ACP with cp1251 bytes counts
    // as the page's own text.
    kv::setSystemCodePages(1251, 866);
    for (const Case& c : cases) {
        kv::EncodingGuess guess;
        // The return value is true only when another charset is preferred; guess supplies the
        // description printed when a case fails.
        const bool other = kv::looksLikeOtherEncoding(c.bytes.constData(), size_t(c.bytes.size()), c.page, &guess);
        EXPECT_EQ(other, c.charset != nullptr) << c.what << ": " << guess.description().toStdString();
        // Charset and confidence are compared only when both the expectation and the result name
        // another encoding.
        if (c.charset && other) {
            EXPECT_EQ(guess.charset.toStdString(), c.charset) << c.what;
            EXPECT_GE(guess.confidence, kv::kOtherEncodingConfidence) << c.what;
        }
    }
    // Restores the defaults before the window checks, which pass 1252 explicitly.
    kv::setSystemCodePages(1252, 850);
    // The window and the 4 bytes after it, as a caller reading in blocks passes them, give
    // the answer of the whole bytes, also where the window's end cuts a UTF-8 character.
    const QByteArray longUtf8 = QByteArray(501, 'a') + QString::fromUtf16(u"é").repeated(40000).toUtf8() + "\xFF";
    const QByteArray longSjis = QByteArray(3000, 'a') + sjisList.repeated(2000);
    for (const QByteArray& whole : { longUtf8, longSjis }) {
        // first is the offset of the first byte at or above 0x80. The window begins at
        // otherEncodingWindowStart(first), which may be before first, and holds
        // kOtherEncodingWindow bytes plus 4.
        const qsizetype first = std::find_if(whole.begin(), whole.end(), [](char c) { return uchar(c) >= 0x80; })
            - whole.begin();
        const QByteArray window
            = whole.mid(qsizetype(kv::otherEncodingWindowStart(first)), qsizetype(kv::kOtherEncodingWindow) + 4);
        kv::EncodingGuess a, b;
        EXPECT_EQ(kv::looksLikeOtherEncoding(whole.constData(), size_t(whole.size()), 1252, &a),
            kv::looksLikeOtherEncoding(window.constData(), size_t(window.size()), 1252, &b));
        EXPECT_EQ(a.charset.toStdString(), b.charset.toStdString());
        // Both inputs must be recognised, so the equality above cannot hold through two empty
        // answers.
        EXPECT_FALSE(a.charset.isEmpty());
    }
    kv::EncodingGuess guess;
    ASSERT_TRUE(kv::looksLikeOtherEncoding(sjisList.constData(), size_t(sjisList.size()), 1252, &guess));
    // Pins the exact wording description() produces: charset, language in brackets, then the
    // confidence out of 100.
    EXPECT_EQ(guess.description().toStdString(), "Shift_JIS (Japanese) with confidence 100 of 100");
}
