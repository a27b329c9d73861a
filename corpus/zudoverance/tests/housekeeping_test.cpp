/*
 * Checks the housekeeping steps that run on a made or read zudoverance holder: putting text
 * numbers right from a good saved copy and writing a text-details file, filling chosen texts from
 * the source texts, merging tag-file tags into the saved tags, copying search words and their
 * hits, saving text details after making when asked, and the export and log helpers. Each test
 * builds its own holder with zt::newHolder and, where it needs texts, writes them into its own
 * ScratchDir. Tests that change global settings (last opened folder, saving filenames after
 * making, characters kept for text-only export, the log file and its switch) set them back at the
 * end, so later tests start from the usual values.
 */
#include "zudoverance_test_support.h"

#include "current_tool.h"
#include "chosen_texts.h"
#include "kvhub7.h"
#include "log_file.h"
#include "resource_strings.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

// The good copy is saved before the read holder's text list is replaced. Of the three texts, only
// t0 ("a cat") and t2 ("the cat and a cat", two hits) hold a hit, so two texts remain and the
// three lines name t2 twice.
TEST(ZudoveranceHousekeeping, TextNumbersAreRepairedFromAGoodCopyAndSummarised)
{
    kv::test::ScratchDir dir;
    auto made = zt::newHolder();
    ASSERT_TRUE(made->MakeZudoverance(zt::writeTexts(dir, { "a cat", "no hit", "the cat and a cat" }), "cat"));
    const QString good = dir.file("good.cnc");
    ASSERT_TRUE(made->SaveToFile(good, 0, 0, 96));

    auto h = zt::newHolder();
    ASSERT_TRUE(h->ReadWholeFromFile(good, int(current_tool_var)).b1);
    // The copy lost its text names: one placeholder stands for them.
    TLinewiseFilenamelist& texts = *h->fTextFilesWithSearchWord;
    // The list is emptied first so that the placeholder is its only entry, and the order table is
    // set up after the list has changed.
    while (texts.Count() > 0)
        texts.Remove(0);
    TChosenFileDetailsFullRec lost;
    lost.base.name = "lost_filename.txt";
    texts.Add(std::make_unique<TLinewiseFilenameEntry>(&texts, 0, lost));
    texts.EnsureOrderTableAllocated();

    const QString info = h->CopyFilenameDetailsToNotepad(good, true);
    ASSERT_FALSE(info.isEmpty());
    EXPECT_TRUE(QFileInfo(info).fileName().endsWith(")_FileInfo.txt"));
    // The placeholder is replaced by the two texts that have lines.
    EXPECT_EQ(texts.Count(), 2);
    QStringList names;
    for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i)
        names << QFileInfo(h->LineFilename(*h->fZudoveranceList->Entry(i))).fileName();
    names.sort();
    EXPECT_EQ(names, QStringList({ "t0.txt", "t2.txt", "t2.txt" }));
    EXPECT_FALSE(h->fZudoveranceList->Dud_CNC_Filenames_found);

    // The details file is checked as UTF-16 little-endian with a leading FF FE mark; it also names
    // t1.txt, the text with no hit.
    const QByteArray bytes = kv::test::readAll(info);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // The two mark bytes are skipped and the remaining byte count is halved to give the number of
    // UTF-16 units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains("t2.txt\t")) << text.toStdString();
    EXPECT_TRUE(text.contains("t1.txt")) << text.toStdString();
}

// Once t1.txt is removed, the copy reports failure but still keeps the one text that exists, so
// the count drops from 2 to 1.
TEST(ZudoveranceHousekeeping, ChosenTextsFromTheSourceTexts)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "a cat", "a cat" }), "cat"));
    TSharedChosenFilesClass chosen(false, {}, 0);
    EXPECT_TRUE(h->CopyFilenamesToChosenTexts(chosen));
    EXPECT_EQ(chosen.FileCount(), 2);
    ASSERT_TRUE(QFile::remove(dir.file("t1.txt")));
    EXPECT_FALSE(h->CopyFilenamesToChosenTexts(chosen));
    EXPECT_EQ(chosen.FileCount(), 1);
}

// In the first call, the tag marked for tag-string-only display becomes the list's "on" tag and
// the call returns true. In the second call, it returns false: "<s>" takes the new colour and
// description, "<p>" has no counterpart and is kept, and "<x>" is not added, so there are still
// two saved tags.
TEST(ZudoveranceHousekeeping, SavedTagsTakeTheTagFilesColoursWhereTheyMatch)
{
    auto h = zt::newHolder();
    TStoredTagRec s;
    s.tag = "<s>";
    s.foreground_colour = 1;
    TStoredTagRec p;
    p.tag = "<p>";
    p.foreground_colour = 2;
    p.tag_type = 1;
    p.isTagForTagStringOnlyDisplay = true;
    EXPECT_TRUE(h->CopyTagFileTagsToArrayOfSavedTagsDifferent({ s, p }));
    EXPECT_EQ(h->fZudoveranceList->tag_string_only_on, "<p>");
    s.foreground_colour = 7;
    s.description = "sentence";
    TStoredTagRec other;
    other.tag = "<x>";
    other.foreground_colour = 9;
    EXPECT_FALSE(h->CopyTagFileTagsToArrayOfSavedTagsDifferent({ s, other }));
    ASSERT_EQ(h->fArrayOfSavedTags.size(), 2u);
    EXPECT_EQ(h->fArrayOfSavedTags[0].tag.foreground_colour, 7);
    EXPECT_EQ(h->fArrayOfSavedTags[0].tag.description, "sentence");
    EXPECT_EQ(h->fArrayOfSavedTags[1].tag.foreground_colour, 2); // no counterpart: kept
}

// "cat*" is added twice, the first time with flags 0. Only two words are copied, so the repeat
// does not become a third; the second word's flags are whatever AddedSearchWords gave it by
// default.
TEST(ZudoveranceHousekeeping, SearchWordsCopiedWithTheirSettings)
{
    auto h = zt::newHolder();
    kv::TSearchWordItems items;
    items.splitAtSlashes = false;
    items.AddedSearchWords(QStringLiteral("cat*"), 0);
    items.AddedSearchWords(QStringLiteral("dog"));
    items.AddedSearchWords(QStringLiteral("cat*"));
    items[0].span = 7;
    h->CopySearchWordItemsToFSWSEtc(items);
    ASSERT_EQ(h->fSWs.Count(), 2);
    EXPECT_EQ(h->fSWs[0].typed, "cat*");
    EXPECT_EQ(h->fSWs[0].flags, 0);
    EXPECT_EQ(h->fSWs[0].span, 7);
    EXPECT_EQ(h->fSWs[1].flags, items[1].flags);
    EXPECT_EQ(h->fZudoveranceList->fsearch_words_to_seek, 2);
    EXPECT_GE(h->GetSWSFoundCounter().size(), 2u);
}

// Each line's set text is its hit as written in its text, so the pattern "cat*" leaves "Cat" and
// "cats" with their case kept. The return value counts the two lines.
TEST(ZudoveranceHousekeeping, SearchWordHitsIntoTheSetColumn)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "a Cat sat", "the cats ran" }), "cat*"));
    ASSERT_EQ(h->CopySearchWordHitsToSetColumn(), 2);
    QStringList sets;
    for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i)
        sets << h->fZudoveranceList->Entry(i)->GetSetText();
    sets.sort();
    EXPECT_EQ(sets, QStringList({ "Cat", "cats" }));
}

TEST(ZudoveranceHousekeeping, TheTextsDetailsAreSavedAfterMakingWhenTheUserAsks)
{
    kv::test::ScratchDir dir;
    const QString folderWas = GetLastOpenedFolder();
    ASSERT_TRUE(SetLastOpenedFolder(dir.path()));
    const auto texts = zt::writeTexts(dir, { "a cat", "no hit" });
    const auto infoFiles = [&] { return QDir(dir.path()).entryList({ QStringLiteral("*_FileInfo.txt") }, QDir::Files); };
    // The pass without saving comes first, so the single file expected in the second pass can only
    // come from that pass.
    for (const bool wanted : { false, true }) {
        SCOPED_TRACE(wanted);
        SetPostProcessSaveFilenames(wanted);
        auto h = zt::newHolder();
        ASSERT_TRUE(h->MakeZudoverance(texts, "cat"));
        const QStringList files = infoFiles();
        ASSERT_EQ(files.size(), wanted ? 1 : 0);
        if (!wanted)
            continue;
        // Named after the suggested name (the texts' folder and the search word).
        EXPECT_TRUE(files[0].endsWith(QStringLiteral("_FileInfo.txt")));
        EXPECT_TRUE(files[0].contains(QStringLiteral("_cat"))) << files[0].toStdString();
        const QByteArray bytes = kv::test::readAll(dir.file(files[0]));
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        EXPECT_TRUE(text.contains(QStringLiteral("t0.txt"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("t1.txt"))) << text.toStdString();
        // The holder's notes record the saved file's full path.
        EXPECT_TRUE(h->fNotes.join('\n').contains(dir.file(files[0]))) << h->fNotes.join('\n').toStdString();
    }
    SetPostProcessSaveFilenames(false);
    SetLastOpenedFolder(folderWas);
}

TEST(ZudoveranceHousekeeping, LineTextForExportSettingsAndTheSettingsLog)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "a cat and a dog" }), "cat/dog"));
    TZudoveranceList& l = *h->fZudoveranceList;

    // A line exported as text alone keeps as many characters as the hub allows (0: all).
    const int32_t allowedWas = GetConcCharactersForTextOnly();
    struct Case {
        int32_t allowed;
        const char* want;
    };
    // A limit of 5 keeps the first five characters, while 0 or any limit above the line's 11
    // characters keeps the whole line.
    for (const Case& c : { Case { 5, "the c" }, Case { 0, "the cat sat" }, Case { 40, "the cat sat" } }) {
        SetConcCharactersForTextOnly(c.allowed);
        EXPECT_EQ(l.ALineAsTextOnly(QStringLiteral("the cat sat")), QString::fromLatin1(c.want)) << c.allowed;
    }
    SetConcCharactersForTextOnly(allowedWas);

    // The list's settings end with the search words as typed.
    const QStringList details = l.DetailsOfCurrentSettings();
    ASSERT_FALSE(details.isEmpty());
    EXPECT_EQ(details.last(), _KVSearchWord + QStringLiteral(": cat/dog"));

    // A line whose mean word rank is not known yet is reported.
    ASSERT_EQ(l.Count(), 2);
    for (int32_t i = 0; i < l.Count(); ++i)
        l.Entry(i)->fData.base.zudoverance_line_mean_word_rank = 100 + i;
    EXPECT_FALSE(l.AnyUnknownAverageWordFrequency());
    // A mean word rank of 0 counts as not yet known.
    l.Entry(1)->fData.base.zudoverance_line_mean_word_rank = 0;
    EXPECT_TRUE(l.AnyUnknownAverageWordFrequency());

    // With a log kept, the settings' line names the procedure and its outcome.
    const QString log = dir.file("kelvane.log");
    // The log starts out as an empty file. The keeping switch and the filename are both cleared
    // before the file is read back, so that later tests write no log.
    ASSERT_TRUE(kv::test::writeAll(log, QByteArray()));
    SetLogFilename(log);
    global_keeping_log = true;
    h->WriteSettingsToLog(true, QStringLiteral("Scoring"));
    h->WriteSettingsToLog(false, QStringLiteral("Counting"));
    global_keeping_log = false;
    SetLogFilename(QString());
    const QString written = QString::fromUtf8(kv::test::readAll(log));
    EXPECT_TRUE(written.contains(_KVSettings + QStringLiteral(": Scoring success: True\r\n"))) << written.toStdString();
    EXPECT_TRUE(written.contains(_KVSettings + QStringLiteral(": Counting success: False\r\n"))) << written.toStdString();
}
