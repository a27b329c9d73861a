#include "zudoverance_test_support.h"

#include "current_tool.h"
#include "tag_handler.h"
#include "kv_string_forms.h"
#include "kvhub7.h"

#include <QFile>

#include <cstring>
#include <map>

namespace {

// The hub's zudoverance settings as they were before a test changed them.
struct RestoreHub {
    TConcSettingsRec32 conc {};
    RestoreHub() { GetConcSaveRec(conc); }
    ~RestoreHub() { SetConcSaveRec(conc); }
};

// A zudoverance with something in every stored block.
std::unique_ptr<T_WholeLinewiseHolder> fullZudoverance(const kv::test::ScratchDir& dir)
{
    auto h = zt::newHolder();
    TVisibleTagRec tag;
    tag.tag.tag = "<s>";
    tag.tag.description = "sentence";
    tag.tag.foreground_colour = 0x0000FF;
    tag.tag.background_colour = 0xFFFFFF;
    tag.sem_colorir = true;
    h->fArrayOfSavedTags.push_back(tag);
    TVisibleTagRec empty;
    empty.tag.foreground_colour = empty.tag.background_colour = 5;
    h->fArrayOfSavedTags.push_back(empty);
    h->MakeOptions.afterMaking = false; // the one cluster below is the last block
    EXPECT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { "The cat sat. A dog ran.", "nothing", "cats and a cat" }), "cat/dog"));
    auto c = std::make_unique<TZudoveranceClusterEntry>(h->fClusterList);
    c->data.line = "the cat";
    c->data.frequency = 2;
    c->data.cluster_length = 2;
    c->related.Set(u"cat sat");
    h->fClusterList->Add(std::move(c));
    h->work_done.Clusters_computed = true;
    h->MainNotes() << "a note";
    h->fZudoveranceList->Entry(0)->SetSetText("keep");
    return h;
}

// Reads a stored zudoverance from its file, or from its bytes in memory.
bool readStored(T_WholeLinewiseHolder& back, const QString& name, bool fromFile)
{
    if (fromFile)
        return back.ReadWholeFromFile(name, int(current_tool_var)).b1;
    const QByteArray bytes = kv::test::readAll(name);
    kv::StreamReader r(bytes);
    return back.StartReadFromStream(r) && back.ReadWholeFromStream(r);
}

std::unique_ptr<T_WholeLinewiseHolder> readBack(const QString& name)
{
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    EXPECT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    return back;
}

} // namespace

TEST(StoredZudoverance, EveryBlockComesBack)
{
    kv::test::ScratchDir dir;
    auto h = fullZudoverance(dir);
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    auto back = readBack(name);
    EXPECT_EQ(zt::hits(*back), zt::hits(*h));
    EXPECT_EQ(zt::hits(*back), QStringList({ "1:4:cat", "1:15:dog", "2:11:cat" }));
    EXPECT_EQ(back->fSWs.AllTypedIn(), "cat/dog");
    EXPECT_EQ(back->fTextFilesWithSearchWord->Count(), 2);
    EXPECT_TRUE(back->LineFilename(*back->fZudoveranceList->Entry(0)).endsWith(".txt"));
    ASSERT_EQ(back->fTextFilesWithoutSearchWord.Count(), 1);
    EXPECT_TRUE(back->fTextFilesWithoutSearchWord.items[0].filename.endsWith("t1.txt"));
    ASSERT_EQ(back->fArrayOfSavedTags.size(), 1u); // the tag without text is not kept
    EXPECT_EQ(back->fArrayOfSavedTags[0].tag.description, "sentence");
    EXPECT_TRUE(back->fArrayOfSavedTags[0].sem_colorir);
    EXPECT_TRUE(back->DataHasColourTags);
    ASSERT_EQ(back->fClusterList->Count(), 1);
    EXPECT_EQ(back->fClusterList->Entry(0)->related.Text(), "cat sat");
    EXPECT_TRUE(back->MainNotes().join("\n").contains("a note"));
    EXPECT_EQ(back->fZudoveranceList->version, 25);
    EXPECT_EQ(back->fSettings.searchWordsBlock, 3);
    EXPECT_EQ(back->fSettings.lineTagFlagsValid, 1);
    EXPECT_EQ(int(back->fSettings.numberOfLines), 3);
    bool categoryKept = false;
    for (int32_t i = 0; i < back->fZudoveranceList->Count(); ++i)
        categoryKept |= back->fZudoveranceList->Entry(i)->GetSetText() == "keep";
    EXPECT_TRUE(categoryKept);
    EXPECT_TRUE(back->HasAllDataFields);
}

TEST(StoredZudoverance, ItsTextsShowWhetherTheyAreStillOnDisk)
{
    kv::test::ScratchDir dir;
    auto h = fullZudoverance(dir);
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    const QString gone = dir.file("t2.txt");
    const QByteArray text = kv::test::readAll(gone);
    ASSERT_TRUE(QFile::remove(gone));
    int32_t kind = 0, value = 0;
    GetNewChoiceOfTextFiles(kind, value);
    SetNewChoiceOfTextFiles(0, 0);
    auto back = readBack(name);
    int32_t kindRead = -1, valueRead = -1;
    GetNewChoiceOfTextFiles(kindRead, valueRead);
    SetNewChoiceOfTextFiles(kind, value);
    // Reading a zudoverance is a new choice of texts for the hub.
    EXPECT_EQ(kindRead, 1);
    EXPECT_EQ(valueRead, 1);

    const TLinewiseFilenamelist& texts = *back->fTextFilesWithSearchWord;
    ASSERT_EQ(texts.Count(), 2);
    const auto statusOf = [&](const char* end) {
        for (int32_t i = 0; i < texts.Count(); ++i)
            if (texts.Entry(i)->data.full_filename.endsWith(QLatin1String(end)))
                return texts.DrawgridDataRec(TLinewiseFilenamelist::kStatusColumn, i, 0).text;
        return QStringLiteral("no such row");
    };
    EXPECT_EQ(statusOf("t0.txt"), QStringLiteral("present"));
    EXPECT_EQ(statusOf("t2.txt"), QStringLiteral("missing"));
    // The column shows the disk as it is now, not as it was when the file was read.
    ASSERT_TRUE(kv::test::writeAll(gone, text));
    EXPECT_EQ(statusOf("t2.txt"), QStringLiteral("present"));
}

TEST(StoredZudoverance, ADamagedOrCutFileIsRefusedWithItsReason)
{
    kv::test::ScratchDir dir;
    auto h = fullZudoverance(dir);
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    const QByteArray good = kv::test::readAll(name);
    // Every cut of the file is refused (the last block ends the file).
    for (qsizetype n = 0; n < good.size(); n += std::max<qsizetype>(1, good.size() / 400)) {
        ASSERT_TRUE(kv::test::writeAll(dir.file("cut.cnc"), good.left(n)));
        auto back = zt::newHolder();
        EXPECT_FALSE(back->ReadWholeFromFile(dir.file("cut.cnc"), int(current_tool_var)).b1) << n;
    }
    ASSERT_TRUE(kv::test::writeAll(dir.file("cut.cnc"), good.left(good.size() - 1)));
    auto cut = zt::newHolder();
    EXPECT_FALSE(cut->ReadWholeFromFile(dir.file("cut.cnc"), int(current_tool_var)).b1);
    EXPECT_EQ(cut->ReadProblem, "the clusters are damaged");

    // A huge line count in the list block.
    // The lines' list block: version 25, nothing uncounted, list kind 10, then the count.
    const qsizetype listAt = good.indexOf(QByteArray("\x19\0\0\0\0\0\0\0\x0A\0\0\0", 12));
    ASSERT_GT(listAt, 0);
    QByteArray huge = good;
    const int32_t many = 0x7FFFFFF0;
    std::memcpy(huge.data() + listAt + 12, &many, 4);
    ASSERT_TRUE(kv::test::writeAll(dir.file("huge.cnc"), huge));
    auto back = zt::newHolder();
    EXPECT_FALSE(back->ReadWholeFromFile(dir.file("huge.cnc"), int(current_tool_var)).b1);
    EXPECT_FALSE(back->ReadProblem.isEmpty());
}

TEST(StoredZudoverance, OtherKindsAndOlderSearchWords)
{
    kv::test::ScratchDir dir;
    auto h = fullZudoverance(dir);
    // Another list kind is refused at once.
    h->SetListType(0);
    ASSERT_TRUE(h->SaveToFile(dir.file("w.cnc"), 300, 400, 96));
    auto other = zt::newHolder();
    EXPECT_FALSE(other->ReadWholeFromFile(dir.file("w.cnc"), int(current_tool_var)).b1);
    EXPECT_TRUE(other->ReadProblem.startsWith("not a zudoverance"));

    // Settings byte 1763 at 0: no search-words block, the words come from the
    // settings record and the lines' tag flags are worked out again.
    h->SetListType(10);
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    QByteArray bytes = kv::test::readAll(name);
    const qsizetype settingsAt = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(&h->fSettings), 2580));
    ASSERT_GT(settingsAt, 0);
    bytes[settingsAt + 1763] = 0;
    kv::StringToUtf16Field(bytes.data() + settingsAt, 81, "cat/<b>dog");
    // Cut the search-words block out: it follows the saved tags, before the lines.
    QByteArray block;
    {
        kv::StreamWriter w(block);
        w.writeInt32(1);
        w.writeInt32(2);
        kv::WriteAString(w, "cat");
        w.writeUInt8(h->fSWs[0].flags);
        w.writeInt32(h->fSWs[0].span);
        w.writeInt64(h->fSWs[0].found);
    }
    const qsizetype at = bytes.indexOf(block);
    ASSERT_GT(at, 0);
    const qsizetype end = at + 8 + (4 + 6 + 1 + 4 + 8) * 2;
    bytes.remove(at, end - at);
    ASSERT_TRUE(kv::test::writeAll(name, bytes));
    auto back = readBack(name);
    EXPECT_EQ(back->fSWs.AllTypedIn(), "cat/<b>dog");
    EXPECT_EQ(back->sw_tag_flags, std::vector<bool>({ false, true }));
    EXPECT_EQ(back->fZudoveranceList->Count(), 3);
}

TEST(StoredZudoverance, ChangedListsAndTheHubsSettingsTakenAgain)
{
    RestoreHub restore;
    kv::test::ScratchDir dir;
    TTextTagHandler tags(1033, 1252);
    TStoredTagRec s;
    s.tag = "<s>";
    s.foreground_colour = 0x0000FF;
    s.background_colour = 0xFFFFFF;
    tags.items = { { s } };
    tags.PrepareKeepTags();
    T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
    h.fSettings.SetAllDefaults();
    h.MakeOptions.afterMaking = false;
    ASSERT_TRUE(h.MakeZudoverance(zt::writeTexts(dir, { "The cat sat." }), "cat"));
    h.work_done.Clusters_computed = true;
    h.fSettings.clustersComputed = 1;
    ASSERT_EQ(h.fZudoveranceList->Count(), 1);
    auto& tagged = h.fZudoveranceList->Entry(0)->fData.TagPositionsToWrite().items;
    tagged.push_back(TTagPositionRec { 3, 0, { 0x0000FF, 0xFFFFFF }, 1, {} });
    h.fZudoveranceList->fHasTagFileData = true;

    // Only the six result lists count, each by its list kind.
    h.RegisterBaseLists();
    // Registered as the result's tabs come: lines, collocates, plot, patterns,
    // clusters, timeline, then the texts.
    std::vector<int> kinds;
    for (int32_t i = 0; i < h.KVBaseLists().Count(); ++i)
        kinds.push_back(int(h.KVBaseLists().Items(i)->ListType()));
    EXPECT_EQ(kinds, std::vector<int>({ 10, 5, 12, 14, 13, 20, 17 }));
    h.MarkListsSaved(false);
    EXPECT_EQ(h.CollectModifiedFlags(), 0u);
    h.fCollocateList->fModified = true;
    h.fClusterList->fModified = true;
    h.fTextFilesWithSearchWord->fModified = true;
    EXPECT_EQ(h.CollectModifiedFlags(), (TKelvaneList_set(1) << 5) | (TKelvaneList_set(1) << 13));
    h.fZudoveranceList->fModified = true;
    h.fTimeLineList->fModified = true;
    EXPECT_EQ(h.CollectModifiedFlags(),
        (TKelvaneList_set(1) << 5) | (TKelvaneList_set(1) << 10) | (TKelvaneList_set(1) << 13) | (TKelvaneList_set(1) << 20));

    TConcSettingsRec32 hub {};
    hub.SetAllDefaults();
    hub.lineWidth = 123;
    hub.collocateSpan = { 3, 4 };
    hub.plotOption = 2;
    hub.searchWordsBlock = 0;
    hub.hitsWantedPerSw = 7;
    SetConcSaveRec(hub);
    tags.ArrayOfTagfileTags[0].FromSwapFile.foreground_colour = 0x00FF00;

    // Another tag takes only the plot option.
    h.UpdateSettingsFromTextbuf(5, nullptr, 10);
    EXPECT_EQ(h.fSettings.plotOption, 2);
    EXPECT_EQ(h.fSettings.lineWidth, 1000);
    EXPECT_EQ(tagged[0].tag_colours[0], 0x0000FF);

    h.UpdateSettingsFromTextbuf(233, nullptr, 10);
    EXPECT_EQ(h.fSettings.lineWidth, 123);
    EXPECT_EQ(h.fZudoveranceList->collocLeft, 3);
    EXPECT_EQ(h.fZudoveranceList->collocRight, 4);
    EXPECT_EQ(h.fCollocateList->first_position, 47);
    EXPECT_EQ(h.fCollocateList->last_position, 54);
    // What this zudoverance made and how it is stored stays its own.
    EXPECT_EQ(h.fSettings.clustersComputed, 1);
    EXPECT_EQ(h.fSettings.searchWordsBlock, 3);
    EXPECT_EQ(int32_t(h.fSettings.hitsWantedPerSw), 2147483647);
    // The tag file's colour changed since the tags were saved: the lines show it.
    EXPECT_EQ(tagged[0].tag_colours[0], 0x00FF00);
    EXPECT_EQ(tagged[0].tag_colours[1], 0xFFFFFF);
}

// A settings record saved before the statistics settings (1712-1722) and the
// farthest tag distance (1772) were kept reads back with their defaults and
// the hub's distance. And the holder ends in the width of the lines, whatever
// width a later list stream says.
TEST(StoredZudoverance, OlderSettingsAndTheWidthOfTheLines)
{
    RestoreHub restore;
    TConcSettingsRec32 hub {};
    hub.SetAllDefaults();
    hub.farthestTagDistance = 77;
    SetConcSaveRec(hub);
    kv::test::ScratchDir dir;
    auto h = fullZudoverance(dir);
    h->fClusterList->Clear(); // computed, none found: the clusters' stream holds no text
    const QString name = dir.file("z.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 300, 400, 96));
    QByteArray bytes = kv::test::readAll(name);
    const qsizetype settingsAt
        = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(&h->fSettings), 2580));
    ASSERT_GT(settingsAt, 0);
    ASSERT_NE(bytes[settingsAt + 1712], 0);
    std::memset(bytes.data() + settingsAt + 1712, 0, 11);
    std::memset(bytes.data() + settingsAt + 1772, 0, 4);

    // The clusters' stream ends the file; its width byte is the one byte in
    // which the same stream written in the other width differs.
    QByteArray wide, narrow;
    {
        kv::StreamWriter w(wide);
        ASSERT_TRUE(h->fClusterList->SaveToStream(w));
    }
    ASSERT_TRUE(h->GetUnicode());
    h->SetUnicode(false);
    {
        kv::StreamWriter w(narrow);
        ASSERT_TRUE(h->fClusterList->SaveToStream(w));
    }
    ASSERT_EQ(wide.size(), narrow.size());
    ASSERT_TRUE(bytes.endsWith(wide));
    qsizetype differ = -1;
    for (qsizetype i = 0; i < wide.size(); ++i)
        if (wide[i] != narrow[i]) {
            ASSERT_EQ(differ, -1) << "more than one byte differs";
            differ = i;
        }
    ASSERT_GE(differ, 0);
    bytes[bytes.size() - wide.size() + differ] = narrow[differ];
    ASSERT_TRUE(kv::test::writeAll(name, bytes));

    auto back = readBack(name);
    EXPECT_TRUE(back->GetUnicode()); // the lines' width, not the clusters' list's
    EXPECT_EQ(zt::hits(*back), QStringList({ "1:4:cat", "1:15:dog", "2:11:cat" }));
    EXPECT_TRUE(back->work_done.Clusters_computed);
    EXPECT_EQ(back->fClusterList->Count(), 0);
    EXPECT_EQ(int32_t(back->fSettings.farthestTagDistance), 77);
    // The statistics defaults: clusters 2..3 words, horizons 5/5, a collocate of
    // at least 1 character, 1 time, in 1 text, a cluster 2 times; not merged.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&back->fSettings) + 1712;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s), 11),
        QByteArray("\x02\x03\x05\x05\x01\x00\x02\x00\x01\x00\x01", 11));
}

namespace {

// The bytes each line stores, in list order.
std::vector<QByteArray> storedLines(const T_WholeLinewiseHolder& h)
{
    std::vector<QByteArray> out;
    for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        EXPECT_TRUE(h.fZudoveranceList->Entry(i)->SaveToStream(w));
        out.push_back(bytes);
    }
    return out;
}

// 12000 lines of "cat", made (nothing counted after them) of two texts of
// 6000 each: numbered sentences, and the sentence `again` again and again.
// Lines of width lineWidth, when given.
std::unique_ptr<T_WholeLinewiseHolder> manyCatLines(
    const kv::test::ScratchDir& dir, const QByteArray& again, int lineWidth = 0)
{
    QByteArray first, second;
    for (int i = 0; i < 6000; ++i) {
        first += "The cat sat on the mat, " + QByteArray::number(i) + " times.\n";
        second += again;
    }
    auto h = zt::newHolder();
    if (lineWidth > 0)
        h->fSettings.lineWidth = lineWidth;
    h->MakeOptions.afterMaking = false;
    EXPECT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { first, second }), "cat"));
    EXPECT_EQ(h->fZudoveranceList->Count(), 12000);
    return h;
}

} // namespace

// Enough lines to be read a batch at a time on several threads.
TEST(StoredZudoverance, ManyLinesComeBackInOrderAndDamageAmongThemIsRefused)
{
    kv::test::ScratchDir dir;
    auto h = manyCatLines(dir, "A cat and a dog ran. ");
    ASSERT_EQ(h->fZudoveranceList->Count(), 12000);
    const QString name = dir.file("many.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    const std::vector<QByteArray> lines = storedLines(*h);
    {
        auto back = readBack(name);
        EXPECT_EQ(zt::hits(*back), zt::hits(*h));
        EXPECT_TRUE(storedLines(*back) == lines);
        EXPECT_FALSE(back->fZudoveranceList->Dud_CNC_Filenames_found);
    }

    // A line with a category of its own, far in: the lines after it come back too.
    h->fZudoveranceList->Entry(9000)->SetSetText("keep");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    const QByteArray good = kv::test::readAll(name);
    {
        auto back = readBack(name);
        ASSERT_EQ(back->fZudoveranceList->Count(), 12000);
        EXPECT_EQ(back->fZudoveranceList->Entry(9000)->GetSetText(), "keep");
        EXPECT_EQ(back->fZudoveranceList->Entry(8999)->GetSetText(), "");
        EXPECT_TRUE(storedLines(*back) == lines);
    }

    // Cuts and a damaged count among the lines are refused.
    const qsizetype listAt = good.indexOf(QByteArray("\x19\0\0\0\0\0\0\0\x0A\0\0\0", 12));
    ASSERT_GT(listAt, 0);
    const qsizetype linesLength = good.size() - listAt;
    for (const qsizetype cut : { listAt + linesLength / 7, listAt + linesLength / 2 + 3, good.size() - 3000 }) {
        ASSERT_TRUE(kv::test::writeAll(dir.file("cut.cnc"), good.left(cut)));
        auto back = zt::newHolder();
        EXPECT_FALSE(back->ReadWholeFromFile(dir.file("cut.cnc"), int(current_tool_var)).b1) << cut;
    }
    // Line 5000's context-word count (after its two fixed records and two strings), made huge.
    qsizetype at = listAt;
    for (int i = 0; i < 5000; ++i)
        at += lines[size_t(i)].size() + 2;
    at = good.indexOf(QByteArray("\xF4\x01\0\0", 4), at);
    ASSERT_GT(at, 0);
    QByteArray damaged = good;
    const qsizetype textAt = at + 224 + 240;
    int32_t units = 0;
    std::memcpy(&units, damaged.constData() + textAt, 4);
    ASSERT_GT(units, 0);
    qsizetype countAt = textAt + 4 + 2 * units;
    int32_t tagUnits = 0;
    std::memcpy(&tagUnits, damaged.constData() + countAt, 4);
    countAt += 4 + (tagUnits > 0 ? 2 * tagUnits : 0);
    const int32_t huge = 0x3FFFFFFF;
    std::memcpy(damaged.data() + countAt, &huge, 4);
    ASSERT_TRUE(kv::test::writeAll(dir.file("damaged.cnc"), damaged));
    auto back = zt::newHolder();
    EXPECT_FALSE(back->ReadWholeFromFile(dir.file("damaged.cnc"), int(current_tool_var)).b1);
    EXPECT_FALSE(back->ReadProblem.isEmpty());
}

// Lines wide enough that the lines block is read in more than two batches
// (the third taking the place of the first): a line may lie across the end
// of a batch, and whatever stops the batches (a line with a category, a
// damaged line) may lie in a later batch.
TEST(StoredZudoverance, WideLinesComeBackAcrossBatches)
{
    kv::test::ScratchDir dir;
    auto h = manyCatLines(dir, "A cat and a dog ran. ", 1600);
    ASSERT_EQ(h->fZudoveranceList->Count(), 12000);
    const std::vector<QByteArray> lines = storedLines(*h);
    const QString name = dir.file("wide.cnc");

    struct Case {
        const char* what;
        int32_t categoryAt; // the line given a category (-1 none)
        int32_t damagedAt; // the line whose context-word count is made huge (-1 none)
    };
    // (Damage first: a line once given a category keeps a private part, which
    // the line-by-line reading takes over at, even when it is emptied again.)
    for (const Case& c : { Case { "as saved", -1, -1 }, Case { "damage in a later batch", -1, 10000 },
             Case { "a category in a later batch", 10000, -1 }, Case { "a category on the first line", 0, -1 } }) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i)
            h->fZudoveranceList->Entry(i)->SetSetText(i == c.categoryAt ? "keep" : "");
        ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
        QByteArray bytes = kv::test::readAll(name);
        const qsizetype listAt = bytes.indexOf(QByteArray("\x19\0\0\0\0\0\0\0\x0A\0\0\0", 12));
        ASSERT_GT(listAt, 0);
        // More than two batches of 16 MB.
        ASSERT_GT(bytes.size() - listAt, qsizetype(36) << 20);
        if (c.damagedAt >= 0) {
            qsizetype at = listAt;
            for (int32_t i = 0; i < c.damagedAt; ++i)
                at += lines[size_t(i)].size() + 2;
            at = bytes.indexOf(QByteArray("\xF4\x01\0\0", 4), at);
            ASSERT_GT(at, 0);
            int32_t units = 0;
            std::memcpy(&units, bytes.constData() + at + 224 + 240, 4);
            const qsizetype countAt = at + 224 + 240 + 4 + 2 * units + 4;
            const int32_t huge = 0x3FFFFFFF;
            std::memcpy(bytes.data() + countAt, &huge, 4);
            ASSERT_TRUE(kv::test::writeAll(name, bytes));
        }
        // From the file, and from its bytes in memory (read in batches of their own).
        for (const bool fromFile : { true, false }) {
            SCOPED_TRACE(fromFile ? "from the file" : "from bytes");
            auto back = zt::newHolder();
            back->fZudoveranceList->Clear();
            if (c.damagedAt >= 0) {
                EXPECT_FALSE(readStored(*back, name, fromFile));
                EXPECT_FALSE(back->ReadProblem.isEmpty());
                continue;
            }
            ASSERT_TRUE(readStored(*back, name, fromFile)) << back->ReadProblem.toStdString();
            ASSERT_EQ(back->fZudoveranceList->Count(), 12000);
            EXPECT_TRUE(storedLines(*back) == lines);
            if (c.categoryAt >= 0) {
                EXPECT_EQ(back->fZudoveranceList->Entry(c.categoryAt)->GetSetText(), "keep");
                EXPECT_EQ(back->fZudoveranceList->Entry(c.categoryAt + 1)->GetSetText(), "");
            }
        }
    }
}

// What single lines carry and the list notes of its lines as a whole (the
// widest hit, a text the list lacks, tag positions) is noted from a line in
// the first batch and from one in the last, where the batches are parsed
// while the next is gathered and handed out.
TEST(StoredZudoverance, WhatLinesInAnyBatchCarryIsNotedForTheList)
{
    kv::test::ScratchDir dir;
    auto h = manyCatLines(dir, "A cat and a dog ran. ", 1600);
    TZudoveranceList& made = *h->fZudoveranceList;
    const QString name = dir.file("notes.cnc");
    const auto plain = [&](int32_t i) {
        auto& b = made.Entry(i)->fData.base;
        b.hit_characters = 3;
        b.filename_num_original = made.Entry(0)->fData.base.filename_num_original;
        made.Entry(i)->fData.TagPositionsToWrite().Clear();
    };
    struct Case {
        const char* what;
        int32_t at; // the first of three lines given something (-1 none)
    };
    for (const Case& c :
        { Case { "none", -1 }, Case { "in the first batch", 100 }, Case { "in the last batch", 11000 } }) {
        SCOPED_TRACE(c.what);
        for (int32_t i : { 100, 101, 102, 11000, 11001, 11002 })
            plain(i);
        if (c.at >= 0) {
            made.Entry(c.at)->fData.base.hit_characters = 40;
            made.Entry(c.at + 1)->fData.base.filename_num_original = 99;
            TTagPositionRec tag {};
            tag.used_length = 3;
            tag.tagnumber_1Based = 1;
            made.Entry(c.at + 2)->fData.TagPositionsToWrite().items.push_back(tag);
        }
        ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
        for (const bool fromFile : { true, false }) {
            SCOPED_TRACE(fromFile ? "from the file" : "from bytes");
            auto back = zt::newHolder();
            back->fZudoveranceList->Clear();
            ASSERT_TRUE(readStored(*back, name, fromFile)) << back->ReadProblem.toStdString();
            const TZudoveranceList& read = *back->fZudoveranceList;
            ASSERT_EQ(read.Count(), 12000);
            EXPECT_EQ(read.fFattest_hit, c.at >= 0 ? 40 : 3);
            EXPECT_EQ(read.Dud_CNC_Filenames_found, c.at >= 0);
            EXPECT_EQ(read.fHasTagFileData, c.at >= 0);
            EXPECT_TRUE(storedLines(*back) == storedLines(*h));
        }
    }
}

// Lines read in bulk, from a file or from bytes in memory, all of them or up
// to a line the line-by-line reading takes over at: each search word's count
// of lines, and each text's own number when the file did not store them.
TEST(StoredZudoverance, ManyLinesReadAreCountedPerSearchWordAndText)
{
    kv::test::ScratchDir dir;
    QByteArray first, second, third;
    for (int i = 0; i < 4000; ++i) {
        first += "The cat sat on the mat, " + QByteArray::number(i) + " times.\n";
        second += "A cat and a dog ran. ";
        third += "A cat. ";
    }
    auto h = zt::newHolder();
    h->MakeOptions.afterMaking = false;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { first, second, third }), "cat"));
    const TZudoveranceList& made = *h->fZudoveranceList;
    ASSERT_EQ(made.Count(), 12000);
    // A second search word, its lines in runs that cross the pieces the
    // lines are parsed in (lines found for several words would each have a
    // category, and be read line by line).
    ASSERT_EQ(h->fSWs.AddedSearchWords(QStringLiteral("dog")), 1);
    std::vector<int32_t> perSearchWord(2);
    for (int32_t i = 0; i < made.Count(); ++i) {
        made.Entry(i)->fData.base.sw_number = i / 700 % 3 == 1 ? 1 : 0;
        ++perSearchWord[size_t(made.Entry(i)->fData.base.sw_number)];
    }
    // As a file that does not keep the texts' numbers stores them.
    TLinewiseFilenamelist& texts = *h->fTextFilesWithSearchWord;
    ASSERT_EQ(texts.Count(), 3);
    for (int32_t n = 0; n < texts.Count(); ++n)
        texts.Entry(n)->data.other_data.zero_based_filename_num = 0;
    const QString name = dir.file("counted.cnc");

    for (const int32_t categoryAt : { -1, 7000 })
        for (const bool fromFile : { true, false }) {
            SCOPED_TRACE(::testing::Message() << (fromFile ? "file" : "bytes") << ", category at " << categoryAt);
            if (categoryAt >= 0)
                made.Entry(categoryAt)->SetSetText("keep");
            ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
            auto back = zt::newHolder();
            back->fZudoveranceList->Clear();
            ASSERT_TRUE(readStored(*back, name, fromFile)) << back->ReadProblem.toStdString();
            EXPECT_TRUE(storedLines(*back) == storedLines(*h));
            EXPECT_EQ(back->fZudoveranceList->sws_found_counter, perSearchWord);
            const TLinewiseFilenamelist& read = *back->fTextFilesWithSearchWord;
            ASSERT_EQ(read.Count(), 3);
            EXPECT_FALSE(read.OriginalFilenumbersKnown);
            for (int32_t n = 0; n < read.Count(); ++n)
                EXPECT_EQ(read.Entry(n)->data.other_data.zero_based_filename_num, n) << n;
        }
}

// Lines read back that overlap a line of their text read before them keep,
// as made lines do, stretches of one text they share: in the order lines are
// made in (from the end of each text back, the texts' lines mixed) and in
// the order of their texts, each from its start; also where characters take
// more than one byte (where a line's place in the shared text cannot be told
// from its hit's byte alone). Each line reads as stored.
TEST(StoredZudoverance, OverlappingLinesReadBackShareOneText)
{
    kv::test::ScratchDir dir;
    auto h = manyCatLines(dir, "\xC3\x84 cat and \xC3\xA0 d\xC3\xB6g ran. ");
    TZudoveranceList& made = *h->fZudoveranceList;
    ASSERT_EQ(made.Count(), 12000);
    const QString name = dir.file("shared.cnc");
    // Lines whose characters lie within those of the line of their text
    // before them.
    const auto overlapping = [](const TZudoveranceList& l) {
        int32_t n = 0;
        std::map<int32_t, const TLineText*> last;
        for (int32_t i = 0; i < l.Count(); ++i) {
            const TLineText& b = l.Entry(i)->fData.conc_line;
            const TLineText*& a = last[l.Entry(i)->fData.base.filename_num_original];
            if (a) {
                const QChar* const p = a->Held().data();
                const QChar* const q = b.Held().data();
                n += a->IsSharedStretch() && b.IsSharedStretch() && q < p + a->Held().size()
                    && p < q + b.Held().size();
            }
            a = &b;
        }
        return n;
    };
    for (const bool byText : { false, true }) {
        SCOPED_TRACE(byText ? "by text, from its start" : "as made");
        if (byText) {
            made.Set2Sorts(13, 18); // by text, then by the hit's word number
            made.CompleteResort(1);
        }
        int32_t textChanges = 0;
        for (int32_t i = 1; i < made.Count(); ++i)
            textChanges += made.Entry(i)->fData.base.filename_num_original
                != made.Entry(i - 1)->fData.base.filename_num_original;
        ASSERT_TRUE(byText ? textChanges == 1 : textChanges > 1000) << textChanges;
        ASSERT_EQ(made.Entry(0)->fData.base.byte_position > made.Entry(1)->fData.base.byte_position, !byText);
        ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
        auto back = readBack(name);
        ASSERT_EQ(back->fZudoveranceList->Count(), 12000);
        EXPECT_TRUE(storedLines(*back) == storedLines(*h));
        EXPECT_GT(overlapping(*back->fZudoveranceList), 11000) << overlapping(made);
    }
}
