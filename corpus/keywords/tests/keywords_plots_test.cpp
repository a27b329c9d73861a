// Key-word dispersion plots, links and link clusters: a small worked example
// (values worked out by hand below), their stored forms, older plot layouts,
// merging, the plots of a real text through a zudoverance, and a result added
// to a zip.
#include "keywords_holder.h"

#include "resource_strings.h"
#include "tool_tables.h"
#include "kv_format.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<T_WholeKeywordsHolder> newHolder()
{
    return std::make_unique<T_WholeKeywordsHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, kv::lkKeyWords, false, false);
}

void setDivisions(int32_t n)
{
    TGeneralPlotSettings p {};
    GetRulerPlotWordCloudFeatures(p);
    p.rulerDivisions = n;
    SetRulerPlotWordCloudFeatures(p);
}

// Key words in list order (keyness descending); a negative keyness marks a
// negative key word.
void addKeyWords(T_WholeKeywordsHolder& h, std::initializer_list<std::pair<const char*, float>> words)
{
    for (const auto& [w, k] : words) {
        auto e = std::make_unique<TKeyWordEntry>(h.fKWList.get());
        e->data.w = QString::fromUtf8(w);
        e->data.fixed.keyness = k;
        e->data.fixed.BIC = k / 2;
        e->data.fixed.negative = k < 0 ? 1 : 0;
        e->data.fixed.freq = 2;
        e->data.fixed.n_texts = 1;
        h.fKWList->Add(std::move(e));
    }
}

TKWLinkSettings spanOneToFive()
{
    TKWLinkSettings s;
    s.minSpan = 1;
    s.maxSpan = 5;
    return s;
}

// A holder with key words A, B, C (positive) and D (negative) in a text of 100
// words: A at 10 and 40, B at 15 and 100, C at 16, D at 12.
std::unique_ptr<T_WholeKeywordsHolder> workedExample()
{
    setDivisions(4);
    auto h = newHolder();
    addKeyWords(*h, { { "A", 30.0f }, { "B", 20.0f }, { "C", 10.0f }, { "D", -5.0f } });
    EXPECT_TRUE(h->ComputePlotsFromHits({ { 10, 40 }, { 100, 15 }, { 16 }, { 12 } }, 100));
    return h;
}

TEST(KeyWordPlots, WorkedExamplePlotsLinksAndClusters)
{
    auto h = workedExample();
    const TKWPlotList& plots = *h->fPlots;
    // One row per positive key word, numbered in order; the negative one has none.
    ASSERT_EQ(plots.Count(), 3);
    EXPECT_EQ(plots.Find_Word(QStringLiteral("D")), -1);
    const TKWPlotEntry& a = *plots.Entry(0);
    EXPECT_EQ(a.data.w, QStringLiteral("A"));
    EXPECT_EQ(int32_t(a.data.fixed.wd_entry_number), 1);
    EXPECT_EQ(int32_t(a.data.fixed.hits), 2);
    EXPECT_FLOAT_EQ(float(a.data.fixed.plot_keyness), 30.0f);
    // A's hits fall in quarters 1 and 2 of 4: counts (1,1,0,0), mean 0.5,
    // population deviation 0.5, D = 1 - 1 / sqrt(3).
    EXPECT_NEAR(double(a.data.fixed.dispersion), 1.0 - 1.0 / std::sqrt(3.0), 1e-6);
    // B's hits are sorted (15 before 100).
    EXPECT_EQ(plots.Entry(1)->data.plot_positions->positions.front(), 15);
    // The overall row (grid row 0) holds all five hits of the three rows.
    EXPECT_EQ(int32_t(plots.PlotData(0).hits), 5);
    EXPECT_EQ(int(plots.PlotData(0).IsOverallEntry), 1);
    EXPECT_EQ(plots.PlotDataListOfRow(0)->Count(), 5);
    EXPECT_EQ(plots.PlotDataListOfRow(4), nullptr);
    EXPECT_EQ(int(h->fKWList->KWSettings.plotsComputed), 1);

    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, spanOneToFive());
    // A10-B15 (5 words apart) and B15-C16 (1) are links; A10-C16 (6) is not.
    const TKWLinkList& links = *h->fKWLinks;
    ASSERT_EQ(links.Count(), 3);
    QStringList shown;
    for (int32_t i = 0; i < links.Count(); ++i)
        shown << links.LinkData(i).w + u':' + links.LinkedWordsText(i);
    EXPECT_EQ(shown, (QStringList { QStringLiteral("A:B"), QStringLiteral("B:A,C"), QStringLiteral("C:B") }));
    EXPECT_EQ(int32_t(plots.Entry(0)->data.fixed.link_tokens), 1);
    EXPECT_EQ(int32_t(plots.Entry(1)->data.fixed.link_tokens), 2);
    EXPECT_FALSE(links.links_limit_reached);
    const TKWClusterList& clusters = *h->fClusterList;
    ASSERT_EQ(clusters.Count(), 2);
    EXPECT_EQ(clusters.ClusterData(0).cluster, QStringLiteral("A [....] B"));
    EXPECT_EQ(clusters.ClusterData(1).cluster, QStringLiteral("B C"));
    EXPECT_EQ(clusters.ClusterData(1).freq, 1);

    // A limit of one hit leaves A and B out (two hits each): C alone links to
    // nothing and keeps no entry.
    TKWLinkSettings limited = spanOneToFive();
    limited.maxHits = 1;
    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, limited);
    EXPECT_TRUE(links.links_limit_reached);
    EXPECT_EQ(links.Count(), 0);
    EXPECT_EQ(clusters.Count(), 0);

    // Linked words below the minimum frequency are dropped, and entries with
    // too few linked words go.
    TKWLinkSettings strict = spanOneToFive();
    strict.minLinkedWords = 2;
    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, strict);
    ASSERT_EQ(links.Count(), 1);
    EXPECT_EQ(links.LinkData(0).w, QStringLiteral("B"));

    // The notes of a one-text result count the three lists.
    h->AddSettingsNotes();
    const QStringList& notes = h->MainNotes();
    EXPECT_TRUE(notes.contains(u'\t' + Format(_KVFunctionNFound, { _KVPlots, 3.0 })));
    EXPECT_TRUE(notes.contains(u'\t' + Format(_KVFunctionNFound, { _KVKeywordLinks, 1.0 })));
    EXPECT_TRUE(notes.contains(u'\t' + Format(_KVFunctionNFound, { _KVClusters, 2.0 })));
}

TEST(KeyWordPlots, ClusterTexts)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t distance;
        const char* cluster;
        const char* searchWord;
    };
    for (const Case& c : { Case { "sea", "whale", 1, "sea whale", "sea whale" },
             Case { "sea", "whale", 3, "sea [..] whale", "sea * * whale" },
             Case { "old sea", "whale", 2, "old sea [.] whale", "old sea * whale" } }) {
        const QString cluster
            = TKWClusterList::ClusterFormattedByDistance(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.distance);
        EXPECT_EQ(cluster, QString::fromUtf8(c.cluster));
        EXPECT_EQ(TKWClusterList::ClusterAsZudoveranceSW(cluster), QString::fromUtf8(c.searchWord));
    }
    EXPECT_EQ(TKWClusterList::ClusterAsZudoveranceSW(QStringLiteral("a [b")), QStringLiteral("a [b"));
}

TEST(KeyWordPlots, StoredWithTheKeyWordsAndReadBack)
{
    kv::test::ScratchDir dir;
    auto h = workedExample();
    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, spanOneToFive());
    const QString kws = dir.file(QStringLiteral("plots.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    // Saving keeps the hits the grid shows (the file stores them negated).
    EXPECT_EQ(h->fKWLinks->NumericalData(3, 0), 2.0);

    auto back = newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
    ASSERT_EQ(back->fPlots->Count(), 3);
    EXPECT_TRUE(back->fPlots->reliable_Kwlink_numbers);
    EXPECT_EQ(back->fPlots->words_in_file, 100);
    EXPECT_EQ(int(back->fPlots->OverallPlotEntry->data.fixed.IsOverallEntry), 1);
    EXPECT_EQ(back->fPlots->PlotDataListOfRow(0)->Count(), 5);
    EXPECT_EQ(back->fPlots->Entry(1)->data.plot_positions->positions.back(), 100);
    ASSERT_EQ(back->fKWLinks->Count(), 3);
    EXPECT_EQ(back->fKWLinks->LinkedWordsText(1), QStringLiteral("A,C"));
    EXPECT_EQ(back->fKWLinks->LinkData(1).hits, 2);
    ASSERT_EQ(back->fClusterList->Count(), 2);
    EXPECT_EQ(back->fClusterList->ClusterData(0).cluster, QStringLiteral("A [....] B"));
    EXPECT_EQ(int(back->fKWList->KWSettings.plotsComputed), 1);
    EXPECT_EQ(int(back->fKWList->KWSettings.linksComputed), 1);
}

TEST(KeyWordPlots, OlderPlotLayoutDropsLinkNumbers)
{
    auto h = workedExample();
    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, spanOneToFive());
    // Sorted by word descending, the rows keep their numbers.
    h->fPlots->sortState.kinds[0] = kpsk_word;
    h->fPlots->sortState.ascending[0] = 0;
    h->fPlots->sortState.levels = 1;
    h->fPlots->DoASort(1, 0, h->fPlots->Count() - 1);
    ASSERT_EQ(h->fPlots->Entry(0)->data.w, QStringLiteral("C"));
    QByteArray bytes;
    qint64 plotsAt = 0;
    {
        kv::StreamWriter w(bytes);
        plotsAt = w.pos();
        ASSERT_TRUE(h->fPlots->SaveToStream(w));
        ASSERT_TRUE(h->fKWLinks->SaveToStream(w));
    }
    for (const int32_t layout : { 22, 21 }) {
        QByteArray stored = bytes;
        std::memcpy(stored.data() + plotsAt, &layout, 4); // the list block's version
        auto back = newHolder();
        kv::StreamReader r(stored);
        ASSERT_TRUE(back->fPlots->ReadFromStream(r)) << layout;
        ASSERT_TRUE(back->fKWLinks->ReadFromStream(r)) << layout;
        EXPECT_TRUE(r.atEnd());
        ASSERT_EQ(back->fKWLinks->Count(), 3);
        if (layout == 22) {
            EXPECT_TRUE(back->fPlots->reliable_Kwlink_numbers);
            EXPECT_EQ(int32_t(back->fPlots->Entry(0)->data.fixed.wd_entry_number), 3);
            EXPECT_EQ(back->fKWLinks->LinkedWordsText(1), QStringLiteral("A,C"));
        } else {
            // Numbers from before they were reliable: rows numbered 1, 2, 3 by
            // place and no linked words.
            EXPECT_FALSE(back->fPlots->reliable_Kwlink_numbers);
            EXPECT_EQ(int32_t(back->fPlots->Entry(0)->data.fixed.wd_entry_number), 1);
            EXPECT_EQ(back->fKWLinks->LinkData(1).linked_words_info.size(), 0u);
        }
    }
    // A damaged count is refused, never allocated.
    QByteArray damaged = bytes;
    damaged.truncate(damaged.size() - 3);
    auto back = newHolder();
    kv::StreamReader r(damaged);
    EXPECT_TRUE(back->fPlots->ReadFromStream(r));
    EXPECT_FALSE(back->fKWLinks->ReadFromStream(r));
}

TEST(KeyWordPlots, MergedResultsKeepTheirLinks)
{
    auto one = workedExample();
    auto two = workedExample();
    two->fPlots->Entry(0)->data.w = QStringLiteral("X");
    two->fKWList->Entry(0)->data.w = QStringLiteral("X");
    ComputeKeyWordLinks(*one->fPlots, *one->fKWLinks, *one->fClusterList, spanOneToFive());
    ComputeKeyWordLinks(*two->fPlots, *two->fKWLinks, *two->fClusterList, spanOneToFive());
    ASSERT_TRUE(one->MergeWith(two.get(), QStringLiteral("two.kws")));
    ASSERT_EQ(one->fPlots->Count(), 6);
    ASSERT_EQ(one->fKWLinks->Count(), 6);
    // The second result's B is linked to its own X and C, numbered after the first's rows.
    EXPECT_EQ(one->fKWLinks->LinkData(3).w, QStringLiteral("B")); // its links, sorted by word, follow the first's
    EXPECT_EQ(one->fKWLinks->LinkedWordsText(3), QStringLiteral("X,C"));
    EXPECT_EQ(one->fKWLinks->LinkedWordsText(1), QStringLiteral("A,C"));
    // "B C" was found in both: one cluster, counted twice.
    int32_t bc = 0;
    for (int32_t i = 0; i < one->fClusterList->Count(); ++i)
        if (one->fClusterList->ClusterData(i).cluster == QStringLiteral("B C"))
            bc += one->fClusterList->ClusterData(i).freq;
    EXPECT_EQ(bc, 2);
    EXPECT_EQ(one->fClusterList->Count(), 3);
}

TEST(KeyWordPlots, PlotsOfARealTextThroughAZudoverance)
{
    kv::test::ScratchDir dir;
    setDivisions(8);
    // "whale" is word 2, 5, 8, ...; "sea" word 3, 6, 9, ... of 30 words.
    QByteArray text;
    for (int i = 0; i < 10; ++i)
        text += "the whale sea ";
    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("moby.txt")), text));
    auto h = newHolder();
    addKeyWords(*h, { { "whale", 30.0f }, { "sea", 20.0f }, { "the", -3.0f } });
    kv::StringToUtf16Field(h->fKWList->KWSettings.studySource, 260, dir.file(QStringLiteral("moby.txt")));
    ASSERT_TRUE(h->ComputePlots()) << h->FailureMessage.toStdString();
    ASSERT_EQ(h->fPlots->Count(), 2);
    const std::vector<int32_t>& whale = h->fPlots->Entry(0)->data.plot_positions->positions;
    EXPECT_EQ(whale, (std::vector<int32_t> { 2, 5, 8, 11, 14, 17, 20, 23, 26, 29 }));
    EXPECT_EQ(h->fPlots->words_in_file, 30);
    EXPECT_EQ(int32_t(h->fPlots->PlotData(0).hits), 20);

    // Without the text no plots are made, and the reason is kept.
    auto missing = newHolder();
    addKeyWords(*missing, { { "whale", 30.0f } });
    kv::StringToUtf16Field(missing->fKWList->KWSettings.studySource, 260, dir.file(QStringLiteral("gone.txt")));
    EXPECT_FALSE(missing->ComputePlots());
    EXPECT_FALSE(missing->FailureMessage.isEmpty());
    EXPECT_TRUE(missing->FailedToFindAText);
    // A study list from several texts makes no plots at all.
    h->fKWList->KWSettings.studyFromManyTexts = 1;
    EXPECT_FALSE(h->ComputePlots());
}

TEST(KeyWordPlots, AddedToAZipAsAKeyWordFile)
{
    kv::test::ScratchDir dir;
    auto h = workedExample();
    const QString zipName = dir.file(QStringLiteral("results.zip"));
    int error = 0;
    zip_t* z = zip_open(zipName.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(h->AddToZipFile(z, QStringLiteral("one.kws")));
    ASSERT_EQ(zip_close(z), 0);
    z = zip_open(zipName.toUtf8().constData(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "one.kws", 0, &st), 0);
    QByteArray bytes(qsizetype(st.size), '\0');
    zip_file_t* f = zip_fopen(z, "one.kws", 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(zip_fread(f, bytes.data(), st.size), zip_int64_t(st.size));
    zip_fclose(f);
    zip_close(z);
    auto back = newHolder();
    kv::StreamReader r(bytes);
    ASSERT_TRUE(kv::readCheckHeader(r, back->fCheck));
    ASSERT_TRUE(back->ReadWholeFromStream(r));
    EXPECT_EQ(back->ListType(), kv::lkKeyWords);
    EXPECT_EQ(back->fKWList->Count(), 4);
    EXPECT_EQ(back->fPlots->Count(), 3);
}

// The word cloud takes the chosen column of each plot row in turn (A, B, C
// with keyness 30, 20, 10 and 2, 2, 1 hits), dispersion as hundredths.
TEST(KeyWordPlots, CloudDataFromTheChosenColumn)
{
    auto h = workedExample();
    TKWPlotList& plots = *h->fPlots;
    struct Case {
        int column;
        std::vector<double> values;
    };
    const auto hundredths = [&](int32_t i) { return std::round(double(plots.Entry(i)->data.fixed.dispersion) * 100.0); };
    for (const Case& c : { Case { 3, { 30, 20, 10 } }, Case { 5, { 2, 2, 1 } },
             Case { 2, { hundredths(0), hundredths(1), hundredths(2) } } }) {
        plots.cloudColumn = c.column;
        for (size_t i = 0; i < c.values.size(); ++i) {
            const TCloudDatum d = plots.GetNextCloudDatum();
            EXPECT_EQ(d.word, QString(QChar(u'A' + int(i)))) << c.column;
            EXPECT_EQ(d.value, c.values[i]) << c.column << ' ' << i;
            EXPECT_EQ(d.row, int32_t(i) + 1);
        }
        EXPECT_TRUE(plots.GetNextCloudDatum().word.isEmpty()); // past the end
    }
}

} // namespace
