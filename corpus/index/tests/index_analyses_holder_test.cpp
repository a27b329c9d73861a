// The word-list holder's results from an index the engine built from texts:
// the relationships result (kind 28), the cluster word lists (whole corpus and
// per text, saved in a batch) and the moving window's files.
#include "index_test_support.h"

#include "resource_strings.h"
#include "yield_process.h"
#include "current_tool.h"
#include "batch_run.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace kv::test;

// Each test builds its own two-text index in a scratch directory, so tests share no index files.
struct Corpus {
    ScratchDir dir;
    QString base = dir.file("corpus");
    std::vector<TChosenFileDetailsFullRec> chosen;
    Corpus()
    {
        // The two texts repeat "sat on the", "the cat" and "the dog", giving the cluster and
        // relationship checks something to find.
        const QByteArray texts[] = { "The cat sat on the mat. The cat ran to the dog. The dog sat on the mat.\n",
            "A dog sat on the mat and the cat sat on the dog. The cat sat down.\n" };
        const char* names[] = { "one.txt", "two.txt" };
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(writeAll(dir.file(QString::fromLatin1(names[i])), texts[i]));
            TChosenFileDetailsFullRec d;
            d.folderName = dir.path();
            d.base.name = QString::fromLatin1(names[i]);
            chosen.push_back(d);
        }
        auto h = indexHolder();
        h->WordlistSettings.SetAllDefaults();
        // A minimum word length of 1 keeps one-letter words such as "a" in the index.
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.maxWordLength = 49;
        QString why;
        EXPECT_TRUE(StartAnIndexHandler(*h, base, 0, &why)) << why.toStdString();
        int converted = 0;
        EXPECT_TRUE(h->MakeWordlist(chosen, 0, kv::lkIndex, converted)) << h->error_message.toStdString();
    }
    // A word-list holder with the index open for analysis, with the user's
    // settings (the hub's, which the analyses take) keeping everything; tweak
    // changes them further.
    std::unique_ptr<T_WholeWordlistHolder> opened(
        bool perText = false, const std::function<void(TWordlist_index_settings_rec&)>& tweak = {})
    {
        // A fresh holder opens the index built by the constructor; `perText` and `tweak` change
        // only the analysis settings.
        auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        QString why;
        EXPECT_TRUE(StartAnIndexHandler(*h, base, 2, &why)) << why.toStdString();
        auto* index = dynamic_cast<TIndexHandler*>(h->IndexHandler());
        EXPECT_NE(index, nullptr);
        if (index) {
            TWordlist_index_settings_rec s {};
            GetWordlistIndexSettings(s);
            // A minimum load frequency of 1 loads every type, however rare.
            s.minLoadFrequency = 1;
            s.relationSettings.SetAllDefaults();
            s.relationSettings.minJointFrequency = 2;
            s.relationSettings.anyScorePasses = 1;
            s.clusterSettings.SetAllDefaults();
            s.clusterSettings.minFrequency = 2;
            s.clusterSettings.minLength = 2;
            s.clusterSettings.maxLength = 4;
            s.clusterSettings.keepDispersion = 1;
            if (tweak)
                tweak(s);
            SetWordlistIndexSettings(s);
            // Clusters per text are set on the handler itself, apart from the hub settings.
            index->IndexSettings.clustersPerText = perText ? 1 : 0;
        }
        return h;
    }
};

TEST(IndexAnalysesOfTheHolder, RelationshipsAreStoredAsAResultOfKindTwentyEight)
{
    Corpus c;
    auto h = c.opened();
    ASSERT_TRUE(h->ComputeRelationships());
    ASSERT_GT(h->fRelationships->Count(), 0);
    EXPECT_EQ(h->ListType(), kv::lkRelationships);
    const QString name = c.dir.file("rel.lst");
    // The relationships list is saved and read back into a new holder to check the kind survives
    // the file.
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
    ASSERT_TRUE(back->ReadWholeFromFile(name, kWordlistOwnerTool).b1);
    EXPECT_EQ(back->ListType(), kv::lkRelationships);
    ASSERT_EQ(back->fRelationships->Count(), h->fRelationships->Count());
    for (int32_t i = 0; i < h->fRelationships->Count(); ++i) {
        const auto a = h->fRelationships->MIData(i), b = back->fRelationships->MIData(i);
        EXPECT_EQ(a.word1, b.word1);
        EXPECT_EQ(a.word2, b.word2);
        // The fixed-size part of each record is compared byte for byte.
        EXPECT_EQ(std::memcmp(&a.fixed, &b.fixed, sizeof a.fixed), 0);
    }
    EXPECT_FALSE(back->fRelationships->DetailsOfCurrentSettings().isEmpty());
}

TEST(IndexAnalysesOfTheHolder, ClustersOfTheWholeCorpusBecomeTheMainListWithPhraseFrames)
{
    Corpus c;
    auto h = c.opened();
    ASSERT_TRUE(h->ComputeClusters({}));
    TKVWordList& list = *h->fWLWords;
    const auto find = [&](const char* w) -> const TWordlistEntry* {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.Entry(i)->data.w.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
                return list.Entry(i);
        return nullptr;
    };
    const TWordlistEntry* satOnThe = find("sat on the");
    ASSERT_NE(satOnThe, nullptr);
    // "sat on the" occurs twice in each text: 4 in all, across 2 texts.
    EXPECT_EQ(satOnThe->data.freq, 4);
    EXPECT_EQ(satOnThe->data.n_files, 2);
    EXPECT_EQ(satOnThe->GetSetText(), QStringLiteral("3"));
    // "the cat" opens a sentence in both texts; "mat the" would cross a sentence end.
    EXPECT_NE(find("the cat"), nullptr);
    // "the mat. The" crosses a sentence end, so it yields no cluster.
    EXPECT_EQ(find("mat the"), nullptr);
    // "sat on the mat" and "sat on the dog" share the frame "sat on the *"... and
    // "the * sat" is shared by "the cat sat" and "the dog sat".
    const TWordlistEntry* frame = find("the * sat");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetHasJoined());
    EXPECT_EQ(h->fStats->Count(), 2);
}

std::chrono::nanoseconds racingClock()
{
    // A static counter makes every reading one second later than the last.
    static int64_t seconds = 0;
    return std::chrono::seconds(++seconds);
}

TEST(IndexAnalysesOfTheHolder, ClustersHideDataWhileComputedAndNoteWhatTheDispersionCouldNotUse)
{
    Corpus c;
    auto h = c.opened();
    auto* index = dynamic_cast<TIndexHandler*>(h->IndexHandler());
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->fStats->Count(), 2);
    // The second text said to be one byte long: its words after the first lie
    // beyond the corpus's bytes.
    auto* second = dynamic_cast<TStatsEntry*>(index->fStats->Items(1));
    ASSERT_NE(second, nullptr);
    second->fdata.text_size = 1;
    // The flag is static so the captureless lambda can set it, and it is reset in case the test
    // runs again.
    static bool busyWhileComputing = false;
    busyWhileComputing = false;
    kv::setYieldClock(&racingClock);
    // Each yield records whether the busy flag was set at that moment.
    Global_YieldProcessProc = [] { busyWhileComputing = busyWhileComputing || kv::Global_Busy_Dont_Show_Data; };
    const bool ok = h->ComputeClusters({});
    // Globals are restored before any assertion, so a failed one does not leave them set for later
    // tests.
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);
    ASSERT_TRUE(ok) << h->error_message.toStdString();
    EXPECT_TRUE(busyWhileComputing);
    EXPECT_FALSE(kv::Global_Busy_Dont_Show_Data);
    // "sat on the" occurs twice in the second text, at neither of its first bytes.
    EXPECT_GE(index->DispersionProblems(), 2);
    const QString note = QStringLiteral("%1 problems while computing the dispersion of clusters.")
                             .arg(index->DispersionProblems());
    EXPECT_TRUE(h->MainNotes().contains(u'\t' + note)) << h->MainNotes().join(u'|').toStdString();
}

TEST(IndexAnalysesOfTheHolder, ClustersWithStopListWordsAreLeftOutWhenAsked)
{
    Corpus c;
    // "on" is loaded as the only stop word.
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("on\n"), llStop), 0);
    struct Case {
        bool used, exclude;
        bool satOnThe, onTheMat;
    };
    const Case cases[] = {
        { false, false, true, true },
        { true, false, true, false }, // "on" starts no cluster
        { false, true, false, false }, // no cluster holds "on"
    };
    // Each case opens a new holder with its own stop-list settings.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.used << k.exclude);
        auto h = c.opened(false, [&](TWordlist_index_settings_rec& s) {
            s.clusterSettings.stopListUsed = k.used;
            s.clusterSettings.excludeStopListClusters = k.exclude;
        });
        ASSERT_TRUE(h->ComputeClusters({}));
        QStringList words;
        for (int32_t i = 0; i < h->fWLWords->Count(); ++i)
            words << h->fWLWords->Entry(i)->data.w.toLower();
        EXPECT_EQ(words.contains(QStringLiteral("sat on the")), k.satOnThe);
        EXPECT_EQ(words.contains(QStringLiteral("on the mat")), k.onTheMat);
        EXPECT_TRUE(words.contains(QStringLiteral("the cat")));
    }
    // The stop list is unloaded so later tests do not see "on".
    UnloadOne(current_tool_var, llStop);
}

TEST(IndexAnalysesOfTheHolder, AnalysesTakeTheUsersCurrentSettings)
{
    Corpus c;
    // The index was built with the hub's settings of then; the user then asks
    // for clusters of three words only, and a higher minimum load frequency.
    auto h = c.opened(false, [](TWordlist_index_settings_rec& s) {
        s.clusterSettings.minLength = 3;
        s.clusterSettings.maxLength = 3;
    });
    ASSERT_TRUE(h->ComputeClusters({}));
    int32_t threes = 0;
    for (int32_t i = 0; i < h->fWLWords->Count(); ++i) {
        const QString w = h->fWLWords->Entry(i)->data.w;
        if (w.contains(QLatin1Char('*')))
            continue; // a phrase frame
        EXPECT_EQ(w.count(QLatin1Char(' ')), 2) << w.toStdString();
        ++threes;
    }
    EXPECT_GT(threes, 0);
    // The later note names the cluster settings the run took.
    const QStringList notes = h->MainNotes();
    EXPECT_TRUE(notes.contains(QStringLiteral("\t\t") + Format(_KVMinimumXIs, { _KVClusterSize, 3 })))
        << notes.join(u'|').toStdString();

    // The minimum load frequency: "sat" (5 times) is loaded at 5, "ran" (once) is not.
    auto r = c.opened(false, [](TWordlist_index_settings_rec& s) {
        s.minLoadFrequency = 5;
        // A joint frequency of 1 lets pairs seen only once through, so only the load frequency can
        // keep "ran" out.
        s.relationSettings.minJointFrequency = 1;
    });
    ASSERT_TRUE(r->ComputeRelationships());
    bool ran = false, sat = false;
    for (int32_t i = 0; i < r->fRelationships->Count(); ++i) {
        const TMutualInfo_recFeb2016 d = r->fRelationships->MIData(i);
        ran = ran || d.word1.compare(QLatin1String("ran"), Qt::CaseInsensitive) == 0
            || d.word2.compare(QLatin1String("ran"), Qt::CaseInsensitive) == 0;
        sat = sat || d.word1.compare(QLatin1String("sat"), Qt::CaseInsensitive) == 0;
    }
    EXPECT_TRUE(sat);
    EXPECT_FALSE(ran);
}

TEST(IndexAnalysesOfTheHolder, PerTextClusterListsAreSavedAsABatch)
{
    Corpus c;
    auto h = c.opened(true);
    const QString folder = c.dir.file("batch");
    int32_t saved = -1;
    // The batch is written as plain files, so each list can be read back by name.
    BatchProcedures.Zip_Too = false;
    // The callback saves the per-text lists and reports success only when both texts were saved.
    ASSERT_TRUE(h->ComputeClusters([&] {
        saved = h->SaveTempClusterWordlists(folder);
        return saved == 2;
    }));
    ASSERT_EQ(saved, 2);
    for (const char* name : { "one_clusters.lst", "two_clusters.lst" }) {
        const QString file = QDir(folder).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFileInfo::exists(file)) << name;
        auto back = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        ASSERT_TRUE(back->ReadWholeFromFile(file, kWordlistOwnerTool).b1) << name;
        EXPECT_GT(back->fWLWords->Count(), 0);
        EXPECT_EQ(back->fStats->Count(), 1);
        // Text one has "sat on the" twice, text two twice.
        bool found = false;
        for (int32_t i = 0; i < back->fWLWords->Count(); ++i)
            if (back->fWLWords->Entry(i)->data.w.compare(QLatin1String("sat on the"), Qt::CaseInsensitive) == 0) {
                found = true;
                EXPECT_EQ(back->fWLWords->Entry(i)->data.freq, 2);
                EXPECT_EQ(back->fWLWords->Entry(i)->data.n_files, 1);
            }
        EXPECT_TRUE(found) << name;
    }
}

TEST(IndexAnalysesOfTheHolder, PerTextClusterListsThatCannotBeSavedAreAFailure)
{
    Corpus c;
    auto h = c.opened(true);
    // The batch folder would lie below a plain file.
    const QString blocker = c.dir.file("plain");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    BatchProcedures.Zip_Too = false;
    // A folder below a plain file cannot be created.
    const QString folder = blocker + QStringLiteral("/batch");
    EXPECT_FALSE(h->ComputeClusters([&] { return h->SavedTempClusterWordlists(folder); }));
    EXPECT_FALSE(h->error_message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(IndexAnalysesOfTheHolder, MovingWindowFilesAreNamedAfterTheOpenedResult)
{
    Corpus c;
    auto h = c.opened();
    h->OpenedFilename = c.dir.file("corpus.lst");
    // W = 8 and R = 2 give runs starting at words 0 and 4.
    const auto names = h->MakeAndSaveMovingWindow(8, 2);
    EXPECT_EQ(names.TXTFName, c.dir.file("corpus_moving_window.txt"));
    EXPECT_EQ(names.PlotFName, c.dir.file("corpus_moving_window.plotdata"));
    const QByteArray report = readAll(names.TXTFName);
    ASSERT_GE(report.size(), 2);
    // The report must open with the FF FE mark that SaveToFiles writes.
    EXPECT_EQ(report.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(report.constData() + 2), (report.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("FOR EXCEL\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("********** Run 2 *****************")));
    // Three Int32s and four Singles already take 28 bytes, so a larger file holds per-run data
    // too.
    EXPECT_GT(readAll(names.PlotFName).size(), 28);
    // One run writes nothing.
    const auto none = h->MakeAndSaveMovingWindow(8, 1);
    EXPECT_TRUE(none.TXTFName.isEmpty());
    EXPECT_TRUE(none.PlotFName.isEmpty());
}

} // namespace
