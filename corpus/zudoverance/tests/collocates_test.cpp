// Collocates counted from engine-made lines, their filters, scores against a
// reference list (worked values made apart from the code), the details file
// and the stored form.
#include "zudoverance_clusters.h"
#include "zudoverance_test_support.h"

#include "wordlist.h"
#include "wordlist_reference.h"

#include "corpus_statistics.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "kv_lemmatiser.h"
#include "locale_order.h"
#include "dialog_routines.h"
#include "resource_strings.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

std::unique_ptr<T_WholeLinewiseHolder> made(const kv::test::ScratchDir& dir, const std::vector<QByteArray>& texts,
    const QString& words, int left = 2, int right = 2)
{
    auto h = zt::newHolder();
    h->fSettings.collocateSpan.left = int16_t(left);
    h->fSettings.collocateSpan.right = int16_t(right);
    h->fSettings.collocateStopAt = 0;
    // The lines only: each test works out the results it looks at.
    h->MakeOptions.afterMaking = false;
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

// The list as its stream stores it.
QByteArray storedList(TCollocateList& list)
{
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    EXPECT_TRUE(list.SaveToStream(w));
    EXPECT_TRUE(w.flush());
    return bytes;
}

// A stored list read back into a new holder with the horizons of h.
std::unique_ptr<T_WholeLinewiseHolder> listReadBack(const T_WholeLinewiseHolder& h, const QByteArray& bytes)
{
    auto back = zt::newHolder();
    back->fSettings.collocateSpan = h.fSettings.collocateSpan;
    back->fCollocateList->ComputeLeftAndRightSpan();
    kv::StreamReader r(bytes);
    EXPECT_TRUE(back->fCollocateList->ReadFromStream(r));
    return back;
}

// The lines of a UTF-16 text file written with a byte-order mark and CR LF.
QStringList utf16Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 2)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
        .split("\r\n", Qt::SkipEmptyParts);
}

// A stored word list of "cat sat sat dog dog dog the the the the" (cat 1, sat 2,
// dog 3, the 4; ten running words) as ref.lst in dir; "" when it could not be made.
QString referenceList(const kv::test::ScratchDir& dir, T_WholeWordlistHolder* keep = nullptr)
{
    T_WholeWordlistHolder own(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    T_WholeWordlistHolder& wl = keep ? *keep : own;
    kv::test::ScratchDir refDir;
    int converted = 0;
    const QString lst = dir.file("ref.lst");
    if (!wl.MakeWordlist(zt::writeTexts(refDir, { "cat sat sat dog dog dog the the the the" }), 0, 0, converted)
        || !wl.SaveToFile(lst, 0, 0, 96))
        return {};
    return lst;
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
        { {}, { "A:cat:4:2:2:2", "B:cat:3:2:1:2", "CAT:cat:3:0:0:2", "#:cat:1:0:1:1" } },
        { minFreq, { "A:cat:4:2:2:2", "B:cat:3:2:1:2", "CAT:cat:3:0:0:2" } },
        { minTexts, { "A:cat:4:2:2:2", "B:cat:3:2:1:2", "CAT:cat:3:0:0:2" } },
        { minLength, { "CAT:cat:3:0:0:2" } },
        { numbers, { "A:cat:4:2:2:2", "B:cat:3:2:1:2", "CAT:cat:3:0:0:2", "9X:cat:1:0:1:1" } },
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

TEST(Collocates, WordCloudsByTheirKind)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    TCollocateList& l = *h->fCollocateList;
    ASSERT_EQ(rows(l), QStringList({ "A:cat:4:2:2:2", "B:cat:3:2:1:2", "CAT:cat:3:0:0:2", "#:cat:1:0:1:1" }));
    // A row's record, or an empty one beyond the rows.
    EXPECT_EQ(l.CollocateData(1).left_total, 2);
    EXPECT_EQ(l.CollocateData(1).right_total, 1);
    EXPECT_EQ(l.CollocateData(l.Count()).total, 0);
    // Scores on the first row only; unscored rows give 0.
    l.Entry(0)->scores.Set(0, 0.25f);
    l.Entry(0)->scores.Set(1, 3.5f);
    struct Case {
        int kind;
        const char* want; // "WORD=value@row" per datum of one walk
        bool needsSorting;
    };
    const Case cases[] = {
        { 16, "A=4@1 B=3@2 CAT=3@3 #=1@4", false },
        { 17, "A=2@1 B=2@2 CAT=0@3 #=0@4", true },
        { 18, "A=2@1 B=1@2 CAT=0@3 #=1@4", true },
        { 3, "A=25@1 B=0@2 CAT=0@3 #=0@4", true },
        { 4, "A=3.5@1 B=0@2 CAT=0@3 #=0@4", true },
    };
    for (const Case& c : cases) {
        l.cloud_kind = c.kind;
        EXPECT_EQ(l.CloudDataNeedsSorting(), c.needsSorting) << c.kind;
        QStringList walk;
        for (int32_t i = 0; i < l.Count(); ++i) {
            const TCloudDatum d = l.GetNextCloudDatum();
            walk << QStringLiteral("%1=%2@%3").arg(d.word).arg(d.value).arg(d.row);
        }
        EXPECT_EQ(walk.join(u' '), QString::fromLatin1(c.want)) << c.kind;
        // After the last row an empty datum, and the walk starts again.
        const TCloudDatum end = l.GetNextCloudDatum();
        EXPECT_TRUE(end.word.isEmpty() && end.value == 0 && end.row == 0) << c.kind;
        EXPECT_EQ(l.GetNextCloudDatum().word, QStringLiteral("A")) << c.kind;
        while (!l.GetNextCloudDatum().word.isEmpty()) { }
    }
}

TEST(Collocates, PerSearchWordOrMerged)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "cat x", "dog x" }, "cat/dog", 0, 1);
    EXPECT_TRUE(ComputeCollocates(*h, {}));
    QStringList got = rows(*h->fCollocateList);
    got.sort();
    EXPECT_EQ(got, QStringList({ "CAT:cat:1:0:0:1", "DOG:dog:1:0:0:1", "X:cat:1:0:1:1", "X:dog:1:0:1:1" }));
    TCollocateFilters merged;
    merged.mergeSearchWords = true;
    merged.minimumFrequency = 2;
    EXPECT_TRUE(ComputeCollocates(*h, merged));
    EXPECT_EQ(rows(*h->fCollocateList), QStringList({ "X:(cat/dog):2:0:2:2" }));
    h->fZudoveranceList->Clear();
    EXPECT_FALSE(ComputeCollocates(*h, {}));
    EXPECT_EQ(h->fCollocateList->Count(), 0);
}

// Rows enough for several blocks of the making, each search word's first
// collocate in another block: the search words that gave collocates stand in
// the order their first collocates were met (the lines' order), and the list's
// range of frequencies is that of every row kept.
TEST(Collocates, SearchWordsInTheOrderMetAndTheRangeOfTotals)
{
    kv::test::ScratchDir dir;
    QByteArray text;
    const auto lines = [&](const char* start, int n) {
        for (int i = 0; i < n; ++i) // words of letters alone: one with a digit would count as "#"
            text += start + QByteArray(1, char('a' + i % 26)) + char('a' + i / 26 % 26) + char('a' + i / 676)
                + "\n";
    };
    lines("cat a", 5000);
    lines("dog b", 6000);
    auto h = made(dir, { text }, "cat/dog", 0, 1);
    // The first line's search word is met first, the other only after its
    // thousands of collocates.
    const bool catFirst = h->fSWs[h->fZudoveranceList->Entry(0)->fData.base.sw_number].typed == "cat";
    const QStringList order = catFirst ? QStringList({ "CAT", "DOG" }) : QStringList({ "DOG", "CAT" });
    TCollocateFilters filters;
    filters.minimumFrequency = 2; // the search words alone
    ASSERT_TRUE(ComputeCollocates(*h, filters));
    EXPECT_EQ(rows(*h->fCollocateList), QStringList({ "DOG:dog:6000:0:0:1", "CAT:cat:5000:0:0:1" }));
    EXPECT_EQ(h->fCollocateList->sws_found, order);
    EXPECT_EQ(h->fCollocateList->fLowestFreq, 5000);
    EXPECT_EQ(h->fCollocateList->fHighestFreq, 6000);
    // (The range only widens as the list is counted again.)
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    EXPECT_EQ(h->fCollocateList->Count(), 11002);
    EXPECT_EQ(h->fCollocateList->sws_found, order);
    EXPECT_EQ(h->fCollocateList->fLowestFreq, 1);
    EXPECT_EQ(h->fCollocateList->fHighestFreq, 6000);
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
        EXPECT_NEAR(float(list.Entry(0)->scores[m]), want[m], 1e-4 * std::max(1.0, std::abs(want[m]))) << m;
    for (int m = 0; m < 11; ++m)
        EXPECT_EQ(float(list.Entry(1)->scores[m]), float(kNotApplicable)) << m;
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

// Counts are held in the entry up to the default span's 11 positions and
// apart from it beyond: every change of length crossing that bound keeps the
// counts it should.
TEST(Collocates, CountsKeptAcrossTheHeldBound)
{
    const auto seq = [](size_t n, int32_t from) {
        std::vector<int32_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = from + int32_t(i);
        return v;
    };
    for (const size_t n : { 0u, 1u, 11u, 12u, 17u }) {
        for (const size_t m : { 0u, 5u, 11u, 12u, 30u }) {
            SCOPED_TRACE(testing::Message() << n << " then " << m);
            TCollocateCounts c = seq(n, 1);
            EXPECT_EQ(c.size(), n);
            EXPECT_EQ(c, seq(n, 1));
            TCollocateCounts copy = c;
            c = seq(m, 100); // (the copy keeps its own)
            EXPECT_EQ(c, seq(m, 100));
            EXPECT_EQ(copy, seq(n, 1));
            copy.resize(m);
            std::vector<int32_t> want = seq(n, 1);
            want.resize(m, 0);
            EXPECT_EQ(copy, want);
            copy = copy;
            EXPECT_EQ(copy, want);
        }
    }
}

// A collocate's prefix and suffix are kept as they were set: none (as a
// counted collocate without a tag has them), empty, or a text; a list read
// back holds them as read, and stores what it read alike.
TEST(Collocates, AffixesKeptAsSet)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b c" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    TCollocateList& l = *h->fCollocateList;
    ASSERT_GE(l.Count(), 3);
    for (int32_t i = 0; i < l.Count(); ++i)
        EXPECT_TRUE(l.Entry(i)->GetAPrefixAsString(1).isNull() && l.Entry(i)->GetASuffixAsString(1).isNull()) << i;
    TCollocateEntry& e = *l.Entry(0);
    for (const auto& [prefix, suffix] : { std::pair { QString(), QStringLiteral("") }, { QStringLiteral(""), QString() },
             { QStringLiteral("<b>"), QStringLiteral("") }, { QString(), QString() }, { QStringLiteral(""), QStringLiteral("'s") } }) {
        e.SetPrefixOrTag(prefix);
        e.SetSuffix(suffix);
        EXPECT_EQ(e.PrefixOrTag().isNull(), prefix.isNull());
        EXPECT_EQ(e.PrefixOrTag(), prefix);
        EXPECT_EQ(e.Suffix().isNull(), suffix.isNull());
        EXPECT_EQ(e.Suffix(), suffix);
    }
    l.Entry(1)->SetSuffix(QStringLiteral(""));
    const auto once = listReadBack(*h, storedList(l));
    ASSERT_EQ(once->fCollocateList->Count(), l.Count());
    // (A list's strings are read as empty where none was stored.)
    for (int32_t i = 0; i < l.Count(); ++i) {
        const TCollocateEntry& b = *once->fCollocateList->Entry(i);
        EXPECT_FALSE(b.PrefixOrTag().isNull() || b.Suffix().isNull()) << i;
        EXPECT_EQ(b.PrefixOrTag(), l.Entry(i)->PrefixOrTag()) << i;
        EXPECT_EQ(b.Suffix(), l.Entry(i)->Suffix()) << i;
    }
    const QByteArray again = storedList(*once->fCollocateList);
    EXPECT_EQ(storedList(*listReadBack(*h, again)->fCollocateList), again);
}

// A span wider than the counts an entry holds in itself: counted, stored and
// read back alike.
TEST(Collocates, WideSpanStoredAndReadBack)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a b c d e f g h cat i j k l m n o p", "p cat a" }, "cat", 8, 8);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    const TCollocateList& l = *h->fCollocateList;
    const auto entryOf = [](const TCollocateList& list, const QString& w) -> const TCollocateEntry* {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.Entry(i)->word.compare(w, Qt::CaseInsensitive) == 0)
                return list.Entry(i);
        return nullptr;
    };
    const TCollocateEntry* a = entryOf(l, "a");
    const TCollocateEntry* p = entryOf(l, "p");
    ASSERT_TRUE(a && p);
    ASSERT_EQ(a->counts.size(), 17u);
    EXPECT_EQ(a->CountAt(42), 1);
    EXPECT_EQ(a->CountAt(51), 1);
    EXPECT_EQ(p->CountAt(58), 1);
    EXPECT_EQ(p->CountAt(49), 1);
    EXPECT_EQ(p->rec.total, 2);
    const QString name = dir.file("wide.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    EXPECT_EQ(rows(*back->fCollocateList), rows(l));
    for (int32_t i = 0; i < l.Count(); ++i)
        EXPECT_EQ(back->fCollocateList->Entry(i)->counts, l.Entry(i)->counts) << i;
}

TEST(Collocates, StoredAndReadBack)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    h->fCollocateList->Entry(0)->scores.Set(4, 12.5f);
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
    EXPECT_EQ(float(back->fCollocateList->Entry(0)->scores[4]), 12.5f);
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

// The stored record's bytes past the scores, which no figure reads, are
// written and read back as they were, for one entry that has something there
// and one that has not.
TEST(Collocates, SpareRecordBytesAreWrittenBackAsRead)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b a cat" }, "cat");
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    TCollocateList& l = *h->fCollocateList;
    ASSERT_GE(l.Count(), 2);
    TCollocateEntryRec32 withSpare = l.CollocateData(0);
    for (size_t k = 0; k < sizeof withSpare.spare; ++k)
        withSpare.spare[k] = uint8_t(k + 1);
    l.Entry(0)->SetRecord(withSpare);
    const TCollocateEntryRec32 without = l.CollocateData(1);
    const QByteArray first = storedList(l);
    EXPECT_TRUE(first.contains(QByteArray(reinterpret_cast<const char*>(withSpare.spare), sizeof withSpare.spare)));
    const auto back = listReadBack(*h, first);
    ASSERT_EQ(back->fCollocateList->Count(), l.Count());
    const TCollocateEntryRec32 read0 = back->fCollocateList->CollocateData(0);
    const TCollocateEntryRec32 read1 = back->fCollocateList->CollocateData(1);
    EXPECT_EQ(std::memcmp(&read0, &withSpare, sizeof read0), 0);
    EXPECT_EQ(std::memcmp(&read1, &without, sizeof read1), 0);
}

// An entry keeps its figures in parts (every row's, its scores, what few rows
// have): a record taken in gives back every byte it keeps, whichever parts it
// fills, and a zeroed entry gives back a new entry's record.
TEST(Collocates, AnEntryGivesBackTheRecordItTook)
{
    TCollocateEntryRec32 full {};
    auto* bytes = reinterpret_cast<uint8_t*>(&full);
    for (size_t k = 0; k < sizeof full; ++k)
        if (k >= 4 && (k < 28 || (k >= 48 && k < 68) || (k >= 72 && k < 80) || k >= 124))
            bytes[k] = uint8_t(k * 7 + 3);
    full.old_association = 2.5f;
    for (size_t k = 0; k < 11; ++k)
        full.scores[k] = 1.25f + float(k);
    TCollocateEntryRec32 common = full; // the figures every row has, no others
    common.old_association = 0.0f;
    std::memset(reinterpret_cast<uint8_t*>(&common) + 48, 0, 20);
    std::memset(reinterpret_cast<uint8_t*>(&common) + 73, 0, 7);
    std::memset(reinterpret_cast<uint8_t*>(&common) + 124, 0, 148);
    for (size_t k = 0; k < 11; ++k)
        common.scores[k] = float(kNotApplicable);
    TCollocateEntryRec32 minusZero = common; // an old score of -0, kept by its bits
    minusZero.old_association = -0.0f;
    const TCollocateEntryRec32 fresh = TCollocateEntry().Record();
    const std::array<const TCollocateEntryRec32*, 4> records { &full, &common, &minusZero, &fresh };
    for (size_t n = 0; n < records.size(); ++n)
        for (const bool afterFull : { false, true }) {
            SCOPED_TRACE(testing::Message() << n << (afterFull ? " after the full record" : " in a new entry"));
            TCollocateEntry e;
            if (afterFull)
                e.SetRecord(full);
            e.SetRecord(*records[n]);
            const TCollocateEntryRec32 back = e.Record();
            EXPECT_EQ(std::memcmp(&back, records[n], sizeof back), 0);
        }
    TCollocateEntry e;
    e.SetRecord(full);
    e.SetLemmaCounts({ 1, 2 });
    e.ZeroTheDataRec();
    const TCollocateEntryRec32 zeroed = e.Record();
    EXPECT_EQ(std::memcmp(&zeroed, &fresh, sizeof zeroed), 0);
    EXPECT_TRUE(e.LemmaCounts().empty());
}

TEST(Collocates, OneScoredFilePerWordOfAList)
{
    kv::test::ScratchDir dir;
    // "cat": collocates A (left), B (right) and CAT itself; "dog": A and DOG.
    const auto texts = zt::writeTexts(dir, { "a cat b", "a dog", "a cat" });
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
    // "b" is not in the reference: its row is not scored and left out.
    const TReferenceFrequency ref
        = [](const QString& w) { return w.compare("b", Qt::CaseInsensitive) == 0 ? int64_t(0) : int64_t(5); };
    const std::vector<TBatchWord> words { { "cat", 2, 2 }, { "dog", 1, 1 }, { "zzz", 1, 1 }, { "a", 3, 3 } };
    TCollocateBatchSettings bounds;
    bounds.minLength = 2; // "a" is not processed
    const QString out = dir.file("out/deeper"); // made when missing
    QStringList refused, messages;
    const auto progress = [&](int32_t done, int32_t total, const QString& m) {
        EXPECT_EQ(total, 4);
        messages << QStringLiteral("%1 %2").arg(done).arg(m);
    };
    const QStringList files
        = ComputeCollocatesForWordList(words, makeFor, {}, bounds, ref, 100, out, false, &refused, progress);
    EXPECT_EQ(files, QStringList({ out + "/cat.txt", out + "/dog.txt" }));
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(messages.size(), 2);
    const QStringList lines = utf16Lines(out + "/cat.txt");
    // The heading, the column heads, then A alone: CAT is the word, B unscored.
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], Format(_KVCollocatesOfX, { "cat" }));
    EXPECT_TRUE(lines[1].startsWith("Word\tDice coefficient\tMI\t")) << lines[1].toStdString();
    const QStringList a = lines[2].split('\t');
    EXPECT_EQ(a[0], "A");
    // Dice of joint 2, 5 and 5 with three decimals, in its column and again at the end.
    EXPECT_EQ(a[1], "0.400");
    EXPECT_EQ(a.last(), "0.368"); // Delta P: 2/5 - (5-2)/(100-5)
    EXPECT_EQ(a.size(), lines[1].split('\t').size());

    // A collocate count outside the bounds, or a threshold not reached: no file.
    TCollocateBatchSettings few;
    few.minCollocates = 5;
    EXPECT_TRUE(ComputeCollocatesForWordList(words, makeFor, {}, few, ref, 100, dir.file("few"), false).isEmpty());
    TCollocateBatchSettings strict;
    strict.thresholds[0] = 0.5f; // Dice 0.4 fails
    EXPECT_TRUE(ComputeCollocatesForWordList(words, makeFor, {}, strict, ref, 100, dir.file("strict"), false).isEmpty());
    // Run again: the files are there and are not replaced unasked.
    EXPECT_TRUE(ComputeCollocatesForWordList(words, makeFor, {}, bounds, ref, 100, out, false, &refused).isEmpty());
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
        if (e.word == QStringLiteral("SAT")) {
            found = true;
            EXPECT_NEAR(float(e.scores[0]), 2.0 * 1 / (1 + 2), 1e-5); // Dice: joint 1, cat 1, sat 2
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
    ASSERT_EQ(l.Entry(0)->word, QStringLiteral("A"));
    SetShouldColourPercentages(true);
    const auto cell = [&](int column) { return l.DrawgridDataRec(column, 0, 0); };
    EXPECT_EQ(cell(1).text, QStringLiteral("A"));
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
    h->fCollocateList->lemma_frequencies_in_use = true;
    b.SetLemmaFigures({ .total = 9, .left_total = 0, .right_total = 0, .n_texts = 3, .highest = 0 });
    b.SetLemmaCounts({ 1, 2, 3, 2, 1 });
    EXPECT_EQ(l.DrawgridDataRec(16, 1, 0).value, 9.0);
    EXPECT_EQ(l.DrawgridDataRec(15, 1, 0).value, 3.0);
    EXPECT_EQ(l.DrawgridDataRec(21, 1, 0).value, 3.0);
    EXPECT_EQ(l.DrawgridDataRec(21, 1, 0).shareDisplay, nd_raw);
}

namespace {

// A collocate of a list without a holder.
TCollocateEntry& addEntry(TCollocateList& l, const QString& w, const QString& sw, int32_t total,
    std::vector<int32_t> counts = {})
{
    auto e = std::make_unique<TCollocateEntry>(&l);
    e->word = w;
    e->search_word = sw;
    e->rec.total = total;
    e->counts = std::move(counts);
    TCollocateEntry& r = *e;
    l.Add(std::move(e));
    return r;
}

QStringList words(const TCollocateList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i)
        out << l.Entry(i)->word;
    return out;
}

} // namespace

TEST(Collocates, MergedSearchWordsAreScored)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "cat x", "dog x" }, "cat/dog", 0, 1);
    TCollocateFilters merged;
    merged.mergeSearchWords = true;
    merged.minimumFrequency = 2;
    ASSERT_TRUE(ComputeCollocates(*h, merged));
    ASSERT_EQ(rows(*h->fCollocateList), QStringList({ "X:(cat/dog):2:0:2:2" }));
    struct Case {
        std::map<QString, int64_t> ref;
        int32_t error;
        double dice; // 2 joint / (f1 + f2), f1 the search words' frequencies together
    };
    const Case cases[] = {
        { { { "cat", 10 }, { "dog", 30 }, { "x", 20 } }, 0, 4.0 / 60 },
        { { { "cat", 10 }, { "x", 20 } }, 0, 4.0 / 30 }, // dog unknown: cat alone
        { { { "x", 20 } }, 4700, kNotApplicable }, // neither: the merged search word is missing
    };
    for (const Case& c : cases) {
        const TReferenceFrequency lookup = [&](const QString& w) {
            const auto it = c.ref.find(w.toLower());
            return it == c.ref.end() ? int64_t(0) : it->second;
        };
        TCollocateScoringOptions o;
        o.left = 0;
        o.right = 1;
        // The holder has two search words, so a missing one only skips its rows...
        const auto r = ComputeCollocateAssociationScores(*h->fCollocateList, lookup, 1000, o);
        EXPECT_EQ(r.error, 0);
        EXPECT_NEAR(float(h->fCollocateList->Entry(0)->scores[0]), c.dice, 1e-6);
        if (c.error == 0)
            continue;
        // ... while with one search word it is error 4700.
        TCollocateList alone(nullptr, 0);
        addEntry(alone, "X", "(cat/dog)", 2);
        EXPECT_EQ(ComputeCollocateAssociationScores(alone, lookup, 1000, o).error, c.error);
    }
}

TEST(Collocates, OneOfTwoSearchWordsMissingFromTheReference)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "cat x", "dog x", "cat y" }, "cat/dog", 0, 1);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    const TReferenceFrequency lookup = [](const QString& w) {
        return w.compare("dog", Qt::CaseInsensitive) == 0 ? int64_t(0) : int64_t(10);
    };
    const auto r = ComputeCollocateAssociationScores(*h->fCollocateList, lookup, 1000, 0, 1);
    EXPECT_EQ(r.error, 0);
    QStringList scored;
    for (int32_t i = 0; i < h->fCollocateList->Count(); ++i) {
        const TCollocateEntry& e = *h->fCollocateList->Entry(i);
        if (e.scores[0] != float(kNotApplicable))
            scored << e.word + ":" + e.GetAWordAsString(2);
    }
    scored.sort();
    EXPECT_EQ(scored, QStringList({ "CAT:cat", "X:cat", "Y:cat" }));
    EXPECT_EQ(r.scored, 3);
    // Scoring on the left totals: none is above 0, nothing is scored.
    TCollocateScoringOptions left;
    left.jointColumn = 17;
    EXPECT_EQ(ComputeCollocateAssociationScores(*h->fCollocateList, lookup, 1000, left).scored, 0);
    EXPECT_FALSE(h->fCollocateList->saved_relationships_computed);
}

TEST(Collocates, HeaderColumnsAndSortKinds)
{
    TCollocateList l(nullptr, 0);
    l.first_position = 49;
    l.last_position = 51;
    // word, search word, total, counts at 49, 50, 51; texts, left, right, category, scores set below.
    TCollocateEntry& a = addEntry(l, "zebra", "b", 5, { 0, 0, 5 });
    TCollocateEntry& b = addEntry(l, "Ant", "c", 9, { 4, 0, 1 });
    TCollocateEntry& c = addEntry(l, "moth", "a", 1, { 1, 0, 0 });
    a.rec.n_texts = 3, b.rec.n_texts = 1, c.rec.n_texts = 2;
    a.rec.left_total = 0, b.rec.left_total = 4, c.rec.left_total = 1;
    a.rec.right_total = 5, b.rec.right_total = 1, c.rec.right_total = 0;
    a.SetSetText("noun"), b.SetSetText("verb"), c.SetSetText("adj");
    a.scores.Set(4, 2.0f), b.scores.Set(4, 7.0f), c.scores.Set(4, -1.0f);
    for (TCollocateEntry* e : { &a, &b, &c })
        e->first_position = 49;
    struct Case {
        int column;
        int kind;
        QStringList ascending;
    };
    const Case cases[] = {
        { 1, csk_word, { "Ant", "moth", "zebra" } },
        { 2, csk_search_word, { "moth", "zebra", "Ant" } },
        { 7, csk_score0 + 4, { "moth", "zebra", "Ant" } },
        { 14, csk_category, { "moth", "zebra", "Ant" } },
        { 15, csk_texts, { "Ant", "moth", "zebra" } },
        { 16, csk_total, { "moth", "zebra", "Ant" } },
        { 17, csk_left, { "zebra", "moth", "Ant" } },
        { 18, csk_right, { "moth", "Ant", "zebra" } },
        { 19, csk_position, { "zebra", "moth", "Ant" } }, // position 49
        { 21, csk_position, { "moth", "Ant", "zebra" } }, // position 51
    };
    l.saved_relationships_computed = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const int kind = l.HeaderColumnToSortNeeded(0, c.column);
        EXPECT_EQ(kind, c.kind);
        l.SetSortSettingsToDefault(false);
        l.Set1Sort(0, kind);
        l.CompleteResort(c.column);
        EXPECT_EQ(words(l), c.ascending);
    }
    // The word column's variants: reversed, length, capital first.
    const std::pair<int, QStringList> variants[] = {
        { 1, { "zebra", "moth", "Ant" } }, // a, h, t from the end
        { 2, { "Ant", "moth", "zebra" } },
        { 3, { "moth", "zebra", "Ant" } }, // no capital before a capital
    };
    for (const auto& [choice, order] : variants) {
        SCOPED_TRACE(choice);
        l.sortState.wordColumnChoice = uint8_t(choice);
        const int kind = l.HeaderColumnToSortNeeded(0, 1);
        EXPECT_EQ(kind, choice == 1 ? csk_reversed : choice == 2 ? csk_length : csk_capital);
        l.SetSortSettingsToDefault(false);
        l.Set1Sort(0, kind);
        l.SetSecondSortAsWordSort();
        l.CompleteResort(1);
        EXPECT_EQ(words(l), order);
    }
    // A score column before the scores exist: the user is told, and no score sort.
    l.saved_relationships_computed = false;
    kv::ScriptedDialogs dialogs;
    EXPECT_NE(l.HeaderColumnToSortNeeded(0, 7), 7);
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

// A list long enough to be sorted by word places: the same order as comparing
// every pair through the collator, with prefixes and suffixes breaking ties on
// the word (suffix first for a typed search).
TEST(Collocates, ALongListSortsByTotalThenWordInTheCollatorsOrder)
{
    const QStringList letters { "a", "A", QString::fromUtf8("\xC3\xA1"), "b", "B", QString::fromUtf8("\xC3\xA9"), "e", "z" };
    const QStringList prefixes { "", "<N>", "<V>" };
    const QStringList suffixes { "", "s" };
    struct Row {
        int32_t total;
        QString word, prefix, suffix;
    };
    std::vector<Row> rows;
    // Words alike in their first letters too, whose keys begin alike; rows
    // enough for more than one block of the placing.
    for (int total = 0; total < 24; ++total)
        for (const QString& x : letters)
            for (const QString& y : letters)
                for (const QString& p : prefixes)
                    for (const QString& q : suffixes)
                        rows.push_back({ total, (total % 3 == 0 ? QStringLiteral("internationalis") : QString()) + x + y, p, q });
    ASSERT_GT(rows.size(), 8192u);
    for (const auto& [typed, twice] : { std::pair { false, true }, { true, true }, { false, false }, { true, false } }) {
        SCOPED_TRACE(QStringLiteral("typed %1, rows twice %2").arg(typed).arg(twice).toStdString());
        // Added out of order; with rows twice every fifth row comes twice,
        // under another search word, so that some rows compare equal.
        TCollocateList l(nullptr, 0), plain(nullptr, 0);
        for (TCollocateList* list : { &l, &plain }) {
            list->typed_search = typed;
            for (size_t i = 0; i < rows.size(); ++i) {
                const Row& r = rows[(i * 7919) % rows.size()];
                for (int again = 0; again < (twice && i % 5 == 0 ? 2 : 1); ++again) {
                    TCollocateEntry& e = addEntry(*list, r.word, again ? "v" : "w", r.total);
                    e.SetPrefixOrTag(r.prefix);
                    e.SetSuffix(r.suffix);
                }
            }
            list->SetSortSettingsToDefault(false);
            list->Set1Sort(0, csk_total);
            list->sortState.ascending[0] = 0;
            list->SetSecondSortAsWordSort();
        }
        const kv::Collator& collator = kv::Collator::forLcid(l.LCID(), true);
        std::vector<Row> expected = rows;
        std::sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
            if (a.total != b.total)
                return a.total > b.total;
            const QString* x[3] = { &a.word, typed ? &a.suffix : &a.prefix, typed ? &a.prefix : &a.suffix };
            const QString* y[3] = { &b.word, typed ? &b.suffix : &b.prefix, typed ? &b.prefix : &b.suffix };
            for (int k = 0; k < 3; ++k)
                if (const int r = kv::compareWords(collator, *x[k], *y[k]); r != 0)
                    return r < 0;
            return false;
        });
        l.CompleteResort(16);
        // The list's sort comparing every pair through the collator.
        plain.TKVBaseLemmaMatchCapableList::DoASort(16, 0, plain.Count() - 1);
        ASSERT_EQ(l.Count(), plain.Count());
        int wrong = 0, unlikePlain = 0;
        size_t next = 0;
        for (int32_t i = 0; i < l.Count(); ++i) {
            const TCollocateEntry& e = *l.Entry(i);
            const TCollocateEntry& p = *plain.Entry(i);
            unlikePlain += e.word != p.word || e.PrefixOrTag() != p.PrefixOrTag() || e.Suffix() != p.Suffix()
                || e.search_word != p.search_word || e.rec.total != p.rec.total;
            // A row met twice follows itself.
            if (i > 0 && e.word == l.Entry(i - 1)->word && e.PrefixOrTag() == l.Entry(i - 1)->PrefixOrTag()
                && e.Suffix() == l.Entry(i - 1)->Suffix() && e.rec.total == l.Entry(i - 1)->rec.total)
                continue;
            const Row& r = expected[std::min(next++, expected.size() - 1)];
            wrong += e.rec.total != r.total || e.word != r.word || e.PrefixOrTag() != r.prefix || e.Suffix() != r.suffix;
        }
        EXPECT_EQ(next, expected.size());
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(unlikePlain, 0);
    }
}

// Rows of one total, many to a list (so that they are placed by their words'
// keys, some keyed without the collator's own code), end in the collator's
// order, words it finds equal by their code units: words that differ only in
// case (in capitals alone too), in accents, in their composition, or that
// hold surrogate pairs.
TEST(Collocates, TiedRowsInTheCollatorsOrderOfTheirWords)
{
    const struct {
        const char* name;
        std::vector<const char16_t*> words;
    } cases[] = {
        { "case", { u"abc", u"Abc", u"ABC", u"aBC", u"ABD", u"abd", u"WAW", u"WaW", u"waw", u"VW", u"W", u"w" } },
        { "accents", { u"cote", u"c\u00F4te", u"cot\u00E9", u"c\u00F4t\u00E9", u"COTE", u"C\u00D4TE", u"CO" } },
        { "collating equal", { u"\u00E9t\u00E9", u"e\u0301te\u0301", u"ETE", u"\u00C9T\u00C9", u"E\u0301TE\u0301" } },
        { "surrogates", { u"\U0001D400BC", u"ABC", u"A\U0001D400", u"\U00010400", u"\U0001F600", u"\uFFFD", u"\U00010000Z" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCollocateList l(nullptr, 0), plain(nullptr, 0);
        for (TCollocateList* list : { &l, &plain }) {
            // Words of capitals, each its own total above the tied rows'.
            for (int32_t i = 0; i < 5000; ++i) {
                QString filler;
                for (int32_t n = i + 26; n > 0; n /= 26)
                    filler += QChar(char16_t(u'A' + n % 26));
                addEntry(*list, filler, "w", 2 + i);
            }
            for (size_t k = c.words.size(); k-- > 0;)
                addEntry(*list, QString::fromUtf16(c.words[k]), "w", 1);
            list->SetSortSettingsToDefault(false);
            list->Set1Sort(0, csk_total);
            list->sortState.ascending[0] = 0;
            list->SetSecondSortAsWordSort();
        }
        const kv::Collator& collator = kv::Collator::forLcid(l.LCID(), true);
        QStringList expected;
        for (const char16_t* w : c.words)
            expected << QString::fromUtf16(w);
        std::sort(expected.begin(), expected.end(),
            [&](const QString& a, const QString& b) { return kv::compareWords(collator, a, b) < 0; });
        l.CompleteResort(16);
        plain.TKVBaseLemmaMatchCapableList::DoASort(16, 0, plain.Count() - 1);
        EXPECT_EQ(words(l).mid(l.Count() - qsizetype(expected.size())), expected);
        EXPECT_EQ(words(l), words(plain));
    }
}

TEST(Collocates, TaggedCollocatesKeepTheirTags)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "can cat", "can cat", "can cat" }, "cat", 1, 0);
    TVisibleTagRec noun, verb;
    noun.tag.tag = QStringLiteral("<N>");
    noun.tag.background_colour = 0x00FF00;
    verb.tag.tag = QStringLiteral("<w VVB>");
    verb.tag.description = QStringLiteral("verb");
    h->fArrayOfSavedTags = { noun, verb };
    // "can" tagged as a noun twice and as a verb once.
    const int tags[] = { 1, 1, 2 };
    ASSERT_EQ(h->fZudoveranceList->Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        h->fZudoveranceList->Entry(i)->fData.base.At(49).Tag_number_1Based = uint8_t(tags[i]);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    QStringList got;
    for (int32_t i = 0; i < h->fCollocateList->Count(); ++i) {
        const TCollocateEntry& e = *h->fCollocateList->Entry(i);
        got << QStringLiteral("%1%2:%3:%4").arg(e.PrefixOrTag(), e.word).arg(e.rec.total).arg(e.GetSetText());
    }
    EXPECT_EQ(got, QStringList({ "CAT:3:", "<N>CAN:2:<N>", "<w VVB>CAN:1:VVB>" })); // the tag's second word
    EXPECT_EQ(h->fCollocateList->Entry(1)->CategoryColour(), 0x00FF00);
    // Descriptions replace the tags in the category when asked.
    h->ReplaceTagsWithDescriptions = true;
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    EXPECT_EQ(h->fCollocateList->Entry(2)->GetSetText(), "<verb>");
    EXPECT_EQ(h->fCollocateList->DrawgridDataRec(1, 1, 0).prefix, "<N>");
}

TEST(Collocates, CaseFollowsTheZudoverancesOwnSetting)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "The cat", "the cat" }, "cat", 1, 0);
    const QStringList capitals { "CAT:cat:2:0:0:2", "THE:cat:2:2:0:2" };
    const QStringList asTheyStand { "cat:cat:2:0:0:2", "the:cat:1:1:0:1", "The:cat:1:1:0:1" };
    // The hub's word-list case setting leaves a zudoverance's counts alone.
    TWordlist_settings_rec saved {};
    GetWordlistSettings(saved);
    TWordlist_settings_rec sensitive = saved;
    sensitive.caseSensitive = 1;
    for (const uint8_t wordListCase : { uint8_t(0), uint8_t(1) }) {
        SCOPED_TRACE(int(wordListCase));
        sensitive.caseSensitive = wordListCase;
        SetWordlistSettings(sensitive);
        h->fSettings.countLinesByLength = 0;
        ASSERT_TRUE(ComputeCollocates(*h, {}));
        EXPECT_EQ(rows(*h->fCollocateList), capitals);
        h->fSettings.countLinesByLength = 1;
        ASSERT_TRUE(ComputeCollocates(*h, {}));
        EXPECT_EQ(rows(*h->fCollocateList), asTheyStand);
    }
    SetWordlistSettings(saved);
    // The setting goes with the stored zudoverance.
    const QString name = dir.file("case.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    ASSERT_TRUE(ComputeCollocates(*back, {}));
    EXPECT_EQ(rows(*back->fCollocateList), asTheyStand);
}

TEST(Collocates, LemmasJoinedUnderTheirHead)
{
    kv::test::ScratchDir dir;
    // "go" 2 at 49, "went" 1 at 49 and 1 at 51, "goes" 1 at 51; texts: 0, 1, 2.
    auto h = made(dir, { "go cat", "go cat went", "went cat goes" }, "cat", 1, 1);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("GO -> WENT, GOES\n"), llLemma), 0);
    TCollocateList& l = *h->fCollocateList;
    l.CheckLemmas(false);
    UnloadOne(current_tool_var, llLemma);
    EXPECT_TRUE(l.lemma_frequencies_in_use);
    const int32_t go = l.Find_WordStr("GO", kCaseMustMatch);
    ASSERT_GE(go, 0);
    const TCollocateEntry& g = *l.Entry(go);
    EXPECT_EQ(int32_t(g.LemmaFigures().total), 5);
    EXPECT_EQ(int32_t(g.LemmaFigures().left_total), 3);
    EXPECT_EQ(int32_t(g.LemmaFigures().right_total), 2);
    EXPECT_EQ(int32_t(g.LemmaFigures().n_texts), 2); // the largest of 2 (go), 2 (went), 1 (goes)
    EXPECT_EQ(g.LemmaCounts(), std::vector<int32_t>({ 3, 0, 2 }));
    EXPECT_EQ(int32_t(g.LemmaFigures().highest), 3);
    EXPECT_EQ(l.DrawgridDataRec(16, go, 0).value, 5.0);
    EXPECT_EQ(l.DrawgridDataRec(19, go, 0).value, 3.0);
    EXPECT_EQ(l.LemmaFrequencies(21, go), 2);
    EXPECT_EQ(l.ColToSpan(21, go, true), 51);
    EXPECT_EQ(l.ColToSpan(22, go, true), kNoSpanPosition);
    for (const char* form : { "WENT", "GOES" })
        EXPECT_TRUE(l.Entry(l.Find_WordStr(form, kCaseMustMatch))->GetJoinedElsewhere()) << form;

    // With the lemma list in use: search words merged, the centre word always
    // entered as the lemmatised one (-99), lemmas joined while counting.
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("GO -> WENT, GOES\n"), llLemma), 0);
    h->Using_Lemmalist = true;
    TCollocateFilters often;
    often.minimumFrequency = 4;
    ASSERT_TRUE(ComputeCollocates(*h, often));
    UnloadOne(current_tool_var, llLemma);
    h->Using_Lemmalist = false;
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Entry(0)->word, "CAT");
    EXPECT_EQ(int32_t(l.Entry(0)->rec.sw_number), -99);
    EXPECT_EQ(int(l.Entry(0)->rec.is_lemmatised), 1);
    EXPECT_EQ(l.Entry(0)->GetAWordAsString(2), QString());
}

TEST(Collocates, AReopenedZudoveranceCountsWithItsOwnSettings)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b a cat 9x", "b cat a" }, "cat");
    TCollocateFilters f;
    f.minimumFrequency = 3;
    f.minimumLength = 2;
    ASSERT_TRUE(ComputeCollocates(*h, f));
    TClusterOptions o;
    o.smallest = o.largest = 2;
    o.left = 1;
    o.right = 0;
    o.minimumFrequency = 1;
    ASSERT_TRUE(ComputeClusters(*h, o));
    const QString name = dir.file("own.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    ASSERT_TRUE(ComputeCollocates(*back));
    EXPECT_EQ(rows(*back->fCollocateList), QStringList({ "CAT:cat:3:0:0:2" }));
    const TClusterOptions kept = ClusterOptionsOf(back->fSettings);
    EXPECT_EQ(std::make_tuple(kept.smallest, kept.largest, kept.left, kept.right, kept.minimumFrequency),
        std::make_tuple(2, 2, 1, 0, 1));
    ASSERT_TRUE(ComputeClusters(*back, kept));
    EXPECT_EQ(back->fClusterList->Count(), h->fClusterList->Count());
}

namespace {

// An entry written in the layout of list version 11 (bytes 0-27, the three
// strings, the counts; no search word, lemma block or scores).
class Version11Entry : public TCollocateEntry {
public:
    using TCollocateEntry::TCollocateEntry;
    bool SaveToStream(kv::StreamWriter& w) const override
    {
        const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
        std::vector<int32_t> head { 0, rec.highest, rec.total, rec.left_total, rec.right_total, rec.n_texts,
            rec.sw_number };
        float old = OldAssociation();
        std::memcpy(head.data(), &old, 4);
        if (!w.writeBytes(head.data(), 28))
            return false;
        for (const QString* s : { &word, &PrefixOrTag(), &Suffix() })
            if (!TKVBaseLemmaMatchCapableList::WriteListString(l, w, *s))
                return false;
        return w.writeInt32(int32_t(counts.size())) && w.writeBytes(counts.data(), qint64(counts.size()) * 4);
    }
};

} // namespace

TEST(Collocates, AVersion11ListReadBack)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b" }, "cat/dog", 1, 1);
    TCollocateList& old = *h->fCollocateList;
    old.Clear();
    const auto add = [&](const QString& w, int32_t sw, int32_t total, float score) {
        auto e = std::make_unique<Version11Entry>(&old);
        e->word = w;
        e->rec.sw_number = sw;
        e->rec.total = e->rec.right_total = e->rec.highest = total;
        e->rec.n_texts = 1;
        e->SetOldAssociation(score);
        e->counts = { 0, 0, total };
        old.Add(std::move(e));
    };
    add("b", 0, 2, 3.5f);
    add("x", 1, 1, 0.0f);
    old.version = 11;
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(old.TKVBaseLemmaMatchCapableList::SaveToStream(w)); // as an old program wrote it
        ASSERT_TRUE(w.flush());
    }
    TKeyWord_Database_settings hub {}, saved {};
    GetKeywordsDatabaseSettings(saved);
    hub = saved;
    hub.associationMeasure = 4;
    SetKeywordsDatabaseSettings(hub);
    auto back = zt::newHolder();
    back->fSWs = h->fSWs;
    back->fSettings.collocateSpan = h->fSettings.collocateSpan;
    back->fCollocateList->ComputeLeftAndRightSpan();
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back->fCollocateList->ReadFromStream(r));
    SetKeywordsDatabaseSettings(saved);
    const TCollocateList& l = *back->fCollocateList;
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.version, 11);
    // The search word from the holder's search words by number.
    EXPECT_EQ(l.Entry(0)->word, "b");
    EXPECT_EQ(l.Entry(0)->search_word, "cat");
    EXPECT_EQ(l.Entry(1)->search_word, "dog");
    EXPECT_EQ(l.Entry(0)->CountAt(51), 2);
    // The old single score: both flags set, moved into the chosen slot.
    EXPECT_TRUE(l.saved_relationships_computed);
    EXPECT_TRUE(l.saved_relations_computed_before21_04_16);
    EXPECT_EQ(float(l.Entry(0)->scores[4]), 3.5f);
    EXPECT_EQ(float(l.Entry(0)->scores[0]), float(kNotApplicable));
    EXPECT_EQ(float(l.Entry(1)->scores[4]), float(kNotApplicable));
    EXPECT_TRUE(l.GridHeadings[7].visible);
}

namespace {

// An entry written in the layout of list versions up to 10: bytes 0-19, the
// word, the counts, then the search-word number when the stored settings'
// search-words block is above 0 and the number of texts when it is above 1.
class Version10Entry : public TCollocateEntry {
public:
    using TCollocateEntry::TCollocateEntry;
    int block = 0;
    bool SaveToStream(kv::StreamWriter& w) const override
    {
        const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
        int32_t head[5] { 0, rec.highest, rec.total, rec.left_total, rec.right_total };
        const float old = OldAssociation();
        std::memcpy(&head[0], &old, 4);
        if (!w.writeBytes(head, 20) || !TKVBaseLemmaMatchCapableList::WriteListString(l, w, word)
            || !w.writeInt32(int32_t(counts.size())) || !w.writeBytes(counts.data(), qint64(counts.size()) * 4))
            return false;
        return (block < 1 || w.writeInt32(rec.sw_number)) && (block < 2 || w.writeInt32(rec.n_texts));
    }
};

} // namespace

TEST(Collocates, AnOldLayoutListReadBackByItsSearchWordsBlock)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b" }, "cat/dog", 1, 1);
    // block, then per entry: the search word and the texts read back.
    const std::vector<std::tuple<int, QString, QString, int32_t, int32_t>> cases {
        { 0, "cat", "cat", 0, 0 }, // neither number stored: search word 0
        { 1, "cat", "dog", 0, 0 },
        { 2, "cat", "dog", 3, 1 },
    };
    for (const auto& [block, sw0, sw1, texts0, texts1] : cases) {
        SCOPED_TRACE(block);
        TCollocateList& old = *h->fCollocateList;
        old.Clear();
        const auto add = [&](const QString& w, int32_t sw, int32_t texts, std::vector<int32_t> counts, float score) {
            auto e = std::make_unique<Version10Entry>(&old);
            e->block = block;
            e->word = w;
            e->rec.sw_number = sw;
            e->rec.n_texts = texts;
            e->SetOldAssociation(score);
            e->rec.left_total = counts[0];
            e->rec.right_total = counts[2];
            e->rec.total = counts[0] + counts[1] + counts[2];
            e->rec.highest = *std::max_element(counts.begin(), counts.end());
            e->counts = std::move(counts);
            old.Add(std::move(e));
        };
        add("bee", 0, 3, { 4, 0, 1 }, 0.0f);
        add("wasp", 1, 1, { 0, 0, 2 }, 1.25f);
        old.version = 10;
        QByteArray bytes;
        {
            kv::StreamWriter w(bytes);
            ASSERT_TRUE(old.TKVBaseLemmaMatchCapableList::SaveToStream(w));
            ASSERT_TRUE(w.flush());
        }
        auto back = zt::newHolder();
        back->fSWs = h->fSWs;
        back->fSettings.searchWordsBlock = uint8_t(block);
        back->fSettings.collocateSpan = h->fSettings.collocateSpan;
        back->fCollocateList->ComputeLeftAndRightSpan();
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back->fCollocateList->ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        const TCollocateList& l = *back->fCollocateList;
        ASSERT_EQ(l.Count(), 2);
        EXPECT_EQ(l.version, 10);
        const TCollocateEntry& bee = *l.Entry(0);
        const TCollocateEntry& wasp = *l.Entry(1);
        EXPECT_EQ(bee.word, "bee");
        EXPECT_EQ(wasp.word, "wasp");
        EXPECT_EQ(bee.search_word, sw0);
        EXPECT_EQ(wasp.search_word, sw1);
        EXPECT_EQ(int32_t(bee.rec.n_texts), texts0);
        EXPECT_EQ(int32_t(wasp.rec.n_texts), texts1);
        EXPECT_EQ(int32_t(bee.rec.total), 5);
        EXPECT_EQ(int32_t(bee.rec.left_total), 4);
        EXPECT_EQ(int32_t(bee.rec.right_total), 1);
        EXPECT_EQ(int32_t(bee.rec.highest), 4);
        EXPECT_EQ(bee.CountAt(49), 4);
        EXPECT_EQ(bee.CountAt(50), 0);
        EXPECT_EQ(bee.CountAt(51), 1);
        EXPECT_EQ(wasp.CountAt(51), 2);
        // Nothing past byte 19 was stored: no prefix, suffix, lemma figures or scores.
        EXPECT_TRUE(bee.PrefixOrTag().isEmpty());
        EXPECT_EQ(int32_t(bee.LemmaFigures().total), 0);
        EXPECT_EQ(float(bee.scores[0]), float(kNotApplicable));
        // wasp's old single score marks the list as scored the old way.
        EXPECT_TRUE(l.saved_relations_computed_before21_04_16);
    }
}

TEST(Collocates, AnOldLayoutListInsideAStoredZudoverance)
{
    kv::test::ScratchDir dir;
    auto h = made(dir, { "a cat b", "b dog" }, "cat/dog", 1, 1);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    TCollocateList& list = *h->fCollocateList;
    ASSERT_GT(list.Count(), 0);
    QByteArray current;
    {
        kv::StreamWriter w(current);
        ASSERT_TRUE(list.SaveToStream(w));
        ASSERT_TRUE(w.flush());
    }
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    // The same file with the collocates as a program of list version 10 wrote
    // them (a stored zudoverance always has the search-words block, so both
    // numbers follow each entry).
    list.Clear();
    auto e = std::make_unique<Version10Entry>(&list);
    e->block = 2;
    e->word = "B";
    e->rec.sw_number = 1;
    e->rec.n_texts = 2;
    e->rec.total = e->rec.highest = e->rec.left_total = 2;
    e->counts = { 2, 0, 0 };
    list.Add(std::move(e));
    list.version = 10;
    QByteArray old;
    {
        kv::StreamWriter w(old);
        ASSERT_TRUE(list.TKVBaseLemmaMatchCapableList::SaveToStream(w));
        ASSERT_TRUE(w.flush());
    }
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray file = f.readAll();
    f.close();
    const qsizetype at = file.indexOf(current);
    ASSERT_GE(at, 0);
    ASSERT_EQ(file.indexOf(current, at + 1), -1);
    file.replace(at, current.size(), old);
    const QString oldName = dir.file("old.cnc");
    ASSERT_TRUE(kv::test::writeAll(oldName, file));

    auto back = zt::newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(oldName, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    const TCollocateList& l = *back->fCollocateList;
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Entry(0)->word, "B");
    EXPECT_EQ(l.Entry(0)->search_word, "dog");
    EXPECT_EQ(int32_t(l.Entry(0)->rec.n_texts), 2);
    EXPECT_EQ(l.Entry(0)->CountAt(49), 2);
    // What follows the collocates is read as before.
    EXPECT_EQ(back->fConcPlotList->Count(), h->fConcPlotList->Count());
}

TEST(Collocates, TheHolderWritesAFilePerWordOfItsWordList)
{
    kv::test::ScratchDir dir;
    // Word list: A 3, CAT 2, B 1, DOG 1 in 7 running words; it is the reference too.
    const auto texts = zt::writeTexts(dir, { "a cat b", "a dog", "a cat" });
    T_WholeWordlistHolder wl(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    int converted = 0;
    ASSERT_TRUE(wl.MakeWordlist(texts, 0, 0, converted));
    ASSERT_TRUE(wl.fWLWords && wl.fStats);
    ASSERT_EQ(wl.fWLWords->Count(), 4);

    TCollocateScriptSettings script {}, savedScript {};
    GetCollocateScriptSettings(savedScript);
    script.SetAllDefaults();
    SetCollocateScriptSettings(script);
    TConcgramMutualChecks checks {}, savedChecks {};
    GetConcgramMutualChecks(savedChecks);
    SetConcgramMutualChecks(checks);

    auto h = zt::newHolder();
    h->fSettings.collocateSpan.left = h->fSettings.collocateSpan.right = 1;
    h->fSettings.collocateStopAt = 0;
    QStringList messages;
    const auto progress = [&](int32_t done, int32_t total, const QString& m) {
        EXPECT_EQ(total, 4);
        messages << QStringLiteral("%1 %2").arg(done).arg(m);
    };
    const QString out = dir.file("by word");
    // Every word has a collocate other than itself that the list knows: four files.
    EXPECT_EQ(h->ComputeAndSaveCollocatesForWholeWordList(out, *wl.fWLWords, *wl.fStats, progress), 4);
    EXPECT_EQ(messages.size(), 4);
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), QStringList({ "A.txt", "B.txt", "CAT.txt", "DOG.txt" }));
    const QStringList lines = utf16Lines(out + "/DOG.txt");
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], Format(_KVCollocatesOfX, { "DOG" }));
    const QStringList a = lines[2].split('\t');
    EXPECT_EQ(a[0], "A");
    EXPECT_EQ(a[1], "0.500"); // Dice: 2 x joint 1 / (DOG 1 + A 3)

    // A deleted row of the list is not processed.
    for (int32_t i = 0; i < wl.fWLWords->Count(); ++i)
        if (wl.fWLWords->Entry(i)->data.w.compare("b", Qt::CaseInsensitive) == 0)
            wl.fWLWords->Entry(i)->SetDeleted(true);
    const QString less = dir.file("less");
    EXPECT_EQ(h->ComputeAndSaveCollocatesForWholeWordList(less, *wl.fWLWords, *wl.fStats), 3);
    EXPECT_FALSE(QFileInfo::exists(less + "/B.txt"));
    SetCollocateScriptSettings(savedScript);
    SetConcgramMutualChecks(savedChecks);
}

TEST(Collocates, TheHolderScoresAgainstAStoredList)
{
    kv::test::ScratchDir dir;
    const QString lst = referenceList(dir);
    ASSERT_FALSE(lst.isEmpty());

    auto h = made(dir, { "the cat sat" }, "cat", 1, 1);
    QString details = dir.file("result.cnc");
    // No collocates yet: nothing is done.
    auto none = h->REComputeCollocateAssociation(lst, details);
    EXPECT_FALSE(none.computed);
    ASSERT_TRUE(ComputeCollocates(*h, {}));
    EXPECT_FALSE(h->REComputeCollocateAssociation(dir.file("missing.lst"), details).computed);
    const auto r = h->REComputeCollocateAssociation(lst, details);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.computed);
    EXPECT_TRUE(h->work_done.Association_computed);
    EXPECT_EQ(h->preferred_column_for_joint, 16);
    EXPECT_EQ(details, dir.file("result.details.txt"));
    EXPECT_TRUE(QFileInfo::exists(details));
    EXPECT_TRUE(h->fCollocateList->GridHeadings[3].visible);
    // Scoring again replaces the details file and keeps the older one as a
    // backup; a link at the backup's name leaves the file as it was.
    const QByteArray written = kv::test::readAll(details);
    ASSERT_TRUE(kv::test::writeAll(details, "older details"));
    QString again = dir.file("result.cnc");
    EXPECT_TRUE(h->REComputeCollocateAssociation(lst, again).computed);
    EXPECT_EQ(again, details);
    EXPECT_EQ(kv::test::readAll(dir.file("result.details.bak")), "older details");
    EXPECT_EQ(kv::test::readAll(details), written);
    ASSERT_TRUE(kv::test::writeAll(details, "kept"));
    ASSERT_TRUE(QFile::remove(dir.file("result.details.bak")));
    ASSERT_TRUE(QFile::link(dir.file("ref.lst"), dir.file("result.details.bak")));
    const QByteArray reference = kv::test::readAll(lst);
    QString linked = dir.file("result.cnc");
    const auto refused = h->REComputeCollocateAssociation(lst, linked);
    EXPECT_TRUE(refused.problem.contains("symbolic link")) << refused.problem.toStdString();
    EXPECT_EQ(kv::test::readAll(details), "kept");
    EXPECT_EQ(kv::test::readAll(lst), reference);
    // The only search word missing from the list: 4700.
    auto other = made(dir, { "the zebra sat" }, "zebra", 1, 1);
    ASSERT_TRUE(ComputeCollocates(*other, {}));
    QString noDetails;
    const auto missing = other->REComputeCollocateAssociation(lst, noDetails);
    EXPECT_EQ(missing.error, 4700);
    EXPECT_FALSE(missing.computed);
    EXPECT_FALSE(other->work_done.Association_computed);
}

TEST(Collocates, TheHolderLooksUpItsSearchWordByCaseAndPhrasesThroughTheCallback)
{
    kv::test::ScratchDir dir;
    T_WholeWordlistHolder wl(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    const QString lst = referenceList(dir, &wl);
    ASSERT_FALSE(lst.isEmpty());
    const QString listed = wl.fWLWords->Entry(0)->data.w; // the list's own form of its words
    ASSERT_TRUE(listed == listed.toUpper()) << listed.toStdString();

    QStringList asked;
    const TReferenceFrequency phrases = [&](const QString& w) -> int64_t {
        asked << w;
        return w.compare(QStringLiteral("cat sat"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    };
    struct Case {
        const char* typed;
        bool asTheyStand; // counted as they stand rather than in capitals
        bool caseSensitive;
        bool withCallback;
        int32_t error;
        const char* asked;
    };
    const Case cases[] = {
        { "cat", true, false, false, 0, "" },
        { "cat", true, true, false, 4700, "" }, // the list holds CAT
        { "cat", false, true, false, 0, "" }, // counted as CAT
        { "cat sat", false, false, false, 4700, "" },
        { "cat sat", false, false, true, 0, "CAT SAT" },
        { "zebra", false, false, true, 4700, "" }, // one word is never a phrase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SCOPED_TRACE(c.caseSensitive);
        kv::test::ScratchDir textDir;
        auto h = made(textDir, { "the cat sat zebra" }, QString::fromLatin1(c.typed), 1, 1);
        h->fSettings.countLinesByLength = c.asTheyStand ? 1 : 0;
        ASSERT_TRUE(ComputeCollocates(*h, {}));
        asked.clear();
        QString details;
        const auto r = h->REComputeCollocateAssociation(
            lst, details, c.withCallback ? phrases : TReferenceFrequency {}, false, c.caseSensitive);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.computed, c.error == 0);
        EXPECT_EQ(asked.join(u','), QString::fromLatin1(c.asked));
    }
}
