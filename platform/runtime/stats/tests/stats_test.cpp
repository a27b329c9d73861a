// The statistics routines against values worked out by worked_values.py (a
// separate implementation of the same textbook formulas).
#include "plot_hit_positions.h"
#include "corpus_statistics.h"
#include "kv_string_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kNA = kNotApplicable;
#include "worked_values.inc"

// Equal to a worked value: the not-applicable value exactly, others to 1e-9
// relative (absolute near 0).
void ExpectWorked(double expected, double actual, const char* what, int row)
{
    SCOPED_TRACE(testing::Message() << what << " row " << row);
    ASSERT_TRUE(std::isfinite(actual));
    if (expected == kNA) {
        EXPECT_EQ(actual, kNA);
        return;
    }
    EXPECT_NE(actual, kNA);
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
}

TEST(Statistics, RelationshipMeasuresMatchWorkedValues)
{
    int row = 0;
    for (const auto& c : kRelationshipCases) {
        const uint32_t horizons = kv::RelationshipHorizons(uint16_t(c.left), uint16_t(c.right));
        for (int m = 0; m < kv::kRelationshipMeasures; ++m)
            ExpectWorked(c.scores[m], kv::RelationshipComputation(m, c.j, c.f1, c.f2, c.n, horizons),
                qPrintable(kv::RelationshipAsString(m)), row);
        ++row;
    }
}

TEST(Statistics, RelationshipOrderAndNames)
{
    // The fixed order of the stored score arrays.
    const char* names[] = { "Dice coefficient", "MI", "MI3", "Z score", "log likelihood", "T score", "log ratio",
        "conditional probability A", "conditional probability B", "Delta P A", "Delta P B" };
    for (int m = 0; m < kv::kRelationshipMeasures; ++m)
        EXPECT_EQ(kv::RelationshipAsString(m), QString::fromLatin1(names[m]));
    EXPECT_TRUE(kv::RelationshipAsString(11).isEmpty());
    EXPECT_EQ(kv::RelationshipComputation(11, 10, 50, 40, 10000, 0), kNA);
    EXPECT_EQ(kv::RelationshipComputation(-1, 10, 50, 40, 10000, 0), kNA);
    // The horizons are a left and a right span: only the sum matters, and a
    // right-only span of 4 differs from 4 on both sides.
    const double rightOnly = kv::RelationshipComputation(kv::rs_MI, 10, 50, 40, 10000, kv::RelationshipHorizons(0, 4));
    const double both = kv::RelationshipComputation(kv::rs_MI, 10, 50, 40, 10000, kv::RelationshipHorizons(4, 4));
    EXPECT_NEAR(rightOnly - both, 1.0, 1e-12);
}

TEST(Statistics, KeynessMatchesWorkedValues)
{
    int row = 0;
    for (const auto& c : kKeynessCases) {
        const auto procedure = c.chi ? kv::TKeynessProcedure::ChiSquare : kv::TKeynessProcedure::LogLikelihood;
        const kv::TKeynessScores s = kv::KWStatsCalculated({ c.a, c.b }, { c.c, c.d }, procedure);
        ExpectWorked(c.keyness, s.keyness, "keyness", row);
        ExpectWorked(c.p, s.p, "p", row);
        ExpectWorked(c.bic, s.BIC, "BIC", row);
        ExpectWorked(c.logRatio, s.logRatio, "log ratio", row);
        EXPECT_EQ(s.negative, c.negative) << "row " << row;
        EXPECT_EQ(s.computable, c.keyness != kNA) << "row " << row;
        ++row;
    }
}

TEST(Statistics, PValuesAtTheCriticalValues)
{
    int row = 0;
    for (const auto& c : kPValueCases)
        ExpectWorked(c.p, kv::KeynessPValue(c.keyness), "p", row++);
    EXPECT_EQ(kv::KeynessPValue(kNA), kNA);
    EXPECT_EQ(kv::KeynessPValue(INFINITY), kNA);
    EXPECT_EQ(kv::KeynessPValue(NAN), kNA);
}

TEST(Statistics, DispersionMatchesWorkedValues)
{
    int row = 0;
    for (const auto& c : kDispersionCases)
        ExpectWorked(c.d, kv::DispersionValue(c.counts), "dispersion", row++);
    EXPECT_EQ(kv::DispersionValue({}), kNA);
}

// A plot row's dispersion counts each hit in the division that holds its
// 1-based word number. The hits sit on division edges; the values are worked
// by hand from Juilland's D = 1 - (sd / mean) / sqrt(n - 1).
TEST(Statistics, PlotRowDispersionOnDivisionEdges)
{
    struct Case {
        int32_t words, divisions;
        std::vector<int32_t> hits;
        double d;
    };
    const Case cases[] = {
        // words 1-4 | 5-8: one hit in each half
        { 8, 2, { 4, 5 }, 1.0 },
        // the first and the last word of the first half: {2, 0}
        { 8, 2, { 1, 4 }, 0.0 },
        // the last word of each quarter
        { 100, 4, { 25, 50, 75, 100 }, 1.0 },
        // the first word of each quarter
        { 100, 4, { 1, 26, 51, 76 }, 1.0 },
        // divisions of 10 words in 3: 1-4 | 5-7 | 8-10
        { 10, 3, { 4, 7, 10 }, 1.0 },
        // {2, 1, 0}: mean 1, sd sqrt(2/3), D = 1 - sqrt(1/3)
        { 10, 3, { 4, 4, 7 }, 1.0 - std::sqrt(1.0 / 3.0) },
        // a scaled position of 0 counts in the first division
        { 8, 2, { 0, 8 }, 1.0 },
        // fewer than 2 divisions plot as 2
        { 8, 1, { 4, 5 }, 1.0 },
    };
    int row = 0;
    for (const Case& c : cases) {
        TGeneralPlotDataList list(c.words, c.divisions);
        for (int32_t h : c.hits)
            list.Add(h);
        ExpectWorked(c.d, list.ComputedDispersion(), "plot row", row++);
    }
    EXPECT_EQ(TGeneralPlotDataList(8, 2).ComputedDispersion(), kNA);
    TGeneralPlotDataList noWords(0, 2);
    noWords.Add(1);
    EXPECT_EQ(noWords.ComputedDispersion(), kNA);
}

// A plot's hits hold contexts only once a hit has one; sorted, each context
// stays with its hit, and the stored form is each hit's number and context
// however they are held.
TEST(PlotHits, ContextsStayWithTheirHitsAndAreStoredWithThem)
{
    TGeneralPlotDataList plain(10, 4);
    for (const int32_t p : { 7, 2, 7 })
        plain.Add(p, QString());
    plain.SortByPosition();
    EXPECT_EQ(plain.positions, (std::vector<int32_t> { 2, 7, 7 }));
    EXPECT_FALSE(plain.HasContexts());

    // The first context after two hits without: those read empty.
    TGeneralPlotDataList mixed(10, 4);
    mixed.Add(7);
    mixed.Add(2);
    mixed.Add(7, QStringLiteral("c"));
    mixed.Add(1, QStringLiteral("a"));
    mixed.Add(2, QStringLiteral("b"));
    mixed.SortByPosition();
    const std::vector<std::pair<int32_t, QString>> sorted
        = { { 1, "a" }, { 2, "" }, { 2, "b" }, { 7, "" }, { 7, "c" } };
    ASSERT_EQ(mixed.Count(), int32_t(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(mixed.Position(i), sorted[i].first) << i;
        EXPECT_EQ(mixed.Context(i), sorted[i].second) << i;
    }

    const auto stored = [](const TGeneralPlotDataList& l) {
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        EXPECT_TRUE(l.SaveToStream(w));
        return bytes;
    };
    const auto byHand = [](const std::vector<std::pair<int32_t, QString>>& hits) {
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        w.writeInt32(10);
        w.writeInt32(4);
        w.writeInt32(int32_t(hits.size()));
        for (const auto& [p, ctx] : hits) {
            w.writeInt32(p);
            kv::WriteAString(w, ctx);
        }
        return bytes;
    };
    EXPECT_EQ(stored(plain), byHand({ { 2, "" }, { 7, "" }, { 7, "" } }));
    EXPECT_EQ(stored(mixed), byHand(sorted));
    for (const TGeneralPlotDataList* l : { &plain, &mixed }) {
        const QByteArray bytes = stored(*l);
        kv::StreamReader r(bytes);
        TGeneralPlotDataList back;
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.positions, l->positions);
        EXPECT_EQ(back.HasContexts(), l->HasContexts());
        EXPECT_EQ(stored(back), bytes);
    }
}

TEST(Statistics, DiceCoefficient)
{
    struct Case { int64_t shared, n1, n2; double dice; };
    const Case cases[] = {
        { 30, 100, 50, 0.4 }, { 0, 10, 10, 0.0 }, { 10, 10, 10, 1.0 },
        { 0, 0, 0, kNA }, { 11, 10, 20, kNA }, { -1, 10, 10, kNA }, { 1, -5, 10, kNA },
    };
    int row = 0;
    for (const auto& c : cases)
        ExpectWorked(c.dice, kv::Dice_Coefficient(c.shared, c.n1, c.n2), "dice", row++);
}

TEST(Statistics, ByteDivisions)
{
    EXPECT_EQ(kv::ComputedByteDivisions(10, 3), (std::vector<int64_t> { 4, 7, 10 }));
    EXPECT_EQ(kv::ComputedByteDivisions(8, 4), (std::vector<int64_t> { 2, 4, 6, 8 }));
    EXPECT_TRUE(kv::ComputedByteDivisions(0, 4).empty());
    EXPECT_TRUE(kv::ComputedByteDivisions(10, 0).empty());
    const auto bounds = kv::ComputedByteDivisions(10, 3);
    struct Case { int64_t position; int division; };
    const Case cases[] = { { 0, 0 }, { 3, 0 }, { 4, 1 }, { 6, 1 }, { 7, 2 }, { 9, 2 }, { 10, -1 }, { -1, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(kv::CorrectDivision(c.position, bounds), c.division) << c.position;
    EXPECT_EQ(kv::CorrectDivision(0, {}), -1);
}

} // namespace
