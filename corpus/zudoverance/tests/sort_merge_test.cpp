/*
 * Tests how zudoverance lines are sorted, merged, thinned by stop words and marked back into their
 * source texts. The sort tests build lines by hand with listOf, which stores each line's 1-based
 * place in merge_num. ids reads those numbers back in list order, so each expectation is a list of
 * original places. The larger sort tests compare DoASort with a std::stable_sort over the same
 * keys. Some tests change process-wide settings (a procedure tag, the modifications log name, the
 * counting thread count) and set them back at the end.
 */
#include "zudoverance_maker.h"
#include "zudoverance_test_support.h"

#include "current_tool.h"
#include "char_types.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "source_text_marking.h"
#include "zudoverance_counting.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace {

// One hand-made line: its text and the values that the sort keys read.
struct Fields {
    const char* text; // the hit is the first "cat"
    int32_t file; // 1-based text number
    double date;
    float percent;
    int32_t word;
    int32_t sentence;
    // Position within the sentence and the sentence's length: 1 of 4 gives 25%, 3 of 4 gives 75%,
    // 2 of 10 gives 20% and 4 of 5 gives 80%, which is where kind 20's expected order comes from.
    int32_t inSentence, sentenceWords;
    uint32_t byte;
    // Becomes the line's set text, which kind 12 compares.
    const char* category;
};

// Lines made by hand: id (kept in merge_num) = position in `lines` + 1.
std::unique_ptr<T_WholeLinewiseHolder> listOf(const std::vector<Fields>& lines, const QStringList& texts)
{
    auto h = zt::newHolder();
    // Each text's entry number is its 0-based index in `texts`, so Fields::file 1 names texts[0].
    TLinewiseFilenamelist& list = *h->fTextFilesWithSearchWord;
    for (int32_t i = 0; i < texts.size(); ++i) {
        TChosenFileDetailsFullRec d;
        d.folderName = "/corpus";
        d.base.name = texts[i];
        list.Add(std::make_unique<TLinewiseFilenameEntry>(&list, i, d));
    }
    list.EnsureOrderTableAllocated();
    int id = 0;
    for (const Fields& f : lines) {
        const QString s = QString::fromUtf8(f.text);
        // Copies the QString's UTF-16 units so CutLine and fillCharTypes get a char16_t buffer;
        // the length is in UTF-16 units, not bytes.
        std::u16string t(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
        // One character-type value per UTF-16 unit, filled by fillCharTypes for CutLine.
        std::vector<uint16_t> kinds(t.size());
        kv::fillCharTypes(t.data(), t.size(), kinds.data());
        // Every text given to listOf contains "cat", so the hit is never -1 here.
        const qsizetype hit = s.indexOf(QStringLiteral("cat"), 0, Qt::CaseInsensitive);
        TCutLine cut = CutLine(t.data(), kinds.data(), qsizetype(t.size()), hit, 3, 200);
        TSortInfoRec pos[102];
        // Only slots 45 to 55 are copied into the entry. Slot 50 holds the hit, 49 the word left
        // of it (kind 4) and 48 the word two to the left (kind 3).
        FillLinePositions(cut, 40, 60, pos);
        TLinewiseEntryRec l;
        auto& b = l.base;
        b.midpoint = int16_t(cut.midpoint);
        b.hit_characters = 3;
        for (int p = 45; p <= 55; ++p)
            b.At(p) = pos[p];
        // ids reads this back, so expected orders name lines by their 1-based place in `lines`.
        b.merge_num = ++id;
        b.filename_num_original = f.file;
        b.textfile_date = f.date;
        b.percent_of_file = f.percent;
        // Marks percent_of_file as set for the line.
        b.has_percent = 1;
        b.word_num = f.word;
        // Slot 1 of the unit arrays carries the sentence values that kinds 19 and 20 read.
        b.extras.unit_number[1] = f.sentence;
        b.extras.word_in_unit[1] = f.inSentence;
        b.extras.unit_words[1] = f.sentenceWords;
        b.byte_position = f.byte;
        // The cut text, which the whole-line kind 29 compares: "a zebra…" < "an apple…" < "one
        // mango…" < "the Apple…" gives 3, 1, 4, 2.
        l.conc_line = cut.line;
        // The list takes ownership of the entry on Add; the set text must be set before the entry
        // is moved in.
        auto e = std::make_unique<TZudoveranceEntry>(h->fZudoveranceList, std::move(l));
        e->SetSetText(QString::fromUtf8(f.category));
        h->fZudoveranceList->Add(std::move(e));
    }
    return h;
}

// The list's current order, given as the lines' 1-based places from when they were built.
std::vector<int> ids(const TZudoveranceList& l)
{
    std::vector<int> out;
    for (int32_t i = 0; i < l.Count(); ++i)
        out.push_back(l.Entry(i)->fData.base.merge_num);
    return out;
}

const std::vector<Fields> kLines = {
    { "an apple red cat sat", 1, 3.0, 5.5f, 40, 2, 1, 4, 9, "n" },
    { "the Apple blue cat ran", 2, 1.0, 12.25f, 7, 3, 3, 4, 2147483653u, "v" },
    { "a zebra green cat went", 3, 2.0, 1.0f, 300, 1, 2, 10, 10, "adj" },
    { "one mango red cat sat", 1, 4.0, 100.0f, 12, 9, 4, 5, 100, "n" },
};
const QStringList kTexts = { "b.txt", "a.txt", "c.txt" };

} // namespace

// Sorts by one kind at a time, with kind 31 (which compares nothing) on the other two levels, so
// ties keep their built order. SetSortDirections gives each kind its own direction.
TEST(SortZudoverance, EachKindOnItsOwn)
{
    struct Case {
        int kind;
        std::vector<int> want; // in the kind's own direction
    };
    const std::vector<Case> cases = {
        { 5, { 1, 2, 3, 4 } }, // the hit: all "cat", stable
        { 4, { 2, 3, 1, 4 } }, // the word left of the hit: blue, green, red, red
        { 3, { 1, 2, 4, 3 } }, // two to the left: apple = Apple (case ignored), mango, zebra
        { 6, { 2, 1, 4, 3 } }, // the word right of the hit: ran, sat, sat, went
        { 12, { 2, 1, 4, 3 } }, // category, descending: v, n, n, adj
        { 13, { 3, 1, 4, 2 } }, // text name, descending: c, b, b, a
        { 14, { 4, 1, 3, 2 } }, // date, descending
        { 17, { 4, 2, 1, 3 } }, // percentage, descending: 100, 12.25, 5.5, 1
        { 18, { 3, 1, 4, 2 } }, // word number, descending
        { 19, { 4, 2, 1, 3 } }, // sentence number, descending
        { 20, { 4, 2, 1, 3 } }, // position in sentence: 80, 75, 25, 20 %
        { 29, { 3, 1, 4, 2 } }, // the whole line, ascending
        { 30, { 2, 4, 3, 1 } }, // byte position, descending, as unsigned integers
        { 31, { 1, 2, 3, 4 } }, // compares nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh holder for each case, so the order left by one case never becomes the starting
        // order of the next.
        auto h = listOf(kLines, kTexts);
        TZudoveranceList& l = *h->fZudoveranceList;
        // The two lower levels are 31, so only the kind under test decides.
        l.SetThreeSorts(c.kind, 31, 31);
        l.SetSortDirections();
        // Sorts the whole range, from entry 0 to Count() - 1.
        l.DoASort(1, 0, l.Count() - 1);
        EXPECT_EQ(ids(l), c.want);
    }
}

// Checks that level 0's case rule decides whether level 1 is reached. It also checks sorting by
// highlighted collocates on levels 0, 1 and 2.
TEST(SortZudoverance, LevelsCaseAndHighlights)
{
    // Apple and apple are one word unless level 0 sorts by case; level 1 then decides.
    for (const bool caseSensitive : { false, true }) {
        auto h = listOf(kLines, kTexts);
        h->fSettings.caseSensitiveSort[0] = caseSensitive;
        TZudoveranceList& l = *h->fZudoveranceList;
        // Level 0 is the word two to the left, ascending; level 1 is the byte position,
        // descending.
        l.SetThreeSorts(3, 30, 31);
        l.sortState.ascending[0] = 1;
        l.sortState.ascending[1] = 0;
        l.DoASort(1, 0, l.Count() - 1);
        EXPECT_EQ(ids(l), caseSensitive ? std::vector<int>({ 1, 2, 4, 3 }) : std::vector<int>({ 2, 1, 4, 3 }));
    }
    auto h = listOf(kLines, kTexts);
    TZudoveranceList& l = *h->fZudoveranceList;
    // Highlights lines with the collocate "RED"; kind 28 then sorts by that highlight.
    l.HighlightRec.active = true;
    l.HighlightRec.colloc_w = "RED";
    l.HighlightRec.span_pos = 101;
    l.SetThreeSorts(28, 31, 31);
    l.SetSortDirections();
    l.DoASort(1, 0, l.Count() - 1);
    EXPECT_EQ(ids(l), std::vector<int>({ 2, 3, 1, 4 }));
    EXPECT_EQ(l.HighlightCount(*l.Entry(3)), 1);
    EXPECT_EQ(l.Entry(3)->Highlight().Highlight_span_pos_set, std::vector<int>({ 49 }));

    // On a lower level the highlighted collocates match by that level's case rule:
    // "RED" finds the lines with "red" only while that level ignores case.
    for (const int level : { 1, 2 })
        for (const bool caseSensitive : { false, true }) {
            auto hl = listOf(kLines, kTexts);
            hl->fSettings.caseSensitiveSort[level] = caseSensitive;
            TZudoveranceList& ll = *hl->fZudoveranceList;
            ll.HighlightRec.active = true;
            ll.HighlightRec.colloc_w = "RED";
            ll.HighlightRec.span_pos = 101;
            // Every level compares nothing except the one under test.
            int kinds[3] = { 31, 31, 31 };
            kinds[level] = 28;
            ll.SetThreeSorts(kinds[0], kinds[1], kinds[2]);
            // Only the tested level's direction is set; the other levels compare nothing, so their
            // direction does not matter.
            ll.sortState.ascending[level] = 1;
            ll.DoASort(1, 0, ll.Count() - 1);
            // Lines without a match first; equal lines keep their order.
            EXPECT_EQ(ids(ll), caseSensitive ? std::vector<int>({ 1, 2, 3, 4 }) : std::vector<int>({ 2, 3, 1, 4 }))
                << level;
        }
}

// Checks fixed mappings from header-grid arguments to sort kinds, and how far FarthestSpanPosition
// reaches from the hit.
TEST(SortZudoverance, GridColumnsAndFarthestPositions)
{
    auto h = zt::newHolder();
    const TZudoveranceList& l = *h->fZudoveranceList;
    // By the kind numbers used elsewhere in this file, the expected kinds are sentence number
    // (19), position in sentence (20), text name (13), word number (18) and category (12).
    EXPECT_EQ(l.HeaderColumnToSortNeeded(0, 5), 19);
    EXPECT_EQ(l.HeaderColumnToSortNeeded(1, 5), 20);
    EXPECT_EQ(l.HeaderColumnToSortNeeded(0, 13), 13);
    EXPECT_EQ(l.HeaderColumnToSortNeeded(2, 13), 18);
    EXPECT_EQ(l.HeaderColumnToSortNeeded(0, 20), 12);

    // Builds an entry with a word at each listed slot; the pair's second value goes into the
    // barrier field. The entry has no list.
    const auto line = [](std::vector<std::pair<int, uint8_t>> words) {
        TLinewiseEntryRec r;
        for (auto [p, barrier] : words)
            r.base.At(p) = { 0, 2, barrier, 0 };
        return TZudoveranceEntry(nullptr, std::move(r));
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint8_t>> words;
        bool left;
        int barrierLimit;
        int want;
    };
    // Traced from the cases: to the left the result is the last slot with a word, to the right it
    // is the slot past the last word. With barrierLimit 1, a barrier on a right-side slot ends the
    // reach at that slot, and a barrier on a left-side slot ends it one slot nearer the hit.
    const std::vector<Case> cases = {
        { "left: words at 49 and 48, none at 47", { { 50, 0 }, { 49, 0 }, { 48, 0 } }, true, 0, 48 },
        { "right: words at 51, 52, none at 53", { { 50, 0 }, { 51, 0 }, { 52, 0 } }, false, 0, 53 },
        { "right: punctuation between 51 and 52", { { 50, 0 }, { 51, 1 }, { 52, 0 } }, false, 1, 51 },
        { "left: punctuation between 48 and 49", { { 50, 0 }, { 49, 0 }, { 48, 1 } }, true, 1, 49 },
        { "left: every word to the limit", { { 50, 0 }, { 49, 0 }, { 48, 0 }, { 47, 0 }, { 46, 0 }, { 45, 0 } }, true, 0, 45 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is 45 to the left and 55 to the right of hit slot 50, so at most five slots
        // are searched each way.
        EXPECT_EQ(FarthestSpanPosition(c.left, c.left ? 45 : 55, c.barrierLimit, line(c.words)), c.want);
    }
}

// Two zudoverances share t2. Merging one file into the other must map each line to its text by
// name and its search word by text, not by the other file's numbering.
TEST(MergeZudoverance, LinesFindTheirTextsByNameAndSearchWordsByText)
{
    kv::test::ScratchDir dir;
    // writeTexts names the texts t0.txt, t1.txt and t2.txt, the names the expectations below use.
    auto texts = zt::writeTexts(dir, { "a cat here", "a dog there", "cat and dog" });
    auto a = zt::newHolder();
    ASSERT_TRUE(a->MakeZudoverance({ texts[0], texts[2] }, "cat"));
    auto b = zt::newHolder();
    ASSERT_TRUE(b->MakeZudoverance({ texts[1], texts[2] }, "dog"));
    ASSERT_TRUE(a->SaveToFile(dir.file("a.cnc"), 0, 0, 96));
    ASSERT_TRUE(b->SaveToFile(dir.file("b.cnc"), 0, 0, 96));
    auto merged = zt::newHolder();
    ASSERT_TRUE(merged->ReadWholeFromFile(dir.file("a.cnc"), int(current_tool_var)).b1);
    auto other = zt::newHolder();
    ASSERT_TRUE(other->ReadWholeFromFile(dir.file("b.cnc"), int(current_tool_var)).b1);
    // The second file's path is passed along with the holder read from it.
    ASSERT_TRUE(merged->MergeWith(other.get(), dir.file("b.cnc")));

    TZudoveranceList& l = *merged->fZudoveranceList;
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(merged->fSWs.AllTypedIn(), "cat/dog");
    // t2 is in both inputs but appears once, so merged lines from both sides must point at the
    // same entry.
    EXPECT_EQ(merged->fTextFilesWithSearchWord->Count(), 3); // t2 is not listed twice
    QStringList seen;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const auto* e = l.Entry(i);
        // Each line is keyed by text name, search word and byte offset. "cat and dog" gives cat at
        // 0 and dog at 8; "a cat here" and "a dog there" give 2.
        seen << QFileInfo(merged->LineFilename(*e)).fileName() + ":" + merged->fSWs[e->fData.base.sw_number].typed
                + ":" + QString::number(e->fData.base.byte_position);
    }
    // Sorted because the merge's line order is not what is being tested.
    seen.sort();
    EXPECT_EQ(seen, QStringList({ "t0.txt:cat:2", "t1.txt:dog:2", "t2.txt:cat:0", "t2.txt:dog:8" }));
    // Hits per search word in merged order: cat 2, dog 2.
    EXPECT_EQ(merged->GetSWSFoundCounter(), std::vector<int32_t>({ 2, 2 }));
    // Saved and read again, the merged zudoverance still names the same texts.
    ASSERT_TRUE(merged->SaveToFile(dir.file("m.cnc"), 0, 0, 96));
    auto again = zt::newHolder();
    ASSERT_TRUE(again->ReadWholeFromFile(dir.file("m.cnc"), int(current_tool_var)).b1);
    EXPECT_EQ(zt::hits(*again).size(), 4);
    for (int32_t i = 0; i < again->fZudoveranceList->Count(); ++i)
        EXPECT_FALSE(again->LineFilename(*again->fZudoveranceList->Entry(i)).isEmpty());
}

// Checks that collocates, plots and the timeline are worked out again for the merged lines and
// survive saving. After a stop word removes lines, none of them remain, either in memory or after
// saving.
TEST(MergeZudoverance, DerivedResultsDescribeTheLinesThatAreSaved)
{
    kv::test::ScratchDir dir;
    // Process-wide setting; it is set back to false at the end of the test.
    SetCarryoutProcedureTagBoolean(58, true); // the timeline is wanted
    auto texts = zt::writeTexts(dir, { "the cat sat.", "a dog ran." });
    auto a = zt::newHolder();
    ASSERT_TRUE(a->MakeZudoverance({ texts[0] }, "cat"));
    auto b = zt::newHolder();
    ASSERT_TRUE(b->MakeZudoverance({ texts[1] }, "dog"));
    // Before the merge, only a's line "the cat sat." is counted.
    ASSERT_EQ(zt::collocateTotals(*a->fCollocateList), "CAT 1,SAT 1,THE 1");
    ASSERT_TRUE(a->MergeWith(b.get(), dir.file("b.cnc")));

    // Merged: each word of the two lines once; a plot per search word and text.
    const auto check = [](const T_WholeLinewiseHolder& z, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(z.work_done.Collocates_computed);
        // The two lines together hold each of these six words once.
        EXPECT_EQ(zt::collocateTotals(*z.fCollocateList), "A 1,CAT 1,DOG 1,RAN 1,SAT 1,THE 1");
        // One plot for each pair of search word and text: cat in t0 and dog in t1.
        EXPECT_EQ(z.fConcPlotList->Count(), 2);
        ASSERT_TRUE(z.work_done.Timeline_computed);
        EXPECT_EQ(z.fTimeLineList->OverallTimeLineEntry->data.hits, 2u);
    };
    check(*a, "merged");
    ASSERT_TRUE(a->SaveToFile(dir.file("m.cnc"), 0, 0, 96));
    auto back = zt::newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(dir.file("m.cnc"), int(current_tool_var)).b1);
    check(*back, "read back");

    // A stop word takes lines away: nothing counted from the old lines stays.
    back->fZudoveranceList->RemoveAStopWord("DOG", 1, 1, 1, false, true);
    back->fZudoveranceList->Zap(false);
    ASSERT_TRUE(back->SaveToFile(dir.file("s.cnc"), 0, 0, 96));
    auto stopped = zt::newHolder();
    ASSERT_TRUE(stopped->ReadWholeFromFile(dir.file("s.cnc"), int(current_tool_var)).b1);
    EXPECT_EQ(zt::hits(*stopped).size(), 1);
    // Both the holder in memory and its saved copy must have every derived flag cleared and every
    // derived list empty, rather than keeping counts from the removed line.
    for (const T_WholeLinewiseHolder* z : { back.get(), stopped.get() }) {
        EXPECT_FALSE(z->work_done.Collocates_computed || z->work_done.Clusters_computed
            || z->work_done.Patterns_computed || z->work_done.Plot_computed || z->work_done.Timeline_computed);
        EXPECT_EQ(z->fCollocateList->Count() + z->fConcPlotList->Count() + z->fTimeLineList->Count(), 0);
    }
    SetCarryoutProcedureTagBoolean(58, false);
}

// Counted again after a merge, every derived result is the one a zudoverance
// made of all the texts at once has: each list counted, none from the other's
// numbering of the words or left as it was before the merge.
TEST(MergeZudoverance, DerivedResultsAreThoseOfOneMadeOfAllTheTexts)
{
    kv::test::ScratchDir dir;
    auto texts = zt::writeTexts(dir,
        { "the old cat sat on the mat. the old cat ran to the old dog.",
            "the old cat sat by the door. a young cat sat on the old mat." });
    auto a = zt::newHolder();
    ASSERT_TRUE(a->MakeZudoverance({ texts[0] }, "cat"));
    auto b = zt::newHolder();
    ASSERT_TRUE(b->MakeZudoverance({ texts[1] }, "cat"));
    ASSERT_TRUE(a->MergeWith(b.get(), dir.file("b.cnc")));
    auto whole = zt::newHolder();
    ASSERT_TRUE(whole->MakeZudoverance(texts, "cat"));

    // Each text has "cat" twice, so four hits.
    ASSERT_EQ(zt::hits(*a).size(), 4);
    EXPECT_EQ(zt::collocateTotals(*a->fCollocateList), zt::collocateTotals(*whole->fCollocateList));
    EXPECT_EQ(zt::clusters(*a->fClusterList), zt::clusters(*whole->fClusterList));
    // Clusters and patterns must not be empty, or the equality checks above would pass trivially.
    EXPECT_FALSE(zt::clusters(*a->fClusterList).isEmpty());
    EXPECT_EQ(zt::patterns(*a->fPatternsList), zt::patterns(*whole->fPatternsList));
    EXPECT_FALSE(zt::patterns(*a->fPatternsList).isEmpty());
    EXPECT_EQ(a->fConcPlotList->Count(), whole->fConcPlotList->Count());
}

// In "the cat and a dog and the cat" there are three hits. The two CAT lines are counted as
// stop-list tokens and then zapped.
TEST(StopWords, LinesWhoseHitIsAStopWordGo)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat and a dog and the cat" }), "cat/dog"));
    TZudoveranceList& l = *h->fZudoveranceList;
    l.RemoveAStopWord("CAT", 1, 1, 1, false, true);
    EXPECT_EQ(l.stoplist_tokens, 2);
    l.Zap(false);
    // Only the dog line remains; "dog" starts at byte 14 of the text.
    EXPECT_EQ(zt::hits(*h), QStringList({ "1:14:dog" }));
}

// Marks each line's set text into its source text just before the hit. The marks go in at byte
// offsets in UTF-8 and UTF-16LE texts. Each file gets one backup, and a text changed since the
// zudoverance was made is refused.
TEST(MarkSourceTexts, MarksGoInAtTrueBytePositionsOnceEachTextAndOnlyIntoUnchangedTexts)
{
    kv::test::ScratchDir dir;
    const QByteArray utf8 = "\xEF\xBB\xBF\xC3\x87" "a va. cat one, cat two.";
    const QByteArray utf16 = zt::utf16le(QStringLiteral("\u00C7a cat"));
    auto texts = zt::writeTexts(dir, { utf8, utf16, "a cat to be changed" });
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(texts, "cat"));
    TZudoveranceList& l = *h->fZudoveranceList;
    // Two hits in t0, one in t1 and one in t2.
    ASSERT_EQ(l.Count(), 4);
    for (int32_t i = 0; i < l.Count(); ++i)
        l.Entry(i)->SetSetText("N");
    // With mst_none nothing is marked and the call returns -1.
    EXPECT_EQ(h->ModifySourceTexts(mst_none, QChar('_'), QString(), false), -1);

    // The third text changes after the zudoverance was made.
    ASSERT_TRUE(kv::test::writeAll(dir.file("t2.txt"), "a cat to be changed!"));
    // Three insertions: two in t0 and one in t1. t2 is skipped because its contents no longer
    // match.
    EXPECT_EQ(h->ModifySourceTexts(mst_set, QChar('_'), QString(), false), 3);
    EXPECT_EQ(kv::test::readAll(dir.file("t0.txt")), "\xEF\xBB\xBF\xC3\x87" "a va. <ut_N/>cat one, <ut_N/>cat two.");
    // The backup holds the text's bytes from before marking.
    EXPECT_EQ(kv::test::readAll(dir.file("t0.txt.original")), utf8);
    EXPECT_EQ(kv::test::readAll(dir.file("t1.txt")), zt::utf16le(QStringLiteral("\u00C7a <ut_N/>cat")));
    // The refused text is left as the test wrote it, and no backup is made for it.
    EXPECT_EQ(kv::test::readAll(dir.file("t2.txt")), "a cat to be changed!");
    EXPECT_FALSE(QFileInfo::exists(dir.file("t2.txt.original")));
    ASSERT_EQ(l.modify_refusals.size(), 1);
    EXPECT_TRUE(l.modify_refusals[0].contains("changed"));

    // Each line now points at its hit in the marked text.
    const QByteArray marked = kv::test::readAll(dir.file("t0.txt"));
    for (int32_t i = 0; i < l.Count(); ++i) {
        const auto& b = l.Entry(i)->fData.base;
        if (h->LineFilename(*l.Entry(i)).endsWith("t0.txt")) {
            EXPECT_EQ(marked.mid(b.byte_position, 3), "cat");
        }
    }
    // A second run marks again but keeps the first backup.
    EXPECT_EQ(h->ModifySourceTexts(mst_set, QChar('_'), QString(), false), 3);
    EXPECT_EQ(kv::test::readAll(dir.file("t0.txt.original")), utf8);
    EXPECT_TRUE(kv::test::readAll(dir.file("t0.txt")).contains("<ut_N/><ut_N/>cat one"));
}

// A symbolic link already in place at t0's backup name is not taken as a backup. t0 is left
// unmarked and nothing is written through the link.
TEST(MarkSourceTexts, APlantedOriginalLinkIsNoBackupAndTheTextIsRefused)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "a cat", "one cat" }), "cat"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("kept.txt"), "not a copy of t0"));
    ASSERT_TRUE(QFile::link(dir.file("kept.txt"), dir.file("t0.txt.original")));
    TZudoveranceList& l = *h->fZudoveranceList;
    for (int32_t i = 0; i < l.Count(); ++i)
        l.Entry(i)->SetSetText("N");
    // Only t1's single hit is marked.
    EXPECT_EQ(h->ModifySourceTexts(mst_set, QChar('_'), QString(), false), 1);
    EXPECT_EQ(kv::test::readAll(dir.file("t0.txt")), "a cat");
    EXPECT_EQ(kv::test::readAll(dir.file("kept.txt")), "not a copy of t0");
    // The link is still there and still a link.
    EXPECT_TRUE(QFileInfo(dir.file("t0.txt.original")).isSymLink());
    ASSERT_EQ(l.modify_refusals.size(), 1);
    EXPECT_TRUE(
        l.modify_refusals[0].contains("t0.txt.original") && l.modify_refusals[0].contains("no backup"))
        << l.modify_refusals[0].toStdString();
    // The other text is marked as usual, with its backup.
    EXPECT_EQ(kv::test::readAll(dir.file("t1.txt")), "one <ut_N/>cat");
    EXPECT_EQ(kv::test::readAll(dir.file("t1.txt.original")), "one cat");
}

// With mst_search_word, the spaces inside each hit are joined with the given character. A marker
// text or a dated log adds a numbered mark before each joined hit.
TEST(MarkSourceTexts, JoiningTheSpacesOfAPhrase)
{
    struct Case {
        const char* what;
        QByteArray text;
        QString search, marker;
        bool dated;
        int32_t insertions;
        QByteArray after;
    };
    const std::vector<Case> cases = {
        { "spaces only", "in New York and new york", "new york", "", false, 2, "in New_York and new_york" },
        { "two lines on one hit change it once", "in New York today", "new york/new *", "", false, 1,
            "in New_York today" },
        { "a marker text marks each joined hit with its number", "New York and new york", "new york", "NY", false, 2,
            "<ut_NY1/>New_York and <ut_NY2/>new_york" },
        { "dated: the log's mark goes in", "in New York today", "new york", "", true, 1, "in <ut__1/>New_York today" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        // Each case logs to its own scratch directory, and the name is cleared at the end of the
        // case.
        SetModificationsLogFilename(dir.file("log.txt"));
        auto h = zt::newHolder();
        ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { c.text }), c.search));
        // The last two arguments are the marker text and whether the change is dated.
        EXPECT_EQ(h->ModifySourceTexts(mst_search_word, QChar('_'), c.marker, c.dated), c.insertions);
        const QByteArray after = kv::test::readAll(dir.file("t0.txt"));
        EXPECT_EQ(after, c.after);
        // Every line still points at its hit.
        for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i) {
            const auto& b = h->fZudoveranceList->Entry(i)->fData.base;
            EXPECT_EQ(QString::fromLatin1(after.mid(b.byte_position, 3)).toLower(), "new");
        }
        if (c.dated) {
            EXPECT_TRUE(kv::test::readAll(dir.file("log.txt")).size() > 0);
        }
        SetModificationsLogFilename(QString());
    }
}

// Sorts on three levels with directions asc, desc, asc. It checks that lines equal on all keys
// keep their built order.
TEST(SortZudoverance, ManyLinesOnThreeLevelsKeepTheOrderOfEqualLines)
{
    // 70,000 lines whose three keys need more bits than one number holds
    // beside the line's place; lines i and i + 35,000 are equal on all three.
    constexpr int kHalf = 35000;
    auto h = zt::newHolder();
    TZudoveranceList& l = *h->fZudoveranceList;
    struct Keys {
        int32_t word;
        uint32_t byte;
        float percent;
    };
    std::vector<Keys> keys;
    for (int i = 0; i < 2 * kHalf; ++i) {
        const int j = i % kHalf;
        keys.push_back({ int32_t((j * 7919) % kHalf), uint32_t((j * 104729u) % 34981u), float((j * 31) % 34961) });
        TLinewiseEntryRec line;
        line.base.word_num = keys.back().word;
        line.base.byte_position = keys.back().byte;
        line.base.percent_of_file = keys.back().percent;
        line.base.has_percent = 1;
        line.base.merge_num = i + 1;
        // Every line has the same text; these sort kinds never read it.
        line.conc_line = QStringLiteral("a cat");
        l.Add(std::make_unique<TZudoveranceEntry>(h->fZudoveranceList, std::move(line)));
    }
    l.SetThreeSorts(30, 18, 17); // byte position, word number, percentage
    l.sortState.ascending[0] = 1;
    l.sortState.ascending[1] = 0;
    l.sortState.ascending[2] = 1;
    l.DoASort(1, 0, l.Count() - 1);

    // The expected order: ids sorted by the same three keys. It is a stable sort, so full ties
    // keep id order.
    std::vector<int> want(keys.size());
    std::iota(want.begin(), want.end(), 1);
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
        const Keys& x = keys[size_t(a - 1)];
        const Keys& y = keys[size_t(b - 1)];
        if (x.byte != y.byte)
            return x.byte < y.byte;
        if (x.word != y.word)
            return x.word > y.word;
        return x.percent < y.percent;
    });
    EXPECT_EQ(ids(l), want);
}

// Sorts by the word left of the hit, ignoring case, and checks the result against the lower-case
// words.
TEST(SortZudoverance, ManyLinesByAWordAreInAlphabeticalOrderWhateverTheirCase)
{
    // 24,000 lines (enough for the work to be parted over threads) of 3,000
    // words of plain letters before the hit, some in capitals, some lines with
    // no word there; ignoring case, such words sort as their small letters do,
    // and the byte position (all different) decides between equal words.
    constexpr int kLines = 24000;
    std::vector<Fields> lines;
    std::vector<std::string> storage;
    std::vector<std::pair<std::string, uint32_t>> keys; // small letters, byte
    // Reserved so push_back never reallocates; lines keeps c_str() pointers into these strings
    // until listOf has copied them.
    storage.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        std::string w;
        if (i % 97 != 0)
            for (int v = (i * 7919) % 3000 + 1; v > 0; v /= 26)
                w += char('a' + v % 26);
        std::string lower = w;
        // Every 7th line is capitalised and every 11th is in capitals, while its key stays in
        // small letters.
        if (i % 7 == 0 && !w.empty())
            w[0] = char(w[0] - 'a' + 'A');
        if (i % 11 == 0)
            std::transform(w.begin(), w.end(), w.begin(), [](char c) { return char(std::toupper(c)); });
        storage.push_back(w.empty() ? "cat sat" : w + " cat sat");
        const uint32_t byte = uint32_t((i * 104729u) % 1000003u);
        // The key is the word in small letters and the byte offset. A missing word is the empty
        // string and sorts first.
        keys.push_back({ lower, byte });
        lines.push_back({ storage.back().c_str(), 1, 1.0, 1.0f, i, 1, 1, 1, byte, "" });
    }
    auto h = listOf(lines, { "a.txt" });
    TZudoveranceList& l = *h->fZudoveranceList;
    // Highlights counted before go with the sort, on every line.
    for (int32_t i = 0; i < l.Count(); ++i)
        l.Entry(i)->HighlightToSet().Highlight_number = 1;
    l.SetThreeSorts(4, 30, 31); // the word left of the hit, then the byte position
    l.sortState.ascending[0] = l.sortState.ascending[1] = 1;
    l.DoASort(1, 0, l.Count() - 1);
    int32_t highlighted = 0;
    for (int32_t i = 0; i < l.Count(); ++i)
        highlighted += l.Entry(i)->Highlight().Highlight_number == 1;
    EXPECT_EQ(highlighted, 0);

    std::vector<int> want(keys.size());
    std::iota(want.begin(), want.end(), 1);
    // The byte offsets differ on every line, so this order is total and a plain sort is enough.
    std::sort(want.begin(), want.end(), [&](int a, int b) { return keys[size_t(a - 1)] < keys[size_t(b - 1)]; });
    EXPECT_EQ(ids(l), want);
}

// Each case is run with the counting threads at 1 and at 0 (every core). It must match a stable
// level-by-level sort exactly.
TEST(SortZudoverance, ManyLinesSortAsALiteralSortOnAnyNumberOfThreads)
{
    // 40,000 lines, parted into blocks over the threads: before the hit one of
    // 300 (or 20,000: more distinct words than a block of them holds) words in
    // small letters, capitalised or in capitals (a few lines have none); byte
    // positions that ascend, three lines to each; word numbers that repeat in
    // no order. Each setting is compared with a stable sort that compares the
    // lines themselves, level by level, on one thread and on every core.
    constexpr int kLines = 40000;
    // Builds 40,000 lines with words drawn from `words` values. Capitalisation depends on i % 3.
    // The byte offset is i / 3, so three lines share each offset. The word number is (i * 104729)
    // % 5000, so for i = 4 it is 3916.
    const auto linesOf = [](int words, std::vector<std::string>& storage) {
        std::vector<Fields> lines;
        // Reserved so the c_str() pointers kept in lines stay valid.
        storage.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            std::string w;
            if (i % 97 != 0)
                for (int v = (i * 7919) % words + 1; v > 0; v /= 26)
                    w += char('a' + v % 26);
            if (i % 3 == 1 && !w.empty())
                w[0] = char(w[0] - 'a' + 'A');
            if (i % 3 == 2)
                std::transform(w.begin(), w.end(), w.begin(), [](char c) { return char(std::toupper(c)); });
            storage.push_back(w.empty() ? "cat sat" : w + " cat sat");
            lines.push_back({ storage.back().c_str(), 1, 1.0, 1.0f, int32_t((int64_t(i) * 104729) % 5000), 1, 1, 1, uint32_t(i / 3), "" });
        }
        return lines;
    };
    struct Case {
        // The sort kinds for the three levels, their directions, the case rule for kind 4, and how
        // many distinct words are used.
        int kinds[3];
        uint8_t ascending[3];
        bool caseSensitive;
        int words = 300;
    };
    const std::vector<Case> cases = {
        { { 30, 31, 31 }, { 1, 1, 1 }, false }, // already in order
        { { 30, 31, 31 }, { 0, 1, 1 }, false }, // the other way: equal lines keep their order
        { { 30, 4, 18 }, { 1, 1, 0 }, false }, // in order on the first level only
        { { 18, 30, 31 }, { 1, 0, 1 }, false },
        { { 4, 30, 31 }, { 1, 1, 1 }, false }, // words whatever their case
        { { 4, 18, 31 }, { 0, 1, 1 }, true }, // words in their case, the other way
        { { 4, 30, 31 }, { 1, 1, 1 }, false, 20000 },
        { { 4, 18, 31 }, { 0, 1, 1 }, true, 20000 },
    };
    for (const Case& c : cases)
        for (const int threads : { 1, 0 }) {
            SCOPED_TRACE(testing::Message() << c.kinds[0] << " " << c.kinds[1] << " " << c.kinds[2] << " "
                                            << int(c.ascending[0]) << int(c.ascending[1]) << int(c.ascending[2])
                                            << (c.caseSensitive ? " case" : "") << " words " << c.words
                                            << " threads " << threads);
            std::vector<std::string> storage;
            const std::vector<Fields> lines = linesOf(c.words, storage);
            auto h = listOf(lines, { "a.txt" });
            // Kind 4 appears only on level 0 or 1, so these two levels carry the case rule.
            h->fSettings.caseSensitiveSort[0] = h->fSettings.caseSensitiveSort[1] = c.caseSensitive;
            TZudoveranceList& l = *h->fZudoveranceList;
            l.SetThreeSorts(c.kinds[0], c.kinds[1], c.kinds[2]);
            l.sortState.levels = 3;
            std::copy(c.ascending, c.ascending + 3, l.sortState.ascending);
            // Entry pointers in built order. Once stably sorted, they are the order DoASort must
            // reproduce.
            std::vector<const TZudoveranceEntry*> literal;
            for (int32_t i = 0; i < l.Count(); ++i)
                literal.push_back(l.Entry(i));
            // The same collator and case rule the list uses, so kind 4 compares words exactly as
            // the sort should.
            const auto& collator = kv::Collator::forLcid(l.LCID(), c.caseSensitive);
            // Returns -1, 0 or 1 for one level. Kind 31 and any kind not listed compare equal.
            const auto compare = [&](int kind, const TZudoveranceEntry& a, const TZudoveranceEntry& b) {
                const auto& x = a.fData.base;
                const auto& y = b.fData.base;
                switch (kind) {
                case 4:
                    // Slot 49 is the word just left of the hit; with case, the comparison goes
                    // through compareWords.
                    return c.caseSensitive ? kv::compareWords(collator, a.WordViewAtSpan(49), b.WordViewAtSpan(49))
                                           : collator.compare(a.WordViewAtSpan(49), b.WordViewAtSpan(49));
                case 18:
                    return x.word_num < y.word_num ? -1 : x.word_num > y.word_num;
                case 30:
                    return x.byte_position < y.byte_position ? -1 : x.byte_position > y.byte_position;
                default:
                    return 0;
                }
            };
            std::stable_sort(literal.begin(), literal.end(), [&](const TZudoveranceEntry* a, const TZudoveranceEntry* b) {
                for (int level = 0; level < 3; ++level)
                    if (const int d = compare(c.kinds[level], *a, *b))
                        return c.ascending[level] ? d < 0 : d > 0;
                return false;
            });
            // Process-wide thread count for the sort, set back to 0 as soon as the sort is done.
            kv::gZudoveranceCountingThreads = threads;
            l.DoASort(1, 0, l.Count() - 1);
            kv::gZudoveranceCountingThreads = 0;
            int32_t misplaced = 0;
            // Counts entries in the wrong place rather than failing per line, so one failure does
            // not print 40,000 messages.
            for (int32_t i = 0; i < l.Count(); ++i)
                misplaced += l.Entry(i) != literal[size_t(i)];
            EXPECT_EQ(misplaced, 0);
        }
}
