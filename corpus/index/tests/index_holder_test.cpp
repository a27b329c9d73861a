// The word-list holder's road through an index: texts made into an index as a
// word list of kind 23, the index opened with its words loaded into the
// holder's index word list, a lemma joined there and the list saved back.
#include "index_test_support.h"

#include "resource_strings.h"
#include "kv_format.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace kv::test;

struct WordRow {
    const char* word;
    int32_t freq, texts;
};

class IndexHolderRoad : public ::testing::Test {
protected:
    ScratchDir dir;
    QString base;

    void SetUp() override
    {
        const QByteArray texts[] = { "The cat sat. The cats sat on the mat.\n", "A cat ran; the dog sat.\n" };
        std::vector<TChosenFileDetailsFullRec> chosen;
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("t%1.txt").arg(i);
            ASSERT_TRUE(writeAll(dir.file(name), texts[i]));
            TChosenFileDetailsFullRec d;
            d.folderName = dir.path();
            d.base.name = name;
            chosen.push_back(d);
        }
        base = dir.file("animals");
        auto h = indexHolder();
        h->WordlistSettings.SetAllDefaults();
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.maxWordLength = 49;
        QString why;
        ASSERT_TRUE(StartAnIndexHandler(*h, base, 0, &why)) << why.toStdString();
        int converted = 0;
        ASSERT_TRUE(h->MakeWordlist(chosen, 0, kv::lkIndex, converted)) << h->error_message.toStdString();
    }

    // A holder made for another kind, as a window opening an index has one.
    static std::unique_ptr<T_WholeWordlistHolder> plainHolder()
    {
        return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
    }
};

TEST_F(IndexHolderRoad, OpensWithTheIndexWordsAndSavesLemmasNotesAndHeadings)
{
    auto h = plainHolder();
    const QString name = base + QStringLiteral(".tokens");
    ASSERT_TRUE(OpenAnIndexAndLoadWords(*h, name).b1) << h->error_message.toStdString();
    EXPECT_EQ(h->ListType(), kv::lkIndex);
    EXPECT_EQ(h->OpenedFilename, name);
    ASSERT_NE(dynamic_cast<TIndexHandler*>(h->IndexHandler()), nullptr);
    EXPECT_EQ(h->fStats->Count(), 2);
    EXPECT_FALSE(h->fIndexWords->fModified);

    // Counted by hand from the two texts (case folded, alphabetical).
    const WordRow want[] = { { "A", 1, 1 }, { "CAT", 2, 2 }, { "CATS", 1, 1 }, { "DOG", 1, 1 }, { "MAT", 1, 1 },
        { "ON", 1, 1 }, { "RAN", 1, 1 }, { "SAT", 3, 2 }, { "THE", 4, 2 } };
    TKVWordList& list = *h->fIndexWords;
    ASSERT_EQ(list.Count(), int32_t(std::size(want)));
    for (int32_t i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(want[i].word);
        EXPECT_EQ(list.Entry(i)->data.w, QString::fromLatin1(want[i].word));
        EXPECT_EQ(int32_t(list.Entry(i)->data.freq), want[i].freq);
        EXPECT_EQ(int32_t(list.Entry(i)->data.n_files), want[i].texts);
    }

    // "cats" joined under "cat", and a word the index does not hold under it.
    TWordlistEntry* cat = list.Entry(list.Find_Word(QStringLiteral("CAT")));
    ASSERT_NE(cat, nullptr);
    auto cats = std::make_unique<TWordlistEntry>();
    cats->data.w = QStringLiteral("CATS");
    cats->data.freq = 1;
    cat->AddPrivateJoinInstance(std::move(cats));
    auto kitten = std::make_unique<TWordlistEntry>();
    kitten->data.w = QStringLiteral("KITTEN");
    cat->AddPrivateJoinInstance(std::move(kitten));
    list.fModified = true;
    h->fNotes.append(QStringLiteral("a note of the user"));
    list.GridHeadings[2].title = QStringLiteral("How often");

    ASSERT_TRUE(h->SaveToFile(QStringLiteral("ignored.lst"), 0, 0, 96));
    EXPECT_FALSE(list.fModified);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("ignored.lst")));
    auto* index = dynamic_cast<TIndexHandler*>(h->IndexHandler());
    ASSERT_EQ(index->LemmaExtras.size(), 1u);
    EXPECT_EQ(index->WordFromWordType(index->LemmaExtras[0].head), QStringLiteral("CAT"));
    ASSERT_EQ(index->LemmaExtras[0].variants.size(), 1u);
    EXPECT_EQ(index->WordFromWordType(index->LemmaExtras[0].variants[0]), QStringLiteral("CATS"));

    auto again = plainHolder();
    ASSERT_TRUE(OpenAnIndexAndLoadWords(*again, base).b1) << again->error_message.toStdString();
    EXPECT_TRUE(again->fNotes.contains(QStringLiteral("a note of the user")));
    EXPECT_EQ(again->fIndexWords->GridHeadings[2].title, QStringLiteral("How often"));
    EXPECT_EQ(again->fIndexWords->Count(), int32_t(std::size(want)));
    EXPECT_EQ(again->fStats->Count(), 2);
}

TEST_F(IndexHolderRoad, RefusalsLeaveNothingBehind)
{
    // A missing index: nothing opened, nothing created.
    auto h = plainHolder();
    const QString missing = dir.file("none");
    EXPECT_FALSE(OpenAnIndexAndLoadWords(*h, missing).b1);
    EXPECT_FALSE(h->error_message.isEmpty());
    EXPECT_EQ(h->IndexHandler(), nullptr);
    EXPECT_EQ(h->ListType(), kv::lkWordList);
    for (const char* ext : { ".tokens", ".types", ".stats", ".markup" })
        EXPECT_FALSE(QFileInfo::exists(missing + QLatin1String(ext))) << ext;
    // A list of kind 23 without an index cannot be saved as a word list.
    h->SetListType(kv::lkIndex);
    const QString lst = dir.file("words.lst");
    EXPECT_FALSE(h->SaveToFile(lst, 0, 0, 96));
    EXPECT_FALSE(QFileInfo::exists(lst));
}

TEST_F(IndexHolderRoad, StopListWordsAreNotLoaded)
{
    auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), true, false);
    ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("THE\nA\n"), llStop), 2);
    const bool opened = OpenAnIndexAndLoadWords(*h, base).b1;
    UnloadAllLists();
    ASSERT_TRUE(opened) << h->error_message.toStdString();
    EXPECT_EQ(h->fIndexWords->Find_Word(QStringLiteral("THE")), -1);
    EXPECT_EQ(h->fIndexWords->Find_Word(QStringLiteral("A")), -1);
    EXPECT_GE(h->fIndexWords->Find_Word(QStringLiteral("CAT")), 0);
}

TEST_F(IndexHolderRoad, LemmaListJoinsTheIndexWordsAfterTheStopList)
{
    auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), true, true);
    ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("THE\n"), llStop), 1);
    // CATS under CAT; THE is a stop word, so DOG gets nothing; ANIMAL is no
    // type of the index and becomes a head of its own over RAN and MAT.
    ASSERT_EQ(LoadedFromText(current_tool_var,
                  QStringLiteral("CAT -> CATS\nDOG -> THE\nANIMAL -> RAN,MAT\n"), llLemma),
        4); // one per form
    const bool opened = OpenAnIndexAndLoadWords(*h, base).b1;
    UnloadAllLists();
    ASSERT_TRUE(opened) << h->error_message.toStdString();
    TKVWordList& list = *h->fIndexWords;
    const struct {
        const char* head;
        int32_t joinedTotal;
    } heads[] = { { "CAT", 1 }, { "DOG", 0 }, { "ANIMAL", 2 } };
    for (const auto& row : heads) {
        SCOPED_TRACE(row.head);
        const int32_t at = list.Find_Word(QString::fromLatin1(row.head));
        ASSERT_GE(at, 0);
        EXPECT_EQ(list.Entry(at)->JoinedWordDatum(), row.joinedTotal);
        EXPECT_EQ(list.Entry(at)->GetHasJoined(), row.joinedTotal > 0);
    }
    for (const char* variant : { "CATS", "RAN", "MAT" }) {
        const int32_t at = list.Find_Word(QString::fromLatin1(variant));
        ASSERT_GE(at, 0) << variant;
        EXPECT_TRUE(list.Entry(at)->GetJoinedElsewhere()) << variant;
    }
    EXPECT_EQ(list.Find_Word(QStringLiteral("THE")), -1);
    // The frequency order counts the joined forms: SAT 3, CAT 2 + 1 (the
    // earlier row of two equals comes second), ANIMAL 0 + 2.
    EXPECT_EQ(list.WordlistData(true, 0).w, QStringLiteral("SAT"));
    EXPECT_EQ(list.WordlistData(true, 1).w, QStringLiteral("CAT"));
    EXPECT_EQ(list.WordlistData(true, 2).w, QStringLiteral("ANIMAL"));
    EXPECT_FALSE(list.fModified);
}

} // namespace
