/*
 * Checks looksLikeUtf16 and IsTextUnicode against one table of byte runs, each paired with the
 * expected verdict. The runs are sample text encoded as UTF-16 in either order, in single-byte or
 * multi-byte code pages, or raw bytes. For each case the byte order is compared only when
 * detection is positive. IsTextUnicode is expected true for the little-endian cases alone. A
 * second test makes sure the Chinese sample really encodes with no zero byte.
 */
#include <gtest/gtest.h>

#include "codepages.h"
#include "unicode_detect.h"

#include <QString>

namespace {

// le() and be() below are shorthands for the two byte orders built with this helper.
QByteArray utf16(const QString& s, bool bigEndian)
{
    return kv::WideCharToMultiByte(bigEndian ? kv::CP_UTF16BE : kv::CP_UTF16LE, s);
}

QByteArray le(const char16_t* s)
{
    return utf16(QString::fromUtf16(s), false);
}

QByteArray be(const char16_t* s)
{
    return utf16(QString::fromUtf16(s), true);
}

// Pure ASCII with CRLF line ends; as plain bytes every unit is a printable pair, so detection must
// reject it.
const char16_t* kEnglish
    = u"The quick brown fox jumps over the lazy dog.\r\nSecond line, with digits 12345.\r\n";
// Chosen so that its UTF-16LE bytes contain no zero byte; the last test checks this.
const char16_t* kChinese = u"中文字符测试文本内容研究语料库检索工具";
const char16_t* kJapanese = u"これは日本語のテキストです。ひらがなとカタカナと漢字が混ざっています。\r\n";
const char16_t* kRussian = u"Привет, мир! Это проверка текста.";

// Returns the same 512 bytes on every run, with no text structure: each step of a 32-bit linear
// congruential recurrence contributes its top byte.
QByteArray blob()
{
    QByteArray b;
    quint32 x = 12345;
    for (int i = 0; i < 512; ++i) {
        x = x * 1103515245u + 12345u;
        b.append(static_cast<char>(x >> 24));
    }
    return b;
}

} // namespace

TEST(UnicodeDetect, DecisionTable)
{
    // No means neither function may report UTF-16; the other two values name the expected order.
    enum Answer { No, LittleEndian, BigEndian };
    struct Case {
        const char* name;
        QByteArray bytes;
        Answer answer;
    };
    const Case cases[] = {
        { "ASCII text as bytes", QString::fromUtf16(kEnglish).toLatin1(), No },
        { "ASCII text as UTF-16LE", le(kEnglish), LittleEndian },
        { "ASCII text as UTF-16BE", be(kEnglish), BigEndian },
        { "short word as UTF-16LE", le(u"Hi"), LittleEndian },
        { "Chinese UTF-16LE, no zero byte", le(kChinese), LittleEndian },
        { "Japanese UTF-16LE", le(kJapanese), LittleEndian },
        { "Japanese UTF-16BE", be(kJapanese), BigEndian },
        { "Russian UTF-16LE", le(kRussian), LittleEndian },
        { "Russian UTF-16BE", be(kRussian), BigEndian },
        { "Latin-1 text with trailing zero units", le(u"Grüße aus Köln") + QByteArray(4, '\0'),
            LittleEndian },
        { "byte-order mark only", QByteArray("\xFF\xFE"), LittleEndian },
        { "reversed byte-order mark", QByteArray("\xFE\xFF"), BigEndian },
        { "mark decides over content", QByteArray("\xFE\xFF") + le(kEnglish), BigEndian },
        { "odd length", le(kEnglish).chopped(1), No },
        { "one byte", QByteArray("A"), No },
        { "two bytes without mark", QByteArray("A\0", 2), No },
        { "empty", QByteArray(), No },
        { "only zero bytes", QByteArray(16, '\0'), No },
        { "binary blob", blob(), No },
        { "zero unit inside", le(u"ab") + QByteArray(2, '\0') + le(u"cd"), No },
        { "Latin-1 bytes",
            QByteArray("Gr\xFC\xDF"
                       "e aus K\xF6ln, sch\xF6ne Gr\xFC\xDF"
                       "e!"),
            No },
        { "1251 Russian bytes", kv::WideCharToMultiByte(1251, QString::fromUtf16(kRussian)), No },
        { "1250 Czech bytes",
            kv::WideCharToMultiByte(1250, QString::fromUtf16(u"Příliš žluťoučký kůň úpěl ďábelské ódy.")),
            No },
        { "1253 Greek bytes",
            kv::WideCharToMultiByte(1253, QString::fromUtf16(u"Καλημέρα κόσμε, αυτό είναι ένα κείμενο.")),
            No },
        { "unpaired surrogate", le(u"A") + QByteArray("\x00\xD8", 2) + le(u"B"), No },
        { "Russian word, no zero byte", le(u"Привет"), LittleEndian },
        { "UTF-8 Chinese bytes", QString::fromUtf16(kChinese).toUtf8(), No },
        { "Shift-JIS bytes", kv::WideCharToMultiByte(932, QString::fromUtf16(kJapanese)), No },
        { "8-bit text with a hole",
            QByteArray("Some text with a hole ") + QByteArray(1, '\0') + "in the middle", No },
    };
    for (const Case& c : cases) {
        // The flag starts opposite to the expected order, so the check below passes only if
        // looksLikeUtf16 actually writes *bigEndian.
        bool big = !(c.answer == BigEndian);
        const bool found = kv::looksLikeUtf16(c.bytes.constData(), static_cast<size_t>(c.bytes.size()), &big);
        EXPECT_EQ(found, c.answer != No) << c.name;
        // The order is checked only when both sides agree the bytes are UTF-16; a wrong verdict
        // has already failed on the line above.
        if (found && c.answer != No) {
            EXPECT_EQ(big, c.answer == BigEndian) << c.name;
        }
        // IsTextUnicode rejects big-endian text, so it is expected true only for the LittleEndian
        // cases.
        EXPECT_EQ(kv::IsTextUnicode(c.bytes.constData(), static_cast<int>(c.bytes.size())),
            c.answer == LittleEndian)
            << c.name;
    }
}

TEST(UnicodeDetect, ChineseSampleReallyHasNoZeroByte)
{
    // Guards the table above: the Chinese case must test the case without any
    // zero-byte evidence.
    EXPECT_FALSE(le(kChinese).contains('\0'));
}
