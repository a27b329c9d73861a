// Relationships, clusters, phrase frames and the moving window of small indexes.
//
// The hand-built corpus (token places from 0; "." ends a sentence, each text
// ends where its line ends):
//   text 1:  0 F  1 B  2 G  3 G  4 X  5 A  6 B.  7 C  8 A  9 D  10 E
//   text 2:  11 A  12 B  13 F  14 A  15 B
// A and B occur 4 times, F and G twice, the others once; 16 tokens in all.
#include "index_test_support.h"

#include "resource_strings.h"
#include "log_file.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kv_stream.h"
#include "kv_test_support.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "moving_window.h"
#include "phrase_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sched.h>
#include <map>
#include <tuple>

namespace {

using namespace kv::test;

const char* const kTexts[] = { "F B G G X A B. C A D E", "A B F A B" };

struct Opened {
    ScratchDir dir;
    std::unique_ptr<T_WholeWordlistHolder> holder = indexHolder();
    std::unique_ptr<TIndexHandler> h;
    explicit Opened(const std::vector<QString>& texts)
    {
        std::vector<Text> t;
        for (const QString& s : texts)
            t.push_back(textOf(s));
        Feed at;
        const QString base = dir.file("corpus");
        QString why;
        EXPECT_TRUE(buildIndex(base, 0, t, at, &why)) << why.toStdString();
        h = std::make_unique<TIndexHandler>(holder.get(), 2, base);
        EXPECT_TRUE(h->LoadedTheFiles()) << h->LastError().toStdString();
        TRelation_settings32& r = h->IndexSettings.relationSettings;
        r.SetAllDefaults();
        r.span = 2;
        r.minJointFrequency = 1;
        r.anyScorePasses = 1; // Dice is never below its threshold 0
        TWordClusterSettingsRec& c = h->IndexSettings.clusterSettings;
        c.SetAllDefaults();
        c.minFrequency = 1;
        c.minLength = 2;
        c.maxLength = 4;
    }
    Opened()
        : Opened({ QString::fromLatin1(kTexts[0]), QString::fromLatin1(kTexts[1]) })
    {
    }
    int32_t type(const char* w) { return h->WordNumberFromWord(QString::fromLatin1(w)); }
};

// The entries of a relationships list for the pair (w1, w2).
std::vector<TMutualInfo_recFeb2016> pairsOf(const TRelationshipsList& list, const char* w1, const char* w2)
{
    std::vector<TMutualInfo_recFeb2016> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TMutualInfo_recFeb2016 d = list.MIData(i);
        if (d.word1 == QLatin1String(w1) && d.word2 == QLatin1String(w2))
            out.push_back(d);
    }
    return out;
}

TEST(Relationships, PairsCountedWithinTheSpanOfTheHandBuiltIndex)
{
    struct Case {
        const char* name;
        const char* w1;
        const char* w2;
        bool leftAndRight;
        int32_t joint, gap, texts; // joint 0: no entry
    };
    const Case cases[] = {
        // A-B: at 5-6 (right 1), 11-12 (right 1), 14-15 (right 1, the last
        // token of the index) and 12-14 (left 2); the B at 6 is not a left
        // partner of the A at 8, since the sentence ends after it.
        { "both sides, sentence ends stop, index end", "A", "B", true, 4, 1, 2 },
        { "only to the right", "A", "B", false, 3, 1, 2 },
        // F at 13 is 2 to the right of the A at 11 and 1 to the left of the
        // A at 14: a tie between the gaps goes to the smaller.
        { "gap tie", "A", "F", true, 2, 1, 1 },
        // E ends text 1: it is counted, the A of text 2 after it is not.
        { "partner at a text end", "A", "E", true, 1, 2, 1 },
        { "no partner over a text end", "E", "B", true, 0, 0, 0 },
        // The sentence ends after B at 6: C at 7 is no partner of it.
        { "no partner after a sentence end", "B", "C", true, 0, 0, 0 },
        { "the sentence-final word is a partner", "X", "B", true, 1, 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        o.h->IndexSettings.relationSettings.leftAndRight = c.leftAndRight ? 1 : 0;
        TRelationshipsList list(o.holder.get(), 0);
        ASSERT_TRUE(o.h->ComputeMIAssociation(list)) << o.h->LastError().toStdString();
        const auto found = pairsOf(list, c.w1, c.w2);
        if (c.joint == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].fixed.joint, c.joint);
        EXPECT_EQ(found[0].fixed.gap, c.gap);
        EXPECT_EQ(found[0].fixed.n_files, c.texts);
        EXPECT_EQ(found[0].type1, o.type(c.w1));
        EXPECT_EQ(found[0].type2, o.type(c.w2));
    }
}

TEST(Relationships, ScoresTakeTheHorizonsAndTheDirectionOfThePair)
{
    Opened o;
    TRelation_settings32& s = o.h->IndexSettings.relationSettings;
    s.leftAndRight = 0;
    TRelationshipsList right(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(right));
    const auto ab = pairsOf(right, "A", "B");
    ASSERT_EQ(ab.size(), 1u);
    // Only to the right with span 2: expected 4 * 4 * 2 / 16 = 2, so MI = log2(3 / 2).
    EXPECT_NEAR(ab[0].fixed.scores[kv::rs_MI], std::log2(1.5), 1e-6);

    s.leftAndRight = 1;
    s.bothWays = 1;
    TRelationshipsList both(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(both));
    // A-X (A 4 times, X once, together once): from A's side P(X | A) = 1/4;
    // turned round, P(A | X) = 1. Every (X, A) entry, whether X's own or A's
    // turned round, has the scores of X as word 1.
    const auto ax = pairsOf(both, "A", "X");
    const auto xa = pairsOf(both, "X", "A");
    ASSERT_FALSE(ax.empty());
    ASSERT_EQ(xa.size(), 2u);
    for (const auto& d : ax) {
        EXPECT_FLOAT_EQ(d.fixed.scores[kv::rs_ConditionalProbabilityA], 0.25f);
        EXPECT_FLOAT_EQ(d.fixed.scores[kv::rs_ConditionalProbabilityB], 1.0f);
    }
    for (const auto& d : xa) {
        EXPECT_EQ(d.fixed.freq1, 1);
        EXPECT_EQ(d.fixed.freq2, 4);
        EXPECT_FLOAT_EQ(d.fixed.scores[kv::rs_ConditionalProbabilityA], 1.0f);
        EXPECT_FLOAT_EQ(d.fixed.scores[kv::rs_ConditionalProbabilityB], 0.25f);
        EXPECT_FLOAT_EQ(d.fixed.scores[kv::rs_DeltaPA],
            float(kv::RelationshipComputation(kv::rs_DeltaPA, 1, 1, 4, 16, kv::RelationshipHorizons(2, 2))));
    }
}

TEST(Relationships, ThresholdsWithAnyAndAll)
{
    // A-X has Dice 2 * 1 / (4 + 1) = 0.4; its other scores are all computable.
    struct Case {
        bool any;
        float dice, others;
        bool entered;
    };
    const Case cases[] = {
        { true, 0.4f, 1e9f, true }, // exactly at the threshold
        { true, 0.41f, 1e9f, false },
        { false, 0.4f, -1e6f, true },
        { false, 0.41f, -1e6f, false },
        { false, 0.4f, 1e9f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "any " << c.any << " dice " << c.dice << " others " << c.others);
        Opened o;
        TRelation_settings32& s = o.h->IndexSettings.relationSettings;
        s.anyScorePasses = c.any ? 1 : 0;
        for (size_t i = 0; i < sizeof s.thresholds / sizeof s.thresholds[0]; ++i)
            s.thresholds[i] = c.others;
        s.thresholds[kv::rs_Dice] = c.dice;
        TRelationshipsList list(o.holder.get(), 0);
        ASSERT_TRUE(o.h->ComputeMIAssociation(list));
        EXPECT_EQ(pairsOf(list, "A", "X").size(), c.entered ? 1u : 0u);
    }
}

TEST(Relationships, AWordOverTheWorkingPercentIsStillAPartner)
{
    Opened o;
    o.h->IndexSettings.relationSettings.maxWorkingPercent = 20.0f; // A is 4 of 16 tokens
    TRelationshipsList list(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(list));
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_NE(list.MIData(i).word1, QStringLiteral("A"));
    EXPECT_EQ(pairsOf(list, "X", "A").size(), 1u);
    EXPECT_EQ(pairsOf(list, "F", "A").size(), 1u);
}

TEST(Relationships, ListSortsAndReadsBackInEveryStoredForm)
{
    Opened o;
    TRelationshipsList list(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(list));
    ASSERT_GT(list.Count(), 3);
    // Sorted by word 1, then MI falling.
    for (int32_t i = 1; i < list.Count(); ++i) {
        const auto a = list.MIData(i - 1), b = list.MIData(i);
        ASSERT_LE(a.word1, b.word1);
        if (a.word1 == b.word1) {
            EXPECT_GE(a.fixed.scores[kv::rs_MI], b.fixed.scores[kv::rs_MI]);
        }
    }
    list.CompleteResort(1033, 12); // the T-score column
    for (int32_t i = 1; i < list.Count(); ++i)
        EXPECT_LE(list.MIData(i - 1).fixed.scores[kv::rs_TScore], list.MIData(i).fixed.scores[kv::rs_TScore]);

    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
    }
    ASSERT_EQ(bytes.left(4), QByteArray("\xDC\xFE\xCD\xAB", 4));
    const auto same = [&](const TRelationshipsList& back) {
        ASSERT_EQ(back.Count(), list.Count());
        for (int32_t i = 0; i < list.Count(); ++i) {
            const auto a = list.MIData(i), b = back.MIData(i);
            EXPECT_EQ(std::memcmp(&a.fixed, &b.fixed, sizeof a.fixed), 0);
            EXPECT_EQ(a.word1, b.word1);
            EXPECT_EQ(a.word2, b.word2);
            EXPECT_EQ(a.type1, b.type1);
            EXPECT_EQ(a.type2, b.type2);
        }
    };
    {
        TRelationshipsList back(o.holder.get(), 0);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.fSourceIndexFilename, list.fSourceIndexFilename);
        same(back);
    }
    // The two older starts: a single-byte name that is a path, and a UTF-16 name without marker.
    const QByteArray rest = bytes.mid(4 + 4 + 2 * list.fSourceIndexFilename.size());
    {
        QByteArray old;
        old.append(char(6)).append("C:\\idx").append(rest);
        TRelationshipsList back(o.holder.get(), 0);
        kv::StreamReader r(old);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.fSourceIndexFilename, QStringLiteral("C:\\idx"));
        same(back);
    }
    {
        QByteArray old;
        kv::StreamWriter w(old);
        kv::WriteAString(w, QStringLiteral("idx"));
        old.append(rest);
        TRelationshipsList back(o.holder.get(), 0);
        kv::StreamReader r(old);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.fSourceIndexFilename, QStringLiteral("idx"));
        same(back);
    }
    {
        QByteArray bad = bytes;
        bad[0] = 'x';
        bad[2] = 'y';
        TRelationshipsList back(o.holder.get(), 0);
        kv::StreamReader r(bad);
        EXPECT_THROW(back.ReadFromStream(r), std::runtime_error);
    }
}

// Where the version of a stored relationships list lies in its first `end`
// bytes (the list information: version, then list kind 8 bytes on); -1 if
// not found.
qsizetype listVersionAt(const QByteArray& bytes, qsizetype end)
{
    for (qsizetype at = 0; at + 12 <= end; ++at) {
        int32_t v = 0, kind = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        std::memcpy(&kind, bytes.constData() + at + 8, 4);
        if (v == kRelationshipsListVersion && kind == int32_t(kv::lkRelationshipsAsCreated))
            return at;
    }
    return -1;
}

TEST(Relationships, SortKindsAreNumberedAndOlderNumbersReadRight)
{
    Opened o;
    TRelationshipsList list(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(list));
    // Column 3 (word 2) sorts by kind 2, column 2 (frequency 1) by kind 1.
    list.CompleteResort(1033, 3);
    EXPECT_EQ(list.sortState.kinds[0], 2);
    for (int32_t i = 1; i < list.Count(); ++i)
        EXPECT_LE(list.MIData(i - 1).word2, list.MIData(i).word2);
    list.CompleteResort(1033, 2);
    EXPECT_EQ(list.sortState.kinds[0], 1);
    list.CompleteResort(1033, 3);
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
    }
    // The same list as stored before version 17, when word 2 was kind 1.
    const QByteArray sortBlock(reinterpret_cast<const char*>(&list.sortState), sizeof list.sortState);
    const qsizetype block = bytes.indexOf(sortBlock);
    ASSERT_GT(block, 0);
    QByteArray old = bytes;
    old[block] = 1;
    const qsizetype info = listVersionAt(old, old.size());
    ASSERT_GE(info, 0);
    const int32_t v16 = 16;
    std::memcpy(old.data() + info, &v16, 4);
    for (const auto& [stored, kind] : { std::pair { bytes, 2 }, std::pair { old, 2 } }) {
        TRelationshipsList back(o.holder.get(), 0);
        kv::StreamReader r(stored);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.sortState.kinds[0], kind);
        EXPECT_EQ(back.Count(), list.Count());
    }
}

// Lists stored before version 16 kept a shorter pair record (56 bytes, only
// the three counts below version 4) lying over the start of the current one:
// the scores it has no room for read as not applicable, and the type numbers
// follow the words only from version 14.
TEST(Relationships, OlderPairRecordsReadWithTheirMissingScoresNotApplicable)
{
    auto holder = indexHolder();
    TRelationshipsList list(holder.get(), 0);
    {
        auto e = std::make_unique<TRelationshipEntry>(&list);
        e->data.fixed = { 91, 92, 93, 94, 95, { 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f, 9.5f } };
        e->data.word1 = QStringLiteral("strong");
        e->data.word2 = QStringLiteral("tea");
        e->data.type1 = 71;
        e->data.type2 = 72;
        list.Add(std::move(e));
    }
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
    }
    // The stream around the one entry: what precedes its record, its two
    // words, and what follows its type numbers.
    const TMutualInfoFixed stored = list.MIData(0).fixed;
    const qsizetype record = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(&stored), sizeof stored));
    ASSERT_GT(record, 0);
    const qsizetype types = bytes.indexOf(QByteArray("\x47\0\0\0\x48\0\0\0", 8), record + 84);
    ASSERT_GT(types, record + 84);
    const QByteArray words = bytes.mid(record + 84, types - record - 84);
    const QByteArray after = bytes.mid(types + 8);
    const qsizetype info = listVersionAt(bytes, record);
    ASSERT_GE(info, 0);

    const auto le32 = [](QByteArray& out, auto value) {
        char b[4];
        std::memcpy(b, &value, 4);
        out.append(b, 4);
    };
    constexpr float kNA = -999999.0f;
    struct Case {
        int32_t version;
        int recordBytes;
        bool typeNumbers;
    };
    for (const Case c : { Case { 3, 12, false }, Case { 4, 56, false }, Case { 13, 56, false }, Case { 14, 56, true },
             Case { 15, 56, true } }) {
        SCOPED_TRACE(c.version);
        // texts 3, frequencies 40 and 30; then joint 6, gap 2 and scores
        // 1.5, 2.5, .. 9.5 where the record holds them.
        QByteArray rec;
        for (const int32_t n : { 3, 40, 30, 6, 2 })
            le32(rec, n);
        for (int i = 0; i < 9; ++i)
            le32(rec, 1.5f + float(i));
        rec.truncate(c.recordBytes);
        QByteArray old = bytes.left(record);
        std::memcpy(old.data() + info, &c.version, 4);
        old.append(rec).append(words);
        if (c.typeNumbers)
            old.append(bytes.mid(types, 8));
        old.append(after);

        TRelationshipsList back(holder.get(), 0);
        {
            kv::StreamReader r(old);
            ASSERT_TRUE(back.ReadFromStream(r));
        }
        ASSERT_EQ(back.Count(), 1);
        const TMutualInfo_recFeb2016 d = back.MIData(0);
        const bool full = c.recordBytes == 56;
        EXPECT_EQ(d.fixed.n_files, 3);
        EXPECT_EQ(d.fixed.freq1, 40);
        EXPECT_EQ(d.fixed.freq2, 30);
        EXPECT_EQ(d.fixed.joint, full ? 6 : 0);
        EXPECT_EQ(d.fixed.gap, full ? 2 : 0);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(d.fixed.scores[i], full && i < 9 ? 1.5f + float(i) : kNA) << "score " << i;
        for (const int32_t spare : d.fixed.spare)
            EXPECT_EQ(spare, 0);
        EXPECT_EQ(d.word1, QStringLiteral("strong"));
        EXPECT_EQ(d.word2, QStringLiteral("tea"));
        EXPECT_EQ(d.type1, c.typeNumbers ? 71 : -1);
        EXPECT_EQ(d.type2, c.typeNumbers ? 72 : -1);

        // A stream that ends inside the older record is refused.
        TRelationshipsList cut(holder.get(), 0);
        kv::StreamReader r(old.left(record + c.recordBytes - 1));
        EXPECT_FALSE(cut.ReadFromStream(r));
    }
}

// A stop list of the running tool for as long as the object lives.
struct StopList {
    explicit StopList(const char* words) { EXPECT_GT(LoadedFromText(current_tool_var, QString::fromLatin1(words), llStop), 0); }
    ~StopList() { UnloadOne(current_tool_var, llStop); }
};

// Two texts of 30,000 running words over some 500 words, the small word
// numbers more frequent, a sentence end now and then.
std::vector<QString> manyWords()
{
    QString text;
    uint32_t x = 12345;
    for (int i = 0; i < 30000; ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 8) % 1000;
        text += QStringLiteral("w%1").arg(r * r / 2000);
        text += (x >> 20) % 13 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return { text.left(text.size() / 2), text.mid(text.size() / 2) };
}

// Enough words for the walks to go over several threads: the relationships
// list, the pairs handed over (in their order) and the stop-list count, and
// the clusters handed over (in their order, with their tables and places)
// are those of a run bound to one processor.
TEST(Analyses, ManyWordsOnSeveralThreadsAsOnOne)
{
    Opened o(manyWords());
    TRelation_settings32& r = o.h->IndexSettings.relationSettings;
    r.span = 3;
    r.leftAndRight = 1;
    r.bothWays = 1;
    r.minJointFrequency = 2;
    r.maxWorkingPercent = 100;
    r.stopListMode = 1;
    o.h->IndexSettings.clusterSettings.maxWorkingPercent = 100;
    StopList stop("w3\nw7\n");
    using Handed = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>;
    TWordClusterSettingsRec& c = o.h->IndexSettings.clusterSettings;
    c.maxLength = 4;
    c.minFrequency = 2;
    c.keepDispersion = 1;
    using Cluster = std::tuple<std::vector<uint32_t>, int32_t, int32_t, int32_t, int32_t, size_t, int32_t>;
    struct Run {
        Handed handed;
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, QString, QString>> rows;
        int32_t stopListed = 0;
        std::vector<Cluster> clusters;
        int64_t mostFrequent = 0;
    };
    const auto run = [&] {
        Run out;
        o.h->OnIndexCollocatesIdentified = [&](int32_t a, int32_t b, int32_t joint, int32_t texts) {
            out.handed.emplace_back(a, b, joint, texts);
        };
        TRelationshipsList list(o.holder.get(), 0);
        EXPECT_TRUE(o.h->ComputeMIAssociation(list)) << o.h->LastError().toStdString();
        o.h->OnIndexCollocatesIdentified = nullptr;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TMutualInfo_recFeb2016 d = list.MIData(i);
            out.rows.emplace_back(d.type1, d.type2, d.fixed.joint, d.fixed.gap, d.fixed.n_files,
                int32_t(std::lround(d.fixed.scores[0] * 1000)), d.word1, d.word2);
        }
        out.stopListed = list.stoplist_MI_words_found;
        EXPECT_TRUE(o.h->ComputeClusters(
            [&](const TNeighbourRec& n, int32_t table, int32_t tables) {
                out.clusters.emplace_back(n.neighbours, n.freq, n.neighbour_n_files, table, tables,
                    n.hits_info.size(), n.hits_info.empty() ? -1 : n.hits_info.back().second);
            },
            {}))
            << o.h->LastError().toStdString();
        out.mostFrequent = int64_t(o.h->fMost_frequent_cluster);
        return out;
    };
    const Run many = run();
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Run single = run();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_GT(many.rows.size(), 1000u);
    EXPECT_GT(many.stopListed, 0);
    EXPECT_EQ(many.handed, single.handed);
    EXPECT_EQ(many.rows, single.rows);
    EXPECT_EQ(many.stopListed, single.stopListed);
    ASSERT_GT(many.clusters.size(), 1000u);
    EXPECT_EQ(many.clusters, single.clusters);
    EXPECT_EQ(many.mostFrequent, single.mostFrequent);
    EXPECT_GT(many.mostFrequent, 0);
}

// A chain that leads past the tokens, met by one of the threads: both
// analyses fail with the reason, and what was handed over is what the words
// before the broken one found.
TEST(Analyses, ABrokenChainOnAThreadEndsTheWalkAtItsWord)
{
    Opened o(manyWords());
    o.h->IndexSettings.relationSettings.maxWorkingPercent = 100;
    o.h->IndexSettings.clusterSettings.maxWorkingPercent = 100;
    // Every word's relationships and clusters (first word, table) when whole.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<uint32_t> clusterStarts;
    TRelationshipsList whole(o.holder.get(), 0);
    o.h->OnIndexCollocatesIdentified = [&](int32_t a, int32_t b, int32_t, int32_t) { pairs.emplace_back(a, b); };
    ASSERT_TRUE(o.h->ComputeMIAssociation(whole));
    o.h->OnIndexCollocatesIdentified = nullptr;
    ASSERT_TRUE(o.h->ComputeClusters(
        [&](const TNeighbourRec& c, int32_t, int32_t) { clusterStarts.push_back(c.neighbours.front()); }, {}));
    // The word in the middle of the walk's order, its second place damaged.
    const std::vector<int32_t> order = o.h->SortedWords();
    std::map<int32_t, size_t> at;
    for (size_t i = 0; i < order.size(); ++i)
        at[order[i]] = i;
    const int32_t broken = order[order.size() / 2];
    const TIndexTypeFileRec t = o.h->PointerFromWordType(broken)->r;
    ASSERT_GE(t.freq, 2);
    const TRelation_settings32 relations = o.h->IndexSettings.relationSettings;
    const TWordClusterSettingsRec clusters = o.h->IndexSettings.clusterSettings;
    const QString base = o.dir.file("corpus");
    o.h.reset();
    QByteArray bytes = readAll(base + ".tokens");
    const int32_t past = 100000000;
    std::memcpy(bytes.data() + kIndexHeaderSize + int64_t(t.first_token_place) * kTokenRecSize + 4, &past, 4);
    ASSERT_TRUE(writeAll(base + ".tokens", bytes));
    TIndexHandler h(o.holder.get(), 2, base);
    ASSERT_TRUE(h.LoadedTheFiles()) << h.LastError().toStdString();
    h.IndexSettings.relationSettings = relations;
    h.IndexSettings.clusterSettings = clusters;

    std::vector<std::pair<int32_t, int32_t>> pairsBefore, handed;
    for (const auto& p : pairs)
        if (at[p.first] < at[broken])
            pairsBefore.push_back(p);
    ASSERT_FALSE(pairsBefore.empty());
    ASSERT_LT(pairsBefore.size(), pairs.size());
    h.OnIndexCollocatesIdentified = [&](int32_t a, int32_t b, int32_t, int32_t) { handed.emplace_back(a, b); };
    TRelationshipsList part(o.holder.get(), 0);
    EXPECT_FALSE(h.ComputeMIAssociation(part));
    EXPECT_TRUE(h.LastError().contains(QStringLiteral("relationships"))) << h.LastError().toStdString();
    EXPECT_EQ(handed, pairsBefore);
    h.OnIndexCollocatesIdentified = nullptr;

    std::vector<uint32_t> startsBefore, startsHanded;
    for (const uint32_t w : clusterStarts)
        if (at[int32_t(w)] < at[broken])
            startsBefore.push_back(w);
    ASSERT_FALSE(startsBefore.empty());
    EXPECT_FALSE(h.ComputeClusters(
        [&](const TNeighbourRec& c, int32_t, int32_t) { startsHanded.push_back(c.neighbours.front()); }, {}));
    EXPECT_TRUE(h.LastError().contains(QStringLiteral("clusters"))) << h.LastError().toStdString();
    EXPECT_EQ(startsHanded, startsBefore);
}

TEST(Relationships, StopListLeavesOutPairsByItsMode)
{
    Opened o;
    TRelationshipsList all(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(all));
    const auto withB = [](const TRelationshipsList& list, bool first) {
        int32_t n = 0;
        for (int32_t i = 0; i < list.Count(); ++i)
            n += (first ? list.MIData(i).word1 : list.MIData(i).word2) == QLatin1String("B");
        return n;
    };
    ASSERT_GT(withB(all, true), 0);
    ASSERT_GT(withB(all, false), 0);
    StopList stop("b\n");
    struct Case {
        uint8_t mode;
        bool first, second; // B left out as word 1, as word 2
    };
    const Case cases[] = { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 3, true, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        o.h->IndexSettings.relationSettings.stopListMode = c.mode;
        TRelationshipsList list(o.holder.get(), 0);
        ASSERT_TRUE(o.h->ComputeMIAssociation(list));
        EXPECT_EQ(withB(list, true), c.first ? 0 : withB(all, true));
        EXPECT_EQ(withB(list, false), c.second ? 0 : withB(all, false));
        // No pair has B on both sides, so what modes 1 and 2 leave out adds up under 3.
        const int32_t removed = all.Count() - list.Count();
        EXPECT_EQ(removed, (c.first ? withB(all, true) : 0) + (c.second ? withB(all, false) : 0));
        EXPECT_EQ(list.stoplist_MI_words_found > 0, c.first || c.second);
        EXPECT_GE(list.stoplist_MI_words_found, removed);
    }
}

TEST(Analyses, SpansAndLengthsBeyondTheRecordBufferAreRefused)
{
    Opened o;
    o.h->IndexSettings.relationSettings.span = 102;
    TRelationshipsList list(o.holder.get(), 0);
    EXPECT_FALSE(o.h->ComputeMIAssociation(list));
    EXPECT_TRUE(o.h->LastError().contains(QStringLiteral("101"))) << o.h->LastError().toStdString();
    o.h->IndexSettings.relationSettings.span = 101;
    EXPECT_TRUE(o.h->ComputeMIAssociation(list));
    o.h->IndexSettings.clusterSettings.maxLength = 103;
    EXPECT_FALSE(o.h->ComputeClusters([](const TNeighbourRec&, int32_t, int32_t) {}, {}));
    EXPECT_TRUE(o.h->LastError().contains(QStringLiteral("102"))) << o.h->LastError().toStdString();
}

TEST(Relationships, AJointCountAboveAWordsFrequencyKeepsThePair)
{
    // "aa bb aa.": AA meets BB on both sides, twice, though BB occurs once.
    Opened o({ QStringLiteral("AA BB AA.") });
    TRelation_settings32& s = o.h->IndexSettings.relationSettings;
    s.span = 5;
    s.leftAndRight = 1;
    s.anyScorePasses = 1;
    TRelationshipsList list(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(list));
    const auto ab = pairsOf(list, "AA", "BB");
    ASSERT_EQ(ab.size(), 1u);
    const TMutualInfoFixed& f = ab[0].fixed;
    EXPECT_EQ(f.joint, 2);
    EXPECT_EQ(f.freq1, 2);
    EXPECT_EQ(f.freq2, 1);
    // Worked by hand: N = 3, window 10, E = 2 * 1 * 10 / 3 = 20/3.
    EXPECT_FLOAT_EQ(float(f.scores[kv::rs_Dice]), 4.0f / 3.0f);
    EXPECT_NEAR(float(f.scores[kv::rs_MI]), std::log2(2.0 / (20.0 / 3.0)), 1e-5);
    EXPECT_FLOAT_EQ(float(f.scores[kv::rs_ConditionalProbabilityB]), 2.0f);
    for (const int na : { kv::rs_LogLikelihood, kv::rs_LogRatio, kv::rs_DeltaPA, kv::rs_DeltaPB })
        EXPECT_EQ(float(f.scores[na]), float(kNotApplicable)) << na;
    // A threshold on a score that has no value is never reached.
    for (size_t i = 0; i < sizeof s.thresholds / sizeof s.thresholds[0]; ++i)
        s.thresholds[i] = 1e9f;
    s.thresholds[kv::rs_LogLikelihood] = -1e9f;
    TRelationshipsList none(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(none));
    EXPECT_TRUE(pairsOf(none, "AA", "BB").empty());
}

// A clock that moves on a second at every reading, so that every yield runs
// the installed yield procedure.
std::chrono::nanoseconds racingClock()
{
    static int64_t seconds = 0;
    return std::chrono::seconds(++seconds);
}

// While it lives, every yield runs proc.
struct EveryYield {
    explicit EveryYield(TYieldProcessProc proc)
    {
        kv::setYieldClock(&racingClock);
        Global_YieldProcessProc = proc;
    }
    ~EveryYield()
    {
        Global_YieldProcessProc = nullptr;
        kv::setYieldClock(nullptr);
        global_panic_state = 0;
    }
};

std::map<QString, std::pair<int32_t, int32_t>> clustersOf(TIndexHandler& h);

TEST(Analyses, AStopKeepsWhatWasFoundAndSaysSo)
{
    Opened o;
    TRelationshipsList all(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(all));
    EXPECT_FALSE(o.h->AnalysisStopped());
    EXPECT_EQ(all.flags & TRelationshipsList::kRelationshipsComputed, TRelationshipsList::kRelationshipsComputed);
    // Stop asked while the first word's pairs are handed over.
    int32_t firstWord = -1;
    o.h->OnIndexCollocatesIdentified = [&](int32_t w1, int32_t, int32_t, int32_t) {
        if (firstWord < 0)
            firstWord = w1;
        global_panic_state = 1;
    };
    TRelationshipsList part(o.holder.get(), 0);
    ASSERT_TRUE(o.h->ComputeMIAssociation(part));
    EXPECT_TRUE(o.h->AnalysisStopped());
    EXPECT_TRUE(part.stoppedEarly);
    ASSERT_GT(part.Count(), 0);
    EXPECT_LT(part.Count(), all.Count());
    EXPECT_EQ(part.flags & TRelationshipsList::kRelationshipsComputed, TRelationshipsList::kRelationshipsComputed);
    for (int32_t i = 0; i < part.Count(); ++i)
        EXPECT_EQ(part.MIData(i).type1, firstWord);
    EXPECT_TRUE(part.DetailsOfCurrentSettings().contains(_KVStopped));
    o.h->OnIndexCollocatesIdentified = nullptr;

    // Clusters: the first word's clusters are kept, and the end is still reported.
    int32_t found = 0;
    bool done = false;
    ASSERT_TRUE(o.h->ComputeClusters(
        [&](const TNeighbourRec&, int32_t, int32_t) {
            ++found;
            global_panic_state = 1;
        },
        [&] { done = true; }));
    EXPECT_TRUE(o.h->AnalysisStopped());
    EXPECT_TRUE(done);
    EXPECT_GT(found, 0);
    EXPECT_LT(found, int32_t(clustersOf(*o.h).size()));
    global_panic_state = 0;
}

TEST(Analyses, LogsAndCrashReportPlaces)
{
    Opened o;
    ScratchDir logDir;
    const QString log = logDir.file("kelvane.log");
    ASSERT_TRUE(writeAll(log, QByteArray()));
    SetLogFilename(log);
    global_keeping_log = true;
    o.h->IndexSettings.relationSettings.leftAndRight = 1;
    TRelationshipsList list(o.holder.get(), 0);
    const bool computed = o.h->ComputeMIAssociation(list);
    const QString relationships = BugReportText();
    TLinewiseJumpToList hits;
    const bool looked = o.h->AllContextsOf(QStringLiteral("B F"), hits);
    const bool clustered = o.h->ComputeClusters([](const TNeighbourRec&, int32_t, int32_t) {}, {});
    const QString clusters = BugReportText();
    global_keeping_log = false;
    SetLogFilename(QString());
    ASSERT_TRUE(computed && looked && clustered) << o.h->LastError().toStdString();
    const QStringList lines = QString::fromUtf8(readAll(log)).split(QStringLiteral("\r\n"));
    const QString mi = Format(_KVComputingX, { _KVRelationships });
    const QString cl = Format(_KVComputingX, { _KVClusters });
    EXPECT_TRUE(lines.contains(mi + QStringLiteral(": ") + mi));
    EXPECT_TRUE(relationships.contains(mi));
    EXPECT_TRUE(lines.contains(cl + QStringLiteral(": ") + cl));
    EXPECT_TRUE(clusters.contains(cl));
    // Each word worked on with its frequency; each pair entered after its
    // number in the list (A-B: joint 4, both words 4 times in 16 tokens).
    EXPECT_TRUE(lines.contains(QStringLiteral("A 4")));
    const qsizetype pair = lines.indexOf(QStringLiteral("A B freq = 4 freq = 4 joint = 4 total tokens = 16"));
    ASSERT_GT(pair, 0);
    EXPECT_TRUE(lines[pair - 1].startsWith(QStringLiteral("WORD ")) && lines[pair - 1].endsWith(QStringLiteral(": ")));
    // The phrase is looked up through its rarer word F, at bytes 0 (text 1)
    // and 20 (text 2); it is found once, at B F in text 2.
    EXPECT_TRUE(lines.contains(QStringLiteral("F has 2 contexts: 000000,000014,")));
    EXPECT_EQ(hits.Count(), 1);
}

TEST(Analyses, AFrequentWordShowsHowFarThroughItsOccurrencesTheWalkIs)
{
    // Z occurs 8200 times: the current-task percentage moves every 4096
    // occurrences (4096 -> 49 %, 8192 -> 99 %), and back to 0 for the next word;
    // Y, met fewer than 300 times, moves it not at all.
    QString text;
    for (int i = 0; i < 8200; ++i)
        text += QStringLiteral("Z ");
    text += QStringLiteral("Y Y");
    Opened o({ text });
    o.h->IndexSettings.relationSettings.span = 1;
    o.h->IndexSettings.relationSettings.maxWorkingPercent = 100;
    o.h->IndexSettings.clusterSettings.maxWorkingPercent = 100;
    o.h->IndexSettings.clusterSettings.maxLength = 2;
    const bool hadProgress = GlobalProgress != nullptr;
    if (!hadProgress)
        kv::createGlobalProgress();
    static std::vector<int32_t> seen;
    const auto record = [] {
        const int32_t now = GlobalProgress->fparams.currentPercent;
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
    };
    for (int analysis = 0; analysis < 2; ++analysis) {
        SCOPED_TRACE(analysis == 0 ? "relationships" : "clusters");
        GlobalProgress->ThisPercent(0);
        seen.clear();
        {
            EveryYield yields(record);
            TRelationshipsList list(o.holder.get(), 0);
            if (analysis == 0)
                ASSERT_TRUE(o.h->ComputeMIAssociation(list));
            else
                ASSERT_TRUE(o.h->ComputeClusters([](const TNeighbourRec&, int32_t, int32_t) {}, {}));
        }
        EXPECT_EQ(seen, (std::vector<int32_t> { 0, 49, 99, 0 }));
    }
    if (!hadProgress)
        kv::freeGlobalProgress();
}

// ---- Clusters ----

std::map<QString, std::pair<int32_t, int32_t>> clustersOf(TIndexHandler& h)
{
    std::map<QString, std::pair<int32_t, int32_t>> out; // text -> freq, texts
    EXPECT_TRUE(h.ComputeClusters(
        [&](const TNeighbourRec& c, int32_t, int32_t) {
            QString text;
            EXPECT_TRUE(h.TypeRecArrayToString(c.neighbours, text));
            out[text] = { c.freq, c.neighbour_n_files };
        },
        {}));
    return out;
}

// Numbers stand in the index as "#" when the text settings leave them out;
// with "numbers removed" no relationship pairs a word with "#", and no cluster
// starts from it.
TEST(Analyses, NumbersRemovedLeaveTheHashOut)
{
    for (const bool removed : { false, true }) {
        SCOPED_TRACE(removed);
        Opened o({ QStringLiteral("CAR # SOLD CAR # SOLD") });
        o.h->IndexSettings.relationSettings.numbersRemoved = removed ? 1 : 0;
        TRelationshipsList list(o.holder.get(), 0);
        ASSERT_TRUE(o.h->ComputeMIAssociation(list)) << o.h->LastError().toStdString();
        int32_t withHash = 0;
        for (int32_t i = 0; i < list.Count(); ++i)
            withHash += list.MIData(i).word1 == QLatin1String("#") || list.MIData(i).word2 == QLatin1String("#");
        EXPECT_EQ(withHash > 0, !removed);
        EXPECT_EQ(pairsOf(list, "CAR", "SOLD").size(), 1u); // two apart, within the span
        const auto clusters = clustersOf(*o.h);
        EXPECT_EQ(clusters.count(QStringLiteral("# SOLD")), removed ? 0u : 1u);
        EXPECT_EQ(clusters.count(QStringLiteral("CAR # SOLD")), 1u);
    }
}

TEST(Clusters, BarriersTextsAndTheIndexEnd)
{
    Opened o;
    o.h->IndexSettings.relationSettings.stopAt = 2;
    const auto found = clustersOf(*o.h);
    const std::pair<int32_t, int32_t> none { 0, 0 };
    struct Case {
        const char* cluster;
        std::pair<int32_t, int32_t> freqAndTexts;
    };
    const Case cases[] = {
        { "A B", { 3, 2 } }, // 5-6, 11-12 and 14-15 at the very end of the index
        { "B F A B", { 1, 1 } }, // ends at the last token
        { "X A B", { 1, 1 } }, // ends on the word that ends the sentence
        { "A B C", none }, // runs over a sentence end
        { "A D E", { 1, 1 } }, // ends on the text's last word
        { "D E A", none }, // runs from one text into the next
        { "E A", none },
        { "C A D E", { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        const auto it = found.find(QString::fromLatin1(c.cluster));
        EXPECT_EQ(it == found.end() ? none : it->second, c.freqAndTexts);
    }
    // The minimum frequency holds back the others.
    o.h->IndexSettings.clusterSettings.minFrequency = 2;
    const auto frequent = clustersOf(*o.h);
    ASSERT_EQ(frequent.size(), 1u);
    EXPECT_EQ(frequent.begin()->first, QStringLiteral("A B"));
}

TEST(Clusters, StopListWordsStartNoCluster)
{
    Opened o;
    StopList stop("a\n");
    o.h->IndexSettings.clusterSettings.stopListUsed = 1;
    const auto found = clustersOf(*o.h);
    ASSERT_FALSE(found.empty());
    for (const auto& [text, counts] : found)
        EXPECT_FALSE(text.startsWith(QLatin1String("A "))) << text.toStdString();
    // A stop-list word inside a cluster is left to the word list's filter.
    EXPECT_EQ(found.count(QStringLiteral("X A B")), 1u);
    o.h->IndexSettings.clusterSettings.stopListUsed = 0;
    EXPECT_EQ(clustersOf(*o.h).count(QStringLiteral("A B")), 1u);
}

TEST(Clusters, DispersionLeavesOutOccurrencesBeyondTheTextsAndCountsThem)
{
    Opened o;
    // Two texts of 100 bytes in two parts: [0, 100) and [100, 200).
    o.h->fStats->Clear();
    for (int32_t i = 0; i < 2; ++i) {
        TOne_text_stats_rec d {};
        d.text_size = 100;
        o.h->fStats->Add(std::make_unique<TStatsEntry>(d, o.h->fStats.get(), false));
    }
    const int32_t divisions = GetWordListDispersionDivisions();
    SetWordListDispersionDivisions(2);
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> hits; // text, byte
        float dispersion;
        int32_t problems;
    };
    // One occurrence in each part: D = 1; both in one part: D = 0; counts
    // 1 and 2: mean 1.5, sd 0.5, D = 1 - (0.5 / 1.5) / 1 = 0.667.
    const Case cases[] = {
        { "one in each part", { { 1, 10 }, { 2, 10 } }, 1.0f, 0 },
        { "both in the first", { { 1, 10 }, { 1, 20 } }, 0.0f, 0 },
        { "uneven", { { 1, 10 }, { 2, 10 }, { 2, 99 } }, 2.0f / 3.0f, 0 },
        { "a text that is not there and a byte past the last text", { { 1, 10 }, { 2, 10 }, { 3, 0 }, { 2, 150 } },
            1.0f, 2 },
        { "nothing inside", { { 0, 10 }, { 2, 100 } }, float(kNotApplicable), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o.h->dispersion_problems = 0;
        TNeighbourRec rec;
        rec.hits_info = c.hits;
        EXPECT_NEAR(o.h->ClusterDispersion(rec), c.dispersion, 1e-6);
        EXPECT_EQ(o.h->DispersionProblems(), c.problems);
    }
    // Computing clusters starts the count afresh.
    EXPECT_TRUE(o.h->ComputeClusters([](const TNeighbourRec&, int32_t, int32_t) {}, {}));
    EXPECT_EQ(o.h->DispersionProblems(), 0);
    SetWordListDispersionDivisions(divisions);
}

TEST(Clusters, ASelectionCountsEachStartOnce)
{
    // Clusters around the occurrences of A: starts up to one word before each.
    Opened o({ QStringLiteral("A A B A A B") });
    o.h->AddToItemsToProcess(QStringLiteral("a")); // kept upper-cased
    o.h->process_selection = true;
    o.h->IndexSettings.clusterSettings.maxLength = 2;
    const auto found = clustersOf(*o.h);
    const std::map<QString, std::pair<int32_t, int32_t>> expected {
        { QStringLiteral("A A"), { 2, 1 } }, { QStringLiteral("A B"), { 2, 1 } }, { QStringLiteral("B A"), { 1, 1 } } };
    EXPECT_EQ(found, expected);
}

TEST(PhraseFrames, GeneratedCombinationsInTheirOrder)
{
    const uint32_t w = kPhraseFrameWildcard;
    struct Case {
        std::vector<uint32_t> pattern;
        std::vector<std::vector<uint32_t>> combis;
    };
    const Case cases[] = {
        { { 1, 2 }, {} },
        { { 1, 2, 3 }, { { 1, w, 3 }, { 1, 2, w } } },
        { { 1, 2, 3, 4 },
            { { 1, w, 3, 4 }, { 1, 2, w, 4 }, { 1, 2, 3, w }, { 1, w, 3 }, { 2, w, 4 }, { 1, 2, w }, { 2, 3, w } } },
    };
    for (const Case& c : cases) {
        TGappedComb g;
        g.Generate(c.pattern);
        EXPECT_EQ(g.combis, c.combis);
    }
}

TEST(PhraseFrames, OnlyFramesSharedByTwoClusters)
{
    const uint32_t w = kPhraseFrameWildcard;
    TPhraseFramesList frames;
    frames.min_freq = 2;
    // Cluster 0 makes [7 * 7] and [7 7 *] at two places each but is one
    // cluster; clusters 1 and 2 share [1 * 3] only.
    frames.AddANeighbourRec(0, 5, { 7, 7, 7, 7 });
    frames.AddANeighbourRec(1, 2, { 1, 2, 3 });
    frames.AddANeighbourRec(2, 1, { 1, 9, 3 });
    std::vector<TPhraseFrame_Rec> got;
    frames.PhraseFrames([&](const TPhraseFrame_Rec& f) { got.push_back(f); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].neighbour_pattern, (std::vector<uint32_t> { 1, w, 3 }));
    EXPECT_EQ(got[0].linked_WL_entries, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ(got[0].frequency, 3);
    // Below the minimum frequency nothing is reported.
    frames.min_freq = 4;
    got.clear();
    frames.PhraseFrames([&](const TPhraseFrame_Rec& f) { got.push_back(f); });
    EXPECT_TRUE(got.empty());
}

// ---- Moving window ----

TEST(MovingWindow, RunsStartStaggeredAndWindowsHoldWRunningWords)
{
    // 430 running words, 20 types; the moving window's grammar words none.
    QString text;
    for (int i = 0; i < 430; ++i)
        text += QStringLiteral("W%1 ").arg((i * 7) % 20);
    Opened o({ text });
    auto result = o.h->ComputeMovingWindow(100, 4, {});
    auto* mw = dynamic_cast<TMovingWindow*>(result.get());
    ASSERT_NE(mw, nullptr);
    ASSERT_EQ(mw->NumberOfWindows(), 4);
    const int32_t starts[] = { 0, 25, 50, 75 };
    for (int r = 0; r < 4; ++r) {
        const auto& windows = mw->PlotData.Windows[size_t(r)];
        ASSERT_FALSE(windows.empty());
        EXPECT_EQ(windows.front().Window_started, starts[r]);
        for (size_t k = 0; k + 1 < windows.size(); ++k) {
            EXPECT_EQ(windows[k].window_ended - windows[k].Window_started + 1, 100);
            EXPECT_EQ(windows[k + 1].Window_started, windows[k].window_ended + 1);
        }
        EXPECT_EQ(windows.back().window_ended, 429);
        // One overlap value per window after the first.
        EXPECT_EQ(mw->PlotData.OverlapValues[size_t(r)].size(), windows.size() - 1);
    }
}

TEST(MovingWindow, AMeasuredOverlapOfZeroStays)
{
    // Windows of 10: P-words, P-words again, then Q-words only.
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("P%1 ").arg(i % 5);
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("Q%1 ").arg(i % 5);
    Opened o({ text });
    auto result = o.h->ComputeMovingWindow(10, 1, {});
    auto* mw = dynamic_cast<TMovingWindow*>(result.get());
    ASSERT_NE(mw, nullptr);
    ASSERT_EQ(mw->PlotData.OverlapValues.size(), 1u);
    EXPECT_EQ(mw->PlotData.OverlapValues[0], (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FLOAT_EQ(mw->PlotData.OverlapMean[0], 0.5f);
    EXPECT_FLOAT_EQ(mw->PlotData.OverlapMin[0], 0.0f);
}

TEST(MovingWindow, AShortFinalWindowTakesThePreviousOverlap)
{
    // Windows of 10 over 22 words: two of P-words, then "Q1 Q2".
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("P%1 ").arg(i % 5);
    text += QStringLiteral("Q1 Q2");
    Opened o({ text });
    auto result = o.h->ComputeMovingWindow(10, 1, {});
    auto* mw = dynamic_cast<TMovingWindow*>(result.get());
    ASSERT_NE(mw, nullptr);
    EXPECT_EQ(mw->PlotData.OverlapValues[0], (std::vector<float> { 1.0f, 1.0f }));
    EXPECT_FLOAT_EQ(mw->PlotData.OverlapMean[0], 1.0f);
    EXPECT_FLOAT_EQ(mw->PlotData.OverlapMin[0], 1.0f);
}

TEST(MovingWindow, GrammarWordsAndTypesBelowTheMinimumFrequencyAreLeftOut)
{
    // Windows of 10: A twice in each, B once in each, the rest once anywhere.
    Opened o({ QStringLiteral("A A B C D E F G H I A A B J K L M N O P") });
    TMovingWindowSettings was {};
    GetMovingWindowSettings(was);
    struct Case {
        int32_t minFrequency;
        QStringList grammar;
        size_t types; // in each window
        float overlap; // Dice of the two windows: 2 x shared / (types + types)
    };
    const Case cases[] = {
        { 1, {}, 9, 2.0f * 2 / 18 }, // A and B shared
        { 2, {}, 1, 1.0f }, // A alone
        { 1, { QStringLiteral("A") }, 8, 2.0f * 1 / 16 }, // B alone shared
        { 2, { QStringLiteral("A") }, 0, 0.0f }, // nothing left to share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minFrequency << " " << c.grammar.join(',').toStdString());
        TMovingWindowSettings s = was;
        s.minWindowFrequency = c.minFrequency;
        SetMovingWindowSettings(s);
        auto result = o.h->ComputeMovingWindow(10, 1, c.grammar);
        auto* mw = dynamic_cast<TMovingWindow*>(result.get());
        ASSERT_NE(mw, nullptr);
        const auto& windows = mw->PlotData.Windows[0];
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_EQ(windows[0].wordnums.size(), c.types);
        EXPECT_EQ(windows[1].wordnums.size(), c.types);
        ASSERT_EQ(mw->PlotData.OverlapValues[0].size(), 1u);
        EXPECT_FLOAT_EQ(mw->PlotData.OverlapValues[0][0], c.overlap);
    }
    SetMovingWindowSettings(was);
}

TEST(MovingWindow, AStopKeepsTheWindowsCompletedSoFar)
{
    // Windows of 10 in two runs over 45 words; the stop is asked at the 26th
    // yield (the walk yields at every word), so at about word 25: run 0 keeps its first two windows as an unstopped walk makes
    // them, the window begun is dropped and run 1 never starts.
    QString text;
    for (int i = 0; i < 45; ++i)
        text += QStringLiteral("W%1 ").arg((i * 3) % 7 + (i / 20) * 5);
    Opened o({ text });
    auto whole = o.h->ComputeMovingWindow(10, 2, {});
    auto* full = dynamic_cast<TMovingWindow*>(whole.get());
    ASSERT_NE(full, nullptr);
    ASSERT_FALSE(o.h->AnalysisStopped());
    ASSERT_EQ(full->NumberOfWindows(), 2);
    ASSERT_GE(full->PlotData.Windows[0].size(), 3u);

    static int yields = 0;
    yields = 0;
    std::unique_ptr<TMovingWindowResult> part;
    {
        EveryYield stopAt26([] {
            if (++yields == 26)
                global_panic_state = 1;
        });
        part = o.h->ComputeMovingWindow(10, 2, {});
    }
    auto* mw = dynamic_cast<TMovingWindow*>(part.get());
    ASSERT_NE(mw, nullptr);
    EXPECT_TRUE(o.h->AnalysisStopped());
    ASSERT_EQ(mw->NumberOfWindows(), 1);
    const auto& kept = mw->PlotData.Windows[0];
    ASSERT_EQ(kept.size(), 2u);
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].Window_started, full->PlotData.Windows[0][k].Window_started);
        EXPECT_EQ(kept[k].window_ended, full->PlotData.Windows[0][k].window_ended);
        EXPECT_EQ(kept[k].wordnums, full->PlotData.Windows[0][k].wordnums);
    }
    ASSERT_EQ(mw->PlotData.OverlapValues[0].size(), 1u);
    EXPECT_EQ(mw->PlotData.OverlapValues[0][0], full->PlotData.OverlapValues[0][0]);
    EXPECT_FLOAT_EQ(mw->PlotData.OverlapMean[0], full->PlotData.OverlapValues[0][0]);

    // What was kept is saved and reads back.
    ScratchDir out;
    ASSERT_TRUE(mw->SaveToFiles(out.file("mw.txt"), out.file("mw.plotdata")));
    QByteArray bytes = readAll(out.file("mw.plotdata"));
    kv::StreamReader r(bytes);
    TMovingWindowPlotDataHolder back(0, 0);
    ASSERT_TRUE(back.ReadPlotDataFromStream(r));
    EXPECT_EQ(back.OverlapValues, mw->PlotData.OverlapValues);
}

TEST(MovingWindow, SectionStartsArePlacedInTheirTexts)
{
    // Texts of the given numbers of words; word i of a text stands at byte 10 i.
    const auto tokens = [](std::vector<int> lengths) {
        std::vector<TTokensFileRec> out;
        for (size_t t = 0; t < lengths.size(); ++t)
            for (int i = 0; i < lengths[t]; ++i)
                out.push_back({ 0, -1, int32_t(t + 1), 10 * i });
        return out;
    };
    struct Case {
        const char* name;
        std::vector<int> lengths;
        std::vector<int64_t> bytes; // text sizes by text number, from index 1
        TSectionStartsList starts;
        std::vector<std::tuple<const char*, int32_t, int64_t>> placed; // name, text, word
    };
    const Case cases[] = {
        { "the positions fall back: the next text", { 40, 20 }, {},
            { { "a", 0 }, { "b", 200 }, { "c", 50 } }, { { "a", 1, 0 }, { "b", 1, 20 }, { "c", 2, 45 } } },
        { "beyond a text's last word: a later text", { 20, 40 }, {}, { { "a", 0 }, { "c", 300 } },
            { { "a", 1, 0 }, { "c", 2, 50 } } },
        { "beyond the text's size in bytes", { 15, 40 }, { 0, 150, 400 }, { { "a", 0 }, { "c", 170 } },
            { { "a", 1, 0 }, { "c", 2, 32 } } },
        { "within the text's size, after its last word", { 15, 40 }, { 0, 200, 400 }, { { "a", 0 }, { "x", 170 } },
            { { "a", 1, 0 } } },
        { "between two words: the next word", { 10 }, {}, { { "a", 15 } }, { { "a", 1, 2 } } },
        { "after the last word of its text: left out", { 10, 10 }, { 0, 100, 100 },
            { { "a", 0 }, { "x", 95 }, { "b", 0 } }, { { "a", 1, 0 }, { "b", 2, 10 } } },
        { "a text without words holds no section", { 10, 0, 10 }, {}, { { "a", 95 } }, {} },
        // Starts that know their text: a later text's start within the
        // earlier text's size stays in its own text.
        { "starts with their texts", { 100, 100 }, { 0, 1000, 1000 }, { { "a", 0, 1 }, { "h2", 500, 2 } },
            { { "a", 1, 0 }, { "h2", 2, 150 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = tokens(c.lengths);
        std::vector<int64_t> bytes = c.bytes;
        const auto got = PlaceSectionStarts(c.starts, t.data(), int64_t(t.size()), bytes);
        ASSERT_EQ(got.size(), c.placed.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, QString::fromLatin1(std::get<0>(c.placed[i])));
            EXPECT_EQ(got[i].text, std::get<1>(c.placed[i]));
            EXPECT_EQ(got[i].word, std::get<2>(c.placed[i]));
        }
    }
}

TEST(MovingWindow, OverlapsNearSectionStartsAgainstTheOthers)
{
    // Windows of 10 words; each holds five words twice. Text 1 holds windows
    // 0-3 (words a, a, b, b), text 2 windows 4-7 (b, c, c, c); a section starts
    // each text.
    const auto window = [](char w) {
        QString t;
        for (int i = 0; i < 10; ++i)
            t += QStringLiteral("%1%2 ").arg(QLatin1Char(w)).arg(i % 5);
        return t;
    };
    Opened o({ window('a') + window('a') + window('b') + window('b'), window('b') + window('c') + window('c') + window('c') });
    o.h->fMarkupSectionStarts = { { QStringLiteral("<one>"), 0 }, { QStringLiteral("<two>"), 0 } };
    auto result = o.h->ComputeMovingWindow(10, 1, {});
    auto* mw = dynamic_cast<TMovingWindow*>(result.get());
    ASSERT_NE(mw, nullptr);
    const TMovingWindowPlotDataHolder& d = mw->PlotData;
    ASSERT_EQ(d.Sections_Info.size(), 2u);
    EXPECT_EQ(d.Sections_Info[0], std::make_pair(QStringLiteral("<one>"), 0));
    EXPECT_EQ(d.Sections_Info[1], std::make_pair(QStringLiteral("<two>"), 40));
    ASSERT_EQ(d.OverlapValues[0], (std::vector<float> { 1, 0, 1, 1, 0, 1, 1 }));
    EXPECT_EQ(d.Windows[0][3].sections, QStringLiteral("<one>"));
    EXPECT_EQ(d.Windows[0][4].sections, QStringLiteral("<two>"));
    // Near (within 1 word of words 0 or 40): windows 0, 3 (ends at 39) and 4,
    // so the values 1, 1 and 0; far: 0, 1, 1 and 1.
    EXPECT_FLOAT_EQ(d.mean_section_near_overlaps, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(d.sd_section_near_overlaps, std::sqrt(2.0f / 9.0f));
    EXPECT_FLOAT_EQ(d.mean_section_far_overlaps, 0.75f);
    EXPECT_FLOAT_EQ(d.sd_section_far_overlaps, std::sqrt(3.0f / 16.0f));
    // A window across the start of a section names both; sections are listed
    // from the first run only.
    auto two = o.h->ComputeMovingWindow(10, 2, {});
    auto* mw2 = dynamic_cast<TMovingWindow*>(two.get());
    ASSERT_NE(mw2, nullptr);
    EXPECT_EQ(mw2->PlotData.Windows[1][3].Window_started, 35);
    EXPECT_EQ(mw2->PlotData.Windows[1][3].sections, QStringLiteral("<one>-<two>"));
    EXPECT_EQ(mw2->PlotData.Sections_Info.size(), 2u);
    EXPECT_TRUE(mw2->ReportLines().contains(QStringLiteral("<two>\t40\t5")));
}

TEST(MovingWindow, PlotDataReadsBackWhatWasWritten)
{
    TMovingWindowPlotDataHolder d(100, 2);
    d.Total_Tokens = 1234;
    d.mean_section_near_overlaps = 0.25f;
    d.sd_section_far_overlaps = 0.5f;
    d.OverlapSD = { 0.1f, 0.0f };
    d.OverlapMean = { 0.4f, 0.0f };
    d.OverlapMax = { 0.7f, -1.0f };
    d.OverlapMin = { 0.2f, 2.0f };
    d.OverlapValues = { { 0.2f, 0.7f, 0.3f }, {} }; // the second run has none: n = 0
    d.Sections_Info = { { QStringLiteral("chapter 1"), 0 }, { QStringLiteral("chapter 2"), 350 } };
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(d.SavePlotDataToStream(w));
    }
    TMovingWindowPlotDataHolder back(0, 0);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadPlotDataFromStream(r));
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(back.PlannedRuns, 2);
    EXPECT_EQ(back.window_size, 100);
    EXPECT_EQ(back.Total_Tokens, 1234);
    EXPECT_EQ(back.mean_section_near_overlaps, 0.25f);
    EXPECT_EQ(back.sd_section_far_overlaps, 0.5f);
    EXPECT_EQ(back.OverlapSD, d.OverlapSD);
    EXPECT_EQ(back.OverlapMax, d.OverlapMax);
    EXPECT_EQ(back.OverlapMin, d.OverlapMin);
    EXPECT_EQ(back.OverlapValues, d.OverlapValues);
    EXPECT_EQ(back.Sections_Info, d.Sections_Info);
    // A stream cut short is refused.
    kv::StreamReader cut(bytes.left(bytes.size() - 3));
    EXPECT_FALSE(back.ReadPlotDataFromStream(cut));
}

} // namespace
