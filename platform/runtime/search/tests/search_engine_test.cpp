/*
 * Tests of the two engines through the call order they need: PrepareFirst with a text and a
 * callback that records each TSearchFoundRec, then SearchAndDo with a TSearchWordItem built from a
 * typed word and its translation. TSearchAndDoEngine runs rule searches and TWLSearchAndDo runs
 * word searches. hitsOf wraps this order for the table tests and checks the count SearchAndDo
 * returns against the callbacks it received. The other tests set engine settings, kind arrays,
 * ANSI buffers or the language's middle characters before searching and then compare offsets,
 * lengths or word and sentence numbers.
 */
#include "search_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

namespace {

// Compared by offset and length; operator<< lets gtest print the lists when they differ.
struct Hit {
    qsizetype at;
    qsizetype len;
    bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Hit& h)
{
    return os << "(" << h.at << "," << h.len << ")";
}

enum Mode { Rule, Word };

// Every hit of one typed search word in a text.
std::vector<Hit> hitsOf(
    const QString& typed, uint8_t flags, std::u16string_view text, Mode mode, int32_t itemSpan = 0)
{
    // Both engines are built on each call and only the one chosen by mode is used.
    TWLSearchAndDo words(1033);
    TSearchAndDoEngine rules(true, true, 1033);
    TSearchAndDoEngine& engine = mode == Word ? static_cast<TSearchAndDoEngine&>(words) : rules;
    std::vector<Hit> got;
    engine.PrepareFirst(text, [&](const TSearchFoundRec& h) {
        got.push_back({ h.position, h.length });
        return true;
    });
    TSearchWordItem item(typed, TranslatedSearchWord(typed), flags);
    // A span of 0, the default here, leaves each star with the reach that SpanBoundsEveryStar
    // measures as 1000 characters.
    item.span = itemSpan;
    const int64_t reported = engine.SearchAndDo(item);
    // The callback always answers true, so the count that SearchAndDo returns must equal the
    // number of hits recorded.
    EXPECT_EQ(reported, int64_t(got.size()));
    return got;
}

constexpr uint8_t W = sw_whole_word;
constexpr uint8_t C = sw_case_sensitive;

// One table row: a description, the typed word, flags, engine, text and expected hits as (offset,
// length).
struct Case {
    const char* what;
    QString sw;
    uint8_t flags;
    Mode mode;
    std::u16string text;
    std::vector<Hit> hits;
};

} // namespace

TEST(SearchEngine, TableOfSearchWordsFlagsAndTexts)
{
    // Offsets count UTF-16 units from 0. For example, in "catalog bobcat cat" only the last "cat"
    // is whole, at 8 + 7 = 15; and "# cats" takes "1,000.5 cats" from 7 with length 12 but not "x
    // cats".
    const Case cases[] = {
        // literals, case and whole words
        { "plain word, case ignored", "cat", W, Word, u"Cat cat CAT", { { 0, 3 }, { 4, 3 }, { 8, 3 } } },
        { "case asked for", "Cat", W | C, Word, u"Cat cat CAT", { { 0, 3 } } },
        { "hit at very start and end", "ab", W, Rule, u"ab x ab", { { 0, 2 }, { 5, 2 } } },
        { "not inside a longer word", "cat", W, Word, u"catalog bobcat cat", { { 15, 3 } } },
        { "digits are word characters", "7", W, Word, u"17 7 7up 7", { { 3, 1 }, { 9, 1 } } },
        { "apostrophe between letters joins", "don", W, Word, u"don't don", { { 6, 3 } } },
        { "apostrophe at a word's end does not", "dogs", W, Word, u"the dogs' bones", { { 4, 4 } } },
        { "typographic apostrophe too", "it", W, Word, u"it\u2019s it", { { 5, 2 } } },
        { "not whole: anywhere", "cat", 0, Rule, u"bobcats", { { 3, 3 } } },
        { "non-word end needs no edge", "etc.", W, Rule, u"etc.x etc.", { { 0, 4 }, { 6, 4 } } },
        { "hits never overlap", "aa", 0, Rule, u"aaaaa", { { 0, 2 }, { 2, 2 } } },
        // wildcards
        { "* inside a word search", "colo*r", W, Word, u"color colour colo-r", { { 0, 5 }, { 6, 6 } } },
        { "* at the end takes the word", "walk*", W, Word, u"walks walk sidewalk walked",
            { { 0, 5 }, { 6, 4 }, { 20, 6 } } },
        { "* at the start takes the word", "*ing", W, Word, u"singing ring ingot", { { 0, 7 }, { 8, 4 } } },
        { "* at both ends", "*alk*", W, Word, u"sidewalks talk x", { { 0, 9 }, { 10, 4 } } },
        { "rule: * spans across words", "a*z", W, Rule, u"a b z a", { { 0, 5 } } },
        { "rule: * is shortest", "<*>", 0, Rule, u"<b>x</b>", { { 0, 3 }, { 4, 4 } } },
        { "rule: end * frees that end only", "colour*", 0, Rule, u"colours xcolour", { { 0, 6 } } },
        { "rule: * alone finds nothing", "*", 0, Rule, u"abc", {} },
        { "word: * alone is every word", "*", W, Word, u"ab, cd", { { 0, 2 }, { 4, 2 } } },
        { "? letter, digit or punctuation", "b?t", W, Word, u"bat b9t b.t b t",
            { { 0, 3 }, { 4, 3 }, { 8, 3 } } },
        { "^ one letter", "b^t", W, Word, u"bat b9t", { { 0, 3 } } },
        { "# a number", "# cats", W, Word, u"3 cats 1,000.5 cats x cats", { { 0, 6 }, { 7, 12 } } },
        { "# number then full stop", "#.", 0, Rule, u"pi 3.14.", { { 3, 5 } } },
        { "only wildcards", "??", W, Word, u"ab c", { { 0, 2 } } },
        { "wildcard at the very end of the text", "ab?", 0, Rule, u"xab", {} },
        // escapes
        { "escaped * is literal", "a{CHR(42)}b", 0, Rule, u"axb a*b", { { 4, 3 } } },
        { "escaped ? is literal", "why{CHR(63)}", 0, Rule, u"why! why?", { { 5, 4 } } },
        { "escaped # and ~", "{CHR(35)}1{CHR(126)}", 0, Rule, u"#1~ 21~", { { 0, 3 } } },
        // multi-word and tags
        { "one blank matches blanks and tags", "big dog", W, Word, u"big   <b>dog</b> big\r\ndog",
            { { 0, 12 }, { 17, 8 } } },
        { "no hit inside a tag", "dog", W, Word, u"<a title=dog> dog", { { 14, 3 } } },
        { "tags around a word", "dog", W, Word, u"<b>dog</b>", { { 3, 3 } } },
        { "rule: tags are text", "<b>", 0, Rule, u"a<b>c", { { 1, 3 } } },
        // any words between
        { "~ any words between", "rock ~ roll", W, Word, u"rock and roll, rock roll, rock a b c roll",
            { { 0, 13 }, { 15, 9 }, { 26, 15 } } },
        { "~ parts are whole words", "rock ~ roll", W, Word, u"rocky and roll", {} },
        { "~2~ at most two words", "rock~2~roll", W, Word, u"rock a b roll rock a b c roll", { { 0, 13 } } },
        // degenerate search words
        { "empty search word", "", W, Word, u"abc", {} },
        { "only blanks", "   ", W, Rule, u"a  b", {} },
        { "empty text", "a", W, Word, u"", {} },
    };
    // Each row builds fresh engines through hitsOf; its description is printed on a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(hitsOf(c.sw, c.flags, c.text, c.mode), c.hits) << c.what;
}

TEST(SearchEngine, SpanBoundsEveryStar)
{
    // 22 units, so the star must cover the 20 "x": an item span of 10 or "(5)" is too short, while
    // "(25)" and the default reach are enough.
    std::u16string text = u"a" + std::u16string(20, u'x') + u"b";
    EXPECT_EQ(hitsOf("a*b", 0, text, Rule).size(), 1u);
    EXPECT_TRUE(hitsOf("a*b", 0, text, Rule, 10).empty()) << "item span";
    EXPECT_TRUE(hitsOf("a*(5)b", 0, text, Rule).empty()) << "inline span";
    EXPECT_EQ(hitsOf("a*(25)b", 0, text, Rule).size(), 1u);
    // the default span: 1000 characters
    text = u"a" + std::u16string(1001, u'x') + u"b";
    EXPECT_TRUE(hitsOf("a*b", 0, text, Rule).empty());
}

TEST(SearchEngine, StopsWhenTheCallbackSaysSoAndLeavesTheBufferEnd)
{
    TSearchAndDoEngine engine(true, true, 1033);
    // The buffer holds more than its length says and a NUL before that: neither
    // the units past the length nor those past the NUL are searched.
    const char16_t raw[] = { u'a', u'b', u' ', u'a', u'b', u'\0', u'a', u'b' };
    int calls = 0;
    // On the first call ++calls makes calls 1 and the callback answers false, so the search stops
    // after one hit and reports 1.
    engine.PrepareFirst(raw, 8, [&](const TSearchFoundRec&) { return ++calls < 1; });
    TSearchWordItem ab("ab", "ab", 0);
    EXPECT_EQ(engine.SearchAndDo(ab), 1);
    // From -10 the callback keeps answering true, so both "ab" before the NUL are counted and the
    // two units after it are not.
    calls = -10;
    EXPECT_EQ(engine.SearchAndDo(ab), 2) << "the NUL ends the text";
    engine.PrepareFirst(raw, 4, [&](const TSearchFoundRec&) { return true; });
    EXPECT_EQ(engine.SearchAndDo(ab), 1) << "the length ends the text";
    // A wildcard at the end of the buffer reads nothing past it.
    engine.PrepareFirst(raw, 2, [&](const TSearchFoundRec&) { return true; });
    EXPECT_EQ(engine.SearchAndDo(TSearchWordItem("ab?", TranslatedSearchWord("ab?"), 0)), 0);
    EXPECT_EQ(engine.SearchAndDo(TSearchWordItem("ab#", TranslatedSearchWord("ab#"), 0)), 0);
}

TEST(SearchEngine, CallbackMayOverwriteTheHit)
{
    std::u16string text = u"colour, colour and colour";
    TSearchAndDoEngine engine(true, true, 1033);
    // The replacement has the hit's length, so the offsets of later hits stay valid while the
    // engine carries on through the text.
    engine.PrepareFirst(text, [&](const TSearchFoundRec& h) {
        text.replace(size_t(h.position), size_t(h.length), u"COLOUR");
        return true;
    });
    EXPECT_EQ(engine.SearchAndDo(TSearchWordItem("colour", "colour", W)), 3);
    EXPECT_EQ(text, u"COLOUR, COLOUR and COLOUR");
}

TEST(SearchEngine, AnsiBufferOfASingleBytePage)
{
    TSearchAndDoEngine engine(false, true, 1033);
    std::vector<Hit> got;
    const char bytes[] = "caf\xE9 CAF\xC9"; // 1252: "café CAFÉ"
    // 9 bytes: four for each word and one blank. The word flag ignores case, so both "café" and
    // "CAFÉ" match.
    ASSERT_TRUE(engine.PrepareFirstAnsi(bytes, 9, [&](const TSearchFoundRec& h) {
        got.push_back({ h.position, h.length });
        return true;
    }));
    EXPECT_EQ(engine.SearchAndDo(TSearchWordItem("café", QString::fromUtf16(u"caf\u00E9"), W)), 2);
    EXPECT_EQ(got, (std::vector<Hit> { { 0, 4 }, { 5, 4 } }));
    // Code page 932 is refused. The next search then finds nothing, not even "caf" that was in the
    // earlier buffer, so the refused call leaves nothing searchable.
    EXPECT_FALSE(engine.PrepareFirstAnsi(bytes, 9, {}, 932)) << "multi-byte pages are refused";
    EXPECT_EQ(engine.SearchAndDo(TSearchWordItem("caf", "caf", 0)), 0);
}

namespace {

// An engine that searches a text with its kinds (tags skipped), with the hits
// it finds and the text units that end, in order.
struct SearchWithKinds {
    // Tags are skipped. SetKinds gives the engine one kind for each text unit and a callback that
    // gets each unit end as (unit level, words in the unit).
    SearchWithKinds(const std::u16string& text, const std::vector<uint16_t>& kinds)
        : engine(true, true, 1033)
    {
        engine.settings.skipTags = true;
        engine.PrepareFirst(text, [this](const TSearchFoundRec& h) {
            got.push_back(h);
            return true;
        });
        engine.SetKinds(kinds.data(), [this](int unit, int32_t words) { ends.push_back({ unit, words }); });
    }
    TSearchAndDoEngine engine;
    std::vector<TSearchFoundRec> got;
    std::vector<std::pair<int, int32_t>> ends;
};

} // namespace

TEST(SearchEngine, KindsGiveWordsUnitsAndTags)
{
    // "a b. c" then a sentence-end marker, then "d <t> e": kinds as the text reader
    // makes them (letters 0x0302, blanks 0x0048, tag 0x0800, marker 0x880F/0x8800).
    const std::u16string text = u"a b. c|| d <t> e";
    std::vector<uint16_t> kinds(text.size(), 0x0048);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= u'a' && text[i] <= u'z')
            kinds[i] = 0x0302;
    kinds[3] = 0x0210;
    kinds[6] = 0x880F;
    kinds[7] = 0x8800;
    for (size_t i = 11; i <= 13; ++i)
        kinds[i] = 0x0800;
    SearchWithKinds search(text, kinds);
    TSearchAndDoEngine& engine = search.engine;
    const auto& got = search.got;
    const auto& ends = search.ends;
    TSearchWordItems items;
    // The slashes make three items: "c", "e" and "t".
    items.AddedSearchWords("c/e/t");
    EXPECT_EQ(engine.SearchAndDo(items[0]), 1);
    EXPECT_EQ(engine.SearchAndDo(items[1]), 1);
    EXPECT_EQ(engine.SearchAndDo(items[2]), 0) << "a tag's letters are no word";
    ASSERT_EQ(got.size(), 2u);
    // Words are counted from 0 and tags are not counted: a 0, b 1, c 2, d 3, e 4. Within a
    // sentence the count starts at 1, so "c" is word 3 of sentence 1 and "e" is word 2 of sentence
    // 2.
    EXPECT_EQ(got[0].word_index, 2);
    EXPECT_EQ(got[0].stats.unit_number[1], 1);
    EXPECT_EQ(got[0].stats.word_in_unit[1], 3);
    EXPECT_EQ(got[1].position, 15);
    EXPECT_EQ(got[1].word_index, 4);
    EXPECT_EQ(got[1].stats.unit_number[1], 2);
    EXPECT_EQ(got[1].stats.word_in_unit[1], 2);
    // Level 2 is still in its first unit at "e".
    EXPECT_EQ(got[1].stats.unit_number[2], 1);
    ASSERT_FALSE(ends.empty());
    // The first level-1 end has 3 words, so only the marker ended "a b. c", not the "." after "b".
    EXPECT_EQ(ends[0], (std::pair<int, int32_t> { 1, 3 }));
}

TEST(SearchEngine, KindsGiveEachHitItsWordAndSentenceInALongText)
{
    // Words of 1 to 13 letters (every fifth one "q", the others of "a"),
    // between them a blank, a tag or a sentence-end marker: a hit's word and
    // its place in its sentence are known as the text is made.
    std::u16string text;
    std::vector<uint16_t> kinds;
    struct Want {
        qsizetype at;
        int64_t word;
        int32_t sentence, wordInSentence;
    };
    std::vector<Want> want;
    std::vector<std::pair<int, int32_t>> wantEnds;
    uint32_t random = 12345;
    // A fixed linear congruential sequence, so the text and the expectations are the same on every
    // run.
    const auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    int32_t sentence = 1, inSentence = 0;
    for (int64_t word = 0; word < 600; ++word) {
        // Words 0, 5, 10 and so on are the single letter "q"; every other word is made only of
        // "a", so "q" matches only these 120 words.
        const bool q = word % 5 == 0;
        const size_t letters = q ? 1 : 1 + next(13);
        ++inSentence;
        // The expectation is taken before the word is added, so "at" is the word's first unit,
        // word is its 0-based index and inSentence its 1-based place.
        if (q)
            want.push_back({ qsizetype(text.size()), word, sentence, inSentence });
        text.append(letters, q ? u'q' : u'a');
        kinds.insert(kinds.end(), letters, 0x0302);
        // One of four separators: 0 is a sentence-end marker that closes the sentence and expects
        // a level-1 end, 1 is a three-unit tag, and 2 or 3 is a blank.
        switch (next(4)) {
        case 0:
            text += u"|";
            kinds.push_back(0x880F);
            wantEnds.push_back({ 1, inSentence });
            ++sentence;
            inSentence = 0;
            break;
        case 1:
            text += u"<t>";
            kinds.insert(kinds.end(), 3, 0x0800);
            break;
        default:
            text += u" ";
            kinds.push_back(0x0048);
        }
    }
    SearchWithKinds search(text, kinds);
    const auto& got = search.got;
    TSearchWordItems items;
    items.AddedSearchWords("q");
    search.engine.SearchAndDo(items[0]);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].position, want[i].at);
        EXPECT_EQ(got[i].word_index, want[i].word);
        EXPECT_EQ(got[i].stats.unit_number[1], want[i].sentence);
        EXPECT_EQ(got[i].stats.word_in_unit[1], want[i].wordInSentence);
    }
    // The equality shows that the markers are the only level-1 ends reported, one each and in
    // order.
    EXPECT_EQ(search.ends, wantEnds);
}

TEST(SearchWordItems, SplitTranslateAndSkipRepeats)
{
    TSearchWordItems items(1033);
    // Pieces are trimmed, empty pieces are dropped and the second "cat*" is skipped as a repeat,
    // which leaves two items.
    EXPECT_EQ(items.AddedSearchWords(" cat* / dog /cat*/ "), 2);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0].typed, "cat*");
    EXPECT_EQ(items[0].sw, QString::fromUtf16(u"cat\u001D"));
    EXPECT_EQ(items.AllTypedIn(), "cat*/dog");
    // With splitting off and translate false, "a/b" followed by U+001D stays one item whose search
    // text is unchanged.
    TSearchWordItems whole(1033, false);
    whole.translate = false;
    EXPECT_EQ(whole.AddedSearchWords(QString::fromUtf16(u"a/b\u001D")), 1);
    EXPECT_EQ(whole[0].sw, QString::fromUtf16(u"a/b\u001D"));
}

TEST(SearchEngine, QuickSearchIgnoringTags)
{
    TWLSearchAndDo engine(1033);
    TSearchWordItems items;
    items.AddedSearchWords("bird/cat*");
    const std::u16string entries[] = { u"<x>bird</x> ", u"catalog ", u"dog ", u"<cat> " };
    const bool expected[][2] = { { true, false }, { false, true }, { false, false }, { false, false } };
    for (size_t e = 0; e < 4; ++e) {
        // The quick search needs no callback. It only answers whether the item occurs outside
        // tags: "<cat> " holds "cat" only inside a tag and answers false, while "catalog " matches
        // "cat*".
        engine.PrepareFirst(entries[e], {});
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(engine.QuickSearchFoundIgnoringTags(items[i]), expected[e][i]) << e << " " << i;
    }
}

TEST(SearchEngine, BlanksAtTheEndsAreThemselvesWhenAskedInsideTheyAreRuns)
{
    // asTyped is expected with edgeBlanksAsTyped on: blanks at the ends of the word must match
    // exactly, so " New York" matches only at 9, where a space comes before "New". With it off,
    // end blanks are not matched, so hits start at "New", and a word of only line breaks finds
    // nothing. Inner blanks match runs either way.
    struct BlankCase {
        const char* what;
        std::u16string sw;
        std::u16string text;
        std::vector<Hit> asTyped, asRuns;
    } cases[] = {
        { "a line break at the end", u"-\r\n", u"a-\r\nb - c-\r\n\r\n", { { 1, 3 }, { 9, 3 } },
            { { 1, 1 }, { 6, 1 }, { 9, 1 } } },
        { "only line breaks", u"\r\n\r\n", u"a\r\nb\r\n\r\nc", { { 4, 4 } }, {} },
        { "a tab in the middle", u"a\tb", u"a b a\tb a\t\tb", { { 0, 3 }, { 4, 3 }, { 8, 4 } },
            { { 0, 3 }, { 4, 3 }, { 8, 4 } } },
        { "a space inside, a space at the start", u" New York", u"New York, New   York,\tNew\r\nYork",
            { { 9, 11 } }, { { 0, 8 }, { 10, 10 }, { 22, 9 } } },
        { "a line break at the end after an inner blank", u"a b\r\n", u"a  b\r\na b c\r\na\tb \r\n",
            { { 0, 6 } }, { { 0, 4 }, { 6, 3 }, { 13, 3 } } },
        { "blanks around words between", u"the \u0015\u0119\u0015 dog", u"the big dog", { { 0, 11 } },
            { { 0, 11 } } },
    };
    for (const BlankCase& c : cases) {
        for (const bool asTyped : { true, false }) {
            TSearchAndDoEngine engine(true, true, 1033);
            engine.settings.edgeBlanksAsTyped = asTyped;
            std::vector<Hit> got;
            engine.PrepareFirst(c.text, [&](const TSearchFoundRec& h) {
                got.push_back({ h.position, h.length });
                return true;
            });
            const QString sw = QString::fromStdU16String(c.sw);
            // The raw text serves as both the typed and the search form, so no translation takes
            // place and the control characters are used as written.
            engine.SearchAndDo(TSearchWordItem(sw, sw, 0));
            EXPECT_EQ(got, asTyped ? c.asTyped : c.asRuns) << c.what << (asTyped ? " as typed" : " as runs");
        }
    }
}

TEST(SearchEngine, WordEdgesComeFromTheLanguage)
{
    // The expected results: "'" given with true stays "'"; an empty string with false gives "-";
    // "-'" with false stays "-'".
    EXPECT_EQ(LanguageMiddleChars(u"'", true), u"'");
    EXPECT_EQ(LanguageMiddleChars(u"", false), u"-");
    EXPECT_EQ(LanguageMiddleChars(u"-'", false), u"-'");
    // A language that joins words with hyphens and has no apostrophe among its
    // word characters: its word lists count "lord" in "lord's" and one word
    // "well-known", and so does the search.
    SetLanguageMiddleCharsSource([](uint32_t) { return LanguageMiddleChars(u"", false); });
    EXPECT_EQ(hitsOf("well", W, u"well-known well", Word), (std::vector<Hit> { { 11, 4 } }));
    EXPECT_EQ(hitsOf("lord", W, u"lord's lord", Word), (std::vector<Hit> { { 0, 4 }, { 7, 4 } }));
    SetLanguageMiddleCharsSource([](uint32_t) { return LanguageMiddleChars(u"'", true); });
    EXPECT_EQ(hitsOf("well", W, u"well-known well", Word), (std::vector<Hit> { { 0, 4 }, { 11, 4 } }));
    EXPECT_EQ(hitsOf("lord", W, u"lord's lord", Word), (std::vector<Hit> { { 7, 4 } }));
    // Clears the source set above so that it does not stay set for the tests that follow.
    SetLanguageMiddleCharsSource({});
}

TEST(SearchEngine, WordsBetweenNeverEndInsideATag)
{
    // The gap may run across a tag, but the "roll" inside "<a roll>" cannot end the hit, so the
    // hit runs to the last "roll" and covers all 22 units; in the second text the only "roll" is
    // inside a tag.
    EXPECT_EQ(hitsOf("rock ~ roll", W, u"rock and <a roll> roll", Word), (std::vector<Hit> { { 0, 22 } }));
    EXPECT_EQ(hitsOf("rock ~ roll", W, u"rock <b>and</b> <a roll>", Word), std::vector<Hit> {});
}

TEST(SearchEngine, AStarOverTextDenseInItsStartFindsWhatEachStartWouldFind)
{
    // Runs of "a" longer than the span with a "b" after them: every hit is the
    // leftmost start within reach of the "b", as trying each start finds it.
    std::u16string text;
    std::vector<Hit> want;
    for (int run : { 1500, 20, 1001, 999, 3000 }) {
        const qsizetype b = qsizetype(text.size()) + run;
        // A star reaches 1000 characters, so the earliest "a" that can still reach the "b" is 1001
        // units before it. For a run of 1500 from 0: b is 1500, start is 499 and length 1002; runs
        // of 1001 or fewer start at their first "a".
        const qsizetype start = std::max<qsizetype>(qsizetype(text.size()), b - 1001);
        want.push_back({ start, b + 1 - start });
        text += std::u16string(size_t(run), u'a') + u"b ";
    }
    // A trailing run with no "b" after it must give no hit.
    text += std::u16string(4000, u'a');
    EXPECT_EQ(hitsOf("a*b", 0, text, Rule), want);
    EXPECT_EQ(hitsOf("xa*b", 0, u"xaaab xab", Rule), (std::vector<Hit> { { 0, 5 }, { 6, 3 } }));
    // The star keeps the case flag: "aaB" does not start with "A", so the hits are "AaaB" and
    // "AB".
    EXPECT_EQ(hitsOf("A*B", C, u"AaaB aaB AB", Rule), (std::vector<Hit> { { 0, 4 }, { 9, 2 } }));
}

TEST(SearchEngine, SkippingPunctuationLetsABlankTakeThePunctuationBetweenTwoWords)
{
    struct PunctCase {
        const char* what;
        std::u16string text;
        std::vector<Hit> skipping, not_skipping;
    } cases[] = {
        { "a comma", u"a new, york", { { 2, 9 } }, {} },
        { "a blank run with a dash and a tag", u"new - <b>york", { { 0, 13 } }, {} },
        { "no separator at all is no phrase", u"newyork", {}, {} },
        { "plain blanks", u"new york", { { 0, 8 } }, { { 0, 8 } } },
    };
    for (const PunctCase& c : cases) {
        for (const bool skipping : { true, false }) {
            TWLSearchAndDo engine(1033);
            engine.settings.skipPunctuation = skipping;
            std::vector<Hit> got;
            engine.PrepareFirst(c.text, [&](const TSearchFoundRec& h) {
                got.push_back({ h.position, h.length });
                return true;
            });
            TSearchWordItems items(1033);
            items.AddedSearchWords(QStringLiteral("new york"));
            engine.SearchAndDo(items[0]);
            EXPECT_EQ(got, skipping ? c.skipping : c.not_skipping) << c.what << (skipping ? " skipping" : "");
        }
    }
}
