// Clusters counted from engine-made lines: lengths, horizons, the stop-at
// boundary, related clusters and the stored form.
#include "zudoverance_clusters.h"
#include "zudoverance_test_support.h"

#include "My_types_mini.h"

namespace {

QStringList clusters(const TZudoveranceClusterList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const auto& d = l.Entry(i)->data;
        out << QStringLiteral("%1|%2|%3|%4").arg(d.line).arg(d.frequency).arg(d.cluster_length).arg(d.related_line);
    }
    return out;
}

} // namespace

TEST(Clusters, CountedWithRelatedClusters)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat sat on", "the cat sat up", "a cat sat" }), "cat"));
    TClusterOptions o;
    o.left = 1;
    o.right = 2;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList), QStringList({ "cat sat|3|2|the cat sat (2)", "the cat|2|2|the cat sat (2)",
                                              "the cat sat|2|3|cat sat (3),the cat (2)" }));
    // One length: no related clusters; frequency 1 kept when asked.
    o.smallest = o.largest = 2;
    o.minimumFrequency = 1;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList),
        QStringList({ "cat sat|3|2|", "the cat|2|2|", "a cat|1|2|", "sat on|1|2|", "sat up|1|2|" }));

    const QString name = dir.file("k.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    EXPECT_EQ(clusters(*back->fClusterList), clusters(*h->fClusterList));
}

TEST(Clusters, ABoundaryEndsAClusterButMayFollowItsLastWord)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.collocateStopAt = 1;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat. sat", "the cat. sat" }), "cat"));
    TClusterOptions o;
    o.left = 1;
    o.right = 1;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList), QStringList({ "the cat|2|2|" }));
    h->fZudoveranceList->Clear();
    EXPECT_FALSE(ComputeClusters(*h, o));
    EXPECT_FALSE(h->work_done.Clusters_computed);
}
