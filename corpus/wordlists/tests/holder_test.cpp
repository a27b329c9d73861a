/*
 * Exercises T_WholeWordlistHolder, which stores a main word list with its text statistics, key
 * words, notes and settings in one file and reads it back. Tests fill a holder with fill, save it
 * with SaveToFile and read it into a fresh holder with ReadWholeFromFile, comparing entries,
 * statistics and key words, and checking that a resave is byte-identical. layoutOf finds the main
 * list inside a saved file so tests can splice in an older layout or overwrite counts. Further
 * tests cover relationships files, the registered word-list comparer, merging holders, settings
 * notes with a stub index, and grid columns; the fixture switches the global current tool and
 * restores it.
 */
#include "keyword_entries.h"
#include "relationships_list.h"
#include "wordlist.h"
#include "wordlist_index_hook.h"
#include "wordlist_keywords_hook.h"
#include "wordlist_test_support.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "kv_format.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace wordlist_test;

// known is called with the main-list entry count when a file is read; the read-back test captures
// it.
std::unique_ptr<T_WholeWordlistHolder> newHolder(TOnMainListEntriesKnown known = {})
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, std::move(known),
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
}

// Adds one text's statistics; textual_date and sttr_basis are the same fixed values for every
// text.
void addText(TKVStatsList& stats, const char* name, int32_t runningWords)
{
    TOne_text_stats_rec text;
    text.filename = QString::fromUtf8(name);
    text.running_words = runningWords;
    text.textual_date = 2451545.0;
    text.sttr_basis = 1000;
    stats.Add(std::make_unique<TStatsEntry>(text, &stats, false));
}

// A holder with 10 words, two texts, three key words and their settings.
void fill(T_WholeWordlistHolder& h)
{
    // cat carries suffix s and dog prefix <b>, so display and export show cats and <b>dog; the
    // accented word puts non-ASCII text through the round trip.
    addWords(*h.fWLWords,
        { { "the", 90, 2, 0.9f }, { "of", 40, 2, 0.8f }, { "cat", 12, 1, 0.25f, "", "s" },
            { "sat", 3, 1, 0.1f }, { "mat", 3, 2, 0.2f }, { "dog", 7, 2, 0.3f, "<b>" },
            { "ran", 1, 1, 0.05f }, { "a", 55, 2, 0.7f }, { "zebra", 2, 1, 0.15f },
            { "\xC3\xA9t\xC3\xA9", 4, 1, 0.5f } });
    // Builds the frequency order, fFreqNums, that the read-back test compares.
    h.fWLWords->DoAnyFreqSorting();
    addText(*h.fStats, "/corpus/one.txt", 150);
    addText(*h.fStats, "/corpus/two.txt", 71);
    h.fStats->Overall_stats.running_words = 221;
    h.fStats->Overall_stats.sttr_basis = 1000;
    // Statistics are sorted by file name before saving, so entry 0 after reading is one.txt.
    h.fStats->SetSortToFNameSort();
    h.fStats->SortNow();
    h.WordlistSettings.sttrSection = 1000;
    h.WordlistSettings.minWordLength = 1;
    h.WordlistSettings.maxWordLength = 49;
    h.MainNotes() << QStringLiteral("made for a test");
    // "<b>dog" is a tagged word: the list was made with the tag as prefix.
    h.SetTextSettings_TagTreatment(1);
    // Three key words; of has negative keyness and so its negative flag set, which the
    // byte-for-byte compare after reading covers.
    for (const auto& [w, f, k] :
        { std::tuple { "cat", 12, 30.5f }, { "mat", 3, 7.25f }, { "of", 40, -3.0f } }) {
        auto e = std::make_unique<TKeyWordEntry>(h.fKeywordsList.get());
        e->data.w = QString::fromUtf8(w);
        e->data.fixed.freq = f;
        e->data.fixed.keyness = k;
        e->data.fixed.negative = k < 0;
        e->data.fixed.n_texts = 1;
        h.fKeywordsList->Add(std::move(e));
    }
    addText(*h.fKeywordsList->fKWStats, "/corpus/one.txt", 150);
    h.fKeywordsList->fKWStats->Overall_stats.sttr_basis = 1000;
    h.fKeywordsList->KWSettings.SetAllDefaults();
    h.fKeywordsList->KWSettings.maxWanted = 500;
    // A low settings version; reading back raises it, and the test expects at least 7.
    h.fKeywordsList->KWSettings.version = 3;
    // Marking the first and last byte of the spare block lets the round trip show the whole block
    // is kept.
    h.vestigial_spare[0] = 0x11;
    h.vestigial_spare[191] = 0x99;
}

// Packs prefix, word, suffix, frequency, text count and dispersion into one string per entry, so a
// single list comparison checks all of them in order.
QStringList entries(const T_WholeWordlistHolder& h)
{
    QStringList out;
    for (int32_t i = 0; i < h.fWLWords->Count(); ++i) {
        const TWordlist_entry_rec& d = h.fWLWords->Entry(i)->data;
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(d.prefix(), d.w, d.suffix())
                   .arg(d.freq)
                   .arg(d.n_files)
                   .arg(double(d.dispersion));
    }
    return out;
}

// Sizes of the blocks behind the main list, to find the main list in a file.
struct Layout {
    qsizetype mainStart = 0;
    qsizetype mainSize = 0;
    qsizetype statsSize = 0;
};

// Serialises each list alone to learn its size, then counts back from the end of the file: the
// main list starts at the file size minus the main, statistics and key-word streams and fixed
// blocks of 2664 and 192 bytes. This only holds while each list serialises alone exactly as it
// does inside the file.
Layout layoutOf(T_WholeWordlistHolder& h, qsizetype fileSize)
{
    QByteArray main, stats, kws;
    kv::StreamWriter wm(main), ws(stats), wk(kws);
    EXPECT_TRUE(h.fWLWords->SaveToStream(wm));
    EXPECT_TRUE(h.fStats->SaveToStream(ws));
    EXPECT_TRUE(h.fKeywordsList->SaveToStream(wk));
    Layout l;
    l.mainSize = main.size();
    l.statsSize = stats.size();
    l.mainStart = fileSize - main.size() - stats.size() - kws.size() - 2664 - 192;
    return l;
}

class WholeWordlist : public ::testing::Test {
protected:
    void SetUp() override
    {
        // current_tool_var is global; TearDown puts it back so later tests see the tool they
        // expect.
        savedTool = current_tool_var;
        // Twinspot7 writes the file: it still carries the word-list tool's signature.
        current_tool_var = 7;
    }
    void TearDown() override { current_tool_var = savedTool; }

    uint8_t savedTool = 0;
    kv::test::ScratchDir dir;
};

TEST_F(WholeWordlist, SavedAndReadBackIdentical)
{
    auto h = newHolder();
    fill(*h);
    const QString name = dir.file(QStringLiteral("ten.lst"));
    // The resave below passes the same 300, 400 and 96, so its bytes can be compared with this
    // file.
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    EXPECT_EQ(h->fKeywordsList->KWSettings.maxWanted, 500); // the holder's own copy is left as it was

    const QByteArray file = kv::test::readAll(name);
    int32_t signature = 0;
    // The file's first four bytes are the word-list tool's signature, although the current tool is
    // 7.
    std::memcpy(&signature, file.constData(), 4);
    EXPECT_EQ(signature, CurrentSignature(kWordlistOwnerTool));

    int32_t known = -1;
    auto back = newHolder([&](int32_t n) { known = n; });
    // b1 reports success; b2 is true here and false for a layout-0 list, which has no dispersion.
    const T2_BooleanRec read = back->ReadWholeFromFile(name, kWordlistOwnerTool);
    ASSERT_TRUE(read.b1);
    EXPECT_TRUE(read.b2);
    EXPECT_EQ(known, 10);
    EXPECT_EQ(back->KelvaneHolderMainListCount(), 10);
    EXPECT_EQ(back->ListType(), kv::lkWordList);
    EXPECT_EQ(entries(*back), entries(*h));
    EXPECT_EQ(back->fWLWords->fFreqNums, h->fWLWords->fFreqNums);
    // The settings record must match byte for byte.
    EXPECT_EQ(std::memcmp(&back->WordlistSettings, &h->WordlistSettings, sizeof h->WordlistSettings), 0);
    EXPECT_EQ(back->fWLWords->WordlistSettings.maxWordLength, 49);
    EXPECT_TRUE(back->MainNotes().contains(QStringLiteral("made for a test")));
    // Statistics, sorted by file name.
    ASSERT_EQ(back->fStats->Count(), 2);
    EXPECT_EQ(back->fStats->GetFilename(0), "/corpus/one.txt");
    EXPECT_EQ(back->fStats->GetRunningWords(1), 71);
    EXPECT_EQ(back->fStats->Overall_stats.running_words, 221);
    EXPECT_FALSE(back->fWLWords->storedFlags.NTextsChecked);
    // Key words and their settings: byte 1048 positive again, version raised to 7.
    ASSERT_EQ(back->fKeywordsList->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const TKeyword_entry_rec& a = h->fKeywordsList->Entry(i)->data;
        const TKeyword_entry_rec& b = back->fKeywordsList->Entry(i)->data;
        EXPECT_EQ(b.w, a.w);
        EXPECT_EQ(std::memcmp(&a.fixed, &b.fixed, sizeof a.fixed), 0);
    }
    EXPECT_EQ(back->fKeywordsList->Signature(), CurrentSignature(kKeyWordsOwnerTool));
    EXPECT_EQ(back->fKeywordsList->fKWStats->Count(), 1);
    EXPECT_EQ(back->fKeywordsList->KWSettings.maxWanted, 500);
    EXPECT_GE(back->fKeywordsList->KWSettings.version, 7);
    EXPECT_EQ(back->vestigial_spare, h->vestigial_spare);
    // Row 0 is a, first alphabetically: 55 × 100 / 221 = 24.886…, shown as 24.89 in the export
    // below; column 5 is its 2 of 2 texts, 100 %.
    EXPECT_EQ(back->fWLWords->NumericalData(3, 0), 55 * 100.0 / 221);
    EXPECT_EQ(back->fWLWords->NumericalData(5, 0), 100.0);

    // Saved again, the file is the same.
    const QString again = dir.file(QStringLiteral("again.lst"));
    ASSERT_TRUE(back->SaveToFile(again, 300, 400, 96));
    // Writing is deterministic: the resaved file equals the first byte for byte.
    EXPECT_EQ(kv::test::readAll(again), file);

    // The pair finder's road: the main list as TAB-separated UTF-16 text.
    const QString txt = dir.file(QStringLiteral("ten.txt"));
    ASSERT_TRUE(back->SaveListAsTXT(back->fWLWords.get(), txt));
    const QByteArray exported = kv::test::readAll(txt);
    ASSERT_GT(exported.size(), 2);
    // Skips the two bytes at the start, then reads UTF-16 code units and splits on CRLF.
    const QStringList lines = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(exported.constData() + 2), (exported.size() - 2) / 2)
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One heading line plus one line per word, 11.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "N\tWord\tFreq.\t%\tTexts\t%\tDispersion\tLemmas\tSet");
    EXPECT_EQ(lines[1], "1\ta\t55\t24.89\t2\t100.00\t0.70\t55\t");
    // The suffix is joined to the word in the export.
    EXPECT_TRUE(lines[2].startsWith("2\tcats\t12\t"));

    // Opened as another tool's result it is refused.
    auto other = newHolder();
    // Tool 1 is not the owner the read expects from this file's signature, so the read fails.
    EXPECT_FALSE(other->ReadWholeFromFile(name, 1).b1);
}

TEST_F(WholeWordlist, AVersionZeroMainListIsReadWithoutTheKeyWordBlock)
{
    auto h = newHolder();
    fill(*h);
    const QString name = dir.file(QStringLiteral("new.lst"));
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    const QByteArray file = kv::test::readAll(name);
    const Layout l = layoutOf(*h, file.size());
    // The statistics stream goes after the old main list and the key-word block is left out, so
    // the old file ends there.
    QByteArray stats;
    kv::StreamWriter ws(stats);
    ASSERT_TRUE(h->fStats->SaveToStream(ws));
    // An older file: the main list in layout 0, ending after the statistics list.
    const QByteArray old = file.left(l.mainStart)
        + oldLayoutStream(0, { { "beta", 4, 2 }, { "alpha", 9, 3 }, { "gamma", 1, 1 } }) + stats;
    const QString oldName = dir.file(QStringLiteral("old.lst"));
    ASSERT_TRUE(kv::test::writeAll(oldName, old));

    auto back = newHolder();
    const T2_BooleanRec read = back->ReadWholeFromFile(oldName, kWordlistOwnerTool);
    ASSERT_TRUE(read.b1);
    EXPECT_FALSE(read.b2); // no dispersion in layout 0
    EXPECT_EQ(back->fWLWords->version, 0);
    // Words come back alphabetically, and the frequency order is rebuilt from 9, 4 and 1.
    EXPECT_EQ(words(*back->fWLWords), QStringList({ "alpha", "beta", "gamma" }));
    EXPECT_EQ(byFrequency(*back->fWLWords), QStringList({ "alpha", "beta", "gamma" }));
    EXPECT_EQ(back->fStats->Count(), 2);
    // A file ending after the statistics reads with an empty key-word list.
    EXPECT_EQ(back->fKeywordsList->Count(), 0);
}

TEST_F(WholeWordlist, TruncatedOrLyingFilesAnswerFalse)
{
    auto h = newHolder();
    fill(*h);
    const QString name = dir.file(QStringLiteral("whole.lst"));
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    const QByteArray file = kv::test::readAll(name);
    const QString cutName = dir.file(QStringLiteral("cut.lst"));
    // Steps 37 bytes through most of the file, then every byte in the last 300, where the trailing
    // blocks lie; any cut short of the full size must fail.
    for (qsizetype cut = 0; cut < file.size(); cut += (cut > file.size() - 300 ? 1 : 37)) {
        ASSERT_TRUE(kv::test::writeAll(cutName, file.left(cut)));
        auto back = newHolder();
        EXPECT_FALSE(back->ReadWholeFromFile(cutName, kWordlistOwnerTool).b1) << "cut at " << cut;
    }

    const Layout l = layoutOf(*h, file.size());
    // The main list's entries follow one byte, the 4-byte frequency-order count and 10 four-byte
    // frequency numbers; each block's entry count is overwritten 12 bytes into it.
    const qsizetype listBlock = l.mainStart + 5 + 4 * 10;
    const qsizetype statsListBlock = l.mainStart + l.mainSize;
    // One byte separates the statistics block from the key-word block.
    const qsizetype keyWordsListBlock = statsListBlock + l.statsSize + 1;
    struct Lie {
        const char* what;
        qsizetype at;
        int32_t value;
    };
    // Each lie is a huge or negative count written over a valid file; every one must be refused.
    for (const Lie& lie : { Lie { "frequency order count", l.mainStart + 1, 0x7FFFFFF0 },
             Lie { "frequency order count, negative", l.mainStart + 1, -2 },
             Lie { "main list entries", listBlock + 12, 0x7FFFFFF0 },
             Lie { "statistics entries", statsListBlock + 12, 0x7FFFFFF0 },
             Lie { "key-word entries", keyWordsListBlock + 12, 0x7FFFFFF0 } }) {
        SCOPED_TRACE(lie.what);
        QByteArray lying = file;
        std::memcpy(lying.data() + lie.at, &lie.value, 4);
        ASSERT_TRUE(kv::test::writeAll(cutName, lying));
        auto back = newHolder();
        EXPECT_FALSE(back->ReadWholeFromFile(cutName, kWordlistOwnerTool).b1);
    }
}

TEST_F(WholeWordlist, ARelationshipsFileReadsBackWithItsPairs)
{
    auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkRelationships), false, false);
    auto e = std::make_unique<TRelationshipEntry>(h->fRelationships.get());
    e->data.word1 = QStringLiteral("strong");
    e->data.word2 = QStringLiteral("tea");
    e->data.fixed.joint = 7;
    e->data.fixed.scores[1] = 5.5f;
    h->fRelationships->Add(std::move(e));
    h->fRelationships->fSourceIndexFilename = QStringLiteral("/corpora/news");
    const QString name = dir.file(QStringLiteral("rel.lst"));
    // Saved from a holder of the relationships kind.
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = newHolder();
    // Read into a word-list holder: the file, not the holder's starting kind, decides the list
    // type.
    ASSERT_TRUE(back->ReadWholeFromFile(name, kWordlistOwnerTool).b1);
    EXPECT_EQ(back->ListType(), kv::lkRelationships);
    ASSERT_EQ(back->fRelationships->Count(), 1);
    const TMutualInfo_recFeb2016 d = back->fRelationships->MIData(0);
    EXPECT_EQ(d.word1, QStringLiteral("strong"));
    EXPECT_EQ(d.word2, QStringLiteral("tea"));
    EXPECT_EQ(d.fixed.joint, 7);
    EXPECT_EQ(d.fixed.scores[1], 5.5f);
    EXPECT_EQ(back->fRelationships->fSourceIndexFilename, QStringLiteral("/corpora/news"));
    EXPECT_EQ(back->ExtraStuffParentFilename(), QStringLiteral("/corpora/news")); // its parent is its index
    // A damaged start of the list is refused, never a crash.
    QByteArray bytes = kv::test::readAll(name);
    // Finds a four-byte marker in the saved file; it must not be at offset 0.
    const qsizetype at = bytes.indexOf(QByteArray("\xDC\xFE\xCD\xAB", 4));
    ASSERT_GT(at, 0);
    // Changing two of its bytes must make the read fail instead of reading on.
    bytes[at] = 'x';
    bytes[at + 2] = 'y';
    ASSERT_TRUE(kv::test::writeAll(name, bytes));
    EXPECT_FALSE(newHolder()->ReadWholeFromFile(name, kWordlistOwnerTool).b1);
}

TEST(WordlistComparison, WithoutAComparerFailsAndKeepsTheKeyWordList)
{
    // The comparer is a global hook; clearing it first makes the test independent of earlier
    // registrations.
    SetWordlistComparer({});
    auto h = newHolder();
    const TKeyWordList* before = h->fKeywordsList.get();
    EXPECT_FALSE(h->ComparedWordlists(QStringLiteral("/a.lst"), QStringLiteral("/b.lst"), 1).OK);
    // A failed comparison leaves the existing key-word list object in place.
    EXPECT_EQ(h->fKeywordsList.get(), before);

    // A registered comparer's key words become the holder's, owned by it.
    SetWordlistComparer([](T_WholeWordlistHolder& asker, const QString&, const QString&, uint8_t,
                            std::unique_ptr<TKeyWordList>& keyWords) {
        // The comparer fills the out-parameter; the holder then owns the new list.
        keyWords = std::make_unique<TKeyWordList>(&asker, 0);
        auto e = std::make_unique<TKeyWordEntry>(keyWords.get());
        e->data.w = QStringLiteral("WHALE");
        keyWords->Add(std::move(e));
        TKVComputeResultRec r;
        r.OK = true;
        return r;
    });
    EXPECT_TRUE(h->ComparedWordlists(QStringLiteral("/a.lst"), QStringLiteral("/b.lst"), 1).OK);
    // Cleared again before the checks so no later test finds this comparer.
    SetWordlistComparer({});
    EXPECT_EQ(h->fKeywordsList->GetKWSAsStringList(), QStringList { QStringLiteral("WHALE") });
    // Both the adopted list and its statistics report h as their holder.
    EXPECT_EQ(h->fKeywordsList->Holder(), h.get());
    EXPECT_EQ(h->fKeywordsList->fKWStats->Holder(), h.get());
}

// An open index as the holder sees it: it names its settings and nothing else.
class SettingsOnlyIndex : public TWordlistIndexHook, public TIndexAnalysesHook {
public:
    // Each analysis entry point does nothing or reports failure; only the settings and details
    // methods return data.
    void RunningWord(int32_t, uint32_t, int64_t, int64_t) override { }
    void MarkLastWord(uint32_t) override { }
    bool ReadyToStartComputing() override { return false; }
    bool StartOfText(const TWordlistTree&, int64_t, int64_t) override { return false; }
    bool EndOfText(TSectionStartsList&) override { return false; }
    bool ProcessAfterWordHandling(const QStringList&, const TKVStatsList&) override { return false; }
    void Abandon() override { }
    QString LastError() const override { return {}; }
    bool ComputeMIAssociation(TRelationshipsList&) override { return false; }
    bool ComputeClusters(const TOnClusterAddToWordlist&, const std::function<void()>&) override { return false; }
    float ClusterDispersion(const TNeighbourRec&) override { return 0; }
    bool TypeRecArrayToString(const std::vector<uint32_t>&, QString&) const override { return false; }
    const TWordlist_index_settings_rec& AnalysisSettings() const override { return settings_; }
    void ResetTheSettingsFromTextbuf() override { }
    // Distinct lines for index and cluster details let the notes test tell which ones were added.
    QStringList DetailsOfCurrentSettings(bool clustering) const override
    {
        return clustering ? QStringList { "cluster line 1", "cluster line 2" }
                          : QStringList { "index line 1", "index line 2" };
    }
    bool AnalysisStopped() const override { return false; }
    const TKVStatsList* IndexStats() const override { return nullptr; }
    bool IndexIsUnicode() const override { return true; }
    std::unique_ptr<TMovingWindowResult> ComputeMovingWindow(int32_t, int32_t, const QStringList&) override
    {
        return nullptr;
    }

private:
    TWordlist_index_settings_rec settings_ {};
};

// Builds a holder of the relationships kind with one entry per (word1, word2, joint) tuple.
std::unique_ptr<T_WholeWordlistHolder> relationshipsHolder(
    std::initializer_list<std::tuple<const char*, const char*, int32_t>> pairs)
{
    auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkRelationships), false, false);
    for (const auto& [w1, w2, joint] : pairs) {
        auto e = std::make_unique<TRelationshipEntry>(h->fRelationships.get());
        e->data.word1 = QString::fromUtf8(w1);
        e->data.word2 = QString::fromUtf8(w2);
        e->data.fixed.joint = joint;
        h->fRelationships->Add(std::move(e));
    }
    return h;
}

// Merging whole results: word lists add their counts, texts and running
// words; relationships lists merge only while an index is open. Either way
// the notes say what was merged.
TEST_F(WholeWordlist, MergingWholeResults)
{
    auto a = newHolder(), b = newHolder();
    addWords(*a->fWLWords, { { "cat", 3, 1 }, { "dog", 2, 1 } });
    addWords(*b->fWLWords, { { "dog", 5, 1 }, { "emu", 1, 1 } });
    addText(*a->fStats, "/corpus/one.txt", 5);
    addText(*b->fStats, "/corpus/two.txt", 6);
    a->WordlistCounts.running_words = 5;
    b->WordlistCounts.running_words = 6;
    b->MainNotes() << QStringLiteral("made from two");
    // b's frequencies are added to a's: dog 2 + 5 = 7; cat and emu come from one side only.
    ASSERT_TRUE(a->MergeWith(b.get(), QStringLiteral("two.lst")));
    const auto freqOf = [&](const char* w) {
        const int32_t row = a->fWLWords->Find_Word(QString::fromUtf8(w));
        return row < 0 ? -1 : a->fWLWords->Entry(row)->data.freq;
    };
    EXPECT_EQ(std::tuple(freqOf("cat"), freqOf("dog"), freqOf("emu")), std::tuple(3, 7, 1));
    EXPECT_EQ(a->fStats->Count(), 2);
    // b's running words are recorded as merged, 6.
    EXPECT_EQ(a->WordlistCounts.merged_running_words, 6);
    EXPECT_EQ(a->WordlistCounts.merged_entries, 3);
    EXPECT_TRUE(a->MainNotes().contains(QStringLiteral("made from two")));

    auto r = relationshipsHolder({ { "strong", "tea", 7 } });
    auto s = relationshipsHolder({ { "heavy", "rain", 4 } });
    // Without an index handler a relationships merge is refused and nothing changes.
    EXPECT_FALSE(r->MergeWith(s.get(), QStringLiteral("rel2.lst"))); // no index open
    EXPECT_EQ(r->fRelationships->Count(), 1);
    r->SetIndexHandler(std::make_unique<SettingsOnlyIndex>());
    ASSERT_TRUE(r->MergeWith(s.get(), QStringLiteral("rel2.lst")));
    ASSERT_EQ(r->fRelationships->Count(), 2);
    // Merged entries are ordered by first word: heavy before strong.
    EXPECT_EQ(r->fRelationships->MIData(0).word1, QStringLiteral("heavy")); // in word order
    EXPECT_EQ(r->fRelationships->MIData(1).word1, QStringLiteral("strong"));
    // The merge moves s's entries out, leaving s empty.
    EXPECT_EQ(s->fRelationships->Count(), 0);
    EXPECT_TRUE(std::any_of(r->MainNotes().begin(), r->MainNotes().end(),
        [](const QString& line) { return line.contains(QStringLiteral("rel2.lst")); }));
}

// The settings notes of a holder with an index describe the index; those of
// a cluster list also say which clusters were computed, and how. (A block of
// details has one TAB fewer on its first line.)
TEST_F(WholeWordlist, SettingsNotesDescribeTheIndexAndTheClusters)
{
    // Index settings are global; before is saved here and restored at the end.
    TWordlist_index_settings_rec before {}, hub {};
    GetWordlistIndexSettings(before);
    hub = before;
    hub.clusterSettings.minLength = 2;
    hub.clusterSettings.maxLength = 4;
    SetWordlistIndexSettings(hub);
    SettingsOnlyIndex index;
    // The cluster heading text for lengths 2 to 4, as the notes should contain it.
    const QString clusters = Format(_KVXtoYWordClusters, { 2, 4 });
    struct Case {
        bool indexOpen, clusterNotes;
        bool indexLines, clusterLines;
    };
    // Nothing open gives no detail lines; an open index gives its lines; cluster notes with
    // clusterNotesIndex give the index lines plus the cluster heading and lines, even with no
    // index open.
    for (const Case& c : { Case { false, false, false, false }, Case { true, false, true, false },
             Case { false, true, true, true } }) {
        // Traces as 0, 10 or 1.
        SCOPED_TRACE(c.indexOpen * 10 + c.clusterNotes);
        auto h = newHolder();
        if (c.indexOpen)
            h->SetIndexHandler(std::make_unique<SettingsOnlyIndex>());
        if (c.clusterNotes) {
            h->adding_cluster_wordlist_notes = true;
            h->clusterNotesIndex = &index;
        }
        h->StartStandardNotes(QStringLiteral("1"), kv::lkWordList, _KVWordList, QString());
        // The main list as well as the index's has index data while one is open.
        EXPECT_EQ(h->fWLWords->DataHasAssociatedIndexData(), c.indexOpen);
        EXPECT_EQ(h->fIndexWords->DataHasAssociatedIndexData(), c.indexOpen);
        const QStringList& n = h->MainNotes();
        // The stub's detail lines appear indented with two TABs, the cluster heading with one.
        EXPECT_EQ(n.contains(QStringLiteral("\t\tindex line 2")), c.indexLines) << n.join(u'|').toStdString();
        EXPECT_EQ(n.contains(QStringLiteral("\t") + clusters), c.clusterLines);
        EXPECT_EQ(n.contains(QStringLiteral("\t\tcluster line 2")), c.clusterLines);
        if (c.clusterLines) {
            // The cluster heading comes before the cluster details.
            EXPECT_LT(n.indexOf(QStringLiteral("\t") + clusters), n.indexOf(QStringLiteral("\t\tcluster line 2")));
        }
    }
    SetWordlistIndexSettings(before);
}

} // namespace

TEST_F(WholeWordlist, GridColumnsFollowTheirDataAndTheTextsColumnKnowsOneText)
{
    // The heading width of the running tool reaches every registered list.
    const int32_t savedWidth = GetBaseHeadingsWidth(current_tool_var);
    // Headings take the base width when the holder is built, so the width is set before newHolder
    // and restored right after; the lists keep 93.
    ASSERT_TRUE(SetBaseHeadingsWidth(current_tool_var, 93));
    auto h = newHolder();
    SetBaseHeadingsWidth(current_tool_var, savedWidth);
    ASSERT_FALSE(h->fWLWords->GridHeadings.empty());
    EXPECT_EQ(h->fWLWords->GridHeadings[2].width, 93);
    EXPECT_EQ(h->fDetailedConsistencyList->GridHeadings[1].width, 93);
    // The statistics list has the headings of its kind, at that width too.
    ASSERT_EQ(h->fStats->GridHeadings.size(), size_t(kStatsColumnCount));
    EXPECT_EQ(h->fStats->GridHeadings[3].title, StatsColumnHeading(3));
    EXPECT_EQ(h->fStats->GridHeadings[3].width, 93);
    // The settings road (tag 233) shows the dispersion column only while the
    // list has dispersion data.
    addWords(*h->fWLWords, { { "the", 5, 3, 0.5f }, { "cat", 2, 1, 0.25f } });
    addText(*h->fStats, "/corpus/one.txt", 7);
    h->fWLWords->has_dispersion_data = false; // as a list stored without them reads
    // Tag 233 re-applies the settings to the main list, recomputing which columns are visible.
    h->UpdateSettingsFromTextbuf(233, h->fWLWords.get(), kv::lkWordList);
    // Column 6, dispersion, hides without dispersion data; column 4, texts, stays visible.
    EXPECT_FALSE(h->fWLWords->GridHeadings[6].visible);
    EXPECT_TRUE(h->fWLWords->GridHeadings[4].visible);
    h->fWLWords->has_dispersion_data = true;
    h->UpdateSettingsFromTextbuf(233, h->fWLWords.get(), kv::lkWordList);
    EXPECT_TRUE(h->fWLWords->GridHeadings[6].visible);
    // A list of one text: a word is in at most that text, whatever its entry says.
    const int32_t the = h->fWLWords->Find_Word(QStringLiteral("the"));
    ASSERT_GE(the, 0);
    // With one text, the texts column shows 1 although the entry's n_files is 3, and column 5
    // shows 100 %.
    EXPECT_EQ(h->fWLWords->NumericalData(4, the), 1.0);
    EXPECT_EQ(h->fWLWords->NumericalData(5, the), 100.0); // and all of the texts
    addText(*h->fStats, "/corpus/two.txt", 7);
    // With a second text the stored n_files of 3 shows again.
    EXPECT_EQ(h->fWLWords->NumericalData(4, the), 3.0);
}
