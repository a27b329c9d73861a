#include "Kvane_error_dlgs_1.h"
#include "Kvane_strings.h"
#include "OneTextFileShowerF.h"
#include "kv_format.h"
#include "kv_rtf_reader.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "kvhub7_records.h"

#include <QAction>
#include <QListWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

using kv::test::readAll;
using kv::test::ScratchDir;
using kv::test::writeAll;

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
    EXPECT_EQ(w.currentHit(), 4);
}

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

    w.TrimTheText(true);
    EXPECT_EQ(w.text(), "<h>Title</h>\nbig cat\nend");
    w.HighlightAnyKWS();
    w.GreyOutAnyMarkup();
    ASSERT_TRUE(w.AutoSaveAsRTF(dir.file("s.rtf"), "first line", QString()));
    QString plain;
    ASSERT_TRUE(kv::rtfToPlainText(readAll(dir.file("s.rtf")), plain));
    plain.remove('\r');
    EXPECT_EQ(plain.trimmed(), "first line\n<h>Title</h>\nbig cat\nend");
    EXPECT_TRUE(readAll(dir.file("s.rtf")).contains("\\b")); // the hit is bold

    // An existing file is replaced only when the user agrees.
    kv::ScriptedDialogs script;
    script.answer(kv::DialogAnswer::No);
    EXPECT_FALSE(w.AutoSaveAsRTF(dir.file("s.rtf"), "changed", QString()));
    ASSERT_TRUE(kv::rtfToPlainText(readAll(dir.file("s.rtf")), plain));
    EXPECT_TRUE(plain.startsWith("first line"));
}

TEST(Highlighter, FontFromTextSettingsAndRulerKeptBetweenRuns)
{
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
    EXPECT_FALSE(GetMenuItemChecked(46));
    EXPECT_FALSE(next.PCPLotBar1->ruler());
}
