// The whole key-words result: computing from stored word lists made by the
// engine, the .kws file, comparing two word lists, the per-text workbook, and
// the key-word list's columns, sorts and settings text.
#include "keywords_holder.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "zip_recognition.h"
#include "batch_run.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kv_test_support.h"
#include "kv_xlsx_writer.h"
#include "keywords_test_zip.h"
#include "kv_result_dialogs.h"
#include "kvhub7.h"
#include "text_statistics.h"
#include "wordlist.h"
#include "wordlist_keywords.h"

#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <zip.h>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

std::unique_ptr<T_WholeKeywordsHolder> newKeywordsHolder(uint8_t kind = kv::lkKeyWords)
{
    auto h = std::make_unique<T_WholeKeywordsHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, kind, false, false);
    UseStoredWordlists(*h);
    return h;
}

std::unique_ptr<T_WholeWordlistHolder> newWordlistHolder(bool lemmas = false)
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, lemmas);
}

// A stored word list made by the engine from the given texts (with lemmas:
// joined by the lemma list loaded for the running tool).
QString makeStoredList(const kv::test::ScratchDir& dir, const QString& name, const std::vector<QByteArray>& texts,
    int32_t lcid = 1033, bool lemmas = false, const std::function<void(T_WholeWordlistHolder&)>& beforeSaving = {})
{
    std::vector<TChosenFileDetailsFullRec> chosen;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString file = name + QStringLiteral("_%1.txt").arg(i);
        EXPECT_TRUE(kv::test::writeAll(dir.file(file), texts[i]));
        TChosenFileDetailsFullRec d;
        d.folderName = dir.path();
        d.base.name = file;
        chosen.push_back(d);
    }
    auto h = newWordlistHolder(lemmas);
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    h->WordlistSettings.minFrequency = 1;
    TTextsett_rec32 text = h->TextSettings();
    text.lang.lcid = lcid;
    h->SetTextSettings(text);
    int converted = 0;
    EXPECT_TRUE(h->MakeWordlist(chosen, 0, 0, converted)) << h->error_message.toStdString();
    if (beforeSaving)
        beforeSaving(*h);
    const QString lst = dir.file(name + QStringLiteral(".lst"));
    EXPECT_TRUE(h->SaveToFile(lst, 300, 400, 96));
    return lst;
}

QByteArray repeated(const char* words, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += QByteArray(words) + ' ';
    return out;
}

// Hub key-words settings for the tests: lenient limits.
void setHubLimits(float maxP = 0.05f, int16_t minFreq = 1)
{
    KV_keywords_settings_type32 s {};
    GetKeywordsSettings(s);
    s.maxP = maxP;
    s.minFrequency = minFreq;
    s.maxWanted = 100;
    s.positiveOnly = 0;
    s.minBIC = -1000;
    s.minLogRatio = -1000;
    s.minPercentOfTexts = 0;
    s.keynessByTexts = 0;
    SetKeywordsSettings(s);
}

struct Corpus {
    kv::test::ScratchDir dir;
    QString study, reference;
    Corpus()
    {
        setHubLimits();
        study = makeStoredList(dir, QStringLiteral("study"), { repeated("whale sea the", 20) + repeated("the", 10) });
        reference = makeStoredList(dir, QStringLiteral("reference"),
            { repeated("the land sea", 300), repeated("the of and sea", 200) });
    }
    // "studies.zip" of the study list and a second one ("second.lst"); empty
    // when it cannot be written.
    QString studiesZip()
    {
        const QString second = makeStoredList(dir, QStringLiteral("second"), { repeated("whale land", 30) });
        const QString zipName = dir.file(QStringLiteral("studies.zip"));
        const bool written = writeTestZip(zipName,
            { { QFileInfo(study).fileName(), kv::test::readAll(study) },
                { QFileInfo(second).fileName(), kv::test::readAll(second) } });
        return written ? zipName : QString();
    }
};

TEST(KeyWordsHolder, ComputedFromStoredListsSavedAndReadBack)
{
    Corpus c;
    auto h = newKeywordsHolder();
    const TKVComputeResultRec r = h->ComputeKWs({ c.study }, c.reference, QString(), 0, kKWHandleBothPasses, 1, false);
    ASSERT_TRUE(r.OK) << h->FailureMessage.toStdString();
    EXPECT_FALSE(r.suspended);
    const TKeyWordList& kw = *h->fKWList;
    // The totals are the lists' running words.
    EXPECT_EQ(kw.KWSettings.studyTokens, 70);
    EXPECT_EQ(kw.KWSettings.referenceTokens, 1700);
    const int32_t whale = kw.Find_Word(QStringLiteral("WHALE"));
    const int32_t land = kw.Find_Word(QStringLiteral("LAND"));
    ASSERT_GE(whale, 0);
    ASSERT_GE(land, 0);
    EXPECT_EQ(kw.Entry(whale)->data.fixed.freq, 20);
    EXPECT_EQ(kw.Entry(whale)->data.fixed.ref_freq, 0); // absent from the reference: still keyed
    EXPECT_TRUE(std::isfinite(kw.Entry(whale)->data.fixed.keyness));
    EXPECT_EQ(kw.Entry(land)->data.fixed.negative, 1); // found by the second pass
    EXPECT_EQ(kw.Entry(land)->data.fixed.freq, 0);
    EXPECT_GT(kw.Entry(0)->data.fixed.keyness, 0.0f); // positive key words first
    EXPECT_EQ(kw.fKWStats->Count(), 1);

    const QString kws = c.dir.file(QStringLiteral("result.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    auto back = newKeywordsHolder();
    const T2_BooleanRec read = back->ReadWholeFromFile(kws, kKeyWordsOwnerTool);
    ASSERT_TRUE(read.b1);
    EXPECT_TRUE(read.b2);
    EXPECT_EQ(back->ListType(), kv::lkKeyWords);
    EXPECT_EQ(back->fKWList->GetKWSAsStringList(), kw.GetKWSAsStringList());
    EXPECT_EQ(back->fKWList->KWSettings.studyTokens, 70);
    EXPECT_EQ(back->fKWList->fKWStats->Count(), 1);
    // The plots of the positive key words in the study text came back.
    ASSERT_GT(h->fPlots->Count(), 0);
    ASSERT_EQ(back->fPlots->Count(), h->fPlots->Count());
    for (int32_t i = 0; i < h->fPlots->Count(); ++i) {
        EXPECT_EQ(back->fPlots->Entry(i)->data.w, h->fPlots->Entry(i)->data.w);
        EXPECT_EQ(back->fPlots->Entry(i)->data.plot_positions->Count(), h->fPlots->Entry(i)->data.plot_positions->Count());
    }
    // Read and saved again, then read and saved once more, the file stays the
    // same, byte for byte (the first save's statistics were not yet sorted by name).
    const QString again = c.dir.file(QStringLiteral("again.kws")), third = c.dir.file(QStringLiteral("third.kws"));
    ASSERT_TRUE(back->SaveToFile(again, 300, 400, 96));
    auto next = newKeywordsHolder();
    ASSERT_TRUE(next->ReadWholeFromFile(again, kKeyWordsOwnerTool).b1);
    ASSERT_TRUE(next->SaveToFile(third, 300, 400, 96));
    EXPECT_EQ(kv::test::readAll(third), kv::test::readAll(again));
}

TEST(KeyWordsHolder, TheKeynessStatisticIsStoredWithTheList)
{
    Corpus c;
    for (const auto procedure : { kv::TKeynessProcedure::LogLikelihood, kv::TKeynessProcedure::ChiSquare }) {
        auto h = newKeywordsHolder();
        h->RunOptions.procedure = procedure;
        ASSERT_TRUE(h->ComputeKWs({ c.study }, c.reference, QString(), 0, 0, 1, false).OK);
        const QString kws = c.dir.file(QStringLiteral("statistic.kws"));
        ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
        auto back = newKeywordsHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
        const QString line = Format(_KVProcedureEquals, { kv::KeynessProcedureAsString(procedure) });
        EXPECT_TRUE(back->fKWList->DetailsOfCurrentSettings().contains(line)) << line.toStdString();
    }
}

TEST(KeyWordsHolder, RefusedRunsSayWhy)
{
    Corpus c;
    {
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ c.dir.file(QStringLiteral("none.lst")) }, c.reference, {}, 0, 1, 1, false);
        EXPECT_TRUE(r.insufficient_texts);
        EXPECT_FALSE(r.OK);
    }
    {
        // A reference that is not a stored word list.
        QFile::copy(c.dir.file(QStringLiteral("study_0.txt")), c.dir.file(QStringLiteral("bad.lst")));
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ c.study }, c.dir.file(QStringLiteral("bad.lst")), {}, 0, 1, 1, false);
        EXPECT_FALSE(r.OK);
        EXPECT_FALSE(h->FailureMessage.isEmpty());
    }
    {
        // A study list in another language: refused with its reason, no key words.
        const QString german = makeStoredList(c.dir, QStringLiteral("german"), { "das meer das meer" }, 1031);
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ german }, c.reference, {}, 0, 1, 1, false);
        EXPECT_TRUE(r.found_none);
        EXPECT_EQ(h->fKWList->Count(), 0);
        EXPECT_EQ(h->FailureMessage, Format(_KVCannotComputeXIfLangsDiffer, { _KVKeywords }));
    }
}

TEST(KeyWordsHolder, StudyListsInAZip)
{
    Corpus c;
    const QString zipName = c.studiesZip();
    ASSERT_FALSE(zipName.isEmpty());
    auto h = newKeywordsHolder();
    int lists = 0;
    QStringList sources;
    h->AfterKeyWordsOfOneList = [&](T_WholeKeywordsHolder& k) {
        ++lists;
        sources << kv::Utf16FieldToString(k.fKWList->KWSettings.studySource, 261);
    };
    const TKVComputeResultRec r = h->ComputeKWs({ zipName }, c.reference, {}, 0, 0, 1, false);
    EXPECT_TRUE(r.OK);
    EXPECT_FALSE(r.zip_failure);
    EXPECT_EQ(lists, 2);
    // The study texts of both lists, and the key words of the last.
    EXPECT_EQ(h->fKWList->fKWStats->Count(), 2);
    EXPECT_GE(h->fKWList->Find_Word(QStringLiteral("WHALE")), 0);

    // A damaged zip is no study list: nothing is made from it.
    ASSERT_TRUE(kv::test::writeAll(c.dir.file(QStringLiteral("broken.zip")), QByteArray("PK\x03\x04" "broken")));
    auto b = newKeywordsHolder();
    const TKVComputeResultRec broken = b->ComputeKWs({ c.dir.file(QStringLiteral("broken.zip")) }, c.reference, {}, 0, 0, 1, false);
    EXPECT_TRUE(broken.found_none);
    EXPECT_EQ(b->fKWList->Count(), 0);
}

TEST(KeyWordsHolder, ManyStudyListsReadAheadGiveEachListsOwnKeyWords)
{
    // Lists read ahead on other threads, among them a file that is no list, a
    // missing one and a zip, give the key words each gives read in its turn
    // alone, in the order of the names.
    Corpus c;
    QStringList names;
    const char* topics[] = { "whale", "land", "sea", "ship", "storm" };
    for (int i = 0; i < 20; ++i)
        names << makeStoredList(c.dir, QStringLiteral("many%1").arg(i),
            { repeated(topics[i % 5], 5 + i) + repeated("the sea", 10 + 3 * i) });
    QFile::copy(c.dir.file(QStringLiteral("study_0.txt")), c.dir.file(QStringLiteral("text.lst")));
    names.insert(3, c.dir.file(QStringLiteral("text.lst")));
    names.insert(7, c.dir.file(QStringLiteral("missing.lst")));
    const QString zipName = c.studiesZip();
    ASSERT_FALSE(zipName.isEmpty());
    names.insert(11, zipName);
    const auto keyWordsOf = [&](const QStringList& studies, bool ahead) {
        auto h = newKeywordsHolder();
        if (!ahead)
            h->WordlistPrereader = {};
        QStringList got;
        h->AfterKeyWordsOfOneList = [&](T_WholeKeywordsHolder& k) {
            QString line = kv::Utf16FieldToString(k.fKWList->KWSettings.studySource, 261);
            for (int32_t r = 0; r < k.fKWList->Count(); ++r)
                line += u' ' + k.fKWList->Entry(r)->data.w
                    + QString::asprintf(":%.6g", double(k.fKWList->Entry(r)->data.fixed.keyness));
            got << line;
        };
        EXPECT_TRUE(h->ComputeKWs(studies, c.reference, {}, 0, 0, 1, false).OK);
        return got;
    };
    QStringList alone;
    for (const QString& name : names)
        if (QFileInfo::exists(name))
            alone += keyWordsOf({ name }, false);
    const QStringList together = keyWordsOf(names, true);
    // 19 lists and the zip's two (list 1's topic word is no key word: the
    // reference has "land" often).
    EXPECT_EQ(together.size(), 21);
    EXPECT_EQ(together, alone);
}

TEST(KeyWordsHolder, SmallStudyListsAndListsThatMatchNothing)
{
    Corpus c;
    // Below 600 running words a minimum frequency above 2 becomes 2.
    struct MinCase { int words; int16_t expected; bool whaleKey; };
    for (const MinCase m : { MinCase { 599, 2, true }, MinCase { 600, 5, false } }) {
        setHubLimits(0.05f, 5);
        const QString study = makeStoredList(c.dir, QStringLiteral("small%1").arg(m.words),
            { repeated("whale", 3) + repeated("sea", m.words - 3) });
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ study }, c.reference, {}, 0, 1, 1, false);
        EXPECT_TRUE(r.OK) << m.words;
        EXPECT_EQ(h->fKWList->KWSettings.minFrequency, m.expected) << m.words;
        EXPECT_EQ(h->fKWList->Find_Word(QStringLiteral("WHALE")) >= 0, m.whaleKey) << m.words;
    }
    // A study list of 100 running words with no word in the reference stops the
    // run (without anyone to ask); with 99 it is just a list without key words.
    setHubLimits();
    struct MismatchCase { int words; bool suspended; };
    for (const MismatchCase m : { MismatchCase { 100, true }, MismatchCase { 99, false } }) {
        const QString study = makeStoredList(c.dir, QStringLiteral("alien%1").arg(m.words), { repeated("zyx", m.words) });
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ study }, c.reference, {}, 0, 0, 1, false);
        EXPECT_EQ(r.suspended, m.suspended) << m.words;
        EXPECT_EQ(h->ref_corpus_and_KW_mismatch, m.suspended ? 1 : 0) << m.words;
    }
}

TEST(KeyWordsHolder, DamagedFilesAreRefused)
{
    Corpus c;
    auto h = newKeywordsHolder();
    ASSERT_TRUE(h->ComputeKWs({ c.study }, c.reference, {}, 0, 1, 1, false).OK);
    const QString kws = c.dir.file(QStringLiteral("whole.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    const QByteArray whole = kv::test::readAll(kws);
    // Cut anywhere before the words of the text (which older files lack), the
    // file is refused.
    const QString cut = c.dir.file(QStringLiteral("cut.kws"));
    for (qsizetype n = 0; n < whole.size() - 4; n += 31) {
        ASSERT_TRUE(kv::test::writeAll(cut, whole.left(n)));
        auto back = newKeywordsHolder();
        EXPECT_FALSE(back->ReadWholeFromFile(cut, kKeyWordsOwnerTool).b1) << n;
        EXPECT_EQ(back->fKWList->Count(), 0) << n;
    }
    // Another tool's file, and a header naming another list kind.
    QByteArray other = whole;
    other[0] = char(other[0] ^ 0x55);
    ASSERT_TRUE(kv::test::writeAll(cut, other));
    EXPECT_FALSE(newKeywordsHolder()->ReadWholeFromFile(cut, kKeyWordsOwnerTool).b1);
}

// Stored lists are read for key words straight from the file; what that gives
// must be what the whole word-list holder reads, mark for mark.
TEST(KeyWordsHolder, StoredListRowsAsTheWholeHolderReadsThem)
{
    kv::test::ScratchDir dir;
    auto h = newWordlistHolder();
    struct Row {
        const char* w;
        const char* prefix;
        const char* suffix;
        int32_t freq, texts;
        bool deleted, joinedElsewhere;
        int32_t joinedFreq; // one joined form of this frequency, 0 for none
    };
    for (const Row& r : { Row { "ABBEY", "", "", 7, 2, false, false, 0 }, Row { "GO", "", "", 9, 3, false, false, 4 },
             Row { "GOES", "", "", 4, 1, false, true, 0 }, Row { "SEA", "the ", "s", 3, 1, false, false, 0 },
             Row { "SEA", "", "", 5, 2, true, false, 0 }, Row { "ZEBRA", "", "", 1, 1, false, false, 0 } }) {
        auto made = h->fWLWords->NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = QString::fromUtf8(r.w);
        e->data.setPrefix(QString::fromUtf8(r.prefix));
        e->data.setSuffix(QString::fromUtf8(r.suffix));
        e->data.freq = r.freq;
        e->data.n_files = r.texts;
        e->SetDeleted(r.deleted);
        e->SetJoinedElsewhere(r.joinedElsewhere);
        if (r.joinedFreq > 0) {
            auto joined = h->fWLWords->NewEntry();
            static_cast<TWordlistEntry*>(joined.get())->data.w = QStringLiteral("GOES");
            static_cast<TWordlistEntry*>(joined.get())->data.freq = r.joinedFreq;
            joined->SetOwner(nullptr);
            e->AddPrivateJoinInstance(std::move(joined));
        }
        h->fWLWords->Add(std::move(made));
    }
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("b.txt");
    text.running_words = 29;
    h->fStats->Add(std::make_unique<TStatsEntry>(text, h->fStats.get(), false));
    text.filename = QStringLiteral("a.txt");
    h->fStats->Add(std::make_unique<TStatsEntry>(text, h->fStats.get(), false));
    h->fStats->Overall_stats.running_words = 58;
    const QString lst = dir.file(QStringLiteral("marks.lst"));
    ASSERT_TRUE(h->SaveToFile(lst, 300, 400, 96));

    auto whole = newWordlistHolder();
    ASSERT_TRUE(whole->ReadWholeFromFile(lst, kWordlistOwnerTool).b1);
    const TKeywordsRows expected = TKeywordsRows::FromList(*whole->fWLWords);
    QString why;
    std::unique_ptr<TKeywordsWordlist> read = StoredWordlistReader()(lst, why);
    ASSERT_TRUE(read) << why.toStdString();
    const TKeywordsRows& rows = read->Rows();
    ASSERT_EQ(rows.Count(), expected.Count());
    for (int32_t i = 0; i < rows.Count(); ++i) {
        const TKeywordsRows::Row &a = rows.At(i), &b = expected.At(i);
        EXPECT_TRUE(rows.Word(a) == expected.Word(b)) << i;
        EXPECT_TRUE(rows.Prefix(a) == expected.Prefix(b)) << i;
        EXPECT_TRUE(rows.Suffix(a) == expected.Suffix(b)) << i;
        EXPECT_EQ(a.freq, b.freq) << i;
        EXPECT_EQ(a.joinedFreq, b.joinedFreq) << i;
        EXPECT_EQ(a.texts, b.texts) << i;
        EXPECT_EQ(a.deleted, b.deleted) << i;
        EXPECT_EQ(a.joinedElsewhere, b.joinedElsewhere) << i;
    }
    EXPECT_TRUE(rows.HasAffixes());
    EXPECT_EQ(read->Texts(), 2);
    EXPECT_EQ(read->RunningWords(), 58);
    ASSERT_TRUE(read->Stats());
    EXPECT_EQ(read->Stats()->Row(0)->DataFormatted().filename, QStringLiteral("a.txt")); // sorted by name
    EXPECT_EQ(read->List().Count(), whole->fWLWords->Count()); // the entries, when asked for

    // A file cut short is refused with its reason, whichever reader sees it.
    const QByteArray bytes = kv::test::readAll(lst);
    const QString cut = dir.file(QStringLiteral("cut.lst"));
    for (const qsizetype n : { qsizetype(60), bytes.size() / 2, bytes.size() - 300 }) {
        ASSERT_TRUE(kv::test::writeAll(cut, bytes.left(n)));
        EXPECT_FALSE(StoredWordlistReader()(cut, why)) << n;
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(KeyWordsHolder, EmptyDatabaseFileRoundTrips)
{
    kv::test::ScratchDir dir;
    auto h = newKeywordsHolder(kv::lkKeyWordsDatabase);
    h->MainNotes().append(QStringLiteral("a note"));
    const QString kws = dir.file(QStringLiteral("db.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    auto back = newKeywordsHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
    EXPECT_EQ(back->ListType(), kv::lkKeyWordsDatabase);
    EXPECT_EQ(back->fKWDBList->Count(), 0);
    EXPECT_EQ(back->fKWList->Count(), 0); // a database file holds no key-word list
    EXPECT_EQ(back->MainNotes(), QStringList { QStringLiteral("a note") });
}

TEST(CompareWordlists, KeyWordsOfTheFirstAgainstTheSecondAreKept)
{
    UseKeywordsForWordlistComparison();
    Corpus c;
    auto wl = newWordlistHolder();
    ASSERT_TRUE(wl->ReadWholeFromFile(c.study, kWordlistOwnerTool).b1);
    const TKVComputeResultRec r = wl->ComparedWordlists(c.study, c.reference, kKWHandleBothPasses);
    ASSERT_TRUE(r.OK);
    TKeyWordList& kw = *wl->fKeywordsList;
    EXPECT_GE(kw.Find_Word(QStringLiteral("WHALE")), 0);
    EXPECT_EQ(kw.Holder(), wl.get());
    EXPECT_EQ(kw.GridHeadings[2].title, Format(_KVFreqInX, { QStringLiteral("study") }));
    EXPECT_EQ(kw.GridHeadings[5].title, Format(_KVFreqInX, { QStringLiteral("reference") }));
    ASSERT_FALSE(wl->MainNotes().isEmpty());
    EXPECT_TRUE(wl->MainNotes().last().contains(QStringLiteral("Dice coefficient")));

    // Saved with the word list, the key words come back with it.
    const QString lst = c.dir.file(QStringLiteral("compared.lst"));
    ASSERT_TRUE(wl->SaveToFile(lst, 300, 400, 96));
    auto back = newWordlistHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(lst, kWordlistOwnerTool).b1);
    EXPECT_EQ(back->fKeywordsList->GetKWSAsStringList(), kw.GetKWSAsStringList());
}

TEST(CompareWordlists, AFailedComparisonChangesNothing)
{
    UseKeywordsForWordlistComparison();
    Corpus c;
    const QString german = makeStoredList(c.dir, QStringLiteral("german"), { "das meer das meer" }, 1031);
    for (const QString& second : { c.dir.file(QStringLiteral("missing.lst")), german }) {
        auto wl = newWordlistHolder();
        ASSERT_TRUE(wl->ReadWholeFromFile(c.study, kWordlistOwnerTool).b1);
        const TKeyWordList* before = wl->fKeywordsList.get();
        const QStringList notes = wl->MainNotes();
        const QStringList words = before->GetKWSAsStringList();
        const TKVComputeResultRec r = wl->ComparedWordlists(c.study, second, kKWHandleBothPasses);
        EXPECT_FALSE(r.OK && !r.found_none && !r.suspended) << second.toStdString();
        EXPECT_EQ(wl->fKeywordsList.get(), before);
        EXPECT_EQ(wl->MainNotes(), notes);
        EXPECT_EQ(wl->fKeywordsList->GetKWSAsStringList(), words);
    }
}

// ---------------------------------------------------------------------------
// The key-word list alone

void addKeyWord(TKeyWordList& list, const char* w, int32_t freq, float keyness, float bic, int32_t refFreq = 10)
{
    auto e = std::make_unique<TKeyWordEntry>(&list);
    e->data.w = QString::fromUtf8(w);
    e->data.fixed.freq = freq;
    e->data.fixed.ref_freq = refFreq;
    e->data.fixed.keyness = keyness;
    e->data.fixed.negative = keyness < 0 ? 1 : 0;
    e->data.fixed.BIC = bic;
    e->data.fixed.log_ratio = keyness < 0 ? -1.0f : 1.0f;
    e->data.fixed.n_texts = 1;
    list.Add(std::move(e));
}

TEST(KeyWordListDisplay, ColumnsSortsAndSettingsText)
{
    TKVBaseHolder holder;
    TKeyWordList kw(&holder, CurrentSignature(kKeyWordsOwnerTool));
    kw.GetRunningWordsIntoSettings(1, 200, 0);
    kw.GetRunningWordsIntoSettings(5, 0, 1);
    addKeyWord(kw, "POS", 10, 30.0f, 0.0f);
    addKeyWord(kw, "NEG", 1, -80.0f, 0.0f);
    kw.has_BIC_Scores = false;
    // Without BIC scores the BIC and log-ratio columns are empty; a share of a
    // total of 0 is empty too.
    EXPECT_EQ(kw.NumericalData(7, 0), kNotApplicable);
    EXPECT_EQ(kw.NumericalData(9, 0), kNotApplicable);
    EXPECT_EQ(kw.NumericalData(6, 0), kNotApplicable);
    EXPECT_DOUBLE_EQ(kw.NumericalData(2, 0), 10.0);
    EXPECT_NEAR(kw.NumericalData(10, 0), kv::KeynessPValue(30.0), 1e-12);
    EXPECT_TRUE(kw.NumericalDataAndNegative(8, 1).second);

    // Sort key 8: a negative key word with a high BIC is among the lowest.
    kw.Entry(0)->data.fixed.BIC = 20.0f;
    kw.Entry(1)->data.fixed.BIC = 70.0f;
    addKeyWord(kw, "LOW", 3, 5.0f, 1.0f);
    kw.SortBy(ksk_BIC, true);
    EXPECT_EQ(kw.GetKWSAsStringList(), (QStringList { "NEG", "LOW", "POS" }));
    kw.SortBy(ksk_keyness, false);
    EXPECT_EQ(kw.GetKWSAsStringList(), (QStringList { "POS", "LOW", "NEG" }));

    // The percentage line is marked below 50 per cent, also with the language
    // details as stored text settings leave them (byte 2 set).
    for (const int32_t percent : { 48, 50 }) {
        kw.KWSettings.lang.reserved2[0] = 1;
        kw.KWSettings.percentFoundInReference = percent;
        const QStringList lines = kw.DetailsOfCurrentSettings();
        const QString line = Format(_KVPercentWordsFoundInRefCorpus, { double(percent) });
        EXPECT_EQ(lines.contains(QStringLiteral("***!") + line), percent < 50);
        EXPECT_EQ(lines.contains(line), percent >= 50);
    }
    kw.KWSettings.maxWanted = 3;
    EXPECT_TRUE(kw.LimitReached());
    kw.KWSettings.maxWanted = 4;
    EXPECT_FALSE(kw.LimitReached());
}

// ---------------------------------------------------------------------------
// The per-text workbook

using TextWords = std::vector<std::pair<const char*, int32_t>>;

void addTextKeyWords(TKeyWordList& kw, const char* source, const TextWords& words)
{
    kw.Clear();
    kv::StringToUtf16Field(kw.KWSettings.studySource, 260, QString::fromLatin1(source));
    float keyness = 100.0f;
    for (const auto& [w, f] : words)
        addKeyWord(kw, w, f, keyness--, 1.0f);
}

TEST(KeyWordsWorkbook, OneSheetPerTextAndTheSummaries)
{
    kv::test::ScratchDir dir;
    auto h = newKeywordsHolder();
    T_WholeKeywordsHolder::SheetCounter() = 0;
    ASSERT_TRUE(h->DoStartAnExcelFile(exc_in_kw_batch, h->fKWList.get()));
    h->SpreadsheetFilename = dir.file(QStringLiteral("per_text.xlsx"));
    kv::XlsxWorkbook& book = *h->Spreadsheet;
    TKeyWordList& kw = *h->fKWList;
    // ZEBRA is key in three texts (2, 5 and 1); a row of frequency 0 is written
    // to its text's sheet but not gathered.
    const std::pair<const char*, TextWords> texts[] = {
        { "/t/one.txt", { { "ZEBRA", 2 }, { "APPLE", 4 } } },
        { "/t/two.txt", { { "ZEBRA", 5 }, { "NOTHING", 0 } } },
        { "/t/three.txt", { { "ZEBRA", 1 }, { "ÉCLAIR", 1 } } },
    };
    for (const auto& [source, words] : texts) {
        addTextKeyWords(kw, source, words);
        ++T_WholeKeywordsHolder::SheetCounter();
        h->ExportKeyWordsPerTextToExcel(kw);
    }
    ASSERT_TRUE(h->FinishKeyWordsWorkbook());
    // The first text goes to sheet 4 and to column 2 of the details sheet.
    EXPECT_EQ(book.SheetName(4), QStringLiteral("ONE.TXT"));
    EXPECT_EQ(book.CellText(3, 2, 2), QStringLiteral("ONE.TXT"));
    EXPECT_EQ(book.CellText(3, 3, 2), QStringLiteral("APPLE"));
    EXPECT_EQ(book.CellText(3, 4, 2), QStringLiteral("ZEBRA"));
    EXPECT_EQ(book.CellText(5, 4, 2), QStringLiteral("NOTHING"));
    // Alphabetical in the language's order (ÉCLAIR between APPLE and ZEBRA,
    // where code units would put it last); by frequency ZEBRA (8, 3 texts) first.
    EXPECT_EQ(book.CellText(2, 3, 2), QStringLiteral("APPLE"));
    EXPECT_EQ(book.CellText(2, 4, 2), QStringLiteral("ÉCLAIR"));
    EXPECT_EQ(book.CellText(2, 5, 2), QStringLiteral("ZEBRA"));
    EXPECT_EQ(book.CellText(2, 5, 3), QStringLiteral("8"));
    EXPECT_EQ(book.CellText(2, 5, 4), QStringLiteral("3"));
    EXPECT_EQ(book.CellText(1, 3, 2), QStringLiteral("ZEBRA"));
    EXPECT_EQ(book.CellText(1, 4, 2), QStringLiteral("APPLE"));
    EXPECT_EQ(book.CellText(1, 5, 2), QStringLiteral("ÉCLAIR"));
    EXPECT_TRUE(book.CellText(1, 6, 2).isEmpty()); // NOTHING was not gathered
    // Read back from the file: six sheets.
    QStringList members;
    ASSERT_TRUE(kv::ZipMemberNames(h->SpreadsheetFilename, members));
    EXPECT_TRUE(members.contains(QStringLiteral("xl/worksheets/sheet6.xml")));
    EXPECT_FALSE(members.contains(QStringLiteral("xl/worksheets/sheet7.xml")));
}

TEST(KeyWordsWorkbook, BatchRunSavesEachListZipsThemAndFillsTheWorkbook)
{
    Corpus c;
    QStringList studies;
    for (int i = 0; i < 3; ++i)
        studies << makeStoredList(c.dir, QStringLiteral("text%1").arg(i), { repeated("whale sea the", 5 + i) });
    BatchProcedures = kv::freshBatchProcedures();
    BatchProcedures.mode = 1;
    BatchProcedures.BatchRootFolder = c.dir.file(QStringLiteral("batch"));
    BatchProcedures.Zip_Too = true;
    BatchProcedures.ZipShortFilename = QStringLiteral("keywords.zip");
    QDir().mkpath(BatchProcedures.BatchRootFolder);
    T_WholeKeywordsHolder::SheetCounter() = 0;
    auto h = newKeywordsHolder();
    ASSERT_TRUE(h->DoStartAnExcelFile(exc_in_kw_batch, h->fKWList.get()));
    h->SpreadsheetFilename = c.dir.file(QStringLiteral("batch.xlsx"));
    const TKVComputeResultRec r = h->ComputeKWs(studies, c.reference, {}, 1, 0, kv::lkKeyWords, false);
    const QString zip = QDir(BatchProcedures.BatchRootFolder).filePath(QStringLiteral("keywords.zip"));
    BatchProcedures = kv::freshBatchProcedures();
    ASSERT_TRUE(r.OK) << h->FailureMessage.toStdString();
    QStringList members;
    ASSERT_TRUE(kv::ZipMemberNames(zip, members));
    EXPECT_EQ(members.size(), 3);
    // Every text is key for WHALE: listed once, in three texts, 5 + 6 + 7 times.
    kv::XlsxWorkbook& book = *h->Spreadsheet;
    EXPECT_EQ(book.ExcelSheetCount(), 6);
    bool found = false;
    for (int row = 3; row < 10; ++row)
        if (book.CellText(2, row, 2) == QStringLiteral("WHALE")) {
            found = true;
            EXPECT_EQ(book.CellText(2, row, 3), QStringLiteral("18"));
            EXPECT_EQ(book.CellText(2, row, 4), QStringLiteral("3"));
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(QFile::exists(h->SpreadsheetFilename));
}

TEST(KeyWordsWorkbook, NothingGatheredIsNotSaved)
{
    kv::test::ScratchDir dir;
    auto h = newKeywordsHolder();
    ASSERT_TRUE(h->DoStartAnExcelFile(exc_in_kw_batch, h->fKWList.get()));
    h->SpreadsheetFilename = dir.file(QStringLiteral("empty.xlsx"));
    EXPECT_FALSE(h->FinishKeyWordsWorkbook());
    EXPECT_FALSE(QFile::exists(h->SpreadsheetFilename));
}

} // namespace

TEST(KeyWordsHolder, WarnsWhenWordsInFewTextsWillBeIgnored)
{
    Corpus c;
    const QString three = makeStoredList(c.dir, QStringLiteral("three"),
        { repeated("whale sea", 30), repeated("whale the", 30), repeated("sea the", 30) });
    struct Case {
        float minPercent;
        bool canWarn;
        bool manyTexts;
        const char* expected; // the start of the warning, or nullptr for none
    };
    const Case cases[] = {
        { 50.0f, true, true, "Any word found in fewer than 1 of the 3 texts (50.00%)" },
        { 100.0f, true, true, "Any word found in fewer than 3 of the 3 texts (100.00%)" },
        { 30.0f, true, true, nullptr }, // 3 x 30% truncates to no text at all
        { 50.0f, false, true, nullptr }, // the caller asked for no warning
        { 100.0f, true, false, nullptr }, // a study list of one text
    };
    for (const Case& k : cases) {
        setHubLimits();
        KV_keywords_settings_type32 s {};
        GetKeywordsSettings(s);
        s.minPercentOfTexts = k.minPercent;
        SetKeywordsSettings(s);
        kv::ScriptedDialogs dialogs;
        auto h = newKeywordsHolder();
        const auto r = h->ComputeKWs({ k.manyTexts ? three : c.study }, c.reference, {}, 0, 1, 1, k.canWarn);
        EXPECT_TRUE(r.OK) << k.minPercent;
        if (!k.expected) {
            EXPECT_TRUE(dialogs.shown().empty()) << k.minPercent << ' ' << k.canWarn;
            continue;
        }
        ASSERT_EQ(dialogs.shown().size(), 1u) << k.minPercent;
        EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Warning);
        EXPECT_TRUE(dialogs.shown()[0].request.text.startsWith(QString::fromLatin1(k.expected)))
            << dialogs.shown()[0].request.text.toStdString();
    }
    setHubLimits();
}

namespace {

// The words of the rows shown (forms joined under a head word are not), in order.
QStringList shownWords(const TKeyWordList& kw)
{
    QStringList words;
    for (int32_t i = 0; i < kw.Count(); ++i)
        if (!kw.Entry(i)->GetJoinedElsewhere())
            words.append(kw.Entry(i)->data.w);
    return words;
}

// The plots' words of a stored result.
QStringList plotWords(const T_WholeKeywordsHolder& h)
{
    QStringList words;
    for (int32_t i = 0; i < h.fPlots->Count(); ++i)
        words.append(h.fPlots->Entry(i)->data.w);
    return words;
}

} // namespace

// The second list's source text is gone, so it gets no plots; the first list's
// plots must not be stored or shown with its key words.
TEST(KeyWordsHolder, EveryResultHoldsOnlyItsOwnPlots)
{
    Corpus c;
    const QString one = makeStoredList(c.dir, QStringLiteral("one"), { repeated("whale sea the", 20) });
    const QString two = makeStoredList(c.dir, QStringLiteral("two"), { repeated("zebra sea the", 20) });
    ASSERT_TRUE(QFile::remove(c.dir.file(QStringLiteral("two_0.txt"))));

    auto plain = newKeywordsHolder();
    ASSERT_TRUE(plain->ComputeKWs({ one, two }, c.reference, {}, 0, 0, kv::lkKeyWords, false).OK);
    EXPECT_GE(plain->fKWList->Find_Word(QStringLiteral("ZEBRA")), 0);
    EXPECT_EQ(plain->fPlots->Count(), 0);
    EXPECT_EQ(plain->fPlots->OverallPlotEntry->data.fixed.hits, 0);

    BatchProcedures = kv::freshBatchProcedures();
    BatchProcedures.mode = 1;
    BatchProcedures.BatchRootFolder = c.dir.file(QStringLiteral("batch"));
    QDir().mkpath(BatchProcedures.BatchRootFolder);
    auto h = newKeywordsHolder();
    const TKVComputeResultRec r = h->ComputeKWs({ one, two }, c.reference, {}, 1, 0, kv::lkKeyWords, false);
    const QString folder = BatchProcedures.BatchRootFolder;
    BatchProcedures = kv::freshBatchProcedures();
    ASSERT_TRUE(r.OK) << h->FailureMessage.toStdString();
    struct Want {
        const char* file;
        const char* keyWord;
        QStringList plots;
    };
    for (const Want& w : { Want { "one_0.kws", "WHALE", { QStringLiteral("WHALE") } }, Want { "two_0.kws", "ZEBRA", {} } }) {
        auto back = newKeywordsHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(QDir(folder).filePath(QString::fromLatin1(w.file)), kKeyWordsOwnerTool).b1)
            << w.file;
        EXPECT_GE(back->fKWList->Find_Word(QString::fromLatin1(w.keyWord)), 0) << w.file;
        EXPECT_EQ(plotWords(*back), w.plots) << w.file;
        EXPECT_EQ(back->fKWList->KWSettings.plotsComputed != 0, !w.plots.isEmpty()) << w.file;
    }
}

// Four words absent from the reference, so keyness (and BIC) rank them by
// frequency: WHALE 20, ZEBRA 15, MOON 10, APPLE 8; SEA is as frequent in both
// lists and is no key word. Stop and lemma lists apply before the list is cut
// to the number wanted, and the result lies in descending keyness.
TEST(KeyWordsHolder, StopAndLemmaListsComeBeforeTheNumberWanted)
{
    kv::test::ScratchDir dir;
    const QString study = makeStoredList(dir, QStringLiteral("study"),
        { repeated("whale", 20) + repeated("zebra", 15) + repeated("moon", 10) + repeated("apple", 8)
            + repeated("sea", 53) });
    const QString reference = makeStoredList(dir, QStringLiteral("reference"), { repeated("sea land", 1000) });
    struct Case {
        const char* stops; // nullptr: no stop list
        const char* lemmas; // nullptr: no lemma list
        int32_t wanted;
        QStringList expected;
        int32_t rows; // with the rows of forms joined under a head that stays
    };
    const Case cases[] = {
        { nullptr, nullptr, 3, { "WHALE", "ZEBRA", "MOON" }, 3 },
        { "WHALE", nullptr, 3, { "ZEBRA", "MOON", "APPLE" }, 3 },
        { nullptr, "APPLE -> MOON", 3, { "WHALE", "ZEBRA", "APPLE" }, 4 },
        { "WHALE", "APPLE -> MOON", 2, { "ZEBRA", "APPLE" }, 2 }, // the stop list packs MOON's row away
        { "WHALE\nMOON", nullptr, 100, { "ZEBRA", "APPLE" }, 2 },
        // APPLE is cut by the number wanted, and MOON, joined under it, with it.
        { nullptr, "APPLE -> MOON", 2, { "WHALE", "ZEBRA" }, 2 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.stops ? k.stops : "-") << " / " << (k.lemmas ? k.lemmas : "-"));
        setHubLimits();
        KV_keywords_settings_type32 s {};
        GetKeywordsSettings(s);
        s.maxWanted = k.wanted;
        SetKeywordsSettings(s);
        UnloadAllLists();
        if (k.stops) {
            ASSERT_GT(LoadedFromText(current_tool_var, QString::fromLatin1(k.stops), llStop), 0);
        }
        if (k.lemmas) {
            ASSERT_GT(LoadedFromText(current_tool_var, QString::fromLatin1(k.lemmas), llLemma), 0);
        }
        auto h = std::make_unique<T_WholeKeywordsHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, kv::lkKeyWords, k.stops != nullptr, k.lemmas != nullptr);
        UseStoredWordlists(*h);
        ASSERT_TRUE(h->ComputeKWs({ study }, reference, {}, 0, 0, kv::lkKeyWords, false).OK);
        EXPECT_EQ(shownWords(*h->fKWList), k.expected);
        EXPECT_EQ(h->fKWList->Count(), k.rows);
        const QString kws = dir.file(QStringLiteral("trimmed.kws"));
        ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
        auto back = newKeywordsHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
        EXPECT_EQ(back->fKWList->Count(), k.rows);
        if (k.lemmas && k.expected.contains(QStringLiteral("APPLE"))) {
            const int32_t apple = h->fKWList->Find_Word(QStringLiteral("APPLE"));
            ASSERT_GE(apple, 0);
            EXPECT_TRUE(h->fKWList->Entry(apple)->GetHasJoined());
            EXPECT_EQ(h->fKWList->LemmaListFromThisList(), QStringList { QStringLiteral("APPLE -> MOON") });
        }
    }
    UnloadAllLists();
    setHubLimits();
}

// A study list whose WHALES (30) is joined under WHALE (10): with full lemma
// processing WHALE is tested at 40; without it, at 10, and the user is told that
// the joined forms counted nowhere.
TEST(KeyWordsHolder, FormsJoinedInTheStudyListAndFullLemmaProcessing)
{
    kv::test::ScratchDir dir;
    setHubLimits();
    UnloadAllLists();
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("WHALE -> WHALES"), llLemma), 0);
    const QString study = makeStoredList(dir, QStringLiteral("study"),
        { repeated("sea", 40) + repeated("whale", 10) + repeated("whales", 30) }, 1033, true);
    UnloadAllLists();
    const QString reference = makeStoredList(dir, QStringLiteral("reference"), { repeated("sea land", 1000) });
    struct Case {
        bool full;
        int32_t whaleFrequency;
        bool told;
    };
    for (const Case k : { Case { true, 40, false }, Case { false, 10, true } }) {
        SCOPED_TRACE(k.full ? "full lemma processing" : "without");
        KV_keywords_settings_type32 hub {};
        GetKeywordsSettings(hub);
        hub.fullLemmaProcessing = k.full ? 1 : 0;
        SetKeywordsSettings(hub);
        kv::ScriptedDialogs dialogs;
        auto h = newKeywordsHolder();
        ASSERT_TRUE(h->ComputeKWs({ study }, reference, {}, 0, 0, kv::lkKeyWords, false).OK);
        EXPECT_EQ(shownWords(*h->fKWList), QStringList { QStringLiteral("WHALE") });
        ASSERT_EQ(h->fKWList->Count(), 1);
        EXPECT_EQ(h->fKWList->Entry(0)->data.fixed.freq, k.whaleFrequency);
        EXPECT_EQ(h->fKWList->KWSettings.fullLemmaProcessing, k.full ? 1 : 0);
        EXPECT_EQ(h->fKWList->KWSettings.joinedWordSkipped, k.full ? 0 : 1);
        const bool shown = std::any_of(dialogs.shown().begin(), dialogs.shown().end(),
            [](const auto& d) { return d.request.text == _KVKeyWordsNotFullLemmaProcessing; });
        EXPECT_EQ(shown, k.told);
        EXPECT_EQ(h->PoorReferenceNotes.contains(_KVKeyWordsNotFullLemmaProcessing), k.told);
    }
    KV_keywords_settings_type32 hub {};
    GetKeywordsSettings(hub);
    hub.fullLemmaProcessing = 0;
    SetKeywordsSettings(hub);
}

// Each settings line once in the notes of an ordinary run and of a batch result.
TEST(KeyWordsHolder, TheSourceOfAStudyListIsItsTextNeverTheListsOwnFile)
{
    Corpus c;
    const auto words = repeated("whale sea the", 20);
    struct Case {
        const char* name;
        bool keepTexts;
        const char* want; // "" : none; "text" : the list's one text
    };
    const Case cases[] = {
        { "one", true, "text" },
        // Without its texts' rows the list has no source to plot: its own file is no text.
        { "bare", false, "" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString lst = makeStoredList(c.dir, QString::fromLatin1(k.name), { words }, 1033, false,
            [&](T_WholeWordlistHolder& w) {
                if (k.keepTexts)
                    return;
                w.fStats->Clear();
            });
        auto h = newKeywordsHolder();
        ASSERT_TRUE(h->ComputeKWs({ lst }, c.reference, {}, 0, 1, kv::lkKeyWords, false).OK);
        const QString source = kv::Utf16FieldToString(h->fKWList->KWSettings.studySource, 261);
        EXPECT_EQ(source,
            *k.want ? c.dir.file(QString::fromLatin1(k.name) + QStringLiteral("_0.txt")) : QString());
        EXPECT_FALSE(source.endsWith(QStringLiteral(".lst")));
        EXPECT_EQ(h->fKWList->KWSettings.studyFromManyTexts, 0);
    }
}

TEST(KeyWordsHolder, NotesGiveEachSettingOnce)
{
    Corpus c;
    const QString languageLine = Format(_KVCurrentXSettings, { _KVLanguage });
    const QString referenceLine = _KVReferenceCorpus + u'=' + c.reference;
    auto count = [](const QStringList& notes, const QString& line) {
        return std::count_if(notes.begin(), notes.end(), [&](const QString& n) { return n.trimmed() == line; });
    };
    auto h = newKeywordsHolder();
    ASSERT_TRUE(h->ComputeKWs({ c.study }, c.reference, {}, 0, 1, kv::lkKeyWords, false).OK);
    EXPECT_EQ(count(h->MainNotes(), languageLine), 1);
    EXPECT_EQ(count(h->MainNotes(), referenceLine), 1);
    // The stored notes read back the same.
    const QString kws = c.dir.file(QStringLiteral("notes.kws"));
    ASSERT_TRUE(h->SaveToFile(kws, 300, 400, 96));
    auto back = newKeywordsHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(kws, kKeyWordsOwnerTool).b1);
    EXPECT_EQ(count(back->MainNotes(), languageLine), 1);
    EXPECT_EQ(count(back->MainNotes(), referenceLine), 1);
    // The plots' count is that of this result.
    EXPECT_EQ(count(back->MainNotes(), Format(_KVFunctionNFound, { _KVPlots, double(back->fPlots->Count()) })), 1);
}

// What the user is told about a reference corpus that suits the study list
// poorly, and about a reference that cannot be read.
TEST(KeyWordsHolder, APoorOrUnreadableReferenceIsReported)
{
    Corpus c;
    // SEA alone of WHALE, ZEBRA, MOON and SEA is in the reference: 25 %.
    const QString poor = makeStoredList(c.dir, QStringLiteral("poor"), { repeated("whale zebra moon sea", 10) });
    const QString lowMessage = Format(_KVKeyWordsFoundLessThanNPercentMatches, { 25.0 });
    struct PassCase {
        TKWHandlingAmount amount;
        bool told;
    };
    for (const PassCase p : { PassCase { 0, true }, PassCase { kKWHandleBothPasses, false } }) {
        kv::ScriptedDialogs dialogs;
        auto h = newKeywordsHolder();
        ASSERT_TRUE(h->ComputeKWs({ poor }, c.reference, {}, 0, p.amount, kv::lkKeyWords, false).OK);
        EXPECT_EQ(h->fKWList->KWSettings.percentFoundInReference, 25);
        const bool shown = std::any_of(dialogs.shown().begin(), dialogs.shown().end(),
            [&](const auto& d) { return d.request.text == lowMessage; });
        EXPECT_EQ(shown, p.told) << int(p.amount);
        EXPECT_EQ(h->PoorReferenceNotes.contains(lowMessage), p.told) << int(p.amount);
        // The settings text says so, marked.
        EXPECT_TRUE(h->fKWList->DetailsOfCurrentSettings().contains(
            QStringLiteral("***!") + Format(_KVPercentWordsFoundInRefCorpus, { 25.0 })));
    }

    // Two study lists in another language: told once.
    {
        const QString german1 = makeStoredList(c.dir, QStringLiteral("german1"), { "das meer das meer" }, 1031);
        const QString german2 = makeStoredList(c.dir, QStringLiteral("german2"), { "der wal der wal" }, 1031);
        kv::ScriptedDialogs dialogs;
        auto h = newKeywordsHolder();
        h->ComputeKWs({ german1, german2 }, c.reference, {}, 0, 0, kv::lkKeyWords, false);
        const QString mismatch = Format(_KVCannotComputeXIfLangsDiffer, { _KVKeywords });
        EXPECT_EQ(std::count_if(dialogs.shown().begin(), dialogs.shown().end(),
                      [&](const auto& d) { return d.request.text == mismatch; }),
            1);
    }

    // Each way of failing to read the reference has its own message.
    auto stored = newKeywordsHolder();
    ASSERT_TRUE(stored->ComputeKWs({ c.study }, c.reference, {}, 0, 0, kv::lkKeyWords, false).OK);
    const QString kws = c.dir.file(QStringLiteral("a result.kws"));
    ASSERT_TRUE(stored->SaveToFile(kws, 300, 400, 96));
    const QString text = c.dir.file(QStringLiteral("study_0.txt"));
    const QString missing = c.dir.file(QStringLiteral("missing.lst"));
    struct ReadCase {
        QString name;
        QString message;
    };
    for (const ReadCase& k : { ReadCase { missing, Format(_KVCouldnTFindFileS, { missing }) },
             ReadCase { text, Format(_KVNotAValidKelvaneFileX, { text }) },
             ReadCase { kws, Format(_KVFailedToReadX, { kws }) } }) {
        kv::ScriptedDialogs dialogs;
        auto h = newKeywordsHolder();
        EXPECT_FALSE(h->ReadReferenceWordlist(k.name));
        ASSERT_EQ(dialogs.shown().size(), 1u) << k.name.toStdString();
        EXPECT_EQ(dialogs.shown()[0].request.text, k.message);
    }
}

// Every list of the result has grid headings, so that its rows show and export.
TEST(KeyWordsHolder, EveryListHasGridHeadings)
{
    Corpus c;
    auto h = newKeywordsHolder();
    ASSERT_TRUE(h->ComputeKWs({ c.study }, c.reference, {}, 0, 1, kv::lkKeyWords, false).OK);
    ASSERT_GT(h->fPlots->Count(), 0);
    struct Case {
        const char* list;
        const TKVBaseLemmaMatchCapableList* l;
        size_t columns;
    };
    for (const Case& k : { Case { "key words", h->fKWList.get(), 12 }, Case { "plots", h->fPlots.get(), 7 },
             Case { "links", h->fKWLinks.get(), 5 }, Case { "clusters", h->fClusterList.get(), 3 },
             Case { "database", h->fKWDBList.get(), 8 },
             Case { "associates", &h->fKWDBList->fShowingAssociatesList, 6 },
             Case { "statistics", h->fKWList->fKWStats.get(), size_t(kStatsColumnCount) } })
        EXPECT_EQ(k.l->GridHeadings.size(), k.columns) << k.list;
    // A plot row exports a cell per heading, its key word in column 1 (the
    // overall row comes first, below the headings).
    const std::vector<TGrid_data_rec> cells = h->fPlots->EntryDetailsAsGridDataRecs(2);
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[1].text, h->fPlots->Entry(0)->data.w);
    EXPECT_EQ(cells[5].value, double(h->fPlots->Entry(0)->data.fixed.hits));
}

// Batch mode 2 zips the results of each zip of study lists under the zip's name.
TEST(KeyWordsHolder, BatchModeTwoZipsTheResultsOfAZipBatch)
{
    Corpus c;
    const QString zipName = c.studiesZip();
    ASSERT_FALSE(zipName.isEmpty());
    BatchProcedures = kv::freshBatchProcedures();
    BatchProcedures.mode = 2;
    BatchProcedures.BatchRootFolder = c.dir.file(QStringLiteral("batch2"));
    BatchProcedures.Zip_Too = true;
    BatchProcedures.ZipShortFilename = QStringLiteral("run.zip");
    QDir().mkpath(BatchProcedures.BatchRootFolder);
    auto h = newKeywordsHolder();
    const TKVComputeResultRec r = h->ComputeKWs({ zipName }, c.reference, {}, 2, 0, kv::lkKeyWords, false);
    const QString folder = BatchProcedures.BatchRootFolder;
    const QString kept = BatchProcedures.ZipShortFilename;
    BatchProcedures = kv::freshBatchProcedures();
    ASSERT_TRUE(r.OK) << h->FailureMessage.toStdString();
    EXPECT_EQ(kept, QStringLiteral("run.zip")); // the run's own zip name stays
    const QStringList zips = QDir(folder).entryList({ QStringLiteral("*.zip") }, QDir::Files);
    ASSERT_EQ(zips, QStringList { QStringLiteral("studies.kws.zip") });
    QStringList members;
    ASSERT_TRUE(kv::ZipMemberNames(QDir(folder).filePath(zips[0]), members));
    members.sort();
    EXPECT_EQ(members, (QStringList { QStringLiteral("second_0.kws"), QStringLiteral("study_0.kws") }));
    EXPECT_TRUE(QDir(folder).entryList({ QStringLiteral("*.kws") }, QDir::Files).isEmpty());
}
