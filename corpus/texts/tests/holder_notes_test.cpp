/*
 * Tests how the holder builds its notes: the timing text for a process time, the standard opening
 * notes that replace any old ones, detail and later notes with their tab indents, and the notes
 * taken over when two holders merge. The tests change globals such as the process-time table and
 * batch mode, and reset them before they end so that later tests start clean.
 */
#include "holder_support.h"

#include "resource_strings.h"
#include "tool_tables.h"
#include "kv_format.h"

#include <gtest/gtest.h>

#include <memory>

using holder_test::TestHolder;

namespace {

// timingNoteText gives no note up to 200 ms and milliseconds just above that. Longer times show
// whole seconds, so 5700 ms reads 5. Still longer times show minutes and seconds and never move on
// to hours, so two hours, five minutes and nine seconds reads 125:09.
TEST(HolderNotes, TimingTable)
{
    struct Case {
        int64_t ms;
        const char* note; // empty: no note
    } cases[] = {
        { 150, "" },
        { 200, "" },
        { 350, "Took 350 ms" },
        { 5 * 1000 + 700, "Took 5 seconds" },
        { (65 * 60 + 3) * 1000, "Took 65:03" },
        { 3600 * 1000 + 400, "Took 60:00" }, // an hour is never reported as its milliseconds
        { (2 * 3600 + 5 * 60 + 9) * 1000, "Took 125:09" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(kv::timingNoteText(c.ms), QString::fromUtf8(c.note));
    }

    SetCurrentTool(ttWordlist);
    TestHolder h;
    // The holder reads the time from the global table by list kind; 150 ms is under the threshold,
    // so no note is added.
    kv::Global_process_times[kv::lkWordList] = 150;
    h.AddATimingNote(kv::lkWordList);
    EXPECT_TRUE(h.MainNotes().isEmpty());
    kv::Global_process_times[kv::lkWordList] = (65 * 60 + 3) * 1000;
    h.AddATimingNote(kv::lkWordList);
    EXPECT_EQ(h.MainNotes(), QStringList({ QStringLiteral("\tWord list (Took 65:03)") }));
    kv::Global_process_times[kv::lkWordList] = 0;
}

TEST(HolderNotes, StandardNotesReplaceTheOldOnesAndNameTheBatch)
{
    SetCurrentTool(ttWordlist);
    TestHolder h;
    h.MainNotes() << QStringLiteral("old");
    h.SetTotalFilesToProcess(12);

    // Batch mode is global: it is on for this one call only and switched off straight after.
    kv::Global_batch_mode = true;
    h.StartStandardNotes(QStringLiteral("7"), kv::lkWordList, QString(), QStringLiteral("from ten texts"));
    kv::Global_batch_mode = false;
    const QStringList& n = h.MainNotes();
    ASSERT_GE(n.size(), 5);
    EXPECT_EQ(n[0], QStringLiteral("Word list"));
    EXPECT_EQ(n[1], QStringLiteral("# 7"));
    EXPECT_EQ(n[2], QStringLiteral("from ten texts"));
    EXPECT_FALSE(n.contains(QStringLiteral("old")));
    EXPECT_TRUE(n.contains(Format(_KVCurrentXSettings, { _KVLanguage })));
    EXPECT_EQ(n.last(), QStringLiteral("\t") + Format(_KVNTotalFilesToProcess, { 12 }));

    // Outside batch mode the "# 7" line is not written, so index 1 holds something else.
    h.StartStandardNotes(QStringLiteral("7"), kv::lkWordList, QString(), QString());
    EXPECT_NE(h.MainNotes()[1], QStringLiteral("# 7")); // not in batch mode
}

TEST(HolderNotes, DetailsLaterNotesAndMerging)
{
    SetCurrentTool(ttWordlist);
    TestHolder h;
    // The first detail line gets one tab and the later ones get two; the empty detail line and the
    // empty during-computation note are both dropped.
    h.AddNoteDetails(std::make_unique<QStringList>(QStringList { "a", "", "b", "c" }), 2);
    h.AddOneDuringMainComputationNote(QString());
    h.AddOneDuringMainComputationNote(QStringLiteral("d"));
    EXPECT_EQ(h.MainNotes(), QStringList({ "\ta", "\t\tb", "\t\tc", "\td" }));

    h.MainNotes().clear();
    // A later note with empty text is dropped along with its heading; otherwise the heading goes
    // at index 1 and the note after it at index 2.
    h.AddOneLaterNote(QString(), QStringLiteral("ignored"));
    EXPECT_TRUE(h.MainNotes().isEmpty());
    h.AddOneLaterNote(QStringLiteral("sorted"), QStringLiteral("Sort"));
    ASSERT_EQ(h.MainNotes().size(), 3);
    EXPECT_EQ(h.MainNotes()[1], QStringLiteral("\tSort"));
    EXPECT_EQ(h.MainNotes()[2], QStringLiteral("\tsorted"));

    TestHolder other;
    other.MainNotes() << QStringLiteral("theirs");
    h.MainNotes().clear();
    // After merging, the first note names the merged file followed by a space, and the other
    // holder's notes follow it.
    EXPECT_TRUE(h.MergeWith(&other, QStringLiteral("b.lst")));
    ASSERT_EQ(h.MainNotes().size(), 2);
    EXPECT_TRUE(h.MainNotes()[0].startsWith(Format(_KVMergedWith, { QStringLiteral("b.lst") }) + ' '));
    EXPECT_EQ(h.MainNotes()[1], QStringLiteral("theirs"));
}

} // namespace
