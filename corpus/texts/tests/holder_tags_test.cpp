/*
 * Tests how the holder passes its tag settings on: the reader's tag switches, the tag handlers
 * rebuilt from the hub's tag file and markers and the notes that describe them, statistics rows
 * turned into chosen-file records, zip members counted among the texts to process, and the menu
 * checks that show the tag treatment. Tests that change hub-wide settings put them back before
 * they end.
 */
#include "holder_support.h"

#include "text_reader.h"
#include "tag_handler.h"
#include "chosen_texts_exchange.h"
#include "list_kinds.h"
#include "tool_tables.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

using holder_test::TestHolder;

namespace {

TEST(HolderTags, TheReaderTakesItsTagSwitchesFromTheHolderAndTheHandler)
{
    kv::test::ScratchDir dir;
    // A small text containing a tag is written so that SetupTheBuffer has a real file to open.
    QFile f(dir.file("t.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a <b>tag</b>");
    f.close();
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "t.txt";
    // Reads back the two ignore-tag switches that SetupTheBuffer sets; chunk processing is stubbed
    // out to succeed.
    struct Reader : TBufferProcessor {
        using TBufferProcessor::TBufferProcessor;
        bool ProcessAChunkOfFile(int, int, int) override { return true; }
        bool removing() const { return Removing_IgnoreTags; }
        bool marking() const { return Marking_IgnoreTags; }
    };
    // Both switches are on only when both holder flags are on; either flag being false turns both
    // switches off.
    const struct {
        bool inTexts, inDisplay, on;
    } cases[] = { { true, true, true }, { false, true, false }, { true, false, false }, { false, false, false } };
    for (const auto& c : cases) {
        TestHolder holder;
        holder.IgnoreTagsInTexts = c.inTexts;
        holder.IgnoreTagsInDisplay = c.inDisplay;
        Reader r(&holder, true, false, 0, d, nullptr);
        ASSERT_TRUE(r.SetupTheBuffer());
        EXPECT_EQ(r.removing(), c.on) << c.inTexts << c.inDisplay;
        EXPECT_EQ(r.marking(), c.on) << c.inTexts << c.inDisplay;
    }
    // A zudoverance's handler has its kept tags looked for after the unwanted-tag marking.
    for (const bool zudoverance : { false, true }) {
        // With no holder, the handler's zudoverance flag alone picks the running tool.
        TTextTagHandler h(0x809, 1252);
        h.IsZudoveranceVariant = zudoverance;
        Reader r(nullptr, true, false, 0, d, &h);
        ASSERT_TRUE(r.SetupTheBuffer());
        EXPECT_EQ(r.RunningTool, zudoverance ? ttZudoverancer : ttWordlist);
    }
}

TEST(HolderTags, ReCheckTagsAndNotesLines)
{
    SetCurrentTool(ttWordlist);
    // keep and translate are the two handlers that ReCheckTags rebuilds; the two tags saved to the
    // temporary tag file become keep's two entries.
    TTextTagHandler keep(0x809, 1252), translate(0x809, 1252);
    // The copy files the hub reports as changed.
    TTagsToKeepList source(0x809, 1252);
    for (const char* t : { "<p>", "<s>" }) {
        TStoredTagRec r;
        r.tag = t;
        source.items.push_back({ r });
    }
    ASSERT_TRUE(source.SavedToTempfile());
    // The hub is told that two tags are wanted and that the tag file has changed, and a
    // within-context cut is set up with "[" as its word and a skip length of 1.
    SetTagsWanted(2);
    SetTagModified(true);
    SetTextSelectingWithin(true);
    TTextSelectEntry cut {};
    cut.word[0] = u'[';
    cut.skipLength = 1;
    cut.extraFlag = 2;
    SetTextSelectWithinContext(1, cut);

    TestHolder h;
    h.TextTagHandler = &keep;
    h.TextTranslateTagHandler = &translate;
    // The markers come from the hub's text settings.
    TTextsett_rec32 before {}, ts {};
    GetTextSettings(before);
    ts = before;
    ASSERT_TRUE(kv::setTextMarker(ts, 15, QString(), true));
    // Marker 18 is set to "<h>\t"; the test expects it at index 4 of keep's marker array, and the
    // heading note shows the tab escaped as "\t".
    ASSERT_TRUE(kv::setTextMarker(ts, 18, "<h>\t", false));
    SetTextSettings(ts);
    h.ReCheckTags();
    // The hub's settings are put back straight after ReCheckTags; the checks that follow read
    // keep, not the hub.
    SetTextSettings(before);
    EXPECT_EQ(keep.ArrayOfTextMarkers[4].tag, "<h>\t");
    EXPECT_EQ(keep.Count(), 2);
    EXPECT_EQ(keep.ArrayOfTagfileTags.size(), 2u);
    // These counts are planted so that the notes report 3 kept and 1 cut.
    keep.fparts_of_text_counts = { 3, 1 };

    h.StartStandardNotes(QString(), kv::lkWordList, QString(), QString());
    const QStringList& n = h.MainNotes();
    EXPECT_TRUE(n.contains("\tTags to keep handled: 2"));
    EXPECT_TRUE(n.contains("\t\tcutting ["));
    EXPECT_TRUE(n.contains("\t\t1 cut"));
    EXPECT_TRUE(n.contains("\t\t3 kept"));
    EXPECT_TRUE(n.contains("\tSentence end marked by: auto"));
    EXPECT_TRUE(n.contains("\tHeading start marked by: <h>\\t"));
    EXPECT_TRUE(n.contains("\tSection end marked by: not marked"));

    // Starting a process clears the keep count; the hub flags are then reset for later tests.
    h.StartProcessUsingTextTagHandler();
    EXPECT_EQ(keep.fparts_of_text_counts.keep_count, 0);
    SetTextSelectingWithin(false);
    SetTagModified(false);
    SetTagsWanted(0);
}

// A row becomes a chosen-file record by splitting its path into folder and name, with no folder
// index. BuildKVFileDetails answers false for a null target and when a path repeats, yet still
// adds each distinct file once, giving two files.
TEST(HolderTags, StatsRowsAsChosenTexts)
{
    TKVBaseHolder holder { 1033, true };
    TKVStatsList stats(&holder, CurrentSignature(0));
    for (const char* name : { "/t/a.txt", "/t/sub/b.txt", "/t/a.txt" }) {
        TOne_text_stats_rec d;
        d.filename = name;
        d.text_size = 100;
        d.textual_date = 2451545.0;
        stats.Add(std::make_unique<TStatsEntry>(d, &stats, false));
    }
    const TChosenFileDetailsFullRec d = static_cast<TStatsEntry*>(stats.Items(1))->DataAsChosenFileRec();
    EXPECT_EQ(d.base.name, "b.txt");
    EXPECT_EQ(d.folderName, "/t/sub");
    EXPECT_EQ(d.base.size, 100);
    EXPECT_EQ(d.base.wanted, fw_ok);
    EXPECT_EQ(d.base.folderIndex, -1);
    TKVFileDetails files(false, 0);
    EXPECT_FALSE(stats.BuildKVFileDetails(nullptr));
    EXPECT_FALSE(stats.BuildKVFileDetails(&files)); // the third row repeats the first
    EXPECT_EQ(files.FileCount(), 2);
    EXPECT_EQ(files.FullFilename(1), "/t/sub/b.txt");
}

// A zip of three texts plus one plain text gives two file entries; counting the zip members raises
// the total to 3 + 1 = 4.
TEST(HolderTags, ZipsAmongTheChosenTextsCountTheirMembers)
{
    kv::test::ScratchDir dir;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(dir.file("three.zip")).constData(), ZIP_CREATE, &err);
    ASSERT_NE(z, nullptr);
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        zip_file_add(z, name, zip_source_buffer(z, "text", 4, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    QFile plain(dir.file("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("words");
    plain.close();
    TKVFileDetails files(false, 0);
    ASSERT_TRUE(files.ToolAddAFile(dir.file("three.zip")));
    ASSERT_TRUE(files.ToolAddAFile(dir.file("plain.txt")));
    TestHolder h;
    h.SetTotalFilesToProcess(files.FileCount());
    h.CheckAllFnamesForZippedEntries(files);
    EXPECT_EQ(h.TotalFilesToProcess(), 4);
    // The tag display of the text settings: its mark-up start and end characters.
    h.SetTextSettings_TagDisplay(u'[', u']');
    EXPECT_EQ(h.TextSettings().markupStartChar, u'[');
    EXPECT_EQ(h.TextSettings_TagDisplay(), std::make_pair(u'[', u']'));
}

TEST(HolderTags, MenuChecksShowTheTagTreatmentOfTheTextSettings)
{
    int redone = 0;
    Global_RedoMenuCheckStatesProc = [&] { ++redone; };
    const struct {
        int treatment;
        int checked; // the one tag-display item marked; -1 none
    } cases[] = { { 0, 219 }, { 1, 220 }, { 2, 223 }, { 3, 221 }, { 7, -1 } };
    // Every tag-display item is checked first, so each case shows that the call clears the others
    // and checks only its treatment's item; treatment 7 matches none. The redo callback runs once
    // per case, five times in all.
    for (const auto& c : cases) {
        TestHolder h;
        for (int tag : kTagTreatmentMenuTags)
            SetMenuItemChecked(tag, true);
        h.SetTextSettings_TagTreatment(c.treatment);
        h.CheckMenuItemsAfterLoadFromFile();
        for (int tag : kTagTreatmentMenuTags)
            EXPECT_EQ(GetMenuItemChecked(tag), tag == c.checked) << c.treatment << " " << tag;
    }
    EXPECT_EQ(redone, 5);
    Global_RedoMenuCheckStatesProc = nullptr;
}

} // namespace
