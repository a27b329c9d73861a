/*
 * Exercises a text splitter that cuts a file into numbered pieces at lines matching a typed
 * end-of-text separator, and a joiner that concatenates texts into output files, each text
 * preceded by a numbered marker. Splitter cases build a TTextSplitter through a shared helper,
 * call SplitOneFile, and check the pieces on disk along with SplitResults, written and the failure
 * counters. referenceSplit restates the cutting rules over a whole file held in memory. A seeded
 * random case compares the streaming splitter with it across six encodings, several settings and
 * several block sizes. Joiner cases feed files to TFileJoiner through AddToJoinerFile, either
 * directly or through a folder walk, and check output files, markers, encodings and reported
 * problems.
 */
#include "resource_strings.h"
#include "text_joiner.h"
#include "kv_file_iterator.h"
#include "kv_format.h"
#include "kv_test_support.h"
#include "text_splitting.h"

#include "ansi_text.h"
#include "codepages.h"
#include "kv_files.h"
#include "kv_text_stringlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

// 15 numbered lines; lines at index 5 and 10 are separators.
QByteArray fifteenLines()
{
    QByteArray t;
    for (int i = 0; i < 15; ++i)
        t += (i == 5 || i == 10) ? QByteArray("</text>\r\n") : "line " + QByteArray::number(i + 1) + "\r\n";
    return t;
}

TTextSplitter splitter(const ScratchDir& dir, bool after)
{
    // The parsed separator is stored beside the typed text; any test that changes separatorTyped
    // must parse it again, as the streaming case does.
    TTextSplitter s;
    s.settings.separatorTyped = "</text>";
    s.settings.destination = dir.file("out");
    s.settings.sourceFolder = dir.path();
    s.settings.splitAfter = after;
    s.settings.bracketFirst = false;
    s.separator = ParseSplitSeparator(s.settings.separatorTyped);
    return s;
}

QStringList lineNumbersOf(const QString& file)
{
    QStringList r;
    for (const QString& l : QString::fromLatin1(readAll(file)).split("\r\n", Qt::SkipEmptyParts))
        r << (l.startsWith("line ") ? l.mid(5) : l);
    return r;
}

// Joins the texts of the tree at `root` (sub-folders too) as the window does; the number of
// texts found.
int64_t joinTree(TFileJoiner& j, const QString& root)
{
    // Files are first counted by IterateFindingFiles and only then handed to the callbacks by
    // ProcessAllFilesFound. The folder callback runs before that folder's files, so the joiner
    // knows where their output goes.
    TFileAndDirIterator it;
    it.RootFolder = root;
    it.SearchSubFolders = true;
    it.OnProcessingAFolder = [&](const QString& folder, int, int within, int) { j.ProcessingAFolder(folder, within); };
    it.OnProcessingAFile = [&](const QString& name, const TSearchRec&) { j.AddToJoinerFile(name); };
    const int64_t found = it.IterateFindingFiles();
    it.ProcessAllFilesFound();
    return found;
}

} // namespace

TEST(Splitter, FifteenLinesWithSplitAfterOnAndOff)
{
    ScratchDir dir;
    writeAll(dir.file("a.b.txt"), fifteenLines());
    const QString out = dir.file("out/abtxt/");

    TTextSplitter after = splitter(dir, true);
    // With splitAfter on, each separator ends its piece and numbering starts at 0001.
    EXPECT_EQ(after.SplitOneFile(dir.file("a.b.txt")), 2);
    EXPECT_EQ(lineNumbersOf(out + "0001.txt"), QStringList({ "1", "2", "3", "4", "5", "</text>" }));
    EXPECT_EQ(lineNumbersOf(out + "0002.txt"), QStringList({ "7", "8", "9", "10", "</text>" }));
    EXPECT_FALSE(QFileInfo::exists(out + "0003.txt")); // tail of 4 lines is below the minimum
    EXPECT_EQ(after.SplitResults.last(), _KVChunk + " (2) " + Format(_KVLineNtoN, { 7.0, 11.0 }));

    // The output from the first run is removed, so the second run does not meet existing pieces
    // with the same names.
    QDir(dir.file("out")).removeRecursively();
    TTextSplitter before = splitter(dir, false);
    // With splitAfter off, the separator opens the next piece and numbering starts at 0000. Here
    // the tail is 5 lines (the separator plus 12–15), so it is written, whereas the 4-line tail in
    // the first run was not.
    EXPECT_EQ(before.SplitOneFile(dir.file("a.b.txt")), 3);
    EXPECT_EQ(lineNumbersOf(out + "0000.txt"), QStringList({ "1", "2", "3", "4", "5" }));
    EXPECT_EQ(lineNumbersOf(out + "0001.txt"), QStringList({ "</text>", "7", "8", "9", "10" }));
    EXPECT_EQ(lineNumbersOf(out + "0002.txt"), QStringList({ "</text>", "12", "13", "14", "15" }));
}

TEST(Splitter, SeparatorAtLineOneCutsNothingAndNotFoundIsReported)
{
    ScratchDir dir;
    QByteArray t = "</text>\r\n";
    for (int i = 0; i < 8; ++i)
        t += "x\r\n";
    writeAll(dir.file("s.txt"), t);
    TTextSplitter s = splitter(dir, true);
    // A separator on the first line never cuts, because nothing comes before it. With no piece
    // cut, the tail is not written either, and a not-found line is reported.
    EXPECT_EQ(s.SplitOneFile(dir.file("s.txt")), 0);
    EXPECT_TRUE(s.SplitResults.last().contains(Format(_KVXNotFound, { "</text>" })));
    // When nothing is cut, not even the destination folder is created.
    EXPECT_FALSE(QFileInfo::exists(dir.file("out")));
}

TEST(Splitter, SeparatorPatternWalk)
{
    struct Case {
        const char* typed;
        const char* line;
        bool match;
    } cases[] = {
        { "<text id=#>", "<text id=123>", true },
        { "<text id=#>", "<text id=x>", false }, // digit required
        { "<text id=#>", "<TEXT id=1>", false }, // prefix compares case
        { "<text id=#>", "<text id=12", false }, // suffix missing
        { "END*", "END of story", true },
        { "END*", "THE END", false },
        { "Chapter ^^", "Chapter IV", true },
        { "Chapter ^^", "Chapter 4V", false },
        { "Chapter ^", "Chapter ", true }, // beyond the end: not tested
        { "<p ?>", "<p 7>", true },
        { "<p ?>", "<p  >", false },
        { "Story #, part ^", "Story 12, part B", true },
    };
    // The cases show the wildcard meanings: '#' needs digits, '*' takes the rest of the line, '^'
    // needs a letter, and '?' needs a non-space character. Literal text compares with case.
    for (const Case& c : cases)
        EXPECT_EQ(IsSeparatorLine(QString(c.line), ParseSplitSeparator(c.typed)), c.match)
            << c.typed << " / " << c.line;

    // The prefix is the literal text before the first wildcard, and the suffix is the literal text
    // after it. In the parsed form, '#' becomes 0x1B and '^' becomes 0x1E.
    const TSplitSeparator s = ParseSplitSeparator("Story #, part ^");
    EXPECT_EQ(s.prefix, "Story ");
    EXPECT_EQ(s.suffix, ", part ");
    EXPECT_EQ(s.parsed, QString("Story ") + QChar(0x1B) + ", part " + QChar(0x1E));
}

TEST(Splitter, RefusedSeparators)
{
    // An empty string means the separator is accepted. Every other result is the message to show.
    EXPECT_EQ(SplitterSeparatorProblems(""), _KVChooseAnEndOfTextSeparator);
    for (const char* bad : { "*abc", "#1", "?x", "^y" })
        EXPECT_EQ(SplitterSeparatorProblems(bad), _KVEndOfTextSeparatorMustntStartWild) << bad;
    EXPECT_EQ(SplitterSeparatorProblems("</text>"), "");
}

TEST(Splitter, TitlesBracketRuleAndSanitisedNames)
{
    ScratchDir dir;
    const QString longTitle = QString(60, 'T');
    QByteArray t;
    // The first text has the title "Ab". The second has a 70-character title containing path
    // separators. The third has no closing separator and is written as the tail.
    t += "Ab\r\nbody\r\nbody\r\nbody\r\nbody\r\n</text>\r\n";
    t += "../../etc/" + longTitle.toLatin1() + "\r\nbody\r\nbody\r\nbody\r\nbody\r\n</text>\r\n";
    t += "<doc id=1>\r\nbody\r\nbody\r\nbody\r\nbody\r\n";
    writeAll(dir.file("t.txt"), t);
    TTextSplitter s = splitter(dir, true);
    // The reference counts lines from 1 since the last separator and takes the line where
    // titleLineNum equals that count plus one, so 2 selects the first line of each text.
    s.settings.titleLineNum = 2;
    // With bracketFirst on, the first line of a piece is trimmed and wrapped in '<' and '>' where
    // they are missing, so "Ab" is written as "<Ab>".
    s.settings.bracketFirst = true;
    EXPECT_EQ(s.SplitOneFile(dir.file("t.txt")), 3);
    const QString out = dir.file("out/ttxt/");
    ASSERT_TRUE(QFileInfo::exists(out + "Ab 0001.txt")) << s.written.join(",").toStdString();
    EXPECT_TRUE(readAll(out + "Ab 0001.txt").startsWith("<Ab>\r\n"));
    // The title is cut to 50 characters, then cleaned: no separator can leave the folder.
    const QString second = s.written[1];
    // The title "../../etc/" + 60 T is cut to its first 50 characters (10 + 40 T) and then
    // sanitised. The piece must still land in the same folder, with no leading dot, ending "etc_"
    // + 40 T.
    EXPECT_EQ(QFileInfo(second).absolutePath() + "/", QFileInfo(out).absolutePath() + "/");
    EXPECT_FALSE(QFileInfo(second).fileName().startsWith('.'));
    EXPECT_TRUE(QFileInfo(second).fileName().endsWith("etc_" + QString(40, 'T') + " 0002.txt"))
        << second.toStdString();
    // A first line that already has both brackets is written unchanged and also used unchanged in
    // the file name.
    EXPECT_TRUE(readAll(out + "<doc id=1> 0003.txt").startsWith("<doc id=1>\r\n")); // kept unchanged
}

TEST(Splitter, AnsiBytesStayExactAndUnicodeBecomesUtf16)
{
    ScratchDir dir;
    QByteArray body;
    // Each byte from 0x80 to 0x9F must survive the split exactly, since the pieces of an ANSI file
    // are written back in its own code page.
    for (int b = 0x80; b <= 0x9F; ++b)
        body += char(b);
    QByteArray t;
    for (int i = 0; i < 5; ++i)
        t += body + "\r\n";
    // The text becomes five body lines, a separator, then the same five lines again, so there are
    // two pieces with the separator at the end of the first.
    t += "</text>\r\n" + t;
    writeAll(dir.file("w.txt"), t);
    TTextSplitter s = splitter(dir, true);
    ASSERT_EQ(s.SplitOneFile(dir.file("w.txt")), 2);
    QByteArray expected;
    for (int i = 0; i < 5; ++i)
        expected += body + "\r\n";
    EXPECT_EQ(readAll(dir.file("out/wtxt/0001.txt")), expected + "</text>\r\n");
    EXPECT_EQ(readAll(dir.file("out/wtxt/0002.txt")), expected);

    // A UTF-8 file with a byte order mark must come out as UTF-16 little-endian with its own mark:
    // é is written as E9 00 and CR as 0D 00.
    writeAll(dir.file("u.txt"),
        "\xEF\xBB\xBF"
        "\xC3\xA9\r\n2\r\n3\r\n4\r\n5\r\n</text>\r\n");
    // The same splitter object is reused; this file's pieces go to its own folder, utxt, named
    // from the dot-less file name.
    ASSERT_EQ(s.SplitOneFile(dir.file("u.txt")), 1);
    EXPECT_TRUE(readAll(dir.file("out/utxt/0001.txt")).startsWith(QByteArray("\xFF\xFE\xE9\x00\r\x00", 6)));
}

TEST(Splitter, EarlierPiecesAreNotReplacedUnlessTheUserSaysSo)
{
    ScratchDir dir;
    writeAll(dir.file("a.txt"), fifteenLines());
    TTextSplitter first = splitter(dir, true);
    ASSERT_EQ(first.SplitOneFile(dir.file("a.txt")), 2);
    // 0001.txt now holds changed content, so a second run would find an existing piece under a
    // name it wants to write.
    writeAll(dir.file("out/atxt/0001.txt"), "mine");
    int asked = 0;
    TTextSplitter again = splitter(dir, true);
    // The comma expression counts the question and then answers no.
    again.OkToOverwrite = [&](const QString&) { return ++asked, false; };
    again.SplitOneFile(dir.file("a.txt"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(dir.file("out/atxt/0001.txt")), "mine");
    // After a refusal, the old piece keeps its content and nothing is listed as written.
    EXPECT_TRUE(again.written.isEmpty());
}

TEST(Splitter, UnreadableFileIsAReportLine)
{
    ScratchDir dir;
    TTextSplitter s = splitter(dir, true);
    // A missing source yields no pieces and exactly one report line naming the file.
    EXPECT_EQ(s.SplitOneFile(dir.file("missing.txt")), 0);
    ASSERT_EQ(s.SplitResults.size(), 1);
    EXPECT_TRUE(s.SplitResults[0].contains("missing.txt"));
}

namespace {

// What a split produced: the report lines and the pieces (name in the file's folder -> bytes).
struct SplitOutcome {
    // The number of pieces the split reports.
    int pieces = 0;
    QStringList results;
    // Keys are file names within the file's output folder. QMap keeps them sorted, so keys() from
    // two runs compare independently of directory order.
    QMap<QString, QByteArray> files;
};

// The splitter's rules applied to the whole file held in memory, as a reference for the
// streaming splitter.
SplitOutcome referenceSplit(const TSplitSettings& set, const QString& fullName)
{
    SplitOutcome o;
    kv::TPossiblyDodgyTextStringlist text;
    // The whole file is loaded with the ANSI code page as the fallback; if loading fails, an empty
    // outcome with no report lines is returned.
    if (!text.LoadFromFile(fullName, kv::CP_ACP))
        return o;
    kv::TextEncodingInfo enc = text.Encoding;
    // Only code-page text keeps its encoding in the pieces; every Unicode source is written as
    // UTF-16 little-endian with a mark.
    if (enc.encoding != kv::TextEncoding::CodePage)
        enc = kv::TextEncodingInfo { kv::TextEncoding::Utf16LeBom, kv::CP_UTF16LE, 2 };
    const TSplitSeparator sep = ParseSplitSeparator(set.separatorTyped);
    const QStringList& L = text.Strings;
    const int n = int(L.size());
    QString title;
    auto write = [&](int first, int last) {
        // splitAfter numbers from 1 and otherwise from 0, because a before-split's first piece is
        // the text preceding the first separator.
        const int number = set.splitAfter ? o.pieces + 1 : o.pieces;
        QString name = QString::number(number).rightJustified(4, u'0') + ".txt";
        const QString t = title.left(50).trimmed();
        if (!t.isEmpty())
            name = kv::sanitiseFileName(t, 200).trimmed() + u' ' + name;
        QStringList piece = L.mid(first, last - first + 1);
        if (set.bracketFirst && !piece.isEmpty()) {
            QString& f = piece.first();
            f = f.trimmed();
            if (!f.startsWith(u'<'))
                f.prepend(u'<');
            if (!f.endsWith(u'>'))
                f.append(u'>');
        }
        // The report numbers pieces from 1 in both modes and gives 1-based first and last line
        // numbers.
        QString report = _KVChunk + " (" + QString::number(o.pieces + 1) + ") "
            + Format(_KVLineNtoN, { double(first + 1), double(last + 1) });
        ++o.pieces;
        // A name already produced in this run is not written again; the report says so instead.
        if (o.files.contains(name)) {
            o.results << report + ": " + name + " already exists; not replaced";
            return;
        }
        o.files[name] = kv::TPossiblyDodgyTextStringlist::EncodedText(kv::joinCrlf(piece), enc);
        o.results << report;
    };
    const QString firstReport = Format(_KVFilenameNmanyLines, { QFileInfo(fullName).fileName(), double(n) });
    o.results << firstReport;
    // since counts the lines read since the last separator, including empty ones and the current
    // line.
    int since = 0;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        ++since;
        // Empty lines count toward since but can be neither a title nor a separator.
        if (L[i].isEmpty())
            continue;
        if (set.titleLineNum == since + 1)
            title = L[i];
        if (!IsSeparatorLine(L[i], sep))
            continue;
        if (i > 0 && set.minimum <= since && since <= set.maximum) {
            write(start, set.splitAfter ? i : i - 1);
            start = set.splitAfter ? i + 1 : i;
            // Empty lines after a cut are skipped, but start never passes the last line, so a tail
            // always has at least one line.
            while (start < n - 1 && L[start].isEmpty())
                ++start;
        }
        since = 0;
        title.clear();
    }
    // The tail is written only after at least one cut and only if its length is within range. In
    // the fifteenLines example, 15−11=4 falls below a minimum of 5.
    if (o.pieces > 0 && set.minimum <= n - start && n - start <= set.maximum)
        write(start, n - 1);
    if (o.pieces == 0)
        o.results << firstReport + " (" + Format(_KVXNotFound, { set.separatorTyped }) + u')';
    return o;
}

// Random texts from a small stock of lines: separators of three kinds, empty and blank
// lines, non-ASCII letters, all three line ends and sometimes no end after the last line.
QStringList randomLines(std::mt19937& rng, int count)
{
    // The stock contains one separator for each typed pattern, near misses for the '#' pattern,
    // empty and blank lines, a padded title line and non-ASCII letters.
    static const QStringList stock
        = { "</text>", "<text id=12>", "<text id=x>", "END of part", "", "", "   ", "  Title words  ",
              "body caf\u00e9 \u00fc", "plain body line", "\u20ac and \u0081", "<text id=7", "x" };
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << stock[int(rng() % stock.size())];
    return lines;
}

QByteArray encodeLines(const QStringList& lines, std::mt19937& rng, const char* how, bool endAtEnd)
{
    // Each line end is drawn at random, so one file mixes CR LF, LF and CR.
    static const char* const ends[] = { "\r\n", "\n", "\r" };
    QString t;
    for (int i = 0; i < lines.size(); ++i) {
        t += lines[i];
        // With endAtEnd false, the last line has no line end.
        if (i + 1 < lines.size() || endAtEnd)
            t += QString::fromLatin1(ends[rng() % 3]);
    }
    const QByteArray kind(how);
    QByteArray out;
    if (kind == "ansi") {
        kv::encodeCodePage(1252, t, out);
    } else if (kind == "sjis") {
        kv::encodeCodePage(932, t.replace(u'\u00e9', u'\u65e5').replace(u'\u00fc', u'\u30c6'), out);
    } else if (kind == "utf8") {
        out = t.toUtf8();
    } else if (kind == "utf8bom") {
        // The closing two bytes begin a three-byte UTF-8 sequence but do not complete it.
        out = "\xEF\xBB\xBF" + t.toUtf8() + "\xE2\x82"; // a cut-off character at the end
        // A lone UTF-8 lead byte is put in the middle, so the decoder also meets a broken sequence
        // inside the text.
        out.insert(out.size() / 2, "\xC3");
    } else {
        const bool big = kind == "utf16be";
        out = big ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        // Each UTF-16 unit is written as two bytes, in the byte order matching the mark.
        for (QChar c : std::as_const(t)) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out += big ? hi : lo;
            out += big ? lo : hi;
        }
        out += 'z'; // an odd last byte
    }
    return out;
}

} // namespace

TEST(Splitter, StreamingSplitMatchesTheWholeFileRulesInEveryEncodingAndBlockSize)
{
    ScratchDir dir;
    // The fields are, in reference order: separatorTyped, destination, sourceFolder, splitAfter,
    // bracketFirst, titleLineNum, minimum and maximum. The empty strings are filled in for each
    // run.
    const TSplitSettings options[] = {
        { "", "", "", true, false, 0, 5, 30000 },
        { "", "", "", false, false, 0, 5, 30000 },
        { "", "", "", true, true, 2, 1, 30000 },
        { "", "", "", false, true, 3, 0, 6 },
        { "", "", "", true, false, 1, 0, 3 },
        { "", "", "", true, true, 0, 2, 1000 },
    };
    struct Memory {
        qint64 block, spill;
    } memories[] = { { 5, 40 }, { 16, 1 << 20 }, { 1 << 20, 1 << 20 } };
    int runs = 0;
    int totalPieces = 0;
    for (const char* how : { "ansi", "sjis", "utf8", "utf8bom", "utf16le", "utf16be" }) {
        const bool sjis = QByteArray(how) == "sjis";
        // The ANSI code page is set to match the encoding written, so that code-page decoding of
        // the source and of the reference agree.
        kv::setSystemCodePages(sjis ? 932 : 1252, 850);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 rng(seed);
            const QString source = dir.file(QString("src/%1.%2.txt").arg(how).arg(seed));
            QDir().mkpath(QFileInfo(source).path());
            // Seed 2 omits the final line end. Files grow by 17 lines per seed: 57, 74 and 91.
            writeAll(source, encodeLines(randomLines(rng, 40 + int(seed) * 17), rng, how, seed != 2));
            for (const char* typed : { "</text>", "<text id=#>", "END*" })
                for (const TSplitSettings& option : options)
                    for (const Memory& memory : memories) {
                        TSplitSettings set = option;
                        set.separatorTyped = typed;
                        set.sourceFolder = dir.file("src");
                        // Each of the 6×3×3×6×3 = 972 runs writes to a fresh destination, so no
                        // run meets pieces left by another.
                        set.destination = dir.file(QString("out%1").arg(++runs));
                        const SplitOutcome expected = referenceSplit(set, source);

                        TTextSplitter s;
                        s.settings = set;
                        s.separator = ParseSplitSeparator(typed);
                        s.blockBytes = memory.block;
                        s.spillBytes = memory.spill;
                        SplitOutcome got;
                        got.pieces = s.SplitOneFile(source);
                        got.results = s.SplitResults;
                        const QString folder
                            = set.destination + '/' + RemoveDotsFromFilename(QFileInfo(source).fileName());
                        for (const QFileInfo& fi :
                            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                            got.files[fi.fileName()] = readAll(fi.filePath());
                        // When the reference writes nothing, the streaming splitter must not
                        // create the output folder either.
                        if (expected.files.isEmpty()) {
                            EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
                        }
                        const std::string where = std::string(how) + " seed " + std::to_string(seed) + " "
                            + typed + " block " + std::to_string(memory.block) + " after "
                            + std::to_string(set.splitAfter) + " min " + std::to_string(set.minimum) + " max "
                            + std::to_string(set.maximum);
                        ASSERT_EQ(got.pieces, expected.pieces) << where;
                        ASSERT_EQ(got.results, expected.results) << where;
                        ASSERT_EQ(got.files.keys(), expected.files.keys()) << where;
                        for (auto it = expected.files.cbegin(); it != expected.files.cend(); ++it)
                            ASSERT_EQ(got.files[it.key()], it.value())
                                << where << " " << it.key().toStdString();
                        totalPieces += got.pieces;
                    }
        }
    }
    // The default code pages are restored, so the tests after this one decode as before.
    kv::setSystemCodePages(1252, 850);
    // More pieces than runs shows that cutting really happened, so the comparisons did not pass on
    // empty outcomes alone.
    EXPECT_GT(totalPieces, runs); // the texts do get cut, several pieces per run on average
}

TEST(Splitter, APieceThatCannotBeWrittenEndsTheRunWithItsReason)
{
    ScratchDir dir;
    writeAll(dir.file("a.txt"), fifteenLines());
    // A plain file stands where the destination folder must be created, so the first piece cannot
    // be written.
    writeAll(dir.file("blocked"), "a file where the destination folder should be");
    // Both a large and an 8-byte spill size are run, so both ways of holding a piece meet the
    // failure.
    for (qint64 spill : { qint64(1) << 20, qint64(8) }) {
        TTextSplitter s = splitter(dir, true);
        s.settings.destination = dir.file("blocked");
        s.spillBytes = spill;
        EXPECT_EQ(s.SplitOneFile(dir.file("a.txt")), 0);
        EXPECT_TRUE(s.written.isEmpty());
        EXPECT_TRUE(s.failed());
        EXPECT_EQ(s.piecesTried, 1); // the run stopped at the first piece
        EXPECT_EQ(s.piecesFailed, 1);
        EXPECT_TRUE(s.failure.contains(dir.file("blocked/atxt"))) << s.failure.toStdString();
        ASSERT_EQ(s.SplitResults.size(), 2);
        EXPECT_TRUE(
            s.SplitResults[1].startsWith(_KVChunk + " (1) " + Format(_KVLineNtoN, { 1.0, 6.0 }) + ": "))
            << s.SplitResults[1].toStdString();
    }
}

// A piece that cannot be written part way through a file (here: larger than the process may
// write) ends the run there; the file's whole pieces before it keep their names.
TEST(Splitter, PiecesBeforeAFailedOneAreKept)
{
    ScratchDir dir;
    QByteArray text = "one\n</text>\ntwo\n</text>\n";
    // At about 61 bytes per line once written with CR LF, the third text is around 12,200 bytes,
    // well over the 4,096-byte limit set below.
    for (int i = 0; i < 200; ++i)
        text += "a long line of the third text, longer than the limit below\n";
    text += "</text>\nfour\n</text>\n";
    writeAll(dir.file("a.txt"), text);
    TTextSplitter s = splitter(dir, true);
    // A minimum of 1 lets two-line texts such as "one" plus its separator be cut.
    s.settings.minimum = 1;
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that exceeding the file-size limit makes the write fail instead of
    // killing the process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int written = s.SplitOneFile(dir.file("a.txt"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    // The limit and the signal are restored before any assertion, so a failure cannot leave the
    // process limited.
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(s.failed());
    // The fourth text is never tried, because the run stops at the failed third piece.
    EXPECT_EQ(s.piecesTried, 3);
    EXPECT_EQ(s.piecesFailed, 1);
    EXPECT_EQ(readAll(dir.file("out/atxt/0001.txt")), "one\r\n</text>\r\n");
    EXPECT_EQ(readAll(dir.file("out/atxt/0002.txt")), "two\r\n</text>\r\n");
    EXPECT_EQ(QDir(dir.file("out/atxt")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The report lines are the file line plus one per tried piece, the last one carrying the third
    // piece's reason.
    ASSERT_EQ(s.SplitResults.size(), 4);
    EXPECT_TRUE(s.SplitResults[3].startsWith(_KVChunk + " (3) ")) << s.SplitResults[3].toStdString();
}

// More than 9,999 pieces: their numbers have five digits, so name order is piece order.
TEST(Splitter, PiecesAreNumberedWithDigitsEnoughForTheirCount)
{
    ScratchDir dir;
    QByteArray text;
    const int texts = 10002;
    for (int i = 1; i <= texts; ++i)
        text += "t" + QByteArray::number(i) + "\n</text>\n";
    writeAll(dir.file("many.txt"), text);
    TTextSplitter s = splitter(dir, true);
    s.settings.minimum = 1;
    ASSERT_EQ(s.SplitOneFile(dir.file("many.txt")), texts);
    // Sorting by name matches piece order only because every number has the same five digits.
    QStringList names = QDir(dir.file("out/manytxt")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(names.size(), texts);
    EXPECT_EQ(names.first(), "00001.txt");
    EXPECT_EQ(names.last(), "10002.txt");
    // names[i] must hold text i+1, checked just before and after each digit-count boundary.
    for (int i : { 0, 9, 998, 9998, 9999, 10001 })
        EXPECT_EQ(
            readAll(dir.file("out/manytxt/" + names[i])), "t" + QByteArray::number(i + 1) + "\r\n</text>\r\n")
            << names[i].toStdString();
    // Fewer pieces keep four digits.
    TTextSplitter few = splitter(dir, true);
    // The same splitter is used again after a run on a missing file; its next run writes normally.
    EXPECT_EQ(few.SplitOneFile(dir.file("a.txt")), 0); // missing: nothing written
    writeAll(dir.file("a.txt"), fifteenLines());
    EXPECT_EQ(few.SplitOneFile(dir.file("a.txt")), 2);
    EXPECT_TRUE(QFileInfo::exists(dir.file("out/atxt/0002.txt")));
}

// A split killed part way leaves no piece under its name (none empty, none cut short, no old
// piece destroyed), only temporaries that the next split clears.
TEST(Splitter, AKilledSplitLeavesOnlyTemporariesWhichTheNextSplitClears)
{
    ScratchDir dir;
    QByteArray text;
    for (int i = 1; i <= 3000; ++i)
        text += "<text " + QByteArray::number(i) + ">\nbody line a\nbody line b\nbody line c\n</text>\n";
    writeAll(dir.file("big.txt"), text);
    QDir().mkpath(dir.file("out/bigtxt"));
    writeAll(dir.file("out/bigtxt/0001.txt"), "an old piece");
    // The split runs in a child process so it can be killed part way without killing the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TTextSplitter s = splitter(dir, true);
        s.OkToOverwrite = [](const QString&) { return true; };
        s.Status = [](const QString&) {
            static int calls = 0;
            // Killing with SIGKILL runs no cleanup at all, so only what is already on disk
            // remains.
            if (++calls == 2) // at line 10,000
                ::raise(SIGKILL);
        };
        s.SplitOneFile(dir.file("big.txt"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList left = QDir(dir.file("out/bigtxt")).entryList(QDir::Files | QDir::Hidden);
    // Even with overwriting allowed, the old 0001.txt is intact: a piece replaces it only once
    // complete.
    EXPECT_TRUE(left.removeOne("0001.txt"));
    EXPECT_EQ(readAll(dir.file("out/bigtxt/0001.txt")), "an old piece");
    EXPECT_FALSE(left.isEmpty());
    for (const QString& name : left)
        EXPECT_TRUE(name.startsWith(".kvsplit-")) << name.toStdString();

    TTextSplitter again = splitter(dir, true);
    again.OkToOverwrite = [](const QString&) { return true; };
    // Exactly 3,000 files afterwards means the temporaries from the killed run are gone.
    ASSERT_EQ(again.SplitOneFile(dir.file("big.txt")), 3000);
    left = QDir(dir.file("out/bigtxt")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), 3000);
    EXPECT_EQ(readAll(dir.file("out/bigtxt/0001.txt")).left(9), "<text 1>\r");
}

// ---------------------------------------------------------------- Joiner

namespace {

QByteArray textOfLength(int n) // n characters with CR LF counted
{
    // For example, n = 10 gives eight 'a' characters followed by CR LF.
    return QByteArray(n - 2, 'a') + "\r\n";
}

} // namespace

TEST(Joiner, SizeLimitAndMarkerNumbers)
{
    ScratchDir dir;
    QDir().mkpath(dir.file("in"));
    QDir().mkpath(dir.file("out"));
    writeAll(dir.file("in/1.txt"), textOfLength(600));
    writeAll(dir.file("in/2.txt"), textOfLength(300));
    writeAll(dir.file("in/3.txt"), textOfLength(200));
    TFileJoiner j(dir.file("out"));
    j.joiner_settings.eot = "<text #>";
    // Each marker "<text N>\r\n" adds 10 bytes. 610 + 310 = 920 fits within 1,000, but adding 210
    // more would exceed it, so the third text starts 1.txt.
    j.joiner_settings.max_size = 1000;
    for (const char* f : { "in/1.txt", "in/2.txt", "in/3.txt" })
        j.AddToJoinerFile(dir.file(f));
    EXPECT_EQ(j.joiner_files_handled, 3);
    EXPECT_EQ(readAll(dir.file("out/0.txt")),
        "<text 1>\r\n" + textOfLength(600) + "<text 2>\r\n" + textOfLength(300));
    EXPECT_EQ(readAll(dir.file("out/1.txt")), "<text 3>\r\n" + textOfLength(200));

    TFileJoiner m(dir.file("out"));
    m.joiner_files_handled = 2;
    // With 2 files handled, each '#' becomes 3, the number of the next text.
    EXPECT_EQ(m.ExpandMarkerNumber("## #"), "33 3");
}

TEST(Joiner, EarlierOutputsAreAppendedToOnlyWhenAsked)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "text\r\n");
    writeAll(dir.file("0.txt"), "earlier\r\n");
    TFileJoiner no(dir.path());
    no.joiner_settings.eot = "#";
    // Refusing to append leaves 0.txt as it is and starts the first free name, 1.txt, with the
    // marker "1" before the text.
    no.AppendToEarlier = [](const QString&) { return false; };
    no.AddToJoinerFile(dir.file("t.txt"));
    EXPECT_EQ(readAll(dir.file("0.txt")), "earlier\r\n");
    EXPECT_EQ(readAll(dir.file("1.txt")), "1\r\ntext\r\n");

    TFileJoiner yes(dir.path());
    yes.joiner_settings.eot = "#";
    yes.AppendToEarlier = [](const QString&) { return true; };
    yes.AddToJoinerFile(dir.file("t.txt"));
    EXPECT_EQ(readAll(dir.file("0.txt")), "earlier\r\n1\r\ntext\r\n");
}

TEST(Joiner, AnsiStaysExactAndUnicodeGoesToAUtf8File)
{
    ScratchDir dir;
    QDir().mkpath(dir.file("out"));
    // This file is valid as code-page 1252 and must be copied byte for byte.
    writeAll(dir.file("a.txt"), "caf\xE9 \x80\x9F\r\n");
    writeAll(dir.file("g.txt"), "\xEF\xBB\xBF\xCE\xB1\xCE\xB2\r\n"); // Greek: not in 1252
    writeAll(dir.file("b.txt"), "plain\r\n");
    TFileJoiner j(dir.file("out"));
    j.joiner_settings.eot = "<#>";
    for (const char* f : { "a.txt", "g.txt", "b.txt" })
        j.AddToJoinerFile(dir.file(f));
    EXPECT_EQ(readAll(dir.file("out/0.txt")), "<1>\r\ncaf\xE9 \x80\x9F\r\n");
    // The Greek text cannot be written in 1252, so a new output is started in UTF-8 with a mark;
    // the later plain text then goes into that same file.
    EXPECT_EQ(readAll(dir.file("out/1.txt")), "\xEF\xBB\xBF<2>\r\n\xCE\xB1\xCE\xB2\r\n<3>\r\nplain\r\n");
    EXPECT_EQ(j.unicodeOutputs, QStringList({ dir.file("out/1.txt") }));
    EXPECT_EQ(j.joiner_files_handled, 3);
}

TEST(Joiner, WriteErrorIsReportedAndNotCounted)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "text\r\n");
    // A folder occupying the output name makes writing fail even though appending is allowed.
    QDir().mkpath(dir.file("out/0.txt")); // a folder where the output file should go
    TFileJoiner j(dir.file("out"));
    j.joiner_settings.eot = "#";
    j.AppendToEarlier = [](const QString&) { return true; };
    j.AddToJoinerFile(dir.file("t.txt"));
    j.AddToJoinerFile(dir.file("gone.txt")); // no longer there: passed over
    EXPECT_EQ(j.joiner_files_handled, 0);
    // Only the write failure is listed as a problem; the missing file is passed over without one.
    EXPECT_EQ(j.problems.size(), 1);
}

TEST(Joiner, NoTextIsAddedThroughALinkAtTheOutputName)
{
    // A link to another file (appending asked for and allowed) and a link leading
    // nowhere, each standing at the first output name.
    for (const bool dangling : { false, true }) {
        ScratchDir dir;
        QDir().mkpath(dir.file("out"));
        writeAll(dir.file("t.txt"), "text\r\n");
        if (!dangling)
            writeAll(dir.file("elsewhere.txt"), "KEEP");
        // When dangling is true, elsewhere.txt does not exist, so the link leads nowhere.
        ASSERT_TRUE(QFile::link(dir.file("elsewhere.txt"), dir.file("out/0.txt")));
        TFileJoiner j(dir.file("out"));
        j.joiner_settings.eot = "#";
        j.AppendToEarlier = [](const QString&) { return true; };
        j.AddToJoinerFile(dir.file("t.txt"));
        EXPECT_EQ(j.joiner_files_handled, 0);
        ASSERT_EQ(j.problems.size(), 1);
        EXPECT_TRUE(j.problems[0].contains("symbolic link")) << j.problems[0].toStdString();
        // A dangling link must not bring its target into existence.
        EXPECT_EQ(QFileInfo::exists(dir.file("elsewhere.txt")), !dangling);
        if (!dangling) {
            EXPECT_EQ(readAll(dir.file("elsewhere.txt")), "KEEP");
        }
        // The link itself is left in place rather than replaced.
        EXPECT_TRUE(QFileInfo(dir.file("out/0.txt")).isSymLink());
    }
}

TEST(Joiner, FoldersAreComparedCanonically)
{
    ScratchDir dir;
    QDir().mkpath(dir.file("src/inner"));
    QDir().mkpath(dir.file("other"));
    EXPECT_EQ(
        JoinerFoldersProblem(dir.file("src"), dir.file("src/inner")), _KVSourceandDestinationMustDiffer);
    EXPECT_EQ(
        JoinerFoldersProblem(dir.file("src"), dir.file("src/inner/..")), _KVSourceandDestinationMustDiffer);
    EXPECT_EQ(JoinerFoldersProblem(dir.file("src"), dir.file("other")), "");
}

TEST(Joiner, SubFoldersOfTheSourceAreRecreatedInTheDestination)
{
    ScratchDir dir;
    QDir().mkpath(dir.file("src/a/b"));
    for (const char* f : { "src/top.txt", "src/a/one.txt", "src/a/two.txt", "src/a/b/three.txt" })
        writeAll(dir.file(f), QByteArray("text of ") + f + "\r\n");
    QDir().mkpath(dir.file("src/empty"));
    for (bool perFolder : { false, true }) {
        // By default, sub-folders are recreated. perFolder writes one file per folder, named after
        // it and placed in its parent; otherwise numbered files are written inside each recreated
        // folder.
        const QString out = dir.file(perFolder ? "per" : "same");
        QDir().mkpath(out);
        TFileJoiner j(out);
        j.joiner_settings.base_input_dir = dir.file("src");
        j.joiner_settings.eot = "<#>";
        j.joiner_settings.one_file_per_folder = perFolder;
        ASSERT_EQ(joinTree(j, dir.file("src")), 4);
        EXPECT_EQ(j.joiner_files_handled, 4);
        EXPECT_TRUE(j.problems.isEmpty()) << j.problems.join('\n').toStdString();
        EXPECT_EQ(
            readAll(out + (perFolder ? "/a/b.txt" : "/a/b/0.txt")), "<4>\r\ntext of src/a/b/three.txt\r\n");
        const QByteArray a = readAll(out + (perFolder ? "/a.txt" : "/a/0.txt"));
        EXPECT_TRUE(a.contains("text of src/a/one.txt") && a.contains("text of src/a/two.txt"))
            << a.constData();
        EXPECT_TRUE(readAll(out + "/0.txt").contains("text of src/top.txt"));
        // A folder holding no texts is not recreated.
        EXPECT_FALSE(QFileInfo::exists(out + "/empty"));
    }

    // One file per folder without the sub-folders recreated: a file named after each folder,
    // all in the destination; two folders of one name get a file each.
    QDir().mkpath(dir.file("src/c/b"));
    writeAll(dir.file("src/c/b/four.txt"), "text of src/c/b/four.txt\r\n");
    {
        const QString out = dir.file("flat");
        QDir().mkpath(out);
        TFileJoiner j(out);
        j.joiner_settings.base_input_dir = dir.file("src");
        j.joiner_settings.eot = "<#>";
        j.joiner_settings.create_same_structure = false;
        j.joiner_settings.one_file_per_folder = true;
        ASSERT_EQ(joinTree(j, dir.file("src")), 5);
        EXPECT_TRUE(j.problems.isEmpty()) << j.problems.join('\n').toStdString();
        // Without recreating the structure, every folder file goes directly into the destination;
        // the second folder named b gets the name "b (2).txt".
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({ "0.txt", "a.txt", "b (2).txt", "b.txt" }));
        EXPECT_EQ(readAll(out + "/0.txt"), "<1>\r\ntext of src/top.txt\r\n");
        const QByteArray a = readAll(out + "/a.txt");
        EXPECT_TRUE(a.contains("text of src/a/one.txt") && a.contains("text of src/a/two.txt")) << a.constData();
        const QByteArray b = readAll(out + "/b.txt") + readAll(out + "/b (2).txt");
        EXPECT_TRUE(b.contains("text of src/a/b/three.txt") && b.contains("text of src/c/b/four.txt"))
            << b.constData();
    }

    // A folder outside the source, and a link in the destination leading elsewhere: the texts
    // stay in the destination itself.
    QDir().mkpath(dir.file("elsewhere"));
    QDir().mkpath(dir.file("dest"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("dest/a")));
    TFileJoiner j(dir.file("dest"));
    j.joiner_settings.base_input_dir = dir.file("src");
    // The destination's "a" is a link leading outside, so the joiner reports a problem and keeps
    // writing in the destination itself.
    j.CreateDirStructure(dir.file("src/a"));
    EXPECT_EQ(j.current_folder, dir.file("dest"));
    // A folder outside the source also leaves current_folder at the destination and adds a second
    // problem.
    j.CreateDirStructure(dir.file("outside"));
    EXPECT_EQ(j.current_folder, dir.file("dest"));
    EXPECT_EQ(j.problems.size(), 2);
    EXPECT_TRUE(QDir(dir.file("elsewhere")).isEmpty());
}
