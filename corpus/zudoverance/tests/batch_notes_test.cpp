// Batch zudoverances, jump-to places, the reference list's mean word rank, the
// notes and the menu options.
#include "batch_run.h"
#include "list_kinds.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "jump_to_list.h"
#include "kvhub7.h"
#include "wordlist.h"
#include "zip_recognition.h"
#include "zudoverance_test_support.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>

using zt::hits;
using zt::newHolder;
using zt::writeTexts;

namespace {

std::set<QString> zipNames(const QString& name)
{
    QStringList names;
    kv::ZipMemberNames(name, names);
    return { names.begin(), names.end() };
}

std::set<QString> cncFiles(const QString& folder)
{
    const QStringList l = QDir(folder).entryList({ QStringLiteral("*.cnc") }, QDir::Files);
    return { l.begin(), l.end() };
}

} // namespace

TEST(MakeZudoverance, BatchModeSavesOneZudoveranceOfEachTextWithHits)
{
    kv::test::ScratchDir dir;
    auto texts = writeTexts(dir, { "a cat and a cat", "no hits here", "one cat" });
    texts.push_back(zt::chosen(dir.path(), "missing.txt"));
    for (const bool zip : { false, true }) {
        SCOPED_TRACE(zip);
        const QString root = dir.file(zip ? "zipped" : "plain");
        BatchProcedures = kv::freshBatchProcedures();
        BatchProcedures.BatchRootFolder = root;
        BatchProcedures.Zip_Too = zip;
        auto h = newHolder();
        ASSERT_TRUE(h->MakeZudoverance(texts, "cat", true)) << h->MakeProblem.toStdString();
        EXPECT_EQ(h->failed_texts, 1);
        EXPECT_EQ(h->fZudoveranceList->Count(), 0); // every text's lines went to its own file
        if (zip) {
            EXPECT_EQ(cncFiles(root), std::set<QString>());
            EXPECT_EQ(zipNames(QDir(root).filePath("zipped.zip")), (std::set<QString> { "t0.cnc", "t2.cnc" }));
        } else {
            ASSERT_EQ(cncFiles(root), (std::set<QString> { "t0.cnc", "t2.cnc" }));
            // Each file holds its own text's lines, numbered in its own text list.
            // Each carries what was counted from its own lines: "one [cat]" gives
            // the two words once; "a [cat] and a cat" and "a cat and a [cat]" one
            // plot of two hits.
            struct Derived {
                const char* collocates; // nullptr: not checked
                int plotHits;
            };
            const std::map<QString, Derived> derived { { "t0.cnc", { nullptr, 2 } }, { "t2.cnc", { "CAT 1,ONE 1", 1 } } };
            for (const auto& [file, want] : { std::pair { "t0.cnc", QStringList { "1:2:cat", "1:12:cat" } },
                     std::pair { "t2.cnc", QStringList { "1:4:cat" } } }) {
                auto back = newHolder();
                ASSERT_TRUE(back->ReadWholeFromFile(QDir(root).filePath(file), int(current_tool_var)).b1)
                    << back->ReadProblem.toStdString();
                EXPECT_EQ(hits(*back), want) << file;
                ASSERT_EQ(back->fTextFilesWithSearchWord->Count(), 1);
                EXPECT_EQ(QFileInfo(back->LineFilename(*back->fZudoveranceList->Entry(0))).fileName(),
                    QString(file).replace(".cnc", ".txt"));
                EXPECT_EQ(back->fTextFilesWithoutSearchWord.Count(), 0);
                const Derived& d = derived.at(file);
                EXPECT_TRUE(back->work_done.Collocates_computed && back->work_done.Plot_computed) << file;
                if (d.collocates) {
                    EXPECT_EQ(zt::collocateTotals(*back->fCollocateList), d.collocates);
                }
                ASSERT_EQ(back->fConcPlotList->Count(), 1) << file;
                EXPECT_EQ(back->fConcPlotList->Entry(0)->data.hits, d.plotHits) << file;
            }
        }
    }
    // Without a batch folder nothing is made.
    BatchProcedures = kv::freshBatchProcedures();
    auto h = newHolder();
    EXPECT_FALSE(h->MakeZudoverance(texts, "cat", true));
    EXPECT_FALSE(h->MakeProblem.isEmpty());
}

TEST(MakeZudoverance, JumpToListKeepsOnlyTheHitsAtItsPlaces)
{
    kv::test::ScratchDir dir;
    const auto texts = writeTexts(dir, { "cat one cat two cat", "cat cat", "x cat" });
    TLinewiseJumpToList jumps;
    jumps.Add({ 2, 2 });
    jumps.Add({ 0, 16 });
    jumps.Add({ 0, 8 });
    jumps.Add({ 0, 9 }); // no hit starts there
    jumps.Add({ 7, 0 }); // names no text
    auto h = newHolder();
    ASSERT_TRUE(h->MakeZudoverance(texts, "cat/one", jumps));
    // Text 1 is not read at all; the others keep only their places, and "one"
    // (at byte 4) is at none of them.
    EXPECT_EQ(hits(*h), QStringList({ "1:8:cat", "1:16:cat", "2:2:cat" }));
    EXPECT_EQ(h->fTextFilesWithSearchWord->Count(), 2);
    for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i)
        EXPECT_EQ(int32_t(h->fZudoveranceList->Entry(i)->fData.base.word_num), 0);
    EXPECT_FALSE(h->fJumpToMode);
    // A list that names none of the texts makes nothing.
    TLinewiseJumpToList none;
    none.Add({ 5, 1 });
    EXPECT_FALSE(newHolder()->MakeZudoverance(texts, "cat", none));
}

TEST(ZudoveranceSort, MeanWordRankAgainstAReferenceList)
{
    kv::test::ScratchDir dir;
    // The reference list: the 4, cat 3, sat 2, mat 1 -> ranks 0, 1, 2, 3 of 4 entries.
    const QString lst = dir.file("reference.lst");
    {
        const int tool = current_tool_var;
        SetCurrentTool(ttWordlist);
        auto wl = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        wl->WordlistSettings.SetAllDefaults();
        wl->WordlistSettings.minWordLength = 1;
        wl->WordlistSettings.minFrequency = 1;
        const auto ref = writeTexts(dir, { "the the the the cat cat cat sat sat mat" });
        int converted = 0;
        ASSERT_TRUE(wl->MakeWordlist(ref, 0, 0, converted));
        ASSERT_TRUE(wl->SaveToFile(lst, 0, 0, 96));
        SetCurrentTool(tool);
    }
    kv::test::ScratchDir texts;
    auto h = newHolder();
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(texts, { "The cat sat.", "a mat, the cat", "Cat mat" }), "cat"));
    // No reference list: every line's rank is 1.
    EXPECT_EQ(h->LineMeanWordRank(*h->fZudoveranceList->Entry(0)), 1);
    EXPECT_FALSE(h->LoadedAReferenceCorpusWordlist(dir.file("none.lst")));
    ASSERT_TRUE(h->LoadedAReferenceCorpusWordlist(lst));
    // Worked out by hand: capitalised words are skipped, unknown words count 4 + 1000.
    //   "The cat sat."    cat 1, sat 2            -> 1.5 -> 2
    //   "a mat, the cat"  a 1004, mat 3, the 0, cat 1 -> 252
    //   "Cat mat"         mat 3                   -> 3
    auto& list = *h->fZudoveranceList;
    list.SetThreeSorts(27, 30, 30);
    list.sortState.ascending[0] = 1;
    list.DoASort(1, 0, list.Count() - 1);
    std::vector<int32_t> ranks;
    for (int32_t i = 0; i < list.Count(); ++i)
        ranks.push_back(int32_t(list.Entry(i)->fData.base.zudoverance_line_mean_word_rank));
    EXPECT_EQ(ranks, (std::vector<int32_t> { 2, 3, 252 }));
    EXPECT_EQ(h->LineFilename(*list.Entry(1)).section('/', -1), "t2.txt");
}

TEST(ZudoveranceNotes, SearchWordResultsAndSettings)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    h->fSettings.hitsWantedPerSw = 2;
    h->MakeOptions.contextWords = "big";
    TCollocateFilters filters;
    filters.minimumFrequency = 3;
    filters.minimumTexts = 2;
    filters.minimumLength = 4;
    StoreCollocateFilters(h->fSettings, filters);
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "big cat big dog big cat big cat", "nothing" }), "cat/dog"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 3); // two cats (the quota), one dog
    const QStringList& notes = h->fNotes;
    const QString all = notes.join('\n');
    EXPECT_TRUE(notes.contains("\tzudoverance found: 3")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\tentries reached your preset limit (2)")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\tcat: 2 found (66.67%)")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\tdog: 1 found (33.33%)")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\t60 characters saved per entry")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\tContext words: big")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\tSearch word not found: Total texts = 1")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\t\tnot found in t1.txt")) << all.toStdString();
    // The collocate settings the collocates were counted with.
    EXPECT_TRUE(notes.contains("\t\tMinimum length (letters): 4")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\t\tMinimum Frequency: 3")) << all.toStdString();
    EXPECT_TRUE(notes.contains("\t\tMinimum texts: 2")) << all.toStdString();
    EXPECT_EQ(h->fSWs[0].found, 2);
    EXPECT_EQ(h->fSWs[1].found, 1);
}

TEST(ZudoveranceMenus, TogglesFlipTheirOptionAndTheHubsCopy)
{
    auto h = newHolder();
    struct Case {
        int tag;
        bool (T_WholeLinewiseHolder::*toggle)(int);
        int option; // bit
        int which; // 0 colouring, 1 display, 2 hide
    };
    const Case cases[] = {
        { 138, &T_WholeLinewiseHolder::ToggleConcColouringSetting, 0, 0 },
        { 101, &T_WholeLinewiseHolder::ToggleConcDisplay, 3, 1 },
        { 112, &T_WholeLinewiseHolder::ToggleConcDisplay, 4, 1 },
        { 100, &T_WholeLinewiseHolder::ToggleHidetags, 0, 1 }, // tag 100 is a display option
        { 117, &T_WholeLinewiseHolder::ToggleHidetags, 0, 2 },
        { 121, &T_WholeLinewiseHolder::ToggleHidetags, 4, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto bits = [&](const TConcSettingsRec32& s) {
            return c.which == 0 ? uint32_t(s.colouringOptions) : c.which == 1 ? uint32_t(s.displayOptions) : uint32_t(s.hideOptions);
        };
        const bool before = (bits(h->fSettings) >> c.option) & 1;
        ASSERT_TRUE((h.get()->*c.toggle)(c.tag));
        TConcSettingsRec32 hub {};
        GetConcSaveRec(hub);
        EXPECT_EQ(bool((bits(h->fSettings) >> c.option) & 1), !before);
        EXPECT_EQ(bool((bits(hub) >> c.option) & 1), !before);
        EXPECT_EQ(GetMenuItemChecked(c.tag), !before);
    }
    EXPECT_FALSE(h->ToggleConcDisplay(117));
    EXPECT_FALSE(h->ToggleHidetags(5));
    // After loading, the check marks follow the stored options.
    h->fSettings.hideOptions = 0x02;
    h->fSettings.quizMode = 1;
    h->fSettings.menuItem87Checked = 0;
    h->CheckMenuItemsAfterLoadFromFile();
    EXPECT_FALSE(GetMenuItemChecked(117));
    EXPECT_TRUE(GetMenuItemChecked(118));
    EXPECT_TRUE(GetMenuItemChecked(181));
    EXPECT_FALSE(GetMenuItemChecked(87));
}
