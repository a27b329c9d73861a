/*
 * Tests the string and list encodings built on kv::StreamWriter and kv::StreamReader. These are
 * UTF-16 strings with an int32 unit count, pointer strings where -1 marks a null string,
 * zero-terminated Pchar strings, one-byte-length short strings and fixed short fields, string
 * lists and int32 lists. Each UTF-16 form is wrapped in utf16Forms, so one loop checks that it
 * round-trips and that its reader stops exactly at its end. Further tests pin the stored bytes,
 * the ANSI variants that pass through a code page, writers that refuse what their form cannot
 * hold, and readers fed damaged input while AddressSpaceCap limits memory. The last tests cover
 * character fields inside raw record buffers.
 */
#include "kv_string_forms.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <new>

namespace {

using namespace kv;

// Builds a 4-byte count field by copying v's in-memory bytes; the damaged inputs below are crafted
// from it.
QByteArray le32(int32_t v)
{
    QByteArray b(4, 0);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Five UTF-16 units in all, the count checked at the end of the pointer test.
QString nonBmpText()
{
    // A Latin letter, a CJK ideograph, and U+1F600 as a surrogate pair.
    return QStringLiteral("a\u4E2D") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("z");
}

// 512 Ki units of 2 bytes each make one megabyte. Each unit is 0x20 plus i*7919 modulo 0xD000,
// which keeps it between 0x20 and 0xD01F, below the surrogate range. i*7919 stays under 2^32 for
// every i used.
QString megabyteText()
{
    QString s;
    s.reserve(512 * 1024);
    for (int i = 0; i < 512 * 1024; ++i)
        s.append(QChar(char16_t(0x20 + (uint32_t(i) * 7919u) % 0xD000u)));
    return s;
}

// Each UTF-16 form: a writer and a reader for one string.
struct Utf16Form {
    const char* name;
    std::function<bool(StreamWriter&, const QString&)> write;
    std::function<bool(StreamReader&, QString&)> read;
};

const std::vector<Utf16Form>& utf16Forms()
{
    // Built once, on the first call. The Pchar form reads with a limit of 1<<20 units, above the
    // 524288 units of megabyteText.
    static const std::vector<Utf16Form> forms = {
        { "AString", WriteAString, ReadAString },
        { "Pointer", [](StreamWriter& w, const QString& s) { return WriteUnknownLengthPointer(w, s); },
            [](StreamReader& r, QString& s) { return ReadUnknownLengthPointer(r, s); } },
        { "PointerByWidth",
            [](StreamWriter& w, const QString& s) {
                return WriteUnknownLengthPointer(w, s, TextWidth::Utf16, 1252);
            },
            [](StreamReader& r, QString& s) {
                return ReadUnknownLengthPointer(r, TextWidth::Utf16, 1252, s);
            } },
        { "Pchar", [](StreamWriter& w, const QString& s) { return StreamWritePchar(w, s); },
            [](StreamReader& r, QString& s) { return StreamReadPchar(r, s, 1 << 20); } },
        { "StringList",
            [](StreamWriter& w, const QString& s) {
                return WriteStringList(w, QStringList { s, s });
            },
            [](StreamReader& r, QString& s) {
                // Accepts only two equal items, turning the list form into a single-string form.
                QStringList l;
                if (!ReadStringList(r, l) || l.size() != 2 || l[0] != l[1])
                    return false;
                s = l[0];
                return true;
            } },
    };
    return forms;
}

TEST(StringFormsTest, Utf16FormsRoundTripAndEndExactlyWhereTheyShould)
{
    // The empty, one-unit, surrogate-pair and megabyte texts.
    const QString texts[] = { QStringLiteral(""), QStringLiteral("x"), nonBmpText(), megabyteText() };
    for (const Utf16Form& form : utf16Forms()) {
        for (const QString& text : texts) {
            SCOPED_TRACE(testing::Message() << form.name << ", " << text.size() << " units");
            QByteArray bytes;
            StreamWriter w(bytes);
            ASSERT_TRUE(form.write(w, text));
            // The field after the string proves that the reader consumed exactly the bytes the
            // writer produced.
            ASSERT_TRUE(w.writeInt32(0x5A5A5A5A)); // a field behind the string
            StreamReader r(bytes);
            // "stale" must be replaced, even by an empty string.
            QString back = QStringLiteral("stale");
            ASSERT_TRUE(form.read(r, back));
            EXPECT_TRUE(back == text);
            int32_t behind = 0;
            ASSERT_TRUE(r.readInt32(behind));
            EXPECT_EQ(behind, 0x5A5A5A5A);
            EXPECT_TRUE(r.atEnd());
        }
    }
}

TEST(StringFormsTest, StoredBytesOfEachForm)
{
    struct Case {
        const char* name;
        std::function<bool(StreamWriter&)> write;
        QByteArray hex;
    };
    const QString ab = QStringLiteral("A\u00E9");
    // AString and UTF-16 pointer strings store an int32 count of units, then the units with no
    // terminator. A null pointer string stores only -1, an empty one 0, and ANSI forms count
    // bytes. Short strings use one length byte, and a short field is padded with zeros to its
    // capacity after that byte. Pchar ends with one zero unit, two bytes wide for UTF-16. Lists
    // store an int32 item count, then each item in AString form or as an int32.
    const Case cases[] = {
        { "AString", [&](StreamWriter& w) { return WriteAString(w, ab); },
            "02000000"
            "4100e900" },
        { "AString empty", [&](StreamWriter& w) { return WriteAString(w, QString()); }, "00000000" },
        { "Pointer UTF-16", [&](StreamWriter& w) { return WriteUnknownLengthPointer(w, ab); },
            "02000000"
            "4100e900" },
        { "Pointer nil", [&](StreamWriter& w) { return WriteUnknownLengthPointer(w, QString()); },
            "ffffffff" },
        { "Pointer empty", [&](StreamWriter& w) { return WriteUnknownLengthPointer(w, QStringLiteral("")); },
            "00000000" },
        { "Pointer ANSI", [&](StreamWriter& w) { return WriteUnknownLengthPointer(w, QByteArray("A\xE9")); },
            "02000000"
            "41e9" },
        { "Pointer ANSI by width",
            [&](StreamWriter& w) { return WriteUnknownLengthPointer(w, ab, TextWidth::Ansi, 1252); },
            "02000000"
            "41e9" },
        { "Short string", [&](StreamWriter& w) { return WriteShortString(w, QByteArray("ab")); },
            "02"
            "6162" },
        { "Short field", [&](StreamWriter& w) { return WriteShortStringField(w, 4, QByteArray("ab")); },
            "02"
            "61620000" },
        { "Pchar UTF-16", [&](StreamWriter& w) { return StreamWritePchar(w, ab); },
            "4100e900"
            "0000" },
        { "Pchar ANSI", [&](StreamWriter& w) { return StreamWritePchar(w, QByteArray("ab")); },
            "6162"
            "00" },
        { "Pchar by width", [&](StreamWriter& w) { return StreamWritePchar(w, ab, TextWidth::Ansi, 1252); },
            "41e9"
            "00" },
        { "String list",
            [&](StreamWriter& w) {
                return WriteStringList(w, { QStringLiteral("a"), QString() });
            },
            "02000000"
            "01000000"
            "6100"
            "00000000" },
        { "Integer list",
            [&](StreamWriter& w) {
                return WriteIntegerList(w, QList<int32_t> { 1, -2 });
            },
            "02000000"
            "01000000"
            "feffffff" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        StreamWriter w(bytes);
        ASSERT_TRUE(c.write(w));
        // The bytes are compared as hex so that a mismatch prints readably.
        EXPECT_EQ(bytes.toHex(), c.hex);
    }
}

TEST(StringFormsTest, PointerStringsKeepNilApartFromEmptyAndReportTheirLength)
{
    QByteArray bytes;
    StreamWriter w(bytes);
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QString()));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QStringLiteral("")));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QByteArray()));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QByteArrayLiteral("")));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QByteArray("\x80\xFF\x01", 3)));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, nonBmpText(), TextWidth::Utf16, 0));

    StreamReader r(bytes);
    QString s = QStringLiteral("stale");
    QByteArray a = "stale";
    // -5 is not a possible length, so each read must set chars; for a null string it becomes 0.
    int32_t chars = -5;
    ASSERT_TRUE(ReadUnknownLengthPointer(r, s, &chars));
    // A null string writes -1 and reads back null, while "" reads back empty but not null. The
    // QByteArray overloads keep the same distinction.
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(chars, 0);
    ASSERT_TRUE(ReadUnknownLengthPointer(r, s, &chars));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.isNull());
    ASSERT_TRUE(ReadUnknownLengthPointer(r, a, &chars));
    EXPECT_TRUE(a.isNull());
    ASSERT_TRUE(ReadUnknownLengthPointer(r, a, &chars));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_FALSE(a.isNull());
    ASSERT_TRUE(ReadUnknownLengthPointer(r, a, &chars));
    EXPECT_EQ(a, QByteArray("\x80\xFF\x01", 3)); // ANSI bytes come back as they were
    EXPECT_EQ(chars, 3);
    ASSERT_TRUE(ReadUnknownLengthPointer(r, TextWidth::Utf16, 0, s, &chars));
    EXPECT_EQ(s, nonBmpText());
    EXPECT_EQ(chars, 5); // UTF-16 units, the surrogate pair counting twice
    EXPECT_TRUE(r.atEnd());
}

TEST(StringFormsTest, AnsiFormsByWidthGoThroughTheCodePage)
{
    const QString text = QStringLiteral("caf\u00E9");
    QByteArray bytes;
    StreamWriter w(bytes);
    ASSERT_TRUE(WriteUnknownLengthPointer(w, text, TextWidth::Ansi, 1252));
    ASSERT_TRUE(StreamWritePchar(w, text, TextWidth::Ansi, 1252));
    ASSERT_TRUE(WriteUnknownLengthPointer(w, QString(), TextWidth::Ansi, 1252));
    StreamReader r(bytes);
    // nil starts as "x", so a null result cannot come from its initial value.
    QString a, b, nil = QStringLiteral("x");
    ASSERT_TRUE(ReadUnknownLengthPointer(r, TextWidth::Ansi, 1252, a));
    ASSERT_TRUE(StreamReadPchar(r, TextWidth::Ansi, 1252, b));
    ASSERT_TRUE(ReadUnknownLengthPointer(r, TextWidth::Ansi, 1252, nil));
    EXPECT_EQ(a, text);
    EXPECT_EQ(b, text);
    // A null string written through the ANSI width still reads back null.
    EXPECT_TRUE(nil.isNull());
}

TEST(StringFormsTest, ShortStringsHoldUpTo255Bytes)
{
    const QByteArray longest(255, '\xE4');
    QByteArray bytes;
    StreamWriter w(bytes);
    ASSERT_TRUE(WriteShortString(w, longest));
    ASSERT_TRUE(WriteShortString(w, QByteArray()));
    // 1 length byte + 255 bytes, then 1 length byte for the empty string: 257.
    EXPECT_EQ(bytes.size(), 257);
    StreamReader r(bytes);
    QByteArray back, empty = "x";
    ASSERT_TRUE(ReadShortString(r, back));
    ASSERT_TRUE(ReadShortString(r, empty));
    EXPECT_EQ(back, longest);
    EXPECT_TRUE(empty.isEmpty());

    // A second writer on the same array appends after the 257 bytes.
    StreamWriter refuses(bytes);
    EXPECT_FALSE(WriteShortString(refuses, QByteArray(256, 'a')));
    EXPECT_EQ(bytes.size(), 257); // nothing cut and written
}

TEST(StringFormsTest, WritersRefuseStringsTheirFormCannotHold)
{
    // A zero inside the text cannot survive a zero-terminated form.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const std::function<bool(StreamWriter&)> cases[] = {
        [&](StreamWriter& w) { return StreamWritePchar(w, withNul); },
        [&](StreamWriter& w) { return StreamWritePchar(w, QByteArray("a\0b", 3)); },
        [&](StreamWriter& w) { return StreamWritePchar(w, withNul, TextWidth::Ansi, 1252); },
        [&](StreamWriter& w) { return WriteShortStringField(w, 40, QByteArray(41, 'a')); },
    };
    for (const auto& write : cases) {
        QByteArray bytes;
        StreamWriter w(bytes);
        // Each refusal fails the writer and leaves the array empty, so nothing partial reaches the
        // stream.
        EXPECT_FALSE(write(w));
        EXPECT_FALSE(w.ok());
        EXPECT_TRUE(bytes.isEmpty());
    }
}

// Limits the address space while it lives, so that a reader which allocates what a damaged
// stream claims (gigabytes) fails with bad_alloc instead of quietly succeeding.
class AddressSpaceCap {
public:
    // Sets the soft RLIMIT_AS to the current virtual size, the first field of /proc/self/statm in
    // pages, plus headroom. An existing finite soft limit lower than that is kept. If getrlimit or
    // the read fails, the cap stays inactive and nothing is changed.
    explicit AddressSpaceCap(rlim_t headroom)
    {
        active_ = getrlimit(RLIMIT_AS, &saved_) == 0;
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        if (!active_ || !(statm >> pages)) {
            active_ = false;
            return;
        }
        rlimit cap = saved_;
        cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < cap.rlim_cur)
            cap.rlim_cur = saved_.rlim_cur;
        active_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    // Restores the limits saved at construction, and only when setrlimit succeeded.
    ~AddressSpaceCap()
    {
        if (active_)
            setrlimit(RLIMIT_AS, &saved_);
    }
    bool active() const { return active_; }

private:
    // Both the soft and hard limits as found, for the destructor.
    rlimit saved_ {};
    bool active_ = false;
};

TEST(StringFormsTest, DamagedInputsAnswerFalseWithoutAllocatingWhatTheyClaim)
{
    // 2^31-1 UTF-16 units would need about 4 GiB, far beyond the 512 MiB of headroom, so a reader
    // that allocated the claimed size would throw.
    const int32_t huge = 2147483647;
    using Read = std::function<bool(StreamReader&)>;
    const Read aString = [](StreamReader& r) {
        QString s;
        return ReadAString(r, s);
    };
    const Read pointerW = [](StreamReader& r) {
        QString s;
        return ReadUnknownLengthPointer(r, s);
    };
    const Read pointerA = [](StreamReader& r) {
        QByteArray s;
        return ReadUnknownLengthPointer(r, s);
    };
    const Read shortStr = [](StreamReader& r) {
        QByteArray s;
        return ReadShortString(r, s);
    };
    const Read shortField = [](StreamReader& r) {
        QByteArray s;
        return ReadShortStringField(r, 4, s);
    };
    const Read pcharW = [](StreamReader& r) {
        QString s;
        return StreamReadPchar(r, s, 8);
    };
    const Read pcharA = [](StreamReader& r) {
        QByteArray s;
        return StreamReadPchar(r, s, 8);
    };
    const Read strings = [](StreamReader& r) {
        QStringList l;
        return ReadStringList(r, l);
    };
    const Read intsQ = [](StreamReader& r) {
        QList<int32_t> l;
        return ReadIntegerList(r, l);
    };
    const Read intsV = [](StreamReader& r) {
        std::vector<int32_t> l;
        return ReadIntegerList(r, l);
    };

    struct Case {
        const char* name;
        Read read;
        QByteArray bytes;
    };
    // Each case breaks one rule: a count larger than the bytes present, a negative count other
    // than the nil -1, a length byte above a field's capacity, a Pchar with no terminator or
    // longer than the limit of 8, or an odd trailing byte in UTF-16.
    const Case cases[] = {
        { "AString claims 2^31-1 units", aString, le32(huge) + "abcd" },
        { "AString negative", aString, le32(-1) + "abcd" },
        { "AString runs past the end", aString, le32(3) + "abcde" },
        { "AString count cut short", aString, QByteArray("\x02\x00", 2) },
        { "pointer UTF-16 claims 2^31-1", pointerW, le32(huge) + "abcd" },
        { "pointer UTF-16 below nil", pointerW, le32(-2) + "abcd" },
        { "pointer ANSI claims 2^31-1", pointerA, le32(huge) + "abcd" },
        { "pointer ANSI runs past the end", pointerA, le32(5) + "abcd" },
        { "pointer ANSI most negative", pointerA, le32(-2147483647 - 1) },
        { "short string runs past the end", shortStr,
            QByteArray("\x0A"
                       "abc") },
        { "short string without length", shortStr, QByteArray() },
        { "short field length above capacity", shortField,
            QByteArray("\x05"
                       "abcd") },
        { "short field cut short", shortField,
            QByteArray("\x01"
                       "ab") },
        { "pchar UTF-16 without terminator", pcharW, QByteArray("a\0b\0", 4) },
        { "pchar UTF-16 odd byte at the end", pcharW, QByteArray("a\0b", 3) },
        { "pchar UTF-16 longer than allowed", pcharW, QByteArray(40, 'a') + QByteArray(2, '\0') },
        { "pchar ANSI without terminator", pcharA, QByteArray("abc") },
        { "pchar ANSI longer than allowed", pcharA, QByteArray(9, 'a') + QByteArray(1, '\0') },
        { "string list claims 2^31-1", strings, le32(huge) + le32(0) },
        { "string list negative", strings, le32(-3) + le32(0) },
        { "string list item runs past the end", strings, le32(2) + le32(0) + le32(9) + "ab" },
        { "integer list claims 2^31-1", intsQ, le32(huge) + le32(1) },
        { "integer list negative", intsV, le32(-1) + le32(1) },
        { "integer list cut short", intsV, le32(2) + le32(1) + "ab" },
        { "integer list claims 2^31-1 (vector)", intsV, le32(huge) + le32(1) },
    };
    AddressSpaceCap cap(rlim_t(512) << 20);
    // The cap fails to take effect where /proc or setrlimit is unavailable; the cases still run,
    // but unbounded allocation would go unnoticed.
    EXPECT_TRUE(cap.active());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReader r(c.bytes);
        bool answer = true;
        // answer starts true, so a throw, which leaves it unchanged, also fails the next check.
        // EXPECT_NO_THROW catches the bad_alloc.
        EXPECT_NO_THROW(answer = c.read(r));
        EXPECT_FALSE(answer);
        EXPECT_FALSE(r.ok());
        // A failed read may consume bytes, but it never reports a position past the input.
        EXPECT_LE(r.pos(), c.bytes.size());
    }
}

TEST(StringFormsTest, PcharTakesExactlyMaxUnits)
{
    // Eight characters and then the terminator, so the limit of 8 counts characters and not the
    // zero.
    QByteArray bytes = QByteArray("abcdefgh") + '\0';
    StreamReader r(bytes);
    QByteArray s;
    ASSERT_TRUE(StreamReadPchar(r, s, 8));
    EXPECT_EQ(s, QByteArray("abcdefgh"));
}

TEST(StringFormsTest, StringAndIntegerListsRoundTrip)
{
    TMyStreamableStringlist notes;
    notes << QStringLiteral("first line") << QString() << nonBmpText() << QStringLiteral("tab\there");
    const QList<int32_t> jumps { 0, -1, 2147483647, -2147483647 - 1, 42 };
    const std::vector<int32_t> empty;

    QByteArray bytes;
    StreamWriter w(bytes);
    ASSERT_TRUE(notes.SaveToStream(w));
    ASSERT_TRUE(WriteStringList(w, QStringList()));
    ASSERT_TRUE(WriteIntegerList(w, jumps));
    ASSERT_TRUE(WriteIntegerList(w, empty));

    StreamReader r(bytes);
    TMyStreamableStringlist notesBack;
    // The pre-filled targets show that each read replaces old contents instead of appending.
    notesBack << QStringLiteral("old content is replaced");
    QStringList emptyBack { QStringLiteral("x") };
    std::vector<int32_t> jumpsBack;
    QList<int32_t> emptyInts { 9 };
    ASSERT_TRUE(notesBack.ReadFromStream(r));
    ASSERT_TRUE(ReadStringList(r, emptyBack));
    // An integer list written from a QList is read into a std::vector, and the empty one the other
    // way round, so both containers share one encoding.
    ASSERT_TRUE(ReadIntegerList(r, jumpsBack));
    ASSERT_TRUE(ReadIntegerList(r, emptyInts));
    EXPECT_EQ(notesBack, notes);
    EXPECT_TRUE(emptyBack.isEmpty());
    EXPECT_EQ(QList<int32_t>(jumpsBack.begin(), jumpsBack.end()), jumps);
    EXPECT_TRUE(emptyInts.isEmpty());
    EXPECT_TRUE(r.atEnd());
}

TEST(StringFormsTest, ShortStringFieldsOfRecords)
{
    // The 41-byte name field of a check header: length byte + 40 characters.
    unsigned char field[41];
    // The 0xCC fill shows which bytes the store writes: the length, the text, and zeros up to the
    // end.
    std::memset(field, 0xCC, sizeof field);
    EXPECT_TRUE(StoreShortStringField(field, 40, QByteArray("Word list")));
    EXPECT_EQ(field[0], 9);
    EXPECT_EQ(std::memcmp(field + 1, "Word list", 9), 0);
    for (int i = 10; i < 41; ++i)
        ASSERT_EQ(field[i], 0) << i;
    QByteArray back;
    ASSERT_TRUE(LoadShortStringField(field, 40, back));
    EXPECT_EQ(back, QByteArray("Word list"));

    const QByteArray longName(45, 'n');
    EXPECT_FALSE(StoreShortStringField(field, 40, longName)); // cut, and says so
    // The length byte holds 40, the most the field can take.
    EXPECT_EQ(field[0], 40);
    ASSERT_TRUE(LoadShortStringField(field, 40, back));
    EXPECT_EQ(back, longName.left(40));

    // A length byte above the capacity is refused, and the output is cleared.
    field[0] = 41;
    EXPECT_FALSE(LoadShortStringField(field, 40, back));
    EXPECT_TRUE(back.isEmpty());
}

TEST(StringFormsTest, FixedCharacterFieldsOfRecords)
{
    // Fields start at an odd offset, as they do inside packed records.
    alignas(8) unsigned char buffer[64];
    // The field starts at an odd address, so the functions must not rely on aligned access.
    unsigned char* field = buffer + 1;
    struct Case {
        QString text;
        int capacity;
        bool fits;
        QString stored;
    };
    // With capacity 5 at most 4 characters fit, because the last place holds the zero. A longer
    // text, or one with an embedded zero, is stored up to that point and reported as not fitting.
    // The UTF-16 calls take the same capacity in units, so the field spans 2*capacity bytes.
    const Case cases[] = {
        { QStringLiteral("abc"), 5, true, QStringLiteral("abc") },
        { QStringLiteral("abcd"), 5, true, QStringLiteral("abcd") }, // capacity - 1 characters fit
        { QStringLiteral("abcde"), 5, false, QStringLiteral("abcd") }, // the last place keeps the zero
        { QStringLiteral(""), 5, true, QStringLiteral("") },
        { QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 5, false, QStringLiteral("a") },
        { QStringLiteral("\u00E9t\u00E9"), 11, true, QStringLiteral("\u00E9t\u00E9") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(StringToAnsiField(field, c.capacity, c.text, 1252), c.fits);
        EXPECT_EQ(field[c.capacity - 1], 0);
        // The field starts at buffer[1], so buffer[1 + capacity] is the first byte after it.
        EXPECT_EQ(buffer[1 + c.capacity], 0xCC); // nothing written past the field
        EXPECT_EQ(AnsiFieldToString(field, c.capacity, 1252), c.stored);

        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(StringToUtf16Field(field, c.capacity, c.text), c.fits);
        EXPECT_EQ(field[2 * c.capacity - 1] | field[2 * c.capacity - 2], 0);
        // A UTF-16 field of capacity units ends at buffer[2 * capacity], so the byte after it must
        // be untouched.
        EXPECT_EQ(buffer[1 + 2 * c.capacity], 0xCC);
        EXPECT_EQ(Utf16FieldToString(field, c.capacity), c.stored);
    }

    // A field filled to its end without a zero is read to its end and no further.
    std::memcpy(field, "abcdXYZ", 7);
    // A capacity of 4 with no zero inside yields all four bytes, and the XYZ beyond is never read.
    EXPECT_EQ(AnsiFieldToString(field, 4, 1252), QStringLiteral("abcd"));
    const char16_t units[] = { u'a', u'b', u'c', u'X' };
    std::memcpy(field, units, sizeof units);
    EXPECT_EQ(Utf16FieldToString(field, 3), QStringLiteral("abc"));
}

} // namespace
