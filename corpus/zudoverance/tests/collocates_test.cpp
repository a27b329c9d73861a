// Collocates counted from engine-made lines, their filters, scores against a
// reference list (worked values made apart from the code), the details file
// and the stored form.
#include "zudoverance_test_support.h"

#include "wordlist_base.h"
#include "wordlist_reference.h"

#include "Maths_routines.h"
#include "My_types_mini.h"
#include "kvhub7.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <map>

namespace {

std::unique_ptr<T_WholeLinewiseHolder> made(const kv::test::ScratchDir& dir, const std::vector<QByteArray>& texts,
    const QString& words, int left = 2, int right = 2)
{
    auto h = zt::newHolder();
    h->fSettings.collocateSpan.left = int16_t(left);
    h->fSettings.collocateSpan.right = int16_t(right);
    h->fSettings.collocateStopAt = 0;
    EXPECT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, texts), words));
    return h;
}

// "word:sw:total:left:right:texts" per row, in list order.
QStringList rows(const TCollocateList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const TCollocateEntry& e = *l.Entry(i);
        out << QStringLiteral("%1:%2:%3:%4:%5:%6")
                   .arg(e.word, e.GetAWordAsString(2))
                   .arg(e.rec.total)
                   .arg(e.rec.left_total)
                   .arg(e.rec.right_total)
                   .arg(e.rec.n_texts);
    }
    return out;
}

} // namespace

TEST(Collocates, CountedPerPositionAndFiltered)
{
    kv::test::ScratchDir dir;
    // Hits: "a [cat] b a", "b a [cat] 9x", "b [cat] a" (span two each side).
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    struct Case {
        TCollocateFilters f;
        QStringList want;
    };
    TCollocateFilters minFreq;
    minFreq.minimumFrequency = 3;
    TCollocateFilters minTexts;
    minTexts.minimumTexts = 2;
    TCollocateFilters minLength;
    minLength.minimumLength = 2;
    TCollocateFilters numbers;
    numbers.keepNumbers = true;
    const Case cases[] = {
        { {}, { "a:cat:4:2:2:2", "b:cat:3:2:1:2", "cat:cat:3:0:0:2", "#:cat:1:0:1:1" } },
        { minFreq, { "a:cat:4:2:2:2", "b:cat:3:2:1:2", "cat:cat:3:0:0:2" } },
        { minTexts, { "a:cat:4:2:2:2", "b:cat:3:2:1:2", "cat:cat:3:0:0:2" } },
        { minLength, { "cat:cat:3:0:0:2" } },
        { numbers, { "a:cat:4:2:2:2", "b:cat:3:2:1:2", "cat:cat:3:0:0:2", "9x:cat:1:0:1:1" } },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ComputeCollocates(*h, c.f));
        EXPECT_EQ(rows(*h->fCollocateList), c.want);
    }
    ComputeCollocates(*h, {});
    const TCollocateEntry& a = *h->fCollocateList->Entry(0);
    EXPECT_EQ(a.CountAt(48), 0);
    EXPECT_EQ(a.CountAt(49), 2);
    EXPECT_EQ(a.CountAt(51), 1);
    EXPECT_EQ(a.CountAt(52), 1);
    EXPECT_EQ(int(a.rec.highest), 2);
}

TEST(Collocates, PerSearchWordOrMerged)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "cat x", "dog x" }, "cat/dog", 0, 1);
    EXPECT_TRUE(ComputeCollocates(*h, {}));
    QStringList got = rows(*h->fCollocateList);
    got.sort();
    EXPECT_EQ(got, QStringList({ "cat:cat:1:0:0:1", "dog:dog:1:0:0:1", "x:cat:1:0:1:1", "x:dog:1:0:1:1" }));
    TCollocateFilters merged;
    merged.mergeSearchWords = true;
    merged.minimumFrequency = 2;
    EXPECT_TRUE(ComputeCollocates(*h, merged));
    EXPECT_EQ(rows(*h->fCollocateList), QStringList({ "x:(cat/dog):2:0:2:2" }));
    h->fZudoveranceList->Clear();
    EXPECT_FALSE(ComputeCollocates(*h, {}));
    EXPECT_EQ(h->fCollocateList->Count(), 0);
}

TEST(Collocates, ScoresAgainstAReferenceAndTheDetailsFile)
{
    kv::test::ScratchDir dir;
    TCollocateList list(nullptr, 0);
    const auto add = [&](const QString& w, const QString& sw, int32_t total) {
        auto e = std::make_unique<TCollocateEntry>(&list);
        e->word = w;
        e->search_word = sw;
        e->rec.total = total;
        list.Add(std::move(e));
    };
    add("y", "x", 10); // joint 10, f1 50, f2 40, 10,000 tokens, horizons 5 and 5
    add("unknown", "x", 3); // not in the reference
    const std::map<QString, int64_t> ref { { "x", 50 }, { "y", 40 } };
    const TReferenceFrequency lookup = [&](const QString& w) {
        const auto it = ref.find(w);
        return it == ref.end() ? int64_t(0) : it->second;
    };
    // Dice, MI, MI3, Z, log-likelihood, T, log ratio, CP A, CP B, Delta P A, Delta P B.
    const double want[11] = { 0.2222222222, 2.3219280949, 8.9657842847, 5.6568542495, 63.3591337101, 2.5298221281,
        6.0516621198, 0.2, 0.25, 0.1969849246, 0.2459839357 };
    const auto r = ComputeCollocateAssociationScores(list, lookup, 10000, 5, 5, dir.file("result.cnc"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.scored, 1);
    for (int m = 0; m < 11; ++m)
        EXPECT_NEAR(float(list.Entry(0)->rec.scores[m]), want[m], 1e-4 * std::max(1.0, std::abs(want[m]))) << m;
    for (int m = 0; m < 11; ++m)
        EXPECT_EQ(float(list.Entry(1)->rec.scores[m]), float(kNotApplicable)) << m;
    EXPECT_TRUE(list.saved_relationships_computed);

    ASSERT_EQ(r.detailsFile, dir.file("result.details.txt"));
    QFile f(r.detailsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QStringList lines
        = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
              .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "Collocate horizons L5 to R5");
    EXPECT_TRUE(lines[3].startsWith("y & x:\t10\t50\t40\t10000\t0.2222\t2.3219\t")) << lines[3].toStdString();
    // A second run does not replace the file unless asked.
    const auto again = ComputeCollocateAssociationScores(list, lookup, 10000, 5, 5, dir.file("result.cnc"));
    EXPECT_TRUE(again.detailsFile.isEmpty());
    EXPECT_FALSE(again.problem.isEmpty());
    EXPECT_EQ(ComputeCollocateAssociationScores(list, lookup, 10000, 5, 5, dir.file("result.cnc"), true).detailsFile,
        dir.file("result.details.txt"));

    // The only search word missing from the reference stops the run.
    const auto missing = ComputeCollocateAssociationScores(
        list, [](const QString&) { return int64_t(0); }, 10000, 5, 5);
    EXPECT_EQ(missing.error, 4700);
    EXPECT_EQ(missing.scored, 0);
}

TEST(Collocates, FileNamesFromWords)
{
    const std::pair<QString, QString> cases[] = {
        { "cat", "cat" },
        { "../etc/passwd", "__etc_passwd" },
        { "a\\b", "a_b" },
        { QString("tab\there"), "tab_here" },
        { "", "_" },
        { ".", "_" },
        { "...", "_." },
    };
    for (const auto& [word, want] : cases) {
        const QString got = FileNameFromWord(word);
        EXPECT_EQ(got, want) << word.toStdString();
        EXPECT_FALSE(got.contains("..") || got.contains('/'));
    }
}

TEST(Collocates, StoredAndReadBack)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    h->fCollocateList->Entry(0)->rec.scores[4] = 12.5f;
    h->fCollocateList->saved_relationships_computed = true;
    const QString name = dir.file("c.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    EXPECT_TRUE(back->work_done.Collocates_computed);
    EXPECT_TRUE(back->work_done.Association_computed);
    EXPECT_EQ(rows(*back->fCollocateList), rows(*h->fCollocateList));
    EXPECT_EQ(back->fCollocateList->Entry(0)->counts, h->fCollocateList->Entry(0)->counts);
    EXPECT_EQ(back->fCollocateList->Entry(0)->CountAt(49), 2);
    EXPECT_EQ(float(back->fCollocateList->Entry(0)->rec.scores[4]), 12.5f);
    EXPECT_EQ(back->fCollocateList->version, kCollocateListVersion);

    // Cut anywhere inside the collocates, the file is refused, never read past its end.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    for (qsizetype cut : { qsizetype(8), qsizetype(40), qsizetype(120) }) {
        ASSERT_TRUE(kv::test::writeAll(dir.file("cut.cnc"), whole.left(whole.size() - cut)));
        auto bad = zt::newHolder();
        EXPECT_FALSE(bad->ReadWholeFromFile(dir.file("cut.cnc"), int(current_tool_var)).b1) << cut;
    }
}

TEST(Collocates, OneScoredFilePerWordOfAList)
{
    kv::test::ScratchDir dir;
    const auto texts = zt::writeTexts(dir, { "a cat b", "a dog" });
    std::vector<std::unique_ptr<T_WholeLinewiseHolder>> holders;
    const auto makeFor = [&](const QString& word, T_WholeLinewiseHolder*& h) {
        auto one = zt::newHolder();
        one->fSettings.collocateSpan.left = one->fSettings.collocateSpan.right = 1;
        if (!one->MakeZudoverance(texts, word) || one->fZudoveranceList->Count() == 0)
            return false;
        h = one.get();
        holders.push_back(std::move(one));
        return true;
    };
    const TReferenceFrequency ref = [](const QString&) { return int64_t(5); };
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    QStringList refused;
    const QStringList files
        = ComputeCollocatesForWordList({ "cat", "dog", "zzz" }, makeFor, {}, ref, 100, dir.file("out"), false, &refused);
    EXPECT_EQ(files, QStringList({ dir.file("out/cat.txt"), dir.file("out/dog.txt") }));
    EXPECT_TRUE(refused.isEmpty());
    QFile f(dir.file("out/cat.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString text
        = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith("a\t1\t1\t0\t1\t")) << text.toStdString();
    EXPECT_EQ(text.count("\r\n"), 3); // a, b, cat
    // Run again: the files are there and are not replaced unasked.
    EXPECT_TRUE(
        ComputeCollocatesForWordList({ "cat", "dog" }, makeFor, {}, ref, 100, dir.file("out"), false, &refused).isEmpty());
    EXPECT_EQ(refused.size(), 2);
}

TEST(Collocates, AStoredWordListAsTheReference)
{
    kv::test::ScratchDir dir;
    // Reference: cat 1, sat 2, dog 3, the 4; ten running words.
    T_WholeWordlistHolder wl(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    kv::test::ScratchDir refDir;
    const auto refTexts = zt::writeTexts(refDir, { "cat sat sat dog dog dog the the the the" });
    int converted = 0;
    ASSERT_TRUE(wl.MakeWordlist(refTexts, 0, 0, converted));
    const QString lst = dir.file("ref.lst");
    ASSERT_TRUE(wl.SaveToFile(lst, 0, 0, 96));

    const TWordlistReference ref = ReferenceFromStoredWordlist(lst);
    ASSERT_TRUE(ref.ok()) << ref.problem.toStdString();
    EXPECT_EQ(ref.corpusSize, 10);
    EXPECT_EQ(ref.frequency("The"), 4); // case does not matter
    EXPECT_EQ(ref.frequency("zebra"), 0);
    EXPECT_EQ(ref.frequency("the cat"), 0);

    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat sat" }), "cat"));
    ASSERT_TRUE(ComputeCollocates(*h, TCollocateFilters {}));
    const auto r = ComputeCollocateAssociationScores(*h->fCollocateList, ref.frequency, ref.corpusSize, 5, 5);
    EXPECT_EQ(r.error, 0);
    bool found = false;
    for (int32_t i = 0; i < h->fCollocateList->Count(); ++i) {
        const TCollocateEntry& e = *h->fCollocateList->Entry(i);
        if (e.word == QStringLiteral("sat")) {
            found = true;
            EXPECT_NEAR(float(e.rec.scores[0]), 2.0 * 1 / (1 + 2), 1e-5); // Dice: joint 1, cat 1, sat 2
        }
    }
    EXPECT_TRUE(found);

    EXPECT_FALSE(ReferenceFromStoredWordlist(dir.file("none.lst")).ok());
    EXPECT_FALSE(ReferenceFromStoredWordlist(dir.file("t0.txt")).problem.isEmpty()); // a text, not a list
}

TEST(Collocates, GridCellsAsSharesOfTheirTotals)
{
    kv::test::ScratchDir dir;
    // Three lines in two texts; "a": 2 at 49, 1 at 51, 1 at 52 (total 4).
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    const TCollocateList& l = *h->fCollocateList;
    ASSERT_EQ(l.Entry(0)->word, QStringLiteral("a"));
    SetShouldColourPercentages(true);
    const auto cell = [&](int column) { return l.DrawgridDataRec(column, 0, 0); };
    EXPECT_EQ(cell(1).text, QStringLiteral("a"));
    EXPECT_EQ(cell(2).text, QStringLiteral("cat"));
    EXPECT_EQ(cell(0).value, 1.0);
    // Scores stay hidden until they are computed.
    EXPECT_FALSE(cell(3).visible);
    EXPECT_EQ(cell(3).value, kNotApplicable);
    // Texts of 2, lines of 3, the total 4 (left 2, right 2); span 48..52 from column 19.
    struct Want {
        int column;
        double percent; // -1: an empty cell
        bool emphasised;
    };
    const Want wants[] = { { 15, 100.0, false }, { 16, 400.0 / 3, false }, { 17, 50.0, false }, { 18, 50.0, false },
        { 19, -1, false }, { 20, 50.0, true }, { 21, -1, false }, { 22, 25.0, false }, { 23, 25.0, false } };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.column);
        const TGrid_data_rec c = cell(w.column);
        EXPECT_TRUE(c.isNumber);
        if (w.percent < 0) {
            EXPECT_EQ(c.value, kNotApplicable);
            continue;
        }
        EXPECT_NEAR(c.value, w.percent, 1e-9);
        EXPECT_EQ(c.shareDisplay, nd_percent);
        EXPECT_EQ(c.colour, GetAPercentageColour(int32_t(std::lround(w.percent))));
        EXPECT_EQ(c.emphasised, w.emphasised);
    }
    EXPECT_FALSE(cell(24).isNumber); // beyond the span
    SetShouldColourPercentages(false);
    EXPECT_EQ(cell(22).colour, -1);
    // Joined lemmas: the lemma figures, as counts.
    TCollocateEntry& b = *l.Entry(1);
    b.rec.lemma_total = 9;
    b.rec.lemma_n_texts = 3;
    b.lemma_counts = { 1, 2, 3, 2, 1 };
    EXPECT_EQ(l.DrawgridDataRec(16, 1, 0).value, 9.0);
    EXPECT_EQ(l.DrawgridDataRec(15, 1, 0).value, 3.0);
    EXPECT_EQ(l.DrawgridDataRec(21, 1, 0).value, 3.0);
    EXPECT_EQ(l.DrawgridDataRec(21, 1, 0).shareDisplay, nd_raw);
}
