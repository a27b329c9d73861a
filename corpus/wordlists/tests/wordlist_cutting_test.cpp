// Cutting texts into words: what a few short texts with each setting give,
// and the statistics of a text.
#include "make_wordlist_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace make_wordlist_test;

// Each case starts from defaults(), lets its own setter change only what it tests, makes a list
// from its texts and compares the counts with the expected ones, so no case's settings can leak
// into the next.
TEST(MakeWordlistCutting, TableOfTextsAndSettings)
{
    // what names the case in a failure message; texts are cut as separate texts, which is what the
    // second count of each word depends on.
    struct Case {
        const char* what;
        std::vector<const char*> texts;
        std::function<void(TWordlistMakeSettings&)> set;
        Counts want;
    };
    // Used by the cases that test cutting with the default settings.
    const auto none = [](TWordlistMakeSettings&) {};
    // Worked examples: with maxWordLength 8, extraordinary and extraordinaire are both cut to
    // seven letters plus '+', so extraor+ counts 2 in one text; cat in texts 1 and 3 gives 3
    // occurrences in 2 texts; the tag <N> standing instead of its words counts 2 (run and cat).
    const std::vector<Case> cases = {
        { "minimum length 3 drops at", { "at the cat, at." }, [](auto& s) { s.wl.minWordLength = 3; },
            { { "the", P { 1, 1 } }, { "cat", P { 1, 1 } } } },
        { "maximum length 8 cuts with +", { "extraordinary extraordinaire short" },
            [](auto& s) { s.wl.maxWordLength = 8; },
            { { "extraor+", P { 2, 1 } }, { "short", P { 1, 1 } } } },
        { "exact length drops longer words", { "extraordinary short" },
            [](auto& s) {
                // With exactWordLength a word longer than the maximum is dropped, not cut to
                // extraor+ as in the case before.
                s.wl.maxWordLength = 8;
                s.exactWordLength = true;
            },
            { { "short", P { 1, 1 } } } },
        { "numbers become #", { "in 1999 and 2000" }, none,
            { { "in", P { 1, 1 } }, { "#", P { 2, 1 } }, { "and", P { 1, 1 } } } },
        { "numbers kept when included", { "in 1999" }, [](auto& s) { s.includeNumbers = true; },
            { { "in", P { 1, 1 } }, { "1999", P { 1, 1 } } } },
        { "texts 1 and 3 give 2 texts", { "cat cat dog", "dog", "cat" }, none,
            { { "cat", P { 3, 2 } }, { "dog", P { 2, 2 } } } },
        { "a tag without a number ends the word, the next starts after it", { "cat<?>s dog x<?>y<?>x" }, none,
            { { "cat", P { 1, 1 } }, { "s", P { 1, 1 } }, { "dog", P { 1, 1 } }, { "x", P { 2, 1 } },
                { "y", P { 1, 1 } } } },
        { "tag treatment 0: words only", { "<N>run <V>run dog" }, none,
            { { "run", P { 2, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 1: tag as prefix", { "<N>run <V>run <N>run dog" },
            [](auto& s) { s.tagTreatment = wltt_tag_as_prefix; },
            { { "<N>run", P { 2, 1 } }, { "<V>run", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 2: the tag instead", { "<N>run <V>run <N>cat dog" },
            [](auto& s) { s.tagTreatment = wltt_tag_instead; },
            { { "<N>", P { 2, 1 } }, { "<V>", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 3: only tagged words", { "<N>run <V>run <N>run dog" },
            [](auto& s) { s.tagTreatment = wltt_only_tagged; },
            { { "<N>run", P { 2, 1 } }, { "<V>run", P { 1, 1 } } } },
        { "continuous stop list", { "the cat and the dog" },
            [](auto& s) { s.isStopWord = [](const QString& w) { return w == "the" || w == "and"; }; },
            { { "cat", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "minimum frequency 0 adds nothing", { "one" }, [](auto& s) { s.wl.minFrequency = 0; },
            { { "one", P { 1, 1 } } } },
        { "minimum frequency and texts", { "a a b c", "a c" },
            [](auto& s) {
                // Both limits must hold: b (once) goes; a (3 times, 2 texts) and c (2 times, 2
                // texts) stay.
                s.wl.minFrequency = 2;
                s.wl.minTexts = 2;
            },
            { { "a", P { 3, 2 } }, { "c", P { 2, 2 } } } },
        { "plug-in joins color and colour, all counts", { "color colour", "color", "colour" },
            [](auto& s) {
                // Mapping color to colour merges the spellings: 2 + 1 + 1 occurrences in 3 texts
                // give colour 4 in 3.
                s.changeWord = [](const QString& w) -> std::optional<QString> {
                    return w == "color" ? QStringLiteral("colour") : w;
                };
            },
            { { "colour", P { 4, 3 } } } },
        { "plug-in nil and throwing drop words", { "keep drop boom keep" },
            [](auto& s) {
                s.changeWord = [](const QString& w) -> std::optional<QString> {
                    // A throwing plug-in loses only that word, like a nullopt answer; the run
                    // carries on and keep still counts 2.
                    if (w == "boom")
                        throw std::runtime_error("plug-in failed");
                    if (w == "drop")
                        return std::nullopt;
                    return w;
                };
            },
            { { "keep", P { 2, 1 } } } },
        { "a supplementary letter starts a word", { "\xF0\x90\x90\x80x y" }, none,
            { { "\xF0\x90\x90\x80x", P { 1, 1 } }, { "y", P { 1, 1 } } } },
    };
    // A fresh defaults() per case, so a setter's change lives only for its own case.
    for (const Case& c : cases) {
        TWordlistMakeSettings s = defaults();
        c.set(s);
        // c.what is streamed so a failing row says which case it was.
        EXPECT_EQ(makeFrom(c.texts, s).counts, c.want) << c.what;
    }
}

// One text with a sentence mark (§), a paragraph mark (¶) and a number, checked against the
// per-text statistics record.
TEST(MakeWordlistCutting, TextStatistics)
{
    TWordlistMakeSettings s = defaults();
    s.wl.minWordLength = 3;
    // Sections of 2 running words for the standardised type/token figures.
    s.wl.sttrSection = 2;
    // "at" is too short: not even a running word. Sentences of 3 and 2 words
    // (the last ends with the text), paragraphs of 4 and 1; one number removed;
    // sections of 2 words: {the, cat} has 2 types, {sat, the} has 2.
    const Made m = makeFrom({ "the cat sat§ at the¶ 1999" }, s);
    ASSERT_EQ(m.texts.size(), 1u);
    const TOne_text_stats_rec& t = m.texts[0];
    // Running words: the, cat, sat, the and the number as # make 5; "at" is below the minimum
    // length.
    EXPECT_EQ(t.running_words, 5);
    EXPECT_EQ(t.numbers_removed, 1);
    EXPECT_EQ(t.types, 4); // the cat sat #
    // Four 3-letter words (the, cat, sat, the); the one 4-length word is the number 1999.
    EXPECT_EQ(t.word_lengths[3], 4);
    EXPECT_EQ(t.word_lengths[4], 1);
    EXPECT_EQ(t.sentences.count, 2);
    // Sentence lengths 3 and 2 average to 2.5.
    EXPECT_FLOAT_EQ(t.sentences.mean, 2.5f);
    EXPECT_EQ(t.paragraphs.count, 2);
    EXPECT_EQ(t.sttr.count, 2);
    // Both sections hold 2 types, so the mean is (2 + 2) / 2 = 2.0.
    EXPECT_FLOAT_EQ(t.sttr.mean, 2.0f);
}

} // namespace
