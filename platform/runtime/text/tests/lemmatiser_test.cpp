/*
 * Tests the lemma, stop and match lists through the lemmatiser's free functions. Every test loads
 * into tool slot 3, and the fixture unloads all lists afterwards so that one test never sees
 * another's lists. The tests cover file order and skipped lines in a lemma file, the case rules of
 * stop lists, tab-split items, and what a failed load leaves behind.
 */
#include "kv_lemmatiser.h"
#include "kv_test_support.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Any slot number works; kTool + 1 serves as a second slot that must stay empty.
constexpr int kTool = 3;

class LemmatiserTest : public ::testing::Test {
protected:
    // The lists outlive the test object, so they are unloaded here rather than by the fixture's
    // destructor.
    void TearDown() override { UnloadAllLists(); }
    kv::test::ScratchDir dir;
};

// Collects (variant, head) pairs in traversal order and checks that the progress counter runs 1,
// 2, 3 and so on without passing the total.
std::vector<std::pair<QString, QString>> pairsOf(int tool)
{
    std::vector<std::pair<QString, QString>> pairs;
    int32_t lastCurrent = 0;
    TraverseLemmasDoing(
        tool, [&](const QString& v, const QString& h, int, int32_t total, int32_t current, bool, bool) {
            EXPECT_EQ(current, lastCurrent + 1);
            EXPECT_LE(current, total);
            lastCurrent = current;
            pairs.emplace_back(v, h);
        });
    return pairs;
}

TEST_F(LemmatiserTest, LemmaFileInUtf16GivesPairsInFileOrderSkippingCommentsAndSelfForms)
{
    const QString text = QStringLiteral("\\ lemmas of a test\r\n"
                                        "GO -> WENT,GONE, GOES\r\n"
                                        "\r\n"
                                        "BE -> is, BE\r\n"
                                        "no arrow here\r\n"
                                        " -> ORPHAN\r\n");
    // The FF FE mark followed by UTF-16LE text, so the loader has to detect the mark to read the
    // file at all.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QStringEncoder(QStringEncoder::Utf16LE)(text);
    const QString file = dir.file(QStringLiteral("lemmas.txt"));
    ASSERT_TRUE(kv::test::writeAll(file, bytes));

    int32_t told = -1;
    // Four pairs are expected. The comment line, the blank line, the line without an arrow and the
    // line with an empty head add nothing, and "BE -> BE" is dropped as a self form. WENT, GONE,
    // GOES and is remain, and the progress callback reports the same count.
    EXPECT_EQ(LoadedOne(kTool, file, llLemma, [&](int32_t n, const QString&) { told = n; }), 4);
    EXPECT_EQ(told, 4);
    const std::vector<std::pair<QString, QString>> expected { { "WENT", "GO" }, { "GONE", "GO" },
        { "GOES", "GO" }, { "is", "BE" } };
    EXPECT_EQ(pairsOf(kTool), expected);
    // Lookups that ignore case find both variants and heads; ORPHAN is absent because its line had
    // no head.
    EXPECT_TRUE(FoundInTheList(kTool, QStringLiteral("went"), kLemmaIgnoreCase, llLemma));
    EXPECT_TRUE(FoundInTheList(kTool, QStringLiteral("GO"), kLemmaIgnoreCase, llLemma));
    EXPECT_EQ(HeadOfVariant(kTool, QStringLiteral("Gone"), kLemmaIgnoreCase), QStringLiteral("GO"));
    EXPECT_FALSE(FoundInTheList(kTool, QStringLiteral("ORPHAN"), kLemmaIgnoreCase, llLemma));
    // Other tools have lists of their own.
    EXPECT_TRUE(pairsOf(kTool + 1).empty());
}

TEST_F(LemmatiserTest, StopListLookUpsFollowTheCaseRules)
{
    // UTF-8 without a mark, a repeated word kept once.
    const QString file = dir.file(QStringLiteral("stop.txt"));
    // The lines are the, ÉtÉ, The and "of course". Loaded without case sensitivity the list holds
    // three words, because The repeats the; with case sensitivity it holds four.
    ASSERT_TRUE(kv::test::writeAll(file, QByteArray("the\nÉtÉ\nThe\nof course\n")));

    struct Case {
        bool caseSensitive;
        const char16_t* word;
        int rule;
        bool found;
    };
    // A list loaded without case sensitivity does not match THE under the case-sensitive rule. A
    // case-sensitive list matches The as written but not THE, even under the ignore-case rule. "of
    // course" matches only as the whole phrase.
    const Case cases[] = {
        { false, u"THE", kLemmaIgnoreCase, true },
        { false, u"été", kLemmaIgnoreCase, true },
        { false, u"THE", kLemmaCaseSensitive, false },
        { false, u"of course", kLemmaIgnoreCase, true },
        { false, u"course", kLemmaIgnoreCase, false },
        { true, u"The", kLemmaIgnoreCase, true },
        { true, u"THE", kLemmaIgnoreCase, false },
    };
    // Each case reloads the file with its own case setting, so the lookup always runs against the
    // matching list.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.word).toStdString());
        const int32_t expectedCount = c.caseSensitive ? 4 : 3;
        ASSERT_EQ(LoadedOne(kTool, file, llStop, {}, c.caseSensitive), expectedCount);
        EXPECT_EQ(FoundInTheList(kTool, QString::fromUtf16(c.word), c.rule, llStop), c.found);
    }

    // The last case loads the list case-sensitively, so the traversal sees four words: entry 1 is
    // ÉtÉ as written and entry 0 carries the case-sensitive rule.
    std::vector<std::tuple<QString, int, bool>> seen;
    TraverseStopsDoing(kTool, [&](const QString& w, int rule, int32_t, int32_t, bool split, bool) {
        seen.emplace_back(w, rule, split);
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::get<0>(seen[1]), QStringLiteral("ÉtÉ"));
    EXPECT_EQ(std::get<1>(seen[0]), kLemmaCaseSensitive);
}

TEST_F(LemmatiserTest, TabbedItemsAreSplitAndAFailedLoadLeavesNoList)
{
    // "walk\t12" contains a tab, so it is stored as a split item whose word is the part before the
    // tab; "run" is not split.
    ASSERT_EQ(LoadedFromText(kTool, QStringLiteral("walk\t12\nrun\n"), llMatch), 2);
    std::vector<bool> splits;
    TraverseMatchesDoing(kTool, [&](const QString& w, int, int32_t, int32_t, bool split, bool) {
        splits.push_back(split);
        if (split) {
            EXPECT_EQ(PalavraFromString(w), QStringLiteral("walk"));
        }
    });
    EXPECT_EQ(splits, (std::vector<bool> { true, false }));
    EXPECT_TRUE(FoundInTheList(kTool, QStringLiteral("WALK"), kLemmaIgnoreCase, llMatch));

    // A missing file loads nothing and leaves no list, so a traversal makes no calls; a text
    // holding only a comment also gives 0 and no stop list.
    EXPECT_EQ(LoadedOne(kTool, dir.file(QStringLiteral("missing.txt")), llMatch), 0);
    EXPECT_FALSE(ListLoaded(kTool, llMatch));
    int calls = 0;
    TraverseMatchesDoing(kTool, [&](const QString&, int, int32_t, int32_t, bool, bool) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(LoadedFromText(kTool, QStringLiteral("\\ only a comment\n"), llStop), 0);
    EXPECT_FALSE(ListLoaded(kTool, llStop));
}

} // namespace
