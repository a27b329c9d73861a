#include "Kvane_strings.h"
#include "file_joining.h"
#include "kv_format.h"
#include "kv_test_support.h"
#include "text_splitting.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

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

} // namespace

TEST(Splitter, FifteenLinesWithSplitAfterOnAndOff)
{
    ScratchDir dir;
    writeAll(dir.file("a.b.txt"), fifteenLines());
    const QString out = dir.file("out/abtxt/");

    TTextSplitter after = splitter(dir, true);
    EXPECT_EQ(after.SplitOneFile(dir.file("a.b.txt")), 2);
    EXPECT_EQ(lineNumbersOf(out + "0001.txt"), QStringList({ "1", "2", "3", "4", "5", "</text>" }));
    EXPECT_EQ(lineNumbersOf(out + "0002.txt"), QStringList({ "7", "8", "9", "10", "</text>" }));
    EXPECT_FALSE(QFileInfo::exists(out + "0003.txt")); // tail of 4 lines is below the minimum
    EXPECT_EQ(after.SplitResults.last(), _KVChunk + " (2) " + Format(_KVLineNtoN, { 7.0, 11.0 }));

    QDir(dir.file("out")).removeRecursively();
    TTextSplitter before = splitter(dir, false);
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
    EXPECT_EQ(s.SplitOneFile(dir.file("s.txt")), 0);
    EXPECT_TRUE(s.SplitResults.last().contains(Format(_KVXNotFound, { "</text>" })));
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
    for (const Case& c : cases)
        EXPECT_EQ(IsSeparatorLine(c.line, ParseSplitSeparator(c.typed)), c.match)
            << c.typed << " / " << c.line;

    const TSplitSeparator s = ParseSplitSeparator("Story #, part ^");
    EXPECT_EQ(s.prefix, "Story ");
    EXPECT_EQ(s.suffix, ", part ");
    EXPECT_EQ(s.parsed, QString("Story ") + QChar(0x1B) + ", part " + QChar(0x1E));
}

TEST(Splitter, RefusedSeparators)
{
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
    t += "Ab\r\nbody\r\nbody\r\nbody\r\nbody\r\n</text>\r\n";
    t += "../../etc/" + longTitle.toLatin1() + "\r\nbody\r\nbody\r\nbody\r\nbody\r\n</text>\r\n";
    t += "<doc id=1>\r\nbody\r\nbody\r\nbody\r\nbody\r\n";
    writeAll(dir.file("t.txt"), t);
    TTextSplitter s = splitter(dir, true);
    s.settings.titleLineNum = 2;
    s.settings.bracketFirst = true;
    EXPECT_EQ(s.SplitOneFile(dir.file("t.txt")), 3);
    const QString out = dir.file("out/ttxt/");
    ASSERT_TRUE(QFileInfo::exists(out + "Ab 0001.txt")) << s.written.join(",").toStdString();
    EXPECT_TRUE(readAll(out + "Ab 0001.txt").startsWith("<Ab>\r\n"));
    // The title is cut to 50 characters, then cleaned: no separator can leave the folder.
    const QString second = s.written[1];
    EXPECT_EQ(QFileInfo(second).absolutePath() + "/", QFileInfo(out).absolutePath() + "/");
    EXPECT_FALSE(QFileInfo(second).fileName().startsWith('.'));
    EXPECT_TRUE(QFileInfo(second).fileName().endsWith("etc_" + QString(40, 'T') + " 0002.txt"))
        << second.toStdString();
    EXPECT_TRUE(readAll(out + "<doc id=1> 0003.txt").startsWith("<doc id=1>\r\n")); // kept unchanged
}

TEST(Splitter, AnsiBytesStayExactAndUnicodeBecomesUtf16)
{
    ScratchDir dir;
    QByteArray body;
    for (int b = 0x80; b <= 0x9F; ++b)
        body += char(b);
    QByteArray t;
    for (int i = 0; i < 5; ++i)
        t += body + "\r\n";
    t += "</text>\r\n" + t;
    writeAll(dir.file("w.txt"), t);
    TTextSplitter s = splitter(dir, true);
    ASSERT_EQ(s.SplitOneFile(dir.file("w.txt")), 2);
    QByteArray expected;
    for (int i = 0; i < 5; ++i)
        expected += body + "\r\n";
    EXPECT_EQ(readAll(dir.file("out/wtxt/0001.txt")), expected + "</text>\r\n");
    EXPECT_EQ(readAll(dir.file("out/wtxt/0002.txt")), expected);

    writeAll(dir.file("u.txt"),
        "\xEF\xBB\xBF"
        "\xC3\xA9\r\n2\r\n3\r\n4\r\n5\r\n</text>\r\n");
    ASSERT_EQ(s.SplitOneFile(dir.file("u.txt")), 1);
    EXPECT_TRUE(readAll(dir.file("out/utxt/0001.txt")).startsWith(QByteArray("\xFF\xFE\xE9\x00\r\x00", 6)));
}

TEST(Splitter, EarlierPiecesAreNotReplacedUnlessTheUserSaysSo)
{
    ScratchDir dir;
    writeAll(dir.file("a.txt"), fifteenLines());
    TTextSplitter first = splitter(dir, true);
    ASSERT_EQ(first.SplitOneFile(dir.file("a.txt")), 2);
    writeAll(dir.file("out/atxt/0001.txt"), "mine");
    int asked = 0;
    TTextSplitter again = splitter(dir, true);
    again.OkToOverwrite = [&](const QString&) { return ++asked, false; };
    again.SplitOneFile(dir.file("a.txt"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(dir.file("out/atxt/0001.txt")), "mine");
    EXPECT_TRUE(again.written.isEmpty());
}

TEST(Splitter, UnreadableFileIsAReportLine)
{
    ScratchDir dir;
    TTextSplitter s = splitter(dir, true);
    EXPECT_EQ(s.SplitOneFile(dir.file("missing.txt")), 0);
    ASSERT_EQ(s.SplitResults.size(), 1);
    EXPECT_TRUE(s.SplitResults[0].contains("missing.txt"));
}

// ---------------------------------------------------------------- Joiner

namespace {

QByteArray textOfLength(int n) // n characters with CR LF counted
{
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
    j.joiner_settings.max_size = 1000;
    for (const char* f : { "in/1.txt", "in/2.txt", "in/3.txt" })
        j.AddToJoinerFile(dir.file(f));
    EXPECT_EQ(j.joiner_files_handled, 3);
    EXPECT_EQ(readAll(dir.file("out/0.txt")),
        "<text 1>\r\n" + textOfLength(600) + "<text 2>\r\n" + textOfLength(300));
    EXPECT_EQ(readAll(dir.file("out/1.txt")), "<text 3>\r\n" + textOfLength(200));

    TFileJoiner m(dir.file("out"));
    m.joiner_files_handled = 2;
    EXPECT_EQ(m.ExpandMarkerNumber("## #"), "33 3");
}

TEST(Joiner, EarlierOutputsAreAppendedToOnlyWhenAsked)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "text\r\n");
    writeAll(dir.file("0.txt"), "earlier\r\n");
    TFileJoiner no(dir.path());
    no.joiner_settings.eot = "#";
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
    writeAll(dir.file("a.txt"), "caf\xE9 \x80\x9F\r\n");
    writeAll(dir.file("g.txt"), "\xEF\xBB\xBF\xCE\xB1\xCE\xB2\r\n"); // Greek: not in 1252
    writeAll(dir.file("b.txt"), "plain\r\n");
    TFileJoiner j(dir.file("out"));
    j.joiner_settings.eot = "<#>";
    for (const char* f : { "a.txt", "g.txt", "b.txt" })
        j.AddToJoinerFile(dir.file(f));
    EXPECT_EQ(readAll(dir.file("out/0.txt")), "<1>\r\ncaf\xE9 \x80\x9F\r\n");
    EXPECT_EQ(readAll(dir.file("out/1.txt")), "\xEF\xBB\xBF<2>\r\n\xCE\xB1\xCE\xB2\r\n<3>\r\nplain\r\n");
    EXPECT_EQ(j.unicodeOutputs, QStringList({ dir.file("out/1.txt") }));
    EXPECT_EQ(j.joiner_files_handled, 3);
}

TEST(Joiner, WriteErrorIsReportedAndNotCounted)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "text\r\n");
    QDir().mkpath(dir.file("out/0.txt")); // a folder where the output file should go
    TFileJoiner j(dir.file("out"));
    j.joiner_settings.eot = "#";
    j.AppendToEarlier = [](const QString&) { return true; };
    j.AddToJoinerFile(dir.file("t.txt"));
    j.AddToJoinerFile(dir.file("gone.txt")); // no longer there: passed over
    EXPECT_EQ(j.joiner_files_handled, 0);
    EXPECT_EQ(j.problems.size(), 1);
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
