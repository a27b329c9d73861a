#include "dialog_routines.h"
#include "current_tool.h"
#include "tag_handler.h"
#include "char_types.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "zudoverance_maker.h"
#include "zudoverance_test_support.h"
#include "log_file.h"

#include <QRegularExpression>

#include <array>
#include <random>
#include <tuple>
#include <functional>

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
    EXPECT_TRUE(e->fData.conc_line.Text().endsWith(QStringLiteral("  ")));
    EXPECT_TRUE(e->fData.conc_line.Text().trimmed().endsWith(QStringLiteral("five")));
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
    ASSERT_EQ(e->fData.ContextWords().size(), 2u);
    const auto& red = e->fData.ContextWords()[0];
    EXPECT_EQ(e->fData.conc_line.mid(e->fData.base.midpoint + red.start_position, red.coll_length), "red");
    const auto& sat = e->fData.ContextWords()[1];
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
    auto texts = writeTexts(dir, { "a c", "nothing here", "b c", "x", "x", "x", "x", "x", "x" });
    texts.push_back(zt::chosen(dir.path(), "missing.txt"));
    ASSERT_TRUE(h->MakeZudoverance(texts, "a/b"));
    EXPECT_EQ(h->ResultName(), "a, b-c");
    // The suggested name: the chosen texts' (their folder, made fit for a file
    // name), "_" and the result name; one text gives its own name.
    EXPECT_EQ(h->SuggestedFilename, "these files_ " + QString(dir.path()).replace('/', '_') + "_a, b-c");
    auto one = newHolder();
    ASSERT_TRUE(one->MakeZudoverance({ texts[0] }, "a"));
    EXPECT_EQ(one->SuggestedFilename, "t0_a");
    EXPECT_EQ(hits(*h), QStringList({ "1:0:a", "2:0:b" }));
    ASSERT_EQ(h->fTextFilesWithoutSearchWord.Count(), 7);
    EXPECT_TRUE(h->fTextFilesWithoutSearchWord.items[0].filename.endsWith("t1.txt"));
    EXPECT_EQ(h->fTextFilesWithoutSearchWord.items[0].old.wordcount, 2);
    // The notes name five of them, the fifth with the count of them all.
    EXPECT_EQ(h->NotFoundFilesForNotesList, QStringList({ "t1.txt", "t3.txt", "t4.txt", "t5.txt", "t6.txt (7)" }));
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

TEST(CutLine, RandomTextsAgainstTheRulesOneCharacterAtATime)
{
    // The rules, one character at a time: what the cut must give.
    const auto byRule = [](const std::u16string& t, const std::vector<uint16_t>& k, qsizetype hit, qsizetype len,
                            int width, bool hide) {
        const qsizetype n = qsizetype(t.size());
        const qsizetype from = std::max<qsizetype>(0, hit - width / 2);
        const qsizetype to = std::min<qsizetype>(n, from + width);
        qsizetype keptFrom = hit;
        if (hide)
            while (keptFrom > from && k[size_t(keptFrom - 1)] == kUnnumberedTagKind)
                --keptFrom;
        std::u16string out;
        std::vector<uint16_t> kinds;
        int midpoint = -1, hitLength = 0;
        for (qsizetype i = from; i < to; ++i) {
            if (i == hit)
                midpoint = int(out.size());
            const char16_t c = t[size_t(i)];
            uint16_t kind = k[size_t(i)];
            if (c == 0)
                break;
            if (c == 1)
                continue;
            if (hide && kind == kUnnumberedTagKind) {
                if (i < keptFrom || i >= hit + len)
                    continue;
                kind = kVisibleTagKind;
            }
            char16_t o = c == 0x19 ? u'<' : c == 0x18 ? u'>' : c;
            if (c <= 0x20 && c != 0x19 && c != 0x18) {
                if (!(kind > 0x8800 || out.empty() || out.back() != u' '))
                    continue;
                o = u' ';
            }
            out.push_back(o);
            kinds.push_back(kind);
            if (i >= hit && i < hit + len)
                ++hitLength;
        }
        if (midpoint < 0)
            midpoint = int(out.size());
        return std::make_tuple(QString::fromStdU16String(out + u"  "), kinds, midpoint, hitLength);
    };
    std::mt19937 rng(7);
    static const char16_t kAlphabet[] = u"ab  \t\n\x01\x19\x18\x00<>.\u00e9\u4e2d";
    const std::u16string alphabet(kAlphabet, std::size(kAlphabet) - 1);
    // Short texts where nearly every character is cleaned, and long ones of
    // words and single blanks where what is cleaned or hidden is rare, as in
    // running text: long stretches are copied as they stand.
    struct Regime {
        size_t longest;
        unsigned rare; // 1 in rare characters, tags and markers is drawn from the whole alphabet
    };
    for (const Regime regime : { Regime { 60, 1 }, Regime { 400, 25 } })
        for (int round = 0; round < 2000; ++round) {
            SCOPED_TRACE(round);
            std::u16string t(size_t(rng() % regime.longest + 1), u'a');
            for (char16_t& c : t)
                c = rng() % regime.rare == 0 ? alphabet[rng() % alphabet.size()]
                                             : u"abc d\u00e9\u8000\uffff"[rng() % 8];
            std::vector<uint16_t> k(t.size());
            kv::fillCharTypes(t.data(), t.size(), k.data());
            for (uint16_t& kind : k)
                if (rng() % (5 * regime.rare) == 0)
                    kind = kUnnumberedTagKind;
                else if (rng() % (7 * regime.rare) == 0)
                    kind = 0x8800 + 15; // a sentence-end marker
            const qsizetype hit = qsizetype(rng() % t.size());
            const qsizetype len = std::min<qsizetype>(qsizetype(rng() % 4 + 1), qsizetype(t.size()) - hit);
            const int width = int(rng() % (regime.longest + 10) + 1);
            const bool hide = rng() % 2 == 0;
            const TCutLine cut = CutLine(t.data(), k.data(), qsizetype(t.size()), hit, len, width, hide);
            const auto [line, kinds, midpoint, hitLength] = byRule(t, k, hit, len, width, hide);
            EXPECT_EQ(cut.line, line);
            EXPECT_EQ(std::vector<uint16_t>(cut.kinds.begin(), cut.kinds.end() - 2), kinds);
            EXPECT_EQ(cut.midpoint, midpoint);
            EXPECT_EQ(cut.hitLength, hitLength);
        }
}

TEST(FillLinePositions, TagsInsideWordsAndAHitOpeningWithATag)
{
    struct Tag {
        int from, length;
        uint16_t kind;
    };
    struct Case {
        const char* what;
        std::u16string line;
        std::vector<Tag> tags;
        int midpoint, hitLength;
        // start (from the midpoint), length and tag of positions first, first + 1, first + 2
        std::array<std::array<int, 3>, 3> want;
        int first = 50;
    };
    const std::vector<Case> cases = {
        // c0 a1 t2 _3 a4 b5 <6 x7 >8 c9 d10 _11 e12 f13
        { "a tag inside a word on the right counts in its length", u"cat ab<x>cd ef", { { 6, 3, 0x801 } }, 0,
            3, { { { 0, 3, 0 }, { 4, 7, 0 }, { 12, 2, 0 } } } },
        // ... <11 y12 >13 e14 f15 _16 g17 h18: "<y>" is another tag, so the word ends before it
        { "a second tag in a word ends it", u"cat ab<x>cd<y>ef gh", { { 6, 3, 0x801 }, { 11, 3, 0x802 } }, 0,
            3, { { { 0, 3, 0 }, { 4, 7, 0 }, { 14, 2, 2 } } } },
        // g0 o1 _2 <3 5 4 >5 c6 a7 t8 _9 n10 o11 w12: the hit "<5>cat" starts at its tag
        { "a search word that starts with a numbered tag", u"go <5>cat now", { { 3, 3, 0x805 } }, 3, 6,
            { { { 0, 6, 5 }, { 7, 3, 0 }, { 12, 0, 0 } } } },
        // the same line with "<p>" a tag without number: position 50 starts after it;
        // an empty position points at the end of the line (15, with its two blanks)
        { "a tag without number opening the hit", u"go <p>cat now", { { 3, 3, kVisibleTagKind } }, 3, 6,
            { { { 3, 3, 0 }, { 7, 3, 0 }, { 12, 0, 0 } } } },
        // Leftwards the same. a0 b1 <2 x3 >4 c5 d6 _7 c8 a9 t10: "ab<x>cd" is one word at 49
        // (from its start, tag included); 48 is empty and points at the line's start
        { "a tag inside a word on the left counts in its length", u"ab<x>cd cat", { { 2, 3, 0x801 } }, 8, 3,
            { { { -8, 0, 0 }, { -8, 7, 0 }, { 0, 3, 0 } } }, 48 },
        // e0 f1 <2 y3 >4 a5 b6 <7 x8 >9 c10 d11 _12 c13 a14 t15: met from the hit, "<x>" is
        // the word's tag and "<y>" another, so 49 is "ab<x>cd" and 48 "ef", with "<y>" on its way
        { "a second tag in a word on the left ends it", u"ef<y>ab<x>cd cat",
            { { 2, 3, 0x802 }, { 7, 3, 0x801 } }, 13, 3, { { { -13, 2, 2 }, { -8, 7, 0 }, { 0, 3, 0 } } },
            48 },
        // a0 b1 <2 x3 >4 c5 d6 _7 n8 o9 w10: a hit "cd" begins inside "ab<x>cd", so position 50
        // starts where that word starts
        { "a hit inside a word that spans a tag", u"ab<x>cd now", { { 2, 3, 0x801 } }, 5, 2,
            { { { -5, 0, 0 }, { -5, 7, 0 }, { 3, 3, 0 } } }, 49 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCutLine cut;
        cut.line = QString::fromStdU16String(c.line) + QStringLiteral("  ");
        cut.kinds.resize(size_t(cut.line.size()));
        kv::fillCharTypes(reinterpret_cast<const char16_t*>(cut.line.utf16()), size_t(cut.line.size()), cut.kinds.data());
        for (const Tag& t : c.tags)
            for (int i = t.from; i < t.from + t.length; ++i)
                cut.kinds[size_t(i)] = t.kind;
        cut.midpoint = c.midpoint;
        cut.hitLength = c.hitLength;
        TSortInfoRec pos[102];
        FillLinePositions(cut, 45, 55, pos);
        for (int p = c.first; p <= c.first + 2; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(pos[p].start_position, c.want[size_t(p - c.first)][0]);
            EXPECT_EQ(pos[p].coll_length, c.want[size_t(p - c.first)][1]);
            EXPECT_EQ(pos[p].Tag_number_1Based, c.want[size_t(p - c.first)][2]);
        }
    }
}

TEST(FillLinePositions, RandomLinesWithoutTagsAgainstTheirRunsOfWordCharacters)
{
    // Without tags a line's words are its runs of word characters within
    // the stretch of whole words; the hit's word is the run that holds its
    // first character (or ends just before it), up to the run that holds its
    // last character (or starts just after it); the others are counted out
    // from it, each with the strongest barrier among the characters between
    // it and the word nearer the hit.
    const auto barrierOf = [](uint16_t k) -> uint8_t {
        if ((k & 0xF800) == 0x8800)
            return uint8_t(2 + ((k & 0x7FF) - 15) / 2);
        return (k & kv::C1_PUNCT) ? 1 : 0;
    };
    const auto byRuns = [&](const TCutLine& cut, int left, int right, TSortInfoRec pos[102]) {
        const std::vector<uint16_t>& k = cut.kinds;
        const int len = int(k.size()), m = cut.midpoint;
        int lo = 0, hi = len;
        if (cut.leftEdgeInWord) {
            while (lo < len && IsWordKind(k[size_t(lo)]))
                ++lo;
            lo = lo > m ? 0 : lo;
        }
        if (cut.rightEdgeInWord) {
            hi = len - 2;
            while (hi > 0 && IsWordKind(k[size_t(hi - 1)]))
                --hi;
            hi = hi < m + std::max(cut.hitLength, 1) ? len : hi;
        }
        std::vector<std::pair<int, int>> runs; // [start, end)
        for (int i = lo; i < hi; ++i)
            if (IsWordKind(k[size_t(i)]) && (i == lo || !IsWordKind(k[size_t(i - 1)])))
                runs.push_back({ i, i });
        for (auto& r : runs)
            while (r.second < hi && IsWordKind(k[size_t(r.second)]))
                ++r.second;
        const auto runAt = [&](int i) {
            return std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return i >= r.first && i < r.second; });
        };
        const auto strongest = [&](int from, int to) {
            uint8_t b = 0;
            for (int i = std::max(from, 0); i < to; ++i)
                b = std::max(b, barrierOf(k[size_t(i)]));
            return b;
        };
        for (int p = 0; p < 102; ++p)
            pos[p] = TSortInfoRec { int16_t((p < 50 ? lo : hi) - m), 0, 0, 0 };
        int s = m;
        if (runAt(m) != runs.end())
            s = runAt(m)->first;
        else if (runAt(m - 1) != runs.end())
            s = runAt(m - 1)->first;
        int e = std::min(hi, m + std::max(cut.hitLength, 0));
        if (runAt(e - 1) != runs.end())
            e = runAt(e - 1)->second;
        else if (runAt(e) != runs.end())
            e = runAt(e)->second;
        pos[50].start_position = int16_t(s - m);
        pos[50].coll_length = int16_t(e > s ? e - s : cut.hitLength);
        int p = 49, nearer = s;
        for (auto r = runs.rbegin(); r != runs.rend() && p >= std::clamp(left, 0, 50); ++r)
            if (r->second <= s) {
                pos[p--] = TSortInfoRec { int16_t(r->first - m), int16_t(r->second - r->first),
                    strongest(r->second, nearer), 0 };
                nearer = r->first;
            }
        p = 51, nearer = e;
        for (auto r = runs.begin(); r != runs.end() && p <= std::clamp(right, 50, 101); ++r)
            if (r->first >= e) {
                pos[p - 1].barrier = strongest(nearer, r->first);
                pos[p++] = TSortInfoRec { int16_t(r->first - m), int16_t(r->second - r->first), 0, 0 };
                nearer = r->second;
            }
    };
    // Runs of letters (some longer than sixteen), blanks, punctuation and
    // the markers of unit ends.
    const std::array<uint16_t, 5> kinds
        = { kv::C1_ALPHA, kv::C1_BLANK | kv::C1_SPACE, kv::C1_PUNCT, kv::C1_ALPHA | kv::C1_PUNCT, 0x8800 | 17 };
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        TCutLine cut;
        const size_t n = 1 + random() % (round % 2 ? 40 : 300);
        while (cut.kinds.size() < n) {
            const unsigned r = random() % 12;
            const uint16_t k = kinds[r < 6 ? 0 : r < 9 ? 1 : r - 7];
            cut.kinds.insert(cut.kinds.end(), 1 + random() % (k == kinds[0] ? 20 : 3), k);
        }
        cut.kinds.resize(n);
        cut.kinds.insert(cut.kinds.end(), 2, kinds[1]);
        cut.midpoint = int(random() % n);
        cut.hitLength = int(random() % 8);
        cut.leftEdgeInWord = random() % 2;
        cut.rightEdgeInWord = random() % 2;
        const int left = int(random() % 51), right = 50 + int(random() % 52);
        SCOPED_TRACE(round);
        TSortInfoRec got[102], want[102];
        FillLinePositions(cut, left, right, got);
        byRuns(cut, left, right, want);
        for (int p = 0; p < 102; ++p) {
            SCOPED_TRACE(p);
            ASSERT_EQ(got[p].start_position, want[p].start_position);
            ASSERT_EQ(got[p].coll_length, want[p].coll_length);
            ASSERT_EQ(got[p].barrier, want[p].barrier);
            ASSERT_EQ(got[p].Tag_number_1Based, want[p].Tag_number_1Based);
        }
    }
}

TEST(CountChunkUnits, WordsAndUnitEndsAsCountedOneCharacterAtATime)
{
    // Characters of every kind that counts differently: letters and digits
    // (words), a letter of a numbered tag and blanks or punctuation (none),
    // the markers that end a sentence, paragraph, heading and section, and two
    // markers that end nothing.
    const std::array<uint16_t, 11> kinds = { kv::C1_ALPHA, kv::C1_DIGIT, kv::C1_ALPHA | kv::C1_PUNCT, 0x800 | kv::C1_ALPHA,
        kv::C1_BLANK | kv::C1_SPACE, kv::C1_PUNCT, 0x8800 | 15, 0x8800 | 17, 0x8800 | 19, 0x8800 | 21, 0x8800 | 16 };
    const auto oneByOne = [](const std::vector<uint16_t>& k) {
        TChunkUnits u;
        bool prev = false;
        for (const uint16_t c : k) {
            const bool w = !(c & 0x800) && (c & (kv::C1_ALPHA | kv::C1_DIGIT));
            u.words += w && !prev;
            prev = w;
            const int code = c & 0x7FF;
            if ((c & 0xF800) == 0x8800 && code >= 15 && code <= 21 && (code & 1))
                u.ends.emplace_back((code - 13) / 2, u.words);
        }
        return u;
    };
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        // Mostly letters in runs across every stretch of eight, some chunks
        // without a marker, lengths on and off a multiple of eight.
        const size_t n = size_t(round % 40) + (round >= 200 ? 200 : 0);
        const bool markers = round % 3 != 0;
        std::vector<uint16_t> k(n);
        for (auto& c : k) {
            const unsigned r = random() % 20;
            c = r < 9 ? kinds[0] : r < 16 ? kinds[r % 6] : kinds[markers ? 6 + r % 5 : 4];
        }
        SCOPED_TRACE(round);
        const TChunkUnits got = CountChunkUnits(k.data(), qsizetype(n));
        const TChunkUnits want = oneByOne(k);
        EXPECT_EQ(got.words, want.words);
        EXPECT_EQ(got.ends, want.ends);
    }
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
    const auto texts = writeTexts(dir, { "a cat <ch 1> one cat. <ch 2> the cat" });
    // Tag-context words keep only the lines whose tag context holds one of them.
    struct Case {
        const char* tagContextWords;
        QStringList contexts; // in text order: byte, tag context, distance in bytes
    };
    const Case cases[] = {
        // No section before the first hit.
        { "", { "02:@0", "17:<ch 1>@11", "33:<ch 2>@11" } },
        { "<ch 2>", { "33:<ch 2>@11" } },
        { "ch", { "17:<ch 1>@11", "33:<ch 2>@11" } },
        { "verse", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tagContextWords);
        T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
        h.fSettings.SetAllDefaults();
        h.fSettings.lineWidth = 60;
        h.fSettings.sortKinds[0] = h.fSettings.sortKinds[1] = h.fSettings.sortKinds[2] = 30;
        h.MakeOptions.tagContextWords = QString::fromLatin1(c.tagContextWords);
        h.MakeZudoverance(texts, "cat");
        QStringList contexts;
        for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
            const auto* e = h.fZudoveranceList->Entry(i);
            contexts << QStringLiteral("%1:%2@%3")
                            .arg(uint32_t(e->fData.base.byte_position), 2, 10, QLatin1Char('0'))
                            .arg(e->fData.TagContext())
                            .arg(int32_t(e->fData.base.tag_context_distance_from_SW));
        }
        contexts.sort();
        EXPECT_EQ(contexts, c.contexts);
    }
}

TEST(MakeZudoverance, OneTextAtATimeWithTheHoldersSearchAndContextWords)
{
    kv::test::ScratchDir dir;
    const auto texts = writeTexts(dir, { "big cat sat. a b c d e f cat ran", "no hit here" });
    auto h = newHolder();
    h->fSWs = kv::TSearchWordItems(h->LCID());
    ASSERT_EQ(h->fSWs.AddedSearchWords(QStringLiteral("cat")), 1);
    h->MakeOptions.contextWords = "big";
    h->fSettings.contextWordsOn = 1;
    h->fSettings.contextSpan = { 5, 5 };
    struct Case {
        int32_t index;
        int32_t words;
        QStringList lines; // all lines so far
    };
    const Case cases[] = {
        // The second cat has no "big" within five words.
        { 0, 11, { "1:4:cat" } },
        { 1, 3, { "1:4:cat" } },
    };
    for (const Case& c : cases) {
        uint8_t status = 0, fileKind = 0;
        int32_t words = -1;
        ASSERT_TRUE(h->MadeOneFileZudoverance(texts[size_t(c.index)], c.index, 2, status, fileKind, words));
        EXPECT_EQ(words, c.words) << c.index;
        EXPECT_EQ(status, 1) << c.index;
        EXPECT_EQ(fileKind, 1) << c.index;
        EXPECT_EQ(hits(*h), c.lines) << c.index;
    }
}

TEST(MakeZudoverance, ContextWordsAreLoggedAsTheyAreLookedFor)
{
    kv::test::ScratchDir dir;
    const QString log = dir.file("kelvane.log");
    ASSERT_TRUE(kv::test::writeAll(log, QByteArray()));
    SetLogFilename(log);
    global_keeping_log = true;
    auto h = newHolder();
    h->MakeOptions.contextWords = "big";
    h->fSettings.contextWordsOn = 1;
    h->fSettings.contextSpan = { 5, 5 };
    // The second cat has no "big" within five words to its left or right.
    const bool made = h->MakeZudoverance(writeTexts(dir, { "big cat sat. a b c d e f cat ran" }), "cat");
    global_keeping_log = false;
    SetLogFilename(QString());
    ASSERT_TRUE(made);
    EXPECT_EQ(hits(*h), QStringList({ "1:4:cat" }));
    const QStringList lines = QString::fromUtf8(kv::test::readAll(log)).split(QStringLiteral("\r\n"));
    const auto starting = [&](const QString& start) {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(start))
                out << l;
        return out;
    };
    EXPECT_EQ(starting(QStringLiteral("context big")).size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(starting(QStringLiteral("context 5L 5R")).size(), 2) << lines.join('|').toStdString();
    const QStringList found = starting(QStringLiteral("*** FOUND in "));
    ASSERT_EQ(found.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("big cat"))) << found[0].toStdString();
    const QStringList missed = starting(QStringLiteral("not found in "));
    ASSERT_EQ(missed.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(missed[0].contains(QStringLiteral("f cat"))) << missed[0].toStdString();
}

TEST(MakeZudoverance, UnitsAndWordNumbersRunOverTheWholeTextNotPerChunk)
{
    // Sentences of five words, "cat" fourth in every `every`th: over 2 MB
    // chunks, and a text of so many lines that they are finished on several
    // threads.
    struct Case {
        int sentences, every;
    };
    for (const Case c : { Case { 300000, 1000 }, Case { 140000, 1 } }) {
        SCOPED_TRACE(c.every);
        QByteArray text;
        for (int i = 0; i < c.sentences; ++i)
            text += i % c.every == 7 % c.every ? "Aa bb cc cat ee. " : "Aa bb cc dd ee. ";
        if (c.every > 1)
            ASSERT_GT(text.size(), 2 * kChunkBytes);
        else
            ASSERT_GT(c.sentences, int(2 * TTextLines::kLinesPerThread));
        kv::test::ScratchDir dir;
        TTextTagHandler tags(1033, 1252);
        tags.TextMarkerSettings[1].automatic = true; // sentence ends found in the text
        tags.LoadCurrentTextMarkers();
        T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
        h.fSettings.SetAllDefaults();
        h.fSettings.lineWidth = 60;
        h.MakeOptions.afterMaking = false;
        ASSERT_TRUE(h.MakeZudoverance(writeTexts(dir, { text }), "cat"));
        ASSERT_EQ(h.fZudoveranceList->Count(), c.sentences / c.every);
        for (int32_t i = 0; i < h.fZudoveranceList->Count(); ++i) {
            const auto& b = h.fZudoveranceList->Entry(i)->fData.base;
            // 0-based; earlier "cat" sentences are a byte longer
            const int32_t sentence = c.every * i + 7 % c.every;
            ASSERT_EQ(b.byte_position, uint32_t(16 * sentence + i + 9));
            ASSERT_EQ(b.word_num, sentence * 5 + 4);
            ASSERT_EQ(b.extras.unit_number[1], sentence + 1);
            ASSERT_EQ(b.extras.word_in_unit[1], 4);
            ASSERT_EQ(b.extras.unit_words[1], 5);
            ASSERT_EQ(b.has_percent, 1);
            ASSERT_FLOAT_EQ(b.percent_of_file, float((sentence * 5.0 + 4) * 100.0 / (c.sentences * 5.0)));
        }
    }
}

namespace {

// Everything a run leaves behind that the lines' making decides: each line as
// it is stored (with its search word's text), the texts with and without
// hits, the counts and the reports.
QStringList madeState(const T_WholeLinewiseHolder& h)
{
    QStringList out;
    const TZudoveranceList& l = *h.fZudoveranceList;
    for (int32_t i = 0; i < l.Count(); ++i) {
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        EXPECT_TRUE(l.Entry(i)->SaveToStream(w));
        out << QString::fromLatin1(bytes.toHex()) + QLatin1Char(' ') + l.Entry(i)->GetSetText();
    }
    for (int32_t i = 0; i < h.fTextFilesWithSearchWord->Count(); ++i) {
        const auto& d = h.fTextFilesWithSearchWord->Entry(i)->data;
        out << QStringLiteral("with %1 %2 %3 %4 %5")
                   .arg(d.full_filename)
                   .arg(d.words_in_source_file)
                   .arg(d.other_data.hits_this_file)
                   .arg(d.other_data.file_size)
                   .arg(int(d.other_data.KindOfFile[0]));
    }
    for (const auto& u : h.fTextFilesWithoutSearchWord.items)
        out << QStringLiteral("without %1 %2").arg(u.filename).arg(u.old.wordcount);
    for (int i = 0; i < h.fSWs.Count(); ++i)
        out << QStringLiteral("found %1 %2 %3").arg(h.fSWs[i].typed).arg(h.fSWs[i].found).arg(l.sws_found_counter[size_t(i)]);
    out << QStringLiteral("failed %1 dud %2 limit %3").arg(h.failed_texts).arg(h.dud_compute_files.Count()).arg(l.sw_limit_reached);
    out << h.NotFoundFilesForNotesList;
    return out;
}

} // namespace

TEST(MakeZudoverance, LinesAndPhrasesAtTheReadersChunkEdgeAreWhole)
{
    // Two-letter words, one blank apart. The only line break lies just before
    // the end of the first chunk lines are made of: the reader ends that chunk
    // there. "zz" stands at several distances either side of it, the phrase
    // "qq yy" across it and, for comparison, twice within the chunk.
    QByteArray text;
    while (text.size() < 2 * kLineChunkBytes + 5000)
        text += "aa bb cc dd ee ";
    const qsizetype edge = (kLineChunkBytes - 3000) / 3 * 3 + 2; // a blank
    const auto put = [&](qsizetype at, const char* w) { text.replace(at, qsizetype(std::strlen(w)), w); };
    put(edge - 2, "qq\nyy");
    put(3000, "qq\nyy");
    put(6000, "qq yy");
    std::vector<qsizetype> singles;
    for (const int d : { 1, 2, 10, 33, 66, 200 }) {
        singles.push_back(edge - 2 - 3 * d);
        singles.push_back(edge + 1 + 3 * d);
    }
    for (const qsizetype at : singles)
        put(at, "zz");
    std::sort(singles.begin(), singles.end());
    kv::test::ScratchDir dir;
    const auto chosen = writeTexts(dir, { text });
    const int width = 200;
    for (const int threads : { -1, 3 }) {
        SCOPED_TRACE(threads);
        auto h = newHolder();
        h->fSettings.lineWidth = width;
        h->MakeOptions.threads = threads;
        ASSERT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("zz/qq yy")));
        std::vector<qsizetype> zz, phrases;
        for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i) {
            const auto* e = h->fZudoveranceList->Entry(i);
            const qsizetype at = e->fData.base.byte_position;
            (e->fData.base.sw_number == 0 ? zz : phrases).push_back(at);
            // The line is the text around the hit, the line break as a blank.
            QString want = QString::fromLatin1(text.mid(at - width / 2, width));
            want.replace(QLatin1Char('\n'), QLatin1Char(' '));
            EXPECT_EQ(e->fData.conc_line.Text().trimmed(), want.trimmed()) << "hit at " << at;
        }
        std::sort(zz.begin(), zz.end());
        std::sort(phrases.begin(), phrases.end());
        EXPECT_EQ(zz, singles);
        EXPECT_EQ(phrases, (std::vector<qsizetype> { 3000, 6000, edge - 2 }));
    }
}

namespace {

// Hub settings a test switches on, put back to their defaults afterwards.
struct HubSettings {
    ~HubSettings()
    {
        SetRandomising(false);
        SetRandomRange(100);
        SetUseUserFilter(1, false);
        SetUserDLLFileName(QString());
        SetStopListSettings(0, 0);
        SetLemmaMatchStopWanted(int(current_tool_var), llStop, false);
        SetLemmaMatchStopFilename(int(current_tool_var), llStop, QString());
        UnloadOne(int(current_tool_var), llStop);
        kv::Global_stopLemmaMatchLoaded[size_t(llStop)] = false;
        SetCarryoutProcedureTagBoolean(58, false);
        SetFastMinimalProcessing(false);
        SetTagsWanted(0);
    }
};

} // namespace

TEST(MakeZudoverance, LinesMadeOnSeveralThreadsAreThoseMadeAsEachChunkIsRead)
{
    // Texts of every kind a run meets: one over two chunks with sentence ends,
    // multi-byte UTF-8 (byte places not in step with characters), UTF-16,
    // tags, an empty one, one without hits, one that cannot be read.
    QByteArray big;
    for (int i = 0; big.size() < 2 * kChunkBytes + 5000; ++i)
        big += i % 13 == 3 ? "The cat sat on the mat. "
            : i % 13 == 9  ? "The <i>cat</i> sat. "
            : i % 13 == 11 ? "The <b>cat</b> sat. "
            : i % 5 == 1   ? "Über café naïve dog, ran. "
                           : "Aa bb cc dd ee. ";
    std::vector<QByteArray> texts { big, "the <b>cat</b> and\nthe\tdog", "", "nothing here at all",
        zt::utf16le(QStringLiteral("Ça the café cat ü the")), QByteArray("caf\xC3\xA9 the cat \xE2\x80\x94 the end") };
    kv::test::ScratchDir dir;
    auto chosen = writeTexts(dir, texts);
    chosen.insert(chosen.begin() + 3, zt::chosen(dir.path(), "missing.txt"));
    TTextTagHandler tags(1033, 1252);
    tags.TextMarkerSettings[1].automatic = true; // sentence ends found in the text
    tags.LoadCurrentTextMarkers();
    // Numbered tags in the lines, whose tag context keeps or turns a line down.
    for (const char* t : { "<i>", "</i>", "<b>", "</b>" }) {
        TStoredTagRec r;
        r.tag = t;
        r.description = "style";
        tags.items.push_back({ r });
    }
    tags.PrepareKeepTags();
    const HubSettings restore;
    SetTagsWanted(1); // the lines keep the tags of the tag file
    enum Checks { none, contextWords, tagContextWords };
    for (const Checks checks : { none, contextWords, tagContextWords }) {
        SCOPED_TRACE(int(checks));
        QStringList made[2];
        for (const int threads : { -1, 3 }) {
            T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
            h.fSettings.SetAllDefaults();
            h.fSettings.lineWidth = 50;
            h.fSettings.sortKinds[0] = h.fSettings.sortKinds[1] = h.fSettings.sortKinds[2] = 30;
            h.MakeOptions.threads = threads;
            h.MakeOptions.afterMaking = false;
            if (checks == contextWords) {
                h.fSettings.contextWordsOn = 1;
                h.MakeOptions.contextWords = QStringLiteral("mat/dog/café");
            } else if (checks == tagContextWords) {
                // Lines in or after bold are turned down once their tags are found.
                h.MakeOptions.tagContextWords = QStringLiteral("i");
            }
            ASSERT_TRUE(h.MakeZudoverance(chosen, QStringLiteral("the/cat")));
            made[threads > 0] = madeState(h);
        }
        ASSERT_GT(made[0].size(), 1000);
        EXPECT_EQ(made[0], made[1]);
    }
}


TEST(MakeZudoverance, AllowedCharactersAndNumberStopsAtChunkEdgesAsWhenEachChunkIsRead)
{
    // The reader's last step (an apostrophe between letters inside the word,
    // a stop between digits inside the number) decides the words of every
    // line and where a phrase is found; on several threads it is done apart
    // from the reading, and a line or phrase at a chunk's edge takes its
    // words from the chunks beside it. The reader ends each chunk on a line
    // break: here every one of them lies inside the phrase "3.50 o'clock".
    QByteArray text;
    while (text.size() < 3 * kLineChunkBytes)
        text += "o'clock tea don't it's x 3.50\n";
    kv::test::ScratchDir dir;
    const auto chosen = writeTexts(dir, { text, text.left(kLineChunkBytes + 777) });
    TTextsett_rec32 saved {};
    GetTextSettings(saved);
    for (const uint8_t numbers : { 0, 1 }) {
        SCOPED_TRACE(int(numbers));
        TTextsett_rec32 hub = saved;
        hub.middleCharsInNumbers = numbers;
        SetTextSettings(hub);
        QStringList made[2];
        for (const int threads : { -1, 3 }) {
            auto h = newHolder();
            h->fSettings.lineWidth = 40;
            h->MakeOptions.threads = threads;
            h->MakeOptions.afterMaking = false;
            ASSERT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("don't/3.50 o'clock")));
            made[threads > 0] = madeState(*h);
        }
        SetTextSettings(saved);
        ASSERT_GT(made[0].size(), 10000);
        EXPECT_EQ(made[0], made[1]);
    }
}

TEST(MakeZudoverance, TheUsersHubSettingsChangeTheLines)
{
    QByteArray many;
    for (int i = 0; i < 2000; ++i)
        many += "w ";
    struct Case {
        const char* what;
        std::function<void(T_WholeLinewiseHolder&, const QString& dir)> set;
        QByteArray text;
        QString search;
        QStringList before; // without the setting; empty: only the count is checked
        QStringList after;
        int afterCount;
    };
    const std::vector<Case> cases = {
        { "random sampling, one hit in about ten",
            [](T_WholeLinewiseHolder&, const QString&) {
                SetRandomising(true);
                SetRandomRange(10);
            },
            many, "w", {}, {}, -1 },
        { "the line plug-in the user chose",
            [](T_WholeLinewiseHolder&, const QString&) {
                SetUseUserFilter(1, true);
                SetUserDLLFileName(QStringLiteral(KV_EXAMPLE_LINE_PLUGIN));
            },
            "not good, very good", "good", { "1:4:good", "1:15:good" }, { "1:15:good" }, 1 },
        { "skip punctuation: a phrase across a comma",
            [](T_WholeLinewiseHolder& h, const QString&) { h.fSettings.skipPunctuation = 1; },
            "a new, york and new york", "new york", { "1:16:new york" }, { "1:2:new, york", "1:16:new york" }, 2 },
        { "the stop list takes the lines whose hit is a stop word",
            [](T_WholeLinewiseHolder&, const QString& dir) {
                QFile f(dir + QStringLiteral("/stops.txt"));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("THE\n");
                f.close();
                SetLemmaMatchStopWanted(int(current_tool_var), llStop, true);
                SetLemmaMatchStopFilename(int(current_tool_var), llStop, f.fileName());
                SetStopListSettings(0, 1);
            },
            "the cat and the dog", "the/cat", { "1:0:the", "1:4:cat", "1:12:the" }, { "1:4:cat" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        auto plain = newHolder();
        ASSERT_TRUE(plain->MakeZudoverance(writeTexts(dir, { c.text }), c.search));
        if (!c.before.isEmpty()) {
            EXPECT_EQ(hits(*plain), c.before);
        }
        const HubSettings restore;
        auto h = newHolder();
        c.set(*h, dir.path());
        kv::ScriptedDialogs dialogs;
        ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { c.text }), c.search));
        if (c.afterCount < 0) {
            EXPECT_EQ(plain->fZudoveranceList->Count(), 2000);
            EXPECT_GT(h->fZudoveranceList->Count(), 120);
            EXPECT_LT(h->fZudoveranceList->Count(), 280);
        } else {
            EXPECT_EQ(hits(*h), c.after);
        }
        EXPECT_TRUE(dialogs.shown().empty());
    }
}

TEST(MakeZudoverance, AMadeZudoveranceCarriesItsDerivedResultsIntoTheCnc)
{
    const HubSettings restore;
    SetCarryoutProcedureTagBoolean(58, true); // the timeline is wanted
    kv::test::ScratchDir dir;
    auto h = newHolder();
    ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { "the cat sat on the mat. the cat ran." }), "cat"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 2);
    // Counted by hand, five words either side: line 1 "the [cat] sat on the
    // mat the", line 2 "sat on the mat the [cat] ran". Word lists here fold
    // case, so the words are counted in capitals.
    const QString collocates = "CAT 2,MAT 2,ON 2,RAN 1,SAT 2,THE 5";
    const auto check = [&](const T_WholeLinewiseHolder& z) {
        EXPECT_TRUE(z.work_done.Collocates_computed);
        EXPECT_TRUE(z.work_done.Clusters_computed);
        EXPECT_TRUE(z.work_done.Patterns_computed);
        EXPECT_TRUE(z.work_done.Plot_computed);
        EXPECT_TRUE(z.work_done.Timeline_computed);
        EXPECT_EQ(zt::collocateTotals(*z.fCollocateList), collocates);
        // "the cat" twice and "on the" twice; every other cluster once.
        QStringList clusters;
        for (int32_t i = 0; i < z.fClusterList->Count(); ++i)
            clusters << QStringLiteral("%1 %2").arg(z.fClusterList->ClusterData(i).line).arg(z.fClusterList->ClusterData(i).frequency);
        clusters.sort();
        EXPECT_TRUE(clusters.contains("THE CAT 2")) << clusters.join('|').toStdString();
        ASSERT_GE(z.fPatternsList->Count(), 1);
        EXPECT_EQ(zt::patterns(*z.fPatternsList).front(), "MAT 1|THE 2|CAT 2|RAN 1|ON 1");
        ASSERT_EQ(z.fConcPlotList->Count(), 1);
        EXPECT_EQ(z.fConcPlotList->Entry(0)->data.hits, 2);
        ASSERT_GE(z.fTimeLineList->Count(), 1);
        EXPECT_EQ(z.fTimeLineList->Entry(0)->data.hits, 2u);
    };
    check(*h);
    const QString file = dir.file("made.cnc");
    ASSERT_TRUE(h->SaveToFile(file, 0, 0, 96));
    auto back = newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(file, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    check(*back);

    // Fast minimal processing: the lines only.
    SetFastMinimalProcessing(true);
    auto minimal = newHolder();
    ASSERT_TRUE(minimal->MakeZudoverance(writeTexts(dir, { "the cat sat on the mat. the cat ran." }), "cat"));
    EXPECT_EQ(minimal->fZudoveranceList->Count(), 2);
    EXPECT_FALSE(minimal->work_done.Collocates_computed);
    EXPECT_EQ(minimal->fCollocateList->Count(), 0);
}

TEST(MakeZudoverance, AWordCutByTheLinesEdgeIsNoWordOfTheLine)
{
    // "target" starts at character 31; at width 42 the line runs from
    // character 10 (the "o" of "bravo") to 51 (the "h" of "hotel"), at 44
    // from 9 ("vo") to 52 ("ho"); at 90 the whole text fits.
    const QByteArray text = "alpha bravo charlie delta echo target foxtrot golf hotel india juliet.";
    // At 90: "target" at 88, the line from 43 ("omeo" of "romeo") to 132 ("unifor").
    const QByteArray longer = "kilo lima mike november oscar papa quebec romeo sierrass alpha bravo charlie delta echo "
                              "target foxtrot golf hotel india juliet uniform victor whiskey xray yankee zulu.";
    const QStringList middle { "charlie", "delta", "echo", "target", "foxtrot", "golf" };
    const QStringList all { "alpha", "bravo", "charlie", "delta", "echo", "target", "foxtrot", "golf", "hotel", "india",
        "juliet" };
    struct Case {
        int width;
        QByteArray text;
        QStringList words; // positions 43..57, "-" for none
    };
    const std::vector<Case> cases = {
        { 42, text, QStringList({ "-", "-", "-", "-" }) + middle + QStringList({ "-", "-", "-", "-", "-" }) },
        { 44, text, QStringList({ "-", "-", "-", "-" }) + middle + QStringList({ "-", "-", "-", "-", "-" }) },
        { 90, text, QStringList({ "-", "-" }) + all + QStringList({ "-", "-" }) },
        { 90, longer, QStringList({ "-", "sierrass" }) + all + QStringList({ "-", "-" }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        kv::test::ScratchDir dir;
        auto h = newHolder();
        h->fSettings.lineWidth = uint16_t(c.width);
        h->fSettings.collocateSpan = { 10, 10 };
        ASSERT_TRUE(h->MakeZudoverance(writeTexts(dir, { c.text }), "target"));
        ASSERT_EQ(h->fZudoveranceList->Count(), 1);
        const auto* e = h->fZudoveranceList->Entry(0);
        QStringList words;
        for (int p = 43; p <= 57; ++p)
            words << (e->WordAtSpan(p).isEmpty() ? QStringLiteral("-") : e->WordAtSpan(p));
        EXPECT_EQ(words, c.words) << e->fData.conc_line.Text().toStdString();
        // No collocate is a piece of a word.
        const QStringList whole
            = QString::fromLatin1(c.text).toUpper().split(QRegularExpression("[ .]"), Qt::SkipEmptyParts);
        ASSERT_GT(h->fCollocateList->Count(), 0);
        for (int32_t i = 0; i < h->fCollocateList->Count(); ++i)
            EXPECT_TRUE(whole.contains(h->fCollocateList->Entry(i)->word)) << h->fCollocateList->Entry(i)->word.toStdString();
    }
}

TEST(MakeZudoverance, TagNumbersPast255AndStartAndEndTags)
{
    // 300 start tags <x1> .. <x300>, then the end tag </x300> as tag 301.
    TTextTagHandler tags(1033, 1252);
    for (int i = 1; i <= 300; ++i) {
        TStoredTagRec t;
        t.tag = QStringLiteral("<x%1>").arg(i);
        t.tag_type = on_tag;
        tags.items.push_back({ t });
    }
    TStoredTagRec end;
    end.tag = QStringLiteral("</x300>");
    end.tag_type = off_tag;
    tags.items.push_back({ end });
    tags.PrepareKeepTags();
    const HubSettings restore;
    SetTagsWanted(1); // the lines keep the tags of the tag file
    struct Case {
        QByteArray text;
        int tag;
        QString context;
        int distance; // an end tag gives no distance
        int sortFrom; // sorting by tag context starts after "<" or "</"
    };
    const std::vector<Case> cases = {
        { "one <x300> cat", 300, "<x300>", 1, 1 },
        { "one <x7> a cat", 7, "<x7>", 3, 1 },
        { "one </x300> cat", 301, "</x300>", 0, 2 },
        // A tag far into the line.
        { "one two three four five six seven <x12> a cat", 12, "<x12>", 3, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        kv::test::ScratchDir dir;
        T_WholeLinewiseHolder h({}, {}, {}, 10, &tags);
        h.fSettings.SetAllDefaults();
        h.fSettings.lineWidth = 60;
        h.MakeOptions.afterMaking = false;
        ASSERT_TRUE(h.MakeZudoverance(writeTexts(dir, { c.text }), "cat"));
        ASSERT_EQ(h.fZudoveranceList->Count(), 1);
        const auto& line = h.fZudoveranceList->Entry(0)->fData;
        ASSERT_EQ(line.TagPositions().items.size(), 1u);
        EXPECT_EQ(line.TagPositions().items[0].tagnumber_1Based, c.tag);
        EXPECT_EQ(line.base.tag_number_1_based, c.tag);
        EXPECT_EQ(line.TagContext(), c.context);
        EXPECT_EQ(line.base.tag_context_distance_from_SW, c.distance);
        EXPECT_EQ(int(line.base.tag_context_sort_Ptrpos), c.sortFrom);
    }
}

TEST(MakeZudoverance, SortDirectionsAreToggledOnceTheLinesAreSorted)
{
    kv::test::ScratchDir dir;
    const auto texts = writeTexts(dir, { "a cat and a cat", "the cat" });
    struct Case {
        uint8_t kinds[3];
        uint8_t ascendingAfter[3]; // kinds below 12, 28 and 29 sort ascending, then flip
    };
    for (const Case& c : { Case { { 30, 30, 30 }, { 1, 1, 1 } }, Case { { 1, 28, 30 }, { 0, 0, 1 } } }) {
        SCOPED_TRACE(int(c.kinds[0]));
        auto h = newHolder();
        std::copy(std::begin(c.kinds), std::end(c.kinds), h->fSettings.sortKinds);
        ASSERT_TRUE(h->MakeZudoverance(texts, "cat"));
        const auto& state = h->fZudoveranceList->sortState;
        EXPECT_EQ(std::vector<int>(state.ascending, state.ascending + 3),
            std::vector<int>(c.ascendingAfter, c.ascendingAfter + 3));
        if (c.kinds[0] == 30) { // byte position: the lines stay in text order
            EXPECT_EQ(hits(*h), QStringList({ "1:2:cat", "1:12:cat", "2:4:cat" }));
        }
    }
}
