// Key words of a study list against a reference list, checked against
// keywords_worked.py (a separate implementation of the same rules and formulas).
#include "keywords_compute.h"

#include "resource_strings.h"
#include "tool_tables.h"
#include "kv_test_support.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

#include "keywords_worked.inc"

// A word-list row: word, affixes, frequency and number of texts.
class TestWord : public TKVAffixedWordEntry {
public:
    using TKVAffixedWordEntry::TKVAffixedWordEntry;
    QString w, prefix = QStringLiteral(""), suffix = QStringLiteral("");
    int32_t freq = 0, texts = 1;
    QString MainWordOnly() const override { return w; }
    QString GetAWordAsString(int column) const override { return column == 1 ? w : QString(); }
    int32_t FrequencyNum() const override { return freq; }
    int32_t MainWordFrequency() const override { return freq; }
    int32_t MainNTexts() const override { return texts; }

protected:
    const QString& Affix(bool s) const override { return s ? suffix : prefix; }
    void SetAffix(bool s, const QString& v) override { (s ? suffix : prefix) = v; }
};

struct Row {
    const char* w;
    int32_t freq;
    int32_t texts = 1;
    const char* prefix = "";
};

std::unique_ptr<TKVBaseLemmaMatchCapableList> makeList(TKVBaseHolder& holder, const std::vector<Row>& rows)
{
    auto list = std::make_unique<TKVBaseLemmaMatchCapableList>(
        &holder, [](TKVBaseDataClass* l) { return std::make_unique<TestWord>(l); }, CurrentSignature(0), 0, 6);
    for (const Row& r : rows) {
        auto e = std::make_unique<TestWord>(list.get());
        e->w = QString::fromUtf8(r.w);
        e->prefix = QString::fromUtf8(r.prefix);
        e->freq = r.freq;
        e->texts = r.texts;
        list->Add(std::move(e));
    }
    return list;
}

struct Fixture {
    TKVBaseHolder holder;
    std::unique_ptr<TKVBaseLemmaMatchCapableList> study, reference;
    TKeyWordList kw { &holder, CurrentSignature(kKeyWordsOwnerTool) };

    Fixture()
    {
        std::vector<Row> s, r;
        for (const auto& w : kWorkedWords) {
            if (w.study > 0)
                s.push_back({ w.w, w.study });
            if (w.reference > 0)
                r.push_back({ w.w, w.reference });
        }
        study = makeList(holder, s);
        reference = makeList(holder, r);
        KV_keywords_settings_type32& k = kw.KWSettings;
        k.maxP = 0.01f;
        k.minFrequency = 3;
        k.maxWanted = 100;
        k.positiveOnly = 0;
        k.minBIC = 0;
        k.minLogRatio = 0;
        k.minPercentOfTexts = 0;
        kw.GetRunningWordsIntoSettings(1, kStudyTotal, 0);
        kw.GetRunningWordsIntoSettings(10, kReferenceTotal, 1);
    }
};

void expectNear(double expected, double actual, double relative, const char* what)
{
    EXPECT_NEAR(actual, expected, relative * std::max(1e-300, std::fabs(expected))) << what;
}

TEST(KeyWords, WorkedCasesMatchTheIndependentScript)
{
    for (const WorkedCase& c : kWorkedCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        KV_keywords_settings_type32& k = f.kw.KWSettings;
        k.maxP = float(c.maxP);
        k.minFrequency = int16_t(c.minFreq);
        k.maxWanted = c.maxWanted;
        k.positiveOnly = c.positiveOnly ? 1 : 0;
        k.minBIC = float(c.minBIC);
        TKeywordsRunOptions o;
        o.secondPass = c.secondPass;
        o.trimByKeyness = true;
        const TKeywordsOutcome out = KeyWordsTwoPasses(*f.study, *f.reference, f.kw, o);
        ASSERT_EQ(out.added, int32_t(c.expected.size()));
        ASSERT_EQ(f.kw.Count(), int32_t(c.expected.size()));
        for (int32_t i = 0; i < f.kw.Count(); ++i) {
            const WorkedKeyWord& e = c.expected[size_t(i)];
            const TKeyword_entry_fixed& got = f.kw.Entry(i)->data.fixed;
            SCOPED_TRACE(e.w);
            EXPECT_EQ(f.kw.Entry(i)->data.w, QString::fromLatin1(e.w));
            EXPECT_EQ(got.freq, e.freq);
            EXPECT_EQ(got.ref_freq, e.ref_freq);
            EXPECT_EQ(got.negative != 0, e.negative);
            expectNear(e.keyness, got.keyness, 1e-6, "keyness");
            expectNear(e.bic, got.BIC, 1e-5, "BIC");
            expectNear(e.logRatio, got.log_ratio, 1e-6, "log ratio");
            // The p column from the stored (single-precision) keyness.
            expectNear(e.p, f.kw.NumericalData(10, i), 1e-3, "p");
        }
        // Whatever was trimmed, what was found before is known.
        EXPECT_GE(f.kw.n_actually_obtained, f.kw.Count());
    }
}

// Cut to the number wanted by keyness (the word-list tools) or by BIC (the
// others): BIC is the unsigned keyness less ln(tokens), so both keep the
// strongest positive key words and a strong negative one goes first.
TEST(KeyWords, TrimmingByKeynessOrByBICKeepsThePositiveKeyWords)
{
    // Study 60 tokens: SEA 57, WHALE 3; reference 3000: THE 2000, SEA 1000.
    // Log-likelihood of the 2 x 2 table, worked apart: SEA 101.85, WHALE 23.74
    // (both positive), THE 129.50 (negative, met in the second pass).
    for (const bool byKeyness : { true, false }) {
        SCOPED_TRACE(byKeyness);
        TKVBaseHolder holder;
        auto study = makeList(holder, { { "SEA", 57 }, { "WHALE", 3 } });
        auto reference = makeList(holder, { { "THE", 2000 }, { "SEA", 1000 } });
        TKeyWordList kw(&holder, CurrentSignature(kKeyWordsOwnerTool));
        kw.KWSettings.maxP = 0.05f;
        kw.KWSettings.minFrequency = 1;
        kw.KWSettings.minBIC = -1000;
        kw.KWSettings.minLogRatio = -1000;
        kw.GetRunningWordsIntoSettings(1, 60, 0);
        kw.GetRunningWordsIntoSettings(1, 3000, 1);
        TKeywordsRunOptions o;
        o.secondPass = true;
        o.trimByKeyness = byKeyness;
        kw.KWSettings.maxWanted = 3;
        KeyWordsTwoPasses(*study, *reference, kw, o);
        ASSERT_EQ(kw.Count(), 3);
        EXPECT_NEAR(kw.Entry(0)->data.fixed.keyness, 101.85, 0.01);
        EXPECT_NEAR(kw.Entry(1)->data.fixed.keyness, 23.74, 0.01);
        EXPECT_NEAR(kw.Entry(2)->data.fixed.keyness, -129.50, 0.01);
        kw.KWSettings.maxWanted = 2;
        KeyWordsTwoPasses(*study, *reference, kw, o);
        ASSERT_EQ(kw.Count(), 2);
        EXPECT_EQ(kw.Entry(0)->data.w, QStringLiteral("SEA"));
        EXPECT_EQ(kw.Entry(1)->data.w, QStringLiteral("WHALE"));
    }
}

TEST(KeyWords, CountsOfThePassesAndDice)
{
    Fixture f;
    TKeywordsRunOptions o;
    o.secondPass = true;
    const TKeywordsOutcome out = KeyWordsTwoPasses(*f.study, *f.reference, f.kw, o);
    // First pass: study words at frequency 3 or more: ALPHA BETA GAMMA EPSILON THETA IOTA;
    // GAMMA alone is missing from the reference.
    EXPECT_EQ(out.pass[0].found, 5);
    EXPECT_EQ(out.pass[0].notFound, 1);
    EXPECT_EQ(f.kw.KWSettings.percentFoundInReference, 83);
    // Second pass: all nine reference words are frequent enough; ZETA is not in the study list.
    EXPECT_EQ(out.pass[1].found + out.pass[1].notFound, 9);
    EXPECT_EQ(out.pass[1].notFound, 1);
    EXPECT_EQ(f.kw.wds_considered_for_Dice[0], 6);
    EXPECT_EQ(f.kw.wds_considered_for_Dice[1], 9);
    EXPECT_NEAR(f.kw.DiceCoefficient, 2.0 * 5 / 15, 1e-6);
}

// The study rows' words looked up ahead (as a reading thread does, only rows
// counted often enough) give the key words and counts of looking them up in
// the pass; a row not looked up ahead is looked up in its turn.
TEST(KeyWords, RowsLookedUpAheadGiveTheSameKeyWords)
{
    const auto keyWords = [](const TKeyWordList& kw) {
        std::vector<std::pair<QString, float>> v;
        for (int32_t i = 0; i < kw.Count(); ++i)
            v.emplace_back(kw.Entry(i)->data.w, kw.Entry(i)->data.fixed.keyness);
        return v;
    };
    // 0: every row ahead; 3: the minimum frequency; 1000: none (all in their turn).
    for (const int32_t minCount : { 0, 3, 1000 }) {
        SCOPED_TRACE(minCount);
        Fixture f;
        const TKeywordsRows study = TKeywordsRows::FromList(*f.study);
        const TKeywordsRows reference = TKeywordsRows::FromList(*f.reference);
        const TKeywordsLookup lookup(reference);
        const std::vector<int32_t> found = lookup.FindRows(study, minCount);
        ASSERT_EQ(found.size(), size_t(study.Count()));
        for (int32_t i = 0; i < study.Count(); ++i)
            EXPECT_EQ(found[size_t(i)],
                study.At(i).freq >= minCount ? lookup.Find(study.Word(study.At(i))) : TKeywordsLookup::kNotLookedUp);
        TKeywordsRunOptions o;
        o.secondPass = true;
        const TKeywordsOutcome plain = KeyWordsTwoPasses(study, reference, f.kw, o, nullptr, &lookup);
        const auto expected = keyWords(f.kw);
        ASSERT_FALSE(expected.empty());
        const TKeywordsOutcome ahead = KeyWordsTwoPasses(study, reference, f.kw, o, nullptr, &lookup, found);
        EXPECT_EQ(keyWords(f.kw), expected);
        EXPECT_EQ(ahead.pass[0].found, plain.pass[0].found);
        EXPECT_EQ(ahead.pass[0].notFound, plain.pass[0].notFound);
        EXPECT_EQ(ahead.added, plain.added);
    }
}

TEST(KeyWords, TextDispersionThreshold)
{
    // Ten study texts and a minimum of 30 per cent: a word must be in 3 texts;
    // at 5 per cent trunc(0.5) = 0 and every word is tested.
    struct Case { float percent; int32_t expected; int32_t tooRare; };
    for (const Case c : { Case { 30.0f, 1, 1 }, Case { 5.0f, 2, 0 } }) {
        TKVBaseHolder holder;
        auto study = makeList(holder, { { "SPREAD", 40, 3 }, { "CLUMPED", 40, 2 }, { "PLAIN", 10, 9 } });
        auto reference = makeList(holder, { { "SPREAD", 10 }, { "CLUMPED", 10 }, { "PLAIN", 1000 } });
        TKeyWordList kw(&holder, CurrentSignature(kKeyWordsOwnerTool));
        kw.KWSettings.maxP = 0.05f;
        kw.KWSettings.minFrequency = 1;
        kw.KWSettings.maxWanted = 10;
        kw.KWSettings.minPercentOfTexts = c.percent;
        kw.GetRunningWordsIntoSettings(10, 1000, 0);
        kw.GetRunningWordsIntoSettings(100, 100000, 1);
        const TKeywordsOutcome out = KeyWordsTwoPasses(*study, *reference, kw, {});
        EXPECT_EQ(out.added, c.expected) << c.percent;
        EXPECT_EQ(out.pass[0].tooRareInTexts, c.tooRare) << c.percent;
        const int32_t spread = kw.Find_Word(QStringLiteral("SPREAD"));
        ASSERT_GE(spread, 0);
        EXPECT_EQ(kw.Entry(spread)->data.fixed.n_texts, 3);
    }
}

TEST(KeyWords, AffixVariantsInTheReference)
{
    // The study list has no affixes, the reference has two forms of RUN: the
    // more frequent one is compared; with the affix preference and affixes on
    // both sides, the exact form is.
    TKVBaseHolder holder;
    auto reference = makeList(holder, { { "RUN", 5, 1, "<A>" }, { "RUN", 300, 1, "<B>" }, { "WALK", 100, 1 } });
    auto plain = makeList(holder, { { "RUN", 30 }, { "WALK", 1 } });
    auto tagged = makeList(holder, { { "RUN", 30, 1, "<A>" }, { "WALK", 1, 1, "<C>" } });
    struct Case { TKVBaseLemmaMatchCapableList* study; bool preference; int32_t refFreq; };
    for (const Case c : { Case { plain.get(), false, 300 }, Case { tagged.get(), true, 5 } }) {
        TKeyWordList kw(&holder, CurrentSignature(kKeyWordsOwnerTool));
        kw.KWSettings.maxP = 1.0f;
        kw.KWSettings.minFrequency = 1;
        kw.KWSettings.maxWanted = 10;
        kw.KWSettings.minBIC = -1000;
        kw.KWSettings.minLogRatio = -1000;
        kw.GetRunningWordsIntoSettings(1, 1000, 0);
        kw.GetRunningWordsIntoSettings(1, 100000, 1);
        TKeywordsRunOptions o;
        o.affixPreference = c.preference;
        KeyWordsTwoPasses(*c.study, *reference, kw, o);
        const int32_t row = kw.Find_Word(QStringLiteral("RUN"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(kw.Entry(row)->data.fixed.ref_freq, c.refFreq) << c.preference;
    }
}

TEST(KeyWords, ScoresThatCannotBeComputedNeverMakeAKeyWord)
{
    // Totals of 0, and a frequency above its list's total: no key word, no NaN.
    struct Case { int32_t studyTotal, refTotal; };
    for (const Case c : { Case { 0, 1000 }, Case { 1000, 0 }, Case { 10, 1000 } }) {
        TKVBaseHolder holder;
        auto study = makeList(holder, { { "A", 50 }, { "B", 5 } });
        auto reference = makeList(holder, { { "A", 1 } });
        TKeyWordList kw(&holder, CurrentSignature(kKeyWordsOwnerTool));
        kw.KWSettings.maxP = 1.0f;
        kw.KWSettings.minFrequency = 1;
        kw.KWSettings.maxWanted = 10;
        kw.KWSettings.minBIC = -1e9f;
        kw.KWSettings.minLogRatio = -1e9f;
        kw.GetRunningWordsIntoSettings(1, c.studyTotal, 0);
        kw.GetRunningWordsIntoSettings(1, c.refTotal, 1);
        KeyWordsTwoPasses(*study, *reference, kw, {});
        for (int32_t i = 0; i < kw.Count(); ++i) {
            EXPECT_TRUE(std::isfinite(kw.Entry(i)->data.fixed.keyness));
            EXPECT_LE(kw.Entry(i)->data.fixed.freq, c.studyTotal);
        }
        if (c.studyTotal == 0 || c.refTotal == 0)
            EXPECT_EQ(kw.Count(), 0);
        else
            EXPECT_EQ(kw.Count(), 1); // B; A (50 of 10) is refused
    }
}

} // namespace
