/*
 * Drives the single-text viewer window through loading a text file, adding key words, highlighting
 * them in the rich edit, stepping between hits, greying mark-up, trimming and saving as RTF. The
 * window reads several settings from the shared hub: text settings, mark-up characters, tag span,
 * colours and the ruler menu check. Tests set these before a window is built and put them back
 * afterwards where later tests would otherwise see them. Dialogs are answered by
 * kv::ScriptedDialogs, which also records what was shown. Checks look at the edit's key-word and
 * grey spans, its per-block formats and the plot bar beside it.
 */
#include "dialog_routines.h"
#include "resource_strings.h"
#include "one_text_window.h"
#include "kv_export_routines.h"
#include "kv_format.h"
#include "kv_rtf_reader.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "kvhub7_records.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

#include <vector>

#include <gtest/gtest.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

// story.txt holds cat three times and dog and bird once each, so there are 5 hits. Rows are
// ordered by hits, the tie between dog and bird stays in the order given, and fish, which has no
// hit, gets no row. The plot bar has one line per hit, while the info text lists the words in the
// order they were added.
TEST(Highlighter, RowsByHitsPlotAndInfo)
{
    ScratchDir dir;
    writeAll(dir.file("story.txt"), "The cat sat.\r\nA dog, a cat, a cat.\r\n<p>No bird here.</p>\r\n");
    TFormOneTextFileShower w;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("story.txt")));
    EXPECT_EQ(w.current_short_filename, "story.txt");
    w.AddWords({ "dog", "cat", "bird", "fish" });
    EXPECT_EQ(w.HighlightAnyKWS(), 5);
    EXPECT_EQ(w.rowWords(), QStringList({ "cat", "dog", "bird" })); // by hits; fish has no row
    EXPECT_TRUE(!w.PCPLotBar1->isHidden());
    EXPECT_EQ(w.PCPLotBar1->plotLines().size(), 5u);
    EXPECT_EQ(w.InfoOnCurrentText(), "dog (1),cat (3),bird (1)\r" + Format(_KVTotalN, { 5 }));

    // Stepping: first hit, next, and back round from the first to the last.
    EXPECT_EQ(w.currentHit(), 0);
    w.GoToNextHit(1);
    EXPECT_EQ(w.currentHit(), 1);
    w.GoToNextHit(-1);
    w.GoToNextHit(-1);
    // Stepping back from hit 0 wraps round to the last of the five, index 4.
    EXPECT_EQ(w.currentHit(), 4);
}

// An empty word list hides the word list box. Adding a word shows the box even when the word has
// no hits, but the plot bar then stays hidden and the box has no rows.
TEST(Highlighter, EmptyWordListAndNoHits)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "nothing to see\r\n");
    TFormOneTextFileShower w;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
    w.AddWords({});
    EXPECT_TRUE(w.StyledListboxKWs->isHidden());
    w.AddWords({ "absent" });
    EXPECT_FALSE(w.StyledListboxKWs->isHidden());
    EXPECT_EQ(w.HighlightAnyKWS(), 0);
    EXPECT_TRUE(w.PCPLotBar1->isHidden());
    EXPECT_EQ(w.StyledListboxKWs->count(), 0);
    EXPECT_FALSE(w.OpenAndShowAText(dir.file("missing.txt")));
    EXPECT_EQ(w.text(), "nothing to see"); // a failed load leaves the window as it was
}

// Asking for the info highlights the text first when nothing is highlighted yet.
TEST(Highlighter, InfoHighlightsFirstAndSaveAsRtfReadsBack)
{
    ScratchDir dir;
    writeAll(dir.file("s.txt"), "<h>Title</h>\r\n   big    cat   \r\n\r\nend\r\n");
    TFormOneTextFileShower w;
    w.confirm_RTF_save = false;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("s.txt")));
    w.AddWords({ "cat" });
    EXPECT_FALSE(w.highlighted());
    EXPECT_EQ(w.InfoOnCurrentText(), "cat (1)\r" + Format(_KVTotalN, { 1 }));
    EXPECT_TRUE(w.highlighted());

    // Trimming strips leading and trailing spaces, collapses inner runs of spaces to one and drops
    // the blank line, as the expected text shows.
    w.TrimTheText(true);
    EXPECT_EQ(w.text(), "<h>Title</h>\nbig cat\nend");
    w.HighlightAnyKWS();
    w.GreyOutAnyMarkup();
    // The second argument becomes the first line of the saved RTF, ahead of the text. Reading the
    // file back and dropping CRs gives the lines in order.
    ASSERT_TRUE(w.AutoSaveAsRTF(dir.file("s.rtf"), "first line", QString()));
    QString plain;
    ASSERT_TRUE(kv::rtfToPlainText(readAll(dir.file("s.rtf")), plain));
    plain.remove('\r');
    EXPECT_EQ(plain.trimmed(), "first line\n<h>Title</h>\nbig cat\nend");
    EXPECT_TRUE(readAll(dir.file("s.rtf")).contains("\\b")); // the hit is bold

    // A file that cannot be written is said to be so, with the reason.
    {
        // A save into a missing folder shows exactly one message: the failed-to-save text, a colon
        // and a space, then a reason that is not empty.
        kv::ScriptedDialogs failed;
        EXPECT_FALSE(w.AutoSaveAsRTF(dir.file("missing/s.rtf"), QString(), QString()));
        ASSERT_EQ(failed.shown().size(), 1u);
        const QString said = failed.shown()[0].request.text;
        EXPECT_TRUE(said.startsWith(Format(_KVFailedToSaveX, { dir.file("missing/s.rtf") }) + ": "))
            << said.toStdString();
        EXPECT_GT(said.size(), Format(_KVFailedToSaveX, { dir.file("missing/s.rtf") }).size() + 2);
    }

    // An existing file is replaced only when the user agrees.
    kv::ScriptedDialogs script;
    // The scripted No refuses to replace s.rtf, so the save returns false and the file still
    // starts with the earlier first line.
    script.answer(kv::DialogAnswer::No);
    EXPECT_FALSE(w.AutoSaveAsRTF(dir.file("s.rtf"), "changed", QString()));
    ASSERT_TRUE(kv::rtfToPlainText(readAll(dir.file("s.rtf")), plain));
    EXPECT_TRUE(plain.startsWith("first line"));
}

TEST(Highlighter, FontFromTextSettingsAndRulerKeptBetweenRuns)
{
    // The font name and size go into the shared text settings before any window exists, because a
    // window takes its font when it is built. Menu item 46 is cleared so the first window starts
    // with the ruler unchecked, and checking the ruler there is seen by the next window.
    TTextsett_rec32 settings {};
    GetTextSettings(settings);
    ASSERT_TRUE(kv::setFixedString(settings.lang.fontName, std::size(settings.lang.fontName), "Fake Serif"));
    settings.lang.fontSize = 17;
    SetTextSettings(settings);
    SetMenuItemChecked(46, false);

    ScratchDir dir;
    writeAll(dir.file("t.txt"), "a cat\r\n");
    {
        TFormOneTextFileShower w;
        EXPECT_EQ(w.SourceTextRich->font().family(), "Fake Serif");
        EXPECT_EQ(w.SourceTextRich->font().pointSize(), 17);
        EXPECT_FALSE(w.ShowRulerItem->isChecked());
        w.ShowRulerItem->setChecked(true);
        EXPECT_TRUE(w.PCPLotBar1->ruler());
    }
    TFormOneTextFileShower next;
    EXPECT_TRUE(next.ShowRulerItem->isChecked());
    ASSERT_TRUE(next.OpenAndShowAText(dir.file("t.txt")));
    next.AddWords({ "cat" });
    EXPECT_EQ(next.HighlightAnyKWS(), 1);
    EXPECT_TRUE(next.PCPLotBar1->ruler()); // the bar shows the kept choice
    next.ShowRulerItem->setChecked(false);
    // Unchecking the ruler item writes back to the same menu item 46.
    EXPECT_FALSE(GetMenuItemChecked(46));
    EXPECT_FALSE(next.PCPLotBar1->ruler());
}

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

// Turns spans into position and length pairs so that whole lists can be compared with EXPECT_EQ.
Spans spansOf(const std::vector<TSourceTextRichEdit::TSpan>& spans)
{
    Spans out;
    for (const auto& s : spans)
        out.emplace_back(s.position, s.length);
    return out;
}

// Sets the text settings' mark-up characters and the hub's tag span while it lives.
struct MarkupSettings {
    TTextsett_rec32 saved {};
    int32_t savedSpan = 0;
    // Saves the current settings and span before replacing the mark-up characters; the destructor
    // restores both, so each case leaves the hub as it found it.
    MarkupSettings(char16_t start, char16_t end, int32_t span)
    {
        GetTextSettings(saved);
        savedSpan = GetIgnoreTagsSpan();
        TTextsett_rec32 s = saved;
        s.markupStartChar = start;
        s.markupEndChar = end;
        SetTextSettings(s);
        SetIgnoreTagsSpan(span);
    }
    ~MarkupSettings()
    {
        SetTextSettings(saved);
        SetIgnoreTagsSpan(savedSpan);
    }
};

} // namespace

// A start character with no end within the span greys nothing: the lone < is over 2000 characters
// from the next >, beyond the span of 500. A tag counts while its length, both characters
// included, is at most the span: <abcdefgh> is 10 against 5 and stays ungreyed, while <abc> is
// exactly 5. A second start before an end begins the tag again, so in a <<p> only <p> from
// position 3 is greyed.
TEST(Highlighter, GreyOutFollowsTheMarkupCharactersAndTheSpan)
{
    const QString lone = "x < y " + QString(2000, 'w') + " <p>z</p>";
    const qsizetype p = lone.indexOf("<p>");
    struct Case {
        const char* name;
        QString text;
        char16_t start, end;
        int32_t span;
        Spans greys;
    } cases[] = {
        { "a lone start greys nothing", lone, u'<', u'>', 500, { { p, 3 }, { p + 4, 4 } } },
        { "the settings' characters", "<a> [b] [c", u'[', u']', 500, { { 4, 3 } } },
        { "a tag longer than the span stays", "<abcdefgh> <ab>", u'<', u'>', 5, { { 11, 4 } } },
        { "a tag of exactly the span", "<abc>", u'<', u'>', 5, { { 0, 5 } } },
        { "a start inside a start begins again", "a <<p> b", u'<', u'>', 500, { { 3, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupSettings settings(c.start, c.end, c.span);
        ScratchDir dir;
        writeAll(dir.file("t.txt"), c.text.toUtf8());
        TFormOneTextFileShower w;
        ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
        // Greyed at load already: the text is short.
        EXPECT_EQ(spansOf(w.SourceTextRich->greys()), c.greys);
        w.GreyOutAnyMarkup();
        EXPECT_EQ(spansOf(w.SourceTextRich->greys()), c.greys);
    }
}

// The 5000 lines alternate a cat line with tags and a dog line, giving 2500 hits of each word.
// Only blocks near the viewport get formats: after formatting at the top, fewer than 200 blocks
// are formatted and block 4998 has none.
TEST(Highlighter, OnlyTheLinesInViewGetFormatsAndTheyFollowEachHighlighting)
{
    ScratchDir dir;
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += i % 2 ? "a dog here\n" : "the cat <b>sat</b>\n";
    writeAll(dir.file("long.txt"), text);
    TFormOneTextFileShower w;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("long.txt")));
    w.AddWords({ "cat", "dog" });
    ASSERT_EQ(w.HighlightAnyKWS(), 5000);
    auto* edit = w.SourceTextRich;
    edit->verticalScrollBar()->setValue(0);
    edit->formatVisibleBlocks();
    EXPECT_GT(edit->blocksFormatted(), 0);
    EXPECT_LT(edit->blocksFormatted(), 200);

    // Line 1 ("the cat <b>sat</b>"): the tags grey, "cat" bold in the key-word colour.
    auto formats = edit->formatsOfBlock(0);
    // formats[0] is the <b> at 8 and formats[2] is the bold cat at 4, so the list is not ordered
    // by position.
    ASSERT_EQ(formats.size(), 3);
    EXPECT_EQ(formats[0].start, 8);
    EXPECT_EQ(formats[0].length, 3);
    EXPECT_EQ(formats[0].format.foreground().color(), edit->colours().markup);
    EXPECT_EQ(formats[2].start, 4);
    EXPECT_EQ(formats[2].length, 3);
    EXPECT_EQ(formats[2].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(formats[2].format.foreground().color(), edit->colours().keyWord);
    EXPECT_TRUE(edit->formatsOfBlock(4998).isEmpty()); // far out of view: untouched

    // Scrolled to the end, the last lines get theirs.
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    edit->formatVisibleBlocks();
    ASSERT_EQ(edit->formatsOfBlock(4999).size(), 1); // "a dog here"
    EXPECT_EQ(edit->formatsOfBlock(4999)[0].start, 2);
    EXPECT_LT(edit->blocksFormatted(), 400);

    // Highlighting one word only: the lines formatted before lose the other word's format.
    w.HighlightOneKW("cat");
    edit->formatVisibleBlocks();
    EXPECT_TRUE(edit->formatsOfBlock(4999).isEmpty());
}

// Style 2 is made current so the edit takes that style's word-handling colours, compared on the
// low 24 bits of rgb(). The plot bar takes its line and ruler colours from the plot settings, and
// both settings are restored at the end.
TEST(Highlighter, ColoursComeFromTheStyleAndThePlotSettings)
{
    const int32_t style = GetCurrentTMSStyle();
    TGeneralPlotSettings savedPlot {};
    GetRulerPlotWordCloudFeatures(savedPlot);
    TGeneralPlotSettings plot = savedPlot;
    plot.plotLineColour = 0x000000FF; // red, as the hub keeps it (0x00BBGGRR)
    plot.rulerColour = 0x00FF0000; // blue
    SetRulerPlotWordCloudFeatures(plot);
    SetCurrentTMSStyle(2);

    ScratchDir dir;
    writeAll(dir.file("t.txt"), "a cat <x> here\n");
    TFormOneTextFileShower w;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
    w.AddWords({ "cat" });
    EXPECT_EQ(w.HighlightAnyKWS(), 1);
    const TWordHandlingColours dark = GetWordHandling4Colour(2);
    EXPECT_EQ(w.SourceTextRich->colours().keyWord.rgb() & 0xFFFFFF, uint32_t(dark.searchWord));
    EXPECT_EQ(w.SourceTextRich->colours().markup.rgb() & 0xFFFFFF, uint32_t(dark.tags));
    EXPECT_EQ(w.PCPLotBar1->lineColour(), QColor(255, 0, 0));
    EXPECT_EQ(w.PCPLotBar1->rulerColour(), QColor(0, 0, 255));

    SetCurrentTMSStyle(style);
    SetRulerPlotWordCloudFeatures(savedPlot);
}

// cat has 3 hits, dog 2 and bird 1, so the first row, chosen after highlighting, is cat.
// Triggering Highlight selected then leaves only cat's spans, at 0, 8 and 17.
TEST(Highlighter, TheFirstRowIsChosenSoHighlightSelectedWorks)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "cat dog cat bird cat dog\n");
    TFormOneTextFileShower w;
    ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
    w.AddWords({ "dog", "cat", "bird" });
    EXPECT_EQ(w.HighlightAnyKWS(), 6);
    EXPECT_EQ(w.StyledListboxKWs->currentRow(), 0);
    QAction* selected = nullptr;
    for (QAction* a : w.AdvPopupMenuHighlighter->actions())
        if (a->text() == "Highlight selected")
            selected = a;
    ASSERT_NE(selected, nullptr);
    selected->trigger();
    EXPECT_EQ(spansOf(w.SourceTextRich->keyWords()), Spans({ { 0, 3 }, { 8, 3 }, { 17, 3 } })); // "cat" only
}

// highlightWithoutAsking is a size limit: the short text is under 1000 and is highlighted at once,
// but it is over 10, so a Yes/No question decides. Each case expects every scripted answer to be
// used and no unexpected dialog, and the word the has two hits when highlighted.
TEST(Highlighter, ALargeTextIsHighlightedOnlyAfterAsking)
{
    ScratchDir dir;
    writeAll(dir.file("t.txt"), "the cat sat on the mat\n");
    struct Case {
        const char* name;
        qsizetype limit;
        std::vector<kv::DialogAnswer> answers;
        bool highlighted;
    } cases[] = {
        { "small: at once, no question", 1000, {}, true },
        { "large, answered No", 10, { kv::DialogAnswer::No }, false },
        { "large, answered Yes", 10, { kv::DialogAnswer::Yes }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ScriptedDialogs script;
        for (kv::DialogAnswer a : c.answers)
            script.answer(a);
        TFormOneTextFileShower w;
        w.highlightWithoutAsking = c.limit;
        ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
        w.AddWords({ "the" });
        EXPECT_EQ(w.DecideWhetherToHighlightNow(), c.highlighted);
        EXPECT_EQ(w.highlighted(), c.highlighted);
        EXPECT_EQ(script.shown().size(), c.answers.size());
        EXPECT_EQ(script.unexpected(), 0u);
        EXPECT_EQ(w.SourceTextRich->keyWords().size(), c.highlighted ? 2u : 0u);
    }
}

// However a text ends its lines (CR LF, CR or LF, with or without a last line end), each
// line end is one character of the pane's text, so the hits found in the text are the
// places of their words in the pane.
TEST(Highlighter, EveryLineEndIsOneCharacterSoHitsFallOnTheirWords)
{
    // Each line end becomes one \n in the pane and the final line end is dropped. In the CR LF
    // case the first cat falls at 2; after a cat and two line ends, the cat starts at 7 and its
    // cat sits at 11. A blank last line is kept as a trailing \n.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
        Spans hits;
    } cases[] = {
        { "CR LF", "a cat\r\n\r\nthe cat\r\n", "a cat\n\nthe cat", { { 2, 3 }, { 11, 3 } } },
        { "CR", "a cat\r\rthe cat\r", "a cat\n\nthe cat", { { 2, 3 }, { 11, 3 } } },
        { "LF", "a cat\n\nthe cat\n", "a cat\n\nthe cat", { { 2, 3 }, { 11, 3 } } },
        { "mixed, none at the end", "a cat\r\n\rthe cat", "a cat\n\nthe cat", { { 2, 3 }, { 11, 3 } } },
        { "a blank last line stays", "cat\r\n\r\n", "cat\n", { { 0, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeAll(dir.file("t.txt"), c.bytes);
        TFormOneTextFileShower w;
        ASSERT_TRUE(w.OpenAndShowAText(dir.file("t.txt")));
        EXPECT_EQ(w.SourceTextRich->toPlainText(), c.shown);
        w.AddWords({ "cat" });
        EXPECT_EQ(w.HighlightAnyKWS(), int(c.hits.size()));
        EXPECT_EQ(spansOf(w.SourceTextRich->keyWords()), c.hits);
    }
}
