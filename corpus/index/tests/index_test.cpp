// Building, saving, reopening and looking up tiny corpus indexes.
#include "index_test_support.h"

#include "resource_strings.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "chosen_texts.h"
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kv::test;

struct Opened {
    std::unique_ptr<T_WholeWordlistHolder> holder = indexHolder();
    std::unique_ptr<TIndexHandler> h;
    explicit Opened(const QString& base)
        : h(std::make_unique<TIndexHandler>(holder.get(), 2, base))
    {
    }
};

struct TypeFacts {
    QString word;
    int32_t freq, n_texts, first, last;
};

TEST(IndexBuild, TinyCorporaReopenWithTheirCounts)
{
    struct Case {
        const char* name;
        std::vector<const char*> texts;
        std::vector<TypeFacts> types; // by type number
        int32_t dudSeeds;
    };
    const Case cases[] = {
        { "one type", { "ONE ONE ONE" }, { { "ONE", 3, 1, 0, 2 } }, 19 },
        // A word spelt like a seed is an ordinary word; the other seeds go.
        { "seed word", { "M_8z A M_8z" }, { { "M_8z", 2, 1, 0, 2 }, { "A", 1, 1, 1, 1 } }, 18 },
        // Repeats in one text count one text; texts 1 and 3 count two.
        { "texts against repeats", { "A A B", "C", "A" },
            { { "A", 3, 2, 0, 4 }, { "B", 1, 1, 2, 2 }, { "C", 1, 1, 3, 3 } }, 19 },
        // An empty first text writes nothing and marks nothing.
        { "empty first text", { "", "X Y" }, { { "X", 1, 1, 0, 0 }, { "Y", 1, 1, 1, 1 } }, 19 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString base = dir.file("corpus");
        std::vector<Text> texts;
        for (const char* t : c.texts)
            texts.push_back(textOf(QString::fromUtf8(t)));
        Feed at;
        auto holder = indexHolder();
        {
            TIndexHandler h(holder.get(), 0, base);
            ASSERT_TRUE(h.LoadedTheFiles()) << h.LastError().toStdString();
            feed(h, texts, at);
            ASSERT_TRUE(h.Save(h.Notes, h.GridHeadings)) << h.LastError().toStdString();
            EXPECT_EQ(h.DudSeeds, c.dudSeeds);
        }
        Opened o(base);
        ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
        ASSERT_EQ(o.h->GetTypes(), int32_t(c.types.size()));
        for (size_t i = 0; i < c.types.size(); ++i) {
            const TIndexTypeRec* t = o.h->PointerFromWordType(int32_t(i));
            ASSERT_NE(t, nullptr);
            const TypeFacts& want = c.types[i];
            EXPECT_EQ(t->w, want.word);
            EXPECT_EQ(t->r.word_type_num, uint32_t(i)); // marks cleared when stored
            EXPECT_EQ(t->r.freq, want.freq) << want.word.toStdString();
            EXPECT_EQ(t->r.n_texts, want.n_texts) << want.word.toStdString();
            EXPECT_EQ(t->r.first_token_place, want.first);
            EXPECT_EQ(t->r.last_token_place, want.last);
            EXPECT_EQ(o.h->WordNumberFromWord(want.word), int32_t(i));
        }
    }
}

TEST(IndexBuild, MarksOfWhatFollowsEachWord)
{
    ScratchDir dir;
    const QString base = dir.file("marks");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A, B. C | D E"), textOf("F.") }, at));
    const std::vector<TTokensFileRec> t = tokensOf(base);
    ASSERT_EQ(t.size(), 6u);
    const uint32_t want[] = { 0x10000000, 0x30000000, 0x40000000, 0, 0x80000000, 0x80000000 };
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].word_type_number & 0xF0000000u, want[i]) << i;
        EXPECT_EQ(t[i].word_type_number & kTypeNumberMask, uint32_t(i)) << i;
    }
    // The end of a text clears the other marks of its last word.
    EXPECT_TRUE(TypeRecIsTextEnd(t[5].word_type_number) && !TypeRecIsSentEnd(t[5].word_type_number));
    EXPECT_EQ(t[4].file_number, 1);
    EXPECT_EQ(t[5].file_number, 2);
    EXPECT_EQ(t[3].file_byte_position, 30);
}

TEST(IndexBuild, AddingTextsContinuesNumbersAndChains)
{
    ScratchDir dir;
    const QString base = dir.file("grow");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B A") }, at));
    QString error;
    ASSERT_TRUE(buildIndex(base, 1, { textOf("C A"), textOf("B") }, at, &error)) << error.toStdString();
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
    EXPECT_EQ(o.h->GetTypes(), 3);
    EXPECT_EQ(o.h->WordNumberFromWord(u"C"), 2); // after the two types already there
    EXPECT_EQ(o.h->CurrentTokenIndexSize(), 6);
    TTokenRecAndPlaceList places;
    ASSERT_TRUE(o.h->ListOfAllContextsToAWord(u"A", places));
    ASSERT_EQ(places.size(), 3u); // the old occurrences lead on to the new one
    EXPECT_EQ(places[2].index_place, 4);
    EXPECT_EQ(places[2].data.file_number, 2);
    EXPECT_EQ(places[2].data.next_known_token, -1);
    EXPECT_EQ(o.h->PointerFromWordType(0)->r.n_texts, 2);
    EXPECT_EQ(o.h->PointerFromWordType(1)->r.n_texts, 2);
}

TEST(IndexBuild, StoppedOrFailedRunsLeaveTheOldIndex)
{
    ScratchDir dir;
    const QString base = dir.file("keep");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B") }, at));
    const QByteArray tokens = readAll(base + ".tokens"), types = readAll(base + ".types");
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        auto holder = indexHolder();
        {
            TIndexHandler h(holder.get(), mode, base);
            ASSERT_TRUE(h.LoadedTheFiles());
            Feed more = at;
            h.write_buffer_records = 1;
            feed(h, { textOf("C D C D") }, more);
            // Stopped before saving: the handler goes, and the run with it.
        }
        EXPECT_EQ(readAll(base + ".tokens"), tokens);
        EXPECT_EQ(readAll(base + ".types"), types);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4); // no partial files left
        Opened o(base);
        EXPECT_TRUE(o.h->LoadedTheFiles());
        EXPECT_EQ(o.h->WordNumberFromWord(u"C"), -1);
    }
    // A new build of the same name replaces all four files only when saved.
    Feed fresh;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("Z") }, fresh));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    EXPECT_EQ(o.h->GetTypes(), 1);
    EXPECT_EQ(o.h->WordNumberFromWord(u"A"), -1);
}

TEST(IndexBuild, OpeningRefusesWhatIsMissingOrHalfThere)
{
    ScratchDir dir;
    const QString base = dir.file("none");
    {
        Opened o(base);
        EXPECT_FALSE(o.h->LoadedTheFiles());
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // mode 2 creates nothing
    }
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A") }, at));
    QFile::remove(base + ".types");
    for (int mode : { 0, 1, 2 }) {
        auto holder = indexHolder();
        TIndexHandler h(holder.get(), mode, base);
        EXPECT_FALSE(h.LoadedTheFiles()) << mode;
        EXPECT_TRUE(h.LastError().contains(QStringLiteral("none.types"))) << h.LastError().toStdString();
    }
}

TEST(IndexBuild, AnIndexOpensUnderEveryToolOfTheSuite)
{
    const int saved = current_tool_var;
    for (const int builder : { 0, 7 }) {
        SCOPED_TRACE(builder);
        ScratchDir dir;
        const QString base = dir.file("shared");
        current_tool_var = builder;
        Feed at;
        ASSERT_TRUE(buildIndex(base, 0, { textOf("A B A") }, at));
        for (const int runner : { 0, 1, 7, 15 }) {
            current_tool_var = runner;
            Opened o(base);
            EXPECT_TRUE(o.h->LoadedTheFiles()) << runner << " " << o.h->LastError().toStdString();
        }
    }
    current_tool_var = saved;
}

TEST(IndexBuild, FilesOfTwoBuildsAreRefusedAndTheNextBuildRecovers)
{
    ScratchDir dir;
    const QString base = dir.file("mixed"), other = dir.file("other");
    Feed at, otherAt;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B") }, at));
    // The same texts built again: every file alike but for its stamp.
    ASSERT_TRUE(buildIndex(other, 0, { textOf("A B") }, otherAt));
    const std::map<QString, QByteArray> good = { { ".tokens", readAll(base + ".tokens") },
        { ".types", readAll(base + ".types") }, { ".stats", readAll(base + ".stats") },
        { ".markup", readAll(base + ".markup") } };
    for (const auto& [ext, bytes] : good) {
        SCOPED_TRACE(ext.toStdString());
        for (const auto& [e, b] : good)
            ASSERT_TRUE(writeAll(base + e, b));
        ASSERT_TRUE(writeAll(base + ext, readAll(other + ext)));
        for (const int mode : { 2, 1 }) {
            auto holder = indexHolder();
            TIndexHandler h(holder.get(), mode, base);
            EXPECT_FALSE(h.LoadedTheFiles()) << mode;
            EXPECT_TRUE(h.LastError().contains(QStringLiteral("mixed") + ext)) << h.LastError().toStdString();
        }
    }
    // A new build replaces the mixed set.
    Feed fresh;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("C") }, fresh));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
    EXPECT_EQ(o.h->WordNumberFromWord(u"C"), 0);
}

TEST(IndexBuild, WhatAKilledBuildLeftIsClearedAndLinksAreNeverWrittenThrough)
{
    ScratchDir dir;
    const QString base = dir.file("safe");
    // A process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const QString left[] = { base + ".tokens.partial", base + ".types.partial",
        base + QStringLiteral(".tokens.partial-%1-AbCdEf").arg(gone) };
    for (const QString& name : left)
        ASSERT_TRUE(writeAll(name, QByteArray("left")));
    // Links at the earlier fixed temporary names and at a final name, to
    // files outside the index.
    const QString outside = dir.file("outside"), outsideStats = dir.file("outside.stats");
    ASSERT_TRUE(writeAll(outside, QByteArray("keep")));
    ASSERT_TRUE(writeAll(outsideStats, QByteArray("keep too")));
    ASSERT_TRUE(QFile::link(outside, base + ".stats.partial"));
    ASSERT_TRUE(QFile::link(outside, base + ".markup.partial"));
    ASSERT_TRUE(QFile::link(outsideStats, base + ".stats"));
    Feed at;
    QString why;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B") }, at, &why)) << why.toStdString();
    EXPECT_EQ(readAll(outside), QByteArray("keep"));
    EXPECT_EQ(readAll(outsideStats), QByteArray("keep too"));
    EXPECT_FALSE(QFileInfo(base + ".stats").isSymLink());
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::System);
    EXPECT_EQ(files, QStringList({ "outside", "outside.stats", "safe.markup", "safe.stats", "safe.tokens",
                         "safe.types" }));
    // A build going on in this process keeps its files from an open beside it.
    auto holder = indexHolder();
    TIndexHandler building(holder.get(), 0, base);
    ASSERT_TRUE(building.LoadedTheFiles());
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("safe.tokens.partial-*") }, QDir::Files).size(), 1);
}

TEST(IndexBuild, ASaveKilledAtAnyStepLeavesTheOldIndexOrTheNewOne)
{
    // A build, an extension (four files each) and an analysis's save of its
    // notes (three files), each killed at every step of putting the new files
    // in place: 0 before anything is committed, 1 once the commit record is
    // written, then after each rename, and last once the record is gone.
    struct Case {
        int mode;
        int lastStep;
    };
    for (const Case c : { Case { 0, 6 }, Case { 1, 6 }, Case { 2, 5 } }) {
        for (int kill = 0; kill <= c.lastStep; ++kill) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", killed at step " << kill);
            ScratchDir dir;
            const QString base = dir.file("cut");
            Feed at;
            ASSERT_TRUE(buildIndex(base, 0, { textOf("OLD WORDS") }, at));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto holder = indexHolder();
                TIndexHandler h(holder.get(), c.mode, base);
                h.onCommitStep = [kill](int step) {
                    if (step == kill)
                        ::raise(SIGKILL);
                };
                h.write_buffer_records = h.event_batch_records = 5;
                if (h.LoadedTheFiles()) {
                    if (c.mode != 2) {
                        Feed fresh = c.mode == 1 ? at : Feed {};
                        feed(h, { textOf("NEW TEXT HERE") }, fresh);
                    }
                    h.Notes.append(QStringLiteral("a note of the new save"));
                    h.Save(h.Notes, h.GridHeadings);
                }
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not reach the step";
            const bool isNew = kill >= 1;
            Feed more;
            {
                Opened o(base);
                ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
                EXPECT_EQ(o.h->WordNumberFromWord(u"NEW") >= 0, isNew && c.mode != 2);
                EXPECT_EQ(o.h->WordNumberFromWord(u"OLD") >= 0, !isNew || c.mode != 0);
                EXPECT_EQ(o.h->Notes.contains(QStringLiteral("a note of the new save")), isNew);
                more.text = o.h->fStats->Count();
                more.running = 10;
            }
            // The open finished the commit and cleared the rest.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                QStringList({ "cut.markup", "cut.stats", "cut.tokens", "cut.types" }));
            // And the index takes more texts as any other.
            QString why;
            ASSERT_TRUE(buildIndex(base, 1, { textOf("MORE") }, more, &why)) << why.toStdString();
            Opened o(base);
            ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
            EXPECT_GE(o.h->WordNumberFromWord(u"MORE"), 0);
        }
    }
}

TEST(IndexBuild, WhatStandsAtTheCommitRecordsNameAndIsNoRecordOfItsOwnIsLeftAlone)
{
    struct Case {
        const char* name;
        QByteArray record; // "%1" stands for a process that has ended
        bool link;
    };
    const Case cases[] = {
        { "a file of the user's", "my notes on the commit", false },
        { "a record naming a file outside the index", "KVINDEXCOMMIT 1\n%1\ncut.tokens.partial-1-AbCdEf\tvictim\n", false },
        { "a record naming another folder", "KVINDEXCOMMIT 1\n%1\n..%2Fvictim\tcut.types\n", false },
        { "a link to a record", "KVINDEXCOMMIT 1\n%1\ncut.tokens.partial-1-AbCdEf\tcut.tokens\n", true },
    };
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString base = dir.file("cut");
        Feed at;
        ASSERT_TRUE(buildIndex(base, 0, { textOf("OLD") }, at));
        const QByteArray record = QByteArray(c.record).replace("%1", QByteArray::number(gone));
        ASSERT_TRUE(writeAll(dir.file("victim"), "VICTIM"));
        ASSERT_TRUE(writeAll(dir.file("cut.tokens.partial-1-AbCdEf"), "not an index file"));
        ASSERT_TRUE(writeAll(dir.file(c.link ? "elsewhere" : "cut.kvcommit"), record));
        if (c.link) {
            ASSERT_TRUE(QFile::link(dir.file("elsewhere"), base + ".kvcommit"));
        }
        {
            Opened o(base);
            ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
            EXPECT_GE(o.h->WordNumberFromWord(u"OLD"), 0);
        }
        // A build does not replace it either, and says why.
        Feed fresh;
        QString why;
        EXPECT_FALSE(buildIndex(base, 0, { textOf("NEW") }, fresh, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("cut.kvcommit"))) << why.toStdString();
        EXPECT_EQ(readAll(c.link ? dir.file("elsewhere") : base + ".kvcommit"), record);
        EXPECT_EQ(readAll(dir.file("victim")), "VICTIM");
        EXPECT_EQ(readAll(dir.file("cut.tokens.partial-1-AbCdEf")), "not an index file");
        Opened o(base);
        ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
        EXPECT_GE(o.h->WordNumberFromWord(u"OLD"), 0);
    }
}

TEST(IndexFiles, ATypeCountBeyondTheFilesBytesIsRefused)
{
    ScratchDir dir;
    const QString base = dir.file("count");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B C") }, at));
    QByteArray types = readAll(base + ".types");
    // 16 MB of zeros: room for the slots of 4 million types, not their records.
    const int32_t claimed = 4 * 1024 * 1024;
    types.append(QByteArray(16 * 1024 * 1024, '\0'));
    std::memcpy(types.data() + 57, &claimed, 4);
    ASSERT_TRUE(writeAll(base + ".types", types));
    TTypeFileStream f(base + ".types", TIndexFileStream::kReadOnly);
    std::vector<TIndexTypeRec> read;
    EXPECT_FALSE(f.ReadAllData(read, 0));
    EXPECT_EQ(read.capacity(), 0u);
}

TEST(IndexFiles, TypeRecordsAndTheirWordsAreLaidOutInOrder)
{
    // Each type: its slot (the position of its record), then the record, its
    // word's length in units (-1 for none) and the units; the headings, the
    // notes and the stamp follow the last. A word longer than the write
    // buffer splits the records across several writes.
    const char16_t borrowed[] = u"xxCDEFyy";
    const struct {
        const char* name;
        QString word;
    } rows[] = {
        { "no word", QString() },
        { "empty word", QStringLiteral("") },
        { "plain word", QString::fromUtf8("\xC3\x80" "B") },
        { "units borrowed, no ending", QString::fromRawData(reinterpret_cast<const QChar*>(borrowed + 2), 4) },
        { "surrogate pair", QString::fromUtf8("\xF0\x9D\x84\x9E" "z") },
        { "longer than the buffer", QString(5 << 20, QLatin1Char('Q')) },
        { "after the long one", QStringLiteral("LAST") },
    };
    std::vector<TIndexTypeRec> types;
    for (size_t i = 0; i < std::size(rows); ++i) {
        TIndexTypeRec t;
        t.r.first_token_place = int32_t(100 + i);
        t.r.last_token_place = int32_t(200 + i);
        t.r.word_type_num = uint32_t(i);
        t.r.freq = int32_t(7 * i + 1);
        t.r.spare[11] = uint8_t(0xA0 + i);
        t.w = rows[i].word;
        types.push_back(t);
    }
    ScratchDir dir;
    const QString name = dir.file("laid.types");
    QByteArray tail;
    {
        TTypeFileStream f(name, TIndexFileStream::kCreate);
        f.width = kv::TextWidth::Utf16;
        f.fGridHeadings = StandardIndexHeadings();
        f.fNotes = { QStringLiteral("a note") };
        f.fStamp = 77;
        ASSERT_TRUE(f.WriteAllData(types));
        tail = f.HeadingsNotesAndStamp(f.fNotes, f.fGridHeadings);
    }
    QByteArray body;
    const auto put32 = [&](int32_t v) { body.append(reinterpret_cast<const char*>(&v), 4); };
    int32_t pos = int32_t(kIndexHeaderSize + 4 * std::size(rows));
    for (const auto& row : rows) {
        put32(pos);
        pos += 36 + 4 + (row.word.isNull() ? 0 : 2 * int32_t(row.word.size()));
    }
    for (const TIndexTypeRec& t : types) {
        body.append(reinterpret_cast<const char*>(&t.r), 36);
        put32(t.w.isNull() ? -1 : int32_t(t.w.size()));
        body.append(reinterpret_cast<const char*>(t.w.constData()), 2 * t.w.size());
    }
    const QByteArray file = readAll(name);
    ASSERT_EQ(file.size(), kIndexHeaderSize + body.size() + tail.size());
    EXPECT_TRUE(file.mid(kIndexHeaderSize + body.size()) == tail);
    const QByteArray written = file.mid(kIndexHeaderSize, body.size());
    int64_t at = 4 * int64_t(std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int64_t n = 36 + 4 + (rows[i].word.isNull() ? 0 : 2 * rows[i].word.size());
        EXPECT_TRUE(written.mid(at, n) == body.mid(at, n)) << rows[i].name;
        at += n;
    }
    EXPECT_TRUE(written.left(4 * std::size(rows)) == body.left(4 * std::size(rows))) << "slots";
    TTypeFileStream back(name, TIndexFileStream::kReadOnly);
    std::vector<TIndexTypeRec> read;
    ASSERT_TRUE(back.ReadAllData(read, 0));
    ASSERT_EQ(read.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(read[i].w, rows[i].word) << rows[i].name;
        EXPECT_EQ(read[i].w.isNull(), rows[i].word.isNull()) << rows[i].name;
    }
}

TEST(IndexBuild, LimitsOfTheLayoutAreRefused)
{
    ScratchDir dir;
    auto holder = indexHolder();
    TIndexHandler h(holder.get(), 0, dir.file("big"));
    ASSERT_TRUE(h.LoadedTheFiles());
    EXPECT_FALSE(h.HandleAWord(u"A", 0, 1, int64_t(1) << 31, 1));
    EXPECT_TRUE(h.LastError().contains(QStringLiteral("2 GB")));
    EXPECT_FALSE(h.HandleAWord(u"B", 0, 2, 0, 1)); // the index is no longer usable
}

TEST(IndexBuild, TwoEqualTypesInAFileAreAnError)
{
    ScratchDir dir;
    const QString base = dir.file("twice");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("AB AC") }, at));
    // Damage the second word into a copy of the first.
    QByteArray types = readAll(base + ".types");
    const qsizetype at2 = types.lastIndexOf(QByteArray("A\0C\0", 4));
    ASSERT_GT(at2, 0);
    types[at2 + 2] = 'B';
    ASSERT_TRUE(writeAll(base + ".types", types));
    auto holder = indexHolder();
    TIndexHandler h(holder.get(), 1, base);
    EXPECT_FALSE(h.LoadedTheFiles());
    EXPECT_TRUE(h.LastError().contains(QStringLiteral("twice")));
}

TEST(IndexLookups, ContextsPhrasesAndJumpEntries)
{
    ScratchDir dir;
    const QString base = dir.file("look");
    Feed at;
    // Tokens: 0 THE 1 CAT 2 SAT | 3 THE 4 CAT 5 THE 6 DOG | 7 THE 8 CAT
    ASSERT_TRUE(buildIndex(base, 0, { textOf("THE CAT SAT"), textOf("THE CAT THE DOG"), textOf("THE CAT") }, at));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    struct Case {
        const char* phrase;
        std::vector<std::pair<int32_t, uint32_t>> want; // 0-based text, byte position
    };
    const Case cases[] = {
        { "THE", { { 0, 0 }, { 1, 0 }, { 1, 20 }, { 2, 0 } } },
        { "THE CAT", { { 0, 0 }, { 1, 0 }, { 2, 0 } } },
        // A phrase never runs on from one text into the next.
        { "CAT SAT THE", {} },
        { "SAT THE", {} },
        { "DOG THE CAT", {} },
        { "THE DOG", { { 1, 20 } } },
        // The last occurrence has no room for the phrase before the index ends.
        { "CAT THE", { { 1, 10 } } },
        { "THE CAT SAT THE CAT THE DOG THE CAT", {} },
        { "FISH", {} },
        { "THE FISH", {} },
        { "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        TLinewiseJumpToList list;
        ASSERT_TRUE(o.h->AllContextsOf(QString::fromUtf8(c.phrase), list));
        std::vector<std::pair<int32_t, uint32_t>> got;
        for (int32_t i = 0; i < list.Count(); ++i)
            got.emplace_back(list.Item(i).file_number, list.Item(i).byte_position);
        EXPECT_EQ(got, c.want);
    }
    TLinewiseJumpToList single;
    ASSERT_TRUE(o.h->AddListOfAllContextsTo(u"CAT", single));
    EXPECT_EQ(single.Count(), 3);
    EXPECT_EQ(single.Filenumbers(), (std::vector<int32_t> { 0, 1, 2 }));
    EXPECT_EQ(o.h->WordNumberFromWord(u"FISH"), -1);
    EXPECT_TRUE(o.h->AddListOfAllContextsTo(u"FISH", single));
    EXPECT_EQ(single.Count(), 3);

    QStringList tooLong;
    for (int i = 0; i <= kMaxPhraseWords; ++i)
        tooLong << QStringLiteral("THE");
    TLinewiseJumpToList none;
    EXPECT_FALSE(o.h->AllContextsOf(tooLong.join(QLatin1Char(' ')), none));
    EXPECT_EQ(none.Count(), 0);

    QString words;
    EXPECT_TRUE(o.h->TypeRecArrayToString({ 1, kWildcardType, 3 }, words));
    EXPECT_EQ(words, QStringLiteral("CAT * DOG"));
    EXPECT_FALSE(o.h->TypeRecArrayToString({ 0, 99, 1 }, words));
    EXPECT_EQ(words, QStringLiteral("THE"));
    EXPECT_TRUE(o.h->TypeRecArrayToString({}, words));
    EXPECT_TRUE(words.isEmpty());
    // In the language's order: CAT DOG SAT THE.
    std::vector<QString> sorted;
    for (int32_t n : o.h->SortedWords())
        sorted.push_back(o.h->WordFromWordType(n));
    EXPECT_EQ(sorted, (std::vector<QString> { "CAT", "DOG", "SAT", "THE" }));
    EXPECT_EQ(o.h->AddVariantToExtras(u"SAT"), 2);
    EXPECT_EQ(o.h->AddHeadWordToExtras(u"SAT"), 2);
}

TEST(IndexLookups, ABrokenChainIsReportedNotFollowed)
{
    ScratchDir dir;
    const QString base = dir.file("broken");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B A B A") }, at));
    QByteArray bytes = readAll(base + ".tokens");
    // Token 2 (the second A) now points past the last token.
    const int32_t far = 1000;
    std::memcpy(bytes.data() + kIndexHeaderSize + 2 * kTokenRecSize + 4, &far, 4);
    ASSERT_TRUE(writeAll(base + ".tokens", bytes));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    TTokenRecAndPlaceList places;
    EXPECT_FALSE(o.h->ListOfAllContextsToAWord(u"A", places));
    EXPECT_TRUE(o.h->LastError().contains(QStringLiteral("Index Seek problem")));
    TLinewiseJumpToList list;
    EXPECT_FALSE(o.h->AllContextsOf(QStringLiteral("A"), list));
    // B's chain is whole.
    EXPECT_TRUE(o.h->ListOfAllContextsToAWord(u"B", places));
    EXPECT_EQ(places.size(), 2u);
}

// A word whose places lie close together is looked up by reading its stretch
// of records in order: on chains damaged in different ways it must find what
// following the links one by one finds, and fail the same way. A long text has
// its stretch read in pieces on several threads: there the damage lies just
// after a piece's edge (a multiple of 16,384 records) and well inside a later
// piece.
TEST(IndexLookups, CloseTogetherPlacesAreFoundAsTheChainLeads)
{
    ScratchDir dir;
    const struct {
        int repeats; // of the nine words below
        int at; // where the damaged nine lie
    } texts[] = { { 1, 0 }, { 40000, 9 * 1820 }, { 40000, 9 * 7281 }, { 40000, 9 * 16000 } };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.at);
        const QString base = dir.file(QStringLiteral("dense%1").arg(text.at));
        Feed feed;
        // A at 0 2 3 5 7 8, B at 1 4, C at 6, each nine words on.
        QString words;
        for (int r = 0; r < text.repeats; ++r)
            words += QStringLiteral("A B A A B A C A A ");
        ASSERT_TRUE(buildIndex(base, 0, { textOf(words.toLatin1().constData()) }, feed, nullptr, 1 << 16));
        const QByteArray whole = readAll(base + ".tokens");
        const int32_t tokens = 9 * text.repeats;
        const auto recordAt = [](QByteArray& bytes, int i) { return bytes.data() + kIndexHeaderSize + i * kTokenRecSize; };
        const int at = text.at;
        const auto setNext = [&](int i, int32_t next) {
            return [=](QByteArray& b) { std::memcpy(recordAt(b, at + i) + 4, &next, 4); };
        };
        const struct {
            const char* what;
            std::function<void(QByteArray&)> damage;
        } cases[] = {
            { "whole", [](QByteArray&) { } },
            { "a link skips a place of the word", setNext(2, at + 5) },
            { "a link leads to another word", setNext(3, at + 1) },
            { "a link leads back", setNext(5, at + 2) },
            { "the chain ends early", setNext(5, -1) },
            { "a link leads past the tokens", setNext(7, tokens + 1000) },
            { "a place holds another word",
                [&](QByteArray& b) {
                    const uint32_t other = 1; // B's type
                    std::memcpy(recordAt(b, at), &other, 4);
                } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QByteArray bytes = whole;
            c.damage(bytes);
            ASSERT_TRUE(writeAll(base + ".tokens", bytes));
            // Pages in the system's cache are scanned where the file is
            // mapped, others are read: the same places either way.
            for (const bool dropped : { false, true }) {
                SCOPED_TRACE(dropped ? "not cached" : "cached");
                if (dropped) {
                    const int fd = ::open(QFile::encodeName(base + ".tokens").constData(), O_RDONLY | O_CLOEXEC);
                    ASSERT_GE(fd, 0);
                    ::fdatasync(fd);
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
                Opened o(base);
                ASSERT_TRUE(o.h->LoadedTheFiles());
                const int32_t a = o.h->WordNumberFromWord(u"A");
                ASSERT_EQ(a, 0);
                const TIndexTypeFileRec t = o.h->PointerFromWordType(a)->r;
                // The links followed one by one over the bytes, as the format has them.
                std::vector<std::pair<int32_t, int32_t>> want; // place, byte position
                bool wantOk = true;
                int32_t i = t.first_token_place;
                for (int32_t k = 0; k < int32_t(t.freq); ++k) {
                    if (i < 0 || i >= tokens) {
                        wantOk = false;
                        want.clear(); // (past the tokens: nothing is kept)
                        break;
                    }
                    TTokensFileRec r;
                    std::memcpy(&r, recordAt(bytes, i), sizeof r);
                    if ((r.word_type_number & 0x0FFFFFFF) != uint32_t(a)) {
                        wantOk = false;
                        break;
                    }
                    want.emplace_back(i, int32_t(r.file_byte_position));
                    if (int32_t(r.next_known_token) < 0)
                        break;
                    if (int32_t(r.next_known_token) <= i) {
                        wantOk = false;
                        break;
                    }
                    i = r.next_known_token;
                }
                TTokenRecAndPlaceList places;
                EXPECT_EQ(o.h->ListOfAllContextsToAWord(u"A", places), wantOk);
                std::vector<std::pair<int32_t, int32_t>> got;
                for (const TTokenAndPlaceRec& p : places)
                    got.emplace_back(p.index_place, int32_t(p.data.file_byte_position));
                EXPECT_EQ(got, want);
                TLinewiseJumpToList list;
                list.Add({ 7, 7 });
                EXPECT_EQ(o.h->AddListOfAllContextsTo(u"A", list), wantOk);
                // A broken chain leaves the list as it was.
                ASSERT_EQ(size_t(list.Count()), wantOk ? want.size() + 1 : 1u);
                for (size_t j = 0; wantOk && j < want.size(); ++j)
                    EXPECT_EQ(int32_t(list.Item(int32_t(j + 1)).byte_position), want[j].second);
            }
        }
    }
}

TEST(IndexFiles, HeadersOfOtherToolsOrKindsGiveNoCount)
{
    ScratchDir dir;
    const QString base = dir.file("hdr");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B") }, at));
    const QByteArray good = readAll(base + ".tokens");
    struct Case {
        const char* name;
        int offset;
        QByteArray bytes;
        int32_t want;
    };
    const Case cases[] = {
        { "as written", 0, {}, 2 },
        { "another tool's signature", 3, QByteArray(1, '\x07'), -1 },
        { "another list kind", 16, QByteArray("\x12KELVANE_STATISTICS\0\0", 21), -1 },
        { "a name longer than its field", 16, QByteArray(1, '\x29'), -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray b = good;
        b.replace(c.offset, c.bytes.size(), c.bytes);
        ASSERT_TRUE(writeAll(base + ".tokens", b));
        TTokenFileStream s(base + ".tokens", TIndexFileStream::kReadOnly);
        EXPECT_EQ(s.ReadNEntries(), c.want);
    }
    EXPECT_EQ(good.mid(8, 8), QByteArray("\x01\0\0\0\xFF\xFF\xFF\xFF", 8)); // version 1, width -1
    EXPECT_EQ(good.size(), kIndexHeaderSize + 2 * kTokenRecSize + kIndexSettingsSize);
}

TEST(IndexFiles, ReadingSeveralRecordsAtTheEnd)
{
    ScratchDir dir;
    const QString base = dir.file("end");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B C") }, at));
    TTokenFileStream s(base + ".tokens", TIndexFileStream::kReadOnly);
    s.fTokenEntries = s.ReadNEntries();
    TTokensFileRec buf[kMaxPhraseWords];
    EXPECT_TRUE(s.ReadSeveralTextOrderRecs(0, 3, buf));
    EXPECT_EQ(buf[2].word_type_number, 0x80000002u);
    EXPECT_EQ(buf[3].word_type_number, 0xFFFFFFFFu); // beyond the asked: 0xFF bytes
    EXPECT_FALSE(s.ReadSeveralTextOrderRecs(1, 3, buf));
    EXPECT_EQ(buf[1].word_type_number, 0x80000002u);
    EXPECT_EQ(buf[2].word_type_number, 0xFFFFFFFFu); // missing records look like no word
    EXPECT_EQ(buf[2].next_known_token, -1);
    EXPECT_FALSE(s.ReadSeveralTextOrderRecs(0, kMaxPhraseWords + 1, buf));
    TTokensFileRec rec {};
    EXPECT_THROW(s.ReadTokenRec(3, rec), TIndexSeekProblem);
}

// Whether the file system of folder writes a page-aligned block of a new
// file straight from memory.
bool takesDirectWrites(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder + "/probe");
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    void* block = nullptr;
    ok = ok && ::posix_memalign(&block, 4096, 4096) == 0;
    if (block) {
        std::memset(block, 0, 4096);
        ok = ok && ::pwrite(fd, block, 4096, 0) == 4096;
        std::free(block);
    }
    if (fd >= 0)
        ::close(fd);
    ::unlink(name.constData());
    return ok;
}

// Records appended through the write buffer (filled into the room given or
// made as they are appended), linked and marked as a build does (links
// reaching back past every buffer held, into the bytes a block left for the
// next and into the records of the file being extended) give the same file
// whether the buffers go straight to the disk, through the cache, or
// straight in blocks the file system may refuse.
TEST(IndexFiles, BufferedRecordsGiveTheSameFileStraightToTheDiskOrThroughTheCache)
{
    constexpr size_t kCapacity = 1024; // 16 KB: whole blocks of pages up to 8 KB
    constexpr int64_t kRecords = 60000;
    ScratchDir dir;
    const bool direct = takesDirectWrites(dir.path());
    struct Way {
        const char* name;
        bool writeDirect;
        int64_t alignment;
    };
    const Way ways[] = { { "through the cache", false, 0 }, { "straight", true, 0 },
        { "straight, blocks of 512", true, 512 }, { "straight, blocks of 16", true, 16 } };
    for (const int64_t old : { int64_t(0), int64_t(37) }) {
        SCOPED_TRACE(old);
        QByteArray first;
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            const QString name = dir.file(QStringLiteral("t%1.tokens").arg(old));
            std::vector<TTokensFileRec> want;
            std::mt19937 rng(1215);
            TTokenFileStream f(name, TIndexFileStream::kCreate);
            f.writeDirect = way.writeDirect;
            f.directAlignment = way.alignment;
            ASSERT_TRUE(f.WriteNEntries(0));
            for (int64_t i = 0; i < old; ++i) {
                want.push_back({ uint32_t(i), -1, 1, int32_t(i) });
                ASSERT_TRUE(f.WriteAtEnd(want.back()));
            }
            f.StartBuffered(old, kCapacity, true);
            // The records not linked yet, in file order (those linked since
            // are skipped).
            std::vector<int64_t> open;
            for (int64_t i = 0; i < old; ++i)
                open.push_back(i);
            size_t oldest = 0;
            std::vector<int64_t> linked;
            const auto link = [&](int64_t previous, int32_t next) {
                if (want[size_t(previous)].next_known_token != -1)
                    return;
                want[size_t(previous)].next_known_token = next;
                linked.push_back(previous);
                ASSERT_TRUE(f.BufferedLink(previous, next));
            };
            while (int64_t(want.size()) < old + kRecords) {
                const auto base = int64_t(want.size());
                const auto n = int64_t(1 + rng() % 300);
                // Links into the records before, each to one of this chunk.
                for (int64_t k = 0; k < n && !open.empty(); k += 1 + rng() % 3) {
                    const auto next = int32_t(base + k);
                    switch (rng() % 4) {
                    case 0: // just behind
                        link(open[open.size() - 1 - rng() % std::min<size_t>(open.size(), 6 * kCapacity)], next);
                        break;
                    case 3: // linked again, the later link standing (the
                            // count of open records near it then falls short)
                        if (!linked.empty()) {
                            const int64_t again = linked[linked.size() - 1 - rng() % std::min<size_t>(linked.size(), 64)];
                            want[size_t(again)].next_known_token = next;
                            ASSERT_TRUE(f.BufferedLink(again, next));
                        }
                        break;
                    case 1: // anywhere
                        link(open[rng() % open.size()], next);
                        break;
                    default: // as far back as there is one
                        while (oldest < open.size() && want[size_t(open[oldest])].next_known_token != -1)
                            ++oldest;
                        if (oldest < open.size())
                            link(open[oldest], next);
                    }
                }
                if (base > 0 && rng() % 4 == 0) {
                    const uint32_t marks = uint32_t(1 + rng() % 7) << 28;
                    want[size_t(base - 1)].word_type_number |= marks;
                    ASSERT_TRUE(f.BufferedAddMarks(base - 1, marks));
                }
                // Filled into the room given, or made as they are appended.
                const auto record = [&] {
                    const auto i = int64_t(want.size());
                    want.push_back({ uint32_t(rng() % 5000), -1, int32_t(1 + i / 1000), int32_t(i * 7) });
                    open.push_back(i);
                    return want.back();
                };
                if (rng() % 2 == 0) {
                    ASSERT_TRUE(f.BufferedAppendMade(size_t(n), [&](size_t) { return record(); }));
                }
                for (int64_t left = base + n - int64_t(want.size()); left > 0;) {
                    size_t given = 0;
                    TTokensFileRec* to = f.BufferedAppendRoom(size_t(left), given);
                    ASSERT_TRUE(to != nullptr);
                    for (size_t j = 0; j < given; ++j)
                        to[j] = record();
                    left -= int64_t(given);
                }
                // A text's end: mostly the last record, now and then one
                // long written.
                if (rng() % 5 == 0) {
                    const int64_t i = rng() % 8 == 0 ? int64_t(rng() % want.size()) : int64_t(want.size()) - 1;
                    TTokensFileRec& r = want[size_t(i)];
                    r.word_type_number = (r.word_type_number & kTypeNumberMask) | kTextEndBit;
                    ASSERT_TRUE(f.BufferedMarkTextEnd(i));
                }
            }
            ASSERT_TRUE(f.FlushBuffered());
            f.fTokenEntries = int32_t(want.size());
            ASSERT_TRUE(f.Saved());
            if (direct && way.writeDirect && way.alignment == 0) {
                EXPECT_GT(f.DirectBytes(), 0);
            }
            if (!way.writeDirect) {
                EXPECT_EQ(f.DirectBytes(), 0);
            }
            const QByteArray got = readAll(name);
            ASSERT_EQ(got.size(), kIndexHeaderSize + int64_t(want.size()) * kTokenRecSize);
            EXPECT_TRUE(std::memcmp(got.constData() + kIndexHeaderSize, want.data(), want.size() * sizeof want[0]) == 0);
            if (first.isEmpty())
                first = got;
            EXPECT_TRUE(got == first);
        }
    }
}

// SettledRecordsGoToTheDiskBeforeTheirBuffersLeave in the file `name`, the
// records made as they are appended or filled into the room given.
void settledRecordsGoToTheDisk(const QString& name, bool made)
{
    constexpr size_t kCapacity = 4096; // 64 KB; four held before the oldest leaves
    TTokenFileStream f(name, TIndexFileStream::kCreate);
    ASSERT_TRUE(f.WriteNEntries(0));
    f.StartBuffered(0, kCapacity, true);
    std::vector<TTokensFileRec> want;
    // Record `open` is left with no link; every other one has its link.
    const auto appendUpTo = [&](int64_t n, int64_t open) {
        const auto record = [&](int64_t i) {
            want.push_back({ uint32_t(i % 77), i == open ? -1 : int32_t(i + 1), 1, int32_t(i * 5) });
            return want.back();
        };
        if (made) {
            const auto from = int64_t(want.size());
            ASSERT_TRUE(f.BufferedAppendMade(size_t(n - from), [&](size_t j) { return record(from + int64_t(j)); }));
        }
        while (int64_t(want.size()) < n) {
            size_t given = 0;
            TTokensFileRec* to = f.BufferedAppendRoom(size_t(n) - want.size(), given);
            ASSERT_TRUE(to != nullptr);
            for (size_t j = 0; j < given; ++j)
                to[j] = record(int64_t(want.size()));
        }
    };
    appendUpTo(3000, 0);
    appendUpTo(3001, 0);
    EXPECT_EQ(f.SentBytes(), 0); // record 0 is open
    ASSERT_TRUE(f.BufferedLink(0, 2999));
    want[0].next_known_token = 2999;
    appendUpTo(3002, 3001);
    EXPECT_GT(f.SentBytes(), TTokenFileStream::RecordPosition(1000));
    EXPECT_LE(f.SentBytes(), TTokenFileStream::RecordPosition(3001));
    // A mark set on a record gone on (its buffer still filling) is written
    // into the file.
    ASSERT_TRUE(f.BufferedMarkTextEnd(10));
    want[10].word_type_number |= kTextEndBit;
    // And marks on the record whose first bytes went with the last block.
    const int64_t cut = (f.SentBytes() - kIndexHeaderSize) / kTokenRecSize;
    ASSERT_TRUE(f.BufferedAddMarks(cut, 0x20000000u));
    want[size_t(cut)].word_type_number |= 0x20000000u;
    // Record 3001 stays open while three more buffers fill.
    appendUpTo(15000, 3001);
    EXPECT_LE(f.SentBytes(), TTokenFileStream::RecordPosition(3001));
    ASSERT_TRUE(f.BufferedLink(3001, 4000));
    want[3001].next_known_token = 4000;
    appendUpTo(15001, -1);
    EXPECT_GT(f.SentBytes(), TTokenFileStream::RecordPosition(12000));
    ASSERT_TRUE(f.FlushBuffered());
    f.fTokenEntries = int32_t(want.size());
    ASSERT_TRUE(f.Saved());
    const QByteArray got = readAll(name);
    ASSERT_EQ(got.size(), kIndexHeaderSize + int64_t(want.size()) * kTokenRecSize);
    EXPECT_TRUE(std::memcmp(got.constData() + kIndexHeaderSize, want.data(), want.size() * sizeof want[0]) == 0);
}

// Written straight to the disk, records go on as soon as nothing will change
// them: not past one whose link is still open, nor the last one appended
// (whose marks the next words may set), and long before the buffers held
// would leave. A record changed after it went on reaches the file too. The
// same whether the records are filled into the room given or made as they
// are appended (their open links then counted as they are made).
TEST(IndexFiles, SettledRecordsGoToTheDiskBeforeTheirBuffersLeave)
{
    ScratchDir dir;
    if (!takesDirectWrites(dir.path()))
        GTEST_SKIP() << "the file system does not take direct writes";
    for (const bool made : { false, true }) {
        SCOPED_TRACE(made ? "made" : "filled");
        settledRecordsGoToTheDisk(dir.file(made ? "m.tokens" : "f.tokens"), made);
    }
}

TEST(IndexFiles, VersionZeroTypeRecordsAreRead)
{
    ScratchDir dir;
    const QString base = dir.file("old");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("OLD WORDS OLD") }, at));
    // The same types in the older layout: 24-byte records, header version 0.
    TTypeFileStream now(base + ".types", TIndexFileStream::kReadOnly);
    std::vector<TIndexTypeRec> types;
    ASSERT_TRUE(now.ReadAllData(types, 0));
    QByteArray old = readAll(base + ".types").left(kIndexHeaderSize);
    std::memset(old.data() + 8, 0, 4);
    QByteArray body;
    kv::StreamWriter w(body);
    int64_t pos = kIndexHeaderSize + 4 * int64_t(types.size());
    for (const TIndexTypeRec& t : types) {
        w.writeInt32(int32_t(pos));
        pos += kTypeRecV0Size + 4 + 2 * t.w.size();
    }
    for (const TIndexTypeRec& t : types) {
        w.writeBytes(&t.r, kTypeRecV0Size);
        kv::WriteUnknownLengthPointer(w, t.w);
    }
    WriteGridHeadings(w, StandardIndexHeadings());
    kv::WriteStringList(w, { QStringLiteral("an old note") });
    ASSERT_TRUE(writeAll(base + ".types", old + body + IndexStampTrailer(now.fStamp)));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
    EXPECT_EQ(o.h->WordFromWordType(1), QStringLiteral("WORDS"));
    EXPECT_EQ(o.h->PointerFromWordType(0)->r.freq, 2);
    EXPECT_EQ(o.h->Notes, QStringList { QStringLiteral("an old note") });
}

TEST(IndexFiles, HeadingsAndNotesAreSavedInModeTwo)
{
    ScratchDir dir;
    const QString base = dir.file("notes");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B") }, at));
    // The section starts are reached through a link: saving replaces the
    // link, never the file it points at.
    const QString outside = dir.file("elsewhere");
    const QByteArray markup = readAll(base + ".markup");
    ASSERT_TRUE(QFile::rename(base + ".markup", outside));
    ASSERT_TRUE(QFile::link(outside, base + ".markup"));
    {
        Opened o(base);
        ASSERT_TRUE(o.h->LoadedTheFiles()) << o.h->LastError().toStdString();
        kv::TMyStreamableStringlist notes;
        notes << QStringLiteral("looked at");
        std::vector<TGridHeadingRec> headings = o.h->GridHeadings;
        headings[1].width = 321;
        ASSERT_TRUE(o.h->Save(notes, headings)) << o.h->LastError().toStdString();
    }
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    EXPECT_EQ(o.h->Notes, QStringList { QStringLiteral("looked at") });
    EXPECT_EQ(o.h->GridHeadings[1].width, 321);
    EXPECT_EQ(o.h->WordNumberFromWord(u"B"), 1);
    EXPECT_EQ(readAll(outside), markup);
    EXPECT_FALSE(QFileInfo(base + ".markup").isSymLink());
}

TEST(IndexFiles, AnalysisTakesTheBlocksMinimumAndLeavesTheHubAlone)
{
    ScratchDir dir;
    const QString base = dir.file("min");
    TWordlist_index_settings_rec hub {};
    GetWordlistIndexSettings(hub);
    const TWordlist_index_settings_rec original = hub;
    hub.minLoadFrequency = 2;
    SetWordlistIndexSettings(hub);
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("RARE OFTEN OFTEN") }, at));
    hub.minLoadFrequency = 1;
    SetWordlistIndexSettings(hub);
    {
        Opened o(base);
        ASSERT_TRUE(o.h->LoadedTheFiles());
        EXPECT_EQ(o.h->WordNumberFromWord(u"RARE"), -1); // below the index's own minimum
        EXPECT_EQ(o.h->WordNumberFromWord(u"OFTEN"), 1);
        EXPECT_EQ(o.h->least_frequent_entry_showing, 2);
        EXPECT_EQ(o.h->DetailsOfCurrentSettings(false).first(), Format(_KVMinimumXIs, { _KVIndexFrequency, 2 }));
        // With clustering: the cluster settings, ending with the stop-at text.
        TWordClusterSettingsRec& c = o.h->IndexSettings.clusterSettings;
        c.minLength = 2;
        c.maxLength = 5;
        c.minFrequency = 3;
        o.h->IndexSettings.relationSettings.stopAt = 6;
        const QStringList clusters = o.h->DetailsOfCurrentSettings(true);
        ASSERT_EQ(clusters.size(), 12);
        EXPECT_EQ(clusters[7], Format(_KVMinimumXIs, { _KVClusterSize, 2 }));
        EXPECT_EQ(clusters[8], Format(_KVMaximumXIs, { _KVClusterSize, 5 }));
        EXPECT_EQ(clusters[10], Format(_KVMinimumXIs, { _KVFrequency, 3 }));
        EXPECT_EQ(clusters[11], Format(_KVStopAt, { _KVStopAtEndOfText }));
        // Without: the relationships text for the index's own relationship settings.
        o.h->IndexSettings.relationSettings.minJointFrequency = 17;
        const QStringList pairs = o.h->DetailsOfCurrentSettings(false);
        EXPECT_TRUE(pairs.contains(Format(_KVMinimumXIs, { _KVFrequency, 17 })));
        EXPECT_TRUE(pairs.contains(Format(_KVStopAt, { _KVStopAtEndOfText })));
        EXPECT_EQ(pairs.filter(Format(_KVXStrength, { kv::RelationshipAsString(1) })).size(), 1);
        EXPECT_GE(pairs.size(), 1 + 8 + kv::kRelationshipMeasures);
    }
    TWordlist_index_settings_rec after {};
    GetWordlistIndexSettings(after);
    EXPECT_EQ(after.minLoadFrequency, 1); // opening wrote nothing to the shared settings
    SetWordlistIndexSettings(original);
}

TEST(IndexLookups, ExportReportsTextsSentencesAndPositions)
{
    ScratchDir dir;
    const QString base = dir.file("export");
    Feed at;
    ASSERT_TRUE(buildIndex(base, 0, { textOf("A B. A"), textOf("C A.") }, at));
    Opened o(base);
    ASSERT_TRUE(o.h->LoadedTheFiles());
    const QString report = dir.file("report.txt");
    // The word is found in the type file, ignoring case.
    ASSERT_TRUE(o.h->ExportData(report, 1, QStringLiteral("a")));
    const QStringList lines = QString::fromUtf8(readAll(report)).split(QStringLiteral("\r\n"));
    const auto has = [&](const QString& l) { return lines.contains(l); };
    EXPECT_TRUE(has(Format(_KVNmanyTexts, { 2 })));
    EXPECT_TRUE(has(QStringLiteral("3,2"))); // words per text
    EXPECT_TRUE(has(QStringLiteral("A: ") + Format(_KVNmanyEntriesFound, { 3 })));
    EXPECT_TRUE(has(QStringLiteral("0,20"))); // A's byte positions in text 1
    EXPECT_TRUE(has(QStringLiteral("10"))); // and in text 2
    EXPECT_TRUE(has(QStringLiteral("2,1,2"))); // words per sentence
    EXPECT_EQ(o.h->SelectionDescription(0), _KVAll);
    o.h->ItemsToProcess = QStringList { QStringLiteral("CAT") };
    EXPECT_EQ(o.h->SelectionDescription(1), QStringLiteral("CAT"));

    // A word below the minimum load frequency is found in the type file all the same.
    TWordlist_index_settings_rec hub {};
    GetWordlistIndexSettings(hub);
    const int32_t before = hub.minLoadFrequency;
    hub.minLoadFrequency = 3;
    SetWordlistIndexSettings(hub);
    const QString rare = dir.file("rare");
    Feed at2;
    ASSERT_TRUE(buildIndex(rare, 0, { textOf("A B. A"), textOf("C A.") }, at2));
    Opened r(rare);
    ASSERT_TRUE(r.h->LoadedTheFiles());
    EXPECT_EQ(r.h->WordNumberFromWord(u"C"), -1); // not loaded
    ASSERT_TRUE(r.h->ExportData(report, 0, QStringLiteral("c")));
    EXPECT_TRUE(QString::fromUtf8(readAll(report)).contains(QStringLiteral("C: ") + Format(_KVNmanyEntriesFound, { 1 })));
    hub.minLoadFrequency = before;
    SetWordlistIndexSettings(hub);
}

TEST(JumpToList, StoredSortedByUnsignedPosition)
{
    struct Case {
        std::vector<std::pair<int32_t, uint32_t>> in, stored;
    };
    const Case cases[] = {
        { { { 2, 500 }, { 1, 40 }, { 1, 7 } }, { { 1, 7 }, { 1, 40 }, { 2, 500 } } },
        { { { 0, 0x80000000u }, { 0, 5 } }, { { 0, 5 }, { 0, 0x80000000u } } },
        { {}, {} },
    };
    for (const Case& c : cases) {
        TLinewiseJumpToList list;
        for (const auto& [f, p] : c.in)
            list.Add({ f, p });
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
        EXPECT_EQ(bytes.size(), 4 + 8 * qsizetype(c.in.size()));
        kv::StreamReader r(bytes);
        TLinewiseJumpToList back;
        ASSERT_TRUE(back.ReadFromStream(r));
        std::vector<std::pair<int32_t, uint32_t>> got;
        for (int32_t i = 0; i < back.Count(); ++i)
            got.emplace_back(back.Item(i).file_number, back.Item(i).byte_position);
        EXPECT_EQ(got, c.stored);
    }
    // A stream that ends after its count.
    const QByteArray cut("\x02\0\0\0", 4);
    kv::StreamReader r(cut);
    TLinewiseJumpToList back;
    EXPECT_FALSE(back.ReadFromStream(r));
    EXPECT_EQ(back.Count(), 0);
    // A count of three with two pairs: the two are kept.
    QByteArray two("\x03\0\0\0", 4);
    for (const int32_t v : { 1, 40, 2, 500 })
        two.append(reinterpret_cast<const char*>(&v), 4);
    kv::StreamReader r2(two);
    EXPECT_FALSE(back.ReadFromStream(r2));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Item(1).byte_position, 500u);
}

TEST(JumpToList, ChosenTextsTakeTheirPositionsOneAtATime)
{
    TLinewiseJumpToList list;
    list.Add({ 1, 300 });
    list.Add({ 0, 50 });
    list.Add({ 1, 20 });
    list.Add({ 7, 1 }); // no such text
    std::vector<TChosenFileDetailsFullRec> texts(2);
    EXPECT_EQ(JumpsIntoChosenTexts(list, texts), 3);
    EXPECT_EQ(texts[1].base.jumps, (std::vector<int32_t> { 20, 300 }));
    EXPECT_EQ(TSharedChosenFilesClass::LowestJumpPosition(texts[1]), 20);
    EXPECT_EQ(TSharedChosenFilesClass::PopFirstJumpAndRead(texts[1]), 300);
    EXPECT_EQ(TSharedChosenFilesClass::PopFirstJumpAndRead(texts[1]), 0);
}

} // namespace

namespace {

// The share of a file's pages in the system's cache (-1 when it cannot be told).
double cachedShare(const QString& name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    double share = -1;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            std::vector<unsigned char> in(size_t((st.st_size + page - 1) / page));
            if (::mincore(map, size_t(st.st_size), in.data()) == 0)
                share = double(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }))
                    / double(in.size());
            ::munmap(map, size_t(st.st_size));
        }
    }
    if (fd >= 0)
        ::close(fd);
    return share;
}

} // namespace

TEST(IndexFiles, AFileIsReadBackOnlyWhenItIsSmallBesideItsLimit)
{
    ScratchDir dir;
    const QString name = dir.file("back.bin");
    const int64_t size = 3 * (int64_t(1) << 20) + 100; // three pieces and a bit
    ASSERT_TRUE(writeAll(name, QByteArray(qsizetype(size), 'x')));
    struct Case {
        const char* name;
        QString file;
        int64_t limit;
        int64_t asked;
    };
    const Case cases[] = {
        { "well within", name, 4 * size, size },
        { "exactly the limit", name, size, size },
        { "a byte over", name, size - 1, 0 },
        { "no file", dir.file("missing.bin"), 4 * size, 0 },
        // A quarter of the memory available holds a few megabytes.
        { "the system's memory", name, -1, size },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFileReadBack back(c.file, c.limit);
        back.Finish(60000);
        EXPECT_EQ(back.Asked(), c.asked);
    }
    EXPECT_GT(AvailableMemoryBytes(), 4 * size);
}

TEST(IndexBuild, TheTokenFileWrittenPastTheCacheIsReadBackIntoIt)
{
    ScratchDir dir;
    const QString base = dir.file("warm");
    QStringList words;
    for (int i = 0; i < 40000; ++i)
        words << QStringLiteral("W%1").arg(i % 997);
    const std::vector<Text> texts { textOf(words.join(QLatin1Char(' '))) };
    Feed at;
    auto holder = indexHolder();
    {
        TIndexHandler h(holder.get(), 0, base);
        ASSERT_TRUE(h.LoadedTheFiles()) << h.LastError().toStdString();
        h.write_buffer_records = 4096;
        feed(h, texts, at);
        ASSERT_TRUE(h.Save(h.Notes, h.GridHeadings)) << h.LastError().toStdString();
    }
    // The handler has ended: its read-back asked for every page; they come in
    // as the disk brings them.
    double share = cachedShare(base + ".tokens");
    for (int i = 0; i < 200 && share < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        share = cachedShare(base + ".tokens");
    }
    EXPECT_EQ(share, 1.0);
}
