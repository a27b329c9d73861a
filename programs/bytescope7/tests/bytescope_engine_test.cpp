#include <gtest/gtest.h>

#include "bytescope_colours.h"
#include "bytescope_file.h"
#include "bytescope_search.h"
#include "kv_test_support.h"
#include "bytescope_command_line.h"
#include "search_syntax.h"
#include "code_point_names.h"

#include "log_file.h"
#include "tool_tables.h"
#include "kvhub7.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <unistd.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

const uchar* bytes(const QByteArray& a)
{
    return reinterpret_cast<const uchar*>(a.constData());
}

} // namespace

TEST(BytescopeFile, MapsTheFileAndReadsUnitsWithFillerPastTheEnd)
{
    ScratchDir dir;
    // Five bytes in 16 columns: two rows, the second blank.
    const QString five = dir.file(QStringLiteral("five.bin"));
    ASSERT_TRUE(writeAll(five,
        QByteArrayLiteral("AB\xE9"
                          "CD")));
    TBytescopeFile f;
    ASSERT_TRUE(f.open(five));
    EXPECT_EQ(f.size(), 5);
    EXPECT_EQ(kv::byteRowCount(f.size(), 16), 2);
    EXPECT_EQ(f.encoding().bomSize, 0);
    EXPECT_EQ(kv::unitAt(f.data(), f.size(), 2, as_bytes), 0xE9);
    // Odd tail in words: the last byte low, filler high.
    EXPECT_EQ(kv::unitAt(f.data(), f.size(), 4, as_words), 0xFF44);
    EXPECT_EQ(kv::unitAt(f.data(), f.size(), 3, as_words), 0x43E9);

    // UTF-16LE with a mark: words, FEFF at offset 0.
    const QString utf16 = dir.file(QStringLiteral("u.txt"));
    ASSERT_TRUE(writeAll(utf16,
        QByteArrayLiteral("\xFF\xFE"
                          "a\0b\0")));
    ASSERT_TRUE(f.open(utf16));
    EXPECT_TRUE(f.encoding().isUtf16());
    EXPECT_EQ(f.encoding().bomSize, 2);
    EXPECT_EQ(kv::unitAt(f.data(), f.size(), 0, as_words), 0xFEFF);

    // An empty file opens with nothing mapped; a missing one does not open.
    const QString empty = dir.file(QStringLiteral("empty"));
    ASSERT_TRUE(writeAll(empty, {}));
    ASSERT_TRUE(f.open(empty));
    EXPECT_EQ(f.size(), 0);
    QString error;
    EXPECT_FALSE(f.open(dir.file(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(BytescopeFile, AFileCutShortReadsZerosWhereItWasAndIsMappedAgainAtItsNewSize)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("shrinks.bin"));
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    ASSERT_TRUE(writeAll(path, QByteArray(3 * page, 'x')));
    TBytescopeFile file;
    ASSERT_TRUE(file.open(path));
    ASSERT_EQ(file.size(), 3 * page);
    EXPECT_FALSE(file.followSizeChange());

    // Another program cuts the file short: the lost pages read as zeros.
    ASSERT_TRUE(QFile::resize(path, 10));
    const volatile uchar* data = file.data();
    EXPECT_EQ(data[2 * page + 5], 0);
    EXPECT_EQ(data[0], 'x');
    EXPECT_EQ(file.mapping(), 0);
    EXPECT_TRUE(file.followSizeChange());
    EXPECT_EQ(file.mapping(), 1);
    EXPECT_EQ(file.size(), 10);
    EXPECT_EQ(file.data()[9], 'x');
    EXPECT_FALSE(file.followSizeChange());

    // Growing is followed too, and an empty file maps nothing.
    ASSERT_TRUE(writeAll(path,
        QByteArray("\xFF\xFE"
                   "a\0",
            4)));
    EXPECT_TRUE(file.followSizeChange());
    EXPECT_EQ(file.size(), 4);
    EXPECT_TRUE(file.encoding().isUtf16());
    ASSERT_TRUE(QFile::resize(path, 0));
    EXPECT_TRUE(file.followSizeChange());
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.data(), nullptr);
}

TEST(BytescopeFile, OffsetsAreHexOrGroupedDecimalAndSixtyFourBit)
{
    EXPECT_EQ(kv::byteOffsetText(0x1F, true), QStringLiteral("0000001F"));
    EXPECT_EQ(kv::byteOffsetText(int64_t(5) << 32, true), QStringLiteral("500000000"));
    EXPECT_EQ(kv::byteRowCount(int64_t(3) << 32, 16), ((int64_t(3) << 32) + 16) / 16 + 1);
    EXPECT_EQ(kv::byteOffsetText(0, false), QStringLiteral("0"));
}

TEST(BytescopeFile, DecodesLinesOfTheVisibleRangeInTheFilesEncoding)
{
    struct Case {
        QByteArray data;
        QStringList lines;
    };
    const Case cases[] = {
        { QByteArrayLiteral("one\r\ntwo\n\xE9"), { "one", "two", QString(QChar(0xE9)) } },
        { QByteArrayLiteral("\xEF\xBB\xBF"
                            "caf\xC3\xA9\nx"),
            { QString::fromUtf8("café"), "x" } },
        { QByteArrayLiteral("\xFF\xFE"
                            "a\0\r\0\n\0b\0"),
            { "a", "b" } },
        { QByteArrayLiteral("\xFE\xFF\0a\0\n\0b"), { "a", "b" } },
    };
    for (const Case& c : cases) {
        const kv::ByteFileEncoding e = kv::detectByteFileEncoding(bytes(c.data), c.data.size());
        const auto lines = kv::decodeLines(bytes(c.data), c.data.size(), 0, 10, e);
        QStringList texts;
        for (const auto& l : lines)
            texts << l.text;
        EXPECT_EQ(texts, c.lines) << c.data.toHex().constData();
        // Every line's start is found again from any byte inside it.
        for (const auto& l : lines)
            EXPECT_EQ(kv::lineStartAt(bytes(c.data), c.data.size(), l.end, e), l.start);
    }
    // A long line is cut and goes on.
    const QByteArray longLine(10000, 'x');
    const auto lines = kv::decodeLines(bytes(longLine), longLine.size(), 0, 5, {}, 4096);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].end, 10000);
}

TEST(BytescopeColours, DefaultsShortFileExtraBytesAndBgr)
{
    ScratchDir dir;
    TCharacterColours fore, back;
    SetDefaultColourTables(fore, back);
    const QString file = dir.file(QStringLiteral("Bytescope7.colours"));
    ASSERT_TRUE(LoadColourTables(fore, back, file)); // no file: defaults stay
    EXPECT_EQ(back[0], 0xC0C0C0u); // NUL on silver
    EXPECT_EQ(fore[9], 0x0000FFu); // tab red on yellow
    EXPECT_EQ(back[9], 0x00FFFFu);
    EXPECT_EQ(fore['5'], 0xFF0000u); // digit blue on white
    EXPECT_EQ(back['5'], 0xFFFFFFu);
    EXPECT_EQ(fore[1], 0x008080u);
    EXPECT_EQ(kv::colourFromBGR(0xFF0000), QColor(Qt::blue));
    EXPECT_EQ(kv::bgrFromColour(QColor(0x12, 0x34, 0x56)), 0x563412u);

    // 100 bytes: foreground codes 0..24 only.
    QByteArray hundred(100, '\0');
    for (int i = 0; i < 25; ++i)
        qToLittleEndian<uint32_t>(0x00ABCDEF, reinterpret_cast<uchar*>(hundred.data()) + 4 * i);
    ASSERT_TRUE(writeAll(file, hundred));
    ASSERT_TRUE(LoadColourTables(fore, back, file));
    EXPECT_EQ(fore[24], 0x00ABCDEFu);
    EXPECT_EQ(fore[25], 0x008080u); // still the default
    EXPECT_EQ(back[0], 0xC0C0C0u);

    // A longer file keeps its extra bytes; the tables round-trip.
    QByteArray longer(kv::kColoursFileBytes, '\0');
    longer += QByteArrayLiteral("tail");
    ASSERT_TRUE(writeAll(file, longer));
    fore[0x41] = 0x00123456;
    back[0xFFFF] = 0x00654321;
    ASSERT_TRUE(SaveColourTables(fore, back, file));
    const QByteArray saved = readAll(file);
    ASSERT_EQ(saved.size(), kv::kColoursFileBytes + 4);
    EXPECT_TRUE(saved.endsWith("tail"));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes(saved) + 4 * 0x41), 0x00123456u);
    TCharacterColours fore2 {}, back2 {};
    ASSERT_TRUE(LoadColourTables(fore2, back2, file));
    EXPECT_EQ(fore2, fore);
    EXPECT_EQ(back2, back);

    // A tail of several blocks is kept byte for byte.
    QByteArray tail(2 * 1024 * 1024 + 12345, '\0');
    for (qsizetype i = 0; i < tail.size(); ++i)
        tail[i] = char((i * 7 + i / 1000) & 0xFF);
    ASSERT_TRUE(writeAll(file, QByteArray(kv::kColoursFileBytes, '\0') + tail));
    ASSERT_TRUE(SaveColourTables(fore, back, file));
    const QByteArray again = readAll(file);
    ASSERT_EQ(again.size(), kv::kColoursFileBytes + tail.size());
    EXPECT_TRUE(again.mid(kv::kColoursFileBytes) == tail);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes(again) + 4 * 0x41), 0x00123456u);
}

TEST(BytescopeColours, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    ScratchDir dir;
    TCharacterColours fore, back;
    SetDefaultColourTables(fore, back);
    // The target is a folder: nothing can replace it.
    const QString blocked = dir.file(QStringLiteral("blocked.colours"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    QString error;
    EXPECT_FALSE(SaveColourTables(fore, back, blocked, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST(BytescopeSearch, BytePatternsCodePageFormsAndSpacedText)
{
    EXPECT_EQ(SearchTextToBytes(QStringLiteral("a\u00E9\u0401")), QByteArray("a\xE9\x01\x04", 4));
    EXPECT_EQ(InterspersedWithSpaces(QStringLiteral("abc")), QStringLiteral("a b c"));
    // The search box takes the runtime's readable forms, in any case.
    EXPECT_EQ(kv::KVFormattedReadableStringToWorkString(QStringLiteral("x<Enter>y<tab>z<TAB>")),
        QStringLiteral("x\r\ny\tz\t"));

    struct Case {
        QByteArray data;
        QString text;
        TDelicacy delicacy;
        int64_t from;
        int64_t expected;
        int64_t length = 0; // of the hit
        int codePage = 1252;
    };
    const Case cases[] = {
        { "xx\xE9", QStringLiteral("\u00E9"), as_bytes, 0, 2, 1 }, // é against 0xE9
        { "abc", QStringLiteral("abc"), as_bytes, 0, 0, 3 }, // at offset 0
        { "zz a b c abc", QStringLiteral("abc"), as_bytes, 0, 3, 5 }, // spaced form first
        { "ab", QStringLiteral("abc"), as_bytes, 0, -1 }, // never past the end
        // One character finds its single-byte form in the file's code page.
        { "price \x80", QStringLiteral("\u20AC"), as_bytes, 0, 6, 1 },
        { "a \x80"
          "5 \x80"
          "5",
            QStringLiteral("\u20AC5"), as_bytes, 3, 5, 2 },
        { "\x8C\xC0", QStringLiteral("\u0152"), as_bytes, 0, 0, 1 }, // Œ in 1252
        { "\xD0\xE6", QStringLiteral("\u0436"), as_bytes, 0, 1, 1, 1251 }, // ж in 1251
        { "x\xE2\x82\xAC", QStringLiteral("\u20AC"), as_bytes, 0, 1, 3, 65001 }, // UTF-8 file
        // A character the code page cannot hold is not sought as "?".
        { "a?b", QStringLiteral("\u0436"), as_bytes, 0, -1 },
        { QByteArray("\0a\0b\0", 5), QStringLiteral("a"), as_words, 0, -1 }, // odd offset only
        { QByteArray("a\0a\0", 4), QStringLiteral("a"), as_words, 1, 2, 2 },
    };
    for (const Case& c : cases) {
        int64_t length = -1;
        EXPECT_EQ(
            kv::searchFileFrom(bytes(c.data), c.data.size(), c.from, c.text, c.delicacy, c.codePage, &length),
            c.expected)
            << c.data.toHex().constData();
        EXPECT_EQ(length, c.length) << c.data.toHex().constData();
    }
}

TEST(BytescopeSearch, RepeatedSearchGoesOnOneUnitFurtherAndRestarts)
{
    const QByteArray data("..abc..abc..");
    TByteSearch s;
    const QString abc = QStringLiteral("abc");
    EXPECT_EQ(s.Next(bytes(data), data.size(), abc, as_bytes), 2);
    EXPECT_EQ(s.Next(bytes(data), data.size(), abc, as_bytes), 7);
    EXPECT_EQ(s.Next(bytes(data), data.size(), abc, as_bytes), -1);
    EXPECT_EQ(s.Next(bytes(data), data.size(), abc, as_bytes), -1); // still from where it was
    s.Restart(); // a click in the byte pane
    EXPECT_EQ(s.Next(bytes(data), data.size(), abc, as_bytes), 2);
    // A different text starts at 0 again.
    EXPECT_EQ(s.Next(bytes(data), data.size(), QStringLiteral("."), as_bytes), 0);

    const QByteArray aaa("aaa");
    TByteSearch t;
    EXPECT_EQ(t.Next(bytes(aaa), aaa.size(), QStringLiteral("aa"), as_bytes), 0);
    EXPECT_EQ(t.Next(bytes(aaa), aaa.size(), QStringLiteral("aa"), as_bytes), 1);

    // A hit on the last unit brings the start to the end: the next search wraps.
    const QByteArray words("a\0b\0", 4);
    TByteSearch w;
    EXPECT_EQ(w.Next(bytes(words), words.size(), QStringLiteral("b"), as_words), 2);
    EXPECT_EQ(w.last_found_pos, 4);
    EXPECT_EQ(w.Next(bytes(words), words.size(), QStringLiteral("b"), as_words), 2);
}

TEST(BytescopeScan, CountsControlCodesAndNotesTheFirstNul)
{
    // Tabs and CR LF pass; one form feed counts; a control code at the very end counts.
    QByteArray text = "a\tb\r\nc\fd" + QByteArray(40, 'x') + "\x01";
    TAnomalyReport r = ScanForAnomalies(bytes(text), text.size(), 0, as_bytes);
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(r.counts[12], 1);
    EXPECT_EQ(r.counts[1], 1);
    EXPECT_FALSE(r.has_zeroes);
    EXPECT_TRUE(AnomalyMessage(r).contains(QStringLiteral("Character (12): 1")));

    // A hole in the middle: position in percent and up to 99 characters before it.
    QByteArray holed = QByteArray(150, 'q') + QByteArray(1, '\0') + QByteArray(49, 'r') + QByteArray(1, '\0');
    r = ScanForAnomalies(bytes(holed), holed.size(), 0, as_bytes);
    EXPECT_TRUE(r.has_zeroes);
    EXPECT_EQ(r.firstZero, 150);
    EXPECT_EQ(r.zeroPercent, 74);
    EXPECT_EQ(r.textBeforeZero, QString(99, u'q'));
    EXPECT_EQ(r.total, 0);

    // Words: a form feed word counts, a byte 0x0C inside a bigger word does not.
    const QByteArray words("\xFF\xFE\x0C\x00\x0C\x41", 6);
    r = ScanForAnomalies(bytes(words), words.size(), 2, as_words);
    EXPECT_EQ(r.total, 1);

    // Stop between blocks.
    r = ScanForAnomalies(bytes(text), text.size(), 0, as_bytes, [](int) { return false; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.total, 0);
}

TEST(BytescopeScan, AgreesWithAPlainWalkOverEveryAlignment)
{
    // The eight-at-a-time reading must see the same codes as a unit walk.
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data.append(char((i * 37 + i / 7) % 64 + (i % 11 == 0 ? 0 : 20)));
    for (TDelicacy d : { as_bytes, as_words }) {
        for (int start : { 0, 1, 2, 3 }) {
            int64_t expected = 0;
            for (int64_t p = start + (d == as_words && (start & 1)); p < data.size(); p += 1 + d) {
                const uint16_t u = kv::unitAt(bytes(data), data.size(), p, d);
                expected += u > 0 && u < 32 && u != 9 && u != 10 && u != 13;
            }
            EXPECT_EQ(ScanForAnomalies(bytes(data), data.size(), start, d).total, expected) << d << start;
        }
    }
}

TEST(BytescopeCommandLine, ParametersSwitchesToolsAndLog)
{
    ScratchDir dir;
    struct Case {
        QStringList params;
        QString file;
        uint16_t flags;
    };
    const Case cases[] = {
        { { "/home/me/My", "Files/a.txt" }, "/home/me/My Files/a.txt", 0 },
        { { "-c", "a.txt" }, "a.txt", 0 },
        { { "-C", "a.txt" }, "a.txt", kParamC },
        { { "//", "a.txt" }, "// a.txt", 0 },
        { { "\\\\" }, "\\\\", 0 },
        { { "/F", "-Y" }, "", kParamF | kParamY },
        { { "-Y", "/F" }, "", kParamF },
        { { "twinspot7", "b" }, "b", kParamTool },
        { { "", "x" }, "x", 0 },
    };
    for (const Case& c : cases) {
        TKVParamsFound found;
        int position = 0;
        ParseCommandLine(found, c.params, position);
        EXPECT_EQ(found.formatted_params, c.file) << c.params.join('|').toStdString();
        EXPECT_EQ(found.parms_found, c.flags) << c.params.join('|').toStdString();
        EXPECT_EQ(found.tool_wanted, c.flags & kParamTool ? ttTwinspot : 17);
    }

    // "/log x.log a.txt": the log and the file.
    const QString log = dir.file(QStringLiteral("x.log"));
    TKVParamsFound found;
    int position = 0;
    ParseCommandLine(found, { "/log", log, "a.txt" }, position);
    EXPECT_EQ(found.logfilename, log);
    EXPECT_EQ(found.formatted_params, QStringLiteral("a.txt"));
    EXPECT_TRUE(found.parms_found & kParamLog);
    EXPECT_TRUE(QFileInfo(log).isFile());
    EXPECT_EQ(GetLogFilename(), log);

    // "/log" last: KVlog.txt in the user's folder.
    position = 0;
    ParseCommandLine(found, { "a.txt", "/log" }, position);
    EXPECT_EQ(found.logfilename, kv::defaultCommandLineLogName());
    EXPECT_TRUE(found.logfilename.startsWith(GetUserReadWriteFolder()));
    EXPECT_EQ(found.formatted_params, QStringLiteral("a.txt"));

    // A link in place of the log is not followed.
    const QString target = dir.file(QStringLiteral("target"));
    const QString link = dir.file(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    position = 0;
    ParseCommandLine(found, { "/log", link }, position);
    EXPECT_FALSE(found.parms_found & kParamLog);
    EXPECT_FALSE(QFileInfo::exists(target));

    // A second call goes on where the first stopped.
    const QStringList params { "a", "b" };
    position = 1;
    ParseCommandLine(found, params, position);
    EXPECT_EQ(found.formatted_params, QStringLiteral("b"));
    EXPECT_EQ(position, 2);
}

TEST(BytescopeUnicode, NamesAndBlocks)
{
    EXPECT_EQ(UnicodeNameOf(0xE9), QStringLiteral("LATIN SMALL LETTER E WITH ACUTE"));
    EXPECT_FALSE(UnicodeNameOf(9).isEmpty()); // a control has a name too
    EXPECT_FALSE(UnicodeNameOf(0xE000).isEmpty());
    const QStringList blocks = BuildUnicodeBlockList();
    ASSERT_GT(blocks.size(), 150);
    EXPECT_EQ(blocks.first(), QStringLiteral(" Basic Latin 0000-007F"));
    EXPECT_TRUE(blocks.contains(QStringLiteral("Latin-1 Supplement 0080-00FF")));
    EXPECT_TRUE(blocks.last().endsWith(QStringLiteral("100000-10FFFF")));
    for (size_t i = 1; i < UnicodeBlocks().size(); ++i)
        EXPECT_GT(UnicodeBlocks()[i].StartCode, UnicodeBlocks()[i - 1].StopCode);
}
