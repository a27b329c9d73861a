#include "TagHandlingGeneral.h"
#include "char_types.h"
#include "zudoverance_maker.h"
#include "zudoverance_test_support.h"

#include <QRegularExpression>

using zt::hits;
using zt::newHolder;
using zt::writeTexts;

namespace {

struct MakeCase {
    const char* what;
    std::vector<QByteArray> texts;
    QString search;
    QStringList want; // "text:byte:hit"
};

} // namespace

TEST(MakeZudoverance, HitsCarryTheirTextTrueBytePositionAndHit)
{
    const std::vector<MakeCase> cases = {
        { "two texts, case ignored", { "The cat sat on the mat.", "no such word", "the end" }, "the",
            { "1:0:The", "1:15:the", "2:0:the" } },
        { "UTF-8 letters before the hit count their bytes", { "\xEF\xBB\xBFLe caf\xC3\xA9 est tr\xC3\xA8s bon, le na\xC3\xAF" "f ami du cat" },
            "cat", { "1:43:cat" } },
        { "UTF-16 with byte-order mark", { zt::utf16le(QStringLiteral("a cat and a cat")) }, "cat",
            { "1:6:cat", "1:26:cat" } },
        { "whole words only", { "concatenate cat cats" }, "cat", { "1:12:cat" } },
        { "a phrase", { "New  York is in New York" }, "new york", { "1:0:New York", "1:16:New York" } },
        { "two search words", { "red dog blue cat" }, "cat/dog", { "1:4:dog", "1:13:cat" } },
        { "hit at the very end", { "last word is cat" }, "cat", { "1:13:cat" } },
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        auto h = newHolder();
        ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, c.texts), c.search));
        EXPECT_EQ(hits(*h), c.want);
    }
}

TEST(MakeZudoverance, LineRecordLocatesTheHitAndTheWordsAroundIt)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "One two. Three four five" }), "three"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 1);
    const auto* e = h->fZudoveranceList->Entry(0);
    const auto& b = e->fData.base;
    EXPECT_EQ(b.word_num, 3);
    EXPECT_EQ(b.sw_number, 0);
    EXPECT_EQ(b.midpoint, 9); // the line starts at the text's start
    EXPECT_EQ(e->WordAtSpan(50), "Three");
    EXPECT_EQ(e->WordAtSpan(49), "two");
    EXPECT_EQ(e->WordAtSpan(48), "One");
    EXPECT_EQ(e->WordAtSpan(51), "four");
    EXPECT_EQ(e->WordAtSpan(52), "five");
    EXPECT_EQ(e->WordAtSpan(47), "");
    // The full stop stands between 49 and 50: its barrier is kept at 49.
    EXPECT_EQ(b.At(49).barrier, 1);
    EXPECT_EQ(b.At(48).barrier, 0);
    EXPECT_EQ(b.At(50).barrier, 0);
    EXPECT_EQ(b.byte_size_of_file, 24);
    EXPECT_TRUE(e->fData.conc_line.endsWith(QStringLiteral("  ")));
    EXPECT_TRUE(e->fData.conc_line.trimmed().endsWith(QStringLiteral("five")));
    EXPECT_NEAR(b.percent_of_file, 60.0f, 0.01f);
    ASSERT_EQ(h->fTextFilesWithSearchWord->Count(), 1);
    EXPECT_EQ(h->fTextFilesWithSearchWord->Entry(0)->data.words_in_source_file, 5);
    EXPECT_EQ(h->fTextFilesWithSearchWord->Entry(0)->data.other_data.hits_this_file, 1);
}

TEST(MakeZudoverance, ContextAndExclusionWords)
{
    const QByteArray text = "a big red cat sat. the small cat ran. one two three four five six cat alone here today";
    struct Case {
        const char* what;
        QString context, exclusion;
        bool all;
        int exact;
        int barrier;
        QStringList want;
    };
    const std::vector<Case> cases = {
        { "no context", "", "", false, 0, 0, { "1:10:cat", "1:29:cat", "1:66:cat" } },
        { "any of two context words", "red/ran", "", false, 0, 0, { "1:10:cat", "1:29:cat" } },
        { "both context words required", "big/red", "", true, 0, 0, { "1:10:cat" } },
        { "both required, one missing", "big/ran", "", true, 0, 0, {} },
        { "exact position one to the left", "small", "", false, -1, 0, { "1:29:cat" } },
        { "exact position two to the left misses", "small", "", false, -2, 0, {} },
        { "exclusion word in the window drops the hit", "", "sat", false, 0, 0, { "1:29:cat", "1:66:cat" } },
        { "a barrier of strength 1 closes the window at the full stop", "ran/the", "", false, 0, 1, { "1:29:cat" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        auto h = newHolder();
        h->fSettings.contextWordsOn = !c.context.isEmpty();
        h->fSettings.exclusionWordsOn = !c.exclusion.isEmpty();
        h->fSettings.contextSpan = { 3, 3 };
        h->fSettings.contextBarrier = uint8_t(c.barrier);
        h->MakeOptions.contextWords = c.context;
        h->MakeOptions.exclusionWords = c.exclusion;
        h->MakeOptions.requireAllContextWords = c.all;
        h->MakeOptions.exactContextPosition = c.exact;
        h->MakeOptions.exclusionLeft = 2;
        h->MakeOptions.exclusionRight = 1;
        ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { text }), "cat"));
        EXPECT_EQ(hits(*h), c.want);
    }
}

TEST(MakeZudoverance, ContextWordsFoundAreKeptWithTheirPositions)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    h->fSettings.contextWordsOn = 1;
    h->MakeOptions.contextWords = "red/sat";
    h->MakeOptions.requireAllContextWords = true;
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "a big red cat sat down" }), "cat"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 1);
    const auto* e = h->fZudoveranceList->Entry(0);
    ASSERT_EQ(e->fData.other_context_words.size(), 2u);
    const auto& red = e->fData.other_context_words[0];
    EXPECT_EQ(e->fData.conc_line.mid(e->fData.base.midpoint + red.start_position, red.coll_length), "red");
    const auto& sat = e->fData.other_context_words[1];
    EXPECT_EQ(e->fData.conc_line.mid(e->fData.base.midpoint + sat.start_position, sat.coll_length), "sat");
}

TEST(MakeZudoverance, DistanceRuleQuotasAndSampling)
{
    // "x" every 3 or 4 words: word numbers 1, 4, 8, 11, 15.
    const QByteArray text = "x a b x a b c x a b x a b c x";
    struct Case {
        const char* what;
        int32_t gap;
        int32_t quota;
        QStringList want;
    };
    const std::vector<Case> cases = {
        { "no rule", -1, 1000, { "1:0:x", "1:6:x", "1:14:x", "1:20:x", "1:28:x" } },
        { "gap 3: a hit 3 words on is dropped, 4 on kept", 3, 1000, { "1:0:x", "1:14:x", "1:28:x" } },
        { "gap 2 keeps all", 2, 1000, { "1:0:x", "1:6:x", "1:14:x", "1:20:x", "1:28:x" } },
        { "quota 2", -1, 2, { "1:0:x", "1:6:x" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        auto h = newHolder();
        h->fSettings.allowedGap = c.gap;
        h->fSettings.hitsWantedPerSw = c.quota;
        ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { text }), "x"));
        EXPECT_EQ(hits(*h), c.want);
    }
}

TEST(MakeZudoverance, TheDistanceRuleAcrossSearchWords)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    h->fSettings.allowedGap = 2;
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "cat a dog b c d dog" }), "cat/dog"));
    // dog 2 words after cat goes; the second dog is 6 words after it.
    EXPECT_EQ(hits(*h), QStringList({ "1:0:cat", "1:16:dog" }));
}

TEST(MakeZudoverance, SamplingWithAFixedSeedIsRepeatableAndKeepsAboutOneInRange)
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "w ";
    const auto run = [&](int range, uint32_t seed) {
        kv::test::ScratchDir dir;
        auto h = newHolder();
        h->MakeOptions.randomising = true;
        h->MakeOptions.randomRange = range;
        h->MakeOptions.randomSeed = seed;
        EXPECT_TRUE(h->MakeZudoverance(writeTexts(dir, { text }), "w"));
        return hits(*h);
    };
    const QStringList a = run(10, 42);
    EXPECT_EQ(a, run(10, 42));
    EXPECT_GT(a.size(), 120);
    EXPECT_LT(a.size(), 280);
    EXPECT_EQ(run(1, 42).size(), 2000);
}

TEST(MakeZudoverance, PluginDecidesAndAnUnloadablePluginIsReported)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    h->MakeOptions.usePlugin = true;
    h->MakeOptions.pluginPath = QStringLiteral(KV_EXAMPLE_LINE_PLUGIN);
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "not good, very good" }), "good"));
    EXPECT_EQ(hits(*h), QStringList({ "1:15:good" }));

    auto relative = newHolder();
    relative->MakeOptions.usePlugin = true;
    relative->MakeOptions.pluginPath = QStringLiteral("plugin.so");
    ASSERT_TRUE(relative->MakeZudoverance(writeTexts(dir, { "not good, very good" }), "good"));
    EXPECT_TRUE(relative->MakeProblem.contains("full path"));
    EXPECT_EQ(relative->fZudoveranceList->Count(), 2);
}

TEST(MakeZudoverance, JumpToPlacesKeepOnlyTheHitsThere)
{
    kv::test::ScratchDir dir;
    auto texts = writeTexts(dir, { "cat one cat two cat" });
    texts[0].base.jumps = { 16, 8 };
    auto h = newHolder();
    ASSERT_TRUE(h->MakeZudoverance(texts, "cat"));
    EXPECT_EQ(hits(*h), QStringList({ "1:8:cat", "1:16:cat" }));
    EXPECT_EQ(int32_t(h->fZudoveranceList->Entry(0)->fData.base.word_num), 0);
}

TEST(MakeZudoverance, TextsWithoutHitsAndTheResultName)
{
    kv::test::ScratchDir dir;
    auto h = newHolder();
    h->MakeOptions.contextWords = "c";
    auto texts = writeTexts(dir, { "a c", "nothing here", "b c" });
    texts.push_back(zt::chosen(dir.path(), "missing.txt"));
    ASSERT_TRUE(h->MakeZudoverance(texts, "a/b"));
    EXPECT_EQ(h->ResultName(), "a, b-c");
    EXPECT_EQ(hits(*h), QStringList({ "1:0:a", "2:0:b" }));
    ASSERT_EQ(h->fTextFilesWithoutSearchWord.Count(), 1);
    EXPECT_TRUE(h->fTextFilesWithoutSearchWord.items[0].filename.endsWith("t1.txt"));
    EXPECT_EQ(h->fTextFilesWithoutSearchWord.items[0].old.wordcount, 2);
    EXPECT_EQ(h->failed_texts, 1);
    // The lines of the second text name it through its number in the source-text list.
    EXPECT_TRUE(h->LineFilename(*h->fZudoveranceList->Entry(1)).endsWith("t2.txt"));
}

TEST(CutLine, CleaningAndClipping)
{
    struct Case {
        const char* what;
        std::u16string text;
        qsizetype hit, len;
        int width;
        QString line;
        int midpoint;
    };
    const std::vector<Case> cases = {
        { "blank runs collapse", u"a \t\n b  cat", 8, 3, 20, "a b cat  ", 4 },
        { "character 1 goes, 0x19 and 0x18 show as brackets", u"\x01\x19x\x18 cat", 5, 3, 20, "<x> cat  ", 4 },
        { "first word: midpoint 0", u"cat is here", 0, 3, 20, "cat is here  ", 0 },
        { "a cut that would pass the buffer's end is clipped", u"aa bb cc cat", 9, 3, 8, " cc cat  ", 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> kinds(c.text.size());
        kv::fillCharTypes(c.text.data(), c.text.size(), kinds.data());
        const TCutLine cut = CutLine(c.text.data(), kinds.data(), qsizetype(c.text.size()), c.hit, c.len, c.width);
        EXPECT_EQ(cut.line, c.line);
        EXPECT_EQ(cut.midpoint, c.midpoint);
        EXPECT_EQ(cut.hitLength, 3);
    }
}

TEST(CutLine, TagsWithoutNumberHiddenExceptAtTheHit)
{
    const std::u16string text = u"<p>a <i><b>cat<x> z";
    std::vector<uint16_t> kinds(text.size());
    kv::fillCharTypes(text.data(), text.size(), kinds.data());
    for (const qsizetype tag : { 0, 5, 14 }) // "<p>", "<i><b>", "<x>"
        for (qsizetype i = tag; i < tag + (tag == 5 ? 6 : 3); ++i)
            kinds[size_t(i)] = kUnnumberedTagKind;
    const qsizetype hit = 11;
    const TCutLine shown = CutLine(text.data(), kinds.data(), qsizetype(text.size()), hit, 3, 40);
    EXPECT_EQ(shown.line, "<p>a <i><b>cat<x> z  ");
    const TCutLine hidden = CutLine(text.data(), kinds.data(), qsizetype(text.size()), hit, 3, 40, true);
    EXPECT_EQ(hidden.line, "a <i><b>cat z  ");
    EXPECT_EQ(hidden.midpoint, 8);
    EXPECT_EQ(hidden.line.mid(hidden.midpoint, hidden.hitLength), "cat");
    EXPECT_EQ(hidden.kinds[2], kVisibleTagKind); // the tags kept before the hit
}

TEST(MakeZudoverance, SectionTagsGiveTheTagContext)
{
    kv::test::ScratchDir dir;
    TTextTagHandler tags(1033, 1252);
    TStoredTagRec section;
    section.tag = "<ch *>";
    section.description = "section";
    tags.items = { { section } };
    tags.PrepareKeepTags();
    T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
    h.fSettings.SetAllDefaults();
    h.fSettings.lineWidth = 60;
    h.fSettings.sortKinds[0] = h.fSettings.sortKinds[1] = h.fSettings.sortKinds[2] = 30;
    ASSERT_TRUE(h.MakeZudoverance(writeTexts(dir, { "a cat <ch 1> one cat. <ch 2> the cat" }), "cat"));
    ASSERT_EQ(h.fZudoveranceList->Count(), 3);
    QStringList contexts; // in text order: byte, tag context, distance in bytes
    for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
        const auto* e = h.fZudoveranceList->Entry(i);
        contexts << QStringLiteral("%1:%2@%3")
                        .arg(uint32_t(e->fData.base.byte_position), 2, 10, QLatin1Char('0'))
                        .arg(e->fData.tag_context)
                        .arg(int32_t(e->fData.base.tag_context_distance_from_SW));
    }
    contexts.sort();
    // No section before the first hit.
    EXPECT_EQ(contexts, QStringList({ "02:@0", "17:<ch 1>@11", "33:<ch 2>@11" }));
}

TEST(MakeZudoverance, UnitsAndWordNumbersRunOverTheWholeTextNotPerChunk)
{
    // Over 2 MB chunks: sentences of five words, "cat" fourth in every 1000th.
    QByteArray text;
    const int sentences = 300000;
    for (int i = 0; i < sentences; ++i)
        text += i % 1000 == 7 ? "Aa bb cc cat ee. " : "Aa bb cc dd ee. ";
    ASSERT_GT(text.size(), 2 * kChunkBytes);
    kv::test::ScratchDir dir;
    TTextTagHandler tags(1033, 1252);
    tags.TextMarkerSettings[1].automatic = true; // sentence ends found in the text
    tags.LoadCurrentTextMarkers();
    T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
    h.fSettings.SetAllDefaults();
    h.fSettings.lineWidth = 60;
    ASSERT_TRUE(h.MakeZudoverance(writeTexts(dir, { text }), "cat"));
    ASSERT_EQ(h.fZudoveranceList->Count(), sentences / 1000);
    for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
        const auto& b = h.fZudoveranceList->Entry(i)->fData.base;
        const int32_t sentence = 1000 * i + 7; // 0-based; earlier "cat" sentences are a byte longer
        EXPECT_EQ(b.byte_position, uint32_t(16 * sentence + i + 9));
        EXPECT_EQ(b.word_num, sentence * 5 + 4);
        EXPECT_EQ(b.extras.unit_number[1], sentence + 1);
        EXPECT_EQ(b.extras.word_in_unit[1], 4);
        EXPECT_EQ(b.extras.unit_words[1], 5);
    }
}
