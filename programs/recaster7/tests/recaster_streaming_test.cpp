// Runs of character-by-character kinds convert a file in blocks; whatever the
// block size, the result must be the whole-text conversion's, byte for byte.
#include "recaster_engine.h"
#include "recaster_streaming.h"

#include "ansi_text.h"
#include "codepages.h"

#include "kv_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using kv::test::readAll;
using kv::test::ScratchDir;

struct KindSet {
    const char* name;
    std::vector<TFileConvertType> kinds;
    int page = 0;
    const char16_t* chars = u"";
    char16_t replacement = 0xFFFF;
};

struct Outcome {
    TTextConversionResult result = rgr_failed;
    QString reason;
    QStringList notes, names;
    int changes = 0;
    QByteArray bytes;
    bool wholeText = false; // the converted text stayed in memory
};

Outcome convert(const QString& file, const QString& root, const QString& target, const KindSet& set,
    qsizetype block, bool toOtherDir)
{
    // Each conversion starts with an empty target: a file left there by an earlier one
    // would never be replaced.
    if (toOtherDir)
        QDir(target).removeRecursively();
    TRecaster rc(1033);
    for (TFileConvertType k : set.kinds)
        rc.conversion_actions << k;
    rc.fWinCodepageConvert = set.page;
    rc.CharsToReplace = QString::fromUtf16(set.chars);
    rc.ReplacementChar = QChar(set.replacement);
    rc.force_TXT_regardless = true;
    rc.StreamBlockBytes = block;
    rc.StartRun();
    rc.StartFile();
    Outcome o;
    o.result = rc.ConvertedAFile(file, root, target, 250, 1033, true, toOtherDir);
    o.reason = rc.LastReason;
    o.notes = rc.notes;
    o.changes = rc.alterations_made;
    o.wholeText = !rc.WorkText().isEmpty();
    for (const QString& name : std::as_const(rc.resultsfilenames)) {
        o.names << QFileInfo(name).fileName();
        o.bytes += readAll(name);
    }
    return o;
}

QByteArray utf16(const char16_t* s, bool bigEndian)
{
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (const char16_t* p = s; *p; ++p) {
        const char hi = char(*p >> 8), lo = char(*p & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

const std::vector<std::pair<const char*, QByteArray>>& inputs()
{
    static const std::vector<std::pair<const char*, QByteArray>> list = {
        // Lone CR, lone LF, CR LF, blanks at both ends, 1252 letters and quotes, an undefined byte.
        { "cp1252",
            QByteArrayLiteral("  \r\n\tcaf\xE9 \x80\x81 \x93quoted\x94 it\x92s\rline\n\nend\r\n \r\n  ") },
        // Decomposed letters, a four-byte sequence, curly quotes, a CR at the very end.
        { "utf8",
            QByteArrayLiteral("e\xCC\x81t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\x9Cq\xE2\x80\x9D\r\n"
                              "A\xCC\x8A x\r") },
        { "utf8mark", QByteArrayLiteral("\xEF\xBB\xBFx\xC3\xA9\n\xE2\x80\x93 y\xC3(\nend") },
        { "utf16le", utf16(u"a\r\nb\U0001F600\ny\u0301\u201C", false) + 'z' },
        { "utf16be", utf16(u"\u201Cx\u201D\r\u00DF", true) },
        { "ascii", QByteArrayLiteral("plain\nascii\n") },
        { "invalid", QByteArrayLiteral("ab\xC3(\n\xE9\n") },
        { "blanks", QByteArrayLiteral(" \r\n\t \n") },
        { "sjis", QByteArrayLiteral("\x82\xA0\r\n\x82\xA2\n\x88\x9F") },
        { "nul", QByteArrayLiteral("a\0b\n") },
        { "markonly", QByteArrayLiteral("\xEF\xBB\xBF") },
    };
    return list;
}

const std::vector<KindSet>& kindSets()
{
    static const std::vector<KindSet> sets = {
        { "line ends", { RG_from_Unix } },
        { "line ends, .txt", { RG_from_Unix, RG_adding_TXT } },
        { "1252 to UTF-16", { RG_from_Codepage, RG_into_Unicode }, 1252 },
        { "932 and line ends", { RG_from_Codepage, RG_from_Unix }, 932 },
        { "UTF-8 page", { RG_from_Codepage }, 65001 },
        { "UTF-16, quotes, line ends", { RG_into_Unicode, RG_curlies_and_dashes, RG_from_Unix } },
        { "delete, capitals", { RG_Replace_chars, RG_Force_Capitals }, 0, u"e\u00E9\r" },
        { "replace, small letters", { RG_Replace_chars, RG_Force_LowerCase }, 0, u"a\u201D", u'\u00E9' },
        { "quotes", { RG_curlies_and_dashes } },
    };
    return sets;
}

} // namespace

TEST(RecasterStreaming, BlocksOfAnySizeGiveTheWholeTextResult)
{
    ScratchDir dir;
    const QString src = dir.file(QStringLiteral("src"));
    for (const auto& [name, bytes] : inputs()) {
        const QString file = src + u'/' + QLatin1String(name) + QStringLiteral(".text");
        QDir().mkpath(src);
        ASSERT_TRUE(kv::test::writeAll(file, bytes));
    }
    int streamed = 0;
    for (const KindSet& set : kindSets()) {
        for (const auto& [name, bytes] : inputs()) {
            const QString file = src + u'/' + QLatin1String(name) + QStringLiteral(".text");
            const QString what = QStringLiteral("%1, %2").arg(QLatin1String(set.name), QLatin1String(name));
            const Outcome whole = convert(file, src, dir.file(QStringLiteral("whole")), set, 0, true);
            ASSERT_TRUE(whole.wholeText || whole.result != rgr_looksOK || whole.bytes.size() <= 3)
                << what.toStdString();
            for (const qsizetype block : { 1, 2, 3, 7, 1 << 20 }) {
                const QString target = dir.file(QStringLiteral("blocks%1").arg(block));
                const Outcome o = convert(file, src, target, set, block, true);
                const std::string where = what.toStdString() + ", blocks of " + std::to_string(block);
                EXPECT_EQ(o.result, whole.result) << where;
                EXPECT_EQ(o.reason, whole.reason) << where;
                EXPECT_EQ(o.notes, whole.notes) << where;
                EXPECT_EQ(o.names, whole.names) << where;
                EXPECT_EQ(o.changes, whole.changes) << where;
                EXPECT_EQ(o.bytes.toHex(' ').toStdString(), whole.bytes.toHex(' ').toStdString()) << where;
                streamed += o.wholeText ? 0 : 1;
            }
        }
    }
    // Every file of these runs goes through the block path.
    EXPECT_EQ(streamed, int(kindSets().size() * inputs().size() * 5));
}

// In place, a block conversion replaces the source only with its converted
// form; a text holding NUL, and a text with a byte its code page leaves
// undefined, are left alone as by the whole-text path.
TEST(RecasterStreaming, InPlaceConversionAndBinaryFiles)
{
    ScratchDir dir;
    const KindSet set { "line ends", { RG_from_Unix } };
    for (const char* name : { "cp1252", "nul", "utf8" }) {
        QByteArray bytes;
        for (const auto& [n, b] : inputs())
            if (qstrcmp(n, name) == 0)
                bytes = b;
        const QString a = dir.file(QStringLiteral("a/%1/text.txt").arg(QLatin1String(name)));
        const QString b = dir.file(QStringLiteral("b/%1/text.txt").arg(QLatin1String(name)));
        QDir().mkpath(QFileInfo(a).absolutePath());
        QDir().mkpath(QFileInfo(b).absolutePath());
        ASSERT_TRUE(kv::test::writeAll(a, bytes));
        ASSERT_TRUE(kv::test::writeAll(b, bytes));
        const Outcome whole = convert(a, dir.path(), QString(), set, 0, false);
        const Outcome blocks = convert(b, dir.path(), QString(), set, 2, false);
        EXPECT_EQ(blocks.result, whole.result) << name;
        EXPECT_EQ(blocks.reason, whole.reason) << name;
        EXPECT_EQ(readAll(b), readAll(a)) << name;
        EXPECT_EQ(QDir(QFileInfo(b).absolutePath()).entryList(QDir::Files).size(), 1) << "no temporary left";
        if (qstrcmp(name, "utf8") != 0) {
            EXPECT_EQ(blocks.result, rgr_failed) << name;
            EXPECT_EQ(readAll(b), bytes) << name;
        }
    }
    EXPECT_TRUE(convert(dir.file(QStringLiteral("b/cp1252/text.txt")), dir.path(), QString(), set, 2, false)
                    .reason.contains(QStringLiteral("byte 0x81 at offset 11")));
    EXPECT_EQ(readAll(dir.file(QStringLiteral("b/utf8/text.txt"))),
        QByteArrayLiteral("e\xCC\x81t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\x9Cq\xE2\x80\x9D\r\n"
                          "A\xCC\x8A x\r\n"));
}

// An odd number of bytes read as UTF-16 (code page 1200) in blocks of five:
// the lone last byte is named as the whole-text check names it.
TEST(RecasterStreaming, ALoneLastByteOfUtf16IsNamedAsWhole)
{
    ScratchDir dir;
    const QString src = dir.file(QStringLiteral("src"));
    QDir().mkpath(src);
    const QString file = src + QStringLiteral("/x.text");
    ASSERT_TRUE(kv::test::writeAll(file, QByteArray("\x00\x93Qn!\n\xfd", 7)));
    const KindSet set { "all but UTF-16", { RG_from_Unix, RG_from_Codepage, RG_curlies_and_dashes, RG_Replace_chars,
        RG_Force_Capitals, RG_Force_LowerCase, RG_adding_TXT }, 1200, u"e\u00E9\r", 0xFFFF };
    const Outcome whole = convert(file, src, dir.file(QStringLiteral("whole")), set, 0, true);
    const Outcome o = convert(file, src, dir.file(QStringLiteral("b")), set, 5, true);
    EXPECT_EQ(o.result, whole.result);
    EXPECT_EQ(o.reason, whole.reason);
    EXPECT_EQ(o.notes, whole.notes);
    EXPECT_TRUE(whole.notes.join(u'|').contains(QStringLiteral("byte 0xFD at offset 6")));
    EXPECT_EQ(o.bytes.toHex(' ').toStdString(), whole.bytes.toHex(' ').toStdString());
}

// A text converted in blocks moves the file's bar as it is read, whether the bytes are kept
// as they are (the scan of a text without a mark reads beside the conversion, which moves the
// bar) or decoded by a page (the scan fills the first half and the conversion the second).
TEST(RecasterStreaming, TheFilesBarMovesAsTheBlocksAreRead)
{
    ScratchDir dir;
    const QString file = dir.file(QStringLiteral("src/t.txt"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(kv::test::writeAll(file, QByteArray("caf\xE9 line\n").repeated(40)));
    struct Case {
        const char* name;
        std::vector<TFileConvertType> kinds;
        int page;
    } cases[] = {
        { "bytes kept", { RG_from_Unix }, 0 },
        { "decoded by a page", { RG_from_Codepage }, 1252 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecaster rc(1033);
        for (TFileConvertType k : c.kinds)
            rc.conversion_actions << k;
        rc.fWinCodepageConvert = c.page;
        rc.force_TXT_regardless = true;
        rc.StreamBlockBytes = 40;
        std::vector<int> seen;
        rc.fOnThisProgress = [&](int p) { seen.push_back(p); };
        rc.StartRun();
        rc.StartFile();
        QDir(dir.file(QStringLiteral("out"))).removeRecursively();
        ASSERT_EQ(rc.ConvertedAFile(file, dir.file(QStringLiteral("src")), dir.file(QStringLiteral("out")),
                      250, 1033, true, true),
            rgr_looksOK);
        EXPECT_TRUE(rc.WorkText().isEmpty()) << "converted in blocks";
        ASSERT_GE(seen.size(), 10u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GT(seen.front(), 0);
        EXPECT_LT(seen.front(), 20);
        EXPECT_EQ(seen.back(), 100);
        EXPECT_NE(std::find(seen.begin(), seen.end(), 50), seen.end()) << "the scan's end";
    }
}

// The scan of a text without a mark, in blocks of any size, finds what a look at all its
// bytes at once finds: the first byte above 0x7F, the first byte the page leaves undefined,
// and whether the bytes are UTF-8. The bytes sit inside long ASCII runs, before, at and
// after the ends of blocks.
TEST(RecasterStreaming, TheScanFindsWhatALookAtAllTheBytesFinds)
{
    const QByteArray ascii = QByteArray("plain words of a line\r\n").repeated(13); // 299 bytes
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases = { { "ascii", ascii } };
    for (const int at : { 0, 5, 63, 64, 65, 130, 298 }) {
        const auto put = [&](const QByteArray& what) { return ascii.left(at) + what + ascii.mid(at); };
        cases.push_back({ "letter", put("\xE9") });
        cases.push_back({ "undefined", put("\x81") });
        cases.push_back({ "utf8", put("\xC3\xA9") });
        cases.push_back({ "letter then undefined", put("\xE9") + ascii + "\x8D" + ascii });
    }
    for (const int page : { 0, 1252, 437 }) {
        for (const Case& c : cases) {
            const QByteArray& b = c.bytes;
            qint64 high = -1;
            for (qsizetype i = 0; i < b.size() && high < 0; ++i)
                if (static_cast<unsigned char>(b[i]) >= 0x80)
                    high = i;
            bool nonAscii = false;
            const bool utf8 = kv::isValidUtf8(b.constData(), size_t(b.size()), &nonAscii) && nonAscii;
            const qint64 invalid = page ? kv::firstInvalidByte(page, b.constData(), size_t(b.size())) : -1;
            for (const qsizetype block : { 1, 7, 64, 100, 1 << 20 }) {
                SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(page) + ", blocks of "
                    + std::to_string(block) + ", " + std::to_string(b.size()) + " bytes");
                QBuffer in;
                in.setData(b);
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                const kv::recast::StreamScan scan = kv::recast::ScanStream(in, block, page);
                EXPECT_TRUE(scan.ok);
                EXPECT_EQ(scan.firstNonAscii, high);
                EXPECT_EQ(scan.utf8, utf8);
                if (page) {
                    EXPECT_EQ(scan.firstInvalid, invalid);
                    EXPECT_EQ(scan.invalidByte, invalid < 0 ? -1 : static_cast<unsigned char>(b[invalid]));
                }
            }
        }
    }
}
