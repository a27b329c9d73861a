/*
 * Checks the source-text marking calls: marker tags, inserting a tag into a text stored as
 * UTF-16LE or in an 8-bit code page, replacing spaces over a range while leaving tags alone, the
 * once-per-run backup to "<text>.original", removal of partial files left by dead processes, and
 * the tab-separated modifications log. Each case works in its own ScratchDir. The rewriting calls
 * are expected to change nothing until BackUpSourceTextOnce has succeeded for that text, so every
 * case that rewrites backs the text up first.
 */
#include "kv_files.h"
#include "kv_test_support.h"
#include "source_text_marking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Replaces the file with the raw bytes. The ASSERT only leaves this helper on failure, not the
// calling test.
void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds UTF-16LE bytes behind the FF FE byte-order mark, low byte first for each QChar; "a" gives
// FF FE 61 00.
QByteArray le(const QString& s)
{
    QByteArray b("\xFF\xFE", 2);
    for (const QChar c : s)
        b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return b;
}

// A bare word is wrapped as "<ut_word/>", a whole tag is kept as it is, and an unclosed "<open" is
// closed.
TEST(ModifySource, MarkerTags)
{
    EXPECT_EQ(MarkerTagFor("word"), "<ut_word/>");
    EXPECT_EQ(MarkerTagFor("<mine/>"), "<mine/>");
    EXPECT_EQ(MarkerTagFor("<open"), "<open/>");
}

TEST(ModifySource, InsertionsKeepEncodingAndBackup)
{
    kv::test::ScratchDir dir;
    const QString f = dir.file("t.txt");
    writeFile(f, le("one two three"));
    QString m = "a";
    EXPECT_EQ(InsertMarkerIntoFile(f, m, 2, true, 1252), 0); // no backup, no change
    QStringList saved;
    // From here on the text has a backup, so insertions are allowed.
    ASSERT_TRUE(BackUpSourceTextOnce(f, saved));
    // Positions of "two" and "three" as the reader gives them; the second moves by twice the first answer.
    int64_t two = 2 + 4 * 2, three = 2 + 8 * 2;
    // Offsets are in bytes and count the 2-byte mark: "two" is character 4, so 2 + 4 * 2 = 10. The
    // call rewrites m to the tag it used and answers the characters inserted.
    const int32_t n = InsertMarkerIntoFile(f, m, two, true, 1252);
    EXPECT_EQ(m, "<ut_a/>");
    EXPECT_EQ(n, 7);
    // Everything after the first insertion moves by 2 bytes per inserted character: 18 + 2 * 7 =
    // 32, where "three" now starts.
    three += 2 * n;
    QString m2 = "b";
    EXPECT_EQ(InsertMarkerIntoFile(f, m2, three, true, 1252), 7);
    EXPECT_EQ(kv::test::readAll(f), le("one <ut_a/>two <ut_b/>three"));
    // A second backup in the run keeps the first copy.
    ASSERT_TRUE(BackUpSourceTextOnce(f, saved));
    QStringList other;
    // A fresh list still finds the existing backup and keeps its content.
    ASSERT_TRUE(BackUpSourceTextOnce(f, other));
    EXPECT_EQ(kv::test::readAll(f + ".original"), le("one two three"));

    // An 8-bit text gets the tag in its code page.
    const QString a = dir.file("a.txt");
    // An 8-bit text has no mark, so offset 5 is the byte of 'x'; the marker's character is written
    // as one code-page byte, so the tag is 7 bytes.
    writeFile(a, "caf\xe9 x");
    ASSERT_TRUE(BackUpSourceTextOnce(a, saved));
    QString m3 = "\u00e9";
    EXPECT_EQ(InsertMarkerIntoFile(a, m3, 5, false, 1252), 7);
    EXPECT_EQ(kv::test::readAll(a), QByteArray("caf\xe9 <ut_\xe9/>x"));
}

// The child exits at once and is reaped, so its pid names no live process; partial files carrying
// that pid must be gone after the next backup and insertion.
TEST(ModifySource, WhatKilledMarkingsLeftBesideATextGoesWithTheNextOne)
{
    // A run killed while it placed the backup, and one killed before its
    // rewrite of the text took the text's place; a run still going keeps its file.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    kv::test::ScratchDir dir;
    const QString f = dir.file("t0001.txt");
    writeFile(f, "one two");
    // Named with this process's own pid, which is alive, so the file has to survive.
    const QString running = QStringLiteral("t0001.txt.partial-%1-Kq3tZz").arg(::getpid());
    for (const QString& name : { QStringLiteral("t0001.txt.original.partial-%1-AbCdEf").arg(gone),
             QStringLiteral("t0001.txt.partial-%1-GhIjKl").arg(gone), running })
        writeFile(dir.file(name), "a whole copy of the text");
    QStringList saved;
    ASSERT_TRUE(BackUpSourceTextOnce(f, saved));
    QString m = "x";
    EXPECT_EQ(InsertMarkerIntoFile(f, m, 4, false, 1252), 7);
    EXPECT_EQ(kv::test::readAll(f), QByteArray("one <ut_x/>two"));
    EXPECT_EQ(kv::test::readAll(f + ".original"), QByteArray("one two"));
    // Hidden is included so that leftover dot-files would show in the listing as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "t0001.txt", "t0001.txt.original", running }));
}

TEST(ModifySource, SpacesJoinedOutsideTags)
{
    kv::test::ScratchDir dir;
    const QString f = dir.file("w.txt");
    writeFile(f, le("a big <b c> dog end"));
    QStringList saved;
    ASSERT_TRUE(BackUpSourceTextOnce(f, saved));
    QString before;
    // Only the spaces outside the "<b c>" tag inside the range are replaced, and before receives
    // the range as it was.
    ASSERT_TRUE(ReplaceSpacesInRangeW(f, '_', 3, before, 13));
    EXPECT_EQ(before, "big <b c> dog");
    EXPECT_EQ(kv::test::readAll(f), le("a big_<b c>_dog end"));

    const QString g = dir.file("a.txt");
    writeFile(g, "x caf\xe9 y");
    ASSERT_TRUE(BackUpSourceTextOnce(g, saved));
    ASSERT_TRUE(ReplaceSpacesInRangeA(g, '+', 1, before, 8, 1252));
    EXPECT_EQ(kv::test::readAll(g), QByteArray("x+caf\xe9+y"));
    // A range that runs past the end of the text fails and leaves before empty.
    EXPECT_FALSE(ReplaceSpacesInRangeA(g, '+', 5, before, 80, 1252));
    EXPECT_TRUE(before.isEmpty());
}

TEST(ModifySource, OnlyARegularFileIsTheBackup)
{
    // Something other than a plain file at "<text>.original": a link to another
    // file, a link leading nowhere, a folder. None is a backup: the text is refused
    // with the reason, and neither it nor anything the link leads to changes.
    enum class Planted { LinkToFile, DanglingLink, Folder };
    for (const Planted planted : { Planted::LinkToFile, Planted::DanglingLink, Planted::Folder }) {
        SCOPED_TRACE(int(planted));
        kv::test::ScratchDir dir;
        const QString text = dir.file("t.txt");
        const QString backup = text + ".original";
        const QString pointed = dir.file("other.txt");
        writeFile(text, "one two");
        switch (planted) {
        case Planted::LinkToFile:
            writeFile(pointed, "someone else's file");
            ASSERT_TRUE(QFile::link(pointed, backup));
            break;
        case Planted::DanglingLink:
            ASSERT_TRUE(QFile::link(pointed, backup));
            break;
        case Planted::Folder:
            ASSERT_TRUE(QDir(dir.path()).mkdir("t.txt.original"));
            break;
        }
        QStringList saved;
        QString why;
        // The optional third argument receives the reason for the refusal.
        EXPECT_FALSE(BackUpSourceTextOnce(text, saved, &why));
        EXPECT_TRUE(why.contains("t.txt.original") && why.contains("no backup")) << why.toStdString();
        EXPECT_TRUE(saved.isEmpty());
        QString marker = "a";
        // With no backup in place the rewriting calls refuse: 0 characters inserted, no spaces
        // replaced.
        EXPECT_EQ(InsertMarkerIntoFile(text, marker, 4, false, 1252), 0);
        QString before;
        EXPECT_FALSE(ReplaceSpacesInRangeA(text, '_', 1, before, 7, 1252));
        EXPECT_EQ(kv::test::readAll(text), "one two");
        if (planted == Planted::LinkToFile) {
            EXPECT_EQ(kv::test::readAll(pointed), "someone else's file");
        } else {
            // The dangling link must not be followed to create the file it names.
            EXPECT_FALSE(QFileInfo::exists(pointed));
        }
    }

    // A text that is itself a link is not backed up (it would not be rewritten).
    kv::test::ScratchDir dir;
    writeFile(dir.file("real.txt"), "x");
    ASSERT_TRUE(QFile::link(dir.file("real.txt"), dir.file("link.txt")));
    QStringList saved;
    QString why;
    EXPECT_FALSE(BackUpSourceTextOnce(dir.file("link.txt"), saved, &why));
    EXPECT_FALSE(why.isEmpty());
    // The refused link gets no backup of any kind beside it.
    EXPECT_FALSE(kv::nameTaken(dir.file("link.txt.original")));
}

TEST(ModifySource, LogLines)
{
    kv::test::ScratchDir dir;
    // The log is written as UTF-16 after a 2-byte mark, with CRLF line ends and tab-separated
    // fields.
    SetModificationsLogFilename(dir.file("log.txt"));
    QString tag;
    ASSERT_TRUE(AddToModificationsLog("m", "/t/a.txt", "", tag, mst_search_word, 3, "big dog", "2026"));
    // The tag is built from the third argument and a number that goes from 1 to 2 over the two
    // entries.
    EXPECT_EQ(tag, "<ut__1/>");
    ASSERT_TRUE(AddToModificationsLog("m", "/t/a.txt", "me", tag, mst_set, 1, "", "2026"));
    EXPECT_EQ(tag, "<ut_me2/>");
    const QByteArray bytes = kv::test::readAll(dir.file("log.txt"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The first line is checked only from its second field on.
    EXPECT_TRUE(lines[0].endsWith("\t2026\t/t/a.txt\t<ut__1/>\tSEARCHWORD\t3\tm\tbig dog\t\t"));
    EXPECT_EQ(lines[1], "me\t2026\t/t/a.txt\t<ut_me2/>\tSET\t1\t\t\t<ut_m/>\t");
    SetModificationsLogFilename({});
    // A zip that does not exist counts as having no members.
    EXPECT_EQ(ZipMemberCount(dir.file("none.zip")), 0);
}

} // namespace
