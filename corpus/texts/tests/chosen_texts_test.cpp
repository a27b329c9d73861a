/*
 * Tests the chosen-texts lists. TSharedChosenFilesClass is checked for which file names it accepts
 * and how it sorts. TKVFileDetails is checked for walking folders and zip files, saving to and
 * reloading from its copy file, reading and writing plain lists, rewriting texts as UTF-16,
 * logging, printing and reading older stored layouts. Each test builds its files in a scratch
 * folder, drives the list, then compares the list's fields or the bytes on disk. Several tests
 * change process-wide state: the hub's text settings, the log file name and global_keeping_log.
 * Each of those tests puts the state back before it ends. Dialogs are answered in advance with
 * kv::ScriptedDialogs, so conversion never waits for a user.
 */
#include "text_reader.h"
#include "dialog_routines.h"
#include "chosen_texts_exchange.h"
#include "ansi_text.h"
#include "codepages.h"
#include "kv_files.h"
#include "kv_stream.h"
#include "kv_string_forms.h"
#include "tool_tables.h"
#include "kv_test_support.h"
#include "log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "kvhub7.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace {

void writeFile(const QString& name, const QByteArray& bytes)
{
    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed open is recorded
    // but the calling test carries on.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Only name, size and word count are set; every other field keeps its default, so a test that
// depends on contentKind or wanted sets it itself.
TChosenFile_BaseRec rec(const char* name, int64_t size = 10, int32_t words = 5)
{
    TChosenFile_BaseRec r;
    r.name = name;
    r.size = size;
    r.words = words;
    return r;
}

// The table shows the rules the list keeps. A .KVpreparsed file is refused even without the
// restriction. A .KVencrypted file is taken and marked enciphered. A six-letter extension is
// refused only when the first constructor argument is true.
TEST(ChosenTexts, AddingByExtension)
{
    struct Case {
        const char* name;
        bool restrict3;
        bool added;
        bool enciphered;
    } cases[] = {
        { "a.KVpreparsed", false, false, false },
        { "a.html", true, true, false },
        { "a.KVencrypted", true, true, true },
        { "a.longer", true, false, false },
        { "a.longer", false, true, false },
        { "a.txt", true, true, false },
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so the record just added is always fFiles[0].
        TSharedChosenFilesClass list(c.restrict3, {}, 0);
        EXPECT_EQ(list.AddedAFile(rec(c.name), "/texts"), c.added) << c.name;
        if (c.added) {
            EXPECT_EQ(list.fFiles[0].enciphered, c.enciphered) << c.name;
        }
    }
}

TEST(ChosenTexts, SortsByKeys)
{
    TSharedChosenFilesClass list(false, {}, 0);
    list.AddedAFile(rec("B.txt", 30, 1), "/t");
    list.AddedAFile(rec("a.txt", 10, 2), "/t");
    list.AddedAFile(rec("c.txt", 30, 3), "/t");
    // Joins the names in their current order, so one string comparison checks the whole order.
    auto names = [&] {
        QStringList n;
        for (const auto& r : list.fFiles)
            n << r.name;
        return n.join(',');
    };
    list.SetSortTo(chosen_tamanho, chosen_nome_arquivo);
    // Size first, then name: B.txt and c.txt both have size 30, so the name decides between them
    // (B before c), and a.txt (10) comes last.
    list.DoASort(true);
    EXPECT_EQ(names(), "B.txt,c.txt,a.txt"); // largest first; ties by name
    // With false the sizes run 10, 30, 30 and the tie stays B.txt before c.txt.
    list.DoASort(false);
    EXPECT_EQ(names(), "a.txt,B.txt,c.txt");
    list.SetSortTo(chosen_nome_arquivo, chosen_tamanho);
    // Sorting by name with true gives a, B, c, so the flag does not simply mean "largest first"
    // for every key.
    list.DoASort(true);
    EXPECT_EQ(names(), "a.txt,B.txt,c.txt"); // case ignored
    list.SetSortTo(chosen_palavras, chosen_tamanho);
    // The word counts are 3, 2, 1 for c, a, B, so the most words come first.
    list.DoASort(true);
    EXPECT_EQ(names(), "c.txt,a.txt,B.txt");
    list.SetSortTo(chosen_randomico, chosen_tamanho);
    // A random order can't be predicted, so only the count is checked: nothing is lost or doubled.
    list.DoASort(true);
    EXPECT_EQ(list.FileCount(), 3);
}

// The corpus holds a cp1252 text, a UTF-8 text in a subfolder and a zip with one member. The
// recursive walk counts all three, and a second walk over the same folder adds none.
TEST(ChosenTexts, FolderWalkStoredFileAndPlainList)
{
    kv::test::ScratchDir dir;
    QDir().mkpath(dir.file("corpus/sub"));
    writeFile(dir.file("corpus/a.txt"), "plain cp1252 caf\xe9");
    writeFile(dir.file("corpus/sub/b.txt"), "UTF-8 caf\xc3\xa9");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(dir.file("corpus/z.zip")).constData(), ZIP_CREATE, &err);
    ASSERT_NE(z, nullptr);
    // With a last argument of 0, libzip doesn't free the buffer; a string literal outlives
    // zip_close, which is the call that writes the archive.
    zip_file_add(z, "in/m.txt", zip_source_buffer(z, "member text", 11, 0), 0);
    ASSERT_EQ(zip_close(z), 0);

    TKVFileDetails list(false, 0);
    EXPECT_EQ(list.AddedFolderContents(dir.file("corpus"), "*.*", true, true), 3);
    EXPECT_EQ(list.AddedFolderContents(dir.file("corpus"), "*.*", true, true), 0); // each text once
    ASSERT_EQ(list.FileCount(), 3);
    EXPECT_EQ(list.ZipsAdded(), 1);
    int member = -1;
    // A zipMember above zero marks the record taken from inside the zip.
    for (int i = 0; i < list.FileCount(); ++i)
        if (list.fFiles[size_t(i)].zipMember > 0)
            member = i;
    ASSERT_GE(member, 0);
    // A member's full name is the zip's path followed by its path inside the archive.
    EXPECT_EQ(list.FullFilename(member), dir.file("corpus/z.zip/in/m.txt"));
    bool mixed = false, utf8 = false;
    // One text is cp1252 and one UTF-8, so both mixed and utf8 must come back true.
    list.CheckForUnicode(false, mixed, utf8);
    EXPECT_TRUE(mixed);
    EXPECT_TRUE(utf8);
    // A member as a temporary file of its own in the exchange folder; a plain text has none.
    const QString temp = list.TempFilewithZipOpened(member);
    // The member is unpacked into the exchange folder; the test removes the file itself
    // afterwards.
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(kv::test::readAll(temp), QByteArray("member text"));
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(kv::exchangeFolder()).absoluteFilePath());
    QFile::remove(temp);
    // There is only one member, so the other index is a plain text, and asking for its temporary
    // file gives an empty name.
    EXPECT_TRUE(list.TempFilewithZipOpened(member == 0 ? 1 : 0).isEmpty());
    const std::vector<int64_t> divisions = list.ComputedByteDivisions(3);
    ASSERT_EQ(divisions.size(), 3u);
    // Three divisions come back, and the last one falls at the total byte count of all texts.
    EXPECT_EQ(divisions.back(), list.TotalBytes());
    // A note and unsorted jumps are set before saving, so the round trip also covers notes and
    // jumps; SortTheJumps turns {9, 5} into {5, 9}.
    list.fNotes << "a note";
    list.fFiles[0].jumps = { 9, 5 };
    list.SortTheJumps();
    EXPECT_EQ(list.fFiles[0].jumps, (std::vector<int32_t> { 5, 9 }));

    // Stored and read back.
    ASSERT_TRUE(list.SavedToTempFile());
    const QByteArray bytes = kv::test::readAll(list.TempFilename());
    int32_t firstOfText = 0;
    std::memcpy(&firstOfText, bytes.constData() + 57 + 40 + 4, 4);
    EXPECT_LT(firstOfText, 0);
    TKVFileDetails back(false, 0);
    // A new list reads the copy file just saved, and every per-text field compared below must
    // survive the trip.
    ASSERT_TRUE(back.LoadedChosenFromTempFile());
    EXPECT_EQ(back.fFolders, list.fFolders);
    EXPECT_EQ(back.fNotes, list.fNotes);
    EXPECT_EQ(back.fExtraStats, list.fExtraStats);
    ASSERT_EQ(back.FileCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.FullFilename(i), list.FullFilename(i));
        EXPECT_EQ(back.fFiles[size_t(i)].zipMember, list.fFiles[size_t(i)].zipMember);
        EXPECT_EQ(back.fFiles[size_t(i)].contentKind, list.fFiles[size_t(i)].contentKind);
        EXPECT_EQ(back.fFiles[size_t(i)].jumps, list.fFiles[size_t(i)].jumps);
    }
    // A damaged or foreign file reads as nothing.
    writeFile(dir.file("bad.chosen"), bytes.left(bytes.size() - 5));
    // Dropping the last 5 bytes must fail the whole read and leave back with no texts, although it
    // held three a moment before.
    EXPECT_EQ(back.ReadChosenFromFile(dir.file("bad.chosen")), tvl_failed);
    EXPECT_EQ(back.FileCount(), 0);
    QByteArray foreign = bytes;
    // Byte 20 lies inside the 57-byte check header, so changing it makes the file foreign.
    foreign[20] = 'X';
    writeFile(dir.file("foreign.chosen"), foreign);
    EXPECT_EQ(back.ReadChosenFromFile(dir.file("foreign.chosen")), tvl_failed);

    // Every text is read through the text reader.
    for (int i = 0; i < list.FileCount(); ++i) {
        // Appends each chunk the reader hands over, so a text longer than one buffer still arrives
        // whole.
        struct Reader : TBufferProcessor {
            using TBufferProcessor::TBufferProcessor;
            QString text;
            bool ProcessAChunkOfFile(int, int, int) override
            {
                text += QString::fromUtf16(StartOfText(), ValidBufferCharacters());
                return true;
            }
        } r(nullptr, i == 0, false, 0, list.GetFullFileDetails(i), nullptr);
        ASSERT_TRUE(r.SetupTheBuffer()) << list.FullFilename(i).toStdString();
        ASSERT_TRUE(r.ReadAndProcess(i));
        // a.txt (cp1252 byte E9) and b.txt (UTF-8 bytes C3 A9) must both decode to the same
        // "café", so each text's encoding is settled one by one.
        EXPECT_TRUE(r.text.contains("caf\u00e9") || r.text.contains("member text")) << r.text.toStdString();
    }

    // A plain list: a file with a date of its own, a missing file skipped.
    writeFile(dir.file("list.txt"),
        (dir.file("corpus/a.txt") + "\t2001-02-03\n" + dir.file("missing.txt") + "\n"
            + dir.file("corpus/sub/b.txt") + "\n")
            .toUtf8());
    // Each line of a plain list names one text, optionally followed by a tab and a date. The
    // missing file is dropped, so two of the three lines remain.
    TKVFileDetails plain(false, 0);
    ASSERT_EQ(plain.ReadChosenFromFile(dir.file("list.txt")), tvl_txt);
    ASSERT_EQ(plain.FileCount(), 2);
    // The date given on the line is kept as julianDate and formats back unchanged; the second text
    // has no date on its line and gets a different one.
    EXPECT_EQ(TKVFileDetails::FormatJulianDateAsString(plain.fFiles[0].julianDate), "2001-02-03")
        << plain.fFiles[0].julianDate << " " << plain.fFiles[0].name.toStdString();
    EXPECT_NE(TKVFileDetails::FormatJulianDateAsString(plain.fFiles[1].julianDate), "2001-02-03");
    // A list written out as plain text must read back as a plain list with the same two texts.
    ASSERT_TRUE(plain.WriteAllChosenToFileAsPlainText(dir.file("out.txt")));
    TKVFileDetails again(false, 0);
    EXPECT_EQ(again.ReadChosenFromFile(dir.file("out.txt")), tvl_txt);
    EXPECT_EQ(again.FileCount(), 2);
}

TEST(ChosenTexts, ConvertToUtf16KeepsTheOriginal)
{
    kv::test::ScratchDir dir;
    writeFile(dir.file("u.txt"), "caf\xc3\xa9\nline");
    TKVFileDetails list(false, 0);
    ASSERT_TRUE(list.ToolAddAFile(dir.file("u.txt")));
    bool mixed = false, utf8 = false;
    list.CheckForUnicode(false, mixed, utf8);
    {
        // The inner scope ends the first script before the second starts. Answering No converts
        // nothing and leaves the file alone.
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::No);
        EXPECT_EQ(list.ConvertUTF8sToUnicode(), 0);
    }
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    EXPECT_EQ(list.ConvertUTF8sToUnicode(), 1);
    // The original bytes are kept next to the text under the suffix .original.
    EXPECT_EQ(kv::test::readAll(dir.file("u.txt.original")), QByteArray("caf\xc3\xa9\nline"));
    // The nine characters of "café\nline" give 18 bytes; with the FF FE byte-order mark that makes
    // 20, and é becomes E9 00.
    EXPECT_EQ(kv::test::readAll(dir.file("u.txt")),
        QByteArray("\xFF\xFE"
                   "c\0a\0f\0\xe9\0\n\0l\0i\0n\0e\0",
            20));
    EXPECT_EQ(list.fFiles[0].contentKind, fc_Unicode);
}

// Chooses the text as an ANSI one and has the chosen texts rewritten as UTF-16,
// answering Yes; how many were rewritten.
int convertAsAnsi(TKVFileDetails& list, const QString& path)
{
    EXPECT_TRUE(list.ToolAddAFile(path));
    // The kind is forced to fc_Ansi so the bytes are decoded in the hub's language code page
    // rather than checked as UTF-8.
    list.fFiles[0].contentKind = fc_Ansi;
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    return list.ConvertUTF8sToUnicode();
}

// Runs with the hub's text settings in another language's code page.
struct LanguageScope {
    TTextsett_rec32 before {};
    // Saves the hub's text settings, swaps in the language and code page, and restores them in the
    // destructor. A failing ASSERT returns early from the test, and the destructor still puts the
    // settings back.
    LanguageScope(int32_t lcid, int page)
    {
        GetTextSettings(before);
        TTextsett_rec32 ts = before;
        ts.lang.lcid = lcid;
        ts.lang.windowsCodePage = page;
        SetTextSettings(ts);
    }
    ~LanguageScope() { SetTextSettings(before); }
};

TEST(ChosenTexts, ConvertToUtf16ReadsOtherBytesInTheLanguagesCodePage)
{
    // A Greek text in its own code page: 0xE1 is alpha there, not "á" (1252).
    kv::test::ScratchDir dir;
    writeFile(dir.file("g.txt"), "\xE1\xE2\xE3");
    {
        // The inner scope ends before the file is read, so the list is gone and the hub's settings
        // are restored first.
        LanguageScope greek(0x408, 1253);
        TKVFileDetails list(false, 0);
        EXPECT_EQ(convertAsAnsi(list, dir.file("g.txt")), 1);
    }
    // Each of the three bytes becomes one little-endian UTF-16 unit after the FF FE mark, as the
    // Greek code page decodes it.
    EXPECT_EQ(kv::test::readAll(dir.file("g.txt")), QByteArray("\xFF\xFE\xB1\x03\xB2\x03\xB3\x03", 8));
}

// ConvertTextFileToUTF16 takes the code page directly and fills a reason. A refused text keeps its
// exact bytes and leaves no .original copy behind. A UTF-8 text without a mark is recognised as
// UTF-8 even when the page is 1252.
TEST(ChosenTexts, ConvertToUtf16NeverRewritesATextThePageWouldMisread)
{
    // Each text without a mark, the page it is read in, and whether it is rewritten; the
    // text it then holds is `text`.
    const QByteArray shiftJis = QByteArray::fromHex( // "このテキストを万能エディタで開いてください"
        "82b182cc8365834c8358836782f0969c945c834783668342835e82c58a4a82a282c482ad82be82b382a2");
    const QString russian = QString::fromUtf8("Привет, мир. Это простой текст на русском языке для проверки.\r\n");
    const QByteArray cp1251 = QByteArray::fromHex("cff0e8e2e5f22c20ece8f02e20ddf2ee20eff0eef1f2eee920f2e5eaf1f220ede020"
                                                  "f0f3f1f1eaeeec20ffe7fbeae520e4ebff20eff0eee2e5f0eae82e0d0a");
    const struct {
        const char* what;
        QByteArray bytes;
        int page;
        bool rewritten;
        QString text;
        const char* reason;
    } cases[] = {
        { "Shift-JIS under 1252", shiftJis, 1252, false, {}, "Shift_JIS" },
        { "Shift-JIS under 932", shiftJis, 932, true,
            QString::fromUtf8("このテキストを万能エディタで開いてください"), "" },
        { "cp1251 under 1252", cp1251, 1252, false, {}, "windows-1251" },
        { "cp1251 under 1251", cp1251, 1251, true, russian, "" },
        { "a byte 1252 leaves undefined", "abc \x81 def", 1252, false, {}, "0x81" },
        { "German cp1252", "Stra\xdf" "e und M\xe4" "dchen gehen \xfc" "ber die Br\xfc" "cke.", 1252, true,
            QString::fromUtf8("Straße und Mädchen gehen über die Brücke."), "" },
        { "UTF-8 without a mark under 1252", russian.toUtf8(), 1252, true, russian, "" },
    };
    for (const auto& c : cases) {
        kv::test::ScratchDir dir;
        writeFile(dir.file("t.txt"), c.bytes);
        QString why;
        EXPECT_EQ(ConvertTextFileToUTF16(dir.file("t.txt"), c.page, &why), c.rewritten) << c.what;
        // For a refused text the reason names what was found: the detected encoding, or the byte
        // the page leaves undefined.
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.reason))) << c.what << ": " << why.toStdString();
        if (c.rewritten) {
            EXPECT_EQ(kv::test::readAll(dir.file("t.txt")), kv::encodeUtf16LeWithBom(c.text)) << c.what;
        } else {
            EXPECT_EQ(kv::test::readAll(dir.file("t.txt")), c.bytes) << c.what;
            EXPECT_FALSE(QFileInfo::exists(dir.file("t.txt.original"))) << c.what;
        }
    }

    // Through the chosen texts: the refused text is named with its reason.
    kv::test::ScratchDir dir;
    writeFile(dir.file("sj.txt"), shiftJis);
    LanguageScope english(0x409, 1252);
    TKVFileDetails list(false, 0);
    EXPECT_EQ(convertAsAnsi(list, dir.file("sj.txt")), 0);
    ASSERT_EQ(list.ConversionsRefused.size(), 1);
    EXPECT_TRUE(list.ConversionsRefused[0].contains("sj.txt")) << list.ConversionsRefused[0].toStdString();
    EXPECT_EQ(kv::test::readAll(dir.file("sj.txt")), shiftJis);
    EXPECT_EQ(list.fFiles[0].contentKind, fc_Ansi);
}

TEST(ChosenTexts, APlainListIsReadInTheLanguagesCodePage)
{
    kv::test::ScratchDir dir;
    const QString name = dir.file(QString::fromUtf8("текст.txt"));
    writeFile(name, "word");
    // The list names the text in code page 1251.
    QByteArray line;
    // The list's only line is the Cyrillic path encoded in code page 1251, followed by CRLF.
    ASSERT_TRUE(kv::encodeCodePage(1251, name, line));
    writeFile(dir.file("list.txt"), line + "\r\n");
    // With the hub set to Russian, the list's bytes are decoded in 1251, so the name must match
    // the file on disk exactly.
    LanguageScope russian(0x419, 1251);
    TKVFileDetails plain(false, 0);
    ASSERT_EQ(plain.ReadChosenFromFile(dir.file("list.txt")), tvl_txt);
    ASSERT_EQ(plain.FileCount(), 1);
    EXPECT_EQ(plain.FullFilename(0), name);
}

} // namespace

TEST(ChosenTexts, JumpsAndSavingAreLoggedWhileLogging)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("kv.log"), ""));
    ASSERT_TRUE(kv::test::writeAll(dir.file("t.txt"), "some words"));
    const QString before = GetLogFilename();
    // Logging goes to an empty log in the scratch folder; the old log name is kept so it can be
    // restored.
    SetLogFilename(dir.file("kv.log"));
    TKVFileDetails list(false, 0);
    ASSERT_TRUE(list.ToolAddAFile(dir.file("t.txt")));
    // jumps of the text, the position answered
    const struct {
        std::vector<int32_t> jumps;
        int32_t at;
    } rows[] = { { { 300, 900 }, 300 }, { { 0 }, 1 }, { {}, 0 } };
    // Each row runs once with logging off and once with it on. Only the second pass writes, so
    // each expected line appears exactly once.
    for (const bool on : { false, true }) {
        global_keeping_log = on;
        for (const auto& row : rows) {
            TChosenFileDetailsFullRec d = list.GetFullFileDetails(0);
            d.base.jumps = row.jumps;
            EXPECT_EQ(list.LowestJumpPosition(d), row.at);
        }
        ASSERT_TRUE(list.SavedToTempFile());
    }
    global_keeping_log = false;
    // The flag and log name are restored before reading the log, so the checks below see only this
    // test's lines.
    SetLogFilename(before);
    const QString log = QString::fromUtf8(kv::test::readAll(dir.file("kv.log")));
    for (const QString& line : { QStringLiteral("Jumping to position 300 (hex 0000012c)"),
             QStringLiteral("Jumping to position 1 (hex 00000001)"), list.TempFilename() + QStringLiteral(" saved YES") })
        EXPECT_EQ(log.count(line), 1) << line.toStdString() << "\n" << log.toStdString();
    // Two rows make a jump and the empty row makes none, so exactly two "Jumping" lines are
    // written.
    EXPECT_EQ(log.count(QStringLiteral("Jumping")), 2);
}

TEST(ChosenTexts, PrintedRows)
{
    kv::test::ScratchDir dir;
    TKVFileDetails list(false, 0);
    TChosenFile_BaseRec counted = rec("a.txt", 1234567, 42);
    counted.contentKind = fc_UTF8;
    counted.wanted = fw_ok;
    TChosenFile_BaseRec uncounted = rec("b.txt", 5, 0);
    uncounted.wanted = fw_not_found;
    // Both texts are added under the scratch folder, so FullFilename gives each its path there.
    ASSERT_TRUE(list.AddedAFile(counted, dir.path()));
    ASSERT_TRUE(list.AddedAFile(uncounted, dir.path()));

    const TPrintTable t = list.PrintTable(ttWordlist);
    EXPECT_TRUE(t.title.contains(Tool_Name(ttWordlist))) << t.title.toStdString();
    EXPECT_EQ(t.headings.size(), 6);
    // Columns from index 1 onward are right-aligned; the size is shown with the locale's digit
    // grouping.
    EXPECT_EQ(t.firstRightAligned, 1);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][0], list.FullFilename(0));
    EXPECT_EQ(t.rows[0][1], QLocale().toString(1234567));
    EXPECT_EQ(t.rows[0].mid(2, 2), QStringList({ "42", "8" }));
    EXPECT_EQ(t.rows[0][5], "OK");
    EXPECT_EQ(t.rows[1][2], "??");
    EXPECT_EQ(t.rows[1][3], "?");
    EXPECT_EQ(t.rows[1][5], "not found");
}

// The file is built by hand so older layouts, which the current code no longer writes, can be read
// back.
TEST(ChosenTexts, OlderLayoutsAreRead)
{
    // An older file: extra statistics of version 0 (folders and notes as ANSI
    // bytes) and records of versions 0 and 1, whose folder index stands as it is
    // (-1: not known).
    QByteArray bytes;
    {
        TKVFileDetails empty(false, 0);
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(empty.SaveToStream(w));
    }
    // Only the 57-byte check header is kept from a current save; everything after it is written in
    // the old layout.
    bytes.truncate(57); // the check header
    {
        kv::StreamWriter w(bytes);
        w.writeInt64(15);
        w.writeInt32(0);
        w.writeInt32(0); // extra statistics version
        w.writeBytes(QByteArray(24, '\0').constData(), 24);
        w.writeInt32(2);
        const struct {
            int32_t folder, version;
            const char* name;
        } texts[] = { { 1, 0, "old.txt" }, { -1, 1, "lost.txt" } };
        for (const auto& t : texts) {
            // Each old record is 64 bytes: the folder index at offset 0, the size at 16 and the
            // record version at 36. The text name and an empty jump list follow it.
            QByteArray raw(64, '\0');
            std::memcpy(raw.data(), &t.folder, 4);
            const int64_t size = 5;
            std::memcpy(raw.data() + 16, &size, 8);
            std::memcpy(raw.data() + 36, &t.version, 4);
            w.writeBytes(raw.constData(), 64);
            kv::WriteAString(w, t.name);
            kv::WriteIntegerList(w, std::vector<int32_t> {});
        }
        // Folders and notes of version 0 are length-prefixed ANSI blocks; CRLF separates the two
        // folder names, and byte E9 must read back as é.
        for (const QByteArray& ansi : { QByteArray("C:\\a\r\nD:\\caf\xe9"), QByteArray("an old note") }) {
            w.writeInt32(int32_t(ansi.size()));
            w.writeBytes(ansi.constData(), ansi.size());
        }
    }
    TKVFileDetails old(false, 0);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(old.ReadFromStream(r));
    EXPECT_EQ(old.fFolders, QStringList({ "C:\\a", "D:\\caf\u00e9" }));
    EXPECT_EQ(old.fNotes, QStringList({ "an old note" }));
    ASSERT_EQ(old.FileCount(), 2);
    // Record version 0 keeps folder index 1 as it stands, naming the second folder; the -1 of the
    // version-1 record is kept too.
    EXPECT_EQ(old.FolderName(0), "D:\\caf\u00e9");
    EXPECT_EQ(old.fFiles[1].folderIndex, -1);
    EXPECT_EQ(old.fFiles[1].name, "lost.txt");

    // Stored again it takes the current layout and reads back the same.
    QByteArray again;
    {
        kv::StreamWriter w(again);
        ASSERT_TRUE(old.SaveToStream(w));
    }
    TKVFileDetails current(false, 0);
    kv::StreamReader r2(again);
    ASSERT_TRUE(current.ReadFromStream(r2));
    EXPECT_EQ(current.fFolders, old.fFolders);
    EXPECT_EQ(current.FolderName(0), "D:\\caf\u00e9");
    EXPECT_EQ(current.fFiles[1].folderIndex, -1);
    // Saved again, the records take version 2 or later; folders and the unknown folder index must
    // come back the same.
    EXPECT_GE(current.fFiles[0].recordVersion, 2);
}
