#include "text_reader.h"
#include "dialog_routines.h"
#include "char_types.h"
#include "codepages.h"
#include "html_entities.h"
#include "kv_scramble.h"
#include "kv_test_support.h"
#include "log_file.h"
#include "progress_reporter.h"
#include "kvhub7.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <numeric>
#include <stdexcept>
#include <utility>

namespace {

// Collects every chunk as the tool's processor sees it.
struct Collector : TBufferProcessor {
    using TBufferProcessor::TBufferProcessor;
    QString text;
    std::vector<int64_t> bytePos;
    std::vector<qsizetype> chunkSizes;
    std::vector<uint32_t> strides; // per chunk, as SourceByteOffsets gave it
    bool trading = false; // each chunk's buffers are taken, a few units of junk given instead
    bool ProcessAChunkOfFile(int, int, int) override
    {
        const qsizetype n = ValidBufferCharacters();
        // The offsets handed out in one go agree with each character's byte position.
        uint32_t stride = 0;
        std::vector<uint32_t> offsets(size_t(n) + 1, 0xFFFFFFFFu);
        SourceByteOffsets(n, offsets.data(), stride);
        std::vector<int64_t> given, each;
        for (qsizetype i = 0; i < n; ++i) {
            given.push_back(SourceBytePos(0) + (stride ? int64_t(stride) * i : int64_t(offsets[size_t(i)])));
            each.push_back(SourceBytePos(i));
        }
        EXPECT_EQ(given, each);
        EXPECT_EQ(offsets[size_t(n)], 0xFFFFFFFFu);
        strides.push_back(stride);
        EXPECT_EQ(GetWCharKindsStart()[n], 0);
        EXPECT_EQ(GetWCharKindsStart()[n + 1], 0);
        std::vector<uint16_t> want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
        kv::fillCharTypes(StartOfText(), size_t(n), want.data());
        for (qsizetype i = 0; RequiringPrecomposedCharacters && i < n; ++i)
            if (StartOfText()[i] == 0x200D || StartOfText()[i] == 0x200C) // joiners stay inside words
                want[size_t(i)] = StartOfText()[i] == 0x200D ? kv::C1_DEFINED : kv::C1_DEFINED | kv::C1_ALPHA;
        for (qsizetype i = 0; i < n; ++i) {
            got[size_t(i)] = GetWCharKindsStart()[i];
            bytePos.push_back(SourceBytePos(i));
        }
        EXPECT_EQ(got, want);
        text += QString::fromUtf16(StartOfText(), n);
        chunkSizes.push_back(n);
        if (trading) {
            TChunkVector<char16_t> taken(5, u'#');
            TChunkVector<uint16_t> takenKinds(5, 0xFFFF);
            const char16_t* chunk = StartOfText();
            TradeChunkBuffers(taken, takenKinds);
            EXPECT_EQ(taken.data() + ChunkLead(), chunk); // the chunk stays where it was read
        }
        return true;
    }
};

TChosenFileDetailsFullRec recFor(const QString& path, int member = 0)
{
    TChosenFileDetailsFullRec d;
    d.folderName = QFileInfo(path).path();
    d.base.name = QFileInfo(path).fileName();
    d.base.zipMember = member;
    return d;
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Read {
    QString text;
    std::vector<int64_t> bytePos;
    std::vector<qsizetype> chunks;
    std::vector<uint32_t> strides;
    TTextReadInfo info;
    bool setup = false;
};

// lead >= 0: read with that room before each chunk, its buffers traded away.
Read readText(const TChosenFileDetailsFullRec& d, bool joinersInWords = false, qsizetype lead = -1)
{
    Read r;
    {
        Collector c(nullptr, true, joinersInWords, 0, d, nullptr, {},
            [&r](const TTextReadInfo& info, bool) { r.info = info; });
        r.setup = c.SetupTheBuffer();
        c.Removing_Punctuation = false;
        c.Cutting_Header = false;
        c.Removing_IgnoreTags = c.Marking_IgnoreTags = false;
        c.SetChunkLead(lead);
        c.trading = lead >= 0;
        c.ReadAndProcess(0);
        r.text = c.text;
        r.bytePos = c.bytePos;
        r.chunks = c.chunkSizes;
        r.strides = c.strides;
    }
    return r;
}

// The text and the byte position of each UTF-16 unit when encoded by `cp`.
struct Encoded {
    QByteArray bytes;
    std::vector<int64_t> pos;
};

Encoded encode(const QString& s, int cp, const QByteArray& lead = {})
{
    Encoded e;
    QByteArray body;
    kv::encodeCodePage(cp, s, body);
    e.bytes = lead + body;
    int64_t at = lead.size();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        e.pos.push_back(at);
        if (cp == kv::CP_UTF16LE || cp == kv::CP_UTF16BE)
            at += 2;
        else if (cp != kv::CP_UTF8)
            at += 1;
        else if (QChar::isHighSurrogate(c)) {
            e.pos.push_back(at); // both halves stand at the sequence's first byte
            at += 4;
            ++i;
        } else
            at += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return e;
}

void expectExact(const Read& r, const QString& s, const Encoded& e, int chunks)
{
    ASSERT_TRUE(r.setup);
    ASSERT_EQ(r.text, s + ' '); // every character once, and the final space
    ASSERT_EQ(r.chunks.size(), size_t(chunks));
    for (size_t i = 0; i < e.pos.size(); ++i)
        ASSERT_EQ(r.bytePos[i], e.pos[i]) << i;
}

TEST(TextReader, EncodingsChunksAndByteMap)
{
    kv::test::ScratchDir dir;
    // A line-broken text over 5 MB: cp1252, read in three chunks.
    QString lines;
    for (int i = 0; lines.size() < 5 * 1024 * 1024; ++i)
        lines += QString("Line %1 caf\u00e9 na\u00efve \u20ac.\r\n").arg(i);
    const Encoded ansi = encode(lines, 1252);
    writeFile(dir.file("ansi.txt"), ansi.bytes);
    expectExact(readText(recFor(dir.file("ansi.txt"))), lines, ansi, 3);

    // UTF-8 without any boundary within reach of the cuts: every chunk ends on the
    // last whole character, whatever multi-byte sequence the 2 MB mark falls in.
    QString solid;
    const QString pieces[] = { "a", "\u00e9", "\u20ac", "\U0001F600" };
    for (int i = 0; solid.size() < 3 * 1024 * 1024; ++i)
        solid += pieces[(i * 7 + i / 3) % 4];
    const Encoded u8 = encode(solid, kv::CP_UTF8);
    writeFile(dir.file("solid8.txt"), u8.bytes);
    const Read r8 = readText(recFor(dir.file("solid8.txt")));
    expectExact(r8, solid, u8, int(u8.bytes.size() / kChunkBytes) + 1);

    // UTF-16 with either byte order gives the same characters.
    const QString small = "Two \u00e9 words\nand \U0001F600 more";
    const Encoded le = encode(small, kv::CP_UTF16LE, "\xFF\xFE");
    const Encoded be = encode(small, kv::CP_UTF16BE, "\xFE\xFF");
    writeFile(dir.file("le.txt"), le.bytes);
    writeFile(dir.file("be.txt"), be.bytes);
    const Read rle = readText(recFor(dir.file("le.txt")));
    expectExact(rle, small, le, 1);
    EXPECT_TRUE(rle.info.isUnicode);
    expectExact(readText(recFor(dir.file("be.txt"))), small, be, 1);

    // A long UTF-16 text in chunks, with a multi-byte character at each cut.
    QString wide;
    for (int i = 0; wide.size() < 2 * 1024 * 1024 + 5000; ++i)
        wide += (i % 50 == 49) ? QString(" ") : pieces[i % 4];
    const Encoded wle = encode(wide, kv::CP_UTF16LE, "\xFF\xFE");
    writeFile(dir.file("wide.txt"), wle.bytes);
    expectExact(readText(recFor(dir.file("wide.txt"))), wide, wle, 3);

    // Nothing to read.
    writeFile(dir.file("empty.txt"), {});
    const Read empty = readText(recFor(dir.file("empty.txt")));
    EXPECT_FALSE(empty.setup);
    EXPECT_TRUE(empty.chunks.empty());
}

TEST(TextReader, GeneratedTextsGiveTheirCharactersOffsetsAndKinds)
{
    // ASCII runs of every length up to 40 between other characters, NULs (read
    // as spaces), joiners (letters inside words when precomposed characters are
    // required), supplementary characters; in each encoding with a fast decoder.
    kv::test::ScratchDir dir;
    struct Case {
        int cp;
        QStringList others; // the non-ASCII characters the page can hold
    } const cases[] = {
        { kv::CP_UTF8, { "\u00e9", "\u200c", "\u200d", "\u4e00", "\u3002", "\U0001D49C", "\u0301" } },
        { 1252, { "\u00e9", "\u20ac", "\u00ff", "\u2019" } },
        { 1256, { "\u0628", "\u200c", "\u200d", "\u060c" } },
        { kv::CP_UTF16LE, { "\u00e9", "\u200c", "\u200d", "\U0001D49C" } },
    };
    // Every ASCII character but those that can join words or numbers.
    QString asciiRun;
    for (char16_t a = 1; a < 128; ++a)
        if (!QStringView(u".,-'").contains(QChar(a)))
            asciiRun += QChar(a);
    asciiRun += asciiRun;
    for (const Case& c : cases)
        for (const bool joiners : { false, true }) {
            SCOPED_TRACE(c.cp * 10 + joiners);
            // (No allowed character or full stop: the kinds stay those of the characters.)
            QString s;
            for (int i = 0; s.size() < 3000; ++i) {
                s += i % 2 ? QString(i * 7 % 41, QChar(u"ab1 <!x"[i % 7]))
                           : asciiRun.mid(i * 13 % asciiRun.size(), i * 7 % 41);
                s += i % 5 == 0 ? QString(QChar(0)) : c.others[i % c.others.size()];
            }
            const Encoded e = encode(s, c.cp, c.cp == kv::CP_UTF16LE ? QByteArray("\xFF\xFE") : QByteArray());
            const QString name = dir.file(QString("g%1.txt").arg(c.cp));
            writeFile(name, e.bytes);
            TTextsett_rec32 before {}, ts {};
            GetTextSettings(before);
            ts = before;
            ts.lang.windowsCodePage
                = uint16_t(c.cp == 1256 ? 1256 : 1252); // the page of a text without a mark
            SetTextSettings(ts);
            const Read r = readText(recFor(name), joiners);
            SetTextSettings(before);
            expectExact(r, QString(s).replace(QChar(0), u' '), e, 1);
        }

    // Broken UTF-8 past the detection sample: each byte that does not start a
    // whole, shortest, valid sequence is one U+FFFD at its own byte.
    struct Bad {
        QByteArray bytes;
        QString text;
        std::vector<int64_t> at; // byte of each unit, from the case's start
    } const bad[] = {
        { "\xC3\xA9", QString::fromUtf16(u"\u00e9"), { 0 } },
        { "\xC0\x80", QString::fromUtf16(u"\uFFFD\uFFFD"), { 0, 1 } },
        { "\xC3(", QString::fromUtf16(u"\uFFFD("), { 0, 1 } },
        { "\xE2\x82(", QString::fromUtf16(u"\uFFFD\uFFFD("), { 0, 1, 2 } },
        { "\xED\xA0\x80", QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD"), { 0, 1, 2 } },
        { "\xE0\x9F\xBF", QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD"), { 0, 1, 2 } },
        { "\xEF\xBF\xBD\xE2\x82\xAC", QString::fromUtf16(u"\uFFFD\u20AC"), { 0, 3 } },
        { "\xF4\x90\x80\x80", QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD\uFFFD"), { 0, 1, 2, 3 } },
        { "\xF0\x9D\x92\x9C", QString::fromUtf16(u"\U0001D49C"), { 0, 0 } },
    };
    // (The detection sample, valid UTF-8 with a letter above ASCII, settles the encoding.)
    QByteArray bytes = "\xC3\xA9" + QByteArray(70000, 'a');
    QString want = QChar(0xE9) + QString(70000, u'a');
    std::vector<int64_t> at(70001);
    std::iota(at.begin() + 1, at.end(), 2);
    for (const Bad& b : bad) {
        for (const int64_t k : b.at)
            at.push_back(bytes.size() + k);
        bytes += b.bytes + ' ';
        want += b.text + ' ';
        at.push_back(bytes.size() - 1);
    }
    bytes += "\xC3"; // cut short by the end of the text
    want += QChar(0xFFFD);
    at.push_back(bytes.size() - 1);
    writeFile(dir.file("bad8.txt"), bytes);
    const Read r = readText(recFor(dir.file("bad8.txt")));
    ASSERT_EQ(r.text.size(), want.size() + 1);
    ASSERT_EQ(r.text.mid(69990), want.mid(69990) + ' ');
    for (size_t k = 0; k < at.size(); ++k)
        ASSERT_EQ(r.bytePos[k], at[k]) << k;
}

TEST(TextReader, EncodingsWithoutAMarkAreTakenFromTheirBytes)
{
    // Strict UTF-8 is tried before any UTF-16 guess, and UTF-16 is guessed in
    // both byte orders; what is neither is the language's code page.
    kv::test::ScratchDir dir;
    const QString russian = QString::fromUtf8("Съешь же ещё этих мягких французских булок, да выпей же чаю");
    const QString greek = QString::fromUtf8("Ξεσκεπάζω την ψυχοφθόρα βδελυγμία");
    const QString latin = QString::fromUtf8("Größere Äpfel für Öfen, naïve café");
    struct Case {
        const char* what;
        QString text;
        int cp;
        QByteArray lead;
    } const cases[] = {
        { "Russian UTF-8 in one line", russian, kv::CP_UTF8, {} },
        { "Greek UTF-8", greek, kv::CP_UTF8, {} },
        { "Russian UTF-16 little-endian without a mark", russian, kv::CP_UTF16LE, {} },
        { "English UTF-16 big-endian without a mark", "Plain words in reversed order", kv::CP_UTF16BE, {} },
        { "Russian UTF-16 big-endian without a mark", russian, kv::CP_UTF16BE, {} },
        { "German in the code page", latin, 1252, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.text, c.cp, c.lead);
        writeFile(dir.file("t.txt"), e.bytes);
        const Read r = readText(recFor(dir.file("t.txt")));
        expectExact(r, c.text, e, 1);
        EXPECT_EQ(r.info.isUnicode, c.cp == kv::CP_UTF16LE || c.cp == kv::CP_UTF16BE);
        EXPECT_EQ(r.info.invalidUtf8Bytes, 0);
    }

    // A UTF-8 text with one stray byte in its first 64 KB stays UTF-8: the
    // byte alone becomes U+FFFD, and the reader says how many there were.
    QString german;
    while (german.size() < 100000)
        german += QString::fromUtf8("Über die Brücke gehen süße Mädchen. ");
    QByteArray bytes = german.toUtf8();
    const qsizetype stray = bytes.indexOf(' ', 30000);
    bytes[stray] = char(0xFF);
    writeFile(dir.file("stray.txt"), bytes);
    const Read r = readText(recFor(dir.file("stray.txt")));
    QString want = german;
    want[QString::fromUtf8(bytes.left(stray)).size()] = QChar(0xFFFD);
    EXPECT_EQ(r.text, want + ' ');
    EXPECT_EQ(r.info.invalidUtf8Bytes, 1);
    // Many such bytes: the code page.
    QByteArray latin1;
    for (int i = 0; i < 2000; ++i)
        latin1 += "f\xFCr \xE4 und \xC3\xA9 ";
    writeFile(dir.file("latin1.txt"), latin1);
    const Read l = readText(recFor(dir.file("latin1.txt")));
    EXPECT_TRUE(l.text.startsWith(QString::fromUtf8("für ä und Ã© "))) << l.text.left(20).toStdString();
}

TEST(TextReader, AFirstLetterPastAsciiAfterTheSampleSettlesTheEncoding)
{
    // A text ASCII through its detection sample is UTF-8 when its first byte
    // past ASCII starts a UTF-8 letter, and stays the code page when it does
    // not, wherever that byte falls: in a run of 64 bytes, in the 8-byte
    // words after the last run, in the few bytes after those, or in a later chunk.
    kv::test::ScratchDir dir;
    const auto ascii = [](qsizetype n) {
        QString s;
        while (s.size() < n)
            s += QStringLiteral("plain words\n");
        return s.left(n);
    };
    struct Case {
        qsizetype before, after;
        int cp;
    };
    std::vector<Case> cases;
    for (qsizetype word = 0; word < 8; ++word)
        cases.push_back({ 69952 + 8 * word + 3, 1000, kv::CP_UTF8 }); // in each word of a run of 64 bytes
    cases.insert(cases.end(), {
        { 69990, 15, kv::CP_UTF8 }, // in the words after the runs
        { 70003, 1, kv::CP_UTF8 }, // in the last bytes
        { 70004, 0, kv::CP_UTF8 }, // at the end of the text
        { kChunkBytes + 5000, 100, kv::CP_UTF8 }, // in the second chunk
        { 70003, 1, 1252 }, // no UTF-8 letter
        { kChunkBytes + 5000, 100, 1252 },
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.after << " " << c.cp);
        const QString text = ascii(c.before) + QChar(0xE9) + ascii(c.after);
        const Encoded e = encode(text, c.cp);
        writeFile(dir.file("t.txt"), e.bytes);
        const Read r = readText(recFor(dir.file("t.txt")));
        expectExact(r, text, e, int(e.bytes.size() / kChunkBytes) + 1);
    }
}

TEST(TextReader, OffsetsThatFollowFromThePositionAreGivenAsAStride)
{
    // Where every character of a chunk takes the same number of bytes, its
    // last chunk's final space included, the offsets are a stride and need not
    // be copied; elsewhere they are given one by one.
    kv::test::ScratchDir dir;
    QString ascii;
    while (ascii.size() < kChunkBytes + 1000)
        ascii += QStringLiteral("Plain words on a line of their own.\n");
    // UTF-8 by the letter past ASCII in its first chunk; the next chunk ASCII alone.
    QByteArray utf8 = "caf\xC3\xA9\n";
    while (utf8.size() < kChunkBytes + 1000)
        utf8 += QByteArray(79, 'b') + '\n';
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<uint32_t> strides;
    } const cases[] = {
        { "a code page, in two chunks", encode(ascii, 1252).bytes, { 1, 1 } },
        { "a code page, in one chunk", "Short text", { 1 } },
        { "UTF-16 with its mark", encode("Two words", kv::CP_UTF16LE, "\xFF\xFE").bytes, { 2 } },
        { "UTF-16 cut short by one byte", encode("Two words", kv::CP_UTF16LE, "\xFF\xFE").bytes + "x", { 0 } },
        { "UTF-8 whose second chunk is ASCII", utf8, { 0, 1 } },
        { "UTF-8 with a letter past ASCII in each chunk", utf8 + "\xC3\xA9", { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("t.txt"), c.bytes);
        const Read r = readText(recFor(dir.file("t.txt")));
        EXPECT_EQ(r.strides, c.strides);
    }
}

TEST(TextReader, RoomBeforeTheChunkAndTradedBuffersChangeNothingRead)
{
    // Texts the reader rewrites (entities, folded characters) or reads in
    // chunks, with room before each chunk and every chunk's buffers taken
    // away: what it reads is what it reads without.
    kv::test::ScratchDir dir;
    HtmlEntities.LoadUpDefaults();
    QString lines;
    while (lines.size() < kChunkBytes + 5000)
        lines += QStringLiteral("Line caf\u00e9 na\u00efve \u20ac.\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        bool joiners;
    } const cases[] = {
        { "HTML with entities", "<html>caf&#233; &lt; tea &amp; more</html>", false },
        { "UTF-16 folded", encode(QString::fromUtf8("cafe\u0301 e\u0301te\u0301 ok"), kv::CP_UTF16LE, "\xFF\xFE").bytes, true },
        { "UTF-8 in chunks", encode(lines, kv::CP_UTF8).bytes, false },
        { "a code page in chunks", encode(lines, 1252).bytes, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("t.txt"), c.bytes);
        const Read plain = readText(recFor(dir.file("t.txt")), c.joiners);
        const Read led = readText(recFor(dir.file("t.txt")), c.joiners, 4500);
        ASSERT_FALSE(plain.text.isEmpty());
        EXPECT_EQ(led.text, plain.text);
        EXPECT_EQ(led.bytePos, plain.bytePos);
        EXPECT_EQ(led.chunks, plain.chunks);
        EXPECT_EQ(led.strides, plain.strides);
    }
}

TEST(TextReader, AnUnbrokenRunOfCjkCrossesTheChunkEndWhole)
{
    // No blank or line break within reach of the 2 MB mark, which falls inside a
    // three-byte character: the chunk ends before that character, whole.
    kv::test::ScratchDir dir;
    const QString run = QString::fromUtf8("中文字符没有空格的文本");
    QString text;
    while (text.size() < 800000)
        text += run;
    const Encoded e = encode(text, kv::CP_UTF8);
    ASSERT_NE(kChunkBytes % 3, 0);
    writeFile(dir.file("cjk.txt"), e.bytes);
    const Read r = readText(recFor(dir.file("cjk.txt")));
    expectExact(r, text, e, 2);
    EXPECT_FALSE(r.text.contains(QChar(0xFFFD)));
    EXPECT_EQ(r.info.invalidUtf8Bytes, 0);
}

TEST(TextReader, PrecomposedCharactersAreFoldedInUtf16Texts)
{
    kv::test::ScratchDir dir;
    const QString decomposed = QString::fromUtf8("cafe\u0301 e\u0301te\u0301 ok");
    writeFile(dir.file("nfd.txt"), encode(decomposed, kv::CP_UTF16LE, "\xFF\xFE").bytes);
    EXPECT_EQ(readText(recFor(dir.file("nfd.txt")), true).text, QString::fromUtf8("café été ok "));
    EXPECT_EQ(readText(recFor(dir.file("nfd.txt")), false).text, decomposed + ' ');
}

TEST(TextReader, ZipMemberHtmlAndScrambled)
{
    kv::test::ScratchDir dir;
    HtmlEntities.LoadUpDefaults();
    const QByteArray member = "<HTML>caf&#233; &lt; tea</HTML>";
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(dir.file("t.zip")).constData(), ZIP_CREATE, &err);
    ASSERT_NE(z, nullptr);
    zip_file_add(z, "a.txt", zip_source_buffer(z, "unused", 6, 0), 0);
    zip_file_add(z, "b.html", zip_source_buffer(z, member.constData(), zip_uint64_t(member.size()), 0), 0);
    ASSERT_EQ(zip_close(z), 0);

    const Read r = readText(recFor(dir.file("t.zip"), 2));
    ASSERT_EQ(r.chunks.size(), 1u);
    EXPECT_TRUE(r.info.isZipped);
    EXPECT_TRUE(r.info.isHTML);
    EXPECT_TRUE(r.text.startsWith("<HTML>caf\u00e9 < tea")) << r.text.toStdString();
    // The decoded entity stands at the byte of its "&".
    EXPECT_EQ(r.bytePos[9], member.indexOf("&#233;"));
    EXPECT_EQ(r.bytePos[13], member.indexOf("tea"));

    QByteArray scrambled;
    const Encoded plain = encode("secret text \u00e9", kv::CP_UTF8);
    ASSERT_TRUE(kv::ScrambleBytes(plain.bytes, "pw", scrambled));
    writeFile(dir.file("s.KVencrypted"), scrambled);
    kv::SetScramblePassphrase("wrong");
    EXPECT_FALSE(readText(recFor(dir.file("s.KVencrypted"))).setup);
    kv::SetScramblePassphrase("pw");
    const Read rs = readText(recFor(dir.file("s.KVencrypted")));
    EXPECT_EQ(rs.text, "secret text \u00e9 ");
    EXPECT_EQ(rs.bytePos[12], kv::kScrambleMarkSize + 12);
    kv::SetScramblePassphrase({});
}

TEST(TextReader, TranslatedEntitiesLeaveTheirWordsWhole)
{
    kv::test::ScratchDir dir;
    const QByteArray bytes = "caf&eacute; au lait, na&iuml;ve";
    writeFile(dir.file("t.txt"), bytes);
    TTextTagHandler tags(0x809, 1252);
    tags.ArrayOfTranslationTagfileTags = { { u'\u00e9', kv::charType(u'\u00e9'), "&eacute;" },
        { u'\u00ef', kv::charType(u'\u00ef'), "&iuml;" } };
    struct Words : Collector {
        using Collector::Collector;
        QStringList words;
        bool ProcessAChunkOfFile(int a, int b, int c) override
        {
            // Runs of letters, as a word list cuts them.
            QString w;
            for (qsizetype i = 0; i <= ValidBufferCharacters(); ++i) {
                const uint16_t k = i < ValidBufferCharacters() ? GetWCharKindsStart()[i] : 0;
                if ((k & kv::C1_ALPHA) && !(k & 0xF800))
                    w += QChar(StartOfText()[i]);
                else if (!w.isEmpty())
                    words << std::exchange(w, {});
            }
            return Collector::ProcessAChunkOfFile(a, b, c);
        }
    } p(nullptr, true, false, 0, recFor(dir.file("t.txt")), &tags);
    ASSERT_TRUE(p.SetupTheBuffer());
    p.Translating_Tags = true;
    p.Removing_Punctuation = false;
    p.ReadAndProcess(0);
    EXPECT_EQ(p.words, QStringList({ "caf\u00e9", "au", "lait", "na\u00efve" }));
    EXPECT_EQ(p.text, QString::fromUtf8("caf\u00e9 au lait, na\u00efve "));
    // Each character keeps the byte it came from; the entity stands at its "&".
    const std::vector<int64_t> want = { 0, 1, 2, 3, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 29, 30, 31 };
    EXPECT_EQ(p.bytePos, want);
}

TEST(TextReader, AZipMemberOfAnySizeIsReadWholeAsOneText)
{
    // 2,600,000 bytes whose first "caf\u00e9" has its two-byte "\u00e9" across byte 2,097,152.
    QByteArray member = QByteArray("word ").repeated(419429) + "ab ";
    ASSERT_EQ(member.size(), 2097148);
    member += QByteArray("caf\xc3\xa9 au lait ").repeated(35918);
    ASSERT_EQ(member.size(), 2600000);
    kv::test::ScratchDir dir;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(dir.file("big.zip")).constData(), ZIP_CREATE, &err);
    ASSERT_NE(z, nullptr);
    zip_file_add(z, "big.txt", zip_source_buffer(z, member.constData(), zip_uint64_t(member.size()), 0), 0);
    ASSERT_EQ(zip_close(z), 0);

    const Read r = readText(recFor(dir.file("big.zip"), 1));
    ASSERT_TRUE(r.setup);
    EXPECT_EQ(r.chunks.size(), 1u);
    EXPECT_TRUE(r.info.isZipped);
    EXPECT_EQ(r.info.invalidUtf8Bytes, 0);
    ASSERT_EQ(r.text.size(), member.size() - 35918 + 1); // one unit per "\u00e9", one closing space
    EXPECT_TRUE(r.text == QString::fromUtf8(member) + ' ');
    EXPECT_EQ(r.text.count(QString::fromUtf8("caf\u00e9 ")), 35918);
    EXPECT_FALSE(r.text.contains(QChar(0xC3)));
    EXPECT_EQ(r.bytePos[2097151], 2097151); // the "\u00e9" stands at its first byte
    EXPECT_EQ(r.bytePos[2097152], 2097153);
}

// While it lives the progress display exists, so the reader can make way for a question.
struct ProgressScope {
    ProgressScope() { kv::createGlobalProgress(); }
    ~ProgressScope() { kv::freeGlobalProgress(); }
};

TEST(TextReader, Utf8SignatureConversionQuestion)
{
    kv::test::ScratchDir dir;
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        writeFile(dir.file(name), "\xEF\xBB\xBFword");
    // Each row: the answers given, and per text whether it is held back for conversion;
    // the options afterwards.
    using A = kv::DialogAnswer;
    const struct {
        const char* what;
        std::vector<A> answers;
        std::vector<bool> converted;
        int32_t optionsAfter;
    } cases[] = {
        { "yes, no, yes", { A::Yes, A::No, A::Yes }, { true, false, true }, 8 | 4 },
        { "yes to all", { A::YesToAll }, { true, false, false }, 8 },
        { "no to all", { A::NoToAll }, { false, false, false }, 8 },
        { "no, yes to all", { A::No, A::YesToAll }, { false, true, false }, 8 },
    };
    ProgressScope progress;
    for (const auto& c : cases) {
        SetConvertTextFileOptions(8 | 4);
        kv::ScriptedDialogs dialogs;
        for (const A a : c.answers)
            dialogs.answer(a);
        int t = 0;
        for (const char* name : { "a.txt", "b.txt", "c.txt" }) {
            const Read r = readText(recFor(dir.file(name)));
            EXPECT_EQ(r.info.wantsConversion, c.converted[size_t(t)]) << c.what << " " << name;
            if (!c.converted[size_t(t)]) {
                EXPECT_EQ(r.text, "word ") << c.what << " " << name;
                EXPECT_EQ(r.bytePos[0], 3);
            } else {
                EXPECT_TRUE(r.chunks.empty()) << c.what << " " << name;
            }
            ++t;
        }
        EXPECT_EQ(dialogs.shown().size(), c.answers.size()) << c.what;
        EXPECT_EQ(dialogs.unexpected(), 0u) << c.what;
        EXPECT_EQ(GetConvertTextFileOptions(), c.optionsAfter) << c.what;
    }
    SetConvertTextFileOptions(0);
}

TEST(TextReader, TheProgressNamesTheTextAndItsFolder)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("novels"));
    writeFile(dir.file("novels/emma.txt"), "some words");
    ProgressScope progress;
    GlobalProgress->Hidden = false;
    readText(recFor(dir.file("novels/emma.txt")));
    tProgressParams shown {};
    GetProgressParams(shown);
    EXPECT_EQ(kv::fixedString(shown.longMessage, 201), QStringLiteral("...novels/emma.txt"));
}

TEST(TextReader, LogLinesAreWrittenOnlyWhileLogging)
{
    kv::test::ScratchDir dir;
    writeFile(dir.file("t.txt"), "some words");
    writeFile(dir.file("kv.log"), "");
    const QString before = GetLogFilename();
    SetLogFilename(dir.file("kv.log"));
    for (const bool on : { false, true }) {
        global_keeping_log = on;
        readText(recFor(dir.file("t.txt")));
    }
    global_keeping_log = false;
    SetLogFilename(before);
    const QString log = QString::fromUtf8(kv::test::readAll(dir.file("kv.log")));
    const QString name = dir.file("t.txt");
    for (const QString& line : { "TEXT FILE = " + name + " at ", "Analysing " + name + ": 10 bytes",
             name + " chunk 1 of 1 ********", QString("Last chunk ended at 0000000a, getting from 00000000: have just read 00000a bytes"),
             QString("TEXT FILE analysed. Size = 10") })
        EXPECT_EQ(log.count(line), 1) << line.toStdString() << "\n" << log.toStdString();
}

TEST(TextReader, AFailureInAStageIsToldWithTheStage)
{
    kv::test::ScratchDir dir;
    writeFile(dir.file("t.txt"), "some words");
    struct Failing : Collector {
        using Collector::Collector;
        bool CanProcessBuffer() override { throw std::runtime_error("out of room"); }
    } p(nullptr, true, false, 0, recFor(dir.file("t.txt")), nullptr);
    ASSERT_TRUE(p.SetupTheBuffer());
    p.Removing_Punctuation = true;
    try {
        p.ReadAndProcess(0);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        const QString what = QString::fromLocal8Bit(e.what());
        EXPECT_TRUE(what.contains("filtering punctuation")) << e.what();
        EXPECT_TRUE(what.contains("out of room")) << e.what();
    }
}

} // namespace
