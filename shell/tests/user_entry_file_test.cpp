/*
 * Tests TSimpleUserTextFileReader through a subclass that keeps every entry it is handed.
 * entriesOfBytes runs LoadedFromStream over a read-only buffer, and utf16Bytes builds a byte-order
 * mark followed by one two-byte unit per character. The cases cover how the first bytes choose the
 * encoding and how ANSI and UTF-16 text split into entries. They also cover round trips through
 * files in four encodings, and how missing files and failures are reported.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QStringList>

#include <stdexcept>

#include "kv_test_support.h"
#include "user_entry_file.h"

namespace {

// Keeps every entry it is handed.
class EntryRecorder : public TSimpleUserTextFileReader {
public:
    void AddIfFormatOK(const QString& entry) override { entries << entry; }
    QStringList entries;
};

// loaded is optional; when given, it receives LoadedFromStream's answer.
QStringList entriesOfBytes(const QByteArray& bytes, bool* loaded = nullptr)
{
    EntryRecorder reader;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const bool ok = reader.LoadedFromStream(buffer);
    if (loaded)
        *loaded = ok;
    return reader.entries;
}

// Writes each QChar as one unit, so only characters that fit in a single UTF-16 unit come out
// right.
QByteArray utf16Bytes(const QString& text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// A device whose every read fails.
class FailingDevice : public QIODevice {
protected:
    // Returning -1 makes QIODevice::read fail, which the reader turns into its runtime_error.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Fails on the first entry it is handed.
class ThrowingReader : public TSimpleUserTextFileReader {
public:
    // A logic_error from the subclass still comes out of LoadedFromStream as the reader's
    // runtime_error.
    void AddIfFormatOK(const QString&) override { throw std::logic_error("rejected"); }
};

} // namespace

TEST(SimpleUserTextFile, TheFirstBytesChooseTheEncoding)
{
    const QString eAcute = QString(QChar(0xE9));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool loaded;
        QStringList entries;
    };
    // The odd-byte case has seven bytes, so (7-2)/2 gives two units and the trailing 'c' is lost.
    // In code page 1252, 0x80 becomes the euro sign U+20AC while 0x81 stays U+0081.
    const Case cases[] = {
        { "empty", QByteArray(), false, {} },
        { "one byte", QByteArray("a"), false, {} },
        { "two ASCII bytes", QByteArray("ab"), true, { "ab" } },
        { "UTF-16 little-endian", utf16Bytes("x," + eAcute, false), true, { "x", eAcute } },
        { "UTF-16 big-endian", utf16Bytes("x," + eAcute, true), true, { "x", eAcute } },
        { "UTF-16 odd last byte dropped", utf16Bytes("ab", false) + 'c', true, { "ab" } },
        { "UTF-16 mark only", QByteArray("\xFF\xFE", 2), true, {} },
        { "UTF-8 mark", QByteArray("\xEF\xBB\xBF&x 1\n\xC3\xA9"), true, { "&x 1", eAcute } },
        { "UTF-8 without mark", QByteArray("\xC3\xA9,z"), true, { eAcute, "z" } },
        { "code page 1252", QByteArray("\xE9,\x80,\x81"), true,
            { eAcute, QString(QChar(0x20AC)), QString(QChar(0x81)) } },
    };
    for (const Case& c : cases) {
        bool loaded = false;
        EXPECT_EQ(entriesOfBytes(c.bytes, &loaded), c.entries) << c.what;
        EXPECT_EQ(loaded, c.loaded) << c.what;
    }
}

TEST(SimpleUserTextFile, EntriesSplitTrimAndSkipComments)
{
    struct Case {
        const char* what;
        QString text;
        QStringList ansi;
        QStringList wide;
    };
    // Only CR LF is consumed as one separator, and empty pieces are skipped. A ";" entry extends
    // its comment past commas, and the ANSI rules do not split at "(", ")" or vertical tab. A
    // trailing no-break space survives trimming because it is above the blank.
    const Case cases[] = {
        { "lines, commas, blanks", "a, b\r\n c \n\n\r\r,d", { "a", "b", "c", "d" }, { "a", "b", "c", "d" } },
        { "comment runs past commas to the line end", " ; note, more\nx", { "x" }, { "x" } },
        { "comment after an entry on the same line", "a,;note,b\nc", { "a", "c" }, { "a", "c" } },
        { "NUL separates", QString("a") + QChar(0) + "b", { "a", "b" }, { "a", "b" } },
        { "parentheses and vertical tab only in UTF-16", "(p)q\vr", { "(p)q\vr" }, { "p", "q", "r" } },
        { "UTF-16 comment ends at a parenthesis", ";c (d\ne", { "e" }, { "d", "e" } },
        { "inner tab kept, no-break space not trimmed", QString("\t&a\tb ") + QChar(0xA0),
            { QString("&a\tb ") + QChar(0xA0) }, { QString("&a\tb ") + QChar(0xA0) } },
    };
    for (const Case& c : cases) {
        EntryRecorder ansi, wide;
        ansi.ParseAnsiText(c.text);
        wide.ParseWideText(c.text);
        EXPECT_EQ(ansi.entries, c.ansi) << c.what;
        EXPECT_EQ(wide.entries, c.wide) << c.what;
    }
}

TEST(SimpleUserTextFile, FilesRoundTripInEveryEncoding)
{
    const QStringList entries = { "&nbsp; 160", "&eacute; " + QString(QChar(0xE9)), "&euro;\t8364", "plain" };
    const QString text = "; entity list\r\n" + entries.join("\r\n") + "\r\n";
    // The last encoding has no mark; its é makes the bytes valid non-ASCII UTF-8, as in the
    // encoding test.
    const QByteArray encodings[] = {
        utf16Bytes(text, false),
        utf16Bytes(text, true),
        "\xEF\xBB\xBF" + text.toUtf8(),
        text.toUtf8(),
    };
    kv::test::ScratchDir dir;
    for (const QByteArray& bytes : encodings) {
        ASSERT_TRUE(kv::test::writeAll(dir.file("list.txt"), bytes));
        EntryRecorder reader;
        EXPECT_TRUE(reader.LoadedFromFile(dir.file("list.txt")));
        // The first four bytes, in hex, tell which encoding failed.
        EXPECT_EQ(reader.entries, entries) << bytes.left(4).toHex().constData();
    }
}

TEST(SimpleUserTextFile, MissingFilesAnswerFalseAndReadFailuresThrowTheReadersMessage)
{
    kv::test::ScratchDir dir;
    EntryRecorder reader;
    // Three kinds of name answer false without throwing: an absent file, a directory, and an empty
    // name.
    EXPECT_FALSE(reader.LoadedFromFile(dir.file("absent.txt")));
    EXPECT_FALSE(reader.LoadedFromFile(dir.path()));
    EXPECT_FALSE(reader.LoadedFromFile(QString()));

    FailingDevice failing;
    // Opening the device lets the readability check pass, so the failure comes from read itself.
    failing.open(QIODevice::ReadOnly);
    try {
        reader.LoadedFromStream(failing);
        ADD_FAILURE() << "a failed read was not reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TSimpleUserTextFileReader.LoadedFromStream");
    }

    ThrowingReader throwing;
    QBuffer buffer;
    buffer.setData("entry");
    buffer.open(QIODevice::ReadOnly);
    try {
        throwing.LoadedFromStream(buffer);
        ADD_FAILURE() << "a failure while reading was not reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TSimpleUserTextFileReader.LoadedFromStream");
    }
}
