// The key-words database: gathering stored key-word results into entries, the
// associates and what is built on them, the text export, merging and the
// database's block of a stored key-words file.
#include "keywords_database.h"
#include "keywords_holder.h"
#include "keywords_test_zip.h"
#include "kv_result_dialogs.h"

#include "corpus_statistics.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "kv_format.h"
#include "kv_stream.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "kv_test_support.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <memory>

namespace {

std::unique_ptr<T_WholeKeywordsHolder> newHolder(uint8_t kind = kv::lkKeyWords)
{
    return std::make_unique<T_WholeKeywordsHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, kind, false, false);
}

struct KW {
    const char* word;
    int32_t freq;
    bool negative = false;
};

// One text's key-word result: its key words and one statistics row.
std::unique_ptr<T_WholeKeywordsHolder> result(const QString& textName, const std::vector<KW>& kws,
    int32_t runningWords = 100)
{
    auto h = newHolder();
    TKeyWordList& list = *h->fKWList;
    for (const KW& k : kws) {
        auto e = std::make_unique<TKeyWordEntry>(&list);
        e->data.w = QString::fromUtf8(k.word);
        e->data.fixed.freq = k.freq;
        e->data.fixed.negative = k.negative ? 1 : 0;
        e->data.fixed.keyness = k.negative ? -10.0f : 10.0f;
        list.Add(std::move(e));
    }
    TOne_text_stats_rec d {};
    d.filename = textName;
    d.running_words = runningWords;
    list.fKWStats->Add(std::make_unique<TStatsEntry>(d, list.fKWStats.get(), false));
    return h;
}

// The four texts the hand-worked table below is made from.
std::vector<std::unique_ptr<T_WholeKeywordsHolder>> fourTexts()
{
    std::vector<std::unique_ptr<T_WholeKeywordsHolder>> r;
    r.push_back(result(QStringLiteral("/c/t1.txt"), { { "alpha", 3 }, { "beta", 2 }, { "gamma", 1 } }));
    r.push_back(result(QStringLiteral("/c/t2.txt"), { { "alpha", 4 }, { "beta", 1 }, { "delta", 5, true } }));
    r.push_back(result(QStringLiteral("/c/t3.txt"), { { "alpha", 2 }, { "gamma", 6 }, { "delta", 2 } }));
    r.push_back(result(QStringLiteral("/c/t4.txt"), { { "beta", 5 }, { "epsilon", 7 } }));
    return r;
}

// The database takes its settings from the hub when it begins and when it
// computes associates: they are set there, and in the database.
void setSettings(TKWDBList& db, int measure, int minTexts, int maxAssociates = 100)
{
    TKeyWord_Database_settings s {};
    GetKeywordsDatabaseSettings(s);
    s.associationMeasure = uint8_t(measure);
    s.minTextsKeyIn = minTexts;
    s.minCommonTexts = 1;
    s.minKeyWords = 1;
    s.minAssociationStrength = 0.0f;
    s.minSharedAssociatesPercent = 50;
    s.maxFollowUpWords = 20;
    s.maxAssociatesPerEntry = maxAssociates;
    SetKeywordsDatabaseSettings(s);
    db.GetSettingsFromTEXTBUF();
}

std::unique_ptr<TKWDBList> build(T_WholeKeywordsHolder& owner,
    const std::vector<std::unique_ptr<T_WholeKeywordsHolder>>& texts, int measure, int minTexts, size_t from = 0,
    size_t to = 99)
{
    auto db = std::make_unique<TKWDBList>(&owner);
    setSettings(*db, measure, minTexts);
    db->BeganTheDatabase();
    for (size_t i = from; i < std::min(to, texts.size()); ++i)
        db->AddToDatabase(*texts[i]->fKWList, texts[i]->fKWList->fKWStats->GetFilename(0));
    db->FinishedTheDatabase(db->database_total_text_files);
    return db;
}

// The results stored as t1.kws, t2.kws ... (the names of those saved).
QStringList saved(const kv::test::ScratchDir& dir, const std::vector<std::unique_ptr<T_WholeKeywordsHolder>>& texts)
{
    QStringList names;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString name = dir.file(QStringLiteral("t%1.kws").arg(i + 1));
        if (texts[i]->SaveToFile(name, 300, 400, 96))
            names.append(name);
    }
    return names;
}

struct Row {
    QString word;
    int32_t n_files, total;
    std::vector<int32_t> texts, freqs;
};

std::vector<Row> rows(const TKWDBList& db)
{
    std::vector<Row> out;
    for (int32_t i = 0; i < db.Count(); ++i) {
        const TKWDB_entry_rec& d = db.Entry(i)->data;
        out.push_back({ db.WordOf(d.base_word_entry_number), d.n_files, d.overall_tokenfreq,
            d.KWDB_file_numbers_1Based, d.KW_freqs_0Based });
    }
    return out;
}

// word -> (associate word -> (common texts, strength, common text numbers))
using AssocMap = std::map<QString, std::map<QString, std::tuple<int32_t, float, std::vector<int32_t>>>>;
AssocMap associates(const TKWDBList& db)
{
    AssocMap m;
    for (int32_t i = 0; i < db.Count(); ++i) {
        const TKWDBEntry* e = db.Entry(i);
        auto& inner = m[db.WordOf(e->data.base_word_entry_number)];
        for (int32_t k = 0; k < e->associates->Count(); ++k) {
            const auto& a = e->associates->Entry(k)->data;
            inner[db.WordOf(a.parent_base_word_entry_number)]
                = { a.n_text_files, a.association_strength, a.linked_file_numbers };
        }
    }
    return m;
}

void expectRow(const Row& r, const char* word, int32_t n, int32_t total, std::vector<int32_t> texts,
    std::vector<int32_t> freqs)
{
    EXPECT_EQ(r.word, QString::fromUtf8(word));
    EXPECT_EQ(r.n_files, n) << word;
    EXPECT_EQ(r.total, total) << word;
    EXPECT_EQ(r.texts, texts) << word;
    EXPECT_EQ(r.freqs, freqs) << word;
}

// Every test leaves the hub's settings as it found them.
class KeyWordsDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetKeywordsDatabaseSettings(saved_);
        perMillion_ = GetDisplayWordsPerMillion();
        colour_ = GetShouldColourPercentages();
    }
    void TearDown() override
    {
        SetKeywordsDatabaseSettings(saved_);
        SetDisplayWordsPerMillion(perMillion_);
        SetShouldColourPercentages(colour_);
        Global_YieldProcessProc = nullptr;
        kv::setYieldClock(nullptr);
        global_panic_state = 0;
    }

private:
    TKeyWord_Database_settings saved_ {};
    int32_t perMillion_ = 0;
    bool colour_ = false;
};

} // namespace

// Worked by hand: alpha key in texts 1,2,3 (3+4+2), beta in 1,2,4 (2+1+5),
// gamma in 1,3 (1+6); delta is key in text 3 only (negative in text 2),
// epsilon in text 4 only. Common texts: alpha-beta {1,2}, alpha-gamma {1,3},
// beta-gamma {1}. With N = 4 texts:
//   Dice 2c/(a+b):      alpha-beta 4/6, alpha-gamma 4/5, beta-gamma 2/5
//   MI log2(cN/(ab)):   alpha-beta log2(8/9) = -0.169925, alpha-gamma log2(4/3) = 0.415037,
//                       beta-gamma log2(2/3) = -0.584963
//   cond. prob. A c/a (a the word earlier in the alphabet, for both sides):
//                       alpha-beta 2/3, alpha-gamma 2/3, beta-gamma 1/3
TEST_F(KeyWordsDatabase, EntriesTextsAndAssociatesMatchTheHandWorkedTable)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    const auto texts = fourTexts();
    struct Case {
        int measure;
        float ab, ag, bg;
    };
    for (const Case& c : { Case { kv::rs_Dice, 4.0f / 6, 4.0f / 5, 2.0f / 5 },
             Case { kv::rs_MI, -0.169925f, 0.415037f, -0.584963f },
             Case { kv::rs_ConditionalProbabilityA, 2.0f / 3, 2.0f / 3, 1.0f / 3 } }) {
        SCOPED_TRACE(c.measure);
        auto db = build(*owner, texts, c.measure, 2);
        EXPECT_EQ(db->database_total_text_files, 4);
        EXPECT_EQ(db->fStatsFileList->Count(), 4);
        const auto r = rows(*db); // by texts, descending, then the word
        ASSERT_EQ(r.size(), 3u);
        expectRow(r[0], "alpha", 3, 9, { 1, 2, 3 }, { 3, 4, 2 });
        expectRow(r[1], "beta", 3, 8, { 1, 2, 4 }, { 2, 1, 5 });
        expectRow(r[2], "gamma", 2, 7, { 1, 3 }, { 1, 6 });
        const AssocMap a = associates(*db);
        const auto check = [&](const char* x, const char* y, int32_t common, float strength,
                               std::vector<int32_t> shared) {
            for (auto [p, q] : { std::pair { x, y }, std::pair { y, x } }) {
                const auto& inner = a.at(QString::fromUtf8(p));
                ASSERT_TRUE(inner.count(QString::fromUtf8(q))) << p << "-" << q;
                const auto& [n, s, t] = inner.at(QString::fromUtf8(q));
                EXPECT_EQ(n, common) << p << "-" << q;
                EXPECT_NEAR(s, strength, 1e-5) << p << "-" << q;
                EXPECT_EQ(t, shared) << p << "-" << q;
            }
        };
        check("alpha", "beta", 2, c.ab, { 1, 2 });
        check("alpha", "gamma", 2, c.ag, { 1, 3 });
        check("beta", "gamma", 1, c.bg, { 1 });
        // Strongest first in every associates list.
        for (int32_t i = 0; i < db->Count(); ++i) {
            const TKWDBAssociateList& l = *db->Entry(i)->associates;
            for (int32_t k = 1; k < l.Count(); ++k)
                EXPECT_GE(l.Entry(k - 1)->data.association_strength, l.Entry(k)->data.association_strength);
        }
    }
}

TEST_F(KeyWordsDatabase, MinimumTextsAndStrongestAssociatesKept)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    const auto texts = fourTexts();
    struct Case {
        int minTexts;
        QStringList words;
    };
    for (const Case& c : { Case { 1, { "alpha", "beta", "gamma", "delta", "epsilon" } },
             Case { 2, { "alpha", "beta", "gamma" } }, Case { 3, { "alpha", "beta" } }, Case { 4, {} } }) {
        auto db = build(*owner, texts, kv::rs_Dice, c.minTexts);
        QStringList words;
        for (const Row& r : rows(*db))
            words.append(r.word);
        EXPECT_EQ(words, c.words) << c.minTexts;
        EXPECT_EQ(db->Count() > 0, !c.words.isEmpty());
    }
    // One associate kept: alpha's strongest by Dice is gamma (0.8 against 0.667).
    auto db = std::make_unique<TKWDBList>(owner.get());
    setSettings(*db, kv::rs_Dice, 2, 1);
    db->BeganTheDatabase();
    for (const auto& t : texts)
        db->AddToDatabase(*t->fKWList, t->fKWList->fKWStats->GetFilename(0));
    ASSERT_TRUE(db->FinishedTheDatabase(db->database_total_text_files));
    const TKWDBAssociateList& alpha = *db->Entry(0)->associates;
    ASSERT_EQ(alpha.Count(), 1);
    EXPECT_EQ(db->WordOf(alpha.Entry(0)->data.parent_base_word_entry_number), QStringLiteral("gamma"));
}

// Enough words for the associates to be found on several threads: every
// word's associates, kept and counted, against pairs counted here one by one.
TEST_F(KeyWordsDatabase, ManyWordsAssociatesMatchPairsCountedOneByOne)
{
    constexpr int kWords = 600, kTexts = 60, kKeep = 7;
    std::vector<std::string> names;
    for (int w = 0; w < kWords; ++w)
        names.push_back("w" + std::to_string(w));
    // Word w keys in text t when a fixed hash of the two says so (about one
    // text in six), so the pairs share few or many texts and Dice ties occur.
    std::vector<std::vector<int32_t>> textsOf(kWords);
    std::vector<std::unique_ptr<T_WholeKeywordsHolder>> texts;
    for (int t = 1; t <= kTexts; ++t) {
        std::vector<KW> kws;
        for (int w = 0; w < kWords; ++w)
            if ((uint32_t(w) * 2654435761u ^ uint32_t(t) * 40503u) % 6 == 0) {
                kws.push_back({ names[size_t(w)].c_str(), 1 + w % 5 });
                textsOf[size_t(w)].push_back(t);
            }
        texts.push_back(result(QStringLiteral("/c/m%1.txt").arg(t), kws));
    }
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = std::make_unique<TKWDBList>(owner.get());
    setSettings(*db, kv::rs_Dice, 1, kKeep);
    db->BeganTheDatabase();
    for (const auto& t : texts)
        db->AddToDatabase(*t->fKWList, t->fKWList->fKWStats->GetFilename(0));
    ASSERT_TRUE(db->FinishedTheDatabase(db->database_total_text_files));
    ASSERT_EQ(db->Count(), kWords);

    std::map<QString, int32_t> numberOf;
    for (int32_t i = 0; i < db->Count(); ++i)
        numberOf[db->WordOf(db->Entry(i)->data.base_word_entry_number)] = db->Entry(i)->data.base_word_entry_number;
    int checked = 0;
    for (int32_t i = 0; i < db->Count(); ++i) {
        const TKWDBEntry& e = *db->Entry(i);
        const QString word = db->WordOf(e.data.base_word_entry_number);
        const int w = word.mid(1).toInt();
        struct Pair {
            float strength;
            int32_t number;
            int32_t common;
            std::vector<int32_t> shared;
        };
        std::vector<Pair> pairs;
        int32_t sharedTexts = 0;
        for (int v = 0; v < kWords; ++v) {
            std::vector<int32_t> shared;
            std::set_intersection(textsOf[size_t(w)].begin(), textsOf[size_t(w)].end(), textsOf[size_t(v)].begin(),
                textsOf[size_t(v)].end(), std::back_inserter(shared));
            if (v == w || shared.empty())
                continue;
            const auto c = int32_t(shared.size());
            sharedTexts += c;
            const float dice = float(2.0 * c / double(textsOf[size_t(w)].size() + textsOf[size_t(v)].size()));
            pairs.push_back({ dice, numberOf[QString::fromStdString(names[size_t(v)])], c, shared });
        }
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            return a.strength != b.strength ? a.strength > b.strength : a.number < b.number;
        });
        pairs.resize(std::min<size_t>(pairs.size(), kKeep));
        EXPECT_EQ(e.common_texts_found, sharedTexts) << qPrintable(word);
        const TKWDBAssociateList& found = *e.associates;
        ASSERT_EQ(size_t(found.Count()), pairs.size()) << qPrintable(word);
        std::vector<std::tuple<int32_t, int32_t, std::vector<int32_t>>> ours, theirs;
        for (int32_t k = 0; k < found.Count(); ++k) {
            const TKWDBAssociate_rec& a = found.Entry(k)->data;
            ours.emplace_back(a.parent_base_word_entry_number, a.n_text_files, a.linked_file_numbers);
            EXPECT_NEAR(a.association_strength, pairs[size_t(k)].strength, 1e-6) << qPrintable(word);
            theirs.emplace_back(pairs[size_t(k)].number, pairs[size_t(k)].common, pairs[size_t(k)].shared);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs) << qPrintable(word);
        ++checked;
    }
    EXPECT_EQ(checked, kWords);
}

TEST_F(KeyWordsDatabase, EveryTextTakenInHasANumberAndAStatisticsRow)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto texts = fourTexts();
    // A text all of whose key words are known already still counts as text 5.
    texts.push_back(result(QStringLiteral("/c/t5.txt"), { { "gamma", 9 } }));
    // A result with no positive key word, and one with too few, are set aside.
    texts.push_back(result(QStringLiteral("/c/t6.txt"), { { "gamma", 9, true } }));
    auto db = build(*owner, texts, kv::rs_Dice, 2);
    EXPECT_EQ(db->database_total_text_files, 5);
    ASSERT_EQ(db->fStatsFileList->Count(), 5);
    EXPECT_EQ(db->fStatsFileList->GetFilename(4), QStringLiteral("/c/t5.txt"));
    EXPECT_EQ(db->fComputeKWDBFiles, QStringList { QStringLiteral("/c/t6.txt") });
    const auto r = rows(*db);
    ASSERT_EQ(r.size(), 3u);
    expectRow(r[2], "gamma", 3, 16, { 1, 3, 5 }, { 1, 6, 9 });

    auto strict = std::make_unique<TKWDBList>(owner.get());
    setSettings(*strict, kv::rs_Dice, 1);
    TKeyWord_Database_settings hub {};
    GetKeywordsDatabaseSettings(hub);
    hub.minKeyWords = 3;
    SetKeywordsDatabaseSettings(hub);
    strict->BeganTheDatabase();
    EXPECT_TRUE(strict->AddToDatabase(*texts[0]->fKWList, QStringLiteral("a")));
    EXPECT_FALSE(strict->AddToDatabase(*texts[3]->fKWList, QStringLiteral("b"))); // two key words
    EXPECT_EQ(strict->fComputeKWDBFiles, QStringList { QStringLiteral("b") });
}

TEST_F(KeyWordsDatabase, UndefinedMeasureIsNotApplicable)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    TKWDBList db(owner.get());
    db.fSettings.associationMeasure = kv::rs_LogRatio;
    EXPECT_EQ(db.AssociationStrength(3, 2, 2, 0), kNotApplicable); // no number of texts
    db.fSettings.associationMeasure = kv::rs_MI;
    EXPECT_EQ(db.AssociationStrength(4, 4, 0, 4), kNotApplicable); // nothing in common
}

// Follow-up words of alpha (Dice): its associates gamma (0.8) and beta (0.667)
// form the first level; gamma's associates alpha and beta share half with it
// (beta), which reaches the 50 % minimum, but alpha is not an associate of
// alpha and beta is there already, so nothing is added.
TEST_F(KeyWordsDatabase, FollowUpWordsAndClumpProfile)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 2);
    std::vector<TWordStringNums> nums;
    EXPECT_EQ(db->GenerateAssocFollowupWords(nums), QString()); // nothing shown yet
    EXPECT_TRUE(nums.empty());
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(0), 2);
    EXPECT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(7), -1);
    EXPECT_EQ(db->GenerateAssocFollowupWords(nums), QStringLiteral("alpha"));
    ASSERT_EQ(nums.size(), 2u);
    // strength x 1000, word, total frequency, texts, row
    const int32_t gammaWord = db->Entry(2)->data.base_word_entry_number;
    const int32_t betaWord = db->Entry(1)->data.base_word_entry_number;
    const std::vector<std::array<int32_t, 5>> want { { 800, gammaWord, 7, 2, 2 }, { 667, betaWord, 8, 3, 1 } };
    for (size_t i = 0; i < want.size(); ++i)
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(nums[i].v[f], want[i][size_t(f)]) << i << " field " << f;
    const QStringList lines = TKWDBList::CopiedToStringlist(QStringLiteral("alpha"), nums, db->BaseWords);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[2], QStringLiteral("gamma="));
    EXPECT_EQ(lines[3], QStringLiteral("\t\t//\t2\t0.80\t7\t2"));

    // Clump of beta and gamma: text 1 holds both (2 + 1 tokens), text 2 beta (1),
    // text 3 gamma (6), text 4 beta (5); every text has 100 running words.
    std::vector<TKWDBClumpRec> clumps;
    db->ComputeFilenumbersOfAssocClump({ nums[0], nums[1] }, clumps);
    ASSERT_EQ(clumps.size(), 4u);
    const int32_t words[] = { 2, 1, 1, 1 }, tokens[] = { 3, 1, 6, 5 };
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(clumps[t].text_number, int32_t(t + 1));
        EXPECT_EQ(clumps[t].word_count, words[t]) << t;
        EXPECT_EQ(clumps[t].token_count, tokens[t]) << t;
        EXPECT_FLOAT_EQ(clumps[t].share, float(tokens[t])) << t;
    }
}

TEST_F(KeyWordsDatabase, TextCentralityListsTextsWithAMeanAboveTen)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto texts = fourTexts();
    texts.push_back(result(QStringLiteral("/c/t5.txt"), { { "alpha", 1 }, { "beta", 1 } }));
    auto db = build(*owner, texts, kv::rs_Dice, 2);
    db->fSettings.minCommonTexts = 2; // words key in more than 2 texts: alpha (10), beta (9)
    std::vector<TTextFileCentralityRec> c;
    db->GenerateTextCentralityScores(c);
    ASSERT_EQ(c.size(), 5u);
    // text 1: alpha, beta -> mean 9.5; text 3: alpha -> 10 (not listed); text 4: beta -> 9
    EXPECT_FLOAT_EQ(c[0].mean, 9.5f);
    EXPECT_NEAR(c[0].sd, 0.707107f, 1e-5);
    EXPECT_FLOAT_EQ(c[2].mean, 10.0f);
    EXPECT_TRUE(db->TextCentralityScoresAsStringlist(c).isEmpty());
    // Raise alpha's total: texts with alpha go above 10.
    db->Entry(0)->data.overall_tokenfreq = 30;
    db->GenerateTextCentralityScores(c);
    const QStringList listed = db->TextCentralityScoresAsStringlist(c);
    ASSERT_EQ(listed.size(), 4); // texts 3 (30), 1, 2, 5 (19.5), not 4
    EXPECT_TRUE(listed[0].startsWith(QStringLiteral("/c/t3.txt\t30.00\t0.00\talpha")));
}

TEST_F(KeyWordsDatabase, ExportIsUtf16WithAByteOrderMarkAndReadsBack)
{
    kv::test::ScratchDir dir;
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto texts = fourTexts();
    texts.push_back(result(QStringLiteral("/c/Grüße.txt"), { { "gamma", 2 } }));
    auto db = build(*owner, texts, kv::rs_Dice, 2);
    const QString name = dir.file(QStringLiteral("db.txt"));
    ASSERT_TRUE(db->ExportAsText(name));
    const QByteArray bytes = kv::test::readAll(name);
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.contains(QStringLiteral("\tText (5) /c/Grüße.txt")));
    const qsizetype gamma = lines.lastIndexOf(QStringLiteral("gamma"));
    ASSERT_GE(gamma, 0);
    EXPECT_EQ(lines[gamma + 1], QStringLiteral("\t1 (1)\t3 (6)\t5 (2)"));
    const qsizetype alpha = lines.lastIndexOf(QStringLiteral("alpha"));
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(lines[alpha + 1], QStringLiteral("\t1 (3)\t2 (4)\t3 (2)"));
}

// Two halves merged give what one database of all four texts gives.
TEST_F(KeyWordsDatabase, MergingRenumbersTheOtherTextsAndEqualsOneBuild)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    const auto texts = fourTexts();
    auto whole = build(*owner, texts, kv::rs_MI, 1);
    auto first = build(*owner, texts, kv::rs_MI, 1, 0, 2);
    auto second = build(*owner, texts, kv::rs_MI, 1, 2, 4);
    EXPECT_EQ(rows(*second)[0].texts, (std::vector<int32_t> { 1 })); // before: its own numbering
    ASSERT_TRUE(first->MergeWith(second.get()));
    EXPECT_EQ(first->fStatsFileList->Count(), 4);
    EXPECT_EQ(first->database_total_text_files, 4);
    EXPECT_EQ(first->fStatsFileList->GetFilename(2), QStringLiteral("/c/t3.txt"));
    const auto a = rows(*first), b = rows(*whole);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        expectRow(a[i], b[i].word.toUtf8().constData(), b[i].n_files, b[i].total, b[i].texts, b[i].freqs);
    EXPECT_EQ(associates(*first), associates(*whole));

    auto other = build(*owner, texts, kv::rs_MI, 1, 2, 4);
    other->LCID = 0x0407; // German
    first->LCID = 0x0409;
    QString why;
    EXPECT_FALSE(first->MergeWith(other.get(), &why));
    EXPECT_EQ(why, _KVOtherDatabaseOfAnotherLanguage);
    EXPECT_EQ(first->fStatsFileList->Count(), 4);
}

TEST_F(KeyWordsDatabase, BuiltFromStoredResultsAndZipsStoredAndReadBack)
{
    kv::test::ScratchDir dir;
    const auto texts = fourTexts();
    const QStringList names = saved(dir, texts);
    ASSERT_EQ(names.size(), 4);
    const QString zipName = dir.file(QStringLiteral("last.zip"));
    ASSERT_TRUE(writeTestZip(zipName,
        { { QStringLiteral("t3.kws"), kv::test::readAll(names[2]) }, { QStringLiteral("t4.kws"), kv::test::readAll(names[3]) } }));
    auto h = newHolder();
    setSettings(*h->fKWDBList, kv::rs_Dice, 2);
    ASSERT_TRUE(h->ComputeKWDatabase({ names[0], names[1], dir.file(QStringLiteral("missing.kws")), zipName }))
        << h->FailureMessage.toStdString();
    EXPECT_EQ(h->ListType(), kv::lkKeyWordsDatabase);
    auto reference = newHolder();
    auto built = build(*reference, texts, kv::rs_Dice, 2);
    const auto r = rows(*h->fKWDBList), want = rows(*built);
    ASSERT_EQ(r.size(), want.size());
    for (size_t i = 0; i < r.size(); ++i)
        expectRow(r[i], want[i].word.toUtf8().constData(), want[i].n_files, want[i].total, want[i].texts,
            want[i].freqs);
    EXPECT_EQ(h->fKWDBList->fStatsFileList->GetFilename(3), QStringLiteral("/c/t4.txt"));

    const QString kws = dir.file(QStringLiteral("db.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    auto back = newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
    EXPECT_EQ(back->ListType(), kv::lkKeyWordsDatabase);
    EXPECT_EQ(back->fKWDBList->database_total_text_files, 4);
    EXPECT_EQ(back->fKWDBList->fSettings.associationMeasure, kv::rs_Dice);
    EXPECT_EQ(back->fKWDBList->BaseWords, h->fKWDBList->BaseWords);
    const auto rb = rows(*back->fKWDBList);
    ASSERT_EQ(rb.size(), r.size());
    for (size_t i = 0; i < r.size(); ++i)
        expectRow(rb[i], r[i].word.toUtf8().constData(), r[i].n_files, r[i].total, r[i].texts, r[i].freqs);
    EXPECT_EQ(associates(*back->fKWDBList), associates(*h->fKWDBList));
    EXPECT_EQ(back->fKWDBList->fStatsFileList->Count(), 4);

    // Two stored databases merged through their holders.
    auto again = newHolder();
    ASSERT_TRUE(again->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
    ASSERT_TRUE(back->MergeWith(again.get(), kws));
    EXPECT_EQ(back->fKWDBList->database_total_text_files, 8);
    EXPECT_EQ(rows(*back->fKWDBList)[0].texts, (std::vector<int32_t> { 1, 2, 3, 5, 6, 7 }));
}

// Databases stored before their rows kept each text's frequencies (version 11)
// and, before that, the related clusters (version 10) read back with the same
// words, texts and associates, the frequencies 0.
TEST_F(KeyWordsDatabase, OlderLayoutsOfTheRowsReadBack)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 2);
    QByteArray block;
    {
        kv::StreamWriter w(block);
        ASSERT_TRUE(db->SaveToStream(w));
    }
    // The list's record: version 12, then the entries' count etc.
    QByteArray record(12, 0);
    const int32_t v12 = 12, kind = kv::lkKeyWordsDatabase;
    memcpy(record.data(), &v12, 4);
    memcpy(record.data() + 8, &kind, 4);
    const qsizetype recordAt = block.indexOf(record);
    ASSERT_GE(recordAt, 0);
    for (const int32_t version : { 11, 10 }) {
        SCOPED_TRACE(version);
        QByteArray old = block;
        memcpy(old.data() + recordAt, &version, 4);
        // Each row: three Int32, its text numbers, (from 11) its related
        // clusters, (from 12) its frequencies per text; the later parts go.
        for (int32_t i = db->Count() - 1; i >= 0; --i) {
            const TKWDB_entry_rec& d = db->Entry(i)->data;
            QByteArray head(12, 0);
            memcpy(head.data(), &d.base_word_entry_number, 4);
            memcpy(head.data() + 4, &d.n_files, 4);
            memcpy(head.data() + 8, &d.overall_tokenfreq, 4);
            const qsizetype at = old.indexOf(head, recordAt);
            ASSERT_GT(at, 0);
            QByteArray clusters;
            {
                kv::StreamWriter w(clusters);
                ASSERT_TRUE(d.related_clusters.SaveToStream(w));
            }
            const qsizetype afterTexts = at + 12 + 4 * d.n_files;
            old.remove(afterTexts + clusters.size(), 4 * d.n_files);
            if (version < 11)
                old.remove(afterTexts, clusters.size());
        }
        kv::StreamReader r(old);
        TKWDBList back(owner.get());
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        const auto got = rows(back);
        const auto want = rows(*db);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            expectRow(got[i], want[i].word.toUtf8().constData(), want[i].n_files, want[i].total, want[i].texts,
                std::vector<int32_t>(size_t(want[i].n_files), 0));
        EXPECT_EQ(associates(back), associates(*db));
    }
}

TEST_F(KeyWordsDatabase, DamagedDatabaseBlockIsRefused)
{
    kv::test::ScratchDir dir;
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 2);
    QByteArray block;
    {
        kv::StreamWriter w(block);
        ASSERT_TRUE(db->SaveToStream(w));
    }
    {
        kv::StreamReader r(block);
        TKWDBList back(owner.get());
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(rows(back).size(), 3u);
    }
    // Every cut refuses; none reads past the end.
    for (qsizetype cut = 0; cut < block.size(); cut += 7) {
        kv::StreamReader r(block.left(cut));
        TKWDBList back(owner.get());
        EXPECT_FALSE(back.ReadFromStream(r)) << cut;
    }
    // A count far beyond the bytes left, and a text number beyond the texts.
    const QByteArray nFilesOfFirst = [&] {
        QByteArray b(12, 0);
        const TKWDB_entry_rec& d = db->Entry(0)->data;
        memcpy(b.data(), &d.base_word_entry_number, 4);
        memcpy(b.data() + 4, &d.n_files, 4);
        memcpy(b.data() + 8, &d.overall_tokenfreq, 4);
        return b;
    }();
    const qsizetype at = block.indexOf(nFilesOfFirst);
    ASSERT_GT(at, 0);
    for (int32_t bad : { 0x3FFFFFFF, -5 }) {
        QByteArray damaged = block;
        memcpy(damaged.data() + at + 4, &bad, 4);
        kv::StreamReader r(damaged);
        TKWDBList back(owner.get());
        EXPECT_FALSE(back.ReadFromStream(r)) << bad;
    }
    QByteArray wrongText = block;
    const int32_t beyond = 99;
    memcpy(wrongText.data() + at + 12, &beyond, 4);
    kv::StreamReader r(wrongText);
    TKWDBList back(owner.get());
    EXPECT_FALSE(back.ReadFromStream(r));
}

// The grid of the four-text database (Dice, words key in at least 2 texts):
// alpha key in 3 of the 4 texts, 9 tokens, associates gamma (0.8) and beta (0.67).
TEST_F(KeyWordsDatabase, GridCellsSharesColoursAndRelatedText)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 2);
    ASSERT_EQ(db->WordOf(db->Entry(0)->data.base_word_entry_number), QStringLiteral("alpha"));
    SetShouldColourPercentages(false);
    struct Case {
        int32_t perMillion;
        double share;
        uint8_t display;
    };
    for (const Case& c : { Case { 0, 75.0, nd_percent }, Case { 1, 750000.0, nd_per_million } }) {
        SetDisplayWordsPerMillion(c.perMillion);
        std::vector<TGrid_data_rec> cells;
        for (int column = 0; column < 8; ++column)
            cells.push_back(db->DrawgridDataRec(column, 0, 12));
        EXPECT_EQ(cells[0].value, 1);
        EXPECT_EQ(cells[1].text, QStringLiteral("alpha"));
        EXPECT_EQ(cells[2].value, 3);
        EXPECT_DOUBLE_EQ(cells[3].value, c.share);
        EXPECT_EQ(cells[3].shareDisplay, c.display);
        EXPECT_EQ(cells[3].colour, -1);
        EXPECT_EQ(cells[4].value, 9);
        EXPECT_EQ(cells[5].value, 2);
        EXPECT_EQ(cells[6].text, QStringLiteral("beta\u00B7gamma")); // strongest first, each put in front
        EXPECT_TRUE(cells[7].text.isEmpty());
    }
    // The share column's heading follows the display; others keep theirs.
    TGrid_data_rec percentHeading, millionHeading, other;
    percentHeading.text = millionHeading.text = other.text = QStringLiteral("%");
    SetDisplayWordsPerMillion(0);
    db->CheckedPPMFormatHeading(3, percentHeading);
    SetDisplayWordsPerMillion(1);
    db->CheckedPPMFormatHeading(3, millionHeading);
    db->CheckedPPMFormatHeading(2, other);
    EXPECT_NE(percentHeading.text, millionHeading.text);
    EXPECT_EQ(other.text, QStringLiteral("%"));

    SetDisplayWordsPerMillion(0);
    SetShouldColourPercentages(true);
    EXPECT_EQ(db->DrawgridDataRec(3, 0, 12).colour, GetAPercentageColour(75));
    EXPECT_EQ(db->DrawgridDataRec(3, 2, 12).colour, GetAPercentageColour(50)); // gamma: 2 of 4
    EXPECT_NE(GetAPercentageColour(75), GetAPercentageColour(50));
    EXPECT_EQ(GetAPercentageColour(-3), GetAPercentageColour(0));
    EXPECT_EQ(GetAPercentageColour(250), GetAPercentageColour(100));
    db->Entry(0)->SetAWordAsString(7, QStringLiteral("core"));
    EXPECT_EQ(db->DrawgridDataRec(7, 0, 12).text, QStringLiteral("core"));

    // The associates of alpha: GAMMA in 2 of alpha's 3 texts.
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(0), 2);
    const TKWDBAssociateList& shown = db->fShowingAssociatesList;
    EXPECT_EQ(shown.DrawgridDataRec(1, 0, 13).text, QStringLiteral("GAMMA"));
    EXPECT_NEAR(shown.DrawgridDataRec(2, 0, 13).value, 0.8, 1e-6);
    EXPECT_EQ(shown.DrawgridDataRec(3, 0, 13).value, 2);
    const TGrid_data_rec share = shown.DrawgridDataRec(4, 0, 13);
    EXPECT_NEAR(share.value, 200.0 / 3, 1e-9);
    EXPECT_EQ(share.colour, GetAPercentageColour(67));

    // With related clusters, column 6 shows them instead: bank has "bank
    // account" and "central bank", not "banking".
    std::vector<std::unique_ptr<T_WholeKeywordsHolder>> texts;
    texts.push_back(result(QStringLiteral("/c/b1.txt"),
        { { "bank", 1 }, { "bank account", 1 }, { "banking", 1 }, { "central bank", 1 } }));
    auto banks = build(*owner, texts, kv::rs_Dice, 1);
    banks->ComputeRelatedClusters();
    EXPECT_EQ(+banks->fSettings.relatedClustersFound, 2);
    const int32_t bank = banks->Find_Word(QStringLiteral("bank"));
    ASSERT_GE(bank, 0);
    EXPECT_EQ(banks->DrawgridDataRec(6, bank, 12).text, QStringLiteral("central bank\u00B7bank account"));
}

TEST_F(KeyWordsDatabase, CloudDataAndTheFileNamesOfRows)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 2);
    // (word, total frequency, row + 1) row after row; then empty, and the count goes on.
    const std::vector<std::tuple<QString, double, int32_t>> want { { QStringLiteral("alpha"), 9, 1 },
        { QStringLiteral("beta"), 8, 2 }, { QStringLiteral("gamma"), 7, 3 }, { QString(), 0, 0 }, { QString(), 0, 0 } };
    for (const auto& [word, value, row] : want) {
        const TCloudDatum d = db->GetNextCloudDatum();
        EXPECT_EQ(d.word, word);
        EXPECT_EQ(d.value, value);
        EXPECT_EQ(d.row, row);
    }
    db->RestartCloudData();
    EXPECT_EQ(db->GetNextCloudDatum().word, QStringLiteral("alpha"));

    EXPECT_EQ(db->SelectedStatsFilenames(0), // alpha: texts 1, 2, 3
        (QStringList { QStringLiteral("/c/t1.txt"), QStringLiteral("/c/t2.txt"), QStringLiteral("/c/t3.txt") }));
    EXPECT_EQ(db->SelectedStatsFilenames(-1).size(), 4); // each text once
    EXPECT_TRUE(db->SelectedStatsFilenames(9).isEmpty());

    // Alpha's associates: gamma shares texts 1 and 3, beta texts 1 and 2.
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(0), 2);
    TKWDBAssociateList& shown = db->fShowingAssociatesList;
    EXPECT_EQ(shown.SelectedStatsFilenames(0),
        (QStringList { QStringLiteral("1 (1) /c/t1.txt"), QStringLiteral("2 (3) /c/t3.txt") }));
    EXPECT_EQ(shown.SelectedStatsFilenames(-1),
        (QStringList { QStringLiteral("1 (1) /c/t1.txt"), QStringLiteral("2 (3) /c/t3.txt"),
            QStringLiteral("2 (2) /c/t2.txt") }));
    const TCloudDatum first = shown.GetNextCloudDatum();
    EXPECT_EQ(first.word, QStringLiteral("gamma"));
    EXPECT_EQ(first.value, 2);
    EXPECT_EQ(first.row, 1);
}

TEST_F(KeyWordsDatabase, SettingsComeFromTheHubAndTheDatabasesOwnValuesStay)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    TKWDBList db(owner.get());
    setSettings(db, kv::rs_MI, 3);
    db.fSettings.associationMeasure = kv::rs_Dice;
    db.fSettings.totalTexts = 7;
    db.fSettings.hasRelatedClusters = 1;
    db.fSettings.relatedClustersFound = 4;
    db.GetSettingsFromTEXTBUF();
    EXPECT_EQ(+db.fSettings.associationMeasure, kv::rs_MI);
    EXPECT_EQ(+db.fSettings.minTextsKeyIn, 3);
    EXPECT_EQ(+db.fSettings.totalTexts, 7);
    EXPECT_EQ(+db.fSettings.hasRelatedClusters, 1);
    EXPECT_EQ(+db.fSettings.relatedClustersFound, 4);
    // A new database starts from nothing but the hub's choices.
    db.BeganTheDatabase();
    EXPECT_EQ(+db.fSettings.totalTexts, 0);
    EXPECT_EQ(+db.fSettings.relatedClustersFound, 0);
    EXPECT_EQ(+db.fSettings.minTextsKeyIn, 3);
}

namespace {
// A clock that moves a second on every reading, so every yield runs.
std::chrono::nanoseconds racingClock()
{
    static int64_t seconds = 0;
    return std::chrono::seconds(++seconds);
}
} // namespace

// Stop (the panic state) raised at the first yield: the associates stop at
// level 2 after the first word (alphabetically), the export after its first
// word but is still written; level 1 does not stop them. Follow-up words and
// the clump profile stop at any level.
TEST_F(KeyWordsDatabase, StopKeepsWhatWasDoneAndProgressIsShown)
{
    kv::test::ScratchDir dir;
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 1); // alpha beta delta epsilon gamma
    const AssocMap full = associates(*db);
    kv::setYieldClock(&racingClock);
    static uint8_t raiseTo = 0;
    Global_YieldProcessProc = [] { global_panic_state = raiseTo; };
    auto withAssociates = [&] {
        QStringList words;
        for (int32_t i = 0; i < db->Count(); ++i)
            if (db->Entry(i)->associates->Count() > 0)
                words.append(db->WordOf(db->Entry(i)->data.base_word_entry_number));
        return words;
    };

    raiseTo = 1;
    db->ComputeAllAssociates(4);
    EXPECT_EQ(associates(*db), full);
    global_panic_state = 0;
    raiseTo = 2;
    db->ComputeAllAssociates(4);
    EXPECT_EQ(withAssociates(), QStringList { QStringLiteral("alpha") });
    EXPECT_EQ(db->Count(), 5); // nothing gathered is lost

    global_panic_state = 0;
    const QString name = dir.file(QStringLiteral("stopped.txt"));
    ASSERT_TRUE(db->ExportAsText(name));
    const QByteArray bytes = kv::test::readAll(name);
    const QStringList lines
        = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
              .split(QStringLiteral("\r\n"));
    const qsizetype last = lines.indexOf(
        Format(QStringLiteral("%s: %s (%s)"), { Format(_KVNmanyWords, { 5.0 }), _KVTextFile, _KVFrequency }));
    ASSERT_GE(last, 0);
    EXPECT_EQ(lines.mid(last + 1), (QStringList { QStringLiteral("alpha"), QStringLiteral("\t1 (3)\t2 (4)\t3 (2)"), QString() }));

    Global_YieldProcessProc = nullptr;
    global_panic_state = 1;
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(0), 3); // alpha: gamma, beta, delta
    std::vector<TWordStringNums> nums;
    EXPECT_EQ(db->GenerateAssocFollowupWords(nums), QStringLiteral("alpha"));
    EXPECT_TRUE(nums.empty());
    std::vector<TKWDBClumpRec> clumps;
    db->ComputeFilenumbersOfAssocClump(nums, clumps);
    EXPECT_TRUE(clumps.empty());

    // Progress reaches the program's reporter: the last long message names the count.
    global_panic_state = 0;
    const bool hadProgress = GlobalProgress != nullptr;
    if (!hadProgress)
        kv::createGlobalProgress();
    GlobalProgress->Hidden = false;
    auto again = build(*owner, fourTexts(), kv::rs_Dice, 2);
    tProgressParams shown {};
    GetProgressParams(shown);
    EXPECT_EQ(kv::fixedString(shown.longMessage, 201), Format(_KVXKWsInDatabase, { 3.0 }));
    if (!hadProgress)
        kv::freeGlobalProgress();
}

namespace {

QStringList words(const TKWDBList& db)
{
    QStringList out;
    for (int32_t i = 0; i < db.Count(); ++i)
        out.append(db.WordOf(db.Entry(i)->data.base_word_entry_number));
    return out;
}

QStringList words(const TKWDBAssociateList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i)
        out.append(l.Entry(i)->GetAWordAsString(1));
    return out;
}

// A click on a heading: the sort kind it asks for at level 0, the word at
// level 1, sorted through the list's own comparison.
template <class L> void sortOnHeading(L& list, int column, bool ascending)
{
    list.Set1Sort(0, list.HeaderColumnToSortNeeded(0, column));
    list.Set1Sort(1, 0);
    list.sortState.ascending[0] = ascending ? 1 : 0;
    list.sortState.ascending[1] = 1;
    list.DoASort(column, 0, list.Count() - 1);
}

} // namespace

// The database of the hand-worked table with every word (minimum 1 text), Dice:
//   alpha 3 texts, 9 tokens, associates beta (2/3), gamma (4/5), delta (1/2)
//   beta 3 texts, 8 tokens, associates alpha, gamma (2/5), epsilon (1/2)
//   gamma 2 texts, 7 tokens, associates alpha, beta, delta (2/3)
//   delta 1 text, 2 tokens, associates alpha, gamma
//   epsilon 1 text, 7 tokens, associate beta
TEST_F(KeyWordsDatabase, DatabaseAndAssociatesSortOnTheirHeadings)
{
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 1);
    // The default: texts, descending.
    db->SetSortSettingsToDefault(true);
    EXPECT_EQ(db->sortState.kinds[0], kKWDBSortTexts);
    EXPECT_EQ(db->sortState.ascending[0], 0);
    const char* categories[][2] = { { "alpha", "z" }, { "beta", "a" }, { "gamma", "m" }, { "delta", "a" }, { "epsilon", "b" } };
    for (const auto& [w, set] : categories)
        db->Entry(db->Find_Word(QString::fromLatin1(w)))->SetAWordAsString(7, QString::fromLatin1(set));
    struct Case {
        int column;
        uint8_t wordColumnChoice;
        bool ascending;
        QStringList expected;
    };
    const Case cases[] = {
        { 2, 0, false, { "alpha", "beta", "gamma", "delta", "epsilon" } },
        { 3, 0, true, { "delta", "epsilon", "gamma", "alpha", "beta" } },
        { 4, 0, false, { "alpha", "beta", "epsilon", "gamma", "delta" } },
        { 5, 0, false, { "alpha", "beta", "gamma", "delta", "epsilon" } },
        { 6, 0, true, { "epsilon", "delta", "alpha", "beta", "gamma" } }, // no related clusters: associates
        { 1, 0, false, { "gamma", "epsilon", "delta", "beta", "alpha" } },
        { 1, 1, true, { "alpha", "gamma", "beta", "delta", "epsilon" } }, // ahpla ammag ateb atled nolispe
        { 7, 0, true, { "beta", "delta", "epsilon", "gamma", "alpha" } },
    };
    for (const Case& k : cases) {
        db->sortState.wordColumnChoice = k.wordColumnChoice;
        sortOnHeading(*db, k.column, k.ascending);
        EXPECT_EQ(words(*db), k.expected) << "column " << k.column;
    }
    db->sortState.wordColumnChoice = 0;

    // alpha's associates: strength descending by default.
    const int32_t alpha = db->Find_Word(QStringLiteral("alpha"));
    TKWDBAssociateList& shown = db->fShowingAssociatesList;
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(alpha), 3);
    EXPECT_EQ(shown.sortState.kinds[0], kAssocSortStrength);
    EXPECT_EQ(shown.sortState.ascending[0], 0);
    EXPECT_EQ(words(shown), (QStringList { "GAMMA", "BETA", "DELTA" }));
    for (int32_t i = 0; i < shown.Count(); ++i)
        shown.Entry(i)->SetAWordAsString(5, QStringList { "b", "a", "c" }[i]);
    const Case assocCases[] = {
        { 2, 0, true, { "DELTA", "BETA", "GAMMA" } },
        { 3, 0, false, { "BETA", "GAMMA", "DELTA" } },
        { 4, 0, true, { "DELTA", "BETA", "GAMMA" } },
        { 1, 0, true, { "BETA", "DELTA", "GAMMA" } },
        { 1, 1, true, { "GAMMA", "BETA", "DELTA" } }, // ammag ateb atled
        { 5, 0, true, { "BETA", "GAMMA", "DELTA" } },
    };
    for (const Case& k : assocCases) {
        shown.sortState.wordColumnChoice = k.wordColumnChoice;
        sortOnHeading(shown, k.column, k.ascending);
        EXPECT_EQ(words(shown), k.expected) << "associates column " << k.column;
    }
}

// The shown associates stay those of their word when the database is sorted again.
TEST_F(KeyWordsDatabase, ShownAssociatesFollowTheirWordAfterTheDatabaseIsSorted)
{
    SetDisplayWordsPerMillion(0);
    auto owner = newHolder(kv::lkKeyWordsDatabase);
    auto db = build(*owner, fourTexts(), kv::rs_Dice, 1);
    db->SortBy(kKWDBSortWord, true);
    ASSERT_EQ(db->FillAListOfAssociatesOf_KKWDnumber(db->Find_Word(QStringLiteral("alpha"))), 3);
    db->SortBy(kKWDBSortWord, false); // gamma now stands where alpha stood
    const TKWDBAssociateList& shown = db->fShowingAssociatesList;
    EXPECT_EQ(shown.GetParentPromptWD(), QStringLiteral("alpha"));
    const int32_t gamma = words(shown).indexOf(QStringLiteral("GAMMA"));
    ASSERT_GE(gamma, 0);
    EXPECT_NEAR(shown.NumericalData(4, gamma), 200.0 / 3, 1e-3); // 2 of alpha's 3 texts
    std::vector<TWordStringNums> nums;
    EXPECT_EQ(db->GenerateAssocFollowupWords(nums), QStringLiteral("alpha"));
}

// A zip holding other files besides stored key words, a stored database among
// the inputs, results with too few key words: what is taken, what is set aside
// and what the notes say.
TEST_F(KeyWordsDatabase, ZipsWithOtherMembersAndInputsSetAside)
{
    kv::test::ScratchDir dir;
    const auto texts = fourTexts();
    const QStringList names = saved(dir, texts);
    ASSERT_EQ(names.size(), 4);
    const QByteArray t3 = kv::test::readAll(names[2]), t4 = kv::test::readAll(names[3]);
    const QByteArray readme("Key words of texts 3 and 4.\n");
    const QString mixed = dir.file(QStringLiteral("mixed.zip"));
    ASSERT_TRUE(writeTestZip(mixed,
        { { QStringLiteral("readme.txt"), readme }, { QStringLiteral("t3.kws"), t3 }, { QStringLiteral("t4.kws"), t4 } }));

    auto h = newHolder();
    setSettings(*h->fKWDBList, kv::rs_Dice, 2);
    ASSERT_TRUE(h->ComputeKWDatabase({ names[0], names[1], mixed })) << h->FailureMessage.toStdString();
    auto reference = newHolder();
    auto built = build(*reference, texts, kv::rs_Dice, 2);
    EXPECT_EQ(words(*h->fKWDBList), words(*built));
    EXPECT_EQ(rows(*h->fKWDBList)[0].texts, rows(*built)[0].texts);
    EXPECT_TRUE(h->fKWDBList->fComputeKWDBFiles.isEmpty());
    // The key-word list shows the database's texts, also once stored and read.
    EXPECT_EQ(h->fKWList->fKWStats->Count(), 4);
    const QString database = dir.file(QStringLiteral("database.kws"));
    ASSERT_TRUE(h->SaveToFile(database, 300, 400, 96));
    {
        auto back = newHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(database, kKeyWordsOwnerTool).b1);
        EXPECT_EQ(back->fKWList->fKWStats->Count(), 4);
        EXPECT_EQ(back->fKWList->fKWStats->GetFilename(3), QStringLiteral("/c/t4.txt"));
        EXPECT_TRUE(back->HasAllDataFields);
    }

    // A key-words member that cannot be read ends its zip: the member after it is not read.
    const QString damaged = dir.file(QStringLiteral("damaged.zip"));
    ASSERT_TRUE(writeTestZip(damaged, { { QStringLiteral("t3.kws"), t3.left(200) }, { QStringLiteral("t4.kws"), t4 } }));
    {
        auto d = newHolder();
        setSettings(*d->fKWDBList, kv::rs_Dice, 1);
        ASSERT_TRUE(d->ComputeKWDatabase({ names[0], names[1], damaged }));
        EXPECT_EQ(d->fKWDBList->database_total_text_files, 2);
        EXPECT_EQ(d->FailureMessage, Format(_KVWrongToolForFileX, { damaged + QStringLiteral("/t3.kws") }));
    }

    // Five results without key words and the stored database are set aside:
    // the notes list four of the six, then "etc.".
    QStringList inputs = names;
    QStringList aside;
    for (int i = 1; i <= 5; ++i) {
        aside.append(dir.file(QStringLiteral("empty%1.kws").arg(i)));
        ASSERT_TRUE(result(QStringLiteral("/c/e%1.txt").arg(i), {})->SaveToFile(aside.back(), 300, 400, 96));
    }
    // Five alone are all listed; the closing line follows in both cases.
    {
        auto five = newHolder();
        setSettings(*five->fKWDBList, kv::rs_Dice, 2);
        ASSERT_TRUE(five->ComputeKWDatabase(inputs + aside));
        const QStringList notes = five->MainNotes();
        QStringList wanted = { QStringLiteral("\t") + Format(_KVTotalXEquals, { _KVFilesNotMeetingSettings, 5.0 }) };
        for (const QString& name : aside)
            wanted << QStringLiteral("\t\t") + name;
        wanted << QStringLiteral("\t\t") + _KVSaveTextFileDataCanList;
        const qsizetype at = notes.indexOf(wanted[0]);
        ASSERT_GE(at, 0) << notes.join(u'\n').toStdString();
        EXPECT_EQ(notes.mid(at, wanted.size()), wanted);
    }
    aside.append(database);
    inputs += aside;
    auto s = newHolder();
    setSettings(*s->fKWDBList, kv::rs_Dice, 2);
    ASSERT_TRUE(s->ComputeKWDatabase(inputs));
    EXPECT_EQ(s->fKWDBList->fComputeKWDBFiles, aside);
    EXPECT_EQ(s->fKWDBList->database_total_text_files, 4);
    const QStringList notes = s->MainNotes();
    const QStringList wanted = { QStringLiteral("\t") + Format(_KVTotalXEquals, { _KVFilesNotMeetingSettings, 6.0 }),
        QStringLiteral("\t\t") + aside[0], QStringLiteral("\t\t") + aside[1], QStringLiteral("\t\t") + aside[2],
        QStringLiteral("\t\t") + aside[3], QStringLiteral("\t\t") + _KVEtc, QStringLiteral("\t\t") + _KVSaveTextFileDataCanList };
    const qsizetype at = notes.indexOf(wanted[0]);
    ASSERT_GE(at, 0) << notes.join(u'\n').toStdString();
    EXPECT_EQ(notes.mid(at, wanted.size()), wanted);
    EXPECT_EQ(notes.mid(at + wanted.size()), QStringList {});
    // The database's settings, once.
    const QString total = Format(_KVDatabaseNTotalFiles, { 4.0 });
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [&](const QString& n) { return n.trimmed() == total; }), 1);
    EXPECT_EQ(notes.count(Format(_KVXKWsInDatabase, { 3.0 })), 1);
    // Negative key words are always left out of a database: said in the suite's words.
    const QString negative = Format(_KVNegativeKWsExcludedIs, { _KVYes });
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [&](const QString& n) { return n.trimmed() == negative; }), 1);

    // No word key in as many texts as asked: the run fails and says why.
    auto none = newHolder();
    setSettings(*none->fKWDBList, kv::rs_Dice, 5);
    EXPECT_FALSE(none->ComputeKWDatabase(names));
    EXPECT_EQ(none->FailureMessage, _KVNoWordKeyInEnoughTextsForDatabase);
}
