// Stored results of every kind saved where a symbolic link stands: nothing is
// written through the link, and nothing is made where it points.
#include "zudoverance_test_support.h"

#include "tool_tables.h"
#include "batch_run.h"
#include "keywords_holder.h"
#include "text_statistics.h"
#include "wordlist.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::unique_ptr<T_WholeWordlistHolder> newWordlistHolder()
{
    auto h = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
    h->WordlistSettings.SetAllDefaults();
    return h;
}

enum class Link { Dangling, ToFile };

// Where the result goes (`results`) and where the planted link leads (`elsewhere`).
struct Scene {
    explicit Scene(Link link, const QString& name)
        : results(dir.file(QStringLiteral("results")))
        , pointed(dir.file(QStringLiteral("elsewhere/target")))
        , at(results + u'/' + name)
    {
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("results")));
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
        if (link == Link::ToFile) {
            EXPECT_TRUE(kv::test::writeAll(pointed, "KEEP ME"));
        }
        EXPECT_TRUE(QFile::link(pointed, at));
    }

    // The link stands as it was and what it leads to is untouched.
    void expectNothingOutsideChanged(Link link) const
    {
        EXPECT_EQ(QFileInfo(at).symLinkTarget(), pointed);
        if (link == Link::ToFile) {
            EXPECT_EQ(entries(dir.file(QStringLiteral("elsewhere"))), QStringList { "target" });
            EXPECT_EQ(kv::test::readAll(pointed), "KEEP ME");
        } else {
            EXPECT_TRUE(entries(dir.file(QStringLiteral("elsewhere"))).isEmpty());
        }
    }

    kv::test::ScratchDir dir;
    QString results;
    QString pointed;
    QString at;
};

class StoredResultsAtLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCurrentTool(ttWordlist);
        BatchProcedures = kv::freshBatchProcedures();
    }
    void TearDown() override { BatchProcedures = kv::freshBatchProcedures(); }

    // A word list saved as the one result of a batch into `folder`.
    static std::unique_ptr<T_WholeWordlistHolder> savedInBatch(const QString& folder, const QString& source)
    {
        BatchProcedures.mode = 1;
        BatchProcedures.BatchRootFolder = folder;
        auto h = newWordlistHolder();
        EXPECT_TRUE(h->BatchSaveToTempDir(source, 0, 1, 0.0));
        return h;
    }
};

TEST_F(StoredResultsAtLinks, ASaveAtALinkIsRefused)
{
    // Each kind of stored result, saved at its own name where a link stands.
    const struct {
        const char* name;
        std::function<bool(const QString&)> save;
    } kinds[] = {
        { "words.lst",
            [](const QString& at) {
                auto h = newWordlistHolder();
                return h->SaveToFile(at, 0, 0, 96);
            } },
        { "key.kws",
            [](const QString& at) {
                T_WholeKeywordsHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
                    TOnFileInformation {}, uint8_t(kv::lkKeyWords), false, false);
                return h.SaveToFile(at, 0, 0, 96);
            } },
        { "lines.cnc",
            [](const QString& at) {
                kv::test::ScratchDir texts;
                auto h = zt::newHolder();
                EXPECT_TRUE(h->MakeZudoverance(zt::writeTexts(texts, { "a cat and a dog" }), "cat"));
                return h->SaveToFile(at, 0, 0, 96);
            } },
        { "texts.stats",
            [](const QString& at) {
                auto h = newWordlistHolder();
                return h->fStats->SaveToFile(at);
            } },
    };
    for (const auto& kind : kinds) {
        for (const Link link : { Link::Dangling, Link::ToFile }) {
            SCOPED_TRACE(std::string(kind.name)
                + (link == Link::Dangling ? " at a dangling link" : " at a link to a file"));
            Scene scene(link, QString::fromLatin1(kind.name));
            EXPECT_FALSE(kind.save(scene.at));
            scene.expectNothingOutsideChanged(link);
            EXPECT_EQ(entries(scene.results), QStringList { kind.name }) << "no temporary file is left";

            // The same save at a free name beside it works: the refusal is the link's.
            EXPECT_TRUE(kind.save(scene.results + QStringLiteral("/free.") + QFileInfo(kind.name).suffix()));
        }
    }
}

TEST_F(StoredResultsAtLinks, ABatchResultTakesTheNextFreeNameBesideALink)
{
    for (const Link link : { Link::Dangling, Link::ToFile }) {
        SCOPED_TRACE(link == Link::Dangling ? "dangling link" : "link to a file");
        Scene scene(link, QStringLiteral("text.lst"));
        const auto h = savedInBatch(scene.results, QStringLiteral("/corpus/text.txt"));
        const QString saved = scene.results + QStringLiteral("/text (2).lst");
        EXPECT_EQ(h->OneBatchFname, saved);
        EXPECT_TRUE(QFileInfo(saved).isFile() && !QFileInfo(saved).isSymLink());
        EXPECT_TRUE(newWordlistHolder()->ReadWholeFromFile(saved, 0).b1);
        scene.expectNothingOutsideChanged(link);
        EXPECT_EQ(entries(scene.results), (QStringList { "text (2).lst", "text.lst" }));
    }
    // A free name is taken as it is; a name taken by a link leading nowhere is not free.
    kv::test::ScratchDir dir;
    EXPECT_EQ(kv::ForcedToBeNewFile(dir.file("a.lst")), dir.file("a.lst"));
    ASSERT_TRUE(QFile::link(dir.file("nowhere"), dir.file("a.lst")));
    ASSERT_TRUE(QFile::link(dir.file("nowhere"), dir.file("a (2).lst")));
    EXPECT_EQ(kv::ForcedToBeNewFile(dir.file("a.lst")), dir.file("a (3).lst"));
}

TEST_F(StoredResultsAtLinks, TheBatchZipIsNotWrittenAtALink)
{
    for (const Link link : { Link::Dangling, Link::ToFile }) {
        SCOPED_TRACE(link == Link::Dangling ? "dangling link" : "link to a file");
        Scene scene(link, QStringLiteral("batch.zip"));
        const auto h = savedInBatch(scene.results, QStringLiteral("/corpus/one.txt"));
        EXPECT_FALSE(h->BatchZipFromTempDir(QStringLiteral(".lst"), QStringLiteral("batch.zip"), 1));
        scene.expectNothingOutsideChanged(link);
        // The result stays where it was saved, for a later try.
        EXPECT_EQ(entries(scene.results), (QStringList { "batch.zip", "one.lst" }));
    }
}

} // namespace
