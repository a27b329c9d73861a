/*
 * Checks that a UTF-16 word file loads with blank lines and repeats dropped and slash-separated
 * alternatives split, that a search records each word's hits with their counts, first positions
 * and lengths, that a progress callback returning false cuts the search short, and that loading a
 * missing file fails and leaves the list empty.
 */
#include "simple_searchlist.h"

#include "ansi_text.h"
#include "kv_test_support.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(SimpleSearchlist, LoadsAWordFileAndKeepsEachWordsHits)
{
    kv::test::ScratchDir dir;
    const QString name = dir.file("words.txt");
    ASSERT_TRUE(kv::test::writeAll(name, encodeUtf16LeWithBom(u"dog\r\n\r\ncat*/bird\r\ndog\r\nfish\r\n")));
    TSimpleSearchlist list;
    ASSERT_TRUE(list.LoadFromFile(name));
    ASSERT_EQ(list.Count(), 4) << "empty lines and repeats are skipped, alternatives split";
    EXPECT_EQ(list.GetATypedInSW(1), "cat*");
    EXPECT_EQ(list.GetATypedInSW(4), "");

    const std::u16string text = u"A dog, two cats and <b>Dog</b>; a catalog. <dog>";
    int lastPercent = 0;
    EXPECT_EQ(list.SearchText(text,
                  [&](int p) {
                      lastPercent = p;
                      return true;
                  }),
        4);
    EXPECT_EQ(lastPercent, 100);
    // Each pair is (hit count, first position): word 0 is "dog", found at offset 2 and again as
    // "Dog" at 23, while word 3, "fish", has no hit and so a first position of -1.
    EXPECT_EQ(list.CountAndFirstPosOfKWPositions(0), (std::pair<int64_t, qsizetype> { 2, 2 }));
    EXPECT_EQ(list.CountAndFirstPosOfKWPositions(1), (std::pair<int64_t, qsizetype> { 2, 11 }));
    EXPECT_EQ(list.CountAndFirstPosOfKWPositions(3), (std::pair<int64_t, qsizetype> { 0, -1 }));
    // "cat*" covers the whole of "catalog" at offset 34, so the second hit of word 1 is seven
    // characters long.
    EXPECT_EQ(list.Hits(1)[1].length, 7);
    EXPECT_EQ(list.HighlightsFoundCount(), 4);
    EXPECT_EQ(list.KeyWordPositionsAsArray(), (std::vector<qsizetype> { 2, 11, 23, 34 }));

    // A progress that says stop ends the search after the first word.
    EXPECT_EQ(list.SearchText(text, [](int) { return false; }), 2);
    EXPECT_EQ(list.HighlightsFoundCount(), 2);

    EXPECT_FALSE(list.LoadFromFile(dir.file("missing.txt")));
    EXPECT_EQ(list.Count(), 0);
}
